// Stopping and starting the product's services around a backup or a restore.
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/Clock.h"
#include "service/ServiceCtrl.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

constexpr int kSuspendAttempts = 16;
constexpr std::chrono::milliseconds kSuspendWait{250};


}  // namespace

bool TQVOrvandelSvc::StopQuorvelSQLService(bool StopIISAlso, TObject* AJobThread, std::int64_t /*DBsize*/) {
    const auto log = [&](const std::string& text) { UpdateAppLog(AJobThread, text); };
    const TServerSettings& settings = TheServerSettings();
    const std::string machine = settings.GetInstallMachineName();

    // The monitor parks only between its steps, never holding a lock this thread takes.
    if (const std::shared_ptr<TThreadTimer> thread = AutoTasksThread()) {
        thread->SetSuspended(true);
        for (int J = 0; J < kSuspendAttempts && !thread->IsPaused(); ++J) {
            log("Suspending AutoTasksThread..J=" + std::to_string(J));
            thread->WaitForPause(kSuspendWait);
        }
        if (thread->IsPaused()) log("Suspended");
    }

    const std::string ds = settings.GetDSServiceName();
    log("  Stopping " + ds + " Service...");
    // A service this installation does not have gets no "failed to stop" lines.
    if (!WindowsServicePresent(machine, ds)) {
        DebugTrace("  " + ds + " is not present; nothing to stop.");
    } else if (WindowsServiceStop(machine, ds, 1)) {
        log(ds + " stopped with \"WindowsServiceStop\"");
    } else {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            PauseMs(200);
            if (!LaunchNetStop(ds)) {
                log(ds + " failed to stop! ");
                continue;
            }
            PauseMs(1000);
            log(ds + " stopped with ShellExecute \"Net Stop\"try=" + std::to_string(attempt));
            break;
        }
    }

    PauseMs(200);
    if (StopIISAlso) {
        const std::string web(kWebServerServiceName);
        log("  Stopping W3SVC Service...");
        if (!WindowsServicePresent(machine, web)) {
            DebugTrace("  W3SVC is not present; nothing to stop.");
        } else if (WindowsServiceStop(machine, web, 1)) {
            log("W3SVC stopped via WindowsServiceStop");
        } else {
            PauseMs(200);
            if (LaunchNetStop(web)) {
                PauseMs(1000);
                log("W3SVC stopped via ShellExec Net Stop");
            } else {
                log("W3SVC failed to stop!");
            }
        }
        PauseMs(100);
    }

    PauseMs(100);
    // The database is copied and restored while its server runs (the engine's online backup,
    // pg_dump, pg_restore): stopping a database unit would only make the copy fail. What the stop
    // gave the original - no other user of the database during a restore - the restore gets from
    // the maintenance gate.
    const std::string sql = settings.GetMSSQLQVDBSvcName();
    log("  " + sql + " Service stays running: the database is copied and restored while it runs.");

    if (const std::string cache = DeleteQVCacheFolder(); !cache.empty()) log("  Deleted QVCache Folder : " + cache);
    return true;
}

bool TQVOrvandelSvc::StartQuorvelSQLService(bool StartIISAlso, TObject* AJobThread) {
    const auto log = [&](const std::string& text) { UpdateAppLog(AJobThread, text); };
    const TServerSettings& settings = TheServerSettings();
    const std::string machine = settings.GetInstallMachineName();
    const std::vector<std::string> args = DebugLevelServiceArgs();

    // One resume ends the pause however many stops asked for it.
    if (const std::shared_ptr<TThreadTimer> thread = AutoTasksThread()) thread->SetSuspended(false);

    const std::string sql = settings.GetMSSQLQVDBSvcName();
    log("  Starting " + sql + " Service...");
    if (WindowsServiceStart(machine, sql, args)) {
        PauseMs(3000);
    } else {
        PauseMs(2000);
        if (LaunchNetStart(sql)) PauseMs(3000);
    }

    if (StartIISAlso) {
        const std::string web(kWebServerServiceName);
        log("  Starting W3SVC Service...");
        if (WindowsServiceStart(machine, web, args) || LaunchNetStart(web)) PauseMs(500);
    }

    const std::string ds = settings.GetDSServiceName();
    log("  Starting " + ds + " Service...");
    bool started = WindowsServiceStart(machine, ds, args) || LaunchNetStart(ds);
    if (started) PauseMs(200);

    CreateCacheFolder();
    return started;
}

}  // namespace qv
