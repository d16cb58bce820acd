// Trust accounting on both backends: the participants' principal and income rows booked from the
// trust's income and replaced on a rerun, their principal and income shares, a pension category's
// sums, and the fund's assigned-income positions carried forward from the last valuation and raised
// by the amounts assigned since.
#include "calcs/fsv_FAcalcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"

namespace qv::fatrust_test {
namespace {

using test::kFund;
using test::ColValue;

TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }
const TDateTime kJoin = EncodeDate(2024, 1, 2);
// The bit in PFT_ProgCtrlBits by which these tests tell generated rows from entered ones. Booked
// keeps the rows that carry it, and the rerun test sets it by hand on a fee so that the fee counts
// as generated.
constexpr int kGenerated = 1 << 14;

// Fixture for the trust tests. The helpers write rows straight into the fund's tables, with
// running totals supplied by the caller, so the totals passed must agree with the rows inserted
// before: A with 600 shares makes the fund 600, then B with 400 makes it 1,000.
class FAtrustDb : public test::FundDb {
protected:
    // A participant who bought Shares on 2 January, the fund then holding FundShares.
    void Holder(const char* acct, double shares, double fundShares, const std::vector<ColValue>& account = {}) {
        Participant(acct, account);
        // A purchase is money paid in, so the amount is negative: 600 shares at 10 give "-6000".
        // Going through Currency yields the decimal text that Pft takes.
        const std::string cost = Currency::FromDouble(-10 * shares).ToString();
        Pft(kJoin, acct, "BYD", cost.c_str(), shares, 10,
            {{"PFT_CumAcctQuantity", shares}, {"PFT_CumTotQuantity", fundShares}});
    }
    // Income shares the participant holds since 1 February, the fund's total then FundShares.
    void IncomeShares(const char* acct, double shares, double acctShares, double fundShares) {
        // Class "I" on the row is what makes these income shares; Holder's rows name no class and
        // count as principal. The account and fund totals passed must cover both kinds, so 100
        // income shares on top of 300 principal need an account total of 400.
        const std::string amount = Currency::FromDouble(10 * shares).ToString();
        Pft(EncodeDate(2024, 2, 1), acct, "IRI", amount.c_str(), shares, 10,
            {{"PFT_FundClass", "I"}, {"PFT_CumAcctQuantity", acctShares}, {"PFT_CumTotQuantity", fundShares}});
    }
    // The trust portfolio's own income or fee of the day.
    void TrustRow(TDateTime day, const char* tac, double amount) {
        // The trust's own rows go to the trade table under the fund's account, while what is
        // booked from them for the participants lands among the PFT rows that Booked reads.
        Insert(test::kFundPTR, test::TradeRow(kFund, day, tac, "ACME", 0, amount));
    }
    // The update as the fund's valuation row asks for it: the day, then the valuation before.
    void Update(TDateTime day = Mar(15), TDateTime prior = Mar(1)) {
        // The accounts are refetched before the update because the cases clear and insert account
        // rows between runs, and a changed close date, frozen flag or split flag has to be seen by
        // the calculation.
        TCalcsFAcalcs& calcs = Calcs();
        calcs.RefetchPFArecs();
        calcs.UpdateTrustFundPandI(day, prior);
    }
    // The generated rows of the day as "account class code amount shares description", sorted.
    std::vector<std::string> Booked(TDateTime day = Mar(15)) {
        std::vector<std::string> out;
        auto rows = Ops().GetPFTrecsForDateRange(kFund, "*", "*", TacSet(), day - 1, day, "*");
        for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next()) {
            // Purchases and income shares set up by the helpers lack the bit and drop out here,
            // leaving the booked rows and a fee that was marked as generated.
            if ((rows->TFldValue(pftf::ProgCtrlBits).AsInteger() & kGenerated) == 0) continue;
            // Principal rows have an empty class and show as "-", so the text keeps six fields and
            // a principal row can be told from an income row marked "I".
            std::string cls = Trim(rows->TFldValue(pftf::FundClass).AsString());
            out.push_back(Trim(rows->TFldValue(pftf::FAccountNum).AsString()) + " " + (cls.empty() ? "-" : cls) +
                          " " + rows->TFldValue(pftf::TAC).AsString() + " " +
                          rows->TFldValue(pftf::Amount).AsCurrency().ToString() + " " +
                          FloatToStr(rows->TFldValue(pftf::Quantity).AsDouble()) + " " +
                          rows->TFldValue(pftf::Description).AsString());
        }
        // Sorting makes the expected lists independent of booking order. As "-" sorts before "I",
        // an account's principal rows stand ahead of its income rows.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The participant's latest account row's PFA_AllowedLvrg.
    double IncomeSharesNoted(const char* acct) {
        // An account without rows gives -1, which no expected share count equals, so a missing
        // account cannot pass for one with zero income shares.
        auto pfa = Ops().GetPFArecs(kFund, acct, "*", "*");
        if (!pfa->IsOnRecord()) return -1;
        pfa->FsLast();
        return pfa->TFldValue(pfaf::AllowedLvrg).AsDouble();
    }
    void Position(TDateTime date, const char* symbol, int rtype, const char* value, double qty = 0) {
        Insert(test::kFundPPO, {{"PPO_ClientAccountNumber", kFund},
                                {"PPO_Date", test::FDay(date)},
                                {"PPO_Symbol", symbol},
                                {"PPO_RType", rtype},
                                {"PPO_Position", qty},
                                {"PPO_Value", test::FMoney(value)}});
    }
    // The rows of the day's set as "symbol type value", in the set's order.
    static std::vector<std::string> Rows(TADOrec& ppo) {
        // The order is left as the set has it, unlike in Booked, so the expectations also fix
        // where the new positions stand. The account is printed to show that the added rows belong
        // to the fund.
        std::vector<std::string> out;
        for (ppo.FsFirst(); !ppo.EoforEmpty(); ppo.Next())
            out.push_back(Trim(ppo.TFldValue(ppof::Symbol).AsString()) + " " +
                          std::to_string(ppo.TFldValue(ppof::RType).AsInteger()) + " " +
                          ppo.TFldValue(ppof::Value).AsCurrency().ToString() + " " +
                          Trim(ppo.TFldValue(ppof::ClientAccountNumber).AsString()));
        return out;
    }
};

// Assigned income is the last valuation's position plus the amounts dated after that valuation and
// up to the day. For DVA that is 500 + 120 + 80 = 700; with no DVA position to carry it is 200,
// and with no earlier valuation the 30 of 1 March joins in for 230.
TEST_P(FAtrustDb, AssignedIncomeIsCarriedFromTheLastValuationAndRaisedByTheAmountsSince) {
    struct Case {
        const char* name;
        bool lastValuation;
        bool dvaCarried;
        int count;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // 500 carried and 200 since; the interest position is new; the stock is not carried here.
        {"with a valuation on 1 March", true, true, 2, {"DVA_ASSIGNED 13 700 FUND", "INA_ASSIGNED 13 50 FUND"}},
        {"with a valuation on 1 March holding no DVA",
         true,
         false,
         2,
         {"DVA_ASSIGNED 13 200 FUND", "INA_ASSIGNED 13 50 FUND"}},
        // Without one every assigned amount up to the day counts, 1 March's too.
        {"without an earlier valuation", false, false, 2, {"DVA_ASSIGNED 13 230 FUND", "INA_ASSIGNED 13 50 FUND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three tables are emptied because a valuation or position left from the case before
        // would serve as the base to carry from.
        Clear(test::kFundPVL);
        Clear(test::kFundPPO);
        Clear(test::kFundPFT);
        if (c.lastValuation) {
            FundValuation(Mar(1), "10000", 1000, 10);
            if (c.dvaCarried) Position(Mar(1), "DVA_Assigned", 13, "500");
            Position(Mar(1), "ACME", 20, "9500", 95);
        }
        FundValuation(Mar(10), "10000", 1000, 10);  // the day itself is no earlier valuation
        // Dated on the last valuation itself, so the 30 is left out when that valuation exists,
        // even if it holds no DVA position.
        Pft(Mar(1), "A", "DVA", "30", 0, 10);
        Pft(Mar(5), "A", "DVA", "120", 0, 10);
        Pft(Mar(5), "B", "DVA", "80", 0, 10);
        Pft(Mar(6), "A", "INA", "50", 0, 10);
        // A zero amount creates no position: the count stays at 2 and no SGA row appears.
        Pft(Mar(6), "A", "SGA", "0", 0, 10);
        // Dated after 10 March; if the upper bound were not kept, the 999 would show in the DVA
        // position.
        Pft(Mar(12), "A", "DVA", "999", 0, 10);
        auto day = Ops().GetPPOrecsForDateRange(kFund, "*", Mar(10), Mar(10), "*");
        ASSERT_TRUE(day);
        // The set for 10 March starts without positions, and the call adds to that set. The return
        // value counts the rows added.
        EXPECT_EQ(Calcs().InsertAssignedIncomePPOrecs(*day, Mar(10)), c.count);
        EXPECT_EQ(Rows(*day), c.rows);
        // The caller gets its set back with no filter left on it; otherwise later reads of the
        // same set could miss rows.
        EXPECT_EQ(day->FilterDepth(), 0);
    }
}

// The call adds to what the set already holds, so it is not repeatable on one set: the first call
// creates CGA with 40 and returns 1, the second raises it to 80 and returns 0 because no row was
// added.
TEST_P(FAtrustDb, AnAmountAssignedAgainRaisesTheDaysPositionAndNothingAssignedAddsNothing) {
    Pft(Mar(5), "A", "CGA", "40", 0, 10);
    auto day = Ops().GetPPOrecsForDateRange(kFund, "*", Mar(10), Mar(10), "*");
    ASSERT_TRUE(day);
    TCalcsFAcalcs& calcs = Calcs();
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(10)), 1);
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(10)), 0);
    EXPECT_EQ(Rows(*day), (std::vector<std::string>{"CGA_ASSIGNED 13 80 FUND"}));
    // The amount is dated 5 March, so for 4 March there is nothing to add, and the existing
    // position does not count either.
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(4)), 0);

    // Rows of another kind cannot take positions.
    auto valuations = Ops().GetPVLrecsForDateRange(kFund, Mar(10), Mar(10), "*");
    EXPECT_THROW(calcs.InsertAssignedIncomePPOrecs(*valuations, Mar(10)), Exception);
}

TEST_P(FAtrustDb, TheEnginesRebuildOfTheFundsDayStoresItsAssignedIncome) {
    // The deposit and the cash position of 1 March agree at 1,000, giving the rebuild of 10 March
    // a base to start from.
    Insert(test::kFundPTR, test::TradeRow(kFund, Mar(1), "DEP", "(CASH)", 1000, 1000));
    FundValuation(Mar(1), "1000", 100, 10);
    Position(Mar(1), "(CASH)", 10, "1000", 1000);
    // The expected 100 is this 25 carried forward plus the 75 assigned on 5 March.
    Position(Mar(1), "INA_Assigned", 13, "25");
    FundValuation(Mar(10), "1000", 100, 10, {{"PVL_Perturbed", true}});
    Pft(Mar(5), "A", "INA", "75", 0, 10);
    Calcs();  // the engine holds the fund's calculator
    std::unique_ptr<TPPOrec> basePositions;
    std::unique_ptr<TPVLrec> baseValuation;
    TDnloadType dl = TDnloadType::DontDnload;
    Engine().RecalcPPOrecsForAcctAndDate(kFund, false, Mar(10), basePositions, baseValuation, dl, "*", true, true);
    // A fresh fetch from the database shows that the position was stored, not merely held in the
    // set the engine worked on.
    auto stored = Ops().GetPPOrecsForDateAndSymbol(kFund, "INA_ASSIGNED", Mar(10), "*");
    ASSERT_TRUE(stored && stored->IsOnRecord());
    EXPECT_EQ(stored->TFldValue(ppof::Value).AsCurrency().ToString(), "100");
    EXPECT_EQ(stored->TFldValue(ppof::RType).AsInteger(), 13);
}

// Covers the path by which the valuation row itself starts the booking, with no dates passed in:
// the row has to find the valuation before it. The 5,000 dated 1 March belongs to that earlier
// valuation, so just the 1,000 of 15 March is booked.
TEST_P(FAtrustDb, TheFundsValuationRowBooksTheIncomeSinceTheValuationBefore) {
    Clear(test::kFundADT);
    // The account row is replaced by one with both fund and trust accounting switched on, so that
    // the valuation row's update reaches the trust booking.
    Insert(test::kFundADT, test::AccountRow(kFund, {{"ADT_FundAccounting", true}, {"ADT_TrustAccounting", true}}));
    Holder("A", 600, 600);
    Holder("B", 400, 1000);
    FundValuation(Mar(1), "10000", 1000, 10);
    FundValuation(Mar(15), "11000", 1000, 11);
    TrustRow(Mar(1), "DV+", 5000);
    TrustRow(Mar(15), "DV+", 1000);
    Calcs().RefetchPFArecs();
    auto rows = Ops().GetPVLrecsForDateRange(kFund, Mar(15), Mar(15), "*");
    // UpdateFundAcctgFields is called on TPVLrec, while the fetch hands back a more general record
    // set, hence the cast and the check before use.
    auto* valuation = dynamic_cast<TPVLrec*>(rows.get());
    ASSERT_TRUE(valuation && valuation->IsOnRecord());
    valuation->UpdateFundAcctgFields(11);
    EXPECT_EQ(Booked(), (std::vector<std::string>{"A I DRI 600 60 I:Dividends ", "B I DRI 400 40 I:Dividends "}));
}

// A and B hold 600 and 400 principal shares; the fund's NAV of 15 March is 11 on 1,000 shares,
// 10 without the day's income of 1,000.
TEST_P(FAtrustDb, TheTrustsIncomeOfADateGoesToTheParticipantsByTheirPrincipal) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> trust;
        std::vector<ColValue> b;
        std::vector<std::string> rows;
        double noted = 60;  // A's income shares of the last category booked
    };
    // A holds 600 of 1,000 principal shares and gets 600 of the 1,000 income. At the ex-income
    // NAV, (11,000 - 1,000) / 1,000 = 10, that buys 60 income shares; B's 400 buys 40.
    const std::vector<std::string> both = {"A I DRI 600 60 I:Dividends ", "B I DRI 400 40 I:Dividends "};
    // When B is shut out, A still gets 600 and not the whole 1,000: the part of a closed or frozen
    // participant is not spread over the others.
    const std::vector<std::string> onlyA = {"A I DRI 600 60 I:Dividends "};
    // Gains are booked by category, so 500 short and 500 long give A two rows of 300 at 10, and
    // the account notes 30, the shares of one category, not their sum of 60. A close date equal to
    // the income date still takes part.
    const Case cases[] = {
        {"one dividend", {{"DV+", 1000}}, {}, both},
        {"two dividends of the date add up", {{"DV+", 300}, {"DV+", 700}}, {}, both},
        {"a withdrawn dividend takes no part", {{"DV+", 1000}, {"DVW", -400}}, {}, both},
        {"interest", {{"IN+", 1000}}, {}, {"A I IRI 600 60 I:Interest ", "B I IRI 400 40 I:Interest "}},
        {"short and long gains",
         {{"SGD", 500}, {"CGD", 500}},
         {},
         {"A I CGR 300 30 I:LTCG Distribs. ", "A I SGR 300 30 I:STCG Distribs. ",
          "B I CGR 200 20 I:LTCG Distribs. ", "B I SGR 200 20 I:STCG Distribs. "},
         30},
        {"B closed before the date", {{"DV+", 1000}}, {{"PFA_CloseDate", test::FDay(Mar(10))}}, onlyA},
        {"B closed on the date", {{"DV+", 1000}}, {{"PFA_CloseDate", test::FDay(Mar(15))}}, both},
        {"B frozen", {{"DV+", 1000}}, {{"PFA_IsFrozen", true}}, onlyA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Accounts, participant rows, trades and valuations are all cleared, since rows booked in
        // one case would otherwise count as holdings or income in the next.
        for (int rectype : {test::kFundPFA, test::kFundPFT, test::kFundPTR, test::kFundPVL}) Clear(rectype);
        Holder("A", 600, 600);
        Holder("B", 400, 1000, c.b);
        FundValuation(Mar(1), "10000", 1000, 10);
        FundValuation(Mar(15), "11000", 1000, 11);
        for (const auto& [tac, amount] : c.trust) TrustRow(Mar(15), tac, amount);
        TrustRow(Mar(1), "DV+", 5000);  // the valuation before has been dealt with
        Update();
        EXPECT_EQ(Booked(), c.rows);
        // The 5,000 dated on the prior valuation must not be booked on that date either, so the
        // start of the period is exclusive.
        EXPECT_EQ(Booked(Mar(1)), std::vector<std::string>{});
        EXPECT_DOUBLE_EQ(IncomeSharesNoted("A"), c.noted);
    }
    EXPECT_TRUE(Logged("UpdateTrustFundPandI"));
    EXPECT_TRUE(Logged("Trust Accouting: InsertPFTrec"));
    // The rows are in the running balances.
    double principal = 0, income = 0;
    // Reads what the last case, with B frozen, left behind. A's 60 new shares count as income
    // while its 600 principal stays as it was.
    Calcs().GetPrincipalAndIncomeShares("A", principal, Mar(15), income);
    EXPECT_DOUBLE_EQ(principal, 600);
    EXPECT_DOUBLE_EQ(income, 60);
}

TEST_P(FAtrustDb, AParticipantSplitByItsSharesTakesPrincipalAndIncomeRows) {
    struct Case {
        const char* name;
        bool byShares;
        double principal, incomeShares;
        std::vector<std::string> rows;
    };
    // With the split on, income follows the ratio of the two holdings: 1,000 x 300 / 400 = 750 to
    // principal and 250 to income, or 75 and 25 shares at 10. With no income shares it all goes to
    // principal; with the split off it all goes to income, whatever is held. In the last case the
    // shares are 66.6666667 and not 66.667, so they do not come from the amount rounded to cents.
    const Case cases[] = {
        {"300 principal and 100 income shares",
         true,
         300,
         100,
         {"A - IRI 750 75 P:Interest ", "A I IRI 250 25 I:Interest "}},
        {"no income shares", true, 300, 0, {"A - IRI 1000 100 P:Interest "}},
        {"not split", false, 300, 100, {"A I IRI 1000 100 I:Interest "}},
        // Both parts in cents: together they are the income, no more.
        {"a third to income",
         true,
         200,
         100,
         {"A - IRI 666.67 66.6666667 P:Interest ", "A I IRI 333.33 33.3333333 I:Interest "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int rectype : {test::kFundPFA, test::kFundPFT, test::kFundPTR, test::kFundPVL}) Clear(rectype);
        const double shares = c.principal + c.incomeShares;
        Holder("A", c.principal, c.principal, {{"PFA_TrustPandIbyShares", c.byShares}});
        if (c.incomeShares > 0) IncomeShares("A", c.incomeShares, shares, shares);
        // An ex-income NAV of 10 on 15 March.
        const double value = 10 * shares + 1000;
        // The value includes the day's 1,000, so taking it out again gives 10 a share: with 400
        // shares, 5,000 is 12.50 a share before and 4,000 is 10 after.
        FundValuation(Mar(15), Currency::FromDouble(value).ToString().c_str(), shares, value / shares);
        TrustRow(Mar(15), "IN+", 1000);
        Update();
        EXPECT_EQ(Booked(), c.rows);
    }
}

// Income is first divided by principal shares and then split within the participant. Of 1,400, A
// gets 300 / 700, or 600, and B 800; A's 600 then goes 300 to 100 as 450 and 150. A's income
// shares do not enlarge its part, which by total shares would have been 700.
TEST_P(FAtrustDb, ARerunReplacesTheBookedRowsAndKeepsAGeneratedFee) {
    // A splits 300 principal and 100 income shares, B holds 400 principal; 800 fund shares, an
    // ex-income NAV of 10 on 15 March: the value before the day's interest and the trust's
    // management fee, (9,300 - 1,400 + 100) / 800.
    Holder("A", 300, 300, {{"PFA_TrustPandIbyShares", true}});
    Holder("B", 400, 700);
    IncomeShares("A", 100, 400, 800);
    FundValuation(Mar(15), "9300", 800, 11.625);
    TrustRow(Mar(15), "IN+", 1400);
    // The trust's fee enters the ex-income value but yields no participant row of its own.
    TrustRow(Mar(15), "MFE", -100);
    // This fee carries the generated bit just as booked income does, so a rerun that removed rows
    // by that bit alone would lose it.
    Pft(Mar(15), "A", "MFS", "-50", 0, 10,
        {{"PFT_ProgCtrlBits", kGenerated},
         {"PFT_Description", "fee"},
         {"PFT_CumAcctQuantity", 400.0},
         {"PFT_CumTotQuantity", 800.0}});
    const std::vector<std::string> first = {"A - IRI 450 45 P:Interest ", "A - MFS -50 0 fee",
                                            "A I IRI 150 15 I:Interest ", "B I IRI 800 80 I:Interest "};
    Update();
    EXPECT_EQ(Booked(), first);
    // The fee, booked after the interest, leaves the income shares the interest gave.
    EXPECT_DOUBLE_EQ(IncomeSharesNoted("A"), 15);
    EXPECT_DOUBLE_EQ(IncomeSharesNoted("B"), 80);

    // Run again: the shares booked the first time do not shift the split.
    Update();
    // Had the first run's 45 principal shares been counted, A would hold 345 of 745 and get about
    // 648 instead of 600.
    EXPECT_EQ(Booked(), first);
    double principal = 0, income = 0;
    Calcs().GetPrincipalAndIncomeShares("A", principal, Mar(15), income);
    // One booking's worth on top of the opening holdings: 300 + 45 and 100 + 15. Rows doubled by
    // the rerun would give 390 and 130.
    EXPECT_DOUBLE_EQ(principal, 345);
    EXPECT_DOUBLE_EQ(income, 115);

    // A corrected income replaces what was booked for it.
    Clear(test::kFundPTR);
    // Trades and valuations are cleared but the participant rows stay, so the next update finds
    // the old bookings to replace.
    Clear(test::kFundPVL);
    TrustRow(Mar(15), "IN+", 700);
    // The trust's fee is gone with the trades, so the ex-income NAV is (8,700 - 700) / 800 = 10.
    // Half the income then gives half the amounts and shares.
    FundValuation(Mar(15), "8700", 800, 10.875);
    Update();
    EXPECT_EQ(Booked(), (std::vector<std::string>{"A - IRI 225 22.5 P:Interest ", "A - MFS -50 0 fee",
                                                  "A I IRI 75 7.5 I:Interest ", "B I IRI 400 40 I:Interest "}));
}

TEST_P(FAtrustDb, PrincipalAndIncomeSharesStandOnTheDaysLastRow) {
    Holder("A", 300, 300);
    IncomeShares("A", 100, 400, 400);
    // The fund total of 600 is A's 400 plus B's 200.
    Pft(EncodeDate(2024, 2, 1), "B", "BYD", "-2000", 200, 10,
        {{"PFT_CumAcctQuantity", 200.0}, {"PFT_CumTotQuantity", 600.0}});
    struct Case {
        const char* acct;
        TDateTime day;
        double principal, income;
    };
    // "*" asks for the fund as a whole: on 1 February its 600 shares are 300 + 200 principal and
    // 100 income. An unknown account, or a date before the first row, gives zero for both.
    const Case cases[] = {
        {"A", EncodeDate(2024, 1, 31), 300, 0}, {"*", EncodeDate(2024, 1, 31), 300, 0},
        {"A", EncodeDate(2024, 2, 1), 300, 100}, {"B", EncodeDate(2024, 2, 1), 200, 0},
        {"*", EncodeDate(2024, 2, 1), 500, 100}, {"C", EncodeDate(2024, 2, 1), 0, 0},
        {"*", EncodeDate(2024, 1, 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + FloatToStr(c.day));
        // Starting at -1 shows that both results are written even when the answer is zero.
        double principal = -1, income = -1;
        Calcs().GetPrincipalAndIncomeShares(c.acct, principal, c.day, income);
        EXPECT_DOUBLE_EQ(principal, c.principal);
        EXPECT_DOUBLE_EQ(income, c.income);
    }
}

// The shares returned sum the quantities of the asked category, while qty is the account's running
// total over its categories. To the end of the window C has 100 - 2 + 5 - 30 + 10 = 83, and qty is
// 133 because E's 50 are in it.
TEST_P(FAtrustDb, APensionCategorySumsItsRowsByKindUpToTheRowAsked) {
    const TDateTime asOf = EncodeDate(2024, 4, 30);
    Participant("A");
    // cum is the account's running total, not the category's, so a C row that follows the E
    // purchase carries E's 50 shares too.
    const auto row = [&](TDateTime day, const char* cls, const char* tac, const char* amount, double qty, double cum) {
        Pft(day, "A", tac, amount, qty, 10, {{"PFT_FundClass", cls}, {"PFT_CumAcctQuantity", cum}});
    };
    row(EncodeDate(2024, 1, 5), "C", "BYD", "-1000", 100, 100);
    row(EncodeDate(2024, 1, 6), "E", "BYD", "-500", 50, 150);  // another category
    row(EncodeDate(2024, 2, 5), "C", "MFS", "-20", -2, 148);
    row(EncodeDate(2024, 3, 5), "C", "DRI", "50", 5, 153);
    row(EncodeDate(2024, 4, 5), "C", "SLW", "300", -30, 123);
    row(EncodeDate(2024, 4, 10), "C", "SP+", "0", 10, 133);
    row(EncodeDate(2024, 4, 10), "C", "FEE", "-7", 0, 133);  // not a management fee
    row(EncodeDate(2024, 5, 2), "C", "BYD", "-90", 9, 142);  // after the date
    FundValuation(asOf, "1000", 100, 12.34);
    // The sequence number is given out on insertion, so it is looked up: the window of 4 to 5
    // March holds a single C row, the dividend, which is the third of its category.
    std::uint32_t third = 0;
    {
        auto rows = Ops().GetPFTrecsForDateRange(kFund, "A", "C", TacSet(), EncodeDate(2024, 3, 4),
                                                 EncodeDate(2024, 3, 5), "*");
        ASSERT_TRUE(rows->IsOnRecord());
        third = static_cast<std::uint32_t>(rows->TFldValue(pftf::Sequence).AsInt64());
    }
    struct Case {
        const char* name;
        std::uint32_t seq;
        double shares;
        const char* contribs;
        const char* removals;
        const char* fees;
        const char* income;
        const char* other;
    };
    // Sequence 0 sets no row limit. Up to the third row the shares are 100 - 2 + 5 = 103, and the
    // later sale and fee drop out of the sums. Purchases and management fees are negative in the
    // rows but reported as positive sums, while the other amounts keep their sign, as the -7
    // shows.
    const Case cases[] = {
        {"the whole window", 0, 83, "1000", "300", "20", "50", "-7"},
        {"up to the third row", third, 103, "1000", "0", "20", "50", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double qty = -1;
        Currency balance, contribs, removals, fees, income, other;
        EXPECT_DOUBLE_EQ(Calcs().GetPensionContribCategShares("A", 'C', asOf, c.seq, qty, balance, contribs,
                                                              removals, fees, income, other),
                         c.shares);
        EXPECT_DOUBLE_EQ(qty, 133);  // the window's last row either way
        // The balance is the running total at the date's NAV, 133 x 12.34, so it covers the
        // account's shares and not just the category's 83.
        EXPECT_EQ(balance.ToString(), "1641.22");
        EXPECT_EQ(contribs.ToString(), c.contribs);
        EXPECT_EQ(removals.ToString(), c.removals);
        EXPECT_EQ(fees.ToString(), c.fees);
        EXPECT_EQ(income.ToString(), c.income);
        EXPECT_EQ(other.ToString(), c.other);
    }
    double qty = -1;
    // The balance starts at 5 and qty at -1, so the zeros below show that a category without rows
    // resets them and does not leave the caller's values standing.
    Currency balance = Currency(5), contribs, removals, fees, income, other;
    EXPECT_EQ(Calcs().GetPensionContribCategShares("A", 'Z', asOf, 0, qty, balance, contribs, removals, fees,
                                                   income, other),
              0);
    EXPECT_DOUBLE_EQ(qty, 0);
    EXPECT_TRUE(balance.IsZero());
}

// TEST_P merely defines the test bodies; this line instantiates them, so that each test above runs
// once for either backend.
QV_BOTH_BACKENDS(FAtrustDb);

}  // namespace
}  // namespace qv::fatrust_test
