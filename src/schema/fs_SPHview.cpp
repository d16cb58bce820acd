// The price history view (record type 23): dated quotes per security.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace sph {

// Describes record type 23 as constant data that the shared helpers use to load field sets and to
// run the view. Unlike a view with special columns, SetField needs no field ids: it takes the base
// class's column and applies the default width for its data type. Close8 is listed as a price and
// also as not visible.
constexpr TViewDef kDef{
    .RecType = 23,
    .ViewTypeName = "cQVSLPriceHistoryView",
    .ViewTypeCaption = "Prices",
    .FixedField = "SPH_Date",
    .Sort = "Symbol, Date",
    .Sets =
        {
            .Required = "Symbol, Date",
            .AlwaysNonVis = "Sequence, IsFrozen",
            .ViewNonVisible = "Close8",
            .Quantity = "Volume, OpenInt",
            .Price = "Open, High, Low, Close, Close8",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol",
        },
    .SelfPickLists = "DataSource",
};

}  // namespace sph
}  // namespace

void TSPHTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<sph::kDef>());
}

int TSPHTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, sph::kDef, ViewDataOf<sph::kDef>()); }

tTableFldInfo* TSPHTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A null column is passed back before fi is dereferenced for its data type.
    if (!fi) return fi;
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
