// The tax-lot work set view (record type 100): the open lots of a position as the lot calculation
// leaves them; read-only but for the closing quantity and price.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace ptl {

// ReadOnly names 29 fields and leaves out CloseQty, ClosePrice and CloseXrate; together these make
// 32, and the numbered entries go on from #33 to #255, with #0 at the front. A column added later
// with id 33 is thus read-only from the start. To make it editable, its number has to come out of
// the list. Order isn't given here and keeps its default.
constexpr TViewDef kDef{
    .RecType = 100,
    .ViewTypeName = "cQVSpPFTaxLotView",
    .ViewTypeCaption = "Tax Lots",
    .FixedField = "PTL_Date",
    .Sort = "Sequence, Date",
    .Sets =
        {
            // Every id beyond the table too, so columns added after the table's own stay read-only.
            .ReadOnly =
                "#0, Sequence, ClientAccountNumber, Date, Symbol, AcctID, TAC, Lot, RemainingQuantity, "
                "RemainingAmount, UnitCost, UnitWash, GainLoss, EstTaxes, HoldPeriod, HoldCategory, "
                "IndexFactor, SplitFactor, TrnSequence, Status, TaxPerShr, OrigAmount, OrigQuantity, "
                "GainLossPerShr, PriceFactor, LocalCostXrate, LocalRemCost, LocalUnitCost, TempRecord, "
                "IsFrozen, #33, #34, #35, #36, #37, #38, #39, #40, #41, #42, #43, #44, #45, #46, #47, #48, "
                "#49, #50, #51, #52, #53, #54, #55, #56, #57, #58, #59, #60, #61, #62, #63, #64, #65, #66, "
                "#67, #68, #69, #70, #71, #72, #73, #74, #75, #76, #77, #78, #79, #80, #81, #82, #83, #84, "
                "#85, #86, #87, #88, #89, #90, #91, #92, #93, #94, #95, #96, #97, #98, #99, #100, #101, #102, "
                "#103, #104, #105, #106, #107, #108, #109, #110, #111, #112, #113, #114, #115, #116, #117, "
                "#118, #119, #120, #121, #122, #123, #124, #125, #126, #127, #128, #129, #130, #131, #132, "
                "#133, #134, #135, #136, #137, #138, #139, #140, #141, #142, #143, #144, #145, #146, #147, "
                "#148, #149, #150, #151, #152, #153, #154, #155, #156, #157, #158, #159, #160, #161, #162, "
                "#163, #164, #165, #166, #167, #168, #169, #170, #171, #172, #173, #174, #175, #176, #177, "
                "#178, #179, #180, #181, #182, #183, #184, #185, #186, #187, #188, #189, #190, #191, #192, "
                "#193, #194, #195, #196, #197, #198, #199, #200, #201, #202, #203, #204, #205, #206, #207, "
                "#208, #209, #210, #211, #212, #213, #214, #215, #216, #217, #218, #219, #220, #221, #222, "
                "#223, #224, #225, #226, #227, #228, #229, #230, #231, #232, #233, #234, #235, #236, #237, "
                "#238, #239, #240, #241, #242, #243, #244, #245, #246, #247, #248, #249, #250, #251, #252, "
                "#253, #254, #255",
            .AlwaysNonVis = "Sequence, TrnSequence, Status, OrigAmount, OrigQuantity, GainLossPerShr, TempRecord, "
                            "IsFrozen",
            .Amount = "RemainingAmount, GainLoss, EstTaxes, OrigAmount, LocalRemCost",
            .Quantity = "RemainingQuantity, CloseQty, OrigQuantity",
            .Price = "UnitCost, ClosePrice, CloseXrate, TaxPerShr, GainLossPerShr, PriceFactor, LocalCostXrate, "
                     "LocalUnitCost",
            .UpperCase = "ClientAccountNumber, Symbol, AcctID, TAC, Lot",
            .Maskable = "",
            .IntegerAsString = "TAC",
            .CustomDraw = "ClientAccountNumber, CloseQty",
        },
    .EmptyViewSet = true,
};

}  // namespace ptl
}  // namespace

// The base's sets are loaded first and the view's data is applied to them afterwards.
void TPTLTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<ptl::kDef>());
}

// Hands over the same definition and prepared data that LoadFieldSets applies, so both calls agree
// on the view.
int TPTLTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, ptl::kDef, ViewDataOf<ptl::kDef>()); }

// This view compares no field ids itself. The base sets up the field, the shared work set rule
// then adjusts it, and the width comes last.
tTableFldInfo* TPTLTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // The calls below take the info by reference, so a null must leave here.
    if (!fi) return fi;
    // Runs for every field of the view; the tab is passed along with the field info.
    ApplyWorkSetRule(*this, *fi);
    // The data type is read after the work set rule has run, so a type changed by that rule would
    // also decide the width. Keep the two calls in this order.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
