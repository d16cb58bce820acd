// The report-set job over real loopback sockets against a scripted report library, and the web
// server's base address.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/AuJobSub.h"
#include "service/ReportRunIntf.h"
#include "service/testsupport/FakeReports.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using RptLines = std::vector<std::string>;

// The status lines are spelled out here instead of being taken from the service's constants, so a
// changed constant shows up as a failing test.
const std::string kRptEOD = "Orvandel_Status_100";
const std::string kRpt101 = "Orvandel_Status_101";
const std::string kRpt200 = "Orvandel_Status_200";
const std::string kRpt201 = "Orvandel_Status_201";
const std::string kRptSuccess = "Successfully generated report set. Please check output folders for reports.";
// The 42 is the set id that Job() sends.
const std::string kRptStarting = "Starting manual generate Report Set job...ATaskName = 42";
// Stands in the answer where the raw bytes came.
const std::string kRptBytes = "<bytes>";

// The text lines in the order they came, with kRptBytes marking where the raw part stood, and the
// raw part kept separately. One comparison of lines therefore also checks the place of the
// transfer among the other lines.
struct RptAnswer {
    RptLines lines;
    std::string bytes;
};

// Runs one job and reads everything until the server closes. After "Orvandel_Status_304" exactly
// the count announced after "Orvandel_Status_302" is read raw, as the product's clients do.
RptAnswer RptRun(std::uint16_t port, const RptLines& send) {
    TcpClient client;
    client.Connect("127.0.0.1", port, 5s);
    for (const std::string& l : send) client.WriteLn(l);
    RptAnswer a;
    // The size outlives its own line: it is read after 302 and used two lines of protocol later,
    // at 304.
    std::int64_t size = 0;
    bool sizeNext = false;
    try {
        // The loop has no exit of its own. It ends when a read raises because the server has
        // closed the connection, so lines sent after the outcome would be collected too and break
        // the comparison.
        for (;;) {
            const std::string line = client.ReadLn(10s);
            a.lines.push_back(line);
            // Tested before the status lines, because the line after 302 is a value and not a
            // status.
            if (sizeNext) {
                size = std::stoll(line);
                sizeNext = false;
            } else if (line == "Orvandel_Status_302") {
                sizeNext = true;
            } else if (line == "Orvandel_Status_304") {
                a.bytes.resize(static_cast<std::size_t>(size));
                // An empty result has nothing to read, yet its placeholder is still added below,
                // so the expected lines have the same shape for every size.
                if (size > 0) client.ReadBytes(a.bytes.data(), a.bytes.size(), 10s);
                a.lines.push_back(kRptBytes);
            }
        }
    } catch (const TcpError& e) {
        // The server's close is the normal end. A timeout or another network error is passed on
        // and fails the test.
        if (e.Kind() != TcpErrorKind::ClosedByPeer) throw;
    }
    return a;
}

// Builds the nine entries of one transfer, from 300 to the placeholder for the bytes. The format
// is the enum's number: 0 for PDF, 10 for CSV.
RptLines RptTransfer(const std::string& name, std::int64_t size, int format) {
    return {"Orvandel_Status_300", "Orvandel_Status_301", name,       "Orvandel_Status_302", std::to_string(size),
            "Orvandel_Status_303", std::to_string(format), "Orvandel_Status_304", kRptBytes};
}

// Joins the parts in the order given, so a test can put progress lines and a transfer together as
// they are expected on the wire.
RptLines RptConcat(std::initializer_list<RptLines> parts) {
    RptLines all;
    for (const RptLines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Raw bytes that hold a line end, a zero and a status line: none of it may be read as a line.
constexpr char kRptPdfRaw[] = "%PDF-1.4\r\n\0\x01\xff" "Orvandel_Status_200\r\n%%EOF";
// The length is given because the text holds a zero: built from the pointer alone, the string
// would end after 10 bytes. The array has 40 bytes including its closing zero, which leaves 39.
const std::string kRptPdfBytes(kRptPdfRaw, sizeof kRptPdfRaw - 1);
const std::int64_t kRptPdfSize = static_cast<std::int64_t>(kRptPdfBytes.size());

class ReportJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst_.SetAutoTask("Global", "UseServerNameOrIP", "2");
        inst_.SetAutoTask("Global", "ServerNameIPOrCustom", "reports.example.test");
        inst_.SetAutoTask("Global", "IISConnectionType", "1");
        inst_.SetAutoTask("Global", "IISSecurePortNoName", "8443");
        // The password is stored in scrambled form; the PDF test expects the plain "Owner#Pw" to
        // reach the renderer.
        inst_.SetAutoTask("AutoReports", "MasterPassword", ScrambleString("Owner#Pw"));
        inst_.SetAutoTask("AutoReports", "PDFModifiable", "1");
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), true));
        // The two names come back in the PDF metadata as the author, "Ann Lee(Lee Advisers)".
        reg.WriteString("OwnerName", "Ann Lee");
        reg.WriteString("CompanyName", "Lee Advisers");
    }
    // The fake library is put in place before the service starts, so no job can run without it.
    // Passing false leaves it out, for the test of a server that has no report library.
    void Start(bool withLibrary = true) {
        if (withLibrary) fake_ = std::make_unique<test::ScopedFakeReports>(script_);
        service_ = std::make_unique<test::RunningService>();
    }
    // Changes the script between jobs, under the lock the job threads read it with.
    template <class F>
    void Change(F&& change) {
        std::lock_guard lock(script_.mu);
        change(script_);
    }
    // Sends a complete request: job number 25, set 42, the flag, the user and the end of data.
    // Only the flag varies between tests.
    RptAnswer Job(const std::string& sync) { return RptRun(service_->Port(), {"25", "42", sync, "ann", kRptEOD}); }
    // The log is polled, since the client can see the connection close before the awaited line is
    // there.
    bool LogEventually(const std::string& text) {
        return test::WaitUntil([&] { return inst_.JobLogHas(text); }, 5s);
    }
    // The job's output list is destroyed as the job function returns, which is after its last
    // answer, so the two counts may need a moment to meet.
    bool AllOutputsFreed() {
        return test::WaitUntil([&] { return script_.freed.load() == script_.made.load(); }, 5s);
    }
    // A good PDF output that tests copy and alter. The template has backslashes and an upper-case
    // extension, to exercise the bare name. The stream holds a zero, so its length of 13 is given:
    // 7 for "archive", 1 for the zero and 5 for "pages".
    static test::FakeReportOutput Pdf() {
        return test::FakeReportOutput{
            .ReportRTMFName = "C:\\Reports\\Templates\\Holdings.RTM",
            .UsrRptFName = "Holdings-0603.pdf",
            .RepRunSessionID = "Sess01",
            .RepOutPutType = TRepOutPutType::opStdPDF,
            .RepFinalOPType = TRepFinalOPType::ofPDF,
            .Stream = std::string("archive\0pages", 13),
            .FinalOutputFilePathName = "/srv/out/Holdings-0603.pdf",
            .FinalOutputSize = 0,
        };
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // service goes before the fake library, the script its jobs read, the clock and the
    // installation.
    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    test::FakeReportScript script_;
    std::unique_ptr<test::ScopedFakeReports> fake_;
    std::unique_ptr<test::RunningService> service_;
};

// The progress lines go to the client when the job is synchronous, else to the job log; the
// protocol lines always go to the client.
TEST_F(ReportJobTest, OnePdfOutputIsRenderedAndStreamed) {
    // The script's own line stands for what a runner reports while it works; it has to take the
    // same way as the job's lines, to the client or to the log.
    script_.RunLines = {"Running report set 42..."};
    script_.Outputs = {Pdf()};
    script_.Rendered = kRptPdfBytes;
    Start();
    const std::string indication =
        "Orvandel Sending Result Indication for : C:\\Reports\\Templates\\Holdings.RTM , Holdings-0603.pdf , 0 , 0";
    // The expected order also shows when each line is sent: the runner's line falls between the
    // start and "1a", and "1b" has the size, which is known only after rendering.
    const RptLines progress = {kRptStarting, "Running report set 42...", "1a " + indication,
                               "1b " + indication + " , " + std::to_string(kRptPdfSize)};
    const RptLines transfer = RptTransfer("Holdings-0603.pdf", kRptPdfSize, 0);

    // The whole list is compared, so an extra, missing or misplaced line fails the test. The
    // progress has to end before 300, or it would disturb the transfer.
    const RptAnswer sync = Job("True");
    EXPECT_EQ(sync.lines, RptConcat({{kRpt101}, progress, transfer, {kRptSuccess, kRpt200}}));
    EXPECT_EQ(sync.bytes, kRptPdfBytes);

    // The same job without the flag: the client gets the protocol lines and the bytes alone, and
    // the progress is looked for in the job log.
    const RptAnswer quiet = Job("False");
    EXPECT_EQ(quiet.lines, RptConcat({{kRpt101}, transfer, {kRpt200}}));
    EXPECT_EQ(quiet.bytes, kRptPdfBytes);
    for (const std::string& line : progress) EXPECT_TRUE(inst_.JobLogHas(line)) << line;
    EXPECT_TRUE(inst_.JobLogHas(kRptSuccess));

    const auto runs = script_.Runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        EXPECT_EQ(run.SetId, "42");
        EXPECT_EQ(run.Period, TDLPeriodType::dlpNone);
        // The test clock moves on between the two jobs, so the date is checked as not before the
        // start instead of as an exact time.
        EXPECT_GE(run.Date, EncodeDateTime(2025, 6, 3, 10, 0, 0, 0));
        // Compares addresses: the runner has to work on the server's one settings object and not
        // on a copy.
        EXPECT_EQ(run.Settings, &TheServerSettings());
        EXPECT_FALSE(run.HadRunParams);
        EXPECT_TRUE(run.HadTerminated && run.HadLog);
    }
    // Only the synchronous job hands its client to the runner as a log target.
    EXPECT_TRUE(runs[0].LogTargetSet);
    EXPECT_FALSE(runs[1].LogTargetSet);

    const auto renders = script_.Renders();
    ASSERT_EQ(renders.size(), 2u);
    const auto& r = renders[0];
    EXPECT_EQ(r.Archive, std::string("archive\0pages", 13));  // rewound before rendering
    EXPECT_EQ(r.Format, TRepFinalOPType::ofPDF);
    EXPECT_EQ(r.ResultName, "Holdings-0603.pdf");
    // The cache folder is chosen by the bare name "Holdings" and not by the template's full path.
    EXPECT_EQ(r.CacheFolder, GetReportSessionQVCachePath("Holdings", "Sess01"));
    EXPECT_EQ(r.ImageAddress,
              "https://reports.example.test:8443/QVWebScripts/QVReport.Dll/ShowImage?RepSessionId=Sess01"
              "&RepRTMFName=Holdings&ImageFName=");
    // The global options loaded from [AutoReports] at the job's start, over the installation's defaults.
    for (const auto& render : renders) {
        EXPECT_EQ(render.Metadata.Author, "Ann Lee(Lee Advisers)");
        EXPECT_EQ(render.Metadata.Creator, "Quorvel/net Software (https://www.quorvel.example)");
        EXPECT_EQ(render.Metadata.Title, "Financial Statement");
        EXPECT_EQ(render.Metadata.OwnerPassword, "Owner#Pw");
        EXPECT_TRUE(render.Metadata.Modifiable);
        EXPECT_TRUE(render.Metadata.EncryptFile);
        EXPECT_EQ(render.Metadata.EmbedTrueTypeFonts, 0);
    }
    EXPECT_TRUE(AllOutputsFreed());
}

// A renderer that leaves the stream empty wrote the output file: its announced size and bytes go.
TEST_F(ReportJobTest, AnEmptyRenderingSendsTheOutputFile) {
    test::TempFolder dir("rpt_out");
    const std::string file = dir.Path("Holdings-0603.pdf");
    // The script sets no rendered text, so the renderer leaves its stream empty. The file holds 34
    // bytes while 10 are announced: just "FILE-BYTES" may arrive, and the next line read must be
    // 200.
    test::PutFile(file, "FILE-BYTES and more than announced");
    test::FakeReportOutput out = Pdf();
    out.FinalOutputFilePathName = file;
    out.FinalOutputSize = 10;
    script_.Outputs = {out};
    Start();
    const RptAnswer a = Job("False");
    EXPECT_EQ(a.lines, RptConcat({{kRpt101}, RptTransfer("Holdings-0603.pdf", 10, 0), {kRpt200}}));
    EXPECT_EQ(a.bytes, "FILE-BYTES");
    EXPECT_TRUE(inst_.JobLogHas("1b Orvandel Sending Result Indication for : C:\\Reports\\Templates\\Holdings.RTM , "
                                "Holdings-0603.pdf , 0 , 0 , 10"));

    // Nothing rendered and no size: an empty result.
    Change([](auto& s) { s.Outputs[0].FinalOutputSize = 0; });
    // The file still exists, but with size 0 it isn't used. The transfer is announced with 0, no
    // bytes follow, and the job succeeds.
    const RptAnswer empty = Job("False");
    EXPECT_EQ(empty.lines, RptConcat({{kRpt101}, RptTransfer("Holdings-0603.pdf", 0, 0), {kRpt200}}));

    // A file that cannot give the announced bytes stops the job before anything is announced.
    Change([](auto& s) { s.Outputs[0].FinalOutputSize = 1000; });
    // The file's 34 bytes cannot supply 1000. The 101 is the sole line because the check runs
    // before 300, and the exception ends the job without an outcome.
    EXPECT_EQ(Job("False").lines, RptLines{kRpt101});
    // The size is still 1000 here, so the file is looked for; with a size of 0 its absence would
    // not matter.
    Change([&](auto& s) { s.Outputs[0].FinalOutputFilePathName = dir.Path("missing.pdf"); });
    EXPECT_EQ(Job("False").lines, RptLines{kRpt101});
    // The outputs of the two jobs that raised have to be freed as well.
    EXPECT_TRUE(AllOutputsFreed());
}

TEST_F(ReportJobTest, ACsvOutputSendsItsOwnBytesAsFormat10) {
    // The text is 31 bytes long, 15 for the first line and 16 for the second. Its line ends and
    // quotes have to arrive unchanged, since a CSV result is sent raw like a PDF.
    const std::string csv = "Account,Value\r\nA-1,\"1,000.00\"\r\n";
    script_.Outputs = {test::FakeReportOutput{
        .ReportRTMFName = "Trades.rtm",
        .UsrRptFName = "Trades.csv",
        .RepRunSessionID = "Sess02",
        .RepOutPutType = TRepOutPutType::opCSV,
        .RepFinalOPType = TRepFinalOPType::ofCSV,
        .Stream = csv,
        .FinalOutputFilePathName = "",
        .FinalOutputSize = 0,
    }};
    // A text that would show up in the answer if the CSV were rendered by mistake.
    script_.Rendered = "never used";
    Start();
    const RptAnswer a = Job("True");
    // The 1 and the 10 in the "2b" line are the numbers of opCSV and ofCSV; the second comes again
    // as the format after 303.
    EXPECT_EQ(a.lines,
              RptConcat({{kRpt101, kRptStarting,
                          "2b Orvandel Sending Result Indication for : Trades.rtm , Trades.csv , 1 , 10 , " +
                              std::to_string(csv.size())},
                         RptTransfer("Trades.csv", static_cast<std::int64_t>(csv.size()), 10),
                         {"CSV output done", kRptSuccess, kRpt200}}));
    EXPECT_EQ(a.bytes, csv);
    EXPECT_TRUE(script_.Renders().empty());
}

TEST_F(ReportJobTest, AnOutputWithoutStreamSaysWhereItWent) {
    test::FakeReportOutput csv{
        .ReportRTMFName = "Trades.rtm",
        .UsrRptFName = "Trades.csv",
        .RepRunSessionID = "Sess02",
        .RepOutPutType = TRepOutPutType::opCSV,
        .RepFinalOPType = TRepFinalOPType::ofCSV,
        .Stream = std::nullopt,
        .FinalOutputFilePathName = "/srv/out/Trades.csv",
        .FinalOutputSize = 0,
    };
    test::FakeReportOutput pdf = Pdf();
    pdf.Stream = std::nullopt;
    // A Windows path, to show that the view folder is cut at the last backslash and keeps it.
    pdf.FinalOutputFilePathName = "C:\\Out\\Views\\Holdings-0603.pdf";
    Start();
    Change([&](auto& s) { s.Outputs = {csv}; });
    // Without a stream there are no lines from 300 to 304: the client learns the file's place from
    // the progress text, and the job still answers 200.
    EXPECT_EQ(Job("True").lines, (RptLines{kRpt101, kRptStarting, "Output sent to /srv/out/Trades.csv", kRptSuccess,
                                           kRpt200}));
    Change([&](auto& s) { s.Outputs = {pdf}; });
    EXPECT_EQ(Job("True").lines, (RptLines{kRpt101, kRptStarting,
                                           "No Screen report output because \"Don't Consolidate\" checked",
                                           "for output View folder: C:\\Out\\Views\\", kRptSuccess, kRpt200}));
    // The PDF output without a stream has to return before anything is rendered.
    EXPECT_TRUE(script_.Renders().empty());
}

// Not exactly one output: one 201 and the job ends; nothing follows it.
TEST_F(ReportJobTest, AnUnexpectedNumberOfOutputsGivesOne201) {
    Start();
    // One count on either side of the single output the job accepts.
    for (const std::size_t count : {0u, 2u}) {
        Change([&](auto& s) { s.Outputs.assign(count, Pdf()); });
        EXPECT_EQ(Job("True").lines,
                  (RptLines{kRpt101, kRptStarting,
                            "Error : Unable to generate report set as unexpected number of report Outputs received.",
                            kRpt201}))
            << count << " outputs";
    }
    EXPECT_TRUE(script_.Renders().empty());
    // None from the first job and two from the second: a job adds just the outputs its script
    // lists.
    EXPECT_EQ(script_.made.load(), 2);
    EXPECT_TRUE(AllOutputsFreed());
}

TEST_F(ReportJobTest, TheRunnersFailureCodeGives201) {
    // An output is scripted together with the failure code, to show that the code decides and the
    // output is not sent.
    script_.Result = 3;
    script_.Outputs = {Pdf()};
    Start();
    EXPECT_EQ(Job("True").lines,
              (RptLines{kRpt101, kRptStarting, "Error : Unable to generate report set. Code - 3", kRpt201}));
    // Without the flag the client sees the failure answer alone, and the reason is found in the
    // log.
    EXPECT_EQ(Job("False").lines, (RptLines{kRpt101, kRpt201}));
    EXPECT_TRUE(inst_.JobLogHas("Error : Unable to generate report set. Code - 3"));
    EXPECT_TRUE(script_.Renders().empty());
    EXPECT_TRUE(AllOutputsFreed());
}

// A rendering that raises ends the job as every raising job ends: closed, with no outcome line.
TEST_F(ReportJobTest, ARenderingFailureClosesWithoutOutcome) {
    script_.Outputs = {Pdf()};
    script_.RenderError = "The report archive is damaged.";
    Start();
    const RptAnswer a = Job("True");
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(a.lines.empty());
    // The last line is "1a": neither "1b" nor a transfer nor 201 comes after the rendering has
    // raised.
    EXPECT_EQ(a.lines.back(), "1a Orvandel Sending Result Indication for : C:\\Reports\\Templates\\Holdings.RTM , "
                              "Holdings-0603.pdf , 0 , 0");
    EXPECT_TRUE(AllOutputsFreed());
}

// Without the auto-task file the options cannot load: the job fails before the runner is made.
TEST_F(ReportJobTest, AMissingAutoTaskFileFailsTheJobWithTheLoadsText) {
    script_.Outputs = {Pdf()};
    Start();
    const std::string file = inst_.ScriptsDir() + "AutoTask.Ini";
    // The file is removed after the service has started, so it is the job's own load of the
    // options that fails.
    std::filesystem::remove(file);
    const std::string text = "Error - Could not find Quorvel/net Configuration File : " + file;
    // The "Starting manual generate" line is absent because the options are loaded before it is
    // sent.
    EXPECT_EQ(Job("True").lines, (RptLines{kRpt101, text, kRpt201}));
    EXPECT_EQ(Job("False").lines, (RptLines{kRpt101, kRpt201}));
    EXPECT_TRUE(LogEventually(text));
    // No run was recorded, so the failure was answered before the runner did any work.
    EXPECT_TRUE(script_.Runs().empty());
}

TEST_F(ReportJobTest, WithoutAReportLibraryTheSetFails) {
    // The job takes its normal path here: the runner itself reports that reports are not available
    // and returns code 1, which the job answers like any other failure code.
    Start(false);
    EXPECT_EQ(Job("True").lines,
              (RptLines{kRpt101, kRptStarting, "Report generation is not available in this version of the server.",
                        "Error : Unable to generate report set. Code - 1", kRpt201}));
    EXPECT_EQ(Job("False").lines, (RptLines{kRpt101, kRpt201}));
    EXPECT_TRUE(LogEventually("Report generation is not available in this version of the server."));
    // The last line is one digit short of the real end of data. The request counts as incomplete,
    // so the connection closes without even the 101, and only the log tells why.
    EXPECT_EQ(RptRun(service_->Port(), {"25", "42", "True", "ann", "Orvandel_Status_10"}).lines, RptLines{});
    EXPECT_TRUE(LogEventually("Error - End of Data message not received for Run Report Set job. Cannot continue."));
}

// The service's own client takes the result whole, and a failed set ends its wait at once. The
// monitor thread's pauses move the shared test clock fast, so the client is given a day to wait, and
// each of its reads waits half a second of real time: the bytes after "Orvandel_Status_304" must
// come within one read, however loaded the machine.
TEST_F(ReportJobTest, TheServicesClientReceivesTheResultOrTheFailure) {
    script_.Outputs = {Pdf()};
    script_.Rendered = kRptPdfBytes;
    Start();
    // One day in milliseconds: 24 * 3600 * 1000 = 86,400,000.
    constexpr std::int64_t kRptClientWait = 24 * 3600 * 1000;
    std::vector<std::string> reported;
    int results = 0;
    TAutoServiceSubmit client([&](TObject*, const std::string& text) { reported.push_back(text); }, nullptr,
                              [&](TObject*, TBaseOutPutHolderType*) { ++results; });
    client.SetServer("127.0.0.1", service_->Port());
    client.SetPollSlices({500ms, 2000ms});
    // The holder points to this stream, so the stream is declared first and outlives it.
    MemoryStream received;
    TBaseOutPutHolderType holder;
    holder.ResultStream = &received;
    EXPECT_EQ(client.SubmitAutoReportJob("42", true, "ann", &holder, kRptClientWait), TAutoSubmitResult::Done);
    // The result callback has to come once for the one transfer, not once for each line or block.
    EXPECT_EQ(results, 1);
    EXPECT_EQ(holder.ResultOutFName, "Holdings-0603.pdf");
    EXPECT_EQ(holder.ResultSize, kRptPdfSize);
    EXPECT_EQ(holder.ResultFormat, 0);
    // Receiving leaves the position behind the last byte, so the stream is rewound before it is
    // read back.
    received.SetPosition(0);
    EXPECT_EQ(received.ReadAll(), kRptPdfBytes);

    // Two outputs make the job answer 201. The client has to report that as a failed job, and the
    // count below stays at 1 because no result came.
    Change([](auto& s) { s.Outputs.assign(2, Pdf()); });
    TBaseOutPutHolderType failed;
    EXPECT_EQ(client.SubmitAutoReportJob("42", true, "ann", &failed, kRptClientWait), TAutoSubmitResult::JobFailed);
    EXPECT_EQ(results, 1);
}

// ---------------------------------------------------------------------------------------------
// The web server's base address

struct RptAddressCase {
    // An unset value means that the key is not written at all, which tests the default; that is
    // different from a key with an empty value.
    std::optional<std::string> connectionType, stdPort, securePort, useServerNameOrIP;
    std::string expected;  // "<name>" and "<ip>" stand for this machine's name and address
};

TEST(WebServerBaseAddressTest, SchemePortAndHost) {
    const std::string custom = "web.example.test";
    // The columns are connection type, standard port, secure port and host choice. Ports 80 and
    // 443 are left out of the address when they are the scheme's own; others are added, as in
    // ":8080". A host choice outside 0 to 2 gives an empty host, as the last row shows.
    const RptAddressCase cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "http://<name>"},
        {"0", "8080", "8443", "2", "http://web.example.test:8080"},
        // Each scheme appends its own port only: http never the secure one, https never the standard one.
        {"0", "80", "8443", "2", "http://web.example.test"},
        {"1", "8080", "443", "2", "https://web.example.test"},
        {"1", "80", "8443", "2", "https://web.example.test:8443"},
        {"1", std::nullopt, std::nullopt, "2", "https://web.example.test"},
        // The file's Boolean is a number: the word does not switch to https.
        {"True", "8080", std::nullopt, "2", "http://web.example.test:8080"},
        {std::nullopt, std::nullopt, std::nullopt, "0", "http://<name>"},
        {std::nullopt, std::nullopt, std::nullopt, "1", "http://<ip>"},
        {std::nullopt, "81", std::nullopt, "7", "http://:81"},
    };
    for (const RptAddressCase& c : cases) {
        // Each case gets its own folder and file, so a key written for one case cannot reach the
        // next.
        test::TempFolder dir("rpt_addr");
        IniFile ini(dir.Path("AutoTask.Ini"));
        // The custom name is written in every case, which shows that the host choice, not the
        // presence of a name, decides whether it is used.
        ini.WriteString("Global", "ServerNameIPOrCustom", custom);
        if (c.connectionType) ini.WriteString("Global", "IISConnectionType", *c.connectionType);
        if (c.stdPort) ini.WriteString("Global", "IISStdPortNoName", *c.stdPort);
        if (c.securePort) ini.WriteString("Global", "IISSecurePortNoName", *c.securePort);
        if (c.useServerNameOrIP) ini.WriteString("Global", "UseServerNameOrIP", *c.useServerNameOrIP);
        std::string expected = c.expected;
        // The machine's name and address are known only at run time, so the placeholders are
        // replaced here; 6 and 4 are the lengths of "<name>" and "<ip>".
        if (const auto at = expected.find("<name>"); at != std::string::npos)
            expected.replace(at, 6, GetComputerNameUpper());
        if (const auto at = expected.find("<ip>"); at != std::string::npos)
            expected.replace(at, 4, GetLocalIPAddress());
        // The inputs are added to a failure's text, with "-" for an unset one, because the loop
        // gives no other hint of the row.
        EXPECT_EQ(WebServerBaseAddress(ini), expected)
            << c.connectionType.value_or("-") << " " << c.stdPort.value_or("-") << " " << c.securePort.value_or("-")
            << " " << c.useServerNameOrIP.value_or("-");
    }
}

}  // namespace
}  // namespace qv
