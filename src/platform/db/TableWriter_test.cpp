// Rows written back through data sets: generated keys, NULLs and defaults, amounts, and names
// that need quotes.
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

// Fixture for tests that change rows through a Query and then read the table back with a fresh
// select, so that what is compared is what the database holds and not what the data set remembers.
class TableWriterTest : public DbTest {
protected:
    // The values of a select, "|" between columns and " " after each row; NULL as "-".
    std::string Rows(Connection& c, const std::string& sql) {
        // The blank after the last row is part of the result, so an expected text ends in one too:
        // two rows of two columns read "1|a 2|b ". A select that finds no rows gives an empty
        // text.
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
    // The key column takes its type from the dialect, so both backends number it. The table name
    // goes in unquoted and must be a plain identifier.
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
        // In batch mode Post only records the change; the row gets its generated key when the
        // batch is applied, so the key must be read after this.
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
        // Rows 2 and 3 remain. With 4 and 5 gone, numbering from the highest key present would
        // give 4 again; only a counter that outlives deleted rows gives 6.
        for (const char* key : {"4", "5", "1"}) {
            q.First();
            while (q.FieldByName("S_Id").AsString() != key) q.Next();
            q.Delete();
            if (lock == ltBatchOptimistic) q.UpdateBatch();
        }
        // An explicit key below the counter must go in as given without pulling the counter back
        // from 5.
        EXPECT_EQ(AppendRow(q, 1, "again"), 1) << table;
        EXPECT_EQ(AppendRow(q, 0, "next"), 6) << table;
        EXPECT_EQ(Rows(db, "SELECT S_Id, S_Note FROM " + table + " ORDER BY S_Id"), "1|again 2|g2 3|g3 6|next ")
            << table;
    }
}

// Two connections number rows of one table while the first has an uncommitted row. Keys 1 and 2
// are drawn, 1 is deleted so that it can be given again, A draws 3 and B must end up with 4, even
// where B cannot see row 3 when it writes.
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
    // On PostgreSQL row 3 is still invisible to B here. Setting the sequence from the rows B can
    // see would put it back to 2, and the next key would collide with A's 3.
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
    // The rows are numbered in the order they were appended: the first gets 1, the explicit 100
    // lifts the counter, the third gets 101, the explicit 50 leaves the counter alone and the last
    // gets 102. Sorted by key that reads 1 50 100 101 102.
    for (std::int64_t key : {0, 100, 0, 50, 0}) {
        q.Append();
        if (key) q.FieldByName("S_Id").SetAsInteger(key);
        q.FieldByName("S_Note").SetAsString(key ? "explicit" : "generated");
        q.Post();
    }
    q.UpdateBatch();
    EXPECT_EQ(Rows(db, "SELECT S_Id FROM Seqs ORDER BY S_Id"), "1 50 100 101 102 ");
}

TEST_P(TableWriterTest, ANullGivenIsWrittenAndAColumnNeverGivenGetsItsDefault) {
    const Dialect& d = db.GetDialect();
    db.Execute("CREATE TABLE Defs (D_Id " + d.ColumnType(ftAutoInc, 0) + ", D_Case " + d.ColumnType(ftString, 10) +
               ", D_V " + d.ColumnType(ftInteger, 0) + " DEFAULT 5, D_W " + d.ColumnType(ftInteger, 0) +
               " DEFAULT 7, D_T " + d.ColumnType(ftString, 10) + " DEFAULT 'd')");
    struct Case {
        const char* name;
        std::function<void(Query&)> fill;
    };
    // D_W is left alone in every case, so 7 must show up throughout. D_V and D_T tell a NULL that
    // was given from a column not mentioned: "set-clear" ends as NULL although a value was set
    // first, and "nothing" ends with the defaults 5 and d.
    const Case cases[] = {
        {"cleared", [](Query& q) { q.FieldByName("D_V").Clear(); }},
        {"null", [](Query& q) {
             q.FieldByName("D_V").SetAsVariant(Variant::Null());
             q.FieldByName("D_T").SetAsVariant(Variant::Null());
         }},
        {"set-clear", [](Query& q) {
             q.FieldByName("D_V").SetAsInteger(3);
             q.FieldByName("D_V").Clear();
         }},
        {"given", [](Query& q) { q.FieldByName("D_V").SetAsInteger(1); }},
        {"nothing", [](Query&) {}},
    };
    for (TLockType lock : {ltOptimistic, ltBatchOptimistic}) {
        // Deleting the rows does not restart the key numbering, which does not matter here: D_Id
        // only sorts the rows and is not part of the compared text.
        db.Execute("DELETE FROM Defs");
        Query q(&db);
        q.SetSQL("SELECT D_Id, D_Case, D_V, D_W, D_T FROM Defs");
        q.SetLockType(lock);
        q.Open();
        for (const Case& c : cases) {
            q.Append();
            q.FieldByName("D_Case").SetAsString(c.name);
            c.fill(q);
            q.Post();
            // The default is filled in by the database and not read back, so the data set still
            // shows NULL after Post, in immediate mode too.
            EXPECT_EQ(q.FieldByName("D_W").IsNull(), true) << c.name;
        }
        if (lock == ltBatchOptimistic) {
            // a pending new row edited again keeps what was given before and adds the new
            q.Append();
            q.FieldByName("D_Case").SetAsString("re-edited");
            q.FieldByName("D_T").Clear();
            q.Post();
            q.Edit();
            q.FieldByName("D_V").Clear();
            q.Post();
            q.UpdateBatch();
        }
        std::string want = "cleared|-|7|d null|-|7|- set-clear|-|7|d given|1|7|d nothing|5|7|d ";
        if (lock == ltBatchOptimistic) want += "re-edited|-|7|- ";
        EXPECT_EQ(Rows(db, "SELECT D_Case, D_V, D_W, D_T FROM Defs ORDER BY D_Id"), want)
            << (lock == ltOptimistic ? "immediate" : "batch");
    }
    // a generated key cleared is still numbered by the database
    Query q(&db);
    q.SetSQL("SELECT D_Id, D_Case FROM Defs");
    q.Open();
    q.Append();
    q.FieldByName("D_Id").Clear();
    q.FieldByName("D_Case").SetAsString("key");
    q.Post();
    EXPECT_FALSE(q.FieldByName("D_Id").IsNull());
}

// Sends eleven amounts through five ways of writing, 55 writes in all, and accepts one of two
// outcomes for each: the amount comes back with the same raw value, or the write is refused with a
// message naming the column or parameter and leaves no row.
TEST_P(TableWriterTest, AmountsAreStoredExactlyOrRefusedNeverRounded) {
    const Dialect& d = db.GetDialect();
    db.Execute("CREATE TABLE Money (M_Id " + d.ColumnType(ftInteger, 0) + " PRIMARY KEY, M_Amt " +
               d.ColumnType(ftCurrency, 0) + ")");
    struct Amount {
        const char* text;
        bool sqlite_keeps;  // an SQLite double holds it exactly
    };
    const Amount amounts[] = {
        {"0.0001", true},
        {"-0.0001", true},
        {"123456789.1234", true},
        {"900000000000.9999", true},
        {"-900000000000.9999", true},
        {"1000000000000.5", true},  // beyond the boundary, yet a double holds it
        {"4503599627370.4963", false},
        {"-4503599627370.4963", false},
        {"92233720368547.5807", false},
        {"922337203685477.5807", false},
        {"-922337203685477.5808", true},  // -2^63 ten-thousandths: a double holds it
    };
    // each way an amount reaches the database; key is the row it writes
    using Write = std::function<void(std::int64_t key, Currency amount)>;
    // These two stay open across all amounts, so a refused row has to be cleared out of them
    // before the next append.
    Query now(&db), batch(&db);
    now.SetSQL("SELECT M_Id, M_Amt FROM Money");
    batch.SetSQL("SELECT M_Id, M_Amt FROM Money");
    batch.SetLockType(ltBatchOptimistic);
    struct Way {
        const char* name;
        std::vector<std::string> names;  // what the refusal must name
        Write write;
    };
    auto append = [](Query& q, std::int64_t key, Currency amount) {
        if (!q.Active()) q.Open();
        q.Append();
        q.FieldByName("M_Id").SetAsInteger(key);
        q.FieldByName("M_Amt").SetAsCurrency(amount);
        try {
            q.Post();
            if (q.LockType() == ltBatchOptimistic) q.UpdateBatch();
        } catch (const Exception&) {
            // Cancel drops the row if Post refused it and CancelBatch drops it if UpdateBatch did.
            // A row left pending would be sent again with the next amount and make that write fail
            // as well.
            q.Cancel();
            q.CancelBatch();
            throw;
        }
    };
    const Way ways[] = {
        {"immediate insert", {"Money", "M_Amt"}, [&](std::int64_t k, Currency a) { append(now, k, a); }},
        {"batch insert", {"Money", "M_Amt"}, [&](std::int64_t k, Currency a) { append(batch, k, a); }},
        {"immediate update", {"Money", "M_Amt"}, [&](std::int64_t k, Currency a) {
             // The row has to exist before it can be edited; it starts with a NULL amount.
             db.Execute("INSERT INTO Money (M_Id) VALUES (" + std::to_string(k) + ")");
             Query q(&db);
             q.SetSQL("SELECT M_Id, M_Amt FROM Money WHERE M_Id = " + std::to_string(k));
             q.Open();
             q.Edit();
             q.FieldByName("M_Amt").SetAsCurrency(a);
             try {
                 q.Post();
             } catch (const Exception&) {
                 // A refused update leaves the prepared row behind, while the check after a
                 // refusal expects no row under this key.
                 db.Execute("DELETE FROM Money WHERE M_Id = " + std::to_string(k));
                 throw;
             }
         }},
        {"query parameter", {"Parameter AMT"}, [&](std::int64_t k, Currency a) {
             Query q(&db);
             q.SetSQL("INSERT INTO Money (M_Id, M_Amt) VALUES (:K, :AMT)");
             q.Parameters().ParamByName("K").SetAsInteger(k);
             q.Parameters().ParamByName("AMT").SetAsCurrency(a);
             q.ExecSQL();
         }},
        {"execute parameter", {"Parameter A"}, [&](std::int64_t k, Currency a) {
             Params p;
             p.Add("K").SetAsInteger(k);
             p.Add("A").SetAsCurrency(a);
             db.Execute("INSERT INTO Money (M_Id, M_Amt) VALUES (:K, :A)", p);
         }},
    };
    std::int64_t key = 0;
    for (const Way& way : ways)
        for (const Amount& am : amounts) {
            const Currency amount = Currency::FromString(am.text);
            const std::string what = std::string(way.name) + " of " + am.text;
            ++key;
            try {
                way.write(key, amount);
            } catch (const Exception& e) {
                const std::string m = e.what();
                // A refusal is right only on SQLite and only for amounts marked as not kept;
                // PostgreSQL must take all eleven.
                EXPECT_TRUE(GetParam() == DbBackend::SQLite && !am.sqlite_keeps) << what << ": " << m;
                EXPECT_NE(m.find("cannot be stored exactly"), std::string::npos) << what << ": " << m;
                for (const std::string& name : way.names)
                    EXPECT_NE(m.find(name), std::string::npos) << what << ": " << m;
                EXPECT_EQ(Rows(db, "SELECT M_Id FROM Money WHERE M_Id = " + std::to_string(key)), "") << what;
                continue;
            }
            EXPECT_TRUE(GetParam() == DbBackend::PostgreSQL || am.sqlite_keeps) << what << " was not refused";
            Query back(&db);
            back.SetSQL("SELECT M_Amt FROM Money WHERE M_Id = :K");
            back.Parameters().ParamByName("K").SetAsInteger(key);
            back.Open();
            ASSERT_EQ(back.RecordCount(), 1) << what;
            // Raw counts ten-thousandths as an integer, so even the last decimal place has to
            // match.
            EXPECT_EQ(back.Fields(0).AsCurrency().Raw(), amount.Raw()) << what << " read back as "
                                                                       << back.Fields(0).AsCurrency().ToString();
        }
    // an amount in SQL text is held to the same rule
    EXPECT_EQ(PostgresDialect().CurrencyLiteral(Currency::FromString("4503599627370.4963")), "4503599627370.4963");
    // Both dialects are called directly, so these lines check the SQLite limit also when the test
    // runs on PostgreSQL.
    EXPECT_EQ(SqliteDialect().CurrencyLiteral(Currency::FromString("900000000000.9999")), "900000000000.9999");
    EXPECT_THROW(SqliteDialect().CurrencyLiteral(Currency::FromString("4503599627370.4963")), Exception);
}

TEST_P(TableWriterTest, NamesThatNeedQuotesAreWritten) {
    const Dialect& d = db.GetDialect();
    // a table name with a blank, columns named by key words of both engines
    for (const std::string table : {"Order Items", "Words"}) {
        const std::string t = d.Identifier(table);
        db.Execute("CREATE TABLE " + t + " (W_Id " + d.ColumnType(ftAutoInc, 0) + ", " + d.Identifier("order") + " " +
                   d.ColumnType(ftInteger, 0) + ", " + d.Identifier("user") + " " + d.ColumnType(ftString, 10) +
                   ", " + d.Identifier("Unit Price") + " " + d.ColumnType(ftFloat, 0) + ")");
        std::string described;
        for (const dbi::TableColumn& c : db.Session()->Live().DescribeTable(table))
            described += c.name + (c.identity ? "* " : " ");
        // PostgreSQL folds the unquoted W_Id to lower case, hence the comparison in lower case.
        // The star marks the column the database numbers.
        EXPECT_EQ(LowerCase(described), "w_id* order user unit price ") << table;

        const std::string select = "SELECT W_Id, " + d.Identifier("order") + ", " + d.Identifier("user") + ", " +
                                   d.Identifier("Unit Price") + " FROM " + t;
        for (TLockType lock : {ltOptimistic, ltBatchOptimistic}) {
            // The numbering goes on after this delete: the first round ends at key 51, so the
            // second starts at 52.
            db.Execute("DELETE FROM " + t);
            Query q(&db);
            q.SetSQL(select + " ORDER BY W_Id");
            q.SetLockType(lock);
            q.Open();
            const int base = lock == ltOptimistic ? 0 : 10;
            for (int i = 1; i <= 3; ++i) {
                q.Append();
                if (i == 3) q.FieldByName("W_Id").SetAsInteger(base + 50);  // raises the table's sequence
                q.FieldByName("order").SetAsInteger(base + i);
                q.FieldByName("user").SetAsString("u" + std::to_string(base + i));
                q.FieldByName("Unit Price").SetAsFloat(base + i + 0.5);
                q.Post();
            }
            // In batch mode none of the three rows has been written yet: the first is edited and
            // the second deleted while still pending, and the table sees only the outcome.
            q.First();
            q.Edit();
            q.FieldByName("order").SetAsInteger(base + 9);
            q.FieldByName("user").SetAsString("changed");
            q.Post();
            q.Next();
            q.Delete();
            q.Append();
            q.FieldByName("order").SetAsInteger(base + 4);
            q.Post();
            if (lock == ltBatchOptimistic) q.UpdateBatch();
            // In the first round rows 1, 2 and 50 go in, row 1 is changed to order 9, row 2 is
            // deleted, and the last append gets 51 because the explicit 50 raised the sequence.
            // Its user and price were not given and have no default, hence the two dashes. The
            // second round gives 52, 60 and 61 in the same way.
            EXPECT_EQ(Rows(db, select + " ORDER BY W_Id"), lock == ltOptimistic
                                                               ? "1|9|changed|1.5 50|3|u3|3.5 51|4|-|- "
                                                               : "52|19|changed|11.5 60|13|u13|13.5 61|14|-|- ")
                << table;
        }
    }
}

}  // namespace
}  // namespace qv
