/*
 * Runs Query and the DataSet behaviour under it against a real Trades table, once per back end,
 * from parameter binding through to rows written back. The fixture creates the table after the
 * base class has set up db, and the tests then insert through parameters, open a query and compare
 * what comes back. Changes made through a data set are checked with a second Query, which shows
 * what reached the table rather than what the first one holds in memory. Where the engines differ,
 * a test branches on GetParam().
 */
#include "platform/db/Query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/db/testsupport/TradesTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using testdb::DbTest;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class QueryTest : public DbTest {
protected:
    // The base set-up comes first because it prepares db. A skip or fatal failure in it ends just
    // that function, so it is tested here before the table is created on a connection that may not
    // be there.
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testdb::CreateTrades(db);
    }
    // Inserts one row through parameters and returns its key.
    std::int64_t AddTrade(const std::string& acct, int qty) {
        Params p;
        p.Add("A").SetAsString(acct);
        p.Add("Q").SetAsInteger(qty);
        db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES (:A, :Q)", p);
        Query q(&db);
        // The highest key is that of the row just added, provided keys grow and nothing else
        // inserts in between.
        q.SetSQL("SELECT MAX(T_Seq) AS M FROM Trades");
        q.Open();
        return q.Fields(0).AsLargeInt();
    }
};
QV_BOTH_BACKENDS(QueryTest);

// Binds a value of each column type, then NULLs, and reads both rows back; afterwards come
// literals, stored date text, NUL characters and values that must be refused.
TEST_P(QueryTest, TypedBindingNullsAndVerbatimValues) {
    // Holds a quote, a statement end, a comment mark, a parameter name, a cast and a backslash, so
    // a value that was ever parsed as SQL would not come back unchanged.
    const std::string nasty = "O'Neil; DROP TABLE Trades; -- \"x\" :P1 ::text \\n";
    // One second past midnight: a parameter declared ftDate must still keep a time part.
    const TDateTime closing = EncodeDate(2024, 3, 15) + EncodeTime(0, 0, 1, 0);
    const TDateTime stamp = EncodeDateTime(2023, 12, 31, 23, 59, 58, 123);
    Query ins(&db);
    ins.SetSQL("INSERT INTO Trades (T_Acct, T_Qty, T_Price, T_Amount, T_Date, T_Stamp, T_Flag, T_Note, T_Blob) "
               "VALUES (:P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)");
    Params& p = ins.Parameters();
    // SetSQL has already made the list from the names in the text, so the parameters can be
    // reached by position.
    ASSERT_EQ(p.Count(), 9);
    // texts converted by the declared type, as the where-list builder sends them
    p[0].SetAsString(nasty);
    // The type is declared before the value, so the text "42" has to arrive as the integer 42.
    p[1].SetDataType(ftInteger);
    p[1].SetValue(Variant("42"));
    p[2].SetAsFloat(0.1);
    p[3].SetDataType(ftCurrency);
    p[3].SetValue(Variant("1234.5678"));
    p[4].SetDataType(ftDate);
    p[4].SetValue(Variant::FromDate(closing));
    p[5].SetAsDateTime(stamp);
    p[6].SetDataType(ftBoolean);
    p[6].SetValue(Variant("True"));
    p[7].SetAsString(std::string("line1\nline2\t'quoted'\r\n\xC3\xA9t\xC3\xA9"));
    p[8].SetDataType(ftBlob);
    // The length is given because the bytes begin with a NUL, where a plain C string would end.
    p[8].SetValue(Variant::FromBytes("\0\x01\xFF'", 4));
    EXPECT_EQ(ins.ExecSQL(), 1);
    // empty values bind NULL for every type that is not text
    p[0].SetAsString("nulls");
    // Parameters 1 to 6 keep the types of the first run, so an empty text must become NULL in each
    // of them. The note is a text column, where empty is a value, so it is cleared explicitly
    // below.
    for (int i = 1; i < 7; ++i) p[i].SetValue(Variant(""));
    p[7].Clear();
    p[8].Clear();
    EXPECT_EQ(ins.ExecSQL(), 1);

    Query q(&db);
    q.SetSQL("SELECT * FROM Trades WHERE T_Acct = :A OR T_Acct = :B ORDER BY T_Seq");
    // Lower-case "a" finds :A, as parameter names are matched without regard to case.
    q.Parameters().ParamByName("a").SetAsString(nasty);
    q.Parameters().ParamByName("B").SetAsString("NULLS");  // text compares without case
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("t_acct").AsString(), nasty);
    EXPECT_EQ(q.FieldByName("T_Qty").AsInteger(), 42);
    // Exact equality is intended: the double must survive the round trip to its last bit.
    EXPECT_EQ(q.FieldByName("T_Price").AsFloat(), 0.1);
    EXPECT_EQ(q.FieldByName("T_Amount").AsCurrency(), Currency::FromString("1234.5678"));
    EXPECT_EQ(q.FieldByName("T_Date").AsDateTime(), closing);
    EXPECT_EQ(q.FieldByName("T_Stamp").AsDateTime(), stamp);
    EXPECT_TRUE(q.FieldByName("T_Flag").AsBoolean());
    EXPECT_EQ(q.FieldByName("T_Note").AsString(), "line1\nline2\t'quoted'\r\n\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(q.FieldByName("T_Blob").AsVariant().ArrayBytes(), (std::vector<std::uint8_t>{0, 1, 255, '\''}));
    // Ordering by T_Seq puts the row of NULLs second, since it was inserted later.
    q.Next();
    for (const char* f : {"T_Qty", "T_Price", "T_Amount", "T_Date", "T_Stamp", "T_Flag", "T_Note", "T_Blob"}) {
        EXPECT_TRUE(q.FieldByName(f).IsNull()) << f;
        EXPECT_TRUE(q.FieldByName(f).AsVariant().IsNull()) << f;
    }
    // The typed getters turn NULL into 0 or an empty text, so IsNull is what tells NULL from a
    // stored zero.
    EXPECT_EQ(q.FieldByName("T_Qty").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("T_Note").AsString(), "");

    // the same value rendered as a literal reads back verbatim too
    const Dialect& d = db.GetDialect();
    db.Execute("INSERT INTO Trades (T_Acct, T_Note) VALUES ('lit', " + d.Literal(Variant(nasty), ftString) + ")");
    Query lit(&db);
    lit.SetSQL("SELECT T_Note FROM Trades WHERE T_Acct = " + d.TextLiteral("lit"));
    lit.Open();
    EXPECT_EQ(lit.Fields(0).AsString(), nasty);

    if (GetParam() == DbBackend::SQLite) {
        // dates are stored as text: a whole day as the day alone, any other value with its time
        Query raw(&db);
        // The filter leaves one row, the first insert: the "nulls" and "lit" rows have no T_Date.
        raw.SetSQL("SELECT CAST(T_Date AS TEXT) AS D, CAST(T_Stamp AS TEXT) AS S FROM Trades WHERE T_Date IS NOT NULL");
        raw.Open();
        EXPECT_EQ(raw.Fields(0).AsString(), "2024-03-15 00:00:01.000");
        EXPECT_EQ(raw.Fields(1).AsString(), "2023-12-31 23:59:58.123");
        Params day;
        day.Add("D").SetAsDate(EncodeDate(2024, 3, 15));
        // Without a WHERE this dates every row, so whichever row the reopened query returns first
        // shows the short form.
        db.Execute("UPDATE Trades SET T_Date = :D", day);
        raw.Open();
        EXPECT_EQ(raw.Fields(0).AsString(), "2024-03-15");
    }

    // a NUL inside a text: SQLite keeps it, PostgreSQL text cannot hold it and refuses it
    Params nul;
    // The explicit length 3 carries the NUL and the "b" after it; without it the text would end at
    // "a".
    nul.Add("N").SetAsString(std::string_view("a\0b", 3));
    if (GetParam() == DbBackend::SQLite) {
        db.Execute("UPDATE Trades SET T_Note = :N WHERE T_Acct = 'lit'", nul);
        // Opening again runs the select anew; the rows of the earlier open would still show the
        // old note.
        lit.Open();
        EXPECT_EQ(lit.Fields(0).AsString(), std::string("a\0b", 3));
    } else {
        EXPECT_THROW(db.Execute("UPDATE Trades SET T_Note = :N WHERE T_Acct = 'lit'", nul), Exception);
    }

    Params bad;
    bad.Add("Q").SetDataType(ftInteger);
    // A number followed by letters must fail as a whole, not be cut down to 12.
    bad.ParamByName("Q").SetValue(Variant("12abc"));
    EXPECT_THROW(db.Execute("UPDATE Trades SET T_Qty = :Q", bad), Exception);

    // NaN and infinity are no values of the schema: refused alike by both engines
    for (const double v : {std::nan(""), HUGE_VAL}) {
        Params f;
        f.Add("F").SetAsFloat(v);
        EXPECT_THROW(db.Execute("UPDATE Trades SET T_Price = :F", f), Exception);
        // The same parameter now becomes a date-time, so the check is made for that type as well.
        f.ParamByName("F").SetAsDateTime(v);
        EXPECT_THROW(db.Execute("UPDATE Trades SET T_Stamp = :F", f), Exception);
    }
    Query w(&db);
    w.SetSQL("SELECT T_Seq, T_Acct, T_Price FROM Trades");
    w.Open();
    const int rows = w.RecordCount();
    w.Append();
    w.FieldByName("T_Acct").SetAsString("nan");
    w.FieldByName("T_Price").SetAsFloat(std::nan(""));
    // A failed Post must name the column and leave the row in insert state, so that the user can
    // correct it or cancel.
    EXPECT_THAT([&] { w.Post(); }, ThrowsMessage<Exception>(HasSubstr("T_Price")));
    EXPECT_EQ(w.State(), dsInsert);
    w.Cancel();
    Query count(&db);
    count.SetSQL("SELECT T_Price FROM Trades WHERE T_Price IS NOT NULL");
    count.Open();
    // The refused updates had no WHERE, so one that slipped through would have given the other
    // rows a price and raised this count.
    EXPECT_EQ(count.RecordCount(), 1);  // only 0.1 of the first insert
    // Cancel takes the appended row out again, which brings the count back to what it was before
    // Append.
    EXPECT_EQ(w.RecordCount(), rows);
}

// 1e30 is far above the largest signed 64-bit integer, about 9.2e18. The error has to come from
// Open, before a cut-off number can be read from a field.
TEST_P(QueryTest, StoredNumbersBeyondTheFieldTypeAreRefused) {
    std::string sql = "SELECT CAST(1e30 AS numeric(40,0)) AS Big";
    if (GetParam() == DbBackend::SQLite) {
        // an integer column of SQLite keeps a REAL it cannot hold as an integer
        db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('big', 1e30)");
        sql = "SELECT T_Qty FROM Trades";
    }
    Query q(&db);
    q.SetSQL(sql);
    EXPECT_THAT([&] { q.Open(); }, ThrowsMessage<Exception>(HasSubstr("64 bits")));
}

TEST_P(QueryTest, FieldsCarryCatalogueNamesTypesAndLabels) {
    AddTrade("A1", 1);
    Query q(&db);
    // lower-case names in the SQL text still read in the catalogue's spelling
    q.SetSQL("select t_seq, t_acct, t_date, t_qty * 2 as Doubled, T_Qty * 3 AS tripled from trades");
    q.Open();
    // The first three names come from the catalogue, although the text has them in lower case; the
    // two aliases are not in it and keep the spelling of the SQL text.
    EXPECT_EQ(q.FieldNames(), (std::vector<std::string>{"T_Seq", "T_Acct", "T_Date", "Doubled", "tripled"}));
    Field& acct = q.FieldByName("T_ACCT");
    EXPECT_EQ(acct.DataType(), ftString);
    EXPECT_EQ(acct.Size(), 20);
    EXPECT_TRUE(acct.Required());
    EXPECT_EQ(acct.DisplayLabel(), "Account");
    EXPECT_EQ(q.FieldByName("T_Date").DataType(), ftDate);
    // The row was added with a quantity of 1, so 1 * 2 gives 2.
    EXPECT_EQ(q.FieldByName("Doubled").AsInteger(), 2);
    EXPECT_EQ(q.FindField("nope"), nullptr);
    try {
        // FindField answers an unknown name with a null pointer, while FieldByName throws; the
        // exact message is part of what is checked.
        q.FieldByName("nope");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field 'nope' not found");
    }

    // without the catalogue: the SQL text's spelling, and a caller's hint wins
    db.SetFieldInfoSource(nullptr);
    Query h(&db);
    h.SetSQL("SELECT T_Acct FROM Trades");
    // The hint differs from the SQL text in spelling and gives a width of 7, so both checks below
    // can pass only if the hint was used.
    h.SetFieldHints({{"t_acct", ftString, 7, false, "Acct"}});
    h.Open();
    EXPECT_EQ(h.Fields(0).FieldName(), "t_acct");
    EXPECT_EQ(h.Fields(0).Size(), 7);
    h.Close();
    // New hints are taken up by the next open, hence the Close before and the Open after.
    h.SetFieldHints({});
    h.Open();
    EXPECT_EQ(h.Fields(0).FieldName(), "T_Acct");
}

// Walks one cursor through a table of steps. Batch locking keeps the deletes in memory, which lets
// CancelBatch bring back the three rows at the end.
TEST_P(QueryTest, NavigationAndDeleteRules) {
    for (int i = 1; i <= 3; ++i) AddTrade("N" + std::to_string(i), i);
    Query q(&db);
    q.SetSQL("SELECT T_Seq, T_Acct, T_Qty FROM Trades ORDER BY T_Qty");
    q.SetLockType(ltBatchOptimistic);
    q.Open();
    // The flags and quantity expected after op has run; the steps depend on each other, as each
    // starts where the one before it left the cursor.
    struct Step {
        const char* what;
        std::function<void()> op;
        bool bof, eof;
        int qty;  // 0: no row
    };
    // Moving past the end sets Eof but stays on the row with quantity 3, so Prior then goes to 2.
    // Deleting the last row moves back to 2 with Eof set; deleting the first moves on to the next
    // row with neither flag set. An empty set has both flags set.
    const Step steps[] = {
        {"open", [] {}, true, false, 1},
        {"next", [&] { q.Next(); }, false, false, 2},
        {"next", [&] { q.Next(); }, false, false, 3},
        {"next past the end", [&] { q.Next(); }, false, true, 3},
        {"prior", [&] { q.Prior(); }, false, false, 2},
        {"first", [&] { q.First(); }, true, false, 1},
        {"prior before the start", [&] { q.Prior(); }, true, false, 1},
        {"last", [&] { q.Last(); }, false, false, 3},
        {"delete the last row", [&] { q.Delete(); }, false, true, 2},
        {"delete the first row", [&] { q.First(); q.Delete(); }, false, false, 2},
        {"delete the only row", [&] { q.Delete(); }, true, true, 0},
        {"first on empty", [&] { q.First(); }, true, true, 0},
        {"last on empty", [&] { q.Last(); }, true, true, 0},
    };
    for (const Step& s : steps) {
        s.op();
        EXPECT_EQ(q.Bof(), s.bof) << s.what;
        EXPECT_EQ(q.Eof(), s.eof) << s.what;
        if (s.qty) EXPECT_EQ(q.FieldByName("T_Qty").AsInteger(), s.qty) << s.what;
        else EXPECT_TRUE(q.IsEmpty()) << s.what;
    }
    // With no row to delete, Delete must throw rather than do nothing.
    EXPECT_THROW(q.Delete(), Exception);
    q.CancelBatch();
    EXPECT_EQ(q.RecordCount(), 3);
}

// Leaves the lock type at its default, under which Post and Delete write at once and nothing stays
// pending.
TEST_P(QueryTest, ImmediateWritesEachPostedRow) {
    const std::int64_t first = AddTrade("IM1", 1);
    Query q(&db);
    q.SetSQL("SELECT T_Seq, T_Acct, T_Qty, T_Amount FROM Trades");
    q.Open();
    q.Append();
    q.FieldByName("T_Acct").SetAsString("IM2");
    q.FieldByName("T_Amount").SetAsCurrency(Currency::FromString("2.5"));
    q.Post();
    // The key is generated by the database on insert and must already be in the posted row,
    // without a new open.
    const std::int64_t key = q.FieldByName("T_Seq").AsLargeInt();
    EXPECT_GT(key, first);
    EXPECT_FALSE(q.HasPendingChanges());

    q.First();
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(10);
    q.Post();
    q.Last();
    q.Delete();

    Query check(&db);
    check.SetSQL("SELECT T_Acct, T_Qty FROM Trades ORDER BY T_Seq");
    check.Open();
    // The first row was changed to 10 and the appended one deleted, so a single row is left in the
    // table.
    ASSERT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.Fields(1).AsInteger(), 10);

    // a required field left empty, and a row another connection deleted
    q.Append();
    // T_Acct is required and left unset, so Post fails and the insert stays open until Cancel.
    q.FieldByName("T_Qty").SetAsInteger(5);
    EXPECT_THROW(q.Post(), Exception);
    EXPECT_EQ(q.State(), dsInsert);
    q.Cancel();
    // This goes around q, which still shows its row and learns that it is gone only when the
    // update finds nothing to change.
    db.Execute("DELETE FROM Trades");
    q.First();
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(11);
    try {
        q.Post();
        FAIL() << "posted a row that is gone";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Trades"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
    }
    // The failed Post keeps the edit open, so the typed values are not lost.
    EXPECT_EQ(q.State(), dsEdit);
}

// A query keeps its writer between opens of the same table and columns. The second text may reuse
// it; the third moves T_Qty to the front, where column positions kept from before would write
// values into the wrong columns.
TEST_P(QueryTest, AReopenedQueryWritesThroughItsNewColumns) {
    Query q(&db);
    // the same columns again, then the same table with its columns in another order
    for (const char* sql : {"SELECT T_Seq, T_Acct, T_Qty FROM Trades WHERE T_Qty = 1",
                            "SELECT T_Seq, T_Acct, T_Qty FROM Trades WHERE T_Qty IS NULL",
                            "SELECT T_Qty, T_Seq, T_Acct FROM Trades"}) {
        SCOPED_TRACE(sql);
        q.SetSQL(sql);
        q.Open();
        q.Append();
        q.FieldByName("T_Acct").SetAsString("RE");
        q.FieldByName("T_Qty").SetAsInteger(7);
        q.Post();
    }
    Query check(&db);
    check.SetSQL("SELECT T_Acct, T_Qty FROM Trades ORDER BY T_Seq");
    check.Open();
    // One row per text: the appends were posted at once, even where the row does not meet the
    // query's own filter.
    ASSERT_EQ(check.RecordCount(), 3);
    for (check.First(); !check.Eof(); check.Next()) {
        EXPECT_EQ(check.Fields(0).AsString(), "RE");
        EXPECT_EQ(check.Fields(1).AsInteger(), 7);
    }
}

// The clone is taken before the edits, so seeing them proves that it shares the rows instead of
// copying them. The inner block destroys the source while its changes are still unwritten.
TEST_P(QueryTest, CloneSharesRowsAndOutlivesItsSource) {
    for (int i = 1; i <= 3; ++i) AddTrade("C" + std::to_string(i), i);
    DataSet clone;
    {
        Query q(&db);
        q.SetSQL("SELECT T_Seq, T_Acct, T_Qty FROM Trades ORDER BY T_Qty");
        q.SetLockType(ltBatchOptimistic);
        q.Open();
        clone.Clone(q);
        q.Last();
        q.Edit();
        q.FieldByName("T_Acct").SetAsString("changed");
        q.Post();
        q.First();
        q.Delete();
    }
    // the rows stay with the clone, with the source's pending changes
    ASSERT_EQ(clone.RecordCount(), 2);
    clone.Last();
    EXPECT_EQ(clone.FieldByName("T_Acct").AsString(), "changed");
    EXPECT_TRUE(clone.HasPendingChanges());
    // The source query is gone by now, so the clone alone must be able to write the pending edit
    // and delete.
    clone.UpdateBatch();
    Query check(&db);
    check.SetSQL("SELECT T_Acct FROM Trades ORDER BY T_Qty");
    check.Open();
    // Three rows less the deleted one; together with the changed account this shows that both
    // changes reached the table.
    ASSERT_EQ(check.RecordCount(), 2);
    check.Last();
    EXPECT_EQ(check.Fields(0).AsString(), "changed");
}

}  // namespace
}  // namespace qv
