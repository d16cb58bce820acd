// The fund ledger view (record type 29).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// The ledger pairs each movement with its balance, such as CashAmount with CashBalance and
// PaidInCapital with PICBalance. The six balances, AccumProfit among them, are read-only, while
// the movements are not. NeedsEditControls repeats CustomDraw without IETac, so a new movement or
// balance column should go into both, and into Order and Amount.
constexpr TViewDef kDef{
    .RecType = 29,
    .ViewTypeName = "cQVPFFundLedgerStdView",
    .ViewTypeCaption = "Fund Ledger",
    .FixedField = "PFL_SubCategory",
    .Order = "Sequence, PortfolioId, Date, IETac, Category, SubCategory, TaxFormCode, Description, TransactionNote, "
             "CashAmount, CashBalance, AccrualChange, AccrualBalance, CapitalChange, CapitalBalance, "
             "InventoryChange, InventoryBalance, PaidInCapital, PICBalance, ProfLossDistrib, AccumProfit, "
             "NoSignCalc, ProgCtrlBits, TempRecord, IsFrozen",
    .Sort = "PortfolioId, Date",
    .Sets =
        {
            .Required = "PortfolioId, Date, IETac, Category",
            .ReadOnly = "CashBalance, AccrualBalance, CapitalBalance, InventoryBalance, PICBalance, AccumProfit",
            .AlwaysNonVis = "Sequence, ProgCtrlBits, TempRecord, IsFrozen",
            .Amount = "CashAmount, CashBalance, AccrualChange, AccrualBalance, CapitalChange, CapitalBalance, "
                      "InventoryChange, InventoryBalance, PaidInCapital, PICBalance, ProfLossDistrib, AccumProfit",
            .UpperCase = "PortfolioId, IETac",
            .Clairvoy = "PortfolioId, Category, SubCategory",
            .Maskable = "PortfolioId, Date, IETac, Category, SubCategory, TaxFormCode, Description, TransactionNote, "
                        "CashAmount, CashBalance, AccrualChange, AccrualBalance, CapitalChange, CapitalBalance, "
                        "InventoryChange, InventoryBalance, PaidInCapital, PICBalance, ProfLossDistrib, AccumProfit",
            .CustomDraw = "PortfolioId, IETac, CashBalance, AccrualChange, AccrualBalance, CapitalChange, "
                          "CapitalBalance, InventoryChange, InventoryBalance, PaidInCapital, PICBalance, "
                          "ProfLossDistrib, AccumProfit",
            .NeedsEditControls = "PortfolioId, CashBalance, AccrualChange, AccrualBalance, CapitalChange, "
                                 "CapitalBalance, InventoryChange, InventoryBalance, PaidInCapital, PICBalance, "
                                 "ProfLossDistrib, AccumProfit",
        },
    .SelfPickLists = "Category, SubCategory",
};

// Caches the number after the first lookup, as SetField asks for it with each field. The record
// type has to stay equal to kDef.RecType.
int IETacId() {
    static const int id = ViewFieldId(29, "IETac");
    return id;
}

}  // namespace

// First the base class, then the ledger's own lists, so that these are applied last.
void TPFLTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// Hands over the same definition and derived data that LoadFieldSets uses, and returns the result
// as it is.
int TPFLTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TPFLTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Returns before the field is dereferenced when the base supplies none.
    if (!fi) return fi;
    // The ledger codes by number; the first and last entries stand for no valid code.
    if (FldNum == IETacId())
        SetFixedList(*fi, {"???", "PaidInCapital", "ReturnOfCapital", "CashRevenue", "NonCashRevenue", "CashExpense",
                           "NonCashExpense", "Depreciation", "WriteOff", "Adjustment", "IncomeDistrib",
                           "STCapGainDistr", "LTCapGainDistr", "???"});
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
