#pragma once
// What the position record's files share: the control bits of PPO_ProgCtrlBits, the day test, the
// filter comparator, column reads and sums, and a price-history look-up.
#include <cmath>
#include <string>

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TFsvOps;

inline bool PpoSameDay(TDateTime a, TDateTime b) { return std::floor(a) == std::floor(b); }

// The column as stored: a Null stays Null rather than reading as 0.
inline Variant PpoStored(TADOrec& rec, int fldId) {
    return rec.TFld(fldId).IsNull() ? Variant::Null() : rec.TFldValue(fldId);
}

inline void PpoAddTo(TADOrec& rec, int fldId, Currency delta) {
    rec.SeTFld(fldId, Variant(rec.TFldValue(fldId).AsCurrency() + delta));
}

// An accrued balance of 0.005 or more keeps a commitment or accrual-balance row (and a nil row) alive.
inline const Currency kPpoAccruedToKeep = Currency::FromRaw(50);

inline constexpr int kPpoBitZeroValue = 2;
inline constexpr int kPpoBitCashLike = 3;
inline constexpr int kPpoBitManualValue = 4;
inline constexpr int kPpoBitForeign = 5;
inline constexpr int kPpoBitManualAccrued = 6;
inline constexpr int kPpoBitNoPriceTest = 7;
inline constexpr int kPpoBitPriceKept = 8;
inline constexpr int kPpoBitVariableDebt = 9;
inline constexpr int kPpoBitIntraDay = 13;
inline constexpr int kPpoOptionTypeShift = 16;  // 4 bits: the TOptionsType
inline constexpr int kPpoBitITMpricing = 20;
inline constexpr int kPpoBitAccruing = 22;
inline constexpr int kPpoBitAccruedInValue = 23;
inline constexpr int kPpoBitCommitment = 24;
inline constexpr int kPpoBitReconAccrued = 25;
inline constexpr int kPpoBitAccrualBalance = 26;

// A column of the symbol's price-history row of one day; false without the row or with the column Null.
bool PpoCloseOn(TFsvOps& ops, const std::string& symbol, TDateTime day, int fldId, double& value);

}  // namespace qv
