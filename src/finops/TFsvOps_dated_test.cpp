// The facade's dated queries on both engines: date conventions, account and sub-position conditions,
// the row-choice comparators and their re-query loops, the tax-rate filter stack, and the price
// adjustments that stay in the record set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"

namespace qv::dated_test {
namespace {

// Record type numbers, passed to Insert, Stored and the facade. The tables used by few tests
// appear below as bare literals: 1, 3, 4, 10, 16, 17, 18 and 30.
constexpr int kPTR = 12, kPVL = 13, kPPO = 14, kATX = 11, kSPH = 23, kSDH = 24;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
// Dates go into Insert as date variants, while the facade calls take the plain TDateTime of Day.
Variant DayV(int y, int m, int d) { return Variant::FromDate(Day(y, m, d)); }
// Looks the field id up by name, so that a test does not rest on column positions. The exception
// is the literal 1 in the Ints(*rec, 1) checks, which has to be the sequence column of the queried
// table.
int F(int rectype, const char* name) { return FieldIdByName(rectype, name); }

// Rewinds, reads one column to the end and sorts it, so expected lists are written in ascending
// order and the row order of a query is not tested. The set is left past its last row; an empty
// set gives an empty list.
std::vector<std::int64_t> Ints(TADOrec& rec, int fld) {
    std::vector<std::int64_t> out;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fld).AsInt64());
    std::sort(out.begin(), out.end());
    return out;
}

// Unlike Ints this keeps the order of the rows, so the callers also check the sort order of the
// query.
std::vector<TDateTime> Dates(TADOrec& rec, int fld) {
    std::vector<TDateTime> out;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fld).AsDate());
    return out;
}

// Keeps the row order too. A caller that expects no particular order has to sort the result
// itself.
std::vector<double> Doubles(TADOrec& rec, int fld) {
    std::vector<double> out;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fld).AsDouble());
    return out;
}

// The process number format of a locale profile while it lives, through the server's locale setting.
class LocaleScope {
public:
    // The old value is read before it is overwritten, as the destructor has nothing else to
    // restore from. Writing the registry is not enough: the process takes the new format over only
    // with LoadUserLocale.
    explicit LocaleScope(const std::string& locale) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true);
        saved_ = reg.ReadString("Locale");
        reg.WriteString("Locale", locale);
        LoadUserLocale();
    }
    // Restores the registry value and then the process format, in that order, because the reload
    // has to see the old value. Being a destructor it also runs when a failed ASSERT leaves the
    // test early.
    ~LocaleScope() {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true);
        reg.WriteString("Locale", saved_);
        LoadUserLocale();
    }
    // A copy would restore the locale a second time, at a moment when another scope might be
    // active.
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    std::string saved_;
};

// Base of all the tests here. The tests are parameterised, so each body runs once per engine and
// has to hold for both.
class DatedDb : public test::FinOpsDb {
protected:
    // Held as a member so that it is in place before SetUp and lasts until after TearDown. The
    // ClassOf checks compare the record class that the facade chose for a query.
    test::TaggedRecClassesScope tagged_;
};

// ---- transactions

TEST_P(DatedDb, TransactionDateRangeExcludesStartIncludesEndAndExceptSeqNum) {
    // Sequence 0 is used on purpose: it shows that an exception of 0 removes a real row, while -1
    // removes none.
    Insert(kPTR, {{"PTR_Sequence", 0}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 1)}});
    Insert(kPTR, {{"PTR_Sequence", 1}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 5)}});
    Insert(kPTR, {{"PTR_Sequence", 2}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 10)}});
    Insert(kPTR, {{"PTR_Sequence", 3}, {"PTR_ClientAccountNumber", "A2"}, {"PTR_Date", DayV(2024, 3, 5)}});
    // The start day is left out and the end day belongs to the range: 1 to 10 March gives the rows
    // of the 5th and 10th, and 5 to 5 March gives nothing. A start of 0 opens the lower side, but
    // an end of 0 as well selects no row at all.
    struct Case {
        // One account, a comma-separated list or "*" for all accounts: from after 4 March to 5
        // March "*" finds sequence 1 of A1 and 3 of A2.
        const char* accts;
        TDateTime start, end;
        std::int64_t except;
        std::vector<std::int64_t> seqs;
    } cases[] = {
        {"A1", Day(2024, 3, 5), Day(2024, 3, 5), -1, {}},
        {"A1", 0, 0, -1, {}},
        {"A1", 0, Day(2024, 3, 5), -1, {0, 1}},
        {"A1", Day(2024, 3, 1), Day(2024, 3, 10), -1, {1, 2}},
        {"A1", 0, Day(2024, 3, 31), -1, {0, 1, 2}},
        {"A1", 0, Day(2024, 3, 31), 0, {1, 2}},
        {"A1", 0, Day(2024, 3, 31), 2, {0, 1}},
        {"A2,A1", 0, Day(2024, 3, 31), -1, {0, 1, 2, 3}},
        {"*", Day(2024, 3, 4), Day(2024, 3, 5), -1, {1, 3}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetPTRRecsForDateRange(c.accts, "", TacSet(), c.start, c.end, "*", c.except);
        ASSERT_TRUE(rec);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PTRrec);
        EXPECT_EQ(Ints(*rec, 1), c.seqs) << c.accts << " " << c.start << ".." << c.end << " except " << c.except;
    }
}

TEST_P(DatedDb, TransactionSubPositionConditionsAndCash) {
    // All five rows share account and date, so that the sub-position columns alone decide which of
    // them a case selects.
    struct Row {
        int seq;
        const char* symbol;
        const char* acctId;
        const char* cashMargin;  // nullptr: NULL
        bool isShort;
        const char* strategy;
    } rows[] = {{10, "ACME", "X1", "M", false, "A"}, {11, "ACME", "X2", "C", true, "B"},
                {12, "ACME", "X1", "", false, "B"},  {13, "ACME", "X1", nullptr, false, "A"},
                {14, "(CASH)", "X2", "C", false, "B"}};
    for (const Row& r : rows) {
        std::vector<test::ColValue> cols{{"PTR_Sequence", r.seq},         {"PTR_ClientAccountNumber", "A1"},
                                         {"PTR_Date", DayV(2024, 3, 5)},   {"PTR_Symbol", r.symbol},
                                         {"PTR_AcctID", r.acctId},         {"PTR_IsShort", r.isShort},
                                         {"PTR_Strategy", r.strategy}};
        // Leaving the column out stores NULL for row 13, as opposed to the empty string of row 12.
        // The condition has to treat both alike.
        if (r.cashMargin) cols.push_back({"PTR_CashMargin", r.cashMargin});
        Insert(kPTR, cols);
    }
    // An empty string sets no condition, neither for the symbol nor for the sub-position columns.
    // The margin codes are not symmetric: "M" matches row 10 alone, while "C" also takes the rows
    // with empty and NULL, giving 11, 12 and 13.
    struct Case {
        const char* symbol;
        const char* acctId;
        const char* cashMargin;
        const char* shortLong;
        const char* strategy;
        // Account id and strategy count only with their flag set: "X1" without it still returns
        // the row stored under X2. Cash is exempt even with both flags on: row 14 is stored with
        // X2 and B and is found under X1 and A.
        bool useAcctId, useStrat;
        std::vector<std::int64_t> seqs;
    } cases[] = {
        {"ACME", "", "M", "", "", false, false, {10}},
        {"ACME", "", "C", "", "", false, false, {11, 12, 13}},
        {"", "", "", "S", "", false, false, {11}},
        {"ACME", "", "", "L", "", false, false, {10, 12, 13}},
        {"ACME", "X1", "", "", "", true, false, {10, 12, 13}},
        {"ACME", "X1", "", "", "", false, false, {10, 11, 12, 13}},
        {"ACME", "", "", "", "B", false, true, {11, 12}},
        {"(CASH)", "X1", "", "", "A", true, true, {14}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetPTRRecsForDateRange("A1", c.symbol, TacSet(), 0, Day(2024, 3, 31), "*", -1, nullptr, false,
                                                c.acctId, c.cashMargin, c.shortLong, c.strategy, c.useAcctId,
                                                c.useStrat);
        EXPECT_EQ(Ints(*rec, 1), c.seqs) << c.symbol << " id " << c.acctId << " cm " << c.cashMargin << " sl "
                                         << c.shortLong << " st " << c.strategy;
    }
}

TEST_P(DatedDb, NextLotNumberCountsLotOpeningCodesOnly) {
    // With nothing stored for the account and symbol the numbering starts at 1.
    EXPECT_EQ(Ops().GetNextSpecLotNum(kPTR, "A1", "ACME", Day(2024, 3, 10)), 1);
    Insert(kPTR, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 1)}, {"PTR_Symbol", "ACME"},
                  {"PTR_TAC", "BUY"}, {"PTR_Lot", 3}});
    // The sale carries the higher lot number on purpose. If it counted, the next number would be
    // 8; as a sale opens no lot, the answer is the buy's 3 plus 1.
    Insert(kPTR, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 2)}, {"PTR_Symbol", "ACME"},
                  {"PTR_TAC", "SLL"}, {"PTR_Lot", 7}});
    EXPECT_EQ(Ops().GetNextSpecLotNum(kPTR, "A1", "ACME", Day(2024, 3, 10)), 4);
    // 0 stands for no lot number: it comes back for an empty symbol and, in the next check, for a
    // record type that is not the transactions.
    EXPECT_EQ(Ops().GetNextSpecLotNum(kPTR, "A1", "", Day(2024, 3, 10)), 0);
    EXPECT_EQ(Ops().GetNextSpecLotNum(kPVL, "A1", "ACME", Day(2024, 3, 10)), 0);
}

// ---- valuations

TEST_P(DatedDb, ValuationRangeLeavesAFarEndOpenAndOrdersSeveralAccountsByDate) {
    for (TDateTime d : {Day(2024, 4, 30), Day(2024, 5, 20), Day(2027, 1, 1)})
        Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(d)}});
    const int date = F(kPVL, "PVL_Date");
    // Here the start day belongs to the range, unlike for transactions: 30 April to 30 April finds
    // its row. An end before the start, 20 May to 1 May, gives the row of the start day alone. The
    // row of 2027 appears with an end 730 days after kFinOpsToday, but not with one 365 days after
    // it.
    struct Case {
        TDateTime start, end;
        std::vector<TDateTime> dates;
    } cases[] = {
        {Day(2024, 4, 30), Day(2024, 4, 30), {Day(2024, 4, 30)}},
        {Day(2024, 4, 30), test::kFinOpsToday + 730, {Day(2024, 4, 30), Day(2024, 5, 20), Day(2027, 1, 1)}},
        {Day(2024, 4, 30), test::kFinOpsToday + 365, {Day(2024, 4, 30), Day(2024, 5, 20)}},
        {Day(2024, 5, 20), Day(2024, 5, 1), {Day(2024, 5, 20)}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetPVLrecsForDateRange("A1", c.start, c.end, "*");
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PVLrec);
        EXPECT_EQ(Dates(*rec, date), c.dates) << c.start << ".." << c.end;
    }

    // B2 is stored first and also named first in the query, so the expected order can come neither
    // from the insertion nor from the account list.
    for (const char* acct : {"B2", "B1"})
        for (TDateTime d : {Day(2024, 3, 31), Day(2024, 4, 30)})
            Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(d)}});
    // The select list names the date alone, yet the account is read below, so the query has to
    // supply that column itself.
    auto rec = Ops().GetPVLrecsForDateRange("B2,B1", Day(2024, 3, 1), Day(2024, 4, 30), "PVL_Date");
    // Several accounts must still come back positioned on the first row. The loop below relies on
    // it, as it does not rewind.
    EXPECT_EQ(rec->RecNo(), 1);
    std::vector<std::string> order;
    // Writes each row as account@days since 31 March, so 30 April becomes @30. The expected list
    // runs by date first and by account within a date.
    for (; !rec->EoforEmpty(); rec->Next())
        order.push_back(rec->TFldValue(F(kPVL, "PVL_ClientAccountNumber")).AsString() + "@" +
                        std::to_string(static_cast<int>(rec->TFldValue(date).AsDate() - Day(2024, 3, 31))));
    EXPECT_EQ(order, (std::vector<std::string>{"B1@0", "B2@0", "B1@30", "B2@30"}));
}

TEST_P(DatedDb, LatestPriorIsStrictAndSkipsValuationsExcludedFromReturns) {
    const int date = F(kPVL, "PVL_Date");
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", DayV(2024, 3, 31)}});
    // The excluded valuation lies between two ordinary ones, so that skipping it and not skipping
    // it give different dates.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", DayV(2024, 4, 30)},
                  {"PVL_ExcludePeriodFromROI", true}});
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", DayV(2024, 6, 1)}});
    // Prior is strict: asked for 1 June, the row of 1 June itself does not count and 30 April is
    // the answer, while 2 June gives 1 June. With chkExcludeROI the excluded 30 April is passed
    // over and 31 March is left.
    struct Case {
        TDateTime aDate;
        bool chkExcludeROI;
        TDateTime expected;
    } cases[] = {
        {Day(2024, 6, 1), false, Day(2024, 4, 30)},
        {Day(2024, 6, 2), false, Day(2024, 6, 1)},
        {Day(2024, 6, 1), true, Day(2024, 3, 31)},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetLatestPVLrecPriorToDate("A1", c.aDate, ByteSet(), "PVL_Date", "LatestPrior", nullptr,
                                                    c.chkExcludeROI);
        ASSERT_TRUE(rec->IsOnRecord());
        // The set holds the chosen row alone, not all the earlier valuations with the cursor on
        // the latest.
        EXPECT_EQ(rec->RecordCount(), 1);
        EXPECT_EQ(rec->TFldValue(date).AsDate(), c.expected) << c.aDate << (c.chkExcludeROI ? " ROI" : "");
    }
    // Without the flag an excluded valuation is an ordinary candidate, in this direction as well.
    auto next = Ops().GetNextPVLrecAfterDate("A1", Day(2024, 3, 31), ByteSet(), "PVL_Date");
    EXPECT_EQ(next->TFldValue(date).AsDate(), Day(2024, 4, 30));

    // The valuation on the day next to an excluded one is the one that counts, either way.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A2"}, {"PVL_Date", DayV(2024, 3, 31)}});
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A2"}, {"PVL_Date", DayV(2024, 4, 29)}});
    // The excluded day has a neighbour on either side and a further valuation beyond each
    // neighbour, so a search that steps one day too far ends on a wrong row rather than on none.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A2"}, {"PVL_Date", DayV(2024, 4, 30)},
                  {"PVL_ExcludePeriodFromROI", true}});
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A2"}, {"PVL_Date", DayV(2024, 5, 1)}});
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A2"}, {"PVL_Date", DayV(2024, 6, 3)}});
    // The first hit before 1 May is the excluded 30 April. The repeated query must then be
    // strictly before that same day; moving the limit back a day and comparing strictly again
    // would miss 29 April and return 31 March.
    auto before = Ops().GetLatestPVLrecPriorToDate("A2", Day(2024, 5, 1), ByteSet(), "PVL_Date", "LatestPrior",
                                                   nullptr, true);
    EXPECT_EQ(before->TFldValue(date).AsDate(), Day(2024, 4, 29));
    // The mirror image: 30 April is found and rejected, and the next search after that day has to
    // give 1 May. A limit moved one day too far would give 3 June.
    auto after = Ops().GetNextPVLrecAfterDate("A2", Day(2024, 4, 29), ByteSet(), "PVL_Date", nullptr, true);
    EXPECT_EQ(after->TFldValue(date).AsDate(), Day(2024, 5, 1));
}

// ---- positions

TEST_P(DatedDb, ContractPriceWindowBindsNumbersUnderEveryNumberFormat) {
    // Five prices 0.0001 apart around 25.5. The window reaches 0.0001 to either side with both
    // limits included, so the outer two, 25.4998 and 25.5002, have to drop out.
    for (double price : {25.4998, 25.4999, 25.5, 25.5001, 25.5002})
        Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 5, 17)}, {"PPO_Symbol", "ESM4"},
                      {"PPO_ContractPrice", price}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 5, 17)}, {"PPO_Symbol", "(CASH)"},
                  {"PPO_ContractPrice", 0.0}});
    // Parsed before the locale is changed, so that in the loop the format can affect nothing but
    // the query.
    const Currency price = Currency::FromString("25.5");
    const int contractPrice = F(kPPO, "PPO_ContractPrice");
    for (const char* locale : {"en-US", "de-DE"}) {
        // Constructed inside the loop: the first locale is undone before the second is set.
        LocaleScope scope(locale);
        // Makes sure the switch took effect. Were the separator still a point under de-DE, the
        // second pass would repeat the first and prove nothing.
        ASSERT_EQ(ProcessFormatSettings().DecimalSeparator, std::string(locale) == "de-DE" ? ',' : '.');
        // A price written into the SQL text under de-DE would become 25,5 and break or change the
        // condition. The same three rows under both locales show that the number format has no
        // influence.
        auto rec = Ops().GetPPOrecsForDateRange("A1", "ESM4", Day(2024, 5, 17), Day(2024, 5, 17), "*", "", "", "",
                                                "", nullptr, false, false, 0, price);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PPOrec);
        std::vector<double> prices = Doubles(*rec, contractPrice);
        // The query asks for no order, so the prices are sorted before they are compared.
        std::sort(prices.begin(), prices.end());
        EXPECT_EQ(prices, (std::vector<double>{25.4999, 25.5, 25.5001})) << locale;
        // The cash position ignores every sub-position condition.
        auto cash = Ops().GetPPOrecsForDateRange("A1", "(CASH)", Day(2024, 5, 17), Day(2024, 5, 17), "*", "X1",
                                                 "M", "S", "Q", nullptr, true, true, Day(2024, 6, 21), price);
        // The stored cash row has a price of 0 and no account id, strategy or margin code, and the
        // call asks for values of all of these. One row shows that none of them was applied.
        EXPECT_EQ(cash->RecordCount(), 1) << locale;
    }
}

TEST_P(DatedDb, PositionsAsOfAValuationSkipPositionDatesWithoutOne) {
    // The last of the three position dates gets no valuation below, which makes its positions
    // orphans. Two symbols per date show that a chosen date returns all its positions.
    for (TDateTime d : {Day(2024, 2, 29), Day(2024, 3, 31), Day(2024, 4, 30)})
        for (const char* symbol : {"BOLT", "ACME"})
            Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", Variant::FromDate(d)}, {"PPO_Symbol", symbol}});
    // An account without a single valuation, where looking for a valued date can find nothing.
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A9"}, {"PPO_Date", DayV(2024, 4, 30)}, {"PPO_Symbol", "ACME"}});
    for (TDateTime d : {Day(2024, 2, 29), Day(2024, 3, 31)})
        Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(d)}});
    const int date = F(kPPO, "PPO_Date");
    // The limit is 1 May in all cases. The latest positions of A1 are those of 30 April, but
    // without a valuation on that day the choice goes back to 31 March; allowOrphan accepts 30
    // April as it is. For the symbol both "*" and the empty string mean any.
    struct Case {
        const char* acct;
        const char* symbol;
        bool allowOrphan;
        std::vector<TDateTime> dates;
    } cases[] = {
        {"A1", "*", false, {Day(2024, 3, 31), Day(2024, 3, 31)}},
        {"A1", "ACME", false, {Day(2024, 3, 31)}},
        {"A1", "", true, {Day(2024, 4, 30), Day(2024, 4, 30)}},
        {"A9", "", false, {Day(2024, 4, 30)}},  // no valuation at all: the latest positions
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetLatestPPOrecsPriorToDate(c.acct, Day(2024, 5, 1), c.symbol, "*", c.allowOrphan);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PPOrec);
        // The search for a valued date must not show in the result: the set comes back on its
        // first row.
        EXPECT_EQ(rec->RecNo(), 1);
        EXPECT_EQ(Dates(*rec, date), c.dates) << c.acct << " " << c.symbol << (c.allowOrphan ? " orphans" : "");
    }
}

TEST_P(DatedDb, AlwaysComparedEmptySymbolMatchesEmptyOrNullAndStarIsAnAccountForPositionRanges) {
    // Three positions that differ in the symbol alone: NULL, empty and ACME.
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)}, {"PPO_Symbol", ""}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)}, {"PPO_Symbol", "ACME"}});
    StringList accounts;
    accounts.Add("A1");
    // In this query an empty symbol is a condition, not the lack of one. It matches the NULL and
    // the empty row but not ACME, hence 2 of 3; for the account list below "*" lifts it and gives
    // 3.
    EXPECT_EQ(Ops().GetNextPPOrecOnOrAfterDate("A1", Day(2024, 4, 30), "", "*")->RecordCount(), 2);
    EXPECT_EQ(Ops().GetPPOrecsForAcctList(accounts, Day(2024, 4, 30), "", "*")->RecordCount(), 2);
    EXPECT_EQ(Ops().GetPPOrecsForAcctList(accounts, Day(2024, 4, 30), "*", "*")->RecordCount(), 3);
    // The date range takes "*" as the literal name of an account, and no such account is stored.
    // The next query reads the same "*" as all accounts and an empty symbol as no condition, so
    // the two cannot replace each other.
    EXPECT_EQ(Ops().GetPPOrecsForDateRange("*", "", Day(2024, 4, 1), Day(2024, 4, 30), "*")->RecordCount(), 0);
    EXPECT_EQ(Ops().GetPPOrecsForAcctsDateAndSymbols("*", "", Day(2024, 4, 30), "*")->RecordCount(), 3);

    // The same three states for the currency: NULL, empty and EUR.
    Insert(kPTR, {{"PTR_Sequence", 1}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 1)}});
    Insert(kPTR, {{"PTR_Sequence", 2}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 2)},
                  {"PTR_TransCurrency", ""}});
    Insert(kPTR, {{"PTR_Sequence", 3}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", DayV(2024, 3, 3)},
                  {"PTR_TransCurrency", "EUR"}});
    // An empty currency is compared as well and finds the NULL and the empty row. With both dates
    // 0 there is no date limit, unlike in GetPTRRecsForDateRange, where two zeros select nothing.
    EXPECT_EQ(Ints(*Ops().GetPTRrecsForCurrSymbol("A1", "", TacSet(), "", 0, 0, "*"), 1),
              (std::vector<std::int64_t>{1, 2}));
    // With the last flag set and 3 March as the end, only the later of the two matching rows is
    // left, that of 2 March.
    EXPECT_EQ(Ints(*Ops().GetPTRrecsForCurrSymbol("A1", "", TacSet(), "", 0, Day(2024, 3, 3), "*", true), 1),
              (std::vector<std::int64_t>{2}));
}

// ---- fund accounting

TEST_P(DatedDb, FundAccountRowsFallBackToAnyDateAndParticipantSharesOfTheSameDate) {
    // Two fund accounts with one row each, a month apart, so that a day between them lies after
    // one and before the other.
    Insert(16, {{"PFA_PortfolioId", "F1"}, {"PFA_FAccountNum", "FA1"}, {"PFA_Date", DayV(2024, 4, 1)}});
    Insert(16, {{"PFA_PortfolioId", "F1"}, {"PFA_FAccountNum", "FA2"}, {"PFA_Date", DayV(2024, 5, 1)}});
    const int pfaDate = F(16, "PFA_Date");
    // 1 March lies before both rows. Instead of an empty set the query gives up the date condition
    // and returns the rows of any date.
    EXPECT_EQ(Dates(*Ops().GetLatestPFArec("F1", "*", Day(2024, 3, 1), "*"), pfaDate),
              (std::vector<TDateTime>{Day(2024, 4, 1), Day(2024, 5, 1)}));
    // The fallback is for the whole query, not for each fund account: FA1 has a row before 15
    // April, so FA2 with its later one stays out. Asked for alone, as in the next check, FA2 falls
    // back to 1 May.
    EXPECT_EQ(Dates(*Ops().GetLatestPFArec("F1", "", Day(2024, 4, 15), "*"), pfaDate),
              (std::vector<TDateTime>{Day(2024, 4, 1)}));
    EXPECT_EQ(Dates(*Ops().GetLatestPFArec("F1", "FA2", Day(2024, 4, 15), "*"), pfaDate),
              (std::vector<TDateTime>{Day(2024, 5, 1)}));

    // Three days in a row, so that an error of one day in a comparison picks a neighbour.
    for (TDateTime d : {Day(2024, 4, 29), Day(2024, 4, 30), Day(2024, 5, 1)})
        Insert(30, {{"PFS_PortfolioId", "F1"}, {"PFS_FAccountNum", "FA1"}, {"PFS_Date", Variant::FromDate(d)}});
    const int pfsDate = F(30, "PFS_Date");
    // The condition is a word relative to the end date, 30 April here. LatestPrior and
    // EarliestNext are strict and never give the day itself. A start of 29 April does not widen
    // SameDate: the result is still 30 April alone.
    struct Case {
        TDateTime start;
        const char* condition;
        std::vector<TDateTime> dates;
    } cases[] = {
        {0, "SameDate", {Day(2024, 4, 30)}},
        {0, "LatestPrior", {Day(2024, 4, 29)}},
        {0, "EarliestNext", {Day(2024, 5, 1)}},
        {Day(2024, 4, 29), "SameDate", {Day(2024, 4, 30)}},
    };
    for (const Case& c : cases) {
        auto rec = Ops().GetPFSrecsForDates("F1", "*", c.start, Day(2024, 4, 30), "*", c.condition);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::PFSrec);
        EXPECT_EQ(Dates(*rec, pfsDate), c.dates) << c.condition << " from " << c.start;
    }
}

// ---- the plain builders, one table over every table they read

TEST_P(DatedDb, PlainQueriesSelectTheirRowsAsTheirClass) {
    // The sequences are unique over all the tables: blotter 1 to 3, transactions from 20,
    // positions from 30 and so on. A query that reads the wrong table therefore cannot match by
    // accident.
    Insert(4, {{"ATB_Sequence", 1}, {"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", DayV(2024, 3, 1)},
               {"ATB_Symbol", "ACME"}, {"ATB_TAC", "BUY"}});
    Insert(4, {{"ATB_Sequence", 2}, {"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", DayV(2024, 3, 5)},
               {"ATB_Symbol", "ACME"}, {"ATB_TAC", "SLL"}});
    Insert(4, {{"ATB_Sequence", 3}, {"ATB_ClientAccountNumber", "A2"}, {"ATB_ExecDate", DayV(2024, 3, 5)},
               {"ATB_Symbol", "BOLT"}, {"ATB_TAC", "BUY"}});
    // Row 20 has no lot and row 22 no aux date, while 21 and 22 share lot 5. This separates the
    // lot query from the aux date query, and lot 0 as any lot from lot 5.
    Insert(kPTR, {{"PTR_Sequence", 20}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", "ACME"},
                  {"PTR_Date", DayV(2024, 3, 1)}, {"PTR_AuxDate", DayV(2024, 4, 1)}});
    Insert(kPTR, {{"PTR_Sequence", 21}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", "ACME"},
                  {"PTR_Date", DayV(2024, 3, 10)}, {"PTR_AuxDate", DayV(2024, 4, 2)}, {"PTR_Lot", 5}});
    Insert(kPTR, {{"PTR_Sequence", 22}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", "ACME"},
                  {"PTR_Date", DayV(2024, 3, 20)}, {"PTR_Lot", 5}});
    // Rows 30 and 31 differ in the account id alone, 32 has another type and 33 lies one day
    // later, so each condition of the position queries has a row to reject.
    Insert(kPPO, {{"PPO_Sequence", 30}, {"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)},
                  {"PPO_Symbol", "ACME"}, {"PPO_RType", 20}, {"PPO_AcctID", "X1"}});
    Insert(kPPO, {{"PPO_Sequence", 31}, {"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)},
                  {"PPO_Symbol", "ACME"}, {"PPO_RType", 20}, {"PPO_AcctID", "X2"}});
    Insert(kPPO, {{"PPO_Sequence", 32}, {"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 4, 30)},
                  {"PPO_Symbol", "(CASH)"}, {"PPO_RType", 10}});
    Insert(kPPO, {{"PPO_Sequence", 33}, {"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", DayV(2024, 5, 1)},
                  {"PPO_Symbol", "ACME"}, {"PPO_RType", 20}});
    Insert(17, {{"PFT_Sequence", 40}, {"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", "FA1"}, {"PFT_FundClass", "A"},
                {"PFT_Date", DayV(2024, 3, 1)}, {"PFT_TAC", "BUY"}});
    Insert(17, {{"PFT_Sequence", 41}, {"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", "FA1"}, {"PFT_FundClass", "B"},
                {"PFT_Date", DayV(2024, 3, 5)}, {"PFT_TAC", "SLL"}});
    Insert(17, {{"PFT_Sequence", 42}, {"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", "FA2"}, {"PFT_FundClass", "A"},
                {"PFT_Date", DayV(2024, 3, 5)}, {"PFT_TAC", "BUY"}});
    // Two effective dates for class A. The query for the classes in force takes the latest date
    // before the day and all its rows: strictly before 1 April that is row 50, before 2 April it
    // is 51 and 52, and 50 is superseded.
    Insert(18, {{"PFC_Sequence", 50}, {"PFC_PortfolioId", "F1"}, {"PFC_EffectiveDate", DayV(2024, 1, 1)},
                {"PFC_FundClass", "A"}});
    Insert(18, {{"PFC_Sequence", 51}, {"PFC_PortfolioId", "F1"}, {"PFC_EffectiveDate", DayV(2024, 4, 1)},
                {"PFC_FundClass", "A"}});
    Insert(18, {{"PFC_Sequence", 52}, {"PFC_PortfolioId", "F1"}, {"PFC_EffectiveDate", DayV(2024, 4, 1)},
                {"PFC_FundClass", "B"}});
    Insert(kATX, {{"ATX_Sequence", 60}, {"ATX_TaxRateClass", "TOP"}, {"ATX_Date", DayV(2024, 1, 1)}});
    Insert(kATX, {{"ATX_Sequence", 61}, {"ATX_TaxRateClass", "LOW"}, {"ATX_Date", DayV(2024, 6, 1)}});
    Insert(kATX, {{"ATX_Sequence", 62}, {"ATX_TaxRateClass", "MID"}, {"ATX_Date", DayV(2024, 1, 1)}});
    Insert(kSPH, {{"SPH_Sequence", 70}, {"SPH_Symbol", "XYZ"}, {"SPH_Date", DayV(2024, 3, 1)}});
    Insert(kSPH, {{"SPH_Sequence", 71}, {"SPH_Symbol", "ABC"}, {"SPH_Date", DayV(2024, 3, 1)}});
    Insert(kSPH, {{"SPH_Sequence", 72}, {"SPH_Symbol", "XYZ"}, {"SPH_Date", DayV(2024, 3, 5)}});
    // DEF has the same day as the first two prices and is in no queried list, so the symbol
    // condition has to keep it out.
    Insert(kSPH, {{"SPH_Sequence", 73}, {"SPH_Symbol", "DEF"}, {"SPH_Date", DayV(2024, 3, 1)}});
    // For 5 March a distribution counts as accruable when its ex-date has passed and its payment
    // lies ahead. Row 80, ex 1 March and paid 10 March, fits; row 81 was already paid on 20
    // February.
    Insert(kSDH, {{"SDH_Sequence", 80}, {"SDH_Symbol", "XYZ"}, {"SDH_Date", DayV(2024, 3, 10)},
                  {"SDH_ExDate", DayV(2024, 3, 1)}, {"SDH_DividendCode", "DV+"}});
    Insert(kSDH, {{"SDH_Sequence", 81}, {"SDH_Symbol", "XYZ"}, {"SDH_Date", DayV(2024, 2, 20)},
                  {"SDH_ExDate", DayV(2024, 2, 10)}, {"SDH_DividendCode", "DV+"}});
    // Without an ex-date this row is not accruable, although its payment lies ahead. The plain
    // date queries, which look at SDH_Date, do return it.
    Insert(kSDH, {{"SDH_Sequence", 82}, {"SDH_Symbol", "XYZ"}, {"SDH_Date", DayV(2024, 3, 10)},
                  {"SDH_DividendCode", "DV+"}});
    // The code CGD separates the query for any distribution from the one for dividends, and
    // SDH_TempRecord makes this the single row of the temporary query.
    Insert(kSDH, {{"SDH_Sequence", 83}, {"SDH_Symbol", "XYZ"}, {"SDH_Date", DayV(2024, 3, 10)},
                  {"SDH_ExDate", DayV(2024, 3, 2)}, {"SDH_DividendCode", "CGD"}, {"SDH_TempRecord", true}});
    // Of the three valuations one fits the window of fifty days, one is too old at 60 days, and
    // the one of today fails because PVL_ValuationOnly is false.
    Insert(kPVL, {{"PVL_Sequence", 90}, {"PVL_ClientAccountNumber", "A1"},
                  {"PVL_Date", Variant::FromDate(test::kFinOpsToday - 10)}, {"PVL_ValuationOnly", true}});
    Insert(kPVL, {{"PVL_Sequence", 91}, {"PVL_ClientAccountNumber", "A1"},
                  {"PVL_Date", Variant::FromDate(test::kFinOpsToday - 60)}, {"PVL_ValuationOnly", true}});
    Insert(kPVL, {{"PVL_Sequence", 92}, {"PVL_ClientAccountNumber", "A1"},
                  {"PVL_Date", Variant::FromDate(test::kFinOpsToday)}, {"PVL_ValuationOnly", false}});

    StringList accounts;
    accounts.Add("A1");
    accounts.Add("A2");
    // Sets of one code each. An empty TacSet in the cases below sets no condition on the code.
    const TacSet buys{TacFromCode("BUY")};
    const TacSet dividends{TacFromCode("DV+")};
    // These queries take field ids as bytes, so the int of F is narrowed explicitly. A date field
    // of 0, as in the text column case without a date, means no date condition.
    const auto sdhField = [](const char* name) { return static_cast<std::uint8_t>(F(kSDH, name)); };
    using C = TRecClass;
    // The query is kept as a function so that it runs inside the loop, under the trace with its
    // name. The lambdas capture the account list and the sets by reference, so these have to
    // outlive the table.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TADOrec>()> query;
        TRecClass cls;
        std::vector<std::int64_t> seqs;
    };
    // The builders disagree on the start day, and the table fixes each rule. Blotter and fund
    // transactions leave it out: 1 to 5 March gives row 2, not 1. Lots and prices include both
    // ends: 10 to 20 March gives 21 and 22. The plain class ADOrec is expected for the fund
    // classes and the distributions.
    const Case cases[] = {
        {"blotter after the start up to the end",
         [&] { return Ops().GetATBRecsForDateRange("A1", "", TacSet(), Day(2024, 3, 1), Day(2024, 3, 5), "*"); },
         C::ATBrec, {2}},
        {"blotter of every account for a symbol",
         [&] { return Ops().GetATBRecsForDateRange("*", "ACME", TacSet(), 0, Day(2024, 3, 31), "*"); }, C::ATBrec,
         {1, 2}},
        {"blotter by code", [&] { return Ops().GetATBRecsForDateRange("", "", buys, 0, Day(2024, 3, 31), "*"); },
         C::ATBrec, {1, 3}},
        {"blotter of an account list",
         [&] { return Ops().GetATBrecsForAcctList(accounts, "", TacSet(), Day(2024, 3, 1), Day(2024, 3, 31), "*"); },
         C::ATBrec, {2, 3}},
        {"transactions of an aux date",
         [&] { return Ops().GetPTRrecsForAuxDate("A1", "ACME", TacSet(), Day(2024, 4, 1), "*"); }, C::PTRrec, {20}},
        {"a lot, both ends included",
         [&] {
             return Ops().GetPTRrecsForLotNum("A1", "ACME", TacSet(), Variant(5), Day(2024, 3, 10), Day(2024, 3, 20),
                                              "*");
         },
         C::PTRrec, {21, 22}},
        {"a lot but one",
         [&] { return Ops().GetPTRrecsForLotNum("A1", "ACME", TacSet(), Variant(5), 0, 0, "*", 22); }, C::PTRrec,
         {21}},
        {"lot 0 is any lot",
         [&] { return Ops().GetPTRrecsForLotNum("A1", "ACME", TacSet(), Variant(0), 0, 0, "*"); }, C::PTRrec,
         {20, 21, 22}},
        {"positions of a day and an account id",
         [&] { return Ops().GetPPOrecsForDateAndSymbol("A1", "ACME", Day(2024, 4, 30), "*", "X2"); }, C::PPOrec,
         {31}},
        {"positions of a day, any symbol",
         [&] { return Ops().GetPPOrecsForDateAndSymbol("A1", "*", Day(2024, 4, 30), "*"); }, C::PPOrec,
         {30, 31, 32}},
        {"positions of a type",
         [&] { return Ops().GetPPOrecsForDateAndPosTypes("A1", ByteSet{10}, Day(2024, 4, 30), "*"); }, C::PPOrec,
         {32}},
        {"positions of any type",
         [&] { return Ops().GetPPOrecsForDateAndPosTypes("A1", ByteSet(), Day(2024, 4, 30), "*"); }, C::PPOrec,
         {30, 31, 32}},
        {"fund transactions, the select list completed",
         [&] { return Ops().GetPFTrecsForDateRange("F1", "*", "", TacSet(), Day(2024, 3, 1), Day(2024, 3, 5), "PFT_Date"); },
         C::PFTrec, {41, 42}},
        {"fund transactions of a fund account and class",
         [&] { return Ops().GetPFTrecsForDateRange("F1", "FA1", "A", TacSet(), 0, Day(2024, 3, 31), "*"); },
         C::PFTrec, {40}},
        {"fund transactions but one",
         [&] { return Ops().GetPFTrecsForDateRange("F1", "", "*", TacSet(), 0, Day(2024, 3, 31), "*", 41); },
         C::PFTrec, {40, 42}},
        {"the latest fund transactions before a day",
         [&] { return Ops().GetLatestPFTrecPriorToDate("F1", "", "", TacSet(), Day(2024, 3, 5), "PFT_Sequence"); },
         C::PFTrec, {40}},
        {"the next fund transactions after a day",
         [&] { return Ops().GetNextPFTrecAfterDate("F1", "", "", TacSet(), Day(2024, 3, 1), "PFT_Sequence"); },
         C::PFTrec, {41, 42}},
        {"fund classes of a class", [&] { return Ops().GetPFCrecs("F1", "A", "*"); }, C::ADOrec, {50, 51}},
        {"fund classes in force before a day",
         [&] { return Ops().GetLatestPriorPFCrecs("F1", "", Day(2024, 4, 1), "*"); }, C::ADOrec, {50}},
        {"fund classes in force on a day",
         [&] { return Ops().GetLatestPriorPFCrecs("F1", "*", Day(2024, 4, 2), "*"); }, C::ADOrec, {51, 52}},
        {"tax rates of classes up to a day",
         [&] { return Ops().GetATXrecsForTaxRateClassesAndEndDate("TOP,LOW", Day(2024, 5, 31)); }, C::ATXrec,
         {60}},
        {"every tax rate", [&] { return Ops().GetATXrecsForTaxRateClassesAndEndDate("", 0); }, C::ATXrec,
         {60, 61, 62}},
        {"prices of a symbol list, both days included",
         [&] { return Ops().GetSPHrecsForList("XYZ,ABC", Day(2024, 3, 1), Day(2024, 3, 1), "*"); }, C::SPHrec,
         {70, 71}},
        {"prices of a list of one",
         [&] { return Ops().GetSPHrecsForList("XYZ", Day(2024, 3, 1), Day(2024, 3, 5), "*"); }, C::SPHrec,
         {70, 72}},
        {"distributions gone ex, not yet paid",
         [&] { return Ops().GetAccruableSDHrecsForDate("XYZ", TacSet(), Day(2024, 3, 5), "*"); }, C::ADOrec,
         {80, 83}},
        {"dividends gone ex, not yet paid",
         [&] { return Ops().GetAccruableSDHrecsForDate("XYZ", dividends, Day(2024, 3, 5), "*"); }, C::ADOrec,
         {80}},
        {"temporary distributions",
         [&] { return Ops().GetSDHrecsForDateRange("XYZ", TacSet(), Day(2024, 3, 1), Day(2024, 3, 10), "*", "", true); },
         C::ADOrec, {83}},
        {"security history after the first day up to the last",
         [&] {
             // The start of 20 February is the date of row 81, which therefore stays out, while
             // the end of 10 March lets in the three others.
             return Ops().GetSecHistRecsForDates(kSDH, sdhField("SDH_Date"), sdhField("SDH_Symbol"), "XYZ",
                                                 Day(2024, 2, 20), Day(2024, 3, 10), "*");
         },
         C::ADOrec, {80, 82, 83}},
        {"a text column and a date range",
         [&] {
             // Two conditions at work: the excluded start day removes row 81 and the code removes
             // row 83.
             return Ops().GetADOrecsForStrgFldAndDateRange(kSDH, sdhField("SDH_DividendCode"), "DV+",
                                                           sdhField("SDH_Date"), Day(2024, 2, 20), Day(2024, 3, 10),
                                                           "*");
         },
         C::ADOrec, {80, 82}},
        {"a text column without a date",
         [&] { return Ops().GetADOrecsForStrgFldAndDateRange(kSDH, sdhField("SDH_DividendCode"), "DV+", 0, 0, 0, "*"); },
         C::ADOrec, {80, 81, 82}},
        {"intraday valuations of the last fifty days", [&] { return Ops().GetIntraDayPVLrecs("A1"); }, C::PVLrec,
         {90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = c.query();
        ASSERT_TRUE(rec);
        EXPECT_EQ(test::ClassOf(rec.get()), c.cls);
        EXPECT_EQ(Ints(*rec, 1), c.seqs);
    }
    // Missing key arguments give no record set at all rather than an empty one: a date of 0, a
    // blank symbol list, an empty symbol. A caller has to test the pointer before using it.
    EXPECT_EQ(Ops().GetPTRrecsForAuxDate("A1", "ACME", TacSet(), 0, "*"), nullptr);
    EXPECT_EQ(Ops().GetSPHrecsForList(" ", Day(2024, 3, 1), Day(2024, 3, 5), "*"), nullptr);
    EXPECT_EQ(Ops().GetAccruableSDHrecsForDate("", TacSet(), Day(2024, 3, 5), "*"), nullptr);
}

// ---- tax and interest rates

class DatedTaxRates : public DatedDb {
protected:
    // Stores the chain that the rate queries follow: the account names a tax identifier, whose row
    // in table 1 names the rep and the tax rate class, and these select the rates.
    void SetUp() override {
        DatedDb::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only. Without
        // this check the inserts would run without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R1"}, {"CDT_TaxRateClass", "TOP"}});
        // R9 has the class TOP but no rate rows of its own, which leads account A9 to the rates of
        // the other reps.
        Insert(1, {{"CDT_TaxIdentifier", "T9"}, {"CDT_RepId", "R9"}, {"CDT_TaxRateClass", "TOP"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_WashLossAdj", true},
                   {"ADT_IntClass", "GOLD"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A9"}, {"ADT_TaxIdentifier", "T9"}, {"ADT_WashLossAdj", false}});
        // The two rates differ in the rep and in the days, 30 and 31, so the days alone tell whose
        // row was read.
        Insert(kATX, {{"ATX_RepId", "R1"}, {"ATX_TaxRateClass", "TOP"}, {"ATX_Date", DayV(2024, 1, 1)},
                      {"ATX_WashLossDays", 30}});
        Insert(kATX, {{"ATX_RepId", "R2"}, {"ATX_TaxRateClass", "TOP"}, {"ATX_Date", DayV(2024, 1, 1)},
                      {"ATX_WashLossDays", 31}});
    }
    // Has to name the columns that the tests read back, the rep and the wash-loss days.
    const char* const select_ = "ATX_RepId,ATX_TaxRateClass,ATX_Date,ATX_WashLossDays";
};

TEST_P(DatedTaxRates, RepsOwnRatesArePreferredAndWashLossDaysReadZeroInMemoryOnly) {
    const int rep = F(kATX, "ATX_RepId"), wash = F(kATX, "ATX_WashLossDays");
    {
        // A1 belongs to R1 and is stored with ADT_WashLossAdj true, A9 below with false. The days
        // read 0 for the first and as stored for the second.
        auto rec = Ops().GetATXrecsForAcctNum("A1", Day(2024, 5, 20), select_);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::ATXrec);
        // Has to come before the column checks: Ints walks the set to its end as well and would
        // hide where the query left it.
        EXPECT_TRUE(rec->Eof());  // left after its last row
        EXPECT_EQ(test::FinOpsDb::Column(*rec, rep), (std::vector<std::string>{"R1"}));
        EXPECT_EQ(Ints(*rec, wash), (std::vector<std::int64_t>{0}));
        // Lifts the rep's filter from the set. The row of R2 was loaded all along, and its days
        // read 0 too, so the zeroing is not limited to the visible row.
        rec->PopFilter(false);
        EXPECT_EQ(Ints(*rec, wash), (std::vector<std::int64_t>{0, 0}));
    }
    // Read from the table after the block has released the set, so neither the change in memory
    // nor the release wrote the zeros back.
    EXPECT_EQ(Stored(kATX, "ATX_WashLossDays", "ATX_RepId"), (std::vector<std::string>{"30", "31"}));

    // A rep without rates of its own: every rep's rates, wash-loss days as stored.
    auto rec = Ops().GetATXrecsForAcctNum("A9", Day(2024, 5, 20), select_);
    EXPECT_EQ(Ints(*rec, wash), (std::vector<std::int64_t>{30, 31}));
    // Without an account: the class "*", of which nothing is stored.
    EXPECT_FALSE(Ops().GetATXrecsForAcctNum("NOPE", Day(2024, 5, 20), select_)->IsOnRecord());
}

TEST_P(DatedTaxRates, FilterTakesBackTheFilterItWasGivenAndPutsNoneOfItsOwn) {
    // This query returns the set with one filter on it: two rows of class TOP are loaded, and the
    // one of R1 is visible.
    auto rec = Ops().GetATXrecsForRepId("R1", "TOP", Day(2024, 5, 20), select_);
    ASSERT_EQ(rec->FilterDepth(), 1);
    ASSERT_EQ(rec->RecordCount(), 1);
    // The call names R2, yet afterwards there is no filter and both rows show. Callers must not
    // expect the set to be narrowed to the rep they pass.
    Ops().FilterATXrecsForAcctAndDate(rec.get(), "A1", "TOP", "R2", Day(2024, 5, 20));
    EXPECT_EQ(rec->FilterDepth(), 0);
    EXPECT_FALSE(rec->Filtered());
    EXPECT_EQ(rec->RecordCount(), 2);
    EXPECT_TRUE(rec->IsOnRecord());
    // Back on the row the set was on before the rep's filter, its last one.
    EXPECT_EQ(rec->RecNo(), 2);
    // A null record set has to be accepted; reaching the end of the test is the check.
    Ops().FilterATXrecsForAcctAndDate(nullptr, "A1", "TOP", "R2", Day(2024, 5, 20));
}

TEST_P(DatedTaxRates, InterestRatesStartWithTheRateInForceAndPreferTheRepsOwn) {
    struct Rate {
        const char* rep;
        TDateTime date;
    } rates[] = {{"R1", Day(2024, 1, 1)}, {"R1", Day(2024, 3, 1)}, {"R2", Day(2024, 3, 1)}, {"R1", Day(2024, 4, 1)},
                 {"R1", Day(2024, 6, 1)}};
    // The class GOLD is the ADT_IntClass of A1, which links the account to these rates.
    for (const Rate& r : rates)
        Insert(10, {{"AIR_RepID", r.rep}, {"AIR_IntClass", "GOLD"}, {"AIR_Date", Variant::FromDate(r.date)}});
    // The range starts on 15 March, between two rates. The one of 1 March is still in force and
    // comes first; that of 1 January is superseded and that of 1 June lies past the end. R2 also
    // has a rate on 1 March, which gives way to the one of R1.
    auto rec = Ops().GetAIRrecsForDateRange("A1", Day(2024, 3, 15), Day(2024, 4, 30), "AIR_Date");
    EXPECT_EQ(Dates(*rec, F(10, "AIR_Date")), (std::vector<TDateTime>{Day(2024, 3, 1), Day(2024, 4, 1)}));
    EXPECT_EQ(test::FinOpsDb::Column(*rec, F(10, "AIR_RepID")), (std::vector<std::string>{"R1", "R1"}));
}

// ---- price and dividend history

class DatedPrices : public DatedDb {
protected:
    // High and low are derived as close plus and minus 1 and the volume is fixed, so a test can
    // work out all adjusted columns from the close. Without withOpen the open price stays NULL.
    void Price(const char* symbol, TDateTime d, double close, bool withOpen = true) {
        std::vector<test::ColValue> cols{{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(d)},
                                         {"SPH_Close", close}, {"SPH_High", close + 1}, {"SPH_Low", close - 1},
                                         {"SPH_Volume", 1000.0}};
        if (withOpen) cols.push_back({"SPH_Open", close});
        Insert(kSPH, cols);
    }
    // The meaning of the two numbers depends on the code: the tests give a split or a return in
    // quantity and a distribution in amount. An exDate of 0 leaves the column NULL.
    void History(const char* symbol, TDateTime d, const char* code, double quantity, double amount,
                 TDateTime exDate = 0) {
        std::vector<test::ColValue> cols{{"SDH_Symbol", symbol},
                                         {"SDH_Date", Variant::FromDate(d)},
                                         {"SDH_DividendCode", code},
                                         {"SDH_QuantityPerShare", quantity},
                                         {"SDH_AmountPerShare", amount}};
        if (exDate > 0) cols.push_back({"SDH_ExDate", Variant::FromDate(exDate)});
        Insert(kSDH, cols);
    }
    // Initialised when the fixture is constructed, before SetUp, so the lookup may not depend on
    // anything SetUp prepares.
    int close_ = F(kSPH, "SPH_Close");
};

TEST_P(DatedPrices, TwoForOneSplitHalvesEarlierPricesInTheRecordSetOnly) {
    Price("XYZ", Day(2024, 3, 1), 100);
    Price("XYZ", Day(2024, 3, 4), 102, false);
    Price("XYZ", Day(2024, 3, 5), 51);
    Price("XYZ", Day(2024, 3, 6), 52);
    // The same split twice: once with its own ex-date and once without, where the payment date has
    // to serve instead. Both are 5 March, so the results must be equal.
    for (TDateTime exDate : {Day(2024, 3, 5), TDateTime(0)}) {
        SCOPED_TRACE(exDate > 0 ? "with ex-date" : "ex-date from the payment date");
        History("XYZ", Day(2024, 3, 5), "SP+", 1, 0, exDate);
        // A quantity of 1 is one new share for each share held, a factor of 2. Prices before 5
        // March are halved, 100 to 50 and 102 to 51, and volumes doubled, 1000 to 2000. The split
        // day itself and later days stay as they are.
        auto rec = Ops().GetSPHrecsForDateRange("XYZ", Day(2024, 3, 1), Day(2024, 3, 6), "SPH_Close", true);
        ASSERT_TRUE(rec);
        EXPECT_EQ(test::ClassOf(rec.get()), TRecClass::SPHrec);
        EXPECT_EQ(Doubles(*rec, close_), (std::vector<double>{50, 51, 51, 52}));
        EXPECT_EQ(Doubles(*rec, F(kSPH, "SPH_Volume")), (std::vector<double>{2000, 2000, 1000, 1000}));
        rec->FsFirst();
        // The second row is 4 March, the one stored without an open price.
        rec->Next();
        EXPECT_TRUE(rec->FieldByName("SPH_Open").IsNull());  // null stays null
        EXPECT_EQ(Stored(kSPH, "SPH_Close", "SPH_Date"), (std::vector<std::string>{"100", "102", "51", "52"}));
        // The table is compared once while the adjusted set is open and again after its release,
        // as pending changes could be written at either time.
        rec.reset();
        EXPECT_EQ(Stored(kSPH, "SPH_Close", "SPH_Date"), (std::vector<std::string>{"100", "102", "51", "52"}));
        // Removes the split before the second pass. Two splits on the same day would divide by 4
        // and give 25 instead of 50.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSDH)));
    }
}

TEST_P(DatedPrices, DistributionsAfterTheirExDateRaiseLaterPrices) {
    Price("XYZ", Day(2024, 3, 1), 100);
    Price("XYZ", Day(2024, 3, 5), 101);
    // The ex-date of 3 March lies between the two prices and the payment after both, so the
    // adjustment can come from the ex-date only.
    History("XYZ", Day(2024, 3, 10), "DV+", 0, 2, Day(2024, 3, 3));
    // Splits are off and distributions on. The amount of 2 is added after the ex-date: the close
    // of 5 March goes from 101 to 103 and its high from 102 to 104, while 1 March keeps 100 and
    // 101.
    auto rec = Ops().GetSPHrecsForDateRange("XYZ", Day(2024, 3, 1), Day(2024, 3, 31), "SPH_Close", false, true);
    EXPECT_EQ(Doubles(*rec, close_), (std::vector<double>{100, 103}));
    EXPECT_EQ(Doubles(*rec, F(kSPH, "SPH_High")), (std::vector<double>{101, 104}));
}

TEST_P(DatedPrices, ReturnRowsWithoutPricesMakeADailySeriesThatIsNeverWritten) {
    const TDateTime start = Day(2024, 3, 1);
    // A return of 10 percent dated 11 March, ten days after the start, and no stored price for the
    // symbol.
    History("FUNDX", start + 10, "ROI", 10, 0);
    auto rec = Ops().GetSPHrecsForDateRange("FUNDX", start, Day(2024, 3, 31), "SPH_Close", true);
    ASSERT_TRUE(rec);
    std::vector<TDateTime> expectedDates;
    // One row per calendar day from 1 to 10 March. The date of the return row itself is not part
    // of the series.
    for (int i = 0; i < 10; ++i) expectedDates.push_back(start + i);
    EXPECT_EQ(Dates(*rec, F(kSPH, "SPH_Date")), expectedDates);
    const std::vector<double> closes = Doubles(*rec, close_);
    ASSERT_EQ(closes.size(), 10u);
    EXPECT_DOUBLE_EQ(closes[0], 1.0);
    // The 10 percent is spread geometrically: each day multiplies by 1.1 to the power 0.1, about
    // 1.0096, so that ten steps from 1.0 make 1.1.
    for (std::size_t i = 1; i < closes.size(); ++i) EXPECT_NEAR(closes[i] / closes[i - 1], std::pow(1.1, 0.1), 1e-12);
    // The generated rows stay in the set as unposted changes. The table is checked now and again
    // after the release, which has to discard them.
    EXPECT_TRUE(rec->HasPendingChanges());
    EXPECT_TRUE(Stored(kSPH, "SPH_Close", "SPH_Date").empty());
    rec.reset();
    EXPECT_TRUE(Stored(kSPH, "SPH_Close", "SPH_Date").empty());
    // A symbol of blanks counts as missing and gives no record set.
    EXPECT_EQ(Ops().GetSPHrecsForDateRange("  ", start, start + 30, "*", true), nullptr);
}

TEST_P(DatedPrices, AReturnSeriesCarriesEachPeriodsWholeReturnIntoTheNext) {
    const TDateTime start = Day(2024, 3, 1);
    History("FUNDX", start + 10, "ROI", 10, 0);
    // A second period of equal length and return, so one daily factor holds for the whole series.
    History("FUNDX", start + 20, "ROI", 10, 0);
    auto rec = Ops().GetSPHrecsForDateRange("FUNDX", start, Day(2024, 3, 31), "SPH_Close", true);
    const std::vector<double> closes = Doubles(*rec, close_);
    // Ten rows per period. Index 10 is 11 March, the first day of the second period and the first
    // on which the whole 10 percent has been earned.
    ASSERT_EQ(closes.size(), 20u);
    EXPECT_NEAR(closes[10], 1.1, 1e-12);  // the first period's 10 % in full on its return row's date
    // The step from index 9 to 10 crosses the period boundary. A series that started again at 1.0
    // or lost the last day's part would fail there; the final close is about 1.1985.
    for (std::size_t i = 1; i < closes.size(); ++i) EXPECT_NEAR(closes[i] / closes[i - 1], std::pow(1.1, 0.1), 1e-12);
}

TEST_P(DatedPrices, LatestDividendDayGivesEveryDistributionOfThatDay) {
    History("XYZ", Day(2024, 2, 15), "DV+", 0, 0.4);
    History("XYZ", Day(2024, 3, 15), "DV+", 0, 0.5);
    History("XYZ", Day(2024, 3, 15), "CGD", 0, 1.5);
    const int amount = F(kSDH, "SDH_AmountPerShare");
    // The latest day up to 20 March is 15 March, and all its distributions are wanted, not just
    // one row. The amount of 0.4 belongs to February and has to stay out.
    auto all = Ops().GetLatestSecHistRecToDate(kSDH, "XYZ", Day(2024, 3, 20), "*", TacSet());
    std::vector<double> amounts = Doubles(*all, amount);
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts, (std::vector<double>{0.5, 1.5}));
    // The code condition narrows the rows of that day to the dividend of 0.5.
    auto dividends = Ops().GetLatestSecHistRecToDate(kSDH, "XYZ", Day(2024, 3, 20), "*", TacSet{TacFromCode("DV+")});
    EXPECT_EQ(Doubles(*dividends, amount), (std::vector<double>{0.5}));

    // The search in the other direction runs on the price table: the same function serves both
    // kinds of history by record type.
    Price("XYZ", Day(2024, 3, 21), 10);
    auto next = Ops().GetNextSecHistRecAfterDate(kSPH, "XYZ", Day(2024, 3, 20), "*", TacSet());
    EXPECT_EQ(Dates(*next, F(kSPH, "SPH_Date")), (std::vector<TDateTime>{Day(2024, 3, 21)}));
    // Without a symbol there is no record set, as with the other queries for a single symbol.
    EXPECT_EQ(Ops().GetLatestSecHistRecToDate(kSDH, "", Day(2024, 3, 20), "*", TacSet()), nullptr);
}

// A parameterised test runs only where its fixture is instantiated. The derived fixtures do not
// inherit this from DatedDb, so each needs a line of its own.
QV_BOTH_BACKENDS(DatedDb);
QV_BOTH_BACKENDS(DatedTaxRates);
QV_BOTH_BACKENDS(DatedPrices);

}  // namespace
}  // namespace qv::dated_test
