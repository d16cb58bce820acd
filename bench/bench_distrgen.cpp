// Distribution generation over 200 accounts holding 100 shares each of 20 securities that pay four
// quarterly dividends in a year, on an SQLite file: each dividend written and its account recomputed
// before the next, as the operation does. The baseline reads the same positions once (one grouped
// query) and writes the same dividend rows with one prepared insert per row in one transaction.
// Both must leave the same rows. One run of each; the generated rows are removed before each.
//   bench_distrgen [accounts=200]
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "batch/fsv_BchDistr.h"
#include "engine/fsv_PFXcalcs.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "service/BatchOpsIntf.h"

namespace {

// This is the count used when no argument is given; at 200 accounts the run writes 200 x 20 x 4 =
// 16,000 dividend rows.
constexpr int kDefaultAccounts = 200;
constexpr int kSymbols = 20;
constexpr double kShares = 100;
constexpr double kRate = 0.25;
// The purchase lies before the first ex-date, 1 March, so each of the four dividends finds the
// full 100 shares.
const qv::TDateTime kBought = qv::EncodeDate(2023, 1, 5);
const qv::TDateTime kStart = qv::EncodeDate(2023, 1, 1);
const qv::TDateTime kEnd = qv::EncodeDate(2023, 12, 31);
// Both the seeded dividend history and the baseline's inserts run over these months, with the
// ex-date on the 1st and payment on the 15th, so the two sides keep the same calendar.
const int kPayMonths[] = {3, 6, 9, 12};

using qv::bench::EmptyTable;
using qv::bench::SeedRow;

// main assigns this before Fill, Ours or the row count reads it; setting it later would leave the
// seeded accounts and the list given to the operation out of step.
int gAccounts = kDefaultAccounts;

// Account 7 becomes A0007. From 10,000 on the number simply takes a fifth digit, so names stay
// distinct and still fit the buffer.
std::string AccountName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%04d", i);
    return buf;
}
std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%02d", i);
    return buf;
}

// Each table is filled row by row with Append and Post and then sent with one UpdateBatch. With
// the defaults this gives 200 accounts, 20 securities, 80 dividend records and 4,000 purchases.
void Fill(qv::Connection& db) {
    using qv::Variant;
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", Variant("C-1")}});
    auto adt = EmptyTable(db, "Account_Details");
    for (int a = 0; a < gAccounts; ++a) {
        adt->Append();
        adt->FieldByName("ADT_ClientAccountNumber").SetAsString(AccountName(a));
        adt->FieldByName("ADT_TaxIdentifier").SetAsString("C-1");
        adt->FieldByName("ADT_BaseCurrency").SetAsString("$");
        adt->FieldByName("ADT_NoValueAccruals").SetAsBoolean(true);
        adt->Post();
    }
    adt->UpdateBatch();
    auto slf = EmptyTable(db, "SecList_FixedData");
    auto sdh = EmptyTable(db, "SecList_DividendHistory");
    for (int s = 0; s < kSymbols; ++s) {
        slf->Append();
        slf->FieldByName("SLF_Symbol").SetAsString(SymbolName(s));
        slf->FieldByName("SLF_Currency").SetAsString("$");
        slf->FieldByName("SLF_Description").SetAsString("Security " + SymbolName(s));
        slf->Post();
        for (const int month : kPayMonths) {
            sdh->Append();
            sdh->FieldByName("SDH_Symbol").SetAsString(SymbolName(s));
            sdh->FieldByName("SDH_Date").SetAsDateTime(qv::EncodeDate(2023, month, 15));
            // The ex-date of the first quarter, 1 March 2023, is also the cut-off the baseline
            // uses when it reads the positions.
            sdh->FieldByName("SDH_ExDate").SetAsDateTime(qv::EncodeDate(2023, month, 1));
            sdh->FieldByName("SDH_DividendCode").SetAsString("DV+");
            sdh->FieldByName("SDH_AmountPerShare").SetAsFloat(kRate);
            // Zero shares per share and no reinvestment price go with a dividend paid in cash
            // alone; the baseline likewise writes a quantity of 0.
            sdh->FieldByName("SDH_QuantityPerShare").SetAsFloat(0);
            sdh->FieldByName("SDH_ReinvestPrice").SetAsFloat(0);
            sdh->Post();
        }
    }
    slf->UpdateBatch();
    sdh->UpdateBatch();
    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    for (int a = 0; a < gAccounts; ++a)
        for (int s = 0; s < kSymbols; ++s)
            qv::bench::AppendTrade(*ptr, AccountName(a), kBought, "BUY", SymbolName(s).c_str(), kShares,
                                   qv::Currency::FromDouble(-kShares * 10));
    // Each purchase carries a negative amount, since money leaves the account: 100 shares at 10
    // give -1000.
    ptr->UpdateBatch();
}

using DistrDb = qv::bench::BenchFacadeDb;

// The generated rows and what the recomputation left, so that each side starts from the purchases.
void Reset(DistrDb& data) {
    // Selecting by code leaves the BUY rows in place, and both sides need them: the baseline sums
    // them into its positions.
    data.db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_TAC = 'DV+'");
    data.db.Execute("DELETE FROM Portfolio_Positions");
    data.db.Execute("DELETE FROM Portfolio_Valuations");
}

// Count and sums of the dividend rows.
std::string Summary(DistrDb& data) {
    // An aggregate without GROUP BY returns exactly one row, so the fields can be read straight
    // after Open. For the baseline at the default size the text holds 16,000 rows and 16,000 x 25
    // = 400,000 for each sum.
    qv::Query q(&data.db);
    q.SetSQL("SELECT COUNT(*), SUM(PTR_LocalAmt), SUM(PTR_Amount) FROM Portfolio_Transactions WHERE PTR_TAC = "
             "'DV+'");
    q.Open();
    return std::to_string(q.Fields(0).AsInteger()) + " dividend rows, local " + q.Fields(1).AsCurrency().ToString() +
           ", amount " + q.Fields(2).AsCurrency().ToString();
}

void Ours(DistrDb& data) {
    qv::TBatchOpsArgs args;
    args.DBConnection = &data.db;
    args.LogInUser.UserId = "bench";
    // The arguments are moved into the operation, so connection and user have to be filled in
    // before this line and args is not read again.
    qv::TDistrGen op(std::move(args));
    op.StartDate = kStart;
    op.EndDate = kEnd;
    qv::StringList accounts;
    // The names come from the same function Fill used, so each entry in the list matches a seeded
    // account.
    for (int a = 0; a < gAccounts; ++a) accounts.Add(AccountName(a));
    op.ExecuteBatchOperations(accounts);
}

void Baseline(DistrDb& data) {
    // The key is account and then symbol, and the map is ordered, so the inserts below run account
    // by account.
    std::map<std::pair<std::string, std::string>, double> positions;
    {
        qv::Query q(&data.db);
        q.SetSQL("SELECT PTR_ClientAccountNumber, PTR_Symbol, SUM(PTR_Quantity) FROM Portfolio_Transactions WHERE "
                 "PTR_Date < :Before GROUP BY PTR_ClientAccountNumber, PTR_Symbol");
        // Purchases of 5 January fall before this date and dividends paid from 15 March on fall
        // after it. Nothing is traded later in the year, so one quantity per position serves all
        // four quarters.
        q.Parameters().ParamByName("Before").SetAsDateTime(qv::EncodeDate(2023, kPayMonths[0], 1));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            positions[{q.Fields(0).AsString(), q.Fields(1).AsString()}] = q.Fields(2).AsFloat();
    }
    using qv::dbi::BindValue;
    qv::dbi::Backend& be = data.db.Session()->Live();
    const std::string p(1, be.Placeholder());
    std::string values;
    // This builds nine numbered markers, the placeholder character followed by 1 to 9. The numbers
    // start at 1 while Bind below counts from 0, so marker 1 is filled by Bind(0).
    for (int i = 1; i <= 9; ++i) values += (i > 1 ? ", " : "") + p + std::to_string(i);
    auto st = be.Prepare("INSERT INTO Portfolio_Transactions (PTR_ClientAccountNumber, PTR_Date, PTR_Symbol, PTR_TAC, "
                         "PTR_Quantity, PTR_LocalAmt, PTR_Amount, PTR_XRate, PTR_Description) VALUES (" +
                             values + ")",
                         9, true);
    // One transaction spans all positions and months, so the commit cost is paid once for the
    // whole set.
    data.db.BeginTrans();
    for (const auto& [key, shares] : positions)
        for (const int month : kPayMonths) {
            // 100 shares x 0.25 give 25.00 for each quarter.
            const qv::Currency amount = qv::Currency::FromDouble(shares * kRate);
            const std::string description = "*" + std::to_string(static_cast<int>(shares)) + "shrs@0.25 Security " +
                                            key.second;
            st->Bind(0, BindValue::OfText(key.first));
            // After the kind and the null flag come an integer, a floating-point and a text slot.
            // Dates travel in the floating-point slot, and currency in the integer slot as its raw
            // value.
            st->Bind(1, BindValue{BindValue::Kind::DateTime, false, 0, qv::EncodeDate(2023, month, 15), {}});
            st->Bind(2, BindValue::OfText(key.second));
            st->Bind(3, BindValue::OfText("DV+"));
            st->Bind(4, BindValue{BindValue::Kind::Float, false, 0, 0.0, {}});
            st->Bind(5, BindValue{BindValue::Kind::Currency, false, amount.Raw(), 0, {}});
            // Account and security share one currency and the exchange rate bound next is 1, so
            // the local amount and the amount are the same figure.
            st->Bind(6, BindValue{BindValue::Kind::Currency, false, amount.Raw(), 0, {}});
            st->Bind(7, BindValue{BindValue::Kind::Float, false, 0, 1.0, {}});
            st->Bind(8, BindValue::OfText(description));
            st->Execute();
        }
    data.db.CommitTrans();
}

int AccountsArg(int argc, char** argv) {
    // When CountArg yields no value, the default number of accounts is used.
    return qv::bench::CountArg(argc, argv, 1, kDefaultAccounts, 1).value_or(kDefaultAccounts);
}

}  // namespace

int main(int argc, char** argv) try {
    gAccounts = AccountsArg(argc, argv);
    // The fixed pauses are counted, not slept.
    auto clock = std::make_shared<qv::FakeClock>(qv::EncodeDate(2024, 1, 15) + 0.5);
    // The added 0.5 is half a day, so the clock stands at noon on 15 January 2024, after the whole
    // dividend period has ended.
    qv::SetClock(clock);
    qv::InstallEngine();
    DistrDb data("qv_bench_distrgen",
                 {"Client_Details", "Account_Details", "Account_SubAccounts", "Account_TaxRates",
                  "Portfolio_Transactions", "Portfolio_LocalSecurityList",
                  "SecList_FixedData", "SecList_ComputedData", "SecList_DividendHistory", "SecList_PriceHistory",
                  "Portfolio_Valuations", "Portfolio_Positions"},
                 Fill);
    // This is the number of dividend rows one side writes, the unit the figure is expressed in.
    const double units = static_cast<double>(gAccounts) * kSymbols * std::size(kPayMonths);

    const bool same = qv::bench::PrintOneRunFigure(
        "bench_distrgen",
        "TDistrGen, " + std::to_string(gAccounts) + " accounts x " + std::to_string(kSymbols) +
            " symbols x 4 quarterly dividends, each written and its account recomputed",
        [&] { Ours(data); }, [&] { Reset(data); },
        "positions read once by one grouped query, one prepared insert per row in one transaction",
        [&] { Baseline(data); }, [&] { return Summary(data); }, units, "rows");
    qv::SetClock(nullptr);
    // Differing summaries give exit code 1, so a script running the benchmark notices them without
    // reading the output.
    if (!same) return 1;
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_distrgen: %s\n", e.what());
    // An exception skips the reset at the end of the try block, so the clock is put back here as
    // well.
    qv::SetClock(nullptr);
    return 1;
}
