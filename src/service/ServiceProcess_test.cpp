// The service program's life cycle as a child process: SIGTERM during a running job, and the stop
// bound for jobs whose client has gone silent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/DateTime.h"
#include "service/testsupport/ServiceTestSupport.h"

extern char** environ;

namespace qv {
namespace {

std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool CanConnect(std::uint16_t port) {
    try {
        TcpClient c;
        c.Connect("127.0.0.1", port, std::chrono::milliseconds(500));
        return true;
    } catch (const TcpError&) {
        return false;
    }
}

// Waits for the child to end; its exit status, or -1 when it did not end in time (it is then killed).
int WaitForExit(pid_t pid, std::chrono::seconds limit) {
    int status = 0;
    if (!test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ServiceProcess, SigtermLetsTheRunningJobFinishClosesTheLogAndExitsZero) {
    test::TestInstallation inst;
    const std::uint16_t port = FreeLoopbackPort();
    inst.SetSrvConfig("ListenPort", port);

    const std::string registry = "QUORVEL_REGISTRY=" + inst.RegistryFile();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("QUORVEL_REGISTRY=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(registry.c_str()));
    env.push_back(nullptr);
    const std::string program = QVORVANDEL_PATH;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-Debug0"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    ASSERT_TRUE(test::WaitUntil([&] { return CanConnect(port); })) << "the service did not start listening";
    TcpClient job;
    job.Connect("127.0.0.1", port, std::chrono::seconds(5));
    job.WriteLn("14");
    ASSERT_TRUE(test::WaitUntil([&] { return inst.JobLogHas("Submitting Orvandel Job: tOrvandelShutDownJob"); }));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return !CanConnect(port); })) << "the listener stayed open";
    // The job started before the stop still runs to its end.
    job.WriteLn("Orvandel_Status_100");
    EXPECT_EQ(job.ReadLn(std::chrono::seconds(10)), "Orvandel_Status_101");
    EXPECT_THROW(job.ReadLn(std::chrono::seconds(10)), TcpError);

    EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(30)), 0);
    const auto texts = inst.JobLogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "***** Quorvel/net QVOrvandel App Job execution Log - Will be cleared every Monday ****");
    EXPECT_EQ(texts.back(),
              "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = -1**");
}

TEST(ServiceStop, ClosesTheConnectionsOfJobsStillWaitingAfterTheBound) {
    test::TestInstallation inst;
    test::ScopedClock clock(std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 2, 10, 0, 0, 0)));
    TQVOrvandelSvc::Options options;
    options.JobStopWait = std::chrono::milliseconds(200);
    test::RunningService running(std::move(options));
    TcpClient silent;
    silent.Connect("127.0.0.1", running.Port(), std::chrono::seconds(5));
    silent.WriteLn("6");
    ASSERT_TRUE(test::WaitUntil([&] { return running.Svc().ConnectionCount() == 1; }));
    EXPECT_EQ(running.Stop(), 0);
    EXPECT_FALSE(running.Svc().HasLingeringJobs());
    EXPECT_THROW(silent.ReadLn(std::chrono::seconds(5)), TcpError);
}

}  // namespace
}  // namespace qv
