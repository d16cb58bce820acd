// The interest rates view (record type 10).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 10;

constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcInterestRatesStdView",
    .ViewTypeCaption = "Interest Rates",
    .FixedField = "AIR_IntClass",
    .Order = "Sequence, RepID, Date, IntClass, DebitRate, CreditRate, ShortRate, TempRecord, IsFrozen",
    .Sort = "Date, TempRecord, IntClass",
    .Sets =
        {
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .Ratio = "CreditRate, DebitRate, ShortRate",
            .UpperCase = "IntClass",
            .Clairvoy = "IntClass",
        },
    .SelfPickLists = "IntClass",
};

}  // namespace

void TAIRTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TAIRTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TAIRTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // One width for every column, set as it is: not widened for upper case, limits left alone.
    fi->BestColWidth = 70;
    return fi;
}

}  // namespace qv
