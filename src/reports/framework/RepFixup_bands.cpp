// Band layout of the template fixer: the standard regions, the shared placement rules and the
// set-up of each band. Lengths are inches; component coordinates are relative to their band.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep_design.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_styles.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

namespace repfixup_bands {

// Band events take the data module's handlers named after the band kind ("HeaderBand" +
// "BeforePrint" ...).
template <class SetFn>
void SetBandHandlers(TppBand* Band, const std::string& Prefix, SetFn Set) {
    // Set looks each name up in the report's handler table and raises an exception when it is not
    // there, so a new prefix needs all four names in kNotifyHandlers first.
    Set(Band->BeforePrint, Prefix + "BeforePrint");
    Set(Band->AfterPrint, Prefix + "AfterPrint");
    Set(Band->BeforeGenerate, Prefix + "BeforeGenerate");
    Set(Band->AfterGenerate, Prefix + "AfterGenerate");
}

bool StartsWith(const TppComponent* C, std::string_view Prefix) { return C && StartsText(Prefix, C->Name()); }

bool IsGroupHeader(const TppBand* B) { return dynamic_cast<const TppGroupHeaderBand*>(B) != nullptr; }
bool IsGroupFooter(const TppBand* B) { return dynamic_cast<const TppGroupFooterBand*>(B) != nullptr; }
bool IsHeaderOrFooter(const TppBand* B) {
    return dynamic_cast<const TppHeaderBand*>(B) != nullptr || dynamic_cast<const TppFooterBand*>(B) != nullptr;
}

// The first region of the band whose name starts with the prefix.
TppRegion* FindBandRegion(const TppBand* Band, std::string_view Prefix) {
    // The prefix match lets rgn_groupid find a numbered region such as rgn_groupid0. When several
    // regions match, the band's object order decides.
    if (!Band) return nullptr;
    for (TppComponent* c : Band->Objects())
        if (auto* r = dynamic_cast<TppRegion*>(c); r && StartsText(Prefix, r->Name())) return r;
    return nullptr;
}

// Compares the whole name, which numbered regions need: as a prefix, rgn_groupsts1 would also
// match rgn_groupsts10. An object of that name that is not a region gives null.
TppRegion* FindBandRegionExact(const TppBand* Band, std::string_view Name) {
    if (!Band) return nullptr;
    return dynamic_cast<TppRegion*>(Band->FindObject(Name));
}

template <class T>
T* FindInBand(const TppBand* Band, std::string_view Name) {
    return Band ? dynamic_cast<T*>(Band->FindObject(Name)) : nullptr;
}

// Left and right lines are passed over, so the side borders made by SetRegionSideBorders are not
// taken for the region's own rule.
TppLine* FirstTopOrBottomLine(const TppRegion* Rgn) {
    for (TppComponent* c : Rgn->Objects())
        if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) return l;
    return nullptr;
}

// Changes the pen style and leaves visibility alone. It is not called for group headers, because
// SetUpBoxingLines recognises a boxed group by the solid pen of its header shape.
void ClearPens(const TppBand* Band) {
    for (TppComponent* c : Band->Objects()) {
        if (auto* r = dynamic_cast<TppRegion*>(c)) r->Pen.Style = psClear;
        else if (auto* s = dynamic_cast<TppShape*>(c)) s->Pen.Style = psClear;
        else if (auto* l = dynamic_cast<TppLine*>(c)) l->Pen.Style = psClear;
    }
}

// Callers cast a component that passes this test straight to TppCustomText, so a kind added here
// has to derive from it.
bool IsFieldText(const TppComponent* C) {
    return dynamic_cast<const TppVariable*>(C) != nullptr || dynamic_cast<const TppDBText*>(C) != nullptr;
}

bool IsNumberType(TFieldType T) { return T == TFieldType::ftFloat || IsMoneyFieldType(T); }

TppTextAlignment ToTextAlignment(TRptAlignment A) {
    switch (A) {
        case TRptAlignment::taRightJustify: return taRightJustified;
        case TRptAlignment::taCenter: return taCentered;
        case TRptAlignment::taFullJustify: return taFullJustified;
        default: return taLeftJustified;
    }
}

// The field's display format as the catalogue builds it: numbers by their decimals, other types kept.
void RebuildDisplayFormat(TRptFldObj& Fld) {
    if (!IsNumberType(Fld.FieldType)) return;
    Fld.Format = RptFldNumberFormat(Fld);
}

// Spacing values the template stores as text; 0 when unreadable.
float SpacingValue(const std::string& Text) { return static_cast<float>(StrToFloatDef(Trim(Text), 0)); }

// Memos are tested apart from the other text kinds; a component that is neither, such as a shape,
// counts as left justified.
TppTextAlignment AlignmentOf(const TppComponent* C) {
    if (auto* t = dynamic_cast<const TppCustomText*>(C)) return t->TextAlignment;
    if (auto* m = dynamic_cast<const TppMemo*>(C)) return m->TextAlignment;
    return taLeftJustified;
}

// Turns a ratio of heights into a number of text lines: 1.4 gives 1, 1.6 gives 2, and 0.3 still
// gives 1, so callers can count on at least one line.
int RoundedAtLeast1(float V) { return std::max(1, static_cast<int>(std::lround(V))); }

// The three flags say whether the region shows on the first, the last and the other pages. With 1,
// 0, 0 a region shows on the first page alone.
struct BuiltInHF {
    const char* Name;
    std::uint8_t First, Last, Other;
};
// Header names before footer names: a name is looked up in that order.
constexpr std::array<BuiltInHF, 8> kBuiltInHF{{{"rgn_pagehdra", 1, 0, 0},
                                               {"rgn_pagehdrb", 1, 1, 1},
                                               {"rgn_pagehdrc", 1, 1, 1},
                                               {"rgn_pagehdrd", 1, 0, 0},
                                               {"rgn_pagehdre", 1, 1, 1},
                                               {"rgn_pagefootera", 1, 1, 1},
                                               {"rgn_pagefooterb", 1, 1, 1},
                                               {"rgn_pagefooterc", 1, 1, 1}}};

// TagRecord owns the record and TagObject is a plain pointer to the same object. The pointer has
// to be taken before the move, which leaves obj empty. A record held by the component before is
// replaced.
void LinkPageHFRec(TppComponent& C, const TPageHFRec& Rec) {
    auto obj = std::make_unique<TPageHFRecObj>();
    obj->Rec = Rec;
    C.TagObject = obj.get();
    C.TagRecord = std::move(obj);
}

struct StdRegion {
    const char* Region;
    const char* Shape;  // "" none
    const char* Line;   // "" none
};

}  // namespace repfixup_bands

namespace fixbands = repfixup_bands;

// Rec is initialised on a match and otherwise left untouched, so a caller has to test the result
// before using it. The region name comes back in the table's spelling.
bool TRepFixup::GetBuiltInPageHFRec(std::string_view RegionName, TPageHFRec& Rec) {
    for (const fixbands::BuiltInHF& d : fixbands::kBuiltInHF)
        if (SameText(d.Name, RegionName)) {
            InitPageHFRec(Rec);
            Rec.HFRegionName = d.Name;
            Rec.FirstPageVis = d.First;
            Rec.LastPageVis = d.Last;
            Rec.OtherPageVis = d.Other;
            return true;
        }
    return false;
}

// ---- standard regions, shapes and lines

void TRepFixup::SetUpRegionsShapesAndLinesForBand(TppBand* Band, int) {
    if (!Band) return;
    if (cDebugLevel > 0) DebugTrace("  SetUpRegionsShapesAndLinesForBand " + Band->Name());
    // Passed by reference through SetRegion, which adds the height of each region it places, so
    // the lists below also give the order from top to bottom.
    float top = 0;
    auto run = [&](const std::vector<fixbands::StdRegion>& list, float height, TppLinePosition pos) {
        for (const fixbands::StdRegion& s : list)
            SetRegion(Band, s.Region, s.Shape, s.Line, stRectangle, height, top, pos);
    };
    if (dynamic_cast<TppHeaderBand*>(Band)) {
        // Older templates name the column labels so.
        // Not when the template has both: names are unique, and the newer region is the one kept.
        if (TppComponent* old = ppMainRpt->FindComponent("Rgn_ColLblsMstr");
            dynamic_cast<TppRegion*>(old) && !ppMainRpt->FindComponent("rgn_collbls"))
            old->SetName("rgn_collbls");
        run({{"rgn_topfill", "", ""}}, BorderGap, lpBottom);
        run({{"rgn_pagehdra", "shape_pagehdra", "pagehdrA_line"},
             {"rgn_pagehdrb", "shape_pagehdrb", "pagehdrB_line"},
             {"rgn_pagehdrc", "shape_pagehdrc", "pagehdrC_line"},
             {"rgn_pagehdrd", "shape_pagehdrd", "pagehdrD_line"},
             {"rgn_pagehdre", "shape_pagehdre", "pagehdrE_line"},
             {"rgn_title", "shape_title", "title_line"},
             {"rgn_subtitle", "shape_subtitle", "subtitle_line"},
             {"rgn_usertext1", "shape_usertext1", "usertext1_line"},
             {"rgn_groupid", "shape_groupid", "groupID_line"},
             {"rgn_collbls", "shape_collbls", "collbls_line"}},
            0.25f, lpBottom);
    } else if (dynamic_cast<TppFooterBand*>(Band)) {
        // The buffer region comes first and does not stretch. It keeps a blank strip of 0.1 above
        // the page footer texts.
        if (TppRegion* buf = SetRegion(Band, "rgn_footerbuffer", "BuffShape", "", stRectangle, 0.1f, top, lpBottom)) {
            buf->Stretch = false;
            buf->Visible = true;
        }
        run({{"rgn_pagefootera", "shape_pageftra", "pageftrA_line"},
             {"rgn_pagefooterb", "shape_pageftrb", "pageftrB_line"},
             {"rgn_pagefooterc", "shape_pageftrc", "pageftrC_line"}},
            0.25f, lpBottom);
        if (TppRegion* brand = SetRegion(Band, "rgn_QVnetfooter", "", "", stRectangle, 0.25f, top, lpBottom)) {
            brand->Stretch = false;
            brand->Visible = true;
            // The memo is added when neither the region nor the rest of the report has one of that
            // name. Repeating the step therefore adds no second memo and keeps the name unique.
            if (!brand->FindObject("mmo_quorvel") && !ppMainRpt->FindComponent("mmo_quorvel")) {
                auto* memo = ppMainRpt->Add<TppMemo>(Band, brand);
                SetBrandFooterMemo(memo, true);
            }
        }
    } else if (dynamic_cast<TppSummaryBand*>(Band)) {
        // The line of the grand totals goes on top of its region, while the other regions of this
        // band have theirs at the bottom.
        SetRegion(Band, "rgn_grandtots", "shape_grandtots", "grandtots_line", stRectangle, 0.25f, top, lpTop);
        if (TppRegion* after =
                SetRegion(Band, "rgn_aftergt", "shape_aftergt", "aftergt_line", stRectangle, 0.25f, top, lpBottom))
            after->Visible = false;
        top += 0.001f;
        SetRegion(Band, "rgn_usertext2", "shape_usertext2", "usertext2_line", stRectangle, 0.25f, top, lpBottom);
    } else if (dynamic_cast<TppDetailBand*>(Band)) {
        SetRegion(Band, "rgn_data", "shape_data", "detail_line", stRectangle, 0.25f, top, lpBottom);
    } else if (dynamic_cast<TppPageStyle*>(Band)) {
        const float ph = ppMainRpt->PrinterSetup.PrintableHeight();
        const float hh = ppMainRpt->HeaderBand() ? ppMainRpt->HeaderBand()->Height : 0;
        const float fh = ppMainRpt->FooterBand() ? ppMainRpt->FooterBand()->Height : 0;
        Band->PrintHeight = phStatic;
        Band->Height = ph;
        struct Border {
            fixbands::StdRegion names;
            float top, height;
        };
        // With a page height of 10.5, a header of 1.5 and a footer of 0.5, the body border starts
        // at 1.5 and is 10.5 - 1.5 - 0.5 = 8.5 high, and the footer border starts at 10 and is 0.5
        // - 0.03 = 0.47 high. SetUpPageStyle places these regions again later.
        const Border borders[] = {
            {{"Rgn_AllPageBorder", "shape_AllPageBorder", "AllPageBorder_line"}, 0, ph},
            {{"Rgn_AllHeaderBorder", "shape_AllHeaderBorder", "AllHeaderBorder_line"}, 0, hh - BorderGap / 2},
            {{"Rgn_AllBodyBorder", "shape_AllBodyBorder", "AllBodyBorder_line"}, hh, ph - hh - fh},
            {{"Rgn_AllFooterBorder", "shape_AllFooterBorder", "AllFooterBorder_line"}, ph - fh, fh - BorderGap / 2},
        };
        for (const Border& b : borders) {
            // SetRegion advances the top it is given, so it gets a throwaway copy here: the
            // borders overlap one another and are not stacked.
            float t = b.top;
            SetRegion(Band, b.names.Region, b.names.Shape, b.names.Line, stRectangle, b.height, t, lpBottom);
        }
    }
}

// A region already in the band keeps its height and is moved to Top; Height applies to a region
// created here. Top then grows by the real height: at Top 0.06 a region 0.4 high makes the next
// one start at 0.46, even when Height says 0.25. A null result leaves Top alone, so no gap opens
// for a region that was not placed.
TppRegion* TRepFixup::SetRegion(TppBand* Band, const std::string& RegionName, const std::string& ShapeName,
                                const std::string& LineName, TppShapeType ShapeType, float Height, float& Top,
                                TppLinePosition LinePos) {
    if (!Band) return nullptr;
    if (cDebugLevel > 0) DebugTrace("  SetRegion " + RegionName);
    TppRegion* rgn = fixbands::FindBandRegion(Band, RegionName);
    if (!rgn) {
        // Names are unique in a report: a region of that name in another band (column labels in the
        // first group's header) stays where it is.
        if (ppMainRpt->FindComponent(RegionName)) return nullptr;
        rgn = ppMainRpt->Add<TppRegion>(Band);
        rgn->SetName(RegionName);
        rgn->Top = Top;
        rgn->ParentWidth = false;
        SetRegionHorizontalPlacement(rgn);
        rgn->Height = Height;
    }
    rgn->Top = Top;
    // The wanted form is set after SetStandardShape, because in method 2 that call leaves a round
    // rectangle.
    if (!ShapeName.empty())
        if (TppShape* shape = SetStandardShape(rgn, ShapeName)) shape->Shape = ShapeType;
    // MakeRegionTransparent follows the shape and line set-up, so the white fill that method 2
    // gives the shape is turned clear again.
    if (!LineName.empty()) SetStandardLine(rgn, LineName, LinePos);
    MakeRegionTransparent(rgn);
    Top += rgn->Height;
    // The page borders start hidden, whatever the template says.
    if (StartsText("Rgn_All", RegionName)) rgn->Visible = false;
    return rgn;
}

// ---- the shared placement rules

void TRepFixup::SetRegionHorizontalPlacement(TppRegion* Rgn) {
    // The tests run from the most specific to the most general, so their order decides for a
    // region that meets several. User text is recognised by name in whatever band it stands, and
    // column labels in the header band are kept out of the header rule because they have to line
    // up with the detail columns.
    if (!Rgn) return;
    Rgn->ParentWidth = false;
    const TppBand* band = Rgn->Band();
    const bool isLabels = Rgn == ColLblRgn || fixbands::StartsWith(Rgn, "rgn_collbls");
    // User text is set in by a further half inset on both sides: the left edge moves right by s /
    // 2 and the width loses s.
    if (fixbands::StartsWith(Rgn, "rgn_usertext")) {
        Rgn->Left = ShapeInset / 2 + HdrFooterLeft;
        Rgn->Width = HdrFooterPrintableWidth - ShapeInset;
    } else if (fixbands::IsHeaderOrFooter(band) && !isLabels) {
        Rgn->Left = HdrFooterLeft;
        Rgn->Width = HdrFooterPrintableWidth;
    } else if (DetailRegion && DetailRegion != Rgn &&
               (isLabels || Rgn == GrTotRgn || fixbands::StartsWith(Rgn, "rgn_grandtots") ||
                fixbands::IsGroupHeader(band) || fixbands::IsGroupFooter(band))) {
        // These regions copy the detail region, so that labels, group headers and totals share its
        // edges. Before SetUpDetailBand has set DetailRegion they fall through to the default
        // below, and later steps place them again.
        Rgn->Left = DetailRegion->Left;
        Rgn->Width = DetailRegion->Width;
    } else {
        // The width puts back what was taken off for text and boxing. With printable width W,
        // inset s and boxing adjustment b it is 2b + (W - 2s - 0.1 - 2b) + 0.1 = W - 2s, the same
        // whether or not a group is boxed.
        Rgn->Left = ShapeInset;
        Rgn->Width = 2 * BoxingAdj + DetailPrintableWidth + 0.1f;
    }
}

// Names are tested before bands, so a title or page region keeps its own spacing wherever it
// stands. Rgn must not be null here; SetRegionBottomOffset makes that check for its callers.
float TRepFixup::GetRegionBottomOffset(TppRegion* Rgn) {
    const TppBand* band = Rgn->Band();
    if (fixbands::StartsWith(Rgn, "rgn_page")) {
        const TPageHFRec* rec = GetRegionPageHFRec(Rgn);
        const float after = rec ? rec->SpaceAfter : 0;
        // A SpaceAfter of 0.1 gives 0.1 in the page footer and 0.13 elsewhere. A region without a
        // record counts as 0.
        return dynamic_cast<const TppFooterBand*>(band) ? after : after + 0.03f;
    }
    if (fixbands::StartsWith(Rgn, "rgn_title")) return fixbands::SpacingValue(RptDM->GetTitleSpaceAfterStr()) + 0.03f;
    if (fixbands::StartsWith(Rgn, "rgn_subtitle"))
        return fixbands::SpacingValue(RptDM->GetSubTitleSpaceAfterStr()) + 0.03f;
    // A hidden user text does not use the user's spacing and goes on to the tests below, so
    // callers set Visible before they ask for the offset.
    if (Rgn->Visible && fixbands::StartsWith(Rgn, "rgn_usertext1"))
        return fixbands::SpacingValue(RptDM->GetHeaderUserTextSpaceAfterStr()) + 0.03f;
    if (fixbands::IsGroupHeader(band) || fixbands::StartsWith(Rgn, "rgn_collbls") ||
        fixbands::StartsWith(Rgn, "rgn_groupidmstr"))
        return RptDM->GetHeaderLabelSpacing() + 0.0075f;
    // The space after a group footer is carried by the band itself, see
    // SetGroupFooterBandProperties; an offset here would add to it.
    if (fixbands::IsGroupFooter(band)) return 0;
    if (dynamic_cast<const TppSummaryBand*>(band)) return 0.05f;
    if (fixbands::StartsWith(Rgn, "rgn_topfill")) return 0;
    return 0.03f;
}

void TRepFixup::SetRegionBottomOffset(TppRegion* Rgn) {
    if (Rgn) Rgn->BottomOffset = GetRegionBottomOffset(Rgn);
}

// Regions keep the order of their current tops and are then set one below the other. From 0,
// regions of 0.3 and 0.25 with offsets of 0.03 get tops 0 and 0.33 and end at 0.61. The order is
// read once at the start, so moving a region inside the loop does not reorder the rest.
void TRepFixup::StackBandRegions(TppBand* Band, float StartTop) {
    if (!Band) return;
    const std::vector<TppRegion*> regions = GetBandRegionsSortedByTop(Band);
    float t = StartTop;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        TppRegion* r = regions[i];
        r->Top = t;
        r->KeepTogether = true;
        SetRegionHorizontalPlacement(r);
        SetRegionBottomOffset(r);
        // The region above the column labels gets an extra 2 * BorderGap = 0.12 below it. The
        // labels are recognised by pointer or by name, so this also works before ColLblRgn is set.
        const bool labelsNext = i + 1 < regions.size() && (regions[i + 1] == ColLblRgn ||
                                                         fixbands::StartsWith(regions[i + 1], "rgn_collbls"));
        if (labelsNext)
            r->BottomOffset += 2 * BorderGap;
        // The region's own layout comes before its height is added to t, so the next region starts
        // below the height it really has. The footer buffer is left out to keep its set height.
        if (!fixbands::StartsWith(r, "rgn_footerbuffer")) LayoutHeaderFooterRegion(r, RptDM, false, FixupMethod);
        t += r->Height + r->BottomOffset;
    }
    // A dynamic band gets no height here. Callers that need the total as the band's height set
    // phStatic before stacking.
    if (Band->PrintHeight == phStatic) Band->Height = t;
}

void TRepFixup::MakeRegionTransparent(TppRegion* Rgn) {
    if (!Rgn) return;
    Rgn->Transparent = true;
    Rgn->Brush.Style = bsClear;
    // The region goes to the back first and its shape after it, which puts the shape behind the
    // region and the texts in front of both.
    Rgn->SendToBack();
    if (auto* shape = GetRegionShape(Rgn)) {
        shape->SendToBack();
        // A white fill is made clear and another colour solid, so shading chosen for a region
        // stays while a plain box hides nothing behind it.
        shape->Brush.Style = shape->Brush.Color == kWhite ? bsClear : bsSolid;
    }
}

bool TRepFixup::RegionHasContent(TppRegion* Rgn) { return Rgn && RegionHasVisibleContent(Rgn); }

// Looks in the region first, then in the whole report, and creates the line when neither has it. A
// line found elsewhere is moved into this region, since a second one of the same name is not
// possible. Position and parent settings are renewed in all three cases; a null result means the
// name is taken by another kind of component.
TppLine* TRepFixup::SetStandardLine(TppRegion* Rgn, const std::string& LineName, TppLinePosition LinePos) {
    if (!Rgn) return nullptr;
    auto* line = dynamic_cast<TppLine*>(Rgn->FindObject(LineName));
    if (!line) {
        TppComponent* other = ppMainRpt->FindComponent(LineName);
        line = dynamic_cast<TppLine*>(other);
        if (other && !line) return nullptr;  // the name belongs to something else
        if (!line) {
            line = ppMainRpt->Add<TppLine>(Rgn->Band(), Rgn);
            line->SetName(LineName);
            line->Visible = false;
            line->Pen.Style = psSolid;
        } else {
            line->SetRegion(Rgn);
        }
    }
    line->Top = Rgn->Top;
    line->Left = Rgn->Left;
    line->ParentWidth = true;
    line->ParentHeight = true;
    line->StretchWithParent = true;
    line->Position = LinePos;
    line->Style = lsSingle;
    line->Brush.Style = bsClear;
    line->BringToFront();
    // Method 2 hides a line that was there before as well, so a caller that wants it shown has to
    // set Visible after this call, as SetRegionSideBorders does.
    if (IsMethod2()) {
        line->Visible = false;
        line->Pen.Style = psSolid;
    }
    return line;
}

// Uses the same look-up as SetStandardLine: the region, then the report, then a new shape. Outside
// method 2 an existing shape keeps its pen, fill, form and visibility. Method 2 resets all four,
// and callers then change what they need otherwise.
TppShape* TRepFixup::SetStandardShape(TppRegion* Rgn, const std::string& ShapeName) {
    if (!Rgn) return nullptr;
    auto* shape = dynamic_cast<TppShape*>(Rgn->FindObject(ShapeName));
    if (!shape) {
        TppComponent* other = ppMainRpt->FindComponent(ShapeName);
        shape = dynamic_cast<TppShape*>(other);
        if (other && !shape) return nullptr;
        if (!shape) {
            shape = ppMainRpt->Add<TppShape>(Rgn->Band(), Rgn);
            shape->SetName(ShapeName);
        } else {
            shape->SetRegion(Rgn);
        }
    }
    shape->SendToBack();
    shape->ParentWidth = true;
    shape->ParentHeight = true;
    if (IsMethod2()) {
        shape->Visible = true;
        shape->Pen = TPen{psSolid, 0, 1};
        shape->Brush = TBrush{bsSolid, kWhite};
        shape->Shape = stRoundRect;
    }
    return shape;
}

// ---- page style and page borders

void TRepFixup::SetUpPageStyle() {
    static constexpr std::array<const char*, 4> kBorders{"Rgn_AllPageBorder", "Rgn_AllHeaderBorder",
                                                         "Rgn_AllBodyBorder", "Rgn_AllFooterBorder"};
    // Method 2 drops the template's page borders: the module is told to hide all four, and the
    // kinds go back to their starting values before the regions are read below.
    if (IsMethod2()) {
        Shape_PageStyleAll = 1;
        Shape_PageStyleHeader = Shape_PageStyleBody = Shape_PageStyleFooter = 0;
        for (const char* name : kBorders) RptDM->SetAnyBorderVisibility(name, false);
    }
    TppPageStyle* ps = ppMainRpt->PageStyle();
    if (!ps) return;
    const float pw = ppMainRpt->PrinterSetup.PrintableWidth();
    const float ph = ppMainRpt->PrinterSetup.PrintableHeight();
    ps->PrintPosition = -0.1f;
    ps->PrintHeight = phStatic;
    ps->Height = ph;
    SetDMHandler(ps->BeforePrint, "PageStyleBeforePrint");
    // The print handlers also serve the generate events, since the handler table has no generate
    // handlers for the page style.
    SetDMHandler(ps->BeforeGenerate, "PageStyleBeforePrint");
    SetDMHandler(ps->AfterPrint, "PageStyleAfterPrint");
    SetDMHandler(ps->AfterGenerate, "PageStyleAfterPrint");
    const std::vector<TppRegion*> regions = GetBandRegionsSortedByTop(ps);
    if (IsMethod2or3()) {
        ps->BottomOffset = 0;
        for (TppRegion* r : regions) r->Pen.Style = psClear;
    }
    const float hh = ppMainRpt->HeaderBand() ? ppMainRpt->HeaderBand()->Height : 0;
    const TppFooterBand* fb = ppMainRpt->FooterBand();
    const float fh = fb ? fb->Height : 0;
    // The footer band's offset was set by SetUpFooterBand, which runs before this step. With a
    // page height of 10.5, a footer of 0.5 and an offset of 0.12, the footer border below starts
    // at 10.5 - 0.62 = 9.88.
    const float fOffset = fb ? fb->BottomOffset : 0;
    TppRegion* pageBorder = nullptr;
    for (TppRegion* r : regions) {
        r->ParentWidth = false;
        r->Transparent = true;
        r->ParentHeight = false;
        r->Left = 0;
        r->Width = pw;
        r->BringToFront();
        if (r->Height > ps->Height) r->Height = ps->Height - 2 * BorderGap;
        SetRegionBottomOffset(r);
        // A visible region's box decides its border kind; a region not shown keeps the kind it had.
        int kind = -1;
        if (TppShape* shape = GetRegionShape(r); shape && r->Visible) {
            // The kinds are 1 for a rectangle, 2 for a round rectangle and 0 for another form.
            // With 0 the region and its shape are hidden; with -1, for a region that is hidden or
            // has no shape, setKind leaves the stored kind alone.
            kind = shape->Shape == stRectangle ? 1 : shape->Shape == stRoundRect ? 2 : 0;
            if (kind == 0) {
                r->Visible = false;
                shape->Visible = false;
            } else {
                shape->ParentWidth = true;
                shape->ParentHeight = true;
                shape->Visible = true;
            }
        }
        auto setKind = [&](std::uint8_t& field) {
            if (kind >= 0) field = static_cast<std::uint8_t>(kind);
        };
        if (SameText(r->Name(), "Rgn_AllPageBorder")) {
            r->Top = 0;
            r->Height = ph - 0.03f;
            setKind(Shape_PageStyleAll);
            pageBorder = r;
        } else if (SameText(r->Name(), "Rgn_AllHeaderBorder")) {
            r->Height = 0.02f;
            r->Top = BorderGap;
            setKind(Shape_PageStyleHeader);
        } else if (SameText(r->Name(), "Rgn_AllBodyBorder")) {
            r->Top = hh;
            r->Height = 0.02f;
            setKind(Shape_PageStyleBody);
        } else if (SameText(r->Name(), "Rgn_AllFooterBorder")) {
            r->Top = ph - (fh + fOffset);
            r->Height = 0.02f;
            setKind(Shape_PageStyleFooter);
        }
    }
    // The header, body and footer borders are set in by half an inset on both sides, so they stand
    // inside the page border. This needs a second pass because the page border may come after them
    // in the sorted list.
    const float borderWidth = pageBorder ? pageBorder->Width : pw;
    for (TppRegion* r : regions)
        if (SameText(r->Name(), "Rgn_AllHeaderBorder") || SameText(r->Name(), "Rgn_AllBodyBorder") ||
            SameText(r->Name(), "Rgn_AllFooterBorder")) {
            r->Left = ShapeInset / 2;
            r->Width = borderWidth - ShapeInset;
        }
    // The loop above brought each region to the front in turn, so the page border, which encloses
    // the others, has to be sent back behind them.
    if (pageBorder) pageBorder->SendToBack();
}

// ---- header band

void TRepFixup::SetPageHFRecsOfBand(TppBand* Band) {
    // Writes a fresh record over what a built-in region held before, so user changes to its page
    // header or footer settings are lost. Its callers therefore run it in methods 2 and 3 only.
    // Regions whose names are not in the table are left as they are.
    if (!Band) return;
    for (TppComponent* c : Band->Objects()) {
        auto* r = dynamic_cast<TppRegion*>(c);
        TPageHFRec rec;
        if (!r || !GetBuiltInPageHFRec(r->Name(), rec)) continue;
        rec.HFRegionName = r->Name();
        fixbands::LinkPageHFRec(*r, rec);
    }
}

void TRepFixup::SetUpHeaderBand() {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    TppHeaderBand* hb = ppMainRpt->HeaderBand();
    if (!hb) return;
    hb->PrintHeight = phDynamic;
    fixbands::SetBandHandlers(hb, "HeaderBand", dmHandler);
    if (IsMethod2or3()) {
        hb->BottomOffset = 0.01f;
        fixbands::ClearPens(hb);
        SetPageHFRecsOfBand(hb);
    }
    for (TppRegion* r : GetBandRegionsSortedByTop(hb)) {
        MakeRegionTransparent(r);
        // Visibility is settled before the offset, because the offset of the first user text
        // depends on it. The top fill has no content of its own and is kept visible for the gap it
        // makes.
        r->Visible = RegionHasContent(r) || fixbands::StartsWith(r, "rgn_topfill");
        SetRegionBottomOffset(r);
        if (fixbands::StartsWith(r, "rgn_collbls")) SetDMHandler(r->OnPrint, "HFRegionOnPrint");
        if (fixbands::StartsWith(r, "rgn_usertext")) SetUpTextRegion(r, 0.05f);
    }
    // Stacking comes last, as the text set-up above may change the height of a region.
    StackBandRegions(hb, 0);
}

// ---- column labels

void TRepFixup::SetUpColumnLabels() {
    TppBand* band = nullptr;
    TppRegion* rgn = RptDM->GetRegionInReportOrBand("rgn_collbls", band);
    if (!rgn) return;
    // Set before the placement below, because the shared placement rules recognise the label
    // region by this pointer as well as by name.
    ColLblRgn = rgn;
    rgn->Stretch = false;
    rgn->StretchWithParent = false;
    rgn->KeepTogether = true;
    MakeRegionTransparent(rgn);
    TppBand* target = ppMainRpt->HeaderBand();
    // The labels go to the first group's header when the module asks for it and there is a group;
    // otherwise they go to the page header.
    if (RptDM->GetColumnLabelsregionPosition() == ColumnLabRegionPosType::clPrimeGroupHeader &&
        ppMainRpt->GroupCount() > 0)
        target = ppMainRpt->Groups(0)->HeaderBand();
    if (target) {
        // Finds the lowest edge of the other regions of the target band, so the labels are sorted
        // last when that band is stacked. Regions ending at 0.3 and 0.55 put the labels at 0.55.
        float bottom = 0;
        for (TppComponent* c : target->Objects())
            if (auto* r = dynamic_cast<TppRegion*>(c); r && r != rgn) bottom = std::max(bottom, r->Top + r->Height);
        rgn->Top = bottom;
        if (rgn->Band() != target) rgn->SetBand(target);
    }
    SetUpLabelRegion(rgn);
}

// The steps build on one another: the region gets its width, the labels get their column positions
// and fitted heights, and the vertical layout then works from those heights. It is run again once
// the detail columns have been placed, so it has to give a sound result from labels that were laid
// out before.
void TRepFixup::SetUpLabelRegion(TppRegion* LblRgn) {
    if (!LblRgn) return;
    LblRgn->BottomOffset = 0;
    SetRegionBottomOffset(LblRgn);
    LblRgn->Stretch = false;
    SetRegionHorizontalPlacement(LblRgn);
    AlignLabelAndDetailColumns(LblRgn);
    LayoutLabelsVertically(LblRgn, 0);
    // A hidden label region keeps a small height, so that it does not collapse to nothing.
    if (!LblRgn->Visible && LblRgn->Height < 0.03f) LblRgn->Height = 0.03f;
}

// Pairs each label with the detail component its name points to, gives it that column's position
// and width, and widens the column when the label does not fit. Both regions may be changed.
// Labels without a detail component are left alone.
void TRepFixup::AlignLabelAndDetailColumns(TppRegion* LblRgn) {
    TppDetailBand* db = ppMainRpt ? ppMainRpt->DetailBand() : nullptr;
    TppRegion* data = fixbands::FindBandRegion(db, "rgn_data");
    if (!LblRgn || !data) return;
    struct Pair {
        TppCustomText* label;
        TppComponent* detail;
    };
    std::vector<Pair> pairs;
    for (TppComponent* c : GetRegionComponentsSortedByLeft(LblRgn)) {
        auto* label = dynamic_cast<TppCustomText*>(c);
        const int at = label ? PosText("lb_", label->Name()) : 0;
        if (at == 0) continue;
        // PosText counts from 1 and gives 0 when the text is not found, so at + 2 is the
        // zero-based index just after lb_. For lb_rf_Price, at is 1 and substr(3) gives rf_Price.
        TppComponent* detail = db->FindObject(label->Name().substr(static_cast<std::size_t>(at) + 2));
        if (detail) pairs.push_back({label, detail});
    }
    for (const Pair& p : pairs) {
        p.label->Left = p.detail->Left;
        // A column narrower than 0.02 gives no useful width to wrap a label in, so the label is
        // fitted to 0.2 instead.
        p.label->Width = p.detail->Width < 0.02f ? 0.2f : p.detail->Width;
        const float w = FitLabelText(p.label, 0, LblRgn);
        // A hidden column is not widened, since that would push visible columns aside for a label
        // nobody sees.
        if (w > p.label->Width && p.detail->Visible) {
            p.label->Width = w;
            // A column at 2.0 and 0.6 wide whose label needs 0.8 becomes 0.8 wide, and the visible
            // texts starting right of 2.0 move by 0.2. A later pair reads the Left its detail has
            // after that move.
            const float d = w - p.detail->Width;
            if (d > 0) {
                // The wider column pushes the columns right of it over by as much.
                const float oldLeft = p.detail->Left;
                p.detail->Width = w;
                for (TppComponent* c : data->Objects())
                    if (c != p.detail && c->Visible && dynamic_cast<TppCustomText*>(c) && c->Left > oldLeft)
                        c->Left += d;
            }
        }
    }
    if (!IsMethod2or3()) return;
    for (const Pair& p : pairs) {
        const TppTextAlignment a = fixbands::AlignmentOf(p.detail);
        p.label->TextAlignment = a;
        // For a detail at 2.0 and 0.8 wide with a label of 0.5, the spare width is 0.3: a
        // right-justified label goes to 2.3, a centred one to 2.15 and a left-justified one stays
        // at 2.0. A negative spare still lets the right edges meet, while centring stops at the
        // column's left edge.
        const float spare = p.detail->Width - p.label->Width;
        if (a == taRightJustified) p.label->Left = p.detail->Left + spare;
        else if (a == taCentered) p.label->Left = p.detail->Left + std::max(0.0f, spare / 2);
        else p.label->Left = p.detail->Left;
        p.label->Visible = p.detail->Visible;
    }
}

// A standard exception from sizing is traced at debug level and answered with false, so one label
// that cannot be measured does not stop the layout of the report.
bool TRepFixup::AutoSizeLabel(TppCustomText* LblObj, std::string_view TracePrefix) {
    auto attempt = [&] {
        if (LabelAutoSizer) LabelAutoSizer(*LblObj);
        else SetTextAutoSize(*LblObj, true);
    };
    try {
        attempt();
        return true;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0)
            DebugTrace(std::string("  ") + std::string(TracePrefix) + ":LblObj.AutoSize Failed: " + e.what());
    }
    PauseMs(10);
    try {
        attempt();
        return true;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0)
            DebugTrace(std::string("  ") + std::string(TracePrefix) + "-2:LblObj.AutoSize Failed: " + e.what());
    }
    return false;
}

// Measures the label on one line, wraps it at its column's width if it is wider, and then puts the
// entry width back. The caller gets the one-line width and decides whether to widen the column.
// With a line height of 0.15, an entry width of 0.6 and text 1.0 wide that wraps to 0.3, the label
// becomes 0.3 + 2 * 0.1 * 0.15 = 0.33 high and the result is 1.0.
float TRepFixup::FitLabelText(TppCustomText* LblObj, float MinLineHeight, TppRegion* Rgn) {
    const float L = std::max(GetFontTextHeightInches(LblObj->Font), MinLineHeight);
    const float entryWidth = LblObj->Width;
    const float entryHeight = LblObj->Height;
    LblObj->SetAutoSize(false);
    LblObj->WordWrap = false;
    LblObj->Height = L;
    AutoSizeLabel(LblObj, "A");
    const float fitted = LblObj->Width;
    if (fitted > entryWidth) {
        // Too wide for its column: wrap it at the column's width.
        LblObj->SetAutoSize(false);
        LblObj->Width = entryWidth;
        LblObj->WordWrap = true;
        // The second sizing gets no retry. If it throws, the label goes on with the height it has.
        try {
            if (LabelAutoSizer) LabelAutoSizer(*LblObj);
            else SetTextAutoSize(*LblObj, true);
        } catch (const std::exception& e) {
            if (cDebugLevel > 0) DebugTrace(std::string("  B:LblObj.AutoSize Failed: ") + e.what());
        }
    }
    const int n = L > 0 ? fixbands::RoundedAtLeast1(LblObj->Height / L) : 1;
    if (fitted > entryWidth) LblObj->Height = LblObj->Height + static_cast<float>(n) * 0.1f * L;
    LblObj->SetAutoSize(false);
    LblObj->Width = entryWidth;
    if (Rgn) {
        // The region grows to hold the label and does not end up lower than the label was on
        // entry; it is not shrunk here.
        if (Rgn->Height < LblObj->Height) Rgn->Height = LblObj->Height + 0.002f;
        Rgn->Height = std::max(Rgn->Height, entryHeight);
    }
    // A text of several lines that is narrower than its column answers the column's width, so the
    // caller sees no need to widen.
    return (n > 1 && fitted < entryWidth) ? entryWidth : fitted;
}

// Lines the labels up at the bottom of the region, whatever their number of lines. The region is
// sized from the tallest label plus StartOffset, where a negative offset counts as 0. The line
// height is taken from the first label, so the labels are expected to share a font. Without labels
// the region becomes 0.101 high plus the offset.
void TRepFixup::LayoutLabelsVertically(TppRegion* LblRgn, float StartOffset) {
    if (!LblRgn) return;
    const float s = std::max(0.0f, StartOffset);
    LblRgn->Stretch = false;
    std::vector<TppLabel*> labels;
    for (TppComponent* c : LblRgn->Objects())
        if (auto* l = dynamic_cast<TppLabel*>(c)) labels.push_back(l);
    float c = 0.1f;
    for (TppLabel* l : labels) c = std::max(c, l->Height);
    const float L = labels.empty() ? 0.1f : GetFontTextHeightInches(labels.front()->Font);
    const int g = L > 0 ? fixbands::RoundedAtLeast1(c / L) : 1;
    const float M = std::max(c, L * static_cast<float>(g));
    LblRgn->Height = s + M * 1.01f;
    for (TppLabel* l : labels) {
        const int m = L > 0 ? fixbands::RoundedAtLeast1(l->Height / L) : 1;
        float o = 0;
        if (m == g) o = 0;
        else if (m == 1) o = 0.1f * L * static_cast<float>(g + 1) / 2;
        else o = 0.1f * L * static_cast<float>(g - m + 1) / 2;
        // With a line height of 0.15 and labels 0.15 and 0.33 high, g is 2, M is 0.33 and the
        // region is 0.3333 high. The two-line label gets o = 0 and starts 0.032 below the region's
        // top. The one-line label gets o = 0.1 * 0.15 * 3 / 2 = 0.0225 and starts at 0.159, level
        // with the second line.
        l->Top = LblRgn->Top + (LblRgn->Height + M) / 2 - static_cast<float>(m) * L - o;
    }
    for (TppComponent* comp : LblRgn->Objects()) {
        // The box and lines follow the height just set, and go to the back so that they do not
        // cover the labels.
        if (dynamic_cast<TppShape*>(comp) || dynamic_cast<TppLine*>(comp)) {
            comp->Top = LblRgn->Top;
            comp->ParentHeight = true;
            if (dynamic_cast<TppLine*>(comp)) comp->ParentWidth = true;
            comp->SendToBack();
        }
    }
}

// ---- group id region

void TRepFixup::SetUpGroupIdRegion(TppRegion* Rgn) {
    if (!Rgn) return;
    const std::vector<TppComponent*> comps = GetRegionComponentsSortedByLeft(Rgn);
    MakeRegionTransparent(Rgn);
    Rgn->Stretch = false;
    float tallest = 0;
    const TppVariable* firstVar = nullptr;
    for (TppComponent* c : comps)
        if (auto* v = dynamic_cast<TppVariable*>(c)) {
            // The text starts at the same x as the detail columns, so a boxed or shifted detail
            // area takes the group id with it.
            v->Left = DetailLeft;
            v->Width = Rgn->Width - DetailLeft;
            tallest = std::max(tallest, v->Height);
            if (!firstVar) firstVar = v;
        }
    // The region is a tenth higher than the tallest variable. Without a variable it keeps a token
    // height of 0.1.
    Rgn->Height = firstVar ? 1.1f * tallest : 0.1f;
    if (IsMethod2()) Rgn->Pen.Style = psClear;
    float frame = 0;
    for (TppComponent* c : comps)
        if (auto* shape = dynamic_cast<TppShape*>(c); shape && ContainsText(shape->Name(), "shape_groupid")) {
            shape->ParentHeight = true;
            shape->ParentWidth = true;
            if (IsMethod2()) shape->Visible = true;
            // Pen widths count here in units of 1/96 inch, and the frame takes up both edges: a
            // width of 1 adds 2 / 96, about 0.021. A hidden or clear shape adds nothing.
            if (shape->Visible && shape->Pen.Style != psClear) frame = 2.0f * static_cast<float>(shape->Pen.Width) / 96;
            Rgn->Height += frame;
            break;
        }
    // Passing the line its own name renews its position and parent settings; in method 2 it is
    // hidden as well.
    if (TppLine* line = fixbands::FirstTopOrBottomLine(Rgn)) SetStandardLine(Rgn, line->Name(), lpBottom);
    const float L = firstVar ? GetFontTextHeightInches(firstVar->Font) : 0;
    // Centres the text in what is left after a fifth of a line. With a region of 0.24, text of
    // 0.2, a line height of 0.15 and a frame of 0.02, the offset is (0.01 + 0.02) / 2 = 0.015. The
    // inner maximum keeps a tall text from moving above the frame.
    const float offset = (std::max(0.0f, Rgn->Height - tallest - 0.2f * L) + frame) / 2;
    for (TppComponent* c : comps)
        if (dynamic_cast<TppCustomText*>(c)) PlaceTextInRegion(c, offset);
}

// ---- detail band

void TRepFixup::SetUpDetailBand() {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    TppDetailBand* db = ppMainRpt->DetailBand();
    if (!db) return;
    if (IsMethod2or3()) fixbands::ClearPens(db);
    const std::vector<TppRegion*> regions = GetBandRegionsSortedByTop(db);
    // The topmost region of the band is taken as the detail region, whatever its name. From here
    // on the placement rules align labels, group headers and totals with it.
    DetailRegion = regions.empty() ? nullptr : regions.front();
    if (DetailRegion) {
        DetailRegion->Top = 0;
        DetailRegion->Left = ShapeInset;
        DetailRegion->ParentWidth = false;
        DetailRegion->KeepTogether = true;
        MakeRegionTransparent(DetailRegion);
    }
    fixbands::SetBandHandlers(db, "AnyDetailBand", dmHandler);
    db->PrintHeight = phDynamic;
    // The band's events are set even when it has no region; the column work below needs one.
    if (!DetailRegion) return;
    DetailRegion->ParentWidth = false;
    DetailRegion->Width = 2 * BoxingAdj + DetailPrintableWidth + 0.1f;

    int saveOrder = 0;
    // Removing a field frees its components, maybe more than one of this list: that waits for the end.
    std::vector<std::string> obsolete;
    for (TppComponent* c : GetRegionComponentsSortedByLeft(DetailRegion)) {
        auto* text = dynamic_cast<TppCustomText*>(c);
        if (text) text->Transparent = true;
        if (IsMethod2or3()) {
            TRptFieldCustomDataRec rec;
            // Methods 2 and 3 replace the custom data of each component in the region, shapes
            // included, with a blank record that carries the component's name. Method 1 keeps what
            // the template stored.
            InitRptFieldCustomDataRec(rec);
            rec.RepFieldName = c->Name();
            SetFieldCustomDataRec(*c, rec);
        }
        if (!fixbands::IsFieldText(c)) continue;
        const std::string name = c->Name();
        TRptFldObj* fld = GetRptFldObjByName(RptFldsList.get(), name);
        if (!fld) {
            RptDM->QVProgress("Field " + name + " is obsolete and is being removed from report");
            obsolete.push_back(name);
            continue;
        }
        fixbands::RebuildDisplayFormat(*fld);
        // Numbers the kept fields from left to right without gaps, since obsolete ones have left
        // the loop before this line.
        c->SaveOrder = saveOrder++;
        c->Visible = true;
        SetDMHandler(text->OnPrint, "GenericOnPrint");
        // Clears the text event for every kept field; string columns of the database kind get
        // theirs back below.
        text->OnGetText.Clear();
        if (auto* var = dynamic_cast<TppVariable*>(c)) {
            SetDMHandler(var->OnCalc, "GenericCalc");
            // Calculation and reset both follow the pipeline's traversal, so a detail variable is
            // worked out afresh for each record and does not add up. Both are tied to the report's
            // pipeline, which SetUpReportAndPipeline sets before this step.
            var->CalcType = veDataPipelineTraversal;
            var->CalcComponent = ppMainRpt->DataPipeline;
            var->ResetType = veDataPipelineTraversal;
            var->ResetComponent = ppMainRpt->DataPipeline;
            // A type the engine has no kind for prints as text.
            const TppDataType type = FieldTypeNameToPPDataType(FieldTypeName(fld->FieldType));
            var->DataType = type == NoPPDataType() ? dtString : type;
            if (IsMethod2or3()) {
                // Dates and the period range use the user's short date format in place of the
                // catalogue's, and do so in methods 2 and 3, where the template's own format need
                // not be kept.
                const bool isDate = var->DataType == dtDate || var->DataType == dtDateTime;
                var->DisplayFormat =
                    isDate || SameText(name, "rf_PeriodDateRange") ? GetShortDateFormat() : fld->Format;
            }
        } else if (auto* dbt = dynamic_cast<TppDBText*>(c)) {
            dbt->DataField = fld->DBFieldIdStr;
            dbt->DataPipeline = ppMainRpt->DataPipeline;
            // Money columns take the catalogue format in every method and print zeros. Strings go
            // through the text handler, and the remaining types keep the template's format in
            // method 1.
            if (IsMoneyFieldType(fld->FieldType)) {
                dbt->DisplayFormat = fld->Format;
                dbt->BlankWhenZero = false;
            } else if (fld->FieldType == TFieldType::ftString) {
                SetDMHandler(dbt->OnGetText, "OnGenericText");
            } else if (IsMethod2or3()) {
                dbt->DisplayFormat = fld->Format;
            }
        }
    }

    for (const std::string& name : obsolete) RptDM->RemoveDetailField(name);

    // Has to follow the removal, as it collects the region's components anew and must not meet one
    // that has been freed.
    LayoutDetailFields();

    const TRptAlignment just = RptDM->GetDetailRegionJustification();
    if (DataWidth > 0 && (just == TRptAlignment::taCenter || just == TRptAlignment::taRightJustify)) {
        // Shrinks the region to the columns plus their margins and moves it. With a printable
        // width of 7, columns of 4.9 and no boxing, w is 5.0: centred, the region starts at 1.0
        // plus the inset; right-justified, at 2.0. DetailLeft follows, so the steps after this use
        // the moved edge.
        const float w = (BoxingAdj + 0.05f) * 2 + DataWidth;
        DetailRegion->Width = w;
        DetailRegion->Left =
            just == TRptAlignment::taCenter ? (DetailPrintableWidth - w) * 0.5f + ShapeInset : DetailPrintableWidth - w;
        DetailLeft = DetailRegion->Left + BoxingAdj + 0.05f;
        if (DetailPrintableWidth - w > 0.05f) DetailRegion->Width += 0.05f;
    }
    // The columns are set again from the new left edge with gaps of 0.05. Hidden ones take up
    // their width too, as they do in LayoutDetailFields.
    float x = DetailLeft;
    for (TppComponent* c : GetRegionComponentsSortedByLeft(DetailRegion))
        if (dynamic_cast<TppCustomText*>(c)) {
            c->Left = x;
            x += c->Width + 0.05f;
        }
    if (ColLblRgn) {
        ColLblRgn->Left = DetailRegion->Left;
        ColLblRgn->Width = DetailRegion->Width;
        // The labels were aligned before the columns moved, so they are laid out once more against
        // the final positions.
        SetUpLabelRegion(ColLblRgn);
    }
}

// Sets the columns side by side in the order of their left edges and measures what shows.
// DataHeight becomes the tallest single text line and DataWidth the span of the visible columns;
// the region's height, the justification and the group thresholds are built on these two.
void TRepFixup::LayoutDetailFields() {
    if (!DetailRegion) return;
    TppBand* db = DetailRegion->Band();
    DetailRegion->BottomOffset = 0;
    if (db) db->BottomOffset = 0;
    DetailRegion->Pen.Style = psClear;
    DataHeight = 0;
    // c collects the leftmost edge and d the rightmost one of the columns that stay visible. As d
    // starts at 0, a region without a visible column gives a DataWidth of 0, and the caller then
    // does no justification.
    float c = ShapeInset + BoxingAdj + 0.05f;
    float d = 0;
    bool first = true;
    float prevRight = DetailLeft;
    const std::vector<TppComponent*> comps = GetRegionComponentsSortedByLeft(DetailRegion);
    for (TppComponent* comp : comps) {
        if (!fixbands::IsFieldText(comp)) continue;
        TRptFldObj* fld = GetRptFldObjByName(RptFldsList.get(), comp->Name());
        if (!fld) continue;
        auto* text = static_cast<TppCustomText*>(comp);
        // Numbers, dates and other non-text values are kept on one line; string columns may keep
        // the wrapping they have.
        if (fld->FieldType != TFieldType::ftString && fld->FieldType != TFieldType::ftWideString)
            text->WordWrap = false;
        if (IsMethod2or3()) {
            if (fld->Font) AssignStoredFont(text->Font, *fld->Font);
            text->TextAlignment = fixbands::ToTextAlignment(fld->FldJustification);
        }
        text->Top = DetailRegion->Top + 0.45f * DetailSpaceAfter;
        const float lh = GetFontTextHeightInches(text->Font);
        text->Height = std::max(text->Height, lh);
        DataHeight = std::max(DataHeight, lh);
        text->Left = first ? DetailLeft : prevRight + 0.05f;
        const float right = text->Left + text->Width;
        // A hidden field keeps its place, so the columns after it stay where the template put them.
        first = false;
        prevRight = right;
        // A column that ends past the detail area is hidden and not cut. With DetailLeft at 0.1
        // and a printable width of 7 the limit is 7.1, so a column starting at 6.8 and 0.5 wide is
        // not shown. Columns the design places after the grand totals are hidden too. Neither kind
        // counts for DataWidth.
        if (right > DetailLeft + DetailPrintableWidth || (RptDesign && RptDesign->IsAfterGTField(fld->RptFldId))) {
            text->Visible = false;
            continue;
        }
        c = std::min(c, text->Left);
        d = std::max(d, right);
    }
    DataWidth = d > c ? d - c : 0;
    for (TppComponent* comp : comps) {
        if (dynamic_cast<TppShape*>(comp)) comp->ParentHeight = true;
        else if (dynamic_cast<TppLine*>(comp)) {
            comp->ParentHeight = true;
            comp->SendToBack();
        }
    }
    // The region is one text line high plus the user's spacing; texts that need more height do not
    // enlarge it here.
    if (DataHeight > 0) {
        DetailRegion->Height = DataHeight + DetailSpaceAfter;
        if (db) db->PrintHeight = phDynamic;
    }
    // Runs after the region has its final height and puts half of the spacing above the text.
    for (TppComponent* comp : comps)
        if (dynamic_cast<TppCustomText*>(comp)) PlaceTextInRegion(comp, 0.5f * DetailSpaceAfter);
    if (IsMethod2()) {
        SetStandardShape(DetailRegion, "shape_data");
        SetStandardLine(DetailRegion, "detail_line", lpBottom);
    }
}

// ---- text and total regions

void TRepFixup::SetUpTextRegion(TppRegion* Rgn, float VertOffset) {
    // Serves page, summary and group footers and user texts alike. It places the texts, totals and
    // memos, takes the region's height from the tallest of them, and then settles the group
    // description, box and line, which depend on that height. VertOffset is the spacing above and
    // below the text together, so half of it goes on top.
    if (!Rgn) return;
    const float m = VertOffset / 2;
    float h = 0.03f;
    float indent = 0;
    float frame = 0;
    TppBand* band = Rgn->Band();
    auto* footerBand = dynamic_cast<TppGroupFooterBand*>(band);
    TppGroup* group = footerBand ? footerBand->Group() : nullptr;
    const bool inSummary = dynamic_cast<TppSummaryBand*>(band) != nullptr;
    TppDetailBand* db = ppMainRpt->DetailBand();

    SetDMHandler(Rgn->OnPrint, "HFRegionOnPrint");
    SetRegionHorizontalPlacement(Rgn);

    TppComponent* leftmostTotal = nullptr;
    TppVariable* description = nullptr;
    TppShape* shape = nullptr;
    TppLine* line = nullptr;
    const std::vector<TppComponent*> comps = GetRegionComponentsSortedByLeft(Rgn);
    for (TppComponent* c : comps) {
        if (fixbands::IsFieldText(c)) {
            auto* t = static_cast<TppCustomText*>(c);
            const float lh = GetFontTextHeightInches(t->Font);
            t->Height = lh;
            // A text of line height 0.15 with a VertOffset of 0.05 asks for 0.2; the tallest
            // request wins, and 0.03 is the least.
            h = std::max(h, VertOffset + lh);
            t->Top = Rgn->Top + m;
            const std::string base = StripRptFldNameDecorations(t->Name());
            // The bare field name leads from a total to its detail column. Fields without such a
            // column keep their own position and format.
            auto* detail = db ? dynamic_cast<TppCustomText*>(db->FindObject(base)) : nullptr;
            if (detail) {
                auto* var = dynamic_cast<TppVariable*>(t);
                if (var && dynamic_cast<TppVariable*>(detail) && (footerBand || inSummary)) {
                    SetDMHandler(var->OnCalc, "GenericCalc");
                    SetDMHandler(var->OnPrint, "GenericOnPrint");
                    var->DataType = detail->DataType;
                    const TRptFldObj* fld = GetRptFldObjByName(RptFldsList.get(), base);
                    // Where STtype is 250 the total is calculated before the group footer and is
                    // tied to the group; otherwise it is worked out on each traversal, with no
                    // component of its own.
                    const bool beforeFooter = fld && fld->STtype == 250;
                    var->CalcType = beforeFooter ? veGroupBeforeFooter : veTraversal;
                    var->CalcComponent = beforeFooter ? group : nullptr;
                    // A subtotal starts again when its group ends, whereas a grand total runs from
                    // the start of the report to its end.
                    if (footerBand) {
                        var->ResetType = veGroupEnd;
                        var->ResetComponent = group;
                    } else {
                        var->ResetType = veReportStart;
                        var->ResetComponent = ppMainRpt;
                    }
                }
                // Totals copy the geometry, format and visibility of their column, so the detail
                // band has to be laid out before the summary and the groups.
                t->Left = detail->Left;
                t->Width = detail->Width;
                t->TextAlignment = detail->TextAlignment;
                t->DisplayFormat = detail->DisplayFormat;
                t->Visible = detail->Visible;
                if (!leftmostTotal || t->Left < leftmostTotal->Left) leftmostTotal = t;
            }
        } else if (auto* memo = dynamic_cast<TppMemo*>(c)) {
            memo->Top = Rgn->Top + m;
            SetDMHandler(memo->OnPrint, "GenericOnPrint");
            // The first user text takes its spacing and indent from the header settings. The
            // others take the indent from the footer settings and have their line moved to the
            // top, between the report and the text.
            if (fixbands::StartsWith(Rgn, "rgn_usertext1")) {
                memo->Top = Rgn->Top + fixbands::SpacingValue(RptDM->GetHeaderUserTextSpaceBeforeStr());
                indent = fixbands::SpacingValue(RptDM->GetHeaderUserTextIndentMarginStr());
            } else if (fixbands::StartsWith(Rgn, "rgn_usertext")) {
                memo->Top = Rgn->Top;
                indent = fixbands::SpacingValue(RptDM->GetFooterUserTextIndentMarginStr());
                if (TppLine* l = fixbands::FirstTopOrBottomLine(Rgn)) l->Position = lpTop;
            }
            memo->Left = Rgn->Left;
            switch (memo->TextAlignment) {
                // A centred memo spans the whole region and ignores the indent; the variable is
                // cleared so that the line below is not shortened either.
                case taCentered:
                    indent = 0;
                    memo->Width = Rgn->Width;
                    memo->Left = 0;
                    memo->TextAlignment = taCentered;
                    break;
                case taRightJustified: memo->Width = Rgn->Width - indent; break;
                default:
                    // In a region at 0.1 and 7 wide with an indent of 0.5, a left-justified memo
                    // starts at 0.6 and is 6.5 wide. A fully justified one is indented on both
                    // sides and gets 6.0, as long as the indent is under a third of the region,
                    // here 2.31; beyond that it would become too narrow.
                    memo->Left = Rgn->Left + indent;
                    memo->Width = Rgn->Width - indent;
                    if (memo->TextAlignment == taFullJustified && indent < 0.33f * Rgn->Width)
                        memo->Width = Rgn->Width - 2 * indent;
                    break;
            }
            // Sized after the width is final, because the width decides how the text wraps and so
            // how high it gets.
            SizeHeaderFooterMemo(memo);
            h = std::max(h, m + memo->Height);
        }
        if (!description && footerBand && fixbands::StartsWith(c, "gf_description"))
            description = dynamic_cast<TppVariable*>(c);
        if (!shape) shape = dynamic_cast<TppShape*>(c);
        if (!line)
            if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) line = l;
    }

    if (dynamic_cast<TppFooterBand*>(band) || inSummary || footerBand) {
        Rgn->Stretch = false;
        // A hidden region in the page footer, summary or a group footer takes up no height, so it
        // leaves no blank strip.
        if (!Rgn->Visible) h = 0;
    }
    Rgn->Height = h;

    if (description) {
        description->Left = DetailLeft;
        description->Top = Rgn->Top + m;
        // The description runs up to 0.05 before the leftmost total, or across the detail width
        // when no total was matched. The width is held at 0 when that total starts at or left of
        // DetailLeft.
        const float end = leftmostTotal ? leftmostTotal->Left - 0.05f : DetailLeft + DetailPrintableWidth;
        description->Width = std::max(0.0f, end - DetailLeft);
        description->TextAlignment = taLeftJustified;
        description->DataType = dtString;
        SetDMHandler(description->OnCalc, "GenericCalc");
        description->CalcType = veGroupBeforeFooter;
        description->CalcComponent = group;
        description->ResetType = veGroupEnd;
        description->ResetComponent = group;
    }
    if (shape) {
        shape->Top = Rgn->Top;
        shape->ParentWidth = true;
        shape->ParentHeight = true;
        if (SameText(shape->Name(), "shape_grandtots")) {
            shape->StretchWithParent = true;
            shape->SendToBack();
        } else if (SameText(shape->Name(), "shape_subtotals")) {
            // This box gets its height as a number and no longer follows the region, so the frame
            // added to the region below does not change it.
            shape->ParentHeight = false;
            shape->Height = Rgn->Height;
            shape->SendToBack();
        }
        if (IsMethod2()) shape->Visible = true;
        if (shape->Visible && shape->Pen.Style != psClear) {
            // The frame is one edge in units of 1/96 inch; the region grows by both edges so that
            // the text keeps its room.
            frame = static_cast<float>(shape->Pen.Width) / 96;
            if (Rgn->Visible && Rgn->Height > 0) Rgn->Height += 2 * frame;
        }
    }
    if (line) {
        line->Top = Rgn->Top;
        line->ParentWidth = true;
        line->ParentHeight = true;
        // An indented text gets a line of matching length, which then has to stop following the
        // region's width.
        if (indent > 0) {
            line->ParentWidth = false;
            line->Left = Rgn->Left + indent;
            line->Width = Rgn->Width - 2 * indent;
        }
        if (IsMethod2()) line->Visible = false;
        if (line->Visible) frame += line->Weight / 72;
    }
    // The texts are placed again because the frame and line may have taken room at the top. User
    // texts and label regions keep the positions they were given by their own rules.
    if (Rgn->Visible && !Rgn->Stretch && !fixbands::StartsWith(Rgn, "rgn_usertext") &&
        !fixbands::StartsWith(Rgn, "rgn_collbls"))
        for (TppComponent* c : comps)
            if (dynamic_cast<TppCustomText*>(c) || dynamic_cast<TppMemo*>(c)) PlaceTextInRegion(c, m + frame);
}

// ---- footer and summary bands

void TRepFixup::SetUpFooterBand() {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    TppFooterBand* fb = ppMainRpt->FooterBand();
    if (!fb) return;
    // A band without objects is hidden and gets no events, so it takes no room on the page.
    if (fb->Objects().empty()) {
        fb->Visible = false;
        return;
    }
    fb->BottomOffset = 2 * BorderGap;
    fb->PrintHeight = phDynamic;
    fixbands::SetBandHandlers(fb, "FooterBand", dmHandler);
    if (IsMethod2or3()) {
        fixbands::ClearPens(fb);
        // Hides the regions and shows what they contain. The visibility of each region is then
        // decided below by its visible content, which would find nothing if texts the template had
        // hidden stayed so.
        for (TppComponent* c : fb->Objects()) c->Visible = dynamic_cast<TppRegion*>(c) == nullptr;
        SetPageHFRecsOfBand(fb);
    }
    for (TppRegion* r : GetBandRegionsSortedByTop(fb)) {
        SetUpTextRegion(r, 0);
        r->BottomOffset = 0;
        const bool buffer = fixbands::StartsWith(r, "rgn_footerbuffer");
        r->Visible = RegionHasContent(r) || buffer;
        r->Stretch = true;
        MakeRegionTransparent(r);
        // The buffer is empty, so the content rule would hide it; it is shown and given its set
        // height here, and it does not stretch.
        if (buffer) {
            r->Stretch = false;
            r->Height = 0.1f;
            r->Visible = true;
            r->SendToBack();
            MakeRegionTransparent(r);
        }
    }
    // Static while stacking, because StackBandRegions sets the band's height for static bands
    // only. The page style step reads that height for its borders.
    fb->PrintHeight = phStatic;
    StackBandRegions(fb, 0);
}

void TRepFixup::SetUpSummaryBand() {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    TppSummaryBand* sb = ppMainRpt->SummaryBand();
    if (!sb) return;
    if (sb->Objects().empty()) {
        sb->Visible = false;
        return;
    }
    fixbands::SetBandHandlers(sb, "SummaryBand", dmHandler);
    if (IsMethod2or3()) fixbands::ClearPens(sb);
    sb->PrintHeight = phDynamic;
    // Gives the regions their widths, offsets and order. The loop below then works out the tops
    // again, since the text set-up changes heights.
    StackBandRegions(sb, 0);
    float t = 0;
    for (TppRegion* r : GetBandRegionsSortedByTop(sb)) {
        SetDMHandler(r->OnPrint, "HFRegionOnPrint");
        MakeRegionTransparent(r);
        r->Top = t;
        r->OverFlowOffset = 0.05f;
        if (fixbands::StartsWith(r, "rgn_grandtots")) {
            // Remembered before SetUpTextRegion, whose placement rule compares with this pointer
            // and aligns the totals with the detail columns.
            GrTotRgn = r;
            r->KeepTogether = true;
            r->Stretch = false;
            r->StretchWithParent = false;
            // The totals are lowered by a fifth of the height they had, and t does not include
            // that shift; the offset set below is at least a whole new height and makes room for
            // it. With an old height of 0.25, a new one of 0.2 and a user spacing of 0.1, the
            // region sits at 0.05 and the next one starts at 0.2 + 0.3 = 0.5.
            r->Top += 0.2f * r->Height;
            SetUpTextRegion(r, DetailSpaceAfter + 0.03f);
            r->BottomOffset = r->Height + fixbands::SpacingValue(RptDM->GetFooterUserTextSpaceBeforeStr());
        } else if (fixbands::StartsWith(r, "rgn_usertext") && !fixbands::StartsWith(r, "rgn_chart")) {
            // A user text may run over several pages, so it is allowed to break and is printed
            // again on overflow, while the totals above are kept in one piece.
            r->KeepTogether = false;
            r->ReprintOnOverFlow = true;
            r->StretchWithParent = false;
            SetUpTextRegion(r, 0.1f);
        }
        t += r->Height + r->BottomOffset;
    }
    sb->Height = t;
}

// ---- group bands

void TRepFixup::SetUpGroupHeaderBand(TppGroupHeaderBand* ObjBand) {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    if (!ObjBand) return;
    TppGroup* group = ObjBand->Group();
    fixbands::SetBandHandlers(ObjBand, "AnyGroupHeaderBand", dmHandler);
    // Static during the layout so that stacking can set a height, and made dynamic again at the
    // end.
    ObjBand->PrintHeight = phStatic;
    ObjBand->BottomOffset = 0.01f;
    for (TppRegion* r : GetBandRegionsSortedByTop(ObjBand)) r->Visible = RegionHasContent(r);
    StackBandRegions(ObjBand, 0);

    // The group id shows for a group with Tag 0 while the report is not rotated. Otherwise its
    // region is hidden below and t does not move, so the labels take its place at the top.
    const bool groupIdShown = group && group->Tag == 0 && !Rotated;
    float t = 0;
    TppRegion* gid = fixbands::FindBandRegion(ObjBand, "rgn_groupid");
    if (gid) {
        gid->Top = t;
        if (!groupIdShown) {
            gid->Visible = false;
        } else {
            SetUpGroupIdRegion(gid);
            t += gid->Height + gid->BottomOffset;
        }
    }
    // Records that the labels were laid over the group id; its bottom offset then has to stay 0
    // and is not set again at the end.
    bool merged = false;
    if (TppRegion* lbl = fixbands::FindBandRegion(ObjBand, "rgn_collbls")) {
        SetDMHandler(lbl->OnPrint, "HFRegionOnPrint");
        lbl->Top = t;
        SetUpLabelRegion(lbl);
        lbl->Visible = RegionHasContent(lbl);
        t += lbl->Height;
        if (gid && groupIdShown) {
            // The labels lie over the group id, in one box.
            merged = true;
            gid->BottomOffset = 0;
            gid->BringToFront();
            MakeRegionTransparent(gid);
            MakeRegionTransparent(lbl);
            lbl->Stretch = true;
            lbl->Top = gid->Top;
            lbl->Pen.Style = psClear;
            lbl->BottomOffset = 0;
            const std::string idx = std::to_string(ppMainRpt->IndexOfGroup(group));
            // The box and line of the group id are hidden, because the label region's own box now
            // goes round both.
            if (TppComponent* s = gid->FindObject("gh_shape_groupid" + idx)) s->Visible = false;
            if (TppComponent* l = gid->FindObject("gh_line" + idx)) l->Visible = false;
            // The group id's height is passed as the start offset, which makes the label region
            // high enough to enclose it and moves the labels down.
            LayoutLabelsVertically(lbl, gid->Height);
            for (const char* name : {"shape_collbls", "collbls_line"})
                if (TppComponent* c = lbl->FindObject(name)) {
                    c->Top = lbl->Top;
                    c->ParentHeight = true;
                    if (dynamic_cast<TppShape*>(c)) c->SendToBack();
                }
        }
    }
    if (gid && !merged) SetRegionBottomOffset(gid);
    ObjBand->Height = t;
    ObjBand->PrintHeight = phDynamic;
}

void TRepFixup::SetGroupFooterBandProperties(TppGroupFooterBand* ObjBand) {
    auto dmHandler = [this](TNotifyEvent& e, const std::string& n) { SetDMHandler(e, n); };
    if (!ObjBand) return;
    TppGroup* group = ObjBand->Group();
    ObjBand->PrintHeight = phStatic;
    fixbands::SetBandHandlers(ObjBand, "AnyGroupFooterBand", dmHandler);
    if (group) SetDMHandler(group->AfterGroupBreak, "AnyGroupFooterBandAfterBreak");
    StackBandRegions(ObjBand, 0);
    const int index = group ? ppMainRpt->IndexOfGroup(group) : -1;
    // Group 0 takes the primary spacing, group 1 the secondary and inner groups the other one, as
    // does a band without a group. The result is not less than the spacing after a detail row.
    float space = index == 0 ? PrimeSTSpaceAfter : index == 1 ? SecondSTSpaceAfter : OtherSTSpaceAfter;
    space = std::max(space, DetailSpaceAfter);
    float sum = 0;
    TppRegion* last = nullptr;
    for (TppRegion* r : GetBandRegionsSortedByTop(ObjBand)) {
        SetUpTextRegion(r, 0.05f);
        // The spacing is taken off the region because the band adds it again as its own bottom
        // offset. A region of 0.3 with a spacing of 0.1 becomes 0.2, and the band then takes 0.2 +
        // 0.1. A region no higher than the spacing is left alone, so the height stays above 0.
        if (r->Height > space) r->Height -= space;
        r->Visible = RegionHasContent(r);
        if (r->Visible) sum += r->Height;
        MakeRegionTransparent(r);
        last = r;
    }
    TppShape* lastShape = nullptr;
    for (TppComponent* c : ObjBand->Objects())
        if (auto* s = dynamic_cast<TppShape*>(c)) lastShape = s;
    if (lastShape) {
        // The shape stops following the region, so that the height given at the end, after the
        // band's own height is set, stays in force.
        lastShape->ParentHeight = false;
        lastShape->ParentWidth = true;
        lastShape->Height = 0;
    }
    ObjBand->Height = sum;
    ObjBand->BottomOffset = space;
    if (lastShape && last) lastShape->Height = last->Height;
}

// ---- boxing lines

void TRepFixup::SetRegionSideBorders(TppRegion* Rgn, const TPen* BoxingPen) {
    if (!Rgn) return;
    for (auto [prefix, pos] : {std::pair{"lsb_", lpLeft}, std::pair{"rsb_", lpRight}}) {
        // The region's name is part of the line's name, which gives each region its own pair and
        // lets a repeated call find the lines again.
        TppLine* line = SetStandardLine(Rgn, prefix + Rgn->Name(), pos);
        if (!line) continue;
        line->Left = Rgn->Left;
        line->Weight = 2.0f;
        // Set after SetStandardLine, which hides the line in method 2.
        line->Visible = BoxingPen != nullptr;
        if (BoxingPen) {
            line->Pen = *BoxingPen;
            line->BringToFront();
        } else {
            line->SendToBack();
        }
    }
    TppShape* shape = GetRegionShape(Rgn);
    if (!shape) return;
    if (!BoxingPen) {
        shape->ParentWidth = true;
        return;
    }
    // Inside side borders the region's shape is drawn narrower by half an inset on both sides, so
    // its edges do not fall on the border lines.
    shape->ParentWidth = false;
    shape->Left = Rgn->Left + ShapeInset / 2;
    shape->Width = Rgn->Width - ShapeInset;
    // A gap below the band would interrupt the vertical lines between one band and the next.
    if (Rgn->Band()) Rgn->Band()->BottomOffset = 0;
    Rgn->Brush = TBrush{bsClear, kWhite};
}

void TRepFixup::SetUpBoxingLines() {
    TppRegion* labels = ColLblRgn;
    if (!labels) {
        TppBand* band = nullptr;
        labels = RptDM->GetRegionInReportOrBand("rgn_collbls", band);
    }
    // The column labels stand outside the group box, so their side lines are hidden.
    SetRegionSideBorders(labels, nullptr);
    TPen pen;
    const TPen* boxing = nullptr;
    const int groups = ppMainRpt->GroupCount();
    // Goes from the outermost group inwards. boxing stays null until a boxed header is found, so
    // outer groups get no side lines and inner groups and the detail do. With three groups and the
    // box on group 1, the lines show for group 2 and the detail rows.
    for (int i = 0; i < groups; ++i) {
        TppGroup* g = ppMainRpt->Groups(i);
        const std::string idx = std::to_string(i);
        TppRegion* subtotals = fixbands::FindBandRegionExact(g->FooterBand(), "rgn_groupsts" + idx);
        TppRegion* groupId = fixbands::FindBandRegionExact(g->HeaderBand(), "rgn_groupid" + idx);
        SetRegionSideBorders(subtotals, boxing);
        SetRegionSideBorders(groupId, boxing);
        if (boxing) continue;
        auto* shape = fixbands::FindInBand<TppShape>(g->HeaderBand(), "gh_shape_groupid" + idx);
        if (!shape || shape->Pen.Style != psSolid || shape->Shape != stRectangle) continue;
        // The pen is copied to the local variable, which lives as long as boxing points to it;
        // later changes to the shape do not reach it.
        pen = shape->Pen;
        boxing = &pen;
        // A boxed outermost group with groups inside it also gets side lines at its own group id.
        // The region is made 1.4 times as high as the box, which leaves room below the box where
        // the lines run on to the next band.
        if (groups > 1 && i == 0 && groupId) {
            SetRegionBottomOffset(groupId);
            shape->ParentHeight = false;
            groupId->Height = 1.4f * shape->Height;
            shape->Top = groupId->Top;
            SetRegionSideBorders(groupId, boxing);
        }
        // Drawn at the top of the group's footer in the box's pen, this line closes the frame
        // below the last row.
        if (auto* line = fixbands::FindInBand<TppLine>(g->FooterBand(), "gf_line" + idx)) {
            line->Position = lpTop;
            line->Pen = *boxing;
            line->Visible = true;
        }
    }
    // Falls back to a search by name when no detail region was recorded; a null region is ignored
    // by the call below.
    TppRegion* data = DetailRegion ? DetailRegion : fixbands::FindBandRegion(ppMainRpt->DetailBand(), "rgn_data");
    SetRegionSideBorders(data, boxing);
}

}  // namespace qv
