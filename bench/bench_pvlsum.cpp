// Summing one valuation row from an account's 2,000 positions of its day (SumPVLrecFromPPOrecs with
// the positions read by the record class, the previous valuation, the account and client rows),
// on an SQLite file that also holds the positions of the day before, beside a loop on the raw data
// layer that reads the same positions with one prepared SELECT and sums the same columns: value,
// cost, cash and broker cash, margin used, the intraday gain and the stale and missing-price flags.
// Both must arrive at the same value, cost and cash.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"

namespace {

// FillTables builds one client, two accounts, the securities, and two days of positions and
// valuations. SumOurs loads the day's valuation row, has it summed from the positions and saves
// it, while SumRaw reads the positions and writes nothing. Both hand their value, cost and cash to
// Totals, and main compares the two texts before it registers the timed runs. Nothing is reset
// between runs, so each SumOurs starts from the row the last one saved.
constexpr int kPositions = 2000;
const char* const kAccount = "A-1";
// A past business day, so that the account row takes the valuation whatever today is.
const qv::TDateTime kDay = qv::EncodeDate(2024, 3, 15);

std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%04d", i);
    return buf;
}

using qv::bench::EmptyTable;

void FillTables(qv::Connection& db) {
    auto cdt = EmptyTable(db, "Client_Details");
    cdt->Append();
    cdt->FieldByName("CDT_TaxIdentifier").SetAsString("C-1");
    cdt->FieldByName("CDT_LastName").SetAsString("Northgate");
    cdt->Post();
    cdt->UpdateBatch();

    auto adt = EmptyTable(db, "Account_Details");
    // A-2 shares the client C-1 but gets no positions or valuations, so the client has a second
    // account beside the one being summed.
    for (const char* acct : {"A-1", "A-2"}) {
        adt->Append();
        adt->FieldByName("ADT_ClientAccountNumber").SetAsString(acct);
        adt->FieldByName("ADT_TaxIdentifier").SetAsString("C-1");
        adt->FieldByName("ADT_BaseCurrency").SetAsString("USD");
        adt->FieldByName("ADT_ProgCtrlFlags").SetAsInteger(0);
        adt->Post();
    }
    adt->UpdateBatch();

    auto slf = EmptyTable(db, "SecList_FixedData");
    // Security 0 gets a row too, although no position uses SYM0000: position 0 is the cash row.
    for (int i = 0; i < kPositions; ++i) {
        slf->Append();
        slf->FieldByName("SLF_Symbol").SetAsString(SymbolName(i));
        slf->FieldByName("SLF_Currency").SetAsString("USD");
        slf->FieldByName("SLF_MarginFactor").SetAsFloat(i % 4 == 0 ? 0.0 : 0.5);
        slf->FieldByName("SLF_PriceFactor").SetAsFloat(1.0);
        slf->Post();
    }
    slf->UpdateBatch();

    // The day's positions and the day before's: the summing reads the day's alone.
    auto ppo = EmptyTable(db, "Portfolio_Positions");
    // Both days get identical positions, so a sum that wrongly took in the earlier day would come
    // out doubled and fail the check in main.
    for (qv::TDateTime day : {kDay - 1, kDay}) {
        for (int i = 0; i < kPositions; ++i) {
            const bool cash = i == 0;
            // Quantities run from 10 to 309, apart from the 25,000 of cash.
            const double qty = cash ? 25000.0 : 10 + i % 300;
            // The cash test comes first because 0 is also a multiple of 97. The other multiples,
            // 20 of them, get no price; the rest cost 5 to 66.25. Position 120 has quantity 130 at
            // 5 + 20 * 1.25 = 30, so its value is 3,900 and its cost 3,510.
            const double price = cash ? 1.0 : i % 97 == 0 ? 0.0 : 5 + (i % 50) * 1.25;
            const double value = qty * price;
            ppo->Append();
            ppo->FieldByName("PPO_ClientAccountNumber").SetAsString(kAccount);
            ppo->FieldByName("PPO_Date").SetAsDateTime(day);
            ppo->FieldByName("PPO_Symbol").SetAsString(cash ? "(CASH)" : SymbolName(i));
            ppo->FieldByName("PPO_SortType").SetAsString("~");
            // Type 10 is what makes SumRaw count the row as cash, so the two must change together.
            ppo->FieldByName("PPO_RType").SetAsInteger(cash ? 10 : 20);
            ppo->FieldByName("PPO_Position").SetAsFloat(qty);
            ppo->FieldByName("PPO_MktPrice").SetAsFloat(price);
            // A position without a price gets no prior price either, rather than a negative one.
            ppo->FieldByName("PPO_PriorPrice").SetAsFloat(price > 0 ? price - 0.25 : 0.0);
            ppo->FieldByName("PPO_PriceFactor").SetAsFloat(1.0);
            ppo->FieldByName("PPO_XRate").SetAsFloat(1.0);
            ppo->FieldByName("PPO_PriceSource").SetAsString("");
            // The exchange rate is 1, so local and base amounts are the same figures.
            ppo->FieldByName("PPO_LocValue").SetAsCurrency(qv::Currency::FromDouble(value));
            ppo->FieldByName("PPO_Value").SetAsCurrency(qv::Currency::FromDouble(value));
            ppo->FieldByName("PPO_LocCost").SetAsCurrency(qv::Currency::FromDouble(value * 0.9));
            ppo->FieldByName("PPO_Cost").SetAsCurrency(qv::Currency::FromDouble(value * 0.9));
            // Picks positions 7, 507, 1007 and 1507, enough to raise the stale flag while nearly
            // all rows leave it alone.
            ppo->FieldByName("PPO_StalePriceDays").SetAsInteger(i % 500 == 7 ? 2 : 0);
            ppo->FieldByName("PPO_ProgCtrlBits").SetAsInteger(0);
            ppo->Post();
        }
    }
    ppo->UpdateBatch();

    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    // The earlier row serves as the previous valuation, and the later one is the row SumOurs loads
    // and sums.
    for (qv::TDateTime day : {kDay - 1, kDay}) {
        pvl->Append();
        pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(kAccount);
        pvl->FieldByName("PVL_Date").SetAsDateTime(day);
        // The starting figures agree with each other: 900,000 invested + 100,000 gain = 1,000,000.
        // The positions add up to far more, so a row left unsummed would fail the comparison with
        // the raw loop.
        pvl->FieldByName("PVL_Value").SetAsCurrency(qv::Currency(1000000));
        pvl->FieldByName("PVL_NetInvestment").SetAsCurrency(qv::Currency(900000));
        pvl->FieldByName("PVL_InvGain").SetAsCurrency(qv::Currency(100000));
        pvl->FieldByName("PVL_CumAdditions").SetAsCurrency(qv::Currency(900000));
        pvl->FieldByName("PVL_CumRemovals").SetAsCurrency(qv::Currency());
        pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
        pvl->FieldByName("PVL_ProgCtrlBits").SetAsInteger(0);
        pvl->Post();
    }
    pvl->UpdateBatch();
}

using SumDb = qv::bench::BenchFacadeDb;

// What a side found: value, cost and cash, as the valuation row stores them (whole cents).
std::string Totals(qv::Currency value, qv::Currency cost, qv::Currency cash) {
    // Rounds to the nearest cent, so 12.347 becomes 1235. Both sides pass through here, which lets
    // main compare plain text.
    const auto cents = [](qv::Currency c) { return std::llround(c.ToDouble() * 100); };
    char buf[160];
    std::snprintf(buf, sizeof buf, "value %lld, cost %lld, cash %lld (cents)", cents(value), cents(cost), cents(cash));
    return buf;
}

std::string SumOurs(SumDb& data) {
    auto pvl = qv::RecAs<qv::TPVLrec>(data.ops->GetPVLrecsForDateRange(kAccount, kDay, kDay, "*"));
    // Both tests are needed: the cast may give no record object, and an object may stand on no
    // row.
    if (!pvl || !pvl->IsOnRecord()) throw std::runtime_error("the valuation row of the day is missing");
    pvl->SumPVLrecFromPPOrecs(nullptr, "bench_pvlsum", false);
    // Saving the row is part of the measured work on this side; the raw loop has no such step.
    pvl->UpdateBatch();
    return Totals(pvl->TFldValue(qv::pvlf::Value).AsCurrency(), pvl->TFldValue(qv::pvlf::Cost).AsCurrency(),
                  pvl->TFldValue(qv::pvlf::CashAvail).AsCurrency());
}

// The number and the flags need their initialisers, as they would otherwise start with undefined
// values in a local variable. Just value, cost and cash are compared; the other members are there
// so that the raw loop does the same kind of work.
struct RawSums {
    qv::Currency value, cost, cash, brokerCash, marginUsed;
    double intraDayGain = 0;
    bool stale = false, missing = false;
};

std::string SumRaw(SumDb& data) {
    qv::Query q(&data.db);
    // The half-open range takes in a position of the day whatever its time part, and leaves out
    // the day before.
    q.SetSQL(
        "SELECT * FROM Portfolio_Positions WHERE PPO_ClientAccountNumber = :Acct AND PPO_Date >= :First AND "
        "PPO_Date < :Past");
    q.Parameters().ParamByName("Acct").SetAsString(kAccount);
    q.Parameters().ParamByName("First").SetAsDateTime(kDay);
    q.Parameters().ParamByName("Past").SetAsDateTime(kDay + 1);
    q.Open();
    // The fields are looked up by name once, before the loop. Each reference then gives the value
    // of whichever row the query stands on.
    qv::Field& type = q.FieldByName("PPO_RType");
    qv::Field& value = q.FieldByName("PPO_Value");
    qv::Field& cost = q.FieldByName("PPO_Cost");
    qv::Field& qty = q.FieldByName("PPO_Position");
    qv::Field& price = q.FieldByName("PPO_MktPrice");
    qv::Field& prior = q.FieldByName("PPO_PriorPrice");
    qv::Field& staleDays = q.FieldByName("PPO_StalePriceDays");
    RawSums s;
    for (q.First(); !q.Eof(); q.Next()) {
        const qv::Currency v = value.AsCurrency();
        s.value += v;
        s.cost += cost.AsCurrency();
        const int t = type.AsInteger();
        if (t == 10 || t == 15) {
            s.cash += v;
            s.brokerCash += v;
            // An overdrawn balance counts as margin by its size: cash of -500 adds 500. The filled
            // cash is positive, so the sum stays at zero here.
            if (v < qv::Currency()) s.marginUsed -= v;
        }
        const double p = price.AsFloat();
        // Both prices must be present, or a missing one would make the whole price look like a
        // gain or loss. Position 120 adds (30 - 29.75) * 130 = 32.50.
        if (p > 0 && prior.AsFloat() > 0) s.intraDayGain += (p - prior.AsFloat()) * qty.AsFloat();
        s.stale = s.stale || staleDays.AsInteger() > 0;
        // A zero price counts as missing only if something is held. Position 97, with quantity 107
        // and no price, sets the flag, and it then stays set.
        s.missing = s.missing || (p == 0 && qty.AsFloat() != 0);
    }
    // Totals uses three of the members. This keeps the compiler from dropping the work behind the
    // others, which would make the raw loop look cheaper.
    benchmark::DoNotOptimize(s);
    return Totals(s.value, s.cost, s.cash);
}

}  // namespace

int main(int argc, char** argv) try {
    SumDb data("qv_bench_pvlsum",
               {"Client_Details", "Account_Details", "Account_Notes", "Account_FeeRate", "Portfolio_Transactions",
                "Portfolio_Valuations", "Portfolio_Positions", "Portfolio_FundAcctgShares", "Portfolio_FundClasses",
                "SecList_FixedData", "SecList_ComputedData", "SecList_PriceHistory"},
               FillTables);
    // This first pass runs outside the timing and also saves the summed row, so the timed runs
    // start from a valuation that is already up to date.
    const std::string ours = SumOurs(data);
    const std::string raw = SumRaw(data);
    if (ours != raw) {
        std::fprintf(stderr, "bench_pvlsum: the valuation sums %s, the raw loop %s\n", ours.c_str(), raw.c_str());
        return 1;
    }
    std::printf("bench_pvlsum: both find %s\n", ours.c_str());
    qv::bench::AddFigure("SumPVLrecFromPPOrecs over one account's 2,000 positions, account and client updated",
                         [&data](benchmark::State& s) {
                             for (auto _ : s) benchmark::DoNotOptimize(SumOurs(data));
                         })
        .Against("one SELECT of the positions on the data layer, columns summed in a loop",
                 [&data](benchmark::State& s) {
                     for (auto _ : s) benchmark::DoNotOptimize(SumRaw(data));
                 });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_pvlsum: %s\n", e.what());
    return 1;
}
