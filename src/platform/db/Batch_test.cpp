// Batch writes: changes stay in the rows until UpdateBatch, which writes them all or nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/db/testsupport/TradesTable.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using testdb::DbTest;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Edits rows of a Trades data set in batch mode on either engine and checks what reaches the table
// and what stays pending. Each test starts from three stored rows, A=1, B=2 and C=3. The edits go
// through q on the connection db, while Stored reads through the second connection other, so the
// comparisons show committed data. The usual path is to move to a row, edit, append or delete,
// call UpdateBatch and compare the stored text. The failure tests also check that the edits stay
// in q and that a transaction opened by the caller survives.
class BatchTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this one
        // has to stop by itself before it uses db.
        if (IsSkipped() || HasFatalFailure()) return;
        testdb::CreateTrades(db);
        // The key is left out, so the database numbers the rows; single inserts in this order make
        // ORDER BY T_Seq yield A, B, C.
        db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('A', 1)");
        db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('B', 2)");
        db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('C', 3)");
        OpenAnother(other);
        other.SetFieldInfoSource(&testdb::TradesCatalog());
        q.SetConnection(&db);
        q.SetSQL("SELECT T_Seq, T_Acct, T_Qty FROM Trades ORDER BY T_Seq");
        // With this lock type Post leaves the change in the row until UpdateBatch. Without it Post
        // writes at once, as the query t in a later test shows.
        q.SetLockType(ltBatchOptimistic);
        q.Open();
    }
    void TearDown() override {
        q.Close();
        other.Close();
        DbTest::TearDown();
    }
    // Account=quantity of every stored row, in key order, as another connection sees them.
    std::string Stored() {
        Query s(&other);
        s.SetSQL("SELECT T_Acct, T_Qty FROM Trades ORDER BY T_Seq");
        s.Open();
        std::string out;
        // Every row ends in a blank, the last one too, and a null quantity gives empty text: an
        // account D added without a quantity reads "D= ".
        for (; !s.Eof(); s.Next()) out += s.Fields(0).AsString() + "=" + s.Fields(1).AsString() + " ";
        return out;
    }
    void MoveTo(const std::string& acct) {
        q.First();
        while (!q.Eof() && q.FieldByName("T_Acct").AsString() != acct) q.Next();
        // ASSERT_EQ returns from this helper alone: a missing account is reported, but the calling
        // test runs on.
        ASSERT_EQ(q.FieldByName("T_Acct").AsString(), acct);
    }

    Connection other;
    Query q;
};
QV_BOTH_BACKENDS(BatchTest);

TEST_P(BatchTest, WritesOnlyChangedRowsAndReadsBackNewKeys) {
    // The comma operator moves to C before the key is read. The key has to be taken now because C
    // is deleted below.
    const std::int64_t c_key = (MoveTo("C"), q.FieldByName("T_Seq").AsLargeInt());
    // B changes behind the data set's back; the batch must not write B and so keeps that change
    other.Execute("UPDATE Trades SET T_Qty = 99 WHERE T_Acct = 'B'");
    MoveTo("A");
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(10);
    q.Post();
    MoveTo("C");
    q.Delete();
    for (const char* acct : {"D", "E"}) {
        q.Append();
        q.FieldByName("T_Acct").SetAsString(acct);
        q.Post();
        EXPECT_TRUE(q.FieldByName("T_Seq").IsNull());
        EXPECT_EQ(q.UpdateStatus(), usInserted);
    }
    EXPECT_EQ(Stored(), "A=1 B=99 C=3 ");  // nothing written yet
    EXPECT_TRUE(q.HasPendingChanges());

    q.UpdateBatch();
    // B=99 shows that the unedited row was left out of the batch: q loaded B as 2, and writing it
    // would have put that value back.
    EXPECT_EQ(Stored(), "A=10 B=99 D= E= ");
    EXPECT_FALSE(q.HasPendingChanges());
    MoveTo("D");
    const std::int64_t d_key = q.FieldByName("T_Seq").AsLargeInt();
    MoveTo("E");
    const std::int64_t e_key = q.FieldByName("T_Seq").AsLargeInt();
    // C goes in the same batch, yet its number must not be given out again.
    EXPECT_GT(d_key, c_key);
    EXPECT_GT(e_key, d_key);
    EXPECT_EQ(q.UpdateStatus(), usUnmodified);
    Query s(&other);
    s.SetSQL("SELECT T_Acct FROM Trades WHERE T_Seq = :K");
    s.Parameters().ParamByName("K").SetAsInteger(e_key);
    s.Open();
    EXPECT_EQ(s.Fields(0).AsString(), "E");

    // only the current row's change
    MoveTo("A");
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(11);
    q.Post();
    MoveTo("B");
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(22);
    q.Post();
    // The position is on B, so 22 is stored while A's 11 stays pending and the table still says
    // 10.
    q.UpdateBatch(arCurrent);
    EXPECT_EQ(Stored(), "A=10 B=22 D= E= ");
    EXPECT_TRUE(q.HasPendingChanges());
}

TEST_P(BatchTest, AFailingBatchChangesNothingAndKeepsThePendingRows) {
    db.Execute("CREATE UNIQUE INDEX ux_trades_acct ON Trades (T_Acct)");
    MoveTo("A");
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(5);
    q.Post();
    q.Append();
    q.FieldByName("T_Acct").SetAsString("B");  // duplicate: refused by the database
    q.Post();
    try {
        q.UpdateBatch();
        FAIL() << "the duplicate was written";
    } catch (const Exception& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("Trades"), std::string::npos) << m;
        EXPECT_NE(m.find("inserting"), std::string::npos) << m;
        EXPECT_NE(m.find(GetParam() == DbBackend::SQLite ? "UNIQUE" : "duplicate key"), std::string::npos) << m;
        EXPECT_NE(m.find("still pending"), std::string::npos) << m;
    }
    // A's change to 5 is valid by itself, so A=1 shows that it was undone together with the
    // refused insert.
    EXPECT_EQ(Stored(), "A=1 B=2 C=3 ");
    // No transaction was open before the call, so the failed batch must not leave its own behind.
    EXPECT_FALSE(db.InTransaction());
    ASSERT_TRUE(q.HasPendingChanges());
    EXPECT_EQ(q.RecordCount(), 4);
    MoveTo("A");
    EXPECT_EQ(q.FieldByName("T_Qty").AsInteger(), 5);
    EXPECT_EQ(q.UpdateStatus(), usModified);

    // the pending rows are intact: mend the duplicate and write again
    q.Last();
    q.Edit();
    q.FieldByName("T_Acct").SetAsString("F");
    q.Post();
    // One call writes both the 5 still pending from the failed attempt and the mended row F.
    q.UpdateBatch();
    EXPECT_EQ(Stored(), "A=5 B=2 C=3 F= ");
}

TEST_P(BatchTest, ARowThatVanishedUndoesTheBatch) {
    MoveTo("B");
    const std::string b_key = q.FieldByName("T_Seq").AsString();
    for (const char* acct : {"A", "B"}) {
        MoveTo(acct);
        q.Edit();
        q.FieldByName("T_Qty").SetAsInteger(50);
        q.Post();
    }
    // B's update now matches no row. SQL does not count that as an error, so the batch has to
    // notice it from the number of rows affected.
    other.Execute("DELETE FROM Trades WHERE T_Acct = 'B'");
    try {
        q.UpdateBatch();
        FAIL() << "updated a row that is gone";
    } catch (const Exception& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("Trades"), std::string::npos) << m;
        EXPECT_NE(m.find("T_Seq = " + b_key), std::string::npos) << m;
        EXPECT_NE(m.find("not found"), std::string::npos) << m;
    }
    EXPECT_EQ(Stored(), "A=1 C=3 ");
    EXPECT_TRUE(q.HasPendingChanges());
    // and a delete of a row that is gone as well
    q.CancelBatch();
    // CancelBatch has dropped both edits of 50, but q still holds the row B that the table has
    // lost, so the delete below has a row to act on.
    MoveTo("B");
    q.Delete();
    EXPECT_THROW(q.UpdateBatch(), Exception);
    EXPECT_EQ(Stored(), "A=1 C=3 ");
}

TEST_P(BatchTest, RunsInsideTheCallersTransaction) {
    for (bool commit : {false, true}) {
        db.BeginTrans();
        db.Execute("UPDATE Trades SET T_Qty = T_Qty + 100 WHERE T_Acct = 'C'");
        MoveTo("A");
        q.Edit();
        // The pass that rolls back writes 7 and the one that commits writes 8. C ends at 3 + 100 =
        // 103, not 203, because the first addition was undone.
        q.FieldByName("T_Qty").SetAsInteger(commit ? 8 : 7);
        q.Post();
        q.UpdateBatch();
        EXPECT_TRUE(db.InTransaction());
        if (commit) db.CommitTrans();
        else db.RollbackTrans();
        EXPECT_EQ(Stored(), commit ? "A=8 B=2 C=103 " : "A=1 B=2 C=3 ") << commit;
    }
    // a failed batch is undone alone: the transaction goes on and can commit its own work
    db.Execute("CREATE UNIQUE INDEX ux_trades_acct ON Trades (T_Acct)");
    db.BeginTrans();
    db.Execute("UPDATE Trades SET T_Qty = 0 WHERE T_Acct = 'B'");
    MoveTo("C");
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(55);
    q.Post();
    q.Append();
    q.FieldByName("T_Acct").SetAsString("A");
    q.Post();
    // a row after the failing one, with other columns: its statement never reached the server
    q.Append();
    q.FieldByName("T_Acct").SetAsString("Z");
    q.FieldByName("T_Qty").SetAsInteger(9);
    q.Post();
    EXPECT_THROW(q.UpdateBatch(), Exception);
    ASSERT_TRUE(db.InTransaction());
    // PostgreSQL refuses commands after an error until the transaction or a savepoint is rolled
    // back, so this works only if the batch undid its own part. C ends at 1 and not 55, while B=0
    // from before the batch is kept.
    db.Execute("UPDATE Trades SET T_Qty = 1 WHERE T_Acct = 'C'");
    db.CommitTrans();
    EXPECT_EQ(Stored(), "A=8 B=0 C=1 ");
}

TEST_P(BatchTest, ExplicitKeysDoNotBlockLaterGeneratedOnes) {
    q.Append();
    q.FieldByName("T_Seq").SetAsInteger(1000);
    q.FieldByName("T_Acct").SetAsString("K");
    q.Post();
    q.UpdateBatch();
    // Writing a key explicitly does not advance a PostgreSQL sequence, so without further care
    // this insert would get a low number instead of one above 1000.
    EXPECT_EQ(db.Execute("INSERT INTO Trades (T_Acct) VALUES ('L')"), 1);
    Query s(&other);
    s.SetSQL("SELECT T_Seq FROM Trades WHERE T_Acct = 'L'");
    s.Open();
    EXPECT_GT(s.Fields(0).AsLargeInt(), 1000);
}

TEST_P(BatchTest, ACommitAfterAFailedCommandIsNoSilentSuccess) {
    db.BeginTrans();
    db.Execute("UPDATE Trades SET T_Qty = 0");
    EXPECT_THROW(db.Execute("INSERT INTO NoSuchTable VALUES (1)"), Exception);
    // PostgreSQL answers a COMMIT in a failed transaction with a rollback and no error, so
    // CommitTrans has to detect that case itself.
    if (GetParam() == DbBackend::PostgreSQL) {
        // the server has rolled the transaction back; saying "committed" would be false
        EXPECT_THROW(db.CommitTrans(), Exception);
        EXPECT_EQ(Stored(), "A=1 B=2 C=3 ");
    } else {
        db.CommitTrans();  // SQLite undoes the failed statement alone
        EXPECT_EQ(Stored(), "A=0 B=0 C=0 ");
    }
    // The transaction is over in both branches, even when CommitTrans throws.
    EXPECT_FALSE(db.InTransaction());
}

TEST_P(BatchTest, NewRowsNeedNoKeyButChangedOnesDo) {
    db.Execute("CREATE TABLE Notes (N_Text " + db.GetDialect().ColumnType(ftString, 20) + ")");
    Query n(&db);
    n.SetSQL("SELECT N_Text FROM Notes");
    n.SetLockType(ltBatchOptimistic);
    n.Open();
    for (const char* t : {"one", "two"}) {
        n.Append();
        n.Fields(0).SetAsString(t);
        n.Post();
    }
    // An insert needs no WHERE clause, so a table without a key is enough here. The update below
    // has to find its row by key and is refused.
    n.UpdateBatch();
    n.First();
    n.Edit();
    n.Fields(0).SetAsString("changed");
    n.Post();
    EXPECT_THAT([&] { n.UpdateBatch(); }, ThrowsMessage<Exception>(HasSubstr("no primary key")));
    EXPECT_TRUE(n.HasPendingChanges());
    // a select without the key column can add rows but not change them
    Query t(&db);
    t.SetSQL("SELECT T_Acct, T_Qty FROM Trades");
    // The lock type is left at its default, so the Post of N stores the row directly and the Post
    // of the changed quantity throws without any UpdateBatch.
    t.Open();
    t.Append();
    t.Fields(0).SetAsString("N");
    t.Post();
    t.First();
    t.Edit();
    t.Fields(1).SetAsInteger(70);
    EXPECT_THROW(t.Post(), Exception);
    EXPECT_EQ(Stored(), "A=1 B=2 C=3 N= ");
}

TEST_P(BatchTest, JoinedAndComputedColumnsAreNotWritten) {
    db.ExecuteScript("CREATE TABLE Accounts (A_Acct " + db.GetDialect().ColumnType(ftString, 20) +
                     " PRIMARY KEY, A_Name " + db.GetDialect().ColumnType(ftString, 40) + ");"
                     "INSERT INTO Accounts VALUES ('A', 'Alice'); INSERT INTO Accounts VALUES ('B', 'Bob');");
    Query j(&db);
    j.SetSQL("SELECT t.T_Seq, t.T_Acct, t.T_Qty, a.A_Name, t.T_Qty * 2 AS Doubled FROM Trades t "
             "JOIN Accounts a ON a.A_Acct = t.T_Acct ORDER BY t.T_Seq");
    j.SetLockType(ltBatchOptimistic);
    j.Open();
    // Accounts has no row for C, so the inner join drops it and leaves A and B, with A current
    // after Open.
    ASSERT_EQ(j.RecordCount(), 2);
    j.Edit();
    j.FieldByName("T_Qty").SetAsInteger(4);
    j.FieldByName("A_Name").SetAsString("changed here only");
    j.FieldByName("Doubled").SetAsInteger(1000);
    j.Post();
    // Of the three edited columns only T_Qty comes from Trades: A_Name belongs to Accounts and
    // Doubled is an expression. The table gets A=4, while the edited name stays in the row of j.
    j.UpdateBatch();
    EXPECT_EQ(Stored(), "A=4 B=2 C=3 ");
    Query a(&other);
    a.SetSQL("SELECT A_Name FROM Accounts WHERE A_Acct = 'A'");
    a.Open();
    EXPECT_EQ(a.Fields(0).AsString(), "Alice");
    EXPECT_EQ(j.FieldByName("A_Name").AsString(), "changed here only");
}

}  // namespace
}  // namespace qv
