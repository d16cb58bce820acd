// The tax basis of 1,000 FIFO sales of one security among its 2,000 transactions on an SQLite file:
// a purchase of 10 shares every day at a rising price and a sale of 6 the same day, so that sales
// cross lot boundaries and earlier sales must be netted first. Each sale goes through the cost
// calculator as the position rebuild asks for it, on a calculator of its own per run. The baseline
// reads the same rows once through the data layer and runs a FIFO queue over them. Both must give the
// same total basis.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace {

constexpr int kDays = 1000;  // a purchase and a sale each
constexpr double kBought = 10;
constexpr double kSold = 6;
const char* const kAccount = "A-1";
const char* const kSymbol = "ACME";
const qv::TDateTime kFirstDay = qv::EncodeDate(2021, 1, 4);

using qv::bench::EmptyTable;
using qv::bench::SeedRow;

// Whole cents, so that every relieved share of a lot's cost is exact.
qv::Currency Cost(int day) { return qv::Currency::FromDouble(100 + day); }

void Fill(qv::Connection& db) {
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", qv::Variant("C-1")}});
    SeedRow(db, "Account_Details",
            {{"ADT_ClientAccountNumber", qv::Variant(kAccount)},
             {"ADT_TaxIdentifier", qv::Variant("C-1")},
             {"ADT_BaseCurrency", qv::Variant("USD")},
             {"ADT_WashLossAdj", qv::Variant(true)}});
    SeedRow(db, "SecList_FixedData", {{"SLF_Symbol", qv::Variant(kSymbol)}, {"SLF_Currency", qv::Variant("USD")}});

    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    double balance = 0;
    const auto add = [&](int day, const char* tac, double qty, qv::Currency amount, qv::TDateTime time) {
        balance += qty;
        ptr->Append();
        ptr->FieldByName("PTR_ClientAccountNumber").SetAsString(kAccount);
        ptr->FieldByName("PTR_Symbol").SetAsString(kSymbol);
        ptr->FieldByName("PTR_AcctID").SetAsString("");
        ptr->FieldByName("PTR_Date").SetAsDateTime(kFirstDay + day + time);
        ptr->FieldByName("PTR_TAC").SetAsString(tac);
        ptr->FieldByName("PTR_Lot").SetAsInteger(0);
        ptr->FieldByName("PTR_Quantity").SetAsFloat(qty);
        ptr->FieldByName("PTR_TradePrc").SetAsFloat(std::abs(amount.ToDouble() / qty));
        ptr->FieldByName("PTR_Amount").SetAsCurrency(amount);
        ptr->FieldByName("PTR_LocalAmt").SetAsCurrency(amount);
        ptr->FieldByName("PTR_XRate").SetAsFloat(1);
        ptr->FieldByName("PTR_AuxBase").SetAsCurrency(qv::Currency());
        ptr->FieldByName("PTR_ShareBalance").SetAsFloat(balance);
        ptr->FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
        ptr->Post();
    };
    for (int day = 0; day < kDays; ++day) {
        add(day, "BUY", kBought, -Cost(day), 0);
        // sold at a gain, dated 00:00:01 as closing trades are
        add(day, "SLL", -kSold, Cost(day) + Cost(day), 1.0 / 86400);
    }
    ptr->UpdateBatch();
}

using CostDb = qv::bench::BenchFacadeDb;

std::vector<std::int64_t> SaleSequences(CostDb& data) {
    qv::Query q(&data.db);
    q.SetSQL("SELECT PTR_Sequence FROM Portfolio_Transactions WHERE PTR_TAC = 'SLL' ORDER BY PTR_Date, PTR_Sequence");
    q.Open();
    std::vector<std::int64_t> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsLargeInt());
    return out;
}

std::string Ours(CostDb& data, const std::vector<std::int64_t>& sales) {
    qv::TEngineCostCalcs calc(*data.ops, 12, false);
    qv::Currency total;
    for (const std::int64_t seq : sales) {
        qv::Currency net, loc;
        calc.CalcTaxBasis(seq, net, loc, nullptr, 12, false);
        total += net;
    }
    return total.ToString();
}

std::string Baseline(CostDb& data) {
    qv::Query q(&data.db);
    q.SetSQL(
        "SELECT PTR_TAC, PTR_Quantity, PTR_Amount FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :Acct "
        "AND PTR_Symbol = :Symbol ORDER BY PTR_Date, PTR_Sequence");
    q.Parameters().ParamByName("Acct").SetAsString(kAccount);
    q.Parameters().ParamByName("Symbol").SetAsString(kSymbol);
    q.Open();
    struct Lot {
        double qty;
        qv::Currency cost;
    };
    std::deque<Lot> lots;
    qv::Currency total;
    for (q.First(); !q.Eof(); q.Next()) {
        const double qty = q.Fields(1).AsFloat();
        const qv::Currency amount = q.Fields(2).AsCurrency();
        if (q.Fields(0).AsString() == "BUY") {
            lots.push_back({qty, -amount});
            continue;
        }
        for (double left = -qty; left > 0.0001 && !lots.empty();) {
            Lot& lot = lots.front();
            if (left < lot.qty) {
                const qv::Currency part = lot.cost * (left / lot.qty);
                total += part;
                lot.cost -= part;
                lot.qty -= left;
                left = 0;
            } else {
                total += lot.cost;
                left -= lot.qty;
                lots.pop_front();
            }
        }
    }
    return total.ToString();
}

}  // namespace

int main(int argc, char** argv) try {
    // The fixed pauses are counted, not slept; the time stands at the start of the run.
    auto clock = std::make_shared<qv::FakeClock>(qv::SystemClock().Now());
    qv::SetClock(clock);
    qv::InstallEngine();
    CostDb data("qv_bench_costbasis",
                {"Client_Details", "Account_Details", "Account_TaxRates", "Portfolio_Transactions",
                 "SecList_FixedData"},
                Fill);
    const std::vector<std::int64_t> sales = SaleSequences(data);
    const std::int64_t sleptBefore = clock->TotalSleptMs();
    const std::string ours = Ours(data, sales);
    const std::int64_t pausesMs = clock->TotalSleptMs() - sleptBefore;
    const std::string base = Baseline(data);
    if (ours != base) {
        std::fprintf(stderr, "bench_costbasis: the calculator's total basis is %s, the FIFO queue's %s\n",
                     ours.c_str(), base.c_str());
        qv::SetClock(nullptr);
        return 1;
    }
    std::printf("bench_costbasis: both give a total basis of %s\n", base.c_str());
    std::printf("bench_costbasis: the calculator's 1 ms yields add %lld ms a run on a real clock (not timed below)\n",
                static_cast<long long>(pausesMs));
    qv::bench::AddFigure("CalcTaxBasis of 1,000 FIFO sales of one security among its 2,000 transactions",
                         [&](benchmark::State& s) {
                             for (auto _ : s) benchmark::DoNotOptimize(Ours(data, sales));
                         })
        .Against("the rows read once through the data layer, a FIFO queue over them", [&](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(Baseline(data));
        });
    const int result = qv::bench::RunFigures(argc, argv);
    qv::SetClock(nullptr);
    return result;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_costbasis: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
