#pragma once
// The security computed-data record class (record type 20): one row per security with what its
// price, distribution and financial history give. The work is split into steps, each filling one
// group of columns: returns and risk statistics, price, distributions, financials, growth and bonds.
// The bond step fills the yields to call and maturity, the yield to worst with its after-tax
// figures, durations, convexity, net present values and the effective maturity from the latest
// price; the small bond answers of the reports sit beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "foundation/ByteSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TCFlist;
class TROIcalc;
class TSLFrec;

// The optional returns of the returns step.
enum SLCROICalcTypes : std::uint8_t { slc_QTDroi, slc_YTDroi, slc_5YrRoi };
using SLCROICalcSet = ByteSet;

// Trading-volume figures of one returns step.
class TTurnOverObj {
public:
    double CurrentTurnover = 0;
    double AvgTurnOver = 0;
    double TurnOverChangeP = 0;
    double TaxEfficiency = 0;  // not computed
    bool CurMonthDone = false;
    bool CurYearDone = false;
    std::int32_t DayCount = 0;
    double CumVolume = 0;
};

class TSLCrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    void AfterCreate() override;

    // Runs each step whose columns FldSet names once, on the current row or, with DoAllRecs, on every
    // row; writes the set (all pending rows with DoAllRecs, else the current one).
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // The whole row as of EDate and EPrice; the row is posted, not written.
    void CalcSLCForDate(TDateTime EDate, double EPrice, bool DoROIcalcs, bool DoStats, const SLCROICalcSet& SLCROIset);
    // The return of the row's security from StartDate to EndDate in percent, or NoValueRate; the
    // annual return in AnnualROI. CFlist nullptr: built from the price history. ABIdxCFList is not used.
    double GetPHprdROI(TDateTime StartDate, TDateTime EndDate, const TCFlist* CFlist, const TCFlist* ABIdxCFList,
                       TROIcalc& ROIc, double& AnnualROI, bool AIMRize, bool Under1Yrize, bool DoStats);

    // ---- the steps (ADate 0: today); each leaves the row posted
    void CalcROIstuff(const ByteSet& FldSet, bool AIMRize, bool Under1Yrize, bool DoStats, TDateTime ADate,
                      const SLCROICalcSet& SLCROIset);
    // APrice 0: the latest stored close.
    void CalcPriceStuff(const ByteSet& FldSet, TDateTime ADate, double APrice);
    void CalcDivStuff(const ByteSet& FldSet, TDateTime ObjDate);
    void CalcFinancialsStuff(const ByteSet& FldSet, TDateTime ADate);
    void CalcGrowthStuff(const ByteSet& FldSet, TDateTime ADate);

    // ---- helpers of the returns step (public for the tests)
    // The price-history cash-flow list of Rec's symbol from StartDate to EndDate; a calculator is made
    // into ROIc when it is empty. The list belongs to the caller.
    std::unique_ptr<TCFlist> BuildPriceHistoryCFlist(TADOrec& Rec, const TCFlist* BetaIdxCFlist,
                                                     std::unique_ptr<TROIcalc>& ROIc, TTurnOverObj* TurnOver,
                                                     bool DoStats, bool IsSec, TDateTime EndDate, TDateTime StartDate);
    void SetAnnualHighLow(const TCFlist& L);
    // B may be nullptr.
    void SetGainsAndRelStrength(const TCFlist& L, const TCFlist* B);
    double GetWtdIndexNotesROI(TDateTime StartDate, TDateTime EndDate, TROIcalc& ROIc, double& AnnualROI,
                               bool AIMRize, bool Under1Yrize, bool DoStats);
    double GetDistribCompoundROI(TDateTime StartDate, TDateTime EndDate, double& AnnualROI);
    double GetRateHistoryROI(TDateTime StartDate, TDateTime EndDate, double& AnnualROI);

    double SecQTDRoi = 0;
    double SecYTDROI = 0;
    double Sec5YrROI = 0;
    double SLFPrcFactor = 1.0;

    // The bond columns of the current row from its latest price (EDate 0: today); the row is posted,
    // never written to the database here. Nothing for a security without maturity date.
    void CalcBondStuff(const ByteSet& FldSet, TDateTime EDate);
    // StartDate 0: today.
    double CalcBondConvexity(double RedeemPrice, TDateTime RedeemDate, TDateTime StartDate);
    double BondEffMaturityPrice();
    std::string BondTimeToMatCategory(TDateTime BaseDate);
    std::uint16_t BondMaturityYear();
    TDateTime GetNextCallDate(TDateTime FromDate, double& NextCallYTM);

    // The yield to the third call date of the last bond step on this object (not stored).
    double YieldToCall3 = 0;

private:
    // Runs Step with the row in edit state, then posts it. A step that fails midway must not leave some
    // of its columns for the next move or batch update to save: an edit it opened is cancelled, and in
    // one the caller had open the columns StepFlds get back what they held.
    void RunStepOnRow(std::span<const int> StepFlds, const std::function<void()>& Step);
    // The columns of the step on a row in edit state.
    void RunBondStep(TSLFrec& security);
    // One redemption of the bond step; updates the best redemption.
    void CalcYieldToRedemption(TSLFrec& SLFrec, double& Yield, double& Duration, double RedeemPrice,
                               TDateTime RedeemDate);
    // SLC_Symbol of the current row, trimmed; empty off a row.
    std::string BondSymbol();
    // A column of the row's security from the engine's cached rows; Null when there is none.
    Variant SecValue(int SLFfldId);

    // The step's date and the lowest-yield redemption found so far (one bond step).
    TDateTime StepDate = 0;
    bool HasBestRedeem = false;
    TDateTime BestRedeemDate = 0;
    double BestRedeemYield = 0;
    double BestRedeemPrice = 0;
};

}  // namespace qv
