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
    std::string StaysRunning() const {
        return "  " + Sql() + " Service stays running: the database is copied and restored while it runs.";
    }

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
    EXPECT_TRUE(Logged(StaysRunning()));
    EXPECT_TRUE(Logged("  Deleted QVCache Folder : " + cache));

    ASSERT_TRUE(Svc().StartQuorvelSQLService(false, nullptr));
    EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
    EXPECT_TRUE(test::WaitUntil([&] { return !Svc().AutoTasksThread()->IsPaused(); }));
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    const std::string args = DebugLevelServiceArgs()[0];
    EXPECT_EQ(control_->Actions(),
              (Calls{"Stop QVDataServerSvc", "Start " + Sql() + " " + args, "Start QVDataServerSvc " + args}));
    EXPECT_TRUE(control_->Running(kDS));
    EXPECT_TRUE(control_->Running(Sql()));
    EXPECT_TRUE(control_->Running(Agent()));
}

// The database's copies are made while it runs: a mapped database unit is never stopped, however
// large the database, and a second stop while paused asks for no new pause.
TEST_F(ProductServicesTest, TheDatabaseServiceKeepsRunning) {
    control_->Add(Sql(), {.Running = true});
    EXPECT_TRUE(Svc().StopQuorvelSQLService(false, nullptr, 2000000000));
    EXPECT_TRUE(Logged(StaysRunning()));
    EXPECT_TRUE(control_->Running(Sql()));
    EXPECT_TRUE(Svc().StopQuorvelSQLService(false, nullptr, 0));
    Svc().StartQuorvelSQLService(false, nullptr);
    EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
    EXPECT_TRUE(control_->Running(Sql()));
}

// An installation without database, data-server or web units (SQLite on one machine) stops at once
// and says nothing failed.
TEST_F(ProductServicesTest, ServicesThatAreNotPresentCountAsStopped) {
    EXPECT_TRUE(Svc().StopQuorvelSQLService(true, nullptr, 0));
    EXPECT_TRUE(Logged(StaysRunning()));
    EXPECT_FALSE(Logged("QVDataServerSvc failed to stop! "));
    EXPECT_FALSE(Logged("W3SVC failed to stop!"));
    EXPECT_TRUE(control_->Actions().empty());
    // Nothing to start either: the data server was not started.
    EXPECT_FALSE(Svc().StartQuorvelSQLService(true, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(GetQVCachePath()));
}

}  // namespace
}  // namespace qv
