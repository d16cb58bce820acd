// A report group's data phase: DefineRptDataSet copying 50,000 source rows of 20 columns into the
// report data set, FillDataSetCustFields computing 5 columns per row and ranking the groups by their
// value totals (ccb_SortGroupByValues 1), beside a plain loop copying the rows into vectors, computing
// the same 5 values, ranking the same groups and sorting the rows the same way.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "BenchStubFamily.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "schema/fs_Types.h"

namespace {

// Applies when no row count is given. Being a multiple of 1000 it also keeps the group totals
// distinct, as the ranking in PlainRun explains.
constexpr int kDefaultRows = 50000;
constexpr int kGroups = 40;
constexpr int kPlainColumns = 18;  // after the group text and the value
constexpr int kComputed = 5;
// The computed fields take the ids 100 to 104. GetValueForFldId subtracts this base to get the
// column index k.
constexpr int kFirstComputedId = 100;
const char* const kSort = "grp ASC, rf_value DESC";

// Gives a repeatable value from 0.0 to 99.9 in steps of 0.1. Row 3, column 2 gives (21 + 26) %
// 1000 / 10 = 4.7. For a fixed column the values repeat every 1000 rows.
double Cell(int row, int col) { return (row * 7 + col * 13) % 1000 / 10.0; }
// 17 and 40 share no factor, so 40 consecutive rows fall into 40 different groups. Row 3 gives 51
// % 40 = 11, hence G11.
std::string GroupOf(int row) { return "G" + std::to_string(row * 17 % kGroups); }
// Computed column k of a row: one of its plain columns scaled, plus its value.
double ComputedValue(int k, double plain, double value) { return plain * (1.5 + k) + value; }

// The field order is a contract: the group text is field 0, the value field 1 and the plain
// columns start at field 2. BindColumns and PlainRun read by these positions.
std::unique_ptr<qv::MemDataSet> SourceRows(int count) {
    auto src = std::make_unique<qv::MemDataSet>();
    src->AddFieldDef("grp", qv::ftString, 10);
    src->AddFieldDef("rf_value", qv::ftFloat);
    for (int c = 0; c < kPlainColumns; ++c) src->AddFieldDef("c" + std::to_string(c), qv::ftFloat);
    src->CreateDataSet();
    for (int r = 0; r < count; ++r) {
        src->Append();
        src->Fields(0).SetAsString(GroupOf(r));
        src->Fields(1).SetAsFloat(Cell(r, 1));
        for (int c = 0; c < kPlainColumns; ++c) src->Fields(2 + c).SetAsFloat(Cell(r, 2 + c));
        src->Post();
    }
    return src;
}

// Computes its columns from the current row of the report data set.
class BenchFamily final : public qv::bench::StubFamily {
public:
    using StubFamily::StubFamily;
    // Turns the id into k and reads through the bound pointers, so BindColumns must have run and
    // the data set must stand on the wanted row. Only ids 100 to 104 are valid, since k indexes
    // plain_ unchecked. Id 102 on source row 0 gives k = 2: 5.2 * 3.5 + 1.3 = 19.5.
    qv::Variant GetValueForFldId(int RptFldId, bool, qv::TppBand*) override {
        const int k = RptFldId - kFirstComputedId;
        return qv::Variant(ComputedValue(k, plain_[static_cast<std::size_t>(k)]->AsFloat(), value_->AsFloat()));
    }
    // The pointers belong to the data set passed in, so they must be bound again for each new one.
    // The plain columns are taken by position, which relies on the report data set keeping the
    // source's leading column order.
    void BindColumns(qv::DataSet& ds) {
        value_ = &ds.FieldByName("rf_value");
        for (int k = 0; k < kComputed; ++k) plain_[static_cast<std::size_t>(k)] = &ds.Fields(2 + k);
    }

private:
    qv::Field* value_ = nullptr;
    std::array<qv::Field*, kComputed> plain_{};
};

// Member order matters: logic is declared last and so destroyed first, while the objects whose
// addresses it was given still exist.
struct OursSide {
    qv::test::FakeRepDM dm;
    qv::TppReport report;
    qv::TDMInfoRec params;
    qv::StringList special;
    std::unique_ptr<BenchFamily> logic;

    explicit OursSide(qv::Connection& db) {
        // Only the address is stored, so the connection must outlive this object. In main it is
        // declared earlier for that reason.
        dm.Db = &db;
        params.iUserName = "bench";
        logic = qv::MakeReportLogic<BenchFamily>(&dm, &report, &params, &special,
                                                 std::make_unique<qv::TRptSetup>(10), std::uint8_t{3});
        while (logic->FldNameList->Count() < kFirstComputedId + kComputed) logic->FldNameList->Add("");
        for (int k = 0; k < kComputed; ++k) {
            auto fld = std::make_unique<qv::TRptFldObj>();
            fld->RptFldId = kFirstComputedId + k;
            fld->FieldIDstr = "rf_calc" + std::to_string(k);
            fld->FieldType = qv::ftFloat;
            fld->FieldID = -1;
            fld->TType = 250;
            // Copied out first because the AddObject call below also releases fld, and the order
            // in which arguments are evaluated is not fixed.
            const std::string name = fld->FieldIDstr;
            // Put writes to an existing index, here up to 104, which is why the list was padded to
            // 105 entries above.
            logic->FldNameList->Put(fld->RptFldId, name);
            logic->RptFldsList.AddObject(name, fld.release());
        }
        logic->SortGroupByValues = 1;
        logic->VisFldNamesListInOrder.Add("rf_value");
    }

    // One group's data phase.
    qv::TADODataSet* Run(qv::DataSet& src) {
        dm.Progress.clear();
        // Starts null and is set by DefineRptDataSet through the argument. The next steps
        // dereference it, so the order define, bind, fill has to stay.
        qv::TADODataSet* ds = nullptr;
        logic->DefineRptDataSet(&src, ds, kSort, true);
        logic->BindColumns(*ds);
        logic->FillDataSetCustFields(ds, false);
        return ds;
    }
    // The first group after the sort and the sum of the computed columns.
    static std::string Summary(qv::DataSet& ds) {
        // The fields are looked up by name once, which keeps the name search out of the row loop.
        std::vector<qv::Field*> computed;
        for (int k = 0; k < kComputed; ++k) computed.push_back(&ds.FieldByName("rf_calc" + std::to_string(k)));
        double sum = 0;
        // The cursor has to return to the first row before the group is read, since that group is
        // the top-ranked one.
        ds.First();
        const std::string first = ds.FieldByName("grp").AsString();
        for (; !ds.Eof(); ds.Next())
            for (qv::Field* f : computed) sum += f->AsFloat();
        // Two decimals hide the last-bit differences that adding the same numbers in another order
        // can leave.
        return first + " " + qv::FormatFloat("0.00", sum);
    }
};

struct PlainRow {
    std::string grp;
    double value = 0;
    std::array<double, kPlainColumns> plain{};
    std::array<double, kComputed> computed{};
    int order = 0;
};

// Works in four passes: copy the rows, compute and total per group, rank the groups, then sort.
// The returned text has the same form as OursSide::Summary, so main can compare the two directly.
std::string PlainRun(qv::DataSet& src) {
    std::vector<PlainRow> rows;
    rows.reserve(static_cast<std::size_t>(src.RecordCount()));
    // First rewinds the source, so the same data set can be read again on every timed run.
    for (src.First(); !src.Eof(); src.Next()) {
        PlainRow row;
        row.grp = src.Fields(0).AsString();
        row.value = src.Fields(1).AsFloat();
        for (int c = 0; c < kPlainColumns; ++c) row.plain[static_cast<std::size_t>(c)] = src.Fields(2 + c).AsFloat();
        rows.push_back(std::move(row));
    }
    std::unordered_map<std::string, double> totals;
    for (PlainRow& row : rows) {
        for (std::size_t k = 0; k < kComputed; ++k)
            row.computed[k] = ComputedValue(static_cast<int>(k), row.plain[k], row.value);
        // A group seen for the first time starts at 0, because operator[] creates the missing
        // entry.
        totals[row.grp] += row.value;
    }
    std::vector<std::pair<std::string, double>> ranked(totals.begin(), totals.end());
    // Equal totals would land in no fixed order. With a multiple of 1000 rows the totals all
    // differ: at 50,000 rows G6 leads with about 64,875 and the lowest group has about 60,000.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::unordered_map<std::string, int> rank;
    for (std::size_t i = 0; i < ranked.size(); ++i) rank[ranked[i].first] = static_cast<int>(i);
    for (PlainRow& row : rows) row.order = rank[row.grp];
    // Follows kSort with the group's rank in place of its name: rank ascending, then value
    // descending. Rows equal in both keep their source order.
    std::stable_sort(rows.begin(), rows.end(), [](const PlainRow& a, const PlainRow& b) {
        return a.order != b.order ? a.order < b.order : a.value > b.value;
    });
    double sum = 0;
    for (const PlainRow& row : rows)
        for (const double v : row.computed) sum += v;
    // front() on an empty vector is undefined, so no rows give an empty group name.
    return (rows.empty() ? std::string() : rows.front().grp) + " " + qv::FormatFloat("0.00", sum);
}

}  // namespace

int main(int argc, char** argv) try {
    const auto count = qv::bench::CountArg(argc, argv, 1, kDefaultRows, 1);
    if (!count) {
        std::fprintf(stderr, "bench_rptdataset: the argument is the number of source rows (default %d)\n",
                     kDefaultRows);
        return 2;
    }
    // No tables are requested and the fill step does nothing, because the rows come from the
    // in-memory source. Only the connection is used.
    qv::bench::BenchFacadeDb fdb("qv_bench_rptdataset", {}, [](qv::Connection&) {});
    auto src = SourceRows(*count);
    OursSide ours(fdb.db);
    // The two initializers run left to right, so the walks over the shared source cursor do not
    // overlap.
    const std::string oursSummary = OursSide::Summary(*ours.Run(*src)), plainSummary = PlainRun(*src);
    if (oursSummary != plainSummary) {
        std::fprintf(stderr, "bench_rptdataset: the data phase leaves %s, the plain loop %s\n", oursSummary.c_str(),
                     plainSummary.c_str());
        return 1;
    }
    std::printf("bench_rptdataset: both leave %s\n", oursSummary.c_str());
    // Writes to volatile objects must be carried out, so the results of the timed runs cannot be
    // discarded as unused.
    volatile const void* sink = nullptr;
    volatile std::size_t plainSink = 0;
    qv::bench::PrintRunsFigure(
        "DefineRptDataSet + FillDataSetCustFields (20 columns, 5 computed, groups by value)",
        [&] { sink = ours.Run(*src); }, "copy, compute, rank and sort in vectors",
        [&] { plainSink = PlainRun(*src).size(); }, *count, "rows");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rptdataset: %s\n", e.what());
    return 1;
}
