#pragma once
// Server helpers of the job server: status-file names, the "-Debug" start parameter, restarting
// the machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// name + "_" + job number + ".ini".
std::string GetJobStatusFileName(std::string_view name, std::int32_t jobNo);

// Every parameter that holds "-Debug" (any case) sets the trace level from what remains of it once
// every "-Debug" is removed; one that is not a number is ignored with a trace line.
void SetDebugLevelFromParams(const std::vector<std::string>& params);

// Restarts the machine with "systemctl reboot" when SrvConfig\AllowReboot allows it. False with the
// reason in why when it is not allowed or the command failed.
bool RebootWindows(std::string* why = nullptr);

}  // namespace qv
