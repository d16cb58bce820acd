/*
 * Runs the job callback against real databases and checks both what it stores and what it tells
 * the job's sink. The fixture shares its own connection with the callback and collects the
 * progress lines; a test creates its tables, seeds rows by plain SQL, makes the call and then
 * reads the tables back through separate queries. The tests marked TEST_P run once per backend,
 * while the one for an unreachable database stands outside the fixture. The clock and the server
 * settings are global to the process, so a test that replaces them has to put them back.
 */
#include "schema/io_ClBk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TableScripts.h"
#include "schema/io_Decl.h"

namespace qv {
namespace {

using DCA = TDataConflictActionType;

// The same day as the '2024-03-15' that the tests seed as text. The look-up by symbol and date
// finds the seeded row only while the two agree.
const TDateTime kDay = EncodeDate(2024, 3, 15);
constexpr const char* kPrices = "SecList_PriceHistory";

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// rfind with position 0 can match only at the start, which makes it a prefix test. It serves for
// lines that end in a database error text, a statement or an elapsed time.
bool HasStart(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// A price-history record: symbol (2), date (3), close (9).
std::unique_ptr<TIODataItem> Price(const std::string& symbol, TDateTime date, double close, bool withDate = true) {
    // Without the date the item has no datum for field 3 at all, which is a different case from a
    // datum that carries a Null or an error code.
    auto item = std::make_unique<TIODataItem>();
    item->Add(2, Variant(symbol), ftString);
    if (withDate) item->Add(3, Variant::FromDate(date), ftDate);
    item->Add(9, Variant(close), ftFloat);
    return item;
}

// The items are owned by unique_ptr and cannot be copied out of an initializer list, so the list
// is filled by a move.
TIODataList ListOf(std::unique_ptr<TIODataItem> item) {
    TIODataList list;
    list.push_back(std::move(item));
    return list;
}

// The test parameter is the backend. The connection db comes from DbTest, and the callback under
// test works on that same connection, so the tests see its uncommitted work as well.
class IoClBkTest : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The base set-up may skip the test or fail, for instance without a usable database; no
        // callback is made on the connection then.
        if (IsSkipped() || HasFailure()) return;
        cb = std::make_unique<TIOCallBackType>(
            nullptr, [this](TObject*, const std::string& text) { lines.push_back(text); }, nullptr, &db);
    }
    // The callback keeps a plain pointer to db and has queries on it, so it must go before the
    // base class takes the connection down.
    void TearDown() override {
        cb.reset();
        DbTest::TearDown();
    }

    // The script text depends on the backend, hence GetParam.
    void MakeTables(std::initializer_list<const char*> tables) {
        for (const char* t : tables) db.ExecuteScript(TableScriptText(t, GetParam()));
    }
    // The texts are put into the statement as they are, so a caller doubles a quote itself:
    // "O''NEIL" stores O'NEIL. The boolean is written in the backend's own literal.
    void SeedPrice(const std::string& symbol, const std::string& date, double close, bool temp = false) {
        db.Execute(std::string("Insert into SecList_PriceHistory (SPH_Symbol, SPH_Date, SPH_Close, SPH_TempRecord) "
                               "values ('") +
                   symbol + "', '" + date + "', " + std::to_string(close) + ", " + db.GetDialect().BoolLiteral(temp) + ")");
    }
    // The first column of every row of the statement, as text.
    std::vector<std::string> Column(const std::string& sql) {
        // Reads through a query of its own, leaving the callback's data sets out of the check.
        Query q(&db);
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
        return out;
    }
    // Sorted by the close, so the expected lists are written in ascending order and do not depend
    // on the order in which rows are stored.
    std::vector<double> Closes(const std::string& symbol) {
        Query q(&db);
        q.SetSQL("Select SPH_Close from SecList_PriceHistory where SPH_Symbol = '" + symbol +
                 "' order by SPH_Close");
        q.Open();
        std::vector<double> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsFloat());
        return out;
    }
    std::int64_t Rows(const std::string& table) {
        Query q(&db);
        q.SetSQL("Select Count(*) from " + table);
        q.Open();
        return q.Fields(0).AsLargeInt();
    }

    // Filled by the sink given to cb and growing over the whole test; a test that checks exact
    // lines after earlier calls clears it first.
    std::vector<std::string> lines;
    std::unique_ptr<TIOCallBackType> cb;
};

// ---- the callback itself

TEST_P(IoClBkTest, SharedConnectionIsUsedAndLeftOpen) {
    EXPECT_EQ(cb->GetDBHandle(), &db);
    EXPECT_TRUE(cb->SharedDB);
    // Destroying the callback must not close a connection it was lent. The create statement after
    // it shows that the connection still works, beyond merely reporting itself as connected.
    cb.reset();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.Execute("Create table T1 (A integer)"), 0);
}

TEST_P(IoClBkTest, ProgressReachesTheSinkWithTheJobsStatusHolder) {
    // The holder is passed as the first constructor argument and has to arrive at the sink as the
    // same pointer; the callback also writes the log level and the line's key into it.
    TClbkAppLogInfoType info;
    std::vector<std::pair<TObject*, std::string>> got;
    TIOCallBackType withInfo(
        &info, [&](TObject* h, const std::string& t) { got.emplace_back(h, t); }, [] { return true; }, &db);
    EXPECT_TRUE(withInfo.Progress("Step one"));
    EXPECT_EQ(info.JobLogLevel, 1);
    withInfo.ProcStatusProgress("Accounts", "12 done");
    EXPECT_EQ(info.AIdent, "Accounts");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(static_cast<TObject*>(&info), std::string("Step one")));
    EXPECT_EQ(got[1].second, "12 done");
    // The answer comes from the terminate function, which returns true here. The fixture's
    // callback was given none and therefore reports false.
    EXPECT_TRUE(withInfo.GetTerminated());
    EXPECT_FALSE(cb->GetTerminated());
}

TEST_P(IoClBkTest, ExecSQLReportsADatabaseErrorAndGoesOn) {
    // The failing call sleeps through the clock, so the fake one saves the wait and lets the test
    // check the 2 ms. The real clock is put back before the checks, so that it is restored
    // whatever they find.
    auto clock = std::make_shared<FakeClock>();
    SetClock(clock);
    // Starts at -1 so that the 0 expected after the failure shows that the call sets the count
    // itself.
    std::int64_t affected = -1;
    std::string err;
    EXPECT_FALSE(cb->ExecSQLOnQuorvelDB("Delete from NoSuchTable", affected, err));
    SetClock(nullptr);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(affected, 0);
    EXPECT_TRUE(Has(lines, err + " on Delete from NoSuchTable"));
    EXPECT_EQ(clock->TotalSleptMs(), 2);

    // A statement that succeeds on the same callback shows that the earlier error left the
    // connection usable.
    MakeTables({kPrices});
    SeedPrice("IBM", "2024-03-15", 1);
    SeedPrice("IBM", "2024-03-16", 2);
    EXPECT_TRUE(cb->ExecSQLOnQuorvelDB("Update SecList_PriceHistory set SPH_Close = 3", affected, err));
    EXPECT_EQ(affected, 2);
}

TEST_P(IoClBkTest, ExecSQLBindsParametersAndLogsNoValue) {
    MakeTables({kPrices});
    SeedPrice("SYMA", "2024-03-15", 1);
    SeedPrice("ACME", "2024-03-15", 1);
    const std::string sql = "Update SecList_PriceHistory set SPH_Close = :Close where SPH_Symbol = :Symbol";
    std::int64_t affected = -1;
    std::string err;
    // The first symbol would match all rows if it were pasted into the statement. Bound as a value
    // it is compared as text and changes 0 rows, while SYMA changes 1; ACME keeps its close of 1.
    for (const auto& [symbol, rows] : {std::pair{"x' OR '1'='1", 0}, std::pair{"SYMA", 1}}) {
        Params p;
        p.Add("Close").SetAsFloat(7);
        p.Add("Symbol").SetAsString(symbol);
        EXPECT_TRUE(cb->ExecSQLOnQuorvelDB(sql, p, affected, err)) << err;
        EXPECT_EQ(affected, rows) << symbol;
    }
    EXPECT_EQ(Closes("ACME"), std::vector<double>{1});
    EXPECT_EQ(Closes("SYMA"), std::vector<double>{7});

    // A failure is logged with the statement as written, the values left out.
    auto clock = std::make_shared<FakeClock>();
    SetClock(clock);
    Params secret;
    // A text that occurs nowhere else in the test, so finding it in a collected line could only
    // mean that the parameter's value was logged.
    secret.Add("Symbol").SetAsString("BOLT-private");
    EXPECT_FALSE(cb->ExecSQLOnQuorvelDB("Delete from NoSuchTable where X = :Symbol", secret, affected, err));
    SetClock(nullptr);
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(Has(lines, err + " on Delete from NoSuchTable where X = :Symbol"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("BOLT-private") != std::string::npos; }));
}

// Needs no backend: the settings point at an empty folder, so opening the product database fails.
// The constructor has to throw, and the sink must have received the same text exactly once.
TEST(IoClBk, UnreachableDatabaseGivesNoCallback) {
    test::TempFolder folder;
    // The constructor reads the global settings because no connection is passed, so they are
    // created beforehand and freed after the try block, where the expected exception has already
    // been caught.
    CreateServerSettings();
    TheServerSettings().SetInstallationDir(folder.Dir());  // holds no database
    std::vector<std::string> got;
    try {
        TIOCallBackType cb(nullptr, [&](TObject*, const std::string& t) { got.push_back(t); }, nullptr);
        ADD_FAILURE() << "a callback was made";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "E:1; Could Not connect to Quorvel/net Database. Cannot continue.");
    }
    FreeServerSettings();
    EXPECT_EQ(got, std::vector<std::string>{"E:1; Could Not connect to Quorvel/net Database. Cannot continue."});
}

// ---- inserts with a conflict rule

struct InsertCase {
    const char* name;
    DCA action;
    std::vector<double> stored;  // closes of the stored IBM rows of the day
    bool itemHasDate;
    // In ascending order, as Closes returns them.
    std::vector<double> after;   // closes of the IBM rows afterwards
    // Expected in the closing line of the run. A failed record also lowers the "updated" count, a
    // skipped one does not.
    int failed;
    int skipped;
    const char* line;            // the start of a line the run reports, or ""
};

// The item is IBM on kDay with a close of 7, and the stored rows have 3, so the result shows which
// of them won: {7} edited, {3} left alone, {3, 7} inserted beside. In the last case the item lacks
// the date; the look-up asks for a NULL date, the dated row does not match, and a second row is
// inserted.
const InsertCase kInsertCases[] = {
    {"NoMatchInserts", DCA::dcOverWrite, {}, true, {7}, 0, 0, ""},
    {"OverWriteEdits", DCA::dcOverWrite, {3}, true, {7}, 0, 0, ""},
    {"SkipLeavesTheRowAndCountsAsUpdated", DCA::dcSkip, {3}, true, {3}, 0, 1, ""},
    {"TwoMatchesDeleteTheExtraAndWriteNothing", DCA::dcOverWrite, {3, 3}, true, {3}, 0, 1,
     "2 Matching records found, removing extra records.."},
    {"IgnoreInsertsWithoutLooking", DCA::dcIgnore, {3}, true, {3, 7}, 0, 0, ""},
    {"PromptFails", DCA::dcPrompt, {3}, true, {3}, 1, 0,
     "Error Posting record - Values : A stored record matches and conflict action DCA=3 does not write over it.\r\n"
     "SPH_Symbol = IBM ; SPH_Date = "},
    {"FixupFails", DCA::dcFixup, {3}, true, {3}, 1, 0,
     "Error Posting record - Values : A stored record matches and conflict action DCA=4 does not write over it."},
    {"KeyWithoutDatumInsertsANewRow", DCA::dcOverWrite, {3}, false, {3, 7}, 0, 0,
     "No value for the key field(s) SPH_Date in Record No: 0 for table SecList_PriceHistory. It is inserted as a "
     "new record."},
};

TEST_P(IoClBkTest, InsertNewWithConflictActionFollowsTheRule) {
    MakeTables({kPrices});
    for (const InsertCase& c : kInsertCases)
        for (bool perPostTrans : {false, true}) {
            // Names the case and the transaction mode in a failure message, since both loops share
            // the same checks.
            SCOPED_TRACE(std::string(c.name) + (perPostTrans ? " with a transaction per post" : ""));
            // Each run starts with only its own rows and lines, so neither the case before nor the
            // other transaction mode can influence it.
            db.Execute("Delete from SecList_PriceHistory");
            lines.clear();
            for (double close : c.stored) SeedPrice("IBM", "2024-03-15", close);
            SeedPrice("MSFT", "2024-03-15", 5);  // another key: never touched

            EXPECT_TRUE(cb->InsertNewWithConflictAction(ListOf(Price("IBM", kDay, 7, c.itemHasDate)), 23, c.action,
                                                        perPostTrans));
            EXPECT_EQ(Closes("IBM"), c.after);
            EXPECT_EQ(Closes("MSFT"), std::vector<double>{5});
            // Three lines are the least a run gives: the opening one, the updated count and the
            // skipped and failed counts. This is an ASSERT because front and back are read next.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines.front(), "Updating Database for Table Type : SecList_PriceHistory for 1 Records (DCA=" +
                                         std::to_string(static_cast<int>(c.action)) + ").....");
            EXPECT_TRUE(HasStart(lines, std::to_string(1 - c.failed) +
                                            " Records out of 1 updated for Table :SecList_PriceHistory in "));
            EXPECT_EQ(lines.back(), std::to_string(c.skipped) + " Records skipped and " + std::to_string(c.failed) +
                                        " failed for Table :SecList_PriceHistory");
            // Compares both ways: an error line has to be there when a failure is expected and
            // must be absent when none is.
            EXPECT_EQ(HasStart(lines, "Error Posting record - Values : "), c.failed > 0);
            if (*c.line) {
                EXPECT_TRUE(HasStart(lines, c.line));
            }
            // Holds for the failing cases too: a transaction opened for a post must not outlive
            // the record.
            EXPECT_FALSE(db.InTransaction());
        }
}

TEST_P(IoClBkTest, InsertWritesByFieldIdAndReportsIgnoredFields) {
    MakeTables({kPrices, "Account_TranBlotter"});
    // Three items in one run: a good one with a field that could not be converted, one whose
    // symbol has no value, and one without fields. Only the last is skipped; the other two are
    // stored without the fields in question.
    TIODataList items;
    items.push_back(Price("IBM", kDay, 7));
    items.back()->Add(5, Variant::Null(), ftString, 2);  // data source: not convertible
    auto noSymbol = std::make_unique<TIODataItem>();
    noSymbol->Add(3, Variant::FromDate(kDay), ftDate);
    noSymbol->Add(2, Variant::Null(), ftString, 1);  // a unique field without a value
    noSymbol->Add(9, Variant(8.0), ftFloat);
    items.push_back(std::move(noSymbol));
    items.push_back(std::make_unique<TIODataItem>());  // no fields at all
    ASSERT_TRUE(cb->InsertNewWithConflictAction(items, 23, DCA::dcOverWrite, false));

    // The item carries only field 9, so a 7 in SPH_Close8 proves the second write made for record
    // type 23.
    EXPECT_EQ(Column("Select SPH_Close8 from SecList_PriceHistory where SPH_Symbol = 'IBM'"),
              std::vector<std::string>{"7"});
    // The symbol came with error code 1 and was not written, so the row is stored with a NULL
    // symbol and can be found only that way.
    EXPECT_EQ(Column("Select SPH_Close from SecList_PriceHistory where SPH_Symbol is null"),
              std::vector<std::string>{"8"});
    EXPECT_TRUE(Has(lines, "Bad Data received. Ignoring field : SPH_DataSource"));
    EXPECT_TRUE(Has(lines, "Null Data Received. Ignoring field : SPH_Symbol"));
    // The record number is the zero-based index, 2 for the third item. The text is compared whole,
    // so "2in" stands without a space just as the callback builds it.
    EXPECT_TRUE(Has(lines, "Error - No Fields to update in for Record No: 2in table SecList_PriceHistory. Continuing "
                           "with next record."));
    EXPECT_EQ(lines.back(), "1 Records skipped and 0 failed for Table :SecList_PriceHistory");

    // The blotter's unique field is its sequence: a missing one is no news.
    lines.clear();
    // Field 1 has error code 1, like the symbol above, but its name marks it as a sequence. The
    // row is stored, and no line about the missing value may appear.
    auto trade = std::make_unique<TIODataItem>();
    trade->Add(1, Variant::Null(), ftInteger, 1);
    trade->Add(2, Variant("REP1"), ftString);
    ASSERT_TRUE(cb->InsertNewWithConflictAction(ListOf(std::move(trade)), 4, DCA::dcOverWrite, false));
    EXPECT_FALSE(HasStart(lines, "Null Data Received."));
    EXPECT_TRUE(HasStart(lines, "1 Records out of 1 updated for Table :Account_TranBlotter in "));
    EXPECT_EQ(Rows("Account_TranBlotter"), 1);

    lines.clear();
    // An empty list is the false case: the run stops before its opening line, leaving this message
    // as the only one.
    EXPECT_FALSE(cb->InsertNewWithConflictAction(TIODataList{}, 23, DCA::dcOverWrite, false));
    EXPECT_EQ(lines, std::vector<std::string>{"No records to update in table : SecList_PriceHistory."});
}

TEST_P(IoClBkTest, FailedPostInItsTransactionIsRolledBackAndTheRunGoesOn) {
    MakeTables({kPrices});
    SeedPrice("IBM", "2024-03-15", 3);
    TIODataList items;
    items.push_back(Price("IBM", kDay, 7));
    // The table is new, so the seeded row has sequence 1, and giving the same number to the new
    // row breaks the key.
    items.back()->Add(1, Variant(1), ftInteger);  // the stored row's sequence: the insert fails
    items.push_back(Price("MSFT", kDay, 9));
    // dcIgnore makes no look-up, so the clash comes up only in the post, inside its transaction.
    // The call still returns true, the stored close stays 3, and the second item is stored.
    ASSERT_TRUE(cb->InsertNewWithConflictAction(items, 23, DCA::dcIgnore, true));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Closes("IBM"), std::vector<double>{3});
    EXPECT_EQ(Closes("MSFT"), std::vector<double>{9});
    EXPECT_TRUE(HasStart(lines, "1 Records out of 2 updated for Table :SecList_PriceHistory in "));
    EXPECT_TRUE(Has(lines, "0 Records skipped and 1 failed for Table :SecList_PriceHistory"));
}

TEST_P(IoClBkTest, InsertReportsEveryHundredthRecordAndTheElapsedTime) {
    MakeTables({kPrices});
    auto clock = std::make_shared<FakeClock>();
    SetClock(clock);
    TIODataList items;
    // The symbols S0 to S99 differ, so each item is inserted as a new row and the count of 100 can
    // be checked.
    for (int i = 0; i < 100; ++i) items.push_back(Price("S" + std::to_string(i), kDay, i));
    // Has its own sink, because the clock must be moved from inside the run.
    TIOCallBackType timed(
        nullptr,
        [&](TObject*, const std::string& t) {
            lines.push_back(t);
            // The fake clock is moved once, while the run reports its hundredth record. 3,723,045
            // ms is 3,600,000 + 120,000 + 3,000 + 45, so the summary has to read 01:02:03:045.
            if (t == "Record #100") clock->Advance(std::chrono::milliseconds(3'723'045));
        },
        nullptr, &db);
    const bool ok = timed.InsertNewWithConflictAction(items, 23, DCA::dcOverWrite, false);
    SetClock(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Rows(kPrices), 100);
    EXPECT_TRUE(Has(lines, "Record #100"));
    EXPECT_FALSE(Has(lines, "Record #99"));
    EXPECT_TRUE(Has(lines, "100 Records out of 100 updated for Table :SecList_PriceHistory in 01:02:03:045"));
}

// ---- deletes

TEST_P(IoClBkTest, ClearRecsDeletesByTypedValues) {
    // The table is refilled for each case with three rows that differ in symbol and close and lie
    // on two days. What is left shows which rows the typed condition matched.
    MakeTables({kPrices});
    struct Case {
        const char* name;
        const char* field;
        TFieldType type;
        const char* comparator;
        std::string value;
        std::vector<std::string> left;  // symbols left, sorted
    };
    // Values are given as plain text and typed by the condition: "ibm" finds IBM, so letter case
    // does not matter; the date is the day number of kDay; the float "1.5" deletes the closes 2
    // and 3. A quote in a value needs no doubling, and the value with OR in it matches no row.
    const Case cases[] = {
        {"Text", "SPH_Symbol", ftString, "=", "ibm", {"MSFT", "O'NEIL"}},
        {"Date", "SPH_Date", ftDate, "=", std::to_string(static_cast<int>(kDay)), {"MSFT", "O'NEIL"}},
        {"Float", "SPH_Close", ftFloat, ">", "1.5", {"IBM"}},
        {"Quote", "SPH_Symbol", ftString, "=", "O'NEIL", {"IBM", "MSFT"}},
        {"InjectionMatchesLiterally", "SPH_Symbol", ftString, "=", "x' OR '1'='1", {"IBM", "MSFT", "O'NEIL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("Delete from SecList_PriceHistory");
        SeedPrice("IBM", "2024-03-15", 1);
        SeedPrice("MSFT", "2024-03-16", 2);
        // Doubled because SeedPrice pastes the symbol into its statement; the stored text is
        // O'NEIL.
        SeedPrice("O''NEIL", "2024-03-16", 3);
        TObjectList where;
        where.Add(std::make_unique<TWhereFldListObj>(c.field, c.type, c.comparator, c.value));
        EXPECT_TRUE(cb->ClearRecsForFldValues(23, &where));
        EXPECT_EQ(Column("Select SPH_Symbol from SecList_PriceHistory order by SPH_Symbol"), c.left);
        EXPECT_FALSE(db.InTransaction());
    }

    lines.clear();
    // The delete fails on an unknown column and must leave one report and no open transaction. The
    // three rows counted below are those of the last case, which deleted none.
    TObjectList bad;
    bad.Add(std::make_unique<TWhereFldListObj>("SPH_NoSuchColumn", ftInteger, "=", "1"));
    EXPECT_FALSE(cb->ClearRecsForFldValues(23, &bad));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error - Could not delete records from table : SecList_PriceHistory. ", 0), 0u);
    EXPECT_EQ(Rows(kPrices), 3);
    EXPECT_FALSE(db.InTransaction());
}

TEST_P(IoClBkTest, RemoveTmpRecsLeavesTheOtherRows) {
    MakeTables({kPrices});
    SeedPrice("IBM", "2024-03-15", 1, true);
    SeedPrice("MSFT", "2024-03-15", 2, false);
    // The temporary flag is the only condition, so of two rows of the same day just the flagged
    // IBM row goes.
    EXPECT_TRUE(cb->RemoveTmpRecsForRecType(23));
    EXPECT_EQ(Column("Select SPH_Symbol from SecList_PriceHistory"), std::vector<std::string>{"MSFT"});
    // Without the table the delete fails; that is reported, the answer stays true.
    EXPECT_TRUE(cb->RemoveTmpRecsForRecType(12));
    EXPECT_TRUE(HasStart(lines, "Error - Could not delete records from table : Portfolio_Transactions. "));
}

// A delete that fails inside the caller's transaction undoes only itself (PostgreSQL would otherwise
// refuse every later statement of that transaction).
TEST_P(IoClBkTest, FailedDeleteInsideTheCallersTransactionLeavesItUsable) {
    MakeTables({kPrices});
    // The transaction belongs to the test. The failing calls below run inside it and may undo only
    // their own work.
    db.BeginTrans();
    SeedPrice("IBM", "2024-03-15", 1);
    EXPECT_TRUE(cb->RemoveTmpRecsForRecType(12));  // no such table: reported
    EXPECT_TRUE(HasStart(lines, "Error - Could not delete records from table : Portfolio_Transactions. "));
    // The price table is the only one made here and is record type 23, so the purge fails on an
    // earlier type and the seeded IBM row is still there.
    EXPECT_FALSE(cb->PurgeEntireDB());
    ASSERT_TRUE(db.InTransaction());
    // The further insert and the commit are the real proof: both would fail or lose the IBM row if
    // the errors had spoiled the outer transaction.
    SeedPrice("MSFT", "2024-03-16", 2);
    db.CommitTrans();
    EXPECT_EQ(Column("Select SPH_Symbol from SecList_PriceHistory order by SPH_Symbol"),
              (std::vector<std::string>{"IBM", "MSFT"}));
}

TEST_P(IoClBkTest, PurgeStopsAtTheFirstTableThatFails) {
    // The purge goes through all 30 tables, so the successful run needs them all to exist.
    CreateMissingTables(db);
    // Puts a row into tables that lie before, at and after the points of failure, so that the
    // checks can tell how far a purge came.
    auto fill = [&] {
        db.Execute("Insert into Client_Details (CDT_TaxIdentifier) values ('T1')");
        db.Execute("Insert into Account_Details (ADT_ClientAccountNumber) values ('A1')");
        db.Execute("Insert into SecList_FixedData (SLF_Symbol) values ('IBM')");
        SeedPrice("IBM", "2024-03-15", 1);
    };
    fill();
    ASSERT_TRUE(cb->PurgeEntireDB());
    for (const char* t : {"Client_Details", "Account_Details", "SecList_FixedData", kPrices}) EXPECT_EQ(Rows(t), 0) << t;

    struct Case {
        const char* name;
        const char* breakIt;
        const char* failingTable;
    };
    // The order of the cases matters: the table dropped in the first stays missing in the second,
    // which must therefore fail earlier, at Account_Details.
    const Case cases[] = {
        {"MissingTable", "Drop table Account_Reconcile", "Account_Reconcile"},
        // a scheduled report still names the account
        {"ReferencedRow", "Insert into General_SchedReportAccts (SRA_SchedRepSequence, SRA_ClientAccountNumber) "
                          "values (1, 'A1')",
         "Account_Details"},
    };
    // Added after the successful purge, which would otherwise have run over it. The second case's
    // account row names schedule 1 as the one it belongs to.
    db.Execute("Insert into General_ReportScheduling (RSR_ReportOrGroupFileName) values ('set1')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        db.Execute(c.breakIt);
        lines.clear();
        EXPECT_FALSE(cb->PurgeEntireDB());
        // Client_Details comes before both points of failure and stays emptied, because its
        // transaction was already committed. The two tables checked next come later and keep their
        // row.
        EXPECT_EQ(Rows("Client_Details"), 0);
        EXPECT_EQ(Rows("SecList_FixedData"), 1);
        EXPECT_EQ(Rows(kPrices), 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(std::string("Error - Could not purge table : ") + c.failingTable + ". ", 0), 0u);
        EXPECT_FALSE(db.InTransaction());
        // The rows that name an account go first; otherwise the delete from Account_Details below
        // would fail as the purge did.
        db.Execute("Delete from General_SchedReportAccts");
        for (const char* t : {"Account_Details", "SecList_FixedData", kPrices}) db.Execute(std::string("Delete from ") + t);
    }
}

// ---- lists and loads

TEST_P(IoClBkTest, TaxIdListIsTheRepsClientsWhenARepIsGiven) {
    MakeTables({"Client_Details", "Account_Details"});
    StringList ids;
    // An empty table gives false and leaves ids empty, which matters because the same list is
    // filled again further down.
    EXPECT_FALSE(cb->BuildTaxIdListFromDB(ids, ""));
    db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId) values ('T1', 'REP1')");
    db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId) values ('T2', 'REP2')");
    // The blank id must not show up in any result, although its row belongs to REP1. The row for
    // 'rep1' must show up under "REP1", as letter case does not count.
    db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId) values ('  ', 'REP1')");
    db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId) values ('T3', 'rep1')");
    struct Case {
        const char* rep;
        bool found;
        std::vector<std::string> ids;  // sorted
    };
    const Case cases[] = {
        {"", true, {"T1", "T2", "T3"}},
        {"REP1", true, {"T1", "T3"}},
        {"x' OR '1'='1", false, {}},
        {"NOBODY", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rep);
        StringList got;
        EXPECT_EQ(cb->BuildTaxIdListFromDB(got, c.rep), c.found);
        // The select has no order, so the result is sorted before it is compared.
        got.Sort();
        EXPECT_EQ(got.ToVector(), c.ids);
    }

    db.Execute("Insert into Account_Details (ADT_ClientAccountNumber, ADT_TaxIdentifier) values ('A1', 'T1')");
    db.Execute("Insert into Account_Details (ADT_ClientAccountNumber, ADT_TaxIdentifier) values ('A2', 'T2')");
    db.Execute("Insert into Account_Details (ADT_ClientAccountNumber, ADT_TaxIdentifier) values ('A3', 't3')");
    StringList accts;
    // Stays when the call is refused for lack of tax ids and is gone once a real call has cleared
    // the list.
    accts.Add("old");
    EXPECT_FALSE(cb->BuildAcctNumListFromDB(accts, StringList()));
    EXPECT_EQ(accts.Count(), 1);
    // Yields T1 and T3. The account search then finds A1 and also A3, whose tax id is stored as
    // 't3'.
    cb->BuildTaxIdListFromDB(ids, "rep1");
    EXPECT_TRUE(cb->BuildAcctNumListFromDB(accts, ids));
    accts.Sort();
    EXPECT_EQ(accts.ToVector(), (std::vector<std::string>{"A1", "A3"}));
}

TEST_P(IoClBkTest, LoadRecsGivesQuotedLinesAndItsMessages) {
    MakeTables({kPrices});
    SeedPrice("O''NEIL", "2024-03-15", 1.5);
    SeedPrice("IBM", "2024-03-15", 2);
    StringList fields;
    fields.Add("SPH_Symbol");
    fields.Add("SPH_Close");
    StringList result;
    // An old entry that the first load has to remove; the exact comparison after it would show it
    // otherwise.
    result.Add("stale");

    // The value is given with a plain quote and in lower case and still finds the row. The result
    // line has the quote doubled again, since each column is written as a quoted text.
    EXPECT_TRUE(cb->LoadRecsForFldValue(23, "SPH_Symbol", "o'neil", &fields, &result, true));
    EXPECT_EQ(result.ToVector(), std::vector<std::string>{"'O''NEIL','1.5'"});
    // Without a field name there is no condition, so both rows come back.
    EXPECT_TRUE(cb->LoadRecsForFldValue(23, "", "", &fields, &result, true));
    EXPECT_EQ(result.Count(), 2);
    EXPECT_TRUE(lines.empty());

    // Each case is a call that returns false; they differ in the reason and in the line reported
    // for it.
    struct Case {
        const char* name;
        const char* whereField;
        const char* value;
        const StringList* select;
        StringList* out;
        bool notFoundMsg;
        std::string line;  // "" for none
    };
    StringList none;
    // The first four are refused before a query runs, the next two find no row with and without a
    // message, and the last fails in the database. Its expected text ends at "SqlCmd=" because the
    // statement follows there.
    const Case cases[] = {
        {"NoSelectList", "SPH_Symbol", "IBM", nullptr, &result, true,
         "Error - Parameters not initialized. Could not load fields from table : SecList_PriceHistory."},
        {"NoResultList", "SPH_Symbol", "IBM", &fields, nullptr, true,
         "Error - Parameters not initialized. Could not load fields from table : SecList_PriceHistory."},
        {"FieldWithoutValue", "SPH_Symbol", "", &fields, &result, true,
         "Error - Parameters not initialized. Could not load fields from table : SecList_PriceHistory."},
        {"EmptySelectList", "SPH_Symbol", "IBM", &none, &result, true,
         "No fields to retrieve from table : SecList_PriceHistory."},
        {"NotFound", "SPH_Symbol", "MSFT", &fields, &result, true,
         "No records found from table : SecList_PriceHistory with condition : SPH_Symbol = 'MSFT'"},
        {"NotFoundQuietly", "SPH_Symbol", "MSFT", &fields, &result, false, ""},
        {"BadColumn", "SPH_NoSuchColumn", "1", &fields, &result, true,
         "LoadRecsForFldValue: Could not retrieve fields from table : SecList_PriceHistory. SqlCmd="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_FALSE(cb->LoadRecsForFldValue(23, c.whereField, c.value, c.select, c.out, c.notFoundMsg));
        // An expected empty text means that no line at all may be reported, not just none of this
        // kind.
        EXPECT_TRUE(c.line.empty() ? lines.empty() : HasStart(lines, c.line));
    }

    TObjectList where;
    where.Add(std::make_unique<TWhereFldListObj>("SPH_Close", ftFloat, ">", "1.7"));
    lines.clear();
    EXPECT_TRUE(cb->LoadRecsForFldValueList(23, &where, &fields, &result));
    EXPECT_EQ(result.ToVector(), std::vector<std::string>{"'IBM','2'"});
    // The condition object is changed in place and the same list passed again. No close exceeds
    // 10, so the load finds nothing and gives its one line, without the condition.
    static_cast<TWhereFldListObj*>(where[0])->WhereFieldValStr = "10";
    EXPECT_FALSE(cb->LoadRecsForFldValueList(23, &where, &fields, &result));
    EXPECT_EQ(lines, std::vector<std::string>{"No records found from table : SecList_PriceHistory"});
    static_cast<TWhereFldListObj*>(where[0])->WhereFieldName = "SPH_NoSuchColumn";
    lines.clear();
    EXPECT_FALSE(cb->LoadRecsForFldValueList(23, &where, &fields, &result));
    EXPECT_TRUE(HasStart(lines, "LoadRecsForFldValueList: Could not retrieve fields from table : "
                                "SecList_PriceHistory.  SqlCmd="));
}

TEST_P(IoClBkTest, LoadRecValuesGivesEachRowsValuesByTheSameQueries) {
    MakeTables({kPrices});
    // Holds a comma and a quote, the two characters that would need care in a text line; as a
    // value the name has to come back unchanged.
    SeedPrice("O''NEIL, ANN", "2024-03-15", 1.5);
    SeedPrice("IBM", "2024-03-15", 2);
    // Set outright, so that the check for a Null value does not depend on what an insert without
    // this column leaves in it.
    db.Execute("Update SecList_PriceHistory set SPH_Open = NULL");
    StringList fields;
    fields.Add("SPH_Symbol");
    fields.Add("SPH_Close");
    fields.Add("SPH_Open");
    // A leftover row that the load has to clear before it adds its own.
    TIORowValues rows{{Variant("stale")}};

    EXPECT_TRUE(cb->LoadRecValuesForFldValue(23, "SPH_Symbol", "O'NEIL, ANN", &fields, &rows, true));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0].AsString(), "O'NEIL, ANN");  // whole, its quote kept
    EXPECT_DOUBLE_EQ(rows[0][1].AsDouble(), 1.5);
    EXPECT_TRUE(rows[0][2].IsNull());

    TObjectList where;
    where.Add(std::make_unique<TWhereFldListObj>("SPH_Close", ftFloat, ">", "1.7"));
    EXPECT_TRUE(cb->LoadRecValuesForFldValueList(23, &where, &fields, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsString(), "IBM");

    // The messages are the text loads' own.
    lines.clear();
    EXPECT_FALSE(cb->LoadRecValuesForFldValue(23, "SPH_Symbol", "MSFT", &fields, &rows, true));
    // A load without a match still clears the old rows, so the caller does not mistake the IBM row
    // of the call before for a result.
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(HasStart(lines, "No records found from table : SecList_PriceHistory with condition : SPH_Symbol = 'MSFT'"));
    lines.clear();
    EXPECT_FALSE(cb->LoadRecValuesForFldValue(23, "SPH_Symbol", "IBM", &fields, nullptr, true));
    EXPECT_TRUE(HasStart(lines, "Error - Parameters not initialized."));
}

// Tests written with TEST_P run only once they are instantiated; this line does so for the two
// backends.
QV_BOTH_BACKENDS(IoClBkTest);

}  // namespace
}  // namespace qv
