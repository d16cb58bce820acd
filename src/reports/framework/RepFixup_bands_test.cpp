/*
 * Runs the band steps of TRepFixup over small reports built in memory and checks the positions,
 * sizes, visibility, handler names and calculation settings they leave behind. The fixture joins a
 * fixer, a fake data module and a report, and registers a design class whose field catalogue
 * decides which fields are known and how they are formatted and totalled. Most tests build regions
 * and fields by hand, run one step through the access class and compare with worked figures in
 * inches; one runs the whole repair and reads the saved template back. A step run alone finds no
 * results of earlier steps, so a test sets fixer members such as DetailRegion or ColLblRgn itself
 * where they matter. Tests that need a fresh report switch to it with UseReport and switch back
 * before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep_design.h"
#include "reports/framework/rpt_Factories.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

namespace qv {

// Each forwarder runs one fixer step and nothing before or after it. What a full repair would have
// prepared by then, such as the detail region or the printable widths, must already be set on the
// fixer by the test.
class TRepFixupBandsTestAccess {
public:
    static void Regions(TRepFixup& f, TppBand* band) { f.SetUpRegionsShapesAndLinesForBand(band, 0); }
    static float BottomOffset(TRepFixup& f, TppRegion* r) { return f.GetRegionBottomOffset(r); }
    static void Placement(TRepFixup& f, TppRegion* r) { f.SetRegionHorizontalPlacement(r); }
    static void Header(TRepFixup& f) { f.SetUpHeaderBand(); }
    static void Footer(TRepFixup& f) { f.SetUpFooterBand(); }
    static void Summary(TRepFixup& f) { f.SetUpSummaryBand(); }
    static void Detail(TRepFixup& f) { f.SetUpDetailBand(); }
    static void PageStyle(TRepFixup& f) { f.SetUpPageStyle(); }
    static void ColumnLabels(TRepFixup& f) { f.SetUpColumnLabels(); }
    static void GroupHeader(TRepFixup& f, TppGroupHeaderBand* b) { f.SetUpGroupHeaderBand(b); }
    static void Boxing(TRepFixup& f) { f.SetUpBoxingLines(); }
    static float FitLabel(TRepFixup& f, TppCustomText* l, TppRegion* r) { return f.FitLabelText(l, 0, r); }
    static void LayoutLabels(TRepFixup& f, TppRegion* r, float s) { f.LayoutLabelsVertically(r, s); }
};

namespace repfixup_bands_test {

using Access = TRepFixupBandsTestAccess;

// Ties the catalogue's rf_after entry to BandsDesign::IsAfterGTField. If the two used different
// ids, the layout case that expects rf_after to be hidden would fail.
constexpr std::int32_t kAfterGtId = 99;
constexpr std::uint16_t kBandsClass = 10;  // a holdings code: its design class is registered below

// Builds a fresh, independent list on each call, so a test may change an entry without touching
// another test's catalogue. Names that are absent here matter as well: rf_gone and rf_Acct are
// treated as obsolete because no entry matches them.
std::unique_ptr<StringList> MakeCatalogue() {
    auto list = std::make_unique<StringList>(true);
    struct F {
        const char* name;
        TFieldType type;
        std::int32_t id;
        std::uint8_t stType;
    };
    // rf_cost is the one entry with a non-zero STtype. The subtotal test relies on that: its
    // subtotal must come out as veGroupBeforeFooter, while rf_mktvalue with 0 must come out as
    // veTraversal.
    for (const F& f : {F{"rf_a", TFieldType::ftString, 1, 0}, F{"rf_mktvalue", TFieldType::ftCurrency, 5, 0},
                       F{"rf_cost", TFieldType::ftFloat, 6, 250}, F{"rf_when", TFieldType::ftDate, 7, 0},
                       F{"rf_after", TFieldType::ftFloat, kAfterGtId, 0}}) {
        auto* o = new TRptFldObj();  // the list owns it
        o->FieldIDstr = f.name;
        // The column name differs from the field name on purpose of the checks: a DataField of
        // "rf_a_col" shows that the value came from the catalogue and not from the component's own
        // name.
        o->DBFieldIdStr = std::string(f.name) + "_col";
        o->FieldType = f.type;
        o->RptFldId = f.id;
        o->STtype = f.stType;
        // Together with DecimalMax 2 this gives the currency field the display format "#,0.00"
        // that the handler and format test expects.
        o->DecimalTypeIndex = f.type == TFieldType::ftCurrency ? 1 : 0;
        o->DecimalMax = 2;
        list->AddObject(f.name, o);
    }
    return list;
}

// The smallest design the fixer can work with here: it supplies the catalogue and names the one
// field that belongs after the grand total.
class BandsDesign : public TBaseRptDesign {
public:
    using TBaseRptDesign::TBaseRptDesign;
    // Replaces whatever list the caller passed in; the unique_ptr assignment frees the old one and
    // hands ownership of the new one to the caller.
    std::uint8_t GetFldsListForReportClass(std::unique_ptr<StringList>& ReportFldList) override {
        ReportFldList = MakeCatalogue();
        return 0;
    }
    bool IsAfterGTField(std::int32_t RptFldId) override { return RptFldId == kAfterGtId; }
};

// A letter page (printable width 8.0) over the test data module, with the catalogue above.
class FixupBands : public ::testing::Test {
protected:
    // The order counts. The design maker is registered and the data module has its report and
    // class before the fixer is constructed from that module.
    void SetUp() override {
        clock_ = std::make_shared<FakeClock>();
        SetClock(clock_);
        // The registry is keyed by the class name and outlives this fixture, which is why TearDown
        // registers nullptr under the same name.
        RegisterRptDesignMaker(RptDesignClassName(kBandsClass), [](std::int16_t cls, bool doSetup) {
            return std::unique_ptr<TBaseRptDesign>(MakeRptDesign<BandsDesign>(cls, doSetup));
        });
        dm.Report = &report;
        dm.ReportClass = kBandsClass;
        fx = std::make_unique<TRepFixup>(&dm);
        // What creating the fixer gives a letter page, set here so these tests see only the band steps.
        UseReport(report);
        // The catalogue and the design are filled in only when construction left them empty, so a
        // list or design the fixer already obtained is kept.
        if (!fx->RptFldsList) fx->RptFldsList = MakeCatalogue();
        if (!fx->RptDesign) fx->RptDesign = MakeRptDesign<BandsDesign>(kBandsClass, false);
        // The figures centre both widths on the 8.0 page: 0.125 + 7.75 + 0.125 for the detail, and
        // 0.0375 + 7.925 + 0.0375 for headers and footers.
        fx->DetailPrintableWidth = 7.75f;
        fx->HdrFooterPrintableWidth = 7.925f;
        fx->HdrFooterLeft = 0.0375f;
        fx->DetailLeft = 0.125f;
        fx->BoxingAdj = 0;
        // Tests that depend on the method set it again. In the cases below, 1 leaves label
        // alignment, label visibility and field fonts alone, and 3 keeps the visibility of the
        // template's page borders.
        fx->FixupMethod = 2;
    }
    // Undoes the two process-wide settings made in SetUp, so neither the design maker nor the fake
    // clock reaches tests outside this fixture.
    void TearDown() override {
        RegisterRptDesignMaker(RptDesignClassName(kBandsClass), nullptr);
        SetClock(nullptr);
    }

    // Lays out this report from now on; its handler table gets the data module's handlers.
    void UseReport(TppReport& r) {
        // The data module and the fixer each hold a plain pointer to the report, so both must move
        // together. A local report dies before the fixture does, hence the closing
        // UseReport(report) in tests that use one.
        dm.Report = &r;
        fx->ppMainRpt = &r;
        AddRepDMHandlers(&dm, r.Handlers);
    }
    // Adds to the fixture's own report, not to the one last given to UseReport. Tests that work on
    // a local report therefore add their regions to it directly.
    TppRegion* Region(TppBand* band, const std::string& name, float top = 0, float height = 0.25f) {
        auto* r = report.Add<TppRegion>(band);
        r->SetName(name);
        r->Top = top;
        r->Height = height;
        return r;
    }
    template <class T>
    T* Text(TppRegion* rgn, const std::string& name, float left, float width) {
        // The component belongs to the region and also to the region's band. Its Top is copied
        // from the region because positions are counted from the band, so a Top of 0 in a lower
        // region would lie above that region.
        auto* t = report.Add<T>(rgn->Band(), rgn);
        t->SetName(name);
        t->Left = left;
        t->Width = width;
        t->Top = rgn->Top;
        t->Height = 0.15f;
        return t;
    }
    TppLabel* Label(TppRegion* rgn, const std::string& name, const std::string& caption, float left, float width) {
        auto* l = Text<TppLabel>(rgn, name, left, width);
        l->SetCaption(caption);
        return l;
    }
    // The width the engine's auto size gives the caption in the default font.
    static float AutoWidth(const std::string& caption) {
        // A separate report keeps the measuring label out of the report under test, where it would
        // disturb component counts and layouts. The result fits a label only while that label
        // keeps the default font.
        TppReport scratch;
        auto* l = scratch.Add<TppLabel>(scratch.HeaderBand());
        l->SetCaption(caption);
        l->SetAutoSize(true);
        return l->Width;
    }
    // The height of one text line in the default font. Expected heights are built from it rather
    // than from fixed numbers, so they follow the font measurement.
    float LineHeight() const { return GetFontTextHeightInches(TppFont{}); }

    // Members are destroyed in reverse order of declaration: the fixer goes first, then the data
    // module, then the report. Keep this order, as the fixer points to both of the others and the
    // data module points to the report.
    std::shared_ptr<FakeClock> clock_;
    TppReport report;
    test::FakeRepDM dm;
    std::unique_ptr<TRepFixup> fx;
};

// Checks the built-in table by name first, then that the header step attaches those records to
// page regions.
TEST_F(FixupBands, BuiltInPageRecordsShowFirstPageHeadersOnlyOnTheFirstPage) {
    struct Case {
        const char* name;
        bool known;
        std::uint8_t first, last, other;
    };
    // The match ignores case and needs the final letter. Headers a and d appear on the first page
    // alone (1, 0, 0), b and e on every page (1, 1, 1), and "rgn_pagehdr" without a letter is as
    // unknown as "rgn_title".
    for (const Case& c : {Case{"rgn_pagehdra", true, 1, 0, 0}, Case{"RGN_PAGEHDRD", true, 1, 0, 0},
                          Case{"rgn_pagehdrb", true, 1, 1, 1}, Case{"rgn_pagehdre", true, 1, 1, 1},
                          Case{"rgn_pagefooterc", true, 1, 1, 1}, Case{"rgn_title", false, 0, 0, 0},
                          Case{"rgn_pagehdr", false, 0, 0, 0}}) {
        TPageHFRec rec;
        // Starts from 0 so that an expected 1 can have come only from the lookup.
        rec.FirstPageVis = 0;
        ASSERT_EQ(TRepFixup::GetBuiltInPageHFRec(c.name, rec), c.known) << c.name;
        // For an unknown name just the false result is checked; nothing is assumed about what the
        // record holds then.
        if (!c.known) continue;
        EXPECT_EQ(rec.FirstPageVis, c.first) << c.name;
        EXPECT_EQ(rec.LastPageVis, c.last) << c.name;
        EXPECT_EQ(rec.OtherPageVis, c.other) << c.name;
        EXPECT_EQ(rec.SpaceAfter, 0) << c.name;
    }

    // The header band links copies to its page regions; other regions keep what they had.
    TppRegion* a = Region(report.HeaderBand(), "rgn_pagehdra");
    Text<TppMemo>(a, "mmo_pagehdra_left", 0, 1)->SetText("x");
    TppRegion* title = Region(report.HeaderBand(), "rgn_title", 0.3f);
    Access::Header(*fx);
    const TPageHFRec* rec = GetRegionPageHFRec(a);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(rec->HFRegionName), "rgn_pagehdra");
    EXPECT_EQ(rec->FirstPageVis, 1);
    EXPECT_EQ(rec->OtherPageVis, 0);
    EXPECT_EQ(GetRegionPageHFRec(title), nullptr);
    EXPECT_EQ(report.HeaderBand()->BeforePrint.HandlerName(), "HeaderBandBeforePrint");
}

// With both names present, renaming the old region would give two components the same name. The
// step must therefore leave the old one alone and must not throw.
TEST_F(FixupBands, TheOldLabelRegionKeepsItsNameBesideANewOne) {
    TppRegion* old = Region(report.HeaderBand(), "Rgn_ColLblsMstr", 2.0f);
    TppRegion* labels = Region(report.HeaderBand(), "rgn_collbls", 2.5f);
    EXPECT_NO_THROW(Access::Regions(*fx, report.HeaderBand()));
    EXPECT_EQ(old->Name(), "Rgn_ColLblsMstr");
    EXPECT_EQ(report.FindComponent("rgn_collbls"), labels);
}

// Starts from an almost empty report and checks that the missing standard regions are made with
// their boxes and lines. The old label region stands at 2.0 and must end up in its place in the
// order, at 2.31.
TEST_F(FixupBands, StandardRegionsAreMadeInTheirOrderAndTheOldLabelRegionIsRenamed) {
    TppRegion* old = Region(report.HeaderBand(), "Rgn_ColLblsMstr", 2.0f);
    Label(old, "lb_rf_a", "A", 0, 1);
    report.AddBand<TppSummaryBand>();
    report.AddBand<TppPageStyle>();
    for (TppBand* b : {static_cast<TppBand*>(report.HeaderBand()), static_cast<TppBand*>(report.FooterBand()),
                       static_cast<TppBand*>(report.SummaryBand()), static_cast<TppBand*>(report.DetailBand())})
        Access::Regions(*fx, b);
    // The page borders are measured from these two heights, so they are set before the page style
    // gets its regions. The header border is 1.0 - 0.03 = 0.97 high, the body border starts at 1.0
    // and is ph - 1.0 - 0.5 high, and the footer border is 0.5 - 0.03 = 0.47 high.
    report.HeaderBand()->Height = 1.0f;
    report.FooterBand()->Height = 0.5f;
    Access::Regions(*fx, report.PageStyle());

    EXPECT_EQ(old->Name(), "rgn_collbls");
    struct Case {
        const char* region;
        float top, height;
        bool visible;
        const char* shape;
        const char* line;
    };
    const float ph = report.PrinterSetup.PrintableHeight();
    // Tops add up from the regions above, including ones not listed. The fill strip ends at 0.06,
    // and four headers of 0.25 follow before rgn_pagehdre at 0.06 + 4 * 0.25 = 1.06. In the
    // footer, the 0.1 buffer and two regions put rgn_pagefooterc at 0.6. rgn_usertext2 stands
    // 0.001 below the end of the hidden rgn_aftergt, at 0.501.
    for (const Case& c : {Case{"rgn_topfill", 0, BorderGap, true, nullptr, nullptr},
                          Case{"rgn_pagehdra", 0.06f, 0.25f, true, "shape_pagehdra", "pagehdrA_line"},
                          Case{"rgn_pagehdre", 1.06f, 0.25f, true, "shape_pagehdre", "pagehdrE_line"},
                          Case{"rgn_title", 1.31f, 0.25f, true, "shape_title", "title_line"},
                          Case{"rgn_groupid", 2.06f, 0.25f, true, "shape_groupid", "groupID_line"},
                          Case{"rgn_collbls", 2.31f, 0.25f, true, "shape_collbls", "collbls_line"},
                          Case{"rgn_footerbuffer", 0, 0.1f, true, "BuffShape", nullptr},
                          Case{"rgn_pagefooterc", 0.6f, 0.25f, true, "shape_pageftrc", "pageftrC_line"},
                          Case{"rgn_QVnetfooter", 0.85f, 0.25f, true, nullptr, nullptr},
                          Case{"rgn_grandtots", 0, 0.25f, true, "shape_grandtots", "grandtots_line"},
                          Case{"rgn_aftergt", 0.25f, 0.25f, false, "shape_aftergt", "aftergt_line"},
                          Case{"rgn_usertext2", 0.501f, 0.25f, true, "shape_usertext2", "usertext2_line"},
                          Case{"rgn_data", 0, 0.25f, true, "shape_data", "detail_line"},
                          Case{"Rgn_AllPageBorder", 0, ph, false, "shape_AllPageBorder", "AllPageBorder_line"},
                          Case{"Rgn_AllHeaderBorder", 0, 0.97f, false, "shape_AllHeaderBorder", nullptr},
                          Case{"Rgn_AllBodyBorder", 1.0f, ph - 1.5f, false, "shape_AllBodyBorder", nullptr},
                          Case{"Rgn_AllFooterBorder", ph - 0.5f, 0.47f, false, nullptr, "AllFooterBorder_line"}}) {
        auto* r = dynamic_cast<TppRegion*>(report.FindComponent(c.region));
        ASSERT_NE(r, nullptr) << c.region;
        EXPECT_NEAR(r->Top, c.top, 1e-4) << c.region;
        EXPECT_NEAR(r->Height, c.height, 1e-4) << c.region;
        EXPECT_EQ(r->Visible, c.visible) << c.region;
        EXPECT_TRUE(r->Transparent) << c.region;
        // A null shape or line name means that this part is not checked for the region, not that
        // it must be absent.
        if (c.shape) {
            auto* s = dynamic_cast<TppShape*>(r->FindObject(c.shape));
            ASSERT_NE(s, nullptr) << c.shape;
            EXPECT_EQ(s->Shape, stRectangle) << c.shape;
            EXPECT_TRUE(s->Visible && s->ParentWidth && s->ParentHeight) << c.shape;
            EXPECT_EQ(s->Brush.Style, bsClear) << c.shape;  // white boxes let the page show through
        }
        if (c.line) {
            auto* l = dynamic_cast<TppLine*>(r->FindObject(c.line));
            ASSERT_NE(l, nullptr) << c.line;
            // New lines start hidden. They lie at the region's bottom, except in the grand totals,
            // where the line goes above the figures.
            EXPECT_FALSE(l->Visible) << c.line;
            EXPECT_EQ(l->Position, SameText(c.region, "rgn_grandtots") ? lpTop : lpBottom) << c.line;
        }
    }
    // The renamed region was kept, with its label, not made again.
    EXPECT_NE(old->FindObject("lb_rf_a"), nullptr);
    auto* brand = dynamic_cast<TppMemo*>(report.FindComponent("mmo_quorvel"));
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->Text(), "Quorvel/net");
    EXPECT_EQ(report.PageStyle()->Height, ph);

    // A second pass finds every region again.
    const std::size_t count = report.Components().size();
    Access::Regions(*fx, report.HeaderBand());
    EXPECT_EQ(report.Components().size(), count);
}

// One table checks two rules per region: whether it takes its left and width from the header and
// footer area, from an inset of that area or from the detail region, and how much space it leaves
// below itself.
TEST_F(FixupBands, PlacementAndBottomOffsetsFollowTheRegionKind) {
    TppGroup* g = report.AddGroup();
    report.AddBand<TppSummaryBand>();
    TppRegion* data = Region(report.DetailBand(), "rgn_data");
    // Values that match none of the fixture's widths, so a region found at 0.5 and 6.0 must have
    // copied them from the detail region.
    data->Left = 0.5f;
    data->Width = 6.0f;
    fx->DetailRegion = data;
    dm.HeaderLabelSpacing = 0.015f;

    TppRegion* pageHdr = Region(report.HeaderBand(), "rgn_pagehdrb");
    TPageHFRec rec;
    ASSERT_TRUE(TRepFixup::GetBuiltInPageHFRec("rgn_pagehdrb", rec));
    rec.SpaceAfter = 0.1f;
    // TagObject is a plain pointer and the test keeps ownership of the holder. Both page regions
    // may share it because just its spacing matters here.
    auto holder = std::make_unique<TPageHFRecObj>();
    holder->Rec = rec;
    pageHdr->TagObject = holder.get();
    TppRegion* pageFtr = Region(report.FooterBand(), "rgn_pagefootera");
    pageFtr->TagObject = holder.get();
    TppRegion* hiddenUserText = Region(report.HeaderBand(), "rgn_usertext1");
    hiddenUserText->Visible = false;

    struct Case {
        TppRegion* region;
        float left, width, offset;
    };
    // User text is inset by 0.0375 on each side: left 0.0375 + 0.0375 = 0.075 and width 7.925 -
    // 0.075 = 7.85. A page header leaves its SpaceAfter plus 0.03, so 0.13, while a page footer
    // leaves the bare 0.1. Label and group id regions leave one and a half times
    // HeaderLabelSpacing, 1.5 * 0.015 = 0.0225.
    const Case cases[] = {
        {pageHdr, 0.0375f, 7.925f, 0.13f},
        {pageFtr, 0.0375f, 7.925f, 0.1f},
        {Region(report.HeaderBand(), "rgn_title"), 0.0375f, 7.925f, 0.03f},
        {Region(report.HeaderBand(), "rgn_topfill"), 0.0375f, 7.925f, 0},
        {hiddenUserText, 0.075f, 7.85f, 0.03f},
        {Region(report.HeaderBand(), "rgn_collbls"), 0.5f, 6.0f, 0.0225f},
        {Region(g->HeaderBand(), "rgn_groupid0"), 0.5f, 6.0f, 0.0225f},
        {Region(g->FooterBand(), "rgn_groupsts0"), 0.5f, 6.0f, 0},
        {Region(report.SummaryBand(), "rgn_grandtots"), 0.5f, 6.0f, 0.05f},
        {Region(report.SummaryBand(), "rgn_usertext2"), 0.075f, 7.85f, 0.05f},
        {Region(report.DetailBand(), "rgn_other"), 0.075f, 7.85f, 0.03f},
    };
    for (const Case& c : cases) {
        Access::Placement(*fx, c.region);
        EXPECT_NEAR(c.region->Left, c.left, 1e-5) << c.region->Name();
        EXPECT_NEAR(c.region->Width, c.width, 1e-5) << c.region->Name();
        EXPECT_FALSE(c.region->ParentWidth) << c.region->Name();
        EXPECT_NEAR(Access::BottomOffset(*fx, c.region), c.offset, 1e-5) << c.region->Name();
    }
    // The holder dies at the end of this test but the regions live until the fixture's report is
    // destroyed, so their pointers are cleared first.
    pageHdr->TagObject = nullptr;
    pageFtr->TagObject = nullptr;
}

// The three columns start 0.05 apart: 0.125 to 0.625, 0.675 to 1.275, then 1.325. The first label
// needs more than its 0.5, so its column must grow and the next visible one must move by the same
// amount.
TEST_F(FixupBands, ALabelWiderThanItsColumnWidensItAndShiftsTheColumnsToItsRight) {
    TppRegion* data = Region(report.DetailBand(), "rgn_data");
    auto* a = Text<TppDBText>(data, "rf_a", 0.125f, 0.5f);
    auto* mv = Text<TppDBText>(data, "rf_mktvalue", 0.675f, 0.6f);
    mv->TextAlignment = taRightJustified;
    auto* cost = Text<TppDBText>(data, "rf_cost", 1.325f, 0.6f);
    cost->Visible = false;
    TppRegion* labels = Region(report.HeaderBand(), "rgn_collbls");
    const std::string caption = "A caption far wider than its column";
    TppLabel* la = Label(labels, "lb_rf_a", caption, 0, 0.5f);
    TppLabel* lmv = Label(labels, "lb_rf_mktvalue", "MV", 0, 0.6f);
    TppLabel* lcost = Label(labels, "lb_rf_cost", "Cost", 0, 0.6f);
    // No detail field matches this label, so the step has no column to align it to and it must
    // stay at 3.0.
    TppLabel* orphan = Label(labels, "lb_rf_none", "None", 3.0f, 0.6f);

    fx->AlignLabelAndDetailColumns(labels);

    const float w = AutoWidth(caption);
    // If the caption fitted its column, nothing would move and the checks below would prove
    // nothing.
    ASSERT_GT(w, 0.5f);
    const float d = w - 0.5f;
    EXPECT_NEAR(a->Width, w, 1e-4);
    EXPECT_NEAR(la->Width, w, 1e-4);
    EXPECT_NEAR(la->Left, 0.125f, 1e-5);
    EXPECT_NEAR(mv->Left, 0.675f + d, 1e-4);
    EXPECT_NEAR(cost->Left, 1.325f, 1e-5);  // hidden columns stay
    // Labels follow their column's alignment and visibility.
    EXPECT_EQ(lmv->TextAlignment, taRightJustified);
    // For a right-aligned column the right edges must meet; the left edges may differ, since the
    // label keeps a width of its own.
    EXPECT_NEAR(lmv->Left + lmv->Width, mv->Left + mv->Width, 1e-4);
    EXPECT_FALSE(lcost->Visible);
    EXPECT_NEAR(orphan->Left, 3.0f, 1e-5);

    // Under the light method a label keeps its alignment and visibility.
    fx->FixupMethod = 1;
    // Both properties are set against what the earlier pass produced, so a pass that still copied
    // them from the column would be noticed.
    lmv->TextAlignment = taLeftJustified;
    lcost->Visible = true;
    fx->AlignLabelAndDetailColumns(labels);
    EXPECT_EQ(lmv->TextAlignment, taLeftJustified);
    EXPECT_TRUE(lcost->Visible);
}

// Fitting measures a label by auto size, which can throw. One failure costs a pause and a second
// try; after two failures the label's present width is used.
TEST_F(FixupBands, AFailedLabelAutoSizeIsRetriedOnceAfterTenMilliseconds) {
    struct Case {
        int failures;
        bool fitted;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{5, false}}) {
        // The region is lower than the label's 0.15, so the last check holds only if fitting makes
        // the region grow. The number in the names keeps them distinct, as all the cases share one
        // report.
        TppRegion* rgn = Region(report.HeaderBand(), "rgn_collbls" + std::to_string(c.failures), 0, 0.05f);
        TppLabel* l = Label(rgn, "lb_x" + std::to_string(c.failures), "Wide", 0, 2.0f);
        int calls = 0;
        // Counts every attempt, including those that throw. It refers to locals of this turn of
        // the loop, so it must be replaced before the fixer fits a label again; the next turn does
        // that.
        fx->LabelAutoSizer = [&calls, &c](TppCustomText& t) {
            if (calls++ < c.failures) throw Exception("no canvas");
            t.SetAutoSize(true);
        };
        const std::int64_t before = clock_->TotalSleptMs();
        const float fitted = Access::FitLabel(*fx, l, rgn);
        // The pause is read from the fake clock. Even with five failures it is 10 ms, because
        // there are no more than two attempts and the wait falls between them.
        EXPECT_EQ(clock_->TotalSleptMs() - before, c.failures > 0 ? 10 : 0) << c.failures;
        EXPECT_EQ(calls, std::min(c.failures + 1, 2)) << c.failures;
        // With 0 or 1 failures the measured width comes back. With 5 both attempts fail and the
        // result is the old width of 2.0.
        EXPECT_NEAR(fitted, c.fitted ? AutoWidth("Wide") : 2.0f, 1e-4) << c.failures;
        EXPECT_NEAR(l->Width, 2.0f, 1e-5) << c.failures;  // the column's width comes back
        EXPECT_GE(rgn->Height, l->Height) << c.failures;
    }
}

// Fields are packed from DetailLeft with gaps of 0.05, those past the printable width are hidden,
// and the region is then placed by the justification. Each case gives the expected result of all
// three.
TEST_F(FixupBands, DetailFieldsAreLaidOutAndJustifiedWithinThePrintableWidth) {
    struct Field {
        const char* name;
        float width;
    };
    struct Case {
        const char* what;
        TRptAlignment just;
        std::vector<Field> fields;
        float dataWidth, left, detailLeft, width;
        std::vector<std::string> hidden;
    };
    // In the first two cases 2.0 + 0.05 + 2.95 gives a data width of 5.0; the region is 0.15
    // wider, starts 0.05 before the data and, when right-justified, ends at 2.65 + 5.15 = 7.8. Two
    // fields of 4.0 need 8.05 of the 7.75 available, so the second is hidden. A field of 8.0 is
    // itself too wide and still keeps its room, which pushes the narrow one after it out too and
    // leaves a data width of 0.
    const Case cases[] = {
        {"centred", TRptAlignment::taCenter, {{"rf_a", 2.0f}, {"rf_mktvalue", 2.95f}}, 5.0f, 1.4f, 1.45f, 5.15f, {}},
        {"right", TRptAlignment::taRightJustify, {{"rf_a", 2.0f}, {"rf_mktvalue", 2.95f}}, 5.0f, 2.65f, 2.7f, 5.15f,
         {}},
        {"past the width", TRptAlignment::taLeftJustify, {{"rf_a", 4.0f}, {"rf_mktvalue", 4.0f}}, 4.0f, 0.075f,
         0.125f, 7.85f, {"rf_mktvalue"}},
        // Hidden fields keep their room.
        {"after the grand total", TRptAlignment::taLeftJustify, {{"rf_after", 1.0f}, {"rf_a", 1.0f}}, 2.05f, 0.075f,
         0.125f, 7.85f, {"rf_after"}},
        {"narrow after a hidden wide one", TRptAlignment::taLeftJustify, {{"rf_a", 8.0f}, {"rf_mktvalue", 0.5f}}, 0,
         0.075f, 0.125f, 7.85f, {"rf_a", "rf_mktvalue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TppReport r;
        UseReport(r);
        // A justified layout moves DetailLeft, for example to 1.45 in the centred case, so it is
        // put back before each case. The two region pointers still refer to the previous case's
        // report and are cleared as well.
        fx->DetailLeft = 0.125f;
        fx->DetailRegion = nullptr;
        fx->ColLblRgn = nullptr;
        dm.DetailJustification = c.just;
        dm.DetailSpaceAfter = fx->DetailSpaceAfter = 0.04f;
        auto* data = r.Add<TppRegion>(r.DetailBand());
        data->SetName("rgn_data");
        data->Top = 0.3f;  // the region moves to the band's top
        float left = 0;
        for (const Field& f : c.fields) {
            auto* t = r.Add<TppDBText>(r.DetailBand(), data);
            t->SetName(f.name);
            // The fields start 0.1 apart, so the 0.05 gaps checked below must have been made by
            // the layout.
            t->Left = left;
            t->Width = f.width;
            left += f.width + 0.1f;
        }
        Access::Detail(*fx);
        EXPECT_EQ(fx->DetailRegion, data);
        EXPECT_NEAR(fx->DataWidth, c.dataWidth, 1e-4);
        EXPECT_NEAR(data->Left, c.left, 1e-4);
        EXPECT_NEAR(fx->DetailLeft, c.detailLeft, 1e-4);
        EXPECT_NEAR(data->Width, c.width, 1e-4);
        EXPECT_EQ(data->Top, 0);
        EXPECT_NEAR(fx->DataHeight, LineHeight(), 1e-5);
        // DataHeight is the text alone; the region adds the space after it.
        EXPECT_NEAR(data->Height, LineHeight() + 0.04f, 1e-5);
        // Follows the packing: in the centred case the first field is expected at 1.45 and the
        // second at 1.45 + 2.0 + 0.05 = 3.5. Hidden fields move x on as well, because they keep
        // their room.
        float x = fx->DetailLeft;
        int order = 0;
        for (const Field& f : c.fields) {
            auto* t = dynamic_cast<TppDBText*>(r.FindComponent(f.name));
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), f.name) != c.hidden.end();
            EXPECT_EQ(t->Visible, !hidden) << f.name;
            EXPECT_EQ(t->SaveOrder, order++) << f.name;
            EXPECT_EQ(t->DataField, std::string(f.name) + "_col") << f.name;
            ASSERT_NE(GetFieldCustomDataRec(t), nullptr) << f.name;
            EXPECT_EQ(std::string(GetFieldCustomDataRec(t)->RepFieldName), f.name);
            EXPECT_NEAR(t->Left, x, 1e-4) << f.name;
            x += t->Width + 0.05f;
        }
    }
    UseReport(report);
}

// One field of each kind goes through the detail step. Database texts are served through OnGetText
// and variables through OnCalc, and the field without a catalogue entry is reported and removed.
TEST_F(FixupBands, DetailFieldsGetTheirHandlersAndFormatsAndObsoleteOnesAreRemoved) {
    TppRegion* data = Region(report.DetailBand(), "rgn_data");
    auto* a = Text<TppDBText>(data, "rf_a", 0, 1);
    auto* mv = Text<TppDBText>(data, "rf_mktvalue", 1.1f, 1);
    // Set so that the test can see the step clear it.
    mv->BlankWhenZero = true;
    auto* when = Text<TppVariable>(data, "rf_when", 2.2f, 1);
    Text<TppDBText>(data, "rf_gone", 3.3f, 1);
    Access::Detail(*fx);

    EXPECT_EQ(dm.Progress, (std::vector<std::string>{"Field rf_gone is obsolete and is being removed from report"}));
    EXPECT_EQ(dm.RemovedFields, (std::vector<std::string>{"rf_gone"}));
    EXPECT_EQ(a->OnGetText.HandlerName(), "OnGenericText");
    EXPECT_EQ(a->OnPrint.HandlerName(), "GenericOnPrint");
    EXPECT_EQ(mv->DisplayFormat, "#,0.00");
    EXPECT_FALSE(mv->BlankWhenZero);
    EXPECT_EQ(mv->TextAlignment, taLeftJustified);
    EXPECT_EQ(when->OnCalc.HandlerName(), "GenericCalc");
    EXPECT_EQ(when->CalcType, veDataPipelineTraversal);
    EXPECT_EQ(when->DataType, dtDate);
    EXPECT_EQ(when->DisplayFormat, GetShortDateFormat());
    EXPECT_EQ(report.DetailBand()->PrintHeight, phDynamic);
    EXPECT_EQ(report.DetailBand()->BeforePrint.HandlerName(), "AnyDetailBandBeforePrint");
}

TEST_F(FixupBands, CatalogueFontsOfDetailFieldsApplyOnlyUnderRepairAndPrintBlack) {
    for (std::uint8_t method : {1, 2, 3}) {
        SCOPED_TRACE(int(method));
        TppReport r;
        UseReport(r);
        fx->FixupMethod = method;
        // A new catalogue for each method, so the font put on the entry in one turn does not carry
        // over to the next.
        fx->RptFldsList = MakeCatalogue();
        TRptFldObj* fld = GetRptFldObjByName(fx->RptFldsList.get(), "rf_mktvalue");
        ASSERT_NE(fld, nullptr);
        fld->Font = std::make_unique<TFont>();  // colour left at the default text colour
        fld->Font->Name = "Arial";
        fld->Font->Size = 14;
        fld->Font->Style.Include(TFontStyle::fsBold);
        auto* data = r.Add<TppRegion>(r.DetailBand());
        data->SetName("rgn_data");
        auto* mv = r.Add<TppDBText>(r.DetailBand(), data);
        mv->SetName("rf_mktvalue");
        mv->Width = 1;
        mv->Font.Name = "Arial";
        mv->Font.Size = 9;
        // A colour other than the default, which shows whether the catalogue font replaced it.
        // Under methods 2 and 3 the default text colour must come out as plain 0.
        mv->Font.Color = 0x0000FF;
        Access::Detail(*fx);

        const bool applied = method > 1;
        EXPECT_FLOAT_EQ(mv->Font.Size, applied ? 14.0f : 9.0f);
        EXPECT_EQ(mv->Font.Color, applied ? TColor{0} : TColor{0x0000FF});
        EXPECT_EQ(mv->Font.Style.Contains(fsBold), applied);
    }
    UseReport(report);
}

TEST_F(FixupBands, GroupFooterSpacingIsAtLeastTheDetailSpacing) {
    struct Case {
        int group;
        float prime, second, other, detail, space;
    };
    // Group 0 takes the prime spacing, group 1 the second and groups 2 and up the other; the
    // detail spacing then acts as a minimum. In the second case 0.02 is raised to 0.05, while in
    // the last one 0.14 already exceeds it.
    const Case cases[] = {
        {0, 0.1f, 0, 0, 0, 0.1f},         {0, 0.02f, 0, 0, 0.05f, 0.05f},
        {0, 0.3f, 0, 0, 0, 0.3f},         // the text region is no taller than the space: it keeps its height
        {1, 0.1f, 0.12f, 0.3f, 0, 0.12f}, {2, 0.1f, 0.12f, 0.14f, 0, 0.14f},
        {3, 0.1f, 0.12f, 0.14f, 0.05f, 0.14f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " prime " << c.prime);
        TppReport r;
        UseReport(r);
        fx->PrimeSTSpaceAfter = c.prime;
        fx->SecondSTSpaceAfter = c.second;
        fx->OtherSTSpaceAfter = c.other;
        fx->DetailSpaceAfter = c.detail;
        TppGroup* g = nullptr;
        // Adds all the outer groups first, so g ends as the group whose index is c.group. The
        // component names below carry the same index.
        for (int i = 0; i <= c.group; ++i) g = r.AddGroup();
        TppGroupFooterBand* band = g->FooterBand();
        const std::string idx = std::to_string(c.group);
        auto* sts = r.Add<TppRegion>(band);
        sts->SetName("rgn_groupsts" + idx);
        auto* total = r.Add<TppVariable>(band, sts);
        total->SetName("st_rf_cost" + idx);
        auto* empty = r.Add<TppRegion>(band);
        empty->SetName("rgn_extra");
        empty->Top = 1.0f;
        auto* shape = r.Add<TppShape>(band);
        fx->SetGroupFooterBandProperties(band);

        const float h = 0.05f + LineHeight();  // the text region's height before the spacing comes off
        // The spacing is taken off the text region and returned as the band's bottom offset, so
        // the total stays the same. It is taken off only if some height remains.
        EXPECT_NEAR(sts->Height, h > c.space ? h - c.space : h, 1e-5);
        EXPECT_TRUE(sts->Visible);
        EXPECT_FALSE(empty->Visible);
        EXPECT_NEAR(empty->Height, 0.03f, 1e-6);  // an empty text region is 0.03 high, under any spacing here
        EXPECT_NEAR(shape->Height, empty->Height, 1e-6);  // the band's last shape follows its last region
        // The hidden region adds nothing, so the band is as high as its one visible region.
        EXPECT_NEAR(band->Height, sts->Height, 1e-5);
        EXPECT_NEAR(band->BottomOffset, c.space, 1e-6);
        EXPECT_EQ(g->AfterGroupBreak.HandlerName(), "AnyGroupFooterBandAfterBreak");
    }
    UseReport(report);
}

// A total finds its column through its name: st_rf_cost0 is the subtotal of rf_cost in group 0,
// and gt_rf_mktvalue the grand total of rf_mktvalue. Left, width, alignment and data type then
// come from the detail field.
TEST_F(FixupBands, SubtotalsFollowTheirDetailColumnAndCalculateByTheirCatalogueKind) {
    TppRegion* data = Region(report.DetailBand(), "rgn_data");
    auto* cost = Text<TppVariable>(data, "rf_cost", 1.5f, 0.8f);
    cost->TextAlignment = taRightJustified;
    cost->DataType = dtDouble;
    auto* mv = Text<TppVariable>(data, "rf_mktvalue", 2.5f, 0.9f);
    TppGroup* g = report.AddGroup();
    TppRegion* sts = Region(g->FooterBand(), "rgn_groupsts0");
    auto* stCost = Text<TppVariable>(sts, "st_rf_cost0", 0, 0.3f);
    auto* stMv = Text<TppVariable>(sts, "st_rf_mktvalue0", 0, 0.3f);
    auto* desc = Text<TppVariable>(sts, "gf_description", 0, 0.3f);
    report.AddBand<TppSummaryBand>();
    TppRegion* gt = Region(report.SummaryBand(), "rgn_grandtots");
    auto* gtMv = Text<TppVariable>(gt, "gt_rf_mktvalue", 0, 0.3f);

    fx->SetGroupFooterBandProperties(g->FooterBand());
    Access::Summary(*fx);

    EXPECT_NEAR(stCost->Left, 1.5f, 1e-6);
    EXPECT_NEAR(stCost->Width, 0.8f, 1e-6);
    EXPECT_EQ(stCost->TextAlignment, taRightJustified);
    EXPECT_EQ(stCost->DataType, dtDouble);
    EXPECT_EQ(stCost->CalcType, veGroupBeforeFooter);  // a subtotal kind of its own
    EXPECT_EQ(stCost->CalcComponent, g);
    EXPECT_EQ(stMv->CalcType, veTraversal);
    // A traversal total adds up while rows are read, so it must start again after each group. The
    // grand total further down resets just at the start of the report.
    EXPECT_EQ(stMv->ResetType, veGroupEnd);
    EXPECT_EQ(stMv->ResetComponent, g);
    EXPECT_NEAR(desc->Left, fx->DetailLeft, 1e-6);
    // The description starts at DetailLeft and stops 0.05 before the leftmost total: 1.5 - 0.05 -
    // 0.125 = 1.325.
    EXPECT_NEAR(desc->Width, 1.5f - 0.05f - fx->DetailLeft, 1e-5);  // up to the first total
    EXPECT_EQ(desc->DataType, dtString);
    EXPECT_EQ(fx->GrTotRgn, gt);
    EXPECT_NEAR(gtMv->Left, mv->Left, 1e-6);
    EXPECT_EQ(gtMv->ResetType, veReportStart);
    EXPECT_EQ(gtMv->ResetComponent, &report);
    EXPECT_EQ(gt->OnPrint.HandlerName(), "HFRegionOnPrint");
}

// The buffer region has no text and is there just for its space, so it is exempt from the hiding
// of empty regions and is set to its fixed height of 0.1.
TEST_F(FixupBands, AnEmptyFooterRegionHidesButTheBufferShows) {
    TppRegion* buffer = Region(report.FooterBand(), "rgn_footerbuffer", 0, 0.4f);
    TppRegion* a = Region(report.FooterBand(), "rgn_pagefootera", 0.4f);
    TppRegion* b = Region(report.FooterBand(), "rgn_pagefooterb", 0.7f);
    auto* memo = Text<TppMemo>(b, "mmo_pagefooterb_center", 0, 1);
    memo->SetText("Page");
    Access::Footer(*fx);

    EXPECT_TRUE(buffer->Visible);
    EXPECT_NEAR(buffer->Height, 0.1f, 1e-6);
    EXPECT_FALSE(a->Visible);
    EXPECT_TRUE(b->Visible);
    EXPECT_NEAR(report.FooterBand()->BottomOffset, 2 * BorderGap, 1e-6);
    EXPECT_EQ(report.FooterBand()->PrintHeight, phStatic);
    ASSERT_NE(GetRegionPageHFRec(b), nullptr);
    EXPECT_EQ(GetRegionPageHFRec(b)->LastPageVis, 1);
    // Stacked from the top: every region starts where the one above it ended.
    float t = 0;
    for (TppRegion* r : GetBandRegionsSortedByTop(report.FooterBand())) {
        EXPECT_NEAR(r->Top, t, 1e-5) << r->Name();
        t += r->Height + r->BottomOffset;
    }
    // The band ends where the last region and the space below it end, so no stacked region is cut
    // off.
    EXPECT_NEAR(report.FooterBand()->Height, t, 1e-5);

    // An empty footer band is hidden and left alone.
    TppReport r;
    UseReport(r);
    Access::Footer(*fx);
    EXPECT_FALSE(r.FooterBand()->Visible);
    UseReport(report);
}

// Runs the page style step twice on one report: under method 3, which respects the template's
// borders, and then under method 2, which hides them.
TEST_F(FixupBands, PageBordersTakeTheirKindFromTheirBoxes) {
    report.AddBand<TppPageStyle>();
    report.HeaderBand()->Height = 1.0f;
    report.FooterBand()->Height = 0.5f;
    report.FooterBand()->BottomOffset = 0.12f;
    TppRegion* page = Region(report.PageStyle(), "Rgn_AllPageBorder", 0, 20.0f);
    report.Add<TppShape>(report.PageStyle(), page)->Shape = stRoundRect;
    TppRegion* hdr = Region(report.PageStyle(), "Rgn_AllHeaderBorder", 1.0f);
    report.Add<TppShape>(report.PageStyle(), hdr)->Shape = stRectangle;
    TppRegion* ftr = Region(report.PageStyle(), "Rgn_AllFooterBorder", 2.0f);
    ftr->Visible = false;
    report.Add<TppShape>(report.PageStyle(), ftr);
    const float pw = report.PrinterSetup.PrintableWidth();
    const float ph = report.PrinterSetup.PrintableHeight();

    fx->FixupMethod = 3;
    Access::PageStyle(*fx);
    EXPECT_TRUE(dm.BorderVisibility.empty());  // the template's borders keep their visibility
    EXPECT_TRUE(page->Visible);
    EXPECT_TRUE(hdr->Visible);
    EXPECT_FALSE(ftr->Visible);
    // The code follows the box in the border region: 2 for a rounded rectangle, 1 for a plain one,
    // and 0 when the region is hidden, whatever its box is.
    EXPECT_EQ(fx->Shape_PageStyleAll, 2);
    EXPECT_EQ(fx->Shape_PageStyleHeader, 1);
    EXPECT_EQ(fx->Shape_PageStyleFooter, 0);
    EXPECT_NEAR(report.PageStyle()->PrintPosition, -0.1f, 1e-6);
    EXPECT_NEAR(page->Height, ph - 0.03f, 1e-5);
    EXPECT_NEAR(page->Width, pw, 1e-5);
    EXPECT_NEAR(hdr->Top, BorderGap, 1e-6);
    EXPECT_NEAR(hdr->Height, 0.02f, 1e-6);
    // Half of ShapeInset is left free on each side, so the border stays centred on the page.
    EXPECT_NEAR(hdr->Left, ShapeInset / 2, 1e-6);
    EXPECT_NEAR(hdr->Width, pw - ShapeInset, 1e-5);
    // The border starts above the footer's height and its bottom offset: 0.5 + 0.12 = 0.62 from
    // the bottom of the page.
    EXPECT_NEAR(ftr->Top, ph - 0.62f, 1e-5);
    EXPECT_EQ(page->Pen.Style, psClear);
    EXPECT_EQ(report.PageStyle()->BeforeGenerate.HandlerName(), "PageStyleBeforePrint");

    fx->FixupMethod = 2;
    Access::PageStyle(*fx);
    // One entry for each of the four borders, although this page style has no body border region.
    EXPECT_EQ(dm.BorderVisibility.size(), 4u);
    for (const TppRegion* r : {page, hdr, ftr}) EXPECT_FALSE(r->Visible) << r->Name();
    EXPECT_EQ(fx->Shape_PageStyleAll, 1);  // hidden first, so no box decides
}

// The box in group 0's header is the source of the pen. Regions that print before it, here the
// column labels, get side lines that stay hidden; the group regions and the detail after it get
// visible ones.
TEST_F(FixupBands, ABoxedGroupGivesItsPenToTheSideBordersOfLaterRegions) {
    TppRegion* data = Region(report.DetailBand(), "rgn_data");
    TppRegion* labels = Region(report.HeaderBand(), "rgn_collbls");
    TppGroup* g0 = report.AddGroup();
    TppGroup* g1 = report.AddGroup();
    TppRegion* id0 = Region(g0->HeaderBand(), "rgn_groupid0", 0, 0.2f);
    auto* box = report.Add<TppShape>(g0->HeaderBand(), id0);
    box->SetName("gh_shape_groupid0");
    // A distinctive pen, so equality further down shows it was copied from this box. The width of
    // 2 must also appear as the lines' Weight.
    box->Pen = TPen{psSolid, 0x0000FF, 2};
    box->Height = 0.3f;
    TppRegion* sts1 = Region(g1->FooterBand(), "rgn_groupsts1");
    report.Add<TppShape>(g1->FooterBand(), sts1);
    auto* gfLine = report.Add<TppLine>(g0->FooterBand());
    gfLine->SetName("gf_line0");
    gfLine->Position = lpBottom;
    gfLine->Visible = false;
    // Set by hand because the steps that normally find these two regions are not run here.
    fx->ColLblRgn = labels;
    fx->DetailRegion = data;

    Access::Boxing(*fx);

    auto line = [&](const char* name) { return dynamic_cast<TppLine*>(report.FindComponent(name)); };
    ASSERT_NE(line("lsb_rgn_collbls"), nullptr);
    EXPECT_FALSE(line("lsb_rgn_collbls")->Visible);
    for (const char* name : {"lsb_rgn_groupid0", "rsb_rgn_groupid0", "lsb_rgn_groupsts1", "rsb_rgn_data"}) {
        ASSERT_NE(line(name), nullptr) << name;
        EXPECT_TRUE(line(name)->Visible) << name;
        EXPECT_EQ(line(name)->Pen, box->Pen) << name;
        EXPECT_EQ(line(name)->Weight, 2.0f) << name;
    }
    EXPECT_EQ(line("lsb_rgn_groupid0")->Position, lpLeft);
    EXPECT_EQ(line("rsb_rgn_groupid0")->Position, lpRight);
    // The region grows from 0.2 to 1.4 * 0.3 = 0.42 to give the box room. The box stops following
    // its parent's height, otherwise it would grow along with the region.
    EXPECT_NEAR(id0->Height, 1.4f * 0.3f, 1e-6);
    EXPECT_FALSE(box->ParentHeight);
    EXPECT_EQ(gfLine->Position, lpTop);
    EXPECT_TRUE(gfLine->Visible);
    // A boxed region's shape sits inside its side borders.
    TppShape* inner = GetRegionShape(sts1);
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->ParentWidth);
    EXPECT_NEAR(inner->Left, sts1->Left + ShapeInset / 2, 1e-6);
}

// Runs every step together, which shows that they agree with each other: the label region, for
// instance, must match the detail region after both have been laid out.
TEST_F(FixupBands, AFullRepairLaysOutEveryBandAndTheTemplateReadsBack) {
    test::TemplateSpec spec;
    spec.PageStyle = true;
    // RF_MKTVALUE must match the catalogue entry in lower case. rf_Acct has no entry, and its
    // removal is reported with the template's own spelling.
    spec.DetailFields = {"RF_MKTVALUE", "rf_Acct", "rf_cost"};
    test::BuildSmallTemplate(report, spec);
    dm.DetailSpaceAfter = 0.04f;
    ASSERT_TRUE(fx->FixUpReport(2));

    EXPECT_EQ(dm.Progress, (std::vector<std::string>{"Field rf_Acct is obsolete and is being removed from report"}));
    EXPECT_EQ(dm.RemovedFields, (std::vector<std::string>{"rf_Acct"}));
    for (const char* name : {"rgn_topfill", "rgn_pagehdra", "rgn_title", "rgn_footerbuffer", "rgn_QVnetfooter",
                             "mmo_quorvel", "rgn_usertext2", "shape_data", "Rgn_AllBodyBorder"})
        EXPECT_NE(report.FindComponent(name), nullptr) << name;
    TppRegion* data = fx->DetailRegion;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Name(), "rgn_data");
    EXPECT_GT(fx->DataWidth, 0);
    // Labels start where their columns start and the label region spans the detail region.
    for (const char* name : {"RF_MKTVALUE", "rf_cost"}) {
        TppComponent* detail = report.DetailBand()->FindObject(name);
        TppComponent* label = report.FindComponent(std::string("lb_") + name);
        ASSERT_NE(detail, nullptr) << name;
        ASSERT_NE(label, nullptr) << name;
        EXPECT_NEAR(label->Left, detail->Left, 1e-4) << name;
        EXPECT_TRUE(detail->Visible) << name;
    }
    ASSERT_NE(fx->ColLblRgn, nullptr);
    EXPECT_NEAR(fx->ColLblRgn->Left, data->Left, 1e-5);
    EXPECT_NEAR(fx->ColLblRgn->Width, data->Width, 1e-5);

    // The stored template names the data module's handlers, which a report that has them reads back.
    StringStream saved;
    report.Template.SaveToStream(saved);
    TppReport loaded;
    // The handlers go in before loading, because the stored template holds just their names and
    // these must be found while it is read.
    AddRepDMHandlers(&dm, loaded.Handlers);
    // A second stream over the saved text, so that reading starts at its beginning.
    StringStream in(saved.DataString());
    ASSERT_NO_THROW(loaded.Template.LoadFromStream(in));
    ASSERT_NE(loaded.DetailBand(), nullptr);
    EXPECT_EQ(loaded.DetailBand()->BeforePrint.HandlerName(), "AnyDetailBandBeforePrint");
    auto* loadedGt = dynamic_cast<TppRegion*>(loaded.FindComponent("rgn_grandtots"));
    ASSERT_NE(loadedGt, nullptr);
    EXPECT_EQ(loadedGt->OnPrint.HandlerName(), "HFRegionOnPrint");
    // Side lines made by the fixer are stored with the template like the components it came with.
    EXPECT_NE(loaded.FindComponent("lsb_rgn_data"), nullptr);
}

// Works out the expected layout independently: g is the line count of the tallest label, and a
// label with fewer lines is lifted slightly so that its text looks level with the rest.
TEST_F(FixupBands, LabelsOfFewerLinesSitOnTheSameBottomLine) {
    const float L = LineHeight();
    struct Case {
        float start;
        std::vector<int> lines;  // per label
    };
    // Covers a single label, mixed heights, a start offset, and a negative start, which counts as
    // 0.
    for (const Case& c : {Case{0, {1}}, Case{0, {1, 2}}, Case{0.2f, {1, 3, 2}}, Case{-1, {2, 2}}}) {
        TppReport r;
        UseReport(r);
        auto* rgn = r.Add<TppRegion>(r.HeaderBand());
        rgn->Top = 0.5f;
        // Turned on so that the test can see the layout turn it off; the height is set outright
        // instead.
        rgn->Stretch = true;
        std::vector<TppLabel*> labels;
        int g = 1;
        for (int m : c.lines) {
            auto* l = r.Add<TppLabel>(r.HeaderBand(), rgn);
            l->Height = L * static_cast<float>(m);
            labels.push_back(l);
            g = std::max(g, m);
        }
        auto* line = r.Add<TppLine>(r.HeaderBand(), rgn);
        Access::LayoutLabels(*fx, rgn, c.start);

        // M is the height of the label block, at least 0.1. The region gets one per cent more than
        // that, plus the start offset.
        const float M = std::max(std::max(0.1f, L * g), L * static_cast<float>(g));
        const float s = std::max(0.0f, c.start);
        EXPECT_FALSE(rgn->Stretch);
        EXPECT_NEAR(rgn->Height, s + M * 1.01f, 1e-5);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const int m = c.lines[i];
            // With g = 3 a one-line label is lifted by 0.1 * L * 4 / 2 = 0.2 L, a two-line label
            // by 0.1 * L * 2 / 2 = 0.1 L, and the tallest by nothing.
            const float lift = m == g ? 0 : m == 1 ? 0.1f * L * (g + 1) / 2 : 0.1f * L * (g - m + 1) / 2;
            // The block is centred in the region, so its lower edge is (Height + M) / 2 below the
            // region's top, which lies at 0.5 in the band.
            EXPECT_NEAR(labels[i]->Top + labels[i]->Height, 0.5f + (rgn->Height + M) / 2 - lift, 1e-5) << i;
        }
        EXPECT_EQ(line->Top, rgn->Top);
        EXPECT_TRUE(line->ParentHeight && line->ParentWidth);
    }
    UseReport(report);
}

// A group Tag of 0 lays the label region over the group id so that both share one box. A Tag of 1
// hides the group id and leaves the labels alone at the top of the band.
TEST_F(FixupBands, PrimeGroupLabelsLieOverTheGroupIdUnlessTheGroupOptsOut) {
    for (std::int64_t tag : {0, 1}) {
        SCOPED_TRACE(tag);
        TppReport r;
        UseReport(r);
        TppGroup* g = r.AddGroup();
        g->Tag = tag;
        TppGroupHeaderBand* band = g->HeaderBand();
        auto* gid = r.Add<TppRegion>(band);
        gid->SetName("rgn_groupid0");
        auto* id = r.Add<TppVariable>(band, gid);
        id->SetName("gh_rf_a0");
        id->Height = 0.2f;
        auto* box = r.Add<TppShape>(band, gid);
        box->SetName("gh_shape_groupid0");
        auto* lbls = r.Add<TppRegion>(band);
        lbls->SetName("rgn_collbls");
        // Well below the group id, so in both cases the region has to be moved to pass.
        lbls->Top = 1.0f;
        auto* lbl = r.Add<TppLabel>(band, lbls);
        lbl->SetName("lb_rf_a");
        lbl->SetCaption("A");
        Access::GroupHeader(*fx, band);

        EXPECT_EQ(band->BeforePrint.HandlerName(), "AnyGroupHeaderBandBeforePrint");
        EXPECT_EQ(band->PrintHeight, phDynamic);
        EXPECT_EQ(lbls->OnPrint.HandlerName(), "HFRegionOnPrint");
        if (tag == 0) {
            EXPECT_TRUE(gid->Visible);
            EXPECT_NEAR(id->Left, fx->DetailLeft, 1e-6);
            EXPECT_NEAR(id->Width, gid->Width - fx->DetailLeft, 1e-6);
            EXPECT_EQ(lbls->Top, gid->Top);
            // Any space below either region would separate two parts that are meant to lie over
            // each other.
            EXPECT_EQ(gid->BottomOffset, 0);
            EXPECT_EQ(lbls->BottomOffset, 0);
            EXPECT_FALSE(box->Visible);
            // One box: the label region spans the group id and then the labels.
            const float L = LineHeight();
            const float c = std::max(0.1f, lbl->Height);
            // The same height rule as in the label layout test, with the line count recovered by
            // rounding the label height to whole lines. The group id's height serves as the start
            // offset, so the labels begin beneath it.
            const float M = std::max(c, L * static_cast<float>(std::max(1, static_cast<int>(std::lround(c / L)))));
            EXPECT_NEAR(lbls->Height, gid->Height + M * 1.01f, 1e-5);
        } else {
            EXPECT_FALSE(gid->Visible);
            EXPECT_EQ(lbls->Top, 0);
            EXPECT_TRUE(box->Visible);
            // The hidden group id takes up no room, so the band is as high as its labels.
            EXPECT_NEAR(band->Height, lbls->Height, 1e-6);
        }
    }
    UseReport(report);
}

// The summary band and the page style are never added and the other three are removed, so every
// step meets a null band. Each must return quietly under all three methods.
TEST_F(FixupBands, MissingBandsAndRegionsAreSkipped) {
    report.RemoveBand(report.HeaderBand());
    report.RemoveBand(report.DetailBand());
    report.RemoveBand(report.FooterBand());
    for (std::uint8_t method : {1, 2, 3}) {
        fx->FixupMethod = method;
        EXPECT_NO_THROW({
            Access::Footer(*fx);
            Access::PageStyle(*fx);
            Access::ColumnLabels(*fx);
            Access::Header(*fx);
            Access::Detail(*fx);
            Access::Summary(*fx);
            Access::Boxing(*fx);
            fx->AlignLabelAndDetailColumns(nullptr);
            fx->SetGroupFooterBandProperties(nullptr);
            Access::GroupHeader(*fx, nullptr);
        }) << int(method);
    }
    EXPECT_EQ(fx->DetailRegion, nullptr);
    EXPECT_EQ(fx->ColLblRgn, nullptr);
    // Standard regions are made for bands that exist; a missing band must not be created just to
    // hold them.
    EXPECT_TRUE(report.Components().empty());
}

}  // namespace repfixup_bands_test
}  // namespace qv
