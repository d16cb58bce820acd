/*
 * Starts, stops and queries services through the one adapter that TheServiceControl returns. The
 * plain start and stop send a request and poll for the new state; the DoCheck forms add fallbacks
 * when that fails. InstallServiceControl puts the systemd adapter in place with the units read
 * from the registry, so it has to run before calls meant for those units. Machine never selects a
 * target here; it only appears in trace texts.
 */
#include "service/ServiceCtrl.h"

#include <filesystem>
#include <memory>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "foundation/StoredValueForms.h"
#include "foundation/TServerSettings.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kStateWait{1000};
// The waits for a state: two for a start, about 5 x WaitFactor / 2 for a stop.
constexpr int kStartStateWaits = 2;


std::string OnMachine(const std::string& name, const std::string& machine) {
    return name + " on " + (machine.empty() ? std::string("this computer") : machine);
}

void TraceNotPresent(const char* routine, const std::string& name, const std::string& machine) {
    DebugTrace(std::string(routine) + " - " + OnMachine(name, machine) + " is not present (no unit in " +
               std::string(kServiceUnitsSetting) + ", or systemd does not know the unit).");
}

// The adapter has traced why when systemctl ran; this names the routine and the service.
void TraceFailed(const char* routine, const std::string& name, const std::string& machine) {
    // At debug level 0 the text is not even built.
    if (cDebugLevel > 0) DebugTrace(std::string(routine) + " - " + OnMachine(name, machine) + " failed.");
}

// Waits (up to waits pauses) until the service's running state is wanted.
bool WaitForState(const std::string& name, bool wanted, int waits) {
    // Checks before the first pause and again after the last. With waits 2 that is up to three
    // checks and two pauses of 1000 ms, and a service already in the wanted state returns at once.
    for (int i = 0;; ++i) {
        if (TheServiceControl().IsRunning(name) == wanted) return true;
        if (i >= waits) return false;
        TheClock().Sleep(kStateWait);
    }
}

}  // namespace

// Debug level 2 gives the single argument "-Debug2".
std::vector<std::string> DebugLevelServiceArgs() { return {"-Debug" + std::to_string(cDebugLevel.load())}; }

bool WindowsServicePresent(const std::string&, const std::string& ServiceName) {
    return TheServiceControl().Present(ServiceName);
}

bool IsWindowsServiceStarted(const std::string&, const std::string& ServiceName) {
    return TheServiceControl().IsRunning(ServiceName);
}

bool WindowsServiceStart(const std::string& Machine, const std::string& ServiceName,
                         const std::vector<std::string>& Args) {
    // A refused request returns without waiting; an accepted one still counts as failed unless the
    // service is seen running in time.
    if (!TheServiceControl().Start(ServiceName, Args)) {
        TraceFailed("WindowsServiceStart", ServiceName, Machine);
        return false;
    }
    return WaitForState(ServiceName, true, kStartStateWaits);
}

bool DoCheckWindowsServiceStart(const std::string& Machine, const std::string& ServiceName,
                                const std::vector<std::string>& Args) {
    if (WindowsServiceStart(Machine, ServiceName, Args)) return true;
    // The pauses grow to 700, 1400 and 2100 ms, with 200 ms after each miss, so three failed
    // rounds take about 4.8 s. These retries start the service with DebugLevelServiceArgs, not
    // with Args.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // An absent service skips the pauses, so the loop then ends quickly.
        if (!LaunchNetStart(ServiceName)) continue;
        PauseMs(attempt * 700);
        if (IsWindowsServiceStarted(Machine, ServiceName)) return true;
        PauseMs(200);
    }
    return false;
}

bool WindowsServiceStop(const std::string& Machine, const std::string& ServiceName, int WaitFactor) {
    const int n = WaitFactor < 1 ? 1 : WaitFactor;
    if (!TheServiceControl().Stop(ServiceName)) {
        TraceFailed("WindowsServiceStop", ServiceName, Machine);
        return false;
    }
    // Integer division: factor 1 allows 2 pauses, 2 allows 5 and 3 allows 7. The clamp above keeps
    // zero and negative factors at 1.
    return WaitForState(ServiceName, false, 5 * n / 2);
}

bool DoCheckWindowsServiceStop(const std::string& Machine, const std::string& ServiceName, int WaitFactor,
                               const std::string& Dependents) {
    const int n = WaitFactor < 1 ? 1 : WaitFactor;
    // Dependents are stopped before the service itself, in list order. One that fails to stop is
    // traced and does not end the routine.
    if (!Trim(Dependents).empty()) {
        StringList list;
        list.SetCommaText(Dependents);
        for (const std::string& item : list.ToVector()) {
            const std::string dependent = Trim(item);
            if (dependent.empty() || !WindowsServicePresent(Machine, dependent)) continue;
            if (WindowsServiceStop(Machine, dependent, n))
                PauseMs(n * 1000);
            else
                DebugTrace("  Dependent Service : " + dependent + "  Failed to Stop.");
        }
    }
    // An absent service counts as stopped, so this returns true.
    if (!WindowsServicePresent(Machine, ServiceName)) {
        TraceNotPresent("DoCheckWindowsServiceStop", ServiceName, Machine);
        return true;
    }
    if (WindowsServiceStop(Machine, ServiceName, n)) return true;
    // The stop request through LaunchNetStop is made only if KillServiceProcess returns
    // kShellStartedMin or less. Either way the outcome is judged by one state check after n times
    // 3 seconds.
    const bool launched = KillServiceProcess(ServiceName, 0) > kShellStartedMin || LaunchNetStop(ServiceName);
    if (!launched) return false;
    PauseMs(n * 3000);
    return !IsWindowsServiceStarted(Machine, ServiceName);
}

// True means that the service is present and a start was requested, not that it runs; the
// adapter's answer is dropped, so the caller must check the state.
bool LaunchNetStart(const std::string& ServiceName) {
    if (!TheServiceControl().Present(ServiceName)) return false;
    TheServiceControl().Start(ServiceName, DebugLevelServiceArgs());
    return true;
}

// As with LaunchNetStart, true tells only that the stop was requested.
bool LaunchNetStop(const std::string& ServiceName) {
    if (!TheServiceControl().Present(ServiceName)) return false;
    TheServiceControl().Stop(ServiceName);
    return true;
}

// The comma form suits the Dependents argument of DoCheckWindowsServiceStop. Instance QV1 gives
// SQLAgent$QV1 first and MSSQLFDLAUNCHER$QV1 last.
std::string SQLCompanionServiceNames() {
    const std::string& inst = TheServerSettings().GetDBInstName();
    return "SQLAgent$" + inst + ",SQLTELEMETRY$" + inst + ",MSSQLLAUNCHPAD$" + inst + ",MSSQLFDLAUNCHER$" + inst;
}

std::string DeleteQVCacheFolder() {
    try {
        const std::string cache = GetQVCachePath();
        std::error_code ec;
        // With the error code, a path that can't be examined counts as absent instead of throwing.
        if (!std::filesystem::exists(cache, ec)) return {};
        DeleteFilesSilently(cache);
        // The path tells the caller that deletion was run, not that every file is gone; an empty
        // result means no folder was found or an exception was traced.
        return cache;
    } catch (const std::exception& e) {
        DebugTrace(std::string("  The cache folder was not deleted: ") + e.what());
        return {};
    }
}

ServiceUnitMap LoadServiceUnits(std::vector<std::string>& problems) {
    ServiceUnitMap units;
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A missing key is no problem to report: the map stays empty.
    if (!reg.OpenKeyReadOnly(kServiceUnitsKey)) return units;
    for (const std::string& name : reg.GetValueNames()) {
        // The try is inside the loop so that one unreadable value costs only its own service, and
        // the rest still load.
        try {
            if (const auto unit = ReadTextValue(reg, name)) units[name] = *unit;
        } catch (const std::exception& e) {
            problems.push_back(std::string(kServiceUnitsSetting) + ": " + e.what() + " The service " + name +
                               " counts as not present.");
        }
    }
    return units;
}

std::vector<std::string> InstallServiceControl(const std::string& systemctl) {
    ServiceControl& current = TheServiceControl();
    // A test's own adapter stays; the null one and one of an earlier start are replaced.
    if (!dynamic_cast<NullServiceControl*>(&current) && !dynamic_cast<SystemdServiceControl*>(&current)) return {};
    std::vector<std::string> problems;
    const ServiceUnitMap units = LoadServiceUnits(problems);
    auto control = std::make_shared<SystemdServiceControl>(units, systemctl, [](const std::string& t) { DebugTrace(t); },
                                                           std::string(kServiceUnitsSetting));
    // The refused units must be copied before the next statement moves control away and leaves it
    // null.
    problems.insert(problems.end(), control->Refused().begin(), control->Refused().end());
    SetServiceControl(std::move(control));
    return problems;
}

}  // namespace qv
