// Running balances of one account with 100,000 transactions in 50 symbols on an SQLite file, each
// figure beside a loop on the data layer itself that reads the rows once in date order, sums the same
// balances and writes them with one prepared statement per row in one transaction:
// - one RecalcPTRBalances call on the first row: its symbol's 2,000 share balances and the account's
//   100,000 cash balances;
// - RecalcPTRBalances on every row in order with one symbol list (the cash with the first row), as the
//   valuation engine walks an account: every symbol's share balances and the cash. Each symbol is one
//   walk with its own batch update, so this one also shows what a walk per symbol costs.
// The stored balances are reset before every run (not timed).
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"

namespace {

constexpr int kRows = 100000;
constexpr int kSymbols = 50;
const char* const kAccount = "A-1";
const qv::TDateTime kFirstDay = qv::EncodeDate(2015, 1, 2);
const qv::TDateTime kLastDay = kFirstDay + kRows / kSymbols;

std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%02d", i);
    return buf;
}

// One row a day for each symbol: two buys, a sale and a dividend in turn.
void FillTransactions(qv::Connection& db) {
    qv::Query adt(&db);
    adt.SetSQL("SELECT * FROM Account_Details WHERE 1 = 0");
    adt.SetLockType(qv::ltBatchOptimistic);
    adt.Open();
    adt.Append();
    adt.FieldByName("ADT_ClientAccountNumber").SetAsString(kAccount);
    adt.FieldByName("ADT_BaseCurrency").SetAsString("USD");
    adt.Post();
    adt.UpdateBatch();

    qv::Query q(&db);
    q.SetSQL("SELECT * FROM Portfolio_Transactions WHERE 1 = 0");
    q.SetLockType(qv::ltBatchOptimistic);
    q.Open();
    const char* tacs[] = {"BUY", "BUY", "SLL", "DV+"};
    const double qty[] = {10, 12, -15, 0};
    for (int i = 0; i < kRows; ++i) {
        const int turn = (i / kSymbols) % 4;
        q.Append();
        q.FieldByName("PTR_ClientAccountNumber").SetAsString(kAccount);
        q.FieldByName("PTR_Date").SetAsDateTime(kFirstDay + i / kSymbols);
        q.FieldByName("PTR_Symbol").SetAsString(SymbolName(i % kSymbols));
        q.FieldByName("PTR_TAC").SetAsString(tacs[turn]);
        q.FieldByName("PTR_Quantity").SetAsFloat(qty[turn]);
        const double amount = turn == 2 ? 1600 + i % 90 : turn == 3 ? 25 : -1000 - i % 100;
        q.FieldByName("PTR_Amount").SetAsCurrency(qv::Currency::FromDouble(amount));
        q.FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
        q.Post();
    }
    q.UpdateBatch();
}

using BalancesDb = qv::bench::BenchFacadeDb;

void ResetBalances(BalancesDb& data) {
    data.db.Execute("UPDATE Portfolio_Transactions SET PTR_ShareBalance = 0, PTR_CashBalance = 0");
}

// What a side leaves in the table: the balances summed, and summed with weights by row.
std::string StoredBalances(BalancesDb& data) {
    qv::Query q(&data.db);
    q.SetSQL("SELECT SUM(PTR_ShareBalance), SUM(PTR_CashBalance), SUM(PTR_ShareBalance * (PTR_Sequence % 97)), "
             "SUM(PTR_CashBalance * (PTR_Sequence % 89)) FROM Portfolio_Transactions");
    q.Open();
    char buf[160];
    std::snprintf(buf, sizeof buf, "shares %.4f, cash %.4f, weighted %.4f and %.4f", q.Fields(0).AsFloat(),
                  q.Fields(1).AsFloat(), q.Fields(2).AsFloat(), q.Fields(3).AsFloat());
    return buf;
}

// The engine's walk: every row in order with one symbol list, the cash with the first row.
void OursEveryRow(BalancesDb& data) {
    auto rows = qv::RecAs<qv::TPTRrec>(data.ops->GetPTRRecsForDateRange(
        kAccount, "*", qv::TacSet(), 0, kLastDay,
        "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Symbol,PTR_TAC,PTR_ProgCtrlBits,PTR_TransCurrency"));
    qv::StringList done;
    bool first = true;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        rows->RecalcPTRBalances(&done, first, true, false, -1);
        first = false;
    }
}

// One call on the account's first row: that row's symbol and the account's cash.
void OursFirstRow(BalancesDb& data) {
    auto row = qv::RecAs<qv::TPTRrec>(data.ops->GetPTRrecWithSeqNum(12, 1, "*"));
    row->RecalcPTRBalances(nullptr, true, true, false, -1);
}

// One ordered read, the sums in locals, one prepared update per row in one transaction. With a
// symbol only that symbol's share balances are written beside every row's cash balance.
void RawLoop(BalancesDb& data, const std::string& onlySymbol) {
    struct Row {
        std::int64_t seq;
        bool shareToo;
        double shares;
        qv::Currency cash;
    };
    std::vector<Row> out;
    out.reserve(kRows);
    {
        qv::Query q(&data.db);
        q.SetSQL("SELECT PTR_Sequence, PTR_Symbol, PTR_TAC, PTR_Quantity, PTR_Amount FROM Portfolio_Transactions "
                 "WHERE PTR_ClientAccountNumber = :Acct ORDER BY PTR_Date, PTR_Sequence");
        q.Parameters().ParamByName("Acct").SetAsString(kAccount);
        q.Open();
        std::unordered_map<std::string, double> shares;
        qv::Currency cash;
        qv::Field& seq = q.Fields(0);
        qv::Field& symbol = q.Fields(1);
        qv::Field& tac = q.Fields(2);
        qv::Field& qty = q.Fields(3);
        qv::Field& amount = q.Fields(4);
        for (q.First(); !q.Eof(); q.Next()) {
            const std::string sym = symbol.AsString();
            const bool shareToo = onlySymbol.empty() || sym == onlySymbol;
            double s = 0;
            if (shareToo) s = shares[sym] += qty.AsFloat();
            if (qv::IsTacSimpleCash(qv::TacFromCode(tac.AsString()))) cash += amount.AsCurrency();
            out.push_back({seq.AsLargeInt(), shareToo, s, cash});
        }
    }
    qv::dbi::Backend& be = data.db.Session()->Live();
    const std::string ph(1, be.Placeholder());
    auto both = be.Prepare("UPDATE Portfolio_Transactions SET PTR_ShareBalance = " + ph + "1, PTR_CashBalance = " + ph +
                               "2 WHERE PTR_Sequence = " + ph + "3",
                           3, true);
    auto cashOnly =
        be.Prepare("UPDATE Portfolio_Transactions SET PTR_CashBalance = " + ph + "1 WHERE PTR_Sequence = " + ph + "2", 2,
                   true);
    data.db.BeginTrans();
    for (const Row& r : out) {
        const qv::dbi::BindValue cash{qv::dbi::BindValue::Kind::Currency, false, r.cash.Raw(), 0, {}};
        if (r.shareToo) {
            both->Bind(0, qv::dbi::BindValue{qv::dbi::BindValue::Kind::Float, false, 0, r.shares, {}});
            both->Bind(1, cash);
            both->Bind(2, qv::dbi::BindValue::OfInt(r.seq));
            both->Execute();
        } else {
            cashOnly->Bind(0, cash);
            cashOnly->Bind(1, qv::dbi::BindValue::OfInt(r.seq));
            cashOnly->Execute();
        }
    }
    data.db.CommitTrans();
}

// Registers ours against the loop, each run on freshly reset balances; both must leave the same.
bool Figure(BalancesDb& data, const std::string& what, void (*ours)(BalancesDb&), const std::string& onlySymbol) {
    ResetBalances(data);
    ours(data);
    const std::string mine = StoredBalances(data);
    ResetBalances(data);
    RawLoop(data, onlySymbol);
    const std::string raw = StoredBalances(data);
    if (mine != raw) {
        std::fprintf(stderr, "bench_balances: %s leaves %s, the data-layer loop %s\n", what.c_str(), mine.c_str(),
                     raw.c_str());
        return false;
    }
    const auto reset = [&data] { ResetBalances(data); };
    qv::bench::AddFigure(what, qv::bench::AfterReset(reset, [&data, ours] { ours(data); }))
        .Against("one ordered read, sums in locals, one prepared update per row in one transaction",
                 qv::bench::AfterReset(reset, [&data, onlySymbol] { RawLoop(data, onlySymbol); }));
    return true;
}

}  // namespace

int main(int argc, char** argv) try {
    BalancesDb data("qv_bench_balances", {"Portfolio_Transactions", "Account_Details"}, FillTransactions);
    const bool same =
        Figure(data, "RecalcPTRBalances on the first of 100,000 rows (its symbol and the cash)", OursFirstRow,
               SymbolName(0)) &&
        Figure(data, "RecalcPTRBalances on each of 100,000 rows in 50 symbols, one symbol list", OursEveryRow, "");
    if (!same) return 1;
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_balances: %s\n", e.what());
    return 1;
}
