#pragma once
// The process-wide settings holder: installation and data folders, the values that open the product
// database, and a few facts about the machine. Kept in the settings store under HKEY_LOCAL_MACHINE
// "\Software\Quorvel\Quorvel_License_Key" (value names without case). Filled on the service thread at
// start-up (InitSettings, LoadSettings) and read by every thread without a lock afterwards.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/db/Connection.h"
#include "platform/db/DbTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Object.h"

namespace qv {

inline constexpr std::string_view kLicenseKeyPath = "\\Software\\Quorvel\\Quorvel_License_Key";
// The SQLite database of a database name is that name plus this in the database folder.
inline constexpr std::string_view kSQLiteFileExt = ".sqlite";

// "SQLite" or "PostgreSQL"; false for any other text (case is ignored).
std::string DBBackendName(DbBackend backend);
bool TryParseDBBackend(std::string_view text, DbBackend& backend);

class TServerSettings : public TObject {
public:
    TServerSettings() = default;

    // Every field to its default. The database login has no built-in password: the installation
    // writes DBUName and DBPwd to the store.
    void InitSettings();
    // Reads the store. False when the key cannot be opened, a value is stored in another form than its
    // own (the message names the value, its section and what to write), DBBackend names no known
    // database, DBPort is no port, a database value sits under SrvConfig instead, the job server's
    // ListenAddress, ListenPort or AllowedClients is not in its form, or the installation folder is
    // missing or not absolute; the values read before the failure stay.
    bool LoadSettings();
    // Why the last LoadSettings returned false, for the start-up's event-log entry; empty after success.
    const std::string& GetLoadError() const { return LoadError; }
    // Writes the installation values and, with ClearDBInfo, deletes the database values instead of
    // writing them. False on any failure.
    bool StoreSettings(bool ClearDBInfo);
    // The key opens and holds both DBUName and DBPwd.
    bool IsDBInitialized() const;

    // The folders with a trailing "/" (an empty folder stays empty).
    std::string GetInstallationDir() const;
    std::string GetPriorInstallDir() const;
    std::string GetBaseInstallationDir() const;
    std::string GetUserSpecifiedBaseDataPath() const;
    // InstallationDir := the path, BaseInstallDir := the folder above it.
    void SetInstallationDir(const std::string& AInstalltionPath);
    bool GetUsingProgFilesAsBaseDataPath() const { return UsingProgFilesAsBaseDataPath; }

    // The licensee of the installation ("OwnerName", "CompanyName", "InstallationNumber"): loaded, never
    // stored; empty when absent.
    const std::string& GetOwnerName() const { return OwnerName; }
    const std::string& GetCompanyName() const { return CompanyName; }
    const std::string& GetInstallationNumber() const { return InstallationNumber; }

    std::int32_t GetDBServerDataFormatIndex() const { return DBServerDataFormatIndex; }
    void SetDBServerDataFormatIndex(std::int32_t ADBFormatIndex) { DBServerDataFormatIndex = ADBFormatIndex; }
    std::int32_t GetSQLCmdTimeOut() const { return SQLCmdTimeOut; }
    void SetSQLCmdTimeOut(std::int32_t ASQLCmdTimeOut) { SQLCmdTimeOut = ASQLCmdTimeOut; }
    const std::string& GetDBUName() const { return DBUName; }
    void SetDBUName(const std::string& ADBName) { DBUName = ADBName; }
    const std::string& GetDBPwd() const { return DBPwd; }
    void SetDBPwd(const std::string& ADBPWd) { DBPwd = ADBPWd; }
    const std::string& GetDBMachName() const { return DBMachName; }
    void SetDBMachName(const std::string& ADBMachName);
    const std::string& GetDBInstName() const { return DBInstName; }
    void SetDBInstName(const std::string& ADBInstName);
    const std::string& GetInstallProductCode() const { return ProductCode; }
    void SetInstallProductCode(const std::string& code) { ProductCode = code; }
    tMSSQLAuthType GetDBAuthType() const { return DBAuthType; }
    void SetDBAuthType(tMSSQLAuthType ADBAuthType) { DBAuthType = ADBAuthType; }

    // The database engine ("DBBackend" in the store, SQLite by default) and the PostgreSQL port
    // ("DBPort"; 0 means the server's usual port).
    DbBackend GetDBBackend() const { return DBBackend; }
    void SetDBBackend(DbBackend backend) { DBBackend = backend; }
    std::int32_t GetDBPort() const { return DBPort; }
    void SetDBPort(std::int32_t port) { DBPort = port; }
    // What the data-access layer opens for a database name ("QuorvelDB"): for SQLite the file of that
    // name in the database folder, for PostgreSQL the database on DBMachName. With auWindows the
    // PostgreSQL login is the service's own account (no user name or password is sent).
    ConnectionParams GetConnectionParams(const std::string& databaseName) const;

    // This computer's name in upper case; empty when the system cannot tell.
    std::string GetInstallMachineName() const;
    std::string GetDSServiceName() const { return "QVDataServerSvc"; }
    std::string GetDSServerName() const { return "QVServer.Exe"; }
    // Asks the database engine for its version. A reachable database answers db_MSSQLServer20xx (a
    // modern server, so the version checks of backups and fix-ups pass) with EditionStr "SQLite 3.40.1"
    // or "PostgreSQL 15.5"; an unreachable one db_Unknown with the engine's name alone.
    tDBTypes GetMSSQLVersion(std::string& EditionStr) const;
    // The program's version date (a whole day), which the schema fix-ups bring a database up to.
    TDateTime GetProgramVersionDate() const;
    std::string GetDBTypeName() const;
    // "MSSQLSERVER" for the default instance, else "MSSQL$" and the instance; the service-control
    // adapter maps the name to the database's systemd unit.
    std::string GetMSSQLQVDBSvcName() const;
    bool UseDefMSSQLInst() const { return true; }
    std::int32_t GetWinBldNum() const { return WindowsBuildNumber; }
    bool UseWinHttpDnLoads() const { return WinHttpDownloads; }
    // The key holds no value for it: off unless the installation's start-up turns it on.
    void SetWinHttpDownloads(bool on) { WinHttpDownloads = on; }
    bool UseWinInetDnLoads() const { return !WinHttpDownloads; }
    // Now is later than DateOfUpdate + 1 day + a random 0..SpreadDays-1 days (negative SpreadDays: 1).
    bool ShowSoftwareUpdateAvailable(std::int32_t SpreadDays, TDateTime DateOfUpdate) const;

private:
    std::string InstallationDir;
    std::string PriorInstallDir;
    std::string BaseInstallDir;
    std::string ProductCode;
    std::string OwnerName;
    std::string CompanyName;
    std::string InstallationNumber;
    std::string UserSpecifiedBaseDataPath;
    bool UsingProgFilesAsBaseDataPath = false;
    std::string DBMachName;
    std::string DBInstName;
    std::string DBUName;
    std::string DBPwd;  // plain in memory only; scrambled in the store, never traced
    tMSSQLAuthType DBAuthType = tMSSQLAuthType::auWindows;
    std::int32_t DBServerDataFormatIndex = 0;
    std::int32_t SQLCmdTimeOut = 0;
    std::int32_t WindowsBuildNumber = 0;
    bool WinHttpDownloads = false;
    DbBackend DBBackend = DbBackend::SQLite;
    std::int32_t DBPort = 0;
    std::string LoadError;
};

// The one holder of the process: made by the start-up routine before other threads run, freed at stop.
// TheServerSettings raises qv::Exception when none has been made.
void CreateServerSettings();
void FreeServerSettings();
bool ServerSettingsExist();
TServerSettings& TheServerSettings();

}  // namespace qv
