// Loading an account extract whose Portfolio_Transactions file holds 100,000 rows into the
// installation's SQLite database: DoLoadAndImportData unpacks the archive, loads every table file
// and writes the tables in one transaction. The baseline inserts the same transaction rows, read once
// from the extract's XML file beforehand, with one prepared statement in one transaction. Both start
// without the account's transactions and must leave the same rows.
//   bench_extload [transactions=100000]
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "batch/QVExtract.h"
#include "finops/FinOpsStart.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/zip/ZipArchive.h"
#include "records/RecordsStart.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"

namespace {

namespace fs = std::filesystem;
constexpr int kDefaultTransactions = 100000;
constexpr const char* kAccount = "BENCH-1";
// Writing and loading each get a driver of their own, set to the same folder and archive name, so
// the load finds what MakeExtract wrote and inherits none of its account or table lists.
std::unique_ptr<qv::TBatchQVGenDataExtract> Driver(const std::string& folder) {
    auto d = std::make_unique<qv::TBatchQVGenDataExtract>(&qv::TheServerSettings());
    d->FBasePath = folder;
    d->FZipExtFileName = "bench.zip";
    return d;
}

// Tables, account and representative have to be entered before ExtractData runs. A result other
// than 0 ends the benchmark, as there would be no sound archive to load.
void MakeExtract(const std::string& folder) {
    auto d = Driver(folder);
    qv::AddAllExtractTables(*d);
    d->FExtractAccounts.Add(kAccount);
    d->FExtRepIdStrList.Add("rep");
    if (d->ExtractData() != 0) throw std::runtime_error("the extract failed");
}

void Ours(const std::string& folder) {
    if (Driver(folder)->DoLoadAndImportData() != 0) throw std::runtime_error("the load failed");
}

// The insert of every column of the file the table has, but the sequence the database numbers; each
// value bound straight from the row by its column's kind.
class RawInsert {
public:
    // The rows must be loaded before this is constructed, because the column list is taken from
    // them. The statement is prepared here, so Run spends its time only on binding and executing.
    RawInsert(qv::Connection& db, qv::MemDataSet& rows) : db_(db), be_(db.Session()->Live()) {
        std::string names, marks;
        const std::string ph(1, be_.Placeholder());
        // Counting starts at 1 to pass over the first column, the sequence number.
        for (int c = 1; c < rows.FieldCount(); ++c) {
            const std::string name = rows.Fields(c).FieldName();
            const int id = qv::FieldIdByName(12, name);
            // A column of the file without a field id in record type 12 is left out of both the
            // names and the markers.
            if (id <= 0) continue;
            names += (names.empty() ? "" : ", ") + name;
            // Markers are numbered by accepted columns, not by position in the file. If column 2
            // is skipped, columns 1 and 3 get markers 1 and 2, and Index remembers where each
            // value is read.
            marks += (marks.empty() ? "" : ", ") + ph + std::to_string(columns_.size() + 1);
            columns_.push_back({c, qv::dbi::CellKindOf(qv::FieldTypeById(12, id)), qv::FieldTypeById(12, id)});
        }
        insert_ = be_.Prepare("INSERT INTO Portfolio_Transactions (" + names + ") VALUES (" + marks + ")",
                              static_cast<int>(columns_.size()), true);
    }
    void Run(qv::MemDataSet& rows) {
        using qv::dbi::BindValue;
        db_.BeginTrans();
        // There is one string per column, sized once, so each text stays in place until Execute
        // has run, even if the bound value merely refers to it.
        std::vector<std::string> texts(columns_.size());
        for (rows.First(); !rows.Eof(); rows.Next()) {
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const Column& c = columns_[i];
                qv::Field& f = rows.Fields(c.Index);
                BindValue v;
                // Null is tested before the type, so an empty field is stored as null whatever its
                // column's kind.
                if (f.IsNull()) {
                    v = BindValue{BindValue::Kind::Null, true, 0, 0, {}};
                } else if (c.Type == qv::ftBoolean) {
                    // Booleans are picked out by field type before the switch on the cell kind and
                    // are bound as 1 or 0.
                    v = BindValue{BindValue::Kind::Bool, false, f.AsBoolean() ? 1 : 0, 0, {}};
                } else {
                    switch (c.Kind) {
                        case qv::dbi::CellKind::Int: v = BindValue::OfInt(f.AsLargeInt()); break;
                        case qv::dbi::CellKind::Float: v = BindValue{BindValue::Kind::Float, false, 0, f.AsFloat(), {}}; break;
                        case qv::dbi::CellKind::Currency:
                            // The raw integer is passed on, so no amount goes through floating
                            // point.
                            v = BindValue{BindValue::Kind::Currency, false, f.AsCurrency().Raw(), 0, {}};
                            break;
                        case qv::dbi::CellKind::Date:
                            v = BindValue{BindValue::Kind::DateTime, false, 0, f.AsDateTime(), {}};
                            break;
                        case qv::dbi::CellKind::Time:
                            v = BindValue{BindValue::Kind::Time, false, 0, f.AsDateTime(), {}};
                            break;
                        // Text lands here, along with every kind not listed above, in its string
                        // form.
                        default:
                            texts[i] = f.AsString();
                            v = BindValue::OfText(texts[i]);
                    }
                }
                // Every column is bound again for each row, nulls included, so no value is left
                // over from the row before.
                insert_->Bind(static_cast<int>(i), v);
            }
            insert_->Execute();
        }
        // The commit comes after the last row. An exception on the way leaves Run without reaching
        // it.
        db_.CommitTrans();
    }

private:
    struct Column {
        // This is the position in the file's rows; the parameter number is the entry's own place
        // in columns_.
        int Index;
        qv::dbi::CellKind Kind;
        qv::TFieldType Type;
    };
    qv::Connection& db_;
    qv::dbi::Backend& be_;
    std::vector<Column> columns_;
    // It belongs to the backend behind db_, so a RawInsert must be gone before its connection.
    // main ensures this by declaring it after the connection.
    std::unique_ptr<qv::dbi::Statement> insert_;
};

}  // namespace

int main(int argc, char** argv) try {
    const int transactions =
        qv::bench::CountArg(argc, argv, 1, kDefaultTransactions, 1).value_or(kDefaultTransactions);
    // A fixed time makes the run independent of the day it is started on.
    qv::SetClock(std::make_shared<qv::FakeClock>(qv::EncodeDateTime(2024, 3, 15, 10, 5, 0, 0)));
    qv::bench::BenchInstallation inst("qv_bench_extload", {});
    const qv::bench::BenchProcessStart started;
    // It is declared outside the block so that the result outlives it. The block ends the
    // connection before the process start and the installation are torn down.
    bool same = false;
    {
        qv::Connection db;
        qv::bench::BenchInstallation::OpenProductDatabase(db);
        qv::bench::SeedTradedAccount(db, kAccount, transactions);
        // The closing slash is needed, as the archive's path is formed by appending the file name
        // directly.
        const std::string folder = (inst.Root() / "extracts").string() + "/";
        MakeExtract(folder);

        // The XML is parsed once, ahead of the figure, so the baseline's time holds only the
        // inserts. The inner block closes the archive before the load opens it.
        qv::MemDataSet rows;
        {
            const qv::ZipReader zip(folder + "bench.zip");
            rows.LoadFromXml(zip.Read(*zip.Find("Portfolio_Transactions.xml")));
        }
        RawInsert raw(db, rows);
        // The whole table can be emptied because only the one benchmark account was seeded with
        // transactions.
        const auto reset = [&] { db.Execute(std::string("DELETE FROM Portfolio_Transactions")); };
        const auto summary = [&] {
            qv::Query q(&db);
            q.SetSQL("SELECT count(*), sum(PTR_Quantity), sum(PTR_Amount), count(distinct PTR_Date) "
                     "FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :A");
            q.Parameters().ParamByName("A").SetAsString(kAccount);
            q.Open();
            std::string out;
            // The four results are joined with slashes. The last, the number of distinct dates,
            // would reveal dates that had collapsed or shifted together even when the sums agree.
            for (int i = 0; i < q.FieldCount(); ++i) out += (i ? "/" : "") + q.Fields(i).AsString();
            return out + " (rows/quantity/amount/days)";
        };
        // The seeded transactions have served their purpose once the archive exists, and they are
        // removed here so that they cannot be counted with the loaded ones.
        reset();
        same = qv::bench::PrintOneRunFigure(
            "bench_extload", "DoLoadAndImportData of an extract with " + std::to_string(transactions) + " transactions",
            [&] { Ours(folder); }, reset, "the file's transaction rows inserted with one prepared statement in one transaction",
            [&] { raw.Run(rows); }, summary, transactions, "rows");
    }
    return same ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_extload: %s\n", e.what());
    return 1;
}
