#pragma once
// The installation step of the service program (qvorvandel --install).
#include <string>
#include <vector>

namespace qv {

class SystemUsers;

inline constexpr std::string_view kDefaultInstallRoot = "/var/lib/quorvel";
inline constexpr std::string_view kDefaultUnitPath = "/etc/systemd/system/qvorvandel.service";

struct TInstallOptions {
    std::string Root{kDefaultInstallRoot};  // the installation folder; the data folders go below "Data"
    std::string UnitPath{kDefaultUnitPath};
    std::string Executable;                 // the service program the unit starts
    std::vector<std::string> ServiceArgs;   // carried into the unit ("-Debug2")
    std::string ServiceUser;                // --service-user; empty: "quorvel" when run as root, none otherwise
    SystemUsers* Users = nullptr;           // null: the system's own
};

// Writes the installation folders and the user-data layout into the settings store, makes the
// folders, creates the product database with every table (SQLite; the configured PostgreSQL
// database otherwise), writes AutoTask.Ini with its defaults when it is missing, and writes the
// systemd unit. An existing settings file is made mode 0600 first, and its lines the store cannot read
// are named in the report (they stay in the file). With a service user (ServiceUser.h) the installation
// folder, the settings file, its lock and protection key (and the settings folder, when it holds nothing
// else) are given to that user, and the unit runs the service as that user.
// Safe to run again: what exists is kept. Each step's outcome goes to report.
// Raises qv::Exception saying which step failed and what to do.
void InstallService(const TInstallOptions& options, std::vector<std::string>& report);

}  // namespace qv
