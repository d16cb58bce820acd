// The reconciliation view (record type 5).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 5;

// The reconciled side (Recon...) and the portfolio side (PF...) share format sets with their
// difference: ReconQty, PFQty and QtyDiff are all in Quantity, and ReconCost, PFCostBasis and
// CostDiff in Amount. A field added to one side needs its partner in the same set, or the two
// would be formatted differently. The three differences are also read-only. Each key in Sort is
// listed in Sortable too, including TempRecord, which is never visible.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcReconcileStdView",
    .ViewTypeCaption = "Reconciliations",
    .FixedField = "ARC_ReconDate",
    .Sort = "ClientAccountNumber, ReconDate, TempRecord, Symbol",
    .Sets =
        {
            .Required = "RepId, BrokerDealerAcctNo, ReconDate",
            .ReadOnly = "QtyDiff, ValDiff, TempRecord, IsFrozen, AccountShortName, PFCostDate, PFCostBasis, PFLot, "
                        "CostDiff",
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen, ProgCtrlBits",
            .ViewNonVisible = "Cusip, LongSymbol, ReconLongShort, ReconWashed, TaxDeferred, PoolFactor",
            .Amount = "ReconAccrued, ReconValue, PFAccrued, PFValue, ValDiff, ReconCost, PFCostBasis, CostDiff",
            .Quantity = "ReconQty, PFQty, QtyDiff",
            .Price = "ReconPrice, ReconXRate, PFPrice, PFXRate",
            .UpperCase = "AcctId, BrokerDealerAcctNo, Symbol, ClientAccountNumber",
            .Clairvoy = "BrokerDealerAcctNo, Symbol, ClientAccountNumber",
            .DefaultOne = "ReconXRate, PFXRate",
            .Maskable = "RepId, AcctId, BrokerDealerAcctNo, Symbol, ReconDate, ReconQty, ReconPrice, ReconAccrued, "
                        "ReconValue, ClientAccountNumber, PortfolioDate, PFQty, PFPrice, PFAccrued, PFValue, "
                        "QtyDiff, ValDiff, AccountShortName, Cusip, LongSymbol, ReconLongShort, ReconCost, "
                        "ReconLotMethod, ReconWashed, TaxDeferred, PFCostBasis, CostDiff",
            .Sortable = "Sequence, RepId, AcctId, BrokerDealerAcctNo, Symbol, ReconDate, ReconQty, ReconPrice, "
                        "ReconAccrued, ReconXRate, ReconValue, ClientAccountNumber, PortfolioDate, PFQty, PFPrice, "
                        "PFAccrued, PFXRate, PFValue, QtyDiff, ValDiff, UnsettledQty, UnsettledValue, TempRecord, "
                        "IsFrozen, ProgCtrlBits, AccountShortName, Cusip, LongSymbol, ReconLongShort, "
                        "ReconCostDate, ReconCost, ReconLotMethod, ReconWashed, TaxDeferred, PFCostDate, "
                        "PFCostBasis, PFLot, CostDiff, PoolFactor",
            .CustomDraw = "AcctId, BrokerDealerAcctNo, Symbol, ReconQty, ReconPrice, ReconValue, "
                          "ClientAccountNumber, PFQty, PFPrice, PFAccrued, PFValue, AccountShortName, PFCostDate, "
                          "PFCostBasis, PFLot",
            .NeedsEditControls = "BrokerDealerAcctNo, Symbol",
        },
};

}  // namespace

// The base class loads first, so that this view's sets are applied on top of its result and not
// the other way round.
void TARCTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// The definition and the data built from it must come from the same kDef, the one LoadFieldSets
// uses as well.
int TARCTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TARCTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A null from the base class is handed on unchanged, since everything below writes through the
    // pointer.
    if (!fi) return fi;
    // The width follows from DataType, so this can only run once the base class has filled in the
    // field.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
