/*
 * Runs the report styles against small in-memory templates and checks what they leave behind.
 * StyledTemplate builds a report with deliberately odd looks and hangs it on a FakeRepDM. A test
 * then applies a numbered style, a style template or a lower-level helper, and reads back region
 * boxes, lines, texts, chart parameters and the fields of DM.Header. Because the starting looks
 * differ from what the styles write, a surviving starting value shows that a style kept away from
 * it. The table-driven style tests build a fresh template for each case, so one style's results
 * cannot hide another's.
 */
#include "reports/framework/rpt_Procs_styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "reports/framework/rpt_Charts.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/testsupport/FakeRepDM.h"

namespace qv {
namespace rpt_procs_styles_test {

// A template in the shape the styles expect: every region holds a box shape and a bottom line,
// texts where the styles put fonts, two groups, the four page-style borders.
class StyledTemplate {
public:
    TppReport Report;
    // DM.Report is given the address of the Report member above, so a fixture has to stay where it
    // was built.
    test::FakeRepDM DM;

    StyledTemplate() {
        DM.Report = &Report;
        // The page style, the summary band and both groups must exist before the AddRegion calls
        // below ask the report for their bands. The header and detail bands are used without being
        // added here.
        Report.AddBand<TppPageStyle>();
        Report.AddBand<TppSummaryBand>();
        Report.AddGroup();
        Report.AddGroup();
        title = AddRegion(Report.HeaderBand(), "rgn_title");
        AddText<TppLabel>(title, "lb_title");
        colLbls = AddRegion(Report.HeaderBand(), "rgn_collbls");
        AddText<TppLabel>(colLbls, "lb_rf_MktValue");
        pageHdrA = AddRegion(Report.HeaderBand(), "rgn_pagehdra");
        AddText<TppMemo>(pageHdrA, "mmo_pagehdra_left");
        data = AddRegion(Report.DetailBand(), "rgn_data");
        bound = AddText<TppDBText>(data, "rf_MktValue");
        bound->Tag = 1;
        // Both data texts start 0.8 wide in the same font, so the width test can tell a rescaled
        // text from one left alone.
        bound->Width = 0.8f;
        unbound = AddText<TppLabel>(data, "lb_note");
        unbound->Width = 0.8f;
        // Each group region sits in a band of its own group, because the group of the band decides
        // between the first and second group's style element.
        groupId0 = AddRegion(Report.Groups(0)->HeaderBand(), "rgn_groupid0");
        groupId1 = AddRegion(Report.Groups(1)->HeaderBand(), "rgn_groupid1");
        groupSts0 = AddRegion(Report.Groups(0)->FooterBand(), "rgn_groupsts0");
        groupSts1 = AddRegion(Report.Groups(1)->FooterBand(), "rgn_groupsts1");
        grandTots = AddRegion(Report.SummaryBand(), "rgn_grandtots");
        pageBorder = AddRegion(Report.PageStyle(), "Rgn_AllPageBorder");
        headerBorder = AddRegion(Report.PageStyle(), "Rgn_AllHeaderBorder");
        bodyBorder = AddRegion(Report.PageStyle(), "Rgn_AllBodyBorder");
        footerBorder = AddRegion(Report.PageStyle(), "Rgn_AllFooterBorder");
    }

    // Adds a region with a box and a bottom line inside it. The looks serve as markers: a dotted
    // pen of width 3 in 0x654321, a solid brush in 0x123456 and a hidden line. Tests that expect a
    // region to stay as it was compare against these values, so changing them here means changing
    // those tests too.
    TppRegion* AddRegion(TppBand* band, const std::string& name) {
        auto* r = Report.Add<TppRegion>(band);
        r->SetName(name);
        r->Width = 7.5f;
        r->Height = 0.3f;
        auto* shape = Report.Add<TppShape>(band, r);
        shape->SetName("shape_" + name);
        shape->Brush = {bsSolid, 0x123456};
        shape->Pen = {psDot, 0x654321, 3};
        auto* line = Report.Add<TppLine>(band, r);
        line->SetName("line_" + name);
        line->Position = lpBottom;
        line->Visible = false;
        return r;
    }
    // Adds a text of type T to the region, in the region's own band. The underlined 12 point
    // Courier New is the marker font: finding it after a style ran means the style did not touch
    // the text.
    template <class T>
    T* AddText(TppRegion* region, const std::string& name) {
        auto* t = Report.Add<T>(region->Band(), region);
        t->SetName(name);
        t->Font = TppFont{"Courier New", 12, 0x0000FF, {fsUnderline}};
        return t;
    }
    static TppShape* Shape(TppRegion* r) { return GetRegionShape(r); }
    static TppLine* Line(TppRegion* r) { return GetRegionLine(r); }

    // Plain pointers to components that Report.Add created; the fixture never deletes them itself.
    TppRegion *title, *colLbls, *pageHdrA, *data, *groupId0, *groupId1, *groupSts0, *groupSts1, *grandTots;
    TppRegion *pageBorder, *headerBorder, *bodyBorder, *footerBorder;
    TppDBText* bound;
    TppLabel* unbound;
};

// Checks how a region's name and band map to a style element number. One probe region is renamed
// and moved for each case, so the result can depend only on the name and band it has at that
// moment.
TEST(ReportStyles, RegionElementsByNameAndGroup) {
    StyledTemplate t;
    auto* other = t.Report.Add<TppRegion>(t.Report.HeaderBand());
    struct Case {
        const char* name;
        TppBand* band;
        int element;
    };
    TppBand* header = t.Report.HeaderBand();
    // The names mix upper and lower case because the match must ignore case. Of the lettered page
    // regions mainly the ends are probed: page headers a and e give 4 and 8, page footers a and c
    // give 9 and 11. The value 255 stands for a region that has no style element, such as
    // rgn_topfill.
    for (const Case& c : {Case{"rgn_title", header, 0}, Case{"RGN_SUBTITLE", header, 1},
                          Case{"rgn_usertext1", header, 2}, Case{"rgn_usertext2x", header, 3},
                          Case{"rgn_pagehdra", header, 4}, Case{"rgn_pagehdre", header, 8},
                          Case{"rgn_pagefootera", header, 9}, Case{"rgn_pagefooterc", header, 11},
                          Case{"rgn_collbls", header, 13}, Case{"rgn_data", header, 16},
                          Case{"rgn_grandtots", header, 18}, Case{"rgn_allpageborder", header, 19},
                          Case{"Rgn_AllHeaderBorder", header, 20}, Case{"Rgn_AllBodyBorder", header, 21},
                          Case{"Rgn_AllFooterBorder", header, 22}, Case{"rgn_chart1", header, 23},
                          Case{"rgn_QVnetfooter", header, 24}, Case{"rgn_topfill", header, 255},
                          Case{"Rgn_ColLblsMstr", header, 13}, Case{"rgn_footerbuffer", header, 255},
                          // Group regions by their band's group; outside a group band they count as the first.
                          Case{"rgn_groupid", header, 15}, Case{"rgn_groupid0", t.Report.Groups(0)->HeaderBand(), 15},
                          Case{"rgn_groupid1", t.Report.Groups(1)->HeaderBand(), 26},
                          Case{"rgn_groupsts0", t.Report.Groups(0)->FooterBand(), 17},
                          Case{"rgn_groupsts1", t.Report.Groups(1)->FooterBand(), 27}}) {
        // The added tail proves that names are matched by their beginning: rgn_title_probe must
        // still give 0.
        other->SetName(std::string(c.name) + "_probe");
        // Moving the probe matters for the group cases: a group id region gives 15 in the first
        // group's header band and 26 in the second's, a group subtotal region 17 and 27 in the
        // footer bands.
        other->SetBand(c.band);
        EXPECT_EQ(int(GetRegionStyleElement(other)), c.element) << c.name;
    }
    // A null region gets the same answer as an unknown name, so callers need no check of their
    // own.
    EXPECT_EQ(int(GetRegionStyleElement(nullptr)), 255);
}

// Checks the four page-style boxes. The page border has its own look, while the header, body and
// footer borders share one; in style 9, for instance, the page gets a crossed brush in 0xD7D7D7
// with pen width 2 and the others 0xEFEFEF with width 1.
TEST(ReportStyles, BordersByStyle) {
    struct Border {
        TBrushStyle brush;
        TColor color;
        TPenStyle pen;
        int penWidth;
    };
    struct Case {
        int style;
        Border page, others;
    };
    for (const Case& c : {Case{9, {bsCross, 0xD7D7D7, psSolid, 2}, {bsCross, 0xEFEFEF, psSolid, 1}},
                          Case{2, {bsClear, 0xFFFFFF, psClear, 0}, {bsClear, 0xFFFFFF, psClear, 0}},
                          Case{1, {bsSolid, 0xFFFFFF, psSolid, 1}, {bsSolid, 0xFFFFFF, psSolid, 1}},
                          Case{8, {bsClear, 0xFFFFFF, psSolid, 1}, {bsClear, 0xFFFFFF, psSolid, 1}},
                          Case{15, {bsSolid, 0xC7C7C7, psSolid, 1}, {bsSolid, 0xECECEC, psSolid, 1}},
                          Case{19, {bsSolid, 0xFFA0A0, psSolid, 1}, {bsSolid, 0xFFE0E0, psSolid, 1}}}) {
        StyledTemplate t;
        // The null second argument means there is no style template, so the style number selects a
        // built-in style.
        ApplyReportStyle(c.style, nullptr, &t.DM);
        // The brush colour, pen style, pen width and pen colour set by AddRegion differ from each
        // expected value, so these checks pass only if the style wrote them.
        auto check = [&](TppRegion* r, const Border& b) {
            const TppShape* s = GetRegionShape(r);
            EXPECT_EQ(s->Shape, stRectangle) << c.style << " " << r->Name();
            EXPECT_EQ(s->Brush.Style, b.brush) << c.style << " " << r->Name();
            EXPECT_EQ(s->Brush.Color, b.color) << c.style << " " << r->Name();
            EXPECT_EQ(s->Pen.Style, b.pen) << c.style << " " << r->Name();
            EXPECT_EQ(s->Pen.Width, b.penWidth) << c.style << " " << r->Name();
            EXPECT_EQ(s->Pen.Color, 0u) << c.style << " " << r->Name();
        };
        check(t.pageBorder, c.page);
        for (TppRegion* r : {t.headerBorder, t.bodyBorder, t.footerBorder}) check(r, c.others);
    }
}

// Shapes of the column labels, groups and totals, and what the header keeps for group bands.
TEST(ReportStyles, RegionAndGroupShapesOfEzReadPlainAndOthers) {
    // Expected look of one region: its box, and whether its line shows. AddRegion hides the line,
    // so an expected true needs a write by the style.
    struct RegionLook {
        TppShapeType shape;
        TPenStyle pen;
        TColor color;
        bool line;
    };
    // The stored values are the number codes kept in the header, not the enum values on the boxes.
    // The three colours are the backgrounds for the first, second and further groups, used alike
    // for group headers and subtotals.
    struct Case {
        int style;
        RegionLook colLbls, group0, group1, totals;
        std::uint8_t storedShape;
        std::uint8_t storedPen;
        TColor prime, sec, other;
    };
    // Drawn and stored looks are expected separately because they can differ: style 1 draws the
    // group boxes rounded, yet the header keeps 0, which ShapeTypeFromStored reads back as
    // stRectangle. Styles 2 and 7 keep 2 and 5 and differ from each other in their group colours.
    for (const Case& c : {
             Case{1, {stRectangle, psClear, 0xBFBFBF, true}, {stRoundRect, psSolid, 0xDCDCDC, true},
                  {stRoundRect, psSolid, 0xEFEFEF, false}, {stRectangle, psSolid, 0xBFBFBF, false}, 0, 0,
                  0xDCDCDC, 0xECECEC, 0xEFEFEF},
             Case{2, {stRoundRect, psClear, 0xBFBFBF, false}, {stRoundRect, psClear, 0xFFFFFF, false},
                  {stRoundRect, psClear, 0xFFFFFF, false}, {stRoundRect, psSolid, 0xECECEC, false}, 2, 5,
                  0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
             Case{7, {stRoundRect, psClear, 0xBFBFBF, false}, {stRoundRect, psClear, 0xDCDCDC, false},
                  {stRoundRect, psClear, 0xEFEFEF, false}, {stRoundRect, psSolid, 0xECECEC, false}, 2, 5,
                  0xDCDCDC, 0xECECEC, 0xEFEFEF}}) {
        StyledTemplate t;
        // Starts away from 1 so that the check on the pen width below proves the style resets it.
        t.DM.Header.PrimeGroupPenWidth = 4;
        ApplyReportStyle(c.style, nullptr, &t.DM);
        auto check = [&](TppRegion* r, const RegionLook& look) {
            const TppShape* s = GetRegionShape(r);
            EXPECT_EQ(s->Shape, look.shape) << c.style << " " << r->Name();
            EXPECT_EQ(s->Pen.Style, look.pen) << c.style << " " << r->Name();
            EXPECT_EQ(s->Brush.Style, bsSolid) << c.style << " " << r->Name();
            EXPECT_EQ(s->Brush.Color, look.color) << c.style << " " << r->Name();
            EXPECT_EQ(GetRegionLine(r)->Visible, look.line) << c.style << " " << r->Name();
        };
        check(t.colLbls, c.colLbls);
        // A group's header and footer regions are held to the same look, so each group has one
        // entry in the table.
        check(t.groupId0, c.group0);
        check(t.groupSts0, c.group0);
        check(t.groupId1, c.group1);
        check(t.groupSts1, c.group1);
        check(t.grandTots, c.totals);
        // Regions without their own rule are cleared; EZ-Read draws the data region's frame.
        const TppShape* title = GetRegionShape(t.title);
        EXPECT_EQ(title->Pen.Style, psClear);
        EXPECT_EQ(title->Brush.Style, bsClear);
        // The data region's brush is cleared in all three styles; the pen tells them apart, being
        // solid in style 1 and clear in 2 and 7.
        EXPECT_EQ(GetRegionShape(t.data)->Pen.Style, c.style == 1 ? psSolid : psClear);
        EXPECT_EQ(GetRegionShape(t.data)->Brush.Style, bsClear);

        const TRepTemplateHeaderInfo& h = t.DM.Header;
        EXPECT_EQ(h.PrimeGroupShapeType, c.storedShape) << c.style;
        EXPECT_EQ(h.OtherSTShapeType, c.storedShape) << c.style;
        EXPECT_EQ(h.SecSTShapePenStyle, c.storedPen) << c.style;
        EXPECT_EQ(h.PrimeGroupLinePenStyle, c.storedPen) << c.style;
        EXPECT_EQ(h.PrimeGroupPenWidth, 1) << c.style;
        EXPECT_EQ(h.PrimeGroupBGColor, c.prime) << c.style;
        EXPECT_EQ(h.PrimeSTBGColor, c.prime) << c.style;
        EXPECT_EQ(h.SecGroupBGColor, c.sec) << c.style;
        EXPECT_EQ(h.SecSTBGColor, c.sec) << c.style;
        EXPECT_EQ(h.OtherGroupBGColor, c.other) << c.style;
        EXPECT_EQ(h.OtherSTBGColor, c.other) << c.style;
        // Style 1 pairs colour type 0 with the alternate band colour 0xD0FFC0, while the two other
        // styles pair type 1 with white.
        EXPECT_EQ(h.DetailColorStyleType, c.style == 1 ? 0 : 1) << c.style;
        EXPECT_EQ(h.DetailAlternateBandColor, c.style == 1 ? 0xD0FFC0u : 0xFFFFFFu) << c.style;
        EXPECT_EQ(h.DetailRegionJustification, static_cast<std::uint8_t>(TRptAlignment::taCenter)) << c.style;
    }
}

// Style 0 is a real style, not a way to switch styling off: it resets the group colours and codes
// in the header and clears the data region, but leaves the rest of the template alone.
TEST(ReportStyles, StyleZeroWhitensGroupsAndClearsTheDataFrameOnly) {
    StyledTemplate t;
    // The band colour and the line's pen are first set to something other than the expected
    // result, so the checks cannot pass on starting values.
    t.DM.Header.DetailAlternateBandColor = 0xD0FFC0;
    t.DM.Header.DetailRegionJustification = 0;
    GetRegionLine(t.data)->Pen.Style = psSolid;
    ApplyReportStyle(0, nullptr, &t.DM);
    const TRepTemplateHeaderInfo& h = t.DM.Header;
    EXPECT_EQ(h.DetailAlternateBandColor, 0xFFFFFFu);
    EXPECT_EQ(h.DetailRegionJustification, static_cast<std::uint8_t>(TRptAlignment::taCenter));
    for (TColor c : {h.PrimeGroupBGColor, h.SecGroupBGColor, h.OtherGroupBGColor, h.PrimeSTBGColor, h.SecSTBGColor,
                     h.OtherSTBGColor})
        EXPECT_EQ(c, 0xFFFFFFu);
    // These are the same codes, 2 for the shape and 5 for the pen, that styles 2 and 7 leave in
    // the header.
    EXPECT_EQ(h.SecSTShapeType, 2);
    EXPECT_EQ(h.OtherGroupShapePenStyle, 5);
    EXPECT_EQ(GetRegionShape(t.data)->Pen.Style, psClear);
    EXPECT_EQ(GetRegionShape(t.data)->Brush.Style, bsClear);
    EXPECT_EQ(GetRegionLine(t.data)->Pen.Style, psClear);
    // Borders, other shapes and fonts stay as they were.
    EXPECT_EQ(GetRegionShape(t.pageBorder)->Brush.Color, 0x123456u);
    // The dotted pen and Courier New are the marker looks from the fixture, still in place.
    EXPECT_EQ(GetRegionShape(t.groupId0)->Pen.Style, psDot);
    EXPECT_EQ(t.bound->Font.Name, "Courier New");
}

// Checks which font each kind of text gets from a style. Families are not uniform: style 9 uses
// Times New Roman for titles, labels and page memos but Arial for data, and style 16 makes title,
// labels and data one point smaller than style 9 while the page memo stays at 14.
TEST(ReportStyles, FontsByStyleFamily) {
    struct Font {
        const char* name;
        float size;
        TppFontStyles style;
        TColor color;
    };
    struct Case {
        int style;
        Font title, colLbls, data, memo;
    };
    const TppFontStyles bold{fsBold}, boldItalic{fsBold, fsItalic}, none{};
    for (const Case& c : {
             Case{3, {"Arial", 12, boldItalic, 0}, {"Arial", 8, bold, 0}, {"Arial", 8, none, 0},
                  {"Arial", 14, boldItalic, 0}},
             Case{9, {"Times New Roman", 12, boldItalic, 0}, {"Times New Roman", 8, bold, 0x808080},
                  {"Arial", 8, none, 0}, {"Times New Roman", 14, boldItalic, 0}},
             Case{16, {"Comic Sans MS", 11, boldItalic, 0}, {"Comic Sans MS", 7, bold, 0x808080},
                  {"Comic Sans MS", 7, none, 0}, {"Comic Sans MS", 14, boldItalic, 0}},
             // 12 and 18 leave the template's fonts.
             Case{12, {"Courier New", 12, {fsUnderline}, 0xFF}, {"Courier New", 12, {fsUnderline}, 0xFF},
                  {"Courier New", 12, {fsUnderline}, 0xFF}, {"Courier New", 12, {fsUnderline}, 0xFF}},
             Case{18, {"Courier New", 12, {fsUnderline}, 0xFF}, {"Courier New", 12, {fsUnderline}, 0xFF},
                  {"Courier New", 12, {fsUnderline}, 0xFF}, {"Courier New", 12, {fsUnderline}, 0xFF}}}) {
        StyledTemplate t;
        // The resolution is set before the style runs, because replacing the whole font instead of
        // its name, size, style and colour would lose it.
        t.bound->Font.PixelsPerInch = 120;
        ApplyReportStyle(c.style, nullptr, &t.DM);
        auto check = [&](const TppComponent* comp, const Font& f) {
            EXPECT_EQ(comp->Font.Name, f.name) << c.style << " " << comp->Name();
            EXPECT_EQ(comp->Font.Size, f.size) << c.style << " " << comp->Name();
            EXPECT_EQ(comp->Font.Style, f.style) << c.style << " " << comp->Name();
            EXPECT_EQ(comp->Font.Color, f.color) << c.style << " " << comp->Name();
        };
        check(t.title->FindObject("lb_title"), c.title);
        check(t.colLbls->FindObject("lb_rf_MktValue"), c.colLbls);
        check(t.bound, c.data);
        // Font changes reach data texts whether bound or not; the difference between the two lies
        // in their width, which the next test covers.
        check(t.unbound, c.data);
        check(t.pageHdrA->FindObject("mmo_pagehdra_left"), c.memo);
        EXPECT_EQ(t.bound->Font.PixelsPerInch, 120) << "a text keeps its resolution";
    }
}

// Covers the two side effects of setting fonts: the font is stored as a string in the header field
// of its element, and bound data texts are resized to suit the new font.
TEST(ReportStyles, StyleFontsAreStoredAndBoundDataWidthsFollowTheSample) {
    StyledTemplate t;
    // Copied before the call, since the old font is needed afterwards to work out the expected
    // ratio.
    const TppFont oldFont = t.bound->Font;
    // The Times family still gives Arial for data texts, so this call also shows that family and
    // element together pick the font.
    ApplyStyleFonts(sffTimes, seData, t.data, &t.DM);

    EXPECT_EQ(t.bound->Font.Name, "Arial");
    EXPECT_EQ(t.bound->Font.Size, 8);
    // The expected string is made by the same FontToString that defines the stored format, so the
    // test does not depend on how that format looks.
    TFont expected;
    SetFont(expected, "Arial", 8, {}, 0);
    EXPECT_EQ(t.DM.Header.DetailFontStr.str(), FontToString(&expected));
    // The new width is the old one times the ratio of a sample number's width in both fonts. If
    // the sample shrank to half, a text 0.8 wide would become 0.4 wide.
    const float ratio = GetTextWidthInches(t.bound->Font, "0,000.00") / GetTextWidthInches(oldFont, "0,000.00");
    // Keeping the ratio well below 1 makes sure the width check that follows cannot pass with an
    // unchanged width.
    EXPECT_GT(ratio, 0.1f);
    EXPECT_LT(ratio, 0.9f);
    EXPECT_FLOAT_EQ(t.bound->Width, 0.8f * ratio);
    EXPECT_FLOAT_EQ(t.unbound->Width, 0.8f) << "a text bound to no field keeps its width";

    // Each element with a stored font keeps it in its own header field.
    struct Case {
        std::uint8_t family, element;
        // A member pointer names the header field to read, so one loop can check five different
        // fields.
        const ShortStr<150> TRepTemplateHeaderInfo::*field;
        const char* name;
        int size;
        TFontStyles style;
        TColor color;
    };
    const TFontStyles bold{TFontStyle::fsBold};
    // Within one family, group ids and subtotals differ: Times gives the first group id grey Times
    // New Roman, but its subtotals black Arial.
    for (const Case& c : {Case{sffArial, seColLabels, &TRepTemplateHeaderInfo::HeaderFontStr, "Arial", 8, bold, 0},
                          Case{sffTimes, sePrimeGroupId, &TRepTemplateHeaderInfo::PrimeGroupFontStr,
                               "Times New Roman", 8, bold, 0x808080},
                          Case{sffComic, seSecGroupId, &TRepTemplateHeaderInfo::SecGroupFontStr, "Comic Sans MS", 7,
                               bold, 0x808080},
                          Case{sffTimes, sePrimeSubtotals, &TRepTemplateHeaderInfo::PrimeSTFontStr, "Arial", 8, bold,
                               0},
                          Case{sffArial, seSecSubtotals, &TRepTemplateHeaderInfo::SecSTFontStr, "Arial", 8, bold, 0}}) {
        test::FakeRepDM dm;
        // With a null region there are no texts to change, yet the font must still be stored in
        // the header.
        ApplyStyleFonts(c.family, c.element, nullptr, &dm);
        TFont f;
        SetFont(f, c.name, c.size, c.style, c.color);
        EXPECT_EQ((dm.Header.*c.field).str(), FontToString(&f)) << int(c.element);
    }
    // Elements without a stored font leave the header alone.
    test::FakeRepDM dm;
    ApplyStyleFonts(sffComic, seTitle, nullptr, &dm);
    ApplyStyleFonts(sffComic, seGrandTotals, nullptr, &dm);
    // Comparing with a default-constructed header shows that neither call wrote any field.
    EXPECT_EQ(dm.Header, TRepTemplateHeaderInfo{});
}

// Checks that SetGroupShapeStyle writes the fields of the element it is given. Elements 15, 26 and
// 28 are the group headers of the first, second and further groups; 17, 27 and 29 are their
// subtotals.
TEST(ReportStyles, GroupShapeStyleWritesItsElementsFields) {
    struct Case {
        std::uint8_t element;
        TColor TRepTemplateHeaderInfo::*bg;
        std::uint8_t TRepTemplateHeaderInfo::*lineVisible;
        std::int32_t TRepTemplateHeaderInfo::*penWidth;
    };
    using H = TRepTemplateHeaderInfo;
    for (const Case& c : {Case{15, &H::PrimeGroupBGColor, &H::PrimeGroupLineVisible, &H::PrimeGroupPenWidth},
                          Case{17, &H::PrimeSTBGColor, &H::PrimeSTLineVisible, &H::PrimeSTPenWidth},
                          Case{26, &H::SecGroupBGColor, &H::SecGroupLineVisible, &H::SecGroupPenWidth},
                          Case{27, &H::SecSTBGColor, &H::SecSTLineVisible, &H::SecSTPenWidth},
                          Case{28, &H::OtherGroupBGColor, &H::OtherGroupLineVisible, &H::OtherGroupPenWidth},
                          Case{29, &H::OtherSTBGColor, &H::OtherSTLineVisible, &H::OtherSTPenWidth}}) {
        H h;
        // The width starts at 7 and is expected to end at 1 although no width is passed in: the
        // function resets it itself. The copy taken next holds the state before the call.
        h.*c.penWidth = 7;
        H expected = h;
        SetGroupShapeStyle(h, c.element, stRoundRect, psDash, true, 0xABCDEF, 0x111111);
        EXPECT_EQ(h.*c.bg, 0xABCDEFu) << int(c.element);
        EXPECT_EQ(h.*c.lineVisible, 1) << int(c.element);
        EXPECT_EQ(h.*c.penWidth, 1) << int(c.element);
        // Nothing but the element's seven fields changed.
        expected.*c.bg = h.*c.bg;
        // The expected header takes over the fields already checked above, so they compare equal
        // below.
        expected.*c.lineVisible = h.*c.lineVisible;
        expected.*c.penWidth = 1;
        H rest = h;
        // Shape codes, pen styles and pen colours are zeroed in both headers for all six elements.
        // The comparison after the loop therefore covers the backgrounds, line flags and pen
        // widths, plus the header fields that have nothing to do with groups.
        for (H* x : {&rest, &expected}) {
            x->PrimeGroupShapeType = x->SecGroupShapeType = x->PrimeSTShapeType = x->SecSTShapeType = 0;
            x->OtherGroupShapeType = x->OtherSTShapeType = 0;
            x->PrimeGroupLinePenStyle = x->SecGroupLinePenStyle = x->PrimeSTLinePenStyle = x->SecSTLinePenStyle = 0;
            x->OtherGroupLinePenStyle = x->OtherSTLinePenStyle = 0;
            x->PrimeGroupShapePenStyle = x->SecGroupShapePenStyle = x->PrimeSTShapePenStyle = 0;
            x->SecSTShapePenStyle = x->OtherGroupShapePenStyle = x->OtherSTShapePenStyle = 0;
            x->PrimeGroupPenColor = x->SecGroupPenColor = x->PrimeSTPenColor = x->SecSTPenColor = 0;
            x->OtherGroupPenColor = x->OtherSTPenColor = 0;
        }
        EXPECT_EQ(rest, expected) << int(c.element);
    }
    H h;
    // Fixes the stored codes themselves: a rectangle is kept as 0, and a clear pen as 5 in both
    // the shape's and the line's pen style.
    SetGroupShapeStyle(h, 29, stRectangle, psClear, false, 0x0000FF, 0);
    EXPECT_EQ(h.OtherSTBGColor, 0x0000FFu);
    EXPECT_EQ(h.OtherSTShapeType, 0);
    EXPECT_EQ(h.OtherSTShapePenStyle, 5);
    EXPECT_EQ(h.OtherSTLinePenStyle, 5);
    H untouched;
    // Element 16 is the data region, which has no group fields, so the header must stay at its
    // defaults.
    SetGroupShapeStyle(untouched, 16, stRectangle, psClear, true, 0, 0);
    EXPECT_EQ(untouched, H{});
    // Storing and reading back must give the same shape. A header that was never styled reads as a
    // rounded rectangle, while an explicit 0 means a plain one.
    EXPECT_EQ(ShapeTypeFromStored(StoredShapeType(stRoundRect)), stRoundRect);
    EXPECT_EQ(ShapeTypeFromStored(H{}.PrimeGroupShapeType), stRoundRect);
    EXPECT_EQ(ShapeTypeFromStored(0), stRectangle);
}

// Checks the colours and fonts a style gives to chart parameters. Each module gets three charts,
// of which the second has no name and must be skipped.
TEST(ReportStyles, ChartColoursGoToNamedCharts) {
    auto makeCharts = [](test::FakeRepDM& dm) {
        for (int i = 1; i <= 3; ++i) {
            TChartParams p;
            p.ChartNo = static_cast<std::uint8_t>(i);
            p.ChartName = i == 2 ? "" : "rcf_chart" + std::to_string(i);
            // A marker colour, so a chart that still has it was left alone.
            p.MainBGColor = 0x010101;
            dm.Charts.push_back(p);
        }
    };
    struct Case {
        int style;
        TColor main, legend, back, y, x;
        const char* font;
    };
    // Style 18 leaves the fonts of the template's texts but still sets Comic Sans MS on the
    // charts. Style 15 differs from 9 only in the Y wall colour and the font.
    for (const Case& c : {Case{4, 0xEAFFEA, 0xE0FFE0, 0xD0FFC0, 0xBFBFBF, 0xC7C7C7, "Arial"},
                          Case{9, 0xEFEFEF, 0xECECEC, 0xD7D7D7, 0xBFBFBF, 0xC7C7C7, "Times New Roman"},
                          Case{15, 0xEFEFEF, 0xECECEC, 0xD7D7D7, 0xC7C7C7, 0xC7C7C7, "Comic Sans MS"},
                          Case{18, 0xDFEFFF, 0xDCECFC, 0xD5E5F5, 0xBFBFBF, 0xC7C7C7, "Comic Sans MS"}}) {
        StyledTemplate t;
        makeCharts(t.DM);
        ApplyReportStyle(c.style, nullptr, &t.DM);
        // A fatal check, because the loop below would pass without testing anything if the list
        // were empty.
        ASSERT_EQ(t.DM.Charts.size(), 3u);
        for (const TChartParams& p : t.DM.Charts) {
            if (p.ChartName.empty()) {
                EXPECT_EQ(p.MainBGColor, 0x010101u) << "an unnamed chart stays";
                continue;
            }
            EXPECT_EQ(p.MainBGColor, c.main) << c.style;
            EXPECT_EQ(p.LegendBkgrd, c.legend) << c.style;
            EXPECT_EQ(p.BackWallColor, c.back) << c.style;
            EXPECT_EQ(p.YWallColor, c.y) << c.style;
            EXPECT_EQ(p.XWallColor, c.x) << c.style;
            EXPECT_EQ(p.LegendBorderColor, 0x808080u) << c.style;
            EXPECT_EQ(p.TitleFont.Name, c.font) << c.style;
            EXPECT_EQ(p.LegendFont.Name, c.font) << c.style;
            EXPECT_EQ(p.CaptionsFont.Name, c.font) << c.style;
        }
    }
    StyledTemplate ezRead;
    makeCharts(ezRead.DM);
    ApplyReportStyle(1, nullptr, &ezRead.DM);
    for (const TChartParams& p : ezRead.DM.Charts) EXPECT_EQ(p.MainBGColor, 0x010101u) << "EZ-Read keeps charts";
}

// A style template's regions give their look to the regions named like them.
TEST(ReportStyles, StyleTemplateCopiesRegionLooks) {
    StyledTemplate styleTpl, t;
    // The looks set on the style template from here on differ from the fixture's markers, so
    // finding them in the target proves they were copied.
    TppShape* shape = GetRegionShape(styleTpl.pageHdrA);
    shape->Shape = stRoundRect;
    shape->Brush.Color = 0x00AA00;
    shape->Pen = {psDash, 0x0000AA, 2};
    TppLine* line = GetRegionLine(styleTpl.pageHdrA);
    line->Visible = true;
    line->Weight = 2;
    line->Position = lpTop;
    // The cast holds because the fixture creates the text of this name as a TppMemo.
    auto* memo = static_cast<TppMemo*>(styleTpl.pageHdrA->FindObject("mmo_pagehdra_left"));
    memo->SetText("Prepared by <i>");
    memo->Caption = "PageNum";
    memo->Font = TppFont{"Times New Roman", 9, 0x808080, {fsItalic}};
    memo->TextAlignment = taRightJustified;
    memo->BottomOffset = 0.1f;
    // A region's visibility is part of its look, so hiding the title here must hide it in the
    // target.
    styleTpl.title->Visible = false;
    styleTpl.title->FindObject("lb_title")->Font = TppFont{"Comic Sans MS", 15, 0, {fsBold}};
    // The style template's "rgn_groupid" styles the first region of that prefix.
    styleTpl.groupId0->SetName("rgn_groupid");
    GetRegionShape(styleTpl.groupId0)->Brush.Color = 0xEEEEEE;

    // Given a style template, the style number 5 has no effect: the page border keeps its marker
    // colour and the header its defaults, as checked below.
    ApplyReportStyle(5, &styleTpl.DM, &t.DM);

    const TppShape* s = GetRegionShape(t.pageHdrA);
    EXPECT_EQ(s->Shape, stRoundRect);
    EXPECT_EQ(s->Brush.Color, 0x00AA00u);
    EXPECT_EQ(s->Pen.Style, psDash);
    EXPECT_EQ(s->Pen.Color, 0x0000AAu);
    EXPECT_EQ(s->Pen.Width, 2);
    const TppLine* l = GetRegionLine(t.pageHdrA);
    EXPECT_TRUE(l->Visible);
    EXPECT_EQ(l->Position, lpTop);
    EXPECT_FLOAT_EQ(l->Weight, 2);
    auto* copied = static_cast<TppMemo*>(t.pageHdrA->FindObject("mmo_pagehdra_left"));
    // The item goes with its template text, so the target does not merge its own item into it.
    EXPECT_EQ(copied->Text(), "Prepared by <i>");
    EXPECT_EQ(copied->Caption, "PageNum");
    EXPECT_EQ(copied->Font.Name, "Times New Roman");
    EXPECT_EQ(copied->Font.Style, TppFontStyles{fsItalic});
    EXPECT_EQ(copied->TextAlignment, taRightJustified);
    EXPECT_FLOAT_EQ(copied->BottomOffset, 0.1f);
    EXPECT_FALSE(t.title->Visible);
    EXPECT_EQ(t.title->FindObject("lb_title")->Font.Name, "Comic Sans MS");
    // Both group id regions of the target begin with rgn_groupid, but the copying stops after the
    // first.
    EXPECT_EQ(GetRegionShape(t.groupId0)->Brush.Color, 0xEEEEEEu);
    EXPECT_EQ(GetRegionShape(t.groupId1)->Brush.Color, 0x123456u) << "only the first match";
    // No built-in style ran beside it.
    EXPECT_EQ(GetRegionShape(t.pageBorder)->Brush.Color, 0x123456u);
    EXPECT_EQ(t.DM.Header, TRepTemplateHeaderInfo{});

    // Without page memos a page region's memos only take the font.
    StyledTemplate plain;
    // The last argument decides whether page memos take over text and caption as well. With false
    // the memo gets the new font but stays empty.
    CopyRegionStyle(styleTpl.pageHdrA, plain.pageHdrA, false);
    auto* kept = static_cast<TppMemo*>(plain.pageHdrA->FindObject("mmo_pagehdra_left"));
    EXPECT_EQ(kept->Text(), "");
    EXPECT_EQ(kept->Caption, "");
    EXPECT_EQ(kept->Font.Name, "Times New Roman");
}

// Calls the helpers with null arguments, incomplete regions and style numbers out of range. Part
// of the test is simply that these calls return; the rest checks that nothing was altered.
TEST(ReportStyles, MissingPiecesChangeNothing) {
    StyledTemplate t;
    // This region has neither box nor line, unlike those made by AddRegion, so the helpers find
    // nothing to write to.
    auto* bare = t.Report.Add<TppRegion>(t.Report.HeaderBand());
    bare->SetName("rgn_subtitle");
    SetRegionShape(bare, stRoundRect, psSolid, true, bsSolid, 0, 0, 1);
    ClearRegionShape(bare);
    ClearRegionShape(nullptr);
    SetRegionShape(nullptr, stRoundRect, psSolid, true, bsSolid, 0, 0, 1);
    CopyRegionStyle(nullptr, bare, true);
    CopyRegionStyle(t.title, nullptr, true);
    CopyRegionStyle(bare, t.title, true);  // nothing to copy but visibility
    EXPECT_EQ(GetRegionShape(t.title)->Brush.Color, 0x123456u);
    ApplyStyleFonts(sffArial, seData, nullptr, nullptr);
    SetChartStyleColors(nullptr, sffArial, 0, 0, 0, 0, 0);

    // Numbers below 0 or from 20 up select no style, and neither the header nor the boxes may
    // change.
    for (int style : {-1, 20, 255}) {
        ApplyReportStyle(style, nullptr, &t.DM);
        EXPECT_EQ(t.DM.Header, TRepTemplateHeaderInfo{}) << style;
        EXPECT_EQ(GetRegionShape(t.title)->Pen.Style, psDot) << style;
    }
    ApplyReportStyle(3, nullptr, nullptr);
    test::FakeRepDM noReport;
    // Without a report the style must stop before it writes the header, which is why the header
    // still equals its defaults.
    ApplyReportStyle(3, nullptr, &noReport);
    EXPECT_EQ(noReport.Header, TRepTemplateHeaderInfo{});
    // A style runs over a template without a data region or charts.
    TppReport empty;
    test::FakeRepDM dm;
    dm.Report = &empty;
    // An empty report is different from none: there is nothing to draw on, but the header still
    // receives the style's group colours.
    ApplyReportStyle(9, nullptr, &dm);
    EXPECT_EQ(dm.Header.PrimeGroupBGColor, 0xDCDCDCu);
}

}  // namespace rpt_procs_styles_test
}  // namespace qv
