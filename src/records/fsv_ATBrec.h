#pragma once
// The transaction blotter record class (record type 4): the transaction record's sign rules and
// dependent-field recalculation for the columns the two share, and a smaller computed-field pass.
#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TATBrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Forces the signs of amount, local amount, quantity and accrued interest by the code's class;
    // posts the row.
    void ResetQtyAndAmtSignsForTac();
    // Recomputes the dependent money columns after ChangedFldId was edited (nothing for MMO and MTM
    // rows); with OldADOrec the record set is written. Perturb is not used.
    void RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec, bool Perturb);
    // The 4-bit option field of the control bits (bit 25).
    TOptionsType GetOptionType();
    // One column of the row's security through the valuation object's cached row.
    Variant GetSLFValue(int SLFfldId, const Variant& DefValue);
    // The columns of FldSet on the current row or, with DoAllRecs, on every row, then writes the set.
    // A set naming the custodian account, the account or the date clears the sort order. A delivery's
    // paired receive is written at once; this set's copy of it takes the values written.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

}  // namespace qv
