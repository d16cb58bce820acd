/*
 * Exercises connections, and the queries built on them, against real database engines. The TEST_P
 * cases run once for each backend on the db and params of their fixture, and branch on GetParam
 * where the engines differ; the TEST cases open their own database for behaviour of a single
 * engine. The time-out tests for SQLite replace the process-wide clock, so they keep their
 * connections in an inner block and put the clock back after it.
 */
#include "platform/db/Connection.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using testdb::DbTest;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Adds nothing to DbTest; it gives the suite a name that the macro can instantiate for both
// backends.
class ConnectionTest : public DbTest {};
QV_BOTH_BACKENDS(ConnectionTest);

TEST_P(ConnectionTest, FailedOpenStaysClosedAndHidesThePassword) {
    ConnectionParams bad = params;
    bad.Password = "Secr3t-Pw";
    // Both targets are spoiled at once, so the same parameters fail on either engine: SQLite
    // misses the folder, PostgreSQL the database.
    bad.Path = Folder() + "/missing/none.db";
    bad.CreateIfMissing = false;
    bad.Database = "no_such_database";
    Connection c;
    try {
        c.Open(bad);
        FAIL() << "opened";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).find("Secr3t-Pw"), std::string::npos) << e.what();
        // Hiding the password must still leave a reason to read.
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_THROW(c.Execute("select 1"), Exception);
    // Describe is checked after the failed open because the connection keeps the parameters it
    // tried.
    EXPECT_EQ(c.Describe().find("Secr3t-Pw"), std::string::npos);
}

TEST_P(ConnectionTest, ExecuteScriptTransactionsAndTables) {
    // The semicolons inside the comment and inside 'x;y' must not split the script.
    db.ExecuteScript("CREATE TABLE Alpha (A_Id integer PRIMARY KEY, A_Name " + db.GetDialect().ColumnType(ftString, 20) +
                     ");\n-- a comment; with a semicolon\nCREATE TABLE Beta (B_Id integer);\n"
                     "INSERT INTO Alpha VALUES (1, 'x;y'); INSERT INTO Alpha VALUES (2, 'z');");
    auto tables = db.GetTableNames();
    // PostgreSQL folds unquoted names to lower case and SQLite keeps them as written, so both are
    // lowered to fit one expected list.
    for (auto& t : tables) std::transform(t.begin(), t.end(), t.begin(), ::tolower);
    EXPECT_EQ(tables, (std::vector<std::string>{"alpha", "beta"}));

    EXPECT_EQ(db.Execute("UPDATE Alpha SET A_Name = 'w'"), 2);
    // Also shows that a single statement may end in a semicolon, and that matching no row is a
    // result of 0 and not an error.
    EXPECT_EQ(db.Execute("UPDATE Alpha SET A_Name = 'w' WHERE A_Id = 99;"), 0);

    EXPECT_FALSE(db.InTransaction());
    db.BeginTrans();
    EXPECT_TRUE(db.InTransaction());
    // The refused second begin must leave the first transaction open, since the delete and
    // roll-back below rely on it.
    EXPECT_THROW(db.BeginTrans(), Exception);
    db.Execute("DELETE FROM Alpha");
    db.RollbackTrans();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_THROW(db.CommitTrans(), Exception);

    Params p;
    p.Add("id").SetAsString("1");
    // The value is the text "1", but a declared type wins in EffectiveType, so it is bound as an
    // integer.
    p.ParamByName("id").SetDataType(ftInteger);
    // The one row deleted also proves the roll-back, because the earlier delete had emptied the
    // table.
    EXPECT_EQ(db.Execute("DELETE FROM Alpha WHERE A_Id = :id", p), 1);
    EXPECT_THROW(db.Execute("DELETE FROM Alpha WHERE A_Id = :other", p), Exception);

    // a failing script leaves nothing behind
    EXPECT_THROW(db.ExecuteScript("CREATE TABLE Gamma (g integer); INSERT INTO NoSuchTable VALUES (1);"), Exception);
    tables = db.GetTableNames();
    // Looks for both spellings, as the engines report the name differently.
    EXPECT_EQ(std::count_if(tables.begin(), tables.end(), [](const std::string& t) { return t == "Gamma" || t == "gamma"; }), 0);

    EXPECT_NE(db.ServerVersion().find(GetParam() == DbBackend::SQLite ? "SQLite 3" : "PostgreSQL 1"), std::string::npos);
}

TEST_P(ConnectionTest, ForeignKeysAreEnforcedAndLongCommandsStop) {
    db.ExecuteScript("CREATE TABLE Parent (P_Id integer PRIMARY KEY);"
                     "CREATE TABLE Child (C_Id integer PRIMARY KEY, C_Parent integer REFERENCES Parent (P_Id));"
                     "INSERT INTO Parent VALUES (1);");
    EXPECT_EQ(db.Execute("INSERT INTO Child VALUES (1, 1)"), 1);
    // There is no parent 99. SQLite checks foreign keys only on connections that have switched
    // this on, so the test covers the backend's set-up too.
    EXPECT_THROW(db.Execute("INSERT INTO Child VALUES (2, 99)"), Exception);
    if (GetParam() == DbBackend::PostgreSQL) {
        db.SetCommandTimeout(1);
        try {
            // Sleeps for five seconds against a limit of one, so only the time-out can end it
            // early.
            db.Execute("SELECT pg_sleep(5)");
            FAIL() << "the command ran past its time-out";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("time-out of 1 seconds"), std::string::npos) << e.what();
        }
        db.SetCommandTimeout(30);
        // The connection must still work after the stopped command. One row goes, because the
        // second insert into Child was refused.
        EXPECT_EQ(db.Execute("DELETE FROM Child"), 1);
    }
}

TEST_P(ConnectionTest, KeyColumnsAreFoundInKeyOrder) {
    // the key lists its columns in another order than the table
    db.ExecuteScript("CREATE TABLE Pairs (P_B integer NOT NULL, P_Note " + db.GetDialect().ColumnType(ftString, 10) +
                     ", P_A integer NOT NULL, PRIMARY KEY (P_A, P_B));"
                     "INSERT INTO Pairs VALUES (1, 'x', 1); INSERT INTO Pairs VALUES (1, 'y', 2);"
                     "INSERT INTO Pairs VALUES (2, 'z', 1);");
    std::string keys;
    // Writes each column as name=position, with an "i" added for an identity column. The position
    // counts from 1 within the key and is 0 outside it.
    for (const dbi::TableColumn& c : db.Session()->Live().DescribeTable("Pairs"))
        keys += c.name + "=" + std::to_string(c.key_position) + (c.identity ? "i " : " ");
    // Columns come in table order but positions follow the key (P_A, P_B), so P_B is listed first
    // with 2 and P_A last with 1.
    EXPECT_EQ(LowerCase(keys), "p_b=2 p_note=0 p_a=1 ");
    if (GetParam() == DbBackend::SQLite) {
        // only a key declared exactly INTEGER is numbered by the database
        db.ExecuteScript("CREATE TABLE Solo (S_Id INT PRIMARY KEY, S_V integer);"
                         "CREATE TABLE Auto (A_Id integer PRIMARY KEY, A_V integer);");
        EXPECT_FALSE(db.Session()->Live().DescribeTable("Solo")[0].identity);
        EXPECT_TRUE(db.Session()->Live().DescribeTable("Auto")[0].identity);
    }

    Query q(&db);
    q.SetSQL("SELECT P_A, P_B, P_Note FROM Pairs WHERE P_A = 1 AND P_B = 1");
    q.Open();
    q.Edit();
    q.FieldByName("P_Note").SetAsString("changed");
    // The update has to use both key columns: P_A = 1 alone would also change 'z', and P_B = 1
    // alone would also change 'y'.
    q.Post();
    Query check(&db);
    check.SetSQL("SELECT P_Note FROM Pairs ORDER BY P_A, P_B");
    check.Open();
    std::string notes;
    for (; !check.Eof(); check.Next()) notes += check.Fields(0).AsString() + " ";
    // Sorted by P_A and then P_B the rows are (1,1), (1,2) and (2,1), which gives the edited row,
    // then z, then y.
    EXPECT_EQ(notes, "changed z y ");
}

TEST_P(ConnectionTest, RowCountsAreThoseOfTheStatementRun) {
    struct Step {
        const char* sql;
        std::int64_t rows;
    };
    // The order matters: each step works on the rows left by those before it, and statements that
    // change nothing follow ones that do, so a count carried over would show.
    const Step steps[] = {
        {"CREATE TABLE Cnt (C_Id integer PRIMARY KEY, C_V integer)", 0},
        {"INSERT INTO Cnt VALUES (1, 0), (2, 0), (3, 0)", 3},
        {"UPDATE Cnt SET C_V = 1", 3},
        {"CREATE TABLE Cnt2 (x integer)", 0},  // not the update's 3 before it
        {"UPDATE Cnt SET C_V = 2", 3},
        {"SELECT C_Id FROM Cnt", 0},
        {"UPDATE Cnt SET C_V = 3 WHERE C_Id = 1", 1},
        {"CREATE INDEX ix_cnt ON Cnt (C_V)", 0},
        {"DELETE FROM Cnt WHERE C_Id > 1", 2},
        {"DROP TABLE Cnt2", 0},
        {"DELETE FROM Cnt WHERE C_Id = 99", 0},
    };
    for (const Step& s : steps) EXPECT_EQ(db.Execute(s.sql), s.rows) << s.sql;
    Query q(&db);
    q.SetSQL("UPDATE Cnt SET C_V = 4");
    // Only row 1 is left after the steps above.
    EXPECT_EQ(q.ExecSQL(), 1);
    q.SetSQL("SELECT C_V FROM Cnt");
    // Running a SELECT through ExecSQL reports 0 and not the 1 of the update before it.
    EXPECT_EQ(q.ExecSQL(), 0);
}

TEST_P(ConnectionTest, StatementsRunCountsTheQueriesOfThisConnectionOnly) {
    db.ExecuteScript("CREATE TABLE Cnt (C_Id integer); INSERT INTO Cnt VALUES (1)");
    // Taken after the script, so that only the statements below make up the difference.
    const std::uint64_t before = db.StatementsRun();
    db.Execute("UPDATE Cnt SET C_Id = 2");
    Query q(&db);
    q.SetSQL("SELECT C_Id FROM Cnt");
    q.Open();
    q.SetSQL("UPDATE Cnt SET C_Id = 3");
    q.ExecSQL();
    Connection other;
    OpenAnother(other);
    other.Execute("UPDATE Cnt SET C_Id = 4");
    // The three are the Execute, the opened SELECT and the ExecSQL. The update through other is
    // counted in that connection's own session.
    EXPECT_EQ(db.StatementsRun() - before, 3u);
}

TEST(PostgresKeyWords, EveryOneThatCannotNameAColumnIsQuoted) {
    // catches a server that reserves more words than the dialect's table holds
    testdb::TestDatabase pg;
    std::string why;
    if (!pg.Open(DbBackend::PostgreSQL, why)) QV_WITHOUT_POSTGRES(why);
    Query q(&pg.db);
    // In this catalogue function R marks reserved words, and T those reserved except as a function
    // or type name; neither kind can be a bare column name everywhere.
    q.SetSQL("SELECT word FROM pg_get_keywords() WHERE catcode IN ('R', 'T') ORDER BY word");
    q.Open();
    // Keeps the loop from passing unnoticed on an empty or cut-off list.
    EXPECT_GT(q.RecordCount(), 90);
    for (; !q.Eof(); q.Next()) {
        const std::string word = q.Fields(0).AsString();
        EXPECT_TRUE(PostgresDialect().Reserved(word)) << word;
        EXPECT_EQ(PostgresDialect().Identifier(word), "\"" + word + "\"");
    }
}

TEST(PostgresLiterals, ABackslashNeverEndsAQuotedLiteral) {
    // a role whose default would let a backslash escape the closing quote
    testdb::TestDatabase pg;
    std::string why;
    if (!pg.Open(DbBackend::PostgreSQL, why)) QV_WITHOUT_POSTGRES(why);
    // Roles belong to the whole server and not to one database, so the process id keeps parallel
    // runs apart.
    const std::string role = "qv_scs_off_" + std::to_string(getpid());
    // Clears a role left by an earlier run that had the same process id.
    pg.db.Execute("DROP ROLE IF EXISTS " + role);
    pg.db.Execute("CREATE ROLE " + role + " LOGIN");
    // A role's setting takes effect when a session starts, which is why a new connection is opened
    // as that role below.
    pg.db.Execute("ALTER ROLE " + role + " SET standard_conforming_strings = off");
    ConnectionParams p = pg.params;
    p.User = role;
    {
        Connection c;
        c.Open(p);
        Query q(&c);
        // If the backslash escaped the quote, the first literal would run on into the second. Read
        // correctly, the two join to x, one backslash and y.
        q.SetSQL("SELECT " + PostgresDialect().TextLiteral("x\\") + " || " + PostgresDialect().TextLiteral("y"));
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), "x\\y");
    }
    pg.db.Execute("DROP ROLE " + role);
}

// A SQLite database file made on first open, with the command time-out in seconds.
ConnectionParams SqliteFile(const std::string& path, int commandTimeout) {
    // Backend is left at its default, which is SQLite.
    ConnectionParams p;
    p.Path = path;
    p.CreateIfMissing = true;
    p.CommandTimeout = commandTimeout;
    return p;
}

TEST(SqliteLocking, WaitsForTheCommandTimeOutThenFailsCleanly) {
    // Waiting on this clock is only added up, so the five seconds can be measured without being
    // spent.
    auto clock = std::make_shared<FakeClock>();
    SetClock(clock);
    const test::TempFolder tmp("qvdblock");
    const ConnectionParams p = SqliteFile(tmp.Path("lock.db"), 5);
    {
        // Both connections close at the end of this block, while the fake clock is still set and
        // the folder still exists.
        Connection a, b;
        a.Open(p);
        b.Open(p);
        a.Execute("CREATE TABLE T (x integer)");
        a.BeginTrans();
        // From this insert until RollbackTrans connection a holds SQLite's single write lock, so b
        // can read but not write.
        a.Execute("INSERT INTO T VALUES (1)");
        const auto slept_before = clock->TotalSleptMs();
        EXPECT_THAT([&] { b.Execute("INSERT INTO T VALUES (2)"); },
                    ThrowsMessage<Exception>(AllOf(HasSubstr("locked"), HasSubstr("5 seconds"))));
        EXPECT_GE(clock->TotalSleptMs() - slept_before, 5000);
        // The upper bound leaves room for a last sleep that runs a little past the limit.
        EXPECT_LT(clock->TotalSleptMs() - slept_before, 5200);
        // a batch waits the same way and keeps its rows pending
        Query q(&b);
        q.SetSQL("SELECT x FROM T");
        q.SetLockType(ltBatchOptimistic);
        q.Open();
        q.Append();
        q.Fields(0).SetAsInteger(4);
        q.Post();
        EXPECT_THAT([&] { q.UpdateBatch(); }, ThrowsMessage<Exception>(HasSubstr("locked")));
        // The row stays pending so that the batch can be tried again, and b must not be left
        // inside a transaction of its own.
        EXPECT_TRUE(q.HasPendingChanges());
        EXPECT_FALSE(b.InTransaction());
        a.RollbackTrans();
        // An update without a condition would count any row present, so 0 rules out both inserts;
        // it also shows that b can write once the lock is gone.
        EXPECT_EQ(b.Execute("UPDATE T SET x = 3"), 0);  // nothing of either insert is there
    }
    SetClock(nullptr);
}

// Time that runs on by itself: every reading is later than the one before.
class RunningClock final : public Clock {
public:
    TDateTime Now() const override { return 45000.5; }
    // Each reading adds 50 ms, so a limit of one second is used up after about twenty readings,
    // however fast the machine is.
    std::int64_t TickMs() const override { return tick_ += 50; }
    // Returns at once and only moves the clock on.
    void Sleep(std::chrono::milliseconds ms) override { tick_ += ms.count(); }

private:
    // Mutable because TickMs is const yet moves the time; atomic so that readings from several
    // threads stay distinct.
    mutable std::atomic<std::int64_t> tick_{0};
};

TEST(SqliteCommandTimeOut, AStatementRunningPastItIsStoppedAndUndone) {
    SetClock(std::make_shared<RunningClock>());
    const test::TempFolder tmp("qvdbtimeout");
    const ConnectionParams p = SqliteFile(tmp.Path("t.db"), 1);
    {
        Connection db;
        db.Open(p);
        db.Execute("CREATE TABLE T (x integer)");
        // Minutes of work, a second of the running clock.
        const std::string count = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) ";
        // Shared by the read and the write below: the message must give the limit and the name of
        // the setting that governs it.
        const auto stopped = ThrowsMessage<Exception>(
            AllOf(HasSubstr("ran past the command time-out of 1 seconds"), HasSubstr("SQLCmdTimeOut")));
        EXPECT_THAT([&] { db.Execute(count + "SELECT count(*) FROM c"); }, stopped);
        // Row 0 is written first in the same transaction. Whether the engine rolls back by itself
        // or RollbackTrans does it, that row must go too, hence the count of 0 below.
        db.BeginTrans();
        db.Execute("INSERT INTO T VALUES (0)");
        EXPECT_THAT([&] { db.Execute("INSERT INTO T " + count + "SELECT x FROM c"); }, stopped);
        // The stopped statement left no rows; the connection goes on.
        if (db.InTransaction()) db.RollbackTrans();
        Query q(&db);
        q.SetSQL("SELECT count(*) AS n FROM T");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
        // Without a time-out the same clock stops nothing.
        db.SetCommandTimeout(0);
        // The count equals the recursion's limit, so the statement ran to its end.
        EXPECT_EQ(db.Execute("INSERT INTO T WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                             "200000) SELECT x FROM c"),
                  200000);
    }
    // Put back only after the block above has closed the connection.
    SetClock(nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A separate suite name over the same fixture, again run on both engines.
class LiteralTest : public testdb::DbTest {};
QV_BOTH_BACKENDS(LiteralTest);

// Backslashes are plain characters in a text literal on both engines: none can escape the quote that
// ends it.
TEST_P(LiteralTest, BackslashesAndQuotesReadBackAsWritten) {
    // The C++ escapes halve the backslashes: the first text is a and one backslash. The second
    // would end the literal early if its quote were not doubled, and the last must stay
    // backslash-n and backslash-t, not become control characters.
    for (const std::string text : {"a\\", "\\' OR 1=1 --", "O'Neil\\\\'", "\\n\\t"}) {
        Query q(&db);
        // The text is written into the SQL and not bound as a parameter, because the dialect's
        // quoting is what is being tested.
        q.SetSQL("SELECT " + db.GetDialect().TextLiteral(text) + " AS v");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), text);
    }
}

}  // namespace
}  // namespace qv
