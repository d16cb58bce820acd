// The monitor's poll and passes on a fake clock: loading, the daily pass, the day cycle, the Monday
// move, run-now, start times, daylight saving, the task-list lock and the pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "service/TaskThrds.h"
#include "service/testsupport/RecordingJobServer.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::TestInstallation;
using test::TestMonitor;
using test::WaitUntil;

// The fields stand in the order in which FindTaskMethod fills them by aggregate initialization.
// dontRun and okToWrite are neighbouring bools, so swapping them here would still compile and
// quietly exchange the recorded values.
struct MonCall {
    std::string task;
    TDateTime taskTime = 0.0;
    bool dontRun = false;
    bool okToWrite = false;
    std::string user;
    std::int32_t offset = 0;
};

// A gate a task method waits at (really: the other side is a test thread).
class MonGate {
public:
    // The gate stays open once opened, so a Pass that comes later returns at once and a second
    // Open does no harm.
    void Open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mu_);
        // The predicate covers an Open that came before the wait as well as spurious wakeups.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The monitor with task methods that record their calls and then record their status as every real
// task method does; the method names are the real ones.
class MonRecordingThread : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    // The thread is ended here and not left to the base destructor, because a running task method
    // still uses mu_, calls_, results_ and OnRun, which are gone by the time the base is
    // destroyed.
    ~MonRecordingThread() override {
        Terminate();
        WaitFor();
    }
    using TThreadTimer::Poll;

    // Returns a copy taken under the lock, so a test can walk the calls while the monitor thread
    // records another.
    std::vector<MonCall> Calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<MonCall> CallsOf(const std::string& task) const {
        std::vector<MonCall> of;
        for (const MonCall& c : Calls())
            if (c.task == task) of.push_back(c);
        return of;
    }
    // Result 0 stands for success, and a task without an entry succeeds. Anything else makes Run
    // record a failed attempt and becomes the error code the monitor reports.
    void SetResult(const std::string& task, std::uint8_t result) {
        std::lock_guard lock(mu_);
        results_[task] = result;
    }
    // Runs inside the task method, before its status is recorded. Set before the thread starts.
    std::function<void(const std::string&)> OnRun;
    // The pass's task-list lock, seen from another thread.
    bool TaskListBusy() {
        // Must be asked from a thread other than the one running the pass. The pass takes this
        // lock again inside Run, so the owner's own try_lock would succeed and report the list as
        // free.
        if (!tasks_mu_.try_lock()) return true;
        tasks_mu_.unlock();
        return false;
    }

protected:
    TTaskExecuteFuncType FindTaskMethod(const std::string& name) override {
        // The base class still decides which names have a method. An unknown name gives an empty
        // function, which is how a section such as AutoReports comes to be skipped at loading.
        if (!TThreadTimer::FindTaskMethod(name)) return {};
        // The name is captured by value because the returned function outlives the reference
        // passed in.
        return [this, name](TDateTime time, bool dontRun, bool okToWrite, const std::string& user,
                            std::int32_t offset) { return Run({name, time, dontRun, okToWrite, user, offset}); };
    }

private:
    // Stands in for a task method: it notes the call, lets the test act through OnRun, then
    // records the status. The status comes last, so a test that holds the task in OnRun sees it as
    // still running.
    std::uint8_t Run(const MonCall& call) {
        std::uint8_t result = 0;
        {
            // mu_ is released before OnRun. A task waiting at the gate would otherwise block each
            // test call to Calls or SetResult.
            std::lock_guard lock(mu_);
            calls_.push_back(call);
            if (auto it = results_.find(call.task); it != results_.end()) result = it->second;
        }
        if (OnRun) OnRun(call.task);
        // Only a success raises the done count. The gap between attempts and done attempts is what
        // later suppresses a task that keeps failing.
        if (result == 0) IncTaskAttemptDoneCount(call.task);
        std::int32_t order = 0;
        {
            // The pass already holds tasks_mu_ on this thread while a task runs, so this works
            // only with a lock that its owner may take again.
            std::lock_guard lock(tasks_mu_);
            order = FindTask(call.task)->TaskOrderNo;
        }
        // okToWrite comes before dontRun here, the reverse of the task method's own parameter
        // order.
        UpdateAutoTaskStatus(call.task, result == 0, order, call.okToWrite, call.dontRun, call.taskTime);
        return result;
    }

    mutable std::mutex mu_;
    std::vector<MonCall> calls_;
    std::map<std::string, std::uint8_t> results_;
};

// Tests change single settings by searching for the exact texts 00:01:00, 7:50 PM and
// OrvandelEnabled=1. If one of them is reworded here, find returns npos and replace throws.
const std::string kMonGlobal =
    "[Global]\nPOLL_INTERVAL=00:01:00\nOrvandelEnabled=1\nAutoTasksTime=7:50 PM\n";
// The section ends with a line break and no blank section after it, so tests can append further
// keys to BackUps by adding text directly behind it.
const std::string kMonBackUps = "[BackUps]\nTaskEnabled=1\nTaskDesc=Database Backups\nTaskPeriod=dlpEveryDay\n";

std::string MonShortDate(TDateTime date) { return FormatDateTime(GetShortDateFormat(), date); }

// Builds the line the monitor logs for each schedule check. The time stops at minutes, so 10:00:05
// and 10:00:35 give the same text, and a test that must tell them apart has to count lines too.
std::string MonChecking(TDateTime at) {
    return "Checking for scheduled jobs with Current date:time = " + MonShortDate(at) + ":" +
           FormatDateTime("hh:mm AMPM", at) + " Date& Time ShortFormats = " + GetShortDateFormat() + " " +
           GetShortTimeFormatText();
}

int MonCountStarting(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The reason is passed with its full stop, since it ends the logged sentence.
std::string MonAlert(const std::string& task, const std::string& why) {
    return "Alert : Scheduled Task \"" + task + "\" will not be executed today as " + why;
}

// A test installation with its own AutoTask.Ini and a recording monitor on a fake clock, driven by
// calling Poll; the monitor's own job server is a recording one.
class MonitorTest : public ::testing::Test {
protected:
    // Opened before the members go. Destroying mon_ waits for its thread, and a task still
    // standing at the gate would make that wait endless.
    ~MonitorTest() override { gate_.Open(); }

    // Replaces the monitor with a new one on the given ini text. The clock and the file come first
    // because the monitor may load its tasks while it is being made. With load false the test does
    // the loading itself.
    void Make(const std::string& ini, TDateTime start, bool load = true) {
        clock_->Set(start);
        std::ofstream(inst_.ScriptsDir() + "AutoTask.Ini", std::ios::trunc) << ini;
        mon_ = std::make_unique<TestMonitor>(
            inst_, load,
            [](TThreadTimerContext c) { return std::make_unique<MonRecordingThread>(std::move(c), false); },
            jobs_.Port());
    }
    // The reference is good only until the next Make or reset of mon_.
    MonRecordingThread& T() { return mon_->ThreadAs<MonRecordingThread>(); }
    // Opens the file anew each time, so it sees what is on disk. The default text tells a missing
    // key from an empty one.
    std::string Ini(const std::string& section, const std::string& key) {
        return IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ReadString(section, key, "<none>");
    }
    // Polls every step for the span; each job sent to the own job server stands for a job-log move
    // that succeeded unless moves fail.
    void RunFor(std::chrono::milliseconds span, std::chrono::milliseconds step = 1min) {
        // The clock moves before each poll, so there is no poll at the starting moment:
        // RunFor(2min) from 19:49 polls at about 19:50 and 19:51. A test that needs a poll at the
        // current time calls PollOnce.
        for (std::chrono::milliseconds done{0}; done < span; done += step) {
            clock_->Advance(step);
            PollOnce();
        }
    }
    void PollOnce() {
        T().Poll();
        // A new connection means the monitor has just submitted a move, and setting the flag plays
        // the part of the job reporting success. moves_seen_ advances even while moves fail, so a
        // failed move is not counted as successful once moves_fail_ is cleared.
        if (jobs_.ConnectionCount() > moves_seen_) {
            moves_seen_ = jobs_.ConnectionCount();
            if (!moves_fail_) T().SetNoMoreMoveJobsAppLog(true);
        }
    }
    // BackUps daily at autoTime, polled every minute from start to the last poll before 02:00.
    void RunToTwoAM(const std::string& autoTime, TDateTime start) {
        std::string ini = kMonGlobal + kMonBackUps;
        ini.replace(ini.find("7:50 PM"), 7, autoTime);
        Make(ini, start);
        // Stops one step short of 02:00. With the clock five seconds past the minute, the last
        // poll is at 01:59:05, since adding another minute would give 02:00:05.
        const TDateTime two = DateOf(start) + EncodeTime(2, 0, 0, 0);
        while (Wall() + kOneMinute < two) RunFor(1min);
    }
    // The minute up to 02:00 passes, the wall clock is put forward or back by shift, and one poll.
    void ClocksChangeAtTwo(TDateTime shift) {
        // Advance moves the tick and the wall clock together, then only the wall clock jumps. The
        // monitor thus sees one ordinary minute of elapsed time while the time of day changes by
        // an hour more or less.
        clock_->Advance(1min);
        SetWall(Wall() + shift);
        PollOnce();
    }
    // Moves the wall clock only; the monotonic tick goes on.
    void SetWall(TDateTime wall) { clock_->Set(wall); }
    TDateTime Wall() const { return clock_->Now(); }

    TestInstallation inst_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    test::ScopedClock scoped_{clock_};
    RecordingJobServer jobs_;
    MonGate gate_;
    // Declared after the installation, clock, job server and gate, so it is destroyed before them
    // and its thread cannot outlive what it uses.
    std::unique_ptr<TestMonitor> mon_;
    std::size_t moves_seen_ = 0;
    bool moves_fail_ = false;
};

// ---- loading

TEST_F(MonitorTest, LoadingSkipsASectionWithoutAMethodAndStopsAtASectionWithoutKeys) {
    // AutoReports has no method and is passed over, so loading goes on to CustodianImports. Empty
    // has no keys and ends the loading, so BatchValuations is never reached although it is well
    // formed.
    Make(kMonGlobal + kMonBackUps + "[AutoReports]\nMaxRptEmailsPerHr=120\n" +
             "[CustodianImports]\nTaskDesc=Imports\n[Empty]\n[BatchValuations]\nTaskDesc=Valuations\n",
         EncodeDateTime(2025, 3, 4, 10, 0, 0, 0), false);
    T().AddStartTime("AutoTasksTime", "7:50 PM");
    // False tells that loading stopped early; the tasks read up to that point are kept.
    EXPECT_FALSE(T().DoLoadAutoTasks());
    std::vector<std::string> names;
    for (const auto& s : T().GetTaskStates()) names.push_back(s.TaskName);
    EXPECT_EQ(names, (std::vector<std::string>{"BackUps", "CustodianImports"}));
    EXPECT_TRUE(mon_->HasLine("Loading Scheduled Tasks, skipped Task : AutoReports as MethodAddress is invalid or "
                              "not found."));
    EXPECT_TRUE(mon_->HasLine("Loading All Scheduled Tasks, MethodAddress for Task : AutoReports is 0"));
}

struct MonAttemptCase {
    int attempts;
    int done;
    bool suppressed;
};

class MonitorAttemptTest : public MonitorTest, public ::testing::WithParamInterface<MonAttemptCase> {};

TEST_P(MonitorAttemptTest, ThreeFailuresInARowSuppressTheTaskAtTheDailyPass) {
    const MonAttemptCase& c = GetParam();
    const TDateTime day = EncodeDate(2025, 3, 4);
    // The added keys continue the BackUps section. The last date is today, so the stored counts
    // belong to this day, and IsTaskDoneOk=0 keeps the task from counting as done.
    Make(kMonGlobal + kMonBackUps + "LastTaskDate=" + DateToSerialStr(day) + "\nIsTaskDoneOk=0\nTaskAttemptCount=" +
             std::to_string(c.attempts) + "\nTaskAttemptDoneCount=" + std::to_string(c.done) + "\n",
         day + EncodeTime(19, 49, 0, 0));
    // The suppression is already decided at loading, before the first poll.
    EXPECT_EQ(T().GetTaskStates().at(0).DontRunTaskAgainToday, c.suppressed);
    EXPECT_TRUE(mon_->HasLine("  Loading All Scheduled Tasks, TaskAttemptCount for Database Backups is " +
                              std::to_string(c.attempts)));
    // Two polls from 19:49 carry the clock past the 7:50 PM pass.
    RunFor(2min);
    EXPECT_EQ(T().Calls().size(), c.suppressed ? 0u : 1u);
    EXPECT_EQ(mon_->HasLine(MonAlert("BackUps", "DontRunTaskAgainToday is True.")), c.suppressed);
}

// What counts is attempts less done attempts: 3-0 and 5-2 leave three failures and suppress the
// task, while 3-3 leaves none and 2-0 leaves two, so both of those still run.
INSTANTIATE_TEST_SUITE_P(Counts, MonitorAttemptTest,
                         ::testing::Values(MonAttemptCase{3, 0, true}, MonAttemptCase{3, 3, false},
                                           MonAttemptCase{5, 2, true}, MonAttemptCase{2, 0, false}));

struct MonLastDateCase {
    const char* name;
    std::function<std::string(TDateTime)> text;
    bool doneToday;
};

TEST_F(MonitorTest, LastTaskDateIsADaySerialOrAShortDateText) {
    // 45678 is Tuesday 21 January 2025.
    const TDateTime day = 45678.0;
    const MonLastDateCase cases[] = {
        {"serial", [](TDateTime d) { return DateToSerialStr(d); }, true},
        {"short date", [](TDateTime d) { return MonShortDate(d); }, true},
        {"yesterday's short date", [](TDateTime d) { return MonShortDate(d - 1); }, false},
    };
    for (const MonLastDateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old monitor must be gone before Make rewrites the ini file it was using.
        mon_.reset();
        Make(kMonGlobal + kMonBackUps + "LastTaskDate=" + c.text(day) + "\nIsTaskDoneOk=1\n",
             day + EncodeTime(12, 0, 0, 0));
        const auto state = T().GetTaskStates().at(0);
        // Yesterday's text must come out as day - 1. That shows the date was read and found to be
        // old, not rejected as unreadable.
        EXPECT_EQ(state.FLastDoneDate, c.doneToday ? day : day - 1);
        EXPECT_EQ(state.TaskExecutedToday, c.doneToday);
    }
}

// ---- the daily pass

TEST_F(MonitorTest, DailyPassRunsOnceAtOrAfterItsTimeWithTheScheduledArguments) {
    const TDateTime tuesday = EncodeDate(2025, 3, 4);
    Make(kMonGlobal + kMonBackUps + "ApplyOffset=1\nOffSetDays=2\n", tuesday + EncodeTime(19, 45, 0, 0));
    // The fourth poll is at 19:49:05, still before the pass.
    RunFor(4min);
    EXPECT_TRUE(T().Calls().empty());
    RunFor(1min);  // 19:50:05
    ASSERT_EQ(T().Calls().size(), 1u);
    const MonCall call = T().Calls()[0];
    // The task gets the date at midnight, not the moment of the pass.
    EXPECT_EQ(call.taskTime, tuesday);
    EXPECT_FALSE(call.dontRun);
    EXPECT_TRUE(call.okToWrite);
    EXPECT_EQ(call.user, "AUTOORVANDEL");
    EXPECT_EQ(call.offset, 2);
    EXPECT_TRUE(mon_->HasLine("Set new task Date : " + FormatUserDate(tuesday)));
    EXPECT_EQ(Ini("BackUps", "LastTaskDate"), DateToSerialStr(tuesday));
    EXPECT_EQ(Ini("BackUps", "IsTaskDoneOk"), "1");
    EXPECT_EQ(Ini("BackUps", "TaskAttemptCount"), "1");
    EXPECT_EQ(Ini("BackUps", "TaskAttemptDoneCount"), "1");
    EXPECT_EQ(T().GetReturnValue(), kNoTaskRunning);
    RunFor(4h);  // to 23:50: not again that day
    EXPECT_EQ(T().Calls().size(), 1u);
    EXPECT_EQ(mon_->CountLine("Set new task Date : " + FormatUserDate(tuesday)), 1);
}

TEST_F(MonitorTest, AStartAfterTheTimeRunsAtTheFirstPollAndSkipsTheTasksDoneToday) {
    const TDateTime day = 45678.0;
    Make(kMonGlobal + kMonBackUps + "LastTaskDate=45678\nIsTaskDoneOk=1\n" +
             "[CustodianImports]\nTaskEnabled=1\nTaskDesc=Imports\nTaskPeriod=dlpEveryDay\n",
         day + EncodeTime(22, 0, 0, 0));
    // The clock has not moved since the start, so this is the first poll at 22:00. The 7:50 PM
    // pass is overdue and is made up at once.
    PollOnce();
    EXPECT_TRUE(mon_->HasLine(MonAlert("BackUps", "AAutoTaskExecutedToday is True.")));
    ASSERT_EQ(T().Calls().size(), 1u);
    EXPECT_EQ(T().Calls()[0].task, "CustodianImports");
}

TEST_F(MonitorTest, AWeekRunsEachTaskByItsPeriodAndMovesTheJobLogOncePerMonday) {
    // From Sunday 2 March 2025 noon to Monday 10 March noon, polling every ten minutes.
    const TDateTime sunday = EncodeDate(2025, 3, 2);
    std::string ini = kMonGlobal + kMonBackUps +
                      "[SymbolActivation]\nTaskEnabled=1\nTaskDesc=Set Status of Symbols\nTaskPeriod=dlpWeekly\n";
    // The interval is matched to the ten-minute step below, so each step is due for a check.
    ini.replace(ini.find("00:01:00"), 8, "00:10:00");
    Make(ini, sunday + EncodeTime(12, 0, 0, 0));
    RunFor(std::chrono::hours(24 * 8), 10min);

    std::vector<TDateTime> backupDays;
    for (const MonCall& c : T().CallsOf("BackUps")) backupDays.push_back(c.taskTime);
    std::vector<TDateTime> expected;
    // The span holds eight passes, Sunday 2 to Sunday 9. The final Monday ends at noon, before the
    // pass, but still brings the second job-log move.
    for (int d = 0; d < 8; ++d) expected.push_back(sunday + d);
    EXPECT_EQ(backupDays, expected);
    const auto symbols = T().CallsOf("SymbolActivation");
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].taskTime, EncodeDate(2025, 3, 7));  // Friday
    // Not due on the other seven days, the Saturday among them.
    EXPECT_EQ(mon_->CountLine(MonAlert("SymbolActivation", "IsPeriodOkToContinue is False.")), 7);

    ASSERT_EQ(jobs_.ConnectionCount(), 2u);  // Monday 3 and Monday 10
    EXPECT_EQ(jobs_.Received(0), (std::vector<std::string>{"12", "QVJobsLog.txt", "Orvandel_Status_100"}));
    EXPECT_EQ(mon_->CountLine("Submitting Move Quorvel/net QVOrvandel Apps Job Log job now for : QVJobsLog.txt"), 2);
}

TEST_F(MonitorTest, AJobLogMoveThatFailsIsSubmittedAgainAtTheNextPoll) {
    Make(kMonGlobal + kMonBackUps, EncodeDateTime(2025, 3, 3, 9, 0, 0, 0));  // a Monday
    moves_fail_ = true;
    PollOnce();
    RunFor(2min);
    // One submission at 09:00 and one at each of the next two polls.
    EXPECT_EQ(jobs_.ConnectionCount(), 3u);
    moves_fail_ = false;
    RunFor(3min);
    // The fourth submission succeeds at the first of these three polls, and the other two send
    // nothing.
    EXPECT_EQ(jobs_.ConnectionCount(), 4u);
}

TEST_F(MonitorTest, AJobLogMoveTheServerDoesNotTakeIsLoggedAndSubmittedAgain) {
    jobs_.SetScript({RecordingJobServer::Line("Orvandel_Status_102")});
    Make(kMonGlobal + kMonBackUps, EncodeDateTime(2025, 3, 3, 9, 0, 0, 0));  // a Monday
    // The server does get a connection here, so without this PollOnce would mark the move as done
    // and there would be no second attempt.
    moves_fail_ = true;
    PollOnce();
    RunFor(1min);
    EXPECT_EQ(jobs_.ConnectionCount(), 2u);
    EXPECT_EQ(mon_->CountLine("The Move Quorvel/net QVOrvandel Apps Job Log job could not be handed to the job "
                              "server: the job server did not acknowledge the job. Check that the service is "
                              "running and listening on its job port."),
              2);
}

TEST_F(MonitorTest, ANewDayResetsTheTaskStatusAndRotatesTheMonitorLog) {
    const TDateTime tuesday = EncodeDate(2025, 3, 4);
    Make(kMonGlobal + kMonBackUps, tuesday + EncodeTime(19, 49, 0, 0));
    RunFor(2min);
    ASSERT_EQ(T().Calls().size(), 1u);
    ASSERT_EQ(Ini("BackUps", "IsTaskDoneOk"), "1");
    std::ofstream(inst_.LogDir() + "QVOrvandelLog.txt", std::ios::app) << "Tuesday's line\n";

    // Midnight at the start of Wednesday; the poll that notices the new day comes a minute later.
    SetWall(tuesday + 1);
    RunFor(1min);
    const auto state = T().GetTaskStates().at(0);
    EXPECT_FALSE(state.TaskExecutedToday);
    EXPECT_EQ(state.TaskAttemptCount, 0);
    EXPECT_EQ(state.TaskAttemptDoneCount, 0);
    // The keys are removed, not set to zero.
    for (const char* key : {"LastTaskDate", "IsTaskDoneOk", "TaskAttemptCount", "TaskAttemptDoneCount"})
        EXPECT_EQ(Ini("BackUps", key), "<none>") << key;
    EXPECT_TRUE(mon_->HasLine("Resetting last done status for Task :BackUps"));
    EXPECT_EQ(ReadFileBytes(inst_.LogDir() + "Prev_QVOrvandelLog.txt"),
              "***** Quorvel/net QVOrvandel Log - Will be moved everyday ****\nTuesday's line\n");
    EXPECT_EQ(ReadFileBytes(inst_.LogDir() + "QVOrvandelLog.txt"), "");

    // Wednesday's pass runs again; a rotation asked for by a job happens at the next poll.
    RunFor(20h);
    EXPECT_EQ(T().Calls().size(), 2u);
    std::ofstream(inst_.LogDir() + "QVOrvandelLog.txt", std::ios::app) << "Wednesday's line\n";
    T().SetClearOrvandelLogNow(true);
    RunFor(1min);
    // The earlier Prev file is replaced, not added to. The header line is missing because the
    // first rotation left the log empty.
    EXPECT_EQ(ReadFileBytes(inst_.LogDir() + "Prev_QVOrvandelLog.txt"), "Wednesday's line\n");
    EXPECT_FALSE(T().ClearOrvandelLogNow());
}

// ---- the poll interval

struct MonIntervalCase {
    const char* text;
    std::chrono::milliseconds interval;
    bool warned;
};

TEST_F(MonitorTest, PollIntervalRunsOnTheTickAndFallsBackToAMinute) {
    for (const MonIntervalCase& c : {MonIntervalCase{"00:10:00", 10min, false}, MonIntervalCase{"0:00:30", 30s, false},
                                     MonIntervalCase{"often", 1min, true}, MonIntervalCase{"00:00:00", 1min, true}}) {
        SCOPED_TRACE(c.text);
        mon_.reset();
        std::string ini = kMonGlobal;
        ini.replace(ini.find("00:01:00"), 8, c.text);
        Make(ini, EncodeDateTime(2025, 3, 4, 10, 0, 0, 0));
        const TDateTime first = Wall();
        PollOnce();
        EXPECT_TRUE(mon_->HasLine(MonChecking(first)));
        // One millisecond short of the interval, this poll must not check the schedule; the next
        // one must. Three polls therefore give two checks.
        clock_->Advance(c.interval - 1ms);
        PollOnce();
        clock_->Advance(1ms);
        const TDateTime second = Wall();
        PollOnce();
        EXPECT_EQ(MonCountStarting(mon_->Lines(), "Checking for scheduled jobs"), 2);
        EXPECT_TRUE(mon_->HasLine(MonChecking(second)));
        // Unreadable text and a zero interval both fall back to one minute with a single warning.
        EXPECT_EQ(MonCountStarting(mon_->Lines(), "Warning - POLL_INTERVAL"), c.warned ? 1 : 0);
    }
}

// ---- run-now

struct MonRunNowCase {
    const char* name;
    bool runAll;
    bool dontRunAgain;
    bool keysWritten;
    const char* alertAtTheDailyPass;
};

class MonitorRunNowTest : public MonitorTest, public ::testing::WithParamInterface<MonRunNowCase> {};

TEST_P(MonitorRunNowTest, RecordsOrClearsTheStatusAndSuppressesByTheFlag) {
    const MonRunNowCase& c = GetParam();
    const TDateTime day = EncodeDate(2025, 3, 4);
    Make(kMonGlobal + kMonBackUps + "[CustodianImports]\nTaskEnabled=0\nTaskDesc=Imports\nTaskPeriod=dlpEveryDay\n",
         day + EncodeTime(10, 0, 0, 0));
    if (c.runAll) {
        // As the run-all job does it.
        T().ResetAllTasksStatus(false, c.dontRunAgain, "alice");
        T().SetRunAllAutoTasksNow(true);
        T().SetDontRunAgainToday(c.dontRunAgain);
    } else {
        // The name is given in lower case on purpose: the lookup must find BackUps regardless of
        // case.
        T().DoSetRunAutoTaskNow("backups", true);
        T().DoSetRunningUserName("BackUps", "alice");
        T().DoSetDontRunTaskAgainToday("BackUps", c.dontRunAgain);
    }
    PollOnce();
    ASSERT_EQ(T().Calls().size(), 1u);  // the disabled task is left out of a run-all
    const MonCall call = T().Calls()[0];
    EXPECT_EQ(call.task, "BackUps");
    EXPECT_EQ(call.taskTime, day);
    EXPECT_EQ(call.dontRun, c.dontRunAgain);
    // A run with the not-again flag leaves the ini keys alone, so it is the flag in memory that
    // holds back the daily pass.
    EXPECT_EQ(call.okToWrite, !c.dontRunAgain);
    EXPECT_EQ(call.user, "alice");
    EXPECT_TRUE(mon_->HasLine("Task : Database Backups executed successfully."));
    EXPECT_EQ(Ini("BackUps", "IsTaskDoneOk"), c.keysWritten ? "1" : "<none>");
    EXPECT_EQ(Ini("BackUps", "LastTaskDate"), c.keysWritten ? DateToSerialStr(day) : "<none>");
    const auto state = T().GetTaskStates().at(0);
    EXPECT_FALSE(state.RunAutoTaskNow);
    EXPECT_EQ(state.DontRunTaskAgainToday, c.dontRunAgain);
    // The whole day is marked as done only by a run-all that also asked for no further run.
    EXPECT_EQ(T().TasksExecutedToday(), c.runAll && c.dontRunAgain);
    EXPECT_FALSE(T().RunAllAutoTasksNow());
    // The run-now flags are used up by the poll, and DontRunAgainToday is true afterwards in all
    // four cases.
    EXPECT_TRUE(T().DontRunAgainToday());

    // The daily pass skips it either way: done today, or not to run again today.
    SetWall(day + EncodeTime(19, 55, 0, 0));
    RunFor(2min);
    EXPECT_EQ(T().Calls().size(), 1u);
    EXPECT_TRUE(mon_->HasLine(MonAlert("BackUps", c.alertAtTheDailyPass))) << c.alertAtTheDailyPass;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MonitorRunNowTest,
    ::testing::Values(MonRunNowCase{"OneTask", false, false, true, "AAutoTaskExecutedToday is True."},
                      MonRunNowCase{"OneTaskNotAgain", false, true, false, "DontRunTaskAgainToday is True."},
                      MonRunNowCase{"All", true, false, true, "AAutoTaskExecutedToday is True."},
                      MonRunNowCase{"AllNotAgain", true, true, false, "DontRunTaskAgainToday is True."}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(MonitorTest, RunNowReportsAFailedTaskAndRunsWhileTheTimerIsOff) {
    std::string ini = kMonGlobal + kMonBackUps;
    ini.replace(ini.find("OrvandelEnabled=1"), 17, "OrvandelEnabled=0");
    Make(ini, EncodeDateTime(2025, 3, 4, 10, 0, 0, 0));
    // A nonzero result makes Run record a failure, which shows in the error line and in
    // IsTaskDoneOk being 0. The attempt still counts.
    T().SetResult("BackUps", 3);
    T().DoSetRunAutoTaskNow("BackUps", true);
    T().DoSetDontRunTaskAgainToday("BackUps", false);
    PollOnce();
    EXPECT_EQ(T().Calls().size(), 1u);
    EXPECT_TRUE(mon_->HasLine("Unable to execute Task : Database Backups. Error Code :3"));
    EXPECT_EQ(Ini("BackUps", "IsTaskDoneOk"), "0");
    EXPECT_EQ(T().GetTaskStates().at(0).TaskAttemptCount, 1);
    // With OrvandelEnabled=0 no schedule check is logged, though the run-now above was carried
    // out.
    for (const std::string& l : mon_->Lines()) EXPECT_FALSE(l.starts_with("Checking for scheduled jobs")) << l;
}

// ---- start times

TEST_F(MonitorTest, AStartTimeThatDoesNotReadNeverFiresAndLeavesRunNowWorking) {
    std::string ini = kMonGlobal + kMonBackUps;
    ini.replace(ini.find("7:50 PM"), 7, "late");
    const TDateTime day = EncodeDate(2025, 3, 4);
    Make(ini, day + EncodeTime(0, 5, 0, 0));
    // Runs from 00:05 to 23:05, past the usual pass time and without crossing into a new day.
    RunFor(23h, 5min);
    EXPECT_TRUE(T().Calls().empty());
    for (const std::string& l : mon_->Lines()) EXPECT_FALSE(l.starts_with("Set new task Date")) << l;
    T().DoSetRunAutoTaskNow("BackUps", true);
    RunFor(5min, 5min);
    EXPECT_EQ(T().Calls().size(), 1u);

    // A new text that does not read is refused and the entry stays as it was.
    inst_.SetAutoTask("Global", "AutoTasksTime", "25:99 XM");
    T().RefreshStartTime("Global", "AutoTasksTime", 1);
    EXPECT_TRUE(mon_->HasLine("Unable to Set new task to Time : 25:99 XM"));
    EXPECT_EQ(T().GetStartTime(1).FString, "late");
}

// ---- daylight saving

TEST_F(MonitorTest, ATimeInTheHourSkippedInSpringFiresAtTheFirstPollAfterIt) {
    const TDateTime sunday = EncodeDate(2025, 3, 9);
    RunToTwoAM("2:30 AM", sunday + EncodeTime(1, 50, 0, 0));
    EXPECT_TRUE(T().Calls().empty());
    // 2:30 does not occur on this day's clock. The poll at 03:00:05 is the first one later than it
    // and makes the pass.
    ClocksChangeAtTwo(kOneHour);  // 02:00 is 03:00
    ASSERT_EQ(T().Calls().size(), 1u);
    EXPECT_TRUE(mon_->HasLine(MonChecking(sunday + EncodeTime(3, 0, 5, 0))));
    EXPECT_EQ(T().Calls()[0].taskTime, sunday);
    RunFor(20h, 10min);
    EXPECT_EQ(T().Calls().size(), 1u);
}

TEST_F(MonitorTest, TheHourRepeatedInAutumnKeepsPollingAndDoesNotRunThePassTwice) {
    const TDateTime sunday = EncodeDate(2025, 11, 2);
    RunToTwoAM("1:30 AM", sunday + EncodeTime(1, 20, 0, 0));
    ASSERT_EQ(T().Calls().size(), 1u);
    // Drops the lines of the first 1 o'clock hour, so the counts below cover only the repeated
    // one.
    mon_->ClearLines();
    ClocksChangeAtTwo(-kOneHour);  // 02:00 is 01:00 again
    RunFor(59min);
    // One poll at 01:00:05 and 59 more up to 01:59:05. The interval is measured on the tick;
    // measured on the wall clock, the step back would hold up the checks for an hour.
    EXPECT_EQ(MonCountStarting(mon_->Lines(), "Checking for scheduled jobs"), 60);
    EXPECT_TRUE(mon_->HasLine(MonChecking(sunday + EncodeTime(1, 30, 5, 0))));
    EXPECT_EQ(MonCountStarting(mon_->Lines(), "Set new task Date"), 0);
    EXPECT_EQ(T().Calls().size(), 1u);
}

// ---- the running thread: the task-list lock and the pause

class MonitorThreadTest : public MonitorTest {
protected:
    void SetUp() override {
        // Put in place before Make, so the monitor comes up on it. Make still sets clock_, which
        // is no longer the clock in force, so the stepping clock gets its start time from its own
        // constructor.
        SetClock(stepping_);
        Make(kMonGlobal + kMonBackUps, EncodeDateTime(2025, 3, 4, 10, 0, 0, 0));
        T().OnRun = [this](const std::string&) { OnRun(); };
    }
    // The thread ends before this fixture's members do.
    void TearDown() override {
        // The gate must open first, because resetting mon_ waits for the thread and the thread may
        // be waiting at the gate.
        gate_.Open();
        mon_.reset();
    }
    // Runs on the monitor thread. running_ tells the test that the task has been reached, and
    // ended_ that it has passed the gate.
    virtual void OnRun() {
        running_ = true;
        gate_.Pass();
        ended_ = true;
    }

    // Starts the thread with a run-now of BackUps; true once its method runs.
    bool StartTheTask() {
        // Set before Resume, so the thread finds the request at its first poll.
        T().DoSetRunAutoTaskNow("BackUps", true);
        T().Resume();
        return WaitUntil([&] { return running_.load(); });
    }

    std::shared_ptr<test::SteppingClock> stepping_ =
        std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 3, 4, 10, 0, 0, 0));
    // Atomic because the monitor thread writes these flags while the test thread reads them.
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
};

TEST_F(MonitorThreadTest, AResetDuringARunningTaskWaitsForTheEndOfThePass) {
    ASSERT_TRUE(StartTheTask());
    EXPECT_TRUE(T().TaskListBusy());
    // While a task runs, the return value is that task's order number; between tasks it is
    // kNoTaskRunning.
    EXPECT_EQ(T().GetReturnValue(), kBackUpsOrder);
    std::atomic<bool> resetDone{false};
    std::atomic<bool> taskEndedFirst{false};
    std::thread job([&] {
        T().ResetAllTasksStatus(true, false, "");
        // This is the firm check. The 100ms wait below could also pass because the job thread was
        // slow to start, but ended_ read right after the reset shows which came first.
        taskEndedFirst = ended_.load();
        resetDone = true;
    });
    EXPECT_FALSE(WaitUntil([&] { return resetDone.load(); }, 100ms));
    gate_.Open();
    EXPECT_TRUE(WaitUntil([&] { return resetDone.load(); }));
    job.join();
    EXPECT_TRUE(taskEndedFirst);
    EXPECT_TRUE(WaitUntil([&] { return !T().TaskListBusy(); }));
    // The reset did not make the finished task run a second time.
    EXPECT_EQ(T().Calls().size(), 1u);
}

TEST_F(MonitorThreadTest, APauseParksTheThreadAtTheTopOfItsLoopAndTwoPausesNeedOneContinue) {
    T().Resume();
    ASSERT_TRUE(WaitUntil([&] { return mon_->HasLine("Successfully started Quorvel/net Task Service thread."); }));
    T().SetSuspended(true);
    // The pause is a flag and not a count, so the one SetSuspended(false) below ends both.
    T().SetSuspended(true);
    ASSERT_TRUE(T().WaitForPause(10s));
    EXPECT_TRUE(T().IsPaused());
    // A pause must not look like termination, or a task would give up its work instead of waiting.
    EXPECT_FALSE(T().IsTerminatedOrSuspended());
    EXPECT_FALSE(T().TaskListBusy());
    // A job's change is taken at once while paused, and runs after the continue.
    T().DoSetRunAutoTaskNow("BackUps", true);
    EXPECT_TRUE(T().Calls().empty());
    // Opened ahead of the continue, so the task runs straight through once the thread goes on.
    gate_.Open();
    T().SetSuspended(false);
    EXPECT_TRUE(WaitUntil([&] { return ended_.load(); }));
    EXPECT_FALSE(T().IsPaused());
}

class MonitorEndedThreadTest : public MonitorThreadTest {
protected:
    // The exception leaves the task method and ends the thread, so ended_ is never set and tests
    // watch Finished instead.
    void OnRun() override {
        running_ = true;
        throw Exception("task failed");
    }
};

TEST_F(MonitorEndedThreadTest, AfterTheThreadEndedAnotherThreadsWaitNeverParksInAPause) {
    ASSERT_TRUE(StartTheTask());
    ASSERT_TRUE(WaitUntil([&] { return T().Finished(); }));
    // The thread is joined here, which frees its id for reuse by the job thread below.
    T().WaitFor();
    T().SetSuspended(true);
    // A new thread often gets the ended thread's id: its wait must not count as the monitor's.
    std::atomic<bool> waited{false};
    std::thread job([&] {
        // Must come back while the pause is still set. If this wait were taken for the monitor's
        // own, it would park until the continue.
        T().Wait(1ms);
        waited = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return waited.load(); }));
    // Comes before the join, so a job thread that did park is released and the test fails without
    // hanging.
    T().SetSuspended(false);
    job.join();
    EXPECT_TRUE(T().EndedWithException());
}

class MonitorWaitPauseTest : public MonitorThreadTest {
protected:
    // The task blocks in a wait of the thread (as its job client does), then goes on.
    void OnRun() override {
        {
            TThreadTimer::TWaitScope wait(T());
            running_ = true;
            gate_.Pass();
            // Set while still inside the wait scope. The test can thus tell that the gate was
            // passed but the scope, whose end parks the thread, not yet left.
            woke_ = true;
        }
        sawTerminated_ = T().IsTerminatedOrSuspended();
        ended_ = true;
    }
    std::atomic<bool> woke_{false};
    // Starts as true, so the final check passes only if the task really got as far as storing
    // false.
    std::atomic<bool> sawTerminated_{true};
};

TEST_F(MonitorWaitPauseTest, AThreadInAWaitIsPausedAtOnceAndAWaitThatEndsDuringThePauseParks) {
    ASSERT_TRUE(StartTheTask());
    T().SetSuspended(true);
    // The thread is still blocked at the gate, yet it counts as paused because it stands in a wait
    // scope and cannot touch the work until that scope ends.
    EXPECT_TRUE(T().IsPaused());
    EXPECT_FALSE(T().IsTerminatedOrSuspended());
    gate_.Open();
    ASSERT_TRUE(WaitUntil([&] { return woke_.load(); }));
    // The gate is open and the wait is over, but the task does not go on: leaving the scope parks
    // it until the continue.
    EXPECT_FALSE(WaitUntil([&] { return ended_.load(); }, 100ms));
    EXPECT_TRUE(T().IsPaused());
    T().SetSuspended(false);
    EXPECT_TRUE(WaitUntil([&] { return ended_.load(); }));
    EXPECT_FALSE(sawTerminated_);
    EXPECT_EQ(T().Calls().size(), 1u);
}

}  // namespace
}  // namespace qv
