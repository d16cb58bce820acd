// Whole-database copies of a database in use, on both engines; a failed copy leaves nothing behind.
#include "platform/db/DbFileBackup.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::int32_t CountLedgerRows(Connection& c) {
    Query q(&c);
    q.SetSQL("SELECT COUNT(*) AS N FROM Ledger");
    q.Open();
    return q.FieldByName("N").AsInteger();
}

// Sorted because directory_iterator promises no order, and the tests compare the whole list.
std::vector<std::string> BkFolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// On PostgreSQL the copy is of a database of its own: the tests' shared database changes under
// other tests while it is dumped.
class DbFileBackupTest : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        source_ = params;
        if (GetParam() == DbBackend::PostgreSQL) {
            source_.Database = "qvbak_" + std::to_string(::getpid());
            // A run that broke off may have left a database under the same process id; FORCE also
            // ends sessions still connected to it.
            db.Execute("DROP DATABASE IF EXISTS " + source_.Database + " WITH (FORCE)");
            db.Execute("CREATE DATABASE " + source_.Database);
            // Set once CREATE DATABASE has succeeded. TearDown runs after a skipped SetUp too, and
            // the flag keeps it from dropping a database that was not made.
            own_db_ = true;
        }
        out_ = Folder() + "/out";
        fs::create_directory(out_);
    }
    void TearDown() override {
        if (own_db_) db.Execute("DROP DATABASE IF EXISTS " + source_.Database + " WITH (FORCE)");
        DbTest::TearDown();
    }
    // What the copy holds, read back through the engine's own way in.
    std::int32_t RowsOfCopy(const std::string& file) {
        ConnectionParams p = source_;
        if (GetParam() == DbBackend::SQLite) {
            p.Path = file;
            p.CreateIfMissing = false;
        } else {
            // The archive goes into a second database, such as qvbak_4711_back, so the rows
            // counted come from the copy and not from the source.
            p.Database = source_.Database + "_back";
            db.Execute("DROP DATABASE IF EXISTS " + p.Database + " WITH (FORCE)");
            db.Execute("CREATE DATABASE " + p.Database);
            ProcessOptions restore;
            restore.Argv = {"pg_restore", "-h", p.Host, "-p", std::to_string(p.Port), "-U", p.User, "-d", p.Database, file};
            restore.Capture = true;
            restore.Timeout = std::chrono::seconds(60);
            const ProcessResult r = RunProcess(restore);
            // ASSERT_TRUE would not compile here, as it returns without a value from a function
            // that must give one.
            EXPECT_TRUE(r.Succeeded()) << r.ErrorOutput;
        }
        Connection copy;
        copy.Open(p);
        const std::int32_t n = CountLedgerRows(copy);
        copy.Close();
        if (GetParam() == DbBackend::PostgreSQL) db.Execute("DROP DATABASE " + p.Database + " WITH (FORCE)");
        return n;
    }

    ConnectionParams source_;
    std::string out_;
    bool own_db_ = false;
};
QV_BOTH_BACKENDS(DbFileBackupTest);

TEST_P(DbFileBackupTest, ACopyTakenWhileAReaderAndAWriterWorkHoldsTheCommittedRows) {
    Connection owner, reader, writer;
    owner.Open(source_);
    owner.Execute("CREATE TABLE Ledger (L_Id integer PRIMARY KEY, L_Text varchar(20))");
    for (int i = 1; i <= 50; ++i) owner.Execute("INSERT INTO Ledger VALUES (" + std::to_string(i) + ", 'row')");
    reader.Open(source_);
    ASSERT_EQ(CountLedgerRows(reader), 50);
    // The writer holds the database's write lock while the copy is taken.
    writer.Open(source_);
    // The transaction stays open across the backup call and is committed later on this same
    // thread, so a copy that had to wait for the writer could not succeed.
    writer.BeginTrans();
    writer.Execute("INSERT INTO Ledger VALUES (51, 'not yet')");

    const std::string file = out_ + "/QuorvelDB.copy";
    // The temporary stream is closed at the end of the statement, so the older file is complete on
    // disk before the copy starts.
    std::ofstream(file) << "an older copy";
    BackupDatabaseToFile(source_, file);
    // One name in the folder shows both that the older file was replaced and that no .part- file
    // stayed behind.
    EXPECT_EQ(BkFolderNames(out_), std::vector<std::string>{"QuorvelDB.copy"});

    writer.CommitTrans();
    reader.Close();
    writer.Close();
    owner.Close();
    // Row 51 is committed by now, but was not when the copy was taken: 51 here would mean the copy
    // held uncommitted data.
    EXPECT_EQ(RowsOfCopy(file), 50);
}

TEST_P(DbFileBackupTest, AFailedCopySaysWhyAndLeavesNoFile) {
    ConnectionParams missing = source_;
    // One set of parameters serves both engines: SQLite fails on the path, whose folder does not
    // exist, and PostgreSQL on the database name.
    missing.Path = Folder() + "/none/QuorvelDB.sqlite";
    missing.Database = "qvbak_none";
    missing.Password = "Pw-not-to-show";
    const std::string file = out_ + "/QuorvelDB.copy";
    try {
        BackupDatabaseToFile(missing, file);
        FAIL() << "copied";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("Unable to copy the database"));
        EXPECT_THAT(e.what(), HasSubstr(GetParam() == DbBackend::SQLite ? "unable to open database file"
                                                                        : "database \"qvbak_none\" does not exist"));
        EXPECT_THAT(e.what(), Not(HasSubstr("Pw-not-to-show")));
    }
    // Not even the temporary file may remain, wherever the copy failed.
    EXPECT_TRUE(BkFolderNames(out_).empty());
}

}  // namespace
}  // namespace qv
