#pragma once
// The reconciliation record class: the reconciliation price, value and difference of a custodian row.
#include "finops/RecordOps.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TARCrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Fills a missing ARC_ReconPrice (always recomputed for RecalcValue) and recomputes ARC_ReconValue
    // and ARC_ValDiff; posts the row.
    void FillReconPrice(TFillReconKind FillKind);
    // {ARC_ReconPrice}: fills a missing price from price history and recomputes the value;
    // {ARC_ReconValue}: recomputes the value. Posts and ends with a batch update.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

}  // namespace qv
