// The financials history view (record type 25): quarterly and yearly figures per security.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace sfh {

// PeriodSize is the fixed field and is also listed as not visible in the view. FixedField takes
// the name with its table prefix, while the sets take bare names.
constexpr TViewDef kDef{
    .RecType = 25,
    .ViewTypeName = "cQVSLStdFinancialsHistoryView",
    .ViewTypeCaption = "Financials",
    .FixedField = "SFH_PeriodSize",
    .Sort = "Symbol, Date",
    .Sets =
        {
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .ViewNonVisible = "PeriodSize",
            .BlankZero = "SharesOutstanding",
            .Amount = "EarningsPerShare, SalesPerShare, EBITDAPerShr, BookValuePerShare, CashPerShare, "
                      "FreeCFPerShare, CurrentRatio, FCEarningsPerShr, FCSalesPerShr, PriceEarningsRatio, "
                      "PriceSalesRatio",
            .Percent = "InstitutionalPct, InsiderPercent",
            .Integer = "SharesOutstanding",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol",
            .LargeNumAsString = "SharesOutstanding",
        },
};

// Each member looks up its field number by name when the struct is built. The 25 must equal
// kDef.RecType, or the numbers would belong to another table.
struct FieldIds {
    int PeriodSize = ViewFieldId(25, "PeriodSize");
    int InstitutionalPct = ViewFieldId(25, "InstitutionalPct");
};

const FieldIds& Ids() {
    // One shared copy, so the two lookups run once and not for every field that SetField handles.
    static const FieldIds ids;
    return ids;
}

}  // namespace sfh
}  // namespace

void TSFHTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<sfh::kDef>());
}

int TSFHTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, sfh::kDef, ViewDataOf<sfh::kDef>()); }

tTableFldInfo* TSFHTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const sfh::FieldIds& id = sfh::Ids();
    // At most one branch applies to a field. Fields that match neither keep what the base class
    // set and get only the width below.
    if (FldNum == id.PeriodSize)
        SetFixedList(*fi, {"3 months", "12 months"});
    else if (FldNum == id.InstitutionalPct)
        SetRange(*fi, 0, 100);
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
