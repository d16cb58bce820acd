#pragma once
// The settings-store key of the server's configuration, below HKEY_LOCAL_MACHINE; the foundation reads
// a few of its values (locale, date format, holidays) and the job server the rest.
#include <string_view>

namespace qv {

inline constexpr std::string_view kSrvConfigKey = "\\Software\\Quorvel\\SrvConfig";

}  // namespace qv
