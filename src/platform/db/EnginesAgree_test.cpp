// The same data-layer operations on SQLite and on PostgreSQL: each case renders what a caller
// can observe (keys, row counts, failures, the stored rows with their value kinds) to one text
// per engine, and the two texts must be equal. A new difference between the engines fails here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/ValueText.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/db/testsupport/TradesTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// What a case saw, in a form that does not depend on the engine.
class Seen {
public:
    explicit Seen(Connection& c) : db(c) {}
    // Borrowed from the test's database object, which is declared before the Seen and so outlives
    // it. Cases use it directly for their own statements, transactions and dialect spellings.
    Connection& db;

    // Each observation ends its own line, so a failing case prints as two listings that can be
    // read side by side.
    void Note(const std::string& s) { text_ += s + "\n"; }
    std::string Text() const { return text_; }
    // Runs f and notes "ok" or "error" (the engines word their messages differently).
    void Try(const std::string& what, const std::function<void()>& f) {
        // Only the platform's Exception counts as an outcome here. Any other exception leaves the
        // case and is noted by the test body as "stopped by", which fails the test.
        try {
            f();
            Note(what + ": ok");
        } catch (const Exception&) {
            Note(what + ": error");
        }
    }
    // The rows a statement changed. The label stands for SQL text that the dialect spelled.
    void Count(const std::string& sql, const std::string& label = "") {
        // Without a label the SQL text itself is noted, so a statement holding a column type or
        // literal from the dialect needs one. Otherwise the two texts would differ although the
        // counts agree.
        Note((label.empty() ? sql : label) + " -> " + std::to_string(db.Execute(sql)));
    }
    // Every row of a select, each value with its kind.
    void Rows(const std::string& sql, std::vector<FieldInfo> hints = {}, const std::string& label = "") {
        Query q(&db);
        q.SetSQL(sql);
        // Hints have to be set before Open. They fix the type of a computed column by its name,
        // where the engine's own result type for a SUM or COUNT would otherwise decide the kind
        // letter that is noted.
        q.SetFieldHints(std::move(hints));
        q.Open();
        std::string out = (label.empty() ? sql : label) + ":";
        // A select without rows still leaves its label and colon, so "no rows" is an observation
        // too and can differ from a row on the other engine.
        for (; !q.Eof(); q.Next()) {
            out += "\n ";
            for (int i = 0; i < q.FieldCount(); ++i) out += " " + Value(q.Fields(i));
        }
        Note(out);
    }
    // A select of COUNT(*) AS C, read as an integer whatever type the engine gives the count.
    void Tally(const std::string& sql) { Rows(sql, {{"C", ftInteger, 0, false, ""}}); }
    // The leading letter keeps values of different kinds apart: the integer 1 gives i1 and the
    // text 1 gives s'1', so an engine that returns a number as text is noticed.
    static std::string Value(const Field& f) {
        // A NULL carries no kind letter, so a column's type is compared only through its cells
        // that hold a value.
        if (f.IsNull()) return "null";
        char buf[40];
        switch (dbi::CellKindOf(f.DataType())) {
            case dbi::CellKind::Int: return "i" + std::to_string(f.AsLargeInt());
            case dbi::CellKind::Float:
                // Seventeen significant digits tell any two doubles apart, so a change in the last
                // bit shows: 0.1 prints as f0.10000000000000001. The longest finite result, with
                // sign and three-digit exponent, takes 25 characters and fits the buffer.
                std::snprintf(buf, sizeof buf, "f%.17g", f.AsFloat());
                return buf;
            case dbi::CellKind::Currency: return "c" + dbtext::CurrencyText(f.AsCurrency());
            // The time of day is written out again after the bar, so a time lost or shifted by one
            // engine shows in the text.
            case dbi::CellKind::Date: return "d" + dbtext::DateTimeText(f.AsDateTime()) + "|" + dbtext::TimeText(f.AsDateTime());
            case dbi::CellKind::Time: return "t" + dbtext::TimeText(f.AsDateTime());
            case dbi::CellKind::Text: return "s'" + f.AsString() + "'";
            // Hex keeps zero bytes and bytes that are not valid UTF-8 readable in the failure
            // message.
            case dbi::CellKind::Blob: return "b" + dbtext::HexEncode(f.AsString());
        }
        return "?";
    }

private:
    std::string text_;
};

// Appends a row to q from name=value texts ("" clears the field).
void Append(Query& q, const std::vector<std::pair<const char*, std::string>>& values) {
    // A field that is not listed is never assigned, which is not the same as clearing it: the case
    // on column defaults depends on the difference. Since an empty value clears, an empty text
    // cannot be stored this way and has to be set on the field directly.
    q.Append();
    for (const auto& [name, value] : values) {
        if (value.empty()) q.FieldByName(name).Clear();
        else q.FieldByName(name).SetAsString(value);
    }
    q.Post();
}

// Reads the row q stands on, so the caller positions q first, by posting a row or by calling Last.
std::string Key(Query& q) { return q.FieldByName("T_Seq").IsNull() ? "null" : q.FieldByName("T_Seq").AsString(); }

// With ltOptimistic each Post writes its row at once; with ltBatchOptimistic the changes wait for
// UpdateBatch. The where text is placed directly behind the table name, so it must bring its own
// leading blank and the word WHERE.
Query& OpenTrades(Query& q, TLockType lock, const std::string& where = "") {
    q.SetSQL("SELECT T_Seq, T_Acct, T_Qty, T_Price, T_Amount, T_Date, T_Stamp, T_Flag, T_Note, T_Blob FROM Trades" +
             where + " ORDER BY T_Seq");
    q.SetLockType(lock);
    q.Open();
    return q;
}

// SQL promises no row order without ORDER BY, and equal rows in another order would fail the
// comparison.
const char* kAllTrades = "SELECT * FROM Trades ORDER BY T_Seq";

// Searches the rows q already holds and compares keys as text. A row deleted through another
// statement is still found, and q ends at Eof when no row has the key.
void MoveToKey(Query& q, const std::string& key) {
    q.First();
    while (!q.Eof() && q.FieldByName("T_Seq").AsString() != key) q.Next();
}

std::string Num(double v) { return dbtext::FloatText(v); }

// A case runs once per engine, each time on a new database with a newly made Trades table, so it
// may name keys such as 1 and 2 outright and create tables without dropping them. Whatever it
// notes must not contain SQL that the dialect spelled.
struct Case {
    const char* name;
    std::function<void(Seen&)> run;
};

const Case kCases[] = {
    {"generated keys, and an explicit key below those handed out",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltOptimistic);
         std::string keys;
         for (int i = 1; i <= 5; ++i) {
             Append(q, {{"T_Acct", "g" + std::to_string(i)}});
             keys += Key(q) + " ";
         }
         s.Note("generated " + keys);
         // Keys 1 to 5 have been handed out, and the two deletes leave 2 and 3. The next generated
         // key then tells apart an engine that continues after the highest row present (4) from
         // one that remembers what it gave (6); both must act alike.
         s.Count("DELETE FROM Trades WHERE T_Seq >= 4");
         s.Count("DELETE FROM Trades WHERE T_Seq = 1");
         Append(q, {{"T_Seq", "1"}, {"T_Acct", "explicit"}});
         Append(q, {{"T_Acct", "after"}});
         s.Note("after " + Key(q));
         s.Rows(kAllTrades);
     }},
    {"explicit keys among generated ones in a batch, and into an empty table",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltBatchOptimistic);
         // The rows are marked "e" for an explicit key and "g" for a generated one, so the listing
         // shows which keys were drawn around 100 and 50 in the same batch.
         for (const char* key : {"", "100", "", "50", ""}) Append(q, {{"T_Seq", key}, {"T_Acct", key[0] ? "e" : "g"}});
         q.UpdateBatch();
         s.Rows("SELECT T_Seq, T_Acct FROM Trades ORDER BY T_Seq");
         // With no row left, only the engine's memory of earlier keys can keep the next one from
         // starting over.
         s.Count("DELETE FROM Trades");
         Query n(&s.db);
         OpenTrades(n, ltOptimistic);
         Append(n, {{"T_Acct", "after all deleted"}});
         s.Note("next " + Key(n));
         // A key below zero must influence the numbering of the following row in the same way on
         // both engines.
         Append(n, {{"T_Seq", "-5"}, {"T_Acct", "negative"}});
         Append(n, {{"T_Acct", "after negative"}});
         s.Note("next " + Key(n));
     }},
    {"NULLs given and columns never given",
     [](Seen& s) {
         const Dialect& d = s.db.GetDialect();
         // Three columns have defaults and D_N has none. D_N numbers the rows within a pass, so
         // that a stored row can be matched to the Append that made it.
         s.db.Execute("CREATE TABLE Defs (D_Id " + d.ColumnType(ftAutoInc, 0) + ", D_V " + d.ColumnType(ftInteger, 0) +
                      " DEFAULT 5, D_T " + d.ColumnType(ftString, 10) + " DEFAULT 'x', D_F " +
                      d.ColumnType(ftFloat, 0) + " DEFAULT 1.5, D_N " + d.ColumnType(ftInteger, 0) + ")");
         for (TLockType lock : {ltOptimistic, ltBatchOptimistic}) {
             Query q(&s.db);
             q.SetSQL("SELECT D_Id, D_V, D_T, D_F, D_N FROM Defs");
             q.SetLockType(lock);
             q.Open();
             // D_V is cleared while D_T and D_F are never assigned, so one insert holds both an
             // explicit NULL and columns left to their defaults.
             Append(q, {{"D_V", ""}, {"D_N", "1"}});
             Append(q, {{"D_T", ""}, {"D_F", ""}, {"D_N", "2"}});
             Append(q, {{"D_V", "9"}, {"D_T", "t"}, {"D_F", "2.25"}, {"D_N", "3"}});
             Append(q, {{"D_N", "4"}});
             // No field is assigned at all, which leaves an insert without a column list. In the
             // batch pass this covers only the Post; the write follows in UpdateBatch, where a
             // failure would stop the case.
             s.Try("insert with no column given", [&] { Append(q, {}); });
             if (lock == ltBatchOptimistic) q.UpdateBatch();
         }
         s.Rows("SELECT D_V, D_T, D_F, D_N FROM Defs ORDER BY D_Id");
         // Both passes of the loop add a row with D_N = 3, so this changes two rows.
         s.Count("UPDATE Defs SET D_V = NULL WHERE D_N = 3");
         s.Tally("SELECT COUNT(*) AS C FROM Defs WHERE D_V IS NULL");
     }},
    {"amounts up to the largest both engines hold exactly",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltBatchOptimistic);
         // Currency counts ten-thousandths in an integer. 900000000000.9999 is 9000000000009999 of
         // them, just below 2^53 (9007199254740992), up to which a double still holds every whole
         // number.
         for (const char* a : {"0", "0.0001", "-0.0001", "0.5", "1234.5678", "-99999999.9999", "900000000000.9999",
                               "-900000000000.9999", "123456789012.3456", ""})
             Append(q, {{"T_Acct", a[0] ? a : "null"}, {"T_Amount", a}});
         q.UpdateBatch();
         Params p;
         p.Add("A").SetAsCurrency(Currency::FromString("-123456789012.0001"));
         s.Note("param insert -> " + std::to_string(s.db.Execute("INSERT INTO Trades (T_Acct, T_Amount) VALUES ('p', :A)", p)));
         s.Rows("SELECT T_Acct, T_Amount FROM Trades ORDER BY T_Seq");
         // The range takes in 0.0001, 0.5 and 1234.5678, which add up to 1235.0679. The hint has
         // the sum read as currency, whatever type the engine gives it.
         s.Rows("SELECT SUM(T_Amount) AS Total FROM Trades WHERE T_Amount > 0 AND T_Amount < 10000",
                {{"Total", ftCurrency, 0, false, ""}});
         Query f(&s.db);
         f.SetSQL("SELECT T_Acct FROM Trades WHERE T_Amount = :A");
         // Finding the row by equality needs the parameter and the stored amount to have exactly
         // the same value; a difference in the last decimal would find nothing.
         f.Parameters().ParamByName("A").SetAsCurrency(Currency::FromString("900000000000.9999"));
         f.Open();
         s.Note("found by amount: " + std::to_string(f.RecordCount()));
     }},
    {"floats at their extremes",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltOptimistic);
         // The values pass through FloatText and back, so the text form is tested along with the
         // storage. 9007199254740993 is 2^53 + 1, which no double holds, so it is already
         // 9007199254740992 here; the last value is the smallest subnormal double.
         const double values[] = {0.1, 1.0 / 3, -2.5, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 1e-300, 1e300,
                                  123456789.123456789, 9007199254740993.0, 4.9406564584124654e-324};
         for (double v : values) Append(q, {{"T_Acct", Num(v)}, {"T_Price", Num(v)}});
         // NaN and the infinities are set as doubles rather than as text, so the noted outcome
         // covers the Post and not the parsing of a number.
         for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
             s.Try("storing " + Num(v), [&] {
                 q.Append();
                 q.FieldByName("T_Acct").SetAsString("not finite");
                 q.FieldByName("T_Price").SetAsFloat(v);
                 q.Post();
             });
             // A failed Post leaves the unfinished row in q; it is dropped before the next pass
             // appends another.
             q.Cancel();
         }
         Params p;
         p.Add("F").SetAsFloat(-1.0 / 7);
         s.db.Execute("INSERT INTO Trades (T_Acct, T_Price) VALUES ('param', :F)", p);
         s.Rows("SELECT T_Acct, T_Price FROM Trades ORDER BY T_Seq");
         // Of the values listed, 1e300 and DBL_MAX are above the limit. An infinity that had been
         // stored would be counted as well.
         s.Tally("SELECT COUNT(*) AS C FROM Trades WHERE T_Price > 1e299");
     }},
    {"dates with a time of day",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltBatchOptimistic);
         const TDateTime day = EncodeDate(2024, 3, 15);
         // TDateTime is a double counting days, so 1899-12-30 is its zero and the date in 1800 is
         // negative with a time fraction. The others sit at the edges of a day: midnight, one
         // second or one millisecond after it, and the last millisecond before the next.
         const TDateTime dates[] = {day,
                                    day + EncodeTime(0, 0, 1, 0),
                                    day + EncodeTime(23, 59, 59, 999),
                                    day + 1,
                                    EncodeDate(1899, 12, 30),
                                    EncodeDateTime(1800, 6, 15, 12, 0, 0, 0),
                                    EncodeDate(2100, 1, 1) + EncodeTime(0, 0, 0, 1)};
         int n = 0;
         for (TDateTime dt : dates) {
             q.Append();
             q.FieldByName("T_Acct").SetAsString("d" + std::to_string(++n));
             q.FieldByName("T_Date").SetAsDateTime(dt);
             // Both columns get the same value, so the listing shows what each column type does
             // with the time of day.
             q.FieldByName("T_Stamp").SetAsDateTime(dt);
             q.Post();
         }
         q.UpdateBatch();
         s.Rows("SELECT T_Acct, T_Date, T_Stamp FROM Trades ORDER BY T_Seq");
         // Compares a column that was given times with a day alone, so it shows whether such
         // values still equal their day.
         s.Rows("SELECT T_Acct FROM Trades WHERE T_Date = '2024-03-15' ORDER BY T_Seq");
         // The half-open range takes the whole day: d1 to d3 are in it, and d4, midnight of the
         // 16th, is not.
         s.Rows("SELECT T_Acct FROM Trades WHERE T_Date >= '2024-03-15' AND T_Date < '2024-03-16' ORDER BY T_Seq");
         Query f(&s.db);
         // The comparison is strict, so d1, exactly at midnight, is left out; d2, d3, d4 and d7
         // are later.
         f.SetSQL("SELECT T_Acct FROM Trades WHERE T_Stamp > :D ORDER BY T_Seq");
         f.Parameters().ParamByName("D").SetAsDateTime(day);
         f.Open();
         std::string found;
         for (; !f.Eof(); f.Next()) found += f.Fields(0).AsString() + " ";
         s.Note("after the day began: " + found);
     }},
    {"texts with quotes, blanks and other scripts",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltOptimistic);
         // Quotes, semicolons and comment marks would break out of a literal that was not quoted
         // properly, outer blanks show any trimming, and the other scripts need two to four bytes
         // per character in UTF-8.
         const char* texts[] = {"O'Brien", "say \"hi\"", "Zürich €", "日本語", "emoji 😀", "  padded  ", "a;b--c/*",
                                "back\\slash", "tab\tnew\nline", "'; DROP TABLE Trades; --"};
         for (const char* t : texts) Append(q, {{"T_Acct", t}, {"T_Note", t}});
         q.Append();
         q.FieldByName("T_Acct").SetAsString("empty note");
         // Set directly because the Append helper would turn an empty value into NULL.
         q.FieldByName("T_Note").SetAsString("");
         q.Post();
         s.Rows("SELECT T_Acct, T_Note FROM Trades ORDER BY T_Seq");
         Query f(&s.db);
         // Both searches use another letter case than the stored "O'Brien" and "say", so the count
         // shows whether = and LIKE treat case alike on both engines.
         f.SetSQL("SELECT T_Note FROM Trades WHERE T_Acct = :A OR T_Acct LIKE :L ORDER BY T_Seq");
         f.Parameters().ParamByName("A").SetAsString("o'brien");
         f.Parameters().ParamByName("L").SetAsString("SAY%");
         f.Open();
         s.Note("found " + std::to_string(f.RecordCount()));
         // NULL = '' is not true in SQL, so the row is found only if its note was stored as an
         // empty text.
         s.Rows("SELECT T_Acct FROM Trades WHERE T_Note = '' ORDER BY T_Seq");
     }},
    {"Booleans and bytes",
     [](Seen& s) {
         Query q(&s.db);
         OpenTrades(q, ltBatchOptimistic);
         Append(q, {{"T_Acct", "t"}, {"T_Flag", "True"}});
         Append(q, {{"T_Acct", "f"}, {"T_Flag", "False"}});
         Append(q, {{"T_Acct", "n"}});
         q.Append();
         q.FieldByName("T_Acct").SetAsString("bytes");
         // The length is given because the first byte is zero and would end a C string at once.
         // The quotes and the backslash test the escaping of byte literals.
         q.FieldByName("T_Blob").SetAsVariant(Variant::FromBytes("\x00\x01\xff'\"\\", 6));
         q.Post();
         q.UpdateBatch();
         s.Rows("SELECT T_Acct, T_Flag, T_Blob FROM Trades ORDER BY T_Seq");
         // The literal for true is the engine's own spelling, so the line is noted under a label.
         s.Rows("SELECT T_Acct FROM Trades WHERE T_Flag = " + s.db.GetDialect().BoolLiteral(true), {}, "flag true");
     }},
    {"updates and deletes by key",
     [](Seen& s) {
         // Written past any Query, so that the new table hands out the keys 1 to 4 used below.
         for (const char* a : {"A", "B", "C", "D"}) s.db.Execute(std::string("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('") + a + "', 1)");
         Query q(&s.db);
         OpenTrades(q, ltOptimistic);
         MoveToKey(q, "2");
         q.Edit();
         q.FieldByName("T_Qty").SetAsInteger(20);
         q.FieldByName("T_Note").SetAsString("edited");
         q.Post();
         MoveToKey(q, "3");
         q.Delete();
         // Deletes the row behind q's back. q still holds it, so the update and the delete that
         // follow each address a row the database no longer has.
         s.db.Execute("DELETE FROM Trades WHERE T_Seq = 4");
         MoveToKey(q, "4");
         s.Try("update of a row deleted elsewhere", [&] {
             q.Edit();
             q.FieldByName("T_Qty").SetAsInteger(40);
             q.Post();
         });
         // Leaves the edit that may still be open, so that the delete starts from the row as it
         // was loaded.
         q.Cancel();
         s.Try("delete of a row deleted elsewhere", [&] { q.Delete(); });
         s.Rows(kAllTrades);
         // A new query loads what is left, rows 1 and 2. Row 2 is then both edited and deleted
         // before the batch is sent, so the pending edit must not get in the way of the delete.
         Query b(&s.db);
         OpenTrades(b, ltBatchOptimistic);
         MoveToKey(b, "1");
         b.Edit();
         b.FieldByName("T_Qty").SetAsInteger(10);
         b.FieldByName("T_Note").Clear();
         b.Post();
         MoveToKey(b, "2");
         b.Edit();
         b.FieldByName("T_Note").Clear();
         b.Post();
         MoveToKey(b, "2");
         b.Delete();
         b.UpdateBatch();
         s.Rows(kAllTrades);
     }},
    {"row counts",
     [](Seen& s) {
         const Dialect& d = s.db.GetDialect();
         s.Count("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('A', 1), ('B', 2), ('C', 3)");
         s.Count("UPDATE Trades SET T_Qty = T_Qty + 1");
         // SQLite's own change counter keeps the number from the last INSERT, UPDATE or DELETE,
         // here 3, so a statement that changes no rows could report a stale count.
         s.Count("CREATE TABLE Other (O_Id " + d.ColumnType(ftInteger, 0) + ")", "create table");
         s.Count("UPDATE Trades SET T_Qty = 0 WHERE T_Acct = 'A'");
         s.Count("SELECT T_Acct FROM Trades");
         // Copies the quantities 0, 3 and 4, so the later delete with O_Id > 0 removes two of the
         // three rows.
         s.Count("INSERT INTO Other (O_Id) SELECT T_Qty FROM Trades");
         // PostgreSQL reports the number of rows selected for this statement, while SQLite's
         // counter does not move.
         s.Count("CREATE TABLE Copied AS SELECT T_Acct FROM Trades");
         s.Count("CREATE INDEX ix_other ON Other (O_Id)");
         s.Count("UPDATE Trades SET T_Qty = 5 WHERE T_Acct = 'none'");
         s.Count("DELETE FROM Other WHERE O_Id > 0");
         s.Count("DROP TABLE Copied");
         Query q(&s.db);
         // The parameter occurs twice and both places must get its value. With 4 the quantities 0
         // and 3 are below it, so two rows change.
         q.SetSQL("UPDATE Trades SET T_Qty = :Q WHERE T_Qty < :Q");
         q.Parameters().ParamByName("Q").SetAsInteger(4);
         s.Note("ExecSQL -> " + std::to_string(q.ExecSQL()));
     }},
    {"batch writes outside and inside a caller's transaction",
     [](Seen& s) {
         // The unique index is what makes the second "A" near the end of the case fail.
         s.db.Execute("CREATE UNIQUE INDEX ux_acct ON Trades (T_Acct)");
         s.db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('A', 1)");
         s.db.Execute("INSERT INTO Trades (T_Acct, T_Qty) VALUES ('B', 2)");
         Query q(&s.db);
         OpenTrades(q, ltBatchOptimistic);
         Append(q, {{"T_Acct", "C"}, {"T_Qty", "3"}});
         MoveToKey(q, "1");
         q.Edit();
         q.FieldByName("T_Qty").SetAsInteger(10);
         q.Post();
         q.UpdateBatch();
         // The comma operator moves to the last row, C, before its key is read. The database made
         // that key during UpdateBatch, so q knows it only if it was read back.
         s.Note("key read back " + (q.Last(), Key(q)));
         s.Rows(kAllTrades);

         s.db.BeginTrans();
         Append(q, {{"T_Acct", "D"}, {"T_Qty", "4"}});
         // The caller owns this transaction, so the batch has to write inside it and leave the
         // commit to the caller.
         q.UpdateBatch();
         s.db.CommitTrans();
         s.Rows(kAllTrades);

         // keys drawn in a rolled-back transaction are not compared: a PostgreSQL sequence
         // does not roll back, SQLite's does
         s.db.BeginTrans();
         Append(q, {{"T_Acct", "E"}});
         MoveToKey(q, "2");
         q.Delete();
         q.UpdateBatch();
         s.db.RollbackTrans();
         // Both the new row E and the delete of row 2 must be gone. The rows are ordered by
         // account and the key is left out, since later keys may differ.
         s.Rows("SELECT T_Acct, T_Qty FROM Trades ORDER BY T_Acct");

         // a failed batch inside the transaction is undone alone; the transaction goes on
         Query r(&s.db);
         OpenTrades(r, ltBatchOptimistic);
         s.db.BeginTrans();
         // Made before the batch in the same transaction, so it must outlast the batch's failure:
         // B ends with 0.
         s.db.Execute("UPDATE Trades SET T_Qty = 0 WHERE T_Acct = 'B'");
         MoveToKey(r, "1");
         r.Edit();
         r.FieldByName("T_Qty").SetAsInteger(11);
         r.Post();
         // The duplicate comes after the edit of row 1 to 11, so undoing the batch has to take
         // that edit back too: A stays at 10.
         Append(r, {{"T_Acct", "A"}});
         s.Try("batch with a duplicate", [&] { r.UpdateBatch(); });
         // PostgreSQL refuses further statements after an error until the transaction is rolled
         // back, at least to a savepoint, so staying in it and committing takes more than catching
         // the exception.
         s.Note(std::string("still in the transaction: ") + (s.db.InTransaction() ? "yes" : "no"));
         s.db.CommitTrans();
         s.Note(std::string("pending: ") + (r.HasPendingChanges() ? "yes" : "no"));
         s.Rows("SELECT T_Acct, T_Qty FROM Trades ORDER BY T_Acct");
     }},
    {"key words and quoted names",
     [](Seen& s) {
         const Dialect& d = s.db.GetDialect();
         // The blank forces quotes around the table name. The column names mix key words, a name
         // with a blank and the plain W_Id, so quoted and unquoted names meet in the same
         // statements.
         const std::string t = d.Identifier("Order Items");
         s.db.Execute("CREATE TABLE " + t + " (W_Id " + d.ColumnType(ftAutoInc, 0) + ", " + d.Identifier("order") + " " +
                      d.ColumnType(ftInteger, 0) + ", " + d.Identifier("user") + " " + d.ColumnType(ftString, 10) +
                      ", " + d.Identifier("select") + " " + d.ColumnType(ftDate, 0) + ", " + d.Identifier("Unit Price") +
                      " " + d.ColumnType(ftCurrency, 0) + ")");
         std::string described;
         // DescribeTable takes the bare name, not the quoted spelling. The column names are
         // lowered before noting because PostgreSQL folds unquoted names such as W_Id to lower
         // case and SQLite keeps them.
         for (const dbi::TableColumn& c : s.db.Session()->Live().DescribeTable("Order Items"))
             described += LowerCase(c.name) + ":" + std::to_string(static_cast<int>(dbi::CellKindOf(c.type))) + ":" +
                          std::to_string(c.key_position) + (c.identity ? "i " : " ");
         s.Note("described " + described);
         const std::string select = "SELECT W_Id, " + d.Identifier("order") + ", " + d.Identifier("user") + ", " +
                                    d.Identifier("select") + ", " + d.Identifier("Unit Price") + " FROM " + t +
                                    " ORDER BY W_Id";
         // Both passes use the same table, so the second loads the two rows the first left and its
         // First and Next reach those. The explicit keys 20 and 40 differ so that the passes do
         // not collide.
         for (TLockType lock : {ltOptimistic, ltBatchOptimistic}) {
             Query q(&s.db);
             q.SetSQL(select);
             q.SetLockType(lock);
             q.Open();
             Append(q, {{"order", "1"}, {"user", "u1"}, {"select", "2024-01-02"}, {"Unit Price", "1.25"}});
             Append(q, {{"W_Id", lock == ltOptimistic ? "20" : "40"}, {"order", "2"}, {"user", "u2"}});
             Append(q, {{"order", "3"}});
             q.First();
             q.Edit();
             q.FieldByName("user").SetAsString("changed");
             q.Post();
             q.Next();
             q.Delete();
             if (lock == ltBatchOptimistic) q.UpdateBatch();
             std::string names;
             // Noted without lowering, unlike the description above, so the spelling of W_Id must
             // agree here as well.
             for (const std::string& n : q.FieldNames()) names += n + " ";
             s.Note("fields " + names);
         }
         s.Rows(select, {}, "the rows");
     }},
};

TEST(EnginesAgree, EveryCaseGivesTheSameResultOnBoth) {
    std::string why;
    {
        ConnectionParams probe;
        // Nothing can be compared with one engine alone, so this is settled before the first case
        // runs.
        if (!testdb::PostgresParams(probe, why)) QV_WITHOUT_POSTGRES(why);
    }
    for (const Case& c : kCases) {
        std::string seen[2];
        for (DbBackend b : {DbBackend::SQLite, DbBackend::PostgreSQL}) {
            // A new database per case and engine keeps tables, indexes and used key numbers from
            // reaching the next run.
            testdb::TestDatabase t;
            ASSERT_TRUE(t.Open(b, why)) << why;
            testdb::CreateTrades(t.db);
            Seen s(t.db);
            try {
                c.run(s);
            } catch (const std::exception& e) {
                // The exception becomes part of the text, behind what was noted before it, so a
                // case that stops on one engine only shows up as a difference.
                s.Note(std::string("stopped by: ") + e.what());
            }
            seen[b == DbBackend::SQLite ? 0 : 1] = s.Text();
        }
        EXPECT_EQ(seen[0], seen[1]) << c.name << "\n--- SQLite:\n" << seen[0] << "--- PostgreSQL:\n" << seen[1];
        // Catches a case that stops with the same words on both engines, which the comparison
        // would accept. Looking at one text is enough, since a stop on the other engine alone
        // already makes them unequal.
        EXPECT_EQ(seen[0].find("stopped by"), std::string::npos) << c.name << ":\n" << seen[0];
    }
}

}  // namespace
}  // namespace qv
