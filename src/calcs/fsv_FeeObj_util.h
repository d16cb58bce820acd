#pragma once
// What the fee object's two units share: tolerant reads of the account and schedule rows, the
// whole-account value and deposit calls of the report aggregates, and the period profit.
#include <cmath>
#include <string>
#include <string_view>

#include "calcs/fsv_RptPfcalcs.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {
class TCalcsMgmtFeeList;
class TFeeObj;
}  // namespace qv

namespace qv::feeobj_detail {

// A column of the current row; Null when the rows lack it (a caller's narrower select list).
inline Variant FeeValue(TADOrec& rec, int fld) { return rec.TFindField(fld) ? rec.TFldValue(fld) : Variant::Null(); }
inline std::string FeeText(TADOrec& rec, int fld) { return FeeValue(rec, fld).AsString(); }
inline double FeeFloat(TADOrec& rec, int fld) {
    const Variant v = FeeValue(rec, fld);
    return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
}
inline Currency FeeMoney(TADOrec& rec, int fld) {
    const Variant v = FeeValue(rec, fld);
    return v.IsEmptyOrNull() ? Currency() : v.AsCurrency();
}
inline int FeeInt(TADOrec& rec, int fld) {
    const Variant v = FeeValue(rec, fld);
    return v.IsEmptyOrNull() ? 0 : v.AsInteger();
}
inline bool FeeFlag(TADOrec& rec, int fld) {
    const Variant v = FeeValue(rec, fld);
    return !v.IsEmptyOrNull() && v.AsBoolean();
}
inline TDateTime FeeDay(TADOrec& rec, int fld) {
    const Variant v = FeeValue(rec, fld);
    return v.IsEmptyOrNull() ? 0.0 : std::floor(v.AsDate());
}
// Present and neither NULL nor blank.
inline bool FeeIsSet(TADOrec& rec, int fld) { return rec.TFindField(fld) && !rec.TFldIsNullorBlank(fld); }

// The net deposits of the whole account after From up to To, with their excluded part and day weights.
struct TFeeDpf {
    Currency Net, Excluded, DaysTimesExcl, DaysTimesNet;
};
TFeeDpf FeeNetDpf(TRptPfcalcs& calcs, std::string_view acct, TDateTime from, TDateTime to,
                  std::string_view exclSymbols, bool feeExcl, const TacSet& exclTacs);
// The whole account's value on a day with its excluded and margin amounts.
Currency FeePositionValue(TRptPfcalcs& calcs, std::string_view acct, TDateTime day, std::string_view exclSymbols,
                          bool feeExcl, Currency& excluded, Currency& margin);
// End value - beginning value - the period's net deposits (the list's profit-excluded codes left out);
// D receives their day weights.
Currency FeePeriodProfit(const TFeeObj& o, const TCalcsMgmtFeeList& list, TRptPfcalcs& calcs,
                         std::string_view exclSymbols, bool feeExcl, Currency& D);

}  // namespace qv::feeobj_detail
