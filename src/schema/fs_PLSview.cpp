// The portfolio securities view (record type 15).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// Sets that aren't named here, such as ReadOnly, keep their defaults. When a list is continued on
// the next line, the piece before must end in a comma and a space, because adjacent literals are
// joined without a separator.
constexpr TViewDef kDef{
    .RecType = 15,
    .ViewTypeName = "cQVPFLocalSecurityListStdView",
    .ViewTypeCaption = "Portf. Securities",
    .FixedField = "PLS_Symbol",
    .Order = "Sequence, ClientAccountNumber, Symbol, AcctId, LoPrice, HiPrice, Distributions, MMFSymbol, Allocation, "
             "Description, PeriodicWDFDates, PeriodicWDFAmounts, FeeExclusionFactor, ShrsExcludedFromFee, "
             "TaxWithHoldPct, LocalTaxFactor, FedTaxFactor, IsMarketIndex, IsPrimaryMarketIndex, NoROI, NoFee, "
             "NoTrade, LiquidFund, TempRecord, IsFrozen",
    .Sort = "ClientAccountNumber, Symbol",
    .Sets =
        {
            .Required = "ClientAccountNumber, Symbol",
            .AlwaysNonVis = "Sequence, Allocation, IsMarketIndex, IsPrimaryMarketIndex, NoFee, TempRecord, IsFrozen",
            .BlankZero = "LoPrice, HiPrice",
            .Amount = "PeriodicWDFAmounts",
            .Price = "LoPrice, HiPrice",
            .Percent = "TaxWithHoldPct",
            .Ratio = "FeeExclusionFactor, LocalTaxFactor, FedTaxFactor",
            .UpperCase = "ClientAccountNumber, Symbol, MMFSymbol",
            .Clairvoy = "ClientAccountNumber, Symbol, MMFSymbol",
            .DefaultOne = "FeeExclusionFactor",
            .Maskable = "ClientAccountNumber, Symbol, AcctId, MMFSymbol, Description, PeriodicWDFDates",
            .CustomDraw = "ClientAccountNumber",
            .PayDates = "PeriodicWDFDates",
        },
    .SelfPickLists = "Symbol, AcctId, MMFSymbol",
};

// One width for all columns of this view, whatever their data type.
constexpr int kWidth = 70;

// The id is looked up on the first call and kept, so later SetField calls only compare two
// numbers. The 15 must match kDef.RecType.
int DistributionsId() {
    static const int id = ViewFieldId(15, "Distributions");
    return id;
}

}  // namespace

void TPLSTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPLSTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Distributions is the one column with a rule of its own. No summary is set here, so each column
// keeps the one from the base.
tTableFldInfo* TPLSTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // The guard covers only the list; the width below it still applies to every field.
    if (FldNum == DistributionsId())
        SetFixedList(*fi, {"None", "Don't Reinvest", "Withdraw Funds", "Credit Cash", "Do Reinvest", "Buy MMF"});
    ApplyViewWidth(*this, *fi, kWidth);
    return fi;
}

}  // namespace qv
