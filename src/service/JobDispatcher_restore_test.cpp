// Job 8 over the socket on a test installation with an SQLite product database: which backups it
// refuses, what it does when it cannot close the database or back it up first, and a restore that
// brings the backup's rows back while other work waits at the maintenance gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/MaintenanceGate.h"
#include "platform/db/Query.h"
#include "platform/host/ServiceControl.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "qv/Version.h"
#include "schema/ServerDBAccess.h"
#include "service/TaskMain.h"
#include "service/fsv_ServerDB.h"
#include "service/TaskThrds.h"
#include "service/testsupport/FakeBatchOps.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using RstLines = std::vector<std::string>;

// kRstEOD closes the request that Restore sends. In the answers, 101 comes first once the request
// has been read, and the last line gives the outcome: 200 for a finished restore, 201 for one that
// was refused or failed.
const std::string kRstEOD = "Orvandel_Status_100";
const std::string kRst101 = "Orvandel_Status_101";
const std::string kRst200 = "Orvandel_Status_200";
const std::string kRst201 = "Orvandel_Status_201";
// The clock's minute, and so the name of a backup made now.
const TDateTime kRstNow = EncodeDateTime(2025, 6, 3, 10, 0, 0, 0);
// Must follow kRstNow in the form YYMMDD-HHMM: 3 June 2025, 10:00 gives 250603-1000. Change both
// together.
const std::string kRstNowName = "250603-1000";

// Makes the missing parent folders and replaces an existing file. Binary mode keeps the line ends
// as written, and the temporary stream closes at the end of the statement, so the text is on disk
// before the server reads it.
void RstPutFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool RstHas(const RstLines& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Compares the beginning only, for progress lines whose tail doesn't matter, such as showing that
// a step was not reached at all.
bool RstHasStart(const RstLines& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

// No product services are present; each look at them (the restore's stop does so before its
// pre-restore backup) first runs a hook.
class HookedServiceControl final : public ServiceControl {
public:
    explicit HookedServiceControl(std::function<void()> hook) : hook_(std::move(hook)) {}
    // The hook runs at every look and not just the first, so it must bear repeating. The one used
    // below sets the same setting to the same value each time.
    bool Present(const std::string&) override {
        hook_();
        return false;
    }
    bool IsRunning(const std::string&) override { return false; }
    bool Start(const std::string&, const std::vector<std::string>&) override { return false; }
    bool Stop(const std::string&) override { return false; }
    bool KillProcess(const std::string&) override { return false; }

private:
    std::function<void()> hook_;
};

class RestoreJobTest : public ::testing::Test {
protected:
    // Seconds for SQLCmdTimeOut; 0 leaves the registry alone. SetUp calls this, not a constructor,
    // so a derived fixture's override takes effect.
    virtual int CommandTimeout() const { return 0; }
    void SetUp() override {
        // Written before the service starts and before the connection parameters are read, so that
        // both come after the setting is in place.
        if (CommandTimeout() > 0) {
            Registry reg(KEY_ALL_ACCESS);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), true));
            reg.WriteInteger("SQLCmdTimeOut", CommandTimeout());
        }
        inst_.SetAutoTask("BackUps", "BackUpFolder", root_);
        fs::create_directories(root_);
        service_ = std::make_unique<test::RunningService>();
        // Kept as a member so that tests can open further connections to the same database as
        // live_.
        params_ = TheServerSettings().GetConnectionParams(kQuorvelDBName);
        live_.Open(params_);
        live_.Execute("CREATE TABLE Ledger (L_Id integer PRIMARY KEY)");
        live_.Execute("INSERT INTO Ledger VALUES (1), (2), (3)");
    }
    // The gate is reached through a global accessor and outlives the fixture. Opening it here
    // keeps a test that ended with it closed from holding up the work of the next one, and it
    // happens before the members are destroyed.
    void TearDown() override { TheMaintenanceGate().Open(); }

    // A backup of the installation as it is now, then the database changed after it.
    void BackupThenChange(TDateTime when) {
        // The text differs before and after the backup, so a test can tell whether the auxiliary
        // files came back as well as the database.
        RstPutFile(GetQVUserScriptsPath() + "Custodian.imp", "as backed up");
        ASSERT_TRUE(Svc()
                        .DoBackUpForDateTime(Svc().AutoTasksFName(), when, "tester", false, false, false,
                                             TDBBackUpRestoreType::dbrBackUpRestoreAll, nullptr)
                        .none());
        // Turns rows 1, 2, 3 into 2, 3, 4. A true restore must both bring back 1 and drop 4;
        // merging the backup into the live table would leave 1, 2, 3, 4 and be noticed.
        live_.Execute("DELETE FROM Ledger WHERE L_Id = 1");
        live_.Execute("INSERT INTO Ledger VALUES (4)");
        RstPutFile(GetQVUserScriptsPath() + "Custodian.imp", "changed");
    }
    // Reads through the connection it is given, so a test can check what one particular connection
    // sees. The ORDER BY makes the result comparable with a literal list.
    std::vector<std::int64_t> Rows(Connection& c) {
        Query q(&c);
        q.SetSQL("SELECT L_Id FROM Ledger ORDER BY L_Id");
        q.Open();
        std::vector<std::int64_t> ids;
        for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
        return ids;
    }
    // Sends one job 8 request and blocks until its answer is complete or 30 seconds pass. The
    // force line is optional and goes just before the end line; without it the request is one line
    // shorter, which the job must accept as not forced.
    RstLines Restore(const std::string& name, const std::string& type = "0", bool force = false) {
        RstLines lines{"8", name, type, "True", "tester"};
        if (force) lines.push_back("True");
        lines.push_back(kRstEOD);
        return test::RunJob(service_->Port(), lines, std::chrono::seconds(30));
    }
    TQVOrvandelSvc& Svc() { return service_->Svc(); }
    // Back to normal: the gate open and the monitor running.
    void ExpectAllBackUp() {
        EXPECT_FALSE(TheMaintenanceGate().IsClosed());
        EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
    }

    // The order of the members matters: root_ is built from inst_, and destruction runs backwards,
    // so live_ goes first, then the service, and only then the batch recorder, the clock and the
    // installation.
    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kRstNow)};
    std::string root_ = (inst_.Root() / "backups").string() + "/";
    test::RecordingBatchOps batch_;
    std::unique_ptr<test::RunningService> service_;
    ConnectionParams params_;
    Connection live_;
};

TEST_F(RestoreJobTest, NamesThatAreNoBackupOfTheFolderAreRefusedBeforeAnythingStops) {
    BackupThenChange(EncodeDateTime(2025, 6, 1, 9, 0, 0, 0));
    // An existing folder with a Status.ini of its own, so "notes" is refused for the form of its
    // name and not because nothing is there.
    RstPutFile(root_ + "notes/Status.ini", "[Global]\n");
    const std::string refused = "\" is not the name of a backup (YYMMDD-HHMM or YYMMDD-HHMM.zip in the backup "
                                "folder). Cannot continue with DB restore.";
    // The first seven names fail on form: paths that leave the folder, one of them starting with a
    // real backup's name, then month 13, and hour 24 with minute 60. A blank name has its own
    // error. The last two are well formed but absent, so they get as far as the lookup and its
    // path is reported.
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"../x", "Error - \"../x" + refused},
        {"/etc", "Error - \"/etc" + refused},
        {"..\\..\\x", "Error - \"..\\..\\x" + refused},
        {"250601-0900/../../x", "Error - \"250601-0900/../../x" + refused},
        {"notes", "Error - \"notes" + refused},
        {"251301-0900", "Error - \"251301-0900" + refused},
        {"250601-2460", "Error - \"250601-2460" + refused},
        {"  ", "Error - Bakup file name not specified. Cannot continue with DB restore."},
        {"250601-0800", "Error - Unable to locate specified Quorvel/net backup. Cannot continue. BackUp Path : " +
                            root_ + "250601-0800"},
        {"250601-0800.zip", "Error - Unable to locate specified Quorvel/net backup. Cannot continue. BackUp Path : " +
                                root_ + "250601-0800.zip"},
    };
    // Comparing the whole answer, three lines long, also proves that no "Step" line was sent, so
    // no service was stopped.
    for (const auto& c : cases) EXPECT_EQ(Restore(c.name), (RstLines{kRst101, c.error, kRst201})) << c.name;
    EXPECT_EQ(Restore("250601-0900", "3"),
              (RstLines{kRst101,
                     "Error - Restore type 3 is not known: 0 restores everything, 1 the database only, 2 the auxiliary "
                     "files only. Cannot continue with DB restore.",
                     kRst201}));
    // The changed rows are still there, so none of the refused requests fell back on the real
    // backup 250601-0900.
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_TRUE(batch_.Fixups().empty());
}

TEST_F(RestoreJobTest, ABackupOfTheWindowsVersionOrOfTheOtherEngineIsRefused) {
    RstPutFile(root_ + "250601-0900/Status.ini", "[Global]\nBackUpType=0\n");
    RstPutFile(root_ + "250601-0900/DataBase/QuorvelDB.M~d~f", "mdf");
    RstPutFile(root_ + "250601-0900/DataBase/QuorvelDB.L~d~f", "ldf");
    RstPutFile(root_ + "250602-0900/Status.ini", "[Global]\nBackUpType=1\n");
    RstPutFile(root_ + "250602-0900/DataBase/QuorvelDB.pgdump", "PGDMP");
    // Both types that restore the database must be refused; type 2 leaves the database out, and
    // the error offers it as the way on.
    for (const std::string type : {"0", "1"}) {
        const RstLines windows = Restore("250601-0900", type);
        // Fatal, because the lines after it index into the answer.
        ASSERT_EQ(windows.size(), 3u);
        EXPECT_EQ(windows[1],
                  "Error - The backup holds only the SQL Server files of the Windows version (QuorvelDB.M~d~f); they "
                  "cannot be restored into SQLite. Restore a backup made by this server, or restore type 2 for the "
                  "auxiliary files only.");
        EXPECT_EQ(windows[2], kRst201);
        const RstLines other = Restore("250602-0900", type);
        ASSERT_EQ(other.size(), 3u);
        EXPECT_TRUE(other[1].starts_with("Error - The backup holds a PostgreSQL database (QuorvelDB.pgdump), but "
                                         "this installation runs on SQLite"))
            << other[1];
        EXPECT_EQ(other[2], kRst201);
    }
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(RestoreJobTest, AFailedPreRestoreBackupStartsAgainAndFailsUnlessForced) {
    BackupThenChange(EncodeDateTime(2025, 6, 1, 9, 0, 0, 0));
    // once the restore has found its backup, the backups go to a folder that cannot be made
    RstPutFile((inst_.Root() / "plain").string(), "a file, not a folder");
    // The folder must change between two moments. Set before the request, the restore would not
    // find 250601-0900 at all; set from the hook, the backup has been found in root_ and only the
    // pre-restore backup meets the bad path, where "plain" is a file and can have no subfolder.
    test::ScopedServiceControl scoped(std::make_shared<HookedServiceControl>(
        [&] { inst_.SetAutoTask("BackUps", "BackUpFolder", (inst_.Root() / "plain" / "backups").string()); }));

    const RstLines failed = Restore("250601-0900");
    EXPECT_TRUE(RstHas(failed, "Step 1 of 9: Stopping Quorvel/net services..."));
    EXPECT_TRUE(RstHas(failed, "Step 2 of 9: Performing Quorvel/net Pre-Restore backup..."));
    EXPECT_FALSE(RstHasStart(failed, "Step 3 of 9"));
    // The services are started again although steps 3 to 7 were given up.
    EXPECT_TRUE(RstHas(failed, "Step 8 of 9: Starting Quorvel/net services..."));
    EXPECT_TRUE(RstHas(failed, "Unable to restore Quorvel/net. Error - The Pre-Restore backup failed; nothing was "
                            "restored. Check the backup folder, or add the force line to restore without it."));
    EXPECT_EQ(failed.back(), kRst201);
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{2, 3, 4}));
    ExpectAllBackUp();

    // The hook left the bad folder in the settings, so it is put back for the second request to
    // find its backup. The hook is still installed and breaks the pre-restore backup again, this
    // time with the force line present.
    inst_.SetAutoTask("BackUps", "BackUpFolder", root_);
    const RstLines forced = Restore("250601-0900", "0", true);
    EXPECT_TRUE(RstHas(forced, "Warning - The Pre-Restore backup failed; going on as forced."));
    EXPECT_TRUE(RstHas(forced, "Step 3 of 9: Now restoring Quorvel/net DB file : QuorvelDB.sqlite"));
    EXPECT_EQ(forced.back(), kRst200);
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{1, 2, 3}));
    ExpectAllBackUp();
}

// Statements may take a second; so may the restore's wait for work in progress.
class RestoreJobShortWaitTest : public RestoreJobTest {
protected:
    // Short enough to let the wait run out during the test; the error text below repeats this
    // number.
    int CommandTimeout() const override { return 1; }
};

TEST_F(RestoreJobShortWaitTest, WorkThatDoesNotEndInTimeLeavesTheDatabaseAsItWasAndAllRunsAgain) {
    BackupThenChange(EncodeDateTime(2025, 6, 1, 9, 0, 0, 0));
    Connection holder;
    holder.Open(params_);
    // Stays open throughout the restore, which runs on this same thread, so the wait for work in
    // progress can't succeed and must time out.
    holder.BeginTrans();
    holder.Execute("INSERT INTO Ledger VALUES (7)");

    const RstLines lines = Restore("250601-0900");
    EXPECT_TRUE(RstHas(lines, "Unable to restore Quorvel/net. Error - The Quorvel/net database could not be closed for "
                              "the restore (the work in progress on the database did not finish within 1 seconds); "
                              "nothing was restored. Try again later, or add the force line to restore anyway."));
    // The database is closed before the pre-restore backup, so a failed close ends the job ahead
    // of step 2.
    EXPECT_FALSE(RstHasStart(lines, "Step 2 of 9"));
    EXPECT_TRUE(RstHas(lines, "Step 8 of 9: Starting Quorvel/net services..."));
    EXPECT_EQ(lines.back(), kRst201);
    // The commit still works after the failed restore: the open transaction was left alone, and
    // its row 7 joins 2, 3, 4.
    holder.CommitTrans();
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{2, 3, 4, 7}));
    ExpectAllBackUp();
}

TEST_F(RestoreJobTest, TheBackupComesBackWhileOtherWorkWaitsAtTheGateAndIdleConnectionsReadIt) {
    // made in this very minute: the pre-restore backup must not overwrite it
    BackupThenChange(kRstNow);
    // Opened and read before the restore and not reopened by the test, so the read at the end
    // shows that an existing connection sees the restored database.
    Connection idle;
    idle.Open(params_);
    EXPECT_EQ(Rows(idle), (std::vector<std::int64_t>{2, 3, 4}));

    // a transaction open when the restore closes the database holds it until it ends
    Connection holder, waiter;
    holder.Open(params_);
    waiter.Open(params_);
    holder.BeginTrans();
    holder.Execute("INSERT INTO Ledger VALUES (7)");
    // On its own thread, because the job can't finish until this thread commits the holder's
    // transaction.
    auto job = std::async(std::launch::async, [&] { return Restore(kRstNowName); });
    MaintenanceGate& gate = TheMaintenanceGate();
    ASSERT_TRUE(test::WaitUntil([&] { return gate.IsClosed(); }));
    // Started only once the gate is closed; earlier, the insert could have run before the restore
    // and been wiped out by it. The count of 1 proves it is held there before the commit lets the
    // restore go on.
    auto waiting = std::async(std::launch::async, [&] { waiter.Execute("INSERT INTO Ledger VALUES (9)"); });
    ASSERT_TRUE(test::WaitUntil([&] { return gate.Waiters() == 1; }));
    // Work that began before the gate closed may still finish while it is closed, and that is what
    // the restore is waiting for.
    holder.CommitTrans();
    const RstLines lines = job.get();
    waiting.get();

    EXPECT_TRUE(RstHas(lines, "Step 3 of 9: Now restoring Quorvel/net DB file : QuorvelDB.sqlite"));
    EXPECT_TRUE(RstHas(lines, "Completed Quorvel/net Restore from " + kRstNowName + "."));
    EXPECT_EQ(lines.back(), kRst200) << lines[lines.size() - 2];
    // the backup's rows, the committed 7 gone with the rest, and the row that waited for the restore
    EXPECT_EQ(Rows(idle), (std::vector<std::int64_t>{1, 2, 3, 9}));
    std::ifstream imp(GetQVUserScriptsPath() + "Custodian.imp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(imp), {}), "as backed up");
    IniFile status(root_ + kRstNowName + "/Status.ini");
    // The restore records itself in the backup it used. The defaults 0 and -1 differ from the
    // expected 1 and 0, so a missing key fails the check.
    EXPECT_EQ(status.ReadInteger("Global", "RestoredCount", 0), 1);
    EXPECT_EQ(status.ReadInteger("Global", "RestoredType", -1), 0);
    EXPECT_FALSE(status.ReadString("Global", "LastRestoreDate", "").empty());
    const auto fixups = batch_.Fixups();
    // The database fixup comes before the preferences fixup, and each runs once.
    ASSERT_EQ(fixups.size(), 2u);
    EXPECT_EQ(fixups[0].Call, "DoAllQuorvelDBFixup");
    EXPECT_EQ(fixups[0].StartDate, 0.0);
    EXPECT_EQ(fixups[0].VersionDate, EncodeDate(kVersionDateYear, kVersionDateMonth, kVersionDateDay));
    EXPECT_EQ(fixups[1].Call, "DoAllQuorvelPrefsFixup");
    ExpectAllBackUp();
}

TEST_F(RestoreJobTest, AZippedBackupIsUnzippedBesideItRestoredAndItsFolderDeleted) {
    BackupThenChange(EncodeDateTime(2025, 6, 1, 9, 0, 0, 0));
    ASSERT_TRUE(CompressBackupFolder(root_ + "250601-0900", "", -1, false));
    // Leaves only the zip, so the restore has to unpack it to find anything.
    fs::remove_all(root_ + "250601-0900");

    // The extension is in capitals while the file ends in .zip, so the name must be matched
    // without regard to case.
    const RstLines lines = Restore("250601-0900.ZIP");
    EXPECT_TRUE(RstHas(lines, "Deleting Temp Unzipped folder " + root_ + "250601-0900"));
    EXPECT_EQ(lines.back(), kRst200);
    EXPECT_EQ(Rows(live_), (std::vector<std::int64_t>{1, 2, 3}));
    // Only the unpacked folder goes; the zip stays and can be restored from again.
    EXPECT_FALSE(fs::exists(root_ + "250601-0900"));
    EXPECT_TRUE(fs::exists(root_ + "250601-0900.zip"));
}

}  // namespace
}  // namespace qv
