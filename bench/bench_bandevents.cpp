// A 10,000-row report of two groups (5 outer, 200 inner) with id and subtotal regions, printed to
// the null device with the report logic answering every band event (hidden lines, one-line
// subtotals, row counts per group, subtotal alignment and layout, alternating row colours, page
// header and footer layout); beside the same report printed by the engine alone. Both must print
// every row.
#include <cstdio>
#include <memory>
#include <string>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "BenchStubFamily.h"
#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/report/ppNullDevice.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/BandEventWiring.h"
#include "reports/framework/testsupport/FakeRepDM.h"

namespace {

// Used when the command line gives no row count. The group sizes below are derived from the actual
// count.
constexpr int kDefaultRows = 10'000;

// Supplies an empty description for a group's break field, so the report logic gets an answer
// without a look-up.
class BenchFamily final : public qv::bench::StubFamily {
public:
    using StubFamily::StubFamily;
    std::string GetDescriptionForBreakFld(qv::TppGroup*, const qv::Variant&) override { return {}; }
};

// Adds a component to a band, inside a region or, with a null region, directly on the band. The
// size set here is a default; the returned pointer lets the caller widen it or set the data field
// or caption.
template <class T>
T* AddNamed(qv::TppReport& r, qv::TppBand* band, qv::TppRegion* rgn, const std::string& name, float left) {
    auto* c = r.Add<T>(band, rgn);
    c->SetName(name);
    c->Left = left;
    c->Width = 1.2f;
    c->Height = 0.17f;
    return c;
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace qv;
    const auto count = bench::CountArg(argc, argv, 1, kDefaultRows, 1);
    // An unusable argument ends with code 2, while a failed check or an exception ends with 1.
    if (!count) {
        std::fprintf(stderr, "bench_bandevents: the argument is the number of rows (default %d)\n", kDefaultRows);
        return 2;
    }
    cDebugLevel = 0;  // trace lines would be timed with the events
    // No tables are named and the fill function does nothing. The printed rows come from the
    // in-memory data set further down; this connection is only handed to the data module.
    bench::BenchFacadeDb fdb("qv_bench_bandevents", {}, [](Connection&) {});

    TppReport report;
    report.DetailBand()->Height = 0.2f;
    TppRegion* labels = AddNamed<TppRegion>(report, report.HeaderBand(), nullptr, "rgn_collbls", 0);
    labels->Width = 7;
    TppRegion* data = AddNamed<TppRegion>(report, report.DetailBand(), nullptr, "rgn_data", 0);
    data->Width = 7;
    AddNamed<TppShape>(report, report.DetailBand(), data, "shape_data", 0)->Width = 7;
    const char* columns[] = {"rf_a", "rf_b", "rf_MktValue"};
    float left = 0;
    // Each column gets a detail field and a header label at the same left edge. Steps of 1.3
    // against a width of 1.2 leave a gap of 0.1, and the third column ends at 3.8, inside the
    // regions' width of 7.
    for (const char* col : columns) {
        AddNamed<TppDBText>(report, report.DetailBand(), data, col, left)->DataField = col;
        AddNamed<TppLabel>(report, report.HeaderBand(), labels, std::string("lb_") + col, left)->SetCaption(col);
        left += 1.3f;
    }
    // Group 0 breaks on rf_a and is the outer one; group 1 breaks on rf_b. The group number is
    // also the suffix of the component names.
    for (int i = 0; i < 2; ++i) {
        TppGroup* g = report.AddGroup();
        g->BreakName = columns[i];
        const std::string n = std::to_string(i);
        TppRegion* id = AddNamed<TppRegion>(report, g->HeaderBand(), nullptr, "rgn_groupid" + n, 0);
        AddNamed<TppDBText>(report, g->HeaderBand(), id, "gh_" + n, 0)->DataField = columns[i];
        TppRegion* st = AddNamed<TppRegion>(report, g->FooterBand(), nullptr, "rgn_groupsts" + n, 0);
        st->Width = 7;
        AddNamed<TppVariable>(report, g->FooterBand(), st, "st_rf_MktValue" + n, 0);
    }
    AddNamed<TppRegion>(report, report.AddBand<TppSummaryBand>(), nullptr, "rgn_grandtots", 0);
    AddNamed<TppRegion>(report, report.FooterBand(), nullptr, "rgn_footerbuffer", 0);

    test::FakeRepDM dm;
    dm.Db = &fdb.db;
    dm.Report = &report;
    dm.Header.DetailColorStyleType = static_cast<std::uint8_t>(TDetailRegionStyleType::AlternatingDetailColor);
    dm.Header.DetailAlternateBandColor = 0xEEEEEE;
    TDMInfoRec params;
    params.iUserName = "bench";
    StringList special;
    // The logic is given the addresses of the data module, report, parameters and string list.
    // They are declared before it and so outlive it.
    auto logic = MakeReportLogic<BenchFamily>(&dm, &report, &params, &special, std::make_unique<TRptSetup>(10),
                                              std::uint8_t{3});

    auto rows = std::make_unique<MemDataSet>();
    rows->AddFieldDef("rf_a", ftString, 10);
    rows->AddFieldDef("rf_b", ftString, 10);
    rows->AddFieldDef("rf_MktValue", ftFloat);
    rows->CreateDataSet();
    for (int r = 0; r < *count; ++r) {
        rows->Append();
        // For 10,000 rows the divisor is 2,001, which gives A0 to A4, the last with 1,996 rows.
        // The added 1 keeps the divisor above zero for fewer than five rows and stops a remainder
        // from opening a sixth group.
        rows->Fields(0).SetAsString("A" + std::to_string(r / (*count / 5 + 1)));
        // The value changes every 50 rows, so 10,000 rows run from B0 to B199.
        rows->Fields(1).SetAsString("B" + std::to_string(r / 50));
        rows->Fields(2).SetAsFloat((r % 1000) * 1.25);
        rows->Post();
    }
    rows->First();
    TDataSource source;
    // The source takes the plain pointer before the next statement moves ownership of the data set
    // to the logic; after that move rows is null.
    source.SetDataSet(rows.get());
    logic->SetRptDataSet(std::move(rows));
    TppDBPipeline pipe;
    pipe.DataSource = &source;
    report.DataPipeline = &pipe;
    TppNullDevice device;
    report.Publisher.AddDevice(&device);

    int printed = 0;
    BenchFamily* l = logic.get();
    // The detail handler is assigned after the general wiring, so the counting version is the one
    // that stays. It counts the row and then passes the event on to the logic.
    auto withEvents = [&] {
        test::WireBandEvents(report, l);
        report.DetailBand()->BeforePrint = [l, &printed](TObject* s) {
            ++printed;
            l->OnDetailBandBeforePrint(s);
        };
    };
    // Both sides print the same report object, so the handlers left by the other side have to be
    // removed first. The detail band keeps a handler that only counts, which lets the check below
    // see how many rows were printed.
    auto engineAlone = [&] {
        report.OnEndFirstPass.Clear();
        report.OnStartPage.Clear();
        for (TppBand* band : report.Bands()) {
            band->BeforePrint.Clear();
            band->AfterPrint.Clear();
            band->BeforeGenerate.Clear();
            band->AfterGenerate.Clear();
        }
        for (int i = 0; i < report.GroupCount(); ++i) report.Groups(i)->AfterGroupBreak.Clear();
        report.DetailBand()->BeforePrint = [&printed](TObject*) { ++printed; };
    };
    int oursRows = 0, aloneRows = 0, oursPages = 0, alonePages = 0;
    // The events are wired again in each run because the baseline clears them. The row and page
    // counts are copied out because the counter and the device are shared with the other side.
    const auto ours = [&] {
        withEvents();
        printed = 0;
        report.PrintToDevices();
        oursRows = printed;
        oursPages = device.PageCount;
    };
    const auto baseline = [&] {
        engineAlone();
        printed = 0;
        report.PrintToDevices();
        aloneRows = printed;
        alonePages = device.PageCount;
    };
    // One run of each side before the measurement fills the counts that are checked and printed
    // below.
    ours();
    baseline();
    if (oursRows != *count || aloneRows != *count || !device.LastPageSeen) {
        std::fprintf(stderr, "bench_bandevents: %d rows printed with the band events, %d by the engine alone, of %d\n",
                     oursRows, aloneRows, *count);
        return 1;
    }
    std::printf("bench_bandevents: %d rows, 2 groups; %d pages with the band events, %d by the engine alone\n",
                *count, oursPages, alonePages);
    bench::PrintRunsFigure("PrintToDevices with the report logic's band events, 2 groups, null device", ours,
                           "the engine alone, same template and rows", baseline, *count, "rows", 3);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_bandevents: %s\n", e.what());
    return 1;
}
