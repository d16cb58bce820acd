// A fee run over 200 accounts of 50 clients for one quarter of daily valuations: AddToListForAccounts
// on average end-of-day values with fee exclusions, each client's accounts merged and layered over a
// three-band schedule, beside the same selections of positions (each valuation day's), valuations and
// transactions run as prepared statements on the raw data layer. The 5 ms yields between fee groups
// run on a test clock, so they are not slept: the figure is the run's own work.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "calcs/fsv_MgmtFeeList.h"
#include "engine/fsv_PFXcalcs.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace {

using qv::bench::EmptyTable;

// These two constants size the seeding and both timed sides, since each loops over their product,
// account indices 0 to 199. The label printed in main spells out 200 and 50 as text, so it has to
// be edited along with them.
constexpr int kClients = 50;
constexpr int kAcctsPerClient = 4;
// Both ends are valuation days: kTo - kFrom is 91, so a loop from kFrom through kTo makes 92
// passes.
const qv::TDateTime kFrom = qv::EncodeDate(2023, 12, 31);
const qv::TDateTime kTo = qv::EncodeDate(2024, 3, 31);
const char* const kSymbols[] = {"S1", "S2", "S3"};

// Pads the index to three digits, so prefix B and index 7 give B007. snprintf keeps at most 15
// characters here, so a long prefix would push digits out and let two names coincide.
std::string Name(const char* prefix, int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%03d", prefix, i);
    return buf;
}
std::string AcctName(int i) { return Name("B", i); }

// Seeds the tables both sides read. Every figure comes from loop indices and constants, so two
// executions seed the same data. The rows of each table are collected with Append and Post, then
// written by that table's UpdateBatch.
void Fill(qv::Connection& db) {
    auto cdt = EmptyTable(db, "Client_Details");
    auto adt = EmptyTable(db, "Account_Details");
    auto pls = EmptyTable(db, "Portfolio_LocalSecurityList");
    for (int c = 0; c < kClients; ++c) {
        cdt->Append();
        cdt->FieldByName("CDT_TaxIdentifier").SetAsString(Name("T", c));
        cdt->Post();
        for (int k = 0; k < kAcctsPerClient; ++k) {
            // Client 12 with k = 3 gives index 51, account B051. The tax identifier T012, written
            // to the client row and to its four account rows, is what makes them one group for the
            // fee schedule.
            const std::string acct = AcctName(c * kAcctsPerClient + k);
            adt->Append();
            adt->FieldByName("ADT_ClientAccountNumber").SetAsString(acct);
            adt->FieldByName("ADT_TaxIdentifier").SetAsString(Name("T", c));
            adt->FieldByName("ADT_BaseCurrency").SetAsString("$");
            adt->FieldByName("ADT_FeeClass").SetAsString("TIER3");
            adt->FieldByName("ADT_DateOpened").SetAsDateTime(qv::EncodeDate(2020, 1, 2));
            adt->Post();
            pls->Append();
            pls->FieldByName("PLS_ClientAccountNumber").SetAsString(acct);
            pls->FieldByName("PLS_Symbol").SetAsString("S3");
            // One of two sources of reduced fee value: this factor is set per account for S3,
            // while the one for S2 is set once on the security itself, further down.
            pls->FieldByName("PLS_FeeExclusionFactor").SetAsFloat(0.5);
            pls->Post();
        }
    }
    cdt->UpdateBatch();
    adt->UpdateBatch();
    pls->UpdateBatch();

    auto slf = EmptyTable(db, "SecList_FixedData");
    for (const char* s : {"(CASH)", "S1", "S2", "S3"}) {
        slf->Append();
        slf->FieldByName("SLF_Symbol").SetAsString(s);
        slf->FieldByName("SLF_Currency").SetAsString("$");
        // The string_view makes this a comparison of characters; comparing the two char pointers
        // directly would compare addresses.
        slf->FieldByName("SLF_MgmtFeeFactor").SetAsFloat(std::string_view(s) == "S2" ? 0.8 : 1.0);
        slf->Post();
    }
    slf->UpdateBatch();

    auto afr = EmptyTable(db, "Account_FeeRate");
    // One row per band, alike in class, effective date and method; only the lower bound and the
    // rate differ. Layered, a group worth 2,500,000 touches all three: 1,000,000 in the first
    // band, 1,000,000 in the second and 500,000 in the third.
    const double bands[][2] = {{0, 1.0}, {1000000, 0.75}, {2000000, 0.5}};
    for (const auto& band : bands) {
        afr->Append();
        afr->FieldByName("AFR_FeeClass").SetAsString("TIER3");
        afr->FieldByName("AFR_EffectiveDate").SetAsDateTime(qv::EncodeDate(2023, 1, 1));
        afr->FieldByName("AFR_FeeMethod").SetAsInteger(qv::fm_AvgEODValFee);
        afr->FieldByName("AFR_FeeLayering").SetAsInteger(qv::fl_Layered);
        afr->FieldByName("AFR_UseGroupValues").SetAsInteger(qv::fg_TaxId);
        afr->FieldByName("AFR_UseSecFactors").SetAsBoolean(true);
        afr->FieldByName("AFR_DaysPerYear").SetAsInteger(365);
        afr->FieldByName("AFR_MinAmount").SetAsCurrency(qv::Currency::FromDouble(band[0]));
        afr->FieldByName("AFR_FeeRate").SetAsFloat(band[1]);
        afr->Post();
    }
    afr->UpdateBatch();

    // Every day of the quarter: cash and three holdings, and the day's valuation.
    auto ppo = EmptyTable(db, "Portfolio_Positions");
    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    // Amounts are signed from the cash side: deposits are positive, the buy and the withdrawal
    // negative.
    const auto trade = [&ptr](const std::string& acct, qv::TDateTime day, const char* tac, const char* symbol,
                              double qty, double amount) {
        qv::bench::AppendTrade(*ptr, acct, day, tac, symbol, qty, qv::Currency::FromDouble(amount));
    };
    for (int a = 0; a < kClients * kAcctsPerClient; ++a) {
        const std::string acct = AcctName(a);
        // Bases run from 200,000 to 1,195,000, so that the groups spread over the fee bands: the
        // first client's four accounts start at 830,000 together, below the second band, and the
        // last client's at 4,750,000, well into the third.
        const double base = 200000.0 + a * 5000.0;
        // The opening deposit lies a year before the quarter, so the raw selection, which starts
        // at kFrom, does not return it. The other three trades fall inside and add 10,000 - 5,000
        // - 4,000 = 1,000 per account to the raw sum.
        trade(acct, qv::EncodeDate(2022, 12, 30), "DPF", "(CASH)", 0, base);
        trade(acct, kFrom + 20, "DPF", "(CASH)", 0, 10000);
        trade(acct, kFrom + 45, "BUY", "S1", 100, -5000);
        trade(acct, kFrom + 70, "WDF", "(CASH)", 0, -4000);
        for (qv::TDateTime day = kFrom; day <= kTo; day += 1) {
            const int d = static_cast<int>(day - kFrom);
            const double drift = 1 + d * 0.0005;
            // Cash stays flat apart from a step of 10,000 on the day after the deposit; the
            // holdings grow by 0.05% of their starting value a day. For account 0 on day 21, drift
            // is 1.0105 and the values are 30,000, 80,840, 60,630 and 40,420, together 211,890.
            const double values[] = {base * 0.1 + (d > 20 ? 10000 : 0), base * 0.4 * drift, base * 0.3 * drift,
                                     base * 0.2 * drift};
            double total = 0;
            for (int p = 0; p < 4; ++p) {
                ppo->Append();
                ppo->FieldByName("PPO_ClientAccountNumber").SetAsString(acct);
                ppo->FieldByName("PPO_Date").SetAsDateTime(day);
                ppo->FieldByName("PPO_Symbol").SetAsString(p == 0 ? "(CASH)" : kSymbols[p - 1]);
                ppo->FieldByName("PPO_RType").SetAsInteger(p == 0 ? 10 : 20);
                // Cash carries its amount as its quantity; the securities keep 1000 units
                // throughout, so their growth shows in the value alone.
                ppo->FieldByName("PPO_Position").SetAsFloat(p == 0 ? values[0] : 1000);
                ppo->FieldByName("PPO_Value").SetAsCurrency(qv::Currency::FromDouble(values[p]));
                ppo->FieldByName("PPO_LocValue").SetAsCurrency(qv::Currency::FromDouble(values[p]));
                ppo->FieldByName("PPO_ProgCtrlBits").SetAsInteger(0);
                ppo->Post();
                total += values[p];
            }
            pvl->Append();
            pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(acct);
            pvl->FieldByName("PVL_Date").SetAsDateTime(day);
            // The valuation is the sum of the four positions just posted, so the two tables agree
            // for each account and day.
            pvl->FieldByName("PVL_Value").SetAsCurrency(qv::Currency::FromDouble(total));
            pvl->FieldByName("PVL_NetInvestment").SetAsCurrency(qv::Currency::FromDouble(base));
            pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
            pvl->FieldByName("PVL_ProgCtrlBits").SetAsInteger(0);
            pvl->Post();
        }
    }
    ppo->UpdateBatch();
    pvl->UpdateBatch();
    ptr->UpdateBatch();
}

std::string AllAccounts() {
    std::string accts;
    for (int a = 0; a < kClients * kAcctsPerClient; ++a) accts += (a ? "," : "") + AcctName(a);
    return accts;
}

// The run's total fee, in cents.
long long RunOurs(qv::TFsvOps& ops, const std::string& accts) {
    qv::TMgmtFeeListArgs args;
    // Only the address is handed over, so the caller's ops must outlive the list built from these
    // arguments.
    args.FsvOps = &ops;
    args.FromDate = kFrom;
    args.ToDate = kTo;
    qv::TCalcsMgmtFeeList list(std::move(args));
    list.AddToListForAccounts(accts, qv::TGenerateRecords::No_Records, false);
    // A run that selected no account would finish quickly and print a flattering time, so an empty
    // list ends the bench instead.
    if (list.Count() == 0) throw std::runtime_error("the fee run billed nothing");
    qv::Currency total;
    for (int i = 0; i < list.Count(); ++i) total += list.Item(i).TotalFees;
    // Rounds to the nearest cent, because a plain cast would truncate: 1.15 * 100 in binary
    // floating point falls just below 115.
    return std::llround(total.ToDouble() * 100);
}

// What the run selects of each account, through three prepared statements: its positions on each
// day of the quarter (the valuation points of the average value and both ends), its valuations and
// its transactions; the values summed.
double RunRaw(qv::Connection& db) {
    // The statements are set once and only rebound afterwards. With 92 daily position selections,
    // one of valuations and one of transactions per account, the three queries are opened 18,800
    // times.
    qv::Query ppo(&db), pvl(&db), ptr(&db);
    ppo.SetSQL(
        "SELECT * FROM Portfolio_Positions WHERE PPO_ClientAccountNumber = :A AND PPO_Date >= :F AND "
        "PPO_Date < :T");
    pvl.SetSQL(
        "SELECT * FROM Portfolio_Valuations WHERE PVL_ClientAccountNumber = :A AND PVL_Date >= :F AND "
        "PVL_Date < :T");
    ptr.SetSQL(
        "SELECT * FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :A AND PTR_Date >= :F AND "
        "PTR_Date < :T");
    // Rebinds and reopens one statement for the half-open range from <= date < to, then adds up
    // one column. The query is closed first so that the new parameters apply to a fresh result.
    const auto select = [](qv::Query& q, const std::string& acct, qv::TDateTime from, qv::TDateTime to,
                           const char* column) {
        q.Close();
        q.Parameters().ParamByName("A").SetAsString(acct);
        q.Parameters().ParamByName("F").SetAsDateTime(from);
        q.Parameters().ParamByName("T").SetAsDateTime(to);
        q.Open();
        double sum = 0;
        // The field is looked up by name once per opening; the reference then reads whichever row
        // is current as the loop advances.
        qv::Field& f = q.FieldByName(column);
        for (q.First(); !q.Eof(); q.Next()) sum += f.AsCurrency().ToDouble();
        return sum;
    };
    double sum = 0;
    for (int a = 0; a < kClients * kAcctsPerClient; ++a) {
        const std::string acct = AcctName(a);
        // Passing day + 1 as the open end selects exactly one day. The two selections below pass
        // kTo + 1 for the same reason: with kTo itself the last day would be left out.
        for (qv::TDateTime day = kFrom; day <= kTo; day += 1) sum += select(ppo, acct, day, day + 1, "PPO_Value");
        sum += select(pvl, acct, kFrom, kTo + 1, "PVL_Value");
        sum += select(ptr, acct, kFrom, kTo + 1, "PTR_Amount");
    }
    return sum;
}

}  // namespace

int main() try {
    // Noon on a fixed day after the quarter has ended, so the run does not depend on the date it
    // is started.
    qv::SetClock(std::make_shared<qv::FakeClock>(qv::EncodeDate(2024, 4, 15) + 0.5));
    // The valuation engine keeps the security rows the exclusion factors read, as in a job.
    qv::InstallEngine();
    // The list names the tables to create before Fill runs. Fill writes rows to eight of them and
    // leaves the other seven without any.
    qv::bench::BenchFacadeDb data(
        "qv_bench_feelist",
        {"Client_Details", "Account_Details", "Account_TranBlotter", "Account_Reconcile", "Account_FeeRate",
         "Account_Notes", "Portfolio_Transactions", "Portfolio_Valuations", "Portfolio_Positions",
         "Portfolio_LocalSecurityList", "Portfolio_FundAcctgShares", "Portfolio_FundClasses", "SecList_FixedData",
         "SecList_ComputedData", "SecList_PriceHistory"},
        Fill);
    const std::string accts = AllAccounts();
    // One run of each side: a run takes seconds, far above the timer's resolution.
    long long billed = 0;
    double selected = 0;
    // Both lambdas store their result outside, and the printf below shows it, so the timed work
    // has a visible outcome that can be compared between executions.
    const double ours = qv::bench::Seconds([&] { billed = RunOurs(*data.ops, accts); });
    const double raw = qv::bench::Seconds([&] { selected = RunRaw(data.db); });
    // Dividing by 100.0 keeps the cents, which an integer division would drop.
    std::printf("bench_feelist: the run bills %.2f in all; the raw selections sum %.2f\n", billed / 100.0, selected);
    char oursText[32], rawText[32];
    std::snprintf(oursText, sizeof oursText, "%.3f s", ours);
    std::snprintf(rawText, sizeof rawText, "%.3f s", raw);
    qv::bench::PrintFigure(
        "AddToListForAccounts, 200 accounts in 50 merged groups, a quarter of daily values", oursText,
        "prepared SELECTs of each account's daily positions, its valuations and transactions", rawText, ours / raw);
    qv::SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    // By the time this handler runs, the locals of the try block are already destroyed, so it can
    // use only the exception and globals such as the clock.
    std::fprintf(stderr, "bench_feelist: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
