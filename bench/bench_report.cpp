// Report generation over a 100,000-row SQLite data set with three groups (a header text and a
// subtotal footer each), five data texts and a running variable a row, and a grand total in the
// summary, to the null device; beside a bare loop over the same rows reading the same fields and
// adding the same amounts. Both sides must arrive at the same rows and total.
#include <cstdio>
#include <string>

#include "BenchRatio.h"
#include "BenchReportData.h"
#include "platform/db/Query.h"
#include "platform/report/ppGenerate.h"
#include "platform/report/ppNullDevice.h"

namespace {

constexpr int kRows = 100'000;

// Makes the same rows on each call. The recursive query counts x from 0 to kRows - 1, and integer
// division turns x into the group keys: row 45,678 gets region R2, branch B45 and account A913.
// That gives 5 regions, 100 branches and 2,000 accounts, and a region or branch changes only where
// an account changes too, so the groups nest. Amounts are multiples of 1.25, which a double holds
// exactly, so their sums carry no rounding error.
void Fill(qv::Connection& db) {
    db.Execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, region TEXT, branch TEXT, account TEXT, name TEXT, "
               "qty INTEGER, amount REAL)");
    db.Execute("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " +
               std::to_string(kRows - 1) +
               ") INSERT INTO rows (region, branch, account, name, qty, amount) SELECT 'R' || (x / 20000), "
               "'B' || (x / 1000), 'A' || (x / 50), 'Holding ' || (x % 977), x % 300, (x % 1000) * 1.25 FROM c");
}

}  // namespace

int main() try {
    using namespace qv;
    // Ordering by id keeps the rows of a group next to each other. In another order a group would
    // break several times and its subtotal would be split.
    bench::ReportData data("qv_bench_report", Fill,
                           "SELECT region, branch, account, name, qty, amount FROM rows ORDER BY id");
    Query& rows = data.rows;
    TppDBPipeline& pipe = data.pipe;
    TppReport& report = data.report;
    // Has to exist before the grand total is placed on it further down.
    report.AddBand<TppSummaryBand>();
    TppNullDevice device;
    report.Publisher.AddDevice(&device);
    // Adds the amount of the pipeline's current row to the variable. All the totals share it and
    // differ only in when they are reset.
    auto add_amount = [&](TObject*, Variant& v) { v = v.AsDouble() + pipe.FieldValue("amount").AsDouble(); };
    auto text = [&](TppBand* band, const char* field, float left) {
        auto* t = report.Add<TppDBText>(band);
        t->DataField = field;
        t->Left = left;
        t->Width = 1.2f;
        t->Height = 0.17f;
    };
    // Returns the variable so that the caller can move it or read its value after printing.
    auto total = [&](TppBand* band, TppVarEventType reset, TObject* reset_by) {
        auto* v = report.Add<TppVariable>(band);
        v->DataType = dtDouble;
        v->DisplayFormat = "#,##0.00";
        v->ResetType = reset;
        v->ResetComponent = reset_by;
        v->OnCalc = add_amount;
        v->Width = 1.2f;
        return v;
    };
    // Groups are added from the outermost to the innermost, matching how the keys nest in the
    // data.
    for (const char* field : {"region", "branch", "account"}) {
        TppGroup* g = report.AddGroup();
        g->BreakName = field;
        g->HeaderBand()->Height = 0.2f;
        g->FooterBand()->Height = 0.2f;
        text(g->HeaderBand(), field, 0);
        // Reset when its own group ends, so each footer shows that group alone. The first account
        // holds rows 0 to 49, and its subtotal is 1,225 x 1.25 = 1,531.25.
        total(g->FooterBand(), veGroupEnd, g);
    }
    report.DetailBand()->Height = 0.17f;
    text(report.DetailBand(), "account", 0);
    text(report.DetailBand(), "name", 1.2f);
    text(report.DetailBand(), "qty", 2.4f);
    text(report.DetailBand(), "amount", 3.6f);
    text(report.DetailBand(), "branch", 4.8f);
    // Without a group to reset it, this one keeps growing from row to row. It stands at 6, right
    // after the five columns of width 1.2.
    total(report.DetailBand(), veReportStart, nullptr)->Left = 6;
    // The pointer is kept for the check after the first run. The reset at report start matters
    // because the report is printed several times, and each printing must begin again at zero.
    TppVariable* grand = total(report.SummaryBand(), veReportStart, nullptr);

    double plain_total = 0;
    int plain_rows = 0;
    std::size_t plain_chars = 0;
    const auto ours = [&] { report.PrintToDevices(); };
    const auto baseline = [&] {
        // The loop runs more than once, so its results start afresh each time.
        plain_total = 0;
        plain_rows = 0;
        plain_chars = 0;
        // The fields are looked up once, outside the loop; the references then give the values of
        // whichever row is current.
        Field& region = rows.FieldByName("region");
        Field& branch = rows.FieldByName("branch");
        Field& account = rows.FieldByName("account");
        Field& name = rows.FieldByName("name");
        Field& qty = rows.FieldByName("qty");
        Field& amount = rows.FieldByName("amount");
        // The report reads through the same query, so the loop must go back to the first row
        // itself.
        for (rows.First(); !rows.Eof(); rows.Next()) {
            plain_chars += region.AsString().size() + branch.AsString().size() + account.AsString().size() +
                           name.AsString().size() + qty.AsString().size() + amount.AsString().size();
            plain_total += amount.AsFloat();
            ++plain_rows;
        }
    };

    ours();
    baseline();
    // Comparing the doubles for equality is sound here because the amounts add up exactly: each
    // block of 1,000 rows gives 624,375, and the whole 62,437,500.
    if (grand->Value.AsDouble() != plain_total || plain_rows != kRows || !device.LastPageSeen) {
        std::fprintf(stderr, "bench_report: the report's total is %.2f over %d pages, the plain loop's %.2f over %d rows\n",
                     grand->Value.AsDouble(), device.PageCount, plain_total, plain_rows);
        return 1;
    }
    std::printf("bench_report: %d rows on %d pages, %d draw commands\n", kRows, device.PageCount,
                device.DrawCommandCount);
    bench::PrintRunsFigure("PrintToDevices, 100,000 rows, 3 groups, null device", ours,
                           "a loop reading the same fields and adding the amounts", baseline, kRows, "records", 3);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_report: %s\n", e.what());
    return 1;
}
