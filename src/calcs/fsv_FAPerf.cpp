// One fund participant's performance sums and cash flows over a period.
#include "calcs/fsv_FAPerf.h"

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "finops/FAcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "records/fsv_RecClasses.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::faperf_detail {

// The transaction codes the sums test for, looked up once and then only read.
struct TPerfTacs {
    TacNum MFE, MFS, MFA, PCS, PCN, PCA;
    TacSet FeeTacs;     // the codes whose amount is a fee rather than a flow
    TacSet IncomeTacs;  // the fund's income and gain distributions
};

// Built on the first call rather than at program start, so the code lookups do not depend on the
// order in which static objects are initialised.
const TPerfTacs& PerfTacs() {
    static const TPerfTacs t = [] {
        TPerfTacs r{};
        r.MFE = TacFromCode("MFE");
        r.MFS = TacFromCode("MFS");
        r.MFA = TacFromCode("MFA");
        r.PCS = TacFromCode("PCS");
        r.PCN = TacFromCode("PCN");
        r.PCA = TacFromCode("PCA");
        // Codes outside this set are not treated as fees when a row is split: an MFD row of -100
        // without shares gives neither flow nor fee.
        r.FeeTacs = TacSet{r.MFE, r.MFS, r.PCS, r.PCN, r.MFA, r.PCA};
        const TTacClassSets& cls = TacClassSets();
        r.IncomeTacs = cls.Interest | cls.Dividend | cls.ReturnOfCapital | cls.ShortTermGainDist |
                       cls.LongTermGainDist;
        return r;
    }();
    return t;
}

// Finds the code anywhere in the description and minds case: "MFA accrual" and "as PCA" both
// match.
bool PerfDescribedAs(TADOrec& rec, std::string_view code) {
    return rec.TFldValue(pftf::Description).AsString().find(code) != std::string::npos;
}

// Drops the time of day so that a row's day can be compared for equality with the period's first
// and last day.
TDateTime PerfRowDay(TADOrec& rec, int fld) { return std::floor(rec.TFldValue(fld).AsDate()); }

// The valuation rows dated From through To, whatever time of day they carry.
std::string PerfPeriodFilter(TDateTime from, TDateTime to) {
    // The upper bound is "before the day after to": with 31 March as the end, a row stamped 31
    // March 17:00 still belongs to the period.
    return BuildFieldCondition(pvlf::kRecType, pvlf::Date, dated::kFilterGreaterEqual, DateToSQLText(from)) +
           " AND " + BuildFieldCondition(pvlf::kRecType, pvlf::Date, dated::kFilterLess, DateToSQLText(to + 1));
}

}  // namespace qv::faperf_detail

namespace qv {

using namespace faperf_detail;

TFAPerf::TFAPerf(TFAcalcs& iFAcalcs, std::string_view iFAacct, std::string_view iCurSymbol)
    : CFlist(std::make_unique<TCFlist>()), FAcalcs(&iFAcalcs) {
    ResetVariables(iFAacct, iCurSymbol, true);
}

TFAPerf::~TFAPerf() = default;

// Also zeroes AcctAvgFracOfFund, so a caller must set the fraction after the reset and before
// generating the sums. AcctValueExclusion, AcctProfitExclusion and AcctROIwithExclusion keep their
// values.
void TFAPerf::ResetVariables(std::string_view iFAacct, std::string_view iCurSymbol, bool ClearCFs) {
    CurFAacct = Utf8Truncate(iFAacct, dated::kAcctNumChars);
    CurSymbol = Utf8Truncate(iCurSymbol, dated::kSymbolChars);
    if (ClearCFs) CFlist->ClearList();
    CashFlowsDone = IncomeCalcsDone = false;
    FAcctValue = Currency();
    AcctStartShares = AcctStartPctOfFund = 0;
    AcctStartValue = AcctStartCost = AcctStartNetAddns = Currency();
    AcctAdditions = AcctRemovals = AcctNetAdditions = Currency();
    AcctInterestIncome = AcctDivIncome = Currency();
    AcctSTGDistribs = AcctLTGDistribs = AcctVLTGDistribs = Currency();
    AcctIncIncome = AcctOthIncome = AcctAllDistribs = Currency();
    AcctAssetFees = AcctProfitFees = AcctPendgFees = AcctTotalFees = Currency();
    AcctTaxWH = AcctDivsPaid = AcctEndCost = Currency();
    AcctEndShares = AcctEndPctOfFund = 0;
    AcctEndValue = AcctFeesAndExp = AcctCashFeesAndExp = Currency();
    AcctCommissions = AcctTransFees = AcctEstTaxes = Currency();
    AcctBefFeeProfit = AcctAftFeeProfit = Currency();
    AcctROIBefCom = AcctROIBefFees = AcctROIBefTaxes = AcctROIAftTaxes = 0;
    AcctTWROIbefCom = AcctTWROIBefFees = AcctTWROIAftFees = AcctTWROIAftTaxes = 0;
    AcctAlpha = AcctBeta = AcctSigma = AcctRsqrd = AcctSharpe = AcctTreynor = 0;
    AcctAvgFracOfFund = 0;
    HurdlePct = IncentPct = 0;
}

// Money sums, shares and fund percentages are added; the return rates and risk statistics are left
// alone, as they do not add up across participants. An unnamed total takes the account of the
// first participant added. A new additive sum must be entered in the member list below, or totals
// will omit it.
void TFAPerf::Accumulate(const TFAPerf& FAPobj) {
    if (CurFAacct.empty()) CurFAacct = FAPobj.CurFAacct;
    AcctStartValue += FAPobj.AcctStartValue;
    for (Currency TFAPerf::*sum :
         {&TFAPerf::AcctAdditions, &TFAPerf::AcctRemovals, &TFAPerf::AcctNetAdditions, &TFAPerf::AcctInterestIncome,
          &TFAPerf::AcctDivIncome, &TFAPerf::AcctSTGDistribs, &TFAPerf::AcctLTGDistribs, &TFAPerf::AcctVLTGDistribs,
          &TFAPerf::AcctIncIncome, &TFAPerf::AcctOthIncome, &TFAPerf::AcctAllDistribs, &TFAPerf::AcctAssetFees,
          &TFAPerf::AcctProfitFees, &TFAPerf::AcctPendgFees, &TFAPerf::AcctTotalFees, &TFAPerf::AcctTaxWH,
          &TFAPerf::AcctDivsPaid, &TFAPerf::AcctEndValue, &TFAPerf::AcctCommissions, &TFAPerf::AcctTransFees,
          &TFAPerf::AcctFeesAndExp, &TFAPerf::AcctCashFeesAndExp, &TFAPerf::AcctEstTaxes, &TFAPerf::AcctBefFeeProfit,
          &TFAPerf::AcctAftFeeProfit})
        this->*sum += FAPobj.*sum;
    AcctStartShares += FAPobj.AcctStartShares;
    AcctStartPctOfFund += FAPobj.AcctStartPctOfFund;
    AcctEndShares += FAPobj.AcctEndShares;
    AcctEndPctOfFund += FAPobj.AcctEndPctOfFund;
    // Flows of the same day merge: redemptions of 100 and 50 on 10 March become one entry of 150.
    CFlist->AddCFList(FAPobj.CFlist.get(), nullptr, false);
}

// Flow, tax and commission count only on rows that move shares, while a fee counts with or without
// them. A PCN row of -200 for 20 shares, commission 10 and tax 5, gives flow 0, fee -200,
// commission 10 and tax 5. Dist is always returned as zero.
void TFAPerf::SplitPFTflowAmounts(TADOrec& PFTrec, Currency& Flow, Currency& Dist, Currency& Fee, Currency& Commis,
                                  Currency& EstTax) {
    // Clears what the caller passed in, since the branches below set only some of the outputs.
    Flow = Dist = Fee = Commis = EstTax = Currency();
    if (PFTrec.TFldValue(pftf::Quantity).AsDouble() != 0) {
        Flow = PFTrec.TFldValue(pftf::Amount).AsCurrency();
        EstTax = PFTrec.TFldValue(pftf::EstTax).AsCurrency();
        Commis = PFTrec.TFldValue(pftf::Commission).AsCurrency();
    }
    if (PerfTacs().FeeTacs.Has(PFTrec.TacVal(pftf::TAC))) {
        // The amount is the fee itself, so leaving it in the flow as well would count it twice.
        Flow = Currency();
        // An assigned fee described by its code moves nothing.
        if (!PerfDescribedAs(PFTrec, "MFA") && !PerfDescribedAs(PFTrec, "PCA")) Fee = PFTrec.TFldValue(pftf::Amount).AsCurrency();
    }
}

// Works in order: valuations, participant transactions, then the fund's income. The transaction
// step needs the start and end values found by the first. The list is rebuilt on each run, but
// most sums are added to what they already hold, so reusing the object calls for ResetVariables
// first.
void TFAPerf::GenCashFlowsAndTransactionSums(TDateTime FromDate, TDateTime ToDate, TADOrec& AllPVLrecs,
                                             bool /*HistCashFlowsNeeded*/) {
    const TPerfTacs& tacs = PerfTacs();
    TFsvOps& ops = FsvOpsOf(AllPVLrecs);
    const std::string portfolio = FAcalcs->GetPortfolioId();
    const TDateTime from = std::floor(FromDate);
    const TDateTime to = std::floor(ToDate);
    CFlist->ClearList();
    Currency startValue;

    {
        // The filter lives only for this block; leaving it, even through an exception, gives the
        // caller's rows back unfiltered.
        const TPushedFilter inPeriod(AllPVLrecs, PerfPeriodFilter(from, to));
        for (AllPVLrecs.FsFirst(); !AllPVLrecs.EoforEmpty(); AllPVLrecs.Next()) {
            const TDateTime d = PerfRowDay(AllPVLrecs, pvlf::Date);
            Currency fundValue, dayNetAddns;
            double fundShrs = 0, pctOfFund = 0, acctShrs = 0, dayNAV = 0;
            Currency v = FAcalcs->GetAcctValueForDate(CurFAacct, d, fundValue, fundShrs, pctOfFund, acctShrs, dayNAV,
                                                      dayNetAddns, &AllPVLrecs);
            if (d == from) {
                // Keeps the valuation's own figure, even zero; the first-day purchase below goes
                // to AcctStartNetAddns and the list. A joiner buying 5,000 that day shows start
                // value 0, start net additions 5,000 and an opening entry of 5,000.
                AcctStartValue = v;
                // A participant buying in on the first day starts with what it put in.
                if (v.IsZero() && dayNetAddns > Currency() && CurSymbol == "*") {
                    AcctStartNetAddns = dayNetAddns;
                    v = dayNetAddns;
                }
                // Holds the replaced value too, so a first-day purchase already used as the start
                // is not read again as an addition.
                startValue = v;
            }
            // Without a valuation on the last day the end value stays as it was, zero after a
            // reset.
            if (d == to) AcctEndValue = v;
            // Zero values before the first entry are skipped, but later ones are kept, so a full
            // redemption still shows as a drop to zero.
            if (CFlist->Count() > 0 || v > Currency())
                CFlist->AddtoCFList(d, v, {}, {}, {}, {}, {}, 0, kCFsrcValuation);
        }
    }

    // Used for fees dated on the last day. With 10 new shares against 1,000 the factor is 0.01,
    // and a fee of -100 at an end value of 10,000 enters the list as (10,000 + 100) x 0.01 - 100 =
    // 1.
    const double mfeDilution = FAcalcs->GetDilutionFactor(portfolio, to, tacs.MFE);
    const double pcnDilution = FAcalcs->GetDilutionFactor(portfolio, to, tacs.PCN);

    // Without a start value the joiner's first dealing, on the start day, belongs to the period.
    const TDateTime after = startValue.IsZero() ? from - 1 : from;
    // The start bound is exclusive. For a joiner of 10 March without a start value it is 9 March,
    // so the purchase counts; a holder valued on the start day has that day's rows left out.
    const std::unique_ptr<TADOrec> pfts = ops.GetPFTrecsForDateRange(portfolio, CurFAacct, "*", TacSet{}, after, to, "*");
    for (pfts->FsFirst(); !pfts->EoforEmpty(); pfts->Next()) {
        const TacNum c = pfts->TacVal(pftf::TAC);
        const Currency amount = pfts->TFldValue(pftf::Amount).AsCurrency();
        // Purchases are stored negative and redemptions positive; the signs here make both sums
        // positive, so -5,000 adds 5,000 to the additions.
        if (IsTacContribution(c)) AcctAdditions -= amount;
        if (IsTacWithdrawnDistribution(c)) AcctRemovals += amount;
        // An MFE row described "MFA of Q1" adds nothing, while an MFA row counts whatever its
        // description. A stored -100 becomes a fee of 100.
        if ((IsTacMgmtFee(c) && !PerfDescribedAs(*pfts, "MFA")) || c == tacs.MFA) AcctAssetFees -= amount;
        // Taken from every row, with or without shares, unlike the commission and tax that the
        // split passes to the cash-flow list.
        AcctTaxWH += pfts->TFldValue(pftf::TaxWithHeld).AsCurrency();
        AcctCommissions += pfts->TFldValue(pftf::Commission).AsCurrency();
        AcctTransFees += pfts->TFldValue(pftf::Fee).AsCurrency();
        AcctEstTaxes += pfts->TFldValue(pftf::EstTax).AsCurrency();
        // The same rule for profit fees: PCS and PCN count unless described with PCA, and PCA rows
        // always count.
        if (((c == tacs.PCS || c == tacs.PCN) && !PerfDescribedAs(*pfts, "PCA")) || c == tacs.PCA)
            AcctProfitFees -= amount;

        Currency flow, dist, fee, commis, estTax;
        SplitPFTflowAmounts(*pfts, flow, dist, fee, commis, estTax);
        const TDateTime d = PerfRowDay(*pfts, pftf::Date);
        // A fee paid from the fund's cash on the last day also dilutes the other participants' shares.
        if (d == to && !fee.IsZero() && (c == tacs.MFE || c == tacs.PCN))
            fee = (AcctEndValue - fee) * (c == tacs.MFE ? mfeDilution : pcnDilution) + fee;
        // The flow keeps its stored sign, so a purchase is negative beside positive valuations. A
        // row whose parts are all zero leaves no entry.
        CFlist->AddtoCFList(d, flow, {}, estTax, commis, fee, {}, 0, kCFsrcFlow);
    }
    AcctNetAdditions = AcctAdditions - AcctRemovals;

    AcctInterestIncome = Currency();
    // These are the fund's own transactions, not the participant's, so they need scaling to its
    // share below.
    const std::unique_ptr<TADOrec> ptrs = ops.GetPTRRecsForDateRange(portfolio, "", tacs.IncomeTacs, from, to, "*");
    for (ptrs->FsFirst(); !ptrs->EoforEmpty(); ptrs->Next()) {
        const TacNum c = ptrs->TacVal(ptrf::TAC);
        const Currency amount = ptrs->TFldValue(ptrf::Amount).AsCurrency();
        if (IsTacInterest(c)) AcctInterestIncome += amount;
        if (IsTacDividend(c)) AcctDivIncome += amount;
        if (IsTacShortTermGainDist(c)) AcctSTGDistribs += amount;
        if (IsTacLongTermGainDist(c)) AcctLTGDistribs += amount;
        if (IsTacOtherDistribution(c) || IsTacReturnOfCapital(c)) AcctOthIncome += amount;
    }
    // Scales each sum once, after the loop: 400 of dividends at a fraction of 0.25 gives 100. The
    // fraction is the caller's to set; at zero all five sums become zero.
    for (Currency* income : {&AcctInterestIncome, &AcctDivIncome, &AcctSTGDistribs, &AcctLTGDistribs, &AcctOthIncome})
        *income = *income * AcctAvgFracOfFund;
    // Built from the scaled parts, so it must follow the scaling. Returns of capital are included
    // through AcctOthIncome.
    AcctIncIncome = AcctDivIncome + AcctInterestIncome + AcctOthIncome;
    AcctAllDistribs = AcctSTGDistribs + AcctLTGDistribs;
}

}  // namespace qv
