// The report and fee look-ups on both engines: fee-rate rows in force, allocation rows with the rep
// id preference and their refresh from the security list and prices, account and security notes, the
// investment style of a period and the accrued-fee test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "schema/fs_TabDefs.h"

namespace qv::rq_test {
namespace {

// Record type numbers used for inserting rows and finding field ids. A number that differs from
// the schema's would look the column names up in another table.
constexpr int kCDT = 1, kADT = 3, kAAL = 6, kAFR = 7, kANT = 8, kSLF = 19, kSNH = 22, kSPH = 23;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
int F(int rectype, const char* name) { return FieldIdByName(rectype, name); }

// Walks the whole set and leaves the cursor past the end, so a caller that needs a row afterwards
// has to call FsFirst again.
std::vector<TDateTime> Dates(TADOrec& rec, int fld) {
    std::vector<TDateTime> out;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fld).AsDate());
    return out;
}

// Lets the tests compare which rows came back without fixing their order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each helper inserts the few columns the queries read; columns not named are left to the
// database, so a test states just what matters to it.
class ReportQueriesDb : public test::FinOpsDb {
protected:
    // An account of a client of the rep id.
    void Account(const char* acct, const char* repId, const char* style, const char* feeClass = "") {
        // The client id is built from the account number, "C-A1" for A1, and links the two rows.
        // The rep id sits on the client, so an account without this row would have none to prefer.
        const std::string client = std::string("C-") + acct;
        Insert(kCDT, {{"CDT_TaxIdentifier", client.c_str()}, {"CDT_RepId", repId}});
        Insert(kADT, {{"ADT_ClientAccountNumber", acct},
                      {"ADT_TaxIdentifier", client.c_str()},
                      {"ADT_InvestmentStyle", style},
                      {"ADT_FeeClass", feeClass}});
    }
    // The flag is a Variant, not a bool, so that a test can store NULL in it.
    void FeeRate(const char* feeClass, const char* repId, TDateTime effective, Variant accrued = Variant(false)) {
        Insert(kAFR, {{"AFR_FeeClass", feeClass},
                      {"AFR_RepId", repId},
                      {"AFR_EffectiveDate", Variant::FromDate(effective)},
                      {"AFR_AccruedFees", accrued}});
    }
    // Extra columns are appended to the four that every allocation needs, which keeps the price
    // and security data out of tests that don't look at them.
    void Allocation(const char* repId, const char* style, TDateTime date, const char* symbol,
                    std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"AAL_RepId", repId},
                                         {"AAL_InvestmentStyle", style},
                                         {"AAL_AllocationDate", Variant::FromDate(date)},
                                         {"AAL_Symbol", symbol}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(kAAL, cols);
    }
    // For style notes, type 3, the symbol argument carries the style name.
    void AccountNote(const char* acct, TDateTime created, int type, const char* symbol, const char* subject = "") {
        Insert(kANT, {{"ANT_ClientAccountNumber", acct},
                      {"ANT_CreateDate", Variant::FromDate(created)},
                      {"ANT_NoteType", type},
                      {"ANT_Symbol", symbol},
                      {"ANT_Subject", subject}});
    }

    // Held as a member, so it stays in force for the whole body of each test and ends with the
    // fixture.
    test::TaggedRecClassesScope tagged_;
};

// ---- fee-rate rows

TEST_P(ReportQueriesDb, FeeRatesRunFromTheDayBeforeTheRateInForceAndPreferTheRepsOwnRows) {
    // The dates are chosen around one request day, 10 May: 1 April is the rate in force, 31 March
    // falls on the extra day before it, 2 January is too old and 1 June is still to come. The F2
    // rate of 15 April would be the later one if the fee class were not part of the look-up.
    FeeRate("F1", "R1", Day(2024, 1, 2));
    FeeRate("F1", "R1", Day(2024, 3, 31));
    FeeRate("F1", "R1", Day(2024, 4, 1));
    FeeRate("F1", "R2", Day(2024, 4, 1));
    FeeRate("F1", "R1", Day(2024, 6, 1));
    FeeRate("F2", "R1", Day(2024, 4, 15));
    const int effective = F(kAFR, "AFR_EffectiveDate"), rep = F(kAFR, "AFR_RepId");
    // The rep id cases show the preference: R2 has one row and gets just that, while R9 has none
    // and gets the rows of all. A zero date on either side gives the same period as two equal
    // ones. A start of 2 January is kept because it is before the rate in force. For 1 June the
    // period is 31 May to 1 June, which holds a single row.
    struct Case {
        TDateTime from, to;
        const char* rep;
        std::vector<std::string> reps;  // sorted
        TDateTime first, last;
    } cases[] = {
        // D = D: the rate of 1 April is in force on 10 May, the rows run from 31 March.
        {Day(2024, 5, 10), Day(2024, 5, 10), "", {"R1", "R1", "R2"}, Day(2024, 3, 31), Day(2024, 4, 1)},
        {Day(2024, 5, 10), Day(2024, 5, 10), "R2", {"R2"}, Day(2024, 4, 1), Day(2024, 4, 1)},
        {Day(2024, 5, 10), Day(2024, 5, 10), "R9", {"R1", "R1", "R2"}, Day(2024, 3, 31), Day(2024, 4, 1)},
        {0, Day(2024, 5, 10), "R1", {"R1", "R1"}, Day(2024, 3, 31), Day(2024, 4, 1)},
        {Day(2024, 5, 10), 0, "R1", {"R1", "R1"}, Day(2024, 3, 31), Day(2024, 4, 1)},
        {Day(2024, 1, 2), Day(2024, 5, 10), "R1", {"R1", "R1", "R1"}, Day(2024, 1, 2), Day(2024, 4, 1)},
        {Day(2024, 6, 1), Day(2024, 6, 1), "R1", {"R1"}, Day(2024, 6, 1), Day(2024, 6, 1)},
    };
    for (const Case& c : cases) {
        // Only the fee rate is asked for, so the checks on rep id and effective date below also
        // prove that the query adds these two columns itself.
        auto rec = Ops().GetAFRrecsForFeeClass("F1", c.rep, c.from, c.to, "AFR_FeeRate");
        ASSERT_TRUE(rec);
        const std::string what = DateToStr(c.from) + ".." + DateToStr(c.to) + " rep " + c.rep;
        ASSERT_TRUE(rec->IsOnRecord()) << what;
        EXPECT_TRUE(rec->TFindField(rep)) << what;
        EXPECT_EQ(Sorted(Column(*rec, rep)), c.reps) << what;
        const std::vector<TDateTime> dates = Dates(*rec, effective);
        // The earliest and latest dates are compared, not the first and last rows, because the row
        // order is not promised.
        EXPECT_EQ(*std::min_element(dates.begin(), dates.end()), c.first) << what;
        EXPECT_EQ(*std::max_element(dates.begin(), dates.end()), c.last) << what;
    }

    // A class whose first rate starts the day after has no rate in force.
    FeeRate("F3", "R1", Day(2024, 5, 11));
    // The period stays 9 to 10 May here, as the rate of 11 May must not count as in force. The set
    // is empty but not null.
    auto notYet = Ops().GetAFRrecsForFeeClass("F3", "", Day(2024, 5, 10), Day(2024, 5, 10), "*");
    ASSERT_TRUE(notYet);
    EXPECT_TRUE(notYet->IsNilOrEmpty());

    // A blank fee class or account number gives a null pointer, unlike the empty set above.
    EXPECT_EQ(Ops().GetAFRrecsForFeeClass("", "R1", Day(2024, 5, 10), Day(2024, 5, 10), "*"), nullptr);
    EXPECT_EQ(Ops().GetAFRrecsForAcctNum("", Day(2024, 5, 10), Day(2024, 5, 10), "*"), nullptr);
    // The account's fee class and the rep id of its client.
    Account("A1", "R2", "GROWTH", "F1");
    auto byAccount = Ops().GetAFRrecsForAcctNum("A1", Day(2024, 5, 10), Day(2024, 5, 10), "*");
    ASSERT_TRUE(byAccount);
    // F1 also has rows of R1 in this period; that they are gone shows the rep id was taken from
    // the account's client.
    EXPECT_EQ(Column(*byAccount, rep), (std::vector<std::string>{"R2"}));
}

TEST_P(ReportQueriesDb, AccruedFeesOfTheRateInForceTodayWithNullAndMissingRowsFalse) {
    // The rates are dated relative to the test's today, since IsAccruedFeeAcct takes no date and
    // asks for the current day.
    const TDateTime today = test::kFinOpsToday;
    FeeRate("ACC", "R1", today - 30, Variant(true));
    FeeRate("NOA", "R1", today - 30, Variant(false));
    FeeRate("NUL", "R1", today - 30, Variant::Null());
    // A later rate of the class is not in force yet.
    FeeRate("NOA", "R1", today + 10, Variant(true));
    // The only rate of this class starts tomorrow, so no row is in force and the answer is False
    // despite the flag.
    FeeRate("NEW", "R1", today + 1, Variant(true));
    // Today's rate replaces yesterday's, which still comes first in the rows.
    FeeRate("CHG", "R1", today - 1, Variant(true));
    // Both CHG rows come back, as the period starts the day before. Taking the first row would
    // answer True; the later effective date gives False.
    FeeRate("CHG", "R1", today, Variant(false));
    Account("A1", "R1", "GROWTH", "ACC");
    Account("A2", "R1", "GROWTH", "NONE");
    // An empty fee class makes the look-up use the account's own, ACC for A1 and NONE for A2. A
    // class passed in overrides it, which is why A2 can be True with ACC. An account that doesn't
    // exist has no fee class, so its look-up returns null and reads as False.
    struct Case {
        const char* acct;
        const char* feeClass;
        bool accrued;
    } cases[] = {
        {"A1", "", true}, {"A1", "NOA", false}, {"A2", "NUL", false}, {"A2", "ACC", true},
        {"A2", "NEW", false}, {"A2", "CHG", false},
        {"A2", "", false},  // a fee class without rows
        {"ZZ", "", false},  // no account
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ops().IsAccruedFeeAcct(c.acct, c.feeClass), c.accrued) << c.acct << " " << c.feeClass;
}

// ---- allocation rows

TEST_P(ReportQueriesDb, AllocationsInForceOfTheAccountsRepIdElseOfEveryRepId) {
    // The account's rep id is R1, yet the GROWTH rows below belong to R2 and R3, and the one row
    // of R1 is in another style. R1 therefore has nothing of its own until the end of the test.
    Account("A1", "R1", "GROWTH");
    Allocation("R2", "GROWTH", Day(2024, 1, 15), "ACME");
    Allocation("R2", "GROWTH", Day(2024, 1, 15), "BOLT");
    Allocation("R2", "GROWTH", Day(2024, 4, 1), "ACME");
    Allocation("R3", "GROWTH", Day(2024, 4, 1), "SYMA");
    Allocation("R1", "VALUE", Day(2024, 4, 1), "SYMB");
    const int symbol = F(kAAL, "AAL_Symbol");

    // No rows of R1 in the style: the rows in force on 1 May of every rep id.
    auto all = Ops().GetAALrecs("A1", "", Day(2024, 5, 1), 0, "AAL_Symbol", false, false);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->TFindField(F(kAAL, "AAL_RepId")));
    EXPECT_EQ(Sorted(Column(*all, symbol)), (std::vector<std::string>{"ACME", "SYMA"}));

    // Before any allocation: none, or with UseNowDateIfEmpty every allocation up to today.
    EXPECT_TRUE(Ops().GetAALrecs("A1", "", Day(2023, 12, 1), 0, "AAL_Symbol", false, false)->IsNilOrEmpty());
    // Nothing is in force on 1 December, so FromDate stays there and ToDate becomes today. All
    // four GROWTH rows come back, ACME twice because it has two dates.
    auto upToNow = Ops().GetAALrecs("A1", "", Day(2023, 12, 1), 0, "AAL_Symbol", false, true);
    EXPECT_EQ(Sorted(Column(*upToNow, symbol)), (std::vector<std::string>{"ACME", "ACME", "BOLT", "SYMA"}));

    // A style whose first allocation is dated the day after has none in force.
    Account("A2", "R1", "INCOME");
    Allocation("R1", "INCOME", Day(2024, 5, 2), "ACME");
    // The date probe can come back with the rows of 2 May itself. They must not be taken as in
    // force on 1 May, or this request would return ACME.
    EXPECT_TRUE(Ops().GetAALrecs("A2", "", Day(2024, 5, 1), 0, "AAL_Symbol", false, false)->IsNilOrEmpty());
    auto incomeToNow = Ops().GetAALrecs("A2", "", Day(2024, 5, 1), 0, "AAL_Symbol", false, true);
    EXPECT_EQ(Column(*incomeToNow, symbol), (std::vector<std::string>{"ACME"}));

    // A symbol keeps the dates as given.
    auto bolt = Ops().GetAALrecs("A1", "BOLT", Day(2024, 1, 1), Day(2024, 5, 1), "AAL_Symbol", false, false);
    EXPECT_EQ(Column(*bolt, symbol), (std::vector<std::string>{"BOLT"}));

    // With rows of its own only those.
    Allocation("R1", "GROWTH", Day(2024, 4, 1), "SYMC");
    auto own = Ops().GetAALrecs("A1", "", Day(2024, 5, 1), 0, "AAL_Symbol", false, false);
    EXPECT_EQ(Column(*own, symbol), (std::vector<std::string>{"SYMC"}));
}

TEST_P(ReportQueriesDb, AllocationRowsAreRefreshedFromTheirSecurityAndMarketPrice) {
    // Evening: the day's closes are in.
    SetClock(std::make_shared<FakeClock>(test::kFinOpsToday + 20.0 / 24));
    // Today is a Monday in this test, so Friday is three days back. The refresh works out the same
    // three days as its window, which is what lets Friday's close pass as current.
    const TDateTime fri = test::kFinOpsToday - 3, thu = test::kFinOpsToday - 4;
    Account("A1", "R1", "GROWTH");
    // The only security with all five copied columns filled in, so it is the row that proves each
    // pair is copied to the right field.
    Insert(kSLF, {{"SLF_Symbol", "ACME"},
                  {"SLF_SecType", "EQ"},
                  {"SLF_Group", "TECH"},
                  {"SLF_SecClass", "LC"},
                  {"SLF_SecStyle", "GR"},
                  {"SLF_Currency", "$"}});
    // Has a security but no price history, to show that the security data is refreshed while the
    // price stays.
    Insert(kSLF, {{"SLF_Symbol", "BOLT"}, {"SLF_SecType", "EQ"}, {"SLF_Currency", "$"}});
    Insert(kSLF, {{"SLF_Symbol", "SYMA"}, {"SLF_SecType", "EQ"}, {"SLF_Currency", "$"}});
    Insert(kSLF, {{"SLF_Symbol", "USD$"}, {"SLF_SecType", "CA"}, {"SLF_Currency", "$"}});
    // Friday's close serves on Monday; a manual zero close sends the look-up to the day before it.
    Insert(kSPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(fri)}, {"SPH_Close", 42.5}});
    // Thursday's close is the one expected. It is reached only through the second look-up, after
    // Friday's zero.
    Insert(kSPH, {{"SPH_Symbol", "SYMA"}, {"SPH_Date", Variant::FromDate(thu)}, {"SPH_Close", 11.0}});
    Insert(kSPH, {{"SPH_Symbol", "SYMA"},
                  {"SPH_Date", Variant::FromDate(fri)},
                  {"SPH_Close", 0.0},
                  {"SPH_DataSource", "#"}});
    // Earlier than the request date of 1 May, so these rows are the ones in force. It is also far
    // from today, which makes a moved date easy to tell from an untouched one.
    const TDateTime set = Day(2024, 4, 1);
    Allocation("R1", "GROWTH", set, "ACME", {{"AAL_SecType", "OLD"}, {"AAL_AllocationPrice", 30.0}});
    Allocation("R1", "GROWTH", set, "BOLT", {{"AAL_SecType", "OLD"}, {"AAL_AllocationPrice", 7.25}});
    Allocation("R1", "GROWTH", set, "SYMA", {{"AAL_AllocationPrice", 0.0}});
    Allocation("R1", "GROWTH", set, "USD$", {{"AAL_AllocationPrice", 3.0}});
    // No security is inserted for this symbol, so the whole row has to stay as it is, date
    // included.
    Allocation("R1", "GROWTH", set, "NOSEC", {{"AAL_SecType", "OLD"}, {"AAL_AllocationPrice", 5.0}});
    Allocation("R1", "GROWTH", set, "SYMB",
               {{"AAL_SecType", "OLD"}, {"AAL_AllocationPrice", 6.0}, {"AAL_TempRecord", true}});
    // The temporary row does have a security with a different type. Without it the row would be
    // left alone for lack of a security, and the test would say nothing about the temporary flag.
    Insert(kSLF, {{"SLF_Symbol", "SYMB"}, {"SLF_SecType", "EQ"}, {"SLF_Currency", "$"}});

    // Only the symbol is asked for, but the checks below read type, price and date: with the
    // refresh on, the query takes whole rows.
    auto rec = Ops().GetAALrecs("A1", "", Day(2024, 5, 1), 0, "AAL_Symbol", true, false);
    ASSERT_TRUE(rec && rec->IsOnRecord());
    EXPECT_TRUE(Logged(" SyncronizeAALrecsForSLFdata.."));
    // The refresh clears the sort and leaves it so, since the rows now carry new dates.
    EXPECT_EQ(rec->Sort(), "");
    struct Want {
        const char* type;
        const char* group;
        const char* currency;
        double price;
        TDateTime date;
    };
    // Expected values by symbol, because the row order is not fixed. An empty group for BOLT and
    // SYMA comes from a security without one. Every refreshed row has today's date, even BOLT,
    // whose price was not found; the two untouched rows keep the date they were inserted with.
    const auto want = [set](const std::string& symbol) -> Want {
        const TDateTime today = test::kFinOpsToday;
        if (symbol == "ACME") return {"EQ", "TECH", "$", 42.5, today};
        if (symbol == "BOLT") return {"EQ", "", "$", 7.25, today};   // no price: left
        if (symbol == "SYMA") return {"EQ", "", "$", 11.0, today};   // the close before the zero one
        if (symbol == "USD$") return {"CA", "", "$", 1.0, today};    // cash
        if (symbol == "NOSEC") return {"OLD", "", "", 5.0, set};     // no security: untouched
        return {"OLD", "", "", 6.0, set};                            // a temporary row: untouched
    };
    int rows = 0;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next(), ++rows) {
        const std::string symbol = rec->TFldValue(F(kAAL, "AAL_Symbol")).AsString();
        const Want w = want(symbol);
        EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_SecType")).AsString(), w.type) << symbol;
        EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_SecGroup")).AsString(), w.group) << symbol;
        EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_SecCurrency")).AsString(), w.currency) << symbol;
        EXPECT_DOUBLE_EQ(rec->TFldValue(F(kAAL, "AAL_AllocationPrice")).AsDouble(), w.price) << symbol;
        EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_AllocationDate")).AsDate(), w.date) << symbol;
        if (symbol == "ACME") {
            EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_SecClass")).AsString(), "LC");
            EXPECT_EQ(rec->TFldValue(F(kAAL, "AAL_SecStyle")).AsString(), "GR");
        }
    }
    // The checks above run per row found, so a lost row would pass unnoticed without this count.
    EXPECT_EQ(rows, 6);
}

// ---- notes

TEST_P(ReportQueriesDb, AccountNotesLatestOnlyOrRangeWithTypeSymbolAndSubject) {
    // Two notes share 5 March but differ in type, so the latest day can hold more than one note.
    // The A2 note of that same day must stay out unless all accounts are asked for.
    AccountNote("A1", Day(2024, 1, 10), 3, "VALUE");
    AccountNote("A1", Day(2024, 3, 5), 3, "INCOME");
    AccountNote("A1", Day(2024, 3, 5), 1, "ACME", "Call");
    AccountNote("A1", Day(2024, 4, 10), 3, "GROWTH");
    AccountNote("A2", Day(2024, 3, 5), 3, "OTHER");
    const int symbol = F(kANT, "ANT_Symbol");
    // Latest up to 5 March returns both notes of that day, and type 3 narrows it to INCOME. Up to
    // 4 March the latest is VALUE of 10 January. In the range form a start of 10 January leaves
    // out the note of that very day, while the end date 10 April is included. Type 0 means any
    // type, and "*" or an empty text means any account, symbol or subject.
    struct Case {
        const char* acct;
        const char* symbol;
        const char* subject;
        TDateTime start, end;
        int type;
        bool latestOnly;
        std::vector<std::string> symbols;  // sorted
    } cases[] = {
        {"A1", "", "", 0, Day(2024, 3, 5), 0, true, {"ACME", "INCOME"}},
        {"A1", "", "", 0, Day(2024, 3, 5), 3, true, {"INCOME"}},
        {"A1", "", "", 0, Day(2024, 3, 4), 0, true, {"VALUE"}},
        {"A1", "", "", Day(2024, 1, 10), Day(2024, 4, 10), 3, false, {"GROWTH", "INCOME"}},
        {"A1", "", "", 0, Day(2024, 4, 9), 0, false, {"ACME", "INCOME", "VALUE"}},
        {"A1", "*", "Call", 0, Day(2024, 12, 31), 0, false, {"ACME"}},
        {"A1", "GROWTH", "", 0, Day(2024, 12, 31), 0, false, {"GROWTH"}},
        {"*", "", "", Day(2024, 3, 4), Day(2024, 3, 5), 3, false, {"INCOME", "OTHER"}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetANTrecs(c.acct, c.symbol, c.subject, c.start, c.end, c.type, "*", c.latestOnly);
        ASSERT_TRUE(rec);
        // Compared as sorted lists, so a note returned twice would fail as well as a missing one.
        EXPECT_EQ(Sorted(Column(*rec, symbol)), c.symbols)
            << c.acct << " " << c.symbol << " " << c.subject << " " << DateToStr(c.start) << ".."
            << DateToStr(c.end) << " type " << c.type << (c.latestOnly ? " latest" : "");
    }
}

TEST_P(ReportQueriesDb, SecurityNotesLatestOnlyOrRangeWithType) {
    // The note text serves as the row's label: it is what the cases compare, since the symbol is
    // the same for most rows.
    const auto note = [this](const char* sym, TDateTime date, int type, const char* text) {
        Insert(kSNH, {{"SNH_Symbol", sym}, {"SNH_Date", Variant::FromDate(date)}, {"SNH_NoteType", type},
                      {"SNH_Note", text}});
    };
    note("SEC_FEE", Day(2023, 1, 1), 0, "EQ=20.1");
    note("SEC_FEE", Day(2024, 2, 1), 0, "EQ=22.9");
    note("SEC_FEE", Day(2024, 2, 1), 2, "IDX");
    note("ACME", Day(2024, 2, 1), 0, "other");
    const int text = F(kSNH, "SNH_Note");
    // The fifth case starts on 1 January 2023, the date of the first note, and so loses it,
    // whereas a zero start in the fourth keeps it. Type 0 also brings the type 2 note. The last
    // case leaves the symbol empty and therefore finds the ACME note too.
    struct Case {
        const char* symbol;
        TDateTime start, end;
        int type;
        bool latestOnly;
        std::vector<std::string> notes;  // sorted
    } cases[] = {
        {"SEC_FEE", 0, Day(2024, 1, 31), 0, true, {"EQ=20.1"}},
        {"SEC_FEE", 0, Day(2024, 2, 1), 0, true, {"EQ=22.9", "IDX"}},
        {"SEC_FEE", 0, Day(2024, 2, 1), 2, true, {"IDX"}},
        {"SEC_FEE", 0, Day(2024, 12, 31), 0, false, {"EQ=20.1", "EQ=22.9", "IDX"}},
        {"SEC_FEE", Day(2023, 1, 1), Day(2024, 12, 31), 0, false, {"EQ=22.9", "IDX"}},
        {"", Day(2024, 1, 31), Day(2024, 2, 1), 0, false, {"EQ=22.9", "IDX", "other"}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetSNHrecs(c.symbol, c.start, c.end, c.type, "*", c.latestOnly);
        ASSERT_TRUE(rec);
        EXPECT_EQ(Sorted(Column(*rec, text)), c.notes)
            << c.symbol << " " << DateToStr(c.start) << ".." << DateToStr(c.end) << " type " << c.type;
    }
}

TEST_P(ReportQueriesDb, InvestmentStyleOfAPastPeriodFromItsLastStyleNote) {
    Account("A1", "R1", "GROWTH");
    AccountNote("A1", Day(2024, 2, 1), 3, "VALUE");
    AccountNote("A1", Day(2024, 3, 1), 3, "INCOME");
    // Later than both style notes but of another type, so it must not be taken as the account's
    // last style.
    AccountNote("A1", Day(2024, 3, 15), 1, "OTHER");
    // The latest style note of all, but of another account; it would win in the first case if the
    // account were not part of the condition.
    AccountNote("A2", Day(2024, 3, 20), 3, "BALANCED");
    // Up to 15 February the note of 1 March is still to come, so VALUE holds. A period without
    // style notes falls back on the account's own style. That includes 1 to 29 February, whose
    // start is the date of the VALUE note, and the year 2023. A period ending today is not past,
    // so its notes are not looked at, although INCOME lies within it.
    struct Case {
        TDateTime from, to;
        const char* style;
    } cases[] = {
        {Day(2024, 1, 1), Day(2024, 3, 31), "INCOME"},
        {Day(2024, 1, 1), Day(2024, 2, 15), "VALUE"},
        {Day(2024, 2, 1), Day(2024, 2, 29), "GROWTH"},  // notes dated after FromDate only
        {Day(2023, 1, 1), Day(2023, 12, 31), "GROWTH"},
        {Day(2024, 1, 1), test::kFinOpsToday, "GROWTH"},  // not over yet: the account's own
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ops().GetAcctInvestStyleForDate("A1", c.from, c.to), c.style)
            << DateToStr(c.from) << ".." << DateToStr(c.to);
}

// ---- options on an underlying

TEST_P(ReportQueriesDb, SecuritiesOfAnUnderlying) {
    // The underlying itself has no asset symbol and must not show up among its options.
    Insert(kSLF, {{"SLF_Symbol", "ACME"}});
    Insert(kSLF, {{"SLF_Symbol", "ACME C50"}, {"SLF_AssetSymbol", "ACME"}});
    Insert(kSLF, {{"SLF_Symbol", "ACME P45"}, {"SLF_AssetSymbol", "ACME"}});
    Insert(kSLF, {{"SLF_Symbol", "BOLT C10"}, {"SLF_AssetSymbol", "BOLT"}});
    auto rec = Ops().GetSLFrecsForAssetSymbol("ACME", "SLF_Symbol");
    ASSERT_TRUE(rec);
    // The set has to be opened as the security list's own record class, not the general one the
    // other queries use.
    EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::SLFrec);
    EXPECT_EQ(Sorted(Column(*rec, F(kSLF, "SLF_Symbol"))), (std::vector<std::string>{"ACME C50", "ACME P45"}));
    // No match is an empty set that can be used directly, not a null pointer.
    EXPECT_TRUE(Ops().GetSLFrecsForAssetSymbol("SYMA", "SLF_Symbol")->IsNilOrEmpty());
}

// The tests above are parameterised and run only because this line supplies the engines. A new
// TEST_P of this fixture is covered by it without further steps.
QV_BOTH_BACKENDS(ReportQueriesDb);

}  // namespace
}  // namespace qv::rq_test
