/*
 * Holds the service's installation and database settings, moves them between memory and the
 * registry, and turns them into connection parameters. InitSettings supplies the defaults, and
 * LoadSettings then overlays what the license key holds, so the defaults must be in place before a
 * load. A failed load returns false with the reason in LoadError. StoreSettings writes the fields
 * back, and GetConnectionParams builds from them what a Connection needs to open. One shared
 * instance lives behind CreateServerSettings, TheServerSettings and FreeServerSettings, and it
 * must be created before it is used.
 */
#include "foundation/TServerSettings.h"

#include <memory>
#include <random>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/SrvConfigKey.h"
#include "foundation/StoredValueForms.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "qv/Version.h"

namespace qv {

namespace {

constexpr int kDefaultSQLCmdTimeOut = 30;
constexpr int kMaxSQLCmdTimeOut = 120;
constexpr const char* kDefaultDBInstName = "QUORVELDBINST";
constexpr const char* kDefaultDBUName = "sa";
// The database every caller of the connection routine names.
constexpr const char* kProductDatabase = "QuorvelDB";

// The seven values written "with the database values" and deleted by StoreSettings(true), and the
// port that goes with them on this platform.
constexpr std::string_view kDatabaseValues[] = {"DBUName",  "DBMachName", "DBPwd",
                                                "DBInstName", "DBAuthType", "DBServerDataFormatIndex",
                                                "SQLCmdTimeOut", "DBPort"};

// An empty path stays empty, so that an unset folder does not turn into the root "/". "/opt/app"
// becomes "/opt/app/", and a path already ending in a slash is returned unchanged.
std::string WithTrailingDelimiter(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

// Sole owner of the shared settings. References handed out by TheServerSettings dangle once
// FreeServerSettings has run, and no lock guards the pointer.
std::unique_ptr<TServerSettings> g_settings;

// Raises for settings the service would not take as written: a database value under SrvConfig (read
// nowhere, so the service would run on the engine of the license key, SQLite by default), and the
// job server's place and peers in another form than their own (a default in their stead would serve
// on another port or address, or to other peers, than the ones configured).
void CheckSrvConfigValues() {
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Without a SrvConfig key there is nothing to be misplaced or malformed, so the check passes.
    if (!reg.OpenKeyReadOnly(kSrvConfigKey)) return;
    // Presence alone is enough to raise; the value's form and content are not looked at.
    auto misplaced = [&reg](std::string_view name) {
        if (reg.ValueExists(name))
            throw Exception(fmt::format("{} is in {}, where the service does not read it; the database settings "
                                        "belong in [HKLM{}]: move the line there (qvorvandel --install "
                                        "--backend=... writes them there)",
                                        name, StoreSectionText(reg), kLicenseKeyPath));
    };
    misplaced("DBBackend");
    for (const std::string_view name : kDatabaseValues) misplaced(name);
    // The results of these three reads are dropped: they are made only for the exceptions they
    // raise on a wrong form or, for the port, a number outside 0 to 65535. Missing values pass.
    ReadTextValue(reg, "ListenAddress");
    ReadTextValue(reg, "AllowedClients");
    ReadNumberValueIn(reg, "ListenPort", 0, 65535);
}

}  // namespace

// These names are what StoreSettings writes to DBBackend, so TryParseDBBackend must keep accepting
// them or a stored choice could not be loaded again.
std::string DBBackendName(DbBackend backend) {
    return backend == DbBackend::PostgreSQL ? "PostgreSQL" : "SQLite";
}

// Leaves backend untouched when it returns false, which lets LoadSettings pass its own field
// directly. Case and surrounding blanks are ignored, so " sqlite " selects SQLite.
bool TryParseDBBackend(std::string_view text, DbBackend& backend) {
    const std::string t = Trim(text);
    if (SameText(t, "SQLite")) {
        backend = DbBackend::SQLite;
        return true;
    }
    if (SameText(t, "PostgreSQL")) {
        backend = DbBackend::PostgreSQL;
        return true;
    }
    return false;
}

// Puts every field LoadSettings may leave alone into a known state. Calling it again before a
// reload also drops values from the earlier load that the registry no longer holds.
void TServerSettings::InitSettings() {
    InstallationDir.clear();
    PriorInstallDir.clear();
    BaseInstallDir.clear();
    ProductCode.clear();
    OwnerName.clear();
    CompanyName.clear();
    InstallationNumber.clear();
    UserSpecifiedBaseDataPath = InstallationDir;
    UsingProgFilesAsBaseDataPath = false;
    DBServerDataFormatIndex = 0;
    SQLCmdTimeOut = kDefaultSQLCmdTimeOut;
    // With no stored machine name, the database server is taken to be this computer.
    DBMachName = Trim(GetComputerNameUpper());
    DBInstName = kDefaultDBInstName;
    DBUName = kDefaultDBUName;
    // No built-in administrator password: the installation stores the login it made.
    DBPwd.clear();
    DBAuthType = tMSSQLAuthType::auSQL;
    WindowsBuildNumber = GetWindowsBuildNumber();
    WinHttpDownloads = false;
    DBBackend = DbBackend::SQLite;
    DBPort = 0;
    LoadError.clear();
}

// Text fields such as ProductCode become empty when their value is missing, whereas most database
// fields keep what they held before the call, normally the InitSettings default. Fields are
// assigned as they are read, so after a false return the object can hold a mix of old and new
// values.
bool TServerSettings::LoadSettings() {
    // The exchange calendar's switch lives in SrvConfig; it is read with the other start-up settings.
    LoadMarketCalendarSettings();
    LoadError.clear();
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kLicenseKeyPath)) {
        LoadError = "The settings key HKEY_LOCAL_MACHINE" + std::string(kLicenseKeyPath) + " is missing from " +
                    RegistryFileName() +
                    ". Install the service (qvorvandel --install) or point QUORVEL_REGISTRY at the installation's "
                    "settings file.";
        DebugTrace("  In LoadSettings - " + LoadError);
        return false;
    }
    try {
        // A value in another form than its own stops the load with a message saying what to write.
        auto text = [&reg](std::string_view name) { return ReadTextValue(reg, name).value_or(std::string()); };
        ProductCode = text("ProductCode");
        BaseInstallDir = text("BaseInstallDir");
        InstallationDir = text("InstallationDir");
        PriorInstallDir = text("PriorInstallDir");
        OwnerName = text("OwnerName");
        CompanyName = text("CompanyName");
        InstallationNumber = text("InstallationNumber");
        // Must follow the read of InstallationDir, which stands in as the data path when none is
        // stored. The flag records which of the two cases applies, and the absolute path check
        // below relies on it: when it is false, the path is known to be non-empty.
        const std::string userPath = text("UserSpecifiedBaseDataPath");
        if (!userPath.empty()) {
            UserSpecifiedBaseDataPath = userPath;
            UsingProgFilesAsBaseDataPath = false;
        } else {
            UsingProgFilesAsBaseDataPath = true;
            UserSpecifiedBaseDataPath = InstallationDir;
        }
        if (const auto v = ReadNumberValue(reg, "DBServerDataFormatIndex"); v && *v != 0) DBServerDataFormatIndex = *v;
        // A number outside 1 to 120 is ignored and does not fail the load: a stored 300 leaves the
        // timeout at 30 after InitSettings.
        if (const auto v = ReadNumberValue(reg, "SQLCmdTimeOut"); v && *v >= 1 && *v <= kMaxSQLCmdTimeOut)
            SQLCmdTimeOut = *v;
        if (const std::string v = text("DBUName"); !v.empty()) DBUName = v;
        if (const std::string v = text("DBMachName"); !v.empty()) DBMachName = v;
        // Read without the empty test used for DBUName and DBMachName, so a password stored as
        // empty text still replaces the field; only a missing value leaves it alone. The stored
        // form is the one ScrambleString produced in StoreSettings.
        if (const auto v = ReadTextValue(reg, "DBPwd")) DBPwd = UnscrambleString(*v);
        // An empty instance name is accepted and replaces the default. GetMSSQLQVDBSvcName takes
        // it to mean the default instance.
        if (const auto v = ReadTextValue(reg, "DBInstName")) DBInstName = Trim(*v);
        // The range test comes before the cast so that no other number ends up in the enumeration;
        // anything but 0 or 1 keeps the current type.
        if (const auto v = ReadNumberValue(reg, "DBAuthType"); v && (*v == 0 || *v == 1))
            DBAuthType = static_cast<tMSSQLAuthType>(*v);
        // This platform's database choice.
        if (const std::string v = text("DBBackend"); !Trim(v).empty() && !TryParseDBBackend(v, DBBackend))
            throw Exception("DBBackend \"" + v + "\" in " + StoreSectionText(reg) +
                            " names no database this service can use; write DBBackend=str:SQLite or "
                            "DBBackend=str:PostgreSQL");
        // Unlike the timeout, an out-of-range port stops the load. Zero is allowed and means that
        // no port is set; see GetConnectionParams.
        if (const auto v = ReadNumberValueIn(reg, "DBPort", 0, 65535)) DBPort = *v;
        // Runs inside the try block so that what it raises ends up in LoadError like any other bad
        // value.
        CheckSrvConfigValues();
    } catch (const ERegistryException& e) {
        // Registry errors get the key and file added here, while the handler below passes on
        // messages that already name them.
        LoadError = std::string("Reading HKEY_LOCAL_MACHINE") + std::string(kLicenseKeyPath) + " of " +
                    RegistryFileName() + " failed: " + e.what();
        DebugTrace("  In LoadSettings - " + LoadError);
        reg.CloseKey();
        return false;
    } catch (const std::exception& e) {
        // The form and place checks name the value, its section and the file themselves.
        LoadError = std::string(e.what()) + ".";
        DebugTrace("  In LoadSettings - " + LoadError);
        reg.CloseKey();
        return false;
    }
    reg.CloseKey();
    if (cDebugLevel > 0)
        DebugTrace(std::string("  In LoadSettings - UsingProgFilesAsBaseDataPath = ") +
                   (UsingProgFilesAsBaseDataPath ? "True" : "False") +
                   ", UserSpecifiedBaseDataPath = " + UserSpecifiedBaseDataPath);
    // Every folder of the layout hangs from these; a relative or empty root would put the service's
    // files wherever it happens to run.
    if (InstallationDir.empty() || InstallationDir.front() != '/' ||
        (!UsingProgFilesAsBaseDataPath && UserSpecifiedBaseDataPath.front() != '/')) {
        LoadError = "InstallationDir \"" + InstallationDir + "\" and UserSpecifiedBaseDataPath \"" +
                    UserSpecifiedBaseDataPath + "\" in " + RegistryFileName() +
                    " must be absolute folders. Install the service again (qvorvandel --install).";
        DebugTrace("  In LoadSettings - " + LoadError);
        return false;
    }
    return true;
}

// With ClearDBInfo set, the database login and server values are removed from the registry and not
// written; the fields in memory stay as they are. Failures are reported by the false result alone,
// and values written before an exception remain in the registry. Owner, company, installation
// number and data path are not written.
bool TServerSettings::StoreSettings(bool ClearDBInfo) {
    try {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The second argument lets the key be created, so a first installation can store into an
        // empty registry.
        if (!reg.OpenKey(kLicenseKeyPath, true)) return false;
        // Only an empty field is filled in, with the current installation folder, so a prior
        // folder loaded earlier is not overwritten. The field itself stays empty until the next
        // load.
        if (PriorInstallDir.empty()) reg.WriteString("PriorInstallDir", InstallationDir);
        reg.WriteString("InstallationDir", InstallationDir);
        reg.WriteString("ProductCode", ProductCode);
        reg.WriteString("BaseInstallDir", BaseInstallDir);
        // Written before the branch and absent from kDatabaseValues, so the choice of engine
        // survives a store that clears the database values.
        reg.WriteString("DBBackend", DBBackendName(DBBackend));
        if (ClearDBInfo) {
            // Removing DBUName and DBPwd also makes IsDBInitialized answer false from then on,
            // until a full store writes them again.
            for (const auto name : kDatabaseValues) reg.DeleteValue(name);
        } else {
            reg.WriteString("DBUName", DBUName);
            reg.WriteString("DBMachName", DBMachName);
            // Scrambled to match the UnscrambleString in LoadSettings; the two calls must change
            // together.
            reg.WriteString("DBPwd", ScrambleString(DBPwd));
            reg.WriteString("DBInstName", DBInstName);
            reg.WriteInteger("DBAuthType", static_cast<std::int32_t>(DBAuthType));
            reg.WriteInteger("DBServerDataFormatIndex", DBServerDataFormatIndex);
            reg.WriteInteger("SQLCmdTimeOut", SQLCmdTimeOut);
            reg.WriteInteger("DBPort", DBPort);
        }
        reg.CloseKey();
        return true;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string("  In StoreSettings Exception Msg : ") + e.what());
        return false;
    }
}

// Looks at the registry and not at the fields, so values set in memory count only after
// StoreSettings(false). Presence is all that is tested: an empty stored password still counts. A
// registry failure reads as not initialised.
bool TServerSettings::IsDBInitialized() const {
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        return reg.OpenKeyReadOnly(kLicenseKeyPath) && reg.ValueExists("DBUName") && reg.ValueExists("DBPwd");
    } catch (const std::exception&) {
        return false;
    }
}

// The folder getters add the trailing slash, so callers can append a file name directly, while the
// fields keep the path as it was set or loaded.
std::string TServerSettings::GetInstallationDir() const { return WithTrailingDelimiter(InstallationDir); }
std::string TServerSettings::GetPriorInstallDir() const { return WithTrailingDelimiter(PriorInstallDir); }
std::string TServerSettings::GetBaseInstallationDir() const { return WithTrailingDelimiter(BaseInstallDir); }
std::string TServerSettings::GetUserSpecifiedBaseDataPath() const {
    return WithTrailingDelimiter(UserSpecifiedBaseDataPath);
}

// Sets both folders together, since BaseInstallDir is derived from the installation path.
// Assigning the field directly would leave the base folder pointing at the old place.
void TServerSettings::SetInstallationDir(const std::string& AInstalltionPath) {
    InstallationDir = AInstalltionPath;
    BaseInstallDir = ExtractParentPath(AInstalltionPath, 1);
}

void TServerSettings::SetDBMachName(const std::string& ADBMachName) { DBMachName = Trim(ADBMachName); }
void TServerSettings::SetDBInstName(const std::string& ADBInstName) { DBInstName = Trim(ADBInstName); }

// SQLite needs only a file path, so host, port and login are left out and the function returns
// early. Other backends get the host, database name and, depending on the authentication type, the
// login.
ConnectionParams TServerSettings::GetConnectionParams(const std::string& databaseName) const {
    ConnectionParams p;
    p.Backend = DBBackend;
    p.CommandTimeout = SQLCmdTimeOut;
    if (DBBackend == DbBackend::SQLite) {
        // One file per database in the installation's database folder.
        p.Path = GetQVSQLDataBasePath(*this) + databaseName + std::string(kSQLiteFileExt);
        return p;
    }
    p.Host = DBMachName;
    // A DBPort of 0 leaves Port as ConnectionParams initialises it.
    if (DBPort > 0) p.Port = DBPort;
    p.Database = databaseName;
    // With any other authentication type the user and password are left unset, even when the
    // fields hold values.
    if (DBAuthType == tMSSQLAuthType::auSQL) {
        p.User = DBUName;
        p.Password = DBPwd;
    }
    return p;
}

std::string TServerSettings::GetInstallMachineName() const { return GetComputerNameUpper(); }

TDateTime TServerSettings::GetProgramVersionDate() const {
    return EncodeDate(kVersionDateYear, kVersionDateMonth, kVersionDateDay);
}

// Opens a real connection to the product database, so a call can take as long as connecting does.
// Any engine that answers, SQLite included, yields db_MSSQLServer20xx with its version text. On
// failure the result is db_Unknown and no exception leaves the function.
tDBTypes TServerSettings::GetMSSQLVersion(std::string& EditionStr) const {
    // The engine itself answers in place of the SQL Server entries of the Windows registry.
    tDBTypes result = tDBTypes::db_Unknown;
    // Set before the attempt so that EditionStr still names the configured backend when the
    // connection fails.
    EditionStr = DBBackendName(DBBackend);
    try {
        Connection db;
        db.Open(GetConnectionParams(kProductDatabase));
        EditionStr = db.ServerVersion();
        result = tDBTypes::db_MSSQLServer20xx;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string("  In GetMSSQLVersion Exception Msg : ") + e.what());
    }
    if (cDebugLevel > 0)
        DebugTrace("  Ending GetMSSQLVersion with Result, EditionStr = " + std::to_string(static_cast<int>(result)) +
                   " , " + EditionStr);
    return result;
}

// Connects on each call through GetMSSQLVersion. When the database cannot be opened, the edition
// still holds the backend name, so a SQLite setup gives "(SQLite)".
std::string TServerSettings::GetDBTypeName() const {
    std::string edition;
    const tDBTypes t = GetMSSQLVersion(edition);
    switch (t) {
        case tDBTypes::db_MSSQLMSDE: return "MSDE 2000";
        case tDBTypes::db_MSSQLServer2000: return "MSSQL Server 2000";
        case tDBTypes::db_MSSQLExpress: return "MSSQL Express (" + edition + ")";
        case tDBTypes::db_MSSQLServer2005: return "MSSQL Server 2005 (" + edition + ")";
        case tDBTypes::db_Unknown: return edition.empty() ? "Error - Unknown Data Base Type" : "(" + edition + ")";
        default: return "(" + edition + ")";
    }
}

std::string TServerSettings::GetMSSQLQVDBSvcName() const {
    // SQL Server's service is plain MSSQLSERVER for the default instance and MSSQL$ plus the
    // instance name for a named one, so "QUORVELDBINST" gives "MSSQL$QUORVELDBINST".
    if (DBInstName.empty() || (SameText(DBInstName, "MSSQLSERVER") && UseDefMSSQLInst())) return "MSSQLSERVER";
    return "MSSQL$" + DBInstName;
}

// Spreads the moment an update shows up over several days. With SpreadDays 7, extra is 0 to 6, so
// the update shows once between 1 and 7 days have passed since DateOfUpdate. The draw is made
// afresh on each call, so within that span two calls can answer differently.
bool TServerSettings::ShowSoftwareUpdateAvailable(std::int32_t SpreadDays, TDateTime DateOfUpdate) const {
    const int spread = SpreadDays < 0 ? 1 : SpreadDays;
    int extra = 0;
    // The distribution needs an upper bound of at least 0, which a spread of 0 would break;
    // spreads of 0 and 1 both mean no extra days.
    if (spread > 1) {
        // One generator per thread, seeded on first use, avoids sharing its state between threads
        // without a lock.
        thread_local std::mt19937 gen{std::random_device{}()};
        extra = std::uniform_int_distribution<int>(0, spread - 1)(gen);
    }
    return Now() > DateOfUpdate + 1 + extra;
}

// A second call keeps the existing object and its loaded values.
void CreateServerSettings() {
    if (!g_settings) g_settings = std::make_unique<TServerSettings>();
}

void FreeServerSettings() { g_settings.reset(); }

// Lets a caller test for the settings first, since TheServerSettings raises when there are none.
bool ServerSettingsExist() { return g_settings != nullptr; }

TServerSettings& TheServerSettings() {
    if (!g_settings) throw Exception("The server settings are used before the start-up has created them");
    return *g_settings;
}

}  // namespace qv
