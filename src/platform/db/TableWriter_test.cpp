// Rows written back through data sets.
#include "platform/db/TableWriter.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

using testdb::DbTest;

class TableWriterTest : public DbTest {
protected:
    // The values of a select, "|" between columns and " " after each row; NULL as "-".
    std::string Rows(Connection& c, const std::string& sql) {
        Query q(&c);
        q.SetSQL(sql);
        q.Open();
        std::string out;
        for (; !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i)
                out += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("-") : q.Fields(i).AsString());
            out += " ";
        }
        return out;
    }
    void CreateSeqs(const std::string& table) {
        const Dialect& d = db.GetDialect();
        db.Execute("CREATE TABLE " + table + " (S_Id " + d.ColumnType(ftAutoInc, 0) + ", S_Note " +
                   d.ColumnType(ftString, 10) + ")");
    }
    // Appends a row through q: with key 0 the database numbers it. Returns the row's key.
    static std::int64_t AppendRow(Query& q, std::int64_t key, const std::string& note) {
        q.Append();
        if (key) q.FieldByName("S_Id").SetAsInteger(key);
        q.FieldByName("S_Note").SetAsString(note);
        q.Post();
        if (q.LockType() == ltBatchOptimistic) q.UpdateBatch();
        return q.FieldByName("S_Id").AsLargeInt();
    }
};
QV_BOTH_BACKENDS(TableWriterTest);

TEST_P(TableWriterTest, AGeneratedKeyIsNeverHandedOutTwice) {
    // keys 1 to 5, the last two and the first deleted, key 1 given again: the next generated
    // key is 6, not one handed out before
    for (TLockType lock : {ltOptimistic, ltBatchOptimistic}) {
        const std::string table = lock == ltOptimistic ? "SeqsNow" : "SeqsBatch";
        CreateSeqs(table);
        Query q(&db);
        q.SetSQL("SELECT S_Id, S_Note FROM " + table + " ORDER BY S_Id");
        q.SetLockType(lock);
        q.Open();
        std::string keys;
        for (int i = 1; i <= 5; ++i) keys += std::to_string(AppendRow(q, 0, "g" + std::to_string(i))) + " ";
        EXPECT_EQ(keys, "1 2 3 4 5 ") << table;
        for (const char* key : {"4", "5", "1"}) {
            q.First();
            while (q.FieldByName("S_Id").AsString() != key) q.Next();
            q.Delete();
            if (lock == ltBatchOptimistic) q.UpdateBatch();
        }
        EXPECT_EQ(AppendRow(q, 1, "again"), 1) << table;
        EXPECT_EQ(AppendRow(q, 0, "next"), 6) << table;
        EXPECT_EQ(Rows(db, "SELECT S_Id, S_Note FROM " + table + " ORDER BY S_Id"), "1|again 2|g2 3|g3 6|next ")
            << table;
    }
}

TEST_P(TableWriterTest, AKeyDrawnByAnOpenTransactionIsNotDrawnAgain) {
    CreateSeqs("Seqs");
    db.Execute("INSERT INTO Seqs (S_Note) VALUES ('one')");
    db.Execute("INSERT INTO Seqs (S_Note) VALUES ('two')");
    db.Execute("DELETE FROM Seqs WHERE S_Id = 1");
    Connection b;
    OpenAnother(b);
    Query qa(&db), qb(&b);
    for (Query* q : {&qa, &qb}) {
        q->SetSQL("SELECT S_Id, S_Note FROM Seqs");
        q->Open();
    }
    db.BeginTrans();
    EXPECT_EQ(AppendRow(qa, 0, "a"), 3);  // not yet committed
    // SQLite lets one writer in at a time: there A's transaction ends before B writes
    if (GetParam() == DbBackend::SQLite) db.CommitTrans();
    EXPECT_EQ(AppendRow(qb, 1, "b explicit"), 1);
    if (GetParam() == DbBackend::PostgreSQL) db.CommitTrans();
    EXPECT_EQ(AppendRow(qb, 0, "b next"), 4);
    EXPECT_EQ(Rows(b, "SELECT S_Id, S_Note FROM Seqs ORDER BY S_Id"), "1|b explicit 2|two 3|a 4|b next ");
}

TEST_P(TableWriterTest, ExplicitKeysInABatchNumberLaterRowsAfterThem) {
    CreateSeqs("Seqs");
    Query q(&db);
    q.SetSQL("SELECT S_Id, S_Note FROM Seqs");
    q.SetLockType(ltBatchOptimistic);
    q.Open();
    for (std::int64_t key : {0, 100, 0, 50, 0}) {
        q.Append();
        if (key) q.FieldByName("S_Id").SetAsInteger(key);
        q.FieldByName("S_Note").SetAsString(key ? "explicit" : "generated");
        q.Post();
    }
    q.UpdateBatch();
    EXPECT_EQ(Rows(db, "SELECT S_Id FROM Seqs ORDER BY S_Id"), "1 50 100 101 102 ");
}

}  // namespace
}  // namespace qv
