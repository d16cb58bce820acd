// The fund shares view (record type 30).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// The three key fields are required and read-only at once, and the same three make up the sort. Of
// the columns in Order, only Perturbed and PFA_AcctName are in neither ReadOnly nor AlwaysNonVis.
// PFA_AcctName keeps its prefix because it belongs to the fund accounts and not to this record.
constexpr TViewDef kDef{
    .RecType = 30,
    .ViewTypeName = "cQVPfFundSharesStdView",
    .ViewTypeCaption = "Fund Shares",
    .FixedField = "PFS_ValueAtNAV",
    .Order = "Sequence, PortfolioId, Date, FAccountNum, AcctShares, PercentOfFund, NAV, ValueAtNAV, CostBasis, "
             "ProfitSinceInception, CurrentIncentBase, CurrentIncentHurdle, CurrentProfit, AccruedIncentFee, "
             "AccruedMgmtFee, AccruedExpenses, ValueAfterAccruals, PriorIncentFeeDate, PriorMgmtFeeDate, "
             "IncentFeesToPrior, MgmtFeesToPrior, Perturbed, ProgCtrlBits, TempRecord, IsFrozen, PFA_AcctName",
    .Sort = "PortfolioId, Date, FAccountNum",
    .Sets =
        {
            .Required = "PortfolioId, Date, FAccountNum",
            .ReadOnly = "PortfolioId, Date, FAccountNum, AcctShares, PercentOfFund, NAV, ValueAtNAV, CostBasis, "
                        "ProfitSinceInception, CurrentIncentBase, CurrentIncentHurdle, CurrentProfit, "
                        "AccruedIncentFee, AccruedMgmtFee, AccruedExpenses, ValueAfterAccruals, PriorIncentFeeDate, "
                        "PriorMgmtFeeDate, IncentFeesToPrior, MgmtFeesToPrior",
            .AlwaysNonVis = "Sequence, ProgCtrlBits, TempRecord, IsFrozen",
            .Amount = "ValueAtNAV, CostBasis, ProfitSinceInception, CurrentIncentBase, CurrentIncentHurdle, "
                      "CurrentProfit, AccruedIncentFee, AccruedMgmtFee, AccruedExpenses, ValueAfterAccruals, "
                      "IncentFeesToPrior, MgmtFeesToPrior",
            .Quantity = "AcctShares",
            .Price = "NAV",
            .Percent = "PercentOfFund",
            .UpperCase = "PortfolioId",
            .Clairvoy = "PortfolioId",
            .Maskable = "PortfolioId, Date, FAccountNum, ValueAtNAV, CostBasis, ProfitSinceInception, "
                        "CurrentIncentBase, CurrentIncentHurdle, CurrentProfit, AccruedIncentFee, AccruedMgmtFee, "
                        "AccruedExpenses, ValueAfterAccruals, PriorIncentFeeDate, PriorMgmtFeeDate, "
                        "IncentFeesToPrior, MgmtFeesToPrior, PFA_AcctName",
        },
};

// Resolved by name on the first call, then kept for the life of the program. The 30 must agree
// with kDef.RecType.
int FAccountNumId() {
    static const int id = ViewFieldId(30, "FAccountNum");
    return id;
}

}  // namespace

// The base loads its sets first; the fund share lists are then applied over them.
void TPFSTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPFSTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Attaches the fund account look-up to FAccountNum and leaves the other fields as the base built
// them, apart from the width.
tTableFldInfo* TPFSTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Null means the base produced no field, so the caller gets the null and no look-up is
    // attached.
    if (!fi) return fi;
    if (FldNum == FAccountNumId())
        SetFundAccountLookUp(*fi);
    // Applied to FAccountNum as well, since the look-up branch above does not return early.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
