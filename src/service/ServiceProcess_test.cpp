// The service program's life cycle as a child process: SIGTERM during a running job, one instance
// per installation, the evidence a killed run leaves, what a failed start tells stderr and systemd;
// and the stop bounds for jobs whose client has gone silent or that never end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/host/InstanceLock.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/testsupport/ServiceTestSupport.h"

// POSIX leaves the declaration of this variable to the program. It stands outside the namespace so
// that it names the C library's own variable.
extern char** environ;

namespace qv {
namespace {

const std::string kStartHeader =
    "***** Quorvel/net QVOrvandel App Job execution Log - Will be cleared every Monday ****";
// In spite of its wording, this is the line expected just before kStopped after an orderly stop.
const std::string kMonitorEnd =
    "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = -1**";
const std::string kStopped = "Quorvel/net QVOrvandel Service stopped.";

// Binds a socket with port 0, so the kernel picks an unused port, and reads the choice back. The
// socket is closed before returning because the child has to bind the port itself.
std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads len as the size of the buffer and overwrites it with the size of the
    // address, so it must be set beforehand.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port is stored in network byte order. On a little-endian machine port 8080 (0x1F90)
    // would read as 36895 (0x901F) without the conversion.
    return ntohs(a.sin_port);
}

// Makes a real connection, which the service sees as a client. Only TcpError means "no"; another
// exception goes up to the test.
bool CanConnect(std::uint16_t port) {
    try {
        TcpClient c;
        c.Connect("127.0.0.1", port, std::chrono::milliseconds(500));
        return true;
    } catch (const TcpError&) {
        return false;
    }
}

// The datagrams the child sends to $NOTIFY_SOCKET, as systemd would receive them.
class NotifySocket {
public:
    // Binding creates the socket file, so a NotifySocket must be constructed before the child that
    // is told its path.
    explicit NotifySocket(std::string path) : path_(std::move(path)) {
        // Non-blocking, so that recv in Messages() fails at once on an empty queue instead of
        // waiting. Close-on-exec keeps the descriptor out of the spawned child.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // copy() writes no terminating zero; the zeroed structure supplies it, which is why the
        // last byte is kept out of the copy.
        path_.copy(a.sun_path, sizeof a.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw Exception("cannot bind the notify socket " + path_);
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::string& Path() const { return path_; }
    // Every message so far, oldest first.
    const std::vector<std::string>& Messages() {
        char buf[4096];
        // Each recv takes one whole datagram, so messages never run together; anything past 4096
        // bytes of one would be cut off. The loop ends when the queue is empty. What was read
        // stays in messages_, so later calls still find earlier messages.
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) messages_.emplace_back(buf, static_cast<std::size_t>(n));
        return messages_;
    }
    // Empties the queue before searching, so it can be polled with WaitUntil. It matches any part
    // of a message: "STATUS=" finds a status of any wording.
    bool Has(const std::string& part) {
        for (const std::string& m : Messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> messages_;
};

// The built program on the test installation, stderr in a file. Killed if it is still running at the end.
class ServiceChild {
public:
    // Builds the child's environment from this process's own, with the two variables replaced, and
    // spawns the program. The running number gives each child a stderr file of its own, which
    // matters when two children share one installation.
    ServiceChild(const test::TestInstallation& inst, const std::string& notifySocket = {})
        : stderr_((inst.Root() / ("stderr-" + std::to_string(++count_) + ".txt")).string()) {
        std::vector<std::string> vars{"QUORVEL_REGISTRY=" + inst.RegistryFile()};
        // Must come before the pointers are taken below: growing the vector may move its strings
        // and leave env pointing at freed memory.
        if (!notifySocket.empty()) vars.push_back("NOTIFY_SOCKET=" + notifySocket);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view var(*e);
            // Inherited values are dropped even when no notify socket is given; otherwise a test
            // run started under systemd would have the child report to the runner's own socket.
            if (var.rfind("QUORVEL_REGISTRY=", 0) != 0 && var.rfind("NOTIFY_SOCKET=", 0) != 0) env.push_back(*e);
        }
        for (std::string& v : vars) env.push_back(v.data());
        // posix_spawn finds the end of the environment by this null pointer.
        env.push_back(nullptr);
        const std::string program = QVORVANDEL_PATH;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-Debug0"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Carried out in the child before the program starts, so its stderr is caught from the
        // first byte and this process's own stays untouched.
        posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns the error number instead of setting errno, so rc is what has to be
        // checked.
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw Exception("cannot start " + program);
    }
    ~ServiceChild() {
        // pid_ is 0 once WaitForExit has collected the child. The guard matters because kill with
        // pid 0 would hit the test's own process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    // Call it only before WaitForExit has succeeded. Afterwards pid_ is 0, and the signal would go
    // to the process group of the test itself.
    bool Signal(int sig) const { return ::kill(pid_, sig) == 0; }
    // Its exit status (128 + the signal that ended it), or -1 when it did not end in time (it is then killed).
    int WaitForExit(std::chrono::seconds limit = std::chrono::seconds(30)) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, so the polling goes on until it
        // returns the pid. On a timeout pid_ stays set, and the destructor does the killing.
        if (!test::WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
        // The child is collected and the system may reuse its pid, so the destructor must no
        // longer signal it.
        pid_ = 0;
        // A child ended by SIGKILL (9) yields 137, as a shell would report it, which keeps it
        // apart from the exit codes 0 and 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Stderr() const { return test::FileText(stderr_); }

private:
    static inline int count_ = 0;
    std::string stderr_;
    pid_t pid_ = 0;
};

// An installation whose service listens on a port of its own.
struct ChildInstallation {
    ChildInstallation() {
        // port is declared after inst but already has its value here, since all member
        // initializers run before the constructor's body.
        inst.SetSrvConfig("ListenPort", port);
        // The child runs on the wall clock: a daily pass that came due at its first poll would go on
        // writing the logs while a test compares them.
        inst.SetAutoTask("Global", "AutoTasksTime", "11:59:59 PM");
    }
    // Waits until the child serves and its monitor thread has written the lines of its first poll.
    bool Serving() const {
        // The three waits run in turn, each with a time limit of its own. Tests that compare log
        // files rely on the last one: a snapshot taken earlier could miss lines the first poll is
        // still writing.
        return test::WaitUntil([&] { return CanConnect(port); }) &&
               test::WaitUntil([&] { return inst.JobLogHas("Timer Enabled, monitoring every 00:01:00 seconds."); }) &&
               test::WaitUntil([&] {
                   // Compared by its beginning only, because the line goes on with the current
                   // date and time.
                   for (const std::string& t : inst.JobLogTexts())
                       if (t.starts_with("Checking for scheduled jobs with Current date:time")) return true;
                   return false;
               });
    }
    test::TestInstallation inst;
    // Drawn anew for each installation, so tests do not share a port.
    std::uint16_t port = FreeLoopbackPort();
};

TEST(ServiceProcess, SigtermLetsTheRunningJobFinishClosesTheLogAndExitsZero) {
    ChildInstallation ci;
    ServiceChild child(ci.inst);
    ASSERT_TRUE(ci.Serving()) << child.Stderr();
    TcpClient job;
    job.Connect("127.0.0.1", ci.port, std::chrono::seconds(5));
    // Only the job number is sent. The job then waits for its next line, which keeps it running
    // across the SIGTERM for as long as the test wants.
    job.WriteLn("14");
    // Without this wait the signal could arrive before the job has started, and the test would no
    // longer cover a running job.
    ASSERT_TRUE(test::WaitUntil([&] { return ci.inst.JobLogHas("Submitting Orvandel Job: tOrvandelShutDownJob"); }));

    ASSERT_TRUE(child.Signal(SIGTERM));
    // The listener has to close while the job is still open; the job's line is sent only after
    // this.
    ASSERT_TRUE(test::WaitUntil([&] { return !CanConnect(ci.port); })) << "the listener stayed open";
    // The job started before the stop still runs to its end.
    job.WriteLn("Orvandel_Status_100");
    EXPECT_EQ(job.ReadLn(std::chrono::seconds(10)), "Orvandel_Status_101");
    // After its answer the service ends the connection, so a further read throws instead of
    // returning a line.
    EXPECT_THROW(job.ReadLn(std::chrono::seconds(10)), TcpError);

    EXPECT_EQ(child.WaitForExit(), 0);
    const auto texts = ci.inst.JobLogTexts();
    // Guards the index below: with fewer than two lines, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), kStartHeader);
    EXPECT_EQ(texts[texts.size() - 2], kMonitorEnd);
    EXPECT_EQ(texts.back(), kStopped);
}

TEST(ServiceProcess, ASecondInstanceOnTheSameInstallationChangesNothingAndExitsOne) {
    ChildInstallation ci;
    ServiceChild first(ci.inst);
    ASSERT_TRUE(ci.Serving()) << first.Stderr();
    // Taken only after Serving(), so the first instance's start-up lines are already in the
    // snapshot and cannot pass for changes made by the second.
    const auto before = test::FolderContents(ci.inst.LogDir());

    ServiceChild second(ci.inst);
    EXPECT_EQ(second.WaitForExit(), 1);
    EXPECT_NE(second.Stderr().find("another QVOrvandel is running for this installation (lock file " +
                                   ci.inst.LogDir() + "QVOrvandel.lock)"),
              std::string::npos)
        << second.Stderr();
    // Compared before the job below is run, because that job adds its own lines to the log.
    EXPECT_EQ(test::FolderContents(ci.inst.LogDir()), before);

    // The first one still serves and logs where job 13 reads.
    EXPECT_EQ(test::RunJob(ci.port, {"14", "Orvandel_Status_100"}), std::vector<std::string>{"Orvandel_Status_101"});
    EXPECT_TRUE(ci.inst.JobLogHas("Submitting Orvandel Job: tOrvandelShutDownJob"));
    ASSERT_TRUE(first.Signal(SIGTERM));
    EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(ServiceProcess, AKilledRunLeavesItsJobLogAsEvidenceAndAStoppedOneDoesNot) {
    ChildInstallation ci;
    std::string killedLog;
    {
        ServiceChild killed(ci.inst);
        ASSERT_TRUE(ci.Serving()) << killed.Stderr();
        // Read while the child is still alive; the next start moves this text elsewhere, so it
        // could not be read under this name later.
        killedLog = test::FileText(ci.inst.LogDir() + "QVJobsLog.txt");
        ASSERT_TRUE(killed.Signal(SIGKILL));
        // WaitForExit also collects the killed process, so it is really gone before the next one
        // starts.
        EXPECT_EQ(killed.WaitForExit(), 128 + SIGKILL);
    }
    {
        ServiceChild next(ci.inst);
        ASSERT_TRUE(ci.Serving()) << next.Stderr();
        // The next start must keep the killed run's log twice: as a crash copy of its own and as
        // the usual previous log. Both are compared with the text read before the kill.
        const auto copies = test::CrashedJobLogs(ci.inst.LogDir());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::FileText(ci.inst.LogDir() + copies[0]), killedLog);
        EXPECT_EQ(test::FileText(ci.inst.LogDir() + "Prev_QVJobsLog.txt"), killedLog);
        EXPECT_TRUE(ci.inst.JobLogHas("Warning - The previous run did not stop; its job log is kept as " +
                                      ci.inst.LogDir() + copies[0] + "."));
        // An orderly stop, on which the last part of the test depends: the third start must not
        // take this run for a crashed one.
        ASSERT_TRUE(next.Signal(SIGTERM));
        EXPECT_EQ(next.WaitForExit(), 0);
    }
    ServiceChild after(ci.inst);
    ASSERT_TRUE(ci.Serving()) << after.Stderr();
    // Still one: the copy from the killed run is kept, and the stopped run has added none.
    EXPECT_EQ(test::CrashedJobLogs(ci.inst.LogDir()).size(), 1u);
    ASSERT_TRUE(after.Signal(SIGTERM));
    EXPECT_EQ(after.WaitForExit(), 0);
}

TEST(ServiceProcess, ReadyReachesSystemdOnlyOnceTheListenerIsOpen) {
    ChildInstallation ci;
    NotifySocket notify((ci.inst.Root() / "notify").string());
    ServiceChild child(ci.inst, notify.Path());
    ASSERT_TRUE(test::WaitUntil([&] { return notify.Has("READY=1"); })) << child.Stderr();
    // Tried once, without waiting: a READY=1 sent ahead of the listener would show up here as a
    // refused connection.
    EXPECT_TRUE(CanConnect(ci.port));
    EXPECT_TRUE(notify.Has("STATUS=Serving jobs on port " + std::to_string(ci.port)));
    ASSERT_TRUE(child.Signal(SIGTERM));
    EXPECT_EQ(child.WaitForExit(), 0);
    // Can be checked after the child has ended, because datagrams already sent stay queued in the
    // receiving socket.
    EXPECT_TRUE(notify.Has("STOPPING=1"));
}

struct ChildFailure {
    // Becomes the last part of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    // Spoils the installation; the words of the reason, and ERRNO= with it when not empty.
    std::function<std::pair<std::string, std::string>(ChildInstallation&)> spoil;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ChildFailure& c, std::ostream* os) { *os << c.name; }

class ServiceProcessFailedStart : public ::testing::TestWithParam<ChildFailure> {};

TEST_P(ServiceProcessFailedStart, SaysWhyOnStderrAndToSystemdAndExitsNonZero) {
    ChildInstallation ci;
    // The installation is spoilt before the child starts, since it is the start that has to run
    // into the damage.
    const auto [words, errnoLine] = GetParam().spoil(ci);
    NotifySocket notify((ci.inst.Root() / "notify").string());
    ServiceChild child(ci.inst, notify.Path());
    EXPECT_EQ(child.WaitForExit(), 1);
    EXPECT_NE(child.Stderr().find(words), std::string::npos) << child.Stderr();
    EXPECT_TRUE(notify.Has("STATUS=")) << words;
    // Checks each message received: none may claim readiness, and each one with a status must give
    // the reason. The Has("STATUS=") above makes sure this loop does not pass merely for lack of a
    // status.
    for (const std::string& m : notify.Messages()) {
        EXPECT_EQ(m.find("READY=1"), std::string::npos) << m;
        if (m.find("STATUS=") != std::string::npos) {
            EXPECT_NE(m.find(words), std::string::npos) << m;
        }
    }
    // An empty errnoLine means the case expects no particular number; searching for it would match
    // any message and prove nothing.
    if (!errnoLine.empty()) {
        EXPECT_TRUE(notify.Has(errnoLine));
    }
}

// A static object, because spoil returns before the child is started: a local ClosedPort would be
// destroyed too early.
ClosedPort& TakenPort() {
    static ClosedPort port;
    return port;
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, ServiceProcessFailedStart,
    ::testing::Values(
        ChildFailure{"AutoTaskIniMissing",
                     [](ChildInstallation& ci) {
                         std::filesystem::remove(ci.inst.ScriptsDir() + "AutoTask.Ini");
                         // 2 is ENOENT on Linux, the error for a file that does not exist.
                         return std::pair{"Could Not Find Tasks Configuration File " + ci.inst.ScriptsDir() +
                                              "AutoTask.Ini",
                                          std::string("ERRNO=2")};
                     }},
        ChildFailure{"PortTaken",
                     [](ChildInstallation& ci) {
                         ci.inst.SetSrvConfig("ListenPort", TakenPort().Port());
                         return std::pair{std::string("The job server cannot listen. "), std::string()};
                     }},
        ChildFailure{"SettingsFileCutShort",
                     [](ChildInstallation& ci) {
                         // The file ends part-way through the installation folder's name.
                         const std::string text = test::FileText(ci.inst.RegistryFile());
                         const std::string key = "InstallationDir=str:";
                         const std::size_t at = text.find(key);
                         if (at == std::string::npos) throw Exception("no InstallationDir in " + text);
                         // Keeps the key and the first eight characters of its value:
                         // "InstallationDir=str:/tmp/abc/def" is cut to
                         // "InstallationDir=str:/tmp/abc", and the reason must then name
                         // "/tmp/abc/" with a slash added.
                         const std::string cut = text.substr(0, at + key.size() + 8);
                         std::ofstream(ci.inst.RegistryFile(), std::ios::trunc) << cut;
                         return std::pair{"InstallationDir \"" + cut.substr(at + key.size()) + "/\"", std::string()};
                     }}),
    [](const ::testing::TestParamInfo<ChildFailure>& param) { return std::string(param.param.name); });

TEST(ServiceStop, ClosesTheConnectionsOfJobsStillWaitingAfterTheBound) {
    test::TestInstallation inst;
    // Declared before the service, so the clock is in place when the service starts and is taken
    // away only after the service is destroyed.
    test::ScopedClock clock(std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0)));
    TQVOrvandelSvc::Options options;
    options.JobStopWait = std::chrono::milliseconds(200);
    test::RunningService running(std::move(options));
    TcpClient silent;
    silent.Connect("127.0.0.1", running.Port(), std::chrono::seconds(5));
    // Sends the job number and then nothing more, so the job is left waiting for its client when
    // the stop begins.
    silent.WriteLn("6");
    ASSERT_TRUE(test::WaitUntil([&] { return running.Svc().ConnectionCount() == 1; }));
    EXPECT_EQ(running.Stop(), 0);
    // Closing the connection ends the job's wait for a line, so the job finishes and none is left
    // over.
    EXPECT_FALSE(running.Svc().HasLingeringJobs());
    EXPECT_THROW(silent.ReadLn(std::chrono::seconds(5)), TcpError);
}

// A stepping clock whose 300 ms pause (the shutdown job's) holds its thread until the test opens it.
class GatedClock final : public Clock {
public:
    explicit GatedClock(TDateTime start) : inner_(start) {}
    TDateTime Now() const override { return inner_.Now(); }
    std::int64_t TickMs() const override { return inner_.TickMs(); }
    void Sleep(std::chrono::milliseconds ms) override {
        // Only a pause of exactly 300 ms is held; the service's other pauses go straight to the
        // stepping clock, so the rest of it keeps running. If the job's pause changes, this number
        // must change with it.
        if (ms == std::chrono::milliseconds(300)) {
            std::unique_lock lock(mu_);
            // Counted under the lock and before the wait, so once Held() returns 1 the job's
            // thread has reached the gate. The count never goes down.
            ++held_;
            // wait() releases the mutex, so Held() and Open() can get in meanwhile. The predicate
            // covers an Open() that came first; as open_ is never reset, later pauses pass
            // straight through.
            cv_.wait(lock, [this] { return open_; });
        }
        inner_.Sleep(ms);
    }
    int Held() const {
        std::lock_guard lock(mu_);
        return held_;
    }
    void Open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        // Notified after the lock is released, so that the woken thread does not have to wait for
        // the mutex at once.
        cv_.notify_all();
    }

private:
    test::SteppingClock inner_;
    // mutable because Held() is const and still has to lock.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int held_ = 0;
    bool open_ = false;
};

TEST(ServiceStop, AJobThatOutlivesTheBoundIsLoggedAndLeftRunningWithTheInstallationStillTaken) {
    test::TestInstallation inst;
    auto clock = std::make_shared<GatedClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0));
    test::ScopedClock scoped(clock);
    TQVOrvandelSvc::Options options;
    options.JobStopWait = std::chrono::milliseconds(100);
    options.JobCloseWait = std::chrono::milliseconds(100);
    // Held by pointer so that the test can destroy the service itself, before its last look at the
    // log.
    auto running = std::make_unique<test::RunningService>(std::move(options));
    TcpClient job;
    job.Connect("127.0.0.1", running->Port(), std::chrono::seconds(5));
    job.WriteLn("14");
    job.WriteLn("Orvandel_Status_100");
    EXPECT_EQ(job.ReadLn(std::chrono::seconds(5)), "Orvandel_Status_101");
    // From here the job is held in the clock and no longer waits for its client, so closing its
    // connection cannot end it as it does in the test above.
    ASSERT_TRUE(test::WaitUntil([&] { return clock->Held() == 1; }));

    EXPECT_EQ(running->Stop(), 0);
    EXPECT_TRUE(running->Svc().HasLingeringJobs());
    const auto texts = inst.JobLogTexts();
    // The client's port is chosen by the system, hence the \d+. regex_match compares the whole
    // line, so additional text before or after would fail.
    const std::regex lingering(
        R"(Error - Job tOrvandelShutDownJob from 127\.0\.0\.1:\d+ was still running when the service stopped; )"
        R"(the service ends without it\.)");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return std::regex_match(t, lingering); }),
              1);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kStopped);
    // The process keeps the installation until it ends.
    EXPECT_EQ(InstanceLock::TryAcquire(inst.LogDir() + "QVOrvandel.lock"), nullptr);

    // The gate is opened and the job's connection awaited before the service object is destroyed,
    // so the held thread can run to its end first.
    clock->Open();
    ASSERT_TRUE(test::WaitUntil([&] { return running->Svc().ConnectionCount() == 0; }));
    running.reset();
    // The job that finished late must not have added a line after the closing one.
    EXPECT_EQ(inst.JobLogTexts().back(), kStopped);
}

}  // namespace
}  // namespace qv
