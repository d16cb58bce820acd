// The web server's reset and the restart of the web services over a scripted adapter.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/TServerSettings.h"
#include "service/ServiceCtrl.h"
#include "service/fsv_ServerDB.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScriptedServiceControl;
using Calls = std::vector<std::string>;

// Each test gets its own installation, fake clock and scripted service control, so pauses are
// counted, not waited for, and service actions are only listed.
class WebServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds this, so TearDown must remove it before the fixture's members are
        // destroyed.
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        CreateServerSettings();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(TheServerSettings().LoadSettings()) << TheServerSettings().GetLoadError();
    }
    void TearDown() override {
        FreeServerSettings();
        SetDebugTraceSink(nullptr);
    }
    // The leading space lets the result be appended to an action: "Start W3SVC" + Args() is the
    // text expected for a start with the debug-level argument. Only the first argument is used, so
    // the list must not be empty.
    std::string Args() const { return " " + DebugLevelServiceArgs()[0]; }

    test::TestInstallation inst_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    // Members are built in declaration order, so clock_ must stay above scopedClock_, and control_
    // above scoped_, or the scoped objects would be given pointers not yet built.
    test::ScopedClock scopedClock_{clock_};
    std::shared_ptr<ScriptedServiceControl> control_ = std::make_shared<ScriptedServiceControl>();
    test::ScopedServiceControl scoped_{control_};
    std::vector<std::string> traces_;
};

TEST_F(WebServicesTest, ResetRestartsTheWebServerOnlyWhenItIsPresent) {
    // No service has been added yet, so ResetIIS returns at its presence check, before any stop,
    // start or pause.
    EXPECT_EQ(ResetIIS(0), kKillFailed);
    ASSERT_FALSE(traces_.empty());
    EXPECT_NE(traces_.back().find("not supported on this platform"), std::string::npos) << traces_.back();
    EXPECT_EQ(clock_->TotalSleptMs(), 0);

    control_->Add("W3SVC", {.Running = true});
    EXPECT_GT(ResetIIS(0), kShellStartedMin);
    EXPECT_EQ(control_->Actions(), (Calls{"Stop W3SVC", "Start W3SVC" + Args()}));
    EXPECT_TRUE(control_->Running("W3SVC"));
    // The total covers both calls: the failed one added 0, the successful one 2500 before the
    // start and 200 after it.
    EXPECT_EQ(clock_->TotalSleptMs(), 2500 + 200);
}

// Without IIS version data the web server goes through the reset: while stopping, and on a start
// alone; a stop and start resets it once.
TEST_F(WebServicesTest, RestartStopsAndStartsInOrderAndClearsTheCache) {
    for (const char* name : {"QVDataServerSvc", "QVOrvandelSvc", "W3SVC"}) control_->Add(name, {.Running = true});
    const std::string cache = GetQVCachePath();
    RestartWebServices(true, true);
    // The web server's start comes in the middle because the reset runs as the last step of
    // stopping; the start phase then adds only the other two.
    EXPECT_EQ(control_->Actions(),
              (Calls{"Stop QVDataServerSvc", "Stop QVOrvandelSvc", "Stop W3SVC", "Start W3SVC" + Args(),
                     "Start QVDataServerSvc" + Args(), "Start QVOrvandelSvc" + Args()}));
    EXPECT_FALSE(std::filesystem::exists(cache));

    // A fresh control starts with an empty action list, so the second half is compared without the
    // first half's entries.
    control_ = std::make_shared<ScriptedServiceControl>();
    SetServiceControl(control_);
    control_->Add("W3SVC", {.Running = true});
    RestartWebServices(false, true);
    // The stop listed here comes from inside ResetIIS, since the stop flag is false.
    EXPECT_EQ(control_->Actions(), (Calls{"Stop W3SVC", "Start W3SVC" + Args(), "Start QVDataServerSvc" + Args(),
                                          "Start QVOrvandelSvc" + Args()}));
}

}  // namespace
}  // namespace qv
