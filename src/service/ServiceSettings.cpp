#include "service/ServiceSettings.h"

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// The value as text whatever its stored type; nothing when it is missing or unreadable.
bool ReadSrvConfigText(std::string_view name, std::string& text) {
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(kSrvConfigKey) || !reg.ValueExists(name)) return false;
        switch (reg.GetDataType(name)) {
            case TRegDataType::rdInteger: text = IntToStr(reg.ReadInteger(name)); return true;
            case TRegDataType::rdString:
            case TRegDataType::rdExpandString: text = reg.ReadString(name); return true;
            default: return false;
        }
    } catch (const std::exception& e) {
        DebugTrace(fmt::format("  Cannot read SrvConfig\\{}: {}", name, e.what()));
        return false;
    }
}

}  // namespace

std::string ReadSrvConfigString(std::string_view name, std::string_view defaultValue) {
    std::string text;
    if (!ReadSrvConfigText(name, text)) return std::string(defaultValue);
    return Trim(text);
}

std::int64_t ReadSrvConfigInteger(std::string_view name, std::int64_t defaultValue) {
    std::string text;
    if (!ReadSrvConfigText(name, text)) return defaultValue;
    std::int64_t value = 0;
    if (TryStrToInt64(Trim(text), value)) return value;
    DebugTrace(fmt::format("  SrvConfig\\{} = \"{}\" is not a whole number; using {}.", name, text, defaultValue));
    return defaultValue;
}

bool ReadSrvConfigBool(std::string_view name, bool defaultValue) {
    std::string text;
    if (!ReadSrvConfigText(name, text)) return defaultValue;
    const std::string t = Trim(text);
    if (SameText(t, "True") || SameText(t, "Yes")) return true;
    if (SameText(t, "False") || SameText(t, "No")) return false;
    int n = 0;
    if (TryStrToInt(t, n)) return n != 0;
    DebugTrace(fmt::format("  SrvConfig\\{} = \"{}\" is not a flag; using {}.", name, text, defaultValue));
    return defaultValue;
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
