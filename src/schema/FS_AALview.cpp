// The allocations view (record type 6).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// Keys the whole view: the definition and the field id lookups below share it, so they cannot
// drift to different record types.
constexpr std::uint8_t kRecType = 6;

// Names inside the sets are bare column names, while FixedField carries the AAL_ prefix. Adjacent
// string pieces are joined by the language, so a broken line must end in a comma and a blank: a
// piece ending at SecClass would run into the next as SecClassSecStyle. The designated
// initializers must keep the order in which the struct declares its members. A column may stand in
// several sets, as TempRecord does. Sequence and IsFrozen are in Sortable but not in CustomDraw,
// and NeedsEditControls also leaves out the SLF_ and SLC_ columns.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcAllocationStdView",
    .ViewTypeCaption = "Allocations",
    .FixedField = "AAL_AllocationPct",
    .Sort = "RepId, AllocationDate, InvestmentStyle, TempRecord, SecType, Symbol",
    .Sets =
        {
            .Required = "RepId, AllocationDate, InvestmentStyle, Symbol",
            .ReadOnly = "SecType, SecGroup, SecClass, SecStyle, SecCurrency",
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .Amount = "MinValue, MinBuyAmount, MinSellAmount",
            .Quantity = "MinQuantity",
            .Price = "AllocationPrice, AllocationXrate",
            .Percent = "AllocationPct, MinPlusPct, MinMinusPct",
            .UpperCase = "InvestmentStyle, Symbol",
            .Clairvoy = "InvestmentStyle, Symbol",
            .DefaultOne = "AllocationXrate",
            .Sortable = "Sequence, RepId, AllocationDate, InvestmentStyle, Symbol, SecType, SecGroup, SecClass, "
                        "SecStyle, SecCurrency, AllocationPct, MinValue, MinBuyAmount, MinSellAmount, MinQuantity, "
                        "MinPlusPct, MinMinusPct, MinHoldPeriod, AllocationPrice, AllocationXrate, BuySellSpec, "
                        "ByTypeFlag, ByGroupFlag, ByClassFlag, BySecStyleFlag, ByCurrencyFlag, ByTaxIDFlag, "
                        "ByFamilyFlag, ByClientGroupFlag, ByAccountGroupFlag, TaxQualifiedOnlyFlag, TempRecord, "
                        "IsFrozen, SLF_Description, SLC_YieldPercent, SLC_PriceEarningsRatio, SLC_PriceSalesRatio, "
                        "SLC_DebtEquity, SLC_DebtvsRevenue, SLC_InstitPercent, SLC_InsiderPercent, "
                        "SLC_FCEarningsGrowthP, SLC_FCSalesGrowthP, SLC_PriceVsEpriseValue, SLC_Alpha, SLC_Beta, "
                        "SLC_StdDeviation, SLC_SharpeRatio",
            .CustomDraw = "RepId, AllocationDate, InvestmentStyle, Symbol, SecType, SecGroup, SecClass, SecStyle, "
                          "SecCurrency, AllocationPct, MinValue, MinBuyAmount, MinSellAmount, MinQuantity, "
                          "MinPlusPct, MinMinusPct, MinHoldPeriod, AllocationPrice, AllocationXrate, BuySellSpec, "
                          "ByTypeFlag, ByGroupFlag, ByClassFlag, BySecStyleFlag, ByCurrencyFlag, ByTaxIDFlag, "
                          "ByFamilyFlag, ByClientGroupFlag, ByAccountGroupFlag, TaxQualifiedOnlyFlag, TempRecord, "
                          "SLF_Description, SLC_YieldPercent, SLC_PriceEarningsRatio, SLC_PriceSalesRatio, "
                          "SLC_DebtEquity, SLC_DebtvsRevenue, SLC_InstitPercent, SLC_InsiderPercent, "
                          "SLC_FCEarningsGrowthP, SLC_FCSalesGrowthP, SLC_PriceVsEpriseValue, SLC_Alpha, SLC_Beta, "
                          "SLC_StdDeviation, SLC_SharpeRatio",
            .NeedsEditControls = "RepId, AllocationDate, InvestmentStyle, Symbol, SecType, SecGroup, SecClass, "
                                 "SecStyle, SecCurrency, AllocationPct, MinValue, MinBuyAmount, MinSellAmount, "
                                 "MinQuantity, MinPlusPct, MinMinusPct, MinHoldPeriod, AllocationPrice, "
                                 "AllocationXrate, BuySellSpec, ByTypeFlag, ByGroupFlag, ByClassFlag, "
                                 "BySecStyleFlag, ByCurrencyFlag, ByTaxIDFlag, ByFamilyFlag, ByClientGroupFlag, "
                                 "ByAccountGroupFlag, TaxQualifiedOnlyFlag, TempRecord",
        },
    .SelfPickLists = "InvestmentStyle, Symbol",
};

// Ids of the fields SetField treats specially, looked up by name when an object of this type is
// made. A new special case there needs its member here.
struct FieldIds {
    int Symbol = ViewFieldId(kRecType, "Symbol");
    int AllocationPct = ViewFieldId(kRecType, "AllocationPct");
    int MinHoldPeriod = ViewFieldId(kRecType, "MinHoldPeriod");
    int BuySellSpec = ViewFieldId(kRecType, "BuySellSpec");
};

}  // namespace

// The base sets come first and this view's are applied on top, taken from the same
// ViewDataOf<kDef> data that GetFldOrderAndCaption passes on.
void TAALTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TAALTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Lets the base class produce the field's entry, then adjusts that entry in place and returns the
// same pointer.
tTableFldInfo* TAALTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Without an entry from the base there is nothing to adjust, and the null goes back to the
    // caller.
    if (!fi) return fi;
    // Being static, the four name lookups run once, at the first field that gets this far; later
    // calls compare integers only.
    static const FieldIds id;
    if (FldNum == id.Symbol) {
        fi->AllowAddToList = true;
    } else if (FldNum == id.AllocationPct) {
        // Negative percentages are meant to be possible here: -25 lies within the limit, -101
        // below it.
        fi->MinValue = -100;
    } else if (FldNum == id.MinHoldPeriod) {
        fi->MinValue = 0;
    } else if (FldNum == id.BuySellSpec) {
        // Positions run from Unknown at 0 to Freeze at 4; an entry inserted in between shifts
        // those after it.
        SetFixedList(*fi, {"Unknown", "BuyOrSell", "BuyOnly", "SellOnly", "Freeze"});
    }
    // Stands outside the chain so that fields matching no case get a width too, with the default
    // chosen by data type.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
