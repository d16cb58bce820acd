// Incentive fees of fund participants on both engines: the fee at the fund's maximum with the own
// percent rebated, the hurdle, the prior incentive date of the high-water rule, a joiner's first
// contribution, the accounts that get no fee, and the generated concession rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_FAcalcs.h"
#include "calcs/testsupport/FundTestDb.h"
#include "foundation/QVTacCodes.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_MFEfields.h"
#include "schema/fsv_PFTfields.h"

namespace qv::faincent_test {
namespace {

using test::FDay;
using test::FMoney;
using test::kFund;

const TDateTime kDec31 = EncodeDate(2023, 12, 31);
const TDateTime kJan05 = EncodeDate(2024, 1, 5);
const TDateTime kFeb15 = EncodeDate(2024, 2, 15);
const TDateTime kMar01 = EncodeDate(2024, 3, 1);
const TDateTime kMar10 = EncodeDate(2024, 3, 10);
const TDateTime kMar31 = EncodeDate(2024, 3, 31);

std::string Text(Currency c) { return c.ToString(); }
// A fee-record amount, "none" when nothing was written.
std::string Money(TCDSrec& rec, int fld) {
    const Variant v = rec.TFldValue(fld);
    return v.IsEmptyOrNull() ? "none" : v.AsCurrency().ToString();
}

class IncentDb : public test::FundDb {
protected:
    // P1 (with the case's account columns) bought the fund's shares at 10 on 15 December; the fund
    // is valued on 31 December at 10 and on 31 March at EndNav, with the same shares.
    void Holder(double shares, double endNav, const std::vector<test::ColValue>& account = {}) {
        SoleHolder("P1", shares, Currency::FromDouble(shares * endNav).ToString().c_str(), endNav, account);
    }
    void ClearFund() {
        for (int rectype : {test::kFundPFA, test::kFundPFT, test::kFundPVL}) Clear(rectype);
    }
    // The fee record of the first quarter of 2024 (from 31 December), with the calculator's
    // participant rows read again first.
    std::unique_ptr<TCDSrec> FeeRecord(const char* acct, const char* tac, double maxPct, double& netPct,
                                       bool excludePriorFees = false) {
        Calcs().RefetchPFArecs();
        auto rec = std::make_unique<TCDSrec>(&Ops(), mfef::kRecType, nullptr, false);
        Calcs().CalcPCNrecForIncentFee(acct, TacFromCode(tac), kDec31, kMar31, false, excludePriorFees, maxPct, *rec,
                                       netPct);
        return rec;
    }
    // A generated concession row of P1 dated 31 March, filled at the fund's maximum of 20 % and a
    // reinvestment NAV of 11; left in insert state.
    std::unique_ptr<TPFTrec> ConcessionRow(const char* tac, bool sumAssigned = false) {
        Calcs().RefetchPFArecs();
        auto rows = RecAs<TPFTrec>(Ops().GetPFTrecsForDateRange(kFund, "P1", "*", TacSet{}, kMar31, kMar31, "*"));
        rows->FsAppend();
        rows->SeTFld(pftf::PortfolioId, kFund);
        rows->SeTFld(pftf::FAccountNum, "P1");
        rows->SeTFld(pftf::FundClass, "");
        rows->SeTFld(pftf::Date, FDay(kMar31));
        rows->SeTFld(pftf::TAC, tac);
        rows->SeTFld(pftf::Quantity, 0.0);
        TGenerateTransactions gen;
        gen.FromDate = kDec31;
        gen.ToDate = kMar31;
        gen.TransactionDate = kMar31;
        gen.TAC = tac;
        gen.ReinvestmentNAV = 11;
        gen.SumAssigned = sumAssigned;
        Calcs().SetPFTrecForIncentFee(*rows, gen, 20);
        return rows;
    }
};

// 10,000 shares bought at 10: a NAV of 11 on 31 March is a period profit of 10,000.
TEST_P(IncentDb, FeeAtTheFundsMaximumRebatesWhatLiesAboveTheOwnPercent) {
    struct FeeCase {
        double endNav, ownPct, maxPct;
        const char* profit, *rebate, *incentiveFee;
    };
    const std::vector<FeeCase> cases = {
        {11, 10, 20, "10000", "1000", "-1000"},  // fee 2,000, own share 1,000
        {11, 20, 20, "10000", "0", "-2000"},
        {11, 5, 20, "10000", "1500", "-500"},
        {9.5, 10, 20, "-5000", "0", "0"},  // a loss: fee and rebate 0
        {11, 10, 0, "10000", "0", "0"},
    };
    for (const FeeCase& c : cases) {
        ClearFund();
        Holder(10000, c.endNav, {{"PFA_ProfitConPct", c.ownPct}, {"PFA_AcctTaxId", "T-1"}, {"PFA_RepAccount", "R1"}});
        double net = -1;
        const std::unique_ptr<TCDSrec> rec = FeeRecord("P1", "PCN", c.maxPct, net);
        const std::string label = std::to_string(c.endNav) + " " + std::to_string(c.ownPct) + "/" +
                                  std::to_string(c.maxPct);
        EXPECT_EQ(net, c.ownPct) << label;
        EXPECT_EQ(Money(*rec, mfef::PrdProfit), c.profit) << label;
        EXPECT_EQ(Money(*rec, mfef::FAIncentRebate), c.rebate) << label;
        EXPECT_EQ(Money(*rec, mfef::IncentiveFee), c.incentiveFee) << label;
        EXPECT_EQ(Money(*rec, mfef::TotalFees), c.incentiveFee) << label;
        EXPECT_EQ(Money(*rec, mfef::HighWaterProfit), c.profit) << label;
        EXPECT_EQ(Money(*rec, mfef::CurrentCumProfit), c.profit) << label;
        EXPECT_EQ(Money(*rec, mfef::PriorCumProfit), "0") << label;
        EXPECT_EQ(Money(*rec, mfef::BegValue), "100000") << label;
        EXPECT_EQ(Money(*rec, mfef::NetDeposits), "0") << label;
        EXPECT_EQ(Money(*rec, mfef::IncentiveBase), "0") << label;
        EXPECT_EQ(Money(*rec, mfef::ProfitOverBase), "0") << label;
        EXPECT_EQ(rec->TFldValue(mfef::IncentivePct).AsDouble(), c.maxPct) << label;
        EXPECT_EQ(rec->TFldValue(mfef::PriorIncentDate).AsDate(), kDec31) << label;
        EXPECT_EQ(rec->TFldValue(mfef::BillingDays).AsString(), "91") << label;
        EXPECT_EQ(rec->TFldValue(mfef::AcctNum).AsString(), "P1") << label;
        EXPECT_EQ(rec->TFldValue(mfef::RepId).AsString(), "R1") << label;
        EXPECT_EQ(rec->TFldValue(mfef::SortType).AsString(), "A") << label;
        EXPECT_EQ(rec->TFldValue(mfef::TaxId).AsString(), "T-1") << label;
        EXPECT_EQ(rec->RecordCount(), 1) << label;

        // Excluding prior fees has no effect of its own.
        double netExcl = -1;
        const std::unique_ptr<TCDSrec> excl = FeeRecord("P1", "PCN", c.maxPct, netExcl, true);
        EXPECT_EQ(netExcl, net) << label;
        for (int fld : {mfef::PrdProfit, mfef::FAIncentRebate, mfef::IncentiveFee, mfef::TotalFees})
            EXPECT_EQ(Money(*excl, fld), Money(*rec, fld)) << label << " field " << fld;
    }
    EXPECT_TRUE(Logged("P1 BillPrdProfit="));
}

TEST_P(IncentDb, FeeRecordKeepsTheRecordsManagementFeeInItsTotalAndTheUserAsRep) {
    Holder(10000, 11, {{"PFA_ProfitConPct", 10.0}});
    Calcs().RefetchPFArecs();
    TCDSrec rec(&Ops(), mfef::kRecType, nullptr, false);
    rec.FsAppend();
    rec.TFld(mfef::MgmtFee).SetAsCurrency(Currency(-300));
    rec.TFld(mfef::ServiceCharges).SetAsCurrency(Currency(-20));
    rec.Post();
    double net = 0;
    Calcs().CalcPCNrecForIncentFee("P1", TacFromCode("PCS"), kDec31, kMar31, false, false, 20, rec, net);
    EXPECT_EQ(Money(rec, mfef::TotalFees), "-1320");
    EXPECT_EQ(rec.TFldValue(mfef::RepId).AsString(), "tester");
    EXPECT_EQ(rec.RecordCount(), 1);
}

// Who gets a fee record: a management or representative account only for PCN, a frozen one never.
TEST_P(IncentDb, ManagementAccountsGetOnlyThePCNFeeAndFrozenOnesNone) {
    struct SkipCase {
        bool mgmtOrRep, frozen;
        const char* tac;
        bool written;
    };
    const std::vector<SkipCase> cases = {
        {true, false, "PCN", true},   {true, false, "PCS", false}, {true, false, "PCA", false},
        {false, false, "PCS", true},  {false, false, "PCA", true}, {false, true, "PCN", false},
    };
    for (const SkipCase& c : cases) {
        ClearFund();
        Holder(10000, 11,
               {{"PFA_ProfitConPct", 10.0}, {"PFA_IsMgmtOrRep", c.mgmtOrRep}, {"PFA_IsFrozen", c.frozen}});
        double net = -1;
        const std::unique_ptr<TCDSrec> rec = FeeRecord("P1", c.tac, 20, net);
        const std::string label = std::string(c.tac) + (c.mgmtOrRep ? " mgmt" : "") + (c.frozen ? " frozen" : "");
        EXPECT_EQ(rec->RecordCount(), c.written ? 1 : 0) << label;
        EXPECT_EQ(net, c.written ? 10.0 : 0.0) << label;
        EXPECT_EQ(Calcs().PFArecs->FilterDepth(), 0) << label;
    }
    // A participant without an account row dated by the period's end is skipped too.
    ClearFund();
    Holder(10000, 11, {{"PFA_Date", FDay(EncodeDate(2024, 4, 1))}});
    double net = -1;
    EXPECT_EQ(FeeRecord("P1", "PCN", 20, net)->RecordCount(), 0);
    EXPECT_EQ(net, 0.0);
    EXPECT_EQ(Calcs().PFArecs->FilterDepth(), 0);
}

// The generated rows of a period profit of 10,000 (or a loss of 5,000) at own 10 % and a maximum of
// 20 %: the amount is the own part of the profit, PCN pays the rebate back in shares at the
// reinvestment NAV (a fresh row holds no shares of its own to gross it up by).
TEST_P(IncentDb, GeneratedConcessionRowCarriesTheOwnPartOfTheProfit) {
    struct RowCase {
        const char* tac;
        double endNav;
        const char* amount, *auxAmount;
        double quantity;
        const char* description;
    };
    const std::vector<RowCase> cases = {
        {"PCN", 11, "-1000", "1000", 1000.0 / 11, "Profit Conces 12/31/23~03/31/24= 10000*10%-1000(in Shrs)"},
        {"PCS", 11, "-1000", "0", -1000.0 / 11, "Profit Conces 12/31/23~03/31/24= 10000*10%"},
        {"PCA", 11, "-1000", "0", 0, "Profit Conces 12/31/23~03/31/24= 10000*10%"},
        {"PCS", 9.5, "0", "0", 0, "Profit Conces 12/31/23~03/31/24= -5000*10%"},
    };
    for (const RowCase& c : cases) {
        ClearFund();
        Holder(10000, c.endNav, {{"PFA_ProfitConPct", 10.0}});
        const std::unique_ptr<TPFTrec> row = ConcessionRow(c.tac);
        const std::string label = std::string(c.tac) + " " + std::to_string(c.endNav);
        EXPECT_EQ(row->State(), dsInsert) << label;
        EXPECT_EQ(Text(row->TFldValue(pftf::Amount).AsCurrency()), c.amount) << label;
        EXPECT_EQ(Text(row->TFldValue(pftf::AuxAmount).AsCurrency()), c.auxAmount) << label;
        EXPECT_DOUBLE_EQ(row->TFldValue(pftf::Quantity).AsDouble(), c.quantity) << label;
        EXPECT_EQ(row->TFldValue(pftf::NAVprice).AsDouble(), 11.0) << label;
        EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), c.description) << label;
        row->Cancel();
    }
}

TEST_P(IncentDb, SkippedAccountsRowKeepsNoAmount) {
    Holder(10000, 11, {{"PFA_ProfitConPct", 10.0}, {"PFA_IsMgmtOrRep", true}});
    const std::unique_ptr<TPFTrec> row = ConcessionRow("PCS");
    EXPECT_EQ(Text(row->TFldValue(pftf::Amount).AsCurrency()), "0");
    EXPECT_EQ(row->TFldValue(pftf::Quantity).AsDouble(), 0.0);
    EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), "Profit Conces 12/31/23~03/31/24= 0*0%");
    row->Cancel();
}

// Summing assigned fees pays out the period's PCA rows and computes no concession.
TEST_P(IncentDb, SummedAssignedConcessionsReplaceTheComputedFee) {
    Holder(10000, 11, {{"PFA_ProfitConPct", 10.0}});
    Pft(EncodeDate(2024, 2, 1), "P1", "PCA", "-30", 0, 10, {{"PFT_CumAcctQuantity", 10000.0}});
    Pft(kMar10, "P1", "PCA", "-20", 0, 10, {{"PFT_CumAcctQuantity", 10000.0}});
    log.clear();
    const std::unique_ptr<TPFTrec> row = ConcessionRow("PCS", true);
    EXPECT_EQ(Text(row->TFldValue(pftf::Amount).AsCurrency()), "-50");
    EXPECT_EQ(row->TFldValue(pftf::Description).AsString().rfind("Sum PCA fees ", 0), 0u);
    EXPECT_FALSE(Logged("BillPrdProfit="));
}

// 1,000 shares bought at 10: the end NAV gives the period return (no flows in between, so exactly
// the gain on the start value).
TEST_P(IncentDb, ProfitOverTheHurdleIsTheShareOfTheReturnAboveIt) {
    struct HurdleCase {
        double endNav, hurdlePct;
        int method;
        bool feeRow;
        const char* overBase, *hurdleAmt;
    };
    const std::vector<HurdleCase> cases = {
        {11.2, 8, 0, false, "400", "800"},  // 12 % on a profit of 1,200
        {10.6, 8, 0, false, "0", "600"},    // 6 %: all within the hurdle
        {11.2, 12, 0, false, "0", "1200"},  // a return equal to the hurdle is not above it
        {9, 8, 0, false, "0", "-1000"},     // a loss
        {11.2, 0, 0, false, "1200", "0"},   // no hurdle: the profit
        {11.2, 0, 3, true, "1300", "0"},    // with fees added back, the fee row's 100 counts
        {11.2, 0, 0, true, "1200", "0"},
    };
    for (const HurdleCase& c : cases) {
        ClearFund();
        Holder(1000, c.endNav, {{"PFA_ProfitConMethod", c.method}});
        if (c.feeRow) Pft(kMar10, "P1", "MFE", "-100", 0, 11, {{"PFT_CumAcctQuantity", 1000.0}});
        Calcs().RefetchPFArecs();
        ASSERT_TRUE(Calcs().PFArecs->IsOnRecord());
        Currency hurdleAmt(7);
        const Currency over = Calcs().GetProfitOverHurdle("P1", kDec31, kMar31, c.hurdlePct, hurdleAmt);
        const std::string label = std::to_string(c.endNav) + " over " + std::to_string(c.hurdlePct) + " method " +
                                  std::to_string(c.method);
        EXPECT_EQ(Text(over), c.overBase) << label;
        EXPECT_EQ(Text(hurdleAmt), c.hurdleAmt) << label;
    }
}

// A hurdle of 8 %: from 31 December the return is 12 %; under the high-water rule a concession row
// that closed a period on 15 February (NAV 10.50) measures 700 from there, a return below the hurdle.
TEST_P(IncentDb, HurdleFeeIsTakenOnTheProfitOverBase) {
    struct HurdleFeeCase {
        int method;
        const char* profit, *overBase, *base, *rebate, *incentiveFee, *amount, *auxAmount;
        TDateTime prior;
        const char* logged, *description;
    };
    const std::vector<HurdleFeeCase> cases = {
        {0, "1200", "400", "800", "40", "-40", "-40", "40", kDec31, " Period Profit over Base=",
         "Profit Conces 12/31/23~03/31/24= 400*10%-40(in Shrs)"},
        {2, "700", "0", "700", "0", "0", "0", "0", kFeb15, " Highwater Profit over Base=",
         "Profit Conces 12/31/23~03/31/24= 0*10%"},
    };
    for (const HurdleFeeCase& c : cases) {
        ClearFund();
        log.clear();
        Holder(1000, 11.2,
               {{"PFA_ProfitConPct", 10.0}, {"PFA_ProfitConBasePct", 8.0}, {"PFA_ProfitConMethod", c.method}});
        if (c.method == 2) {
            FundValuation(kFeb15, "10500", 1000, 10.5);
            Pft(EncodeDate(2024, 2, 20), "P1", "PCS", "-50", 0, 10.5,
                {{"PFT_Description", "Profit Conces 11/15/23~02/15/24= 500*10%"}, {"PFT_CumAcctQuantity", 1000.0}});
        }
        double net = 0;
        const std::unique_ptr<TCDSrec> rec = FeeRecord("P1", "PCN", 20, net);
        const std::string label = "method " + std::to_string(c.method);
        EXPECT_EQ(Money(*rec, mfef::PrdProfit), c.profit) << label;
        EXPECT_EQ(Money(*rec, mfef::ProfitOverBase), c.overBase) << label;
        EXPECT_EQ(Money(*rec, mfef::IncentiveBase), c.base) << label;
        EXPECT_EQ(Money(*rec, mfef::FAIncentRebate), c.rebate) << label;
        EXPECT_EQ(Money(*rec, mfef::IncentiveFee), c.incentiveFee) << label;
        EXPECT_EQ(rec->TFldValue(mfef::PriorIncentDate).AsDate(), c.prior) << label;
        EXPECT_TRUE(Logged(c.logged)) << label;
        EXPECT_TRUE(Logged("P1 Profit Hurdle=")) << label;
        EXPECT_TRUE(Logged("P1 Profit Concession=")) << label;

        const std::unique_ptr<TPFTrec> row = ConcessionRow("PCN");
        EXPECT_EQ(Text(row->TFldValue(pftf::Amount).AsCurrency()), c.amount) << label;
        EXPECT_EQ(Text(row->TFldValue(pftf::AuxAmount).AsCurrency()), c.auxAmount) << label;
        EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), c.description) << label;
        row->Cancel();
    }
}

// The high-water rule measures from the end of the period the latest earlier concession row closed.
TEST_P(IncentDb, PriorIncentiveDateComesFromTheLatestConcessionRow) {
    struct PriorCase {
        TDateTime rowDate;
        const char* acct, *tac, *description;
        TDateTime prior;
    };
    const std::vector<PriorCase> cases = {
        // 12/31/2024 lies after the row's date: a year back.
        {kJan05, "P1", "PCS", "Profit Conces 10/01/23~12/31/23= 500*10%", kDec31},
        {kJan05, "P1", "PCN", "Profit Conces 10/01/23~12/31/23=", kDec31},
        {kMar01, "P1", "PCS", "Profit Conces 12/01/23~02/15/24=", kFeb15},
        {kJan05, "P1", "PCS", "Incentive fee", kJan05},
        {kJan05, "P1", "PCS", "Profit Conces ~ab/cd", kJan05},
        {kMar31, "P1", "PCS", "Profit Conces 10/01/23~12/31/23=", kFeb15},  // on the end date: not before it
        {kJan05, "P2", "PCS", "Profit Conces 10/01/23~12/31/23=", kFeb15},  // another participant's
        {kJan05, "P1", "MFE", "Mgmt Fees 10/01/23~12/31/23=", kFeb15},      // no concession
    };
    for (const PriorCase& c : cases) {
        ClearFund();
        Holder(1000, 11);
        Participant("P2");
        FundValuation(kFeb15, "10000", 1000, 10);
        Pft(c.rowDate, c.acct, c.tac, "-50", 0, 10, {{"PFT_Description", c.description},
                                                     {"PFT_CumAcctQuantity", c.acct == std::string("P1") ? 1000.0 : 0.0}});
        TDateTime start = kFeb15, prior = 0;
        Currency beg, end, invested;
        Calcs().GetAcctProfitBetwDates("P1", start, kMar31, prior, true, beg, end, invested);
        const std::string label = std::string(c.acct) + " " + c.tac + " " + c.description;
        EXPECT_EQ(prior, c.prior) << label;
        EXPECT_EQ(start, c.prior) << label;
        EXPECT_EQ(Text(beg), "10000") << label;
        EXPECT_EQ(Text(end), "11000") << label;

        // Without the rule the period stands as given.
        start = kFeb15;
        Calcs().GetAcctProfitBetwDates("P1", start, kMar31, prior, false, beg, end, invested);
        EXPECT_EQ(prior, kFeb15) << label;
        EXPECT_EQ(start, kFeb15) << label;
    }
}

TEST_P(IncentDb, JoinersFirstContributionIsInvestedInThePeriod) {
    Holder(1000, 11);
    Participant("P2");
    FundValuation(kFeb15, "10000", 1000, 10);
    Pft(kFeb15, "P2", "BYD", "-5000", 500, 10, {{"PFT_CumAcctQuantity", 500.0}});
    Pft(kMar10, "P2", "SLW", "1000", -100, 10, {{"PFT_CumAcctQuantity", 400.0}});
    Pft(EncodeDate(2024, 3, 12), "P2", "PCS", "-100", -10, 10, {{"PFT_CumAcctQuantity", 390.0}});
    TDateTime start = kFeb15, prior = 0;
    Currency beg, end, invested;
    const Currency profit = Calcs().GetAcctProfitBetwDates("P2", start, kMar31, prior, false, beg, end, invested);
    EXPECT_EQ(start, kFeb15 - 1);
    EXPECT_EQ(prior, kFeb15);
    EXPECT_EQ(Text(beg), "0");
    // 5,000 in, 1,000 out; the concession row is no investment.
    EXPECT_EQ(Text(invested), "4000");
    EXPECT_EQ(Text(end), "4290");
    EXPECT_EQ(Text(profit), "290");
}

QV_BOTH_BACKENDS(IncentDb);

}  // namespace
}  // namespace qv::faincent_test
