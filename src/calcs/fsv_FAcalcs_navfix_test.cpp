// The NAV fix-up's parameters, the mismatch marks, the repair day by day and the participants'
// share summaries of a fund valuation.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_FAcalcs.h"
#include "calcs/testsupport/FundTestDb.h"
#include "foundation/QVTacCodes.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFSfields.h"
#include "schema/fsv_PFTfields.h"

namespace qv::navfix_test {
namespace {

// The upper bound is the number of values less one, so five values fill indexes 0 to 4 and each
// value keeps its place. A request is read by position, which makes the order of the braces in
// every call matter: start date, mark only, repair, fees, distributions.
Variant Params(const std::vector<Variant>& values) {
    Variant a = Variant::CreateArray(0, static_cast<int>(values.size()) - 1, varVariant);
    for (std::size_t i = 0; i < values.size(); ++i) a.ArrayPut(static_cast<int>(i), values[i]);
    return a;
}

TEST(NavFixupParams, FiveValuesReadInOrderAndFewerReadNothing) {
    const TDateTime start = EncodeDate(2024, 3, 1);
    TFANavFixupObj obj;
    // The start date carries a quarter of a day, six in the morning, and comes back as midnight:
    // the time of day is dropped, so the start covers its whole day.
    ASSERT_TRUE(obj.FromParams(Params({Variant::FromDate(start + 0.25), false, true, true, false})));
    EXPECT_EQ(obj.StartDate, start);
    EXPECT_FALSE(obj.MarkMismatchedOnly);
    EXPECT_TRUE(obj.FixupMismatches);
    EXPECT_TRUE(obj.RecalcFeeAmts);
    EXPECT_FALSE(obj.RecalcDistribs);
    // Texts and numbers convert as the request sends them.
    ASSERT_TRUE(obj.FromParams(Params({Variant(start + 1), Variant("True"), Variant(0), Variant(false),
                                       Variant(1)})));
    // The same object is read a second time with the mark-only, repair and distribution switches
    // turned round, so a value left over from the first read would show here.
    EXPECT_EQ(obj.StartDate, start + 1);
    EXPECT_TRUE(obj.MarkMismatchedOnly);
    EXPECT_FALSE(obj.FixupMismatches);
    EXPECT_TRUE(obj.RecalcDistribs);

    // Three requests that are no array of five: four values, an unassigned variant and a bare
    // date. Each must return false without raising and leave the object at its defaults, where the
    // start date is 0 and all switches are off.
    const Variant shortArrays[] = {Params({Variant::FromDate(start), true, true, true}), Variant(),
                                   Variant::FromDate(start)};
    for (const Variant& p : shortArrays) {
        TFANavFixupObj fresh;
        EXPECT_FALSE(fresh.FromParams(p));
        EXPECT_EQ(fresh.StartDate, 0);
        EXPECT_FALSE(fresh.MarkMismatchedOnly || fresh.FixupMismatches || fresh.RecalcFeeAmts ||
                     fresh.RecalcDistribs);
    }
}

TEST(NavFixupParams, AValueThatDoesNotConvertNamesItselfAndKeepsNothing) {
    TFANavFixupObj obj;
    try {
        // The bad value stands third, behind a good date and a good switch. The checks after the
        // catch show that these two are not kept either: the object takes all five values or none.
        obj.FromParams(Params({Variant::FromDate(EncodeDate(2024, 3, 1)), true, Variant("perhaps"), true, true}));
        ADD_FAILURE() << "a switch that is no Boolean was read";
    } catch (const Exception& e) {
        // The message counts from one, so the value at array index 2 is reported as parameter 3.
        EXPECT_NE(std::string(e.what()).find("fix up (parameter 3 of 5)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(obj.StartDate, 0);
    EXPECT_FALSE(obj.MarkMismatchedOnly);
}

// ---- on the database

using test::kFund;
using test::kFundPFS;
using test::kFundPFT;

// The two marks are separate bits of one column, 32768 and 16384, so a generated row that is also
// mismatched holds 49152. Marking and clearing must leave the other bit as it was.
constexpr int kMismatch = 1 << 15, kGenerated = 1 << 14;
const TDateTime kJan31 = EncodeDate(2024, 1, 31), kFeb29 = EncodeDate(2024, 2, 29);

// A participant's share summary as stored.
struct TSummary {
    // Money is held as text so that it compares exactly, with no floating-point tolerance; whole
    // amounts print without decimals, as in "1100".
    double shares = 0, percent = 0, nav = 0;
    std::string value, incentBase, mgmtFee, afterAccruals, costBasis;
    TDateTime priorMgmtFeeDate = 0;
};

class NavFixDb : public test::FundDb {
protected:
    // The control bits of every participant transaction, by sequence.
    std::vector<int> Bits() {
        // A NULL column counts as no bits set. The order by sequence lets a test match the result
        // by index with the rows in the order it inserted them.
        std::vector<int> bits;
        for (const std::string& b : Stored(kFundPFT, "PFT_ProgCtrlBits", "PFT_Sequence"))
            bits.push_back(b == "NULL" ? 0 : std::stoi(b));
        return bits;
    }
    // Keyed by account, so a second row for the same account on the day would overwrite the first:
    // the size of the map counts participants, not rows.
    std::map<std::string, TSummary> Summaries(TDateTime day) {
        std::map<std::string, TSummary> out;
        auto rows = Ops().GetPFSrecsForDates(kFund, "*", 0, day, "*", "SameDate");
        for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
            TSummary& s = out[rows->TFldValue(pfsf::FAccountNum).AsString()];
            s.shares = rows->TFldValue(pfsf::AcctShares).AsDouble();
            s.percent = rows->TFldValue(pfsf::PercentOfFund).AsDouble();
            s.nav = rows->TFldValue(pfsf::NAV).AsDouble();
            s.value = rows->TFldValue(pfsf::ValueAtNAV).AsCurrency().ToString();
            s.incentBase = rows->TFldValue(pfsf::CurrentIncentBase).AsCurrency().ToString();
            s.mgmtFee = rows->TFldValue(pfsf::AccruedMgmtFee).AsCurrency().ToString();
            s.afterAccruals = rows->TFldValue(pfsf::ValueAfterAccruals).AsCurrency().ToString();
            s.costBasis = rows->TFldValue(pfsf::CostBasis).AsCurrency().ToString();
            s.priorMgmtFeeDate = rows->TFldValue(pfsf::PriorMgmtFeeDate).AsDate();
        }
        return out;
    }
    // The day needs a fund valuation stored beforehand, as the summaries are worked out from that
    // record. A failed assertion returns from this helper only; the calling test goes on.
    void Summarise(TDateTime day) {
        auto pvl = Ops().GetPVLrecsForDateRange(kFund, day, day, "*");
        ASSERT_TRUE(pvl && pvl->IsOnRecord());
        Calcs().UpdatePFSrecsForPVLrec(*pvl);
    }
    // Writes a summary row straight to the table, without the calculation, to set up stale or
    // earlier figures. Columns that are not passed in stay unset by this helper.
    void Summary(TDateTime day, const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(kFundPFS, test::With({{"PFS_PortfolioId", kFund}, {"PFS_Date", test::FDay(day)},
                                     {"PFS_FAccountNum", acct}},
                                    more));
    }
};

// The NAV compares at five decimals. 10.123459 rounds to 10.12346 and matches, while 10.12345 is
// 0.00001 off and is marked. The row a day after the valuation carries that same 10.12346 and is
// still marked, because its own day has no valuation to agree with.
TEST_P(NavFixDb, RowsOffTheirDaysNavAreMarkedAfterTheFirstValuationOnly) {
    const TDateTime first = EncodeDate(2024, 3, 1), valued = EncodeDate(2024, 3, 4);
    Participant("P1");
    FundValuation(first, "10000", 1000, 10.0);
    FundValuation(valued, "10123.46", 1000, 10.12346);
    struct Case {
        TDateTime date;
        double nav;
        int bitsBefore, bitsAfter;
        const char* why;
    };
    // Where a change is expected, the row starts in the opposite state; where a row must stay
    // untouched, it starts marked although its NAV agrees with nothing. An update that ran too
    // wide or not at all would therefore show.
    const Case cases[] = {
        {EncodeDate(2024, 2, 20), 7.0, kMismatch, kMismatch, "before the window: untouched"},
        {EncodeDate(2024, 2, 28), 9.0, kMismatch, 0, "before the first valuation: never marked"},
        {first, 9.5, kMismatch, 0, "the first valuation's own day: never marked"},
        {valued, 10.12345, kGenerated, kGenerated | kMismatch, "one unit off at five decimals: marked"},
        {valued, 10.12346, kMismatch, 0, "the day's NAV: cleared"},
        {valued, 10.123459, 0, 0, "the day's NAV once rounded: not marked"},
        {valued + 1, 10.12346, 0, kMismatch, "a later day without valuation: marked"},
        {EncodeDate(2024, 5, 25), 1.0, kMismatch, kMismatch, "after today: untouched"},
    };
    // Inserted in table order, so the bits read back by sequence line up with the cases by index.
    for (const Case& c : cases) Pft(c.date, "P1", "BYD", "-100", 10, c.nav, {{"PFT_ProgCtrlBits", c.bitsBefore}});

    // The start lies before the first valuation on 1 March, which puts the row of 28 February
    // inside the window but ahead of any NAV. Such a row loses an old mark and gets no new one.
    Calcs().MarkNAVmismatchedPFTrecs(EncodeDate(2024, 2, 27));
    const std::vector<int> bits = Bits();
    ASSERT_EQ(bits.size(), std::size(cases));
    for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], cases[i].bitsAfter) << cases[i].why;
    EXPECT_TRUE(Logged("MarkNAVmismatchedPFTrecs " + DateToStr(EncodeDate(2024, 2, 27))));
}

// With no valuation there is no first valuation day, so no row can be off its NAV: the mark on the
// first row is cleared and the second gets none.
TEST_P(NavFixDb, AFundWithoutValuationsHasNoMismatches) {
    Participant("P1");
    Pft(EncodeDate(2024, 3, 4), "P1", "BYD", "-100", 100, 1.0, {{"PFT_ProgCtrlBits", kMismatch}});
    Pft(EncodeDate(2024, 3, 5), "P1", "BYD", "-100", 90, 1.1);
    Calcs().MarkNAVmismatchedPFTrecs(EncodeDate(2024, 1, 1));
    EXPECT_EQ(Bits(), (std::vector<int>{0, 0}));
}

TEST_P(NavFixDb, ARequestOfFewerThanFiveParametersDoesNothing) {
    Participant("P1");
    FundValuation(EncodeDate(2024, 3, 1), "10000", 1000, 10.0);
    FundValuation(EncodeDate(2024, 3, 4), "10000", 1000, 10.0);
    // The first row agrees with the NAV of 10 but carries a mark; the second is off at 9 and
    // carries none. A marking pass would swap the two, so unchanged bits prove that none ran.
    Pft(EncodeDate(2024, 3, 4), "P1", "BYD", "-100", 10, 10.0, {{"PFT_ProgCtrlBits", kMismatch}});
    Pft(EncodeDate(2024, 3, 4), "P1", "BYD", "-100", 10, 9.0);
    Calcs().FixupNAVmismatchedPFTrecs(Params({Variant::FromDate(EncodeDate(2024, 3, 1)), true, true, true}));
    EXPECT_EQ(Bits(), (std::vector<int>{kMismatch, 0}));
    EXPECT_FALSE(Logged("MarkNAVmismatchedPFTrecs"));
    EXPECT_TRUE(Logged("the request carries 4 of the 5 parameters"));

    // With the five the marks follow the NAV, and marking only repairs nothing.
    Calcs().FixupNAVmismatchedPFTrecs(
        Params({Variant::FromDate(EncodeDate(2024, 3, 1)), true, false, true, true}));
    // The marks have now swapped. Mark only was on and repair off in this request, with the fee
    // and distribution switches on as well.
    EXPECT_EQ(Bits(), (std::vector<int>{0, kMismatch}));
    EXPECT_EQ(Stored(kFundPFT, "PFT_Quantity", "PFT_Sequence"), (std::vector<std::string>{"10", "10"}));
}

TEST_P(NavFixDb, ShareSummariesCarryForwardFromThePreviousSummaryDate) {
    for (const char* acct : {"P1", "P2", "P3"}) Participant(acct);
    const TDateTime jan15 = EncodeDate(2024, 1, 15);
    // Everyone buys at 10, giving 350 shares by the end of January. February takes 50 from P3, 50
    // from P2 and 1 from P1, which leaves 249, the share count of the February valuation: 249 x 12
    // = 2988.
    Pft(jan15, "P1", "BYD", "-1000", 100, 10);
    Pft(jan15, "P2", "BYD", "-2000", 200, 10);
    Pft(jan15, "P3", "BYD", "-500", 50, 10);
    Pft(EncodeDate(2024, 2, 10), "P3", "LQD", "550", -50, 11);
    Pft(EncodeDate(2024, 2, 15), "P1", "MFA", "5", 0, 11);
    Pft(EncodeDate(2024, 2, 20), "P2", "SLW", "550", -50, 11);
    // The concession takes one share at a NAV of 12. P1's incentive base becomes January's 100
    // shares at that 12, which is 1200, and not the remaining 99 shares or January's NAV of 11.
    Pft(EncodeDate(2024, 2, 25), "P1", "PCS", "12", -1, 12);
    FundValuation(kJan31, "3850", 350, 11.0);
    FundValuation(kFeb29, "2988", 249, 12.0);
    // Stale rows: P1's of January has figures of its own beside the shares, P3's of February no
    // shares left to hold.
    Summary(kJan31, "P1", {{"PFS_AcctShares", 999.0}, {"PFS_CostBasis", test::FMoney("1000")},
                           {"PFS_PriorMgmtFeeDate", test::FDay(EncodeDate(2023, 12, 31))}});
    Summary(kFeb29, "P3", {{"PFS_AcctShares", 50.0}});

    // No earlier summaries: every participant from its first transaction.
    Summarise(kJan31);
    auto jan = Summaries(kJan31);
    ASSERT_EQ(jan.size(), 3u);
    // The stale 999 shares give way to the 100 bought, while the cost basis and the prior fee date
    // of the stored row survive the update and are carried on into February.
    EXPECT_EQ(jan["P1"].shares, 100);
    EXPECT_EQ(jan["P1"].incentBase, "1000");
    EXPECT_EQ(jan["P1"].value, "1100");
    EXPECT_EQ(jan["P1"].costBasis, "1000");
    EXPECT_EQ(jan["P2"].shares, 200);
    EXPECT_EQ(jan["P3"].value, "550");
    // Percentages run from 0 to 100: 200 of 350 shares is about 57.14.
    EXPECT_NEAR(jan["P2"].percent, 200.0 / 350 * 100, 1e-9);
    EXPECT_TRUE(Logged("UpdatePFSrecsForPVLrec Done, FAaccts count=3 time=0 secs"));

    // January has to be summarised first, since February opens from the January rows and adds only
    // the transactions after them.
    Summarise(kFeb29);
    auto feb = Summaries(kFeb29);
    ASSERT_EQ(feb.size(), 2u) << "a participant without shares keeps no summary";
    const TSummary& p1 = feb["P1"];
    // 100 less the one share of the concession; the fee accrual has a quantity of 0 and moves no
    // shares.
    EXPECT_EQ(p1.shares, 99);
    EXPECT_EQ(p1.nav, 12.0);
    EXPECT_EQ(p1.value, "1188");
    // The concession rebases on the shares of the previous summary at its NAV.
    EXPECT_EQ(p1.incentBase, "1200");
    // The accrual of 5 is held apart from the value and taken off only in the figure after
    // accruals: 99 x 12 = 1188, less 5 is 1183.
    EXPECT_EQ(p1.mgmtFee, "5");
    EXPECT_EQ(p1.afterAccruals, "1183");
    EXPECT_EQ(p1.costBasis, "1000");
    EXPECT_EQ(p1.priorMgmtFeeDate, EncodeDate(2023, 12, 31));
    const TSummary& p2 = feb["P2"];
    EXPECT_EQ(p2.shares, 150);
    // The base falls by the amount paid out, 2000 - 550 = 1450, and not in proportion to the
    // shares, which would give 1500.
    EXPECT_EQ(p2.incentBase, "1450");
    EXPECT_EQ(p2.value, "1800");
    EXPECT_NEAR(p1.percent, 99.0 / 249 * 100, 1e-9);
    EXPECT_NEAR(p2.percent, 150.0 / 249 * 100, 1e-9);
    EXPECT_TRUE(Logged("UpdatePFSrecsForPVLrec for" + std::string(kFund) + " " + FormatUserDate(kFeb29)));

    // Summed again, the same.
    Summarise(kFeb29);
    // A second run must start again from January and not from its own output. Otherwise the
    // accrual would come off twice, giving 1178, and P2's base would drop by another 550 to 900.
    EXPECT_EQ(Summaries(kFeb29)["P1"].afterAccruals, "1183");
    EXPECT_EQ(Summaries(kFeb29)["P2"].incentBase, "1450");
}

// The fix-up's five parameters from StartDate: repair, with the generated fee rows recomputed or not.
Variant Repair(TDateTime start, bool fees) { return Params({Variant::FromDate(start), false, true, fees, false}); }

// A participant transaction as stored.
struct TStoredPft {
    std::string acct, tac, amount;
    double quantity = 0, nav = 0;
    int bits = 0;
    bool frozen = false;
};

class NavRepairDb : public NavFixDb {
protected:
    std::vector<TStoredPft> Day(TDateTime day) {
        std::vector<TStoredPft> out;
        auto rows = Ops().GetPFTrecsForDateRange(kFund, "*", "*", TacSet(), day - 1, day, "*");
        // Fee amounts are negative, so ascending order puts the largest fee of an account first.
        // The tests address rows by index and depend on this order.
        rows->SetSort("PFT_FAccountNum ASC, PFT_Amount ASC");
        for (rows->FsFirst(); !rows->Eof(); rows->Next())
            out.push_back({rows->TFldValue(pftf::FAccountNum).AsString(), rows->TFldValue(pftf::TAC).AsString(),
                           rows->TFldValue(pftf::Amount).AsCurrency().ToString(),
                           rows->TFldValue(pftf::Quantity).AsDouble(), rows->TFldValue(pftf::NAVprice).AsDouble(),
                           rows->TFldValue(pftf::ProgCtrlBits).AsInteger(),
                           rows->TFldValue(pftf::IsFrozen).AsBoolean()});
        return out;
    }
    // Two participants of 300 and 100 shares, billed on 1 March 2024 for the winter in two generated
    // fee rows the wrong way round and a third without its period; the billing day.
    TDateTime GeneratedFeeDay() {
        const TDateTime joined = EncodeDate(2024, 1, 15), billed = EncodeDate(2024, 3, 1);
        Participant("P1");
        Participant("P2");
        Pft(joined, "P1", "BYD", "-3000", 300, 10, {{"PFT_CumAcctQuantity", 300.0}});
        Pft(joined, "P2", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}});
        // All three fee rows share these bits, so only the description tells the third apart: it
        // names no period.
        const int generated = kGenerated | (1 << 6);
        // By shares, 300 to 100, P1 should bear 30 of the 40 and P2 10. They are stored the other
        // way round so that a new generation can be told from rows left alone.
        Pft(billed, "P1", "MFS", "-10", -1, 10,
            {{"PFT_ProgCtrlBits", generated}, {"PFT_Description", "Mgmt Fees 12/01~02/28=0.25%"}});
        Pft(billed, "P2", "MFS", "-30", -3, 10,
            {{"PFT_ProgCtrlBits", generated}, {"PFT_Description", "Mgmt Fees 12/01~02/28=0.25%"}});
        Pft(billed, "P1", "MFS", "-7", -0.7, 10, {{"PFT_ProgCtrlBits", generated}, {"PFT_Description", "Mgmt Fees"}});
        return billed;
    }
    // A cash position of the fund on the day.
    void FundCash(TDateTime day, double value) {
        // Price, factor and rate are all 1, so position, value and cost are the same figure. As
        // the day's only position it sets the fund's total, and so the NAV that a repair arrives
        // at.
        Insert(test::kFundPPO, {{"PPO_ClientAccountNumber", kFund}, {"PPO_Date", test::FDay(day)},
                                {"PPO_Symbol", "(CASH)"}, {"PPO_SortType", "A"}, {"PPO_RType", 10},
                                {"PPO_Position", value}, {"PPO_MktPrice", 1.0}, {"PPO_PriceFactor", 1.0},
                                {"PPO_XRate", 1.0}, {"PPO_Value", Currency::FromDouble(value)},
                                {"PPO_LocValue", Currency::FromDouble(value)}, {"PPO_Cost", Currency::FromDouble(value)},
                                {"PPO_LocCost", Currency::FromDouble(value)}, {"PPO_ProgCtrlBits", 0},
                                {"PPO_CumAdditions", Currency()}, {"PPO_CumRemovals", Currency()}});
    }
};

TEST_P(NavRepairDb, ALiquidationAtTheNewNavRedeemsTheWholeHoldingWithItsCharges) {
    const TDateTime bought = EncodeDate(2024, 3, 1), sold = EncodeDate(2024, 3, 11);
    Participant("P1");
    Participant("P2");
    Pft(bought, "P1", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}});
    Pft(bought, "P2", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}});
    Pft(sold, "P1", "LQD", "1200", -100, 12,
        {{"PFT_Commission", test::FMoney("5")}, {"PFT_Fee", test::FMoney("2")},
         {"PFT_TaxWithHeld", test::FMoney("3")}, {"PFT_CumAcctQuantity", 0.0}});
    FundValuation(bought, "2000", 200, 10.0);
    // The day's valuation was 12 a share; its positions now sum to 12.5.
    FundValuation(sold, "2400", 200, 12.0);
    // 2500 over the 200 shares of the valuation gives 12.5, against the stored 12.
    FundCash(sold, 2500);

    Calcs().FixupNAVmismatchedPFTrecs(Repair(sold, false));
    const std::vector<TStoredPft> rows = Day(sold);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tac, "LQD");
    EXPECT_EQ(rows[0].nav, 12.5);
    // The quantity stays the whole holding and the amount moves. Keeping the amount of 1200
    // instead would redeem only 96 shares at 12.5 and leave P1 with a remainder.
    EXPECT_EQ(rows[0].quantity, -100);
    // 100 x 12.5 + 5 + 2 + 3
    EXPECT_EQ(rows[0].amount, "1260");
    EXPECT_EQ(rows[0].bits & kMismatch, 0);
}

TEST_P(NavRepairDb, ADayOfGeneratedFeeRowsIsGeneratedAgainWithTheirSummedAmount) {
    const TDateTime billed = GeneratedFeeDay();
    Calcs().FixupNAVmismatchedPFTrecs(Repair(billed, true));
    std::vector<TStoredPft> rows = Day(billed);
    // The two rows with a period sum to 40, split 300 to 100 into 30 and 10. The row without a
    // period is neither deleted nor added in: with its 7 the sum would be 47 and the shares 35.25
    // and 11.75.
    ASSERT_EQ(rows.size(), 3u) << "one generation of the two rows' sum, over both participants";
    EXPECT_EQ(rows[0].acct, "P1");
    EXPECT_EQ(rows[0].amount, "-30");
    EXPECT_NE(rows[0].bits & kGenerated, 0);
    EXPECT_EQ(rows[1].acct, "P1");
    EXPECT_EQ(rows[1].amount, "-7");
    EXPECT_EQ(rows[2].acct, "P2");
    EXPECT_EQ(rows[2].amount, "-10");

    // The repair leaves the fund frozen up to its start.
    for (const TStoredPft& row : rows) EXPECT_TRUE(row.frozen) << row.acct << " " << row.amount;
}

TEST_P(NavRepairDb, GeneratedFeeRowsStayUnlessFeesAreRecomputedOnADayStillOpen) {
    const TDateTime billed = GeneratedFeeDay();
    // Rows deleted and generated again would come back under new sequence numbers, so an unchanged
    // list shows that the same rows are still there, which amounts alone would not prove.
    const std::vector<std::string> sequences = Stored(kFundPFT, "PFT_Sequence", "PFT_Sequence");
    Calcs().FixupNAVmismatchedPFTrecs(Repair(billed, false));
    EXPECT_EQ(Stored(kFundPFT, "PFT_Sequence", "PFT_Sequence"), sequences);
    std::vector<TStoredPft> rows = Day(billed);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].amount, "-10");
    EXPECT_EQ(rows[2].amount, "-30");

    // That repair froze the day: its rows are no longer deleted to be generated again.
    ASSERT_TRUE(rows[0].frozen);
    // The same request regenerates the rows in the test before; here the frozen day alone holds it
    // back.
    Calcs().FixupNAVmismatchedPFTrecs(Repair(billed, true));
    EXPECT_EQ(Stored(kFundPFT, "PFT_Sequence", "PFT_Sequence"), sequences);
}

// Parameterised tests run only for fixtures that are instantiated, and the derived fixture is a
// suite of its own, so each of the two needs its line.
QV_BOTH_BACKENDS(NavFixDb);
QV_BOTH_BACKENDS(NavRepairDb);

}  // namespace
}  // namespace qv::navfix_test
