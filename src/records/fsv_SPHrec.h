#pragma once
// The price-history record class: SPH_Close and SPH_Close8 read and written as one price.
#include "schema/fsv_ADOrec.h"

namespace qv {

class TSPHrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // SPH_Close reads SPH_Close8 when that column is in the set, not Null and not 0; SPH_Close8 reads
    // SPH_Close when it is 0.
    Variant TFldValue(int FldId, int Size = 0) override;
    // A write of either column keeps the other in step.
    bool SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly = false) override;
};

}  // namespace qv
