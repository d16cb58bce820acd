// Template repair: the full fix-up of a template with 40 detail fields (a column label each), three
// groups with their id and subtotal regions and a grand total, beside a loop measuring the same
// label and field texts in the same fonts. Templates are built afresh, untimed, for every fix-up;
// the fixer's pauses go through a clock that only counts them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCountingClock.h"
#include "BenchRatio.h"
#include "foundation/QVUtils.h"
#include "platform/report/TppReport.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "reports/framework/testsupport/FixupTestSupport.h"

namespace {

constexpr int kFields = 40;
constexpr int kGroups = 3;

std::string FieldName(int i) { return "rf_Field" + std::to_string(i); }
// Short captions on a landscape legal page keep most columns on the page, so the bench times
// visible columns rather than hidden ones.
std::string Caption(int i) { return "C" + std::to_string(i) + (i % 3 == 0 ? " Mkt" : ""); }

// rgn_collbls with a label per field, rgn_data with the fields, group id and subtotal regions, the
// grand-total region, page header and footer regions with memos.
void BuildTemplate(qv::TppReport& r) {
    using namespace qv;
    r.PrinterSetup.Orientation = poLandscape;
    r.PrinterSetup.PaperWidth = 14.0f;
    r.PrinterSetup.PaperHeight = 8.5f;
    r.AddBand<TppSummaryBand>();
    r.AddBand<TppPageStyle>();
    auto region = [&](TppBand* band, const std::string& name) {
        auto* g = r.Add<TppRegion>(band);
        g->SetName(name);
        g->Height = 0.3f;
        g->Width = 7.5f;
        return g;
    };
    TppRegion* labels = region(r.HeaderBand(), "rgn_collbls");
    TppRegion* data = region(r.DetailBand(), "rgn_data");
    auto* memo = r.Add<TppMemo>(r.HeaderBand(), region(r.HeaderBand(), "rgn_title"));
    memo->SetName("mmo_title_cent");
    memo->SetText("Holdings by Account");
    for (int i = 0; i < kFields; ++i) {
        auto* text = r.Add<TppDBText>(r.DetailBand(), data);
        text->SetName(FieldName(i));
        text->DataField = FieldName(i);
        text->Left = 0.2f * static_cast<float>(i);
        text->Width = 0.18f;
        text->Height = 0.17f;
        auto* label = r.Add<TppLabel>(r.HeaderBand(), labels);
        label->SetName("lb_" + FieldName(i));
        label->SetCaption(Caption(i));
    }
    for (int g = 0; g < kGroups; ++g) {
        TppGroup* group = r.AddGroup();
        group->BreakName = FieldName(g);
        auto* id = r.Add<TppVariable>(group->HeaderBand(), region(group->HeaderBand(), "rgn_groupid" + std::to_string(g)));
        id->SetName("gh_" + FieldName(g));
        TppRegion* sts = region(group->FooterBand(), "rgn_groupsts" + std::to_string(g));
        for (int i = kFields - 4; i < kFields; ++i)
            r.Add<TppVariable>(group->FooterBand(), sts)->SetName("st_" + FieldName(i) + "_" + std::to_string(g));
    }
    TppRegion* totals = region(r.SummaryBand(), "rgn_grandtots");
    for (int i = kFields - 4; i < kFields; ++i) r.Add<TppVariable>(r.SummaryBand(), totals)->SetName("gt_" + FieldName(i));
    region(r.FooterBand(), "rgn_pagefootera");
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace qv;
    const int runs = bench::CountArg(argc, argv, 1, 200, 1).value_or(200);
    cDebugLevel = 0;  // trace lines would be timed with the fix-ups
    auto clock = std::make_shared<bench::CountingClock>();
    SetClock(clock);
    test::FixupDesignSpec spec;
    spec.StringFields.clear();
    spec.MoneyFields.clear();
    for (int i = 0; i < kFields; ++i) (i % 2 ? spec.MoneyFields : spec.StringFields).push_back(FieldName(i));
    test::ScopedFixupDesign design("TPositionsDesign", spec);

    double fixupSecs = 0;
    int hiddenFields = 0;
    for (int n = 0; n < runs; ++n) {
        TppReport report;
        BuildTemplate(report);
        test::FakeRepDM dm;
        dm.Report = &report;
        dm.ReportClass = 13;
        TRepFixup fixer(&dm);
        fixupSecs += bench::Seconds([&] { fixer.FixUpReport(2); });
        if (n == 0)
            for (int i = 0; i < kFields; ++i) hiddenFields += report.FindComponent(FieldName(i))->Visible ? 0 : 1;
    }

    // The same texts, measured in the fonts the fix-up measures them in.
    TppReport fonts;
    BuildTemplate(fonts);
    std::vector<std::pair<const TppFont*, std::string>> texts;
    for (int i = 0; i < kFields; ++i) {
        texts.emplace_back(&fonts.FindComponent("lb_" + FieldName(i))->Font, Caption(i));
        texts.emplace_back(&fonts.FindComponent(FieldName(i))->Font, FieldName(i));
    }
    float widths = 0;
    const double baselineSecs = bench::Seconds([&] {
        for (int n = 0; n < runs; ++n)
            for (const auto& [font, text] : texts) widths += GetTextWidthInches(*font, text);
    });
    std::printf("bench_fixup: %d fix-ups of %d fields and %d groups (%d fields past the page), %lld ms of pauses "
                "counted, not slept; measured widths sum %.1f in\n",
                runs, kFields, kGroups, hiddenFields, static_cast<long long>(clock->SleptMs()), widths);
    bench::PrintRateFigure("FixUpReport(2), 40 fields, 3 groups", fixupSecs,
                           "GetTextWidthInches over the same label and field texts", baselineSecs, runs, "fix-ups");
    SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fixup: %s\n", e.what());
    return 1;
}
