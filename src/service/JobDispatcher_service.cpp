// Job 31: checks, starts or stops a service of the product.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/ServiceCtrl.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kFinishedServiceCheck = "Finished Quorvel/net Server Check Service job.";

// The database service takes its companions down first.
std::string DependentsOf(const std::string& name) {
    return SameText(name, TheServerSettings().GetMSSQLQVDBSvcName()) ? SQLCompanionServiceNames() : std::string();
}

// A running backup or restore may be cut short by a service start. The warning goes to the job log
// only: another job's connection carries that job's own protocol.
void WarnOfBackupOrRestore(TJobCall& call, const std::string& name) {
    std::shared_ptr<TcpConnection> active;
    if (!call.Svc.FindActiveJobContext(1, active) && !call.Svc.FindActiveJobContext(8, active)) return;
    const std::string stars = std::string(kCRLF) + "*****" + std::string(kCRLF);
    call.Log(stars);
    call.Log("WARNING - Backup or Restore Task may be in progress. Attempting to Start " + name +
             " may result in Aborting Task.");
    call.Log(stars);
}

}  // namespace

void ServiceCheckJob(TJobCall& call) {
    const std::string name = call.ReadLine();
    const std::string desc = call.ReadLine();
    const std::int32_t action = call.ReadInt(0);
    const bool toClient = call.ReadFlag(false);
    const auto out = [&](const std::string& text) { call.ToTarget(toClient, text); };
    if (!call.ReadEndOfData()) {
        out("Error - End of Data message not received for Quorvel/net Server Check Service job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    const std::string machine = TheServerSettings().GetInstallMachineName();
    const std::string who = desc + "(" + name + ")";
    out(fmt::format("Checking if {} service is present on machine : {}...ActionCode is : {}", who, machine, action));
    // Only services with a unit in the settings are present: nothing else is ever started or stopped.
    if (!WindowsServicePresent(machine, name)) {
        out("Error - Unable to find Quorvel/net Service : " + name);
        out(std::string(kFinishedServiceCheck));
        if (toClient) call.Answer(kJobFailed);
        return;
    }
    call.Pause(1000);
    out("Service Found....Checking if " + who + " is Started.");
    const bool started = IsWindowsServiceStarted(machine, name);
    call.Pause(1000);
    if (started && action == 0) {
        out(who + " service is already STARTED.");
    } else if (started) {
        out(who + " service Found....Attempting to Stop..." + std::string(kCRLF));
        const bool stopped = DoCheckWindowsServiceStop(machine, name, 1, DependentsOf(name));
        out(who + (stopped ? " service is Present, was STARTED and been STOPPED."
                           : " service is Present, was STARTED but has FAILED to STOP.") +
            std::string(kCRLF));
    } else if (action == 1) {
        out(who + " service is already STOPPED.");
    } else {
        out(who + " service Found....Attempting to Start..." + std::string(kCRLF));
        WarnOfBackupOrRestore(call, name);
        const bool ok = DoCheckWindowsServiceStart(machine, name, DebugLevelServiceArgs());
        out(who + (ok ? " service was STOPPED and been STARTED. Please Login to Quorvel/net Desktop."
                      : " service is Present, was STOPPED but has FAILED to START.") +
            std::string(kCRLF));
    }
    out(std::string(kFinishedServiceCheck));
    if (toClient) call.Answer(kJobSucceeded);
}

}  // namespace qv
