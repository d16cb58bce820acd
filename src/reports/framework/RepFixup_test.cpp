/*
 * Exercises TRepFixup against a fake data module: first what its constructor takes from the design
 * and the report, then what the repair changes. A test puts a report, header, fonts or sort fields
 * into the shared module, registers a design and calls Make. The constructor already measures the
 * report and takes over the design's catalogues, so that preparation has to come before Make.
 * Outcomes are read from the fixer's own fields and from the module, report and pipeline it works
 * on, which outlive it.
 */
#include "reports/framework/RepFixup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/rpt_BaseRep_design.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "reports/framework/testsupport/FixupTestSupport.h"

namespace qv {

// Runs the threshold step by itself, so a test can choose DataHeight first and check the sums
// without a whole repair.
class TRepFixupTestAccess {
public:
    static void SetGroupNewPageThresholds(TRepFixup& f) { f.SetGroupNewPageThresholds(); }
};

namespace repfixup_test {

using test::FakeRepDM;
using test::FixupDesignSpec;
using test::ScopedFixupDesign;

// The expected sizes are sums of decimal fractions that a float can't hold exactly, so they are
// compared within this tolerance.
constexpr float kEps = 1e-5f;

// Serializes the whole template, so comparing two results shows whether anything stored in it has
// changed.
std::string TemplateText(TppReport& report) {
    StringStream s;
    report.Template.SaveToStream(s);
    return s.DataString();
}

// A letter page with quarter-inch margins (printable width 8.0) over the test data module, of a
// class whose design is registered by the test.
class RepFixupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock records sleeps instead of waiting, which lets a test check the total
        // pause. It has to be in place before a fixer is constructed, because construction sleeps.
        SetClock(clock);
        dm.Report = &report;
        // Class 13 is the one that leads to the design name used in Register. The other codes
        // tried below end in an exception.
        dm.ReportClass = 13;
        dm.Pipeline = &pipeline;
    }
    void TearDown() override { SetClock(nullptr); }

    void Register(FixupDesignSpec spec) {
        // Without this reset the new registration would be constructed before the assignment
        // destroyed the old one, and two would briefly exist under the same name.
        design.reset();
        design = std::make_unique<ScopedFixupDesign>("TPositionsDesign", std::move(spec));
    }
    std::unique_ptr<TRepFixup> Make() {
        // A test that needs nothing special from the design gets a default one. An earlier
        // registration is kept, so repeated calls within a test share it.
        if (!design) Register({});
        return std::make_unique<TRepFixup>(&dm);
    }
    TppGroup* AddGroupWithBands(float headerHeight, float footerHeight) {
        TppGroup* g = report.AddGroup();
        g->HeaderBand()->Height = headerHeight;
        g->FooterBand()->Height = footerHeight;
        return g;
    }

    // Members are destroyed in reverse order, so the design and the module go before the pipeline
    // and report that the module points to.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TppReport report;
    TppDBPipeline pipeline;
    FakeRepDM dm;
    std::unique_ptr<ScopedFixupDesign> design;
};

TEST_F(RepFixupTest, PrintableAreasAndTheGroupBoxInset) {
    struct Case {
        const char* what;
        int boxedGroup;  // -1 none
        TPenStyle pen;
        TppShapeType shape;
        bool visible;
        float detailWidth, hfWidth, hfLeft, detailLeft, boxingAdj;
    };
    // Without a box the 8.0 width loses 0.125 per side for details (7.75) and 0.0375 per side for
    // headers and footers (7.925). A box moves both left edges in by 0.0375 and takes that off
    // each side: 7.75 - 0.075 = 7.675 and 7.925 - 0.075 = 7.85. The inset needs a solid pen, a
    // plain rectangle and a visible shape together; the last three rows break one condition each.
    const Case cases[] = {
        {"no box", -1, psSolid, stRectangle, true, 7.75f, 7.925f, 0.0375f, 0.125f, 0},
        {"boxed prime group", 0, psSolid, stRectangle, true, 7.675f, 7.85f, 0.075f, 0.1625f, 0.0375f},
        {"boxed second group", 1, psSolid, stRectangle, true, 7.675f, 7.85f, 0.075f, 0.1625f, 0.0375f},
        {"dashed box", 0, psDash, stRectangle, true, 7.75f, 7.925f, 0.0375f, 0.125f, 0},
        {"rounded box", 0, psSolid, stRoundRect, true, 7.75f, 7.925f, 0.0375f, 0.125f, 0},
        {"hidden box", 0, psSolid, stRectangle, false, 7.75f, 7.925f, 0.0375f, 0.125f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TppReport r;
        dm.Report = &r;
        for (int i = 0; i < 2; ++i) {
            TppGroup* g = r.AddGroup();
            // Both groups get a shape, since the group number in its name links it to the group.
            // The one not under test fails all three conditions and so can't cause the inset.
            auto* shape = r.Add<TppShape>(g->HeaderBand());
            shape->SetName("gh_shape_groupid" + std::to_string(i));
            const bool boxed = i == c.boxedGroup;
            shape->Pen.Style = boxed ? c.pen : psClear;
            shape->Shape = boxed ? c.shape : stRoundRect;
            shape->Visible = boxed ? c.visible : false;
        }
        // No repair is run here: the widths are ready once the constructor returns, so the report
        // must be complete by now.
        auto f = Make();
        EXPECT_NEAR(f->DetailPrintableWidth, c.detailWidth, kEps);
        EXPECT_NEAR(f->HdrFooterPrintableWidth, c.hfWidth, kEps);
        EXPECT_NEAR(f->HdrFooterLeft, c.hfLeft, kEps);
        EXPECT_NEAR(f->DetailLeft, c.detailLeft, kEps);
        EXPECT_NEAR(f->BoxingAdj, c.boxingAdj, kEps);
    }
}

TEST_F(RepFixupTest, TakesOverTheDesignsCataloguesAndSpacings) {
    dm.DetailSpaceAfter = 0.04f;
    dm.GrpSpaceAfter = {0.1f, 0.2f, 0.3f};
    Register({.StringFields = {"rf_Acct"}, .MoneyFields = {"rf_MktValue", "rf_Cost"}, .Style = TReportStyles::rps_GrayBook});
    auto f = Make();
    EXPECT_EQ(clock->TotalSleptMs(), 60);  // 10 in the design factory, 50 after it
    ASSERT_TRUE(f->RptDesign);
    ASSERT_TRUE(f->RptFldsList);
    EXPECT_EQ(f->RptFldsList->Count(), 3);
    // Names are stored in lower case and in the order given, strings before money fields. Sorted
    // order would put rf_cost at index 1.
    EXPECT_EQ(f->RptFldsList->Strings(1), "rf_mktvalue");
    EXPECT_FALSE(f->RptDesign->RptFldsList);  // handed over
    EXPECT_TRUE(f->DefaultOptionList);
    EXPECT_EQ(f->DefaultRptStyle, TReportStyles::rps_GrayBook);
    // Method 2 is the value before a FixUpReport call passes its own.
    EXPECT_EQ(f->FixupMethod, 2);
    EXPECT_FLOAT_EQ(f->DetailSpaceAfter, 0.04f);
    EXPECT_FLOAT_EQ(f->PrimeSTSpaceAfter, 0.1f);
    EXPECT_FLOAT_EQ(f->SecondSTSpaceAfter, 0.2f);
    EXPECT_FLOAT_EQ(f->OtherSTSpaceAfter, 0.3f);
    EXPECT_FLOAT_EQ(f->DataHeight, 0);
    EXPECT_FLOAT_EQ(f->DataWidth, 0.1f);
    EXPECT_EQ(f->ColLblRgn, nullptr);
    EXPECT_EQ(f->DetailRegion, nullptr);
    EXPECT_EQ(f->GrTotRgn, nullptr);
}

TEST_F(RepFixupTest, AClassWithoutDesignOrCatalogueRaisesBeforeTheTemplateChanges) {
    report.Add<TppRegion>(report.DetailBand())->SetName("rgn_data");
    dm.Header.ReportDesc = "Mine";
    const std::string before = TemplateText(report);
    Register({});
    // The registered design doesn't help these codes. A missing design and a missing catalogue
    // give the same message, so callers can't tell them apart by it.
    for (std::uint16_t code : {222, 1, 0, 0xFFFF}) {
        SCOPED_TRACE(code);
        dm.ReportClass = code;
        try {
            TRepFixup f(&dm);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Could not retrieve Report Fields list from Report design Object. Pls try again.");
        }
        // Construction must fail before it writes anything, so a report that can't be repaired
        // keeps its template and header.
        EXPECT_EQ(TemplateText(report), before);
        EXPECT_EQ(std::string(dm.Header.ReportDesc), "Mine");
    }
}

TEST_F(RepFixupTest, ReportSetUpRunsForMethodsTwoAndThree) {
    for (std::uint8_t method : {1, 2, 3}) {
        SCOPED_TRACE(int(method));
        TppReport r;
        dm.Report = &r;
        // These start values are the opposite of what the set-up assigns, so method 1 leaving them
        // alone can be told from methods 2 and 3 changing them.
        r.PassSetting = psTwoPass;
        r.CachePages = true;
        pipeline.AutoCreateFields = true;
        dm.Header = {};
        dm.Header.ReportDesc = "Mine";
        dm.Header.HeaderID = kRtmHeaderID;
        dm.PaperApplied = 0;
        auto f = Make();
        f->Rotated = true;
        EXPECT_TRUE(f->FixUpReport(method, true));
        EXPECT_EQ(f->FixupMethod, method);
        EXPECT_FALSE(f->Rotated);
        // Paper is applied once for all three methods, and Rotated is cleared for all three,
        // whether or not the report set-up runs.
        EXPECT_EQ(dm.PaperApplied, 1);
        const bool setUp = method > 1;
        EXPECT_EQ(r.PassSetting, setUp ? psOnePass : psTwoPass);
        EXPECT_EQ(r.CachePages, !setUp);
        EXPECT_EQ(pipeline.AutoCreateFields, !setUp);
        EXPECT_EQ(r.DataPipeline, setUp ? &pipeline : nullptr);
        EXPECT_EQ(r.OnStartFirstPass.HandlerName(), setUp ? "IsapiReportStartFirstPass" : "");
        EXPECT_EQ(r.OnNoData.HandlerName(), setUp ? "IsapiReportNoData" : "");
        // The expected header is a freshly initialized one plus the two values that survive: the
        // header ID and the class. The description "Mine" is lost under methods 2 and 3.
        TRepTemplateHeaderInfo defaults;
        InitRepTemplateHeaderInfo(defaults);
        defaults.HeaderID = kRtmHeaderID;
        defaults.ReportClass = 13;  // kept, so that the repaired template still gets its logic
        if (setUp)
            EXPECT_EQ(dm.Header, defaults);
        else
            EXPECT_EQ(std::string(dm.Header.ReportDesc), "Mine");
    }
}

TEST_F(RepFixupTest, ThePipelinesDataSourceReadsTheModulesDataSet) {
    dm.Data = std::make_unique<MemDataSet>();
    TDataSource source;
    pipeline.DataSource = &source;
    Make()->FixUpReport(2);
    EXPECT_EQ(source.DataSet(), dm.Data.get());
    EXPECT_EQ(pipeline.CurrentDataSet(), dm.Data.get());

    // Without a data source nothing is attached, and the repair still completes.
    pipeline.DataSource = nullptr;
    EXPECT_TRUE(Make()->FixUpReport(2));
    EXPECT_EQ(report.DataPipeline, &pipeline);
}

TEST_F(RepFixupTest, ReportEventsReachTheDataModuleAlsoAfterASavedTemplateIsRead) {
    Make()->FixUpReport(2);
    // Drops whatever the repair itself recorded, so the list holds just the events fired below.
    // The fixer is already destroyed by then, so the handlers can't depend on it.
    dm.Events.clear();
    report.OnStartFirstPass(&report);
    report.OnEndSecondPass(&report);
    bool show = false, add = false;
    report.OnNoData(&report, nullptr, show, nullptr, add);
    EXPECT_EQ(dm.Events, (std::vector<std::string>{"IsapiReportStartFirstPass", "IsapiReportEndSecondPass",
                                                   "IsapiReportNoData"}));

    // Another module reading the template gets the events by their names.
    FakeRepDM other;
    TppReport copy;
    // Handlers and pipeline are registered before loading, so the names in the stream have
    // something to bind to. The copy's events then go to the other module, not to dm.
    AddRepDMHandlers(&other, copy.Handlers);
    copy.RegisterPipeline(&pipeline);
    StringStream s;
    report.Template.SaveToStream(s);
    copy.Template.LoadFromStream(s);
    EXPECT_EQ(copy.OnStartPage.HandlerName(), "IsapiReportOnStartPage");
    copy.OnStartPage(&copy);
    EXPECT_EQ(other.Events, std::vector<std::string>{"IsapiReportOnStartPage"});
}

TEST_F(RepFixupTest, GroupThresholdsCoverInnerBandsAndOneDetailLine) {
    TppGroup* outer = AddGroupWithBands(0.4f, 0.25f);
    TppGroup* inner = AddGroupWithBands(0.3f, 0.2f);
    auto f = Make();
    f->DataHeight = 0.17f;
    TRepFixupTestAccess::SetGroupNewPageThresholds(*f);
    // Inner: bands 0.3 + 0.2, one detail line of 0.17 and 0.002 of slack make 0.672. Outer: its
    // own 0.4 + 0.25 on top of that makes 1.322.
    EXPECT_NEAR(inner->NewPageThreshold, 0.672f, kEps);
    EXPECT_NEAR(outer->NewPageThreshold, 1.322f, kEps);

    // Bottom offsets count, except the outermost footer's.
    inner->HeaderBand()->BottomOffset = 0.01f;
    inner->FooterBand()->BottomOffset = 0.02f;
    outer->FooterBand()->BottomOffset = 0.5f;
    TRepFixupTestAccess::SetGroupNewPageThresholds(*f);
    // The inner offsets add 0.01 + 0.02 to both groups, giving 0.702 and 1.352. The outer footer's
    // 0.5 appears in neither.
    EXPECT_NEAR(inner->NewPageThreshold, 0.702f, kEps);
    EXPECT_NEAR(outer->NewPageThreshold, 1.352f, kEps);
}

TEST_F(RepFixupTest, ObsoleteSecondarySortFieldsGoSilently) {
    Register({.StringFields = {"rf_Acct"}, .MoneyFields = {"rf_MktValue"}});
    // Mixes the forms a line can take: RF_MKTVALUE stays because names match without regard to
    // case, and Old_Thing has no value part but is still recognized as obsolete.
    dm.SecSortFields.SetText("rf_Acct=1\nrf_Gone=0\nRF_MKTVALUE=1\nOld_Thing\n");
    auto f = Make();
    f->FixUpReport(1);
    // The list is worked through from the end, so the last obsolete entry is reported first.
    EXPECT_EQ(dm.RemovedSecSortFields, (std::vector<std::string>{"Old_Thing", "rf_Gone"}));
    EXPECT_TRUE(dm.Progress.empty());
}

TEST_F(RepFixupTest, InitialFixUpSetsThePageAndTheBodyFontSize) {
    struct Case {
        const char* what;
        bool pageSetups;
        int bodyFontSize;
        bool withGT;
        int expectDetail, expectGT, expectST;
        std::size_t pageCalls;
    };
    // The fonts start at 9, so 9 means untouched. The design's size is used just when it has page
    // set-ups and the size isn't too small: 10 is taken, 4 is ignored.
    const Case cases[] = {
        {"no page set-up", false, 10, true, 9, 9, 9, 0},
        {"body size 4", true, 4, true, 9, 9, 9, 3},
        {"body size 10", true, 10, true, 10, 10, 10, 3},
        {"body size 10 without grand total", true, 10, false, 10, 0, 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFont nine;
        nine.Size = 9;
        dm.DetailFont = std::make_unique<TFont>(nine);
        dm.HeaderFont = std::make_unique<TFont>(nine);
        // A module may have no grand total font. The repair must cope with null, and the expected
        // 0 stands for that case.
        dm.GTFont = c.withGT ? std::make_unique<TFont>(nine) : nullptr;
        for (auto& st : dm.STFonts) st = std::make_unique<TFont>(nine);
        dm.PageCalls.clear();
        dm.PaperApplied = 0;
        Register({.PageSetups = c.pageSetups, .BodyFontSize = c.bodyFontSize});
        auto f = Make();
        EXPECT_TRUE(f->DoInitialFixUpReport());
        EXPECT_EQ(dm.PageCalls.size(), c.pageCalls);
        EXPECT_EQ(dm.PaperApplied, c.pageCalls ? 1 : 0);
        EXPECT_EQ(dm.DetailFont->Size, c.expectDetail);
        EXPECT_EQ(dm.HeaderFont->Size, c.expectDetail);
        EXPECT_EQ(dm.GTFont ? dm.GTFont->Size : 0, c.expectGT);
        for (auto& st : dm.STFonts) EXPECT_EQ(st->Size, c.expectST);
    }
    // PageCalls is cleared for each case, so this shows the last one: margins first, then size,
    // then orientation.
    EXPECT_EQ(dm.PageCalls, (std::vector<std::string>{"Margin 0.5 0.25 0.375 0.125", "Size 0", "Orientation 1"}));
}

TEST_F(RepFixupTest, InitialFixUpAppliesTheDesignsStyleWithOrWithoutPageSetUp) {
    for (bool pageSetups : {false, true}) {
        SCOPED_TRACE(pageSetups);
        TppReport r;
        dm.Report = &r;
        auto* border = r.Add<TppRegion>(r.AddBand<TppPageStyle>());
        // The style reaches the page border through these region and shape names, with the shape
        // placed inside the region.
        border->SetName("Rgn_AllPageBorder");
        auto* shape = r.Add<TppShape>(r.PageStyle(), border);
        shape->SetName("shape_AllPageBorder");
        Register({.Style = TReportStyles::rps_GrayBook, .PageSetups = pageSetups});
        Make()->DoInitialFixUpReport();
        EXPECT_EQ(shape->Brush.Style, bsCross);
        EXPECT_EQ(shape->Brush.Color, 0xD7D7D7u);
        EXPECT_EQ(shape->Pen.Width, 2);
    }
}

TEST_F(RepFixupTest, MissingBandsAreSkipped) {
    report.RemoveBand(report.HeaderBand());
    report.RemoveBand(report.DetailBand());
    report.RemoveBand(report.FooterBand());
    // The group still has its own bands, so group handling runs while the detail band it would
    // otherwise measure is gone.
    report.AddGroup();
    // The same report is used throughout, so methods 2 and 3 also meet a report that an earlier
    // repair has been over.
    for (std::uint8_t method : {1, 2, 3}) EXPECT_NO_THROW(Make()->FixUpReport(method)) << int(method);
}

}  // namespace repfixup_test
}  // namespace qv
