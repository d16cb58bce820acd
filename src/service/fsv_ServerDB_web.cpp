// Restarting the web services of the product.
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/Clock.h"
#include "service/ServiceCtrl.h"
#include "service/TaskMain.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {


// IIS 5 and 6 restart through their service alone; later versions through the reset.
bool IsServiceOnlyWebServer() {
    // A major number left at 0 gives false, so without version data the web server is restarted
    // through ResetIIS.
    std::uint8_t major = 0;
    std::string text;
    WhichVersionOfIISRunning(major, text);
    return major == 5 || major == 6;
}

// The reset's waits after it: its own result decides how long.
void ResetIISAndWait(int okMs, int failedMs) { PauseMs(ResetIIS(0) > kShellStartedMin ? okMs : failedMs); }

}  // namespace

// There is no reset tool here: restarting the web server's unit stands in for it.
std::int32_t ResetIIS(int) {
    const std::string machine = TheServerSettings().GetInstallMachineName();
    if (!WindowsServicePresent(machine, kWebServerServiceName)) {
        DebugTrace("ResetIIS - the web server reset is not supported on this platform: W3SVC has no unit in " +
                   std::string(kServiceUnitsSetting) + ".");
        return kKillFailed;
    }
    DoCheckWindowsServiceStop(machine, kWebServerServiceName, 1, "");
    // The web server gets 2.5 seconds between its stop and its start.
    PauseMs(2500);
    DoCheckWindowsServiceStart(machine, kWebServerServiceName, DebugLevelServiceArgs());
    PauseMs(200);
    // This value says that the stop and the start were issued. RestartWebServices checks
    // separately, with IsWindowsServiceStarted, where it needs to know that the web server runs.
    return kKillLaunched;
}

// Stops run data service, own service, web server; starts run the web server first, then the other
// two. With both flags false it still clears the cache and waits 700 ms.
void RestartWebServices(bool stop, bool start) {
    const TServerSettings& settings = TheServerSettings();
    const std::string machine = settings.GetInstallMachineName();
    const std::string ds = settings.GetDSServiceName();
    const std::string self(kServiceName);
    const bool serviceOnly = IsServiceOnlyWebServer();

    if (stop) {
        DoCheckWindowsServiceStop(machine, ds, 1, "");
        PauseMs(200);
        DoCheckWindowsServiceStop(machine, self, 1, "");
        PauseMs(200);
        if (serviceOnly) {
            DoCheckWindowsServiceStop(machine, kWebServerServiceName, 1, "");
            PauseMs(200);
        } else {
            // ResetIIS also starts the web server again, which is why the start branch below skips
            // the reset when stop was set too.
            ResetIIS(0);
            PauseMs(300);
        }
    }

    // Placed between the two phases so that, on a full restart, the folder goes after the stops
    // and before the data service and own service start.
    DeleteQVCacheFolder();

    if (start) {
        const std::vector<std::string> args = DebugLevelServiceArgs();
        if (serviceOnly) {
            DoCheckWindowsServiceStart(machine, kWebServerServiceName, args);
            PauseMs(300);
            // Fallback for when the plain start has not brought the service up after 300 ms.
            if (!IsWindowsServiceStarted(machine, kWebServerServiceName)) ResetIISAndWait(200, 100);
        } else if (!stop) {
            ResetIISAndWait(200, 100);
        }
        DoCheckWindowsServiceStart(machine, ds, args);
        PauseMs(300);
        DoCheckWindowsServiceStart(machine, self, args);
        PauseMs(300);
    }
    // Runs whatever the flags. A stop and start through a successful reset pauses 400 + 2700 + 300
    // + 600 + 700 = 4700 ms in this function and ResetIIS together.
    PauseMs(700);
}

}  // namespace qv
