#pragma once
// The installation step of the service program (qvorvandel --install).
#include <string>
#include <vector>

namespace qv {

inline constexpr std::string_view kDefaultInstallRoot = "/var/lib/quorvel";
inline constexpr std::string_view kDefaultUnitPath = "/etc/systemd/system/qvorvandel.service";

struct TInstallOptions {
    std::string Root{kDefaultInstallRoot};  // the installation folder; the data folders go below "Data"
    std::string UnitPath{kDefaultUnitPath};
    std::string Executable;                 // the service program the unit starts
    std::vector<std::string> ServiceArgs;   // carried into the unit ("-Debug2")
};

// Writes the installation folders and the user-data layout into the settings store, makes the
// folders, creates the product database with every table (SQLite; the configured PostgreSQL
// database otherwise), writes AutoTask.Ini with its defaults when it is missing, and writes the
// systemd unit. Safe to run again: what exists is kept. Each step's outcome goes to report.
// Raises qv::Exception saying which step failed and what to do.
void InstallService(const TInstallOptions& options, std::vector<std::string>& report);

}  // namespace qv
