// Restores of a whole database from a backup file, on both engines: SQLite into the live file
// through the online backup API, PostgreSQL through pg_restore into a database of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/db/Connection.h"
#include "platform/db/DbFileBackup.h"
#include "platform/db/MaintenanceGate.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A database of its own (pg_restore works on a whole database), dropped at the end.
class RestoreTarget {
public:
    // Returns false with a reason when the database cannot be had. The folder is stored before the
    // engine is looked at, so the destructor removes it whichever way this ends.
    bool Open(DbBackend backend, std::string& whyNot) {
        char tmpl[] = "/tmp/qvrestore.XXXXXX";
        if (!mkdtemp(tmpl)) {
            whyNot = "cannot create a temporary folder";
            return false;
        }
        folder = tmpl;
        if (backend == DbBackend::SQLite) {
            params.Backend = DbBackend::SQLite;
            params.Path = folder + "/live.sqlite";
            params.CreateIfMissing = true;
            return true;
        }
        if (!testdb::PostgresParams(params, whyNot)) return false;
        // Connected before params is pointed at the new database: PostgreSQL does not let a
        // session drop the database it is connected to, and the destructor drops it through
        // admin_.
        admin_.Open(params);
        database_ = "qvrst_" + std::to_string(getpid());
        admin_.Execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        admin_.Execute("CREATE DATABASE " + database_);
        params.Database = database_;
        return true;
    }
    ~RestoreTarget() {
        try {
            // An exception leaving a destructor would end the whole test program, so a failed drop
            // is swallowed. database_ is empty for SQLite, where admin_ was never opened.
            if (!database_.empty()) admin_.Execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        } catch (const std::exception&) {
            // the cluster goes with the run
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // A backup of the database as it is now, of the engine's kind.
    void Backup(const std::string& file) const {
        // Made without BackupDatabaseToFile, so the restore is tested apart from the code that
        // writes copies.
        if (params.Backend == DbBackend::SQLite) {
            Connection c;
            c.Open(params);
            c.Execute("VACUUM INTO '" + file + "'");
            return;
        }
        ProcessOptions dump;
        dump.Argv = {"pg_dump", "-Fc", "-h", params.Host, "-p", std::to_string(params.Port),
                     "-U", params.User, "-f", file, params.Database};
        dump.Capture = true;
        dump.Timeout = 60s;
        const ProcessResult r = RunProcess(dump);
        // A failed ASSERT returns from Backup but not from the test that called it, which then
        // goes on with whatever file there is.
        ASSERT_TRUE(r.Succeeded()) << r.ErrorOutput << r.StartError;
    }

    ConnectionParams params;
    std::string folder;

private:
    Connection admin_;
    std::string database_;
};

std::vector<std::int64_t> RestoredValues(Connection& c) {
    Query q(&c);
    q.SetSQL("SELECT v FROM rst_t ORDER BY v");
    q.Open();
    std::vector<std::int64_t> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsInteger());
    return out;
}

class DbFileRestoreTest : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override {
        std::string why;
        if (!target_.Open(GetParam(), why)) QV_WITHOUT_POSTGRES(why);
        live_.Open(target_.params);
        live_.Execute("CREATE TABLE rst_t (v INTEGER)");
        live_.Execute("INSERT INTO rst_t (v) VALUES (1), (2), (3)");
    }
    std::string File(const std::string& name) const { return target_.folder + "/" + name; }

    // Declared before live_ and so destroyed after it: the connection is closed before its
    // database is dropped and its folder removed.
    RestoreTarget target_;
    Connection live_;
};

TEST_P(DbFileRestoreTest, TheBackupComesBackWhileAWriterWaitsAndAnIdleConnectionReadsItNext) {
    const std::string backup = File("backup.db");
    target_.Backup(backup);
    // The rows go from 1, 2, 3 to 2, 3, 4, so a restore has to bring one row back and take another
    // away; adding the backup's rows to the live ones would not pass.
    live_.Execute("DELETE FROM rst_t WHERE v = 1");
    live_.Execute("INSERT INTO rst_t (v) VALUES (4)");
    EXPECT_EQ(RestoredValues(live_), (std::vector<std::int64_t>{2, 3, 4}));

    Connection writer;
    writer.Open(target_.params);
    MaintenanceGate& gate = TheMaintenanceGate();
    // The test closes the gate itself, as RestoreDatabaseFromFile does not. The writer connects
    // before this, so what waits at the gate is its statement.
    ASSERT_TRUE(gate.Close(10s));
    std::atomic<bool> written{false};
    auto writing = std::async(std::launch::async, [&] {
        writer.Execute("INSERT INTO rst_t (v) VALUES (9)");
        written = true;
    });
    const auto waiting = [&] {
        // Polls for up to 5000 times 2 ms, about 10 seconds, so the restore starts once the writer
        // is known to be waiting and not merely started.
        for (int i = 0; i < 5000 && gate.Waiters() == 0; ++i) std::this_thread::sleep_for(2ms);
        return gate.Waiters() == 1;
    };
    EXPECT_TRUE(waiting());
    try {
        RestoreDatabaseFromFile(target_.params, backup);
    } catch (...) {
        // The gate must open before the exception travels on: the future of std::async blocks in
        // its destructor until its thread ends, and that thread is waiting at the gate, so the
        // test would hang.
        gate.Open();
        writing.get();
        throw;
    }
    // Checked while the gate is still closed; after Open the insert may finish at any moment.
    EXPECT_FALSE(written);
    gate.Open();
    // Waits for the insert and rethrows here whatever it threw on its own thread.
    writing.get();

    // the idle connection of before reopens at its next statement and reads the restored rows,
    // with the writer's row that waited for the restore to end
    EXPECT_EQ(RestoredValues(live_), (std::vector<std::int64_t>{1, 2, 3, 9}));
    // Both connections date from before the restore. One writes 10 and the other reads it, which
    // shows that they work on the same restored database.
    live_.Execute("INSERT INTO rst_t (v) VALUES (10)");
    EXPECT_EQ(RestoredValues(writer), (std::vector<std::int64_t>{1, 2, 3, 9, 10}));
}

TEST_P(DbFileRestoreTest, ARefusedFileLeavesTheDatabaseAsItWas) {
    std::ofstream(File("text.db")) << "just some text, no database\n";
    // The length 16 keeps the NUL in the string, so the file passes the signature check and is
    // refused by the structure check that follows.
    std::ofstream(File("damaged.db"), std::ios::binary) << std::string("SQLite format 3\0", 16)
                                                        << std::string(200, 'x');
    // The PostgreSQL counterpart: the right five bytes, then 200 bytes that are no archive, so the
    // refusal comes from pg_restore itself.
    std::ofstream(File("dump.db"), std::ios::binary) << "PGDMP" << std::string(200, '\1');
    std::filesystem::create_directory(File("folder.db"));
    const bool sqlite = GetParam() == DbBackend::SQLite;
    struct Case {
        std::string file;
        std::string why;
    };
    // The last two rows trade files by engine. The other engine's file fails on its signature, and
    // the engine's own damaged file gets past that to the deeper check.
    const Case cases[] = {
        {"missing.db", "the file does not exist."},
        {"folder.db", "it is not a plain file."},
        {"text.db", sqlite ? "it is not an SQLite database." : "it is not a pg_dump archive (custom format)."},
        {sqlite ? "dump.db" : "damaged.db",
         sqlite ? "it is not an SQLite database." : "it is not a pg_dump archive (custom format)."},
        {sqlite ? "damaged.db" : "dump.db", sqlite ? "the backup is damaged" : "pg_restore ended with exit code 1: "},
    };
    for (const Case& c : cases) {
        try {
            RestoreDatabaseFromFile(target_.params, File(c.file));
            ADD_FAILURE() << c.file << " was restored";
        } catch (const Exception& e) {
            const std::string expected = "Unable to restore the database from " + File(c.file) + ": " + c.why;
            // Compares the beginning only, because the text after it comes from SQLite or
            // pg_restore.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
        // Read after each file, so a case that changed the rows is named in the failure.
        EXPECT_EQ(RestoredValues(live_), (std::vector<std::int64_t>{1, 2, 3})) << c.file;
    }
}

TEST(DbFileRestorePostgres, AFailingRestoreSaysWhatTheToolSaidWithoutThePassword) {
    ConnectionParams params;
    std::string why;
    if (!testdb::PostgresParams(params, why)) QV_WITHOUT_POSTGRES(why);
    RestoreTarget source;
    ASSERT_TRUE(source.Open(DbBackend::PostgreSQL, why)) << why;
    const std::string backup = source.folder + "/backup.pgdump";
    // No table was made, but the archive of an empty database is a valid one, so the failure comes
    // from connecting and not from the file.
    source.Backup(backup);
    // Server and user stay those of the test cluster; the tool's message has to name this
    // database, which shows that its own words are passed on.
    params.Database = "qv_no_such_database";
    params.Password = "not-a-real-secret";
    try {
        RestoreDatabaseFromFile(params, backup);
        ADD_FAILURE() << "restored into a database that does not exist";
    } catch (const Exception& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("pg_restore ended with exit code 1: "), std::string::npos) << msg;
        EXPECT_NE(msg.find("qv_no_such_database"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("not-a-real-secret"), std::string::npos) << msg;
    }
}

QV_BOTH_BACKENDS(DbFileRestoreTest);

}  // namespace
}  // namespace qv
