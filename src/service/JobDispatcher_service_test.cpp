// Job 31 over the socket: only services with a unit are touched, the answers, and the warning about a
// running backup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/QVUtils.h"
#include "platform/net/TcpClient.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "service/JobStatusLines.h"
#include "service/ServiceCtrl.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using SvcCheckLines = std::vector<std::string>;
using test::ScriptedServiceControl;

const std::string kCheckAck(kAcknowledged);
const std::string kCheckDone(kJobSucceeded);
const std::string kCheckFailed(kJobFailed);
const std::string kCheckFinished = "Finished Quorvel/net Server Check Service job.";

class ServiceCheckJobTest : public ::testing::Test {
protected:
    SvcCheckLines Job(const std::string& name, int action, bool toClient) {
        return test::RunJob(running_->Port(), {"31", name, "Web server", std::to_string(action),
                                               toClient ? "True" : "False", std::string(kEndOfData)});
    }
    // The lines without the line-end bytes that texts ending in CR LF leave behind.
    static SvcCheckLines Clean(SvcCheckLines lines) {
        for (std::string& l : lines)
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
        std::erase(lines, std::string());
        return lines;
    }
    std::string Checking(const std::string& name, int action) const {
        return "Checking if Web server(" + name + ") service is present on machine : " + GetComputerNameUpper() +
               "...ActionCode is : " + std::to_string(action);
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    std::unique_ptr<test::RunningService> running_;
};

// The service's start reads the units from the settings; the job acts only on mapped names.
TEST_F(ServiceCheckJobTest, StartUpAdapterAnswersForMappedNamesOnly) {
    const std::filesystem::path dir = inst_.Root() / "systemd";
    std::filesystem::create_directories(dir);
    const std::string program = (dir / "systemctl").string();
    std::ofstream(program) << "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")\n"
                              "echo \"$*\" >> \"$dir/calls\"\n"
                              "for a in \"$@\"; do unit=$a; done\n"
                              "case \"$1\" in\n"
                              "  show) echo loaded ;;\n"
                              "  is-active) [ \"$unit\" = web.service ] ;;\n"
                              "  *) exit 1 ;;\n"
                              "esac\n";
    ::chmod(program.c_str(), 0700);
    {
        Registry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kServiceUnitsKey, true));
        reg.WriteString("W3SVC", "web.service");
        reg.WriteString("Evil", "x.service;touch " + (dir / "pwned").string());
    }
    SetServiceControl(nullptr);
    TQVOrvandelSvc::Options options;
    options.SystemctlProgram = program;
    running_ = std::make_unique<test::RunningService>(options);

    EXPECT_EQ(Clean(Job("W3SVC", 0, true)),
              (SvcCheckLines{kCheckAck, Checking("W3SVC", 0), "Service Found....Checking if Web server(W3SVC) is Started.",
                     "Web server(W3SVC) service is already STARTED.", kCheckFinished, kCheckDone}));
    for (const char* name : {"Evil", "QVDataServerSvc"})
        EXPECT_EQ(Clean(Job(name, 2, true)), (SvcCheckLines{kCheckAck, Checking(name, 2),
                                                    std::string("Error - Unable to find Quorvel/net Service : ") + name,
                                                    kCheckFinished, kCheckFailed}));
    EXPECT_TRUE(test::WaitUntil([&] {
        for (const std::string& t : inst_.JobLogTexts())
            if (t.starts_with("Error - SrvConfig\\ServiceUnits value Evil = ")) return true;
        return false;
    }));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    running_.reset();
    SetServiceControl(nullptr);
}

class ScriptedServiceCheckJobTest : public ServiceCheckJobTest {
protected:
    void SetUp() override { running_ = std::make_unique<test::RunningService>(); }
    std::shared_ptr<ScriptedServiceControl> control_ = std::make_shared<ScriptedServiceControl>();
    test::ScopedServiceControl scoped_{control_};
};

TEST_F(ScriptedServiceCheckJobTest, ActionTwoStopsARunningServiceAndStartsAStoppedOne) {
    control_->Add("W3SVC", {.Running = true});
    EXPECT_EQ(Clean(Job("W3SVC", 2, true)),
              (SvcCheckLines{kCheckAck, Checking("W3SVC", 2), "Service Found....Checking if Web server(W3SVC) is Started.",
                     "Web server(W3SVC) service Found....Attempting to Stop...",
                     "Web server(W3SVC) service is Present, was STARTED and been STOPPED.", kCheckFinished, kCheckDone}));
    EXPECT_FALSE(control_->Running("W3SVC"));
    const SvcCheckLines started = Clean(Job("W3SVC", 2, true));
    ASSERT_EQ(started.size(), 7u);
    EXPECT_EQ(started[3], "Web server(W3SVC) service Found....Attempting to Start...");
    EXPECT_EQ(started[4], "Web server(W3SVC) service was STOPPED and been STARTED. Please Login to Quorvel/net Desktop.");
    EXPECT_TRUE(control_->Running("W3SVC"));
    // Action 1 on a stopped service only reports.
    control_->Add("QVDataServerSvc", {});
    EXPECT_EQ(Clean(Job("QVDataServerSvc", 1, true))[3], "Web server(QVDataServerSvc) service is already STOPPED.");
    EXPECT_FALSE(control_->Running("QVDataServerSvc"));
}

// Without the to-client flag the lines go to the job log and the client gets only 101.
TEST_F(ScriptedServiceCheckJobTest, WithoutTheFlagLinesGoToTheJobLog) {
    control_->Add("W3SVC", {.Running = true, .StopFailures = 100, .KillWorks = false});
    EXPECT_EQ(Job("W3SVC", 3, false), SvcCheckLines{kCheckAck});
    EXPECT_TRUE(test::WaitUntil([&] { return inst_.JobLogHas(kCheckFinished); }));
    bool failed = false;
    for (const std::string& t : inst_.JobLogTexts())
        failed |= t.starts_with("Web server(W3SVC) service is Present, was STARTED but has FAILED to STOP.");
    EXPECT_TRUE(failed);
}

// A start while a backup runs warns in the job log; the backup's connection gets nothing, and the
// job's own lines stay with its client.
TEST_F(ScriptedServiceCheckJobTest, StartDuringABackupWarnsInTheJobLogOnly) {
    control_->Add("W3SVC", {});
    TcpClient backup;
    backup.Connect("127.0.0.1", running_->Port(), std::chrono::seconds(5));
    backup.WriteLn("1");
    std::shared_ptr<TcpConnection> active;
    ASSERT_TRUE(test::WaitUntil([&] { return running_->Svc().FindActiveJobContext(1, active); }));

    const SvcCheckLines got = Clean(Job("W3SVC", 0, true));
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4], "Web server(W3SVC) service was STOPPED and been STARTED. Please Login to Quorvel/net Desktop.");
    EXPECT_EQ(got.back(), kCheckDone);
    const std::string warning =
        "WARNING - Backup or Restore Task may be in progress. Attempting to Start W3SVC may result in Aborting Task.";
    EXPECT_TRUE(inst_.JobLogHas(warning));
    for (const std::string& l : got) EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
    EXPECT_THROW(backup.ReadLn(std::chrono::milliseconds(200)), std::exception);
    backup.Disconnect();
}

}  // namespace
}  // namespace qv
