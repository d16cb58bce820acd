/*
 * Checks how the settings holder loads, validates, stores and uses its values, against a real
 * store kept as an ini file in a temporary folder. The fixture points the process-wide registry
 * file name at that folder before a test body runs and puts it back afterwards. Most tests write
 * values into the licence key, run InitSettings and then LoadSettings on a fresh holder, and
 * compare its getters; the store tests go the other way and read the key back. Values stay in the
 * file for the whole test, so a later load in the same test also sees what earlier steps wrote.
 * The last test uses no store and covers the life of the single process-wide holder.
 */
#include "foundation/TServerSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/db/Connection.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Value = std::variant<std::string, int>;

// A settings store in a temporary folder; traces off; a fake clock.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qv_settings_XXXXXX";
        // mkdtemp overwrites the X characters in place with a unique suffix, so the template has
        // to be a writable array and not a pointer to a literal.
        dir_ = mkdtemp(tmpl);
        SetRegistryFileName(dir_ + "/registry.ini");
        // exchange sets the level to 0 and hands back the previous one in a single step; TearDown
        // restores it from level_.
        level_ = cDebugLevel.exchange(0);
        SetDebugTraceSink([](const std::string&) {});
        clock_ = std::make_shared<FakeClock>(EncodeDateTime(2024, 6, 12, 12, 0, 0, 0));
        SetClock(clock_);
    }
    // The clock, trace sink, debug level and registry file name are process-wide, so each is reset
    // here; otherwise the next test in the same process would inherit them, along with a store
    // path whose folder is gone.
    void TearDown() override {
        SetClock(nullptr);
        SetDebugTraceSink(nullptr);
        cDebugLevel = level_;
        SetRegistryFileName("");
        fs::remove_all(dir_);
    }
    // Adds to the key, creating it if needed, and replaces a value of the same name; other values
    // stay. The type held by the variant picks the stored form, so 45 becomes a number and
    // std::string("45") becomes text, which the loader tells apart. A failed ASSERT_TRUE leaves
    // only this function, and the calling test goes on.
    void Write(std::initializer_list<std::pair<const char*, Value>> values) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kLicenseKeyPath, true));
        for (const auto& [name, v] : values) {
            if (std::holds_alternative<int>(v))
                reg.WriteInteger(name, std::get<int>(v));
            else
                reg.WriteString(name, std::get<std::string>(v));
        }
    }
    // Opens the key anew at each call, for checking what StoreSettings wrote without going through
    // LoadSettings. It uses EXPECT_TRUE because the ASSERT macros need a function that returns
    // void.
    std::unique_ptr<Registry> Key() {
        auto reg = std::make_unique<Registry>(KEY_READ);
        reg->SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg->OpenKeyReadOnly(kLicenseKeyPath));
        return reg;
    }
    // A holder initialised and loaded from a key holding an installation folder and the given values.
    TServerSettings Loaded(std::initializer_list<std::pair<const char*, Value>> values, bool expectOk = true) {
        // Written first, so that a test may replace the folder through its own values. Without a
        // folder LoadSettings would fail for a reason the test is not about.
        Write({{"InstallationDir", std::string("/opt/quorvel/srv")}});
        Write(values);
        TServerSettings s;
        s.InitSettings();
        EXPECT_EQ(s.LoadSettings(), expectOk) << s.GetLoadError();
        return s;
    }
    std::string dir_;
    int level_ = 1;
    std::shared_ptr<FakeClock> clock_;
};

TEST_F(SettingsTest, DefaultsHaveNoBuiltInPassword) {
    TServerSettings s;
    s.InitSettings();
    // The 30 comes from InitSettings, as does auSQL below: the field initialisers are 0 and
    // auWindows. A holder that skipped InitSettings would therefore start with other values than
    // these.
    EXPECT_EQ(s.GetSQLCmdTimeOut(), 30);
    EXPECT_EQ(s.GetDBServerDataFormatIndex(), 0);
    EXPECT_EQ(s.GetDBInstName(), "QUORVELDBINST");
    EXPECT_EQ(s.GetDBUName(), "sa");
    EXPECT_EQ(s.GetDBPwd(), "");
    EXPECT_EQ(s.GetDBAuthType(), tMSSQLAuthType::auSQL);
    EXPECT_EQ(s.GetDBMachName(), GetComputerNameUpper());
    EXPECT_EQ(s.GetDBBackend(), DbBackend::SQLite);
    EXPECT_FALSE(s.GetUsingProgFilesAsBaseDataPath());
    EXPECT_EQ(s.GetInstallationDir(), "");
    EXPECT_TRUE(s.UseWinInetDnLoads());
    EXPECT_EQ(s.GetDSServiceName(), "QVDataServerSvc");
    EXPECT_EQ(s.GetDSServerName(), "QVServer.Exe");
}

TEST_F(SettingsTest, LoadTakesOnlyValuesInRange) {
    const struct {
        int stored, expected;
    } timeouts[] = {{0, 30}, {121, 30}, {-1, 30}, {1, 1}, {120, 120}};
    // Timeouts from 1 to 120 are taken. One outside that range does not fail the load: 0, 121 and
    // -1 are passed over and the default 30 stays.
    for (const auto& c : timeouts)
        EXPECT_EQ(Loaded({{"SQLCmdTimeOut", c.stored}}).GetSQLCmdTimeOut(), c.expected) << c.stored;

    const struct {
        int stored, expected;
    } formats[] = {{0, 7}, {1, 1}, {5, 5}};
    for (const auto& c : formats) {
        // Write is used instead of Loaded because the setter below must run between InitSettings
        // and LoadSettings. The installation folder the load needs is still in the store from the
        // loop above.
        Write({{"DBServerDataFormatIndex", c.stored}});
        TServerSettings s;
        s.InitSettings();
        // A marker other than the default 0. A stored 0 that is ignored leaves 7, whereas with the
        // default in place nobody could tell whether the 0 had been taken.
        s.SetDBServerDataFormatIndex(7);
        ASSERT_TRUE(s.LoadSettings());
        EXPECT_EQ(s.GetDBServerDataFormatIndex(), c.expected) << c.stored;
    }
}

TEST_F(SettingsTest, EmptyValuesKeepDefaultsAndTheInstanceNameIsTrimmed) {
    // Empty text counts as not given, but three spaces do not: the instance name is taken, trimmed
    // to nothing, and so replaces the default QUORVELDBINST with the default instance.
    const TServerSettings blank = Loaded({{"DBUName", std::string()}, {"DBMachName", std::string()},
                                          {"DBInstName", std::string("   ")}, {"DBPwd", std::string()}});
    EXPECT_EQ(blank.GetDBUName(), "sa");
    EXPECT_EQ(blank.GetDBMachName(), GetComputerNameUpper());
    EXPECT_EQ(blank.GetDBInstName(), "");
    EXPECT_EQ(blank.GetMSSQLQVDBSvcName(), "MSSQLSERVER");

    const struct {
        const char* stored;
        const char* service;
    } names[] = {{" mssqlserver ", "MSSQLSERVER"}, {"QVINST", "MSSQL$QVINST"}};
    // The text " mssqlserver " is another way to name the default instance, so it gets no "MSSQL$"
    // prefix, while QVINST becomes MSSQL$QVINST.
    for (const auto& c : names)
        EXPECT_EQ(Loaded({{"DBInstName", std::string(c.stored)}}).GetMSSQLQVDBSvcName(), c.service);

    // Names compare without case.
    const TServerSettings s = Loaded({{"dbuname", std::string("qvadmin")}, {"DBAUTHTYPE", 0}});
    EXPECT_EQ(s.GetDBUName(), "qvadmin");
    // The stored 0 means auWindows. As InitSettings sets auSQL, this result also proves that the
    // upper-case value name was found.
    EXPECT_EQ(s.GetDBAuthType(), tMSSQLAuthType::auWindows);
}

TEST_F(SettingsTest, TheDataPathChoosesTheLayout) {
    // A data path that is present but empty places the data under the installation folder and
    // turns the flag on. A path with text is used as it is, apart from the trailing slash the
    // getter adds.
    const TServerSettings progFiles = Loaded({{"UserSpecifiedBaseDataPath", std::string()}});
    EXPECT_TRUE(progFiles.GetUsingProgFilesAsBaseDataPath());
    EXPECT_EQ(progFiles.GetUserSpecifiedBaseDataPath(), "/opt/quorvel/srv/");

    const TServerSettings userData = Loaded({{"UserSpecifiedBaseDataPath", std::string("/var/lib/quorvel")}});
    EXPECT_FALSE(userData.GetUsingProgFilesAsBaseDataPath());
    EXPECT_EQ(userData.GetUserSpecifiedBaseDataPath(), "/var/lib/quorvel/");
    EXPECT_EQ(userData.GetInstallationDir(), "/opt/quorvel/srv/");
}

TEST_F(SettingsTest, TheLicenseeValuesAreReadAndEmptyWhenAbsent) {
    const TServerSettings absent = Loaded({});
    EXPECT_EQ(absent.GetOwnerName(), "");
    EXPECT_EQ(absent.GetCompanyName(), "");
    EXPECT_EQ(absent.GetInstallationNumber(), "");
    const TServerSettings given = Loaded({{"OwnerName", std::string("Ann Lee")},
                                          {"CompanyName", std::string("Lee Advisers")},
                                          {"InstallationNumber", std::string("QV-4711")}});
    EXPECT_EQ(given.GetOwnerName(), "Ann Lee");
    EXPECT_EQ(given.GetCompanyName(), "Lee Advisers");
    EXPECT_EQ(given.GetInstallationNumber(), "QV-4711");
}

TEST_F(SettingsTest, AValueOfTheWrongTypeStopsTheLoadKeepingWhatWasRead) {
    // Depends on the order in which LoadSettings reads: product code and format index come before
    // the timeout, the user name after it. The text "45" stops the load at the timeout, so the
    // first two hold stored values and the last two keep their defaults.
    const TServerSettings s = Loaded({{"ProductCode", std::string("QV-1")},
                                      {"DBServerDataFormatIndex", 1},
                                      {"SQLCmdTimeOut", std::string("45")},
                                      {"DBUName", std::string("later")}},
                                     false);
    EXPECT_EQ(s.GetInstallProductCode(), "QV-1");
    EXPECT_EQ(s.GetDBServerDataFormatIndex(), 1);
    EXPECT_EQ(s.GetSQLCmdTimeOut(), 30);
    EXPECT_EQ(s.GetDBUName(), "sa");
    EXPECT_NE(s.GetLoadError().find("SQLCmdTimeOut"), std::string::npos);
}

// Lines as a hand edit leaves them: a number without its "dword:", a database value under SrvConfig.
// Each stops the load with a message naming the value, its section and the line to write, instead of
// the service running on a default (SQLite, port 1998) the administrator did not choose.
TEST_F(SettingsTest, AValueInTheWrongFormOrSectionFailsTheLoadSayingWhatToWrite) {
    const std::string license = "HKLM\\Software\\Quorvel\\Quorvel_License_Key";
    const std::string srvConfig = "HKLM\\Software\\Quorvel\\SrvConfig";
    // One raw line of the store file and the pieces of text that must all appear in the load
    // error. The stored text carries its own form: "dword:" marks a number, "str:" marks text, and
    // a line with neither reads as text. If the wrong text is a usable number, the advice repeats
    // it, as in "5432" giving DBPort=dword:5432; otherwise, as with "20O0", which has a letter O,
    // it shows the placeholder <number>.
    const struct {
        std::string section;
        const char* name;
        const char* stored;
        std::vector<std::string> words;
    } cases[] = {
        {license, "DBPort", "5432", {"DBPort", "[" + license + "]", "is text (\"5432\")", "DBPort=dword:5432"}},
        {license, "DBPort", "str:port", {"DBPort", "DBPort=dword:<number>"}},
        {license, "DBPort", "dword:54x", {"DBPort", "[" + license + "]", "DBPort=dword:<number>"}},
        {license, "DBPort", "dword:70000", {"DBPort", "70000", "from 0 to 65535"}},
        {license, "DBBackend", "dword:1", {"DBBackend", "[" + license + "]", "DBBackend=str:<text>"}},
        {license, "DBBackend", "Oracle", {"\"Oracle\"", "DBBackend=str:PostgreSQL"}},
        {license, "DBMachName", "dword:5", {"DBMachName", "must be text"}},
        {license, "SQLCmdTimeOut", "45", {"SQLCmdTimeOut", "SQLCmdTimeOut=dword:45"}},
        {srvConfig, "DBBackend", "str:PostgreSQL", {"DBBackend", "[" + srvConfig + "]", "belong in [" + license + "]"}},
        {srvConfig, "DBPwd", "str:hidden-pw", {"DBPwd", "[" + srvConfig + "]", "belong in [" + license + "]"}},
        {srvConfig, "dbport", "dword:5432", {"DBPort", "[" + srvConfig + "]"}},
        {srvConfig, "ListenPort", "str:2000", {"ListenPort", "[" + srvConfig + "]", "ListenPort=dword:2000"}},
        {srvConfig, "ListenPort", "20O0", {"ListenPort", "is text (\"20O0\")", "ListenPort=dword:<number>"}},
        {srvConfig, "ListenPort", "dword:65536", {"ListenPort", "from 0 to 65535"}},
        {srvConfig, "ListenAddress", "dword:0", {"ListenAddress", "ListenAddress=str:<text>"}},
        {srvConfig, "AllowedClients", "dword:10", {"AllowedClients", "AllowedClients=str:<text>"}},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty store, since a bad line left by the case before would
        // stop the load first and its message would be checked instead.
        fs::remove(dir_ + "/registry.ini");
        Write({{"InstallationDir", std::string("/opt/quorvel/srv")}});
        // Goes round Registry, which would write the value in its proper form; only a direct write
        // can leave a malformed line such as "dword:54x".
        IniFile(dir_ + "/registry.ini").WriteString(c.section, c.name, c.stored);
        TServerSettings s;
        s.InitSettings();
        EXPECT_FALSE(s.LoadSettings()) << c.name << "=" << c.stored;
        for (const auto& w : c.words)
            EXPECT_NE(s.GetLoadError().find(w), std::string::npos) << c.name << "=" << c.stored << ": " << s.GetLoadError();
        EXPECT_NE(s.GetLoadError().find(dir_ + "/registry.ini"), std::string::npos) << s.GetLoadError();
        // The message for a misplaced DBPwd names the value and its section but must not quote the
        // content, because the error goes to the event log.
        EXPECT_EQ(s.GetLoadError().find("hidden-pw"), std::string::npos) << s.GetLoadError();
    }

    // Each in its own form and place loads.
    fs::remove(dir_ + "/registry.ini");
    Write({{"InstallationDir", std::string("/opt/quorvel/srv")}, {"DBBackend", std::string("PostgreSQL")}, {"DBPort", 5433}});
    // Write reaches only the licence key, so the SrvConfig lines are put in directly, this time in
    // the form the loader accepts.
    IniFile(dir_ + "/registry.ini").WriteString(srvConfig, "ListenPort", "dword:2000");
    IniFile(dir_ + "/registry.ini").WriteString(srvConfig, "ListenAddress", "str:0.0.0.0");
    TServerSettings s;
    s.InitSettings();
    ASSERT_TRUE(s.LoadSettings()) << s.GetLoadError();
    EXPECT_EQ(s.GetDBBackend(), DbBackend::PostgreSQL);
    EXPECT_EQ(s.GetDBPort(), 5433);
}

TEST_F(SettingsTest, MissingKeyOrUnusableRootFailsTheLoad) {
    TServerSettings s;
    s.InitSettings();
    // The key does not exist yet, so nothing is read and the defaults of InitSettings remain.
    EXPECT_FALSE(s.LoadSettings());
    EXPECT_NE(s.GetLoadError().find("Quorvel_License_Key"), std::string::npos);
    EXPECT_EQ(s.GetDBUName(), "sa");

    for (const char* root : {"", "opt/relative"}) {
        Write({{"InstallationDir", std::string(root)}});
        TServerSettings t;
        t.InitSettings();
        EXPECT_FALSE(t.LoadSettings()) << root;
        EXPECT_NE(t.GetLoadError().find("absolute"), std::string::npos);
    }
    // Loaded first puts a valid folder back, so the unknown database name is the only cause left
    // for the failure.
    Loaded({{"DBBackend", std::string("Oracle")}}, false);
}

TEST_F(SettingsTest, StoreWritesThePriorInstallFolderOnlyWhenItIsEmpty) {
    TServerSettings s;
    s.InitSettings();
    s.SetInstallationDir("/opt/quorvel/srv");
    ASSERT_TRUE(s.StoreSettings(false));
    // The first store finds no prior folder and records the current one. The holder's own field
    // stays empty until the next load, as the check of GetPriorInstallDir below shows.
    EXPECT_EQ(Key()->ReadString("PriorInstallDir"), "/opt/quorvel/srv");
    EXPECT_EQ(Key()->ReadString("BaseInstallDir"), "/opt/quorvel/");
    EXPECT_EQ(s.GetPriorInstallDir(), "");

    // The reload brings the recorded prior folder into the holder. The second store then moves
    // InstallationDir to srv2 and leaves the prior folder at srv.
    ASSERT_TRUE(s.LoadSettings());
    EXPECT_EQ(s.GetPriorInstallDir(), "/opt/quorvel/srv/");
    s.SetInstallationDir("/opt/quorvel/srv2");
    ASSERT_TRUE(s.StoreSettings(false));
    EXPECT_EQ(Key()->ReadString("PriorInstallDir"), "/opt/quorvel/srv");
    EXPECT_EQ(Key()->ReadString("InstallationDir"), "/opt/quorvel/srv2");
}

TEST_F(SettingsTest, DatabaseValuesRoundTripWithTheScrambledPasswordAndClearDBInfoDeletesThem) {
    TServerSettings s;
    s.InitSettings();
    s.SetInstallationDir("/opt/quorvel/srv");
    s.SetDBUName("qvadmin");
    s.SetDBPwd("s3cret pass");
    // The padding is there to be trimmed: the value comes back as "DBHOST". The password keeps its
    // inner space through scrambling and back.
    s.SetDBMachName("  DBHOST ");
    s.SetDBInstName("QVINST");
    s.SetDBAuthType(tMSSQLAuthType::auWindows);
    s.SetSQLCmdTimeOut(90);
    s.SetDBServerDataFormatIndex(1);
    s.SetDBBackend(DbBackend::PostgreSQL);
    s.SetDBPort(5433);
    ASSERT_TRUE(s.StoreSettings(false));
    EXPECT_NE(Key()->ReadString("DBPwd"), "s3cret pass");
    EXPECT_TRUE(s.IsDBInitialized());

    TServerSettings back;
    back.InitSettings();
    ASSERT_TRUE(back.LoadSettings());
    EXPECT_EQ(back.GetDBUName(), "qvadmin");
    EXPECT_EQ(back.GetDBPwd(), "s3cret pass");
    EXPECT_EQ(back.GetDBMachName(), "DBHOST");
    EXPECT_EQ(back.GetDBInstName(), "QVINST");
    EXPECT_EQ(back.GetDBAuthType(), tMSSQLAuthType::auWindows);
    EXPECT_EQ(back.GetSQLCmdTimeOut(), 90);
    EXPECT_EQ(back.GetDBServerDataFormatIndex(), 1);
    EXPECT_EQ(back.GetDBBackend(), DbBackend::PostgreSQL);
    EXPECT_EQ(back.GetDBPort(), 5433);

    // Deletes from the store only; s still has the user name and password in memory.
    // IsDBInitialized turns false below because it looks at the key and not at the fields.
    ASSERT_TRUE(s.StoreSettings(true));
    const auto key = Key();
    for (const char* name : {"DBUName", "DBMachName", "DBPwd", "DBInstName", "DBAuthType", "DBServerDataFormatIndex",
                             "SQLCmdTimeOut", "DBPort"})
        EXPECT_FALSE(key->ValueExists(name)) << name;
    EXPECT_TRUE(key->ValueExists("InstallationDir"));
    EXPECT_EQ(key->ReadString("DBBackend"), "PostgreSQL");  // the installation's choice survives
    EXPECT_FALSE(s.IsDBInitialized());

    TServerSettings cleared;
    cleared.InitSettings();
    // Absent database values are no error, so the load succeeds and what InitSettings set shows
    // through.
    ASSERT_TRUE(cleared.LoadSettings());
    EXPECT_EQ(cleared.GetDBUName(), "sa");
    EXPECT_EQ(cleared.GetDBPwd(), "");
    EXPECT_EQ(cleared.GetDBInstName(), "QUORVELDBINST");
    EXPECT_EQ(cleared.GetSQLCmdTimeOut(), 30);
    EXPECT_EQ(cleared.GetDBAuthType(), tMSSQLAuthType::auSQL);
    EXPECT_EQ(cleared.GetDBPort(), 0);
}

TEST_F(SettingsTest, StoreFailsWhenTheStoreCannotBeWritten) {
    // A store path below a regular file cannot be made, whoever runs the test.
    std::ofstream(dir_ + "/file") << "x";
    // Making the parent folder fails because its name already belongs to a file. Removing write
    // permission would not do, since root ignores it.
    SetRegistryFileName(dir_ + "/file/registry.ini");
    TServerSettings s;
    s.InitSettings();
    s.SetInstallationDir("/opt/quorvel/srv");
    EXPECT_FALSE(s.StoreSettings(false));
    EXPECT_FALSE(s.IsDBInitialized());
}

TEST_F(SettingsTest, ConnectionParamsForEachBackend) {
    TServerSettings sqlite = Loaded({{"UserSpecifiedBaseDataPath", std::string("/var/lib/quorvel")},
                                     {"SQLCmdTimeOut", 45}});
    ConnectionParams p = sqlite.GetConnectionParams("QuorvelDB");
    EXPECT_EQ(p.Backend, DbBackend::SQLite);
    // Built from the data path, the folder DataBase, the database name and the ".sqlite"
    // extension. With an empty data path the same tail follows the installation folder.
    EXPECT_EQ(p.Path, "/var/lib/quorvel/DataBase/QuorvelDB.sqlite");
    // The holder asks for an existing file only, so a wrong folder gives a failed open and not a
    // new, empty database.
    EXPECT_FALSE(p.CreateIfMissing);
    EXPECT_EQ(p.CommandTimeout, 45);
    EXPECT_EQ(Loaded({{"UserSpecifiedBaseDataPath", std::string()}}).GetConnectionParams("QuorvelDB").Path,
              "/opt/quorvel/srv/DataBase/QuorvelDB.sqlite");

    TServerSettings pg = Loaded({{"DBBackend", std::string("postgresql")},
                                 {"DBMachName", std::string("dbhost")},
                                 {"DBUName", std::string("qv")},
                                 {"DBPwd", ScrambleString("pw")},
                                 {"DBAuthType", 1},
                                 {"DBPort", 6543}});
    p = pg.GetConnectionParams("QuorvelDB");
    EXPECT_EQ(p.Backend, DbBackend::PostgreSQL);
    EXPECT_EQ(p.Host, "dbhost");
    EXPECT_EQ(p.Port, 6543);
    EXPECT_EQ(p.Database, "QuorvelDB");
    EXPECT_EQ(p.User, "qv");
    EXPECT_EQ(p.Password, "pw");
    // The stored DBAuthType 1 sent the login above. With auWindows user and password are left out
    // although the holder still has them, and port 0 is replaced by 5432.
    pg.SetDBAuthType(tMSSQLAuthType::auWindows);
    pg.SetDBPort(0);
    p = pg.GetConnectionParams("QuorvelDB");
    EXPECT_EQ(p.User, "");
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.Port, 5432);
}

TEST_F(SettingsTest, VersionComesFromTheDatabaseEngine) {
    const std::string data = dir_ + "/data";
    const TServerSettings s = Loaded({{"UserSpecifiedBaseDataPath", data}});
    std::string edition;
    EXPECT_EQ(s.GetMSSQLVersion(edition), tDBTypes::db_Unknown);  // no database file yet
    EXPECT_EQ(edition, "SQLite");
    EXPECT_EQ(s.GetDBTypeName(), "(SQLite)");

    // SQLite creates a missing file but not missing folders, so the folder must exist before the
    // open below.
    fs::create_directories(data + "/DataBase");
    // Taking the holder's own parameters puts the file exactly where GetMSSQLVersion will look;
    // only CreateIfMissing has to change.
    ConnectionParams p = s.GetConnectionParams("QuorvelDB");
    p.CreateIfMissing = true;
    Connection db;
    db.Open(p);
    db.Close();
    EXPECT_EQ(s.GetMSSQLVersion(edition), tDBTypes::db_MSSQLServer20xx);
    // rfind with position 0 matches only at the start, which makes this a prefix check that holds
    // for any 3.x library.
    EXPECT_EQ(edition.rfind("SQLite 3.", 0), 0u) << edition;
    EXPECT_EQ(s.GetDBTypeName(), "(" + edition + ")");
}

TEST_F(SettingsTest, FoldersSettersAndUpdateSpread) {
    TServerSettings s;
    s.InitSettings();
    s.SetInstallationDir("/opt/quorvel/srv/");
    EXPECT_EQ(s.GetInstallationDir(), "/opt/quorvel/srv/");
    // The trailing slash must not count as a level: the folder above is /opt/quorvel/ and not the
    // installation folder itself.
    EXPECT_EQ(s.GetBaseInstallationDir(), "/opt/quorvel/");
    s.SetDBInstName("  X ");
    EXPECT_EQ(s.GetDBInstName(), "X");
    s.SetDBUName(" u ");
    // Unlike the instance and machine names, the user name is kept with its spaces.
    EXPECT_EQ(s.GetDBUName(), " u ");

    const TDateTime update = Now() - 1.5;
    // For these spreads the random part is 0 days, so the limit is exactly 1 day: an update 1.5
    // days old is shown, one 0.5 days old is not.
    for (const int spread : {0, 1, -3}) {
        EXPECT_TRUE(s.ShowSoftwareUpdateAvailable(spread, update)) << spread;
        EXPECT_FALSE(s.ShowSoftwareUpdateAvailable(spread, Now() - 0.5)) << spread;
    }
    // With a spread of 30 the limit lies between 1 and 1 + 29 = 30 days. Ages of 0.5 and 31.5 days
    // fall outside that span, so the result does not depend on the random draw.
    EXPECT_FALSE(s.ShowSoftwareUpdateAvailable(30, Now() - 0.5));
    EXPECT_TRUE(s.ShowSoftwareUpdateAvailable(30, Now() - 31.5));
}

TEST(ServerSettingsInstance, ExistsOnlyBetweenCreateAndFree) {
    // Clears a holder that another test may have left, so the checks do not depend on test order.
    FreeServerSettings();
    EXPECT_FALSE(ServerSettingsExist());
    EXPECT_THROW(TheServerSettings(), Exception);
    CreateServerSettings();
    TheServerSettings().SetDBUName("x");
    CreateServerSettings();  // a second call keeps the holder
    EXPECT_EQ(TheServerSettings().GetDBUName(), "x");
    FreeServerSettings();
    EXPECT_FALSE(ServerSettingsExist());
}

}  // namespace
}  // namespace qv
