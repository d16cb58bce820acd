// Merging one account into another at 100 percent without a transfer date, so that everything moves:
// 50,000 transactions and five years of daily valuations of 30 positions each (1,827 valuations,
// 54,810 positions) on an SQLite file, beside a loop on the data layer itself that reads the same
// rows' sequence numbers once per table and writes the same columns with one prepared statement per
// row in one transaction. Before every run (not timed) the rows are given back to the source.
// Both must leave the same rows.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr int kTransactions = 50000;
constexpr int kPositionsPerDay = 30;
// GiveBack spells this account number out as 'SRC-1' inside its SQL, so a new value here has to be
// changed there too.
const char* const kSource = "SRC-1";
const char* const kDest = "DST-1";
// Both ends count as days with a valuation: the loop in Fill runs up to and including kLastDay.
const qv::TDateTime kFirstDay = qv::EncodeDate(2019, 1, 1);
const qv::TDateTime kLastDay = qv::EncodeDate(2023, 12, 31);

using qv::bench::EmptyTable;

// Pads to two digits, so 7 becomes SYM07. Transactions and positions both take their symbols from
// here, which keeps the two tables on the same 30 names.
std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%02d", i);
    return buf;
}

// Puts every transaction, valuation and position on the source account; the destination gets only
// its Account_Details row. GiveBack relies on this when it resets whole tables.
void Fill(qv::Connection& db) {
    auto adt = EmptyTable(db, "Account_Details");
    for (const char* acct : {kSource, kDest}) {
        adt->Append();
        adt->FieldByName("ADT_ClientAccountNumber").SetAsString(acct);
        adt->FieldByName("ADT_TaxIdentifier").SetAsString("C-1");
        adt->FieldByName("ADT_ShortAccountName").SetAsString(acct);
        adt->Post();
    }
    adt->UpdateBatch();

    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    // The + 1 counts the last day as well. Since i stays below kTransactions, the truncated offset
    // stays below days, and the transactions spread evenly from the first day to the last.
    const double days = kLastDay - kFirstDay + 1;
    for (int i = 0; i < kTransactions; ++i) {
        ptr->Append();
        ptr->FieldByName("PTR_ClientAccountNumber").SetAsString(kSource);
        ptr->FieldByName("PTR_Date").SetAsDateTime(kFirstDay + static_cast<int>(i * days / kTransactions));
        ptr->FieldByName("PTR_Symbol").SetAsString(SymbolName(i % kPositionsPerDay));
        // Rows 0 and 1 buy, row 2 sells, and so on. As 30 is a multiple of 3, a symbol keeps one
        // code throughout: rows 2, 32 and 62 are all sales of SYM02.
        ptr->FieldByName("PTR_TAC").SetAsString(i % 3 == 2 ? "SLL" : "BUY");
        ptr->FieldByName("PTR_AcctID").SetAsString("");
        ptr->FieldByName("PTR_Quantity").SetAsFloat(i % 3 == 2 ? -5 : 10);
        ptr->FieldByName("PTR_Amount").SetAsCurrency(qv::Currency::FromDouble(-1000 - i % 100));
        ptr->FieldByName("PTR_ProgCtrlBits").SetAsInteger(0);
        ptr->Post();
    }
    ptr->UpdateBatch();

    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    auto ppo = EmptyTable(db, "Portfolio_Positions");
    for (qv::TDateTime day = kFirstDay; day <= kLastDay; day += 1) {
        pvl->Append();
        pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(kSource);
        pvl->FieldByName("PVL_Date").SetAsDateTime(day);
        pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
        // Equals the day's positions added up: 30 of them at 100 x 10 = 1000 each. A change to
        // kPositionsPerDay or to the position values needs a new total here.
        pvl->FieldByName("PVL_Value").SetAsCurrency(qv::Currency::FromDouble(30000));
        pvl->Post();
        for (int i = 0; i < kPositionsPerDay; ++i) {
            ppo->Append();
            ppo->FieldByName("PPO_ClientAccountNumber").SetAsString(kSource);
            ppo->FieldByName("PPO_Date").SetAsDateTime(day);
            ppo->FieldByName("PPO_Symbol").SetAsString(SymbolName(i));
            ppo->FieldByName("PPO_SortType").SetAsString("~");
            ppo->FieldByName("PPO_RType").SetAsInteger(20);
            ppo->FieldByName("PPO_AcctID").SetAsString("");
            ppo->FieldByName("PPO_Position").SetAsFloat(100);
            ppo->FieldByName("PPO_MktPrice").SetAsFloat(10);
            ppo->FieldByName("PPO_Value").SetAsCurrency(qv::Currency::FromDouble(1000));
            ppo->FieldByName("PPO_ProgCtrlBits").SetAsInteger(0);
            ppo->Post();
        }
    }
    pvl->UpdateBatch();
    ppo->UpdateBatch();
}

using MergeDb = qv::bench::BenchFacadeDb;

// Restores the state Fill left. The updates need no WHERE because all these rows began on the
// source account, and Account_SubAccounts is emptied because Fill writes nothing to it.
void GiveBack(MergeDb& data) {
    data.db.Execute("UPDATE Portfolio_Transactions SET PTR_ClientAccountNumber = 'SRC-1', PTR_AcctID = ''");
    data.db.Execute("UPDATE Portfolio_Valuations SET PVL_ClientAccountNumber = 'SRC-1', PVL_Perturbed = 0");
    data.db.Execute("UPDATE Portfolio_Positions SET PPO_ClientAccountNumber = 'SRC-1', PPO_AcctID = ''");
    data.db.Execute("DELETE FROM Account_SubAccounts");
}

// Where the rows are afterwards.
std::string Stored(MergeDb& data) {
    // Builds one text from the row counts per account, with the sub-account added where the table
    // is read with one. After RawLoop it begins "DST-1/SRC-1 50000; ". Columns outside these three
    // queries play no part in the comparison.
    std::string out;
    for (const char* sql :
         {"SELECT PTR_ClientAccountNumber || '/' || PTR_AcctID, COUNT(*) FROM Portfolio_Transactions GROUP BY 1",
          "SELECT PVL_ClientAccountNumber, COUNT(*) FROM Portfolio_Valuations GROUP BY 1",
          "SELECT PPO_ClientAccountNumber || '/' || PPO_AcctID, COUNT(*) FROM Portfolio_Positions GROUP BY 1"}) {
        qv::Query q(&data.db);
        q.SetSQL(sql);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out += q.Fields(0).AsString() + " " + std::to_string(q.Fields(1).AsInteger()) + "; ";
    }
    return out;
}

// A false result becomes an exception, so a merge that refused to run cannot be timed as a very
// fast one.
void Ours(MergeDb& data) {
    if (!data.ops->MergeAccounts(kSource, kDest, 0, 100, false)) throw std::runtime_error("the merge did not run");
}

// The sequence numbers of the source's rows of a table.
std::vector<std::int64_t> Sequences(MergeDb& data, const std::string& table, const std::string& prefix) {
    // Table and prefix are joined into the SQL as text and must be constants of this file, as in
    // RawLoop; only the account is bound. The numbers are all collected before the caller updates
    // the column this query filters on.
    qv::Query q(&data.db);
    q.SetSQL("SELECT " + prefix + "_Sequence FROM " + table + " WHERE " + prefix + "_ClientAccountNumber = :Acct");
    q.Parameters().ParamByName("Acct").SetAsString(kSource);
    q.Open();
    std::vector<std::int64_t> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsLargeInt());
    return out;
}

// Finds its work by the source account, so it does nothing on rows that have already moved;
// GiveBack has to come before each run.
void RawLoop(MergeDb& data) {
    const std::vector<std::int64_t> trans = Sequences(data, "Portfolio_Transactions", "PTR");
    const std::vector<std::int64_t> vals = Sequences(data, "Portfolio_Valuations", "PVL");
    const std::vector<std::int64_t> pos = Sequences(data, "Portfolio_Positions", "PPO");
    qv::dbi::Backend& be = data.db.Session()->Live();
    // The backend supplies the placeholder character and the number follows it: with '?' the
    // statement reads ?1, ?2, ?3. Bind counts from 0, so Bind(0) fills number 1.
    const std::string ph(1, be.Placeholder());
    const auto moveBoth = [&](const std::string& table, const std::string& prefix,
                              const std::vector<std::int64_t>& seqs) {
        // The old account number is kept as the sub-account while the destination becomes the
        // account. The 3 after the SQL matches its three placeholders.
        auto st = be.Prepare("UPDATE " + table + " SET " + prefix + "_AcctID = " + ph + "1, " + prefix +
                                 "_ClientAccountNumber = " + ph + "2 WHERE " + prefix + "_Sequence = " + ph + "3",
                             3, true);
        for (const std::int64_t seq : seqs) {
            st->Bind(0, qv::dbi::BindValue::OfText(kSource));
            st->Bind(1, qv::dbi::BindValue::OfText(kDest));
            st->Bind(2, qv::dbi::BindValue::OfInt(seq));
            st->Execute();
        }
    };
    // The reads are done by now; one transaction spans the updates of all three tables, so the
    // commit cost falls once per run and not once per row.
    data.db.BeginTrans();
    moveBoth("Portfolio_Transactions", "PTR", trans);
    // Valuations get no sub-account here, hence a statement of their own with two placeholders.
    auto st = be.Prepare("UPDATE Portfolio_Valuations SET PVL_ClientAccountNumber = " + ph + "1 WHERE PVL_Sequence = " +
                             ph + "2",
                         2, true);
    for (const std::int64_t seq : vals) {
        st->Bind(0, qv::dbi::BindValue::OfText(kDest));
        st->Bind(1, qv::dbi::BindValue::OfInt(seq));
        st->Execute();
    }
    moveBoth("Portfolio_Positions", "PPO", pos);
    data.db.CommitTrans();
}

}  // namespace

int main(int argc, char** argv) try {
    MergeDb data("qv_bench_mergeaccounts",
                 {"Account_Details", "Account_SubAccounts", "Account_Notes", "Client_Details", "Portfolio_Transactions",
                  "Portfolio_Valuations", "Portfolio_Positions", "Portfolio_LocalSecurityList"},
                 Fill);
    // One untimed run of each side comes first for the comparison. Without the GiveBack between
    // them RawLoop would find no source rows, and Stored would merely show the merge's result a
    // second time.
    Ours(data);
    const std::string mine = Stored(data);
    GiveBack(data);
    RawLoop(data);
    const std::string raw = Stored(data);
    // A difference ends the program before anything is timed, as the ratio would compare unequal
    // work.
    if (mine != raw) {
        std::fprintf(stderr, "bench_mergeaccounts: the merge leaves %s, the data-layer loop %s\n", mine.c_str(),
                     raw.c_str());
        return 1;
    }
    // Each side moves the rows away from the source, so both are wrapped with this reset. The
    // lambdas hold data by reference, which lives until RunFigures has returned.
    const auto giveBack = [&data] { GiveBack(data); };
    qv::bench::AddFigure("MergeAccounts at 100 percent, 50,000 transactions and 1,827 valuations of 30 positions",
                         qv::bench::AfterReset(giveBack, [&data] { Ours(data); }))
        .Against("sequence numbers read once per table, one prepared update per row in one transaction",
                 qv::bench::AfterReset(giveBack, [&data] { RawLoop(data); }));
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_mergeaccounts: %s\n", e.what());
    return 1;
}
