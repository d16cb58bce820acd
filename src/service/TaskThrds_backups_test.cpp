// The backup task against a job server, the batch jobs the monitor thread runs for the job server,
// the batch-valuation parameters, the schema fix-up and the version value, and the closing of the
// control-panel program.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/host/ServiceControl.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/net/TcpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "service/AuJobSub.h"
#include "service/BatchOpsIntf.h"
#include "service/JobContext.h"
#include "service/TaskThrds.h"
#include "service/fsv_ServerDB.h"
#include "service/testsupport/RecordingJobServer.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using Lines = std::vector<std::string>;

// The last line of a request. The backup client sends it after the job's own lines, and the gated
// server below reads up to it before it acknowledges.
constexpr const char* kBakEnd = "Orvandel_Status_100";

// Fake time whose pauses can be watched and, when asked, take real time in proportion: a process that a test signals gets real time to end while the fake seconds pass.
class BakClock final : public Clock {
public:
    explicit BakClock(TDateTime start) : now_(start) {}
    TDateTime Now() const override {
        std::lock_guard lock(mu_);
        return now_;
    }
    std::int64_t TickMs() const override {
        std::lock_guard lock(mu_);
        return tick_;
    }
    // Advances both readings by the same pause, then runs the hook outside the lock. The mutex
    // isn't recursive, so a hook that asked this clock for the time or replaced itself would
    // deadlock if it ran while the lock was held. Copying the hook first also keeps it whole if
    // another thread sets a new one meanwhile.
    void Sleep(std::chrono::milliseconds ms) override {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard lock(mu_);
            // A TDateTime counts days, so milliseconds are divided by 86400000: a pause of 2000 ms
            // moves the date by about 0.0000231, while the tick count moves by 2000.
            now_ += static_cast<double>(ms.count()) / 86400000.0;
            tick_ += ms.count();
            hook = on_sleep_;
        }
        // Without real time a pause still yields a moment, so waiting loops do not spin a core.
        std::this_thread::sleep_for(std::chrono::microseconds(real_us_per_ms_ > 0 ? ms.count() * real_us_per_ms_
                                                                                : (ms.count() > 1 ? 200 : 0)));
        if (hook) hook(ms);
    }
    // With 10, a pause of 100 ms takes 1 ms of real time, and a wait of 5000 ms takes about 50 ms.
    // Zero goes back to the short yield. The value is atomic because Sleep reads it after it has
    // released the lock.
    void SetRealMicrosPerMs(int micros) { real_us_per_ms_ = micros; }
    void OnSleep(std::function<void(std::chrono::milliseconds)> hook) {
        std::lock_guard lock(mu_);
        on_sleep_ = std::move(hook);
    }

private:
    mutable std::mutex mu_;
    TDateTime now_;
    std::int64_t tick_ = 0;
    std::atomic<int> real_us_per_ms_{0};
    std::function<void(std::chrono::milliseconds)> on_sleep_;
};

// Says whether a service is present and records the names asked for.
class BakServiceControl final : public ServiceControl {
public:
    explicit BakServiceControl(bool present) : present_(present) {}
    // The name is recorded before the answer, so a test can check both which unit was asked about
    // and how many times.
    bool Present(const std::string& name) override {
        asked.push_back(name);
        return present_;
    }
    bool IsRunning(const std::string&) override { return present_; }
    bool Start(const std::string&, const std::vector<std::string>&) override { return false; }
    bool Stop(const std::string&) override { return false; }
    bool KillProcess(const std::string&) override { return false; }
    std::vector<std::string> asked;

private:
    bool present_;
};

// Installs a service control for one block. The destructor puts in a NullServiceControl rather
// than whatever was there before, so an inner scope would not give an outer one its control back.
struct BakServiceControlScope {
    explicit BakServiceControlScope(std::shared_ptr<ServiceControl> control) { SetServiceControl(std::move(control)); }
    ~BakServiceControlScope() { SetServiceControl(std::make_shared<NullServiceControl>()); }
};

// As with the service control, the end of the scope installs an empty library and does not restore
// an earlier one. After it, a runner that captured the test's locals can no longer be reached
// through the library.
struct BakLibraryScope {
    explicit BakLibraryScope(TBatchOpsLibrary library) { SetBatchOpsLibrary(std::move(library)); }
    ~BakLibraryScope() { SetBatchOpsLibrary({}); }
};

// A job server that acknowledges the job and answers its outcome line once the gate opens (at most
// 10 s of real time), then waits for the client to close.
class BakGatedJobServer {
public:
    // The handler captures this, so the object has to stay where it was built. The gate and the
    // outcome are set before listening starts because a connection may run Execute on another
    // thread from then on.
    BakGatedJobServer(std::function<bool()> gate, std::string outcome)
        : gate_(std::move(gate)), outcome_(std::move(outcome)) {
        TcpServerConfig config;
        config.address = "127.0.0.1";
        TcpServerEvents events;
        events.on_execute = [this](TcpConnection& conn) { Execute(conn); };
        server_ = std::make_unique<TcpServer>(config, events);
        server_->StartListening();
    }
    // Stopped here, while the gate, the outcome and the flag that Execute uses still exist.
    // Whatever the gate captures by reference must outlive the server too, so tests declare those
    // variables before it.
    ~BakGatedJobServer() { server_->Stop(5s); }
    std::uint16_t Port() const { return server_->Port(); }
    bool GotJob() const { return got_job_; }

private:
    void Execute(TcpConnection& conn) {
        try {
            // The job's lines are read and dropped; a test that wants to look at them uses
            // RecordingJobServer instead.
            while (!SameText(conn.ReadLn(10s), kBakEnd)) {
            }
            conn.WriteLn("Orvandel_Status_101");
            // Set after the acknowledgement is written, so a test that sees GotJob knows the
            // client's request was complete and has been answered with 101.
            got_job_ = true;
            // The result is ignored on purpose of the flow: if the gate stays shut for 10 s, the
            // outcome goes out all the same and the test fails on its expectations instead of
            // hanging.
            test::WaitUntil(gate_, 10s);
            conn.WriteLn(outcome_);
            // Keeps the connection open after the outcome, so the client reads the line and not an
            // early close. The loop has no exit of its own; the TcpError from a read ends it.
            for (;;) (void)conn.ReadLn(10s);
        } catch (const TcpError&) {
        }
    }

    std::function<bool()> gate_;
    std::string outcome_;
    std::atomic<bool> got_job_{false};
    std::unique_ptr<TcpServer> server_;
};

// Runs the backup task once from its first poll, on the started monitor thread.
class BakBackUpOnceThread final : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    // Stays -1 until DoBackUps has returned. A result code comes from an unsigned byte, so -1
    // can't be mistaken for one.
    std::atomic<int> result{-1};

protected:
    void Poll() override {
        if (ran_) return;
        // Set before the task runs, so later polls do nothing even if DoBackUps throws. Only Poll
        // touches it, which is why it needs no lock.
        ran_ = true;
        result = DoBackUps(45810.0, false, true, "ann", 0);
    }

private:
    bool ran_ = false;
};

// Tuesday 3 June 2025, 10:00: no Monday move of the job log while a test reads it.
constexpr TDateTime kBakStart = 45811.0 + 10.0 / 24.0;

// Shared ground for the tests that follow. The clock is installed before the test installation is
// built and, as members go in reverse order, is still in place while the installation is torn
// down. Most tests call the task directly on their own thread; just the pause test starts the
// monitor thread.
class BackUpTaskTest : public ::testing::Test {
protected:
    using Factory = test::TestMonitor::Factory;

    // The monitor's job client reads its socket in 1 ms slices standing for clockStep each, so the
    // task's minutes of waiting run in milliseconds.
    template <class Thread = TThreadTimer>
    static Factory Fast(std::chrono::milliseconds clockStep = 2000ms) {
        return [clockStep](TThreadTimerContext context) -> std::unique_ptr<TThreadTimer> {
            // NewOwnJobClient calls this hook after it has set the server and before the job is
            // submitted, so the slices hold for the first wait and for the further ones. At 2000
            // ms a slice, the 180 s wait is 90 slices and each further 120 s wait is 60.
            context.PrepareJobClient = [clockStep](TAutoServiceSubmit& client) {
                client.SetPollSlices({1ms, clockStep});
            };
            return std::make_unique<Thread>(std::move(context), false);
        };
    }
    // Port 1 is passed by tests that submit no backup job, since they never connect to it.
    std::unique_ptr<test::TestMonitor> Monitor(std::uint16_t port, Factory factory = Fast()) {
        return std::make_unique<test::TestMonitor>(inst_, true, std::move(factory), port);
    }
    std::string Status(const std::string& key) const {
        return IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ReadString("BackUps", key, "<none>");
    }
    static bool HasTextStarting(const Lines& lines, std::string_view start) {
        for (const std::string& l : lines)
            if (l.starts_with(start)) return true;
        return false;
    }
    // The tests make the database unreachable by renaming this file and reachable again by
    // renaming it back.
    std::string DatabaseFile() const {
        return TheServerSettings().GetConnectionParams(kQuorvelDBName).Path;
    }

    // Held by shared pointer because the scope that installs the clock and the tests that read or
    // hook it both use the same one.
    std::shared_ptr<BakClock> clock_ = std::make_shared<BakClock>(kBakStart);
    test::ScopedClock scoped_{clock_};
    test::TestInstallation inst_;
};

TEST_F(BackUpTaskTest, SubmitsJob1AndRecordsASuccess) {
    // The script is what the server answers: first the acknowledgement, then the line for a job
    // that ended well.
    RecordingJobServer server({RecordingJobServer::Ack(), RecordingJobServer::Line("Orvandel_Status_200")});
    auto monitor = Monitor(server.Port());
    // A task date without a time of day gets the current one.
    const TDateTime expected = 45810.0 + TimeOf(clock_->Now());
    EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 0);
    // The request in the order the client sends it: job number, backup time as a floating-point
    // text, the True flag, the user, the False flag and the end line. The time is 45810 plus
    // 10/24, because the fake clock stands at 10:00.
    EXPECT_THAT(server.Received(), ElementsAre("1", DateTimeToFloatStr(expected), "True", "ann", "False", kBakEnd));
    EXPECT_EQ(Status("IsTaskDoneOk"), "1");
    // The status keeps the day of the backup time, without its fraction. It is the task's day,
    // 45810, although the clock already stands on 45811.
    EXPECT_EQ(Status("LastTaskDate"), "45810");
    const Lines lines = monitor->Lines();
    EXPECT_THAT(lines, Contains("Submitting Backup job now."));
    EXPECT_THAT(lines, Contains("Finished Backup job with Result = 0"));
    // The lines about further waiting belong to the loop that runs while the answer is TimedOut,
    // which a prompt answer never enters.
    EXPECT_FALSE(HasTextStarting(lines, "Will wait for 2 more minutes."));

    // A task time with a time of day is the backup time as it is.
    const TDateTime withTime = 45811.0 + 20.0 / 24.0;
    EXPECT_EQ(monitor->Thread().DoBackUps(withTime, false, true, "bob", 0), 0);
    // Each run builds its own client and so makes its own connection; index 1 is the second one.
    EXPECT_THAT(server.Received(1), ElementsAre("1", DateTimeToFloatStr(withTime), "True", "bob", "False", kBakEnd));
    EXPECT_EQ(Status("LastTaskDate"), "45811");
}

// Only a job that ended with 200 made a backup; the answer's code is the task's result.
TEST_F(BackUpTaskTest, AFailedClosedOrUnacknowledgedJobIsAFailure) {
    RecordingJobServer server;
    auto monitor = Monitor(server.Port());
    struct Case {
        const char* name;
        std::vector<RecordingJobServer::Step> script;
        int code;
    };
    const Case cases[] = {
        {"job failed", {RecordingJobServer::Ack(), RecordingJobServer::Line("Orvandel_Status_201")}, 6},
        {"closed before the end", {RecordingJobServer::Ack()}, 7},
        {"not acknowledged", {RecordingJobServer::Line("Orvandel_Status_999")}, 2},
    };
    // One server and one monitor serve all the cases, so the script is replaced and the lines are
    // cleared each time. Otherwise a line from an earlier case could satisfy a later check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetScript(c.script);
        monitor->ClearLines();
        EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), c.code);
        EXPECT_EQ(Status("IsTaskDoneOk"), "0");
        const Lines lines = monitor->Lines();
        EXPECT_THAT(lines, Contains("Finished Backup job with Result = " + std::to_string(c.code)));
        // None of the three outcomes is a timeout, so the task reports the failure at once and
        // doesn't spend the further waits on it.
        EXPECT_FALSE(HasTextStarting(lines, "Backup job is still being done"));
    }
    // The attempt count goes up for a job that is Done. After three failures it still stands at
    // zero.
    const auto states = monitor->Thread().GetTaskStates();
    for (const auto& s : states)
        if (s.TaskName == "BackUps") {
            EXPECT_EQ(s.TaskAttemptDoneCount, 0);
        }
}

// The server acknowledges and then holds the connection without an outcome, so the first wait and
// all five further ones run out. Code 3 is the timeout's result.
TEST_F(BackUpTaskTest, AJobStillRunningIsWaitedForFiveMoreTimes) {
    RecordingJobServer server({RecordingJobServer::Ack(), RecordingJobServer::Hold()});
    auto monitor = Monitor(server.Port());
    const std::int64_t before = clock_->TickMs();
    EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 3);
    // The fake time must cover 180000 ms for the first wait and 5 times 120000 ms for the others,
    // 780000 ms in all. The bound is a lower one because other pauses may add to it.
    EXPECT_GE(clock_->TickMs() - before, 180000 + 5 * 120000);
    Lines expected;
    for (int n = 1; n <= 5; ++n) {
        expected.push_back("Backup job is still being done by the Quorvel/net Orvandel. Total time will depend on the "
                           "data size.");
        expected.push_back("Will wait for 2 more minutes. WaitCount " + std::to_string(n) + " of 5");
    }
    expected.push_back("Backup job could not be done by the Quorvel/net Orvandel in the stipulated time.");
    expected.push_back("Will try again shortly...");
    // Picks out the waiting messages by their beginnings. "Submitting Backup job now." and
    // "Finished Backup job with Result = 3" begin differently and drop out, so the comparison
    // checks the number and order of the waiting lines alone.
    Lines waits;
    for (const std::string& l : monitor->Lines())
        if (l.starts_with("Backup job") || l.starts_with("Will ")) waits.push_back(l);
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(Status("IsTaskDoneOk"), "0");
    EXPECT_THAT(monitor->Lines(), Contains("Finished Backup job with Result = 3"));
    // The task let go of the connection the job server still held.
    EXPECT_THAT(server.Received(), Contains(kBakEnd));
}

TEST_F(BackUpTaskTest, AJobThatEndsDuringTheSecondMoreWaitIsASuccess) {
    // Atomic because the gate reads it on the server's thread. It is -1 until the monitor stands,
    // so pauses during set-up can't count towards the 360 s.
    std::atomic<std::int64_t> start{-1};
    // The middle of the second further wait: 180 s, 120 s and half of the next 120 s.
    BakGatedJobServer server([&] { return start >= 0 && clock_->TickMs() - start >= 360000; },
                             "Orvandel_Status_200");
    auto monitor = Monitor(server.Port());
    start = clock_->TickMs();
    EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 0);
    const Lines lines = monitor->Lines();
    // The first wait ends at 180 s, the first further wait at 300 s and the second at 420 s. An
    // outcome at 360 s therefore falls under WaitCount 2, and the loop stops before it announces a
    // third.
    EXPECT_THAT(lines, Contains("Will wait for 2 more minutes. WaitCount 2 of 5"));
    EXPECT_THAT(lines, Not(Contains("Will wait for 2 more minutes. WaitCount 3 of 5")));
    EXPECT_THAT(lines, Not(Contains("Will try again shortly...")));
    EXPECT_EQ(Status("IsTaskDoneOk"), "1");
}

// The backup job pauses the monitor thread while the thread waits for that very job.
TEST_F(BackUpTaskTest, AWaitingBackUpIsPausedAtOnce) {
    std::atomic<bool> release{false};
    BakGatedJobServer server([&] { return release.load(); }, "Orvandel_Status_200");
    // A slice stands for 100 ms here instead of 2000 ms. The first 180 s wait then has 1800
    // slices, which leaves the test real time to pause the thread while it is still waiting.
    auto monitor = Monitor(server.Port(), Fast<BakBackUpOnceThread>(100ms));
    auto& thread = monitor->ThreadAs<BakBackUpOnceThread>();
    thread.Resume();
    // The pause must come while the task waits for its job. GotJob shows that the request has gone
    // out, which happens inside the task's TWaitScope.
    ASSERT_TRUE(test::WaitUntil([&] { return server.GotJob(); }));
    thread.SetSuspended(true);
    // Succeeds although the thread is still busy with the socket, because the TWaitScope counts as
    // paused. If it did not, the backup job and this thread would wait for each other.
    EXPECT_TRUE(thread.WaitForPause(2s));
    EXPECT_TRUE(thread.IsPaused());
    // The pause must not look like an order to stop, or the wait for the job would be given up.
    EXPECT_FALSE(thread.IsTerminatedOrSuspended());
    release = true;
    // The wait ends during the pause: the thread parks before it goes on.
    EXPECT_TRUE(thread.WaitForPause(2s));
    // Whether the thread is still in the wait or already parked at the end of its scope, DoBackUps
    // has not returned, so no result is stored yet.
    EXPECT_EQ(thread.result, -1);
    thread.SetSuspended(false);
    // The result is stored after DoBackUps has returned, so once it reads 0 the closing line has
    // been written and can be checked without waiting.
    EXPECT_TRUE(test::WaitUntil([&] { return thread.result == 0; }));
    EXPECT_TRUE(monitor->HasLine("Finished Backup job with Result = 0"));
}

TEST_F(BackUpTaskTest, TheDatabaseIsWaitedForOnlyWhenItsUnitIsConfigured) {
    RecordingJobServer server({RecordingJobServer::Ack(), RecordingJobServer::Line("Orvandel_Status_200")});
    auto monitor = Monitor(server.Port());
    const std::string db = DatabaseFile();
    // With the file gone each probe fails, so the number of pauses shows whether the task looked
    // for the database at all.
    std::filesystem::rename(db, db + ".away");
    int pauses = 0;
    clock_->OnSleep([&](std::chrono::milliseconds ms) {
        // Counts pauses of 2000 ms, the length WaitForDatabaseReachable uses between two probes.
        if (ms == 2000ms) ++pauses;
    });

    {
        // Without a database unit the task must skip the probes, although the database is in fact
        // away. The unit's name is asked for once.
        auto control = std::make_shared<BakServiceControl>(false);
        BakServiceControlScope scope(control);
        EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 0);
        EXPECT_THAT(control->asked, ElementsAre(TheServerSettings().GetMSSQLQVDBSvcName()));
        EXPECT_EQ(pauses, 0);
    }
    {
        BakServiceControlScope scope(std::make_shared<BakServiceControl>(true));
        monitor->ClearLines();
        EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 0);
        // Probes run with the counter from 0 to 30 and the last one breaks off before pausing: 31
        // probes, 30 pauses, 30 times 2 s making the 60 seconds in the message. The task still
        // answers 0, since its result is that of the backup job.
        EXPECT_EQ(pauses, 30);
        EXPECT_TRUE(monitor->HasLine("Error - The Quorvel/net database could not be reached within 60 seconds after "
                                     "the Backup job. Check the database service (" +
                                     TheServerSettings().GetMSSQLQVDBSvcName() + ")."));
    }
    {
        BakServiceControlScope scope(std::make_shared<BakServiceControl>(true));
        pauses = 0;
        // The file comes back during the third pause, so the fourth probe succeeds and no further
        // pause follows. The count is set to zero first because the run before left it at 30.
        clock_->OnSleep([&](std::chrono::milliseconds ms) {
            if (ms == 2000ms && ++pauses == 3) std::filesystem::rename(db + ".away", db);
        });
        monitor->ClearLines();
        EXPECT_EQ(monitor->Thread().DoBackUps(45810.0, false, true, "ann", 0), 0);
        EXPECT_EQ(pauses, 3);
        EXPECT_FALSE(HasTextStarting(monitor->Lines(), "Error - The Quorvel/net database"));
    }
    // The hook holds references to locals of this test, while the clock belongs to the fixture and
    // outlives them. A pause during the clean-up would otherwise run the hook on variables that
    // are gone.
    clock_->OnSleep(nullptr);
}

TEST_F(BackUpTaskTest, BatchOpsOnlySaysItStarted) {
    auto monitor = Monitor(1);
    EXPECT_EQ(monitor->Thread().DoBatchOps(45810.0, false, true, "ann", 0), 0);
    EXPECT_EQ(monitor->Lines().back(), "Starting DoBatchOps...");
}

// ---------------------------------------------------------------------------------------------
// Batch jobs

class BatchJobTest : public BackUpTaskTest {};

// ExecuteTaskFcn hands a runner the thread's own callbacks and a new holder, and leaves the
// caller's callbacks unused. The test keeps what the runner received and tries it out afterwards.
TEST_F(BatchJobTest, ARegisteredRunnerGetsTheThreadsCallbacksAndAHolder) {
    auto monitor = Monitor(1);
    TThreadTimer& thread = monitor->Thread();
    struct Seen {
        std::int32_t id = 0;
        TObject* context = nullptr;
        bool holder = false;
        // A copy of the callback, so that it can be called after the runner has returned and while
        // the thread's state changes.
        TCallBackTerminateFuncType terminated;
    } seen;
    TBatchOpsLibrary library;
    library.Runners[40] = [&](std::int32_t id, TObject* context, std::unique_ptr<TClbkAppLogInfoType> holder,
                              const TCallBackTerminateFuncType& terminated, const TCallBackFuncType& log) {
        seen = {id, context, holder != nullptr, terminated};
        log(nullptr, "runner line");
        return 0;
    };
    library.Runners[41] = [](std::int32_t, TObject*, std::unique_ptr<TClbkAppLogInfoType>,
                             const TCallBackTerminateFuncType&, const TCallBackFuncType&) -> std::int32_t {
        // Stands for a runner that fails. Neither ExecuteTaskFcn nor DoBatchOpsOneUser catches, so
        // the exception has to reach the caller.
        throw Exception("merger failed");
    };
    BakLibraryScope scope(std::move(library));

    TObject context;
    int callerCalls = 0;
    const TCallBackFuncType callerLog = [&](TObject*, const std::string&) { ++callerCalls; };
    // Answers true, so a runner that got this callback instead of the thread's would see itself
    // ended at once. Both caller callbacks count their calls, and the count must stay at zero.
    const TCallBackTerminateFuncType callerTerminated = [&] {
        ++callerCalls;
        return true;
    };
    std::string descrip;
    EXPECT_EQ(thread.ExecuteTaskFcn(40, &context, callerLog, callerTerminated, descrip), 0);
    EXPECT_EQ(descrip, "tSecuritySpinOffGenJob");
    EXPECT_EQ(seen.id, 40);
    EXPECT_EQ(seen.context, &context);
    EXPECT_TRUE(seen.holder);
    // The runner's log line arrives among the monitor's lines, which shows that the callback it
    // was given is the thread's status output.
    EXPECT_TRUE(monitor->HasLine("runner line"));
    // The thread's own test: a pause is no termination, a stop is.
    ASSERT_TRUE(seen.terminated);
    EXPECT_FALSE(seen.terminated());
    thread.SetSuspended(true);
    EXPECT_FALSE(seen.terminated());
    thread.Terminate();
    EXPECT_TRUE(seen.terminated());
    EXPECT_EQ(callerCalls, 0);

    EXPECT_THROW(thread.DoBatchOpsOneUser(41, &context, callerLog, callerTerminated), Exception);
    // Job numbers without a runner, in the library or built in. The answer is -1, but the
    // description is filled all the same because ExecuteTaskFcn sets it before it looks for the
    // runner.
    for (std::int32_t kind : {0, 27, 34, 46}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(thread.ExecuteTaskFcn(kind, &context, callerLog, callerTerminated, descrip), -1);
        EXPECT_EQ(descrip, OrvandelJobName(kind));
    }
}

// Without a job connection there are no lines to read: the end-of-data line is missing.
TEST_F(BatchJobTest, TheStandInWithoutEndOfDataAnswersMinusTheJobId) {
    auto monitor = Monitor(1);
    EXPECT_EQ(monitor->Thread().DoBatchOpsOneUser(36, nullptr, {}, {}), -36);
    EXPECT_TRUE(monitor->HasLine("Starting tTransTrnBlotterJob"));
    EXPECT_TRUE(monitor->HasLine("Error - End of Data message not received for tTransTrnBlotterJob job. Cannot "
                                 "continue."));
}

class BatchJobServiceTest : public BackUpTaskTest {
protected:
    // Flattens the two sections into one map with the section as prefix, so TaskName under Global
    // becomes "Global.TaskName". A line without an equals sign is kept whole as both key and
    // value: find gives npos, and npos + 1 wraps to 0. If a key repeats, the last value stays.
    std::map<std::string, std::string> StatusFile(const std::string& user, std::int32_t job) const {
        std::map<std::string, std::string> values;
        IniFile ini(inst_.AppLogDir() + GetJobStatusFileName(user, job));
        for (const char* section : {"Global", "Details"})
            for (const std::string& kv : ini.ReadSectionValues(section)) {
                const auto eq = kv.find('=');
                values[std::string(section) + "." + kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        return values;
    }
    // Polls because the service writes its log on its own threads, so a line may turn up after the
    // client has its answer.
    bool JobLogEventually(const std::string& text) const {
        return test::WaitUntil([&] { return inst_.JobLogHas(text); });
    }
};

TEST_F(BatchJobServiceTest, TheStandInAnswersFailsAndKeepsTheStatusFile) {
    test::RunningService service;
    // The acknowledgement comes first, then 201 for the failed job. The third line names two
    // accounts, A1 and A2, which is where the record count of 2 in the status file comes from.
    EXPECT_EQ(test::RunJob(service.Port(), {"35", "ann", "A1,A2", "45800", "45801", "0", "IBM", "0", "0", kBakEnd}),
              (Lines{"Orvandel_Status_101", "Orvandel_Status_201"}));
    const std::string failure = "Unable to execute tDistrGenJob Error : Distribution generation is not available in "
                                "this version of the server.";
    EXPECT_TRUE(JobLogEventually("Starting tDistrGenJob"));
    EXPECT_TRUE(JobLogEventually(failure));
    const auto status = StatusFile("ann", 35);
    EXPECT_EQ(status.at("Global.TaskName"), "tDistrGenJob");
    EXPECT_EQ(status.at("Global.TaskRecCount"), "2");
    // Finished says that the job is over, not that it succeeded; the failure itself stands in the
    // details.
    EXPECT_EQ(status.at("Global.TaskStatus"), "Finished");
    // Searches the details by value, so the test doesn't depend on the key under which the message
    // is filed.
    bool detailed = false;
    for (const auto& [key, value] : status) detailed = detailed || (key.starts_with("Details.") && value == failure);
    EXPECT_TRUE(detailed);

    // A user that cannot name a status file fails the job with the reason, answered all the same.
    EXPECT_EQ(test::RunJob(service.Port(), {"44", "../ann", "src", "45800", kBakEnd}),
              (Lines{"Orvandel_Status_101", "Orvandel_Status_201"}));
    EXPECT_TRUE(test::WaitUntil([&] {
        for (const std::string& t : inst_.JobLogTexts())
            if (t.starts_with("Unable to execute tAccountTransfersJob Error : The user name \"../ann\"")) return true;
        return false;
    }));
}

// Two ways to miss the end of the data: too many lines before it, and a connection closed without
// it. In both the job doesn't run, and the log carries the reason.
TEST_F(BatchJobServiceTest, TheStandInWithoutEndOfDataAnswersNothing) {
    test::RunningService service;
    const std::string missing = "Error - End of Data message not received for tRollbackTransactionsJob job. Cannot "
                                "continue.";
    // More lines than any batch job sends.
    Lines endless{"39", "ann"};
    // The end line is sent, but 70 further lines stand before it. The job gives up reading
    // earlier, so the client gets neither an acknowledgement nor an outcome.
    for (int i = 0; i < 70; ++i) endless.push_back("line " + std::to_string(i));
    endless.push_back(kBakEnd);
    EXPECT_EQ(test::RunJob(service.Port(), endless), Lines{});
    EXPECT_TRUE(JobLogEventually(missing));
    // The user's name was among the lines sent, yet no status file may appear for a job that never
    // began.
    EXPECT_FALSE(std::filesystem::exists(inst_.AppLogDir() + GetJobStatusFileName("ann", 39)));

    // The client goes away before its end-of-data line.
    {
        // A plain client, because the connection must be dropped halfway through a request. Nobody
        // is left to read an answer, so the log is the place to look.
        TcpClient client;
        client.Connect("127.0.0.1", service.Port(), 5s);
        client.WriteLn("42");
        client.WriteLn("bob");
        client.Disconnect();
    }
    EXPECT_TRUE(JobLogEventually("Error - End of Data message not received for tFreezePortfoliosByDateJob job. "
                                 "Cannot continue."));
}

// ---------------------------------------------------------------------------------------------
// Batch-valuation parameters, the schema fix-up and the version value

TEST(BatchValuationParams, PurgePriorValsSetsThePurgeFields) {
    struct Case {
        std::uint8_t purge;
        bool prdType;
        std::int32_t retainDays;
        TDLPeriodType retain;
    };
    // Before each call: purge on, 93 days, quarterly, so "unchanged" shows.
    const Case cases[] = {
        {0, false, 93, TDLPeriodType::dlpQuarterly},  {1, true, 7, TDLPeriodType::dlpWeekly},
        {2, true, 30, TDLPeriodType::dlpMonthly},     {3, true, 1, TDLPeriodType::dlpWeekly},
        {4, true, 1, TDLPeriodType::dlpMonthly},      {5, true, 93, TDLPeriodType::dlpQuarterly},
    };
    // Codes 1 to 4 set both the days and the period: 1 gives 7 days weekly, 2 gives 30 days
    // monthly, and 3 and 4 keep one day, weekly or monthly. Code 0 turns the purge off and code 5
    // turns it on, and both leave the retention as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.purge));
        auto op = CreateOrvandelBatchValuations({});
        // Starts as true so that code 0 has to clear it; a field left alone would otherwise pass
        // unnoticed.
        op->PurgePrdType = true;
        op->PurgeRetainDays = 93;
        op->RetainPrdType = TDLPeriodType::dlpQuarterly;
        // The three numbers besides the purge code differ from each other (2, 3 and 1), so swapped
        // parameters would show in the checks below.
        op->SetAdditionalParams(TDnloadType::DnloadIfNeeded, true, true, true, 2, true, true, c.purge, 3, 1,
                                "IBM, MSFT,T", TMultiValDates::mvd_MonthEnding, false);
        EXPECT_EQ(op->PurgePrdType, c.prdType);
        EXPECT_EQ(op->PurgeRetainDays, c.retainDays);
        EXPECT_EQ(op->RetainPrdType, c.retain);
        EXPECT_EQ(op->DnloadType, TDnloadType::DnloadIfNeeded);
        EXPECT_TRUE(op->CarryOverPriorPricesOk && op->XferFromBlotter && op->RemoveDups && op->Reconcile &&
                    op->ForceRecalc);
        EXPECT_EQ(op->RecomputeTaxes, 2);
        EXPECT_EQ(op->BondAmortSpec, 3);
        EXPECT_EQ(op->SymbolFixupType, 1);
        EXPECT_EQ(op->FixupSymbols, "IBM, MSFT,T");
        // The text is kept as given, with the blank after the first comma, while the list holds
        // the symbols without it.
        EXPECT_EQ(op->FixupSymbList.ToVector(), (std::vector<std::string>{"IBM", "MSFT", "T"}));
        EXPECT_EQ(op->MultiValDateSpecs, TMultiValDates::mvd_MonthEnding);
        EXPECT_FALSE(op->CheckSkipDupTrns);
    }
}

TEST(DBFixups, SymbolActivationSectionIsAddedWhenMissingOnly) {
    test::TestInstallation inst;
    // There is no fixture here, so the settings are created and freed by hand. The installation
    // comes first because loading the settings needs its files in place.
    CreateServerSettings();
    ASSERT_TRUE(TheServerSettings().LoadSettings());
    const std::string path = inst.ScriptsDir() + "AutoTask.Ini";
    IniFile(path).EraseSection("SymbolActivation");

    auto fixups = CreateDBFixups(nullptr, 45000.0);
    // A stored fix-up date after the fix-up's own: nothing to do.
    fixups->DoAllQuorvelDBFixup(EncodeDate(2010, 1, 1));
    EXPECT_FALSE(IniFile(path).SectionExists("SymbolActivation"));
    fixups->DoAllQuorvelDBFixup(0.0);
    EXPECT_EQ(IniFile(path).ReadSectionValues("SymbolActivation"),
              (std::vector<std::string>{"TaskPeriod=dlpWeekly", "TaskEnabled=1", "TaskDesc=Set Status of Symbols"}));

    IniFile(path).WriteString("SymbolActivation", "TaskDesc", "Mine");
    IniFile(path).DeleteKey("SymbolActivation", "TaskEnabled");
    // Called directly, past the date check. The section exists, so the changed description stays
    // and the deleted TaskEnabled isn't put back: the fix-up looks at the section as a whole, not
    // at its keys.
    fixups->DoVer2008_0424QuorvelOrvandelFixup();
    EXPECT_EQ(IniFile(path).ReadSectionValues("SymbolActivation"),
              (std::vector<std::string>{"TaskPeriod=dlpWeekly", "TaskDesc=Mine"}));
    FreeServerSettings();
}

TEST(CurrentVersionValue, WrittenAndReadBack) {
    test::TestInstallation inst;
    // The return value is true for failure, so false here means that the value was written.
    EXPECT_FALSE(WriteCurrentVersionRegValue("LastFixupDate", "45810"));
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel\\CurrentVersion"));
    EXPECT_EQ(reg.ReadString("LastFixupDate"), "45810");

    // A settings store that cannot be written (a file where its folder should be): not written.
    SetRegistryFileName(inst.RegistryFile() + "/registry.ini");
    EXPECT_TRUE(WriteCurrentVersionRegValue("LastFixupDate", "45811"));
    // The file name is a setting of the whole process, so it is put back for whatever uses the
    // registry next.
    SetRegistryFileName(inst.RegistryFile());
}

// ---------------------------------------------------------------------------------------------
// The control panel

class ControlPanelTest : public BackUpTaskTest {
protected:
    // Gives each test a program of its own: a copy of sleep under another path. Processes are
    // matched by the path of their executable, so the copy counts as the control panel while
    // /bin/sleep itself does not.
    void SetUp() override {
        // Signals act in real time while the grace periods run on the fake clock. At 10
        // microseconds per millisecond, each 100 ms poll gives a signalled child 1 ms to end.
        clock_->SetRealMicrosPerMs(10);
        dir_ = inst_.Root() / "panel";
        std::filesystem::create_directories(dir_);
        program_ = (dir_ / "Velmark").string();
        std::filesystem::copy_file("/bin/sleep", program_);
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        inst_.SetSrvConfig("ControlPanelPath", program_);
    }
    // Ends and reaps the children a test left behind, so none sleeps on after it. EndedBy takes a
    // reaped child off the list, which keeps a process number that may have been given away from
    // being signalled here.
    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A child running the program, in a group of its own unless sameGroup.
    pid_t Spawn(const std::string& program, bool ignoreTerm, bool sameGroup = false) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As leader of its own group the child gets signals through the group. With sameGroup
            // it stays in the test's group and must be signalled alone.
            if (!sameGroup) ::setpgid(0, 0);
            // An ignored signal stays ignored across execv, whereas a handler would be reset, so
            // the program started next really withstands SIGTERM.
            if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
            // The argument 60 keeps the program asleep for a minute, so a child that ends during a
            // test was ended by a signal.
            const char* argv[] = {"Velmark", "60", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        children_.push_back(pid);
        // Searched for by its program: only once it runs it.
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        // Until execv the child still shows the test's own executable and would not be found. Once
        // the path matches, the group and the ignored signal are in place too, as both are set
        // before execv.
        EXPECT_TRUE(test::WaitUntil([&] {
            std::error_code ec;
            return std::filesystem::canonical(exe, ec) == std::filesystem::canonical(program);
        }));
        return pid;
    }
    // The signal that ended the child (reaped), or 0 while it runs.
    int EndedBy(pid_t pid) {
        // WNOHANG keeps this from blocking on a running child. A child that exited by itself gives
        // -1, so it can't be taken for one ended by a signal.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return 0;
        std::erase(children_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

    std::filesystem::path dir_;
    std::string program_;
    std::vector<pid_t> children_;
};

// Three children at once: one that ends at SIGTERM, one that ignores it and one that runs another
// program and must be left alone.
TEST_F(ControlPanelTest, TermEndsThePanelAndKillFollowsAfterFiveSeconds) {
    auto monitor = Monitor(1);
    const pid_t honours = Spawn(program_, false);
    const pid_t ignores = Spawn(program_, true);
    const pid_t other = Spawn("/bin/sleep", false);
    const std::int64_t before = clock_->TickMs();
    EXPECT_TRUE(monitor->Thread().FindAndKillVelmark());
    // The child that ignores SIGTERM keeps the first wait going for its full length, 50 polls of
    // 100 ms, before SIGKILL is sent.
    EXPECT_GE(clock_->TickMs() - before, 5000);
    EXPECT_EQ(EndedBy(honours), SIGTERM);
    EXPECT_EQ(EndedBy(ignores), SIGKILL);
    EXPECT_EQ(EndedBy(other), 0);
    // The message names one process: the child that ended at SIGTERM was taken off the list during
    // the first wait, before the list for the forced end was made.
    EXPECT_TRUE(monitor->HasLine("Ended the control panel process(es) " + std::to_string(ignores) +
                                 " by force after 5 seconds."));
}

TEST_F(ControlPanelTest, APanelThatEndsAtTermNeedsNoForce) {
    auto monitor = Monitor(1);
    // In this test's own group: only the process itself is signalled, never the group.
    const pid_t sameGroup = Spawn(program_, false, true);
    const std::int64_t before = clock_->TickMs();
    EXPECT_TRUE(monitor->Thread().FindAndKillVelmark());
    // The wait stops at the first poll that finds the process ended, so the grace period isn't
    // used up. The child is a zombie by then, which counts as ended although the test hasn't
    // reaped it.
    EXPECT_LT(clock_->TickMs() - before, 5000);
    EXPECT_EQ(EndedBy(sameGroup), SIGTERM);
    EXPECT_FALSE(HasTextStarting(monitor->Lines(), "Ended the control panel"));
}

// Three ways to have nothing to close: the program exists but doesn't run, no path is configured,
// and the path leads nowhere. Each answers true, and the closing message, written once processes
// are found, must not appear.
TEST_F(ControlPanelTest, NothingToCloseIsDone) {
    auto monitor = Monitor(1);
    const pid_t other = Spawn("/bin/sleep", false);
    EXPECT_TRUE(monitor->Thread().FindAndKillVelmark());
    inst_.SetSrvConfig("ControlPanelPath", "");
    EXPECT_TRUE(monitor->Thread().FindAndKillVelmark());
    inst_.SetSrvConfig("ControlPanelPath", (dir_ / "Missing").string());
    EXPECT_TRUE(monitor->Thread().FindAndKillVelmark());
    EXPECT_EQ(EndedBy(other), 0);
    EXPECT_FALSE(HasTextStarting(monitor->Lines(), "Closing the control panel"));
}

}  // namespace
}  // namespace qv
