// Print-time field formatting: 100,000 rows of 6 number fields, each with its own customisation
// record (decimals, thousands scaling, separators, prefix, ranges, reversed sign), and a text field
// found in a full-size field catalogue, printed to the null device with every text passing through
// GetTextForFieldVar; beside the same report printing the same fields by plain display formats. Once for a comma-delimited text-file setting (no width test) and
// once for fixed-width text, where every text is measured against its component.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
#include "reports/framework/RepTypes_header.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/FakeRepDM.h"

namespace {

constexpr int kDefaultRows = 100'000;
constexpr int kFields = 6;
// Catalogue entries before the text field's own, as in a report family's full catalogue.
constexpr int kCatalogueFillers = 300;

// The bracket cycles through every whole number from -10000 to 10000, since 37 and 20001 share no
// factor, and repeats after 20001 rows. The column factor then widens the range: column 0 spans
// -13,700 to 13,700 and column 5 spans -63,700 to 63,700, so each field meets both signs.
double RowValue(int row, int col) { return ((row * 37 + col * 101) % 20001 - 10000) * (1.37 + col); }

// Starts from the initialised defaults and changes only what the column is meant to exercise;
// column 0 falls to the default case and keeps them all.
qv::TRptFieldCustomDataRec FieldRecord(int col) {
    qv::TRptFieldCustomDataRec r;
    qv::InitRptFieldCustomDataRec(r);
    r.RepFieldName = "n" + std::to_string(col);
    switch (col) {
        case 1: r.NegFormatIndex = 1; r.DecimalMin = -3; r.DecimalMax = 0; break;
        case 2: r.CommonSepIndex = 2; r.DecimalTypeIndex = 1; break;
        case 3: r.PrefixStr = "$"; r.SufixStr = " net"; break;
        case 4:
            // Column 4 runs from -53,700 to 53,700, so both limits are crossed often: a bracket
            // value beyond 3,724 in RowValue, in either direction, is already out of range.
            r.RangeLow = -20000; r.LowRangeAction = "raSubsText"; r.LowRangeTextFontStr = "Loss";
            r.RangeHigh = 20000; r.HiRangeAction = "raOutOfRangeMsg";
            break;
        case 5: r.NegFormatIndex = 2; r.ReverseSign = 1; r.DecimalMin = 1; r.DecimalMax = 4; break;
        default: break;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace qv;
    // An argument that yields no count ends with exit code 2, apart from the 1 used for failed
    // checks and exceptions.
    const auto count = bench::CountArg(argc, argv, 1, kDefaultRows, 1);
    if (!count) {
        std::fprintf(stderr, "bench_fieldformat: the argument is the number of rows (default %d)\n", kDefaultRows);
        return 2;
    }
    cDebugLevel = 0;  // trace lines would be timed with the texts
    // No tables are created or filled: the report prints from the in-memory rows, and this
    // database only supplies the connection that dm.Db points to.
    bench::BenchFacadeDb fdb("qv_bench_fieldformat", {}, [](Connection&) {});

    // The number columns take indices 0 to 5 and the note comes last, so kFields doubles as the
    // note's index, here and in the fields vector below.
    MemDataSet rows;
    for (int c = 0; c < kFields; ++c) rows.AddFieldDef("n" + std::to_string(c), ftFloat);
    rows.AddFieldDef("rf_Note", ftString, 40);
    rows.CreateDataSet();
    for (int r = 0; r < *count; ++r) {
        rows.Append();
        for (int c = 0; c < kFields; ++c) rows.Fields(c).SetAsFloat(RowValue(r, c));
        // Gives 977 different texts, Holding 0 to Holding 976, well inside the 40 characters of
        // the column.
        rows.Fields(kFields).SetAsString("Holding " + std::to_string(r % 977));
        rows.Post();
    }
    TDataSource source;
    source.SetDataSet(&rows);
    TppDBPipeline pipe;
    pipe.DataSource = &source;

    TppReport report;
    report.DataPipeline = &pipe;
    report.DetailBand()->Height = 0.17f;
    TppNullDevice device;
    report.Publisher.AddDevice(&device);
    std::vector<TppDBText*> fields;
    for (int c = 0; c < kFields; ++c) {
        auto* t = report.Add<TppDBText>(report.DetailBand());
        t->SetName("n" + std::to_string(c));
        // The component name doubles as the column name, so renaming one without the other would
        // unbind the field from its data.
        t->DataField = t->Name();
        t->Left = 1.25f * static_cast<float>(c);
        t->Width = 1.2f;
        t->Height = 0.17f;
        SetFieldCustomDataRec(*t, FieldRecord(c));
        fields.push_back(t);
    }
    {
        auto* t = report.Add<TppDBText>(report.DetailBand());
        t->SetName("rf_Note");
        t->DataField = t->Name();
        t->Left = 1.25f * kFields;
        t->Width = 1.2f;
        t->Height = 0.17f;
        TRptFieldCustomDataRec r;
        InitRptFieldCustomDataRec(r);
        r.RepFieldName = t->Name();
        SetFieldCustomDataRec(*t, r);
        fields.push_back(t);
    }

    test::FakeRepDM dm;
    dm.Db = &fdb.db;
    dm.Report = &report;
    TDMInfoRec params;
    params.iUserName = "bench";
    StringList special;
    // The setup object is moved into the logic, while the data module, report, parameters and list
    // are passed as plain pointers. Those are declared earlier and are therefore destroyed after
    // the logic.
    auto logic = MakeReportLogic<qv::bench::StubFamily>(&dm, &report, &params, &special,
                                                        std::make_unique<TRptSetup>(10), std::uint8_t{3});
    // The bound is inclusive, giving 301 entries: the fillers first, and the note's own entry
    // last, the only one with NormalCase set.
    for (int i = 0; i <= kCatalogueFillers; ++i) {
        auto fld = std::make_unique<TRptFldObj>();
        fld->FieldIDstr = i < kCatalogueFillers ? "Filler" + std::to_string(i) : std::string("Note");
        fld->FieldType = ftString;
        fld->NormalCase = i == kCatalogueFillers;
        // The name is copied first because the order in which call arguments are evaluated is not
        // fixed: fld could already be released, and null, when its FieldIDstr is read. After
        // release the entry no longer belongs to fld.
        std::string name = fld->FieldIDstr;
        logic->GetRptFldsList()->AddObject(std::move(name), fld.release());
    }
    // The change from capitals to mixed case shows that rf_Note reached the entry with NormalCase
    // set; without it the timed runs would measure a different path.
    if (logic->GetTextForFieldVar(fields[kFields], "SMITH TRUST") != "Smith Trust") {
        std::fprintf(stderr, "bench_fieldformat: the text field does not find its catalogue entry\n");
        return 1;
    }
    // Field 1 has DecimalMin -3 and DecimalMax 0, so -1234567 is taken to thousands, -1234.567,
    // and rounded to -1,235.
    const std::string sample = logic->GetTextForFieldVar(fields[1], "-1234567");
    if (sample != "-1,235") {
        std::fprintf(stderr, "bench_fieldformat: the thousands field prints -1234567 as %s\n", sample.c_str());
        return 1;
    }

    std::size_t oursChars = 0;
    // Each side sets up every field completely, clearing what the other side left, so the two can
    // alternate on the same report. The handler refers to logic and oursChars by reference, so
    // both must live as long as printing can call it.
    auto customised = [&] {
        for (TppDBText* t : fields) {
            t->DisplayFormat.clear();
            t->OnGetText = [&](TObject* s, std::string& text) {
                text = logic->GetTextForFieldVar(s, text);
                oursChars += text.size();
            };
        }
    };
    auto plain = [&] {
        for (TppDBText* t : fields) {
            // The part after the semicolon applies to negative numbers, so -13700 prints as
            // (13,700.00).
            t->DisplayFormat = "#,##0.00;(#,##0.00)";
            t->OnGetText.Clear();
        }
    };
    int oursPages = 0, plainPages = 0;
    const auto ours = [&] {
        customised();
        report.PrintToDevices();
        oursPages = device.PageCount;
    };
    const auto baseline = [&] {
        plain();
        report.PrintToDevices();
        plainPages = device.PageCount;
    };
    // One untimed run of each side comes first. Different page counts would mean the two do not
    // print the same layout, and a last page not seen would mean printing stopped early; either
    // makes the timings incomparable.
    ours();
    baseline();
    if (oursPages != plainPages || !device.LastPageSeen) {
        std::fprintf(stderr, "bench_fieldformat: %d pages with customised fields, %d with display formats\n",
                     oursPages, plainPages);
        return 1;
    }
    // Printed before the timed runs because oursChars is never reset: here it still holds the
    // total of a single run.
    std::printf("bench_fieldformat: %d rows x %d number fields and a text field on %d pages, %zu characters of customised text a run\n",
                *count, kFields, oursPages, oursChars);

    // The setting stays on the report until changed, so it applies to both sides of the comparison
    // that follows.
    report.TextFileType = ftComma;
    bench::PrintRunsFigure("PrintToDevices, 6 customised number fields and a text field (comma-delimited text setting)", ours,
                           "the same fields by display formats", baseline, *count, "rows", 3);
    report.TextFileType = ftFixedLength;
    bench::PrintRunsFigure("PrintToDevices, 6 customised number fields and a text field (fixed-width text: widths measured)", ours,
                           "the same fields by display formats", baseline, *count, "rows", 3);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fieldformat: %s\n", e.what());
    return 1;
}
