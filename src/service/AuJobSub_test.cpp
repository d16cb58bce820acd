/*
 * Drives the job submission client against three kinds of peer: a scripted server that records
 * what it receives, this program's own job server, and, if QVSUBMIT_PATH is defined, the qvsubmit
 * program started as a child process. One table of submissions supplies the calls and the lines
 * expected from them, and is replayed against the scripted server, a refused port and the real
 * service. A request is a job number, its lines and an end line; the peer then acknowledges and,
 * for awaited jobs, sends progress, perhaps a result, and an outcome. The in-process tests replace
 * the global clock, so waits of many minutes pass quickly.
 */
#include "service/AuJobSub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/TcpConnection.h"
#include "platform/net/TcpServer.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "service/testsupport/RecordingJobServer.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/testsupport/ServiceTestSupport.h"
#include "platform/net/testsupport/ClosedPort.h"

// POSIX leaves the declaration of this variable to the program; Spawn hands it to the child so
// that qvsubmit runs in the environment of the test.
extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using R = TAutoSubmitResult;
using Server = RecordingJobServer;

// Closes each request. A server reads lines until this one, so it comes last in the expected
// lines.
constexpr const char* kEnd = "Orvandel_Status_100";
constexpr const char* kOk = "Orvandel_Status_200";
// Ends an awaited job just as 200 does, but as a failure: the client stops reading and answers
// JobFailed.
constexpr const char* kFail = "Orvandel_Status_201";

StringList List(std::initializer_list<const char*> items) {
    StringList l;
    for (const char* s : items) l.Add(s);
    return l;
}

// Builds a variant array with a chosen lower bound, because the client has to turn any bounds into
// the same lines. Two items from low 1 span 1..2, yet the index line expected for them is "1", the
// count less one.
Variant Array(int low, std::initializer_list<const char*> items) {
    // Both bounds are inclusive. No items at low 0 give 0..-1, an empty array, for which the calc
    // click case expects the single line "-1".
    Variant a = Variant::CreateArray(low, low + static_cast<int>(items.size()) - 1, varVariant);
    int i = low;
    for (const char* s : items) a.ArrayPut(i++, Variant(std::string(s)));
    return a;
}

// Every test runs on a fake clock: pauses and waits of the client cost no real time.
class AutoSubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture keeps its own pointer to the clock so that tests can measure how far the
        // client moved it. The start value matters too: a backup submitted with time 0 is expected
        // to send "45000.5".
        clock_ = std::make_shared<FakeClock>(45000.5);
        SetClock(clock_);
    }
    // The clock is set for the whole process, not for one client, so it has to be taken back here
    // or the fake would still be in place for tests outside this fixture.
    void TearDown() override { SetClock(nullptr); }

    // A client of the server whose polls for an outcome cost a millisecond of real time each.
    std::unique_ptr<TAutoServiceSubmit> Client(std::uint16_t port) {
        // The callbacks hold a pointer to the fixture, so a client must not outlive its test. The
        // tests keep their clients as locals.
        auto c = std::make_unique<TAutoServiceSubmit>(
            [this](TObject*, const std::string& text) { reported_.push_back(text); }, nullptr,
            [this](TObject*, TBaseOutPutHolderType* h) { results_.push_back(h); });
        c->SetServer("127.0.0.1", port);
        // The first value is the real time of a poll, the second the time it counts for on the
        // fake clock. A wait of 240 s is therefore 120 polls of 2000 ms and takes about 0.12 s.
        c->SetPollSlices({1ms, 2000ms});
        return c;
    }

    std::shared_ptr<FakeClock> clock_;
    // Gathers the texts from all clients of one test, in order. A test that loops over cases must
    // clear it before each, or earlier texts would be compared again.
    std::vector<std::string> reported_;
    // Holds the address the client passed back, to be compared with the caller's own holder. The
    // holders are locals of the tests, so an entry must not be followed once its scope has ended.
    std::vector<TBaseOutPutHolderType*> results_;
};

// ---------------------------------------------------------------------------------------------
// The lines of every submission

struct GoldenCase {
    // Serves as the trace text and also as the key into the table of expected failures in the job
    // server test, so a renamed case has to be renamed there as well.
    const char* name;
    // Has the submission bound in with its arguments, which lets the same call be replayed on
    // different clients and servers.
    std::function<R(TAutoServiceSubmit&)> submit;
    std::vector<std::string> lines;  // after the id line, before the end-of-data line
    int job;
};

// Builds the table anew at each call. Parameter records are captured by copy, so the cases stay
// usable after this function has returned; only the account lists are reached by reference or
// address, which is why they are static.
std::vector<GoldenCase> GoldenCases() {
    // Static because several cases pass the address of a list when they run, long after this
    // function has returned. Lambdas with an empty capture can also name it for the same reason.
    static const StringList accts = List({"A1", "A2"});
    static const StringList one = List({"A1"});
    // Given to both backup cases, but only the one whose preceding flag is true sends it, as the
    // fifth line "1". The other request ends after four lines.
    const auto dt = TDBBackUpRestoreType::dbrBackUpRestoreDBOnly;

    TCustodianImportParams bdi;
    bdi.PreviewMode = true;
    // The blank in the path is sent as it is, since the path has a line to itself. In the
    // comma-separated file list below, the name with a blank must be quoted: a.csv,"b c.csv".
    bdi.BDIfspec = "/imports/Bank One.idi";
    bdi.fDLBeforeImport = true;
    bdi.UserSelectedFiles = List({"a.csv", "b c.csv"});
    bdi.ImportFileMasksList = List({"MASK=*.csv"});
    bdi.RunningUserName = "admin";
    bdi.RepIDStr = "REP1";
    // The fraction is the time of day, and this job sends the day alone: 45010.75 becomes "45010".
    bdi.EffectiveDate = 45010.75;
    bdi.OffsetDays = -2;
    bdi.FiltersLists[0] = List({"a1"});
    // Slots 1 and 2 stay unset on purpose. The lists go out by position, so the expected lines are
    // "a1", "", "", "x,y"; leaving out the empty ones would move the last list to another slot.
    bdi.FiltersLists[3] = List({"x", "y"});

    TSecuritySpinOffGenerationParams spin;
    spin.ExDate = 45001;
    spin.SpinOffDate = 45002;
    spin.FractionalShrsToCIL = true;
    spin.TaxableCash = 1.5;
    spin.MktValuePer = 0.25;
    // Fills one of the record slots. The request still has six record lines, the five unused ones
    // as ";0;0", so the number of lines doesn't depend on how many are filled.
    spin.SpinOffRecs[0] = {"NEWCO", 0.5, 12.5};

    TRollbackTransactionsParams roll;
    roll.StartDate = 45000;
    // Cut to the day when sent: 45030.9 goes out as "45030", not rounded up to 45031.
    roll.EndDate = 45030.9;
    roll.SymbsIncludeExclude = TIncludeExcludeAction::ieExclude;
    roll.Symbols = "IBM";
    // Its include/exclude choice is left at the default, which is sent as "0", while the explicit
    // excludes for symbols and source file are sent as "1".
    roll.TacCodes = "BUY,SEL";
    roll.SourceFileInExclude = TIncludeExcludeAction::ieExclude;
    roll.SourceFile = "f.csv";
    roll.MoveTransactionsToTrnsBlotter = true;

    TMergerTransGenerationParams merger;
    merger.MergerDate = 45005;
    merger.TenderedSymbol = "OLD";
    merger.MergedSymbol = "NEW";
    merger.PctTendered = 100;
    merger.TenderPrice = 10.5;
    merger.MergedQtyRcvd = 2;
    merger.IsTaxable = true;
    merger.Description = "Merger";

    TBatchAcctTransfersParams xfer;
    xfer.FXferSourceAcct = "SRC";
    xfer.XferDate = 45007;
    xfer.FXferSymbol = "*";
    xfer.FXferAcctId = "ID";
    // Four places for accounts and four for percentages are sent whatever is used. Here the lines
    // are "D1", "D2", "", "" and then "60", "40", "0", "0", each share at the same position as its
    // account.
    xfer.FDestAccount = {"D1", "D2", "", ""};
    xfer.Percent = {60, 40, 0, 0};
    xfer.StepUpCostBase = true;

    return {
        {"backup, now and sync", [=](auto& c) { return c.SubmitBackUpDBMsg(0, true, "admin", 180000, false, dt); },
         {"45000.5", "True", "admin", "False"}, 1},
        {"backup with a type", [=](auto& c) { return c.SubmitBackUpDBMsg(45001.25, false, "u", 0, true, dt); },
         {"45001.25", "False", "u", "True", "1"}, 1},
        {"change config", [](auto& c) { return c.SubmitChangeConfigMsg("Global", "AutoTasksTime", 3); },
         {"Global", "AutoTasksTime", "3"}, 2},
        {"download",
         [](auto& c) {
             // The lines don't follow the order of the arguments. The set of kinds comes first as
             // the single number 6, then the flag, the symbols and the two dates, the second cut
             // from 45010.7 to "45010".
             return c.SubmitDLJob(List({"IBM", "MSFT"}),
                                  {DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions}, 45000,
                                  45010.7, true);
         },
         {"6", "True", "IBM,MSFT", "45000", "45010"}, 3},
        {"tasks status", [](auto& c) { return c.SubmitChangeAutoTasksStatus(false); }, {"False"}, 6},
        {"run all now", [](auto& c) { return c.SubmitRunAutoTasksNow(true, false, "admin"); },
         {"True", "False", "admin"}, 7},
        {"restore, sync",
         [](auto& c) {
             // The type and the sync flag go out before the user, although the user comes earlier
             // in the call. The time-out of 1000 steers only the client and isn't part of the
             // request.
             return c.SubmitRestoreDBMsg("Bk1", "admin", TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly, true,
                                         1000);
         },
         {"Bk1", "2", "True", "admin"}, 8},
        {"program update", [](auto& c) { return c.SubmitUpdateQVPgmsMsg(); }, {}, 9},
        {"symbol look-up", [](auto& c) { return c.SubmitSymbolLookupJob(List({"A B", "C"}), true); },
         {"\"A B\",C", "True"}, 10},
        {"run one now", [](auto& c) { return c.SubmitRunOneAutoTaskNow("BackUps", true, true, "u"); },
         {"BackUps", "True", "True", "u"}, 11},
        {"move log", [](auto& c) { return c.SubmitMoveOrvandelLogMsg("QVJobsLog.txt"); }, {"QVJobsLog.txt"}, 12},
        {"shut down", [](auto& c) { return c.SubmitOrvandelShutDownJob(); }, {}, 14},
        {"mail server", [](auto& c) { return c.SubmitActivateEMailServer("smtp.local"); }, {"smtp.local"}, 15},
        {"batch valuation",
         [](auto& c) {
             // Booleans have two spellings on the wire, and this job uses both: the flags in the
             // middle are "True" or "False", the last one is "-1". Later jobs such as the
             // distributions send "-1" and "0" throughout. The start and end values keep their
             // fraction here, so 45001.5 stays whole.
             return c.SubmitBatchValJob("u", accts, 45000, 45001.5, 2, 1, true, false, true, 3, false, true, 4, 5, 6,
                                        "X,Y", 7, true);
         },
         {"u", "A1,A2", "45000", "45001.5", "2", "1", "True", "False", "True", "3", "False", "True", "4", "5", "6",
          "X,Y", "7", "-1"},
         16},
        {"restart machine", [](auto& c) { return c.SubmitRestartServerMachineMsg(); }, {}, 17},
        {"reconcile", [](auto& c) { return c.SubmitReconJob("u", accts); }, {"u", "A1,A2"}, 18},
        {"reset all", [](auto& c) { return c.SubmitResetAutoTasksNow(true, "u"); }, {"True", "u"}, 19},
        {"reset one", [](auto& c) { return c.SubmitResetOneAutoTaskNow("T", false); }, {"T", "False"}, 20},
        {"calc click",
         [](auto& c) { return c.SubmitOnCalcClickJob(4, "u", Array(0, {"b1", "b2"}), Array(0, {})); },
         {"4", "u", "1", "b1", "b2", "-1"}, 21},
        // A one-based array still gets as many item lines as the index line announces.
        {"view out of focus", [](auto& c) { return c.SubmitClientOnViewOutOfFocusJob(5, "u", Array(1, {"x", "y"})); },
         {"5", "u", "1", "x", "y"}, 22},
        {"security change", [](auto& c) { return c.SubmitSLFPerturbPPOJob("u", "IBM"); }, {"u", "IBM"}, 23},
        {"extract", [](auto& c) { return c.SubmitAcctExtractJob(1, "u", Variant()); }, {"1", "u", "-1"}, 24},
        {"report set", [](auto& c) { return c.SubmitAutoReportJob("Set 1", false, "u", nullptr, 0); },
         {"Set 1", "False", "u"}, 25},
        {"report set, sync", [](auto& c) { return c.SubmitAutoReportJob("S", true, "u", nullptr, 1000); },
         {"S", "True", "u"}, 25},
        {"apply prices",
         [](auto& c) { return c.SubmitABPApplyPricesJob("u", 45002.9, one, List({"IBM=1.5"})); },
         {"u", "45002", "A1", "IBM=1.5"}, 26},
        {"hot fix", [](auto& c) { return c.SubmitApplyVelmarkHotFixMsg("u"); }, {"u"}, 27},
        {"freeze accounts", [](auto& c) { return c.SubmitFreezeBatchAcctsJob("u", 45003, accts); },
         {"u", "A1,A2", "45003"}, 28},
        {"open lots", [](auto& c) { return c.SubmitOpenLotReconJob("u", one); }, {"u", "A1"}, 29},
        {"realized gains", [](auto& c) { return c.SubmitRGainsReconJob("u", one); }, {"u", "A1"}, 30},
        {"service control", [](auto& c) { return c.SubmitStartStopQuorvelService("svc", "Desc", 2, true, 5000); },
         {"svc", "Desc", "2", "True"}, 31},
        {"custodian import", [=](auto& c) { return c.SubmitCustodianDataImportJob(false, bdi, 0); },
         {"True", "/imports/Bank One.idi", "False", "False", "True", "a.csv,\"b c.csv\"", "", "MASK=*.csv", "False",
          "admin", "REP1", "45010", "-2", "a1", "", "", "x,y"},
         32},
        {"auxiliary files", [](auto& c) { return c.SubmitDoDLNonProgFilesJob(); }, {}, 33},
        {"perturbed transactions", [](auto& c) { return c.SubmitUpdatePerturbedPTRrecsJob("u", "A1"); },
         {"u", "A1"}, 34},
        {"distributions",
         [](auto& c) {
             // The accounts are passed by address, as this kind of job also accepts a null list;
             // the blotter case shows that null is sent as an empty line rather than left out.
             return c.SubmitDistrGenJob("u", &accts,
                                        {45000, 45005, TIncludeExcludeAction::ieExclude, "IBM", true, false});
         },
         {"u", "A1,A2", "45000", "45005", "1", "IBM", "-1", "0"}, 35},
        {"blotter, no list", [](auto& c) { return c.SubmitTransTrnBlotterJob("u", nullptr, {true}); },
         {"u", "", "-1"}, 36},
        {"credit interest",
         [](auto& c) {
             return c.SubmitCreditInterestGenJob("u", &one, {45000, 45001, 45002, "$CASH", true, false, true});
         },
         {"u", "A1", "45000", "45001", "45002", "$CASH", "-1", "0", "-1"}, 37},
        {"currency revaluation",
         [](auto& c) { return c.SubmitCurrencyRevaluationGenJob("u", &one, {"USD", "EUR", 1.25, 4}); },
         {"u", "A1", "USD", "EUR", "1.25", "4"}, 38},
        {"rollback", [=](auto& c) { return c.SubmitRollbackTransactionsGenJob("u", &one, roll); },
         {"u", "A1", "45000", "45030", "1", "IBM", "0", "BUY,SEL", "1", "f.csv", "-1"}, 39},
        {"spin-off", [=](auto& c) { return c.SubmitSecuritySpinOffGenJob("u", &one, spin); },
         {"u", "A1", "45001", "45002", "-1", "1.5", "0", "0.25", "0", "NEWCO;0.5;12.5", ";0;0", ";0;0", ";0;0",
          ";0;0", ";0;0"},
         40},
        {"merger", [=](auto& c) { return c.SubmitMergerTransGenerationJob("u", &one, merger); },
         {"u", "A1", "45005", "OLD", "NEW", "100", "10.5", "2", "0", "0", "-1", "0", "Merger"}, 41},
        {"freeze by date", [](auto& c) { return c.SubmitFreezePortfoliosByDateJob("u", &one, {45006, true}); },
         {"u", "A1", "45006", "-1"}, 42},
        {"consolidate splits",
         [](auto& c) { return c.SubmitBatchConsolidateSplitTransactionsJob("u", &one, {45000, 45001, 99.5}); },
         {"u", "A1", "45000", "45001", "99.5"}, 43},
        {"account transfers", [=](auto& c) { return c.SubmitBatchAccountTransfersJob("u", &accts, xfer); },
         {"u", "SRC", "45007", "*", "ID", "D1", "D2", "", "", "60", "40", "0", "0", "0", "-1", "0"}, 44},
        {"generic import, not awaited",
         [](auto& c) { return c.SubmitGenericImportJob("u", "t.tpl", "in.csv", "f", 0); },
         {"u", "t.tpl", "in.csv", "f"}, 45},
        {"generic import, awaited", [](auto& c) { return c.SubmitGenericImportJob("u", "t.tpl", "in.csv", "", 5); },
         {"u", "t.tpl", "in.csv", ""}, 45},
        {"intraday prices", [](auto& c) { return c.SubmitIntraDayPriceJob("u", one, 45000.25); },
         {"u", "A1", "45000.25"}, 49},
        {"any job as lines", [](auto& c) { return c.SubmitJobLines(7, {"True", "-1"}, false, nullptr, 0); },
         {"True", "-1"}, 7},
    };
}

TEST_F(AutoSubmitTest, EverySubmissionSendsItsLinesAndEnds) {
    // 200 ends the awaited submissions; the others disconnect after the acknowledgement.
    Server server({Server::Ack(), Server::Line(kOk)});
    // One client makes all the submissions, so each case also shows that the one before it left
    // the client ready to connect again.
    auto client = Client(server.Port());
    // Numbers the connections in step with the cases. It holds only while each submission opens
    // exactly one connection; one more or one fewer would shift the comparison for all later
    // cases.
    std::size_t connection = 0;
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.submit(*client), R::Done);
        // The job number is the first line of a request and the end line the last; the table holds
        // just what lies between them.
        std::vector<std::string> expected{std::to_string(c.job)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back(kEnd);
        EXPECT_THAT(server.Received(connection++), ElementsAreArray(expected));
    }
}

TEST_F(AutoSubmitTest, WithoutAServerEverySubmissionAnswersNoConnection) {
    ClosedPort refusing;
    auto client = Client(refusing.Port());
    // The refusal must come back as a result from each kind of submission, awaited or not, and the
    // same client is used again after each refusal.
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.submit(*client), R::NoConnection);
    }
    // Reading the log returns lines through an argument and so isn't in the table; its connection
    // failure needs a check of its own.
    StringList log;
    EXPECT_EQ(client->GetCurrentOrvandelLogContentsSync("QVOrvandelLog.txt", log), R::NoConnection);
}

TEST_F(AutoSubmitTest, AnAnswerOtherThanTheAcknowledgementIsNotAcknowledged) {
    // Three ways to miss the acknowledgement: another status, a close without a line, and the
    // right text with a blank after it. The last one shows that the line isn't trimmed before it
    // is compared.
    const std::vector<std::vector<Server::Step>> scripts = {
        {Server::Line("Orvandel_Status_102")},
        {},  // closed without a word
        {Server::Line("orvandel_status_101 ")},
    };
    for (const auto& script : scripts) {
        Server server(script);
        auto client = Client(server.Port());
        EXPECT_EQ(client->SubmitChangeAutoTasksStatus(true), R::NotAcknowledged);
        // Repeated with an awaited job, because the acknowledgement has to be settled before any
        // wait for an outcome begins.
        EXPECT_EQ(client->SubmitBackUpDBMsg(0, true, "u", 1000, false, {}), R::NotAcknowledged);
    }
    // The counterpart to the third script: without the trailing blank, lower case alone is
    // accepted.
    Server lowerCase({Server::Line("orvandel_status_101")});
    EXPECT_EQ(Client(lowerCase.Port())->SubmitChangeAutoTasksStatus(true), R::Done);
}

// ---------------------------------------------------------------------------------------------
// Awaited jobs

TEST_F(AutoSubmitTest, AnAwaitedJobEndsOnlyAt200) {
    // Pairs a server script with the result and the exact texts the callback should receive. The
    // acknowledgement isn't among those texts, while the closing status is.
    struct Case {
        const char* name;
        std::vector<Server::Step> script;
        R result;
        std::vector<std::string> reported;
    };
    // The failure script has a 200 after its 201, which must neither be reported nor turn the
    // result into Done. A close before an outcome line is ClosedBeforeEnd, whether or not progress
    // came first.
    const std::vector<Case> cases = {
        {"success", {Server::Ack(), Server::Line("Backing up..."), Server::Line(kOk)}, R::Done,
         {"Backing up...", kOk}},
        {"any case", {Server::Ack(), Server::Line("orvandel_status_200")}, R::Done, {"orvandel_status_200"}},
        {"failure ends the wait", {Server::Ack(), Server::Line("Error"), Server::Line(kFail), Server::Line(kOk)},
         R::JobFailed, {"Error", kFail}},
        {"closed right after the acknowledgement", {Server::Ack()}, R::ClosedBeforeEnd, {}},
        {"closed amid progress", {Server::Ack(), Server::Line("Step 1")}, R::ClosedBeforeEnd, {"Step 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported_.clear();
        Server server(c.script);
        auto client = Client(server.Port());
        EXPECT_EQ(client->SubmitBackUpDBMsg(0, true, "u", 180000, false, {}), c.result);
        EXPECT_THAT(reported_, ElementsAreArray(c.reported));
    }
}

TEST_F(AutoSubmitTest, AnAwaitedJobWaitsAtLeastFourMinutesAndCanWaitMore) {
    // Hold keeps the connection open in silence. Without it the server would close after the
    // acknowledgement and the job would end as ClosedBeforeEnd instead of timing out.
    Server server({Server::Ack(), Server::Hold()});
    auto client = Client(server.Port());
    const std::int64_t start = clock_->TickMs();
    // The acknowledgement is read within the caller's 1 s; the outcome is awaited for 240 s.
    EXPECT_EQ(client->SubmitBackUpDBMsg(0, true, "u", 1000, false, {}), R::TimedOut);
    const std::int64_t waited = clock_->TickMs() - start;
    EXPECT_GE(waited, 240000);
    // The upper bound leaves less than one second beyond the 240 s, so the time spent on the
    // acknowledgement may add a little but no further poll of two seconds.
    EXPECT_LT(waited, 241000);
    // 240000 ms at 2000 ms for each poll.
    EXPECT_EQ(client->GetTimeOutCount(), 120);
    // After 30 silent polls a notice every third poll: polls 32, 35, ... 119.
    const std::string notice = "Informational Message : No response from Server for 30 pollings of 2 seconds.";
    // From 32 to 119 in steps of three makes (119 - 32) / 3 + 1 = 30 notices.
    EXPECT_EQ(std::count(reported_.begin(), reported_.end(), notice), 30);
    // Together with the count above this shows that nothing else was reported, so the time-out
    // itself appears only in the result.
    EXPECT_EQ(reported_.size(), 30u);

    // The connection stays open for a further wait.
    const std::int64_t again = clock_->TickMs();
    // Waits again on the connection the time-out left open, without sending the job a second time.
    EXPECT_EQ(client->WaitMoreForAnOnJob(1, nullptr, 120000), R::TimedOut);
    EXPECT_GE(clock_->TickMs() - again, 120000);
    // The count starts over with each wait: 120000 / 2000 = 60, not 120 + 60.
    EXPECT_EQ(client->GetTimeOutCount(), 60);
    EXPECT_EQ(client->AllDoneDisconnectNow(), R::Done);
    // Still a single request after two waits. Time 0 was sent as the clock's value at the moment
    // of submission.
    EXPECT_THAT(server.Received(), ElementsAre("1", "45000.5", "True", "u", "False", kEnd));
}

TEST_F(AutoSubmitTest, BatchJobsWaitByTheirAccountCount) {
    // The first argument is the base in minutes. No account or one account leaves it at 4 minutes;
    // from two on, each account adds a minute, the first included: 4 + 2 = 6 minutes, 4 + 10 = 14
    // minutes.
    EXPECT_EQ(TAutoServiceSubmit::JobWaitMillis(4, 0), 240000);
    EXPECT_EQ(TAutoServiceSubmit::JobWaitMillis(4, 1), 240000);
    EXPECT_EQ(TAutoServiceSubmit::JobWaitMillis(4, 2), 360000);
    EXPECT_EQ(TAutoServiceSubmit::JobWaitMillis(4, 10), 840000);

    Server server({Server::Ack(), Server::Hold()});
    StringList ten;
    for (int i = 0; i < 10; ++i) ten.Add("A" + std::to_string(i));
    auto client = Client(server.Port());
    const std::int64_t start = clock_->TickMs();
    // Ten accounts should give the 840000 ms worked out above, which is 420 polls and under half a
    // second of real time at a millisecond each. The call itself takes no time-out, so the wait
    // can only come from the list.
    EXPECT_EQ(client->SubmitFreezePortfoliosByDateJob("u", &ten, {45000, false}), R::TimedOut);
    const std::int64_t waited = clock_->TickMs() - start;
    EXPECT_GE(waited, 840000);
    EXPECT_LT(waited, 841000);
}

// ---------------------------------------------------------------------------------------------
// Result transfer

std::vector<Server::Step> ResultScript(const std::string& size, const std::string& bytes, bool end = true) {
    // Lays out a result as the client expects it: 300 announces it, 301, 302 and 303 each precede
    // a line with the name, size and format, and 304 precedes the raw bytes. Size and bytes are
    // separate arguments so that a caller can announce more than it sends. The blanks around the
    // name are there to be trimmed.
    std::vector<Server::Step> s = {Server::Ack(),
                                   Server::Line("Rendering..."),
                                   Server::Line("Orvandel_Status_300"),
                                   Server::Line("Orvandel_Status_301"),
                                   Server::Line(" Report 1.pdf "),
                                   Server::Line("Orvandel_Status_302"),
                                   Server::Line(size),
                                   Server::Line("Orvandel_Status_303"),
                                   Server::Line("0"),
                                   Server::Line("Orvandel_Status_304"),
                                   Server::Bytes(bytes)};
    // Without the closing lines the script stops after the bytes and the connection closes; a
    // caller that wants silence instead appends a Hold.
    if (end) {
        s.push_back(Server::Line("Done."));
        s.push_back(Server::Line(kOk));
    }
    return s;
}

TEST_F(AutoSubmitTest, AReportResultArrivesWhole) {
    // The explicit length keeps the zero byte, at which a plain literal would end. The text after
    // it looks like a success status, so a client that searched the payload for lines would stop
    // early; it has to count bytes. 12 + 20 = 32, the size seen in the reported texts.
    const std::string pdf = std::string("%PDF-1.4\r\n\0\xff", 12) + "Orvandel_Status_200\n";
    Server server(ResultScript(std::to_string(pdf.size()), pdf));
    auto client = Client(server.Port());
    TBaseOutPutHolderType holder;
    EXPECT_EQ(client->SubmitAutoReportJob("Set1", true, "admin", &holder, 1000), R::Done);

    EXPECT_EQ(holder.ResultOutFName, "Report 1.pdf");
    EXPECT_EQ(holder.ResultSize, static_cast<int>(pdf.size()));
    EXPECT_EQ(holder.ResultFormat, 0);
    // The holder went in without a stream, so the client must have supplied one. ASSERT rather
    // than EXPECT, because the next lines use the pointer.
    ASSERT_NE(holder.ResultStream, nullptr);
    // The stream is handed over rewound, so a caller can read from the start without seeking.
    EXPECT_EQ(holder.ResultStream->Position(), 0);
    EXPECT_EQ(holder.ResultStream->ReadAll(), pdf);
    // The callback runs once and gets the caller's own holder, not a copy.
    EXPECT_THAT(results_, ElementsAre(&holder));
    EXPECT_THAT(reported_, ElementsAre("Rendering...",
                                       "Result notification received from Orvandel. ServerResponseStr = "
                                       "Orvandel_Status_300",
                                       "Result with name  Report 1.pdf  received from Orvandel.",
                                       "Result size of 32 (32) received from Orvandel.",
                                       "Result Format of 0 (0) received from Orvandel.",
                                       "Sending Job Result from Server...", "Orvandel_Status_304",
                                       "Finished sending Job Result from Server...", "Done.", kOk));
}

TEST_F(AutoSubmitTest, AnEmptyResultAndALateSizeAreReceived) {
    {
        SCOPED_TRACE("size 0");
        Server server(ResultScript("0", ""));
        auto client = Client(server.Port());
        TBaseOutPutHolderType holder;
        EXPECT_EQ(client->SubmitAutoReportJob("S", true, "u", &holder, 0), R::Done);
        // An empty result is still a result: there is a stream of size 0 and the callback runs,
        // which sets it apart from a result that was dropped.
        ASSERT_NE(holder.ResultStream, nullptr);
        EXPECT_EQ(holder.ResultStream->Size(), 0);
        EXPECT_EQ(results_.size(), 1u);
    }
    {
        // 304 before the size and format is held back until both are known; the caller's
        // stream receives the bytes.
        SCOPED_TRACE("304 first");
        // Drops the pointer to the holder of the block above, which no longer exists, and lets the
        // count below start from zero.
        results_.clear();
        Server server({Server::Ack(), Server::Line("Orvandel_Status_300"), Server::Line("Orvandel_Status_304"),
                       Server::Line("Orvandel_Status_301"), Server::Line("n.csv"), Server::Line("Orvandel_Status_302"),
                       Server::Line("3"), Server::Line("Orvandel_Status_303"), Server::Line("10"),
                       Server::Bytes("a;b"), Server::Line(kOk)});
        auto client = Client(server.Port());
        MemoryStream mine;
        // Leaves older text in the stream and the position behind it. Reading back just "a;b"
        // proves that the client cleared the stream first and rewound it afterwards.
        mine.WriteString("old contents");
        TBaseOutPutHolderType holder;
        holder.ResultStream = &mine;
        EXPECT_EQ(client->SubmitAutoReportJob("S", true, "u", &holder, 0), R::Done);
        // A stream the caller put into the holder is filled in place and not exchanged for
        // another.
        EXPECT_EQ(holder.ResultStream, &mine);
        EXPECT_EQ(mine.ReadAll(), "a;b");
        EXPECT_EQ(holder.ResultFormat, 10);
        EXPECT_EQ(results_.size(), 1u);
    }
}

TEST_F(AutoSubmitTest, ACutOffResultIsDropped) {
    // Announces 100 bytes, sends 40 and closes.
    Server server(ResultScript("100", std::string(40, 'x'), false));
    auto client = Client(server.Port());
    TBaseOutPutHolderType holder;
    EXPECT_EQ(client->SubmitAutoReportJob("S", true, "u", &holder, 0), R::ClosedBeforeEnd);
    // A partial result is never handed out: the stream stays null and the callback doesn't run, so
    // the 40 bytes show up only in the reported text.
    EXPECT_EQ(holder.ResultStream, nullptr);
    EXPECT_TRUE(results_.empty());
    EXPECT_THAT(reported_.back(), HasSubstr("ended after 40 of 100 bytes"));
}

TEST_F(AutoSubmitTest, AStalledResultTimesOut) {
    std::vector<Server::Step> script = ResultScript("100", std::string(40, 'x'), false);
    // Keeps the connection open after the 40 bytes. The client has to give up by time here, which
    // gives TimedOut and the word "stopped" where a close gives ClosedBeforeEnd and "ended".
    script.push_back(Server::Hold());
    Server server(script);
    auto client = Client(server.Port());
    TBaseOutPutHolderType holder;
    EXPECT_EQ(client->SubmitAutoReportJob("S", true, "u", &holder, 0), R::TimedOut);
    EXPECT_EQ(holder.ResultStream, nullptr);
    EXPECT_THAT(reported_.back(), HasSubstr("stopped after 40 of 100 bytes"));
}

// ---------------------------------------------------------------------------------------------
// Log contents (job 13)

TEST_F(AutoSubmitTest, LogContentsAreReadUntilTheClosingDot) {
    // The lines field is what the list holds after the call, also when the result isn't Done:
    // lines read before a close are kept.
    struct Case {
        const char* name;
        std::vector<Server::Step> script;
        R result;
        std::vector<std::string> lines;
    };
    // A single dot ends the log, and a log line that begins with a dot travels with a second one,
    // so "..dotted" is read as ".dotted". After the dot a 200 is still required; another status in
    // its place ends as TimedOut.
    const std::vector<Case> cases = {
        {"lines",
         {Server::Ack(), Server::Line("first"), Server::Line("..dotted"), Server::Line("."), Server::Line(kOk)},
         R::Done, {"first", ".dotted"}},
        {"empty log", {Server::Ack(), Server::Line("."), Server::Line(kOk)}, R::Done, {}},
        {"no acknowledgement", {Server::Line("x"), Server::Line("."), Server::Line(kOk)}, R::NotAcknowledged, {}},
        {"closed amid the lines", {Server::Ack(), Server::Line("first")}, R::ClosedBeforeEnd, {"first"}},
        {"no 200", {Server::Ack(), Server::Line("."), Server::Line("Orvandel_Status_999")}, R::TimedOut, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.script);
        auto client = Client(server.Port());
        StringList log;
        EXPECT_EQ(client->GetCurrentOrvandelLogContentsSync("QVOrvandelLog.txt", log), c.result);
        std::vector<std::string> got;
        for (int i = 0; i < log.Count(); ++i) got.push_back(log[i]);
        EXPECT_THAT(got, ElementsAreArray(c.lines));
        // The request is the same in all cases, even where the acknowledgement is missing, since
        // it is sent in full before the first answer is read.
        EXPECT_THAT(server.Received(), ElementsAre("13", "QVOrvandelLog.txt", kEnd));
    }
}

// ---------------------------------------------------------------------------------------------
// Against this program's own job server: every submission's lines are read as they are sent.

TEST(AutoSubmitToJobServer, EveryJobIsReadInTheOrderItIsSent) {
    // The installation and the clock are declared before the service and so are destroyed after
    // it; the service must not run on without them.
    test::TestInstallation inst;
    test::ScopedClock clock(std::make_shared<test::SteppingClock>(45000.5));
    test::RunningService service;
    // Made without callbacks, since only the result of each submission counts here.
    TAutoServiceSubmit client;
    client.SetServer("127.0.0.1", service.Port());
    // Every job here answers, so a poll's real wait costs nothing unless the machine is slow; 500 ms
    // per poll gives a loaded machine 2 s of real time for an acknowledgement and a minute for an
    // outcome.
    client.SetPollSlices({500ms, 2000ms});
    // Jobs that wait for their outcome hear the failure of the work the server cannot do yet (the
    // batch kinds through their stand-in runner); job 9 is closed unread.
    const std::map<std::string, R> notDone = {
        {"restore, sync", R::JobFailed},
        {"program update", R::NotAcknowledged},
        {"report set, sync", R::JobFailed},
        {"service control", R::JobFailed},
        {"distributions", R::JobFailed},
        {"blotter, no list", R::JobFailed},
        {"credit interest", R::JobFailed},
        {"currency revaluation", R::JobFailed},
        {"rollback", R::JobFailed},
        {"spin-off", R::JobFailed},
        {"merger", R::JobFailed},
        {"freeze by date", R::JobFailed},
        {"consolidate splits", R::JobFailed},
        {"account transfers", R::JobFailed},
        {"generic import, awaited", R::JobFailed},
        // Two lines where job 7 reads three: the end-of-data line is taken as the user.
        {"any job as lines", R::NotAcknowledged},
    };
    // One service answers the whole table in order. The shut-down and restart cases stand in the
    // middle, and cases after them still expect Done, so neither may end this service.
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        // A case missing from the map is expected to be Done. A job that the server learns to
        // carry out has to be removed from the map, or its success will fail this test.
        const auto other = notDone.find(c.name);
        EXPECT_EQ(c.submit(client), other == notDone.end() ? R::Done : other->second);
    }
    StringList log;
    EXPECT_EQ(client.GetCurrentOrvandelLogContentsSync("QVOrvandelLog.txt", log), R::Done);
    // Stops the test before an empty list is indexed.
    ASSERT_GE(log.Count(), 1);
    EXPECT_EQ(log[0], "***** Quorvel/net QVOrvandel Log - Will be moved everyday ****");
}

// ---------------------------------------------------------------------------------------------
// qvsubmit, run as a child process

#ifdef QVSUBMIT_PATH

struct RunResult {
    // An exit status lies between 0 and 255, so -1 can't be mistaken for one. It stands for a
    // child that wasn't started or didn't exit by itself.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Gives each test a folder of its own and runs qvsubmit with its output sent to files there. Each
// start truncates the same two files, so children of one test must run one after the other, and
// Finish has to copy their text before the next start.
class QvSubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, and the test name does
        // the same for tests within one program.
        dir_ = std::filesystem::temp_directory_path() /
               ("qvsubmit_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts qvsubmit with the arguments; Finish waits for it.
    pid_t Spawn(std::vector<std::string> args) {
        // The program path becomes argv[0]. It is inserted before any pointer is taken, because
        // the insertion may move the strings.
        args.insert(args.begin(), QVSUBMIT_PATH);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must therefore stay unchanged until
        // posix_spawn has returned.
        for (std::string& a : args) argv.push_back(a.data());
        // The argument array of a new process must end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 are opened in the child, before the program starts. With files
        // instead of pipes, the child can't block on a full pipe while the test waits for it to
        // exit. POSIX has this call copy the path, so the temporary string may end with the
        // statement.
        posix_spawn_file_actions_addopen(&actions, 1, OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself rather than setting errno, so anything but 0
        // means that no child was started.
        return rc == 0 ? pid : -1;
    }
    RunResult Finish(pid_t pid) {
        RunResult r;
        // Keeps a failed start away from waitpid, where -1 would mean any child of this process.
        if (pid <= 0) return r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status and is reported as -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after the child has ended, so the text is complete.
        r.out = test::FileText(OutPath());
        r.err = test::FileText(ErrPath());
        return r;
    }
    RunResult Run(std::vector<std::string> args) { return Finish(Spawn(std::move(args))); }
    std::string OutPath() const { return (dir_ / "stdout").string(); }
    std::string ErrPath() const { return (dir_ / "stderr").string(); }

    std::filesystem::path dir_;
};

TEST_F(QvSubmitTest, SendsAJobAndPrintsTheAcknowledgement) {
    Server server;
    // Options stand before the job; what follows the job number is sent as lines.
    const RunResult r = Run({"--port", std::to_string(server.Port()), "--host", "127.0.0.1", "6", "True"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Orvandel_Status_101\n");
    EXPECT_THAT(server.Received(), ElementsAre("6", "True", kEnd));

    // Every argument after the job is a line, also one that looks like an option.
    const RunResult named = Run({"--port", std::to_string(server.Port()), "TDISTRGENJOB", "u", "", "-1", "--wait"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // The job was named in letters and arrives as number 35. The empty argument is kept as an
    // empty line, and --wait, standing after the job, is sent instead of being obeyed.
    EXPECT_THAT(server.Received(1), ElementsAre("35", "u", "", "-1", "--wait", kEnd));
}

TEST_F(QvSubmitTest, AwaitsAResultIntoAFile) {
    // The explicit length carries the zero byte: 6 + 3 = 9, the size printed in the message about
    // the saved file.
    const std::string bytes = std::string("%PDF\0\n", 6) + "end";
    Server server(ResultScript(std::to_string(bytes.size()), bytes));
    const std::string out = (dir_ / "set.pdf").string();
    // There is no --wait here; with --out the program still stays until the result and the outcome
    // have arrived.
    const RunResult r = Run({"--port", std::to_string(server.Port()), "--out", out, "25", "Set1", "True", "admin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::FileText(out), bytes);
    EXPECT_THAT(r.out, HasSubstr("Orvandel_Status_101\nRendering...\nOrvandel_Status_300\n"));
    EXPECT_THAT(r.out, HasSubstr("Result \"Report 1.pdf\", 9 bytes, format 0 saved to " + out));
    EXPECT_THAT(r.out, HasSubstr("Done.\nOrvandel_Status_200\n"));
    EXPECT_THAT(server.Received(), ElementsAre("25", "Set1", "True", "admin", kEnd));
}

TEST_F(QvSubmitTest, ItsExitCodeIsTheResultCode) {
    Server failing({Server::Ack(), Server::Line("Cannot back up."), Server::Line(kFail)});
    const RunResult failed = Run({"--port", std::to_string(failing.Port()), "--wait", "1", "0", "True", "u"});
    // A job that reports 201 exits with 6; the server's own message stays on standard output,
    // while the verdict goes to standard error.
    EXPECT_EQ(failed.exitCode, 6);
    EXPECT_THAT(failed.out, HasSubstr("Cannot back up.\nOrvandel_Status_201\n"));
    EXPECT_THAT(failed.err, HasSubstr("failed"));

    // Closed after the acknowledgement: the end of a job without an outcome line, too early for one with.
    Server closing({Server::Ack()});
    // Job 13 has an outcome line, so a close after the acknowledgement comes too early and gives
    // 7. For job 12 the same close is the normal end and gives 0.
    EXPECT_EQ(Run({"--port", std::to_string(closing.Port()), "--wait", "13", "x"}).exitCode, 7);
    EXPECT_EQ(Run({"--port", std::to_string(closing.Port()), "--wait", "12", "x"}).exitCode, 0);
    // For job 31 the last line decides: "true", here in lower case, asks for an outcome, so the
    // close is too early; with "0" none is due and the close is the end.
    EXPECT_EQ(Run({"--port", std::to_string(closing.Port()), "--wait", "31", "s", "d", "0", "true"}).exitCode, 7);
    EXPECT_EQ(Run({"--port", std::to_string(closing.Port()), "--wait", "31", "s", "d", "0", "0"}).exitCode, 0);

    ClosedPort refusing;
    const RunResult none = Run({"--port", std::to_string(refusing.Port()), "14"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("cannot connect"));
}

// Against this program's own job server: a job that sends no outcome line has finished when the
// server closes the connection after its acknowledgement.
TEST_F(QvSubmitTest, ItsExitCodeSaysHowTheServersJobEnded) {
    // Declared in this order so that the service is destroyed first, while its clock and
    // installation still exist.
    test::TestInstallation inst;
    test::ScopedClock clock(std::make_shared<test::SteppingClock>(45000.5));
    test::RunningService service;
    struct Case {
        // Sent through the command line, so the values are written here as a user would type them.
        std::vector<std::string> job;  // the job and its lines
        int exitCode;
    };
    // For jobs 1 and 25 an outcome is read although their flag is "False", whereas job 31 sends
    // one only with "True". The exit code is 0 for success, 6 for a failed job and 2 for a missing
    // acknowledgement.
    const std::vector<Case> cases = {
        // No outcome line: the close is the end.
        {{"6", "True"}, 0},
        {{"12", "Other.txt"}, 0},
        {{"14"}, 0},
        {{"31", "QVDataServerSvc", "Data server", "0", "False"}, 0},
        // An outcome line after the acknowledgement.
        {{"13", "QVOrvandelLog.txt"}, 0},
        {{"1", "0", "False", "ann"}, 0},
        {{"8", "b1.zip", "0", "True", "ann"}, 6},
        {{"24", "3", "ann", "-1"}, 6},
        {{"25", "7", "False", "ann"}, 6},
        {{"31", "QVDataServerSvc", "Data server", "0", "True"}, 6},
        {{"49", "ann", "A1", "45000,25"}, 6},
        // A batch operation is answered by its runner, here the stand-in that fails it as not
        // available.
        {{"35"}, 6},
        // Closed unread.
        {{"9"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", std::to_string(service.Port()), "--host", "127.0.0.1", "--wait"};
        args.insert(args.end(), c.job.begin(), c.job.end());
        // The cases have no names, so the printed job and its lines identify the one that fails.
        SCOPED_TRACE(::testing::PrintToString(c.job));
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // A successful run must leave standard error empty; the wording of the failures isn't
        // pinned down here.
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    // Comes from the first case, {"6", "True"}. That job sends no outcome line, so the exit code
    // shows only that the connection was closed; this entry shows that the work was done.
    EXPECT_TRUE(inst.JobLogHas("Finished set Automatic tasks service to True"));
}

TEST_F(QvSubmitTest, AnOutFileThatCannotBeWrittenSendsNoJob) {
    Server server(ResultScript("3", "pdf"));
    // A regular file that one case uses as if it were a folder. The temporary stream closes at the
    // end of the statement, so the file exists before the first run.
    std::ofstream(dir_ / "plain") << "x";
    // Never a device outside the test's folder: a client that replaced it would replace a system file.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Each path fails for a different reason: a missing parent, a folder as the target, a file
    // where the parent should be, and a target that exists but isn't a regular file.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {dir_ / "missing" / "set.pdf", "No such file or directory"},
        {dir_, "it is a folder"},
        {dir_ / "plain" / "set.pdf", "Not a directory"},
        {dir_ / "fifo", "it is not a regular file"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path.string());
        const RunResult r = Run({"--port", std::to_string(server.Port()), "--out", path.string(), "25", "S", "True", "u"});
        EXPECT_EQ(r.exitCode, 73);
        EXPECT_THAT(r.err, HasSubstr("cannot save the result to " + path.string() + ": "));
        EXPECT_THAT(r.err, HasSubstr(why));
        EXPECT_THAT(r.err, HasSubstr("the job was not sent"));
        // Nothing on standard output means that not even an acknowledgement was printed.
        EXPECT_EQ(r.out, "");
    }
    // Covers the four runs together: the path is checked before the program connects, so a job
    // whose result couldn't be kept isn't started.
    EXPECT_EQ(server.ConnectionCount(), 0u);
    // The check leaves nothing behind.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    // "stdout" and "stderr" are the captured output of the runs, not something the check left.
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("fifo", "plain", "stderr", "stdout"));
    // The name alone wouldn't show whether the fifo had been replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo"));
}

// A job server that acknowledges, then waits for the test before it sends a result.
class GatedResultServer {
public:
    GatedResultServer() {
        TcpServerEvents events;
        events.on_execute = [this](TcpConnection& conn) {
            // The body is empty on purpose: the request is read and discarded up to its end line,
            // with up to ten seconds for each line.
            while (conn.ReadLn(10s) != kEnd) {
            }
            conn.WriteLn("Orvandel_Status_101");
            // Set only after the acknowledgement has been written, so a test that sees it knows
            // that the request was read in full.
            acked_ = true;
            // The limit lets the handler end by itself if the test fails before it opens the gate.
            if (go_.wait_for(10s) != std::future_status::ready) return;
            for (const char* line : {"Orvandel_Status_300", "Orvandel_Status_301", "r.pdf", "Orvandel_Status_302", "3",
                                     "Orvandel_Status_303", "0", "Orvandel_Status_304"})
                conn.WriteLn(line);
            // Written without a line end. The three bytes match the size "3" announced above, so
            // the status line after them is read as a line again.
            conn.WriteBytes("pdf");
            conn.WriteLn(kOk);
        };
        server_ = std::make_unique<TcpServer>(TcpServerConfig{}, events);
        server_->StartListening();
    }
    ~GatedResultServer() {
        // Opens the gate first; a handler still waiting there would otherwise hold up the stop.
        Release();
        server_->Stop(5s);
    }
    std::uint16_t Port() const { return server_->Port(); }
    bool Acknowledged() const { return acked_; }
    void Release() {
        // A promise accepts one value, and a second set_value throws. The test and the destructor
        // both call this, so the exchange lets only the first call through.
        if (!released_.exchange(true)) gate_.set_value();
    }

private:
    std::promise<void> gate_;
    // Taken from the promise when the members are initialised, so gate_ has to stay declared
    // before it. Being shared, it can be waited on by more than one connection.
    std::shared_future<void> go_ = gate_.get_future().share();
    // Atomic because the connection handler sets it while the test polls it from its own thread.
    std::atomic<bool> acked_{false};
    std::atomic<bool> released_{false};
    // Declared last and so destroyed first, before the gate and the flags that its handler uses.
    std::unique_ptr<TcpServer> server_;
};

TEST_F(QvSubmitTest, AResultThatCannotBeSavedExits73) {
    GatedResultServer server;
    const std::filesystem::path folder = dir_ / "out";
    std::filesystem::create_directories(folder);
    // Spawn instead of Run, because the test has to act while the child is still waiting for its
    // result.
    const pid_t pid = Spawn({"--port", std::to_string(server.Port()), "--out", (folder / "r.pdf").string(), "25", "S",
                             "True", "u"});
    ASSERT_GT(pid, 0);
    // Once the acknowledgement is out, the check of the output path lies behind the child, so
    // removing the folder now hits the saving and not that check.
    ASSERT_TRUE(test::WaitUntil([&] { return server.Acknowledged(); }));
    std::filesystem::remove_all(folder);
    server.Release();
    const RunResult r = Finish(pid);
    EXPECT_EQ(r.exitCode, 73);
    EXPECT_THAT(r.err, HasSubstr("cannot save the result to " + (folder / "r.pdf").string()));
    // Exit code 73 is shared with the case where no job was sent; this text tells the user that
    // the job did run and shouldn't simply be sent again.
    EXPECT_THAT(r.err, HasSubstr("The job ran"));
    // The outcome is still read and printed: the job succeeded, and only the saving turns the exit
    // code from 0 to 73.
    EXPECT_THAT(r.out, HasSubstr("Orvandel_Status_200"));
}

TEST_F(QvSubmitTest, ExplainsItselfAndRefusesABadCommandLine) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: qvsubmit"));
    EXPECT_THAT(help.out, HasSubstr("Jobs that send an outcome"));
    EXPECT_THAT(help.out, HasSubstr("13 tReadOrvandelLogFileJob"));
    EXPECT_THAT(help.out, HasSubstr("31 tStartStopQuorvelSvcJob"));
    // The help lists the jobs that send an outcome; one that sends none must not appear there.
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr("tChangeAutoTasksStatusJob")));
    // In turn: no arguments at all, an unknown job name, a port above 65535 and an unknown option.
    // The first element spells out its type so that the element type of the list can be deduced.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"tNoSuchJob"}, {"--port", "99999", "6"}, {"--bogus", "6"}}) {
        const RunResult r = Run(bad);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_THAT(r.err, HasSubstr("qvsubmit --help"));
    }
}

#endif  // QVSUBMIT_PATH

}  // namespace
}  // namespace qv
