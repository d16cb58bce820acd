#pragma once
// The reconciliation record class: the custodian's position of one symbol in one account on one date
// beside the portfolio's, with the client account behind the custodian's account number, the
// reconciliation price and value and the differences.
#include "finops/RecordOps.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TARCrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // On the current row, when it has a symbol and ARC_ReconPrice is 0 (any price for RecalcValue):
    // cash ("(CASH)" or a cash symbol of the security's currency) is priced 1, "(CASH)" also at the
    // exchange rate 1, its value left; otherwise
    // - fillfromPF takes a positive ARC_PFPrice, values the row and sets control bit 2;
    // - RecalcValue values the row at the price it has;
    // - FillfromSPH takes the market price of ARC_ReconDate (for an in-the-money option priced from
    //   its underlying, the intrinsic value) and values the row with the history's factor; the row's
    //   exchange rate stays (1 when 0).
    // The value is ARC_ReconQty x price x the security's price factor x ARC_ReconXRate +
    // ARC_ReconAccrued. Then ARC_ValDiff = ARC_PFValue - ARC_ReconValue and the row is posted.
    // fillPriceHist prices cash only.
    void FillReconPrice(TFillReconKind FillKind);
    // ARC_BrokerDealerAcctNo and ARC_ClientAccountNumber find the client account (a valuation of the
    // reconciliation date is added when the account has none); ARC_ReconPrice fills a missing price,
    // ARC_ReconValue revalues the row, ARC_QtyDiff and ARC_ValDiff are the portfolio's less the
    // custodian's, ARC_AccountShortName is the account's short name. On the current row or, with
    // DoAllRecs, on every row; then the set is written and the accounts go to the job server as a
    // reconciliation (job 18).
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

}  // namespace qv
