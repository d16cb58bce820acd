#pragma once
// The monitor thread: keeps the auto-task list, the start times and the scheduler flags that the
// control jobs set, owns the monitor log, and wakes every 175 ms until it is terminated. Pause is
// cooperative: a suspended thread waits at its next wake-up, never inside a lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/FileSystem.h"

namespace qv {

class IniFile;
class TextLogFile;

// ReturnValue while no task method runs (order numbers start at 0).
inline constexpr std::int32_t kNoTaskRunning = -1;

inline constexpr std::string_view kMonitorLogName = "QVOrvandelLog.txt";
inline constexpr std::string_view kJobsLogName = "QVJobsLog.txt";
inline constexpr std::string_view kAutoTaskFileName = "AutoTask.Ini";

// A log file opened for a reader, with the size it had then: a reader sends it up to that size, so
// the lines written meanwhile wait for the next read. Closes the file when it ends.
struct TLogFileContents {
    UniqueFd Fd;
    std::uint64_t Size = 0;
};

// One start-time entry: a time of day ("7:50 PM") and the day it last fired.
class TTimeString : public TObject {
public:
    std::string FString;
    TDateTime FLastDoneDate = 0.0;
};

struct TThreadTimerContext {
    std::string LogFilesPath;     // folder of the monitor log, ending with "/"
    std::string UserScriptsPath;  // folder of AutoTask.Ini, ending with "/"
    TCallBackFuncType UpdateAppLog;  // the service's log sink
};

class TThreadTimer {
public:
    // Created suspended: the thread starts at the first Resume. AReUseLogFile appends to the
    // existing monitor log (a relaunch) instead of starting a new one.
    TThreadTimer(TThreadTimerContext AContext, bool AReUseLogFile);
    virtual ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    // ---- life
    bool GetThreadCreated() const { return FThreadCreated; }
    void Resume();
    void SetSuspended(bool AValue);
    bool GetSuspended() const { return suspended_; }
    void Terminate();
    bool GetTerminated() const { return terminated_; }
    // True once Execute has returned (normally or by an exception).
    bool Finished() const { return finished_; }
    // Waits for the thread to end (returns at once when it never started).
    void WaitFor();
    std::int32_t GetReturnValue() const { return return_value_; }
    void SetReturnValue(std::int32_t AValue) { return_value_ = AValue; }
    // The exception that ended Execute, when one did.
    bool EndedWithException() const { return !fatal_class_.empty(); }
    const std::string& FatalExceptionClass() const { return fatal_class_; }
    const std::string& FatalExceptionMessage() const { return fatal_message_; }
    bool FatalWasException() const { return fatal_is_exception_; }

    // ---- set-up by the service
    void AddStartTime(const std::string& IdentName, const std::string& DefAutoTime);
    bool DoLoadAutoTasks();

    // ---- flags (thread-safe)
    bool TimerEnabled() const { return FTimerEnabled; }
    void SetTimerEnabled(bool AValue) { FTimerEnabled = AValue; }
    bool RunAllAutoTasksNow() const { return FRunAllAutoTasksNow; }
    void SetRunAllAutoTasksNow(bool AValue) { FRunAllAutoTasksNow = AValue; }
    bool DontRunAgainToday() const { return FDontRunAgainToday; }
    void SetDontRunAgainToday(bool AValue) { FDontRunAgainToday = AValue; }
    bool ClearOrvandelLogNow() const { return FClearOrvandelLogNow; }
    void SetClearOrvandelLogNow(bool AValue) { FClearOrvandelLogNow = AValue; }
    bool NoMoreMoveJobsAppLog() const { return FNoMoreMoveJobsAppLog; }
    void SetNoMoreMoveJobsAppLog(bool AValue) { FNoMoreMoveJobsAppLog = AValue; }
    bool TasksExecutedToday() const { return FTasksExecutedToday; }

    // ---- tasks by name (first case-insensitive match; no match changes nothing)
    void DoSetRunAutoTaskNow(const std::string& ATaskName, bool ARunAllAutoTasksNow);
    void DoSetRunningUserName(const std::string& ATaskName, const std::string& ATaskUserName);
    void DoSetDontRunTaskAgainToday(const std::string& ATaskName, bool ADontRunAgainToday);
    void DontRunTaskAgainToday(const std::string& ATaskName, bool OnOff);
    void DoSetTaskExecutedToday(const std::string& ATaskName, bool OnOff);
    std::int32_t ResetAllTasksStatus(bool AResetDateAlso, bool ADontRunTasksAgain, const std::string& ARunningUserName);
    std::int32_t ResetAutoTaskNow(const std::string& ATaskName, bool AResetDateAlso);
    std::int32_t ResetFullOrvandelStatus(const std::string& ARunningUserName);
    // StartTimeIndex counts from 1; another index raises qv::Exception.
    void RefreshStartTime(const std::string& SectionName, const std::string& IdentName, std::int32_t StartTimeIndex);

    // ---- tasks by order number (the relaunch)
    std::string GetAutoTaskName(std::int32_t ATaskOrder) const;
    std::int32_t GetAutoTaskAttemptCount(std::int32_t ATaskOrder) const;
    std::int32_t GetAutoTaskAttemptDoneCount(std::int32_t ATaskOrder) const;
    void SetAutoTaskAttemptCount(std::int32_t ATaskOrder, std::int32_t AValue);
    void SetAutoTaskAttemptDoneCount(std::int32_t ATaskOrder, std::int32_t AValue);

    // A snapshot of the task list, for reports and tests.
    struct TaskState {
        std::string TaskName;
        std::uint8_t TaskOrderNo = 0;
        bool RunAutoTaskNow = false;
        bool DontRunTaskAgainToday = false;
        bool TaskExecutedToday = false;
        std::string RunningUserName;
        std::int32_t TaskAttemptCount = 0;
        std::int32_t TaskAttemptDoneCount = 0;
        TDateTime FLastDoneDate = 0.0;
    };
    std::vector<TaskState> GetTaskStates() const;
    // The start-time entry at StartTimeIndex (from 1); raises qv::Exception outside the list.
    TTimeString GetStartTime(std::int32_t StartTimeIndex) const;

    // ---- logs and jobs
    // Opens a log for reading: only "QVOrvandelLog.txt" and "QVJobsLog.txt" and their "Prev_" copies,
    // always in the log folder whatever folder the name carries; empty means the monitor log. Any
    // other name, and a file that is missing or no regular file (a symbolic link is never followed),
    // raises qv::Exception saying why. The caller creates AContents.
    bool GetLogfileContents(const std::string& ALogFileNAme, TLogFileContents& AContents);
    // Runs the batch runner of a job kind on the job's connection: 0 done, -1 no runner for the
    // kind, -(job id) when the runner found no end-of-data line.
    std::int32_t DoBatchOpsOneUser(std::int32_t AJobId, TObject* AConnection,
                                   const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
    // Ends the control panel so it can be replaced; false when it could not be ended.
    bool FindAndKillVelmark();

    // The thread's log callback and terminate callback.
    void UpdateStat(TObject* ClientReqHandle, const std::string& CommentString);
    bool IsTerminatedOrSuspended() const { return terminated_ || suspended_; }

protected:
    // The monitor loop: wakes every 175 ms until terminated; waits while suspended.
    virtual void Execute();
    // The work of one wake-up.
    virtual void Poll() {}
    // The task method of a section ("Do" + section name); empty when it has none.
    virtual TTaskExecuteFuncType FindTaskMethod(const std::string& ASectionName);

    TAutoTaskDetailsType* FindTask(const std::string& ATaskName) const;
    TAutoTaskDetailsType* FindTaskByOrder(std::int32_t ATaskOrder) const;

    TThreadTimerContext FContext;
    std::unique_ptr<IniFile> GlobScriptFHandle;
    std::string _POLL_INTERVAL = "00:01:00";
    mutable std::recursive_mutex tasks_mu_;  // AutoTasksList
    std::vector<std::unique_ptr<TAutoTaskDetailsType>> AutoTasksList;
    mutable std::recursive_mutex times_mu_;  // StartTimeList
    std::vector<std::unique_ptr<TTimeString>> StartTimeList;

private:
    void ThreadMain();
    void ResetTaskStatus(TAutoTaskDetailsType& task, bool AResetDateAlso, bool ADontRunTasksAgain);
    std::string TaskSection(const TAutoTaskDetailsType& task) const { return task.TaskName; }

    std::unique_ptr<TextLogFile> LogFileHandle;
    std::mutex OrvandelLogFileHandleLocker;
    TDateTime FLogClearedDate = 0.0;
    std::atomic<bool> FTimerEnabled{false};
    std::atomic<bool> FTasksExecutedToday{false};
    std::atomic<bool> FRunAllAutoTasksNow{false};
    std::atomic<bool> FDontRunAgainToday{true};
    std::atomic<bool> FClearOrvandelLogNow{false};
    std::atomic<bool> FNoMoreMoveJobsAppLog{false};
    std::atomic<bool> FThreadCreated{false};

    std::atomic<std::int32_t> return_value_{kNoTaskRunning};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_{true};
    std::atomic<bool> finished_{false};
    std::mutex state_mu_;
    std::condition_variable state_cv_;
    std::thread thread_;
    std::string fatal_class_;
    std::string fatal_message_;
    bool fatal_is_exception_ = false;
};

}  // namespace qv
