#pragma once
// A quiet installation for benchmarks that run the service: a settings store and the installation
// and data folders under a temporary folder, SrvConfig values (ListenPort 0: any free port) and the
// default AutoTask.Ini; traces and event-log lines go nowhere.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/SrvConfigKey.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/host/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "service/AutoTaskIni.h"

namespace qv::bench {

class BenchInstallation {
public:
    BenchInstallation(const char* folderName, std::initializer_list<std::pair<const char*, std::int64_t>> srvConfig)
        : folder_(folderName), root_(folder_.Dir()) {
        SetRegistryFileName((root_ / "registry.ini").string());
        SetDebugTraceSink([](const std::string&) {});
        EventLog::SetSink([](EventKind, const std::string&) {});
        cDebugLevel = 0;
        WriteInstallationRoots((root_ / "install").string(), (root_ / "data").string());
        SetSrvConfig("ListenPort", 0);
        for (const auto& [name, value] : srvConfig) SetSrvConfig(name, value);
        WriteDefaultAutoTaskIni((root_ / "data" / "QVScripts" / "AutoTask.Ini").string());
    }

    const std::filesystem::path& Root() const { return root_; }
    // The job's status files and the job log.
    std::filesystem::path LogDir() const { return root_ / "data" / "LogFiles"; }

    // Opens the installation's product database, made with its tables when missing: the service does
    // not start without it.
    static void OpenProductDatabase(Connection& db) {
        TServerSettings settings;
        settings.InitSettings();
        settings.LoadSettings();
        ConnectionParams params = settings.GetConnectionParams(kQuorvelDBName);
        params.CreateIfMissing = true;
        std::filesystem::create_directories(std::filesystem::path(params.Path).parent_path());
        db.Open(params);
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        CreateMissingTables(db);
    }

    static void SetSrvConfig(const char* name, std::int64_t value) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey(std::string(kSrvConfigKey), true);
        reg.WriteInteger(name, static_cast<std::int32_t>(value));
    }

private:
    test::TempFolder folder_;
    std::filesystem::path root_;
};

}  // namespace qv::bench
