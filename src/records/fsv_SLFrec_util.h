#pragma once
// How the security record's operations read its dates and its distribution method, alike in every
// file of the class.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_ADOrec.h"

namespace qv::slfrec {

// The whole day of a stored date; dates at or before day 2 are no date (0).
inline TDateTime DayOf(const Variant& v) {
    if (v.IsEmptyOrNull()) return 0;
    const TDateTime d = DateOf(v.AsDate());
    return d > 2 ? d : 0;
}

inline TDateTime Day(TADOrec& rec, int fldId) { return DayOf(rec.TFldValue(fldId)); }

// SLF_DistribGeneration; Null reads as 5 (as does a row or column that is not there).
inline constexpr int kDefaultGeneration = 5;

inline int DistribGeneration(TADOrec& rec) {
    if (!rec.IsOnRecord() || !rec.TFindField(slff::DistribGeneration) || rec.TFldIsNullorBlank(slff::DistribGeneration))
        return kDefaultGeneration;
    return rec.TFldValue(slff::DistribGeneration).AsInteger();
}

// SLF_ProgCtrlBits: the schedules and rate stay as entered (unless the rate is Null).
inline constexpr int kBitScheduleKept = 27;

// A security with a maturity date is a bond.
inline bool IsBond(TADOrec& rec) { return Day(rec, slff::MaturityDate) > 0; }

}  // namespace qv::slfrec
