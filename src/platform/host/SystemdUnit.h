#pragma once
// The systemd unit that supervises the service, written by the install step.
#include <string>
#include <vector>

namespace qv {

struct SystemdUnitOptions {
    std::string description;
    std::string executable;                // absolute path of the service program
    std::vector<std::string> arguments;    // for example "-Debug2"
    std::string registryPath;              // settings file the service reads
    std::string user;                      // empty: root
    std::string group;                     // with user: its group
};

std::string SystemdUnitText(const SystemdUnitOptions& options);
// Writes the unit atomically (FileSystem.h); throws qv::Exception on failure.
void WriteSystemdUnit(const std::string& path, const SystemdUnitOptions& options);

}  // namespace qv
