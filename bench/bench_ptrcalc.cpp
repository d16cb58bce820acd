// The transaction computed-field pass over one account's 10,000 transactions in 20 symbols (half of
// them bonds that accrue interest) on an SQLite file, for the columns an import asks for: symbol,
// price, accrued interest and amount. All rows in one call is measured beside ten calls of 1,000 rows
// each (the same rows by date), as a caller working in chunks runs it; every call ends with one
// balance pass from its first row. Both must leave the same prices, amounts, accruals and balances.
// Prices, money columns and balances are reset before every run, and the price cache cleared (not
// timed).
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"

namespace {

// FillTables writes the account, securities, prices and transactions once, and the runs then work
// on those same rows. OneCall and TenCalls both go through Calc and differ just in the date ranges
// they pass. main puts each side through Reset, the run and Stored, and compares the two texts
// before anything is timed. The order matters because a run leaves its results in the transaction
// table, where the next run would otherwise find them.
constexpr int kRows = 10000;
constexpr int kSymbols = 20;
constexpr int kChunks = 10;
// 10,000 rows / 20 symbols = 500 days, and 500 / 10 chunks = 50 days. Both divisions must come out
// even, or the chunks would not cover the whole range.
constexpr int kDaysPerChunk = kRows / kSymbols / kChunks;
const char* const kAccount = "A-1";
const qv::TDateTime kFirstDay = qv::EncodeDate(2023, 1, 2);
// The range counts both ends: 500 calendar days, weekends included, from 2 January 2023 to 15 May
// 2024. It is initialised after kFirstDay because it is defined below it.
const qv::TDateTime kLastDay = kFirstDay + kRows / kSymbols - 1;
const qv::ByteSet kImportColumns{qv::ptrf::Symbol, qv::ptrf::TradePrc, qv::ptrf::AccruedInt, qv::ptrf::Amount};

std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%02d", i);
    return buf;
}
// Odd numbers are bonds, which gives 10 of the 20 symbols. The security, price and transaction
// rows all ask here, so they agree on which is which.
bool IsBond(int i) { return i % 2 == 1; }

void FillTables(qv::Connection& db) {
    // Opens a table with no rows selected, ready for appending. The caller owns the query and must
    // call UpdateBatch after its last Post.
    const auto table = [&db](const char* name) {
        auto q = std::make_unique<qv::Query>(&db);
        q->SetSQL(std::string("SELECT * FROM ") + name + " WHERE 1 = 0");
        q->SetLockType(qv::ltBatchOptimistic);
        q->Open();
        return q;
    };
    auto adt = table("Account_Details");
    adt->Append();
    adt->FieldByName("ADT_ClientAccountNumber").SetAsString(kAccount);
    adt->FieldByName("ADT_BaseCurrency").SetAsString("USD");
    adt->Post();
    adt->UpdateBatch();

    auto slf = table("SecList_FixedData");
    for (int i = 0; i < kSymbols; ++i) {
        slf->Append();
        slf->FieldByName("SLF_Symbol").SetAsString(SymbolName(i));
        slf->FieldByName("SLF_Currency").SetAsString("USD");
        slf->FieldByName("SLF_Description").SetAsString("Security " + SymbolName(i));
        slf->FieldByName("SLF_DownLoadType").SetAsInteger(2);  // never downloaded
        slf->FieldByName("SLF_Optiontype").SetAsInteger(0);
        if (IsBond(i)) {
            // 5 a year paid 15 January and 15 July, quoted per 100.
            slf->FieldByName("SLF_PriceFactor").SetAsFloat(0.01);
            slf->FieldByName("SLF_ExDivDates").SetAsString("01/15x2");
            slf->FieldByName("SLF_PaymentRate").SetAsFloat(5.0);
            slf->FieldByName("SLF_DistribGeneration").SetAsInteger(2);
            slf->FieldByName("SLF_AccrualMethod").SetAsInteger(1);
            slf->FieldByName("SLF_IssueDate").SetAsDateTime(qv::EncodeDate(2015, 1, 15));
            slf->FieldByName("SLF_MaturityDate").SetAsDateTime(qv::EncodeDate(2035, 1, 15));
        } else {
            slf->FieldByName("SLF_PriceFactor").SetAsFloat(1.0);
        }
        slf->Post();
    }
    slf->UpdateBatch();

    auto sph = table("SecList_PriceHistory");
    // One price per symbol and calendar day, so each transaction finds a price on its own date,
    // weekends too.
    for (qv::TDateTime day = kFirstDay; day <= kLastDay; ++day)
        for (int i = 0; i < kSymbols; ++i) {
            sph->Append();
            sph->FieldByName("SPH_Symbol").SetAsString(SymbolName(i));
            sph->FieldByName("SPH_Date").SetAsDateTime(day);
            // The remainder runs from 0 to 12 and adds 0 to 3.00: bonds move between 95 and 98,
            // the others between 20 and 23. A remainder of 5 gives 96.25 and 21.25.
            sph->FieldByName("SPH_Close").SetAsFloat((IsBond(i) ? 95.0 : 20.0) + static_cast<int>(day) % 13 * 0.25);
            sph->FieldByName("SPH_DataSource").SetAsString("Y");
            sph->FieldByName("SPH_TempRecord").SetAsBoolean(false);
            sph->Post();
        }
    sph->UpdateBatch();

    auto ptr = table("Portfolio_Transactions");
    const char* tacs[] = {"BUY", "BUY", "SLL"};
    // Three days of trading add 100 + 120 - 150 = 70 units. The holding runs 100, 220, 70, 170 and
    // so on, and never falls below zero.
    const double qty[] = {100, 120, -150};
    for (int i = 0; i < kRows; ++i) {
        // i / kSymbols is the day number, so the 20 rows of a day share one code. Row 45 falls on
        // day 2 with turn 2: a sale of 150 of SYM05, a bond.
        const int turn = (i / kSymbols) % 3;
        ptr->Append();
        ptr->FieldByName("PTR_ClientAccountNumber").SetAsString(kAccount);
        ptr->FieldByName("PTR_Date").SetAsDateTime(kFirstDay + i / kSymbols);
        ptr->FieldByName("PTR_Symbol").SetAsString(SymbolName(i % kSymbols));
        ptr->FieldByName("PTR_TAC").SetAsString(tacs[turn]);
        ptr->FieldByName("PTR_Quantity").SetAsFloat(qty[turn]);
        // Must match the SLF_PriceFactor given to the same symbol above. Price and amount are not
        // set here, since they are what the measured call works out.
        ptr->FieldByName("PTR_PriceFactor").SetAsFloat(IsBond(i % kSymbols) ? 0.01 : 1.0);
        ptr->FieldByName("PTR_XRate").SetAsFloat(1.0);
        ptr->FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
        ptr->FieldByName("PTR_Perturbed").SetAsBoolean(false);
        ptr->Post();
    }
    ptr->UpdateBatch();
}

using CalcDb = qv::bench::BenchFacadeDb;

void Reset(CalcDb& data) {
    // Quantities, dates and symbols stay as filled; just the columns a run may change go back to
    // zero, so that both sides start from the same rows.
    data.db.Execute(
        "UPDATE Portfolio_Transactions SET PTR_TradePrc = 0, PTR_Amount = 0, PTR_LocalAmt = 0, PTR_AccruedInt = 0, "
        "PTR_CashBalance = 0, PTR_Perturbed = 0, PTR_ProgCtrlBits = 0");
    // Without this, the second side would find prices the first had already loaded and look faster
    // than it is.
    data.ops->ClearPriceLists();
}

// What a side leaves in the table: the computed columns summed, and summed with weights by row.
std::string Stored(CalcDb& data) {
    qv::Query q(&data.db);
    // The weighted sum catches balances that are right in total but sit on the wrong rows.
    // Balances 10 and 20 on sequences 1 and 2 give 50, and 40 when swapped.
    q.SetSQL("SELECT SUM(PTR_TradePrc), SUM(PTR_Amount), SUM(PTR_AccruedInt), SUM(PTR_CashBalance), "
             "SUM(PTR_CashBalance * (PTR_Sequence % 89)), SUM(PTR_Perturbed) FROM Portfolio_Transactions");
    q.Open();
    char buf[200];
    // Four decimals keep tiny floating-point differences, from adding in another order, out of the
    // text that main compares.
    std::snprintf(buf, sizeof buf, "prices %.4f, amounts %.4f, accrued %.4f, cash %.4f, weighted %.4f, marked %d",
                  q.Fields(0).AsFloat(), q.Fields(1).AsFloat(), q.Fields(2).AsFloat(), q.Fields(3).AsFloat(),
                  q.Fields(4).AsFloat(), q.Fields(5).AsInteger());
    return buf;
}

// The lower bound is exclusive and the upper one inclusive, so callers pass the day before the
// first they want.
void Calc(CalcDb& data, qv::TDateTime afterDay, qv::TDateTime lastDay, int wantRows) {
    auto rows = qv::RecAs<qv::TPTRrec>(
        data.ops->GetPTRRecsForDateRange(kAccount, "*", qv::TacSet(), afterDay, lastDay, "*"));
    // Checked before the calculation, so a range that selects too few rows stops the run instead
    // of giving a flattering time.
    if (!rows || rows->RecordCount() != wantRows)
        throw std::runtime_error("the date range selects " + std::to_string(rows ? rows->RecordCount() : 0) +
                                 " rows, not " + std::to_string(wantRows));
    rows->CalcPTRRecFields(kImportColumns, true, false, true);
}

void OneCall(CalcDb& data) { Calc(data, kFirstDay - 1, kLastDay, kRows); }

void TenCalls(CalcDb& data) {
    // Chunk 1 runs from after kFirstDay + 49 to kFirstDay + 99, which is days 50 to 99. The last
    // day of one chunk is the excluded bound of the next, so no row is skipped or done twice.
    for (int k = 0; k < kChunks; ++k)
        Calc(data, kFirstDay - 1 + k * kDaysPerChunk, kFirstDay - 1 + (k + 1) * kDaysPerChunk, kRows / kChunks);
}

}  // namespace

int main(int argc, char** argv) try {
    // Some of the tables named here get no rows from FillTables and stay empty.
    CalcDb data("qv_bench_ptrcalc",
                {"Portfolio_Transactions", "Portfolio_Valuations", "Portfolio_Positions", "Account_Details",
                 "Account_InterestRates", "Account_FeeRate", "SecList_FixedData", "SecList_ComputedData",
                 "SecList_PriceHistory", "SecList_DividendHistory", "Custodian_OpenLots"},
                FillTables);
    Reset(data);
    OneCall(data);
    const std::string one = Stored(data);
    Reset(data);
    TenCalls(data);
    const std::string ten = Stored(data);
    if (one != ten) {
        std::fprintf(stderr, "bench_ptrcalc: one call leaves %s, ten calls %s\n", one.c_str(), ten.c_str());
        return 1;
    }
    std::printf("bench_ptrcalc: both leave %s\n", one.c_str());
    const auto reset = [&data] { Reset(data); };
    // Both sides are wrapped with the same reset, since each run needs zeroed columns and an empty
    // price cache. The lambdas hold data by reference, and it lives until main returns.
    qv::bench::AddFigure("CalcPTRRecFields {symbol, price, accrued interest, amount} over 10,000 rows in one call",
                         qv::bench::AfterReset(reset, [&data] { OneCall(data); }))
        .Against("ten calls of 1,000 rows, one balance pass each",
                 qv::bench::AfterReset(reset, [&data] { TenCalls(data); }));
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ptrcalc: %s\n", e.what());
    return 1;
}
