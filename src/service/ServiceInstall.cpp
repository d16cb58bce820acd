#include "service/ServiceInstall.h"

#include <filesystem>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/host/SystemdUnit.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "schema/TableScripts.h"
#include "service/AutoTaskIni.h"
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

}  // namespace

void InstallService(const TInstallOptions& options, std::vector<std::string>& report) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(options.Root), ec);
    if (ec || root.empty()) throw Exception("The installation folder \"" + options.Root + "\" cannot be used: " + ec.message());
    const std::string rootText = root.string();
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
    unit.registryPath = std::filesystem::absolute(RegistryFileName()).string();
    try {
        WriteSystemdUnit(options.UnitPath, unit);
    } catch (const std::exception& e) {
        throw Exception(std::string(e.what()) + ". Run the installation as root, or give --unit=PATH for a unit file "
                                                "elsewhere.");
    }
    report.push_back("Service unit written to " + options.UnitPath + ".");
}

}  // namespace qv
