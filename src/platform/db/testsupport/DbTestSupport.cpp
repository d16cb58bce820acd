/*
 * Gives each test its own database: a SQLite file in a new temporary folder, or a separately named
 * schema in the PostgreSQL cluster described by the file QV_PG_INFO names. Open builds it and
 * keeps the parameters and schema name, which OpenAnother reuses and Drop needs for the clean-up;
 * DbTest runs Open before and Drop after a test. Triggers made by RefuseWrites provoke write
 * errors, and a file lock makes processes that share one database name take turns.
 */
#include "platform/db/testsupport/DbTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Strings.h"

namespace qv::testdb {

// The arguments are pasted into the SQL unquoted, so they must be plain identifiers and valid
// conditions. SQLite's ABORT undoes the statement but keeps the transaction open, while an
// exception in PostgreSQL leaves an enclosing transaction failed until it is rolled back.
void RefuseWrites(Connection& db, DbBackend backend, const std::string& name, const std::string& table,
                  const std::string& event, const std::string& when) {
    constexpr const char* kRefusal = "'the table is read-only (refused by the test)'";
    if (backend == DbBackend::SQLite) {
        db.Execute("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                   (when.empty() ? "" : " WHEN " + when) + " BEGIN SELECT RAISE(ABORT, " + kRefusal + "); END");
    } else {
        db.Execute("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION " +
                   kRefusal + "; END $$");
        // FOR EACH ROW is spelled out because PostgreSQL triggers fire per statement by default,
        // where a condition could not read NEW or OLD. SQLite triggers are per row anyway.
        db.Execute("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW" +
                   (when.empty() ? "" : " WHEN (" + when + ")") + " EXECUTE PROCEDURE " + name + "()");
    }
}

void AllowWrites(Connection& db, DbBackend backend, const std::string& name, const std::string& table) {
    if (backend == DbBackend::SQLite) {
        db.Execute("DROP TRIGGER " + name);
    } else {
        // The trigger depends on the function, so PostgreSQL refuses to drop the function first.
        db.Execute("DROP TRIGGER " + name + " ON " + table);
        db.Execute("DROP FUNCTION " + name + "()");
    }
}

std::string BackendName(const ::testing::TestParamInfo<DbBackend>& info) {
    return info.param == DbBackend::SQLite ? "SQLite" : "PostgreSQL";
}

bool PostgresParams(ConnectionParams& out, std::string& why_not) {
    const char* path = std::getenv("QV_PG_INFO");
    if (!path || !*path) {
        why_not = "QV_PG_INFO is not set (run the tests through ctest, which starts the PostgreSQL fixture)";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        why_not = std::string("no PostgreSQL fixture information in ") + path;
        return false;
    }
    out = ConnectionParams{};
    out.Backend = DbBackend::PostgreSQL;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Only the first "=" splits the line, so "user=a=b" gives the key "user" and the value
        // "a=b". Lines without one, and unknown keys, are passed over.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "error") {
            why_not = "the PostgreSQL fixture did not start: " + value;
            return false;
        }
        if (key == "host") out.Host = value;
        if (key == "port") out.Port = std::stoi(value);
        if (key == "dbname") out.Database = value;
        if (key == "user") out.User = value;
    }
    return true;
}

bool PostgresRequired() {
    // Just the exact text "true" counts; "1" or "TRUE" leaves the cases skipped.
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

namespace {
std::atomic<int> g_seq{0};
}

ProductDatabaseLock::ProductDatabaseLock() {
    const char* info = std::getenv("QV_PG_INFO");
    const std::string path = std::string(info && *info ? info : "/tmp/qv_pg") + ".productdb.lock";
    // The lock file sits beside the fixture's information file, so all processes given the same
    // QV_PG_INFO meet at the same lock. The flock call waits until the current holder closes its
    // descriptor.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

ProductDatabaseLock::~ProductDatabaseLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool TestDatabase::Open(DbBackend backend, std::string& why_not) {
    Drop();
    const int n = ++g_seq;
    char tmpl[] = "/tmp/qvdbtest.XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_not = "cannot create a temporary folder";
        return false;
    }
    folder_ = tmpl;
    if (backend == DbBackend::SQLite) {
        params = ConnectionParams{};
        params.Backend = DbBackend::SQLite;
        params.Path = folder_ + "/test.db";
        params.CreateIfMissing = true;
        db.Open(params);
        return true;
    }
    // The temporary folder exists by now for PostgreSQL too, so Folder() serves both engines. A
    // failure here leaves it for Drop to remove.
    if (!PostgresParams(params, why_not)) return false;
    db.Open(params);
    // The process id separates parallel processes and the counter separates databases within one:
    // the second Open in process 4711 makes t_4711_2.
    schema_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(n);
    db.Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    db.Execute("CREATE SCHEMA " + schema_);
    db.Execute("SET search_path TO " + schema_ + ", public");
    return true;
}

void TestDatabase::Drop() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    folder_.clear();
    if (!schema_.empty()) {
        // The test may have closed the connection, or left a transaction open or failed. A failed
        // one would refuse the DROP, and an open one could still undo it.
        if (!db.Connected()) db.Open(params);
        if (db.InTransaction()) db.RollbackTrans();
        db.Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        schema_.clear();
    }
    db.Close();
}

TestDatabase::~TestDatabase() {
    try {
        Drop();
    } catch (const std::exception&) {
        // a test that failed may leave its schema behind; the cluster goes with the run
    }
}

void TestDatabase::OpenAnother(Connection& c, int timeout_secs) const {
    // A copy, so that the shorter or longer timeout does not stick to the shared parameters. The
    // search path belongs to a session and has to be set again on each connection.
    ConnectionParams p = params;
    p.CommandTimeout = timeout_secs;
    c.Open(p);
    if (!schema_.empty()) c.Execute("SET search_path TO " + schema_ + ", public");
}

void DbTest::SetUp() {
    std::string why;
    // The macro returns from the function it stands in, so it must be used directly here;
    // GoogleTest then leaves out the test body.
    if (!test_db_.Open(GetParam(), why)) QV_WITHOUT_POSTGRES(why);
}

void DbTest::TearDown() { test_db_.Drop(); }

}  // namespace qv::testdb
