// The symbol-activation task on a fixture database (both engines) and the program-update task
// against a local web server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "service/DataServiceIntf.h"
#include "service/TaskThrds.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScopedClock;
using test::SteppingClock;
using test::TestInstallation;
using test::TestMonitor;

// Friday 15 March 2024, 10:00: the cut-off of 36 months is 15 March 2021.
const TDateTime kToday = EncodeDate(2024, 3, 15);
// A TDateTime counts days, so ten hours are 10/24. The time of day is there to show that the task
// cuts it off before it works out its window.
const TDateTime kNow = kToday + 10.0 / 24.0;

// A data service whose connection is the test's database (and, on PostgreSQL, its schema).
class DbTestDataService : public TDataServiceBase {
public:
    // Nothing is opened on construction; `open` is kept until the task asks for initialisation.
    DbTestDataService(TCallBackTerminateFuncType terminated, TCallBackFuncType log,
                      std::function<bool(Connection&)> open)
        : TDataServiceBase(nullptr, std::move(terminated), std::move(log)), open_(std::move(open)) {}
    // The flag is set only after `open_` succeeds, so a failed object still reports itself as
    // uninitialised and the task refuses it.
    bool InitializeCallBack() override {
        if (!open_(QuorvelDBHandle())) return false;
        callback_initialized_ = true;
        return true;
    }

private:
    std::function<bool(Connection&)> open_;
};

// Sets the data-service factory for the life of the object.
class ScopedDataServiceFactory {
public:
    // The factory keeps its own copy of `open` and hands one to each service it makes, so every
    // run of the task calls the same function on a fresh connection.
    explicit ScopedDataServiceFactory(std::function<bool(Connection&)> open) {
        SetDataServiceFactory([open](TObject*, TCallBackTerminateFuncType terminated, TCallBackFuncType log) {
            return std::make_unique<DbTestDataService>(std::move(terminated), std::move(log), open);
        });
    }
    // An empty function replaces the factory, so that no later test calls an `open` that refers to
    // a fixture already gone.
    ~ScopedDataServiceFactory() { SetDataServiceFactory({}); }
    // A copy would clear the factory when destroyed, while the first object still counts on it.
    ScopedDataServiceFactory(const ScopedDataServiceFactory&) = delete;
    ScopedDataServiceFactory& operator=(const ScopedDataServiceFactory&) = delete;
};

// Keeps the order and the duplicates, so callers can compare a whole sequence or count how often a
// line was logged.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (StartsText(prefix, l)) out.push_back(l);
    return out;
}

// Where each active symbol of the fixture gets its activity from.
enum class Source { Trade, Position, Blotter, Reconcile, Allocation, WhiteList };
// Seed deals these out in turn, so any six consecutive securities cover each source once.
constexpr Source kSources[] = {Source::Trade,     Source::Position,   Source::Blotter,
                               Source::Reconcile, Source::Allocation, Source::WhiteList};

// Each test seeds the tables through `db`, runs the task on a monitor's thread and then reads back
// the log lines, the statuses and AutoTask.Ini. The task works on a second connection that the
// factory opens to the same database. What the test seeds must therefore be committed before the
// run, and what it reads back is what the task committed.
class SymbolActivationDb : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Without a database from the base class there is nothing to build on, so the members stay
        // null; TearDown copes, as resetting a null pointer does nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        clock_ = std::make_unique<ScopedClock>(std::make_shared<SteppingClock>(kNow));
        inst_ = std::make_unique<TestInstallation>();
        factory_ = std::make_unique<ScopedDataServiceFactory>([this](Connection& c) {
            // Read through `this` at each call, so a test can switch the failure on and off
            // between two runs without a new factory.
            if (failOpen_) return false;
            OpenAnother(c);
            c.SetFieldInfoSource(&CatalogueFieldInfo());
            return true;
        });
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        // The tables have to exist before the monitor's thread object and the tests start to use
        // them.
        CreateMissingTables(db);
        monitor_ = std::make_unique<TestMonitor>(*inst_);
    }
    // Runs in the reverse order of SetUp: the monitor refers to the installation and its thread
    // may hold a connection, so it goes first and the database last.
    void TearDown() override {
        monitor_.reset();
        factory_.reset();
        inst_.reset();
        clock_.reset();
        DbTest::TearDown();
    }

    // Securities start out active. One found inactive after a run was therefore cleared by the
    // task, and one that is active after a failed run shows that the old value survived.
    void AddSecurity(const std::string& symbol) {
        Params p;
        p.Add("S").SetAsString(symbol);
        p.Add("A").SetAsBoolean(true);
        db.Execute("Insert into SecList_FixedData (SLF_Symbol, SLF_Description, SLF_ApprovalStatus) values (:S, :S, :A)",
                   p);
    }
    // A trade (PTR) or a position (PPO) of the account on the day.
    void AddDated(const char* code, const std::string& account, TDateTime date, const std::string& symbol) {
        // The code both picks the table and prefixes its columns. "PPO" gives an insert into
        // Portfolio_Positions with PPO_ClientAccountNumber, PPO_Date, PPO_Symbol and a PPO_RType
        // of 1; "PTR" gives the same three columns in Portfolio_Transactions and no type.
        const std::string c(code);
        const bool trade = c == "PTR";
        Params p;
        p.Add("A").SetAsString(account);
        p.Add("D").SetAsDateTime(date);
        p.Add("S").SetAsString(symbol);
        db.Execute(std::string("Insert into ") + (trade ? "Portfolio_Transactions" : "Portfolio_Positions") + " (" + c +
                       "_ClientAccountNumber, " + c + "_Date, " + c + "_Symbol" + (trade ? "" : ", PPO_RType") +
                       ") values (:A, :D, :S" + (trade ? "" : ", 1") + ")",
                   p);
    }
    void AddTrade(const std::string& account, TDateTime date, const std::string& symbol) {
        AddDated("PTR", account, date, symbol);
    }
    void AddPosition(const std::string& account, TDateTime date, const std::string& symbol) {
        AddDated("PPO", account, date, symbol);
    }
    // These rows carry neither a date nor an account number, and the tests expect their symbols to
    // count as active all the same.
    void AddAuxRow(const std::string& table, const std::string& code, const std::string& symbol) {
        Params p;
        p.Add("S").SetAsString(symbol);
        db.Execute("Insert into " + table + " (" + code + "_Symbol, " + code + "_RepID) values (:S, 'JOE')", p);
    }

    // Two accounts (one with a quote in its number), `active` securities each used in one of the
    // ways that count, and four that do not: a trade before the cut-off, a position of an earlier
    // day than the account's last one, a trade after today, and no use at all.
    void Seed(int active) {
        db.BeginTrans();
        // The quote in the second number checks that account numbers survive the way from the
        // quoted list to the symbol clause.
        for (const char* account : {"A1", "O'Neil"}) {
            Params p;
            p.Add("A").SetAsString(account);
            db.Execute("Insert into Account_Details (ADT_ClientAccountnumber) values (:A)", p);
        }
        std::string whiteList;
        for (int i = 1; i <= active; ++i) {
            // One name with a quote, so the clause's literals are seen to be quoted.
            const std::string symbol = i == 1 ? "X'Y" : fmt::format("S{:03}", i);
            AddSecurity(symbol);
            activeSymbols_.push_back(symbol);
            // Security 1 gets a trade, 2 a position, 3 a blotter row, 4 a reconcile row, 5 an
            // allocation and 6 a place on the white list; 7 starts over with a trade. A seed of 20
            // thus has four trades, four positions and three of each other source.
            switch (kSources[(i - 1) % 6]) {
                case Source::Trade: AddTrade(i % 2 ? "O'Neil" : "A1", EncodeDate(2023, 6, 1), symbol); break;
                // 14 March is the last position day of A1, which is what makes the position of 1
                // March added below an outdated one.
                case Source::Position: AddPosition("A1", EncodeDate(2024, 3, 14), symbol); break;
                case Source::Blotter: AddAuxRow("Account_TranBlotter", "ATB", symbol); break;
                case Source::Reconcile: AddAuxRow("Account_Reconcile", "ARC", symbol); break;
                case Source::Allocation: AddAuxRow("Account_Allocation", "AAL", symbol); break;
                // White-listed symbols are gathered into one value, such as S006;S012 for a seed
                // of 12, because they are stored as a single preference.
                case Source::WhiteList: whiteList += (whiteList.empty() ? "" : ";") + symbol; break;
            }
        }
        // A seed of fewer than six securities has no white-listed symbol and so adds no preference
        // row.
        if (!whiteList.empty()) {
            Params p;
            p.Add("V").SetAsString(whiteList);
            db.Execute("Insert into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) "
                       "values ('JOE', 'WhiteSymbolList', :V)",
                       p);
        }
        for (const char* symbol : {"OLDTRADE", "OLDPOS", "LATER", "UNUSED"}) AddSecurity(symbol);
        // Three days before the 36-month cut-off of 15 March 2021, but inside the window of 37
        // months, which starts on 15 February 2021.
        AddTrade("A1", EncodeDate(2021, 3, 12), "OLDTRADE");
        // Counts as outdated only beside a later position of the same account, so the seed needs
        // at least two active securities.
        AddPosition("A1", EncodeDate(2024, 3, 1), "OLDPOS");
        // One day after today: the window has to be closed at its upper end as well for this trade
        // to be left out.
        AddTrade("O'Neil", EncodeDate(2024, 3, 16), "LATER");
        // The task reads through another connection, so the rows must be committed before it runs.
        db.CommitTrans();
    }

    // Lets one test go through several cases in the same database. The tables themselves stay, so
    // each of them must exist when this is called; the list of expected symbols is emptied with
    // the rows.
    void ClearFixture() {
        for (const char* t : {"SecList_FixedData", "Portfolio_Transactions", "Portfolio_Positions", "Account_Details",
                              "Account_TranBlotter", "Account_Reconcile", "Account_Allocation", "General_UserPrefs"})
            db.Execute(std::string("Delete from ") + t);
        activeSymbols_.clear();
    }
    // Reads through the test's own connection, so it shows what the task has committed rather than
    // what it has pending.
    std::map<std::string, bool> Statuses() {
        Query q(&db);
        q.SetSQL("Select SLF_Symbol, SLF_ApprovalStatus from SecList_FixedData");
        q.Open();
        std::map<std::string, bool> out;
        for (q.First(); !q.Eof(); q.Next()) out[q.Fields(0).AsString()] = q.Fields(1).AsBoolean();
        return out;
    }
    std::string StatusKey(const std::string& key) {
        return IniFile(inst_->ScriptsDir() + "AutoTask.Ini").ReadString("SymbolActivation", key, "<none>");
    }
    // Earlier lines are dropped, so the tests see those of this run only. The third argument
    // allows the status to be written, which StatusKey relies on.
    std::uint8_t Run() {
        monitor_->ClearLines();
        return monitor_->Thread().DoSymbolActivation(kToday, false, true, std::string(kScheduledRunUser), 0);
    }

    std::unique_ptr<ScopedClock> clock_;
    std::unique_ptr<TestInstallation> inst_;
    std::unique_ptr<ScopedDataServiceFactory> factory_;
    std::unique_ptr<TestMonitor> monitor_;
    // The symbols Seed expects the task to find active; ClearFixture empties the list for the next
    // case.
    std::vector<std::string> activeSymbols_;
    // While true, the factory's services fail to initialise.
    bool failOpen_ = false;
};

TEST_P(SymbolActivationDb, ActiveSymbolsAreSetAndTheRestCleared) {
    // The two sizes lie on either side of 100, where the spacing of the progress lines changes
    // from 5 to 15.
    const struct {
        int rows;
        std::vector<int> progressAt;
    } cases[] = {
        {300, {30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240, 255, 270, 285, 300}},
        {20, {5, 10, 15, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        ClearFixture();
        Seed(c.rows);

        ASSERT_EQ(Run(), 0);
        std::vector<std::string> progress;
        for (int i : c.progressAt) progress.push_back(fmt::format("  Processed Active Symbol {} of {}", i, c.rows));
        const std::vector<std::string> lines = monitor_->Lines();
        EXPECT_EQ(LinesStartingWith(lines, "  Processed Active Symbol "), progress);
        // The cleared count is higher than the activated one by the four securities that Seed adds
        // without any current use: 304 against 300, and 24 against 20.
        const std::vector<std::string> expectedFrame = {
            "Starting Symbol Activation Task....",
            "Updating All Symbols Active Status to False...",
            fmt::format("  Processed {} Symbols and Set Active Status to False", c.rows + 4),
            "Calculating Active (Including Auxiliary tables) and Whitelisted Symbols for 36 months from Today....",
            "Fetching Active Symbols for processing....",
            fmt::format("Starting Active Symbols for processing for {} symbols....", c.rows),
            fmt::format("Finished Processing {} Symbols and Set Active Status to True.", c.rows),
            "Finished Symbol Activation Task.",
        };
        // Only the expected lines are picked out, in the order they were logged. Progress and
        // other lines do not matter, while a frame line that is missing, repeated or out of place
        // fails the comparison.
        std::vector<std::string> frame;
        for (const std::string& l : lines)
            if (std::find(expectedFrame.begin(), expectedFrame.end(), l) != expectedFrame.end()) frame.push_back(l);
        EXPECT_EQ(frame, expectedFrame);

        // The whole table is compared, so a security that is wrongly active fails the test just as
        // one that is wrongly inactive does.
        std::map<std::string, bool> expected;
        for (const std::string& s : activeSymbols_) expected[s] = true;
        for (const char* s : {"OLDTRADE", "OLDPOS", "LATER", "UNUSED"}) expected[s] = false;
        EXPECT_EQ(Statuses(), expected);
        EXPECT_EQ(StatusKey("IsTaskDoneOk"), "1");
        // 45366 is 15 March 2024 as a TDateTime day number, the task time that Run passes in.
        EXPECT_EQ(StatusKey("LastTaskDate"), "45366");
    }
    EXPECT_FALSE(db.InTransaction());
}

TEST_P(SymbolActivationDb, InActiveTranMonthsMovesTheCutOff) {
    // Six securities give one for each source, all of them active with the default window too.
    Seed(6);
    // 37 months back reaches the trade of 12 March 2021.
    inst_->SetAutoTask("Global", "InActiveTranMonths", "37");
    // The monitor is made again after the ini file has changed, so that its thread starts with the
    // new number of months. The old one is destroyed first, so two never share the installation.
    monitor_.reset();
    monitor_ = std::make_unique<TestMonitor>(*inst_);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(monitor_->HasLine(
        "Calculating Active (Including Auxiliary tables) and Whitelisted Symbols for 37 months from Today...."));
    // The six seeded securities and OLDTRADE, which the longer window now takes in.
    EXPECT_TRUE(monitor_->HasLine("Finished Processing 7 Symbols and Set Active Status to True."));
    EXPECT_TRUE(Statuses().at("OLDTRADE"));
}

// A failure at either step leaves every status as it was and records the task as not done.
TEST_P(SymbolActivationDb, AFailureRollsBack) {
    // Each case breaks a different pass. Without Account_Allocation the clearing succeeds for 12 +
    // 4 = 16 securities and the search for active ones fails; without SecList_FixedData the
    // clearing itself fails.
    const struct {
        const char* dropped;
        const char* failedLine;  // the line of the step that failed
    } cases[] = {
        {"Account_Allocation", "  Processed 16 Symbols and Set Active Status to False"},
        {"SecList_FixedData", "Unable to Set all symbols  Active Status to False. Error - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped);
        ClearFixture();
        Seed(12);
        // Taken before the table is dropped, as the state that the rollback has to restore.
        const std::map<std::string, bool> before = Statuses();
        db.Execute(std::string("Drop table ") + c.dropped);
        EXPECT_EQ(Run(), 2);
        const std::vector<std::string> lines = monitor_->Lines();
        EXPECT_EQ(LinesStartingWith(lines, c.failedLine).size(), 1u);
        // One such line is expected in both cases, as either pass passes its error on to the task.
        EXPECT_EQ(LinesStartingWith(lines, "Unable to execute Symbol Activation Task. Error : ").size(), 1u);
        EXPECT_TRUE(LinesStartingWith(lines, "Finished Processing ").empty());
        EXPECT_EQ(lines.back(), "Finished Symbol Activation Task.");
        EXPECT_EQ(StatusKey("IsTaskDoneOk"), "0");
        // Asks the connection the task itself used, where a transaction left open would show; the
        // fixture's connection would not tell.
        EXPECT_FALSE(monitor_->Thread().ScriptCallBackObj()->QuorvelDBHandle().InTransaction());
        // Puts the dropped table back, because the next case begins by deleting from all of them.
        CreateMissingTables(db);
        // The statuses cleared before the failure are back.
        if (std::string(c.dropped) != "SecList_FixedData") {
            EXPECT_EQ(Statuses(), before);
        }
    }
}

TEST_P(SymbolActivationDb, ACallBackThatCannotStartKeepsTheThreadsOwn) {
    Seed(3);
    // Remembered as an address, to see later whether the thread still has the same object.
    TDataServiceBase* own = monitor_->Thread().ScriptCallBackObj();
    failOpen_ = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(monitor_->Lines(), (std::vector<std::string>{"Unable to Re-initialize Call Back for Quorvel/net "
                                                           "QVOrvandel Thread due to call-back initialization "
                                                           "failure."}));
    // This failure returns before any status is written, so the key is absent rather than 0.
    EXPECT_EQ(StatusKey("IsTaskDoneOk"), "<none>");
    EXPECT_EQ(monitor_->Thread().ScriptCallBackObj(), own);
    EXPECT_TRUE(own->QuorvelDBHandle().Connected());
    // UNUSED was seeded as active and no activity supports it, so it would be false had the
    // clearing pass run.
    EXPECT_TRUE(Statuses().at("UNUSED"));

    // Once it starts again the task replaces the callback object and runs.
    failOpen_ = false;
    EXPECT_EQ(Run(), 0);
    // A successful start replaces the thread's object even though the old one was still connected.
    EXPECT_NE(monitor_->Thread().ScriptCallBackObj(), own);
    EXPECT_FALSE(Statuses().at("UNUSED"));
}

// Runs each TEST_P of the fixture once for each of the two engines.
QV_BOTH_BACKENDS(SymbolActivationDb);

// A callback object that is initialised but whose connection cannot be opened.
TEST(SymbolActivation, NoDatabaseRecordsTheTaskAsNotDone) {
    // The clock, the installation and the monitor are made while the usual factory is still in
    // place; only the run itself gets the replacement.
    ScopedClock clock(std::make_shared<SteppingClock>(kNow));
    TestInstallation inst;
    TestMonitor monitor(inst);
    SetDataServiceFactory([](TObject*, TCallBackTerminateFuncType terminated, TCallBackFuncType log) {
        // Initialised without a connection: the task's own open of the database fails.
        return std::make_unique<DbTestDataService>(std::move(terminated), std::move(log),
                                                   [](Connection&) { return true; });
    });
    // A destructor resets the factory, so this happens even when an ASSERT leaves the test early.
    struct Reset {
        ~Reset() { SetDataServiceFactory({}); }
    } reset;
    const std::string dbFile = TheServerSettings().GetConnectionParams(kQuorvelDBName).Path;
    // With its file gone, the database named in the server settings cannot be opened.
    std::filesystem::remove(dbFile);
    monitor.ClearLines();
    // The same result as for a callback that fails to start, but here the status is recorded, as
    // the check of AutoTask.Ini below shows.
    EXPECT_EQ(monitor.Thread().DoSymbolActivation(kToday, false, true, "ANN", 0), 1);
    const std::vector<std::string> lines = monitor.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "Could not connect to Quorvel/net Database. Cannot continue with Symbol Activation Task. For "
              "ActiveInActiveSymbolDS");
    // The start line comes after the connection check, so its absence shows that the task stopped
    // there.
    EXPECT_TRUE(LinesStartingWith(lines, "Starting Symbol Activation Task").empty());
    EXPECT_EQ(IniFile(inst.ScriptsDir() + "AutoTask.Ini").ReadString("SymbolActivation", "IsTaskDoneOk", ""), "0");
    // The failed open must not leave a new, empty database behind.
    EXPECT_FALSE(std::filesystem::exists(dbFile));
}

// ---- program update

class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        monitor_ = std::make_unique<TestMonitor>(inst_);
        // The date appears only in the debug trace, so the fixture collects that output; the lock
        // lets traces arrive from another thread.
        SetDebugTraceSink([this](const std::string& text) {
            std::lock_guard lock(mu_);
            traces_.push_back(text);
        });
        // The task traces the date only at a level above 0.
        cDebugLevel = 1;
    }
    // The sink refers to this fixture, so it is replaced by one that does nothing before the
    // fixture goes.
    void TearDown() override {
        cDebugLevel = 0;
        SetDebugTraceSink([](const std::string&) {});
    }
    // Writes the server into the ini file first and then makes a new monitor, so that its thread
    // works with that value. Lines and traces from the start-up are dropped before the task runs.
    std::uint8_t Run(const std::string& server) {
        inst_.SetAutoTask("Global", "WUServerURL", server);
        monitor_.reset();
        monitor_ = std::make_unique<TestMonitor>(inst_);
        // Counted after the monitor is made and before the task runs, so a later difference can
        // only come from the run.
        sections_ = IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ReadSections().size();
        monitor_->ClearLines();
        {
            std::lock_guard lock(mu_);
            traces_.clear();
        }
        return monitor_->Thread().DoProgramUpdate(kToday, false, true, std::string(kScheduledRunUser), 0);
    }
    // Looks for the text anywhere in a trace, since the task puts two blanks in front of it.
    bool Traced(const std::string& text) {
        std::lock_guard lock(mu_);
        for (const std::string& t : traces_)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    // Gives the file as it lies in the user data folder, or an empty string when there is none.
    std::string Fetched() {
        std::ifstream in(GetUserDataPath() + "VezodezIve.INF");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declared before the installation, so the fixed time is already set when that is built and
    // stays set until it is gone.
    ScopedClock clock_{std::make_shared<SteppingClock>(kNow)};
    TestInstallation inst_;
    std::unique_ptr<TestMonitor> monitor_;
    std::mutex mu_;
    std::vector<std::string> traces_;
    std::size_t sections_ = 0;
    // The complete log of a check that has nothing to report; a failure that adds a line breaks
    // the comparison.
    const std::vector<std::string> bothLines_ = {"Checking for Quorvel/net Program files update...",
                                                 "Checked for Quorvel/net Program files update..."};
};

TEST_F(ProgramUpdate, FetchesTheInformationFileAndReadsItsDate) {
    TestHttpServer server;
    server.AddBody("/", "up");
    // Section and key are written in another case than the task asks for, so the lookup has to
    // ignore case.
    const std::string info = "[Update]\nDate=2024-02-29\nProgram=ignored.exe\n";
    server.AddBody("/quorvel/WU/VezodezIve.INF", info);
    int requests = 0;
    // No slash, one slash and two slashes at the end must lead to the same address. The server
    // adds its requests up, so the expected count goes 1, 2, 3.
    for (const std::string& address : {server.Url(""), server.Url("/"), server.Url("//")}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Run(address), 0);
        EXPECT_EQ(server.RequestCount("/quorvel/WU/VezodezIve.INF"), ++requests);
        EXPECT_EQ(monitor_->Lines(), bothLines_);
        EXPECT_EQ(Fetched(), info);
        EXPECT_TRUE(Traced("Program files update date : 2024-02-29"));
        // Nothing is recorded for this task.
        EXPECT_EQ(IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ReadSections().size(), sections_);
    }
}

TEST_F(ProgramUpdate, ABareHostIsNeverReachedOverPlainHttp) {
    TestHttpServer server;
    server.AddBody("/", "up");
    server.AddBody("/quorvel/WU/VezodezIve.INF", "[update]\ndate=2024-02-29\n");
    // An address without a scheme: the server is listening on that port over plain HTTP, yet
    // neither the file nor the root may be requested.
    EXPECT_EQ(Run(fmt::format("127.0.0.1:{}", server.Port())), 0);
    EXPECT_EQ(server.RequestCount("/quorvel/WU/VezodezIve.INF"), 0);
    EXPECT_EQ(server.RequestCount("/"), 0);
    // The task ends as usual, without an error line.
    EXPECT_EQ(monitor_->Lines(), bothLines_);
}

TEST_F(ProgramUpdate, AServerThatIsDownStillEndsTheTask) {
    const ClosedPort down;
    // Nothing listens on the port, so the request fails, but the task still returns 0.
    EXPECT_EQ(Run(fmt::format("http://127.0.0.1:{}", down.Port())), 0);
    // No error line is expected: the failed fetch does not reach the task as an exception and
    // merely leaves it without a date.
    EXPECT_EQ(monitor_->Lines(), bothLines_);
    EXPECT_FALSE(Traced("2024"));
}

TEST_F(ProgramUpdate, NoServerOrATerminatedThread) {
    // A single blank counts as no server, just like an empty value.
    EXPECT_EQ(Run(" "), 0);
    EXPECT_EQ(monitor_->Lines(),
              (std::vector<std::string>{"Checking for Quorvel/net Program files update...",
                                        "Unable to check for Quorvel/net Program files update: [Global] WUServerURL "
                                        "of AutoTask.Ini names no update server.",
                                        "Checked for Quorvel/net Program files update..."}));
    monitor_->ClearLines();
    // Once the thread is terminated the task returns before its first line, so the log stays
    // empty.
    monitor_->Thread().Terminate();
    EXPECT_EQ(monitor_->Thread().DoProgramUpdate(kToday, false, true, "ANN", 0), 0);
    EXPECT_TRUE(monitor_->Lines().empty());
}

}  // namespace
}  // namespace qv
