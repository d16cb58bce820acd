/*
 * Runs a monitor thread that polls for scheduled jobs and keeps their state, both in memory and in
 * an ini file. The constructor opens the monitor log, connects the data service and opens the ini
 * file; Resume then starts the thread, which loops over parking, polling and a short wait until it
 * is terminated. DoLoadAutoTasks turns ini sections into task records bound to member functions,
 * and the reset and status methods keep those records and the ini keys in step. Three locks divide
 * the shared state: state_mu_ for pausing and ending, tasks_mu_ for the task list, times_mu_ for
 * the start times. Log files are handed to clients as open descriptors.
 */
#include "service/TaskThrds.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "foundation/QVUtils_period.h"
#include "foundation/TServerSettings.h"
#include "service/DataServiceIntf.h"
#include "service/TextLogFile.h"

namespace qv {
namespace {

// Sleep between two polls. The thread counts as paused during it, so a suspend request that
// arrives in this gap is met without waiting for another poll.
constexpr std::chrono::milliseconds kWakeInterval{175};
constexpr std::string_view kMonitorLogHeader = "***** Quorvel/net QVOrvandel Log - Will be moved everyday ****";
constexpr std::string_view kStartTimePattern = "hh:mm AMPM";

// PeriodFromName casts the index of a match straight to TDLPeriodType, so the order here must
// follow the enum's values: "dlpWeekly" at index 2 becomes the enumerator with value 2. Adding or
// moving a name on one side alone would give tasks the wrong period.
constexpr std::array<std::string_view, 9> kPeriodValueNames = {
    "dlpNone", "dlpDaily", "dlpWeekly", "dlpMonthly", "dlpQuarterly", "dlpAnnual", "dlpWeeklyAndMonthEnd",
    "dlpWeeklyBegin", "dlpEveryDay"};

// Turns a type's mangled name into readable form, falling back to the raw name when demangling
// fails. __cxa_demangle allocates its result with malloc, hence the free; freeing a null pointer
// after a failure does nothing.
std::string Demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name) ? name : type.name();
    std::free(name);
    return result;
}

// The base name of a client's log name, whatever folder (Windows or POSIX form) it carries.
std::string BaseName(std::string_view name) {
    // Searches for both separators, so "C:\logs\a.txt" and "/logs/a.txt" both give "a.txt". A name
    // that ends in a separator gives an empty string.
    const auto slash = name.find_last_of("/\\");
    return Trim(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

// Compares with SameText after trimming, so stray blanks in the ini value do no harm. An empty or
// unknown name falls back to dlpDaily, which means a misspelt period makes the task daily instead
// of raising an error.
TDLPeriodType PeriodFromName(std::string_view name) {
    for (std::size_t i = 0; i < kPeriodValueNames.size(); ++i)
        if (SameText(Trim(name), kPeriodValueNames[i])) return static_cast<TDLPeriodType>(i);
    return TDLPeriodType::dlpDaily;
}

// Doesn't start the thread; that is left to Resume. Failures are reported through UpdateStat and
// not thrown in the checked steps, so a caller has to look at FThreadCreated to learn whether
// set-up reached its end.
TThreadTimer::TThreadTimer(TThreadTimerContext AContext, bool AReUseLogFile) : FContext(std::move(AContext)) {
    FLogClearedDate = DateOf(TheClock().Now());

    // The folder and file name are joined as they are, so LogFilesPath must already end with a
    // separator. The same holds for UserScriptsPath below.
    LogFileHandle = std::make_unique<TextLogFile>(FContext.LogFilesPath + std::string(kMonitorLogName));
    try {
        std::lock_guard lock(OrvandelLogFileHandleLocker);
        // Reuse appends to the present log; otherwise the present log is moved aside first and a
        // new one opened. A failure here is reported and construction goes on, which is why IsOpen
        // is tested before the header is written.
        if (AReUseLogFile) {
            LogFileHandle->OpenAppend();
        } else {
            LogFileHandle->MoveToPrev();
            LogFileHandle->OpenNew();
        }
    } catch (const std::exception& e) {
        UpdateStat(nullptr, fmt::format("Error - Unable to open the monitor log. {}", e.what()));
    }
    TheClock().Sleep(std::chrono::milliseconds(50));
    // An appended log gets no second header; only a newly opened one does.
    if (!AReUseLogFile && LogFileHandle->IsOpen()) {
        try {
            std::lock_guard lock(OrvandelLogFileHandleLocker);
            LogFileHandle->WriteLine(kMonitorLogHeader);
        } catch (const std::exception& e) {
            DebugTrace(fmt::format("  Cannot write the monitor log header: {}", e.what()));
        }
    }

    ScriptCallBackObj_ = CreateDataService(nullptr, TerminatedCallback(), UpdateStatCallback());
    // A data service that is already initialized skips both the initialization and the five-second
    // pause after it.
    if (!ScriptCallBackObj_->CallBackInitialized()) {
        if (!ScriptCallBackObj_->InitializeCallBack()) {
            UpdateStat(nullptr, "Unable to start Quorvel/net QVOrvandel due to call-back initialization failure.");
            return;
        }
        // Lets the new connection settle before the first poll uses it.
        TheClock().Sleep(std::chrono::milliseconds(5000));
    }

    const std::string iniPath = FContext.UserScriptsPath + std::string(kAutoTaskFileName);
    if (!std::filesystem::exists(iniPath)) {
        UpdateStat(nullptr, "Error - Could Not Find Tasks Configuration File. Terminating..." + iniPath);
        return;
    }
    GlobScriptFHandle = std::make_unique<IniFile>(iniPath);
    _POLL_INTERVAL = GlobScriptFHandle->ReadString("Global", "POLL_INTERVAL", "00:01:00");
    FTimerEnabled = GlobScriptFHandle->ReadBoolText("Global", "OrvandelEnabled", true);
    // Set as the last step, so the early returns for a failed call-back or an absent ini file
    // never reach it.
    FThreadCreated = true;
}

// The order matters: Terminate wakes a parked thread and makes the loop end, and WaitFor then
// joins it. The thread uses this object's members, so it must have ended before they are
// destroyed.
TThreadTimer::~TThreadTimer() {
    Terminate();
    WaitFor();
    FThreadCreated = false;
}

// ---- life

void TThreadTimer::Resume() {
    std::lock_guard lock(state_mu_);
    suspended_ = false;
    // Only the first call creates the thread; later calls just lift the pause. After Terminate no
    // thread is started any more. Creating it under state_mu_ lets WaitFor see either no thread or
    // the finished handle.
    if (!started_ && !terminated_) {
        started_ = true;
        thread_ = std::thread(&TThreadTimer::ThreadMain, this);
    }
    state_cv_.notify_all();
}

void TThreadTimer::SetSuspended(bool AValue) {
    if (!AValue) {
        Resume();
        return;
    }
    // Only records the request and returns at once, while the thread may still be inside a poll.
    // Use WaitForPause to learn when it has really come to rest.
    std::lock_guard lock(state_mu_);
    suspended_ = true;
    state_cv_.notify_all();
}

// Sets the flag and wakes waiters, but doesn't join. A parked thread leaves its park even though
// suspended_ is still true, and Execute then drops out of its loop.
void TThreadTimer::Terminate() {
    std::lock_guard lock(state_mu_);
    terminated_ = true;
    state_cv_.notify_all();
}

// Moves the handle out under the lock and joins after releasing it. ThreadMain needs state_mu_ for
// its last step, so joining with the lock held would deadlock. A later call finds an empty handle
// and returns.
void TThreadTimer::WaitFor() {
    std::thread t;
    {
        std::lock_guard lock(state_mu_);
        t.swap(thread_);
    }
    if (t.joinable()) t.join();
}

// Needs state_mu_ held. Suspended alone isn't enough: the thread must also be parked, inside a
// counted wait, not yet started or finished. During a poll outside any wait, this stays false
// although suspended_ is true.
bool TThreadTimer::PausedLocked() const { return suspended_ && (parked_ || in_wait_ > 0 || !started_ || finished_); }

bool TThreadTimer::IsPaused() const {
    std::lock_guard lock(state_mu_);
    return PausedLocked();
}

// Returns true as soon as the pause holds and false if the bound runs out first. The places that
// change a part of PausedLocked notify state_cv_, which makes this wait re-check it; a new place
// that changes one must do the same.
bool TThreadTimer::WaitForPause(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_mu_);
    return state_cv_.wait_for(lock, bound, [this] { return PausedLocked(); });
}

bool TThreadTimer::OnMonitorThread() const { return monitor_thread_id_.load() == std::this_thread::get_id(); }

// Does nothing on threads other than the monitor thread, so code shared with other callers can use
// it without getting blocked by a pause.
void TThreadTimer::ParkWhilePaused() {
    if (!OnMonitorThread()) return;
    std::unique_lock lock(state_mu_);
    ParkLocked(lock);
}

// Expects the caller to hold state_mu_ through the given lock; the condition wait releases it
// while parked and holds it again on return. With in_wait_ above zero it returns at once, so
// leaving an inner one of two nested waits doesn't park; the outermost one does.
void TThreadTimer::ParkLocked(std::unique_lock<std::mutex>& lock) {
    if (!suspended_ || terminated_ || in_wait_ > 0) return;
    parked_ = true;
    state_cv_.notify_all();
    state_cv_.wait(lock, [this] { return terminated_ || !suspended_; });
    parked_ = false;
}

// Whether this scope counts is decided once, on entry, and kept in counted_, so the destructor
// undoes exactly what was done here. A wait on another thread leaves in_wait_ alone and can't make
// the monitor thread look paused.
TThreadTimer::TWaitScope::TWaitScope(TThreadTimer& owner) : owner_(owner), counted_(owner.OnMonitorThread()) {
    if (!counted_) return;
    std::lock_guard lock(owner_.state_mu_);
    ++owner_.in_wait_;
    owner_.state_cv_.notify_all();
}

TThreadTimer::TWaitScope::~TWaitScope() {
    if (!counted_) return;
    // Leaving the wait and parking are one step, so a pauser never sees the thread running between them.
    std::unique_lock lock(owner_.state_mu_);
    --owner_.in_wait_;
    owner_.ParkLocked(lock);
}

// Sleeps inside a wait scope, so the monitor thread counts as paused meanwhile. If a suspend came
// in during the sleep, the scope's destructor holds the thread until it is resumed or terminated,
// and the call can last far longer than ms.
void TThreadTimer::Wait(std::chrono::milliseconds ms) {
    TWaitScope scope(*this);
    TheClock().Sleep(ms);
}

void TThreadTimer::ThreadMain() {
    // Must come before Execute: its very first wait and later parks recognise the monitor thread
    // by this id.
    monitor_thread_id_ = std::this_thread::get_id();
    // The thread's top-level handler: whatever ends Execute is recorded for the service's end handler.
    try {
        Execute();
    } catch (const std::exception& e) {
        // typeid on the reference yields the thrown object's actual class, not std::exception. The
        // fatal_ fields are filled before finished_ is set under the lock, so whoever sees the
        // thread finished through that lock also sees them complete.
        fatal_class_ = Demangled(typeid(e));
        fatal_message_ = e.what();
        fatal_is_exception_ = true;
        DebugTrace(fmt::format("Monitor thread ended by {}: {}", fatal_class_, fatal_message_));
    } catch (...) {
        fatal_class_ = "unknown exception";
        fatal_is_exception_ = false;
        DebugTrace("Monitor thread ended by an unknown exception");
    }
    std::lock_guard lock(state_mu_);
    // A later thread may get the same id: it must not count as this one in a wait or park in a pause.
    monitor_thread_id_ = std::thread::id();
    finished_ = true;
    state_cv_.notify_all();
}

void TThreadTimer::Execute() {
    Wait(std::chrono::milliseconds(50));
    UpdateStat(nullptr, "Successfully started Quorvel/net Task Service thread.");
    if (FTimerEnabled)
        UpdateStat(nullptr, "Timer Enabled, monitoring every " + _POLL_INTERVAL + " seconds.");
    else
        UpdateStat(nullptr,
                   "Timer is Disabled, scheduled Tasks will not be triggered. Manual Jobs will continue to be executed.");
    while (!terminated_) {
        ParkWhilePaused();
        // Terminate ends a park too, so the flag is tested again here; without this the thread
        // would run one more poll after being told to stop.
        if (terminated_) break;
        Poll();
        Wait(kWakeInterval);
    }
}

// ---- set-up

TTaskExecuteFuncType TThreadTimer::FindTaskMethod(const std::string& ASectionName) {
    using Method = std::uint8_t (TThreadTimer::*)(TDateTime, bool, bool, const std::string&, std::int32_t);
    // Ties ini section names to the member functions that do the work. A section is runnable only
    // if its name is listed here, so a new kind of task needs an entry as well as a method.
    static const std::pair<std::string_view, Method> kMethods[] = {
        {"CustodianImports", &TThreadTimer::DoCustodianImports}, {"AutoDownLoad", &TThreadTimer::DoAutoDownLoad},
        {"BatchValuations", &TThreadTimer::DoBatchValuations},   {"BackUps", &TThreadTimer::DoBackUps},
        {"ProgramUpdate", &TThreadTimer::DoProgramUpdate},       {"SymbolActivation", &TThreadTimer::DoSymbolActivation},
        {"BatchOps", &TThreadTimer::DoBatchOps},
    };
    for (const auto& [name, method] : kMethods)
        if (SameText(name, ASectionName))
            return [this, m = method](TDateTime ATaskTime, bool ADontRun, bool AOkToWrite, const std::string& AUser,
                                      std::int32_t AOffsetDays) {
                return (this->*m)(ATaskTime, ADontRun, AOkToWrite, AUser, AOffsetDays);
            };
    return {};
}

// Reads the time from the "Global" section, or takes the default when no ini file is open. The
// last-done date starts one day back, since a TDateTime counts in days, so the new entry doesn't
// count as done today.
void TThreadTimer::AddStartTime(const std::string& IdentName, const std::string& DefAutoTime) {
    auto entry = std::make_unique<TTimeString>();
    entry->FString = GlobScriptFHandle ? GlobScriptFHandle->ReadString("Global", IdentName, DefAutoTime) : DefAutoTime;
    entry->FLastDoneDate = TheClock().Now() - 1.0;
    std::lock_guard lock(times_mu_);
    StartTimeList.push_back(std::move(entry));
}

// Returns false without an open ini file, without sections or without "Global". An empty section
// also stops the load with false, and tasks added before it stay in the list. An unknown section
// is merely logged and skipped.
bool TThreadTimer::DoLoadAutoTasks() {
    if (!GlobScriptFHandle) return false;
    IniFile& ini = *GlobScriptFHandle;
    const std::vector<std::string> sections = ini.ReadSections();
    if (sections.empty() || !ini.SectionExists("Global")) return false;
    const TDateTime today = DateOf(TheClock().Now());
    std::lock_guard lock(tasks_mu_);
    for (const std::string& name : sections) {
        if (SameText(name, "Global")) continue;
        if (ini.ReadSection(name).empty()) return false;
        TTaskExecuteFuncType method = FindTaskMethod(name);
        UpdateStat(nullptr, fmt::format("Loading All Scheduled Tasks, MethodAddress for Task : {} is {}", name,
                                        method ? reinterpret_cast<std::uintptr_t>(&method) : 0));
        if (!method) {
            UpdateStat(nullptr,
                       "Loading Scheduled Tasks, skipped Task : " + name + " as MethodAddress is invalid or not found.");
            continue;
        }
        // The order number is the list size before the task is added, so loaded tasks are numbered
        // 0, 1, 2 and skipped sections use up no number. FindTaskByOrder looks tasks up by this
        // value.
        auto task = std::make_unique<TAutoTaskDetailsType>(
            PeriodFromName(ini.ReadString(name, "TaskPeriod", "dlpDaily")),
            static_cast<std::uint8_t>(AutoTasksList.size()), ini.ReadBoolText(name, "TaskEnabled", true), true, name,
            ini.ReadString(name, "TaskDesc", ""), std::move(method));
        const std::string last = Trim(ini.ReadString(name, "LastTaskDate", "0"));
        // The stored date may be a whole day number, such as 45292, or text in the short date
        // format. Text that can't be read gives 0.0, which never equals today, so the task then
        // counts as not executed today.
        const TDateTime lastDay = IsIntegerSerialText(last) ? static_cast<TDateTime>(StrToIntDef(last, 0))
                                                            : QVStrToFmtDateDef(last, GetShortDateFormat(), 0.0);
        task->FLastDoneDate = DateOf(lastDay);
        // Needs both today's date and a stored success. A run that failed today thus leaves the
        // task open for another try, and yesterday's success doesn't carry over.
        task->TaskExecutedToday = task->FLastDoneDate == today && ini.ReadBool(name, "IsTaskDoneOk", false);
        task->TaskAttemptCount = ini.ReadInteger(name, "TaskAttemptCount", 0);
        task->TaskAttemptDoneCount = ini.ReadInteger(name, "TaskAttemptDoneCount", 0);
        UpdateStat(nullptr, fmt::format("  Loading All Scheduled Tasks, TaskAttemptCount for {} is {}", task->TaskDesc,
                                        task->TaskAttemptCount));
        UpdateStat(nullptr, fmt::format("  Loading All Scheduled Tasks, TaskAttemptDoneCount for {} is {}",
                                        task->TaskDesc, task->TaskAttemptDoneCount));
        // The gap between attempts and completed attempts is the number of failures: 5 attempts
        // with 2 done gives 3 and blocks the task, while 4 with 2 gives 2 and doesn't. Both counts
        // come from the ini file, so a restart doesn't lift the block.
        if (task->TaskAttemptCount - task->TaskAttemptDoneCount >= 3) {
            task->DontRunTaskAgainToday = true;
            UpdateStat(nullptr, fmt::format("Warning - Task \"{}\" has failed 3 times in a row and is suppressed for "
                                            "the rest of the day.",
                                            name));
        }
        AutoTasksList.push_back(std::move(task));
    }
    return true;
}

// ---- tasks

TAutoTaskDetailsType* TThreadTimer::FindTask(const std::string& ATaskName) const {
    for (const auto& task : AutoTasksList)
        if (SameText(task->TaskName, ATaskName)) return task.get();
    return nullptr;
}

TAutoTaskDetailsType* TThreadTimer::FindTaskByOrder(std::int32_t ATaskOrder) const {
    for (const auto& task : AutoTasksList)
        if (task->TaskOrderNo == ATaskOrder) return task.get();
    return nullptr;
}

// An unknown task name is silently ignored, here and in the setters that follow, so a caller gets
// no sign that nothing was changed.
void TThreadTimer::DoSetRunAutoTaskNow(const std::string& ATaskName, bool ARunAllAutoTasksNow) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) t->RunAutoTaskNow = ARunAllAutoTasksNow;
}

void TThreadTimer::DoSetRunningUserName(const std::string& ATaskName, const std::string& ATaskUserName) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) t->RunningUserName = ATaskUserName;
}

void TThreadTimer::DoSetDontRunTaskAgainToday(const std::string& ATaskName, bool ADontRunAgainToday) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) t->DontRunTaskAgainToday = ADontRunAgainToday;
}

void TThreadTimer::DontRunTaskAgainToday(const std::string& ATaskName, bool OnOff) {
    DoSetDontRunTaskAgainToday(ATaskName, OnOff);
}

void TThreadTimer::DoSetTaskExecutedToday(const std::string& ATaskName, bool OnOff) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) t->TaskExecutedToday = OnOff;
}

// Call with tasks_mu_ held, as both callers do. Zeroing the two counts also clears the failure gap
// that blocks a task at load. Without AResetDateAlso the last-done date survives in memory and in
// the ini file.
void TThreadTimer::ResetTaskStatus(TAutoTaskDetailsType& task, bool AResetDateAlso, bool ADontRunTasksAgain) {
    task.TaskExecutedToday = false;
    task.DontRunTaskAgainToday = ADontRunTasksAgain;
    task.TaskStartDateTime = 0.0;
    task.TaskFinishDateTime = 0.0;
    task.TaskAttemptCount = 0;
    task.TaskAttemptDoneCount = 0;
    if (GlobScriptFHandle) {
        const std::string section = TaskSection(task);
        // One write for the four keys, so a reader never sees half a reset.
        GlobScriptFHandle->Modify([&](IniDocument& doc) {
            bool changed = doc.DeleteKey(section, "IsTaskDoneOk");
            // DeleteKey stands to the left of || on purpose: with changed first, short-circuiting
            // would skip the deletion once an earlier key had been removed.
            changed = doc.DeleteKey(section, "TaskAttemptCount") || changed;
            changed = doc.DeleteKey(section, "TaskAttemptDoneCount") || changed;
            if (AResetDateAlso) changed = doc.DeleteKey(section, "LastTaskDate") || changed;
            return changed;
        });
    }
    if (AResetDateAlso) task.FLastDoneDate = TheClock().Now() - 1.0;
    UpdateStat(nullptr, "Resetting last done status for Task :" + task.TaskName);
}

std::int32_t TThreadTimer::ResetAllTasksStatus(bool AResetDateAlso, bool ADontRunTasksAgain,
                                               const std::string& ARunningUserName) {
    {
        std::lock_guard lock(tasks_mu_);
        for (auto& task : AutoTasksList) {
            task->RunningUserName = ARunningUserName;
            ResetTaskStatus(*task, AResetDateAlso, ADontRunTasksAgain);
        }
    }
    // These flags concern the whole timer, not one task, so the reset of a single task through
    // ResetAutoTaskNow leaves them untouched.
    FTasksExecutedToday = false;
    FRunAllAutoTasksNow = false;
    FDontRunAgainToday = ADontRunTasksAgain;
    return 0;
}

std::int32_t TThreadTimer::ResetAutoTaskNow(const std::string& ATaskName, bool AResetDateAlso) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) ResetTaskStatus(*t, AResetDateAlso, false);
    return 0;
}

// Works on the first start time only. Returns 1 on each path, so the result doesn't tell whether a
// reset took place: with no start time, an unreadable one or no last-done date, it leaves before
// touching the tasks.
std::int32_t TThreadTimer::ResetFullOrvandelStatus(const std::string& ARunningUserName) {
    {
        std::lock_guard lock(times_mu_);
        if (StartTimeList.empty()) return 1;
        TTimeString& entry = *StartTimeList.front();
        TDateTime entryTime = 0.0;
        if (!TryStrToTime(entry.FString, entryTime) || entry.FLastDoneDate <= 0.0) return 1;
        const TDateTime now = TheClock().Now();
        // Steps the date back only once today's start time has passed. With a start at 06:00 and
        // now 14:00, a last-done value of 45292.6 becomes 45291.0, so today no longer counts as
        // done. Before 06:00 the date is left alone.
        if (TimeOf(now) > TimeOf(entryTime)) {
            entry.FLastDoneDate = DateOf(entry.FLastDoneDate) - 1.0;
            UpdateStat(nullptr, "Reversing last done date for Orvandel to " + FormatUserDate(entry.FLastDoneDate));
        }
    }
    ResetAllTasksStatus(true, false, ARunningUserName);
    return 1;
}

// Takes over a start time that is already in the ini file. An unreadable time is logged and
// changes nothing. StartTimeIndex counts from 1, and one outside the list throws before the entry
// or the tasks are touched.
void TThreadTimer::RefreshStartTime(const std::string& SectionName, const std::string& IdentName,
                                    std::int32_t StartTimeIndex) {
    const std::string text =
        GlobScriptFHandle ? GlobScriptFHandle->ReadString(SectionName, IdentName, "") : std::string();
    TDateTime newTime = 0.0;
    if (!TryStrToTime(text, newTime)) {
        UpdateStat(nullptr, "Unable to Set new task to Time : " + text);
        return;
    }
    bool resetDates = false;
    {
        std::lock_guard lock(times_mu_);
        if (StartTimeIndex < 1 || StartTimeIndex > static_cast<std::int32_t>(StartTimeList.size()))
            throw Exception(fmt::format("List index out of bounds ({})", StartTimeIndex));
        TTimeString& entry = *StartTimeList[static_cast<std::size_t>(StartTimeIndex - 1)];
        entry.FString = text;
        const TDateTime now = TheClock().Now();
        // A new time still to come today reopens the day: at 10:00, a change to 14:00 sets the
        // last-done date back and clears the tasks' dates as well. A change to 09:00, or to
        // exactly now, resets the tasks' status but keeps the dates.
        if (TimeOf(newTime) > TimeOf(now)) {
            entry.FLastDoneDate = now - 1.0;
            resetDates = true;
        }
    }
    ResetAllTasksStatus(resetDates, false, "");
    UpdateStat(nullptr, "Set new task Time : " + text + ".");
}

// An order number without a task gives an empty name, and 0 in the two count getters below, so a
// count of 0 doesn't prove that the task exists.
std::string TThreadTimer::GetAutoTaskName(std::int32_t ATaskOrder) const {
    std::lock_guard lock(tasks_mu_);
    const auto* t = FindTaskByOrder(ATaskOrder);
    return t ? t->TaskName : std::string();
}

std::int32_t TThreadTimer::GetAutoTaskAttemptCount(std::int32_t ATaskOrder) const {
    std::lock_guard lock(tasks_mu_);
    const auto* t = FindTaskByOrder(ATaskOrder);
    return t ? t->TaskAttemptCount : 0;
}

std::int32_t TThreadTimer::GetAutoTaskAttemptDoneCount(std::int32_t ATaskOrder) const {
    std::lock_guard lock(tasks_mu_);
    const auto* t = FindTaskByOrder(ATaskOrder);
    return t ? t->TaskAttemptDoneCount : 0;
}

void TThreadTimer::SetAutoTaskAttemptCount(std::int32_t ATaskOrder, std::int32_t AValue) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTaskByOrder(ATaskOrder)) t->TaskAttemptCount = AValue;
}

void TThreadTimer::SetAutoTaskAttemptDoneCount(std::int32_t ATaskOrder, std::int32_t AValue) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTaskByOrder(ATaskOrder)) t->TaskAttemptDoneCount = AValue;
}

// Copies the fields out under the lock, so the caller gets one consistent snapshot that it can use
// without locking and that later changes don't reach.
std::vector<TThreadTimer::TaskState> TThreadTimer::GetTaskStates() const {
    std::lock_guard lock(tasks_mu_);
    std::vector<TaskState> states;
    for (const auto& t : AutoTasksList)
        states.push_back({t->TaskName, t->TaskOrderNo, t->RunAutoTaskNow, t->DontRunTaskAgainToday,
                          t->TaskExecutedToday, t->RunningUserName, t->TaskAttemptCount, t->TaskAttemptDoneCount,
                          t->FLastDoneDate});
    return states;
}

// Returns a copy, so it stays valid after the lock is released. Indexes run from 1 to the list
// size; anything else throws.
TTimeString TThreadTimer::GetStartTime(std::int32_t StartTimeIndex) const {
    std::lock_guard lock(times_mu_);
    if (StartTimeIndex < 1 || StartTimeIndex > static_cast<std::int32_t>(StartTimeList.size()))
        throw Exception(fmt::format("List index out of bounds ({})", StartTimeIndex));
    return *StartTimeList[static_cast<std::size_t>(StartTimeIndex - 1)];
}

// ---- logs and jobs

bool TThreadTimer::GetLogfileContents(const std::string& ALogFileNAme, TLogFileContents& AContents) {
    std::string name = BaseName(ALogFileNAme);
    if (name.empty()) name = kMonitorLogName;
    // The files on disk carry the canonical spelling whatever case the client used.
    std::string fileName;
    for (std::string_view allowed : {kMonitorLogName, kJobsLogName}) {
        if (SameText(name, allowed)) fileName = allowed;
        if (SameText(name, "Prev_" + std::string(allowed))) fileName = "Prev_" + std::string(allowed);
    }
    if (fileName.empty())
        throw Exception(fmt::format("Cannot read the log \"{}\": only {} and {} (and their Prev_ copies) can be read.",
                                    ALogFileNAme, kMonitorLogName, kJobsLogName));
    const std::string path = FContext.LogFilesPath + fileName;
    // A link planted in the log folder must not hand out whatever it points at, and opening a FIFO
    // must not block the job.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message may itself change errno.
        const int err = errno;
        if (err == ELOOP)
            throw Exception(fmt::format("Cannot read the log {}: it is a symbolic link, and only a regular file in "
                                        "the log folder is served.",
                                        path));
        throw Exception(fmt::format("Cannot read the log {}: {}.", path, std::strerror(err)));
    }
    // AContents owns the descriptor from here on, before the checks that can throw, so those paths
    // need no close of their own.
    AContents.Fd.Reset(fd);
    struct stat st {};
    {
        // The monitor log is written a whole line at a time under this lock, so its size here ends a line.
        std::lock_guard lock(OrvandelLogFileHandleLocker);
        if (::fstat(fd, &st) != 0)
            throw Exception(fmt::format("Cannot read the log {}: {}.", path, std::strerror(errno)));
    }
    // Tests the descriptor already opened, not the path, so the file checked is the very one that
    // will be read, even if the path is replaced in between.
    if (!S_ISREG(st.st_mode))
        throw Exception(fmt::format("Cannot read the log {}: it is not a regular file, and only a regular file in "
                                    "the log folder is served.",
                                    path));
    AContents.Size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Does nothing when the context carries no log function, so callers needn't check for one.
void TThreadTimer::UpdateStat(TObject* ClientReqHandle, const std::string& CommentString) {
    if (FContext.UpdateAppLog) FContext.UpdateAppLog(ClientReqHandle, CommentString);
}

// This closure and the one from TerminatedCallback hold a bare this and go to the data service in
// the constructor; they may be called only while the timer exists.
TCallBackFuncType TThreadTimer::UpdateStatCallback() {
    return [this](TObject* handle, const std::string& text) { UpdateStat(handle, text); };
}

TCallBackTerminateFuncType TThreadTimer::TerminatedCallback() {
    return [this] { return IsTerminatedOrSuspended(); };
}

// Settings given in the context win over the global ones. The result is a reference, so a
// context's settings object must live as long as it is used.
const TServerSettings& TThreadTimer::Settings() const {
    return FContext.Settings ? *FContext.Settings : TheServerSettings();
}

// ---- what the task methods use

std::int32_t TThreadTimer::UpdateAutoTaskStatus(const std::string& ATaskName, bool ASuccess, std::int32_t ATaskOrder,
                                                bool AOkToWriteStatus, bool ADontRunTaskAgainToday,
                                                TDateTime ATaskTime) {
    std::lock_guard lock(tasks_mu_);
    std::int32_t attempts = 0;
    std::int32_t done = 0;
    // The counts come from the task with this order number, while the flags below go to the task
    // with this name, so a caller must pass a matching pair. An unknown order number gives counts
    // of 0, and these are what gets stored.
    if (const auto* byOrder = FindTaskByOrder(ATaskOrder)) {
        attempts = byOrder->TaskAttemptCount;
        done = byOrder->TaskAttemptDoneCount;
    }
    // Success alone isn't enough: with AOkToWriteStatus false, a successful run still leaves the
    // task marked as not executed today, and its ini keys are removed further down.
    const bool executed = AOkToWriteStatus && ASuccess;
    if (auto* t = FindTask(ATaskName)) {
        // Set after a failed run as well; TaskExecutedToday is what tells success from failure.
        t->FLastDoneDate = ATaskTime;
        t->TaskExecutedToday = executed;
        t->DontRunTaskAgainToday = ADontRunTaskAgainToday;
    }
    const auto boolText = [](bool b) { return b ? "True" : "False"; };
    UpdateStat(nullptr, fmt::format("Updating Task ExecutedToday status to \"{}\" and DontRunTaskAgainToday to \"{}\" "
                                    "ATaskAttemptCount, ATaskAttemptDoneCount= {} , {} for  Task : {}",
                                    boolText(executed), boolText(ADontRunTaskAgainToday), attempts, done, ATaskName));
    if (!GlobScriptFHandle) return 0;
    if (AOkToWriteStatus) {
        // One write for the four keys, so a reader never sees half a status.
        GlobScriptFHandle->Modify([&](IniDocument& doc) {
            // DoLoadAutoTasks reads these four keys back, so a changed name or format here must be
            // matched there, and in the two places that delete them.
            doc.Set(ATaskName, "LastTaskDate", DateToSerialStr(ATaskTime));
            doc.Set(ATaskName, "IsTaskDoneOk", ASuccess ? "1" : "0");
            doc.Set(ATaskName, "TaskAttemptCount", std::to_string(attempts));
            doc.Set(ATaskName, "TaskAttemptDoneCount", std::to_string(done));
            return true;
        });
        UpdateStat(nullptr, fmt::format("Updating Task Success/Failure status to \"{}\" for Task : {}. Also setting "
                                        "TaskAttemptCount to {} and TaskAttemptDoneCount to {}",
                                        boolText(ASuccess), ATaskName, attempts, done));
    } else {
        UpdateStat(nullptr, "Clearing and setting Task status for Task : " + ATaskName + " to False");
        GlobScriptFHandle->Modify([&](IniDocument& doc) {
            bool changed = doc.DeleteKey(ATaskName, "LastTaskDate");
            changed = doc.DeleteKey(ATaskName, "IsTaskDoneOk") || changed;
            changed = doc.DeleteKey(ATaskName, "TaskAttemptCount") || changed;
            return doc.DeleteKey(ATaskName, "TaskAttemptDoneCount") || changed;
        });
    }
    return 0;
}

void TThreadTimer::IncTaskAttemptDoneCount(const std::string& ATaskName) {
    std::lock_guard lock(tasks_mu_);
    if (auto* t = FindTask(ATaskName)) ++t->TaskAttemptDoneCount;
}

// The offset applies only when the section has ApplyOffset switched on; otherwise, or without an
// ini file, it is 0 even if OffSetDays holds a value.
std::int32_t TThreadTimer::GetTaskOffsetDays(const std::string& ASectionName) const {
    if (!GlobScriptFHandle || !GlobScriptFHandle->ReadBool(ASectionName, "ApplyOffset", false)) return 0;
    return GlobScriptFHandle->ReadInteger(ASectionName, "OffSetDays", 0);
}

// Tells whether the task is enabled and due on ADate. AOffsetDays is filled in on each path, even
// when the answer is false. Period and enabled state come from the ini file object here, not from
// the task record loaded earlier.
bool TThreadTimer::IsPeriodOkToContinue(const std::string& ATaskName, TDateTime ADate, std::int32_t& AOffsetDays) {
    AOffsetDays = GetTaskOffsetDays(ATaskName);
    if (!GlobScriptFHandle) return false;
    const bool enabled = GlobScriptFHandle->ReadBoolText(ATaskName, "TaskEnabled", true);
    const TDLPeriodType period = PeriodFromName(GlobScriptFHandle->ReadString(ATaskName, "TaskPeriod", "dlpDaily"));
    // The offset moves the task's work date, never the date of the period test.
    return IsPeriodDueOnDate(enabled, period, ADate) && !terminated_;
}

}  // namespace qv
