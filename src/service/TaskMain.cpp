/*
 * Runs a TCP job server and a timed task thread as one service process, from loading the settings
 * to an orderly stop. Run drives it: ServiceStart checks and locks the installation, opens the job
 * log, builds the server and the monitor thread and starts them; ServiceExecute polls for control
 * requests until termination; ServiceStop ends the thread, the jobs and the log in that order. The
 * server and thread pointers are copied out under their own mutexes, and job log lines pass
 * through one locked file handle. Jobs that outlive the stop set lingering_jobs_, which keeps what
 * they may still use from being freed.
 */
#include "service/TaskMain.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/host/Daemon.h"
#include "platform/host/EventLog.h"
#include "platform/host/InstanceLock.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/TGlobalBL.h"
#include "service/JobContext.h"
#include "service/PeerFilter.h"
#include "service/ServiceCtrl.h"
#include "service/TaskThrds.h"
#include "service/TextLogFile.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {

constexpr std::string_view kStartHeader =
    "***** Quorvel/net QVOrvandel App Job execution Log - Will be cleared every Monday ****";
constexpr std::string_view kMoveHeader =
    "***** Quorvel/net QVOrvandel Job execution Log - Will be cleared every Monday ****";
// Together with kRequestWait this sets the pace of ServiceExecute: an idle turn waits up to 200 ms
// for a request and then sleeps 25 ms, so an ended monitor thread is noticed after roughly 225 ms.
constexpr std::chrono::milliseconds kLoopPause{25};
constexpr std::chrono::milliseconds kRequestWait{200};

// Set by the constructor and cleared by the destructor, so QVOrvandelSvc() gives null before the
// first service is made and after the last registered one is gone.
std::atomic<TQVOrvandelSvc*> g_service{nullptr};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The metadata cache is made with the settings holder and goes with it.
void FreeSettingsAndCache() {
    // Freed in the reverse of the order ServiceStart creates them: cache first, then settings.
    FreeGlobalBL();
    FreeServerSettings();
}

}  // namespace

TQVOrvandelSvc* QVOrvandelSvc() { return g_service.load(); }

// Jobs that map to the same value share one group: 18, 29 and 30 all give ManualRecon, and 1 and 8
// both give BackUpRestore. An id not listed, such as 2, gives nullopt, meaning it belongs to no
// group.
std::optional<TSerialisedGroup> SerialisedGroupOf(std::int32_t jobId) {
    switch (jobId) {
        case 16: return TSerialisedGroup::ManualBatchVal;
        case 18:
        case 29:
        case 30: return TSerialisedGroup::ManualRecon;
        case 21: return TSerialisedGroup::ClientOnClick;
        case 22: return TSerialisedGroup::ClientOnViewOutOfFocus;
        case 23: return TSerialisedGroup::SLFPerturbPPO;
        case 34: return TSerialisedGroup::UpdatePerturbedPTRrecs;
        case 49: return TSerialisedGroup::IntraDayPrice;
        case 1:
        case 8: return TSerialisedGroup::BackUpRestore;
        default: return std::nullopt;
    }
}

TQVOrvandelSvc::TQVOrvandelSvc() : TQVOrvandelSvc(Options{}) {}

TQVOrvandelSvc::TQVOrvandelSvc(Options options)
    : options_(std::move(options)), daemon_(std::make_unique<Daemon>()), groups_(std::make_unique<CounterGroup[]>(kSerialisedGroupCount)) {
    // Each hook left empty gets its normal implementation here, so the rest of the class calls the
    // hooks without testing them. A hook the caller has set is kept.
    if (!options_.MonitorFactory)
        options_.MonitorFactory = [](TThreadTimerContext context, bool reuse) {
            return std::make_unique<TThreadTimer>(std::move(context), reuse);
        };
    if (!options_.Console)
        options_.Console = [](const std::string& text) { std::fprintf(stderr, "qvorvandel: %s\n", text.c_str()); };
    if (!options_.RunsAsRoot) options_.RunsAsRoot = [] { return ::geteuid() == 0; };
    g_service.store(this);
    NtServiceCreate();
}

// A service that was started but never stopped is stopped here. After a normal Run, or a start
// that failed, started_ is already false and that step is skipped.
TQVOrvandelSvc::~TQVOrvandelSvc() {
    if (started_ && !lingering_jobs_) {
        bool done = false;
        terminated_ = true;
        ServiceStop(done);
    }
    if (lingering_jobs_) {
        // Its destructor would wait for job threads that are still running; those that have ended since
        // the stop leave nothing to wait for.
        std::shared_ptr<TcpServer> server = JobServer();
        // A zero wait makes this a question rather than a second stop period: it only finds out
        // whether the jobs left over by StopJobServer have ended by now.
        if (server && server->Stop(std::chrono::milliseconds(0), true).still_running.empty()) {
            // The local reference goes first, so that FreeJobServer drops the service's last one
            // and the server is gone before the settings are freed.
            server.reset();
            FreeJobServer();
            FreeSettingsAndCache();
        } else {
            // Left to the end of the process, and the installation with them.
            (void)new std::shared_ptr<TcpServer>(std::move(server));
            (void)lock_.release();
        }
    }
    // Clears the global pointer only if it still names this object, so a service constructed later
    // keeps its registration. The exchange needs a variable for the expected value because it
    // overwrites it on a mismatch.
    TQVOrvandelSvc* self = this;
    g_service.compare_exchange_strong(self, nullptr);
}

void TQVOrvandelSvc::NtServiceCreate() { LogServiceEvent("Debug : NtServiceCreate - Done"); }

void TQVOrvandelSvc::ServiceAfterInstall() {
    DebugTrace("Start TQVOrvandelSvc.ServiceAfterInstall ");
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(std::string("\\SYSTEM\\CurrentControlSet\\Services\\") + std::string(kServiceName), true)) return;
    // Written only when the stored text differs, so installing again leaves a matching description
    // untouched.
    if (!SameText(reg.ReadString("Description"), kServiceDisplayName))
        reg.WriteString("Description", kServiceDisplayName);
}

// Blocks until the service has ended. Gives 1 when the start was refused and 0 after a stop.
// ServiceStop is not called after a refused start, because ServiceStart has by then undone its own
// steps.
int TQVOrvandelSvc::Run() {
    bool ok = false;
    ServiceStart(ok);
    if (!ok) {
        terminated_ = true;
        return 1;
    }
    ServiceExecute();
    bool stopped = false;
    ServiceStop(stopped);
    return 0;
}

// ---- life cycle

void TQVOrvandelSvc::ServiceStart(bool& DoAction) {
    // Stays false on every early return and turns true only at the very end. Each failure exit
    // must free exactly what exists at that point: the settings alone, then settings and cache,
    // and after TakeInstallation everything through AbandonStart.
    DoAction = false;
    LogServiceEvent("Quorvel/net QVOrvandel Service starting.");
    SetDebugLevelFromParams(options_.StartParams);

    std::string error;
    try {
        CreateServerSettings();
        TheServerSettings().InitSettings();
        if (!TheServerSettings().LoadSettings()) error = TheServerSettings().GetLoadError();
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Also catches the case where no error text was given but there is no settings object; that is
    // reported as "Unknown error."
    if (!error.empty() || !ServerSettingsExist()) {
        FailStart("Quorvel/net QVOrvandel Service could not load its settings. " +
                      (error.empty() ? std::string("Unknown error.") : error),
                  0);
        FreeServerSettings();
        return;
    }
    // The process format is read without a lock once other threads run, so its short date format is
    // fixed here; a later change of ShortDateFmt takes effect at the next start.
    try {
        CreateGlobalBL();
    } catch (const std::exception& e) {
        FailStart(std::string("Quorvel/net QVOrvandel Service could not set up its table metadata. ") + e.what(), 0);
        FreeServerSettings();
        return;
    }
    // Read once, after the settings are loaded, and used for the rest of the run. File names are
    // appended to these paths as they are, with no separator put in between.
    folders_.Install = GetInstallPath();
    folders_.UserScripts = GetQVUserScriptsPath();
    folders_.AppLogFiles = GetQVAppLogFilesPath();
    folders_.OrvandelLogFiles = GetOrvandelLogFilesPath();
    server_settings_ = LoadJobServerSettings();
    time_separator_ = ProcessFormatSettings().TimeSeparator;

    int err = 0;
    // The order matters: TakeInstallation creates its lock and log in the folder that
    // CheckInstallation has just confirmed. If the check returns a text, the || stops there and
    // nothing is locked or written; if it returns an empty one, TakeInstallation fills error
    // itself when it fails.
    if (error = CheckInstallation(err); !error.empty() || !TakeInstallation(error, err)) {
        FailStart(error, err);
        FreeSettingsAndCache();
        return;
    }
    if (options_.RunsAsRoot()) {
        const std::string warning =
            "Warning - The service runs as root. Install it with a service user instead: qvorvandel --install, run "
            "as root, creates the user quorvel and runs the service as that user.";
        // The job log can be written from here on, since TakeInstallation has opened it. The
        // warning does not stop the start.
        WriteAppLogLine(warning);
        EventLog::Write(EventKind::Warning, warning);
        Console(warning);
    }

    // The adapter is in place before the monitor thread or a job can stop or start a service.
    try {
        // Each refused entry is logged and the start goes on. Even a list that cannot be read at
        // all is only reported, as job serving does not depend on it.
        for (const std::string& refused : InstallServiceControl(options_.SystemctlProgram))
            UpdateAppLog(nullptr, "Error - " + refused);
    } catch (const std::exception& e) {
        UpdateAppLog(nullptr, std::string("Error - The service units of ") + std::string(kServiceUnitsSetting) +
                                  " could not be read; no other service of the product will be started or stopped. " +
                                  e.what());
    }

    peer_filter_ = std::make_unique<PeerFilter>(server_settings_.AllowedClients);
    for (const std::string& bad : peer_filter_->Invalid())
        UpdateAppLog(nullptr, "Error - SrvConfig\\AllowedClients entry " + Quoted(bad) +
                                  " is no address or address block; it is ignored.");

    TcpServerConfig config;
    config.address = server_settings_.ListenAddress;
    config.port = server_settings_.ListenPort;
    // The service's own client connects to "localhost".
    config.also_loopback = true;
    config.max_connections = server_settings_.MaxConnections;
    config.read_time_out = server_settings_.LineTimeOut;
    // A client that stops reading ends its job after the same time instead of stalling its group.
    config.write_time_out = server_settings_.LineTimeOut;
    TcpServerEvents events;
    events.accept_peer = [this](const PeerAddress& peer) { return QVDLIdTCPServerAcceptPeer(peer); };
    // The handler gets the reason as a flag: true when the connection limit was reached, false for
    // any other refusal.
    events.on_refused = [this](const PeerAddress& peer, TcpRefusal why) {
        QVDLIdTCPServerRefused(peer, why == TcpRefusal::TooManyConnections);
    };
    events.on_connect = [this](TcpConnection& c) { QVDLIdTCPServerConnect(c); };
    events.on_execute = [this](TcpConnection& c) { QVDLIdTCPServerExecute(c); };
    events.on_disconnect = [this](TcpConnection& c) { QVDLIdTCPServerDisconnect(&c); };
    events.on_exception = [this](TcpConnection& c, const std::exception& e) { QVDLIdTCPServerException(c, e); };
    events.on_listen_exception = [this](const std::string& m) { QVDLIdTCPServerListenException(m); };
    auto server = std::make_shared<TcpServer>(std::move(config), std::move(events));
    {
        // The server is published before the monitor thread and the listener exist, so code
        // reaching it through JobServer() finds it from the first poll or connection on. The mutex
        // guards only the pointer, not the server.
        std::lock_guard lock(server_mu_);
        QVDLIdTCPServer = server;
    }

    // The monitor thread is made before the listener opens, so no job is answered by a service that
    // cannot start; it runs once the listener is open.
    CreateAutoTasksThread(false);
    std::shared_ptr<TThreadTimer> thread = AutoTasksThread();
    // Two failures are told apart. A null pointer means CreateAutoTasksThread caught an exception
    // and has logged it; an object without a created thread is reported as a missing tasks file.
    if (!thread || !thread->GetThreadCreated()) {
        AbandonStart("Could Not launch Quorvel/net Task Timer monitor Thread: " +
                     (thread ? "Could Not Find Tasks Configuration File " + AutoTasksFName() + "."
                             : "the thread could not be created; the job log " + JobLogPath() + " says why."));
        return;
    }
    // Cleared before any job or task can run: a custodian import started by the monitor's first poll
    // must keep its flag.
    ImportingActive = false;
    try {
        server->StartListening();
    } catch (const std::exception& e) {
        AbandonStart(std::string("The job server cannot listen. ") + e.what() +
                     " Check SrvConfig\\ListenAddress and SrvConfig\\ListenPort.");
        return;
    }
    try {
        thread->Resume();
    } catch (const std::exception& e) {
        AbandonStart(std::string("The monitor thread could not be started. ") + e.what());
        return;
    }

    // Set only once the listener is open and the monitor runs. ServiceStop and the destructor rely
    // on started_ to know that there is something to stop, and readiness is announced last so that
    // the port in the message is already answering.
    DoAction = true;
    started_ = true;
    LogServiceEvent("Quorvel/net QVOrvandel Service successfully started.");
    Daemon::NotifyReady(fmt::format("Serving jobs on port {}", server->Port()));
}

// Returns an empty text and err 0 when all is in place, otherwise the message for the first thing
// found missing, with err ENOENT. It only looks and creates nothing, so it can run before the lock
// is taken.
std::string TQVOrvandelSvc::CheckInstallation(int& err) const {
    const TServerSettings& settings = TheServerSettings();
    // A settings file cut short can leave InstallationDir naming some other folder, or drop
    // UserSpecifiedBaseDataPath so that the layout of another kind of installation is assumed.
    const std::string named =
        "InstallationDir " + Quoted(settings.GetInstallationDir()) +
        (settings.GetUsingProgFilesAsBaseDataPath()
             ? std::string(" (with no UserSpecifiedBaseDataPath)")
             : " with UserSpecifiedBaseDataPath " + Quoted(settings.GetUserSpecifiedBaseDataPath())) +
        " in " + RegistryFileName();
    const std::string fix = " Correct the setting, or install the service again (qvorvandel --install).";
    err = ENOENT;
    std::error_code ec;
    const std::pair<const char*, const std::string*> folders[] = {
        {"the installation folder", &folders_.Install},
        {"its log folder", &folders_.OrvandelLogFiles},
        {"its scripts folder", &folders_.UserScripts},
    };
    // The error_code form does not throw: a folder that cannot be examined counts as missing and
    // ends the start with a readable message.
    for (const auto& [what, folder] : folders)
        if (!std::filesystem::is_directory(*folder, ec))
            return named + " names no installation: " + what + " " + *folder + " does not exist." + fix;
    if (!std::filesystem::is_regular_file(AutoTasksFName(), ec))
        return "Could Not Find Tasks Configuration File " + AutoTasksFName() + " (from " + named + ")." + fix;
    err = 0;
    return {};
}

// Locks the installation, finds out how the previous run ended and starts a new job log, in that
// order. The lock has to come first, because moving the log would otherwise disturb another
// process that is still writing to it.
bool TQVOrvandelSvc::TakeInstallation(std::string& error, int& err) {
    const std::string lockPath = folders_.OrvandelLogFiles + std::string(kInstanceLockName);
    try {
        lock_ = InstanceLock::TryAcquire(lockPath);
        // An empty result means another process holds the lock and gives EBUSY. Other failures
        // arrive as exceptions and leave err at the 0 set by CheckInstallation.
        if (!lock_) {
            error = "Quorvel/net QVOrvandel Service cannot start: another QVOrvandel is running for this installation "
                    "(lock file " + lockPath + ").";
            err = EBUSY;
            return false;
        }
        lock_->MarkRunning();
    } catch (const std::exception& e) {
        error = std::string("Quorvel/net QVOrvandel Service cannot start: ") + e.what();
        // MarkRunning may have thrown with the lock already held; releasing it lets a later start
        // try again.
        lock_.reset();
        return false;
    }
    AppLogFileHandle = std::make_unique<TextLogFile>(JobLogPath());
    // Begins with the separator that WriteAppLogLine puts after the time stamp, so the comparison
    // covers the whole message but not the time.
    const std::string endLine = " - " + std::string(kServiceStoppedLine) + "\n";
    // Either sign is enough: the lock has no record of a stop, or a log exists that does not
    // finish with the end line. With a clean lock, a missing log does not count as a crash.
    const bool crashed = !lock_->PreviousStoppedCleanly() ||
                         (std::filesystem::exists(JobLogPath()) && !AppLogFileHandle->EndsWith(endLine));
    std::string kept;
    std::string keepError;
    {
        std::lock_guard lock(AppLogFileHandleLocker);
        if (crashed) {
            try {
                // Must come before MoveToPrev, which takes the file away from this path. A failure
                // is held in keepError because there is no open log to report it in yet.
                kept = AppLogFileHandle->KeepCrashedCopy(TheClock().Now(), kCrashedLogsKept);
            } catch (const std::exception& e) {
                keepError = e.what();
            }
        }
        AppLogFileHandle->MoveToPrev();
        try {
            AppLogFileHandle->OpenNew();
        } catch (const std::exception& e) {
            // A log that cannot be opened does not stop the service. The event log gets the
            // reason, and later job log lines end up in the debug trace through the handler in
            // WriteAppLogLine.
            EventLog::Write(EventKind::Error, e.what());
            DebugTrace(e.what());
        }
    }
    // Outside the block above, since WriteAppLogLine takes the log mutex itself.
    UpdateAppLog(nullptr, std::string(kStartHeader));
    if (!keepError.empty())
        WriteAppLogLine("Error - The previous run did not stop, and its job log could not be kept: " + keepError +
                        " It is in " + AppLogFileHandle->PrevPath() + " until the next start.");
    else if (!kept.empty())
        WriteAppLogLine("Warning - The previous run did not stop; its job log is kept as " + kept + ".");
    return true;
}

void TQVOrvandelSvc::Console(const std::string& text) const { options_.Console(text); }

// Only reports, to the event log, the console and the process that waits for the start; freeing is
// left to the caller. An err of 0 means there is no system error number to pass on.
void TQVOrvandelSvc::FailStart(const std::string& reason, int err) {
    EventLog::Write(EventKind::Error, reason);
    Console(reason);
    Daemon::NotifyStartFailed(reason, err);
}

// Undoes a start that failed after TakeInstallation. The thread is joined before the server, log
// and settings go, because its context points at the settings and its callback writes to the log.
// started_ is still false, so a later ServiceStop finds nothing to do.
void TQVOrvandelSvc::AbandonStart(const std::string& reason) {
    FailStart(reason, 0);
    WriteAppLogLine("Error - " + reason);
    if (std::shared_ptr<TThreadTimer> thread = AutoTasksThread()) {
        thread->Terminate();
        thread->WaitFor();
    }
    {
        std::lock_guard lock(thread_mu_);
        AutoTasksThread_.reset();
    }
    FreeJobServer();
    // Writes the end line and marks the lock stopped here too, so that the next start does not
    // take a refused start for a crash.
    EndJobLog();
    FreeSettingsAndCache();
}

// The end line, then the lock records the stop: together they tell the next start this run stopped.
void TQVOrvandelSvc::EndJobLog() {
    // Must be the last line written, as the next start looks for it at the very end of the file.
    WriteAppLogLine(std::string(kServiceStoppedLine));
    {
        std::lock_guard lock(AppLogFileHandleLocker);
        if (AppLogFileHandle) AppLogFileHandle->Close();
    }
    if (!lock_) return;
    try {
        lock_->MarkStopped();
    } catch (const std::exception& e) {
        DebugTrace(std::string("  ") + e.what());
    }
    // Job threads still running keep the installation until the process ends.
    if (!lingering_jobs_) lock_.reset();
}

// After termination only the listener is closed here; running jobs and the monitor thread are left
// to ServiceStop, which Run calls next.
void TQVOrvandelSvc::ServiceExecute() {
    LogServiceEvent("Quorvel/net QVOrvandel Service Execute");
    while (!GetTerminatedStatus()) {
        InvokeProcessRequests(true);
        CheckAutoTasksThread();
        TheClock().Sleep(kLoopPause);
    }
    if (std::shared_ptr<TcpServer> server = JobServer()) server->StopListening();
}

// Only the first read may wait, up to 200 ms. The following ones use a zero wait, so requests that
// have piled up are handled in one call and the loop then returns to its other work.
void TQVOrvandelSvc::InvokeProcessRequests(bool WaitForMsg) {
    std::optional<ControlRequest> request = daemon_->WaitForRequest(WaitForMsg ? kRequestWait : std::chrono::milliseconds(0));
    while (request) {
        bool done = false;
        switch (*request) {
            case ControlRequest::Stop:
                Daemon::NotifyStopping("Stopping");
                terminated_ = true;
                // Leaves at once, so requests queued behind a Stop are not carried out.
                return;
            case ControlRequest::Pause: ServicePause(done); break;
            case ControlRequest::Continue: ServiceContinue(done); break;
        }
        request = daemon_->WaitForRequest(std::chrono::milliseconds(0));
    }
}

void TQVOrvandelSvc::CheckAutoTasksThread() {
    // This copy keeps the ended object alive while AutoTasksThreadTerminated, which holds only a
    // reference to it, replaces the member. It also means that the new object cannot have the same
    // address, which the pointer comparisons depend on.
    std::shared_ptr<TThreadTimer> thread = AutoTasksThread();
    if (!thread || !thread->Finished() || GetTerminatedStatus() || thread.get() == ended_thread_) return;
    thread->WaitFor();
    // A thread that is not relaunched stays the current one: its end is handled once.
    ended_thread_ = thread.get();
    AutoTasksThreadTerminated(*thread);
}

// Returns a copy, so the caller's server stays valid even if FreeJobServer empties the member
// meanwhile. The lock is held just for the copy.
std::shared_ptr<TcpServer> TQVOrvandelSvc::JobServer() const {
    std::lock_guard lock(server_mu_);
    return QVDLIdTCPServer;
}

void TQVOrvandelSvc::FreeJobServer() {
    std::shared_ptr<TcpServer> server;
    {
        std::lock_guard lock(server_mu_);
        // The swap empties the member under the lock, while the local variable, declared outside
        // the block, releases the server only when the function ends.
        server.swap(QVDLIdTCPServer);
    }
    // Outside the lock: readers must not wait for its connection threads.
}

void TQVOrvandelSvc::StopJobServer() {
    const std::shared_ptr<TcpServer> server = JobServer();
    if (!server) return;
    try {
        // Running jobs may finish; they see GetTerminatedStatus and their work stops early.
        TcpStopReport report = server->Stop(options_.JobStopWait, false);
        // Second stage, for jobs that did not finish within JobStopWait: their connections are
        // closed and they get JobCloseWait more. Whatever is still running after that is logged
        // and left behind.
        if (!report.still_running.empty()) report = server->Stop(options_.JobCloseWait, true);
        if (report.still_running.empty()) return;
        server->ForEachConnection([this](const std::shared_ptr<TcpConnection>& c) {
            std::string name = "(no job id received)";
            // A connection whose job id has not arrived may carry no record. The pointer form of
            // any_cast then gives null instead of throwing, and the placeholder name is used.
            const std::any data = c->Data();
            if (const auto* rec = std::any_cast<TJobRecordPtr>(&data); rec && *rec)
                name = OrvandelJobName((*rec)->JobId);
            WriteAppLogLine("Error - Job " + name + " from " + c->Peer().ToString() +
                            " was still running when the service stopped; the service ends without it.");
            return true;
        });
        // From here on the server, the monitor object, the settings and the lock are kept. The
        // destructor checks once more whether these jobs have ended.
        lingering_jobs_ = true;
    } catch (const std::exception& e) {
        DebugTrace(std::string("  Stopping the job server failed: ") + e.what());
    }
}

// May be called more than once: started_ is cleared on the first pass, so later calls only report
// success.
void TQVOrvandelSvc::ServiceStop(bool& DoAction) {
    terminated_ = true;
    if (!started_) {
        DoAction = true;
        return;
    }
    started_ = false;
    std::shared_ptr<TThreadTimer> thread = AutoTasksThread();
    // The monitor ends before the job server, so it cannot start further tasks while jobs are
    // being waited for.
    if (thread) {
        thread->Terminate();
        thread->WaitFor();
    }
    StopJobServer();
    // Skipped when CheckAutoTasksThread has already handled this thread's end. As the service is
    // terminating, the handler returns after its report and relaunches nothing.
    if (thread && thread->GetThreadCreated() && thread.get() != ended_thread_) AutoTasksThreadTerminated(*thread);
    if (!lingering_jobs_) {
        std::lock_guard lock(thread_mu_);
        AutoTasksThread_.reset();
    }
    // Comes after StopJobServer, which may still log jobs that did not end, and before the
    // settings are freed.
    EndJobLog();
    DoAction = true;
    if (!lingering_jobs_) {
        FreeJobServer();
        FreeSettingsAndCache();
    }
}

// Closes the listener without ending connections, so jobs already running go on. paused_ is also
// read when the monitor is relaunched, to keep the new thread from running during a pause.
void TQVOrvandelSvc::ServicePause(bool& DoAction) {
    if (auto thread = AutoTasksThread(); thread && !thread->GetTerminated()) thread->SetSuspended(true);
    if (std::shared_ptr<TcpServer> server = JobServer()) server->StopListening();
    paused_ = true;
    Daemon::NotifyStatus("Paused");
    DoAction = true;
}

void TQVOrvandelSvc::ServiceContinue(bool& DoAction) {
    if (auto thread = AutoTasksThread(); thread && !thread->GetTerminated() && thread->GetThreadCreated())
        thread->Resume();
    DoAction = true;
    try {
        if (std::shared_ptr<TcpServer> server = JobServer()) server->StartListening();
        // Cleared only after the listener is open. If that fails, the service still counts as
        // paused, DoAction becomes false and the reason goes to the job log.
        paused_ = false;
        Daemon::NotifyStatus(fmt::format("Serving jobs on port {}", Port()));
    } catch (const std::exception& e) {
        UpdateAppLog(nullptr, std::string("Error - The job server cannot listen again. ") + e.what());
        DoAction = false;
    }
}

void TQVOrvandelSvc::ServiceShutdown() { LogServiceEvent("Quorvel/net QVOrvandel Service shutdown successfully."); }

// ---- the log sink

std::string TQVOrvandelSvc::JobLogPath() const { return folders_.OrvandelLogFiles + std::string(kJobsLogName); }

std::string TQVOrvandelSvc::AutoTasksFName() const { return folders_.UserScripts + std::string(kAutoTaskFileName); }

// Gives month, day and time without the year: 7 March, 19:05:09 becomes "0307 19:05:09" when the
// separator is ":". The separator was copied at start, so job threads need not read the shared
// format settings.
std::string TQVOrvandelSvc::TimeStamp() const {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(TheClock().Now(), y, mo, d, h, mi, s, ms);
    return fmt::format("{:02}{:02} {:02}{}{:02}{}{:02}", mo, d, h, time_separator_, mi, time_separator_, s);
}

void TQVOrvandelSvc::WriteAppLogLine(const std::string& CommentString) {
    // Put together before the mutex is taken, to keep the locked part short. The loop below starts
    // where CommentString begins, index 16 for a 13-character stamp plus " - ", and turns a text
    // such as "a\r\nb" into "a  b".
    std::string line = TimeStamp();
    line += " - ";
    line += CommentString;
    // Text from clients (task and user names, file names) must not be able to start a line of its own.
    for (std::size_t i = line.size() - CommentString.size(); i < line.size(); ++i)
        if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
    try {
        // Covers both the test and the write, so MoveJobsAppLog cannot close or swap the file
        // between them.
        std::lock_guard lock(AppLogFileHandleLocker);
        if (!AppLogFileHandle) throw Exception("The job log is not open.");
        AppLogFileHandle->WriteLine(line);
    } catch (const std::exception& e) {
        // A job must never fail because its log line could not be written.
        DebugTrace(std::string("  Job log write failed: ") + e.what() + " -- " + line);
    }
}

// The type of the handle chooses the target: null writes to the job log, a connection sends the
// line to its client, and a TClbkAppLogInfoType writes to that job's status file. A handle of
// another type is ignored without a message.
void TQVOrvandelSvc::UpdateAppLog(TObject* ClientReqHandle, const std::string& CommentString) {
    if (ClientReqHandle == nullptr) {
        WriteAppLogLine(CommentString);
        return;
    }
    if (auto* client = dynamic_cast<TJobConnection*>(ClientReqHandle)) {
        TcpConnection& conn = client->Connection();
        // Text for a client that has gone is dropped. A write that fails later is noted in the job
        // log, and the exception does not reach the job.
        if (!conn.Connected()) return;
        try {
            conn.WriteLn(CommentString, true);
        } catch (const std::exception& e) {
            WriteAppLogLine(std::string("Exception while writing to client thread. ") + e.what());
            if (cDebugLevel > 0) DebugTrace(std::string("   Exception while writing to client thread. ") + e.what());
        }
        return;
    }
    if (auto* info = dynamic_cast<TClbkAppLogInfoType*>(ClientReqHandle)) {
        // Copied because ResetJobLogParams runs before the last trace line, which still reports
        // the level.
        const int level = info->JobLogLevel;
        try {
            // Level 1 sets one value under "Global", keyed by AIdent. Level 2 adds the counter to
            // the key: AIdent "Row" with DetailCount 4 writes "Row4" under "Details". The counter
            // moves on only after the write, so a failed line does not use up its number. Other
            // levels write nothing.
            if (level == 1 || level == 2) {
                if (!info->AppJobLogHandle) throw Exception("The job has no open status file.");
                if (level == 1) {
                    info->AppJobLogHandle->WriteString("Global", info->AIdent, CommentString);
                } else {
                    info->AppJobLogHandle->WriteString("Details", info->AIdent + IntToStr(info->DetailCount),
                                                       CommentString);
                    info->IncDetailCount();
                }
            }
        } catch (const std::exception& e) {
            WriteAppLogLine(fmt::format("Exception while writing to process status Ini Filefor JobLogLevel = {}. {}",
                                        level, e.what()));
            if (cDebugLevel > 0)
                DebugTrace(fmt::format(
                    "   Exception while writing to process status Ini File for JobLogLevel = {}. {}", level, e.what()));
        }
        TheClock().Sleep(std::chrono::milliseconds(1));
        // Done after a failed write as well, so the next call must set its level and ident again.
        info->ResetJobLogParams();
        if (cDebugLevel > 0)
            DebugTrace(fmt::format(
                "   In UpdateAppLog, Done TempClbkAppLogInfo.ResetJobLogParams for TempClbkAppLogInfo.JobLogLevel = {}",
                level));
        TheClock().Sleep(std::chrono::milliseconds(1));
    }
}

void TQVOrvandelSvc::UpdateAppLogDetail(TClbkAppLogInfoType& AClbkAppLogInfo, const std::string& CommentString) {
    // Set on each call because UpdateAppLog resets the parameters after every line.
    AClbkAppLogInfo.JobLogLevel = 2;
    UpdateAppLog(&AClbkAppLogInfo, CommentString);
}

// Does not touch the job log, so it also works before TakeInstallation has opened one.
void TQVOrvandelSvc::LogServiceEvent(const std::string& CommentString) {
    EventLog::Write(EventKind::Information, CommentString);
    if (cDebugLevel > 0) DebugTrace(CommentString);
}

// True when the log was moved or there was none to move; false when no log handle exists or the
// move failed. Only success sets the monitor's flag, so a failed move can be tried again.
bool TQVOrvandelSvc::MoveJobsAppLog() {
    bool result = true;
    {
        std::lock_guard lock(AppLogFileHandleLocker);
        if (!AppLogFileHandle) return false;
        AppLogFileHandle->Close();
        // A missing log is nothing to move: done for this Monday.
        std::error_code ec;
        // If the check itself fails, the file is taken to be present: the move is then attempted
        // and its failure reported, rather than the log being passed over as missing.
        const bool present = std::filesystem::exists(AppLogFileHandle->Path(), ec) || ec;
        if (present && !AppLogFileHandle->MoveToPrev()) {
            DebugTrace("  MoveJobsAppLog: cannot move " + AppLogFileHandle->Path());
            result = false;
        }
        try {
            // A log that could not be moved keeps its lines for the next try.
            if (result)
                AppLogFileHandle->OpenNew();
            else
                AppLogFileHandle->OpenAppend();
        } catch (const std::exception& e) {
            DebugTrace(e.what());
        }
    }
    // Outside the log lock: no other lock is taken while it is held.
    if (result)
        if (auto thread = AutoTasksThread()) thread->SetNoMoreMoveJobsAppLog(true);
    UpdateAppLog(nullptr, std::string(kMoveHeader));
    return result;
}

TCallBackFuncType TQVOrvandelSvc::AppLogCallback() {
    // Holds a plain pointer to this service, so the function may be called only while the service
    // object lives. The same goes for TerminatedCallback.
    return [this](TObject* handle, const std::string& text) { UpdateAppLog(handle, text); };
}

TCallBackTerminateFuncType TQVOrvandelSvc::TerminatedCallback() {
    return [this] { return GetTerminatedStatus(); };
}

// ---- the monitor thread

std::shared_ptr<TThreadTimer> TQVOrvandelSvc::AutoTasksThread() const {
    std::lock_guard lock(thread_mu_);
    return AutoTasksThread_;
}

// Builds a new monitor object and puts it in place only when everything has worked; on an
// exception the member keeps what it had. The new thread does not run until Resume is called.
// AReUseLogFile is true when replacing one that ended.
void TQVOrvandelSvc::CreateAutoTasksThread(bool AReUseLogFile) {
    TThreadTimerContext context;
    context.LogFilesPath = folders_.OrvandelLogFiles;
    context.UserScriptsPath = folders_.UserScripts;
    context.UpdateAppLog = AppLogCallback();
    // A plain pointer, which is why the stop and abandon paths end the thread before they free the
    // settings.
    context.Settings = &TheServerSettings();
    // The listener always answers on loopback too; its port is known once it listens.
    context.OwnJobServer = [this] { return std::pair<std::string, std::uint16_t>("127.0.0.1", Port()); };
    context.ImportingActive = &ImportingActive;
    std::shared_ptr<TThreadTimer> thread;
    try {
        thread = options_.MonitorFactory(std::move(context), AReUseLogFile);
        // Preset so that a thread that ends before taking up a task reads as having none, which
        // AutoTasksThreadTerminated uses to decide against a relaunch.
        thread->SetReturnValue(kNoTaskRunning);
        if (thread->GetThreadCreated()) {
            thread->AddStartTime("AutoTasksTime", "7:50 PM");
            thread->DoLoadAutoTasks();
        }
    } catch (const std::exception& e) {
        // Jobs are still served; the previous thread object (if any) stays for their flags.
        UpdateAppLog(nullptr, std::string("Error - The monitor thread could not be created. ") + e.what());
        return;
    }
    // Taken only for the swap, so readers do not wait while the thread is made and its tasks are
    // loaded. An object without a created thread is stored too, which is why callers check
    // GetThreadCreated.
    std::lock_guard lock(thread_mu_);
    AutoTasksThread_ = std::move(thread);
}

// Reports the end of a monitor thread and, if a task was running at the time, replaces the thread
// and carries over that task's counts. Its two pauses add up to 2 seconds on the main loop, during
// which control requests wait.
void TQVOrvandelSvc::AutoTasksThreadTerminated(TThreadTimer& AThread) {
    if (AThread.EndedWithException()) {
        EventLog::Write(EventKind::Error, "Quorvel/net QVOrvandel TThreadTimer Terminated with exception class : " +
                                              AThread.FatalExceptionClass());
        if (AThread.FatalWasException())
            EventLog::Write(EventKind::Error,
                            "Quorvel/net QVOrvandel TThreadTimer Terminated with exception message : " +
                                AThread.FatalExceptionMessage());
    }
    const std::int32_t order = AThread.GetReturnValue();
    WriteAppLogLine(fmt::format(
        "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = {}**", order));
    // The return value is the order number of the task that was running. Without one there is no
    // task to carry over and no relaunch.
    if (order == kNoTaskRunning || GetTerminatedStatus()) return;

    // Name and counts are read from the old object now, because the new one starts with counts of
    // its own.
    const std::string taskName = AThread.GetAutoTaskName(order);
    const std::int32_t attempts = AThread.GetAutoTaskAttemptCount(order);
    const std::int32_t done = AThread.GetAutoTaskAttemptDoneCount(order);
    // The old thread has already left its top-level handler; join it before it is freed.
    AThread.WaitFor();
    TheClock().Sleep(std::chrono::milliseconds(500));

    CreateAutoTasksThread(true);
    TheClock().Sleep(std::chrono::milliseconds(1500));
    std::shared_ptr<TThreadTimer> fresh = AutoTasksThread();
    // A thread object that could not be made leaves the ended one in place: nothing was relaunched.
    if (!fresh || fresh.get() == &AThread || !fresh->GetThreadCreated()) {
        EventLog::Write(EventKind::Error,
                        "Could Not launch Quorvel/net QVOrvandel monitor Thread. Automatic services will not be available.");
        return;
    }
    // Attempts begun and attempts finished are both restored, so that their difference keeps
    // growing across relaunches when the same task goes on ending the thread.
    fresh->SetAutoTaskAttemptCount(order, attempts);
    fresh->SetAutoTaskAttemptDoneCount(order, done);
    // The difference is the number of attempts that never finished. With 5 attempts and 2 done it
    // is 3, and the task is suppressed for today; with 5 and 3 it is 2, and the task may run
    // again. Other tasks go on in the new thread either way.
    if (attempts - done >= 3) {
        fresh->DoSetTaskExecutedToday(taskName, true);
        fresh->DontRunTaskAgainToday(taskName, true);
        const std::string text = "Re-launched Quorvel/net QVOrvandel monitor Thread, but " + Quoted(taskName) +
                                 " has been suppressed today due to 3 consecutive failures.";
        EventLog::Write(EventKind::Information, text);
        WriteAppLogLine(text);
    } else {
        const std::string text = fmt::format(
            "Re-launched Quorvel/net QVOrvandel monitor Thread. Set New TaskAttemptCount = {} and "
            "TaskAttemptDoneCount = {} for Task : {}.",
            attempts, done, Quoted(taskName));
        WriteAppLogLine(text);
        EventLog::Write(EventKind::Information, text);
    }
    // While paused the new thread stays suspended, and ServiceContinue resumes it.
    if (!paused_) fresh->Resume();
}

}  // namespace qv
