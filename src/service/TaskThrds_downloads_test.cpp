// The download task (pairs, activated services, Friday distributions, overrides, termination) and
// the batch-valuation task (its options, the account line, a failing run), on a test installation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "service/DataServiceIntf.h"
#include "service/TaskThrds.h"
#include "service/testsupport/FakeBatchOps.h"
#include "service/testsupport/FakeDownloads.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::RecordingBatchOps;
using test::RecordingDownloadDriver;
using test::ScopedClock;
using test::TestInstallation;
using test::TestMonitor;

constexpr TDateTime kThursday = 45680.0;  // 2025-01-23
// A date, unlike the constant of the same name in the task's source, which is a weekday number.
// The two agree: 45681 modulo 7 is 6, the DayOfWeek value for Friday.
constexpr TDateTime kFriday = 45681.0;

DownloadDataTypeSet Kinds(std::initializer_list<DownloadDataType> kinds) { return DownloadDataTypeSet(kinds); }
using enum DownloadDataType;

// A monitor thread on a test installation at noon of a Friday, with a download callback object that
// needs no database.
class AutoTaskFixture : public ::testing::Test {
protected:
    // The monitor is built on the installation, so inst_ has to be declared before monitor_.
    AutoTaskFixture() : monitor_(inst_) {}

    TThreadTimer& Thread() { return monitor_.Thread(); }
    void SetTask(const std::string& section, const std::string& key, const std::string& value) {
        inst_.SetAutoTask(section, key, value);
    }
    std::string StatusKey(const std::string& section, const std::string& key) const {
        return IniFile(inst_.ScriptsDir() + std::string(kAutoTaskFileName)).ReadString(section, key, "<none>");
    }
    // Returns a copy of the state as it is now, so a test must call it again after a run. An
    // unknown name marks the test as failed and yields a default state, which lets the remaining
    // checks go on.
    TThreadTimer::TaskState State(const std::string& name) {
        for (const auto& t : Thread().GetTaskStates())
            if (t.TaskName == name) return t;
        ADD_FAILURE() << "no task " << name;
        return {};
    }
    bool HasLine(const std::string& text) const { return monitor_.HasLine(text); }

    // Declaration order matters from here on: the fake clock is installed before the installation
    // and the monitor thread are built, and it is removed only after they are destroyed. The half
    // day added to the date is noon.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kFriday + 0.5);
    ScopedClock scoped_clock_{clock_};
    TestInstallation inst_;
    test::ScopedFakeDataService fake_service_;
    TestMonitor monitor_;
};

// Calls DoAutoDownLoad directly on the monitor's thread object. The recording driver stands at the
// far end, so the tests compare what reached it with the settings, the log lines and the recorded
// status.
class DownloadTaskTest : public AutoTaskFixture {
protected:
    // Activation is kept in the download configuration, in a section named after the service. The
    // choice of services is in the tasks file, which SetDL writes, so a working setup needs both.
    void Activate(const std::string& service, const std::string& value = "1") {
        IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString(service, "Activated", value);
    }
    void SetDL(const std::string& key, const std::string& value) { SetTask("AutoDownLoad", key, value); }
    // Status writing is switched on, since many tests read the status keys back. The task time is
    // a parameter of its own and does not move the clock, which is what the Friday rule looks at.
    std::uint8_t Run(TDateTime taskTime = kFriday, std::int32_t offsetDays = 0) {
        return Thread().DoAutoDownLoad(taskTime, false, true, "AUTOORVANDEL", offsetDays);
    }
    // Repeats the path rule of CollectActivatedServices, so a change there has to be made here
    // too.
    static std::string SvcPath(const std::string& service) { return GetQVScriptsPath(0) + service + ".Svc"; }
    // Current prices only, from SvcA, which is activated.
    void OneActivatedService() {
        SetDL("EnabledDownloads", "Current");
        SetDL("Current", "SvcA");
        Activate("SvcA");
    }
    // Runs the task once and expects one driver call with just that service and those kinds.
    void ExpectOnlyService(const std::string& name, DownloadDataTypeSet kinds) {
        // A failed ASSERT leaves only this helper, and the calling test continues with its next
        // line.
        ASSERT_EQ(Run(), 0);
        const auto calls = driver_.Calls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].Services.size(), 1u);
        EXPECT_EQ(calls[0].Services[0].Name, name);
        EXPECT_EQ(calls[0].Services[0].Kinds, kinds);
    }

    // As a member of the derived class it is created after the monitor and destroyed before it.
    RecordingDownloadDriver driver_;
};

// Three kinds lead to one service entry. SvcA is named twice, once with blanks around it, and has
// to be trimmed and merged; SvcOff is configured but switched off, so its kind drops out with a
// log line.
TEST_F(DownloadTaskTest, PairsEnabledKindsWithActivatedServicesAndMergesTheKindsOfOneService) {
    SetDL("EnabledDownloads", "Current,Historic,Distributions");
    SetDL("Current", " SvcA ");
    SetDL("Historic", "SvcA");
    SetDL("Distributions", "SvcOff");
    Activate("SvcA");
    Activate("SvcOff", "0");
    // A task time of 45681.25 and an offset of 3 days must reach the driver as 45678.25, while the
    // recorded date stays that of 45681.25. The clock is on a Friday, so the weekday rule is not
    // what removes the distributions.
    ASSERT_EQ(Run(kFriday + 0.25, 3), 0);

    const auto calls = driver_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].Services.size(), 1u);
    EXPECT_EQ(calls[0].Services[0].Name, "SvcA");
    EXPECT_EQ(calls[0].Services[0].Path, SvcPath("SvcA"));
    EXPECT_EQ(calls[0].Services[0].Kinds, Kinds({dl_Current, dl_Historic}));
    EXPECT_EQ(calls[0].Symbols, std::vector<std::string>{"*"});
    // The call for all symbols offers the driver a list for overrides; the later override calls do
    // not.
    EXPECT_TRUE(calls[0].HadOverrideList);
    EXPECT_DOUBLE_EQ(calls[0].Date, kFriday + 0.25 - 3);
    EXPECT_TRUE(HasLine("Download service not activated : 'SvcOff'. This service will not be processed. "
                        "Download Type : 'Distributions'"));
    EXPECT_TRUE(HasLine("Starting scheduled download now for all symbols."));
    EXPECT_TRUE(HasLine("Finished scheduled downloads."));
    // The task date, not the download date, is recorded.
    EXPECT_EQ(StatusKey("AutoDownLoad", "IsTaskDoneOk"), "1");
    EXPECT_EQ(StatusKey("AutoDownLoad", "LastTaskDate"), DateToSerialStr(kFriday + 0.25));
    EXPECT_EQ(State("AutoDownLoad").TaskAttemptDoneCount, 1);
}

// SvcB is activated, so only the missing Historic entry in EnabledDownloads can keep it out. The
// lower-case "current" also shows that kinds are matched without regard to case.
TEST_F(DownloadTaskTest, AServiceKeyOfAKindNotEnabledIsNotUsed) {
    SetDL("EnabledDownloads", "current");
    SetDL("Current", "SvcA");
    SetDL("Historic", "SvcB");
    Activate("SvcA");
    Activate("SvcB");
    ExpectOnlyService("SvcA", Kinds({dl_Current}));
}

// Kept as the task has always behaved: nothing to do counts a success but records a failure.
TEST_F(DownloadTaskTest, NothingToDoCountsASuccessButRecordsAFailureWithTheTaskDate) {
    struct Case {
        const char* enabled;
        const char* current;
        const char* line;
    };
    // The first case has a service but no enabled kind. The second has an enabled kind whose
    // service is only blanks and becomes empty when trimmed, so no pair is made.
    const Case cases[] = {
        {"", "SvcA",
         "Nothing to process in scheduled downloads. No download service selected. Please first select download "
         "services."},
        {"Current", "  ",
         "Nothing to process in scheduled downloads. Download services were selected but none were activated. "
         "Please first activate download services."},
    };
    // Both cases run on the same thread object, whose counter carries over, so the expected count
    // rises from 1 to 2.
    int done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetDL("EnabledDownloads", c.enabled);
        SetDL("Current", c.current);
        EXPECT_EQ(Run(kThursday), 0);
        EXPECT_TRUE(HasLine(c.line));
        EXPECT_EQ(StatusKey("AutoDownLoad", "IsTaskDoneOk"), "0");
        EXPECT_EQ(StatusKey("AutoDownLoad", "LastTaskDate"), DateToSerialStr(kThursday));
        EXPECT_EQ(State("AutoDownLoad").TaskAttemptDoneCount, ++done);
    }
    // Both early returns come before the driver call and before the closing log line.
    EXPECT_TRUE(driver_.Calls().empty());
    EXPECT_FALSE(HasLine("Finished scheduled downloads."));
}

// Refusing the only service does not end the task early: the driver is called with an empty
// service list, and its result of 0 makes the run a success.
TEST_F(DownloadTaskTest, ANotActivatedServiceLeavesTheDriverNoService) {
    SetDL("EnabledDownloads", "Current");
    SetDL("Current", "SvcB");
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(HasLine(
        "Download service not activated : 'SvcB'. This service will not be processed. Download Type : 'Current'"));
    const auto calls = driver_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].Services.empty());
}

// Tests the activation check on its own, without running the task. "1" and "True" switch a service
// on, while "yes" does not. A service without a section and a configuration file that does not
// exist both count as not activated.
TEST_F(DownloadTaskTest, ActivatedTakesNumbersAndWords) {
    struct Case {
        const char* value;
        bool activated;
    };
    for (const Case c : {Case{"1", true}, Case{"True", true}, Case{"false", false}, Case{"0", false},
                         Case{"yes", false}}) {
        SCOPED_TRACE(c.value);
        Activate("SvcA", c.value);
        EXPECT_EQ(IsDownloadServiceActivated(GetQVUserScriptsPath() + kDLConfigFileName, "SvcA"), c.activated);
    }
    EXPECT_FALSE(IsDownloadServiceActivated(GetQVUserScriptsPath() + kDLConfigFileName, "Other"));
    EXPECT_FALSE(IsDownloadServiceActivated(inst_.ScriptsDir() + "missing/DLConfig.Ini", "SvcA"));
}

TEST_F(DownloadTaskTest, DistributionsOfADailyTaskOnlyOnFridays) {
    struct Case {
        const char* period;
        TDateTime today;
        bool distributions;
    };
    // Only the clock and the period vary. 45681.9 is late on Friday and still counts as Friday; on
    // Thursday the daily task loses its distributions, but the weekly and every-day periods keep
    // them.
    const Case cases[] = {
        {"dlpDaily", kFriday + 0.9, true},
        {"dlpDaily", kThursday + 0.5, false},
        {"dlpWeekly", kThursday + 0.5, true},
        {"dlpEveryDay", kThursday + 0.5, true},
    };
    SetDL("EnabledDownloads", "Distributions,Current");
    // Both kinds use the same service, so when distributions are left out the entry remains and
    // only its set of kinds shrinks.
    SetDL("Distributions", "SvcA");
    SetDL("Current", "SvcA");
    Activate("SvcA");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.period) + " " + std::to_string(c.today));
        SetDL("TaskPeriod", c.period);
        clock_->Set(c.today);
        // The driver keeps the calls of earlier cases, so each case checks for one more call and
        // looks at the last.
        const std::size_t before = driver_.Calls().size();
        // The task time is a Friday in all four cases, which proves that the date passed in does
        // not decide the rule.
        ASSERT_EQ(Run(kFriday), 0);
        const auto calls = driver_.Calls();
        ASSERT_EQ(calls.size(), before + 1);
        ASSERT_EQ(calls.back().Services.size(), 1u);
        EXPECT_EQ(calls.back().Services[0].Kinds,
                  c.distributions ? Kinds({dl_Distributions, dl_Current}) : Kinds({dl_Current}));
    }
}

TEST_F(DownloadTaskTest, OverridesRunInSortedOrderWithTheirSymbolsOnTheOverrideService) {
    SetDL("EnabledDownloads", "Current,Historic");
    SetDL("Current", "SvcA");
    SetDL("Historic", "SvcB");
    // The override services need activation as well, because each override goes through
    // CollectActivatedServices again.
    for (const char* s : {"SvcA", "SvcB", "SvcY", "SvcZ"}) Activate(s);
    // Given as SvcZ before SvcY on purpose: the expected calls come in the opposite order, which
    // shows the sorting.
    driver_.SetOverrides({{"SvcZ", {"IBM", "MSFT"}}, {"SvcY", {"AAPL"}}});
    ASSERT_EQ(Run(kFriday, 1), 0);

    const auto calls = driver_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The first call still has two services, one for each kind. The override calls below have one
    // each.
    EXPECT_EQ(calls[0].Services.size(), 2u);
    const std::pair<const char*, std::vector<std::string>> expected[] = {{"SvcY", {"AAPL"}},
                                                                         {"SvcZ", {"IBM", "MSFT"}}};
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the call for all symbols, so the overrides are at 1 and 2.
        const auto& call = calls[i + 1];
        SCOPED_TRACE(expected[i].first);
        ASSERT_EQ(call.Services.size(), 1u);
        EXPECT_EQ(call.Services[0].Name, expected[i].first);
        EXPECT_EQ(call.Services[0].Path, SvcPath(expected[i].first));
        // Current and Historic belonged to different services at first; for an override both kinds
        // move to the override's service.
        EXPECT_EQ(call.Services[0].Kinds, Kinds({dl_Current, dl_Historic}));
        EXPECT_EQ(call.Symbols, expected[i].second);
        EXPECT_FALSE(call.HadOverrideList);
        // The offset applies to override calls too: 45681 less 1 day is 45680.
        EXPECT_DOUBLE_EQ(call.Date, kFriday - 1);
    }
    EXPECT_TRUE(HasLine("Starting scheduled downloads for override symbols : AAPL for service : SvcY"));
    EXPECT_TRUE(HasLine("Finished scheduled downloads for override symbols : IBM,MSFT for service : SvcZ"));
    // The task takes over the symbol lists the driver left behind, and none may outlive the run.
    EXPECT_EQ(driver_.LiveOverrideLists(), 0);
}

TEST_F(DownloadTaskTest, TheLastCallGivesTheResult) {
    OneActivatedService();
    struct Case {
        std::int32_t driver;
        bool ok;
    };
    // A code that does not fit the task's result byte still fails.
    for (const Case c : {Case{3, false}, Case{256, false}, Case{-1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.driver);
        driver_.SetResult(c.driver);
        // The counter carries over between cases, so it is compared with its value just before the
        // run. The failing codes must leave it alone, and the final 0 must raise it by one.
        const int before = State("AutoDownLoad").TaskAttemptDoneCount;
        // Only zero or not zero is compared, since codes are narrowed on the way: 3 stays 3, but
        // 256 and -1 become 1.
        EXPECT_EQ(Run() == 0, c.ok);
        EXPECT_EQ(StatusKey("AutoDownLoad", "IsTaskDoneOk"), c.ok ? "1" : "0");
        EXPECT_EQ(State("AutoDownLoad").TaskAttemptDoneCount, before + (c.ok ? 1 : 0));
    }
}

// The service is fully set up, so termination is the only reason for no driver call. The 1 is the
// task's starting result, which no call has replaced.
TEST_F(DownloadTaskTest, ATerminatedThreadDownloadsNothingAndFails) {
    OneActivatedService();
    Thread().Terminate();
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(driver_.Calls().empty());
    EXPECT_EQ(StatusKey("AutoDownLoad", "IsTaskDoneOk"), "0");
    EXPECT_FALSE(HasLine("Finished scheduled downloads."));
}

TEST_F(DownloadTaskTest, ATerminationDuringTheFirstCallOnlyFreesTheOverrides) {
    OneActivatedService();
    // SvcY is activated so that a missing second call can only come from the termination.
    Activate("SvcY");
    driver_.SetOverrides({{"SvcY", {"AAPL"}}});
    // Terminates from inside the driver call, when the override list already matters: the loop
    // must still take out and free its entry without downloading it.
    driver_.SetOnCall([this] { Thread().Terminate(); });
    EXPECT_EQ(Run(), 0);  // the first call's result
    EXPECT_EQ(driver_.Calls().size(), 1u);
    EXPECT_EQ(driver_.LiveOverrideLists(), 0);
    EXPECT_FALSE(HasLine("Starting scheduled downloads for override symbols : AAPL for service : SvcY"));
    EXPECT_FALSE(HasLine("Finished scheduled downloads."));
}

TEST_F(DownloadTaskTest, AServiceNameThatLeavesTheScriptsFolderIsRefused) {
    SetDL("EnabledDownloads", "Current,Historic");
    SetDL("Current", "../../etc/SvcA");
    SetDL("Historic", "SvcB");
    // Activated under that very name, so only the name check can refuse it. That check comes
    // before the activation check, which is why the "not valid" line is expected. The second
    // service shows that one refusal does not stop the rest.
    Activate("../../etc/SvcA");
    Activate("SvcB");
    ExpectOnlyService("SvcB", Kinds({dl_Historic}));
    EXPECT_TRUE(HasLine("Download service name is not valid : '../../etc/SvcA'. This service will not be processed. "
                        "Download Type : 'Current'"));
}

TEST_F(DownloadTaskTest, WithoutTheDriverTheTaskFailsSayingSo) {
    OneActivatedService();
    // Takes the recording driver out for this run. The failure then comes back as an ordinary
    // result, so the status is written and the counter stays at 0.
    SetDownloadDriver({});
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(HasLine("Error - Price and data downloading is not available in this version of the server."));
    EXPECT_EQ(StatusKey("AutoDownLoad", "IsTaskDoneOk"), "0");
    EXPECT_EQ(State("AutoDownLoad").TaskAttemptDoneCount, 0);
}

// ---- batch valuations

class BatchValuationTaskTest : public AutoTaskFixture {
protected:
    void SetBV(const std::string& key, const std::string& value) { SetTask("BatchValuations", key, value); }
    // The task time of 45681.75 and the offset of 2 are fixed here; the tests expect them to reach
    // the operation as two separate values.
    std::uint8_t Run(const std::string& user = "AUTOORVANDEL") {
        return Thread().DoBatchValuations(kFriday + 0.75, false, true, user, 2);
    }
    RecordingBatchOps ops_;
};

// No setting is written, so the expected values are the defaults that DoBatchValuations passes to
// its reads. Changing a default there means changing it here.
TEST_F(BatchValuationTaskTest, TheDefaultsGiveTheOperationItsUsualOptions) {
    ASSERT_EQ(Run("jdoe"), 0);
    const auto runs = ops_.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& r = runs[0];
    EXPECT_EQ(r.Kind, "BatchValuations");
    EXPECT_EQ(r.Args.LogInUser.UserId, "jdoe");
    EXPECT_EQ(r.Args.LogInUser.UserLevel, 0);
    EXPECT_EQ(r.Args.LogTarget, nullptr);
    EXPECT_EQ(r.Args.DBConnection, nullptr);
    ASSERT_TRUE(r.Args.Terminated && r.Args.Log);
    // The recorded callbacks are used after the run, while the monitor thread object still exists.
    // Calling Log by hand proves that a line from the operation ends up in the monitor's log.
    EXPECT_FALSE(r.Args.Terminated());
    r.Args.Log(nullptr, "a line from the operation");
    EXPECT_TRUE(HasLine("a line from the operation"));
    // The account list is handed over empty; choosing accounts is left to the operation.
    EXPECT_TRUE(r.AccountsGiven.empty());
    EXPECT_DOUBLE_EQ(r.EffectiveDate, kFriday + 0.75);
    EXPECT_EQ(r.OffsetDays, 2);
    EXPECT_EQ(r.PurgeRetainDays, 93);
    EXPECT_FALSE(r.PurgePrdType);
    EXPECT_EQ(r.RetainPrdType, TDLPeriodType::dlpWeekly);
    EXPECT_FALSE(r.ForceRecalc);
    EXPECT_TRUE(r.XferFromBlotter);
    EXPECT_FALSE(r.RemoveDups);
    EXPECT_TRUE(r.Reconcile);
    EXPECT_EQ(r.DnloadType, TDnloadType::DontDnload);
    EXPECT_EQ(r.BondAmortSpec, 0);
    EXPECT_EQ(r.SymbolFixupType, 0);
    EXPECT_TRUE(r.FixupSymbList.empty());
    // Left at the operation's own defaults.
    EXPECT_TRUE(r.CheckSkipDupTrns);
    EXPECT_EQ(r.MultiValDateSpecs, TMultiValDates::mvd_SingleDate);
    EXPECT_TRUE(HasLine("Starting Batch Valuations Task...."));
    EXPECT_TRUE(HasLine("Finished Batch Valuations job."));
}

// The values written here differ from the defaults, so a setting that is not read or goes to the
// wrong field shows up. The switches are spelled in several ways, as "True", "true" and "1".
TEST_F(BatchValuationTaskTest, TheSettingsAreMappedIntoTheOperation) {
    SetBV("PurgeCount", "30");
    SetBV("PurgeEnabled", "True");
    SetBV("RetainPeriod", "dlpMonthly");
    // Stored as a negative, so true here means no transfer from the blotter below.
    SetBV("NoXferTranBlotter", "true");
    SetBV("CheckRemDups", "1");
    SetBV("PopReconRecs", "False");
    SetBV("BondAccretionAmortization", "2");
    // These three are read from the Global section, not from the task's own; writing them with
    // SetBV would have no effect.
    SetTask("Global", "RecomputeNonPertRecs", "1");
    SetTask("Global", "SymbolFixupType", "1");
    SetTask("Global", "FixupSymbols", "IBM,MSFT");
    ASSERT_EQ(Run(), 0);
    const auto runs = ops_.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& r = runs[0];
    EXPECT_EQ(r.PurgeRetainDays, 30);
    EXPECT_TRUE(r.PurgePrdType);
    EXPECT_EQ(r.RetainPrdType, TDLPeriodType::dlpMonthly);
    EXPECT_FALSE(r.XferFromBlotter);
    EXPECT_TRUE(r.RemoveDups);
    EXPECT_FALSE(r.Reconcile);
    EXPECT_EQ(r.BondAmortSpec, 2);
    EXPECT_TRUE(r.ForceRecalc);
    EXPECT_EQ(r.SymbolFixupType, 1);
    EXPECT_EQ(r.FixupSymbols, "IBM,MSFT");
    EXPECT_EQ(r.FixupSymbList, (std::vector<std::string>{"IBM", "MSFT"}));
}

TEST_F(BatchValuationTaskTest, MissingPricesAreDownloadedOnlyWhenSwitchedOff) {
    struct Case {
        const char* value;
        TDnloadType type;
    };
    // The values are read as switches: "1" and "2" count as true and give DontDnload, while "0"
    // and "False" give DnloadIfNeeded.
    for (const Case c : {Case{"0", TDnloadType::DnloadIfNeeded}, Case{"1", TDnloadType::DontDnload},
                         Case{"False", TDnloadType::DnloadIfNeeded}, Case{"2", TDnloadType::DontDnload}}) {
        SCOPED_TRACE(c.value);
        SetBV("DLMissingPrices", c.value);
        ASSERT_EQ(Run(), 0);
        // Runs pile up across the cases, so the last one is the one just made.
        EXPECT_EQ(ops_.Runs().back().DnloadType, c.type);
    }
}

TEST_F(BatchValuationTaskTest, TheLineCountsTheAccountsTheOperationSelected) {
    // The fake operation puts these names into the list it is given, and the log line takes its 3
    // from that list's size.
    ops_.SetSelectedAccounts({"A1", "A2", "A3"});
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(HasLine("Finished Successfully executing Batch Valuations Task and processed 3 Accounts."));
    EXPECT_EQ(StatusKey("BatchValuations", "IsTaskDoneOk"), "1");
    EXPECT_EQ(StatusKey("BatchValuations", "LastTaskDate"), DateToSerialStr(kFriday + 0.75));
    EXPECT_EQ(State("BatchValuations").TaskAttemptDoneCount, 1);
}

TEST_F(BatchValuationTaskTest, AFailingRunIsLoggedAndRecordedAsNotDone) {
    // Makes the fake operation throw, which skips the counter and the success line. The status and
    // the closing line come after the catch block, so they still appear.
    ops_.SetRaise("the valuation table is locked");
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(HasLine("Unable to execute Batch Valuations Task. Error : the valuation table is locked"));
    EXPECT_FALSE(HasLine("Finished Successfully executing Batch Valuations Task and processed 0 Accounts."));
    EXPECT_TRUE(HasLine("Finished Batch Valuations job."));
    EXPECT_EQ(StatusKey("BatchValuations", "IsTaskDoneOk"), "0");
    EXPECT_EQ(State("BatchValuations").TaskAttemptDoneCount, 0);
}

TEST_F(BatchValuationTaskTest, WithoutTheLibraryTheTaskFailsSayingSo) {
    // Takes the recording library away. The task must turn that into a logged failure with result
    // 1 and not let an exception out.
    SetBatchOpsLibrary({});
    EXPECT_EQ(Run(), 1);
    bool said = false;
    // Only the start of the line is compared, so the wording of the error itself may change
    // without breaking this test.
    for (const auto& line : monitor_.Lines())
        said = said || line.starts_with("Unable to execute Batch Valuations Task. Error : ");
    EXPECT_TRUE(said);
}

}  // namespace
}  // namespace qv
