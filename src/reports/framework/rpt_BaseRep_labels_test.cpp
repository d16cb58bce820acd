/*
 * Checks the column-label part of TBaseReport on small reports built in memory: macros in
 * captions, refitting of changed labels, the layout that sets labels beside their values, subtotal
 * hiding, group lookup, header dates and log lines. A template fills the report before the logic
 * object is made on top of it, and the cases then read positions, captions and visibility straight
 * from the report's components. Expected positions are computed from the same gap, font height and
 * region sizes the layout uses, within small tolerances. The last case prints to PDF and reads the
 * text back with pdftotext.
 */
#include "reports/framework/rpt_BaseRep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

namespace qv::test {
namespace {

// Field ids of the label tests beside the small catalogue's.
constexpr int kAltValue = 1305;  // an alternate-currency field
constexpr int kAuxRate = 1310;   // the exchange rate of the alternate currencies
// Outside 1300 to 1399, so a label of this field keeps its "####" even when the report has a
// currency.
constexpr int kPlain = 200;

// Adds three fields to the inherited catalogue, which is filled first: one for each placeholder
// rule, and a plain one that "####" must not be replaced for. Label names are matched against
// these field names after their "lb_".
class LabelsRptSetup : public TestRptSetup {
public:
    using TestRptSetup::TestRptSetup;
    void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) override {
        TestRptSetup::SetRptFldsList(iPrimeRecType, iRptFldsList, DesignTime);
        AddCurrencyRptFld(kAltValue, 250, 0, "rf_AltValue", "Value ####", 1.0f, 2);
        AddFloatRptFld(kAuxRate, 250, 0, "rf_AuxExchRate", "Rate ~~~", 1.0f, 4);
        AddCurrencyRptFld(kPlain, 250, 0, "rf_Plain", "Plain ####", 1.0f, 2);
    }
};

// FillRptDataSet answers 0 and the index hook leaves its arguments alone; the case that prints
// rows ties a data set directly to the report instead.
class LabelsReport : public TBaseReport {
public:
    LabelsReport(TBaseRepDM* dm, TDMInfoRec* params)
        : TBaseReport(dm, dm->IsapiReport(), params, nullptr, std::make_unique<LabelsRptSetup>(10), 3) {}
    std::uint8_t FillRptDataSet(TADOQuery*) override { return 0; }
    void GetIndexROIspecs(StringList*&, TROIcalc*&, bool&, bool&, StringList*&) override {}
};

// The labels read only the template, the catalogue and the options: one engine is enough.
class ReportLabelsTest : public ReportLogicDb {
protected:
    // The template goes into the report before the logic is made, since the cases use the logic's
    // regions straight away. The run covers 2024, so \sd becomes 01/01/2024 and \ed becomes
    // 12/31/2024 unless the caption brings its own pattern.
    std::unique_ptr<LabelsReport> Make(const TemplateSpec& spec = {}) {
        BuildSmallTemplate(report, spec);
        auto logic = MakeReportLogic<LabelsReport>(&dm, &params);
        logic->RptStartDate = EncodeDate(2024, 1, 1);
        logic->RptEndDate = EncodeDate(2024, 12, 31);
        logic->HdrDateFormat = "MM/dd/yyyy";
        return logic;
    }
    // Puts a label into the column-label region, so the template must have been built before. The
    // report owns the label; the pointer is good until the report frees it.
    TppLabel* Label(const std::string& name, const std::string& caption) {
        auto* l = report.Add<TppLabel>(report.HeaderBand(), ColLbls());
        l->SetName(name);
        l->SetCaption(caption);
        return l;
    }
    TppRegion* ColLbls() { return dynamic_cast<TppRegion*>(report.FindComponent("rgn_collbls")); }
};

TEST_P(ReportLabelsTest, CaptionDatePatternIsTakenOutOfTheCaption) {
    struct Case {
        const char* caption;
        const char* pattern;
        const char* left;
    } cases[] = {
        {"Value \\ed fmt=mmm yyyy;", "mmm yyyy", "Value \\ed ;"},
        {"As of FMT=MM/dd/yyyy", "MM/dd/yyyy", "As of "},
        {"fmt=dd;a Fmt=DD;b", "dd", ";a ;b"},  // every occurrence, any case
        {"fmt= yy ;", "yy", "fmt= yy ;"},      // the trimmed pattern no longer follows "fmt="
        {"MMM yy;x", "mmm yy", "MMM yy;x"},    // no "fmt=": the caption itself, lower-cased
        {"Summer mm", "", "Summer mm"},        // no year
        {"fmt=;", "", ";"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh string for each case, because the function edits it: the returned pattern is
        // checked first, then what is left of the caption.
        std::string caption = c.caption;
        EXPECT_EQ(ExtractCaptionDateFormat(caption), c.pattern);
        EXPECT_EQ(caption, c.left);
    }
}

// Each row sets a placeholder against a field name and a report currency. The pattern "mmm yyyy"
// prints the month as a number, 12-2024, and "\SD" shows that the macros are matched in any case.
TEST_P(ReportLabelsTest, MassagedCaptionsGetRunDatesAndCurrencies) {
    Option("ces_AuxCurrencies", "EUR,GBP");
    auto logic = Make();
    struct Case {
        const char* name;
        const char* caption;
        const char* currency;
        const char* expected;
    } cases[] = {
        {"lb_rf_Plain", "Value \\ed fmt=mmm yyyy;", "", "Value 12-2024 ;"},
        {"lb_rf_Plain", "Value \\SD - \\ed", "", "Value 01/01/2024 - 12/31/2024"},
        {"lb_rf_AltValue", "Value ####", "EUR", "Value EUR"},
        {"lb_rf_AltValue", "Value ####", "", "Value ####"},     // no report currency
        {"lb_rf_Plain", "Value ####", "EUR", "Value ####"},     // not an alternate-currency field
        {"lb_rf_AuxExchRate", "Rate ~~~", "", "Rate EUR,GBP"},
        {"lb_rf_Plain", "Rate ~~~", "", "Rate ~~~"},           // only the auxiliary fields' labels
        {"lb_rf_AuxExchRate", "Rate", "", "Rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.caption);
        TppLabel* label = Label(c.name, c.caption);
        logic->RptCurrency = c.currency;
        EXPECT_EQ(logic->GetMassagedCaption(label), c.expected);
        EXPECT_EQ(label->Caption(), c.expected);
        // Several cases share a label name, and names are unique per report, so the label has to
        // go before the next one is made.
        report.FreeComponent(label);
    }
    EXPECT_EQ(logic->GetMassagedCaption(nullptr), "");
}

// MktValue has a label in the template and gets that label's caption. Cost has none and falls back
// to the catalogue, and an unknown id gives an empty string.
TEST_P(ReportLabelsTest, ColumnLabelCaptionIsTheTemplatesLabelElseTheCatalogues) {
    auto logic = Make();  // labels "lb_RF_MKTVALUE", "lb_rf_Acct" captioned by their names
    EXPECT_EQ(logic->GetColumnLabelCaption(tf::MktValue), "RF_MKTVALUE");
    EXPECT_EQ(logic->GetColumnLabelCaption(tf::Cost), "Cost");
    EXPECT_EQ(logic->GetColumnLabelCaption(99999), "");
}

TEST_P(ReportLabelsTest, ColumnLabelsChangedByMacrosAreRefittedAndAllSitAtTheBottom) {
    // Without detail fields the template adds no field labels, so the two made below can be
    // measured on their own.
    auto logic = Make({.DetailFields = {}});
    TppRegion* rgn = ColLbls();
    rgn->Top = 0.1f;
    rgn->Height = 0.2f;
    report.HeaderBand()->Height = 0.3f;
    TppLabel* dated = Label("lb_rf_a", "Holdings valued as of \\ed");
    dated->Width = 0.6f;
    // Far too narrow for its text, so the label has to wrap and outgrow both the region of 0.2 and
    // the band of 0.3.
    dated->Height = 0.15f;
    TppLabel* plain = Label("lb_rf_b", "Plain");
    // Right of the dated label, so this one is handled after the region has grown.
    plain->Left = 1;
    plain->Width = 1.25f;
    plain->Height = 0.15f;

    logic->MassageColumnLabels(report.HeaderBand());
    EXPECT_EQ(dated->Caption(), "Holdings valued as of 12/31/2024");
    EXPECT_FLOAT_EQ(dated->Width, 0.6f);
    EXPECT_GT(dated->Height, 0.3f) << "wrapped to its width";
    EXPECT_FLOAT_EQ(plain->Width, 1.25f) << "an unchanged caption keeps its size";
    EXPECT_FLOAT_EQ(plain->Height, 0.15f);
    EXPECT_GE(report.HeaderBand()->Height, dated->Height);
    EXPECT_GE(rgn->Height, dated->Height + 0.027f - 1e-5f);
    // Bottom-aligned: the later, shorter label sits on the grown region's bottom.
    EXPECT_NEAR(plain->Top, rgn->Top + rgn->Height - plain->Height - 0.02f, 1e-5);

    // A rotated report takes the text and keeps the designed size; no band: the column-label region.
    logic->IsRotated = true;
    TppLabel* rotated = Label("lb_rf_Cost", "To \\ed");
    rotated->Width = 0.2f;
    rotated->Height = 0.1f;
    logic->MassageColumnLabels(nullptr);
    EXPECT_EQ(rotated->Caption(), "To 12/31/2024");
    EXPECT_FLOAT_EQ(rotated->Width, 0.2f);
    EXPECT_FLOAT_EQ(rotated->Height, 0.1f);
}

// Ten fields: a label each in the column-label region, a value of 0.5 inch in the detail region.
TemplateSpec TenFields() {
    TemplateSpec spec;
    // The default fields are dropped, so the list holds just rf_f0 to rf_f9.
    spec.DetailFields.clear();
    for (int i = 0; i < 10; ++i) spec.DetailFields.push_back("rf_f" + std::to_string(i));
    return spec;
}

// Ten labels in four columns need (10 + 4 - 1) / 4 = 3 rows. With MaxCols at 0 the number of
// columns is read off the result and put through the same formula. Each case runs the layout twice
// on a report of its own.
TEST_P(ReportLabelsTest, LabelsInDetailFillColumnsDownThenAcross) {
    struct Case {
        const char* name;
        std::uint8_t maxCols;
        TppTextAlignment align;
        int columns;
        int rows;
    } cases[] = {
        {"four columns asked", 4, taRightJustified, 4, 3},
        {"as many as fit", 0, taLeftJustified, 0, 0},  // columns from the width, checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TppReport fresh;
        // The logic is made on dm.Report, so the local report is put there first; the shared one
        // returns at the end of the case.
        dm.Report = &fresh;
        BuildSmallTemplate(fresh, TenFields());
        auto* detail = dynamic_cast<TppRegion*>(fresh.FindComponent("rgn_data"));
        detail->Left = 0.25f;
        detail->Width = 7.5f;
        // Narrow values let at least four columns fit into 7.5; with fewer, the limit of 4 would
        // not be reached.
        for (const auto& comp : fresh.Components())
            if (comp->Region() == detail) comp->Width = 0.5f;
        TppGroup* g = fresh.Groups(0);
        // A header region with a description and a footer region with a subtotal name are what the
        // layout changes in group bands.
        auto* hdrRgn = fresh.Add<TppRegion>(g->HeaderBand());
        hdrRgn->SetName("rgn_grouphdr");
        auto* descr = fresh.Add<TppLabel>(g->HeaderBand(), hdrRgn);
        descr->SetName("gh_description1");
        descr->Left = 2;
        auto* stRgn = fresh.Add<TppRegion>(g->FooterBand());
        stRgn->SetName("rgn_groupst1");
        auto logic = MakeReportLogic<LabelsReport>(&dm, &params);
        // Kept to show later that the layout copies these labels instead of moving them.
        const std::vector<TppComponent*> source = GetRegionComponentsSortedByLeft(logic->ColLblRgn);

        logic->PutColumnLabelsInDetail(c.maxCols, c.align);
        EXPECT_TRUE(logic->LabelsInDetail);
        std::vector<TppLabel*> labels;
        for (TppComponent* comp : GetRegionComponentsSortedByLeft(detail))
            if (auto* l = dynamic_cast<TppLabel*>(comp)) labels.push_back(l);
        ASSERT_EQ(labels.size(), 10u);
        const float line = GetFontTextHeightInches(labels[0]->Font);
        const float gap = ShapeInset;
        // Columns: distinct lefts; rows: labels sharing the first column.
        std::vector<float> lefts;
        // The labels come sorted by left edge, so a new column shows as a left beyond the last one
        // found; 1e-4 absorbs rounding.
        for (TppLabel* l : labels)
            if (lefts.empty() || l->Left > lefts.back() + 1e-4f) lefts.push_back(l->Left);
        int rows = 0;
        for (TppLabel* l : labels) rows += l->Left < lefts[0] + 1e-4f ? 1 : 0;
        if (c.columns) {
            EXPECT_EQ(static_cast<int>(lefts.size()), c.columns);
            EXPECT_EQ(rows, c.rows);
        }
        const int n = static_cast<int>(lefts.size());
        EXPECT_EQ(rows, (10 + n - 1) / n);
        // Columns repeat at colW plus half a gap, so the distance between the first two lefts,
        // less that half gap, gives the width back.
        const float colW = lefts.size() > 1 ? lefts[1] - lefts[0] - gap / 2 : 0;
        EXPECT_NEAR(lefts[0], detail->Left + gap / 2, 1e-4);
        // The columns spread over the region's width.
        EXPECT_NEAR(lefts.back() + colW, detail->Left + gap / 2 + n * (gap / 2 + colW) - gap / 2, 1e-3);
        EXPECT_LE(lefts.back() + colW, detail->Left + detail->Width + 1e-3f);
        // Without charts the height is the rows plus the 0.04 left at the top.
        EXPECT_NEAR(detail->Height, rows * line + 0.04f, 1e-4);
        EXPECT_FALSE(detail->Stretch);
        EXPECT_FLOAT_EQ(detail->BottomOffset, 0.03f);

        // Labels fill each column downwards and then go across, so position i in the sorted list
        // is field i. That ties name, caption, row and value together.
        for (std::size_t i = 0; i < labels.size(); ++i) {
            TppLabel* l = labels[i];
            const std::string field = "rf_f" + std::to_string(i);
            SCOPED_TRACE(field);
            // The region's name behind the source name keeps the copy apart from the label that
            // stays in the column-label region.
            EXPECT_EQ(l->Name(), "lb_" + field + "rgn_data");
            EXPECT_EQ(l->Caption(), field);
            EXPECT_NEAR(l->Top, detail->Top + 0.04f + static_cast<float>(static_cast<int>(i) % rows) * line, 1e-4);
            auto* value = dynamic_cast<TppDBText*>(detail->FindObject(field));
            ASSERT_NE(value, nullptr);
            EXPECT_FLOAT_EQ(value->Top, l->Top);
            EXPECT_EQ(value->TextAlignment, c.align);
            if (c.align == taRightJustified) {
                EXPECT_NEAR(value->Left, l->Left + l->Width + gap / 2, 1e-4);
                EXPECT_NEAR(value->Left + value->Width, l->Left + colW, 1e-4) << "values end at the column's end";
            } else {
                EXPECT_NEAR(value->Left + value->Width, l->Left + colW, 1e-4);
                EXPECT_FLOAT_EQ(value->Left, l->Left + l->Width) << "labels all take the widest one's width";
            }
        }
        EXPECT_EQ(GetRegionComponentsSortedByLeft(logic->ColLblRgn), source) << "the column labels stay";
        EXPECT_FLOAT_EQ(hdrRgn->Width, detail->Width);
        EXPECT_NEAR(descr->Left, detail->Left + gap / 2, 1e-5);
        EXPECT_FALSE(stRgn->Visible);
        EXPECT_FALSE(logic->GrTotRgn->Visible);
        // The layout hides the grand-total region but still fills it, so its labels are counted
        // whatever its visibility.
        int inTotals = 0;
        for (TppComponent* comp : logic->GrTotRgn->Objects()) inTotals += dynamic_cast<TppLabel*>(comp) ? 1 : 0;
        EXPECT_EQ(inTotals, 10) << "the grand totals get the labels too";

        // Again: the labels made before are replaced, not doubled.
        logic->PutColumnLabelsInDetail(c.maxCols, c.align);
        int again = 0;
        for (TppComponent* comp : detail->Objects()) again += dynamic_cast<TppLabel*>(comp) ? 1 : 0;
        EXPECT_EQ(again, 10);
        // The logic goes first, while the local report it works on is still alive.
        logic.reset();
        dm.Report = &report;
    }
}

// With a width of 7.5 the chart height is 7.5 / 4.5, about 1.67. That is more than the label rows
// need, so the chart decides both the region's height and the number of rows.
TEST_P(ReportLabelsTest, DetailChartsTakeTheRightOfTheRowAndTheLabelsTheLeft) {
    BuildSmallTemplate(report, TenFields());
    auto logic = MakeReportLogic<LabelsReport>(&dm, &params);
    TppRegion* detail = logic->DetailRgn;
    detail->Left = 0.25f;
    detail->Width = 7.5f;
    for (const auto& comp : report.Components())
        if (comp->Region() == detail) comp->Width = 0.5f;
    TRptChartObj chart(7, TchartStyles::cstyle_Line, "", "", "rcf_Growth", "Growth", "", "");
    logic->DetailChartNameList.AddObject("rcf_Growth", &chart);
    logic->DetailChartNameList.AddObject("rcf_None", nullptr);  // no chart object: no picture

    logic->PutColumnLabelsInDetail(0, taRightJustified);
    // The list points at the local chart, which is destroyed before the logic, so it is emptied
    // while the chart still exists.
    logic->DetailChartNameList.Clear();
    const float gap = ShapeInset;
    const float h = detail->Width / 4.5f;
    auto* image = dynamic_cast<TppImage*>(report.FindComponent("rcf_Growth"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Region(), detail);
    EXPECT_EQ(image->UserName, "rcf_Growth");
    // The chart ends half a gap before the right edge, even after a leftover part of a column has
    // widened it to the left.
    EXPECT_NEAR(image->Left + image->Width, detail->Left + detail->Width - gap / 2, 1e-4);
    EXPECT_NEAR(image->Height, h - 0.04f, 1e-4);
    EXPECT_NEAR(image->Top, detail->Top + 0.04f, 1e-4);
    EXPECT_EQ(report.FindComponent("rcf_None"), nullptr);
    // The chart is taller than the labels' rows: the region takes its height and the rows fill it.
    EXPECT_NEAR(detail->Height, h + 0.04f, 1e-4);
    std::vector<TppLabel*> labels;
    for (TppComponent* comp : GetRegionComponentsSortedByLeft(detail))
        if (auto* l = dynamic_cast<TppLabel*>(comp)) labels.push_back(l);
    ASSERT_EQ(labels.size(), 10u);
    const float line = GetFontTextHeightInches(labels[0]->Font);
    // The region's height less the 0.04 top margin, cut to whole lines, as the layout counts it.
    const int rows = static_cast<int>((h + 0.04f - 0.04f) / line);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]->Name());
        EXPECT_NEAR(labels[i]->Top, detail->Top + 0.04f + static_cast<float>(static_cast<int>(i) % rows) * line, 1e-4);
        const TppComponent* value = detail->FindObject("rf_f" + std::to_string(i));
        ASSERT_NE(value, nullptr);
        EXPECT_LE(value->Left + value->Width, image->Left + 1e-4f) << "no value under the chart";
    }
}

// Each pass takes one region away and gives the other back. The layout returns before it sets
// LabelsInDetail, so the flag, the detail height and the grand totals have to be as they were.
TEST_P(ReportLabelsTest, LabelsInDetailNeedTheColumnLabelAndDetailRegions) {
    auto logic = Make();
    TppRegion* detail = logic->DetailRgn;
    TppRegion* labels = logic->ColLblRgn;
    const float before = detail->Height;
    for (const bool withoutLabels : {true, false}) {
        SCOPED_TRACE(withoutLabels ? "no column-label region" : "no detail region");
        logic->ColLblRgn = withoutLabels ? nullptr : labels;
        logic->DetailRgn = withoutLabels ? detail : nullptr;
        logic->PutColumnLabelsInDetail(4, taRightJustified);
        // Group bands keep being restored when nothing was laid out.
        EXPECT_FALSE(logic->LabelsInDetail);
        EXPECT_FLOAT_EQ(detail->Height, before);
        EXPECT_TRUE(logic->GrTotRgn->Visible);
    }
}

TEST_P(ReportLabelsTest, UpperGroupsLoseTheListedSubtotalsAboveTheFirstExemptGroup) {
    auto logic = Make();  // groups on rf_a (12) and rf_b (13)
    // Indexed by group, then by field: value first, cost second.
    std::vector<std::vector<TppComponent*>> sts(2);
    for (int g = 0; g < 2; ++g)
        for (const char* field : {"rf_MktValue", "rf_Cost"}) {
            auto* st = report.Add<TppVariable>(report.Groups(g)->FooterBand());
            // The group number at the end keeps the names unique in the report; the field lookup
            // has to see through both it and "st_".
            st->SetName(std::string("st_") + field + std::to_string(g));
            sts[static_cast<std::size_t>(g)].push_back(st);
        }
    // Field 5 is the value and 40 the cost. The first exempt group ends the hiding for itself and
    // those after it, the padded " 5" still counts as 5, and neither "99" nor "x" exempts a group.
    struct Case {
        const char* name;
        std::vector<const char*> ok;
        std::vector<const char*> hide;
        std::vector<bool> visible;  // group 1 value, cost; group 2 value, cost
    } cases[] = {
        {"second group exempt", {"13"}, {"5"}, {false, true, true, true}},
        {"first group exempt", {"12", "13"}, {"5", "40"}, {true, true, true, true}},
        {"none exempt", {"99", "x"}, {" 5", "40"}, {false, false, false, false}},
        {"nothing listed", {}, {}, {true, true, true, true}},
    };
    auto list = [](const std::vector<const char*>& items) {
        StringList l;
        for (const char* s : items) l.Add(s);
        return l;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // HideSTFields only hides, so what an earlier case hid has to be shown again first.
        for (auto& group : sts)
            for (TppComponent* st : group) st->Visible = true;
        logic->HideSTFields(list(c.ok), list(c.hide));
        EXPECT_EQ((std::vector<bool>{sts[0][0]->Visible, sts[0][1]->Visible, sts[1][0]->Visible, sts[1][1]->Visible}),
                  c.visible);
    }
}

// The match ignores case and takes the first group that fits: "grp" is in both names and gives 0,
// while "SECTYPE" gives 1.
TEST_P(ReportLabelsTest, GroupsAreFoundByAPartOfTheirName) {
    auto logic = Make();
    report.Groups(0)->SetName("grpAccount");
    report.Groups(1)->SetName("grpSecType");
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"SECTYPE", 1}, {"grp", 0}, {"Account", 0}, {"Region", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(logic->GetGroupBandNumberByName(c.name), c.index) << c.name;
}

TEST_P(ReportLabelsTest, HeaderDatesAndHookDefaults) {
    auto logic = Make();
    logic->HdrFormatSettings.ShortDateFormat = "dd/MM/yyyy";
    // The '/' in the pattern stands for the date separator, so the result has dots although the
    // pattern has none.
    logic->HdrFormatSettings.DateSeparator = '.';
    EXPECT_EQ(logic->GetRptHdrFormatDateStr(EncodeDate(2024, 12, 31)), "31.12.2024");
    EXPECT_EQ(logic->GetRptDM(), &dm);
    EXPECT_EQ(logic->GetDefaultPeriodicity(), "");
    EXPECT_FALSE(logic->IsIndentedLabel("rf_a"));
    EXPECT_EQ(logic->GetRotateObj(), nullptr);
}

TEST_P(ReportLabelsTest, NumberedLogLinesGoOutInDiagnosticsMode) {
    SetSrvConfig("RptDiagnostics", 1);
    auto logic = Make();
    // Drops whatever making the logic has reported, so just the two lines below are compared.
    dm.Progress.clear();
    EXPECT_EQ(logic->WriteToReportLog("rows read", 3), 1);
    EXPECT_EQ(logic->WriteToReportLog("plain"), 1);
    // The number given with the first message ends up behind its text; the second, given none,
    // goes out as it is.
    EXPECT_EQ(dm.Progress, (std::vector<std::string>{"rows read 3", "plain"}));
}

// Renders a multi-line detail to PDF: labels and values side by side, several per line.
TEST_P(ReportLabelsTest, LabelsInDetailPrintBesideTheirValues) {
    TemplateSpec spec;
    spec.Breaks.clear();
    spec.DetailFields = {"rf_a", "rf_b", "rf_MktValue"};
    BuildSmallTemplate(report, spec);
    // Lets the band's printed height follow its contents, since the layout changes the height of
    // the detail region.
    report.DetailBand()->PrintHeight = phDynamic;
    auto* detail = dynamic_cast<TppRegion*>(report.FindComponent("rgn_data"));
    detail->Width = 7.5f;
    detail->Height = 0.25f;
    for (const char* f : {"rf_a", "rf_b", "rf_MktValue"}) {
        // The layout copies the captions, so they are set before it runs. f + 3 skips "rf_", which
        // turns "rf_a" into "Field a".
        dynamic_cast<TppLabel*>(report.FindComponent(std::string("lb_") + f))
            ->SetCaption(std::string(f) == "rf_MktValue" ? "Market Value" : std::string("Field ") + (f + 3));
        auto* value = dynamic_cast<TppDBText*>(report.FindComponent(f));
        value->Width = 1.0f;
        value->Height = 0.17f;
    }
    auto logic = MakeReportLogic<LabelsReport>(&dm, &params);
    // Three labels in at most 2 columns make (3 + 2 - 1) / 2 = 2 rows.
    logic->PutColumnLabelsInDetail(2, taRightJustified);
    // Hidden so that a caption found in the output comes from the detail rows and not from the
    // column header.
    logic->ColLblRgn->Visible = false;

    std::unique_ptr<TADODataSet> rows = MakeRowsDataSet({{"North", "Bonds", 1250.5}, {"South", "Stocks", 99.25}});
    TDataSource source;
    source.SetDataSet(rows.get());
    TppDBPipeline pipe;
    pipe.DataSource = &source;
    report.DataPipeline = &pipe;
    TempFolder dir("qv_labels");
    TppPDFDevice pdf;
    pdf.FileName = dir.Path("labels.pdf");
    report.Publisher.AddDevice(&pdf);
    report.PrintToDevices();
    // The device is local, so the publisher has to let go of it before it is destroyed.
    report.Publisher.ClearDevices();
    // QV_KEEP_LABELS_PDF=<file> keeps a copy to look at.
    if (const char* keep = std::getenv("QV_KEEP_LABELS_PDF"))
        std::filesystem::copy_file(pdf.FileName, keep, std::filesystem::copy_options::overwrite_existing);

    ProcessOptions o;
    // "-layout" keeps text that stands side by side on the page on one output line, which the
    // checks rely on, and "-" sends it to standard output for capture.
    o.Argv = {"pdftotext", "-layout", pdf.FileName, "-"};
    o.Capture = true;
    o.Timeout = std::chrono::seconds(30);
    const ProcessResult r = RunProcess(o);
    // Stops here if pdftotext is missing or fails, since there would be no text to search.
    ASSERT_TRUE(r.Succeeded()) << r.StartError << r.ErrorOutput;
    std::vector<std::string> lines;
    std::istringstream in(r.Output);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
    // Two columns: a and b under each other on the left, the value at the top of the right column.
    auto lineWith = [&](const std::string& a, const std::string& b) {
        // Both texts must stand on the same line with a before b, so the check covers the order
        // from left to right as well.
        for (const std::string& l : lines)
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos && l.find(a) < l.find(b)) return true;
        return false;
    };
    EXPECT_TRUE(lineWith("Field a", "North")) << r.Output;
    EXPECT_TRUE(lineWith("North", "Market Value")) << r.Output;
    EXPECT_TRUE(lineWith("Field b", "Bonds")) << r.Output;
    // The second record prints the labels again beside its own values.
    EXPECT_TRUE(lineWith("Field a", "South")) << r.Output;
}

// Each backend listed here runs the whole suite once; SQLite is the only one.
INSTANTIATE_TEST_SUITE_P(SQLite, ReportLabelsTest, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::test
