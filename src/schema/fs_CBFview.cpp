// The client beneficiaries (family) view (record type 2).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 2;

// TaxIdentifier is required but never visible, so its value cannot be typed into a column of this
// view. It is also the first sort key, which keeps the beneficiaries of one client together.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVCliBenefStdView",
    .ViewTypeCaption = "Family",
    .FixedField = "CBF_BenefTaxID",
    .Sort = "TaxIdentifier, BenefTaxID",
    .Sets =
        {
            .Required = "TaxIdentifier, BenefTaxID, BenefLastName, BenefFirstMid",
            .AlwaysNonVis = "TaxIdentifier, TempRecord, IsFrozen",
            .Percent = "BenefPercentage",
            .UpperCase = "BenefRelationship",
            .Clairvoy = "TaxIdentifier, BenefTaxID, BenefLastName, BenefFirstMid, BenefRelationship",
        },
};

}  // namespace

void TCBFTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TCBFTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Only BenefPercentage gets special treatment, and it is recognised by an id looked up once by
// name.
tTableFldInfo* TCBFTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    static const int benefPercentage = ViewFieldId(kRecType, "BenefPercentage");
    // The limit holds for the share of one beneficiary, not for the total over a client's rows.
    if (FldNum == benefPercentage) SetRange(*fi, 0, 100);
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
