// The job dispatcher: the frame of one job on its connection, the dispatch table and the control
// jobs that act on the service and the monitor thread.
#include "service/JobDispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/zip/ZipArchive.h"
#include "service/BatchOpsIntf.h"
#include "service/ServiceSettings.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/fsv_ServerDB.h"

namespace qv {

// ---- value readers

bool JobFlagValue(std::string_view text, bool defaultValue) {
    // The words are tried before numbers: "true" gives true, "0" false and "-1" true. Other text,
    // an empty line included, gives the default.
    const std::string t = Trim(text);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    std::int64_t n = 0;
    if (TryStrToInt64(t, n)) return n != 0;
    return defaultValue;
}

std::int32_t JobIntValue(std::string_view text, std::int32_t defaultValue) {
    int n = 0;
    // Text that is no integer gives the default, so a caller cannot tell it from the default sent
    // as a value.
    return TryStrToInt(Trim(text), n) ? n : defaultValue;
}

std::int32_t JobStrictIntValue(std::string_view text) {
    int n = 0;
    // There is no fallback here: unreadable text ends in an exception that quotes it as received,
    // before trimming.
    if (!TryStrToInt(Trim(text), n)) throw Exception(fmt::format("'{}' is not a valid integer value", text));
    return n;
}

TDateTime JobDateTimeValue(std::string_view text, TDateTime defaultValue) {
    std::string t = Trim(text);
    // Clients in other locales write the decimal comma.
    if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
    // The separator is fixed, so the server's own locale plays no part: "3,5" has become "3.5" by
    // now and reads as 3.5. Text that already holds a point keeps its commas.
    FormatSettings fs;
    fs.DecimalSeparator = '.';
    double value = 0.0;
    if (!TryStrToFloat(t, value, fs)) return defaultValue;
    // Both bounds are themselves accepted. A number outside them is treated like unreadable text,
    // so 2958466 gives the default.
    if (value < -693593.0 || value > 2958465.99999999) return defaultValue;
    return value;
}

std::string NotAvailableText(std::string_view what) {
    return fmt::format("{} is not available in this version of the server", what);
}

// The shared text has no full stop, so it can also stand inside a longer line; the exception adds
// one.
NotAvailableError::NotAvailableError(std::string_view what) : Exception(NotAvailableText(what) + ".") {}

// ---- one call

TJobCall::TJobCall(TQVOrvandelSvc& svc, TcpConnection& conn, TJobRecordPtr record)
    : Svc(svc), Conn(conn), Client(conn), Record(std::move(record)), JobId(Record->JobId) {}

std::string TJobCall::ReadLine() { return Conn.ReadLn(); }

std::vector<std::string> TJobCall::ReadArray() {
    // The first line is the highest index, not the count: 2 announces three items and -1 an empty
    // array, for which the loop below does not run.
    const std::int32_t high = ReadStrictInt();
    // Checked before any item is read. Because high is the count less one, the largest accepted
    // value is kMaxJobArrayItems - 1; the message widens it to 64 bits first, as adding 1 to the
    // largest 32-bit value would overflow.
    if (high >= kMaxJobArrayItems)
        throw TcpError(TcpErrorKind::ReadLimit,
                       fmt::format("An array of {} items (at most {} are accepted) was announced by {}.",
                                   static_cast<std::int64_t>(high) + 1, kMaxJobArrayItems, Conn.Peer().ToString()));
    std::vector<std::string> items;
    for (std::int32_t i = 0; i <= high; ++i) items.push_back(ReadLine());
    return items;
}

std::vector<std::string> TJobCall::ReadList() {
    StringList list;
    // The whole list is one line of comma text, whereas ReadArray takes one line for each item.
    list.SetCommaText(ReadLine());
    return list.ToVector();
}

bool TJobCall::ReadEndOfData(std::string* line) {
    // Takes one line off the connection whether it matches or not. A caller that passes line gets
    // the text and can go on with it as data.
    const std::string text = ReadLine();
    if (line) *line = text;
    return SameText(text, kEndOfData);
}

void TJobCall::Answer(std::string_view line) { Conn.WriteLn(line, true); }

void TJobCall::Log(const std::string& text) { Svc.UpdateAppLog(nullptr, text); }

// Names this connection's own log target, which sends the line to the job's client; Log names
// none.
void TJobCall::ToClient(const std::string& text) { Svc.UpdateAppLog(&Client, text); }

void TJobCall::Pause(int ms) { TheClock().Sleep(std::chrono::milliseconds(ms)); }

// Keeps the thread in the call and returns a reference, or throws when there is none. Jobs that
// ask for it after acknowledging have already sent that line when this throws.
TThreadTimer& MonitorOf(TJobCall& call) {
    call.Monitor = call.Svc.AutoTasksThread();
    if (!call.Monitor) throw Exception("The monitor thread is not available; the job cannot run.");
    return *call.Monitor;
}

TJobStatusFile::TJobStatusFile(TJobCall& call, std::int32_t count, const std::string& user,
                               const std::string& jobName)
    : call_(call) {
    // Fills holder_. While it is empty, Line and Finish do nothing, so callers need not ask
    // whether a log was opened.
    call.Svc.PrepareManualJobLog(holder_, call.JobId, count, user, call.Svc.Folders().AppLogFiles, jobName);
}

TJobStatusFile::~TJobStatusFile() = default;

void TJobStatusFile::Line(const std::string& text) {
    if (holder_) call_.Svc.UpdateAppLogDetail(*holder_, text);
}

void TJobStatusFile::Finish() {
    if (holder_) call_.Svc.FinishManualJobLog(holder_);
}

// On false the status file is already finished and the caller has only to return. The client gets
// no acknowledgement.
bool EndOfDataOrStatus(TJobCall& call, TJobStatusFile& status, std::string_view jobText) {
    if (call.ReadEndOfData()) return true;
    status.Line(fmt::format("Error - End of Data message not received for {} job. Cannot continue.", jobText));
    status.Finish();
    return false;
}

void EnterJobGroup(TJobCall& call, bool traceWaits) {
    // Call this only for a job id that has a serialised group, because the result of
    // SerialisedGroupOf is dereferenced at once.
    call.Svc.EnterSerialisedGroup(*SerialisedGroupOf(call.JobId), call.Conn, traceWaits);
}

namespace {

std::string BoolText(bool b) { return b ? "True" : "False"; }

TThreadTimer& Monitor(TJobCall& call) { return MonitorOf(call); }

// The base name of a log name from a client, whatever folder it carries.
std::string LogBaseName(const std::string& name) {
    // Both separators count, so a Windows path works too: C:\logs\a.log gives a.log. A name that
    // ends in a separator gives an empty text.
    const auto slash = name.find_last_of("/\\");
    return Trim(slash == std::string::npos ? name : name.substr(slash + 1));
}

// Reads the end-of-data line; on a mismatch logs the job's error line.
bool EndOfDataOrLog(TJobCall& call, std::string_view jobText) {
    // The jobs below return on false before they acknowledge or change anything, so a request that
    // is cut short or has a line too many has no effect.
    if (call.ReadEndOfData()) return true;
    call.Log(fmt::format("Error - End of Data message not received for {} job. Cannot continue.", jobText));
    return false;
}

// Shows the frame the control jobs share: read the arguments in their fixed order, check the
// end-of-data line, acknowledge, then do the work. The order of the reads is the wire format, so
// moving one breaks the clients. Since the acknowledgement precedes the work, it says that the
// request was understood, not that it succeeded.
void ChangeAutoConfigJob(TJobCall& call) {
    const std::string section = call.ReadLine();
    const std::string key = call.ReadLine();
    const std::int32_t index = call.ReadInt(-1);
    if (!EndOfDataOrLog(call, "Change Auto Config")) return;
    call.Answer(kAcknowledged);
    call.Log("Changing Automatic downloads configuration...");
    // An unreadable index was read as -1, so it is refused together with a -1 that was really
    // sent.
    if (index != -1) {
        Monitor(call).RefreshStartTime(section, key, index);
        call.Log("Changed Automatic downloads configuration.");
    } else {
        call.Log("Error - Invalid Start Time Index specified. Cannot Refresh Start Time.");
    }
}

void ChangeAutoTasksStatusJob(TJobCall& call) {
    // An unreadable flag counts as true, so switching the tasks off takes a readable false value.
    const bool enabled = call.ReadFlag(true);
    if (!EndOfDataOrLog(call, "Change AutoTasks Status")) return;
    call.Answer(kAcknowledged);
    call.Log("Setting Automatic tasks service status...");
    Monitor(call).SetTimerEnabled(enabled);
    call.Log("Finished set Automatic tasks service to " + BoolText(enabled));
}

void RunAllAutoTasksNowJob(TJobCall& call) {
    const bool runNow = call.ReadFlag(true);
    const bool dontRunAgain = call.ReadFlag(true);
    const std::string user = call.ReadLine();
    if (!EndOfDataOrLog(call, "Run All Auto Tasks Now")) return;
    call.Answer(kAcknowledged);
    call.Log("Setting Run all Automatic tasks Now flag...");
    TThreadTimer& thread = Monitor(call);
    // The reset comes before the run flag. The other way round, the monitor thread could start on
    // tasks whose status is then reset under it.
    thread.ResetAllTasksStatus(false, dontRunAgain, user);
    thread.SetRunAllAutoTasksNow(runNow);
    thread.SetDontRunAgainToday(dontRunAgain);
    call.Log("Finished setting Run all Automatic tasks flag to " + BoolText(runNow));
}

void RunOneAutoTaskNowJob(TJobCall& call) {
    const std::string task = call.ReadLine();
    const bool runNow = call.ReadFlag(true);
    const bool dontRunAgain = call.ReadFlag(true);
    const std::string user = call.ReadLine();
    if (!EndOfDataOrLog(call, "Run One Auto Task Now")) return;
    call.Answer(kAcknowledged);
    call.Log("Setting Run Automatic tasks Now flag for Task : " + task);
    TThreadTimer& thread = Monitor(call);
    thread.DoSetRunAutoTaskNow(task, runNow);
    thread.DoSetRunningUserName(task, user);
    thread.DoSetDontRunTaskAgainToday(task, dontRunAgain);
    call.Log("Finished Setting Run Automatic task flag to " + BoolText(runNow) + " for Task : " + task);
}

void MoveOrvandelLogNowJob(TJobCall& call) {
    // Only the base name is kept, since the name merely chooses between the two known logs.
    // Another name is acknowledged and nothing is moved.
    const std::string name = LogBaseName(call.ReadLine());
    if (!EndOfDataOrLog(call, "move log")) return;
    call.Answer(kAcknowledged);
    call.Log("Moving Quorvel/net QVOrvandel Log to back up now...");
    if (SameText(name, kMonitorLogName)) {
        // Only sets a flag on the monitor thread, so unlike the jobs log below there is no result
        // to report here.
        Monitor(call).SetClearOrvandelLogNow(true);
    } else if (SameText(name, kJobsLogName)) {
        if (call.Svc.MoveJobsAppLog())
            call.Log("Moved Quorvel/net QVOrvandel Jobs App log.");
        else
            call.Log("Error - Unable to move Quorvel/net QVOrvandel Jobs App log.");
    }
}

void ReadOrvandelLogFileJob(TJobCall& call) {
    const std::string name = call.ReadLine();
    if (!EndOfDataOrLog(call, "Read QVOrvandel log")) return;
    call.Answer(kAcknowledged);
    TLogFileContents log;
    try {
        Monitor(call).GetLogfileContents(name, log);
    } catch (const std::exception& e) {
        // The client reads a list whatever happens: the reason is its one line, and the outcome says it failed.
        const std::string line = std::string("Error - ") + e.what();
        call.Log(line);
        DebugTrace("  " + line);
        call.Conn.WriteDotStuffedLines({line}, true);
        call.Answer(kJobFailed);
        return;
    }
    // Sent outside the try block: an error halfway through goes up to the caller instead of
    // starting a second list in the middle of the first.
    call.Conn.WriteDotStuffedFile(log.Fd.Get(), log.Size, true);
    call.Answer(kJobSucceeded);
}

void OrvandelShutDownJob(TJobCall& call) {
    if (!EndOfDataOrLog(call, "QVOrvandel ShutDown")) return;
    call.Answer(kAcknowledged);
    call.Pause(300);
}

void ActivateEMailServerJob(TJobCall& call) {
    (void)call.ReadLine();  // the server name is not used
    if (!EndOfDataOrLog(call, "Activate EMail Server")) return;
    call.Answer(kAcknowledged);
    TEmailInfo info;
    info.EmailActiveStatus = tAccountStatusType::asActivated;
    info.SaveEmailInfo();
}

void RestartServerMachineJob(TJobCall& call) {
    if (!EndOfDataOrLog(call, "Restart Server Machine")) return;
    call.Answer(kAcknowledged);
    call.Log("Trying to reboot windows...");
    // Leaves time for the acknowledgement and the log line to go out before the machine goes down.
    call.Pause(1000);
    std::string why;
    if (RebootWindows(&why)) {
        call.Log("Sucessfully rebooted windows.");
    } else {
        call.Log("Error - Cannot reboot windows.");
        call.Log("The machine was not restarted: " + why + ".");
    }
}

void ResetAllAutoTasksNowJob(TJobCall& call) {
    const bool reset = call.ReadFlag(true);
    const std::string user = call.ReadLine();
    if (!EndOfDataOrLog(call, "Reset All Auto Tasks")) return;
    call.Answer(kAcknowledged);
    call.Log("Re-setting all Automatic tasks...");
    // With a false flag nothing is reset; the job only logs that the flag is False.
    if (reset) Monitor(call).ResetFullOrvandelStatus(user);
    call.Log("Finished Re-setting all Automatic tasks flag to " + BoolText(reset));
}

void ResetOneAutoTaskNowJob(TJobCall& call) {
    const std::string task = call.ReadLine();
    const bool reset = call.ReadFlag(true);
    if (!EndOfDataOrLog(call, "Reset One Auto Task")) return;
    call.Answer(kAcknowledged);
    call.Log("Re-setting Automatic task : " + task + "...");
    if (reset) Monitor(call).ResetAutoTaskNow(task, true);
    call.Log("Finished Re-setting Automatic task flag to " + BoolText(reset) + " for Task : " + task);
}

// Opens the downloaded hot fix only when it is a plain file of the service's user that nobody else
// may write: it replaces a program users run. Gives the reason it is refused in why.
UniqueFd OpenHotFixArchive(const std::string& path, std::string& why) {
    // O_NOFOLLOW makes a link as the last path part fail with ELOOP, O_NONBLOCK keeps the open
    // from waiting on a pipe that has no writer, and O_CLOEXEC keeps the descriptor out of started
    // programs. The checks below use the open descriptor, so they hold for the file that is read
    // even if the name is given to another one meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid()) {
        why = errno == ELOOP ? "The hot fix file " + path + " is a link, not a file."
                             : "The hot fix file " + path + " cannot be opened: " + std::strerror(errno) + ".";
    } else if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "The hot fix file " + path + " is not a regular file.";
    } else if (st.st_uid != ::geteuid()) {
        why = "The hot fix file " + path + " is not owned by the service's user.";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // A mode of 0644 passes, 0664 or 0646 does not.
        why = "The hot fix file " + path + " can be written by other users.";
    }
    // The caller tests only the descriptor, so a refused file is closed here. For the same reason
    // why must be empty on entry: text left in it would close a good file.
    if (!why.empty()) fd.Reset();
    return fd;
}

// Replaces the control panel's program with the entry of its name from the hot fix archive: written
// beside it and renamed over it, so the old program stays whole when anything fails.
bool ExtractVelmarkHotFix(TJobCall& call, std::string& why) {
    const std::string target = Trim(ReadSrvConfigString("ControlPanelPath", ""));
    if (target.empty()) {
        why = "The control panel program to replace is not set (SrvConfig\\ControlPanelPath).";
        return false;
    }
    const std::string archive = GetQVFileDLPath() + "QuorvelHotFix.zip";
    UniqueFd fd = OpenHotFixArchive(archive, why);
    if (!fd.Valid()) return false;
    try {
        // The checked descriptor itself moves into the reader; opening the path again could reach
        // a different file.
        const ZipReader reader(std::move(fd), archive);
        const std::string name = std::filesystem::path(target).filename().string();
        const auto& entries = reader.Entries();
        // The entry is found by file name without regard to case, and the first match is taken. It
        // only supplies the contents: they go to the configured target, not to a path named in the
        // archive.
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) {
            return !e.IsFolder && SameText(e.FileName(), name);
        });
        if (entry == entries.end()) {
            why = "The hot fix file " + archive + " holds no " + name + ".";
            return false;
        }
        std::error_code ec;
        // Has to be asked before the extraction, after which the target exists in any case.
        // symlink_status does not follow a link, so a link that leads nowhere also counts as
        // something replaced.
        const bool replaces = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
        reader.ExtractTo(*entry, target);
        if (replaces) call.Log("Deleted " + target);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

void ApplyVelmarkHotFixJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    call.Log("ATaskUserName=" + user);
    if (!EndOfDataOrLog(call, "Apply Velmark Hot Fix")) return;
    call.Answer(kAcknowledged);
    call.Pause(1000);
    call.Log("Applying Velmark Hot Fix...");
    call.Pause(5000);
    call.Log("Waiting for Velmark to close...");
    // The three pauses give the program 1 + 5 + 5 = 11 seconds after the acknowledgement to close
    // by itself before it is ended.
    call.Pause(5000);
    // The program file is replaced only when this succeeds.
    if (!Monitor(call).FindAndKillVelmark()) {
        call.Log("Error Applying Velmark Hot Fix - Unable to close Velmark");
    } else {
        call.Log("Velmark Closed..");
        call.Pause(500);
        std::string why;
        if (ExtractVelmarkHotFix(call, why)) {
            call.Log("Extracted Velmark.Exe from Hot Fix file : QuorvelHotFix.zip");
        } else {
            call.Log("Unable to Extract Velmark.Exe from Hot fix File : QuorvelHotFix.zip");
            call.Log(why);
        }
        call.Pause(500);
    }
    // Also reached after a failed close or extraction, so this line marks the end of the job, not
    // its success.
    call.Log("Finished Applying Velmark Hot Fix.");
}

void UnhandledJob(TJobCall& call) {
    call.Log(fmt::format("Error - UnImplemented Job Id: {}", call.JobId));
    // How many lines an unknown job sends cannot be told, so just the next one is tried. A request
    // with arguments therefore ends in the error line, without an acknowledgement.
    if (call.ReadEndOfData())
        call.Answer(kAcknowledged);
    else
        call.Log("Error - End of Data message not received for UnImplemented Job Id. Cannot continue.");
}

// Kinds whose runner the monitor thread holds; without one they take the unhandled steps. A
// runner's own -1 (a failed generic import) has read its lines already and is not "no runner".
void BatchOrUnhandledJob(TJobCall& call) {
    const std::int32_t result = Monitor(call).DoBatchOpsOneUser(
        call.JobId, &call.Client, call.Svc.AppLogCallback(), call.Svc.TerminatedCallback());
    // Both conditions are needed: after a runner's own -1 the request is used up, and UnhandledJob
    // would wait for a line the client has no reason to send.
    if (result == -1 && !IsBatchRunnerJob(call.JobId)) UnhandledJob(call);
}

}  // namespace

void TQVOrvandelSvc::QVDLIdTCPServerExecute(TcpConnection& AContext) {
    if (!AContext.Connected()) return;
    // Set before the first read, so the line with the job id counts towards the budget too.
    AContext.SetReadLineBudget(kMaxJobReadBytes);
    // An unreadable id becomes -1, which has no case below and ends in UnhandledJob.
    const std::int32_t jobId = JobIntValue(AContext.ReadLn(), -1);
    auto record = std::make_shared<TJobRecord>(jobId);
    // Stored before the job runs, because the disconnect leaves the group noted in this record.
    // The call shares the same record.
    AContext.SetData(record);
    UpdateAppLog(nullptr, "Submitting Orvandel Job: " + OrvandelJobName(jobId));
    if (cDebugLevel > 1) DebugTrace(fmt::format("  Start of job {} from {}", jobId, AContext.Peer().ToString()));
    // The record is moved away here, so the code below uses jobId.
    TJobCall call(*this, AContext, std::move(record));
    // One job runs per call, on the thread that calls this method. A handler's exception is not
    // caught here and goes to the caller.
    switch (jobId) {
        case 2: ChangeAutoConfigJob(call); break;
        case 6: ChangeAutoTasksStatusJob(call); break;
        case 7: RunAllAutoTasksNowJob(call); break;
        case 9: break;  // program update: nothing is read or sent
        case 11: RunOneAutoTaskNowJob(call); break;
        case 12: MoveOrvandelLogNowJob(call); break;
        case 13: ReadOrvandelLogFileJob(call); break;
        case 14: OrvandelShutDownJob(call); break;
        case 15: ActivateEMailServerJob(call); break;
        case 17: RestartServerMachineJob(call); break;
        case 19: ResetAllAutoTasksNowJob(call); break;
        case 20: ResetOneAutoTaskNowJob(call); break;
        case 27: ApplyVelmarkHotFixJob(call); break;
        // These ids share one handler, which passes the id on so that the monitor thread can pick
        // the runner.
        case 0:
        case 4:
        case 5:
        case 28:
        case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45:
        case 46: case 47: case 48: BatchOrUnhandledJob(call); break;
        case 1: BackUpJob(call); break;
        case 3: ManualDownloadJob(call); break;
        case 8: RestoreJob(call); break;
        case 10: SymbolLookUpJob(call); break;
        case 16: ManualBatchValJob(call); break;
        case 18:
        case 29:
        case 30: ReconJob(call); break;
        case 21: ClientOnClickJob(call); break;
        case 22: ClientOnViewOutOfFocusJob(call); break;
        case 23: SLFPerturbPPOJob(call); break;
        case 24: ExtractAccountsJob(call); break;
        case 25: RunOneRepSetNowJob(call); break;
        case 26: ApplyPricesJob(call); break;
        case 31: ServiceCheckJob(call); break;
        case 32: CustodianImportJob(call); break;
        case 33: NonProgFilesJob(call); break;
        case 34: UpdatePerturbedPTRrecsJob(call); break;
        case 49: IntraDayPriceJob(call); break;
        default: UnhandledJob(call); break;
    }
    // Traced only when the handler returns normally; a start line without this one points to a job
    // that ended in an exception or is still running.
    if (cDebugLevel > 1) DebugTrace(fmt::format("  End of job {}", jobId));
}

}  // namespace qv
