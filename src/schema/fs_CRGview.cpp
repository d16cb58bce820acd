// The custodian realized-gains view (record type 27): closed lots as the custodian reports them, beside
// the portfolio's own figures for the same closing.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace crg {

// The custodian's figures have portfolio counterparts marked by a PF or Pf prefix, such as
// Proceeds beside PFProceeds and AmortCost beside PFAmortCost. CustomDraw names just the portfolio
// side, so a new portfolio column belongs there as well as in the format lists. RepId is both
// required and read-only. Rows sort by date and custodian account before symbol, with the purchase
// date last to order the lots of one closing date.
constexpr TViewDef kDef{
    .RecType = 27,
    .ViewTypeName = "cQVCustodianRGainsTable",
    .ViewTypeCaption = "Custodian R.Gains",
    .FixedField = "CRG_CloseDate",
    .Sort = "AsOfDate, CustodAcctNum, CustodianId, Symbol, CloseDate, PurchDate",
    .Sets =
        {
            .Required = "RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, CloseDate",
            .ReadOnly = "RepId, TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, TempRecord, ProgCtrlBits, IsFrozen",
            .ViewNonVisible = "AcquisDate, OrigPrice, UnAmortCost, UnAmortGain, DaysHeld, HoldTerm, CBtype, "
                              "CBFullyKnown, ProcsFullyKnwn, RGfullyKnown, RGtaxable, RGcertified, OrigFaceVal, "
                              "EquivQVLot, Washed, WashUnAmortCost, WashAmortCost, CustodTAC, LongShort, SecType, "
                              "ProdCode, CategCode, PFUnAmortCost",
            .Amount = "Proceeds, UnAmortCost, AmortCost, UnAmortGain, AmortGain, WashUnAmortCost, WashAmortCost, "
                      "PFProceeds, PFUnAmortCost, PFAmortCost, PFGain, PFWashCost",
            .Quantity = "CloseQuantity, PFQuantity",
            .Price = "OrigPrice, PurchPrice",
            .UpperCase = "Symbol",
            .Clairvoy = "CustodianId, CustodAcctNum, Symbol, PfAcctNumber, PfCloseTAC",
            .Maskable = "RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, CloseDate, CloseQuantity, Proceeds, "
                        "PurchDate, UnAmortCost, AmortCost, UnAmortGain, AmortGain, HoldTerm, CBtype, CBFullyKnown, "
                        "ProcsFullyKnwn, RGfullyKnown, RGtaxable, RGcertified, LotCostMethod, EquivQVLot, Washed, "
                        "WashUnAmortCost, WashAmortCost, CustodTAC, LongShort, SecType, ProdCode, CategCode, "
                        "TaxCode, PfAcctNumber, PfCloseDate, PfCloseTAC, PFQuantity, PFProceeds, PFOpenDate, "
                        "PFUnAmortCost, PFAmortCost, PFGain, PFWashCost",
            .Sortable = "Sequence, RepId, AsOfDate, CustodianId, CustodAcctNum, Symbol, CloseDate, CloseQuantity, "
                        "Proceeds, AcquisDate, PurchDate, OrigPrice, PurchPrice, UnAmortCost, AmortCost, "
                        "UnAmortGain, AmortGain, DaysHeld, HoldTerm, CBtype, CBFullyKnown, ProcsFullyKnwn, "
                        "RGfullyKnown, RGtaxable, RGcertified, OrigFaceVal, LotCostMethod, EquivQVLot, Washed, "
                        "WashUnAmortCost, WashAmortCost, CustodTAC, LongShort, SecType, ProdCode, CategCode, "
                        "TaxCode, PfAcctNumber, PfCloseDate, PfCloseTAC, PFLot, PFQuantity, PFProceeds, "
                        "PFOpenDate, PFUnAmortCost, PFAmortCost, PFGain, PFWashCost, TempRecord, ProgCtrlBits, "
                        "IsFrozen",
            .CustomDraw = "PfAcctNumber, PfCloseDate, PfCloseTAC, PFLot, PFQuantity, PFProceeds, PFOpenDate, "
                          "PFUnAmortCost, PFAmortCost, PFGain, PFWashCost",
        },
};

// CustodianId alone gets this width. RepId is not singled out in this view and takes the default
// for its data type.
constexpr int kCustodianIdWidth = 60;
constexpr int kFlagWidth = 25;

// Field numbers for the special cases in SetField, found by name under record type 27, which has
// to match kDef.RecType. A column added to Flags gets the narrow flag width without a change to
// SetField.
struct FieldIds {
    int CustodianId = ViewFieldId(27, "CustodianId");
    int PfCloseTAC = ViewFieldId(27, "PfCloseTAC");
    int PFLot = ViewFieldId(27, "PFLot");
    // The custodian's one-letter flag columns.
    ByteSet Flags{ViewFieldId(27, "HoldTerm"), ViewFieldId(27, "CBtype"), ViewFieldId(27, "CBFullyKnown"),
                  ViewFieldId(27, "ProcsFullyKnwn"), ViewFieldId(27, "RGfullyKnown"), ViewFieldId(27, "RGtaxable"),
                  ViewFieldId(27, "RGcertified"), ViewFieldId(27, "LotCostMethod"), ViewFieldId(27, "Washed")};
};

// Built at the first call and then shared by later ones, so the twelve lookups are not repeated
// for each field. The object is const, and callers only read it.
const FieldIds& Ids() {
    static const FieldIds ids;
    return ids;
}

}  // namespace crg
}  // namespace

// Base sets first, then this view's own lists over them. ApplyViewData gets the data derived from
// the same kDef that GetFldOrderAndCaption passes on, so both work from one definition.
void TCRGTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<crg::kDef>());
}

// Passes the definition and the data derived from it together and returns the helper's result
// unchanged.
int TCRGTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, crg::kDef, ViewDataOf<crg::kDef>()); }

// Extends the base setup with this view's widths and lists. The branches exclude one another, so a
// field gets either a special width or a list, not both.
tTableFldInfo* TCRGTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A null from the base is handed straight back to the caller, before DataType is read.
    if (!fi) return fi;
    const crg::FieldIds& id = crg::Ids();
    // Starts from the width for the data type. CustodianId replaces it with 60 and the flag
    // columns with 25; PfCloseTAC and PFLot leave it alone and only gain a list.
    int width = DefaultViewWidth(fi->DataType);
    if (FldNum == id.CustodianId)
        width = crg::kCustodianIdWidth;
    else if (id.Flags.Has(FldNum))
        width = crg::kFlagWidth;
    else if (FldNum == id.PfCloseTAC)
        SetTacPickList(*fi);
    else if (FldNum == id.PFLot)
        SetLotList(*fi);
    // Runs for each field the base accepted, whichever branch was taken, so columns without a
    // special case still get their width.
    ApplyViewWidth(*this, *fi, width);
    return fi;
}

}  // namespace qv
