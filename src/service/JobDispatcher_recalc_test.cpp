// The recalculation jobs (21, 22, 23, 34) and the intraday-price job (49) over real loopback sockets,
// with a recording recalculation service behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/inifile/IniFile.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "service/JobStatusLines.h"
#include "service/TaskMain.h"
#include "service/testsupport/FakeCalcRecs.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using RcLines = std::vector<std::string>;
using test::FakeCalcRecsScript;

// Held as std::string so that they can stand in the RcLines lists, both as lines to send and as
// answers to compare with.
const std::string kRcEOD(kEndOfData);
const std::string kRc101(kAcknowledged);
const std::string kRc200(kJobSucceeded);
const std::string kRc201(kJobFailed);

// Starting the service is left to each test, because the fake recalculation service is installed
// first, or deliberately left out. Members are destroyed in reverse order, so the running service
// goes before the script, the clock and the installation it works with.
class RecalcJobTest : public ::testing::Test {
protected:
    void Start() { service_ = std::make_unique<test::RunningService>(); }
    TQVOrvandelSvc& Svc() { return service_->Svc(); }
    RcLines Job(const RcLines& lines) { return test::RunJob(service_->Port(), lines); }
    std::unique_ptr<TcpClient> Open(const RcLines& lines) { return test::OpenJob(service_->Port(), lines); }
    // Built from the user and the job number as sent: "ann" and "21" give ann_21.ini in the log
    // directory. Jobs of different users therefore never share a status file here.
    std::string StatusPath(const std::string& user, const std::string& id) const {
        return inst_.AppLogDir() + user + "_" + id + ".ini";
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    // Works in both directions: a test sets progress text, results and a hook in it before the job
    // runs, and afterwards reads from it the calls and how many services were made.
    FakeCalcRecsScript script_;
    std::unique_ptr<test::RunningService> service_;
};

// ---- what the lines become

struct RecalcParseCase {
    const char* what;
    RcLines lines;
    // Expected as the second recorded call, since each service is initialized before it is put to
    // work.
    const char* method;
    // Stays 0 for the jobs that send no view (23, 34 and 49).
    std::int32_t view;
    // The first list the method receives: bookmarks for 21, the view's items for 22, accounts for
    // 49. Jobs 23 and 34 pass a single text instead and leave it empty.
    RcLines first;
    // Filled by job 21 alone, with its selected columns.
    RcLines second;
    // The symbol of job 23 or the account of job 34.
    std::string text;
    TDateTime intraDay;
    RcLines answers;
    // Compared as text with TaskRecCount: the size of the first list, or 1 for the jobs about one
    // symbol or account.
    const char* recCount;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const RecalcParseCase& c, std::ostream* os) { *os << c.what; }

class RecalcParseTest : public RecalcJobTest, public ::testing::WithParamInterface<RecalcParseCase> {};

// Sends the lines over a socket and then checks all three places where a job leaves its mark: the
// answers, the calls recorded by the fake and the status file.
TEST_P(RecalcParseTest, LinesReachTheRecalculationService) {
    const RecalcParseCase& c = GetParam();
    test::ScopedFakeCalcRecs fake(script_);
    Start();
    EXPECT_EQ(Job(c.lines), c.answers);

    const auto calls = script_.Calls();
    // An assertion rather than an expectation, because calls[1] is read below and would be out of
    // range if the job had stopped early.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Name, "InitializeCalcRecs");
    const auto& call = calls[1];
    EXPECT_EQ(call.Name, c.method);
    EXPECT_EQ(call.ViewType, c.view);
    EXPECT_EQ(call.First, c.first);
    EXPECT_EQ(call.Second, c.second);
    EXPECT_EQ(call.Text, c.text);
    EXPECT_DOUBLE_EQ(call.IntraDay, c.intraDay);
    // ComputeFields is the one method given a literal true as its last argument, and the pricing
    // call the one given true as its server-job argument. Comparing with the name checks both the
    // set and the unset case in a single line.
    EXPECT_EQ(call.Flag, call.Name == "ComputeFields");
    EXPECT_EQ(call.ServerJob, call.Name == "SetIntraDayPricesForAccts");
    // made for the job's user, with the service's callbacks and the status file as log target
    EXPECT_EQ(call.Args.LogInUser, "ann");
    EXPECT_EQ(call.Args.DBConnection, nullptr);
    EXPECT_NE(call.Args.LogTarget, nullptr);
    // Has to stop the test when empty, since the next line calls it and an empty std::function
    // throws.
    ASSERT_TRUE(call.Args.Terminated);
    EXPECT_FALSE(call.Args.Terminated());
    EXPECT_TRUE(call.Args.Log);
    EXPECT_EQ(script_.Made(), 1);

    const IniFile status(StatusPath("ann", c.lines[0]));
    EXPECT_EQ(status.ReadString("Global", "TaskRecCount", ""), c.recCount);
    EXPECT_EQ(status.ReadString("Global", "TaskStatus", ""), "Finished");
}

// An array is sent as its highest index followed by its elements, so "1" announces two items, "0"
// one and "-1" none. In the click case "1", "bm1", "bm 2" are thus the bookmarks and "0",
// "PVL_Price" the columns. The items of job 22 arrive unsplit, whatever separator they hold. In
// the intraday cases an unreadable time becomes 0.0 and the job still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RecalcParseTest,
    ::testing::Values(
        RecalcParseCase{"click", {"21", "3", "ann", "1", "bm1", "bm 2", "0", "PVL_Price", kRcEOD}, "ComputeFields", 3,
                        {"bm1", "bm 2"}, {"PVL_Price"}, "", 0.0, {kRc101}, "2"},
        RecalcParseCase{"click with empty arrays", {"21", "-4", "ann", "-1", "-1", kRcEOD}, "ComputeFields", -4, {}, {},
                        "", 0.0, {kRc101}, "0"},
        RecalcParseCase{"view left", {"22", "5", "ann", "1", "A1;45000", "A2,45001", kRcEOD},
                        "ProcessOnClientViewOutOfFocus", 5, {"A1;45000", "A2,45001"}, {}, "", 0.0, {kRc101}, "2"},
        RecalcParseCase{"view left, empty", {"22", "5", "ann", "-1", kRcEOD}, "ProcessOnClientViewOutOfFocus", 5, {},
                        {}, "", 0.0, {kRc101}, "0"},
        RecalcParseCase{"symbol change", {"23", "ann", "BRK B", kRcEOD}, "DoPerturbPPOrecsForSLFChanges", 0, {}, {},
                        "BRK B", 0.0, {kRc101}, "1"},
        RecalcParseCase{"perturbed transactions", {"34", "ann", "A-100", kRcEOD}, "DoUpdatePerturbedPTRrecs", 0, {}, {},
                        "A-100", 0.0, {kRc101}, "1"},
        RecalcParseCase{"intraday, decimal point", {"49", "ann", "A1,\"A 2\",A3", "45000.25", kRcEOD},
                        "SetIntraDayPricesForAccts", 0, {"A1", "A 2", "A3"}, {}, "", 45000.25, {kRc101, kRc200}, "3"},
        RecalcParseCase{"intraday, decimal comma", {"49", "ann", "A1", "45000,5", kRcEOD}, "SetIntraDayPricesForAccts",
                        0, {"A1"}, {}, "", 45000.5, {kRc101, kRc200}, "1"},
        RecalcParseCase{"intraday, blank lines", {"49", "ann", "", "", kRcEOD}, "SetIntraDayPricesForAccts", 0, {}, {},
                        "", 0.0, {kRc101, kRc200}, "0"},
        RecalcParseCase{"intraday, no number", {"49", "ann", "A1", "noon", kRcEOD}, "SetIntraDayPricesForAccts", 0,
                        {"A1"}, {}, "", 0.0, {kRc101, kRc200}, "1"}));

// Each bad number is placed where it is read before the status file is created: the view, or the
// index of the first array. The job then ends without an answer and without a file, which
// separates it from a missing end marker, where the file is written.
TEST_F(RecalcJobTest, BadViewTypeOrIndexEndsTheJobBeforeItsStatusFile) {
    test::ScopedFakeCalcRecs fake(script_);
    Start();
    for (const RcLines& lines : {RcLines{"21", "three", "ann", "-1", "-1", kRcEOD},
                                 RcLines{"21", "3", "ann", "one", "-1", kRcEOD},
                                 RcLines{"22", "", "ann", "-1", kRcEOD}, RcLines{"22", "5", "ann", "x", kRcEOD}}) {
        // Elements 0, 1 and 3 tell the cases apart: the job, then the view, then the array index.
        // The shortest list has five lines, so index 3 exists in each.
        SCOPED_TRACE(lines[0] + " " + lines[1] + " " + lines[3]);
        EXPECT_EQ(Job(lines), RcLines{});
        EXPECT_FALSE(std::filesystem::exists(StatusPath("ann", lines[0])));
    }
    // The selected columns come after the status file has started: it is left as the job broke off.
    EXPECT_EQ(Job({"21", "3", "ann", "0", "bm1", "none", kRcEOD}), RcLines{});
    // Here "0", "bm1" is a good bookmark array and "none" a bad column index. The file exists by
    // then, but the job broke off before its first line and before finishing, hence "Active" with
    // no details.
    const IniFile status(StatusPath("ann", "21"));
    EXPECT_EQ(status.ReadString("Global", "TaskStatus", ""), "Active");
    EXPECT_EQ(status.ReadSectionValues("Details"), RcLines{});
    EXPECT_EQ(script_.Made(), 0);
    // every group was left again
    EXPECT_TRUE(test::WaitUntil([&] {
        // Polled instead of read once, because the client can see its connection close before the
        // job has left its group.
        return Svc().GetClientOnClickThreadsRunning() == 0 && Svc().GetClientOnViewOutOfFocusThreadsRunning() == 0;
    }));
}

// ---- status files and answers by outcome

enum class RecalcOutcome { Success, FailureResult, StandIn, Raises, BadEndOfData };

// One job run with one outcome. The outcome chooses how the fake behaves, and the remaining fields
// say what the client and the status file must then show.
struct RecalcStatusCase {
    const char* what;
    RcLines lines;
    // StandIn means that no fake is installed. BadEndOfData changes nothing in the script; there
    // the wrong last line in `lines` does the work.
    RecalcOutcome outcome;
    RcLines answers;
    const char* taskName;
    // After an exception jobs 21, 22, 23 and 34 leave "Active", while job 49 finishes its file
    // even then. The other outcomes end in "Finished".
    const char* taskStatus;
    // The whole section in order, each entry with its key, such as "Line0=...". A missing, extra
    // or reordered line fails the comparison.
    RcLines details;
    const char* logLine;  // a job-log line the job writes, or nullptr
};
void PrintTo(const RecalcStatusCase& c, std::ostream* os) { *os << c.what; }

class RecalcStatusTest : public RecalcJobTest, public ::testing::WithParamInterface<RecalcStatusCase> {};

TEST_P(RecalcStatusTest, StatusFileAndAnswers) {
    const RecalcStatusCase& c = GetParam();
    // The fake writes this to the log target it was given, so finding it among the details proves
    // that the service's own progress reaches the job's status file.
    script_.Progress = "Recalculated 2 of 2";
    // True is the failure here, matching the sense of the pricing call. The jobs that return a
    // number get theirs from the next line.
    script_.IntraDayResult = c.outcome == RecalcOutcome::FailureResult;
    script_.PerturbResult = script_.IntraDayResult ? 2 : 0;  // any byte but 0 is a failure
    // Initialization is spared so that the exception comes from the work itself. The progress line
    // has been written by then, which is why the expected details show it ahead of the error.
    if (c.outcome == RecalcOutcome::Raises)
        script_.During = [](const std::string& name) {
            if (name != "InitializeCalcRecs") throw Exception("The database connection was lost.");
        };
    std::optional<test::ScopedFakeCalcRecs> fake;
    if (c.outcome != RecalcOutcome::StandIn) fake.emplace(script_);
    Start();

    EXPECT_EQ(Job(c.lines), c.answers);
    const IniFile status(StatusPath("ann", c.lines[0]));
    EXPECT_EQ(status.ReadString("Global", "TaskName", ""), c.taskName);
    EXPECT_EQ(status.ReadString("Global", "TaskStatus", ""), c.taskStatus);
    EXPECT_EQ(status.ReadSectionValues("Details"), c.details);
    if (c.logLine) {
        EXPECT_TRUE(inst_.JobLogHas(c.logLine));
    }
    // The end marker is checked before any work, so no recalculation service may have been
    // created.
    if (c.outcome == RecalcOutcome::BadEndOfData) {
        EXPECT_EQ(script_.Made(), 0);
    }
}

// One bookmark and one column, each array with the highest index "0". The set-up line below must
// therefore report a count of 1 for both.
const RcLines kRcClick{"21", "3", "ann", "0", "bm1", "0", "PVL_Price", kRcEOD};
const std::string kRcClickSetUp =
    "Line0=Setting up CalcRecs for executing ClientOnCalcclick Job for View and User Name : 3, ann. BookMarkList Item "
    "Count = 1, SelColList Item Count = 1";
// Highest index "1", so two items, and the expected set-up line gives a count of 2.
const RcLines kRcView{"22", "5", "ann", "1", "A1;45000", "A2;45000", kRcEOD};
const std::string kRcViewSetUp =
    "Line0=Setting up CalcRecs for executing Client On View Out Of Focus Job for View and User Name : 5, ann. "
    "AccountsList Item Count = 2";
const RcLines kRcSymbol{"23", "ann", "IBM", kRcEOD};
// Shared by the set-up, success and failure lines, which differ only in the words before it.
// Symbol comes before user here, although the job receives the user first.
const std::string kRcSymbolAbout = "Symbol Change Perturb PPO Job for Symbol and User Name : IBM, ann";
const RcLines kRcPtr{"34", "ann", "A-100", kRcEOD};
const std::string kRcPtrAbout = "Update Perturbed PTRrecs Job for Symbol and User Name : A-100, ann";
const RcLines kRcIntraDay{"49", "ann", "A1,A2", "45000.5", kRcEOD};
const std::string kRcIntraDayFailed = "Line2=Unable to execute Intraday Prices due to Exception : ";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecalcStatusTest,
    ::testing::Values(
        // 21
        RecalcStatusCase{"click done", kRcClick, RecalcOutcome::Success, {kRc101}, "Client On Click", "Finished",
                         {kRcClickSetUp, "Line1=Recalculated 2 of 2",
                          "Line2=Successfully finished executing Client On Calc Click Job for View and User Name : 3, "
                          "ann"},
                         nullptr},
        RecalcStatusCase{"click, stand-in", kRcClick, RecalcOutcome::StandIn, {kRc101}, "Client On Click", "Finished",
                         {kRcClickSetUp, "Line1=Unable to execute Client On Calc Click job. Error due to Exception : "
                                         "Recalculation is not available in this version of the server."},
                         nullptr},
        RecalcStatusCase{"click raises", kRcClick, RecalcOutcome::Raises, {kRc101}, "Client On Click", "Active",
                         {kRcClickSetUp, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute Client On Calc Click job. Error due to Exception : The database "
                          "connection was lost."},
                         nullptr},
        RecalcStatusCase{"click, bad end of data", {"21", "3", "ann", "-1", "-1", "Orvandel_Status_10"},
                         RecalcOutcome::BadEndOfData, {}, "Client On Click", "Finished",
                         {"Line0=Error - End of Data message not received for Client On Click job. Cannot continue."},
                         nullptr},
        // 22
        RecalcStatusCase{"view left done", kRcView, RecalcOutcome::Success, {kRc101}, "Client On View Out Of Focus",
                         "Finished",
                         {kRcViewSetUp, "Line1=Recalculated 2 of 2",
                          "Line2=Successfully finished executing Client On View Out Of Focus Job for View and User "
                          "Name : 5, ann"},
                         nullptr},
        RecalcStatusCase{"view left, stand-in", kRcView, RecalcOutcome::StandIn, {kRc101},
                         "Client On View Out Of Focus", "Finished",
                         {kRcViewSetUp, "Line1=Unable to execute Client On View Out Of Focus job. Error due to "
                                        "Exception : Recalculation is not available in this version of the server."},
                         nullptr},
        RecalcStatusCase{"view left raises", kRcView, RecalcOutcome::Raises, {kRc101}, "Client On View Out Of Focus",
                         "Active",
                         {kRcViewSetUp, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute Client On View Out Of Focus job. Error due to Exception : The "
                          "database connection was lost."},
                         nullptr},
        RecalcStatusCase{"view left, bad end of data", {"22", "5", "ann", "-1", "Orvandel_Status_200"},
                         RecalcOutcome::BadEndOfData, {}, "Client On View Out Of Focus", "Finished",
                         {"Line0=Error - End of Data message not received for Client On View Out Of Focus job. Cannot "
                          "continue."},
                         nullptr},
        // 23
        RecalcStatusCase{"symbol done", kRcSymbol, RecalcOutcome::Success, {kRc101}, "Symbol Change Perturb PPO",
                         "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcSymbolAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Successfully finished executing " + kRcSymbolAbout},
                         nullptr},
        RecalcStatusCase{"symbol, failure result", kRcSymbol, RecalcOutcome::FailureResult, {kRc101},
                         "Symbol Change Perturb PPO", "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcSymbolAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute " + kRcSymbolAbout},
                         nullptr},
        RecalcStatusCase{"symbol, stand-in", kRcSymbol, RecalcOutcome::StandIn, {kRc101}, "Symbol Change Perturb PPO",
                         "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcSymbolAbout,
                          "Line1=Unable to execute Symbol Change Perturb PPO job. Error due to Exception : "
                          "Recalculation is not available in this version of the server."},
                         nullptr},
        RecalcStatusCase{"symbol raises", kRcSymbol, RecalcOutcome::Raises, {kRc101}, "Symbol Change Perturb PPO",
                         "Active",
                         {"Line0=Setting up CalcRecs for executing " + kRcSymbolAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute Symbol Change Perturb PPO job. Error due to Exception : The "
                          "database connection was lost."},
                         nullptr},
        // 34
        RecalcStatusCase{"transactions done", kRcPtr, RecalcOutcome::Success, {kRc101}, "Update Perturbed PTRrecs",
                         "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcPtrAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Successfully finished executing " + kRcPtrAbout},
                         nullptr},
        RecalcStatusCase{"transactions, failure result", kRcPtr, RecalcOutcome::FailureResult, {kRc101},
                         "Update Perturbed PTRrecs", "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcPtrAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute " + kRcPtrAbout},
                         nullptr},
        RecalcStatusCase{"transactions, stand-in", kRcPtr, RecalcOutcome::StandIn, {kRc101}, "Update Perturbed PTRrecs",
                         "Finished",
                         {"Line0=Setting up CalcRecs for executing " + kRcPtrAbout,
                          "Line1=Unable to execute Update Perturbed PTRrecs job. Error due to Exception : "
                          "Recalculation is not available in this version of the server."},
                         nullptr},
        RecalcStatusCase{"transactions raises", kRcPtr, RecalcOutcome::Raises, {kRc101}, "Update Perturbed PTRrecs",
                         "Active",
                         {"Line0=Setting up CalcRecs for executing " + kRcPtrAbout, "Line1=Recalculated 2 of 2",
                          "Line2=Unable to execute Update Perturbed PTRrecs job. Error due to Exception : The "
                          "database connection was lost."},
                         nullptr},
        RecalcStatusCase{"transactions, bad end of data", {"34", "ann", "A-100", ""}, RecalcOutcome::BadEndOfData, {},
                         "Update Perturbed PTRrecs", "Finished",
                         {"Line0=Error - End of Data message not received for Update Perturbed PTRrecs job. Cannot "
                          "continue."},
                         nullptr},
        // 49
        RecalcStatusCase{"intraday priced", kRcIntraDay, RecalcOutcome::Success, {kRc101, kRc200}, "tIntraDayPriceJob",
                         "Finished",
                         {"Line0=Initializing IntraDayPrice job request...", "Line1=Starting IntraDayPrice job....",
                          "Line2=Recalculated 2 of 2"},
                         "Fetched Intraday Prices for 2"},
        RecalcStatusCase{"intraday, nothing priced", kRcIntraDay, RecalcOutcome::FailureResult, {kRc101, kRc201},
                         "tIntraDayPriceJob", "Finished",
                         {"Line0=Initializing IntraDayPrice job request...", "Line1=Starting IntraDayPrice job....",
                          "Line2=Recalculated 2 of 2"},
                         "Intraday Prices fetch failed"},
        RecalcStatusCase{"intraday, stand-in", kRcIntraDay, RecalcOutcome::StandIn, {kRc101, kRc201},
                         "tIntraDayPriceJob", "Finished",
                         {"Line0=Initializing IntraDayPrice job request...", "Line1=Starting IntraDayPrice job....",
                          kRcIntraDayFailed + "Intraday pricing is not available in this version of the server."},
                         "Intraday Prices fetch failed"},
        RecalcStatusCase{"intraday raises", kRcIntraDay, RecalcOutcome::Raises, {kRc101}, "tIntraDayPriceJob",
                         "Finished",
                         {"Line0=Initializing IntraDayPrice job request...", "Line1=Starting IntraDayPrice job....",
                          "Line2=Recalculated 2 of 2", "Line3=Unable to execute Intraday Prices due to Exception : The "
                                                       "database connection was lost."},
                         nullptr},
        RecalcStatusCase{"intraday, bad end of data", {"49", "ann", "A1", "0", "Orvandel_Status"},
                         RecalcOutcome::BadEndOfData, {}, "tIntraDayPriceJob", "Finished",
                         {"Line0=Error - End of Data message not received for IntraDayPrice job. Cannot continue."},
                         nullptr}));

// Sends just the job number, then expects the server to close the connection by itself. A job that
// tried to read its user line would wait for it, and the read below would run into its time limit.
TEST_F(RecalcJobTest, IntraDayJobIsDroppedUnreadWhileTheCustodianImportRuns) {
    test::ScopedFakeCalcRecs fake(script_);
    Start();
    Svc().ImportingActive = true;
    auto client = Open({"49"});  // the job reads nothing more, so it cannot wait for more
    char byte = 0;
    try {
        client->ReadBytes(&byte, 1, std::chrono::seconds(10));
        // Reached only if the read returned, which means that an answer was sent to a job that
        // should have been dropped silently.
        ADD_FAILURE() << "the server sent a byte";
    } catch (const TcpError& e) {
        // The kind matters, because a read that timed out would raise a TcpError as well and must
        // not pass for a closed connection.
        EXPECT_EQ(e.Kind(), TcpErrorKind::ClosedByPeer);
    }
    EXPECT_FALSE(std::filesystem::exists(StatusPath("ann", "49")));
    EXPECT_EQ(script_.Made(), 0);
    // Can be checked without polling: the import check returns before the job enters its group, so
    // the count was never raised.
    EXPECT_EQ(Svc().GetIntraDayPriceThreadsRunning(), 0);

    // The flag is looked at for each job, so the same running service must take the next one as
    // usual once it is cleared.
    Svc().ImportingActive = false;
    EXPECT_EQ(Job(kRcIntraDay), (RcLines{kRc101, kRc200}));
}

// ---- one job of a kind at a time

struct RecalcGroupCase {
    RcLines firstHead;  // the first job stops here, inside its group
    // Sent later to let the first job run to its end. Head and tail together make one complete
    // job.
    RcLines firstTail;
    // Complete from the start, so nothing but the group can hold it back. It comes from another
    // user and so writes a status file of its own.
    RcLines second;
    // A pointer to the getter that counts the running jobs of this kind, so that one test body
    // serves all the groups.
    std::int32_t (TQVOrvandelSvc::*running)();
    // Expected from both jobs, since waiting must not change what a job answers.
    RcLines answers;
};
void PrintTo(const RecalcGroupCase& c, std::ostream* os) { *os << "kind " << c.firstHead[0]; }

class RecalcGroupTest : public RecalcJobTest, public ::testing::WithParamInterface<RecalcGroupCase> {};

// Holds the first job in the middle of its lines, shows that a complete second job makes no
// progress meanwhile, then releases the first and expects both to finish.
TEST_P(RecalcGroupTest, SecondJobOfTheKindWaitsForTheFirst) {
    const RecalcGroupCase& c = GetParam();
    test::ScopedFakeCalcRecs fake(script_);
    Start();
    auto first = Open(c.firstHead);
    // The second connection may be opened only after the first job is inside. Otherwise the second
    // could enter the group first and run straight through.
    ASSERT_TRUE(test::WaitUntil([&] { return (Svc().*c.running)() == 1; }));
    auto second = Open(c.second);
    // Silence for 300 ms is the sign of waiting: a job that was let in would have read its lines
    // and sent the acknowledgement.
    EXPECT_THROW(second->ReadLn(std::chrono::milliseconds(300)), TcpError);
    // Neither job has reached its work: the first still lacks lines and the second is waiting.
    EXPECT_EQ(script_.Made(), 0);

    for (const auto& l : c.firstTail) first->WriteLn(l);
    EXPECT_EQ(test::ReadUntilClosed(*first), c.answers);
    EXPECT_EQ(test::ReadUntilClosed(*second), c.answers);
    // One service for each job, so the second really did its own work after the wait.
    EXPECT_EQ(script_.Made(), 2);
    EXPECT_TRUE(test::WaitUntil([&] { return (Svc().*c.running)() == 0; }));
}

// Each head ends where the job still has something to read: job 21 after its empty bookmark array,
// job 49 after its accounts, the others after the user. This also pins down that the group is
// entered before the reading is complete.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecalcGroupTest,
    ::testing::Values(
        RecalcGroupCase{{"21", "3", "ann", "-1"}, {"-1", kRcEOD}, {"21", "3", "bob", "0", "bm1", "-1", kRcEOD},
                        &TQVOrvandelSvc::GetClientOnClickThreadsRunning, {kRc101}},
        RecalcGroupCase{{"22", "5", "ann"}, {"-1", kRcEOD}, {"22", "5", "bob", "-1", kRcEOD},
                        &TQVOrvandelSvc::GetClientOnViewOutOfFocusThreadsRunning, {kRc101}},
        RecalcGroupCase{{"23", "ann"}, {"IBM", kRcEOD}, {"23", "bob", "IBM", kRcEOD},
                        &TQVOrvandelSvc::GetSLFPerturbPPOThreadsRunning, {kRc101}},
        RecalcGroupCase{{"34", "ann"}, {"A1", kRcEOD}, {"34", "bob", "A2", kRcEOD},
                        &TQVOrvandelSvc::GetUpdatePerturbedPTRrecsThreadsRunning, {kRc101}},
        RecalcGroupCase{{"49", "ann", "A1"}, {"0", kRcEOD}, {"49", "bob", "A2", "0", kRcEOD},
                        &TQVOrvandelSvc::GetIntraDayPriceThreadsRunning, {kRc101, kRc200}}));

}  // namespace
}  // namespace qv
