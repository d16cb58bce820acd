// The monitor's poll: the scheduled pass, the run-now pass, the new-day reset and the Monday move.
#include <cmath>

#include <fmt/format.h>

#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "service/AuJobSub.h"
#include "service/TaskThrds.h"
#include "service/TextLogFile.h"

namespace qv {
namespace {

constexpr std::string_view kMonTimeTextPattern = "hh:mm AMPM";
constexpr std::int64_t kMonDefaultPollMs = 60000;
constexpr int kMonMonday = 2;  // DayOfWeek: Sunday = 1

std::string MonAlertLine(const std::string& taskName, std::string_view reason, bool value = true) {
    return "Alert : Scheduled Task \"" + taskName + "\" will not be executed today as " + std::string(reason) +
           (value ? " is True." : " is False.");
}

}  // namespace

void TThreadTimer::Poll() {
    Clock& clock = TheClock();
    if (!polled_) {
        // Read once: the interval cannot change while the thread runs.
        const TDateTime interval = StrToTimeByPattern(_POLL_INTERVAL, "hh:mm:ss", 0.0);
        poll_interval_ms_ = std::llround(interval * kMSecsPerDay);
        if (poll_interval_ms_ <= 0) {
            poll_interval_ms_ = kMonDefaultPollMs;
            UpdateStat(nullptr, "Warning - POLL_INTERVAL \"" + _POLL_INTERVAL +
                                    "\" of AutoTask.Ini is no time above zero in the form hh:mm:ss; monitoring "
                                    "every minute (00:01:00) instead.");
        }
    } else if (clock.TickMs() < next_poll_tick_) {
        return;
    }
    polled_ = true;
    // The monotonic tick keeps the polls going when the wall clock is put back (autumn).
    next_poll_tick_ = clock.TickMs() + poll_interval_ms_;
    const TDateTime now = clock.Now();
    const std::string timeText = FormatDateTime(kMonTimeTextPattern, now);
    const std::string dateText = FormatDateTime(GetShortDateFormat(), now);
    // The flag is not turned off for the pass: the loop never re-enters it, and a job that switches
    // the timer off meanwhile must not be undone at the pass's end.
    if (FTimerEnabled) CheckScheduledTasks(timeText, dateText);
    RunTasksNow(dateText);
}

void TThreadTimer::CheckScheduledTasks(const std::string& ATimeText, const std::string& ADateText) {
    const TDateTime today = DateOf(TheClock().Now());
    if (FLogClearedDate < today) {
        ResetAllTasksStatus(true, false, "");
        FClearOrvandelLogNow = true;
        FNoMoreMoveJobsAppLog = false;
    }
    if (FClearOrvandelLogNow) {
        RotateMonitorLog();
        FLogClearedDate = today;
        FClearOrvandelLogNow = false;
    }

    TDateTime currentTime = 0.0;
    TDateTime passDate = 0.0;
    if (!TryStrToTime(ATimeText, currentTime) || !TryStrToDate(ADateText, passDate)) {
        UpdateStat(nullptr, "Error - Unable to read the current date:time " + ADateText + ":" + ATimeText +
                                "; scheduled Tasks are not checked at this poll.");
        return;
    }
    passDate = DateOf(passDate);
    UpdateStat(nullptr, "Checking for scheduled jobs with Current date:time = " + ADateText + ":" + ATimeText +
                            " Date& Time ShortFormats = " + GetShortDateFormat() + " " + GetShortTimeFormatText());

    if (DayOfWeek(passDate) == kMonMonday && !FNoMoreMoveJobsAppLog) SubmitMoveJobsLogJob();

    {
        std::lock_guard lock(times_mu_);
        if (StartTimeList.empty()) return;
        TTimeString& entry = *StartTimeList.front();
        TDateTime entryTime = 0.0;
        if (!TryStrToTime(entry.FString, entryTime)) return;
        // A time in the hour skipped in spring fires at the first poll after it; the last-done day keeps
        // the hour repeated in autumn from running the pass twice.
        const bool fires = DateOf(entry.FLastDoneDate) < passDate &&
                           (SameText(entry.FString, ATimeText) || TimeOf(entryTime) <= TimeOf(currentTime));
        if (!fires || FTasksExecutedToday) return;
        entry.FLastDoneDate = passDate;
    }
    UpdateStat(nullptr, "Set new task Date : " + FormatUserDate(passDate));

    {
        // Held for the whole pass, task methods included: a job that changes a task waits for its end.
        std::lock_guard lock(tasks_mu_);
        for (std::size_t i = 0; i < AutoTasksList.size(); ++i) {
            TAutoTaskDetailsType& task = *AutoTasksList[i];
            std::int32_t offsetDays = 0;
            const bool due = IsPeriodOkToContinue(task.TaskName, passDate, offsetDays);
            if (!due) UpdateStat(nullptr, MonAlertLine(task.TaskName, "IsPeriodOkToContinue", false));
            if (task.DontRunTaskAgainToday) UpdateStat(nullptr, MonAlertLine(task.TaskName, "DontRunTaskAgainToday"));
            if (task.TaskExecutedToday) UpdateStat(nullptr, MonAlertLine(task.TaskName, "AAutoTaskExecutedToday"));
            if (due && !task.TaskExecutedToday && !task.DontRunTaskAgainToday && !terminated_)
                RunTask(task, passDate, false, true, std::string(kScheduledRunUser), offsetDays);
        }
        // Still under the lock: a reset that waited for the pass comes after these and is not undone.
        SetReturnValue(kNoTaskRunning);
        FTasksExecutedToday = true;
    }
}

void TThreadTimer::RunTasksNow(const std::string& ADateText) {
    TDateTime runDate = 0.0;
    if (!TryStrToDate(ADateText, runDate)) runDate = DateOf(TheClock().Now());
    // A run-all asked for while the pass runs waits for the next poll instead of being cleared unseen.
    const bool runAll = FRunAllAutoTasksNow;
    {
        std::lock_guard lock(tasks_mu_);
        for (std::size_t i = 0; i < AutoTasksList.size(); ++i) {
            TAutoTaskDetailsType& task = *AutoTasksList[i];
            if (!task.RunAutoTaskNow && !(runAll && task.TaskEnabled)) continue;
            task.FLastDoneDate = DateOf(runDate);
            const std::int32_t offsetDays = GetTaskOffsetDays(TaskSection(task));
            const bool dontRunAgain = runAll ? FDontRunAgainToday.load() : task.DontRunTaskAgainToday;
            const std::uint8_t result =
                RunTask(task, runDate, dontRunAgain, !dontRunAgain, task.RunningUserName, offsetDays);
            if (result == 0)
                UpdateStat(nullptr, "Task : " + task.TaskDesc + " executed successfully.");
            else
                UpdateStat(nullptr, fmt::format("Unable to execute Task : {}. Error Code :{}", task.TaskDesc, result));
            if (task.RunAutoTaskNow) {
                task.RunAutoTaskNow = false;
                task.DontRunTaskAgainToday = dontRunAgain;
            }
        }
        // Still under the lock: a run-all or reset job that waited for the pass sets its flags after these.
        SetReturnValue(kNoTaskRunning);
        FTasksExecutedToday = runAll && FDontRunAgainToday;
        if (runAll) {
            FRunAllAutoTasksNow = false;
            FDontRunAgainToday = true;
        }
    }
}

std::uint8_t TThreadTimer::RunTask(TAutoTaskDetailsType& task, TDateTime ATaskTime, bool ADontRunTaskAgainToday,
                                   bool AOkToWriteStatus, const std::string& ARunningUserName,
                                   std::int32_t AOffsetDays) {
    // Stays the task's order until the pass ends, so a relaunch after a raising task knows which one.
    SetReturnValue(task.TaskOrderNo);
    task.TaskStartDateTime = TheClock().Now();
    ++task.TaskAttemptCount;
    const std::uint8_t result =
        task.TaskExecuteProcAddress
            ? task.TaskExecuteProcAddress(ATaskTime, ADontRunTaskAgainToday, AOkToWriteStatus, ARunningUserName,
                                          AOffsetDays)
            : std::uint8_t{1};
    task.TaskFinishDateTime = TheClock().Now();
    return result;
}

void TThreadTimer::SubmitMoveJobsLogJob() {
    UpdateStat(nullptr, "Submitting Move Quorvel/net QVOrvandel Apps Job Log job now for : " +
                            std::string(kJobsLogName));
    const std::unique_ptr<TAutoServiceSubmit> client = NewOwnJobClient();
    // The job server's answer is a wait: a pause asked for meanwhile takes effect.
    TWaitScope wait(*this);
    // The job sets NoMoreMoveJobsAppLog once the log has moved, and until then every poll of the
    // Monday submits again; a job the server did not take is said in the log.
    const TAutoSubmitResult result = client->SubmitMoveOrvandelLogMsg(std::string(kJobsLogName));
    if (result != TAutoSubmitResult::Done)
        UpdateStat(nullptr, AutoSubmitFailureText("The Move Quorvel/net QVOrvandel Apps Job Log job", result));
}

void TThreadTimer::RotateMonitorLog() {
    std::string failure;
    {
        std::lock_guard lock(OrvandelLogFileHandleLocker);
        LogFileHandle->Close();
        LogFileHandle->MoveToPrev();
        try {
            LogFileHandle->OpenNew();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) UpdateStat(nullptr, "Error - Unable to start a new monitor log. " + failure);
}

}  // namespace qv
