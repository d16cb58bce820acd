#include "service/ServiceSettings.h"

#include <optional>

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "foundation/StoredValueForms.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Reads SrvConfig\name with read (one of the typed reads); a value in another form keeps the default
// with a warning in the trace. The start refuses ListenAddress, ListenPort and AllowedClients in
// another form before this runs (the settings load checks them); the remaining values fall back
// because their defaults are the safe bounds (60 s per line, 256 connections, no reboot).
template <typename T, typename Read>
std::optional<T> ReadSrvConfig(std::string_view name, Read read, std::string_view defaultText) {
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(kSrvConfigKey)) return std::nullopt;
        return read(reg, name);
    } catch (const std::exception& e) {
        DebugTrace(fmt::format("  Warning: {}; using {}.", e.what(), defaultText));
        return std::nullopt;
    }
}

}  // namespace

std::string ReadSrvConfigString(std::string_view name, std::string_view defaultValue) {
    const auto v = ReadSrvConfig<std::string>(name, ReadTextValue, fmt::format("\"{}\"", defaultValue));
    return v ? Trim(*v) : std::string(defaultValue);
}

std::int64_t ReadSrvConfigInteger(std::string_view name, std::int64_t defaultValue) {
    return ReadSrvConfig<std::int32_t>(name, ReadNumberValue, std::to_string(defaultValue)).value_or(defaultValue);
}

bool ReadSrvConfigBool(std::string_view name, bool defaultValue) {
    const auto v = ReadSrvConfig<std::int32_t>(name, ReadNumberValue, defaultValue ? "1" : "0");
    return v ? *v != 0 : defaultValue;
}

TJobServerSettings LoadJobServerSettings() {
    TJobServerSettings s;
    s.ListenAddress = ReadSrvConfigString("ListenAddress", s.ListenAddress);
    if (s.ListenAddress.empty()) s.ListenAddress = "127.0.0.1";
    const std::int64_t port = ReadSrvConfigInteger("ListenPort", s.ListenPort);
    if (port >= 0 && port <= 65535) s.ListenPort = static_cast<std::uint16_t>(port);
    s.AllowedClients = ReadSrvConfigString("AllowedClients", s.AllowedClients);
    const std::int64_t timeout = ReadSrvConfigInteger("LineTimeOutSecs", s.LineTimeOut.count());
    // 0 would wait for ever on a silent client; keep the bound.
    if (timeout > 0) s.LineTimeOut = std::chrono::seconds(timeout);
    const std::int64_t cap = ReadSrvConfigInteger("MaxConnections", static_cast<std::int64_t>(s.MaxConnections));
    if (cap > 0) s.MaxConnections = static_cast<std::size_t>(cap);
    s.AllowReboot = ReadSrvConfigBool("AllowReboot", s.AllowReboot);
    return s;
}

}  // namespace qv
