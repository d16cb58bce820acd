// The custodian open-lots view (record type 28): open lots as the custodian reports them, beside the
// portfolio's own lot they match.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace col {

// The lists give field names without the table prefix, apart from fields that carry a prefix of
// their own such as SLF_Description, while FixedField is written with its COL_ prefix. One field
// can stand in several lists at once: UnAmortCost is in ViewNonVisible, Amount, Maskable and
// Sortable. Renaming a field therefore means changing each list that names it, and FieldIds below
// if it is looked up there.
constexpr TViewDef kDef{
    .RecType = 28,
    .ViewTypeName = "cQVCustodianOpenLotTable",
    .ViewTypeCaption = "Custodian Open Lots",
    .FixedField = "COL_OpenQuantity",
    .Sort = "AsOfDate, CustodAcctNum, Symbol, TempRecord, PurchDate",
    .Sets =
        {
            .Required = "RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, OpenQuantity",
            .ReadOnly = "TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, TempRecord, ProgCtrlBits, IsFrozen",
            .ViewNonVisible = "AcquisDate, OrigPrice, UnAmortCost, UnAmortGain, HoldTerm, CBtype, CBtaxable, "
                              "OrigFaceVal, CustodTAC, LongShort, SecType, ProdCode, CategCode, TaxCode, "
                              "PFUnAmortCost, PFGain, ADT_IsTaxDeferred",
            .Amount = "MktValue, UnAmortCost, AmortCost, UnAmortGain, AmortGain, PFValue, PFUnAmortCost, "
                      "PFAmortCost, PFGain, PFWashCost",
            .Quantity = "OpenQuantity, PFQuantity",
            .Price = "OrigPrice, PurchPrice",
            .UpperCase = "Symbol",
            .Clairvoy = "CustodianId, CustodAcctNum, Symbol, PfAcctNumber",
            .Maskable = "RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, OpenQuantity, MktValue, PurchDate, "
                        "UnAmortCost, AmortCost, UnAmortGain, AmortGain, HoldTerm, CBtype, CBFullyKnown, CBtaxable, "
                        "CBcertified, LotCostMethod, Washed, CustodTAC, LongShort, SecType, ProdCode, CategCode, "
                        "TaxCode, PfAcctNumber, PFQuantity, PFValue, PFOpenDate, PFUnAmortCost, PFAmortCost, PFGain, "
                        "PFWashCost, SLF_Description",
            .Sortable = "Sequence, RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, OpenQuantity, MktValue, "
                        "AccruedInt, AcquisDate, PurchDate, OrigPrice, PurchPrice, UnAmortCost, AmortCost, "
                        "UnAmortGain, AmortGain, DaysHeld, HoldTerm, CBtype, CBFullyKnown, CBtaxable, CBcertified, "
                        "OrigFaceVal, LotCostMethod, EquivQVLot, Washed, CustodTAC, LongShort, SecType, ProdCode, "
                        "CategCode, TaxCode, PfAcctNumber, PFLot, PFQuantity, PFValue, PFOpenDate, PFUnAmortCost, "
                        "PFAmortCost, PFGain, PFWashCost, TempRecord, ProgCtrlBits, IsFrozen, SLF_Description, "
                        "ADT_IsTaxDeferred",
            .CustomDraw = "PfAcctNumber, PFLot, PFQuantity, PFValue, PFOpenDate, PFUnAmortCost, PFAmortCost, PFGain, "
                          "PFWashCost, #48",
        },
};

// Applies to RepId and CustodianId, the two members of Ids30, in place of the width their data
// type would give.
constexpr int kIdWidth = 30;
constexpr int kFlagWidth = 25;

// Field numbers that SetField tests against, looked up by name under record type 28. The 28 here
// has to agree with kDef.RecType, since nothing ties the two together.
struct FieldIds {
    ByteSet Ids30{ViewFieldId(28, "RepId"), ViewFieldId(28, "CustodianId")};
    // The custodian's one-letter flag columns.
    ByteSet Flags{ViewFieldId(28, "HoldTerm"), ViewFieldId(28, "CBtype"), ViewFieldId(28, "CBFullyKnown"),
                  ViewFieldId(28, "CBtaxable"), ViewFieldId(28, "CBcertified"), ViewFieldId(28, "LotCostMethod"),
                  ViewFieldId(28, "Washed")};
    int PFLot = ViewFieldId(28, "PFLot");
};

// The function-local static is built on the first call, so the name lookups run once and not for
// each field that SetField handles.
const FieldIds& Ids() {
    static const FieldIds ids;
    return ids;
}

}  // namespace col
}  // namespace

// The base loader runs first, so this view's lists are applied on top of what it sets up; in the
// reverse order the base would have the last word.
void TCOLTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<col::kDef>());
}

int TCOLTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, col::kDef, ViewDataOf<col::kDef>()); }

// Lets the base class set the field up, then adjusts the width or the pick list by field number.
tTableFldInfo* TCOLTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Without a field record from the base there is nothing to adjust, and the DataType read below
    // would dereference null.
    if (!fi) return fi;
    const col::FieldIds& id = col::Ids();
    // The type's default stands unless a branch replaces it. PFLot gets a list but keeps this
    // default, while Washed, for example, ends with 25.
    int width = DefaultViewWidth(fi->DataType);
    if (id.Ids30.Has(FldNum))
        width = col::kIdWidth;
    else if (id.Flags.Has(FldNum))
        width = col::kFlagWidth;
    else if (FldNum == id.PFLot)
        SetLotList(*fi);
    ApplyViewWidth(*this, *fi, width);
    return fi;
}

}  // namespace qv
