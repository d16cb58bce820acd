// Taking the product's services down and up around a backup: the monitor's pause, the order of the
// services, the cache folder and the log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/DateTime.h"
#include "service/ServiceCtrl.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScriptedServiceControl;
using Calls = std::vector<std::string>;

class ProductServicesTest : public ::testing::Test {
protected:
    void SetUp() override { running_ = std::make_unique<test::RunningService>(); }
    TQVOrvandelSvc& Svc() { return running_->Svc(); }
    std::string Sql() const { return TheServerSettings().GetMSSQLQVDBSvcName(); }
    std::string Agent() const { return "SQLAgent$" + TheServerSettings().GetDBInstName(); }
    static constexpr const char* kDS = "QVDataServerSvc";
    bool Logged(const std::string& text) const { return inst_.JobLogHas(text); }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    std::shared_ptr<ScriptedServiceControl> control_ = std::make_shared<ScriptedServiceControl>();
    test::ScopedServiceControl scoped_{control_};
    std::unique_ptr<test::RunningService> running_;
};

TEST_F(ProductServicesTest, StopPausesTheMonitorAndStartBringsEverythingBack) {
    control_->Add(kDS, {.Running = true});
    control_->Add(Sql(), {.Running = true});
    control_->Add(Agent(), {.Running = true});
    const std::string cache = GetQVCachePath();
    std::ofstream(cache + "session.tmp") << "x";

    ASSERT_TRUE(Svc().StopQuorvelSQLService(false, nullptr, 0));
    EXPECT_TRUE(Svc().AutoTasksThread()->IsPaused());
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(Logged("Suspended"));
    EXPECT_TRUE(Logged("QVDataServerSvc stopped with \"WindowsServiceStop\""));
    EXPECT_TRUE(Logged("  Stopping " + Sql() + " Service...WaitFactor=1"));
    EXPECT_TRUE(Logged(Sql() + " successfully stopped with \"DoCheckWindowsServiceStop\""));
    EXPECT_TRUE(Logged("  Deleted QVCache Folder : " + cache));

    ASSERT_TRUE(Svc().StartQuorvelSQLService(false, nullptr));
    EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
    EXPECT_TRUE(test::WaitUntil([&] { return !Svc().AutoTasksThread()->IsPaused(); }));
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    const std::string args = DebugLevelServiceArgs()[0];
    EXPECT_EQ(control_->Actions(), (Calls{"Stop QVDataServerSvc", "Stop " + Agent(), "Stop " + Sql(),
                                          "Start " + Sql() + " " + args, "Start QVDataServerSvc " + args}));
    EXPECT_TRUE(control_->Running(kDS));
    EXPECT_TRUE(control_->Running(Sql()));
    EXPECT_FALSE(control_->Running(Agent()));
}

// A database service that survives its stops and the forced end is a failed stop, even when the
// forced end could be launched.
TEST_F(ProductServicesTest, ADatabaseThatKeepsRunningFailsTheStop) {
    control_->Add(Sql(), {.Running = true, .StopFailures = 100, .KillWorks = false});
    EXPECT_FALSE(Svc().StopQuorvelSQLService(false, nullptr, 2000000000));
    EXPECT_TRUE(Logged("  Stopping " + Sql() + " Service...WaitFactor=11"));
    EXPECT_TRUE(Logged("Stop try 1.."));
    EXPECT_TRUE(Logged("Stop try 2.."));
    EXPECT_FALSE(Logged(Sql() + " stopped by QVKS function"));
    EXPECT_TRUE(Logged(Sql() + " failed to stop."));
    EXPECT_TRUE(control_->Running(Sql()));
    // A second stop while paused asks for no new pause; one start resumes the monitor.
    EXPECT_FALSE(Svc().StopQuorvelSQLService(false, nullptr, 0));
    Svc().StartQuorvelSQLService(false, nullptr);
    EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
}

// An installation without database, data-server or web units (SQLite on one machine) stops at once
// and says nothing failed.
TEST_F(ProductServicesTest, ServicesThatAreNotPresentCountAsStopped) {
    EXPECT_TRUE(Svc().StopQuorvelSQLService(true, nullptr, 0));
    EXPECT_TRUE(Logged(Sql() + " successfully stopped with \"DoCheckWindowsServiceStop\""));
    EXPECT_FALSE(Logged("QVDataServerSvc failed to stop! "));
    EXPECT_FALSE(Logged("W3SVC failed to stop!"));
    EXPECT_TRUE(control_->Actions().empty());
    // Nothing to start either: the data server was not started.
    EXPECT_FALSE(Svc().StartQuorvelSQLService(true, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(GetQVCachePath()));
}

}  // namespace
}  // namespace qv
