/*
 * Turns a style choice into concrete fonts, shapes, borders and chart colours on a loaded report.
 * A choice is either another report whose regions are imitated or a number that selects a row of
 * constant tables. For a numbered style, the template header is filled first, then each region is
 * classified by its name and gets its cleared shape, its font and its final shape, and the charts
 * come last. The region's element number links the steps: it is the search key for the font table,
 * the header's font texts and the group shape fields. State lives in the data module, its header
 * and the report objects; the tables here are constants.
 */
#include "reports/framework/rpt_Procs_styles.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_Charts.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"

namespace qv {

namespace rpt_styles_detail {

// Element and LaterGroupElement are equal in rows that do not depend on the group.
// GetRegionStyleElement uses that equality to skip the band lookup, so a row that needs the lookup
// must hold two different numbers.
struct PrefixElement {
    std::string_view Prefix;
    std::uint8_t Element;
    std::uint8_t LaterGroupElement;  // for group id and subtotal regions of groups after the first
};

// Compared ignoring case, first match wins; no prefix here starts another one of the list.
constexpr std::array<PrefixElement, 23> kRegionElements{{
    {"rgn_title", seTitle, seTitle},
    {"rgn_subtitle", seSubTitle, seSubTitle},
    {"rgn_usertext1", seUserText1, seUserText1},
    {"rgn_usertext2", seUserText2, seUserText2},
    {"rgn_pagehdra", 4, 4},
    {"rgn_pagehdrb", 5, 5},
    {"rgn_pagehdrc", 6, 6},
    {"rgn_pagehdrd", 7, 7},
    {"rgn_pagehdre", 8, 8},
    {"rgn_pagefootera", 9, 9},
    {"rgn_pagefooterb", 10, 10},
    {"rgn_pagefooterc", 11, 11},
    {"rgn_collbls", seColLabels, seColLabels},
    {"rgn_groupid", sePrimeGroupId, seSecGroupId},
    {"rgn_data", seData, seData},
    {"rgn_groupsts", sePrimeSubtotals, seSecSubtotals},
    {"rgn_grandtots", seGrandTotals, seGrandTotals},
    {"Rgn_AllPageBorder", sePageBorder, sePageBorder},
    {"Rgn_AllHeaderBorder", seHeaderBorder, seHeaderBorder},
    {"Rgn_AllBodyBorder", seBodyBorder, seBodyBorder},
    {"Rgn_AllFooterBorder", seFooterBorder, seFooterBorder},
    {"rgn_chart", seChart, seChart},
    {"rgn_QVnetfooter", seBrandFooter, seBrandFooter},
}};

constexpr TColor kGrey = 0x808080;

// One element's font in one family.
struct StyleFont {
    std::int8_t Size = 0;  // 0: the family's starting font
    bool Bold = false;
    bool Italic = false;
    bool Grey = false;
    bool Arial = false;  // the Times family prints data and totals in Arial
};

// ByFamily is indexed directly with the family number, so its order has to stay that of
// TStyleFontFamily and kFamilyNames.
struct ElementFonts {
    std::uint8_t Element;
    std::array<StyleFont, 3> ByFamily;  // Arial, Times New Roman, Comic Sans MS
};

// Shorthands for the table below: the letters give bold and italic, the argument the point size.
// Grey and InArial wrap another font and change one flag, so Grey(B(8)) is 8 point, bold and grey.
constexpr StyleFont BI(std::int8_t size) { return {size, true, true, false, false}; }
constexpr StyleFont B(std::int8_t size) { return {size, true, false, false, false}; }
constexpr StyleFont I(std::int8_t size) { return {size, false, true, false, false}; }
constexpr StyleFont R(std::int8_t size) { return {size, false, false, false, false}; }
constexpr StyleFont Grey(StyleFont f) { return {f.Size, f.Bold, f.Italic, true, f.Arial}; }
constexpr StyleFont InArial(StyleFont f) { return {f.Size, f.Bold, f.Italic, f.Grey, true}; }

// Rows are found by their Element value, not by position, so their order is free. An element
// without a row, such as a border, a chart or seNone, leaves ApplyStyleFonts with the family's
// plain starting font.
constexpr std::array<ElementFonts, 19> kElementFonts{{
    {seTitle, {BI(12), BI(12), BI(11)}},
    {seSubTitle, {BI(11), BI(12), BI(10)}},
    {seUserText1, {I(8), I(8), I(7)}},
    {seUserText2, {I(8), I(8), I(7)}},
    {4, {BI(14), BI(14), BI(14)}},
    {5, {B(12), B(12), B(11)}},
    {6, {B(11), B(11), B(10)}},
    {7, {B(10), B(10), B(9)}},
    {8, {B(9), B(9), B(8)}},
    {9, {B(9), B(9), B(8)}},
    {10, {Grey(B(8)), Grey(B(8)), Grey(B(7))}},
    {11, {Grey(BI(8)), Grey(BI(8)), Grey(BI(7))}},
    {seColLabels, {B(8), Grey(B(8)), Grey(B(7))}},
    {sePrimeGroupId, {B(8), Grey(B(8)), Grey(B(7))}},
    {seSecGroupId, {B(8), Grey(B(8)), Grey(B(7))}},
    {seData, {R(8), InArial(R(8)), R(7)}},
    {sePrimeSubtotals, {B(8), InArial(B(8)), B(7)}},
    {seSecSubtotals, {B(8), InArial(B(8)), B(7)}},
    {seGrandTotals, {B(8), InArial(B(8)), B(7)}},
}};

constexpr std::array<std::string_view, 3> kFamilyNames{"Arial", "Times New Roman", "Comic Sans MS"};

// Family numbers past the table fall back to Arial, so 3 or 255 never indexes outside the three
// names.
std::string_view FamilyName(std::uint8_t family) { return kFamilyNames[family < 3 ? family : 0]; }

// The header fields a group or subtotal element's shape settings go to.
struct GroupShapeFields {
    // Pointers to members let one routine write any of the parallel field sets in the header; the
    // caller picks the set by element number.
    std::uint8_t Element;
    std::uint8_t TRepTemplateHeaderInfo::*ShapeType;
    std::uint8_t TRepTemplateHeaderInfo::*LinePenStyle;
    std::uint8_t TRepTemplateHeaderInfo::*ShapePenStyle;
    std::uint8_t TRepTemplateHeaderInfo::*LineVisible;
    TColor TRepTemplateHeaderInfo::*BGColor;
    TColor TRepTemplateHeaderInfo::*PenColor;
    std::int32_t TRepTemplateHeaderInfo::*PenWidth;
};

using H = TRepTemplateHeaderInfo;
// The initialisers follow the declaration order of GroupShapeFields. Several of these pointers
// have the same type, so two swapped entries, such as the line and shape pen styles, would still
// compile and write to the wrong field.
constexpr std::array<GroupShapeFields, 6> kGroupShapeFields{{
    {sePrimeGroupId, &H::PrimeGroupShapeType, &H::PrimeGroupLinePenStyle, &H::PrimeGroupShapePenStyle,
     &H::PrimeGroupLineVisible, &H::PrimeGroupBGColor, &H::PrimeGroupPenColor, &H::PrimeGroupPenWidth},
    {sePrimeSubtotals, &H::PrimeSTShapeType, &H::PrimeSTLinePenStyle, &H::PrimeSTShapePenStyle,
     &H::PrimeSTLineVisible, &H::PrimeSTBGColor, &H::PrimeSTPenColor, &H::PrimeSTPenWidth},
    {seSecGroupId, &H::SecGroupShapeType, &H::SecGroupLinePenStyle, &H::SecGroupShapePenStyle,
     &H::SecGroupLineVisible, &H::SecGroupBGColor, &H::SecGroupPenColor, &H::SecGroupPenWidth},
    {seSecSubtotals, &H::SecSTShapeType, &H::SecSTLinePenStyle, &H::SecSTShapePenStyle, &H::SecSTLineVisible,
     &H::SecSTBGColor, &H::SecSTPenColor, &H::SecSTPenWidth},
    {seOtherGroup, &H::OtherGroupShapeType, &H::OtherGroupLinePenStyle, &H::OtherGroupShapePenStyle,
     &H::OtherGroupLineVisible, &H::OtherGroupBGColor, &H::OtherGroupPenColor, &H::OtherGroupPenWidth},
    {seOtherSubtotals, &H::OtherSTShapeType, &H::OtherSTLinePenStyle, &H::OtherSTShapePenStyle,
     &H::OtherSTLineVisible, &H::OtherSTBGColor, &H::OtherSTPenColor, &H::OtherSTPenWidth},
}};

// The header's font text of an element that keeps one.
ShortStr<150>* HeaderFontStr(TRepTemplateHeaderInfo& header, std::uint8_t element) {
    // Null means that the header has no font text for the element. Grand totals and seOtherGroup,
    // for instance, end up here, and ApplyStyleFonts then styles the region without storing a
    // text.
    switch (element) {
    case seColLabels: return &header.HeaderFontStr;
    case sePrimeGroupId: return &header.PrimeGroupFontStr;
    case seData: return &header.DetailFontStr;
    case sePrimeSubtotals: return &header.PrimeSTFontStr;
    case seSecGroupId: return &header.SecGroupFontStr;
    case seSecSubtotals: return &header.SecSTFontStr;
    default: return nullptr;
    }
}

struct ChartColors {
    TColor Main, Legend, BackWall, YWall, XWall;
};
constexpr ChartColors kChartGrey{0xEFEFEF, 0xECECEC, 0xD7D7D7, 0xBFBFBF, 0xC7C7C7};
constexpr ChartColors kChartSpring{0xEAFFEA, 0xE0FFE0, 0xD0FFC0, 0xBFBFBF, 0xC7C7C7};
constexpr ChartColors kChartSummer{0xEAFFFF, 0xE0FFFF, 0xD0FFFF, 0xBFBFBF, 0xC7C7C7};
constexpr ChartColors kChartAutumn{0xDFEFFF, 0xDCECFC, 0xD5E5F5, 0xBFBFBF, 0xC7C7C7};
constexpr ChartColors kChartWinter{0xFFF7F7, 0xFFE0E0, 0xFFD0D0, 0xBFBFBF, 0xC7C7C7};
// Differs from kChartGrey only in the Y wall, which is 0xC7C7C7 here and so matches the X wall.
constexpr ChartColors kChartGreyCasual{0xEFEFEF, 0xECECEC, 0xD7D7D7, 0xC7C7C7, 0xC7C7C7};

struct BorderLook {
    TPenStyle Pen;
    TBrushStyle Brush;
    // This is the fill colour. The outline colour of a border region is not part of the table;
    // ApplyBuiltInStyle passes 0 for it.
    TColor Color;
    std::int32_t PenWidth;
};

// Test for this value before casting to an unsigned family number: -1 would become 255, which
// ApplyStyleFonts treats as Arial, and the fonts would be replaced instead of kept.
constexpr std::int8_t kKeepFonts = -1;

// Styles 1 to 19: fonts, page border, the other three borders and the charts.
struct StyleRow {
    std::int8_t FontFamily;   // kKeepFonts: the template's fonts stay
    BorderLook PageBorder;
    BorderLook OtherBorders;
    std::int8_t ChartFamily;  // kKeepFonts: the charts stay as they are
    ChartColors Chart;
};

constexpr BorderLook Solid(TColor c, std::int32_t w = 1) { return {psSolid, bsSolid, c, w}; }
constexpr BorderLook Cross(TColor c, std::int32_t w = 1) { return {psSolid, bsCross, c, w}; }
// Neither outline nor fill is drawn with this look, while the next one keeps a solid outline of
// width 1 and only leaves the fill clear.
constexpr BorderLook kClearBorder{psClear, bsClear, kWhite, 0};
constexpr BorderLook kClearBrushBorder{psSolid, bsClear, kWhite, 1};

// The row index is the style number, so inserting or moving a row changes the meaning of every
// number after it. Fonts and charts are independent: style 1 sets fonts but leaves the charts,
// while styles 12 and 18 leave the fonts but still give the charts a family and colours.
constexpr std::array<StyleRow, 20> kStyles{{
    {},  // style 0 has its own rules
    {sffArial, Solid(0xFFFFFF), Solid(0xFFFFFF), kKeepFonts, {}},
    {sffArial, kClearBorder, kClearBorder, sffArial, kChartGrey},
    {sffArial, Solid(0xD7D7D7), Solid(0xEFEFEF), sffArial, kChartGrey},
    {sffArial, Solid(0xD0FFC0), Solid(0xEAFFEA), sffArial, kChartSpring},
    {sffArial, Solid(0xD0FFFF), Solid(0xEAFFFF), sffArial, kChartSummer},
    {sffArial, Solid(0xD5E5F5), Solid(0xDFEFFF), sffArial, kChartAutumn},
    {sffArial, Solid(0xFFD0D0), Solid(0xFFF7F7), sffArial, kChartWinter},
    {sffTimes, kClearBrushBorder, kClearBrushBorder, sffTimes, kChartGrey},
    {sffTimes, Cross(0xD7D7D7, 2), Cross(0xEFEFEF), sffTimes, kChartGrey},
    {sffTimes, Cross(0xD0FFC0), Cross(0xEAFFEA), sffTimes, kChartGrey},
    {sffTimes, Cross(0xD0FFFF), Cross(0xEAFFFF), sffTimes, kChartGrey},
    {kKeepFonts, Cross(0xD5E5F5), Cross(0xDFEFFF), sffTimes, kChartGrey},
    {sffTimes, Cross(0xFFD0D0), Cross(0xFFF7F7), sffTimes, kChartGrey},
    {sffComic, Solid(0xFFFFFF), Solid(0xFFFFFF), sffComic, kChartGrey},
    {sffComic, Solid(0xC7C7C7), Solid(0xECECEC), sffComic, kChartGreyCasual},
    {sffComic, Solid(0xA0FFA0), Solid(0xE0FFE0), sffComic, kChartSpring},
    {sffComic, Solid(0xA0FFFF), Solid(0xE0FFFF), sffComic, kChartSummer},
    {kKeepFonts, Solid(0xD0E0F0), Solid(0xDCECFC), sffComic, kChartAutumn},
    {sffComic, Solid(0xFFA0A0), Solid(0xFFE0E0), sffComic, kChartWinter},
}};

// The sample a data text's width follows when its font changes.
constexpr std::string_view kWidthSample = "0,000.00";

// Matches the page header and footer regions such as rgn_pagehdra. Rgn_AllPageBorder does not
// match, because "All" stands between the two parts of the prefix.
bool IsPageRegion(const TppRegion* region) { return StartsText("rgn_page", region->Name()); }

bool IsStyledText(const TppComponent* c) {
    return dynamic_cast<const TppCustomText*>(c) || dynamic_cast<const TppMemo*>(c);
}

// Assigning the font replaces its resolution as well, so the component's own PixelsPerInch is
// saved and put back. Without this the text would take over the resolution of whatever font was
// passed in.
void SetTextFont(TppComponent* c, const TppFont& font) {
    const int ppi = c->Font.PixelsPerInch;
    c->Font = font;
    c->Font.PixelsPerInch = ppi;
}

// The first match in the order of GetReportRegions wins, and the region's name may be longer than
// the prefix: "rgn_data" also finds a region called "rgn_data1".
TppRegion* FindRegionByPrefix(const TppReport* report, std::string_view prefix) {
    for (TppRegion* r : GetReportRegions(report))
        if (StartsText(prefix, r->Name())) return r;
    return nullptr;
}

// Declared ahead because ApplyReportStyle calls it before its definition further down.
void ApplyBuiltInStyle(TReportStyles style, TBaseRepDM& dm);

}  // namespace rpt_styles_detail

std::uint8_t GetRegionStyleElement(const TppRegion* Region) {
    using namespace rpt_styles_detail;
    if (!Region) return seNone;
    for (const PrefixElement& p : kRegionElements) {
        if (!StartsText(p.Prefix, Region->Name())) continue;
        // Most rows end here, without looking at the band.
        if (p.Element == p.LaterGroupElement) return p.Element;
        // The cast gives null for a region that does not sit in a group band. With a group index
        // of 0 an rgn_groupid region is 15; with index 1 or higher it is 26.
        const auto* groupBand = dynamic_cast<const TppGroupBand*>(Region->Band());
        return GetGroupIndexForBand(groupBand) > 0 ? p.LaterGroupElement : p.Element;
    }
    return seNone;
}

void SetFont(TFont& Font, std::string_view Name, std::int32_t Size, TFontStyles Style, TColor Color) {
    // Name may be a view into Font.Name itself, as when ApplyStyleFonts keeps the family name.
    // Building a separate string first keeps the source characters intact during the assignment.
    // The font's pitch is not touched by this function.
    Font.Name = std::string(Name);
    Font.Size = Size;
    Font.Style = Style;
    Font.Color = Color;
}

// PixelsPerInch is left alone, so a caller that measures text with the result has to set it first,
// as ApplyStyleFonts does.
void AssignStoredFont(TppFont& Target, const TFont& Source) {
    Target.Name = Source.Name;
    Target.Size = static_cast<float>(Source.Size);
    // The engine knows no system colours; the default text colour prints black.
    Target.Color = Source.Color == clWindowText ? 0 : Source.Color;
    // The pitch and, below, the style flags are converted by ordinal, so the stored and the engine
    // enumerations must list their values in the same order.
    Target.Pitch = static_cast<TppFontPitch>(Source.Pitch);
    // The loop only adds flags. Without this reset, a bold target would stay bold after taking a
    // regular font.
    Target.Style = {};
    for (auto s : {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut})
        if (Source.Style.Has(s)) Target.Style.Include(static_cast<TppFontStyle>(s));
}

TFont StoredFontOf(const TppFont& Font) {
    TFont f;
    f.Name = Font.Name;
    // Adding or subtracting a half before truncation rounds halves away from zero: 8.5 becomes 9
    // and -8.5 becomes -9.
    f.Size = static_cast<std::int32_t>(Font.Size + (Font.Size >= 0 ? 0.5f : -0.5f));
    // The colour is not mapped back: a stored clWindowText that went through AssignStoredFont
    // returns as 0.
    f.Color = Font.Color;
    f.Pitch = static_cast<TFontPitch>(Font.Pitch);
    for (auto s : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (Font.Style.Contains(s)) f.Style.Include(static_cast<TFontStyle>(s));
    return f;
}

// Works out one font and then delivers it to up to three places: the header's font text, the texts
// of the region and the report's detail or header font. Region and DM may each be null; the
// deliveries that need the missing one are skipped.
void ApplyStyleFonts(std::uint8_t Family, std::uint8_t Element, TppRegion* Region, TBaseRepDM* DM) {
    using namespace rpt_styles_detail;
    if (Family > sffComic) Family = sffArial;
    TFont font;
    // The starting font is plain and black, 8 points for Comic Sans MS and 9 for the other two. It
    // is final for an element that has no row in kElementFonts.
    SetFont(font, FamilyName(Family), Family == sffComic ? 8 : 9, {}, 0);
    for (const ElementFonts& e : kElementFonts) {
        if (e.Element != Element) continue;
        const StyleFont& f = e.ByFamily[Family];
        TFontStyles style;
        if (f.Bold) style.Include(TFontStyle::fsBold);
        if (f.Italic) style.Include(TFontStyle::fsItalic);
        // Family Times with seData gives Arial, 8 points, regular and black, since that entry is
        // InArial(R(8)). The same family with seColLabels keeps Times New Roman, 8 points, bold
        // and grey.
        SetFont(font, f.Arial ? kFamilyNames[sffArial] : font.Name, f.Size, style, f.Grey ? kGrey : 0);
        break;
    }
    if (DM)
        if (ShortStr<150>* stored = HeaderFontStr(DM->TemplateHeader(), Element)) *stored = FontToString(&font);
    if (Region) {
        TppFont engineFont;
        AssignStoredFont(engineFont, font);
        for (TppComponent* c : Region->Objects()) {
            if (!IsStyledText(c)) continue;
            // A nonzero Tag or a set TagObject marks the text as bound to data. Other texts and
            // all memos keep their width and only change font.
            if (Element == seData && dynamic_cast<TppCustomText*>(c) && (c->Tag != 0 || c->TagObject)) {
                // A bound column keeps room for the same figures in the new font.
                TppFont newFont = engineFont;
                // Both measurements must use the component's resolution, so that the ratio
                // reflects the change of font and not a difference in pixels per inch.
                newFont.PixelsPerInch = c->Font.PixelsPerInch;
                const float oldWidth = GetTextWidthInches(c->Font, kWidthSample);
                // If the sample measures 0.50 inches in the old font and 0.45 in the new one, the
                // ratio is 0.9 and a column 2 inches wide becomes 1.8. An old width of zero would
                // divide by zero, so the ratio is then 1 and the width stays.
                const float ratio = oldWidth > 0 ? GetTextWidthInches(newFont, kWidthSample) / oldWidth : 1.0f;
                c->Width *= ratio;
                // No field record here carries a width-fixed mark, so there is none to clear.
            }
            // Has to come after the width step, which still measures the old font through c->Font.
            SetTextFont(c, engineFont);
        }
    }
    if (!DM) return;
    // Data and label fonts are also kept for the report as a whole. When several regions share one
    // of these elements, each pass sets the same font again.
    if (Element == seData) DM->SetReportDetailFont(font);
    if (Element == seColLabels) DM->SetReportHeaderFont(font);
}

// Only the shape is reset; its visibility and the region's line stay as they were.
void ClearRegionShape(TppRegion* Region) {
    if (TppShape* shape = GetRegionShape(Region)) {
        shape->Shape = stRectangle;
        shape->Pen.Style = psClear;
        shape->Brush.Style = bsClear;
    }
}

void SetRegionShape(TppRegion* Region, TppShapeType ShapeType, TPenStyle PenStyle, bool LineShown,
                    TBrushStyle BrushStyle, TColor BrushColor, TColor PenColor, std::int32_t PenWidth) {
    if (TppShape* shape = GetRegionShape(Region)) {
        shape->Shape = ShapeType;
        shape->Pen.Style = PenStyle;
        shape->Pen.Color = PenColor;
        shape->Pen.Width = PenWidth;
        shape->Brush.Style = BrushStyle;
        shape->Brush.Color = BrushColor;
    }
    // Handled apart from the shape, so a region that has a line but no shape still gets it shown
    // or hidden.
    if (TppLine* line = GetRegionLine(Region)) line->Visible = LineShown;
}

// Storing is lossy: any shape other than a round rectangle is written as 0. A stored 3 is read as
// a round rectangle and would be written back as 2.
std::uint8_t StoredShapeType(TppShapeType ShapeType) { return ShapeType == stRoundRect ? 2 : 0; }

TppShapeType ShapeTypeFromStored(std::uint8_t Stored) {
    // Round rectangles and round squares draw as round rectangles, the other shapes as rectangles.
    return Stored == 2 || Stored == 3 ? stRoundRect : stRectangle;
}

// Changes the header only, not the regions already in the report, which is why ApplyBuiltInStyle
// also calls SetRegionShape on them. The one PenStyle goes to both the line and the shape pen
// fields.
void SetGroupShapeStyle(TRepTemplateHeaderInfo& Header, std::uint8_t Element, TppShapeType ShapeType,
                        TPenStyle PenStyle, bool LineShown, TColor BGColor, TColor PenColor) {
    using namespace rpt_styles_detail;
    for (const GroupShapeFields& f : kGroupShapeFields) {
        if (f.Element != Element) continue;
        Header.*f.ShapeType = StoredShapeType(ShapeType);
        Header.*f.LinePenStyle = static_cast<std::uint8_t>(PenStyle);
        Header.*f.ShapePenStyle = static_cast<std::uint8_t>(PenStyle);
        Header.*f.LineVisible = LineShown ? 1 : 0;
        Header.*f.BGColor = BGColor;
        Header.*f.PenColor = PenColor;
        Header.*f.PenWidth = 1;
        return;
    }
}

void SetChartStyleColors(TBaseRepDM* DM, std::uint8_t Family, TColor MainColor, TColor LegendColor,
                         TColor BackWallColor, TColor YWallColor, TColor XWallColor) {
    using namespace rpt_styles_detail;
    if (!DM) return;
    const std::string family(FamilyName(Family));
    const int count = DM->GetCurrentChartCount();
    // Chart numbers run from 1 to the count inclusive.
    for (int i = 1; i <= count; ++i) {
        std::unique_ptr<TChartParams> chart = DM->GetChartItemParams(i);
        // A missing or unnamed chart is passed over and the loop goes on with the next number.
        if (!chart || chart->ChartName.empty()) continue;
        chart->MainBGColor = MainColor;
        chart->LegendBkgrd = LegendColor;
        chart->BackWallColor = BackWallColor;
        chart->YWallColor = YWallColor;
        chart->XWallColor = XWallColor;
        chart->LegendBorderColor = kGrey;
        chart->TitleFont.Name = family;
        chart->LegendFont.Name = family;
        chart->CaptionsFont.Name = family;
        // The changes were made on the object returned by GetChartItemParams; this call hands them
        // back to the data module.
        DM->SetChartItemParams(*chart);
    }
}

void CopyRegionStyle(const TppRegion* Source, TppRegion* Target, bool WithPageMemos) {
    using namespace rpt_styles_detail;
    if (!Source || !Target) return;
    Target->Visible = Source->Visible;
    if (const TppShape* from = GetRegionShape(Source))
        if (TppShape* to = GetRegionShape(Target)) {
            to->Shape = from->Shape;
            // Of the brush only the colour is copied; the target keeps its own brush style.
            to->Brush.Color = from->Brush.Color;
            to->Pen.Width = from->Pen.Width;
            to->Pen.Color = from->Pen.Color;
            to->Pen.Style = from->Pen.Style;
            to->Visible = from->Visible;
        }
    if (const TppLine* from = GetRegionLine(Source))
        if (TppLine* to = GetRegionLine(Target)) {
            to->Position = from->Position;
            to->Weight = from->Weight;
            to->Style = from->Style;
            to->Visible = from->Visible;
        }
    // Remembers the memos that got their font by position, so that the pass by name below does not
    // overwrite it.
    std::vector<const TppComponent*> copiedMemos;
    if (WithPageMemos && IsPageRegion(Target)) {
        for (TLCRType pos : {TLCRType::lcr_left, TLCRType::lcr_center, TLCRType::lcr_right}) {
            const TppMemo* from = FindMemoByLCR(Source, pos);
            TppMemo* to = FindMemoByLCR(Target, pos);
            // A position is copied only if both regions have a memo there; otherwise the target's
            // memo is left to the font pass below.
            if (!from || !to) continue;
            to->CharWrap = from->CharWrap;
            to->Color = from->Color;
            SetTextFont(to, from->Font);
            // Page memos take over the wording too, not just the look, so the target's own header
            // or footer text is replaced.
            to->Lines = from->Lines;
            to->Caption = from->Caption;
            to->TextAlignment = from->TextAlignment;
            to->Visible = from->Visible;
            to->BottomOffset = from->BottomOffset;
            copiedMemos.push_back(to);
        }
    }
    // Other texts take the font of the source's text of the same name, else of its first text.
    const TppComponent* firstText = nullptr;
    for (const TppComponent* c : Source->Objects())
        if (IsStyledText(c)) {
            firstText = c;
            break;
        }
    // Without any text in the source there is no font to give, and the target's remaining texts
    // keep theirs.
    if (!firstText) return;
    for (TppComponent* c : Target->Objects()) {
        if (!IsStyledText(c) || std::find(copiedMemos.begin(), copiedMemos.end(), c) != copiedMemos.end()) continue;
        // An object of the same name counts only if it is a text or memo. If the source has a
        // shape under that name, or nothing, the font of its first text is used.
        const TppComponent* same = Source->FindObject(c->Name());
        SetTextFont(c, (same && IsStyledText(same) ? same : firstText)->Font);
    }
}

// A style report takes precedence over StyleNo. If StyleDM is given but has no report loaded, the
// number is used after all.
void ApplyReportStyle(int StyleNo, TBaseRepDM* StyleDM, TBaseRepDM* DM) {
    using namespace rpt_styles_detail;
    if (!DM || !DM->IsapiReport()) return;
    if (StyleDM && StyleDM->IsapiReport()) {
        const TppReport* report = DM->IsapiReport();
        // The source name serves as the prefix. If the names of two source regions both start the
        // name of the same target, the later one is applied last and its look remains.
        for (const TppRegion* from : GetReportRegions(StyleDM->IsapiReport()))
            if (TppRegion* to = FindRegionByPrefix(report, from->Name())) CopyRegionStyle(from, to, true);
        return;
    }
    // The range check must come before the cast, since the number later indexes kStyles: 19 is the
    // last valid style, while 20 and -1 leave the report unchanged.
    if (StyleNo < 0 || StyleNo >= static_cast<int>(kStyles.size())) return;
    ApplyBuiltInStyle(static_cast<TReportStyles>(StyleNo), *DM);
}

namespace rpt_styles_detail {

TppRegion* DataRegion(TBaseRepDM& dm) {
    TppBand* band = nullptr;
    return dm.GetRegionInReportOrBand("rgn_data", band);
}

void ApplyBuiltInStyle(TReportStyles style, TBaseRepDM& dm) {
    TRepTemplateHeaderInfo& header = dm.TemplateHeader();
    // Style 0 returns before the table is read, because its row is empty. It sets detail colour,
    // justification and group shapes and clears the data region's drawing, but leaves fonts,
    // borders and charts alone.
    if (style == TReportStyles::rps_None) {
        dm.SetDetailBandColor(kWhite);
        dm.SetDetailRegionJustification(TRptAlignment::taCenter);
        for (std::uint8_t e : {sePrimeGroupId, seSecGroupId, seOtherGroup, sePrimeSubtotals, seSecSubtotals,
                               seOtherSubtotals})
            SetGroupShapeStyle(header, e, stRoundRect, psClear, false, kWhite, 0);
        if (TppRegion* data = DataRegion(dm)) {
            if (TppShape* shape = GetRegionShape(data)) {
                shape->Pen.Style = psClear;
                shape->Brush.Style = bsClear;
            }
            // The line is hidden through its pen style; its Visible flag is not changed.
            if (TppLine* line = GetRegionLine(data)) line->Pen.Style = psClear;
        }
        return;
    }

    const bool ezRead = style == TReportStyles::rps_EZRead;
    const bool plain = style == TReportStyles::rps_Plain;
    const StyleRow& row = kStyles[static_cast<std::size_t>(style)];

    dm.SetDetailColorStyleType(ezRead ? TDetailRegionStyleType::AlternatingDetailColor
                                      : TDetailRegionStyleType::ColorizeDetail);
    // Both calls keep the one detail colour. Deliberately set last, the alternate colour stays:
    // EZ-Read's green rows would otherwise be lost to the white band colour.
    dm.SetDetailBandColor(kWhite);
    dm.SetDetailAlternateColor(ezRead ? 0xD0FFC0 : kWhite);
    dm.SetDetailRegionJustification(TRptAlignment::taCenter);

    const TppShapeType groupShape = ezRead ? stRectangle : stRoundRect;
    const TPenStyle groupPen = ezRead ? psSolid : psClear;
    // The header's group fills get lighter with depth, 0xDCDCDC for the first group, 0xECECEC for
    // the second and 0xEFEFEF for the others, while the plain style uses white throughout.
    SetGroupShapeStyle(header, sePrimeGroupId, groupShape, groupPen, false, plain ? kWhite : 0xDCDCDC, 0);
    SetGroupShapeStyle(header, sePrimeSubtotals, groupShape, groupPen, false, plain ? kWhite : 0xDCDCDC, 0);
    SetGroupShapeStyle(header, seSecGroupId, groupShape, groupPen, false, plain ? kWhite : 0xECECEC, 0);
    SetGroupShapeStyle(header, seSecSubtotals, groupShape, groupPen, false, plain ? kWhite : 0xECECEC, 0);
    SetGroupShapeStyle(header, seOtherGroup, groupShape, groupPen, false, plain ? kWhite : 0xEFEFEF, 0);
    SetGroupShapeStyle(header, seOtherSubtotals, groupShape, groupPen, false, plain ? kWhite : 0xEFEFEF, 0);

    for (TppRegion* region : GetReportRegions(dm.IsapiReport())) {
        const std::uint8_t element = GetRegionStyleElement(region);
        // Clearing comes first so that regions the switch below does not handle, such as titles
        // and page headers, end up without an outline or fill from an earlier style.
        ClearRegionShape(region);
        // Gives the data region its outline back after the clearing. The brush stays clear, so the
        // shape does not paint over the row colours.
        if (ezRead && element == seData)
            if (TppShape* shape = GetRegionShape(region)) {
                shape->Pen.Style = psSolid;
                shape->Pen.Width = 1;
            }
        // Runs for every region, including those with element seNone, whose texts then take the
        // family's starting font.
        if (row.FontFamily != kKeepFonts)
            ApplyStyleFonts(static_cast<std::uint8_t>(row.FontFamily), element, region, &dm);
        switch (element) {
        case seColLabels:
            SetRegionShape(region, ezRead ? stRectangle : stRoundRect, psClear, ezRead, bsSolid, 0xBFBFBF, 0, 1);
            break;
        case sePrimeGroupId:
        case sePrimeSubtotals:
            if (ezRead)
                SetRegionShape(region, stRoundRect, psSolid, true, bsSolid, 0xDCDCDC, 0, 1);
            else
                SetRegionShape(region, stRoundRect, psClear, false, bsSolid, plain ? kWhite : 0xDCDCDC, 0, 1);
            break;
        case seGrandTotals:
            // The outline is solid in every numbered style from 1 up, unlike that of the groups,
            // which only EZ-Read outlines.
            SetRegionShape(region, ezRead ? stRectangle : stRoundRect, psSolid, false, bsSolid,
                           ezRead ? 0xBFBFBF : 0xECECEC, 0, 1);
            break;
        case seSecGroupId:
        case seSecSubtotals:
            SetRegionShape(region, stRoundRect, ezRead ? psSolid : psClear, false, bsSolid,
                           plain ? kWhite : 0xEFEFEF, 0, 1);
            break;
        case sePageBorder:
        case seHeaderBorder:
        case seBodyBorder:
        case seFooterBorder: {
            // The page border has its own look and the header, body and footer borders share one.
            // In style 9 the page border is 0xD7D7D7 with pen width 2 and the others are 0xEFEFEF
            // with width 1.
            const BorderLook& look = element == sePageBorder ? row.PageBorder : row.OtherBorders;
            SetRegionShape(region, stRectangle, look.Pen, false, look.Brush, look.Color, 0, look.PenWidth);
            break;
        }
        default: break;
        }
    }

    // Runs once, after the regions, because charts are reached through the data module and not
    // region by region.
    if (row.ChartFamily != kKeepFonts)
        SetChartStyleColors(&dm, static_cast<std::uint8_t>(row.ChartFamily), row.Chart.Main, row.Chart.Legend,
                            row.Chart.BackWall, row.Chart.YWall, row.Chart.XWall);
}

}  // namespace rpt_styles_detail

}  // namespace qv
