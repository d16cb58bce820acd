#pragma once
// The performance sums of one fund participant over a period: its value at each fund valuation, its
// purchases and redemptions, fees, commissions and taxes, its part of the fund's income, and the
// cash-flow list the return calculator reads.
#include <memory>
#include <string>
#include <string_view>

#include "finops/CalcsIntf.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TFAcalcs;

class TFAPerf {
public:
    // The calculator is not owned and must be bound to the participant's fund.
    TFAPerf(TFAcalcs& iFAcalcs, std::string_view iFAacct, std::string_view iCurSymbol);
    ~TFAPerf();
    TFAPerf(const TFAPerf&) = delete;
    TFAPerf& operator=(const TFAPerf&) = delete;

    // Zeroes the sums (not the exclusions) for another participant and symbol filter.
    void ResetVariables(std::string_view iFAacct, std::string_view iCurSymbol, bool ClearCFs);
    // Adds another participant's sums and flows into this one.
    void Accumulate(const TFAPerf& FAPobj);
    // Fills the list and the sums from the valuation rows of AllPVLrecs dated FromDate to ToDate.
    // HistCashFlowsNeeded is not consulted.
    void GenCashFlowsAndTransactionSums(TDateTime FromDate, TDateTime ToDate, TADOrec& AllPVLrecs,
                                        bool HistCashFlowsNeeded);
    // The flow, distribution, fee, commission and estimated-tax parts of the current row of PFTrec.
    static void SplitPFTflowAmounts(TADOrec& PFTrec, Currency& Flow, Currency& Dist, Currency& Fee, Currency& Commis,
                                    Currency& EstTax);

    std::string CurFAacct;  // up to 22 characters
    std::string CurSymbol;  // up to 17 characters; "*" the whole participation
    bool CashFlowsDone = false;
    bool IncomeCalcsDone = false;
    std::unique_ptr<TCFlist> CFlist;
    Currency FAcctValue;
    double AcctStartShares = 0;
    double AcctStartPctOfFund = 0;
    Currency AcctStartValue, AcctStartCost, AcctStartNetAddns;
    Currency AcctAdditions, AcctRemovals, AcctNetAdditions;
    Currency AcctInterestIncome, AcctDivIncome;
    Currency AcctSTGDistribs, AcctLTGDistribs, AcctVLTGDistribs;
    Currency AcctIncIncome, AcctOthIncome, AcctAllDistribs;
    Currency AcctAssetFees, AcctProfitFees, AcctPendgFees, AcctTotalFees;
    Currency AcctTaxWH, AcctDivsPaid;
    Currency AcctEndCost;
    double AcctEndShares = 0;
    double AcctEndPctOfFund = 0;
    Currency AcctEndValue;
    Currency AcctFeesAndExp, AcctCashFeesAndExp;
    Currency AcctCommissions, AcctTransFees, AcctEstTaxes;
    Currency AcctBefFeeProfit, AcctAftFeeProfit;
    double AcctROIBefCom = 0, AcctROIBefFees = 0, AcctROIBefTaxes = 0, AcctROIAftTaxes = 0;
    double AcctTWROIbefCom = 0, AcctTWROIBefFees = 0, AcctTWROIAftFees = 0, AcctTWROIAftTaxes = 0;
    double AcctAlpha = 0, AcctBeta = 0, AcctSigma = 0, AcctRsqrd = 0, AcctSharpe = 0, AcctTreynor = 0;
    double AcctAvgFracOfFund = 0;
    Currency AcctValueExclusion, AcctProfitExclusion;
    double AcctROIwithExclusion = 0;
    double HurdlePct = 0;
    double IncentPct = 0;
    TFAcalcs* FAcalcs = nullptr;  // not owned
};

}  // namespace qv
