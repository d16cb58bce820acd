// The account extract of one account holding 200,000 transactions, on the installation's SQLite
// database: every table of the extract selected, saved as XML and zipped. The baseline selects the
// same transaction rows through the data layer, saves them with SaveToFile and zips that one file.
// The fixed pauses are counted, not slept. Runs of each side interleaved; archives removed after each.
//   bench_extract [transactions=200000]
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "BenchFacadeDb.h"
#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "batch/QVExtract.h"
#include "finops/FinOpsStart.h"
#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/zip/ZipArchive.h"
#include "records/RecordsStart.h"
#include "schema/TGlobalBL.h"

namespace {

namespace fs = std::filesystem;
constexpr int kDefaultTransactions = 200000;
constexpr const char* kAccount = "BENCH-1";

void Ours(qv::TFsvOps& ops) {
    qv::StringList ids;
    ids.Add(kAccount);
    if (qv::ExtractAccountsToZip(3, ids, ops, {}) != 0) throw std::runtime_error("the account extract failed");
}

void Baseline(qv::Connection& db, const std::string& folder) {
    qv::Query q(&db);
    q.SetSQL("Select * from Portfolio_Transactions where PTR_ClientAccountNumber = :A");
    q.Parameters().ParamByName("A").SetAsString(kAccount);
    q.Open();
    const std::string xml = folder + "Portfolio_Transactions.xml";
    q.SaveToFile(xml);
    qv::ZipWriter zip(folder + "baseline.zip");
    zip.AddFile(xml, "Portfolio_Transactions.xml");
    zip.Close();
    fs::remove(xml);
}

void RemoveArchives(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
}

}  // namespace

int main(int argc, char** argv) try {
    const int transactions =
        qv::bench::CountArg(argc, argv, 1, kDefaultTransactions, 1).value_or(kDefaultTransactions);
    qv::SetClock(std::make_shared<qv::FakeClock>(qv::EncodeDateTime(2024, 3, 15, 10, 5, 0, 0)));
    qv::bench::BenchInstallation inst("qv_bench_extract", {});
    const qv::bench::BenchProcessStart started;
    {
        qv::Connection db;
        qv::bench::BenchInstallation::OpenProductDatabase(db);
        qv::bench::SeedTradedAccount(db, kAccount, transactions);
        qv::TFsvOps ops("bench");
        fs::create_directories(qv::GetAcctArchivedPath());
        const std::string folder = qv::GetAcctArchivedPath();
        qv::bench::PrintRunsFigure(
            "account extract of " + std::to_string(transactions) + " transactions",
            [&] {
                Ours(ops);
                RemoveArchives(folder);
            },
            "the account's transactions selected, saved and zipped",
            [&] {
                Baseline(db, folder);
                RemoveArchives(folder);
            },
            transactions, "rows", 3);
    }
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_extract: %s\n", e.what());
    return 1;
}
