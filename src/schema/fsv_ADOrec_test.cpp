// The record set over one table, on both engines: the rows of a where-list read through the job's
// callback on the test database's connection, with the facade's test double.
#include "schema/fsv_ADOrec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/io_ClBk.h"
#include "schema/testsupport/FakeFsvOps.h"

// A namespace of its own: unity builds merge this file with the folder's other tests.
namespace qv::adorec_test {
namespace {

// These numbers index TableNames and are the same ones that FsInsert and the control bit code
// branch on, so they cannot be chosen freely.
constexpr std::uint8_t kBlotter = 4, kTransactions = 12, kFundAccounts = 16, kFundTransactions = 17,
                       kFundCapital = 18, kPrices = 23;

const TDateTime kToday = EncodeDate(2024, 5, 20);
const TDateTime kMar10 = EncodeDate(2024, 3, 10), kMar14 = EncodeDate(2024, 3, 14), kMar15 = EncodeDate(2024, 3, 15);

// Values in a where-list are texts, so a date goes in as its day number. The cast drops a time of
// day.
std::string Serial(TDateTime d) { return std::to_string(static_cast<int>(d)); }

int Id(int rectype, const char* name) { return FieldIdByName(rectype, name); }

struct Col {
    const char* name;
    Variant value;
};

struct Cond {
    const char* field;
    TFieldType type;
    const char* comparator;
    std::string value;
};

// The caller keeps the list. TADOrec::Create gets a bare pointer and may rewrite items in it, so
// cases that look at the items afterwards must keep the list alive past the call.
std::unique_ptr<TObjectList> Where(const std::vector<Cond>& conds) {
    auto list = std::make_unique<TObjectList>();
    for (const Cond& c : conds) list->Add(std::make_unique<TWhereFldListObj>(c.field, c.type, c.comparator, c.value));
    return list;
}

const TWhereFldListObj& Item(const TObjectList& list, int i) { return *list.ItemAs<TWhereFldListObj>(i); }

// A record class of the record subsystem's kind: its AfterCreate sees the rows in place.
class CountingRec : public TADOrec {
public:
    using TADOrec::TADOrec;
    void AfterCreate() override {
        ++afterCreateCalls;
        rowsAtAfterCreate = RecordCount();
    }
    int afterCreateCalls = 0;
    // The start value -1 tells a hook that never ran from one that ran on an empty record set.
    int rowsAtAfterCreate = -1;
};

// The tables the cases use, an empty metadata cache, a clock at noon of kToday, and the job's
// callback on the test connection writing its lines into log.
class ADOrecDb : public testdb::DbTest {
protected:
    // The callback comes last because it is built on the connection, and the record sets reach
    // that connection through ops. The tables must exist before a case inserts its first row.
    void SetUp() override {
        DbTest::SetUp();
        // The base class may have skipped or failed the test, and a return there ends only its own
        // SetUp. Without this check the tables would be created on a connection that may not be
        // there.
        if (IsSkipped() || HasFatalFailure()) return;
        SetRegistryFileName(folder_.Path("registry.ini"));
        CreateGlobalBL();
        // Noon rather than midnight, so that a default date which kept the time of day would
        // differ from kToday and fail its case.
        SetClock(std::make_shared<FakeClock>(kToday + 0.5));
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        for (int rt : {kBlotter, kTransactions, kFundAccounts, kFundTransactions, kFundCapital, kPrices})
            db.ExecuteScript(TableScriptText(TableNames[static_cast<std::size_t>(rt)], GetParam()));
        // The lambda writes into the fixture's log, which is how the cases see messages sent
        // through Progress, such as those of a failed write.
        callback_ = std::make_unique<TIOCallBackType>(
            nullptr, [this](TObject*, const std::string& line) { log.push_back(line); }, nullptr, &db);
        ops.SetCallback(callback_.get());
    }
    // This also runs after SetUp returned early, when callback_ is still null. The clock, the
    // global object and the registry file name were set outside the fixture, so they are put back
    // for the tests that follow.
    void TearDown() override {
        callback_.reset();
        SetClock(nullptr);
        FreeGlobalBL();
        SetRegistryFileName("");
        DbTest::TearDown();
    }

    void Insert(int rectype, std::initializer_list<Col> cols) { InsertCols(rectype, cols); }
    // One transaction row; cols adds further columns.
    void Trade(const char* acct, TDateTime date, const char* symbol, std::initializer_list<Col> cols = {}) {
        // The three columns here are always written, so a case must not name them again in cols:
        // the statement would then list the same column twice.
        std::vector<Col> all{{"PTR_ClientAccountNumber", acct}, {"PTR_Date", Variant::FromDate(date)},
                             {"PTR_Symbol", symbol}};
        all.insert(all.end(), cols.begin(), cols.end());
        InsertCols(kTransactions, all);
    }
    // Builds a statement with one parameter for each column. Two columns A and B give "(A, B)
    // VALUES (:V0, :V1)", with the values bound in the same order.
    void InsertCols(int rectype, const std::vector<Col>& cols) {
        std::string names, values;
        Params p;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const std::string name = "V" + std::to_string(i);
            names += (i ? ", " : "") + std::string(cols[i].name);
            values += (i ? ", :" : ":") + name;
            Param& param = p.Add(name);
            // The type comes from the field's definition and not from the value, so a number or
            // text literal in a case is bound as the column's own type.
            param.SetDataType(FieldTypeById(rectype, Id(rectype, cols[i].name)));
            param.SetValue(cols[i].value);
        }
        db.Execute("INSERT INTO " + std::string(TableNames[static_cast<std::size_t>(rectype)]) + " (" + names +
                       ") VALUES (" + values + ")",
                   p);
    }
    // The where-list can go when this returns, since the record set has read its rows by then. The
    // cases using this helper do not look at the list.
    std::unique_ptr<TADOrec> Account(const char* acct, std::string select = "*") {
        auto where = Where({{"PTR_ClientAccountNumber", ftString, "=", acct}});
        return TADOrec::Create(&ops, kTransactions, where.get(), std::move(select));
    }
    // A column of every row of a fresh query, in sequence order.
    std::vector<std::string> Stored(const std::string& table, const std::string& column, const std::string& seq) {
        Query q(&db);
        q.SetSQL("SELECT " + column + " FROM " + table + " ORDER BY " + seq);
        q.Open();
        std::vector<std::string> out;
        // A NULL is spelled out, so that a comparison can tell it from an empty text.
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "NULL" : q.Fields(0).AsString());
        return out;
    }
    // A part of a line is enough, so the cases need not repeat a whole message.
    bool Logged(const std::string& part) const {
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    test::TempFolder folder_{"qv_adorec"};
    // ops keeps only a bare pointer to this callback, so it has to stay alive for as long as a
    // record set is created through ops.
    std::unique_ptr<TIOCallBackType> callback_;
    test::FakeFsvOps ops{"tester"};
    std::vector<std::string> log;
};

// ---- reads

TEST_P(ADOrecDb, ReadsGiveTheTypesValueAndTheirNullStandIns) {
    Trade("A1", kMar10, "IBM", {{"PTR_XRate", 0.0}, {"PTR_TradeCounterParty", "ABCDEFG"}});
    Trade("A2", kMar14, "MSFT",
          {{"PTR_Description", "bought"}, {"PTR_Lot", 7}, {"PTR_Quantity", 12.5}, {"PTR_Commission", Currency(3)},
           {"PTR_AuxDate", Variant::FromDate(kMar15)}, {"PTR_IsShort", true}, {"PTR_XRate", 1.25}});
    Trade("A3", kMar15, "T");  // the exchange rate NULL too
    struct Case {
        const char* acct;
        const char* field;
        Variant expected;
    };
    const Case cases[] = {
        {"A1", "PTR_Description", ""},          {"A1", "PTR_Lot", 0},
        {"A1", "PTR_Quantity", 0.0},            {"A1", "PTR_Commission", Currency()},
        {"A1", "PTR_AuxDate", Variant::FromDate(0)}, {"A1", "PTR_IsShort", false},
        {"A1", "PTR_XRate", Currency(1)},       {"A3", "PTR_XRate", Currency(1)},
        {"A1", "PTR_TradeCounterParty", "ABCD"},  // cut to the column's width
        {"A2", "PTR_Description", "bought"},    {"A2", "PTR_Lot", 7},
        {"A2", "PTR_Quantity", 12.5},           {"A2", "PTR_Commission", Currency(3)},
        {"A2", "PTR_AuxDate", Variant::FromDate(kMar15)}, {"A2", "PTR_IsShort", true},
        {"A2", "PTR_XRate", 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + c.field);
        auto rec = Account(c.acct);
        const Variant v = rec->TFldValue(Id(kTransactions, c.field));
        EXPECT_EQ(v.VarType(), c.expected.VarType());
        EXPECT_TRUE(v == c.expected) << v.AsString();
        EXPECT_EQ(rec->State(), dsBrowse);
    }
    auto none = Account("nobody");
    EXPECT_TRUE(none->TFldValue(Id(kTransactions, "PTR_Symbol")).IsNull());
    EXPECT_TRUE(none->IsNilOrEmpty());
    EXPECT_TRUE(none->EoforEmpty());
}

TEST_P(ADOrecDb, TextsStandInForNullByTheFieldsType) {
    // Only the lot is filled besides the three fixed columns, so the other fields below are NULL
    // and show how the text is converted.
    Trade("A1", kMar10, "IBM", {{"PTR_Lot", 4}});
    auto rec = Account("A1");
    struct Case {
        const char* field;
        const char* text;
        Variant expected;
    };
    // The text is read in the field's type: "12" becomes the number 12, while "x" cannot be read
    // as a number and gives 0 instead of an error.
    const Case cases[] = {
        {"PTR_Description", "none", "none"},
        {"PTR_WashSaleId", "12", 12},
        {"PTR_WashSaleId", "x", 0},
        {"PTR_IsShort", "True", true},
        {"PTR_Quantity", "1.5", 1.5},
        {"PTR_Commission", "2.25", Currency::FromString("2.25")},
        {"PTR_AuxDate", "2024-03-15", Variant::FromDate(kMar15)},
        {"PTR_Lot", "9", 4},                        // not NULL: the stored value
        {"PTR_Quantity", "", 0.0},                  // no text: the ordinary read
        {"PTR_TaxBits", "3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        const Variant v = rec->TFldValueWNullChk(Id(kTransactions, c.field), c.text);
        EXPECT_TRUE(v == c.expected) << v.AsString();
    }
    // The text "none" offered for this field above was only returned and not stored, so the field
    // still counts as blank.
    EXPECT_TRUE(rec->TFldIsNullorBlank(Id(kTransactions, "PTR_Description")));
    EXPECT_FALSE(rec->TFldIsNullorBlank(Id(kTransactions, "PTR_Symbol")));
}

TEST_P(ADOrecDb, TFldSetsANullBooleanToFalseWithoutOwingAPost) {
    Trade("A1", kMar10, "IBM", {{"PTR_TAC", "BUY"}});
    auto rec = Account("A1");
    // Unlike TFldValue, asking for the field object itself can change the row: a NULL boolean is
    // written as false, and an edit is open afterwards.
    Field& f = rec->TFld(Id(kTransactions, "PTR_IsShort"));
    EXPECT_FALSE(f.IsNull());
    EXPECT_FALSE(f.AsBoolean());
    EXPECT_EQ(rec->State(), dsEdit);
    // With the flag off, FsPost leaves this edit open. The caller has to post or cancel it.
    EXPECT_FALSE(rec->NeedToPost);
    EXPECT_EQ(rec->TacVal(Id(kTransactions, "PTR_TAC")), TacFromCode("BUY"));
    // Guards the comparison before it, which would also hold if neither side knew the code and
    // both gave kTacNone.
    EXPECT_NE(rec->TacVal(Id(kTransactions, "PTR_TAC")), kTacNone);
}

TEST_P(ADOrecDb, ColumnsOutsideTheSelectListAreMissing) {
    Trade("A1", kMar10, "IBM");
    auto rec = Account("A1", "PTR_Symbol,PTR_Quantity");
    const int symbol = Id(kTransactions, "PTR_Symbol"), quantity = Id(kTransactions, "PTR_Quantity"),
              lot = Id(kTransactions, "PTR_Lot");
    EXPECT_TRUE(rec->TFindField(symbol));
    EXPECT_FALSE(rec->TFindField(lot));
    // Ids that match no column are answered with false, not with an exception, so a caller may ask
    // about any number.
    EXPECT_FALSE(rec->TFindField(0));
    EXPECT_FALSE(rec->TFindField(200));
    EXPECT_TRUE(rec->ContainsFieldSet(ByteSet{symbol, quantity}));
    EXPECT_FALSE(rec->ContainsFieldSet(ByteSet{symbol, lot}));
    EXPECT_FALSE(rec->ContainsFieldSet(ByteSet{symbol, 120}));  // an id without a name
    // Written as a try block rather than EXPECT_THROW because the wording is compared too.
    // ADD_FAILURE records a failure without throwing, so the catch does not take it for the
    // expected error.
    try {
        rec->TFld(lot);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field 'PTR_Lot' not found");
    }
    EXPECT_THROW(rec->TFldValue(lot), Exception);
    EXPECT_FALSE(rec->IsFrozen());  // no such column in the rows

    // Rows attached again resolve the ids again, though their columns stand elsewhere; closed rows
    // have none.
    auto wide = Account("A1");
    // A condition for the checks that follow. If the symbol had the same position in both record
    // sets, a position remembered from the old rows would still give the right column and the
    // mistake would not show.
    ASSERT_NE(wide->FieldByName("PTR_Symbol").Index(), rec->FieldByName("PTR_Symbol").Index());
    rec->Clone(*wide);
    EXPECT_TRUE(rec->TFindField(lot));
    EXPECT_EQ(rec->TFldValue(symbol).AsString(), "IBM");
    // Compares addresses: the lookup by id must give the very field object that the lookup by name
    // gives, not one left from the earlier rows.
    EXPECT_EQ(&rec->TFld(symbol), &rec->FieldByName("PTR_Symbol"));
    rec->Close();
    EXPECT_FALSE(rec->TFindField(symbol));
    EXPECT_TRUE(rec->IsNilOrEmpty());
}

// ---- construction

TEST_P(ADOrecDb, CreateRunsAfterCreateOnTheRowsAndFailsClearly) {
    Trade("A1", kMar10, "IBM");
    Trade("A1", kMar14, "IBM");
    auto where = Where({{"PTR_ClientAccountNumber", ftString, "=", "A1"}});
    // The class to build is the template argument, so the hook that runs is the override in
    // CountingRec.
    auto rec = TADOrec::Create<CountingRec>(&ops, kTransactions, where.get());
    EXPECT_EQ(rec->afterCreateCalls, 1);
    // Both trades are counted inside the hook, which shows that the rows were read before
    // AfterCreate was called.
    EXPECT_EQ(rec->rowsAtAfterCreate, 2);
    EXPECT_EQ(rec->LockType(), ltBatchOptimistic);
    EXPECT_TRUE(rec->Bof());
    EXPECT_EQ(rec->TFldValue(Id(kTransactions, "PTR_Date")).AsDate(), kMar10);

    // Without a where-list no query is run. The record set comes back closed, and reading a field
    // gives Null instead of failing.
    auto closed = TADOrec::Create(&ops, kTransactions);
    EXPECT_FALSE(closed->Active());
    EXPECT_TRUE(closed->IsNilOrEmpty());
    EXPECT_TRUE(closed->TFldValue(1).IsNull());

    // The connection is reached through the callback, so a facade without one cannot open the
    // rows, and Create throws instead of returning a closed record set.
    test::FakeFsvOps noCallback("tester");
    EXPECT_THROW(TADOrec::Create(&noCallback, kTransactions, where.get()), Exception);
    try {
        auto bad = Where({{"XYZ_Code", ftString, "=", "1"}});
        TADOrec::Create(&ops, 40, bad.get());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // Only the part with the record type is compared, because the rest of the text can come
        // from the database and differ between the two engines.
        EXPECT_NE(std::string(e.what()).find("record type 40"), std::string::npos) << e.what();
    }
}

TEST_P(ADOrecDb, TheSortAndDateColumnsJoinANamedSelectList) {
    Trade("A1", kMar10, "IBM");
    Trade("B1", kMar14, "MSFT");
    struct Case {
        const char* select;
        std::vector<Cond> where;
        bool hasDate, hasAccount;
    };
    // The first two cases use the same fields and the same select list and differ only in the
    // comparators. Rows chosen with "=" all hold the asked value, so nothing is lost when that
    // column is left out.
    const Case cases[] = {
        // a date range needs its column; an account range joins because the sort reads it
        {"PTR_Symbol", {{"PTR_Date", ftDate, ">=", Serial(kMar10)}, {"PTR_ClientAccountNumber", ftString, ">", "A"}},
         true, true},
        // "=" items need no column
        {"PTR_Symbol", {{"PTR_Date", ftDate, "=", Serial(kMar10)}, {"PTR_ClientAccountNumber", ftString, "=", "A1"}},
         false, false},
        // a text outside the sort does not join
        {"PTR_Date", {{"PTR_Symbol", ftString, ">", "A"}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        auto where = Where(c.where);
        auto rec = TADOrec::Create(&ops, kTransactions, where.get(), c.select);
        // The presence of the column is the whole test: each case names one column in its select
        // list, so a second one found here was added by Create.
        EXPECT_EQ(rec->TFindField(Id(kTransactions, "PTR_Date")), c.hasDate);
        EXPECT_EQ(rec->TFindField(Id(kTransactions, "PTR_ClientAccountNumber")), c.hasAccount);
    }
}

TEST_P(ADOrecDb, AnEmptyLatestPriorIsRunAgainWithEquals) {
    Trade("A1", kMar14, "IBM", {{"PTR_Quantity", 1.0}});
    Trade("A1", kMar14, "MSFT", {{"PTR_Quantity", 2.0}});
    Trade("A1", kMar15, "T", {{"PTR_Quantity", 3.0}});
    // This row is earlier than the 14th but belongs to another account. A search for the latest
    // prior date that overlooked the account would find the 10th, and the second case would fail.
    Trade("A2", kMar10, "IBM", {{"PTR_Quantity", 4.0}});
    struct Case {
        TDateTime asked;
        const char* comparatorAfter;
        int rows;
        double lastQuantity;
    };
    const Case cases[] = {
        {kMar15, "LatestPrior", 2, 2.0},  // the latest date before: the 14th, ending on its last row
        {kMar14, "=", 2, 2.0},            // nothing before the 14th: the rows of the 14th
        {kMar10, "=", 0, 0.0},            // nothing on the 10th either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Serial(c.asked));
        auto where = Where({{"PTR_ClientAccountNumber", ftString, "=", "A1"},
                            {"PTR_Date", ftDate, "LatestPrior", Serial(c.asked)}});
        auto rec = TADOrec::Create(&ops, kTransactions, where.get());
        EXPECT_EQ(rec->RecordCount(), c.rows);
        // Create changes the comparator in the caller's own list when it runs the query again, so
        // the list tells afterwards which of the two queries gave the rows.
        EXPECT_EQ(Item(*where, 1).WhereFieldComparator, c.comparatorAfter);
        // Without rows there is no current row whose position or quantity could be checked.
        if (c.rows == 0) continue;
        EXPECT_FALSE(rec->Bof());
        // The record set stands on its last row here, not on the first as after an ordinary read.
        // For the 14th that is the MSFT trade with quantity 2, the later of two.
        EXPECT_EQ(rec->RecNo(), c.rows);
        EXPECT_EQ(rec->TFldValue(Id(kTransactions, "PTR_Quantity")).AsDouble(), c.lastQuantity);
    }
}

TEST_P(ADOrecDb, AnEmptyRepQueryFallsBackToTheSupervisorThenTheUser) {
    ops.SetPref("tester", "AuxSuperRepName", "SUPER");
    // One row for each rep id, each with an account of its own, so the row count and the id left
    // in the list show which attempt succeeded.
    Insert(kBlotter, {{"ATB_RepID", "SUPER"}, {"ATB_ClientAccountNumber", "S1"}});
    Insert(kBlotter, {{"ATB_RepID", "tester"}, {"ATB_ClientAccountNumber", "U1"}});
    Insert(kBlotter, {{"ATB_RepID", "OTHER"}, {"ATB_ClientAccountNumber", "O1"}});
    struct Case {
        const char* asked;
        const char* account;  // asked together with the rep id; "" for none
        const char* valueAfter;
        int rows;
    };
    // The ids are tried in turn until rows come. NOBODY with account U1 finds nothing, SUPER with
    // U1 finds nothing either, and tester with U1 finds the one row.
    const Case cases[] = {
        {"OTHER", "", "OTHER", 1},      // rows: nothing changes
        {"NOBODY", "", "SUPER", 1},     // the supervisor's rows
        {"NOBODY", "U1", "tester", 1},  // not the supervisor's account: the user's
        {"NOBODY", "X9", "tester", 0},  // nobody's: the user's id stays in the list
        {"SUPER", "U1", "tester", 1},   // the supervisor asked already: the user's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + " " + c.account);
        std::vector<Cond> conds{{"ATB_RepID", ftString, "=", c.asked}};
        // The account item stays in the list through every attempt, so a fallback id must match it
        // as well.
        if (*c.account) conds.push_back({"ATB_ClientAccountNumber", ftString, "=", c.account});
        auto where = Where(conds);
        auto rec = TADOrec::Create(&ops, kBlotter, where.get());
        EXPECT_EQ(rec->RecordCount(), c.rows);
        // The rep id is the first item of the list. Create leaves there the id it asked for last,
        // even when that found no rows.
        EXPECT_EQ(Item(*where, 0).WhereFieldValStr, c.valueAfter);
    }
    // Without a preference the user's id is tried at once.
    ops.SetPref("tester", "AuxSuperRepName", "");
    auto where = Where({{"ATB_RepID", ftString, "=", "NOBODY"}});
    auto rec = TADOrec::Create(&ops, kBlotter, where.get());
    EXPECT_EQ(rec->RecordCount(), 1);
    EXPECT_EQ(Item(*where, 0).WhereFieldValStr, "tester");
}

// ---- edits

TEST_P(ADOrecDb, OnlyTheEditFsEditOpenedIsPosted) {
    Trade("A1", kMar10, "IBM");
    Trade("A1", kMar14, "MSFT");
    auto rec = Account("A1");
    const int qty = Id(kTransactions, "PTR_Quantity");
    rec->FsEdit();
    // The second call finds the edit open and must do nothing. In particular it must not drop the
    // post that the first one owes.
    rec->FsEdit();
    EXPECT_TRUE(rec->NeedToPost);
    rec->TFld(qty).SetAsFloat(5);
    rec->FsPost();
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_FALSE(rec->NeedToPost);
    // Posting ends the edit in memory only. Under batch locking the row is marked as modified
    // until UpdateBatch writes it.
    EXPECT_EQ(rec->UpdateStatus(), usModified);
    // The owed post was paid: an edit opened elsewhere stays open.
    rec->Edit();
    rec->TFld(qty).SetAsFloat(6);
    rec->FsPost();
    // The state shows that FsPost did nothing, because Edit was called directly and NeedToPost was
    // already cleared by the post before.
    EXPECT_EQ(rec->State(), dsEdit);
    rec->Cancel();
    // Nor is a new row posted that FsEdit did not open.
    rec->FsAppend();
    rec->FsPost();
    EXPECT_EQ(rec->State(), dsInsert);
    rec->Cancel();
    // Starts from browse state, so there is nothing to post and the call only opens a new edit
    // with its post owed.
    rec->fsPostReEdit();
    EXPECT_EQ(rec->State(), dsEdit);
    EXPECT_TRUE(rec->NeedToPost);
    rec->FsPost();

    // Deleting the last row ends past the end.
    rec->FsLast();
    rec->FsDelete();
    // One row is left, so this is true because the position is past the end and not because the
    // record set is empty.
    EXPECT_TRUE(rec->EoforEmpty());
    EXPECT_EQ(rec->RecordCount(), 1);
}

TEST_P(ADOrecDb, NewRowsGetTheTypesDefaults) {
    struct Case {
        std::uint8_t rectype;
        const char* keyField;
        std::vector<std::pair<const char*, Variant>> expected;
    };
    // The quantity is listed with 0 to show that a new transaction gets 1 only in certain number
    // columns. The others stay NULL and read as 0.
    const Case cases[] = {
        {kTransactions,
         "PTR_Sequence",
         {{"PTR_PriceFactor", 1.0}, {"PTR_XRate", 1.0}, {"PTR_AuxXRate", 1.0}, {"PTR_Quantity", 0.0}}},
        {kFundAccounts, "PFA_Sequence", {{"PFA_ValueDate", Variant::FromDate(kToday)}}},
        {kFundTransactions, "PFT_Sequence", {{"PFT_AuxDate", Variant::FromDate(0)}}},
        {kFundCapital, "PFC_Sequence", {{"PFC_EffectiveDate", Variant::FromDate(kToday)}}},
        {kPrices, "SPH_Sequence", {{"SPH_TempRecord", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TableNames[c.rectype]);
        // No row has the sequence -1, so the query gives an open record set with all its columns
        // and no rows, ready for an append.
        auto where = Where({{c.keyField, ftInteger, "=", "-1"}});
        auto rec = TADOrec::Create(&ops, c.rectype, where.get());
        ASSERT_TRUE(rec->IsNilOrEmpty());
        rec->FsAppend();
        for (const auto& [name, value] : c.expected) {
            SCOPED_TRACE(name);
            const Variant v = rec->TFldValue(Id(c.rectype, name));
            EXPECT_TRUE(v == value) << v.AsString();
        }
        // The loop cannot tell a cleared date from a stored day 0, because a NULL date reads as 0.
        // The field itself is asked for that reason.
        if (c.rectype == kFundTransactions) {
            EXPECT_TRUE(rec->TFld(Id(c.rectype, "PFT_AuxDate")).IsNull());
        }
        if (c.rectype == kPrices) {
            EXPECT_FALSE(rec->TFld(Id(c.rectype, "SPH_TempRecord")).IsNull());
        }
    }
}

TEST_P(ADOrecDb, AFailingWriteReportsAndLeavesTheRowAsItWas) {
    Trade("A1", kMar10, "IBM", {{"PTR_Lot", 3}});
    auto rec = Account("A1");
    const int lot = Id(kTransactions, "PTR_Lot");
    // The text cannot become a whole number, so the assignment fails after SeTFld has opened its
    // own edit. That edit must be cancelled, and the checks below look for what it might leave
    // behind.
    EXPECT_FALSE(rec->SeTFld(lot, "abc"));
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_FALSE(rec->NeedToPost);
    EXPECT_EQ(rec->TFldValue(lot).AsInteger(), 3);
    // A cancelled edit must not mark the row as modified, or a later UpdateBatch would write a row
    // in which nothing changed.
    EXPECT_FALSE(rec->HasPendingChanges());
    EXPECT_TRUE(Logged("Could not set field PTR_Lot of Portfolio_Transactions")) << (log.empty() ? "" : log.back());
    // An edit of the caller's stays open and keeps its other changes.
    rec->Edit();
    rec->TFld(Id(kTransactions, "PTR_Quantity")).SetAsFloat(9);
    EXPECT_FALSE(rec->SeTFldIf(lot, "x", TioUpdateAction::iou_ReplaceAny));
    EXPECT_EQ(rec->State(), dsEdit);
    EXPECT_EQ(rec->TFldValue(Id(kTransactions, "PTR_Quantity")).AsDouble(), 9.0);
    rec->Cancel();
    // A column the rows lack fails the same way.
    auto narrow = Account("A1", "PTR_Symbol");
    // Emptied so that the message found next can only come from the narrow record set.
    log.clear();
    EXPECT_FALSE(narrow->SeTFld(lot, 1));
    EXPECT_TRUE(Logged("Field 'PTR_Lot' not found"));
    // Appending reads the old text first, so here the missing column is met in the read and not in
    // the write. The answer has to be the same false.
    EXPECT_FALSE(narrow->SeTFldIf(lot, "1", TioUpdateAction::iou_AppendString));
}

TEST_P(ADOrecDb, ConditionalWritesFollowTheirAction) {
    Trade("A1", kMar10, "IBM", {{"PTR_Description", "old"}});
    auto rec = Account("A1");
    const int desc = Id(kTransactions, "PTR_Description"), strategy = Id(kTransactions, "PTR_Strategy");
    struct Case {
        int field;
        Variant value;
        TioUpdateAction action;
        const char* expected;
    };
    using enum TioUpdateAction;
    // The cases run in order on one row, so each starts from what the one before left. The
    // description stays "old" through two refused writes, then becomes "old more", "new" and
    // "any".
    const Case cases[] = {
        {desc, "new", iou_ReplaceBlank, "old"},
        {strategy, "growth", iou_ReplaceBlank, "GROWTH"},  // upper-cased: a field of the type's upper-case set
        {desc, Variant::Null(), iou_ReplaceAnyByNonBlank, "old"},
        {desc, "more", iou_AppendString, "old more"},
        {desc, "new", iou_ReplaceAnyByNonBlank, "new"},
        {desc, "any", iou_ReplaceAny, "any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // True is also the answer where nothing was written, as for the filled description and the
        // Null value. False is kept for failures.
        EXPECT_TRUE(rec->SeTFldIf(c.field, c.value, c.action));
        // Each write opens and posts an edit of its own, so the row is back in browse state
        // whether or not anything changed.
        EXPECT_EQ(rec->State(), dsBrowse);
        EXPECT_EQ(rec->TFldValue(c.field).AsString(), c.expected);
    }
}

TEST_P(ADOrecDb, ABatchUpdatePersistsTheChangedRows) {
    // The quantities are 0 to 4 on five following days, so after the multiplication each row can
    // be told by its value: 0, 10, 20, 30 and 40.
    for (int i = 0; i < 5; ++i) Trade("A1", kMar10 + i, "IBM", {{"PTR_Quantity", static_cast<double>(i)}});
    auto rec = Account("A1");
    const int qty = Id(kTransactions, "PTR_Quantity");
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next())
        ASSERT_TRUE(rec->SeTFld(qty, rec->TFldValue(qty).AsDouble() * 10));
    rec->FsFirst();
    // Removes the row with quantity 0, so the batch holds a deletion together with the changes.
    rec->FsDelete();
    // The helper reads through a query of its own and not from the record set, so it sees only
    // what has reached the table.
    EXPECT_EQ(Stored("Portfolio_Transactions", "PTR_Quantity", "PTR_Sequence").size(), 5u);  // nothing written yet
    rec->UpdateBatch();
    EXPECT_EQ(Stored("Portfolio_Transactions", "PTR_Quantity", "PTR_Sequence"),
              (std::vector<std::string>{"10", "20", "30", "40"}));
    // A second record set reads the table anew, which shows that the written rows can also be
    // found through the usual where-list.
    auto again = Account("A1");
    EXPECT_EQ(again->RecordCount(), 4);
    EXPECT_EQ(again->TFldValue(qty).AsDouble(), 10.0);
}

// ---- filters

TEST_P(ADOrecDb, FiltersNestAndComeBack) {
    const char* symbols[] = {"IBM", "MSFT", "IBM", "T", "IBM"};
    for (int i = 0; i < 5; ++i) Trade("A1", kMar10 + i, symbols[i]);
    auto rec = Account("A1");
    const int symbol = Id(kTransactions, "PTR_Symbol");
    // Moving by two from the first row leads to row 3. It must not be the first row, because
    // PushFilter does not return to a row at the beginning.
    rec->MoveBy(2);  // the second IBM row

    // The level is pushed although nothing changes, so that every push can be matched by one
    // PopFilter.
    rec->PushFilter("");  // only saves the state
    EXPECT_EQ(rec->FilterDepth(), 1);
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->RecNo(), 3);

    rec->PushFilter("  PTR_Symbol = 'IBM'  ");  // the current row is shown: it stays current
    EXPECT_EQ(rec->FilterDepth(), 2);
    EXPECT_EQ(rec->Filter(), "PTR_Symbol = 'IBM'");
    EXPECT_EQ(rec->RecordCount(), 3);
    // The IBM rows are 1, 3 and 5 of the whole set, so row 3 has become number 2 among the rows
    // shown.
    EXPECT_EQ(rec->RecNo(), 2);
    // Kept for the end of the case, where popping the filter for T has to lead back to this row.
    const Bookmark secondIbm = rec->GetBookmark();

    rec->PushFilter("PTR_Symbol = 'T'");  // the current row is hidden: the filter's first row
    EXPECT_EQ(rec->RecordCount(), 1);
    EXPECT_EQ(rec->TFldValue(symbol).AsString(), "T");

    // The T row is at the beginning of its one-row view, so it is not returned to. The first of
    // all five rows becomes current.
    rec->PushFilter("Clr_Filters");
    EXPECT_EQ(rec->RecordCount(), 5);
    // Clearing leaves filtering switched on with an empty text, and such a filter shows all the
    // rows.
    EXPECT_TRUE(rec->Filtered());
    EXPECT_EQ(rec->Filter(), "");

    // Leads from row 1 to row 4. The failed push must restore this position, and on the first row
    // a lost position would not be noticed.
    rec->MoveBy(3);
    EXPECT_THROW(rec->PushFilter("PTR_Symbol = = 'x'"), Exception);
    EXPECT_EQ(rec->FilterDepth(), 4);  // a filter that cannot be read pushes no level
    EXPECT_EQ(rec->RecordCount(), 5);
    EXPECT_EQ(rec->RecNo(), 4);  // and leaves the row current

    // Takes off the level that "Clr_Filters" pushed, which had saved the filter for T.
    rec->PopFilter(false);
    EXPECT_EQ(rec->Filter(), "PTR_Symbol = 'T'");
    EXPECT_EQ(rec->RecordCount(), 1);
    rec->PopFilter(true);
    EXPECT_EQ(rec->RecordCount(), 3);
    // The bookmark was saved when the filter for T was pushed, so this pop restores both the IBM
    // filter and the row that was current under it.
    EXPECT_TRUE(rec->GetBookmark() == secondIbm);
    rec->PopFilter(true);
    // The level popped here had saved an empty filter text, and for that PopFilterLevel leaves
    // filtering off.
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->RecordCount(), 5);
    rec->PopFilter(false);
    EXPECT_EQ(rec->FilterDepth(), 0);
    // An empty stack leaves filtering off.
    rec->PopFilter(true);
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->RecordCount(), 5);
}

// ---- control bits

TEST_P(ADOrecDb, ControlBitsLiveInTheTypesColumn) {
    // A negative number can be in the table already, because only writes through the record set
    // take the absolute value. As 32 bits, -8 has bits 3 to 31 set.
    Trade("A1", kMar10, "IBM", {{"PTR_ProgCtrlBits", -8}});
    auto rec = Account("A1");
    const int bits = Id(kTransactions, "PTR_ProgCtrlBits");
    // Reading does not change the number, so the sign bit of -8 is still seen as bit 31.
    EXPECT_TRUE(rec->GetCtrlBit(31));
    rec->SetCtrlBit(0, true);
    EXPECT_EQ(rec->State(), dsEdit);  // not posted
    EXPECT_EQ(rec->TFldValue(bits).AsInteger(), 7);  // -8 with bit 0, kept as its absolute value
    rec->FsPost();
    // Adds 8 to the 7 kept before, which gives 15 or 0x0F. The checks that follow rest on that
    // number.
    rec->SetCtrlBit(3, true);
    EXPECT_TRUE(rec->GetCtrlBit(3));
    EXPECT_FALSE(rec->GetCtrlBit(4));
    // The mask covers bits 3 and 4, of which only bit 3 is set. The next mask covers bits 4 and 5,
    // and neither of them is.
    EXPECT_TRUE(rec->CtrlBitsAreSet(0x18));
    EXPECT_FALSE(rec->CtrlBitsAreSet(0x30));
    // Puts 0xA into bits 4 to 7 and leaves the lower four alone, so 0x0F becomes 0xAF.
    rec->SetProgCtrlNibble(4, 0xA);
    EXPECT_EQ(rec->TFldValue(bits).AsInteger(), 0xAF);
    rec->FsPost();
    EXPECT_EQ(rec->State(), dsBrowse);

    // A type without the column reads nothing and ignores writes; an empty record set too.
    Insert(kPrices, {{"SPH_Symbol", "IBM"}, {"SPH_Date", Variant::FromDate(kMar10)}});
    auto where = Where({{"SPH_Symbol", ftString, "=", "IBM"}});
    auto prices = TADOrec::Create(&ops, kPrices, where.get());
    // The field id 0 stands for a type without the column. If prices ever got one, the checks
    // below would no longer test what they are meant to.
    ASSERT_EQ(ProgCtrlBitsFieldId(kPrices), 0);
    prices->SetCtrlBit(1, true);
    prices->SetProgCtrlNibble(0, 0xF);
    EXPECT_FALSE(prices->GetCtrlBit(1));
    // The mask -1 has every bit set, so false can only mean that no number was read or that it was
    // 0.
    EXPECT_FALSE(prices->CtrlBitsAreSet(-1));
    // The writes above must give up before FsEdit, or an edit would be open here.
    EXPECT_EQ(prices->State(), dsBrowse);
    auto none = Account("nobody");
    none->SetCtrlBit(1, true);
    EXPECT_EQ(none->State(), dsBrowse);
    EXPECT_TRUE(none->IsNilOrEmpty());
}

// ---- duplicates

TEST_P(ADOrecDb, DuplicateTransactionsGoAndTheirPositionsArePerturbed) {
    // The time part shows that the date handed back and the one passed on for recalculation keep
    // the time of day.
    const TDateTime closing = kMar14 + 1.0 / 86400;  // one second after midnight
    Trade("A1", kMar10, "IBM", {{"PTR_TAC", "BUY"}, {"PTR_Quantity", 10.0}, {"PTR_CashBalance", Currency(100)}});
    Trade("A1", closing, "MSFT", {{"PTR_TAC", "DIV"}, {"PTR_Amount", Currency(5)}, {"PTR_CashBalance", Currency(1)}});
    // equal but for ignored columns: the cash balance, the trade price, the flags
    Trade("A1", closing, "MSFT",
          {{"PTR_TAC", "DIV"}, {"PTR_Amount", Currency(5)}, {"PTR_CashBalance", Currency(2)},
           {"PTR_TradePrc", 3.0}, {"PTR_IsDuplicate", true}});
    // a compared column differs: the trade id
    Trade("A1", closing, "MSFT", {{"PTR_TAC", "DIV"}, {"PTR_Amount", Currency(5)}, {"PTR_TradeId", 7}});
    auto rec = Account("A1");
    // Finding duplicates needs the rows in an order of its own, so the order from before is noted
    // and compared afterwards.
    const std::string sortBefore = rec->Sort();

    // The second argument asks for the removal to be written at once and the position to be
    // recalculated. The next case passes false and sees neither.
    const Variant from = rec->Deduplicate({}, true);
    EXPECT_EQ(from.VarType(), varDate);
    EXPECT_DOUBLE_EQ(from.AsDate(), closing);
    EXPECT_EQ(rec->Sort(), sortBefore);
    EXPECT_EQ(rec->RecordCount(), 3);
    ASSERT_EQ(ops.Calcs().Calls.size(), 1u);
    const auto& call = ops.Calcs().Calls[0];
    EXPECT_EQ(call.AcctNum, "A1");
    EXPECT_EQ(call.Symbol, "MSFT");
    // The expectation is worked out from the transaction code instead of being written down, so it
    // follows the code table if that changes.
    EXPECT_EQ(call.PerturbCash, IsTacSimpleCash(TacFromCode("DIV")));
    EXPECT_DOUBLE_EQ(call.Date, closing);
    EXPECT_TRUE(Logged(" Dup found for " + FormatUserDate(closing) + " MSFT"));

    // Written through: the second MSFT row is gone and the one kept is perturbed.
    EXPECT_EQ(Stored("Portfolio_Transactions", "PTR_CashBalance", "PTR_Sequence"),
              (std::vector<std::string>{"100", "1", "NULL"}));
    auto again = Account("A1");
    std::vector<bool> perturbed;
    // No FsFirst is needed, because a record set just created stands on its first row.
    for (; !again->EoforEmpty(); again->Next())
        perturbed.push_back(again->TFldValue(Id(kTransactions, "PTR_Perturbed")).AsBoolean());
    // Only the kept MSFT row is marked. The last row is of the same symbol and date but was not a
    // duplicate.
    EXPECT_EQ(perturbed, (std::vector<bool>{false, true, false}));

    // Nothing more to find: Null, nothing changed; an empty record set the same.
    EXPECT_TRUE(again->Deduplicate({}, true).IsNull());
    EXPECT_FALSE(again->HasPendingChanges());
    EXPECT_TRUE(Account("nobody")->Deduplicate({}, true).IsNull());
}

TEST_P(ADOrecDb, DuplicatesIgnoreTheCallersFieldsAndStayPendingWithoutABatch) {
    // equal within a cent and on the same day
    Insert(kBlotter, {{"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", Variant::FromDate(kMar10)},
                      {"ATB_Symbol", "IBM"}, {"ATB_Description", "one"}, {"ATB_Amount", Currency(5)}});
    // A quarter of a day later and 0.004 more than the row above, so a comparison of exact values
    // would find two different rows.
    Insert(kBlotter, {{"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", Variant::FromDate(kMar10 + 0.25)},
                      {"ATB_Symbol", "IBM"}, {"ATB_Description", "two"},
                      {"ATB_Amount", Currency::FromString("5.004")}});
    auto where = Where({{"ATB_ClientAccountNumber", ftString, "=", "A1"}});
    auto rec = TADOrec::Create(&ops, kBlotter, where.get());
    EXPECT_TRUE(rec->Deduplicate({}, false).IsNull());  // the descriptions differ
    // The description is now left out of the comparison, and it was the only difference that
    // counted.
    const Variant from = rec->Deduplicate({Id(kBlotter, "ATB_Description")}, false);
    EXPECT_DOUBLE_EQ(from.AsDate(), kMar10 + 0.25);  // the date of the row removed
    EXPECT_EQ(rec->RecordCount(), 1);
    // The removal exists only in the record set until a batch update, so the table still holds
    // both rows at the end of the case.
    EXPECT_TRUE(rec->HasPendingChanges());
    EXPECT_TRUE(ops.Calcs().Calls.empty());
    EXPECT_EQ(Stored("Account_TranBlotter", "ATB_Description", "ATB_Sequence").size(), 2u);
}

// ---- copies and assigned rows

TEST_P(ADOrecDb, TheOneRowCopyHoldsTheCurrentRow) {
    Trade("A1", kMar10, "IBM", {{"PTR_Quantity", 1.0}});
    Trade("A1", kMar14, "MSFT", {{"PTR_Quantity", 2.0}});
    auto rec = Account("A1");
    // There is a current row here, but the record set is still at its beginning, and then no copy
    // is made. Callers have to be ready for a null pointer.
    EXPECT_EQ(rec->GetTmpADOrec(), nullptr);  // at the beginning
    rec->Next();
    std::unique_ptr<MemDataSet> copy = rec->GetTmpADOrec();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->RecordCount(), 1);
    // One row is copied, but with every column of the record set.
    EXPECT_EQ(copy->FieldCount(), rec->FieldCount());
    EXPECT_EQ(copy->FieldByName("PTR_Symbol").AsString(), "MSFT");
    EXPECT_EQ(copy->FieldByName("PTR_Quantity").AsFloat(), 2.0);
    // The copy takes over the definition of the columns as well, here the width of a text and the
    // date type below.
    EXPECT_EQ(copy->FieldByName("PTR_Symbol").Size(), rec->FieldByName("PTR_Symbol").Size());
    EXPECT_EQ(copy->FieldByName("PTR_Date").DataType(), ftDate);
    rec->Next();  // past the end
    EXPECT_EQ(rec->GetTmpADOrec(), nullptr);
}

TEST_P(ADOrecDb, AnAssignedRecordSetSharesTheCallersRowsAndRow) {
    Trade("A1", kMar10, "IBM");
    Trade("A1", kMar14, "MSFT");
    Query q(&db);
    q.SetSQL("SELECT * FROM Portfolio_Transactions ORDER BY PTR_Sequence");
    // Batch locking keeps the changes in memory, so the value set through the record set waits for
    // the UpdateBatch of the caller.
    q.SetLockType(ltBatchOptimistic);
    q.Open();
    // Moves off the first row, so that the check for MSFT shows that the record set takes over the
    // position together with the rows.
    q.Next();
    auto rec = TADOrec::Create<TAssignedADOrec>(&ops, kTransactions, q);
    EXPECT_TRUE(rec->AssignedADOds);
    EXPECT_EQ(rec->TFldValue(Id(kTransactions, "PTR_Symbol")).AsString(), "MSFT");
    ASSERT_TRUE(rec->SeTFld(Id(kTransactions, "PTR_Quantity"), 4.0));
    EXPECT_EQ(q.FieldByName("PTR_Quantity").AsFloat(), 4.0);  // the same rows
    // The record set goes away before anything is written. The pending change belongs to the
    // shared rows and must outlive it.
    rec.reset();
    EXPECT_TRUE(q.Active());  // the caller's data set is the caller's
    q.UpdateBatch();
    // Index 1 is the second trade in sequence order, the row that was current when the value was
    // set.
    EXPECT_EQ(Stored("Portfolio_Transactions", "PTR_Quantity", "PTR_Sequence")[1], "4");
}

// Cases written with TEST_P run only when the suite is instantiated with parameters. The parameter
// is the engine that SetUp passes on to choose the table scripts.
QV_BOTH_BACKENDS(ADOrecDb);

}  // namespace
}  // namespace qv::adorec_test
