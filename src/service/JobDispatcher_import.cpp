// Jobs 32 (custodian preview or import) and 33 (auxiliary files).
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {

namespace {

// The definition line is cut to this length before it is turned into a path, so a longer one is
// looked up, and quoted in a refusal, by its shortened text.
constexpr std::size_t kImpJobDefinitionChars = 255;

// A whole-day date; today when the text is no number, 0 for a negative one.
TDateTime ImpJobDate(const std::string& text) {
    // The fallback is already a whole day, so it passes through the next line unchanged; with a
    // clock at 45811.4 it is 45811.0.
    const TDateTime value = JobDateTimeValue(text, DateOf(TheClock().Now()));
    // The sign is tested before the fraction is dropped: "-2" gives 0.0, while "45678.75" gives
    // 45678.0.
    return value < 0.0 ? 0.0 : DateOf(value);
}

// Items are appended to whatever list the caller hands over, so case and ownership settings have
// to be made before the call.
void ImpJobFillList(StringList& list, const std::vector<std::string>& items) {
    for (const std::string& item : items) list.Add(item);
}

// The folders the selected files of a definition may lie in: its data folder and, when the
// definition names one, its download folder.
struct ImpJobFileFolders {
    std::string Data;
    // Empty means that the definition has no download folder; PathOf then skips the second test
    // and Text leaves the folder out of its message.
    std::string Download;

    // The file as the import gets it (a relative name is taken from the data folder); empty when it
    // lies outside both folders.
    std::string PathOf(const std::string& given) const {
        // A blank name is turned away before it can be resolved against the data folder, and the
        // caller refuses it like a file outside.
        if (Trim(given).empty()) return {};
        const std::string path = IdiClientPath(given, Data);
        // The test is on where the path leads, so a link in the data folder that points elsewhere
        // fails it. The path returned is the one tested.
        if (ResolvesInsideFolder(path, Data)) return path;
        if (!Download.empty() && ResolvesInsideFolder(path, Download)) return path;
        return {};
    }

    // Names the same folders that PathOf accepts, so a refusal tells the user where the file may
    // lie.
    std::string Text() const {
        return Download.empty() ? "the definition's data folder " + Data
                                : "the definition's data folder " + Data + " or its download folder " + Download;
    }
};

}  // namespace

void CustodianImportJob(TJobCall& call) {
    // Each read takes the next line from the client, so the order of these reads is the protocol
    // and cannot be changed on this side alone. A blank flag counts as true here, which makes a
    // job with a blank first line a preview.
    const bool preview = call.ReadFlag(true);
    const std::string definition = Utf8Truncate(call.ReadLine(), kImpJobDefinitionChars);
    const bool reImporting = call.ReadFlag(true);
    const bool initialize = call.ReadFlag(true);
    const bool downloadFirst = call.ReadFlag(true);
    // Paths differ by letter case here; each entry gets a per-file object from the import.
    StringList files;
    files.SetCaseSensitive(true);
    // The list frees those objects when it leaves scope at the end of the job, after the import
    // has returned.
    files.SetOwnsObjects(true);
    ImpJobFillList(files, call.ReadList());
    StringList reps;
    ImpJobFillList(reps, call.ReadList());
    StringList masks;
    ImpJobFillList(masks, call.ReadList());
    const bool globalAdmin = call.ReadFlag(true);
    const std::string runningUser = call.ReadLine();
    const std::string repId = call.ReadLine();
    const TDateTime effectiveDate = ImpJobDate(call.ReadLine());
    const std::int32_t offsetDays = call.ReadInt(0);
    std::array<std::string, 4> filterTexts;
    for (std::string& text : filterTexts) text = call.ReadLine();

    const std::string kind = preview ? "Preview" : "Import";
    std::string line;
    // The marker must come right after the four filter lines. If the client sent a line too many
    // or too few, the job stops before any answer code, and the client gets just this error with
    // the text found instead.
    if (!call.ReadEndOfData(&line)) {
        call.ToClient("Error - End of Data message not received for Custodian Data " + kind +
                      " job. Cannot continue. TempStr = " + line);
        return;
    }
    // The acknowledgement comes before the definition and files are checked, so a refusal reaches
    // the client after it and ends with the failure answer.
    call.Answer(kAcknowledged);
    call.ToClient("Received all parameters Starting Quorvel/net Custodian Data " + kind + " task...");

    // Starts as a failure: when anything below throws, the assignment from the import never
    // happens and the job still ends with the failure answer.
    std::int32_t result = 1;
    try {
        // The client names the files the import reads: they must stay inside the folders the import
        // works in.
        const auto refuse = [&](const std::string& text) {
            // Sends the whole ending of a refused job, so each caller must return straight after
            // it; otherwise the closing lines at the bottom would send a second answer.
            call.ToClient(text);
            call.Log(text);
            call.Answer(kJobFailed);
        };
        const std::string scriptsFolder = GetQVScriptsPath(0);
        const std::string definitionPath = IdiDefinitionPath(definition, scriptsFolder);
        if (definitionPath.empty()) {
            refuse("Error - The import definition \"" + definition +
                   "\" was refused: it must be an existing .idi file inside the scripts folder " + scriptsFolder +
                   ". The " + LowerCase(kind) + " was not run.");
            return;
        }
        // Both folders come from the accepted definition path, so this has to follow the check
        // above. The rep id and the server settings also go into the download folder.
        const ImpJobFileFolders folders{.Data = IdiDataFolder(definitionPath),
                                        .Download = IdiDownloadFolder(repId, definitionPath, &TheServerSettings())};
        // The whole list is checked before the import starts, so one bad file refuses the job and
        // none of the others is imported.
        for (int i = 0; i < files.Count(); ++i) {
            const std::string path = folders.PathOf(files[i]);
            if (path.empty()) {
                refuse("Error - The selected data file \"" + files[i] + "\" was refused: it must lie inside " +
                       folders.Text() + ". The " + LowerCase(kind) + " was not run.");
                return;
            }
            // Replaces the client's spelling with the path that was checked, so the import opens
            // exactly that one.
            files.Put(i, path);
        }

        // The record below takes the addresses of this filter and of the three lists. They are
        // locals of this job, so they must stay alive until the import call returns.
        TDataFilter filter(filterTexts[0], filterTexts[1], filterTexts[2], filterTexts[3]);
        TBDIParamRec params;
        params.BDIfspec = definitionPath;
        params.PreviewMode = preview;
        params.ReImporting = reImporting;
        params.fInitialize = initialize;
        params.fDLBeforeImport = downloadFirst;
        // Fixed here, since the client sends no line for it.
        params.ArchiveAfterImport = false;
        params.UserSelectedFiles = &files;
        params.AssignedRepsList = &reps;
        params.ImportFileMasksList = &masks;
        params.ServerSettings = &TheServerSettings();
        params.IsGlobAdminRepId = globalAdmin;
        params.RunningUserName = runningUser;
        params.RepIDStr = repId;
        params.EffectiveDate = effectiveDate;
        params.OffsetDays = offsetDays;
        params.DataFilters = &filter;
        // Runs on this thread and returns 0 for success. The connection is handed over so that
        // progress lines reach the client between the acknowledgement and the closing line.
        result = MonitorOf(call).DoCustodianImportsForOneUser(params, &call.Client, call.Svc.AppLogCallback(),
                                                              call.Svc.TerminatedCallback());
    } catch (const std::exception& e) {
        call.ToClient(std::string("Error - ") + e.what());
    }
    // A non-zero result and an exception end the same way; after an exception the client has also
    // had the error text.
    if (result != 0) {
        call.ToClient("Finished Quorvel/net Custodian Data " + kind + " job but with Errors. Please check log.");
        call.Answer(kJobFailed);
    } else {
        call.ToClient(preview ? "Finished Quorvel/net Custodian Preview Import job."
                              : "Finished Quorvel/net Custodian Data Import job.");
        call.Answer(kJobSucceeded);
    }
}

void NonProgFilesJob(TJobCall& call) {
    std::string line;
    // The job has no parameters, so the end marker is the first line expected. A wrong line is
    // reported in the job log, and the client gets no answer.
    if (!call.ReadEndOfData(&line)) {
        call.Log("Error - End of Data message not received for Quorvel/net non-program files download job. Cannot "
                 "continue. TempStr = " +
                 line);
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Received all parameters Starting Quorvel/net non-program files download job...");
    call.Log("Starting Quorvel/net non-program files download Manual job...");
    // The outcome is in the job log only: this job answers neither 200 nor 201.
    const std::int32_t result =
        call.Svc.DownloadNonProgramFiles(nullptr, "QuorvelAux.zip", "Auxiliary", GetInstallPath());
    call.Log(result != 0 ? "Finished Quorvel/net non-program files download job but with Errors. Please check log."
                         : "Finished Quorvel/net non-program files download job.");
}

}  // namespace qv
