#pragma once
// The monitor thread: keeps the auto-task list, the start times and the scheduler flags that the
// control jobs set, owns the monitor log and its download callback object, wakes every 175 ms and
// once per poll interval runs the scheduled pass and the run-now pass with the auto-task methods.
// Pause is cooperative: the thread parks at the top of its loop (no lock held) or counts as paused
// while it is blocked in one of its waits, and a wait that ends during a pause parks before going on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/FileSystem.h"

namespace qv {

class IniFile;
class TAutoServiceSubmit;
class TDataServiceBase;
class TextLogFile;
class TServerSettings;
struct TBDIParamRec;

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
    // The settings holder (FSettings); nullptr: TheServerSettings().
    const TServerSettings* Settings = nullptr;
    // Where the monitor's job client reaches the service's own job server; empty (or port 0):
    // localhost at SrvConfig\ListenPort (1998 by default).
    std::function<std::pair<std::string, std::uint16_t>()> OwnJobServer;
    // The service's ImportingActive; none: a flag of the thread's own.
    std::atomic<bool>* ImportingActive = nullptr;
    // Adjusts each job client the monitor makes for an awaited job (tests on a fake clock shorten its
    // socket waits); none: the client's defaults.
    std::function<void(TAutoServiceSubmit&)> PrepareJobClient;
};

// The order numbers the task methods record their status under.
inline constexpr std::int32_t kCustodianImportsOrder = 0;
inline constexpr std::int32_t kAutoDownLoadOrder = 1;
inline constexpr std::int32_t kBatchValuationsOrder = 2;
inline constexpr std::int32_t kBackUpsOrder = 4;
inline constexpr std::int32_t kSymbolActivationOrder = 6;
// The running user of the scheduled pass.
inline constexpr std::string_view kScheduledRunUser = "AUTOORVANDEL";

// The period named by an AutoTask.Ini value ("dlpWeekly"); a name that is no value counts as daily.
TDLPeriodType PeriodFromName(std::string_view name);

// Where a data file goes in its ARCHIVED folder: the same name while it is free, else the name
// without its last extension + " (n)" + that extension for the first free n from 1 ("a.b.csv" ->
// "a.b (1).csv").
std::string FreeArchiveName(const std::string& archiveFolder, const std::string& fileName);

class TThreadTimer {
public:
    // Created suspended: the thread starts at the first Resume. AReUseLogFile appends to the
    // existing monitor log (a relaunch) instead of starting a new one. Makes and initialises the
    // download callback object (CreateDataService), which opens the thread's database connection;
    // without it, or without AutoTask.Ini, GetThreadCreated is false.
    TThreadTimer(TThreadTimerContext AContext, bool AReUseLogFile);
    virtual ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    // ---- life
    bool GetThreadCreated() const { return FThreadCreated; }
    // Starts the thread at the first call; afterwards ends a pause.
    void Resume();
    // true asks for a pause (repeated requests count as one), false resumes.
    void SetSuspended(bool AValue);
    // The pause request, not whether the thread has stopped yet.
    bool GetSuspended() const { return suspended_; }
    // A pause is asked for and the thread is parked at the top of its loop or blocked in one of its
    // waits (a clock wait or its job client), so it touches nothing until it is resumed.
    bool IsPaused() const;
    // Waits (at most bound, real time: the thread's progress is real) until IsPaused; false when the
    // bound passed first or no pause is asked for.
    bool WaitForPause(std::chrono::milliseconds bound);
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
    // Runs one batch job (28, 35 to 45) through ExecuteTaskFcn on the job's connection: 0 done, -1
    // no runner for the kind (or job 45's failed import), -(job id) when the runner found no
    // end-of-data line; a failed run is raised after the runner answered the client.
    std::int32_t DoBatchOpsOneUser(std::int32_t BatchMessageHdrId, TObject* AContext,
                                   const TCallBackFuncType& CallBackFuncPtr,
                                   const TCallBackTerminateFuncType& CallBackTerminatePtr);
    // JobDescrip gets the job's name; the runner gets a new status holder and the thread's own
    // callbacks (those passed in are not used). -1 for a kind without a runner.
    std::int32_t ExecuteTaskFcn(std::int32_t OrvandelJobId, TObject* AContext, const TCallBackFuncType& CallBackFuncPtr,
                                const TCallBackTerminateFuncType& CallBackTerminatePtr, std::string& JobDescrip);
    // One import run of one definition for one rep (job 32 and the custodian-import task); the
    // lines go through CallBackFuncPtr to AContext (nullptr: the job log). Returns 0, or 1 when the
    // pass raised or an imported file came back with an error (neither "N/A" nor a true value).
    std::int32_t DoCustodianImportsForOneUser(TBDIParamRec& iBDIParams, TObject* AContext,
                                              const TCallBackFuncType& CallBackFuncPtr,
                                              const TCallBackTerminateFuncType& CallBackTerminatePtr);
    // Ends the control-panel program (SrvConfig\ControlPanelPath) run by the service's user:
    // SIGTERM to each such process group (never the service's own), 5 s, then SIGKILL to what is
    // left. True when they have ended (also when none ran).
    bool FindAndKillVelmark();

    // ---- the auto-task methods, bound by name to the sections "Do" + name; 0 when the task
    // succeeded. The arguments are those of TTaskExecuteFuncType.
    std::uint8_t DoCustodianImports(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                    const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoAutoDownLoad(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoBatchValuations(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                   const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoBackUps(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                           const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoProgramUpdate(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                 const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoSymbolActivation(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                    const std::string& ARunningUserName, std::int32_t AOffsetDays);
    std::uint8_t DoBatchOps(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                            const std::string& ARunningUserName, std::int32_t AOffsetDays);

    // ---- what the task methods use
    // The thread's log callback and terminate callback. A pause is no termination: running tasks and
    // the batch runners given this test go on once the thread is resumed.
    void UpdateStat(TObject* ClientReqHandle, const std::string& CommentString);
    bool IsTerminatedOrSuspended() const { return terminated_; }
    TCallBackFuncType UpdateStatCallback();
    TCallBackTerminateFuncType TerminatedCallback();
    // Records a run: the task's day state, and with AOkToWriteStatus its four status keys (else they
    // are deleted). Returns 0.
    std::int32_t UpdateAutoTaskStatus(const std::string& ATaskName, bool ASuccess, std::int32_t ATaskOrder,
                                      bool AOkToWriteStatus, bool ADontRunTaskAgainToday, TDateTime ATaskTime);
    void IncTaskAttemptDoneCount(const std::string& ATaskName);
    // OffSetDays of the section when its ApplyOffset is set, else 0.
    std::int32_t GetTaskOffsetDays(const std::string& ASectionName) const;
    // Whether the task is due on ADate by its section's TaskEnabled and TaskPeriod; gives its offset.
    bool IsPeriodOkToContinue(const std::string& ATaskName, TDateTime ADate, std::int32_t& AOffsetDays);
    // A pause of the monitor thread that counts as a wait: the thread is paused while it lasts, and
    // parks at its end when a pause was asked for meanwhile. Any other thread just sleeps.
    void Wait(std::chrono::milliseconds ms);
    // Marks a blocking call of the monitor thread (its job client awaiting a job) as a wait.
    class TWaitScope {
    public:
        explicit TWaitScope(TThreadTimer& owner);
        ~TWaitScope();
        TWaitScope(const TWaitScope&) = delete;
        TWaitScope& operator=(const TWaitScope&) = delete;

    private:
        TThreadTimer& owner_;
        bool counted_;
    };
    TDataServiceBase* ScriptCallBackObj() const { return ScriptCallBackObj_.get(); }
    const TServerSettings& Settings() const;
    IniFile* AutoTaskIni() const { return GlobScriptFHandle.get(); }
    const TThreadTimerContext& Context() const { return FContext; }
    std::atomic<bool>& ImportingActive() { return FContext.ImportingActive ? *FContext.ImportingActive : importing_; }

    // ---- the passes (the poll runs them; public for the scheduler's tests)
    // The scheduled pass at AutoTasksTime, given "now" as the time text ("hh:mm AMPM") and the date
    // text (the short date format).
    void CheckScheduledTasks(const std::string& ATimeText, const std::string& ADateText);
    // The run-now pass.
    void RunTasksNow(const std::string& ADateText);
    // Sends job 12 for "QVJobsLog.txt" to the service's own job server.
    void SubmitMoveJobsLogJob();

protected:
    // The monitor loop: wakes every 175 ms until terminated; parks while a pause is asked for.
    virtual void Execute();
    // The work of one wake-up: once per poll interval (the first at once) the scheduled pass while
    // the timer is enabled, and the run-now pass. The interval runs on the monotonic tick; the wall
    // clock gives only the time of day and the date.
    virtual void Poll();
    // The task method of a section ("Do" + section name); empty when it has none.
    virtual TTaskExecuteFuncType FindTaskMethod(const std::string& ASectionName);
    // Parks the calling monitor thread while a pause is asked for (no lock may be held).
    void ParkWhilePaused();
    // The same with state_mu_ held.
    void ParkLocked(std::unique_lock<std::mutex>& lock);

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
    bool OnMonitorThread() const;
    // IsPaused with state_mu_ held.
    bool PausedLocked() const;
    // One task method call of a pass, with the attempt count and the start and finish times.
    std::uint8_t RunTask(TAutoTaskDetailsType& task, TDateTime ATaskTime, bool ADontRunTaskAgainToday,
                         bool AOkToWriteStatus, const std::string& ARunningUserName, std::int32_t AOffsetDays);
    void RotateMonitorLog();

    // ---- monitor steps (TaskThrds_monitor.cpp)
    std::int64_t poll_interval_ms_ = 0;  // _POLL_INTERVAL, read at the first poll

    // ---- custodian-import steps (TaskThrds_imports.cpp)

    // ---- download and valuation steps (TaskThrds_downloads.cpp)
    void CollectActivatedServices(const StringList& pairs, StringList& services);

    // ---- backup and batch-job steps (TaskThrds_backups.cpp)
    // A job client for the service's own job server (an empty host or port 0: the default), with the
    // thread's log callback.
    std::unique_ptr<TAutoServiceSubmit> NewOwnJobClient();
    // Waits (up to 30 x 2 s) until a new connection to the product database opens; true when it did.
    bool WaitForDatabaseReachable();
    // Polls through Wait until no process of pids runs program any more (a zombie has ended), at most
    // bound; those still running it are left in pids.
    void WaitForProcessesToEnd(std::vector<int>& pids, const std::string& program, std::chrono::milliseconds bound);

    // ---- symbol-activation and program-update steps (TaskThrds_symbols.cpp)
    std::int32_t ActivateSymbols();

    void ResetTaskStatus(TAutoTaskDetailsType& task, bool AResetDateAlso, bool ADontRunTasksAgain);
    std::string TaskSection(const TAutoTaskDetailsType& task) const { return task.TaskName; }

    std::unique_ptr<TDataServiceBase> ScriptCallBackObj_;
    std::atomic<bool> importing_{false};
    std::int64_t next_poll_tick_ = 0;
    bool polled_ = false;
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
    bool parked_ = false;     // under state_mu_
    int in_wait_ = 0;         // under state_mu_
    bool started_ = false;    // under state_mu_: the thread was started once
    std::atomic<bool> finished_{false};
    std::atomic<std::thread::id> monitor_thread_id_{};
    mutable std::mutex state_mu_;
    std::condition_variable state_cv_;
    std::thread thread_;
    std::string fatal_class_;
    std::string fatal_message_;
    bool fatal_is_exception_ = false;
};

}  // namespace qv
