#pragma once
// Starting and stopping the product's other services through the service-control adapter, with the
// fallbacks of the service's Windows roots: a second start or stop (in place of the "net" command)
// and the forced end of the service's processes. Every pause goes through the clock. The Machine
// argument is accepted and ignored: only services of this computer are controlled.
#include <string>
#include <vector>

#include "platform/host/SystemdServiceControl.h"

namespace qv {

// The settings-store key whose values map service names to systemd units.
inline constexpr std::string_view kServiceUnitsKey = "\\Software\\Quorvel\\SrvConfig\\ServiceUnits";
// Its name in messages.
inline constexpr std::string_view kServiceUnitsSetting = "SrvConfig\\ServiceUnits";

// {"-Debug" + the current trace level}: the start parameters of every service started here.
std::vector<std::string> DebugLevelServiceArgs();

bool WindowsServicePresent(const std::string& Machine, const std::string& ServiceName);
// False as well when the service is not present.
bool IsWindowsServiceStarted(const std::string& Machine, const std::string& ServiceName);
// True when the service runs after the start (two 1,000 ms waits at most for it to get there).
bool WindowsServiceStart(const std::string& Machine, const std::string& ServiceName,
                         const std::vector<std::string>& Args);
// WindowsServiceStart, then up to three relaunches with growing pauses; true when the service runs.
bool DoCheckWindowsServiceStart(const std::string& Machine, const std::string& ServiceName,
                                const std::vector<std::string>& Args);
// True when the service no longer runs after the stop; the wait grows with WaitFactor (at least 1).
bool WindowsServiceStop(const std::string& Machine, const std::string& ServiceName, int WaitFactor);
// Stops the present services of the comma list Dependents, then the service, falling back to the
// forced end of its processes and to a second stop. A service that is not present counts as stopped
// (nothing runs), so an installation without that service goes on.
bool DoCheckWindowsServiceStop(const std::string& Machine, const std::string& ServiceName, int WaitFactor,
                               const std::string& Dependents);

// The stand-ins for launching "net start <name>" and "net stop <name>": one more start or stop
// through the adapter, not waited on by the caller beyond its own pauses. "Launched" (true) when the
// service is present, so that systemctl ran.
bool LaunchNetStart(const std::string& ServiceName);
bool LaunchNetStop(const std::string& ServiceName);

// The SQL service's four companion services as a comma list ("SQLAgent$<instance>,...").
std::string SQLCompanionServiceNames();
// The web server's service.
inline constexpr const char* kWebServerServiceName = "W3SVC";

// Deletes the cache folder with everything in it, as the product's services go down; its path, or
// empty when it could not be deleted (the reason traced).
std::string DeleteQVCacheFolder();

// SrvConfig\ServiceUnits: value name = service name, value = unit. A value that is not text is left
// out with a line in problems.
ServiceUnitMap LoadServiceUnits(std::vector<std::string>& problems);
// Installs the systemd adapter over LoadServiceUnits and the systemctl program, unless a test has
// installed an adapter of its own. Returns the lines of the refused unit values.
std::vector<std::string> InstallServiceControl(const std::string& systemctl);

}  // namespace qv
