// A calculate click on 1,000 selected transaction rows of one account: job 21 sent to a running
// service over loopback (the job's lines, the job server's 100 ms wait for its turn, its status file,
// a recalculation service of its own on a connection of its own, the rows recomputed and the
// account's transaction pass), beside the same recalculation made in process (the engine's
// recalculation service made on a connection of its own and its ComputeFields on the same bookmarks
// and column). The two take turns; each prints the median of its runs.
//   bench_calcrecs [runs=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/FinOpsStart.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/host/Daemon.h"
#include "platform/net/TcpClient.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "service/CalcRecsIntf.h"
#include "service/TaskMain.h"

namespace {

constexpr int kRows = 1000;
constexpr int kViewTransactions = 12;
const char* const kAccount = "A-1";
const char* const kUser = "bench";
const char* const kColumn = "PTR_Amount";

void Fill(qv::Connection& db) {
    qv::bench::SeedRow(db, "Account_Details",
                       {{"ADT_ClientAccountNumber", qv::Variant(kAccount)}, {"ADT_TaxIdentifier", qv::Variant("T-1")}});
    qv::bench::SeedRow(db, "SecList_FixedData", {{"SLF_Symbol", qv::Variant("ACME")}, {"SLF_PriceFactor", 1.0}});
    auto ptr = qv::bench::EmptyTable(db, "Portfolio_Transactions");
    const qv::TDateTime first = qv::EncodeDate(2022, 1, 3);
    for (int i = 0; i < kRows; ++i) {
        const double qty = 10 + i % 7;
        const double price = 20 + i % 13;
        qv::bench::AppendTrade(*ptr, kAccount, first + i, "BUY", "ACME", qty, qv::Currency::FromDouble(-qty * price));
        ptr->Edit();
        ptr->FieldByName("PTR_TradePrc").SetAsFloat(price);
        ptr->FieldByName("PTR_PriceFactor").SetAsFloat(1.0);
        ptr->Post();
    }
    ptr->UpdateBatch();
}

// The selected rows as the desktop program names them: their key values.
std::vector<std::string> Bookmarks(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT " + std::string(qv::PrimaryKeyFieldName(kViewTransactions)) + " FROM Portfolio_Transactions");
    q.Open();
    std::vector<std::string> keys;
    for (q.First(); !q.Eof(); q.Next()) keys.push_back(q.Fields(0).AsString());
    return keys;
}

// Job 21 as the desktop program sends it; the service closes the connection when the job is done.
bool RunJob21(std::uint16_t port, const std::vector<std::string>& bookmarks) {
    qv::TcpClient client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(10));
    client.WriteLn("21");
    client.WriteLn(std::to_string(kViewTransactions));
    client.WriteLn(kUser);
    client.WriteLn(std::to_string(bookmarks.size() - 1));
    for (const std::string& b : bookmarks) client.WriteLn(b);
    client.WriteLn("0");
    client.WriteLn(kColumn);
    client.WriteLn("Orvandel_Status_100");
    bool acknowledged = false;
    try {
        for (;;) acknowledged = client.ReadLn(std::chrono::seconds(600)) == "Orvandel_Status_101" || acknowledged;
    } catch (const std::exception&) {
        // closed: the job is done
    }
    return acknowledged;
}

// Whether the job's status file says the recalculation went through.
bool JobFinished(const std::filesystem::path& statusFile) {
    std::ifstream in(statusFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("Successfully finished executing Client On Calc Click Job") != std::string::npos;
}

void ComputeInProcess(const std::vector<std::string>& bookmarks) {
    const std::unique_ptr<qv::TCalcRecs> calc = qv::CreateCalcRecs(qv::TCalcRecsArgs{
        .LogInUser = kUser, .DBConnection = nullptr, .Terminated = nullptr, .Log = nullptr, .LogTarget = nullptr});
    calc->InitializeCalcRecs();
    calc->ComputeFields(kViewTransactions, bookmarks, {kColumn}, true);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Ms(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1000);
    return buf;
}

// A warm-up of each, then the two in turns.
void Measure(std::uint16_t port, const std::vector<std::string>& bookmarks, int runs, int& rc) {
    bool acknowledged = RunJob21(port, bookmarks);
    ComputeInProcess(bookmarks);
    std::vector<double> ours, baseline;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(qv::bench::Seconds([&] { acknowledged = RunJob21(port, bookmarks) && acknowledged; }));
        baseline.push_back(qv::bench::Seconds([&] { ComputeInProcess(bookmarks); }));
    }
    if (!acknowledged) {
        std::fprintf(stderr, "The service did not acknowledge job 21.\n");
        rc = 1;
    }
    const double o = Median(ours), b = Median(baseline);
    qv::bench::PrintFigure("job 21, calculate click on 1,000 transaction rows", Ms(o),
                           "in-process ComputeFields on its own connection", Ms(b), o / b);
}

int RunsArg(int argc, char** argv) { return qv::bench::CountArg(argc, argv, 1, 5, 1).value_or(-1); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = RunsArg(argc, argv);
    if (argc > 2 || runs < 1) {
        std::fprintf(stderr, "Usage: bench_calcrecs [runs=5]\nruns is a whole number of at least 1.\n");
        return 2;
    }
    const qv::bench::BenchInstallation installation("qv_bench_calcrecs", {});
    qv::InstallFinOps();
    qv::InstallRecordClasses();
    qv::InstallEngine();

    // The product database the service's jobs open, filled before the service starts.
    std::vector<std::string> bookmarks;
    {
        qv::Connection db;
        qv::bench::BenchInstallation::OpenProductDatabase(db);
        Fill(db);
        bookmarks = Bookmarks(db);
    }

    int rc = 0, svcRc = 0;
    {
        qv::TQVOrvandelSvc svc;
        std::thread runner([&] { svcRc = svc.Run(); });
        while (!svc.IsListening() && !svc.GetTerminatedStatus())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint16_t port = svc.Port();
        // The service's own calls to its job server reach this one.
        qv::bench::BenchInstallation::SetSrvConfig("ListenPort", port);

        try {
            Measure(port, bookmarks, runs, rc);
            if (!JobFinished(installation.LogDir() / "bench_21.ini")) {
                std::fprintf(stderr, "Job 21 did not finish its work; see its status file.\n");
                rc = 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_calcrecs: %s\n", e.what());
            rc = 1;
        }
        svc.Control().Post(qv::ControlRequest::Stop);
        runner.join();
    }
    return rc != 0 ? rc : svcRc;
}
