#pragma once
// Test databases for both engines: a temporary SQLite file, or a schema of its own in the
// throw-away PostgreSQL cluster that the CTest fixture starts (found through $QV_PG_INFO).
// Without PostgreSQL its cases are skipped, except under CI=true, where they fail.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/Connection.h"

namespace qv {
inline void PrintTo(DbBackend b, std::ostream* os) { *os << (b == DbBackend::SQLite ? "SQLite" : "PostgreSQL"); }
}  // namespace qv

namespace qv::testdb {

std::string BackendName(const ::testing::TestParamInfo<DbBackend>& info);

// Connection parameters for the engine, or "" in why_not when it is not available.
bool PostgresParams(ConnectionParams& out, std::string& why_not);

// Whether a missing PostgreSQL fails the cases rather than skipping them.
bool PostgresRequired();

// Makes the database refuse `event` (INSERT, UPDATE or DELETE) on the table, as a failing write
// would: for the rows meeting `when` (a condition on NEW or OLD that both engines read), every row
// when empty. The error says "the table is read-only (refused by the test)". The trigger is `name`;
// AllowWrites drops it.
void RefuseWrites(Connection& db, DbBackend backend, const std::string& name, const std::string& table,
                  const std::string& event, const std::string& when = "");
void AllowWrites(Connection& db, DbBackend backend, const std::string& name, const std::string& table);

// Skips the current test (fails it under CI=true) for want of PostgreSQL.
#define QV_WITHOUT_POSTGRES(why)                                 \
    do {                                                         \
        if (::qv::testdb::PostgresRequired()) GTEST_FAIL() << (why); \
        GTEST_SKIP() << (why);                                   \
    } while (0)

// The product database's name is one per cluster: a test that makes or uses a PostgreSQL database of
// that name holds this lock for its whole run (tests run in parallel processes).
class ProductDatabaseLock {
public:
    ProductDatabaseLock();
    ~ProductDatabaseLock();
    ProductDatabaseLock(const ProductDatabaseLock&) = delete;
    ProductDatabaseLock& operator=(const ProductDatabaseLock&) = delete;

private:
    int fd_ = -1;
};

// A fresh database of one engine, dropped again by Drop or the destructor.
class TestDatabase {
public:
    TestDatabase() = default;
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    ~TestDatabase();

    // False with the reason when PostgreSQL is not available.
    bool Open(DbBackend backend, std::string& why_not);
    void Drop();
    // A further connection to the same database (and schema).
    void OpenAnother(Connection& c, int timeout_secs = 30) const;
    const std::string& Folder() const { return folder_; }

    Connection db;
    ConnectionParams params;

private:
    std::string folder_;
    std::string schema_;
};

class DbTest : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override;
    void TearDown() override;
    // A further connection to the same database (and schema).
    void OpenAnother(Connection& c, int timeout_secs = 30) { test_db_.OpenAnother(c, timeout_secs); }
    const std::string& Folder() const { return test_db_.Folder(); }

private:
    TestDatabase test_db_;

protected:
    Connection& db = test_db_.db;
    ConnectionParams& params = test_db_.params;
};

#define QV_BOTH_BACKENDS(suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(::qv::DbBackend::SQLite, ::qv::DbBackend::PostgreSQL), \
                             ::qv::testdb::BackendName)

}  // namespace qv::testdb
