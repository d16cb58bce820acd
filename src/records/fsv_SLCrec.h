#pragma once
// The security computed-data record class (record type 20). Here: the bond step, which fills the
// yields to call and maturity, the yield to worst with its after-tax figures, durations, convexity,
// net present values and the effective maturity from the latest price, and the small bond answers
// of the reports.
#include <cstdint>
#include <string>

#include "foundation/ByteSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TSLFrec;

class TSLCrec : public TADOrec {
public:
    using TADOrec::TADOrec;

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
