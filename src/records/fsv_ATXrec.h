#pragma once
// The tax-rate record class (record type 11): the row in force for a date and security type, the
// effective tax rate of a transaction code and holding period, and the holding-period category of a
// closing. The record set is read only; the facade's tax-rate queries fill it in date order.
#include <string_view>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TATXrec : public TADOrec {
public:
    using TADOrec::TADOrec;

    // Leaves the set on the last row dated on or before ObjDate whose type is Sectype, blank or "*";
    // false (the set at its end) when there is none.
    bool GoToATXrec(TDateTime ObjDate, std::string_view Sectype);
    // The rate as a fraction (0.25 for 25 %).
    double GetEffectiveTaxRate(TDateTime ObjDate, std::string_view Sectype, TacNum Tac, int HoldPrd,
                               double FedFactor, double LocFactor, TIncomeTypes DistribType, bool IsTaxDeferred);
    // The hold-month threshold HoldMonths reaches (ultra, very, then long term); 0 for short term.
    double GetHoldCategory(TDateTime CloseDate, std::string_view SecType, int HoldMonths);
};

}  // namespace qv
