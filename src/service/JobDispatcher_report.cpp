// Job 25: one report set, its single result streamed back to the client.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/ReportRunIntf.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

// Templates and output files may carry either kind of delimiter.
std::size_t RptLastDelimiter(const std::string& path) { return path.find_last_of("/\\"); }

// The template's name without its folder and without ".rtm".
std::string RptBareTemplateName(const std::string& rtm) {
    // Both kinds of delimiter are searched for, so a template path from a Windows folder splits
    // correctly on a host whose own delimiter is "/".
    const std::size_t slash = RptLastDelimiter(rtm);
    std::string name = slash == std::string::npos ? rtm : rtm.substr(slash + 1);
    // The length test comes first because size() - 4 would wrap round for a shorter name. The
    // extension matches in any case: "C:\Reports\Templates\Holdings.RTM" becomes "Holdings".
    if (name.size() >= 4 && SameText(std::string_view(name).substr(name.size() - 4), ".rtm"))
        name.resize(name.size() - 4);
    return name;
}

// The folder of a path, with its closing delimiter.
std::string RptFolderOf(const std::string& path) {
    // "C:\Out\Views\Holdings-0603.pdf" gives "C:\Out\Views\"; a bare file name has no folder and
    // gives an empty string.
    const std::size_t slash = RptLastDelimiter(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// These numbers go over the wire and into the progress lines, for example 0 for ofPDF and 10 for
// ofCSV, so renumbering the enums changes what clients receive.
int RptOrd(TRepOutPutType t) { return static_cast<int>(t); }
int RptOrd(TRepFinalOPType t) { return static_cast<int>(t); }

// The lines before the result's bytes: 300, 301 name, 302 size, 303 format, 304.
void RptSendResultIndication(TJobCall& call, const std::string& name, std::int64_t size, TRepFinalOPType format) {
    call.Answer(kResultFollows);
    call.Answer(kResultName);
    call.Answer(name);
    call.Answer(kResultSize);
    call.Answer(std::to_string(size));
    call.Answer(kResultFormat);
    call.Answer(std::to_string(RptOrd(format)));
    // After this line the client reads raw bytes up to the announced size. A caller must send
    // exactly that many next, and no text line in between.
    call.Answer(kResultBytes);
}

// Sends the whole buffer, wherever the stream's position was left.
void RptSendMemory(TJobCall& call, MemoryStream& stream) {
    stream.SetPosition(0);
    call.Conn.WriteBytes(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

// A CSV output is already in its final form, so its stream is sent as it stands and no renderer is
// called. Without a stream there is no transfer at all, only the line that names the file, and the
// job still ends as a success.
void RptSendCsv(TJobCall& call, bool sync, TSchedReportOutputType& out) {
    if (!out.ReportStream) {
        call.ToTarget(sync, "Output sent to " + out.FinalOutputFilePathName);
        return;
    }
    MemoryStream& stream = *out.ReportStream;
    call.Pause(100);
    stream.SetPosition(0);
    const std::int64_t size = stream.Size();
    // This line and "CSV output done" share the connection with the result when the job is
    // synchronous. They therefore stand before 300 and after the last byte, never inside the
    // transfer.
    call.ToTarget(sync, fmt::format("2b Orvandel Sending Result Indication for : {} , {} , {} , {} , {}",
                                    out.ReportRTMFName, out.UsrRptFName, RptOrd(out.RepOutPutType),
                                    RptOrd(out.RepFinalOPType), size));
    call.Pause(100);
    RptSendResultIndication(call, out.UsrRptFName, size, out.RepFinalOPType);
    call.Pause(500);
    RptSendMemory(call, stream);
    call.Pause(500);
    call.ToTarget(sync, "CSV output done");
}

// A renderer that wrote nothing to the stream left the output in its final file, whose size the
// output carries: the announced bytes then come from that file. The client reads exactly the
// announced count, so a file that cannot supply it stops the job before anything is announced.
void RptCheckFinalFile(const TSchedReportOutputType& out) {
    struct stat st {};
    // The file may be longer than the announced size but not shorter, and a folder or other
    // special file is refused.
    if (::stat(out.FinalOutputFilePathName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < out.FinalOutputSize)
        throw Exception(fmt::format("The report {} was rendered to no stream, and its output file \"{}\" does not "
                                    "hold the {} bytes of the result. Check the report's output folder.",
                                    out.UsrRptFName, out.FinalOutputFilePathName, out.FinalOutputSize));
}

void RptSendFinalFile(TJobCall& call, const TSchedReportOutputType& out) {
    std::ifstream in(out.FinalOutputFilePathName, std::ios::binary);
    if (!in) throw Exception(fmt::format("Cannot open the report output file \"{}\".", out.FinalOutputFilePathName));
    // The count cuts the copy off at the announced size, so any further content of the file stays
    // behind.
    call.Conn.WriteStream(in, static_cast<std::uint64_t>(out.FinalOutputSize));
}

// Turns the runner's archive stream into the final format and sends it. The bytes come from the
// rendered stream or, when that stays empty, from the final file; both ways share one size and one
// indication.
void RptSendPdf(TJobCall& call, bool sync, const std::string& webAddress, const TReportGlobalOptions& options,
                TSchedReportOutputType& out) {
    if (!out.ReportStream) {
        call.ToTarget(sync, "No Screen report output because \"Don't Consolidate\" checked");
        call.ToTarget(sync, "for output View folder: " + RptFolderOf(out.FinalOutputFilePathName));
        return;
    }
    const std::string templateName = RptBareTemplateName(out.ReportRTMFName);
    // The address ends at "ImageFName=" so that an image's name can be added to it. It carries the
    // same session and bare template name that select the cache folder below.
    const std::string imageAddress = webAddress + "/QVWebScripts" + "/" + "QVReport.Dll" +
                                     "/ShowImage?RepSessionId=" + out.RepRunSessionID +
                                     "&RepRTMFName=" + templateName + "&ImageFName=";
    const std::string cacheFolder = GetReportSessionQVCachePath(templateName, out.RepRunSessionID);
    const std::string indication =
        fmt::format("Orvandel Sending Result Indication for : {} , {} , {} , {}", out.ReportRTMFName,
                    out.UsrRptFName, RptOrd(out.RepOutPutType), RptOrd(out.RepFinalOPType));
    // Sent before rendering starts, so a rendering that raises leaves "1a" without "1b" as its
    // trace.
    call.ToTarget(sync, "1a " + indication);

    // The archive is read from the stream's current position, so it has to be rewound first.
    out.ReportStream->SetPosition(0);
    TQVPDFMetaDataHolder metadata;
    // The defaults go in first and the loaded options are laid over them; the other order would
    // lose the options.
    SetDefaultPDFMetadata(metadata);
    options.SetPDFOptions(metadata);
    MemoryStream rendered;
    RenderArchiveToStream(*out.ReportStream, out.RepFinalOPType, rendered, metadata, out.UsrRptFName, cacheFolder,
                          imageAddress);
    const bool fromFile = rendered.Size() == 0;
    // A negative file size counts as 0. A result of size 0 is still announced, but no file is
    // checked or opened for it.
    const std::int64_t size = fromFile ? std::max<std::int64_t>(out.FinalOutputSize, 0) : rendered.Size();
    if (fromFile && size > 0) RptCheckFinalFile(out);
    call.ToTarget(sync, fmt::format("1b {} , {}", indication, size));

    RptSendResultIndication(call, out.UsrRptFName, size, out.RepFinalOPType);
    if (!fromFile)
        RptSendMemory(call, rendered);
    else if (size > 0)
        RptSendFinalFile(call, out);
    call.Pause(1500);
}

}  // namespace

// The request is four lines: set id, synchronous flag, user and end of data. All are read before
// the first answer, so a request that breaks off gets no status line, just a log entry.
void RunOneRepSetNowJob(TJobCall& call) {
    const std::string setId = call.ReadLine();
    const bool sync = call.ReadFlag(false);
    (void)call.ReadLine();  // user
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Run Report Set job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);

    TServerSettings& settings = TheServerSettings();
    // A missing auto-task file fails the job with the load's text. The job reads the options it loaded
    // for its whole run, whatever another job loads meanwhile.
    std::shared_ptr<const TReportGlobalOptions> options;
    try {
        options = LoadReportGlobalOptions(settings);
    } catch (const Exception& e) {
        // The load's text goes out before the failure answer, since a client may stop reading at
        // 201.
        call.ToTarget(sync, e.what());
        call.Answer(kJobFailed);
        return;
    }
    // The runner gets the client as its log target for a synchronous job alone; otherwise the
    // target is null and its lines go to the job log.
    const std::unique_ptr<TRepRunIntf> runner = CreateRepRunIntf(TRepRunArgs{
        .RunParams = nullptr,
        .Terminated = call.Svc.TerminatedCallback(),
        .Settings = &settings,
        .Log = call.Svc.AppLogCallback(),
        .LogTarget = sync ? &call.Client : nullptr,
    });
    StringList outputs(true);  // owns the outputs the runner adds
    call.ToTarget(sync, "Starting manual generate Report Set job...ATaskName = " + setId);

    const std::string webAddress = WebServerBaseAddress(IniFile(call.Svc.AutoTasksFName()));

    const std::uint8_t result =
        runner->DoAutoSchedReportsForPeriod(outputs, TheClock().Now(), TDLPeriodType::dlpNone, setId);
    // Any code but 0 fails the job, even when the runner has also delivered an output.
    if (result != 0) {
        call.ToTarget(sync, "Error : Unable to generate report set. Code - " + std::to_string(result));
        call.Answer(kJobFailed);
        return;
    }
    // One failure answer only: a client that takes 201 as the end must not see a 200 after it.
    if (outputs.Count() != 1) {
        call.ToTarget(sync,
                      "Error : Unable to generate report set as unexpected number of report Outputs received.");
        call.Answer(kJobFailed);
        return;
    }
    auto* out = outputs.ObjectAs<TSchedReportOutputType>(0);
    // The exception ends the job without an outcome line, unlike the failures above, which answer
    // 201.
    if (!out) throw Exception("The report runner returned an output of an unknown kind.");
    if (out->RepOutPutType == TRepOutPutType::opCSV)
        RptSendCsv(call, sync, *out);
    else
        RptSendPdf(call, sync, webAddress, *options, *out);

    // Reached also when the output had no stream, because a report left in its folder counts as a
    // success.
    call.Pause(2000);
    call.ToTarget(sync, "Successfully generated report set. Please check output folders for reports.");
    call.Answer(kJobSucceeded);
}

}  // namespace qv
