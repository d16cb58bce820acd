#pragma once
// The installation step of the service program (qvorvandel --install) and the database creation
// (qvorvandel --create-db).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"

namespace qv {

class SystemUsers;
struct ConnectionParams;

inline constexpr std::string_view kDefaultInstallRoot = "/var/lib/quorvel";
inline constexpr std::string_view kDefaultUnitPath = "/etc/systemd/system/qvorvandel.service";

// The database the installation configures (--backend=... and the --db-... options).
struct TDatabaseOptions {
    bool Given = false;  // --backend was given; otherwise the settings keep their database values
    DbBackend Backend = DbBackend::SQLite;
    std::string Host;          // host name, address or socket folder
    std::int32_t Port = 0;     // 0: the server's usual port
    std::string User;
    std::string PasswordFile;  // its first line is the password
};

struct TInstallOptions {
    std::string Root{kDefaultInstallRoot};  // the installation folder; the data folders go below "Data"
    std::string UnitPath{kDefaultUnitPath};
    std::string Executable;                 // the service program the unit starts
    std::vector<std::string> ServiceArgs;   // carried into the unit ("-Debug2")
    std::string ServiceUser;                // --service-user; empty: "quorvel" when run as root, none otherwise
    SystemUsers* Users = nullptr;           // null: the system's own
    TDatabaseOptions Database;
    // Files of higher subsystems written into the installation once its settings are loaded, before
    // the installation is given to the service user (the standard report templates).
    std::function<void(std::vector<std::string>& report)> InstallFiles;
};

// Takes one command-line argument when it is a database option (--backend=, --db-host=, --db-port=,
// --db-user=, --db-password-file=): true, with error set when its value cannot be used. False for
// any other argument.
bool ParseDatabaseOption(std::string_view arg, TDatabaseOptions& options, std::string& error);
// Why the database options together cannot be used; empty when they can.
std::string CheckDatabaseOptions(const TDatabaseOptions& options);
// The password in the file: its first line without the line end. Raises qv::Exception when the file
// cannot be read, is no regular file, may be read or written by other users (mode & 077) or holds no
// password; the message never shows the password.
std::string ReadPasswordFile(const std::string& path);

// Writes the installation folders and the user-data layout into the settings store, makes the
// folders, writes the database options (when given) with the password scrambled, creates the
// product database with every table (SQLite; the configured PostgreSQL database otherwise, made when
// missing and the user may), writes AutoTask.Ini with its defaults when it is missing, and writes
// the systemd unit. The password file is read, and a PostgreSQL login tried, before anything is
// written. An existing settings file is made mode 0600 first, and its lines the store cannot read
// are named in the report (they stay in the file). With a service user (ServiceUser.h) the
// installation folder, the settings file, its lock and protection key (and the settings folder, when
// it holds nothing else) are given to that user, and the unit runs the service as that user. Safe to
// run again: what exists is kept. Each step's outcome goes to report. Raises qv::Exception saying
// which step failed and what to do.
void InstallService(const TInstallOptions& options, std::vector<std::string>& report);

// Reads the settings and creates or completes the database they configure: the SQLite file, or the
// PostgreSQL database (made when missing) and its tables, with the table scripts in the
// installation folder. Each step's outcome goes to report; raises qv::Exception with the reason.
void CreateConfiguredDatabase(std::vector<std::string>& report);

// Makes the PostgreSQL database params.Database on the server of params when it does not exist,
// through the maintenance database "postgres", and says which it did. Raises qv::Exception when it
// cannot be opened or made; a user who may not create databases is told what to ask the database
// administrator for.
std::string EnsurePostgresDatabase(const ConnectionParams& params);

}  // namespace qv
