#include "service/ServiceInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "foundation/ProtectedValue.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/host/SystemdUnit.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "schema/TableScripts.h"
#include "service/AutoTaskIni.h"
#include "service/ServiceUser.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

constexpr const char* kProductDatabaseName = "QuorvelDB";

// Frees the process-wide settings holder at the end of the step, whatever happens.
struct SettingsScope {
    SettingsScope() { CreateServerSettings(); }
    ~SettingsScope() { FreeServerSettings(); }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;
};

void CreateDatabase(std::vector<std::string>& report) {
    TServerSettings& settings = TheServerSettings();
    const std::filesystem::path install = GetInstallPath();
    if (settings.GetDBBackend() == DbBackend::SQLite) {
        const ConnectionParams params = settings.GetConnectionParams(kProductDatabaseName);
        const CreateDatabaseResult result = CreateSqliteDatabase(params.Path, install);
        report.push_back(fmt::format("Database {}: {} tables created, {} table scripts written.", params.Path,
                                     result.TablesCreated.size(), result.ScriptsWritten.size()));
        return;
    }
    WriteTableScripts(install, DbBackend::PostgreSQL);
    Connection db;
    db.Open(settings.GetConnectionParams(kProductDatabaseName));
    const std::vector<std::string> created = CreateMissingTables(db);
    report.push_back(fmt::format("Database {}: {} tables created.", db.Describe(), created.size()));
}

void ReportUnreadableLines(const std::string& file, std::vector<std::string>& report) {
    for (const auto& p : FindUnreadableLines(file))
        report.push_back(fmt::format("Warning: {} line {}: {}; the line is kept as it stands.", file, p.line, p.what));
}

// Before anything is written into it, as it may already hold the database password.
void MakeSettingsFilePrivate(const std::string& file, std::vector<std::string>& report) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return;
        throw Exception("Cannot open the settings file " + file + ": " +
                        (err == ELOOP ? std::string("it is a symbolic link; point QUORVEL_REGISTRY at the file itself")
                                      : std::string(std::strerror(err))) + ".");
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool open = regular && (st.st_mode & 077) != 0;
    const int err = open && ::fchmod(fd, 0600) != 0 ? errno : 0;
    ::close(fd);
    const std::string mode = fmt::format("{:04o}", static_cast<unsigned>(st.st_mode & 07777));
    if (!regular) throw Exception("The settings file " + file + " is no regular file.");
    if (err != 0)
        throw Exception("The settings file " + file + " is open to other users (mode " + mode +
                        ") and cannot be made 0600: " + std::strerror(err) +
                        ". Run the installation as root or as the file's owner.");
    if (open) report.push_back("The settings file " + file + " was mode " + mode + " and is now 0600.");
}

// The settings folder goes with the file only when it is the store's own.
bool HoldsOnlyTheStore(const std::filesystem::path& folder, const std::string& storeName) {
    if (folder.parent_path() == folder.root_path()) return false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(storeName) && !name.starts_with("qvprotect.key")) return false;
    }
    return !ec;
}

void GiveInstallationTo(const ServiceUserIds& user, const std::filesystem::path& root, const std::string& settings,
                        std::vector<std::string>& report) {
    std::vector<std::string> warnings;
    GiveTreeTo(root, user, warnings);
    GiveFileTo(settings, user, 0600);
    GiveFileTo(settings + ".lock", user);
    const bool key = GiveFileTo(ProtectionKeyFileName(), user, 0600);
    const std::filesystem::path folder = std::filesystem::path(settings).parent_path();
    const bool ownFolder = HoldsOnlyTheStore(folder, std::filesystem::path(settings).filename().string());
    if (ownFolder)
        GiveFileTo(folder, user);
    else if (!UserCanReach(folder, user))
        warnings.push_back("Warning: the service user " + user.name + " cannot reach the settings folder " +
                           folder.string() + ", which holds other files and is left as it is; let the user search it.");
    const std::string keyFile = std::filesystem::absolute(ProtectionKeyFileName()).string();
    report.push_back(fmt::format("Given to the service user {} (group {}): {}/ with everything in it, the settings "
                                 "file {} (mode 0600) and its lock{}{}.",
                                 user.name, user.group, root.string(), settings,
                                 key ? ", the protection key " + keyFile + " (mode 0600)" : "",
                                 ownFolder ? ", the settings folder " + folder.string() : ""));
    report.insert(report.end(), warnings.begin(), warnings.end());
}

}  // namespace

void InstallService(const TInstallOptions& options, std::vector<std::string>& report) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(options.Root), ec);
    if (ec || root.empty()) throw Exception("The installation folder \"" + options.Root + "\" cannot be used: " + ec.message());
    const std::string rootText = root.string();
    SystemUsers& users = options.Users ? *options.Users : TheSystemUsers();
    if (!options.ServiceUser.empty() || users.EffectiveUid() == 0) CheckFolderCanBeGiven(root);
    const std::optional<ServiceUserIds> user = ResolveServiceUser(options.ServiceUser, users, report);
    const std::string settingsFile = std::filesystem::absolute(RegistryFileName()).string();
    ReportUnreadableLines(settingsFile, report);
    MakeSettingsFilePrivate(settingsFile, report);

    WriteInstallationRoots(rootText, (root / "Data").string());
    TQVOrvandelSvc::ServiceAfterInstall();
    report.push_back(fmt::format("Settings written to {}: installation {}/, data {}/Data/.", RegistryFileName(),
                                 rootText, rootText));

    SettingsScope scope;
    TServerSettings& settings = TheServerSettings();
    settings.InitSettings();
    if (!settings.LoadSettings()) throw Exception(settings.GetLoadError());
    try {
        CreateDatabase(report);
    } catch (const std::exception& e) {
        throw Exception(std::string("Creating the product database failed: ") + e.what() +
                        ". Check the database settings (DBBackend, DBMachName, DBUName, DBPwd) and run the installation "
                        "again.");
    }

    const std::string autoTasks = GetQVUserScriptsPath() + std::string(kAutoTaskFileName);
    report.push_back(WriteDefaultAutoTaskIni(autoTasks) ? "Written " + autoTasks + " with the default settings."
                                                        : "Kept the existing " + autoTasks + ".");

    SystemdUnitOptions unit;
    unit.description = std::string(kServiceDisplayName);
    unit.executable = options.Executable;
    unit.arguments = options.ServiceArgs;
    unit.registryPath = settingsFile;
    if (user) {
        GiveInstallationTo(*user, root, settingsFile, report);
        if (!UserCanReach(std::filesystem::path(options.Executable).parent_path(), *user))
            report.push_back("Warning: the service user " + user->name + " cannot reach the program " +
                             options.Executable + " that the unit starts; put the program where the user may run "
                             "it (for example /usr/local/bin) and install again from there.");
        unit.user = user->name;
        unit.group = user->group;
    }
    try {
        WriteSystemdUnit(options.UnitPath, unit);
    } catch (const std::exception& e) {
        throw Exception(std::string(e.what()) + ". Run the installation as root, or give --unit=PATH for a unit file "
                                                "elsewhere.");
    }
    report.push_back("Service unit written to " + options.UnitPath +
                     (user ? " (User=" + user->name + ", Group=" + user->group + ")." : "."));
}

}  // namespace qv
