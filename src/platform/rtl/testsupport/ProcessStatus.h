#pragma once
// A size this process reports in /proc/self/status ("VmSize", "VmHWM", ...), in KiB; 0 when absent.
#include <fstream>
#include <string>
#include <string_view>

namespace qv::test {

inline long ProcessStatusKb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

}  // namespace qv::test
