// Rolling back 20,000 transactions of 50 accounts (400 each, one a day) into the transaction
// blotter on an SQLite file, as the rollback operation does it account by account. The baseline
// selects the same rows of each account, inserts them into the blotter and deletes them with raw
// prepared statements, one transaction per account. Both must leave the same blotter and
// transactions. One run of each; the transactions are put back and the blotter emptied before each.
//   bench_rollback [transactions=20000]
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "batch/fsv_BchTrnBlotter.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "service/BatchOpsIntf.h"

namespace {

constexpr int kAccounts = 50;
constexpr int kDefaultTransactions = 20000;
const qv::TDateTime kFirstDay = qv::EncodeDate(2022, 1, 3);
const char* const kSymbols[] = {"SYM00", "SYM01", "SYM02", "SYM03", "SYM04"};

using qv::bench::EmptyTable;
using qv::bench::SeedRow;

// Trades per account, 400 by default. It is a global because Fill is handed over as a callback
// that receives only the connection. main must set it before the database is created, and the
// dates, the refill and both sides of the comparison depend on it.
int gPerAccount = kDefaultTransactions / kAccounts;

// The zero padding makes the names sort in numeric order: 7 becomes A0007.
std::string AccountName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%04d", i);
    return buf;
}

// Even days buy 10 units and odd days sell 10, with the amount growing by 1 a day: day 0 is -100,
// day 1 is +101. Each such pair nets +1 and no units, so 400 trades leave an account with amount
// 200 and quantity 0. The symbols rotate by five, an odd number, so each of them is bought and
// sold in turn.
void FillTransactions(qv::Connection& db) {
    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    for (int a = 0; a < kAccounts; ++a)
        for (int t = 0; t < gPerAccount; ++t)
            qv::bench::AppendTrade(*ptr, AccountName(a), kFirstDay + t, t % 2 == 0 ? "BUY" : "SLL",
                                   kSymbols[t % std::size(kSymbols)], t % 2 == 0 ? 10 : -10,
                                   qv::Currency::FromDouble(t % 2 == 0 ? -100 - t : 100 + t));
    ptr->UpdateBatch();
}

void Fill(qv::Connection& db) {
    using qv::Variant;
    // The single client that all the accounts belong to through C-1. The baseline writes this R1
    // into the blotter as a constant, so the two must stay equal.
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", Variant("C-1")}, {"CDT_RepId", Variant("R1")}});
    auto adt = EmptyTable(db, "Account_Details");
    for (int a = 0; a < kAccounts; ++a) {
        adt->Append();
        adt->FieldByName("ADT_ClientAccountNumber").SetAsString(AccountName(a));
        adt->FieldByName("ADT_TaxIdentifier").SetAsString("C-1");
        adt->FieldByName("ADT_BaseCurrency").SetAsString("$");
        adt->Post();
    }
    adt->UpdateBatch();
    FillTransactions(db);
}

using RollbackDb = qv::bench::BenchFacadeDb;

// Both tables are emptied before the refill: leftover transactions would otherwise be doubled, and
// leftover blotter rows would be counted for the next side. Clients and accounts are not touched.
void Reset(RollbackDb& data) {
    data.db.Execute("DELETE FROM Account_TranBlotter");
    data.db.Execute("DELETE FROM Portfolio_Transactions");
    FillTransactions(data.db);
}

// Counts and sums of the blotter and of the transactions left.
std::string Summary(RollbackDb& data) {
    // Boils the outcome down to one line of text, so that the two sides can be compared as
    // strings. A full rollback of the default data reads 20000 rows of 50 accounts, quantity 0 and
    // 0 transactions left. It compares counts, sums and the date range, not single rows.
    qv::Query q(&data.db);
    q.SetSQL("SELECT COUNT(*), SUM(ATB_Amount), SUM(ATB_Quantity), COUNT(DISTINCT ATB_ClientAccountNumber), "
             "MIN(ATB_ExecDate), MAX(ATB_ExecDate), (SELECT COUNT(*) FROM Portfolio_Transactions) FROM "
             "Account_TranBlotter");
    q.Open();
    return std::to_string(q.Fields(0).AsInteger()) + " blotter rows of " + std::to_string(q.Fields(3).AsInteger()) +
           " accounts, amount " + q.Fields(1).AsCurrency().ToString() + ", quantity " +
           std::to_string(q.Fields(2).AsFloat()) + ", days " + q.Fields(4).AsString() + " to " +
           q.Fields(5).AsString() + ", " + std::to_string(q.Fields(6).AsInteger()) + " transactions left";
}

void Ours(RollbackDb& data) {
    qv::TBatchOpsArgs args;
    args.DBConnection = &data.db;
    args.LogInUser.UserId = "bench";
    qv::TRollbackTransactions op(std::move(args));
    // The trades lie on days 0 to gPerAccount - 1, so both bounds stand one day outside them and
    // no trade falls on an edge. For 400 trades that is 2 January 2022 to 7 February 2023.
    op.StartDate = kFirstDay - 1;
    op.EndDate = kFirstDay + gPerAccount;
    qv::StringList accounts;
    for (int a = 0; a < kAccounts; ++a) accounts.Add(AccountName(a));
    op.ExecuteBatchOperations(accounts);
}

void Baseline(RollbackDb& data) {
    using qv::dbi::BindValue;
    // The statements go to the backend of the same session that the query and the transaction use,
    // passing by the dataset layer for the writes.
    qv::dbi::Backend& be = data.db.Session()->Live();
    const std::string p(1, be.Placeholder());
    std::string values;
    // Builds the numbered list, such as ?1, ?2 up to ?11 where the placeholder is a question mark.
    // The numbers in the SQL start at 1, while the Bind calls below count from 0.
    for (int i = 1; i <= 11; ++i) values += (i > 1 ? ", " : "") + p + std::to_string(i);
    // The column list, the count of 11 and the Bind indexes 0 to 10 must change together, as the
    // values are matched by position alone.
    auto insert = be.Prepare("INSERT INTO Account_TranBlotter (ATB_ClientAccountNumber, ATB_ExecDate, ATB_Symbol, "
                             "ATB_TAC, ATB_Quantity, ATB_Amount, ATB_LocalAmt, ATB_XRate, ATB_ProgCtrlBits, "
                             "ATB_RepID, ATB_BrokerDealerAcctNo) VALUES (" +
                                 values + ")",
                             11, true);
    // Deletes by sequence number, so each execution is aimed at the row just copied.
    auto remove = be.Prepare("DELETE FROM Portfolio_Transactions WHERE PTR_Sequence = " + p + "1", 1, true);
    qv::Query q(&data.db);
    q.SetSQL("SELECT PTR_Sequence, PTR_Date, PTR_Symbol, PTR_TAC, PTR_Quantity, PTR_Amount, PTR_LocalAmt, PTR_XRate, "
             "PTR_ProgCtrlBits FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :Acct AND PTR_Date >= "
             ":Start AND PTR_Date < :End");
    for (int a = 0; a < kAccounts; ++a) {
        const std::string acct = AccountName(a);
        // The query is closed before it gets new parameters, then opened again for the next
        // account.
        q.Close();
        q.Parameters().ParamByName("Acct").SetAsString(acct);
        q.Parameters().ParamByName("Start").SetAsDateTime(kFirstDay);
        // This bound is exclusive, unlike the start. Both reach past the trades, the last of which
        // is on day gPerAccount - 1, so the same rows are selected as in Ours.
        q.Parameters().ParamByName("End").SetAsDateTime(kFirstDay + gPerAccount + 1);
        q.Open();
        // One transaction for each account: with 400 trades, 800 statements share a commit.
        data.db.BeginTrans();
        for (q.First(); !q.Eof(); q.Next()) {
            const std::string symbol = q.Fields(2).AsString();
            const std::string tac = q.Fields(3).AsString();
            // Keeps an empty local amount or rate empty in the blotter instead of turning it into
            // 0. The value argument is worked out even for a null field and then dropped.
            const auto nullable = [](const qv::Field& f, BindValue v) { return f.IsNull() ? BindValue{} : v; };
            insert->Bind(0, BindValue::OfText(acct));
            insert->Bind(1, BindValue{BindValue::Kind::DateTime, false, 0, q.Fields(1).AsDateTime(), {}});
            insert->Bind(2, BindValue::OfText(symbol));
            insert->Bind(3, BindValue::OfText(tac));
            insert->Bind(4, BindValue{BindValue::Kind::Float, false, 0, q.Fields(4).AsFloat(), {}});
            insert->Bind(5, BindValue{BindValue::Kind::Currency, false, q.Fields(5).AsCurrency().Raw(), 0, {}});
            // Money is bound as its raw integer, so it does not pass through a double.
            insert->Bind(6, nullable(q.Fields(6),
                                     BindValue{BindValue::Kind::Currency, false, q.Fields(6).AsCurrency().Raw(), 0, {}}));
            insert->Bind(7, nullable(q.Fields(7), BindValue{BindValue::Kind::Float, false, 0, q.Fields(7).AsFloat(), {}}));
            // Clears the lowest bit and keeps the rest: 5 becomes 4, and 4 stays 4. The 64-bit
            // mask leaves the high bits alone.
            insert->Bind(8, BindValue::OfInt(q.Fields(8).AsLargeInt() & ~std::int64_t{1}));
            insert->Bind(9, BindValue::OfText("R1"));
            insert->Bind(10, BindValue::OfText(acct));
            insert->Execute();
            // The delete follows the insert of the same row, inside the same transaction.
            remove->Bind(0, BindValue::OfInt(q.Fields(0).AsLargeInt()));
            remove->Execute();
        }
        data.db.CommitTrans();
    }
}

// The count must be at least kAccounts, so that each account gets a trade. An argument that is not
// accepted falls back to the default.
int TransactionsArg(int argc, char** argv) {
    return qv::bench::CountArg(argc, argv, 1, kDefaultTransactions, kAccounts).value_or(kDefaultTransactions);
}

}  // namespace

int main(int argc, char** argv) try {
    // Set before the database is built, because Fill reads it. The division drops the remainder:
    // 1,234 transactions become 24 for each account, 1,200 in all.
    gPerAccount = TransactionsArg(argc, argv) / kAccounts;
    // The fixed pauses are counted, not slept.
    auto clock = std::make_shared<qv::FakeClock>(kFirstDay + gPerAccount + 30.5);
    qv::SetClock(clock);
    RollbackDb data("qv_bench_rollback",
                    {"Client_Details", "Account_Details", "Account_SubAccounts", "Account_TranBlotter",
                     "Portfolio_Transactions", "Portfolio_Valuations", "SecList_FixedData"},
                    Fill);
    // Computed from the rounded count, so the rate refers to the rows really moved and not to the
    // number asked for.
    const double units = static_cast<double>(kAccounts) * gPerAccount;

    // Each side comes with its own way of getting ready, and Reset gives both the same starting
    // rows. The summaries decide the result: if they differ, the program ends with 1.
    const bool same = qv::bench::PrintOneRunFigure(
        "bench_rollback",
        "TRollbackTransactions, " + std::to_string(kAccounts) + " accounts x " + std::to_string(gPerAccount) +
            " transactions moved to the blotter",
        [&] { Ours(data); }, [&] { Reset(data); },
        "rows selected per account, one prepared insert and delete per row, one transaction per account",
        [&] { Baseline(data); }, [&] { return Summary(data); }, units, "rows");
    // Taken off before either return; the handler does the same when something throws.
    qv::SetClock(nullptr);
    if (!same) return 1;
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rollback: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
