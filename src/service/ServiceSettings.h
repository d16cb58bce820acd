#pragma once
// The job server's settings in the settings store (HKLM "\Software\Quorvel\SrvConfig"). Read once at
// start; later changes need a restart.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/SrvConfigKey.h"

namespace qv {

inline constexpr std::uint16_t kDefaultJobServerPort = 1998;

struct TJobServerSettings {
    std::string ListenAddress = "127.0.0.1";
    std::uint16_t ListenPort = kDefaultJobServerPort;  // 0: any free port (tests)
    std::string AllowedClients = "127.0.0.0/8,::1";
    std::chrono::seconds LineTimeOut{60};
    std::size_t MaxConnections = 256;
    bool AllowReboot = false;
};

// Missing values keep their defaults. Text values are stored "str:", numbers and flags "dword:"
// (AllowReboot: 0 off, any other number on); a value in another form keeps its default with a warning
// in the trace. ListenAddress, ListenPort and AllowedClients in another form never get that far: the
// settings load refuses them, so the start fails naming the value and the form to write.
TJobServerSettings LoadJobServerSettings();
// One SrvConfig value the same way.
std::int64_t ReadSrvConfigInteger(std::string_view name, std::int64_t defaultValue);
bool ReadSrvConfigBool(std::string_view name, bool defaultValue);
std::string ReadSrvConfigString(std::string_view name, std::string_view defaultValue);

}  // namespace qv
