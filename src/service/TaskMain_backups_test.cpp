// Backup runs of a test installation on both engines, the purge of old backups and the external
// archive. The product's services are scripted: nothing real is started or stopped.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/host/ServiceControl.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/ServerDBAccess.h"
#include "service/TaskMain.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Everything is dated from this instant: the fixtures start their clock here, and backup ages are
// counted back from it. As a folder name it reads 250603-1000.
const TDateTime kBkNow = EncodeDateTime(2025, 6, 3, 10, 0, 0, 0);

// Creates missing parent folders first, so callers can name deep paths directly. Binary mode keeps
// the text byte for byte, and an existing file is replaced.
void BkWriteTestFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds the yymmdd-hhmm name that the tests expect for a backup folder: 3 June 2025 10:00 gives
// "250603-1000", 11 characters plus the terminator in a 16-byte buffer. Seconds are dropped, so
// two times within one minute share a name.
std::string BkTestBackupName(TDateTime when) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(when, y, mo, d, h, mi, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d-%02d%02d", y % 100, mo, d, h, mi);
    return buf;
}

// The files below a folder, as relative paths.
std::vector<std::string> BkFilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    // A run that created no folder yields an empty list, which then shows up as a plain mismatch
    // instead of an exception from the iterator.
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no defined order, so the list is sorted before tests compare it
    // whole.
    std::sort(files.begin(), files.end());
    return files;
}

// Lists the top level alone, folders and files alike, and needs an existing directory. What lies
// inside a surviving folder has to be checked separately.
std::vector<std::string> BkNamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A running service on a test installation with a product database holding 20 rows, and the files
// an auxiliary backup takes (and one it must leave).
class BackupRun : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override {
        // The PostgreSQL database has to exist before the block below connects and creates its
        // table. A failed Create hands its reason to the macro.
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        service_ = std::make_unique<test::RunningService>();
        {
            // The inner scope closes this connection before a test starts its backup. The 20 rows
            // inserted here are the count that the copy is checked against later.
            Connection db;
            db.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
            db.Execute("CREATE TABLE Ledger (L_Id integer PRIMARY KEY)");
            for (int i = 1; i <= 20; ++i) db.Execute("INSERT INTO Ledger VALUES (" + std::to_string(i) + ")");
        }
        // The names are appended straight to the path getters, which therefore have to end in a
        // separator. Of these files, notes.txt and ann/deep/other.rtm are absent from the expected
        // backup: one has a different extension from its neighbours, the other lies one folder
        // deeper than holdings.rtm.
        BkWriteTestFile(GetQVBaseFileUploadPath() + "ann/upload.csv", "u");
        BkWriteTestFile(GetQVUserReportsBasePath() + "logo.png", "p");
        BkWriteTestFile(GetQVUserReportsBasePath() + "notes.txt", "n");
        BkWriteTestFile(GetQVUserReportsBasePath() + "ann/holdings.rtm", "r");
        BkWriteTestFile(GetQVUserReportsBasePath() + "ann/holdings.ini", "i");
        BkWriteTestFile(GetQVUserReportsBasePath() + "ann/deep/other.rtm", "d");
        BkWriteTestFile(GetQVUserScriptsPath() + "broker.imp", "b");
        // The trailing slash matters because Folder() appends the dated name without adding one.
        root_ = (inst_.Root() / "bk").string() + "/";
        inst_.SetAutoTask("BackUps", "BackUpFolder", root_);
    }
    void TearDown() override {
        // Ends the service while the rest of the fixture is still whole, ahead of the members' own
        // destruction.
        service_.reset();
    }
    // Runs one backup directly, without waiting for a schedule, and returns its error flags;
    // none() means success. Folder() and the Status helpers look under kBkNow, so they fit only
    // runs that keep the default time.
    TBackUpErrorSet Run(TDBBackUpRestoreType type, bool startStop, bool purge, TDateTime when = kBkNow) {
        return service_->Svc().DoBackUpForDateTime(service_->Svc().AutoTasksFName(), when, "ann", startStop, purge,
                                                   false, type, nullptr);
    }
    std::string Folder() const { return root_ + BkTestBackupName(kBkNow) + "/"; }
    // Sorted, so that tests compare which keys exist and not the order in which they were written.
    std::vector<std::string> StatusKeys() const {
        std::vector<std::string> keys = IniFile(Folder() + "Status.ini").ReadSection("Global");
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // A missing key reads as an empty string, which lets a test tell "absent" from a stored "0".
    std::string Status(const std::string& key) const { return IniFile(Folder() + "Status.ini").ReadString("Global", key, ""); }
    std::string CopyName() const {
        return std::string(GetParam() == DbBackend::SQLite ? kSQLiteBackupFileName : kPgDumpBackupFileName);
    }
    bool Logged(const std::string& text) const { return inst_.JobLogHas(text); }
    // The job log's lines from line `from` on.
    std::vector<std::string> LogSince(std::size_t from) const {
        const std::vector<std::string> texts = inst_.JobLogTexts();
        // The start is capped at the log's length, so a mark beyond the end gives an empty list
        // and not an invalid range. With 35 lines, a mark of 40 starts at 35.
        return {texts.begin() + static_cast<long>(std::min(from, texts.size())), texts.end()};
    }

    // Members are destroyed in reverse order, so the installation has to come first: it then
    // outlives the clock, the product database and the service declared after it.
    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kBkNow)};
    test::PostgresProductDatabase product_db_;
    std::unique_ptr<test::RunningService> service_;
    std::string root_;
};
INSTANTIATE_TEST_SUITE_P(Backends, BackupRun, ::testing::Values(DbBackend::SQLite, DbBackend::PostgreSQL),
                         testdb::BackendName);

// Runs five combinations of backup type and flags, and compares the complete file list and key
// list each time, so an extra file or key fails as surely as a missing one.
TEST_P(BackupRun, EachTypeWritesItsFoldersFilesAndStatusKeys) {
    // Both key lists are written in byte order to match StatusKeys(): "BackUpType" precedes
    // "BackupDBsize" because capital U sorts before small u. A new key has to be inserted at its
    // sorted place.
    const std::vector<std::string> dbKeys = {"BackUpType",   "BackupDBsize", "CustImageCt",      "CustRTMcount",
                                             "CustScriptCt", "IsTaskDoneOk", "LastTaskDate",     "PreRestoreBackUp",
                                             "StartTime",    "StopTime",     "TaskDesc",         "UserName"};
    // Without a database part the status has no start time, last date, description or user, and no
    // pre-restore mark even when the flags are clear.
    const std::vector<std::string> auxKeys = {"BackUpType",   "BackupDBsize", "CustImageCt", "CustRTMcount",
                                              "CustScriptCt", "IsTaskDoneOk", "StopTime"};
    // These lines also explain the counts checked below: one image (logo.png), two report files
    // (holdings.ini and holdings.rtm) and two scripts (AutoTask.Ini and broker.imp).
    const std::vector<std::string> auxFiles = {
        "WebScripts/QVFilesUpload/ann/upload.csv", "WebScripts/QVReports/ann/holdings.ini",
        "WebScripts/QVReports/ann/holdings.rtm",   "WebScripts/QVReports/logo.png",
        "WebScripts/QVScripts/AutoTask.Ini",       "WebScripts/QVScripts/broker.imp"};
    const struct {
        TDBBackUpRestoreType type;
        bool startStop;  // both flags; clear: the pre-restore form
        bool database, aux;
        std::string taskDesc;
    } cases[] = {
        // No service of the product is present here: the database counts as stopped.
        {TDBBackUpRestoreType::dbrBackUpRestoreAll, true, true, true, "User Backup"},
        {TDBBackUpRestoreType::dbrBackUpRestoreAll, false, true, true, "Pre-Restore Backup"},
        {TDBBackUpRestoreType::dbrBackUpRestoreDBOnly, false, true, false, "Pre-Restore Backup"},
        {TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly, false, false, true, ""},
        {TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly, true, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(c.type) << " flags " << c.startStop);
        // Each case backs up for the same instant and so into the same folder name; files left
        // from the previous case would spoil the exact comparison.
        fs::remove_all(root_);
        // The job log keeps growing across the cases. The mark confines the purge check to this
        // run's lines, as an earlier case may already have logged the same step.
        const std::size_t mark = inst_.JobLogTexts().size();
        EXPECT_TRUE(Run(c.type, c.startStop, c.startStop).none());
        const std::vector<std::string> lines = LogSince(mark);
        const bool purged = std::count(lines.begin(), lines.end(), "Step 8 of 9 : Purging old Quorvel/net backups....");
        // The purge follows a database part that succeeded; type 2 never purges.
        EXPECT_EQ(purged, c.startStop && c.database);
        std::vector<std::string> expected = c.aux ? auxFiles : std::vector<std::string>{};
        if (c.database) expected.push_back("DataBase/" + CopyName());
        expected.push_back("Status.ini");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(BkFilesUnder(Folder()), expected);
        std::vector<std::string> keys = c.database ? dbKeys : auxKeys;
        // The mark belongs to database backups with clear flags. For the auxiliary list this
        // erases nothing, since the key is not in it.
        if (c.startStop) std::erase(keys, "PreRestoreBackUp");
        EXPECT_EQ(StatusKeys(), keys);
        EXPECT_EQ(Status("BackUpType"), std::to_string(static_cast<int>(c.type)));
        EXPECT_EQ(Status("TaskDesc"), c.taskDesc);
        EXPECT_EQ(Status("CustImageCt"), c.aux ? "1" : "0");
        EXPECT_EQ(Status("CustRTMcount"), c.aux ? "2" : "0");
        EXPECT_EQ(Status("CustScriptCt"), c.aux ? "2" : "0");
        EXPECT_EQ(Status("IsTaskDoneOk"), "1");
        // An empty string here means that the key is absent, in agreement with the key list above.
        EXPECT_EQ(Status("PreRestoreBackUp"), c.database && !c.startStop ? "1" : "");
        EXPECT_TRUE(Logged(" All Operations appeared to be successful.."));
        EXPECT_TRUE(Logged("Finished Quorvel/net backup job. Please verify files in the Backup folder : " + Folder()));
    }
    // These lines come from different cases: step 3 is reported by a run with a database part, its
    // skipping by an auxiliary-only run. They are therefore checked once, after the loop.
    EXPECT_TRUE(Logged("Step 3 of 9 : Backing up Quorvel/net DB file : " + CopyName()));
    EXPECT_TRUE(Logged("Steps 1, 2, 3 and 4 of 9 skipped as Quorvel/net DB is not being backed-up..."));
    EXPECT_TRUE(Logged("Step 9 of 9 Skipped as Quorvel/net DB is not being backed-up..."));
    EXPECT_TRUE(Logged("SQL Stopped, 1 attempts."));
    // The fixture sets a backup folder but no purge period or rate, so the purge step is entered
    // and then removes nothing.
    EXPECT_TRUE(Logged("  No purging will be done since either PurgePeriod is None or PurgeRate is 0."));
}

TEST_P(BackupRun, TheDatabaseCopyHoldsTheRows) {
    // Asserted rather than expected, because the checks below would otherwise open a copy that may
    // not exist.
    ASSERT_TRUE(Run(TDBBackUpRestoreType::dbrBackUpRestoreDBOnly, false, false).none());
    const std::string copy = Folder() + "DataBase/" + CopyName();
    if (GetParam() == DbBackend::SQLite) {
        ConnectionParams p;
        // The SQLite copy is opened as a database in its own right, so the count proves that it is
        // complete enough to query. The PostgreSQL branch checks just the dump's leading signature
        // and counts no rows.
        p.Path = copy;
        Connection db;
        db.Open(p);
        Query q(&db);
        q.SetSQL("SELECT COUNT(*) AS N FROM Ledger");
        q.Open();
        EXPECT_EQ(q.FieldByName("N").AsInteger(), 20);
    } else {
        EXPECT_EQ(test::FileText(copy).substr(0, 5), "PGDMP");  // pg_dump's custom format
    }
}

// What does not depend on the engine runs on SQLite alone.
class BackupRunOneEngine : public BackupRun {};
INSTANTIATE_TEST_SUITE_P(Engine, BackupRunOneEngine, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// A mapped database unit keeps running through a user backup: its copy is made online.
TEST_P(BackupRunOneEngine, AMappedDatabaseUnitKeepsRunningAndIsCopied) {
    auto services = std::make_shared<test::ScriptedServiceControl>();
    services->Add(TheServerSettings().GetMSSQLQVDBSvcName(), {true, 1000, 0, false, false});
    // The scripted control has to be in place before Run, and the unit has to be registered in it,
    // or the backup would see no such service, as in the test above.
    test::ScopedServiceControl scoped(services);
    const TBackUpErrorSet errors = Run(TDBBackUpRestoreType::dbrBackUpRestoreAll, true, true);
    EXPECT_TRUE(errors.none()) << errors.to_string();
    // The unit is still running after the backup, although the log asserted below says "SQL
    // Stopped". That message is thus no evidence that the service was stopped.
    EXPECT_TRUE(services->Running(TheServerSettings().GetMSSQLQVDBSvcName()));
    EXPECT_TRUE(fs::exists(Folder() + "DataBase/" + CopyName()));
    EXPECT_FALSE(Logged("Failed due to SQL Service for QuorvelDBinst not stopping."));
    EXPECT_TRUE(Logged("SQL Stopped, 1 attempts."));
}

TEST_P(BackupRunOneEngine, AReadOnlyArchiveFolderFailsWithCode3AndNoArchiveDate) {
    const std::string archive = (inst_.Root() / "archive").string();
    fs::create_directories(archive);
    ::chmod(archive.c_str(), 0555);
    inst_.SetAutoTask("BackUps", "ExternalArchiveActive", "1");
    inst_.SetAutoTask("BackUps", "BackupExternArchPath", archive);
    const TBackUpErrorSet errors = Run(TDBBackUpRestoreType::dbrBackUpRestoreAll, false, false);
    ::chmod(archive.c_str(), 0755);
    // A bitset prints its highest bit first, so in "00001000" the set flag is bit 3, counted from
    // 0 at the right. Comparing the whole string also shows that no other flag was raised.
    EXPECT_EQ(errors.to_string(), "00001000");
    EXPECT_TRUE(Logged("Archive Path is read-only..Archiving failed. "));
    EXPECT_TRUE(Logged("Secondary Archive Backup failed.. "));
    // The fallback "none" comes back only if the key was not written, so a failed archive leaves
    // no date behind.
    EXPECT_EQ(IniFile(service_->Svc().AutoTasksFName()).ReadString("BackUps", "LastExternalBackupDate", "none"),
              "none");
    // The archive failure does not undo the primary backup, whose database copy stays in place.
    EXPECT_TRUE(fs::exists(Folder() + "DataBase/" + CopyName()));
}

// ---- the purge

enum class BkKind { Backup, Zip, AuxOnly, Incomplete, Foreign, ForeignFile };

// The name is used as it stands below the backup root, so a zip entry has to carry its ".zip"
// itself.
struct BkPurgeEntry {
    std::string name;
    BkKind kind;
};

// Calls the purge directly on hand-made folders, with no backup run before it. It has no engine
// parameter, since the entries are plain files whose names carry their age.
class PurgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<test::RunningService>();
        root_ = (inst_.Root() / "bk").string() + "/";
    }
    // A TDateTime counts in days, so subtracting a whole number keeps the time of day:
    // AgedName(61) is "250403-1000".
    static std::string AgedName(int days) { return BkTestBackupName(kBkNow - days); }
    void Make(const BkPurgeEntry& e) {
        const std::string path = root_ + e.name;
        // The kinds differ in what the purge can recognise. Backup has a database file, AuxOnly
        // and Incomplete have just a status file with type 2 or 0, and Foreign has a DataBase
        // folder holding somebody else's file. Zip and ForeignFile are written alike and differ by
        // name alone.
        switch (e.kind) {
            case BkKind::Backup:
                BkWriteTestFile(path + "/DataBase/QuorvelDB.sqlite", "db");
                BkWriteTestFile(path + "/WebScripts/QVScripts/AutoTask.Ini", "");
                break;
            case BkKind::Zip:
            case BkKind::ForeignFile: BkWriteTestFile(path, "zip"); break;
            case BkKind::AuxOnly: BkWriteTestFile(path + "/Status.ini", "[Global]\nBackUpType=2\n"); break;
            case BkKind::Incomplete: BkWriteTestFile(path + "/Status.ini", "[Global]\nBackUpType=0\n"); break;
            case BkKind::Foreign: BkWriteTestFile(path + "/DataBase/keep.txt", "mine"); break;
        }
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kBkNow)};
    std::unique_ptr<test::RunningService> service_;
    std::string root_;
};

// Each case lists the entries to create, the expected return value and the names that must vanish.
// Everything else must survive, so both removing too much and removing too little fail.
TEST_F(PurgeTest, OnlyOldBackupsGoAndNeverBelowThePeriodsMinimum) {
    std::vector<BkPurgeEntry> daily;  // one a day for 71 days
    for (int age = 0; age <= 70; ++age) daily.push_back({AgedName(age), BkKind::Backup});
    std::vector<BkPurgeEntry> fourteen;
    for (int age = 0; age <= 13; ++age) fourteen.push_back({AgedName(age), BkKind::Backup});
    // This zip is 200 days old, yet it must stay as well: the case expects -2 and no removal at
    // all.
    fourteen.push_back({AgedName(200) + ".zip", BkKind::Zip});
    std::vector<BkPurgeEntry> weekly;
    for (int week = 0; week < 9; ++week) weekly.push_back({AgedName(week * 7), BkKind::Backup});
    // Both January backups are over 120 days old, far older than the nine weekly ones, which reach
    // back 56 days. Only the one from the 15th may go; the 30th counts as a month end although
    // January has 31 days.
    const std::string monthEnd = BkTestBackupName(EncodeDateTime(2025, 1, 30, 19, 50, 0, 0));
    const std::string midMonth = BkTestBackupName(EncodeDateTime(2025, 1, 15, 19, 50, 0, 0));
    weekly.push_back({monthEnd, BkKind::Backup});
    weekly.push_back({midMonth, BkKind::Backup});
    std::vector<BkPurgeEntry> strangers = daily;
    // Two names look like backups but hold impossible dates: "251340-1200" has month 13 and day
    // 40, "250101-2500" has hour 25. They must be left alone. The ages 300 to 302 lie outside the
    // daily range, so no name occurs twice.
    for (const BkPurgeEntry& e : std::vector<BkPurgeEntry>{{"photos", BkKind::Foreign},
                                                       {"251340-1200", BkKind::Foreign},
                                                       {"notes.txt", BkKind::ForeignFile},
                                                       {"250101-2500.zip", BkKind::ForeignFile},
                                                       {AgedName(300), BkKind::AuxOnly},
                                                       {AgedName(301), BkKind::Incomplete},
                                                       {AgedName(302) + ".zip", BkKind::Zip}})
        strangers.push_back(e);

    const auto names = [](const std::vector<BkPurgeEntry>& entries, const std::vector<std::string>& gone) {
        std::vector<std::string> kept;
        for (const auto& e : entries)
            if (std::find(gone.begin(), gone.end(), e.name) == gone.end()) kept.push_back(e.name);
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    // Age 60 is the last to stay and 61 the first to go, which makes ten names. The same ten go at
    // a rate of 10 and at a rate of 30.
    std::vector<std::string> beyond60;
    for (int age = 61; age <= 70; ++age) beyond60.push_back(AgedName(age));
    std::vector<std::string> strangersGone = beyond60;
    // The incomplete backup and the old zip go too, while the auxiliary-only one of 300 days
    // stays. That makes 10 + 2 = 12, the result expected for this case.
    strangersGone.push_back(AgedName(301));
    strangersGone.push_back(AgedName(302) + ".zip");

    const struct {
        std::string what;
        std::vector<BkPurgeEntry> entries;
        TDLPeriodType period;
        std::int32_t rate;
        std::int32_t result;
        std::vector<std::string> gone;
    } cases[] = {
        {"a daily rate of 10 keeps 60 days", daily, TDLPeriodType::dlpDaily, 10, 10, beyond60},
        {"14 daily backups are the minimum", fourteen, TDLPeriodType::dlpEveryDay, 10, -2, {}},
        {"a month end stays", weekly, TDLPeriodType::dlpWeekly, 10, 1, {midMonth}},
        {"strangers and auxiliary-only backups stay", strangers, TDLPeriodType::dlpDaily, 30, 12, strangersGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const auto& e : c.entries) Make(e);
        EXPECT_EQ(service_->Svc().DoPurgeOldBackup(root_, c.period, c.rate), c.result);
        EXPECT_EQ(BkNamesIn(root_), names(c.entries, c.gone));
    }
    // Relies on the strangers being the last case, as their tree is still on disk. The name
    // comparison sees only that "photos" exists; this looks at the file inside.
    EXPECT_TRUE(test::FileTextIfAny(root_ + "photos/DataBase/keep.txt").has_value());

    Make({AgedName(100), BkKind::Backup});
    // The installation folder is refused as a purge target with -1, a different code from the -2
    // given when too few backups exist.
    EXPECT_EQ(service_->Svc().DoPurgeOldBackup(GetInstallPath(), TDLPeriodType::dlpDaily, 1), -1);
}

TEST_F(PurgeTest, AnOldFolderWhoseZipExistsGoesWithoutZippingAgain) {
    inst_.SetAutoTask("BackUps", "CompressBackups", "1");
    inst_.SetAutoTask("BackUps", "NonZippedDays", "2");
    fs::create_directories(root_);
    // Ages 0 to 20 give 21 folders, all younger than the 30 days asked for, so age alone cannot
    // explain a folder that disappears.
    for (int age = 0; age <= 20; ++age) Make({AgedName(age), BkKind::Backup});
    Make({AgedName(20) + ".zip", BkKind::Zip});
    // The result is 0 even though the folder of age 20 goes: replacing a folder by its zip is not
    // counted as a purged backup.
    EXPECT_EQ(service_->Svc().DoPurgeOldBackup(root_, TDLPeriodType::dlpDaily, 30), 0);
    EXPECT_FALSE(fs::exists(root_ + AgedName(20)));
    // The zip still holds the placeholder text that Make wrote, which shows that it was not
    // created anew from the folder.
    EXPECT_EQ(test::FileText(root_ + AgedName(20) + ".zip"), "zip");
    EXPECT_TRUE(fs::exists(root_ + AgedName(0) + "/DataBase"));
}

}  // namespace
}  // namespace qv
