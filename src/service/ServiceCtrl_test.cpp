// The service-control routines over a scripted adapter: results, fallbacks and their pauses.
#include "service/ServiceCtrl.h"

#include <gtest/gtest.h>

#include "foundation/QVUtils.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScriptedServiceControl;
using Service = ScriptedServiceControl::Service;
using Calls = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the recorded actions and the slept total start
// afresh. Members are initialised in declaration order: the clock and the adapter must stay above
// the scoped objects that take them.
class ServiceCtrlTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    test::ScopedClock scopedClock_{clock_};
    std::shared_ptr<ScriptedServiceControl> svc_ = std::make_shared<ScriptedServiceControl>();
    test::ScopedServiceControl scoped_{svc_};
};

TEST_F(ServiceCtrlTest, DebugLevelServiceArgsCarryTheTraceLevel) {
    // The trace level is shared by the whole process, so it is put back before the start below,
    // which therefore carries the saved level and not 3.
    const int saved = cDebugLevel;
    cDebugLevel = 3;
    EXPECT_EQ(DebugLevelServiceArgs(), Calls{"-Debug3"});
    cDebugLevel = saved;
    svc_->Add("QVDataServerSvc", {});
    EXPECT_TRUE(WindowsServiceStart("SERVER", "QVDataServerSvc", DebugLevelServiceArgs()));
    EXPECT_EQ(svc_->Actions(), Calls{"Start QVDataServerSvc -Debug" + std::to_string(saved)});
}

TEST_F(ServiceCtrlTest, StopFallsBackToTheForcedEndThenToASecondStop) {
    struct Case {
        const char* what;
        Service service;
        bool present;
        bool result;
        Calls actions;
        std::int64_t sleptMs;
    };
    // Every case runs with a wait factor of 2. The third and fourth differ in what follows the
    // kill: one that was launched but left the service running ends in false with no further stop,
    // while one that could not be launched five times leads to the second stop, after 16,000 ms in
    // all.
    const Case cases[] = {
        {"stops at once", {.Running = true}, true, true, {"Stop DB"}, 0},
        {"killed after a failed stop", {.Running = true, .StopFailures = 1}, true, true, {"Stop DB", "Kill DB"}, 6000},
        {"kill launched but the service runs on",
         {.Running = true, .StopFailures = 1, .KillWorks = false}, true, false, {"Stop DB", "Kill DB"}, 6000},
        // Five kill attempts 2 s apart, then the second stop succeeds.
        {"second stop after the kill cannot be launched",
         {.Running = true, .StopFailures = 1, .KillLaunches = false}, true, true,
         {"Stop DB", "Kill DB", "Kill DB", "Kill DB", "Kill DB", "Kill DB", "Stop DB"}, 5 * 2000 + 6000},
        {"not present counts as stopped", {}, false, true, {}, 0},
    };
    // A fresh adapter keeps each case's action list to itself. The clock is shared by the cases,
    // so the pauses are measured as a difference.
    for (const Case& c : cases) {
        svc_ = std::make_shared<ScriptedServiceControl>();
        SetServiceControl(svc_);
        if (c.present) svc_->Add("DB", c.service);
        const std::int64_t before = clock_->TotalSleptMs();
        EXPECT_EQ(DoCheckWindowsServiceStop("", "DB", 2, ""), c.result) << c.what;
        EXPECT_EQ(svc_->Actions(), c.actions) << c.what;
        EXPECT_EQ(clock_->TotalSleptMs() - before, c.sleptMs) << c.what;
    }
}

TEST_F(ServiceCtrlTest, StopTakesThePresentDependentsFirst) {
    svc_->Add("DB", {.Running = true});
    svc_->Add("Agent", {.Running = true});
    svc_->Add("Launchpad", {.Running = true, .StopFailures = 5});
    // Blanks around the names are dropped and the missing service is skipped. Launchpad fails its
    // stop, yet it is neither killed nor allowed to hold up DB, and the result speaks for DB
    // alone.
    EXPECT_TRUE(DoCheckWindowsServiceStop("", "DB", 0, "Agent, Missing ,Launchpad"));
    EXPECT_EQ(svc_->Actions(), (Calls{"Stop Agent", "Stop Launchpad", "Stop DB"}));
    // A wait factor below 1 counts as 1: one pause of 1 s after the dependant that stopped.
    EXPECT_EQ(clock_->TotalSleptMs(), 1000);
    EXPECT_FALSE(svc_->Running("Agent"));
    EXPECT_TRUE(svc_->Running("Launchpad"));
}

TEST_F(ServiceCtrlTest, StartRelaunchesWithGrowingPauses) {
    // Two failures use up the first start and the first relaunch, so the third start succeeds and
    // the last permitted relaunch is not needed.
    svc_->Add("Web", {.StartFailures = 2});
    EXPECT_TRUE(DoCheckWindowsServiceStart("", "Web", {"-Debug1"}));
    EXPECT_EQ(svc_->Actions(), (Calls{"Start Web -Debug1", "Start Web -Debug1", "Start Web -Debug1"}));
    // The first relaunch fails: 700 ms and 200 ms; the second works: 1,400 ms.
    EXPECT_EQ(clock_->TotalSleptMs(), 700 + 200 + 1400);
    EXPECT_TRUE(IsWindowsServiceStarted("", "Web"));

    // Nothing to launch for a service that is not present.
    const std::int64_t before = clock_->TotalSleptMs();
    EXPECT_FALSE(DoCheckWindowsServiceStart("", "Nowhere", {}));
    EXPECT_FALSE(WindowsServicePresent("", "Nowhere"));
    EXPECT_EQ(clock_->TotalSleptMs(), before);
}

}  // namespace
}  // namespace qv
