// Fund participant performance on both engines: the parts of a participant transaction, a joiner's
// first dealing, fees of the last day diluted over the fund's shares, assigned fees, the fund's income
// at the participant's fraction, participants summed, and the caller's valuation rows left as given.
#include "calcs/fsv_FAPerf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PVLfields.h"

namespace qv::faperf_test {
namespace {

using test::FDay;
using test::kFund;

std::string Text(Currency c) { return c.ToString(); }

class FAPerfDb : public test::FundDb {
protected:
    // The participant's rows of every date.
    std::unique_ptr<TADOrec> PftRows(const char* acct) {
        return Ops().GetPFTrecsForDateRange(kFund, acct, "*", TacSet{}, 0, EncodeDate(2030, 1, 1), "*");
    }
};

struct SplitCase {
    const char* tac;
    const char* amount;
    double quantity;
    const char* description;
    const char* flow;
    const char* fee;
    const char* commis;
    const char* estTax;
};

TEST_P(FAPerfDb, ParticipantTransactionSplitsIntoFlowFeeCommissionAndTax) {
    const std::vector<SplitCase> cases = {
        {"BYD", "-1000", 100, "", "-1000", "0", "10", "5"},
        {"BYD", "-1000", 0, "", "0", "0", "0", "0"},  // no shares: nothing flows
        {"SLW", "500", -50, "", "500", "0", "10", "5"},
        {"MFE", "-100", 0, "", "0", "-100", "0", "0"},
        {"MFS", "-100", -10, "", "0", "-100", "10", "5"},
        {"PCN", "-200", 20, "", "0", "-200", "10", "5"},
        {"PCA", "-50", 0, "", "0", "-50", "0", "0"},
        {"MFE", "-100", 0, "MFA accrual", "0", "0", "0", "0"},
        {"PCS", "-100", -10, "as PCA", "0", "0", "10", "5"},
        {"MFD", "-100", 0, "", "0", "0", "0", "0"},  // a deposited fee is no fee of the flows
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SplitCase& c = cases[i];
        const std::string acct = "S" + std::to_string(i);
        Pft(EncodeDate(2024, 3, 1), acct.c_str(), c.tac, c.amount, c.quantity, 10,
            {{"PFT_Description", c.description},
             {"PFT_Commission", test::FMoney("10")},
             {"PFT_EstTax", test::FMoney("5")}});
        const std::unique_ptr<TADOrec> row = PftRows(acct.c_str());
        ASSERT_TRUE(row->IsOnRecord()) << i;
        Currency flow(7), dist(7), fee(7), commis(7), estTax(7);
        TFAPerf::SplitPFTflowAmounts(*row, flow, dist, fee, commis, estTax);
        EXPECT_EQ(Text(flow), c.flow) << i << " " << c.tac;
        EXPECT_EQ(Text(dist), "0") << i;
        EXPECT_EQ(Text(fee), c.fee) << i << " " << c.tac;
        EXPECT_EQ(Text(commis), c.commis) << i << " " << c.tac;
        EXPECT_EQ(Text(estTax), c.estTax) << i << " " << c.tac;
    }
}

const TDateTime kDec15 = EncodeDate(2023, 12, 15);
const TDateTime kDec31 = EncodeDate(2023, 12, 31);
const TDateTime kFeb15 = EncodeDate(2024, 2, 15);
const TDateTime kMar10 = EncodeDate(2024, 3, 10);
const TDateTime kMar30 = EncodeDate(2024, 3, 30);
const TDateTime kMar31 = EncodeDate(2024, 3, 31);

// P1 bought the fund's first 1,000 shares on 15 December; the fund is valued on 31 December (10,000)
// and on 31 March (EndValue, still 1,000 shares).
class FAPerfHolderDb : public FAPerfDb {
protected:
    void OneHolder(const char* endValue = "10000", double endNav = 10) { SoleHolder("P1", 1000, endValue, endNav); }
    std::unique_ptr<TADOrec> Valuations() { return Ops().GetPVLrecsForDateRange(kFund, 0, kMar31 + 30, "*"); }
    // The participant's sums and flows from From to To over the fund's valuations.
    std::unique_ptr<TFAPerf> Run(const char* acct, TDateTime from, TDateTime to, double avgFrac = 0) {
        auto perf = std::make_unique<TFAPerf>(Calcs(), acct, "*");
        perf->AcctAvgFracOfFund = avgFrac;
        const std::unique_ptr<TADOrec> pvl = Valuations();
        perf->GenCashFlowsAndTransactionSums(from, to, *pvl, false);
        return perf;
    }
};

// One list entry as "date kind amount fee".
std::vector<std::string> Entries(const TCFlist& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TCFrecord& e = list[i];
        int y = 0, m = 0, d = 0;
        DecodeDate(e.Date, y, m, d);
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, m, d);
        out.push_back(day + std::string(e.Srctype == kCFsrcValuation ? " V " : " F ") +
                      Currency::FromDouble(e.CFAmt).ToString() + " " + Currency::FromDouble(e.MgtFee).ToString());
    }
    return out;
}

// P2 joins on the valuation day of 15 February, P3 on 10 March between valuations; both hold 500 of
// the fund's 2,000 shares on 31 March.
TEST_P(FAPerfHolderDb, JoinerStartsWithItsFirstDealing) {
    Participant("P1");
    Participant("P2");
    Participant("P3");
    Pft(kDec15, "P1", "BYD", "-10000", 1000, 10, {{"PFT_CumAcctQuantity", 1000.0}});
    FundValuation(kDec31, "10000", 1000, 10);
    Pft(kFeb15, "P2", "BYD", "-5000", 500, 10, {{"PFT_CumAcctQuantity", 500.0}});
    FundValuation(kFeb15, "10000", 1000, 10);
    Pft(kMar10, "P3", "BYD", "-5000", 500, 10, {{"PFT_CumAcctQuantity", 500.0}});
    FundValuation(kMar31, "22000", 2000, 11);

    struct JoinCase {
        const char* acct;
        TDateTime from;
        const char* startValue, *startNetAddns, *additions;
        std::vector<std::string> entries;
    };
    const std::vector<JoinCase> cases = {
        // On a valuation day the first contribution is the start value.
        {"P2", kFeb15, "0", "5000", "0", {"2024-02-15 V 5000 0", "2024-03-31 V 5500 0"}},
        // Without a valuation of the start day it is read from the day before: its purchase counts.
        {"P3", kMar10, "0", "0", "5000", {"2024-03-10 F -5000 0", "2024-03-31 V 5500 0"}},
        // A holder's own start value: nothing of the period's first day is read again.
        {"P1", kDec31, "10000", "0", "0", {"2023-12-31 V 10000 0", "2024-02-15 V 10000 0", "2024-03-31 V 11000 0"}},
    };
    for (const JoinCase& c : cases) {
        const std::unique_ptr<TFAPerf> perf = Run(c.acct, c.from, kMar31);
        EXPECT_EQ(Text(perf->AcctStartValue), c.startValue) << c.acct;
        EXPECT_EQ(Text(perf->AcctStartNetAddns), c.startNetAddns) << c.acct;
        EXPECT_EQ(Text(perf->AcctAdditions), c.additions) << c.acct;
        EXPECT_EQ(Text(perf->AcctNetAdditions), c.additions) << c.acct;
        EXPECT_EQ(Text(perf->AcctEndValue), c.acct == std::string("P1") ? "11000" : "5500") << c.acct;
        EXPECT_EQ(Entries(*perf->CFlist), c.entries) << c.acct;
    }
}

TEST_P(FAPerfHolderDb, LeadingZeroValuationsAddNoEntries) {
    OneHolder("11000", 11);
    Participant("P2");
    Pft(kMar10, "P2", "BYD", "-1100", 100, 11, {{"PFT_CumAcctQuantity", 100.0}});
    // P2 is worth nothing on 31 December; its purchase comes first, then its March value.
    const std::unique_ptr<TFAPerf> perf = Run("P2", kDec31, kMar31);
    EXPECT_EQ(Text(perf->AcctStartValue), "0");
    EXPECT_EQ(Text(perf->AcctAdditions), "1100");
    ASSERT_EQ(perf->CFlist->Count(), 2);
    EXPECT_EQ((*perf->CFlist)[0].Srctype, kCFsrcFlow);
    EXPECT_EQ((*perf->CFlist)[1].Srctype, kCFsrcValuation);
}

// A fee of -100 on the last day with an end value of 10,000: MFE and PCN rows take the fund's
// dilution of their code (10 new shares against 1,000: 0.01), any other day or code enters as it is.
// The day's 10 new shares already count in the participant's part of the valuation of 10,100.
TEST_P(FAPerfHolderDb, FeeOfTheLastDayIsDilutedOverTheFund) {
    struct FeeCase {
        const char* tac;
        TDateTime date;
        const char* endValue, *listFee;
    };
    const std::vector<FeeCase> cases = {
        {"MFE", kMar31, "10000", "1"},  // (10,000 + 100) x 0.01 - 100
        {"PCN", kMar31, "10000", "1"},
        {"MFS", kMar31, "10000", "-100"},
        {"MFE", kMar30, "10100", "-100"},
    };
    for (const FeeCase& c : cases) {
        Clear(test::kFundPFT);
        Clear(test::kFundPVL);
        Clear(test::kFundPFA);
        OneHolder("10100");
        // On the last day 10 new shares; the day before no shares move.
        const bool last = c.date == kMar31;
        Pft(c.date, "P1", c.tac, "-100", last ? 10 : 0, 10, {{"PFT_CumAcctQuantity", last ? 0.0 : 1000.0}});
        const std::unique_ptr<TFAPerf> perf = Run("P1", kDec31, kMar31);
        EXPECT_EQ(Text(perf->AcctEndValue), c.endValue) << c.tac;
        const TCFrecord* flow = perf->CFlist->GetCFrecForDate(c.date, kCFsrcFlow);
        ASSERT_NE(flow, nullptr) << c.tac;
        EXPECT_EQ(Currency::FromDouble(flow->MgtFee).ToString(), c.listFee) << c.tac;
        EXPECT_EQ(Currency::FromDouble(flow->CFAmt).ToString(), "0") << c.tac;
    }
}

// Which rows are asset fees and which profit fees: a code's own text in the description assigns it.
TEST_P(FAPerfHolderDb, AssignedFeesAreNeitherAssetNorProfitFees) {
    struct FeeKindCase {
        const char* tac;
        const char* description;
        const char* assetFees, *profitFees, *listFee;
    };
    const std::vector<FeeKindCase> cases = {
        {"MFE", "Mgmt Fees", "100", "0", "-100"},
        {"MFE", "MFA of Q1", "0", "0", "none"},  // nothing moves: no entry
        {"MFA", "", "100", "0", "-100"},
        {"PCS", "", "0", "100", "-100"},
        {"PCN", "PCA of Q1", "0", "0", "none"},
        {"PCA", "", "0", "100", "-100"},
    };
    for (const FeeKindCase& c : cases) {
        Clear(test::kFundPFT);
        Clear(test::kFundPVL);
        Clear(test::kFundPFA);
        OneHolder();
        Pft(kMar10, "P1", c.tac, "-100", 0, 10,
            {{"PFT_Description", c.description}, {"PFT_CumAcctQuantity", 1000.0}});
        const std::unique_ptr<TFAPerf> perf = Run("P1", kDec31, kMar31);
        EXPECT_EQ(Text(perf->AcctAssetFees), c.assetFees) << c.tac << " " << c.description;
        EXPECT_EQ(Text(perf->AcctProfitFees), c.profitFees) << c.tac << " " << c.description;
        const TCFrecord* flow = perf->CFlist->GetCFrecForDate(kMar10, kCFsrcFlow);
        EXPECT_EQ(flow ? Currency::FromDouble(flow->MgtFee).ToString() : "none", c.listFee)
            << c.tac << " " << c.description;
    }
}

TEST_P(FAPerfHolderDb, TaxesCommissionsAndTheFundsIncomeAtTheParticipantsFraction) {
    OneHolder();
    Pft(kMar10, "P1", "SLW", "500", -50, 10,
        {{"PFT_CumAcctQuantity", 950.0}, {"PFT_Commission", test::FMoney("10")}, {"PFT_Fee", test::FMoney("2")},
         {"PFT_EstTax", test::FMoney("7")}, {"PFT_TaxWithHeld", test::FMoney("3")}});
    for (const char* tac : {"DV+", "IN+", "SGD", "CGD", "ROC"})
        Insert(test::kFundPTR, {{"PTR_ClientAccountNumber", kFund}, {"PTR_Date", FDay(kMar10)},
                                {"PTR_Symbol", "ACME"}, {"PTR_TAC", tac}, {"PTR_Amount", test::FMoney("400")}});
    // A dividend outside the period.
    Insert(test::kFundPTR, {{"PTR_ClientAccountNumber", kFund}, {"PTR_Date", FDay(kDec15)},
                            {"PTR_Symbol", "ACME"}, {"PTR_TAC", "DV+"}, {"PTR_Amount", test::FMoney("400")}});

    const std::unique_ptr<TFAPerf> perf = Run("P1", kDec31, kMar31, 0.25);
    EXPECT_EQ(Text(perf->AcctRemovals), "500");
    EXPECT_EQ(Text(perf->AcctNetAdditions), "-500");
    EXPECT_EQ(Text(perf->AcctCommissions), "10");
    EXPECT_EQ(Text(perf->AcctTransFees), "2");
    EXPECT_EQ(Text(perf->AcctEstTaxes), "7");
    EXPECT_EQ(Text(perf->AcctTaxWH), "3");
    EXPECT_EQ(Text(perf->AcctDivIncome), "100");
    EXPECT_EQ(Text(perf->AcctInterestIncome), "100");
    EXPECT_EQ(Text(perf->AcctSTGDistribs), "100");
    EXPECT_EQ(Text(perf->AcctLTGDistribs), "100");
    EXPECT_EQ(Text(perf->AcctOthIncome), "100");
    EXPECT_EQ(Text(perf->AcctIncIncome), "300");
    EXPECT_EQ(Text(perf->AcctAllDistribs), "200");

    // After a reset the fraction is 0 and so is every income sum.
    perf->ResetVariables("P1", "*", true);
    EXPECT_EQ(perf->CFlist->Count(), 0);
    const std::unique_ptr<TADOrec> pvl = Valuations();
    perf->GenCashFlowsAndTransactionSums(kDec31, kMar31, *pvl, false);
    EXPECT_EQ(Text(perf->AcctDivIncome), "0");
    EXPECT_EQ(Text(perf->AcctIncIncome), "0");
    EXPECT_EQ(Text(perf->AcctAllDistribs), "0");
    EXPECT_EQ(Text(perf->AcctRemovals), "500");
}

TEST_P(FAPerfHolderDb, ParticipantsAddUpWithTheirFlowsMerged) {
    Participant("P1");
    Participant("P2");
    Pft(kDec15, "P1", "BYD", "-7500", 750, 10, {{"PFT_CumAcctQuantity", 750.0}});
    Pft(kDec15, "P2", "BYD", "-2500", 250, 10, {{"PFT_CumAcctQuantity", 250.0}});
    FundValuation(kDec31, "10000", 1000, 10);
    Pft(kMar10, "P1", "SLW", "100", -10, 10, {{"PFT_CumAcctQuantity", 740.0}});
    Pft(kMar10, "P2", "SLW", "50", -5, 10, {{"PFT_CumAcctQuantity", 245.0}});
    FundValuation(kMar31, "9850", 985, 10);

    TFAPerf total(Calcs(), "", "*");
    total.AcctValueExclusion = Currency(5);
    for (const char* acct : {"P1", "P2"}) total.Accumulate(*Run(acct, kDec31, kMar31));
    EXPECT_EQ(total.CurFAacct, "P1");
    EXPECT_EQ(Text(total.AcctStartValue), "10000");
    EXPECT_EQ(Text(total.AcctEndValue), "9850");
    EXPECT_EQ(Text(total.AcctRemovals), "150");
    EXPECT_EQ(Text(total.AcctNetAdditions), "-150");
    EXPECT_EQ(Entries(*total.CFlist),
              (std::vector<std::string>{"2023-12-31 V 10000 0", "2024-03-10 F 150 0", "2024-03-31 V 9850 0"}));
    // Exclusions are the caller's and survive a reset.
    total.ResetVariables("P9", "*", true);
    EXPECT_EQ(total.CurFAacct, "P9");
    EXPECT_EQ(Text(total.AcctStartValue), "0");
    EXPECT_EQ(Text(total.AcctValueExclusion), "5");
    EXPECT_EQ(total.CFlist->Count(), 0);
}

TEST_P(FAPerfHolderDb, CallersValuationRowsComeBackUnfiltered) {
    OneHolder();
    FundValuation(EncodeDate(2024, 4, 30), "10000", 1000, 10);
    const std::unique_ptr<TADOrec> pvl = Valuations();
    pvl->FsLast();
    const TDateTime current = pvl->TFldValue(pvlf::Date).AsDate();
    TFAPerf perf(Calcs(), "P1", "*");
    perf.GenCashFlowsAndTransactionSums(kDec31, kMar31, *pvl, false);
    EXPECT_EQ(pvl->FilterDepth(), 0);
    EXPECT_EQ(pvl->RecordCount(), 3);
    EXPECT_EQ(pvl->TFldValue(pvlf::Date).AsDate(), current);
    EXPECT_EQ(perf.CFlist->Count(), 2);

    // The same when the participant's value cannot be read from the rows given.
    const std::unique_ptr<TADOrec> narrow = Ops().GetPVLrecsForDateRange(kFund, 0, kMar31 + 30, "PVL_Date");
    EXPECT_ANY_THROW(perf.GenCashFlowsAndTransactionSums(kDec31, kMar31, *narrow, false));
    EXPECT_EQ(narrow->FilterDepth(), 0);
    EXPECT_EQ(narrow->RecordCount(), 3);
}

QV_BOTH_BACKENDS(FAPerfHolderDb);

QV_BOTH_BACKENDS(FAPerfDb);

}  // namespace
}  // namespace qv::faperf_test
