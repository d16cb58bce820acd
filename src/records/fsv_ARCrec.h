#pragma once
// The reconciliation record class: the reconciliation price, value and difference of a custodian row.
#include "finops/RecordOps.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TARCrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // On the current row, when it has a symbol and ARC_ReconPrice is 0 (any price for RecalcValue):
    // cash ("(CASH)" or a cash symbol of the security's currency) is priced 1, "(CASH)" also at the
    // exchange rate 1; fillfromPF takes a positive ARC_PFPrice; RecalcValue keeps a price the row has;
    // any other price is the close of the reconciliation date (or the latest before it) from price
    // history, 0 without one. Then ARC_ReconValue = ARC_ReconQty x price x the security's price factor
    // (1 when not positive) x ARC_ReconXRate (1 when 0) + ARC_ReconAccrued, ARC_ValDiff = ARC_PFValue -
    // ARC_ReconValue, and the row is posted.
    void FillReconPrice(TFillReconKind FillKind);
    // {ARC_ReconPrice}: fills a missing price from price history and recomputes the value;
    // {ARC_ReconValue}: recomputes the value. On the current row or, with DoAllRecs, on every row;
    // posts each row and ends with a batch update.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

}  // namespace qv
