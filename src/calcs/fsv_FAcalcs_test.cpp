// The fund calculator on both backends: binding and the fund's number formats, the NAV of a day,
// shares before a day's rows (the first valuation's own rows counted once), percents and values of
// a participant, time-weighted averages across a split, dilution, and the participant lists.
#include "calcs/fsv_FAcalcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::facalc_test {
namespace {

using test::kFund;
using test::kFundADT;
using test::kFundPFA;
using test::kFundPFC;

const TDateTime kMar1 = EncodeDate(2024, 3, 1);
TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }

std::vector<std::string> Strings(const StringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
}

class FAcalcsDb : public test::FundDb {
protected:
    // The fund's class row replaced by one with the given columns.
    void FundClass(const std::vector<test::ColValue>& more) {
        Clear(kFundPFC);
        Insert(kFundPFC, test::With({{"PFC_PortfolioId", kFund},
                                     {"PFC_EffectiveDate", test::FDay(EncodeDate(2020, 1, 1))},
                                     {"PFC_FundClass", ""},
                                     {"PFC_FundSymbol", test::kFundSymbol}},
                                    more));
    }
    // A participant transaction with the participant's shares after it.
    void Deal(TDateTime date, const char* acct, const char* tac, const char* amount, double qty, double cum,
              double nav = 10) {
        Pft(date, acct, tac, amount, qty, nav, {{"PFT_CumAcctQuantity", cum}});
    }
    // A and B buy 150 and 50 shares on 1 March, the fund's first valuation (whose 200 shares count
    // them); the valuation of 10 March shows the same 200 shares at NAV 10.
    void TwoHolders() {
        Deal(kMar1, "A", "BYD", "-1500", 150, 150);
        Deal(kMar1, "B", "BYD", "-500", 50, 50);
        FundValuation(kMar1, "2000", 200, 10);
        FundValuation(Mar(10), "2000", 200, 10);
    }
};

// ---- binding

TEST_P(FAcalcsDb, BindingLoadsTheFundsRowsAndFormatsOnceAndNothingForOtherAccounts) {
    Participant("A");
    FundClass({{"PFC_FundAcctgNAVdecimal", 4}, {"PFC_FundAcctgQtydecimal", 3}, {"PFC_CustomCodes", "x,delink_trans"}});
    Insert(kFundADT, test::AccountRow("PLAIN"));
    TCalcsFAcalcs& calcs = Calcs();
    EXPECT_EQ(calcs.GetPortfolioId(), kFund);
    EXPECT_TRUE(Logged("SetPortfolioId=FUND"));
    EXPECT_TRUE(Logged("RefetchPFCrecs forFUND"));
    EXPECT_TRUE(Logged("RefetchPFArecs forFUND"));
    EXPECT_EQ(calcs.NavPrecision, 4);
    EXPECT_EQ(calcs.QtyDecimal, 3);
    EXPECT_TRUE(calcs.FAtransactionsDelinked);
    ASSERT_TRUE(calcs.PFArecs && calcs.PFArecs->IsOnRecord());

    // The same id again keeps everything.
    const TADOrec* rows = calcs.PFArecs.get();
    calcs.SetPortfolioId(kFund);
    EXPECT_TRUE(Logged("SetPortfolioId \"no change\""));
    EXPECT_EQ(calcs.PFArecs.get(), rows);
    EXPECT_EQ(calcs.NavPrecision, 4);

    // No fund, or an account without fund accounting: the id and the default formats, no rows.
    for (const char* id : {"~nofund~", "PLAIN"}) {
        SCOPED_TRACE(id);
        calcs.SetPortfolioId(kFund);
        calcs.SetPortfolioId(id);
        EXPECT_EQ(calcs.GetPortfolioId(), id);
        EXPECT_EQ(calcs.NavPrecision, 5);
        EXPECT_EQ(calcs.QtyDecimal, 5);
        EXPECT_FALSE(calcs.FAtransactionsDelinked);
        EXPECT_FALSE(calcs.PFArecs);
        EXPECT_FALSE(calcs.PFCrecs);
        EXPECT_EQ(calcs.GetAllPFAcctsList()->Count(), 0);
    }
}

// ---- NAV

TEST_P(FAcalcsDb, NavOfADayFromItsValuationItsRowsOrTheOpeningNav) {
    struct Case {
        const char* name;
        int navDecimals;  // 0: the class row leaves it unset
        bool earlierRow, sameDayRow, valuation, perturbed, missingPrices;
        double nav, navShares;
        int flag;
    };
    const Case cases[] = {
        {"opening NAV at five decimals", 0, false, false, false, false, false, 1.0, 0, 0},
        {"opening NAV at four decimals", 4, false, false, false, false, false, 10.0, 0, 0},
        {"a dealt fund without valuation or same-day rows", 0, true, false, false, false, false, 0, 0, 2},
        {"the day's valuation", 0, true, true, true, false, false, 12.5, 80, 0},
        {"a perturbed valuation", 0, true, false, true, true, false, 12.5, 80, 1},
        {"missing prices: the day's rows", 0, true, true, true, false, true, 11.0, 0, 0},
        {"the day's rows without valuation", 0, false, true, false, false, false, 11.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(test::kFundPFT);
        Clear(test::kFundPVL);
        FundClass(c.navDecimals ? std::vector<test::ColValue>{{"PFC_FundAcctgNAVdecimal", c.navDecimals}}
                                : std::vector<test::ColValue>{});
        if (c.earlierRow) Deal(Mar(5), "A", "BYD", "-1000", 100, 100, 10);
        if (c.sameDayRow) Deal(Mar(20), "B", "BYD", "-110", 10, 10, 11);
        if (c.valuation)
            FundValuation(Mar(20), "1000", 80, 12.5,
                          {{"PVL_Perturbed", c.perturbed}, {"PVL_MissingPrices", c.missingPrices}});
        TCalcsFAcalcs& calcs = Calcs();
        calcs.RefetchPFCrecs();
        calcs.NavPrecision = c.navDecimals ? static_cast<std::uint8_t>(c.navDecimals) : 5;
        double navShares = -1;
        std::uint8_t flag = 9;
        EXPECT_DOUBLE_EQ(calcs.GetNAVprice(Mar(20), navShares, flag, kTacNone), c.nav);
        EXPECT_DOUBLE_EQ(navShares, c.navShares);
        EXPECT_EQ(flag, c.flag);
    }
}

// ---- shares

TEST_P(FAcalcsDb, EndOfDaySharesLeaveOutTheDaysRowsAndCountTheFirstValuationsOnce) {
    // First valuation on 1 March with A's 100 shares of that day; B buys 50 on 5 March, the
    // valuation of 10 March shows 150, and C buys 20 that day.
    Deal(kMar1, "A", "BYD", "-1000", 100, 100);
    FundValuation(kMar1, "1000", 100, 10);
    Deal(Mar(5), "B", "BYD", "-500", 50, 50);
    FundValuation(Mar(10), "1500", 150, 10);
    Deal(Mar(10), "C", "BYD", "-200", 20, 20);
    // D's last day sells before it buys: its shares are those after the later row.
    Deal(Mar(13), "D", "BYD", "-1000", 100, 100);
    Deal(Mar(14), "D", "SLW", "250", -25, 75);
    Deal(Mar(14), "D", "BYD", "-300", 30, 105);
    struct Case {
        TDateTime date;
        const char* acct;
        double shares, dayShares;
    };
    const Case cases[] = {
        {kMar1, "*", 0, 100},   {Mar(2), "*", 100, 0}, {Mar(5), "", 100, 50}, {Mar(10), "*", 150, 20},
        {Mar(12), "*", 170, 0}, {kMar1, "A", 0, 0},    {Mar(2), "A", 100, 0}, {Mar(10), "C", 0, 0},
        {Mar(11), "C", 20, 0},   {Mar(15), "D", 105, 0},
    };
    TCalcsFAcalcs& calcs = Calcs();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " on " + std::to_string(static_cast<int>(c.date - kMar1) + 1));
        double dayShares = -1;
        EXPECT_DOUBLE_EQ(calcs.GetEndOfDayShrs(c.date, c.acct, "*", dayShares), c.shares);
        EXPECT_DOUBLE_EQ(dayShares, c.dayShares);
        EXPECT_DOUBLE_EQ(calcs.GetCumFAshares(c.date, c.acct, "*"), c.shares);
        EXPECT_EQ(calcs.CurEODdate, c.date);
        EXPECT_DOUBLE_EQ(calcs.CurEODShares, c.shares);
    }
    EXPECT_EQ(calcs.FirstPVLdate, kMar1);
}

TEST_P(FAcalcsDb, TransactionSharesAndTheMoneyInvestedInAWindow) {
    Deal(Mar(2), "A", "BYD", "-1000", 100, 100);
    Deal(Mar(4), "A", "SLW", "250", -25, 75);
    Deal(Mar(6), "A", "MFS", "-10", -1, 74);
    Deal(Mar(8), "A", "BYD", "-300", 30, 104);
    Deal(Mar(6), "B", "BYD", "-700", 70, 70);
    struct Case {
        const char* acct;
        TDateTime from, to;
        double shares;
        const char* invested;
        double toDateShares;
    };
    const Case cases[] = {
        {"A", kMar1, Mar(8), 74, "750", 30},
        {"A", Mar(2), Mar(9), 4, "50", 0},  // the window starts after its first day
        {"*", kMar1, Mar(6), 75, "750", 69},
        {"B", Mar(6), Mar(9), 0, "0", 0},
    };
    TCalcsFAcalcs& calcs = Calcs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        Currency invested = Currency::FromString("99");
        double toDateShares = -1;
        EXPECT_DOUBLE_EQ(calcs.GetTransShrs(c.acct, "*", c.from, c.to, invested, toDateShares), c.shares);
        EXPECT_EQ(invested.ToString(), c.invested);
        EXPECT_DOUBLE_EQ(toDateShares, c.toDateShares);
    }
}

// ---- percents and values

TEST_P(FAcalcsDb, PercentOfTheFundIsRoundedToEightDecimals) {
    struct Case {
        double acct, fund;
        double percent;
    };
    const Case cases[] = {{50, 200, 25.0}, {100, 300, 33.33333333}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fund);
        Clear(test::kFundPFT);
        Clear(test::kFundPVL);
        if (c.acct > 0) Deal(kMar1, "A", "BYD", "-500", c.acct, c.acct);
        if (c.fund > 0) FundValuation(kMar1, "2000", c.fund, 10);
        double fundShrs = -1, acctShrs = -1;
        EXPECT_DOUBLE_EQ(Calcs().GetPercentOfFund("A", Mar(5), nullptr, fundShrs, acctShrs), c.percent);
        EXPECT_DOUBLE_EQ(fundShrs, c.fund);
        EXPECT_DOUBLE_EQ(acctShrs, c.acct);
    }
}

TEST_P(FAcalcsDb, ValueOfAHoldingAddsTheDaysNetContributions) {
    TwoHolders();
    Deal(Mar(12), "B", "BYD", "-500", 50, 100);
    Deal(Mar(12), "B", "MFS", "-20", -2, 98);  // no contribution: not counted
    struct Case {
        const char* acct;
        TDateTime date;
        const char* value;
        double pct;
        const char* acctNet;
    };
    const Case cases[] = {
        {"A", Mar(12), "1875", 75, "0"},
        {"B", Mar(12), "625", 25, "500"},
        {"A", Mar(11), "1500", 75, "0"},
    };
    TCalcsFAcalcs& calcs = Calcs();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + std::to_string(static_cast<int>(c.date)));
        Currency fundValue, acctNet;
        double fundShrs = 0, pct = 0, acctShrs = 0, nav = 0;
        EXPECT_EQ(calcs.GetAcctValueForDate(c.acct, c.date, fundValue, fundShrs, pct, acctShrs, nav, acctNet, nullptr)
                      .ToString(),
                  c.value);
        EXPECT_EQ(fundValue.ToString(), "2000");
        EXPECT_DOUBLE_EQ(fundShrs, 200);
        EXPECT_DOUBLE_EQ(pct, c.pct);
        EXPECT_DOUBLE_EQ(nav, 10);
        EXPECT_EQ(acctNet.ToString(), c.acctNet);
    }

    // A valuation without NAV: the day's value over the fund's shares; the caller's row as given.
    auto valuation = Ops().GetPVLrecsForDateRange(kFund, Mar(10), Mar(10), "*");
    ASSERT_TRUE(valuation && valuation->IsOnRecord());
    valuation->SeTFld(pvlf::NAV, Variant(0.0));
    Currency fundValue, acctNet;
    double fundShrs = 0, pct = 0, acctShrs = 0, nav = 0;
    EXPECT_EQ(calcs.GetAcctValueForDate("A", Mar(12), fundValue, fundShrs, pct, acctShrs, nav, acctNet,
                                        valuation.get())
                  .ToString(),
              "1875");
    EXPECT_DOUBLE_EQ(nav, 12.5);
    EXPECT_TRUE(valuation->IsOnRecord());

    // Before the first valuation there is nothing to value.
    EXPECT_TRUE(calcs.GetAcctValueForDate("A", Mar(1) - 1, fundValue, fundShrs, pct, acctShrs, nav, acctNet, nullptr)
                    .IsZero());
    EXPECT_DOUBLE_EQ(pct, 0);
}

// ---- averages and dilution

TEST_P(FAcalcsDb, AveragePercentOfAPointInTimeAndOfAFundWithoutShares) {
    TwoHolders();
    TCalcsFAcalcs& calcs = Calcs();
    double avgShrs = 0, avgValue = 0;
    EXPECT_DOUBLE_EQ(calcs.CalcAveragePct("A", "*", Mar(10), Mar(10), avgShrs, avgValue), 75.0);
    EXPECT_DOUBLE_EQ(avgShrs, 150);
    EXPECT_DOUBLE_EQ(avgValue, 1500);
    // A day without valuation has no fund shares to compare with.
    EXPECT_DOUBLE_EQ(calcs.CalcAveragePct("A", "*", Mar(12), Mar(12), avgShrs, avgValue), 100.0);
    EXPECT_DOUBLE_EQ(avgShrs, 150);
    EXPECT_DOUBLE_EQ(avgValue, 0);
}

TEST_P(FAcalcsDb, AverageSharesFollowASplitAcrossThePeriod) {
    // A holds 100 shares from February; valuations on 1, 11 and 21 March, the second and third after
    // A's 100 more shares on 6 March: as a 2-for-1 split the share-days before it double too.
    struct Case {
        const char* tac;
        double avgShrs, avgValue, percent;
    };
    const Case cases[] = {{"SP+", 200, 1000, 200.0 / 150 * 100}, {"BYD", 150, 1000, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tac);
        Clear(test::kFundPFT);
        Clear(test::kFundPVL);
        Deal(EncodeDate(2024, 2, 15), "A", "BYD", "-1000", 100, 100);
        Deal(Mar(6), "A", c.tac, "0", 100, 200, 5);
        FundValuation(kMar1, "1000", 100, 10);
        FundValuation(Mar(11), "1000", 200, 5);
        FundValuation(Mar(21), "1000", 200, 5);
        double avgShrs = 0, avgValue = 0;
        EXPECT_DOUBLE_EQ(Calcs().CalcAveragePct("A", "*", kMar1, Mar(21), avgShrs, avgValue), c.percent);
        EXPECT_DOUBLE_EQ(avgShrs, c.avgShrs);
        EXPECT_DOUBLE_EQ(avgValue, c.avgValue);
    }
}

TEST_P(FAcalcsDb, DilutionOfADaysRowsOfOneCode) {
    FundValuation(kMar1, "1000", 100, 10);
    Deal(Mar(10), "A", "PCS", "0", 2, 52);
    Deal(Mar(10), "B", "PCS", "0", -1, 49);
    Deal(Mar(10), "B", "MFS", "0", -3, 46);
    TCalcsFAcalcs& calcs = Calcs();
    EXPECT_DOUBLE_EQ(calcs.GetDilutionFactor(kFund, Mar(10), TacFromCode("PCS")), 1.0 / 48);
    EXPECT_DOUBLE_EQ(calcs.GetDilutionFactor(kFund, Mar(10), TacFromCode("MFS")), -3.0 / 100);
    EXPECT_DOUBLE_EQ(calcs.GetDilutionFactor(kFund, Mar(10), TacFromCode("BYD")), 0);
    // No fund shares, or the rows' own shares making the whole fund: no factor.
    EXPECT_DOUBLE_EQ(calcs.GetDilutionFactor(kFund, kMar1, TacFromCode("PCS")), 0);
    Clear(test::kFundPVL);
    FundValuation(kMar1, "1000", 52, 10);
    EXPECT_DOUBLE_EQ(calcs.GetDilutionFactor(kFund, Mar(10), TacFromCode("PCS")), 0);
}

// ---- participant lists

TEST_P(FAcalcsDb, ActiveParticipantsOfAPeriodAndTheCountOfHolders) {
    const TDateTime asOf = Mar(20);
    Participant("H1", {{"PFA_CurShares", 10.0}});
    Participant("REP", {{"PFA_IsMgmtOrRep", true}});
    Participant("FROZEN", {{"PFA_CurShares", 10.0}, {"PFA_IsFrozen", true}});
    Participant("CLOSED", {{"PFA_CurShares", 10.0}, {"PFA_CloseDate", test::FDay(kMar1)}});
    Participant("CUM", {{"PFA_CurShares", 0.0}});
    Participant("DEALT", {{"PFA_CurShares", 0.0}});
    Participant("IDLE", {{"PFA_CurShares", 0.0}});
    Participant("LATER", {{"PFA_CurShares", 5.0}, {"PFA_Date", test::FDay(EncodeDate(2024, 4, 1))}});
    Deal(Mar(2), "CUM", "BYD", "-50", 5, 5);
    Deal(Mar(15), "DEALT", "SLW", "50", -5, 0);
    Deal(Mar(25), "IDLE", "BYD", "-50", 5, 5);
    // Sold out and bought back the same day: it holds the later row's shares.
    Participant("BACK", {{"PFA_CurShares", 0.0}});
    Deal(Mar(2), "BACK", "BYD", "-50", 5, 5);
    Deal(Mar(3), "BACK", "SLW", "50", -5, 0);
    Deal(Mar(3), "BACK", "BYD", "-50", 5, 5);

    TCalcsFAcalcs& calcs = Calcs();
    // Every row's account in the rows' order.
    const std::vector<std::string> all = Strings(*calcs.GetAllPFAcctsList());
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(all, Column(*calcs.PFArecs, pfaf::FAccountNum));
    EXPECT_EQ(Strings(*calcs.GetActiveAcctsList(Mar(10), asOf)),
              (std::vector<std::string>{"BACK", "CUM", "DEALT", "H1", "REP"}));
    EXPECT_EQ(Strings(*calcs.GetActiveAcctsList(0, asOf)), (std::vector<std::string>{"BACK", "CUM", "H1", "REP"}));
    EXPECT_TRUE(Logged("GetActiveAcctsList FUND"));
    // Before every row's date the rows of any date count.
    EXPECT_EQ(Strings(*calcs.GetActiveAcctsList(0, EncodeDate(2019, 6, 1))),
              (std::vector<std::string>{"CLOSED", "H1", "LATER", "REP"}));
    EXPECT_EQ(calcs.PFArecs->FilterDepth(), 0);

    // Rows (not accounts) holding shares; the engine's cached account row carries the count.
    calcs.UpdateFundAcctgParticips(kFund);
    EXPECT_EQ(Stored(kFundADT, "ADT_FundAcctgParticipants", "ADT_ClientAccountNumber"),
              (std::vector<std::string>{"4"}));
    EXPECT_EQ(Engine().GetADTValue(kFund, adtf::FundAcctgParticipants, Variant(0)).AsInteger(), 4);
}

QV_BOTH_BACKENDS(FAcalcsDb);

}  // namespace
}  // namespace qv::facalc_test
