/*
 * Checks how the base report's logic lays out regions, hides bands and counts rows while a report
 * prints. A fixture builds a small template, gives each group an id region and a subtotal region,
 * and creates a logic object whose state the test sets directly. The fixture tests before the last
 * call the logic by hand and read positions, heights, offsets and visibility back from the
 * template. The last one prints through the report engine and compares the recorded group footers.
 * Cases of one table share the data module and its parameters, so each case must set again
 * whatever an earlier one may have changed.
 */
#include "reports/framework/rpt_BaseRep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/report/ppNullDevice.h"
#include "platform/rtl/Format.h"
#include "reports/framework/testsupport/BandEventWiring.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "reports/framework/testsupport/TraceCapture.h"

namespace qv::test {
namespace {

// A family whose group descriptions the test sets, recording the group footers it prints.
class EventsReport : public TBaseReport {
public:
    EventsReport(TBaseRepDM* dm, TDMInfoRec* params)
        : TBaseReport(dm, dm->IsapiReport(), params, nullptr, std::make_unique<TestRptSetup>(10), 3) {}
    std::uint8_t FillRptDataSet(TADOQuery*) override { return 0; }
    void GetIndexROIspecs(StringList*&, TROIcalc*&, bool&, bool&, StringList*&) override {}
    // Every group and break value gets the same text, so one assignment to Descrip decides how all
    // groups of a test are described.
    std::string GetDescriptionForBreakFld(TppGroup*, const Variant&) override { return Descrip; }
    // Only counts the calls and hides nothing, so the subtotal visibility a test reads comes from
    // the footer handler itself.
    void HideCertainSTs(TObject*) override { ++HideCertainCalls; }
    // The base handler runs first, so the recorded sign shows its final decision. An entry is
    // break value, group index and sign: "Z:1+" means the inner group Z kept its subtotal region.
    // A minus stands for a hidden region and also for a footer without one. Sender must be a group
    // footer band, because the cast result is used unchecked.
    void OnGroupFooterBandBeforePrint(TObject* Sender, bool HideCertSTs) override {
        TBaseReport::OnGroupFooterBandBeforePrint(Sender, HideCertSTs);
        auto* band = dynamic_cast<TppGroupFooterBand*>(Sender);
        const int n = ppMainRpt->IndexOfGroup(band->Group());
        const auto* rgn = band->FindObjectByPrefix("rgn_groupsts");
        Footers.push_back(band->Group()->BreakValue + ":" + IntToStr(n) + (rgn && rgn->Visible ? "+" : "-"));
    }
    void Select(int id) { SetSelectedFieldBit(id); }

    std::string Descrip;
    int HideCertainCalls = 0;
    std::vector<std::string> Footers;
};

// The events read only the template, the options and the report data set: one engine is enough.
class ReportEventsTest : public ReportLogicDb {
protected:
    // The small template with an id region in each group header and a subtotal region in each
    // group footer (0.2 high each).
    std::unique_ptr<EventsReport> Make(const TemplateSpec& spec = {}) {
        // The regions join the template before the logic is created. Their names end in the group
        // index, which is how tests and the footer recorder find the region of a level.
        TppReport& r = R();
        BuildSmallTemplate(r, spec);
        for (int i = 0; i < r.GroupCount(); ++i) {
            auto* id = r.Add<TppRegion>(r.Groups(i)->HeaderBand());
            id->SetName("rgn_groupid" + IntToStr(i));
            id->Height = 0.2f;
            auto* st = r.Add<TppRegion>(r.Groups(i)->FooterBand());
            st->SetName("rgn_groupsts" + IntToStr(i));
            st->Height = 0.2f;
        }
        auto logic = MakeReportLogic<EventsReport>(&dm, &params);
        // One row is enough for tests that call the handlers directly. Tests that depend on the
        // rows replace this data set afterwards.
        logic->SetRptDataSet(MakeRowsDataSet({{"X", "Y", 1}}));
        // The values differ per level so that a footer offset shows which entry was used: 0.15
        // belongs to level 0 and 0.25 to level 1.
        logic->GroupSpacingsArray = {0.15, 0.25, 0.05};
        return logic;
    }
    // A report of its own for a case of a table; the logic of the case before must be gone.
    void Fresh() {
        // The assignment destroys the report of the previous case, and dm.Report must be
        // redirected straight after it. The new report is empty until the case adds its bands and
        // template.
        fresh_ = std::make_unique<TppReport>();
        dm.Report = fresh_.get();
    }
    // Follows dm.Report, so the helpers built on it work on the current report even after Fresh
    // has swapped it.
    TppReport& R() { return *dm.Report; }
    TppRegion* Region(TppBand* band, const std::string& name, float top, float height, float bottomOffset = 0) {
        auto* r = R().Add<TppRegion>(band);
        r->SetName(name);
        r->Top = top;
        r->Height = height;
        r->BottomOffset = bottomOffset;
        return r;
    }
    // The header's user-text region holding its memo, as the templates lay it out.
    struct UserText {
        TppRegion* region;
        TppMemo* memo;
    };
    UserText UserTextMemo(TppBand* hdr, const std::string& text) {
        TppRegion* user = Region(hdr, "rgn_usertext", 0.4f, 0.3f);
        auto* memo = report.Add<TppMemo>(hdr, user);
        memo->SetName("usertext_before");
        memo->SetText(text);
        return {user, memo};
    }
    // Gives null when the name belongs to a component that is not a region.
    TppRegion* Rgn(const std::string& name) { return dynamic_cast<TppRegion*>(R().FindComponent(name)); }
    TppGroupHeaderBand* Header(int level) { return R().Groups(level)->HeaderBand(); }
    TppGroupFooterBand* Footer(int level) { return R().Groups(level)->FooterBand(); }
    std::unique_ptr<TppReport> fresh_;
    // Levels here are the same numbers as the group indexes used by Header and Footer, with 0 as
    // the outermost.
    TBreakObj* Break(EventsReport& logic, int level) { return logic.BreakList.ObjectAs<TBreakObj>(level); }
};

TEST(ReportEventsRules, HiddenLinesTable) {
    // Values 2, 3 and 4 each hide the subtotals of one level, while 5 hides them at every level
    // tested and leaves the detail rows. Values 6 and 7 hide details plus level 1 or level 2.
    // Level 5 is included to show that the "all levels" values reach beyond the first three. The
    // value 10 hides nothing.
    struct Case {
        std::uint8_t lines;
        bool details;
        bool st0, st1, st2, st5;
    } cases[] = {
        {0, false, false, false, false, false}, {1, true, false, false, false, false},
        {2, false, true, false, false, false},  {3, false, false, true, false, false},
        {4, false, false, false, true, false},  {5, false, true, true, true, true},
        {6, true, false, true, false, false},   {7, true, false, false, true, false},
        {8, true, true, true, true, true},      {9, true, true, true, true, true},
        {10, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number, since a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.lines));
        EXPECT_EQ(TBaseReport::HiddenLinesHideDetailRows(c.lines), c.details);
        EXPECT_EQ(TBaseReport::HiddenLinesHideSubtotals(c.lines, 0), c.st0);
        EXPECT_EQ(TBaseReport::HiddenLinesHideSubtotals(c.lines, 1), c.st1);
        EXPECT_EQ(TBaseReport::HiddenLinesHideSubtotals(c.lines, 2), c.st2);
        EXPECT_EQ(TBaseReport::HiddenLinesHideSubtotals(c.lines, 5), c.st5);
    }
}

TEST(ReportEventsRules, AccountBreakFieldNames) {
    // The accepted names vary in letter case and in what precedes the account part, so neither may
    // affect the match. An empty name is not an account field.
    for (const char* name : {"ADT_ClientAccountNumber", "rf_accounttitle", "x.SHORTACCOUNTNAME"})
        EXPECT_TRUE(TBaseReport::IsAccountBreakFieldName(name)) << name;
    for (const char* name : {"rf_a", "PTR_Symbol", ""}) EXPECT_FALSE(TBaseReport::IsAccountBreakFieldName(name)) << name;
}

TEST_P(ReportEventsTest, HeaderRegionsStackFromTheTop) {
    TppHeaderBand* hdr = report.HeaderBand();
    TppRegion* fill = Region(hdr, "rgn_topfill", 0.5f, 0.3f, 0.2f);
    TppRegion* bar = Region(hdr, "rgn_titlebar", 1.0f, 0.5f);  // a top region the layout does not fill
    auto logic = Make();
    TppRegion* labels = Rgn("rgn_collbls");
    // The labels start well below the top regions, so the position checked later has to come from
    // the layout.
    labels->Top = 2.0f;
    labels->Height = 0.4f;
    report.PageNo = 1;
    // The value -1 cannot result from a layout, so it reveals a call that leaves the output
    // argument unset.
    float spacing = -1;
    // The fill takes 0 to 0.3 and the bar 0.3 to 0.8, where the labels begin. The result is that
    // 0.8 less half of the 0.1 spacing, which gives 0.75.
    EXPECT_FLOAT_EQ(logic->SetUpHeaderRegions(hdr, spacing), 0.75f);
    EXPECT_FLOAT_EQ(spacing, 0.1f);
    EXPECT_FLOAT_EQ(fill->Top, 0);
    // The fill was designed with an offset of 0.2. The layout clears it because only the last top
    // region carries the spacing before the labels.
    EXPECT_FLOAT_EQ(fill->BottomOffset, 0);
    EXPECT_FLOAT_EQ(bar->Top, 0.3f);
    EXPECT_FLOAT_EQ(bar->BottomOffset, 0.1f);
    EXPECT_FLOAT_EQ(labels->Top, 0.8f);

    hdr->BottomOffset = 0.05f;  // the band's own offset adds to the header's height
    EXPECT_FLOAT_EQ(logic->SetUpHeaderRegions(hdr, spacing), 0.8f);
    spacing = -1;
    EXPECT_FLOAT_EQ(logic->SetUpHeaderRegions(report.DetailBand(), spacing), 0);  // only the header is laid out
    EXPECT_FLOAT_EQ(spacing, 0);

    // A top fill alone puts the column labels at twice its height.
    report.FreeComponent(bar);
    // The freed bar must not remain in the logic's region list, so the list is emptied before the
    // next layout.
    logic->HdrRgnList.clear();
    hdr->BottomOffset = 0;
    labels->Visible = false;
    EXPECT_FLOAT_EQ(logic->SetUpHeaderRegions(hdr, spacing), 0.3f);
    EXPECT_FLOAT_EQ(labels->Top, 0.6f);
}

TEST_P(ReportEventsTest, TitleShowsOnTheFirstPageOfATitledReport) {
    TppHeaderBand* hdr = report.HeaderBand();
    TppRegion* page = Region(hdr, "rgn_topfill", 0.5f, 0.3f);
    TppRegion* title = Region(hdr, "rgn_title", 1.0f, 0.5f);
    report.Add<TppMemo>(hdr, title)->SetText("Title");
    struct Case {
        int pageNo;
        const char* title;
        bool titleVisible;
    } cases[] = {{1, "Holdings", true}, {2, "Holdings", false}, {1, "", false}};
    auto logic = Make();
    TppRegion* labels = Rgn("rgn_collbls");
    labels->Top = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageNo);
        // An earlier case may have hidden the title, and each case must start from a visible one.
        title->Visible = true;
        report.PageNo = c.pageNo;
        dm.Title = c.title;
        float spacing = -1;
        const float result = logic->SetUpHeaderRegions(hdr, spacing);
        EXPECT_FLOAT_EQ(page->Top, 0);
        EXPECT_EQ(title->Visible, c.titleVisible);
        // The spacing moves to whichever top region ends up last. With the title shown the labels
        // sit at 0.3 + 0.5 = 0.8 and the result is 0.75; without it they sit at 0.3 and the result
        // is 0.25.
        const TppRegion* lastTop = c.titleVisible ? title : page;
        if (c.titleVisible) {
            EXPECT_FLOAT_EQ(title->Top, page->Height);
        }
        EXPECT_FLOAT_EQ(lastTop->BottomOffset, 0.1f);
        EXPECT_FLOAT_EQ(spacing, 0.1f);
        EXPECT_FLOAT_EQ(labels->Top, lastTop->Top + lastTop->Height);
        EXPECT_FLOAT_EQ(result, labels->Top - 0.05f);
    }
}

// The page style and the header band each lay the header out; both must see the header that prints,
// on the first page, on the page that first hides the title, and in the next group.
TEST_P(ReportEventsTest, HeaderLayoutIsTheSameOnEveryCall) {
    TppHeaderBand* hdr = report.HeaderBand();
    TppPageStyle* style = report.AddBand<TppPageStyle>();
    TppRegion* page = Region(hdr, "rgn_topfill", 0.5f, 0.3f);
    TppRegion* title = Region(hdr, "rgn_title", 1.0f, 0.5f);
    report.Add<TppMemo>(hdr, title)->SetText("Title");
    TemplateSpec spec;
    spec.DetailFields = {"f0", "f1", "f2", "f3", "f4"};  // enough labels to keep them shown
    auto logic = Make(spec);
    TppRegion* labels = Rgn("rgn_collbls");
    labels->Top = 2.0f;
    logic->PageStyleBodyRgn = Region(style, "body", 0, 1);
    dm.Title = "Holdings";
    report.PrinterSetup.PaperHeight = 11;
    struct Layout {
        float result, spacing, labelsTop;
    };
    // Collects everything one layout reports, so that repeated calls can be compared value by
    // value.
    auto layOut = [&] {
        Layout l{};
        l.result = logic->SetUpHeaderRegions(hdr, l.spacing);
        l.labelsTop = labels->Top;
        return l;
    };
    // Page 2 hides the title and moves the spacing to the top fill. The second 1 stands for the
    // first page of the next group, after the clean-up has run.
    for (int pageNo : {1, 2, 1}) {
        SCOPED_TRACE(pageNo);
        report.PageNo = pageNo;
        title->Visible = true;
        const Layout first = layOut();
        const Layout second = layOut();
        EXPECT_FLOAT_EQ(second.result, first.result);
        EXPECT_FLOAT_EQ(second.spacing, first.spacing);
        EXPECT_FLOAT_EQ(second.labelsTop, first.labelsTop);
        logic->OnBeforePrintPageStyle(style);
        logic->OnBeforePrintHeaderBand(hdr);
        // Laying out once more after both events shows whether either of them left something
        // behind that shifts the next result.
        const Layout printed = layOut();
        EXPECT_FLOAT_EQ(logic->PageStyleBodyRgn->Top, printed.result);
        EXPECT_FLOAT_EQ(printed.result, first.result);
        EXPECT_FLOAT_EQ(printed.labelsTop, first.labelsTop);
        if (pageNo == 2) {
            // The next group starts from the template as designed.
            logic->ReportGroupDoneCleanUp();
            // Page 1 put the 0.1 spacing on the title and page 2 put it on the top fill. The
            // clean-up must take both back to the designed 0.
            EXPECT_FLOAT_EQ(page->BottomOffset, 0);
            EXPECT_FLOAT_EQ(title->BottomOffset, 0);
        }
    }
}

// The user text is expanded from the template on every layout, never from the last expansion.
TEST_P(ReportEventsTest, UserTextIsExpandedOnceFromTheTemplate) {
    TppHeaderBand* hdr = report.HeaderBand();
    TppMemo* memo = UserTextMemo(hdr, "Excluding rf_ExcludedSymbols").memo;
    auto logic = Make();
    logic->ExcludedSymbols = "rf_Accounts";  // an expansion that reads as a macro name
    logic->QuotedAcctList = "'A1'";
    report.PageNo = 1;
    float spacing = 0;
    // The first pass turns rf_ExcludedSymbols into rf_Accounts. A second pass that started from
    // that result would meet a macro name again, so identical text in both passes proves that the
    // template text was used. The stored header text ends each line with a line break, which the
    // memo's own text does not show.
    for (int i = 0; i < 2; ++i) {
        logic->SetUpHeaderRegions(hdr, spacing);
        EXPECT_EQ(dm.HeaderUserText, "Excluding rf_Accounts\r\n") << i;
        EXPECT_EQ(memo->Text(), "Excluding rf_Accounts") << i;
    }
    // The clean-up returns the designed text to the memo, macro included, so the next group can
    // expand it with its own values.
    logic->ReportGroupDoneCleanUp();
    EXPECT_EQ(memo->Text(), "Excluding rf_ExcludedSymbols");
}

TEST_P(ReportEventsTest, LaterPagesHideUserTextAndHeaderChart) {
    TppHeaderBand* hdr = report.HeaderBand();
    TppRegion* user = UserTextMemo(hdr, "Dear client").region;
    TppRegion* chart = Region(hdr, "rgn_chart1", 0.8f, 1.0f);
    TppRegion* master = Region(hdr, "rgn_groupidmstr", 1.9f, 0.3f);
    auto logic = Make();
    logic->ChartRgn = chart;
    logic->NeedHFCharts = true;
    // The entry is null because only the visibility of the chart region is checked, so no picture
    // is needed.
    logic->ChartJpgList.push_back(nullptr);
    float spacing = 0;
    report.PageNo = 1;
    logic->SetUpHeaderRegions(hdr, spacing);
    EXPECT_TRUE(user->Visible);
    EXPECT_TRUE(chart->Visible);
    EXPECT_EQ(dm.HeaderUserText, "Dear client\r\n");
    // The master id region is hidden already on page 1 and shrinks from 0.3 to 0.001, so it takes
    // practically no room in the header.
    EXPECT_FALSE(master->Visible);
    EXPECT_FLOAT_EQ(master->Height, 0.001f);

    report.PageNo = 2;
    logic->SetUpHeaderRegions(hdr, spacing);
    EXPECT_FALSE(user->Visible);
    EXPECT_FALSE(chart->Visible);
    // The event after printing must not bring the chart back on a page that hid it.
    logic->OnAfterPrintHeaderBand(hdr);
    EXPECT_FALSE(chart->Visible);
}

TEST_P(ReportEventsTest, ColumnLabelsOfTheHeader) {
    // Four labels are too few and five are enough. The page count matters only for the
    // cross-reference kinds in Excel or CSV, where the labels show on the first page alone. PDF
    // output and the portfolio report keep them on later pages.
    struct Case {
        const char* what;
        int labels;  // components in the region
        bool rows;
        std::uint8_t hiddenLines;
        TQVPsRBOutputFormat format;
        tReportTypes kind;
        int pagesSoFar;
        bool visible;
    } cases[] = {
        {"pdf", 5, true, 0, TQVPsRBOutputFormat::ofPDF, tReportTypes::xrefReport, 3, true},
        {"excel xref first page", 5, true, 0, TQVPsRBOutputFormat::ofExcel, tReportTypes::xrefReport, 1, true},
        {"excel xref later page", 5, true, 0, TQVPsRBOutputFormat::ofExcel, tReportTypes::xrefReport, 2, false},
        {"csv fund xref later page", 5, true, 0, TQVPsRBOutputFormat::ofCSV, tReportTypes::fundXrReport, 2, false},
        {"excel portfolio later page", 5, true, 0, TQVPsRBOutputFormat::ofExcel, tReportTypes::pfReport, 2, true},
        {"too few labels", 4, true, 0, TQVPsRBOutputFormat::ofPDF, tReportTypes::pfReport, 1, false},
        {"no rows", 5, false, 0, TQVPsRBOutputFormat::ofPDF, tReportTypes::pfReport, 1, false},
        {"entire table hidden", 5, true, 9, TQVPsRBOutputFormat::ofPDF, tReportTypes::pfReport, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::vector<std::string> fields;
        for (int i = 0; i < c.labels; ++i) fields.push_back("f" + IntToStr(i));
        TemplateSpec spec;
        spec.DetailFields = fields;
        // The template is built here and not through Make, because the cases need their own number
        // of rows, including none.
        BuildSmallTemplate(R(), spec);
        auto logic = MakeReportLogic<EventsReport>(&dm, &params);
        logic->SetRptDataSet(MakeRowsDataSet(c.rows ? std::vector<TestRow>{{"X", "Y", 1}} : std::vector<TestRow>{}));
        logic->HiddenLines = c.hiddenLines;
        logic->RptRunType = c.kind;
        params.FinalOutputFormat = c.format;
        // The "later page" cases rest on this count; the report's own page number is left alone.
        params.CurrPageCount = c.pagesSoFar;
        ASSERT_TRUE(logic->ColLblRgn);
        // The region starts visible, so a hidden result can only come from the header event.
        logic->ColLblRgn->Visible = true;
        logic->OnBeforePrintHeaderBand(R().HeaderBand());
        EXPECT_EQ(logic->ColLblRgn->Visible, c.visible);
    }
}

TEST_P(ReportEventsTest, HeaderEventsRunWithoutColumnLabelsOrPageStyle) {
    auto logic = Make();
    report.FreeComponent(Rgn("rgn_collbls"));
    // The pointer is cleared together with the freed region, since the events would otherwise
    // reach a destroyed component.
    logic->ColLblRgn = nullptr;
    report.PageNo = 1;
    EXPECT_NO_THROW(logic->OnBeforePrintPageStyle(report.PageStyle()));
    EXPECT_NO_THROW(logic->OnBeforePrintHeaderBand(report.HeaderBand()));
    EXPECT_NO_THROW(logic->OnAfterPrintHeaderBand(report.HeaderBand()));
    // A region's print is forwarded and traced, nothing more.
    const int level = cDebugLevel.exchange(1);
    const std::vector<std::string> traces = TracesOf([&] { logic->OnPrintRegion(Rgn("rgn_groupid0")); });
    cDebugLevel = level;
    // This check stops the test on failure, because the next line reads the first trace.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_TRUE(traces[0].ends_with("OnPrintRegion rgn_groupid0")) << traces[0];
}

TEST_P(ReportEventsTest, PageStyleRegionsFrameHeaderBodyAndFooter) {
    TppPageStyle* style = report.AddBand<TppPageStyle>();
    Region(report.HeaderBand(), "rgn_topfill", 0, 0.5f);
    TppFooterBand* footer = report.FooterBand();
    footer->Height = 0.6f;
    footer->BottomOffset = 0.1f;
    auto logic = Make();
    logic->PageStyleAllRgn = Region(style, "all", 0, 1);
    logic->PageStyleHdrRgn = Region(style, "hdr", 0.1f, 1);
    logic->PageStyleBodyRgn = Region(style, "body", 0, 1);
    logic->PageStyleFooterRgn = Region(style, "foot", 0, 1);
    logic->PageStyleAllRgn->Visible = false;
    report.PageNo = 1;
    // Paper of 11 less two margins of 0.5 leaves 10 to divide between header, body and footer.
    report.PrinterSetup.PaperHeight = 11;
    report.PrinterSetup.MarginTop = report.PrinterSetup.MarginBottom = 0.5f;
    logic->OnBeforePrintPageStyle(style);
    // Header 0.5 less half the 0.1 spacing before the column labels; body 10 - 0.6 - 0.45.
    EXPECT_FLOAT_EQ(logic->PageStyleAllRgn->Height, 0.6f + 0.45f + 8.95f - 0.1f);
    // The header region keeps its designed top of 0.1 and ends where the body begins, so its
    // height is 0.45 - 0.1 = 0.35.
    EXPECT_FLOAT_EQ(logic->PageStyleHdrRgn->Height, 0.35f);
    EXPECT_FLOAT_EQ(logic->PageStyleBodyRgn->Top, 0.45f);
    EXPECT_FLOAT_EQ(logic->PageStyleBodyRgn->Height, 8.95f);
    // The footer region starts where the body ends, at 0.45 + 8.95 = 9.4, and ends at 9.9. The
    // whole-page region also ends there, leaving the last 0.1 of the printable height outside
    // both.
    EXPECT_FLOAT_EQ(logic->PageStyleFooterRgn->Top, 9.4f);
    EXPECT_FLOAT_EQ(logic->PageStyleFooterRgn->Height, 0.5f);
    EXPECT_TRUE(logic->PageStyleFooterRgn->Visible);  // the whole-page border is hidden
    // The footer frame and the whole-page border exclude each other, so showing the border must
    // hide the frame on the next page style event.
    logic->PageStyleAllRgn->Visible = true;
    logic->OnBeforePrintPageStyle(style);
    EXPECT_FALSE(logic->PageStyleFooterRgn->Visible);
}

TEST_P(ReportEventsTest, HeaderChartStaysClearOfThePageFooter) {
    TppRegion* chart = Region(report.HeaderBand(), "rgn_chart1", 0.5f, 1.0f);
    auto logic = Make();
    logic->ChartRgn = chart;
    logic->PageStyleFooterRgn = Region(report.AddBand<TppPageStyle>(), "foot", 1.52f, 1);
    struct Case {
        float footerTop;
        bool visible;
    } cases[] = {{1.06f, true}, {1.04f, false}};  // the chart goes to the header's top, 1 high
    for (const Case& c : cases) {
        // The event moves and may hide the chart, so position, visibility and the chart settings
        // are all set again for each case.
        chart->Visible = true;
        chart->Top = 0.5f;
        logic->PageStyleFooterRgn->Top = c.footerTop;
        logic->NeedHFCharts = true;
        logic->ChartJpgList.assign(1, nullptr);
        report.PageNo = 1;
        logic->OnBeforePrintHeaderBand(report.HeaderBand());
        EXPECT_EQ(chart->Visible, c.visible) << c.footerTop;
    }
}

TEST_P(ReportEventsTest, PageFooterStacksItsRegions) {
    struct Case {
        std::uint8_t cls;
        bool netVisible;
        float height;
    } cases[] = {{10, false, 0.101f + 0.22f + 0.05f}, {99, true, 0.101f + 0.3f + 0.22f + 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        Fresh();
        TppFooterBand* footer = R().FooterBand();
        footer->BottomOffset = 0.05f;
        TppRegion* buffer = Region(footer, "rgn_footerBuffer1", 0.0f, 0.1f);
        buffer->Visible = false;
        TppRegion* net = Region(footer, "RGN_QVNETFOOTER", 0.5f, 0.3f);
        R().Add<TppMemo>(footer, net)->SetName("MMO_QUORVEL");
        TppRegion* page = Region(footer, "rgn_footerline", 1.0f, 0.2f, 0.02f);
        auto logic = Make();
        logic->RptRunClass = c.cls;
        // Starting a page is what lays the footer out; no footer event is needed.
        logic->OnStartPage(&R());
        EXPECT_TRUE(buffer->Visible);
        EXPECT_FLOAT_EQ(buffer->BottomOffset, 0.001f);
        EXPECT_EQ(net->Visible, c.netVisible);
        // The footer line moves up into the place of a hidden net region, to 0.101 directly below
        // the buffer.
        EXPECT_FLOAT_EQ(page->Top, c.netVisible ? 0.401f : 0.101f);
        EXPECT_FLOAT_EQ(footer->Height, c.height);
        EXPECT_EQ(footer->PrintHeight, phStatic);
        EXPECT_TRUE(page->KeepTogether);
    }
}

TEST_P(ReportEventsTest, HideLinesTwoHidesTheOuterLevelOnly) {
    auto logic = Make();
    logic->HiddenLines = 2;
    // Both levels get rows, so a hidden subtotal can only result from the hidden-lines setting and
    // not from an empty group.
    Break(*logic, 0)->DetailCount = 3;
    Break(*logic, 1)->DetailCount = 3;
    logic->OnGroupHeaderBandBeforePrint(Header(0));
    EXPECT_FALSE(Header(0)->Visible);
    EXPECT_FLOAT_EQ(Header(0)->BottomOffset, 0.1f);  // half the id region
    logic->OnGroupHeaderBandBeforePrint(Header(1));
    EXPECT_TRUE(Header(1)->Visible);
    EXPECT_FLOAT_EQ(Header(1)->BottomOffset, 0);
    logic->OnGroupFooterBandBeforePrint(Footer(0), true);
    EXPECT_FALSE(Rgn("rgn_groupsts0")->Visible);
    // A footer hidden by this setting also loses its group spacing, while the inner footer keeps
    // its 0.25.
    EXPECT_FLOAT_EQ(Footer(0)->BottomOffset, 0);
    logic->OnGroupFooterBandBeforePrint(Footer(1), true);
    EXPECT_TRUE(Rgn("rgn_groupsts1")->Visible);
    EXPECT_FLOAT_EQ(Footer(1)->BottomOffset, 0.25f);
    EXPECT_EQ(logic->HideCertainCalls, 2);
}

TEST_P(ReportEventsTest, SubtotalRegionByRowsAndOptions) {
    // The offset does not simply follow visibility. A subtotal hidden for having one line keeps
    // the group spacing, and an innermost one stays visible with no spacing when details are
    // hidden. A group without rows loses both unless details are hidden, and then a selected model
    // field keeps the region as well.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::uint8_t hiddenLines;
        int level;
        int rows;
        bool modelFieldSelected;
        bool visible;
        float offset;
    } cases[] = {
        {"plain", {}, 0, 0, 2, false, true, 0.15f},
        {"one line", {"cb_HideOneLineSTs"}, 0, 0, 1, false, false, 0.15f},
        {"one line, two rows", {"cb_HideOneLineSTs"}, 0, 1, 2, false, true, 0.25f},
        {"inner one line at the inner level", {"cb_HideInnerOneLineSTs"}, 0, 1, 1, false, false, 0.25f},
        {"inner one line at the outer level", {"cb_HideInnerOneLineSTs"}, 0, 0, 1, false, true, 0.15f},
        {"one line with details hidden", {"cb_HideOneLineSTs"}, 1, 0, 1, false, true, 0.15f},
        {"details hidden, innermost", {}, 1, 1, 2, false, true, 0},
        {"no rows", {}, 0, 0, 0, false, false, 0},
        {"no rows, details hidden", {}, 1, 0, 0, false, false, 0.15f},
        {"no rows, details hidden, model field", {}, 1, 0, 0, true, true, 0.15f},
        {"primary hidden", {"cb_HidePrimaryGrpHdrST"}, 0, 0, 2, false, false, 0.15f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // The options live in the shared data module, so those of the previous case must be
        // removed first.
        dm.SplOptions.clear();
        for (const std::string& o : c.options) Option(o, true);
        auto logic = Make();
        logic->HiddenLines = c.hiddenLines;
        // The footer event reads this member, so the test copies the option into it after the
        // logic has been created.
        logic->HidePrimaryGrpHdrST = logic->OptionBool("cb_HidePrimaryGrpHdrST");
        if (c.modelFieldSelected) logic->Select(691);
        // Setting the count directly stands for the rows the group would have printed.
        Break(*logic, c.level)->DetailCount = c.rows;
        TppRegion* st = Rgn("rgn_groupsts" + IntToStr(c.level));
        st->Visible = true;
        logic->OnGroupFooterBandBeforePrint(Footer(c.level), true);
        EXPECT_EQ(st->Visible, c.visible);
        EXPECT_FLOAT_EQ(Footer(c.level)->BottomOffset, c.offset);
    }
}

TEST_P(ReportEventsTest, AccountGroupsOfOneAccountAndClosedGroups) {
    // A lone account needs no group of its own unless single accounts are asked for. The closed
    // mark removes header and footer, while a leading star alone removes only the footer.
    struct Case {
        const char* what;
        int accounts;
        bool showSingle;
        const char* descrip;
        bool header, footer;
    } cases[] = {
        {"one account", 1, false, "Smith", false, false},
        {"one account, shown", 1, true, "Smith", true, true},
        {"two accounts", 2, false, "Smith", true, true},
        {"closed", 2, false, "*Smith ~CLOSED~", false, false},
        {"starred", 2, false, "*Smith", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        TemplateSpec spec;
        // This is one of the names IsAccountBreakFieldName accepts, which makes level 0 an account
        // group.
        spec.Breaks = {"ADT_ClientAccountNumber"};
        auto logic = Make(spec);
        logic->SubRptAcctList = std::make_unique<StringList>();
        for (int i = 0; i < c.accounts; ++i) logic->SubRptAcctList->Add("A" + IntToStr(i));
        logic->ShowSingleAcctSTs = c.showSingle;
        logic->Descrip = c.descrip;
        Break(*logic, 0)->DetailCount = 2;
        logic->OnGroupHeaderBandBeforePrint(Header(0));
        EXPECT_EQ(Header(0)->Visible, c.header);
        logic->OnGroupFooterBandBeforePrint(Footer(0), true);
        EXPECT_EQ(Footer(0)->Visible, c.footer);
    }
}

TEST_P(ReportEventsTest, DetailRowsHideCountAndAlternateColours) {
    auto* shape = report.Add<TppShape>(report.DetailBand());
    shape->SetName("shape_data");
    auto logic = Make();
    dm.Header.DetailColorStyleType = static_cast<std::uint8_t>(TDetailRegionStyleType::AlternatingDetailColor);
    dm.Header.DetailAlternateBandColor = 0xEEDDCC;
    report.AbsolutePageNo = 1;
    logic->OnStartPage(&report);
    std::vector<TColor> colours;
    // Each row passes through generate, before print and after print, in that order. The colour is
    // read between the last two, while the row is set up for printing.
    for (int i = 0; i < 3; ++i) {
        logic->OnDetailBandBeforeGenerate(report.DetailBand());
        logic->OnDetailBandBeforePrint(report.DetailBand());
        colours.push_back(shape->Brush.Color);
        logic->OnDetailBandAfterPrint(report.DetailBand());
    }
    // The first row is white, the second takes the alternate colour and the third is white again.
    EXPECT_EQ(colours, (std::vector<TColor>{0xFFFFFF, 0xEEDDCC, 0xFFFFFF}));
    EXPECT_EQ(Break(*logic, 0)->DetailCount, 3);
    EXPECT_EQ(Break(*logic, 1)->DetailCount, 3);

    dm.Header.DetailColorStyleType = static_cast<std::uint8_t>(TDetailRegionStyleType::ColorizeDetail);
    shape->Brush.Color = 0x123456;
    logic->HiddenLines = 8;  // details hidden: not counted
    logic->OnDetailBandBeforeGenerate(report.DetailBand());
    EXPECT_FALSE(logic->DetailRgn->Visible);
    logic->OnDetailBandBeforePrint(report.DetailBand());
    // The colorize style leaves the brush as it was set, whereas the alternating style writes it
    // for each row.
    EXPECT_EQ(shape->Brush.Color, 0x123456);
    EXPECT_EQ(Break(*logic, 1)->DetailCount, 3);

    // A break of the inner group ends only that group. Its count returns to 0 for the next one,
    // while the outer group goes on counting from 3.
    logic->OnGroupFooterBandAfterBreak(report.Groups(1));
    EXPECT_EQ(Break(*logic, 0)->DetailCount, 3);
    EXPECT_EQ(Break(*logic, 1)->DetailCount, 0);
}

TEST_P(ReportEventsTest, HiddenRowColumnHidesTheDetailRegion) {
    auto logic = Make();
    // The data set is built by hand because it needs the rf_Hide column, with 0 in the first row
    // and 1 in the second.
    auto ds = std::make_unique<TADODataSet>();
    ds->FieldDefs().push_back({"rf_a", TFieldType::ftString, 10});
    ds->FieldDefs().push_back({"rf_b", TFieldType::ftString, 10});
    ds->FieldDefs().push_back({"rf_Hide", TFieldType::ftInteger, 0});
    ds->CreateDataSet();
    for (int hide : {0, 1}) {
        ds->Append();
        ds->FieldByName("rf_a").SetAsString("X");
        ds->FieldByName("rf_Hide").SetAsInteger(hide);
        ds->Post();
    }
    // Appending leaves the cursor on the last row, so it goes back to the start before the rows
    // are stepped through.
    ds->First();
    // The plain pointer is taken before ownership moves to the logic, because ds is null
    // afterwards and the loop still has to advance the rows.
    TADODataSet* rows = ds.get();
    logic->SetRptDataSet(std::move(ds));
    for (bool visible : {true, false}) {
        logic->OnDetailBandBeforeGenerate(report.DetailBand());
        EXPECT_EQ(logic->DetailRgn->Visible, visible);
        logic->OnDetailBandBeforePrint(report.DetailBand());
        logic->OnDetailBandAfterPrint(report.DetailBand());
        EXPECT_TRUE(logic->DetailRgn->Visible);  // restored after printing
        rows->Next();
    }
    // Only the row with rf_Hide 0 counts, so two rows give a count of 1.
    EXPECT_EQ(Break(*logic, 0)->DetailCount, 1);
}

TEST_P(ReportEventsTest, TotalColumnsTakeTheirDetailColumnsPlace) {
    auto logic = Make();
    auto* detail = dynamic_cast<TppDBText*>(report.FindComponent("rf_Acct"));
    detail->TextAlignment = taRightJustified;
    detail->WordWrap = true;
    struct Case {
        const char* region;
        const char* total;
        bool aligned;
    } cases[] = {
        {"rgn_groupsts1", "st_rf_Acct1", true},
        {"rgn_groupsts1", "st_rf_Acct", false},  // the last character is the level digit
        {"rgn_grandtots", "gt_RF_ACCT", true},
        {"rgn_grandtots", "st_rf_Acct1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        TppRegion* rgn = Rgn(c.region);
        auto* total = report.Add<TppVariable>(rgn->Band(), rgn);
        total->SetName(c.total);
        logic->AlignTotalAndDetailColumns(rgn);
        EXPECT_EQ(total->Left == detail->Left && total->Width == detail->Width && total->WordWrap &&
                      total->TextAlignment == taRightJustified,
                  c.aligned);
        // The total is removed so that the next case finds only its own in the region.
        report.FreeComponent(total);
    }
}

// The events forwarded from a real print: one-line subtotals follow the rows each group printed.
TEST_P(ReportEventsTest, GeneratedReportHidesOneLineSubtotals) {
    Option("cb_HideOneLineSTs", true);
    TemplateSpec spec;
    spec.DetailFields = {"rf_MktValue"};
    auto logic = Make(spec);
    // Rows of one group are adjacent, since a group ends when its break value changes. Y and V get
    // one row each, Z gets two, X gets three in all and W gets one.
    logic->SetRptDataSet(MakeRowsDataSet({{"X", "Y", 1}, {"X", "Z", 2}, {"X", "Z", 3}, {"W", "V", 4}}));
    TDataSource source;
    // Rows reach the report through a chain of data set, source and pipeline. The source and
    // pipeline are held by address, so they must outlive the printing.
    source.SetDataSet(logic->GetRptDataSet());
    TppDBPipeline pipe;
    pipe.DataSource = &source;
    report.DataPipeline = &pipe;
    // The bands must be wired before printing, because the logic records a footer only when its
    // event arrives.
    test::WireBandEvents(report, logic.get());
    TppNullDevice device;
    report.Publisher.AddDevice(&device);
    report.PrintToDevices();
    // Footers come in print order, inner before outer. Z with two rows and X with three keep their
    // subtotals, while Y, V and W lose theirs for having one row.
    EXPECT_EQ(logic->Footers, (std::vector<std::string>{"Y:1-", "Z:1+", "X:0+", "V:1-", "W:0-"}));
}

// The parameterised tests run only for the back ends listed here. The two rule tests use no
// fixture and run once regardless.
INSTANTIATE_TEST_SUITE_P(SQLite, ReportEventsTest, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::test
