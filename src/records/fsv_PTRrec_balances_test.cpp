// Running share, cash and transaction-currency balances of the transaction table, on both engines.
// Account columns come from the valuation-object double's scripted values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FakeEngine.h"
#include "platform/db/Query.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::ptrbal_test {
namespace {

// Values for PTR_ProgCtrlBits. In these tests bit 15 goes on rows whose symbol is the currency
// itself, such as EUR, and bit 16 on rows of securities held in a foreign currency.
constexpr int kBit15 = 1 << 15, kBit16 = 1 << 16;
// Both are numbers in one field that starts at bit 25, not separate flags: 4 << 25 sets bit 27
// alone, while 5 << 25 sets bits 25 and 27. Testing bit 27 alone would therefore match both kinds
// of contract.
constexpr int kCfd = 4 << 25, kFuture = 5 << 25;

TDateTime May(int day) { return EncodeDate(2024, 5, day); }

// One stored transaction, with the balances it holds before the pass and those it must hold after.
struct Trn {
    // The cases fill this struct with designated initializers, which must follow the order of
    // declaration, so a moved field stops them compiling. Left-out fields give a BUY of ACME in
    // account A-1 on 1 May with zero amounts.
    std::int64_t seq = 0;
    int day = 1;  // of May 2024
    const char* symbol = "ACME";
    const char* tac = "BUY";
    double qty = 0;
    double amount = 0;
    double share = 0;  // stored before
    double cash = 0;
    double wantShare = 0;  // after
    double wantCash = 0;
    int bits = 0;
    // Written to PTR_AuxBase. When a contract closes, the cash moves by amount minus this value:
    // 1200 - 1000 adds 200.
    double aux = 0;
    const char* acct = "A-1";
};

// Balances() fills this by position, so the members must stay in the order of the columns it
// reads.
struct Balance {
    double share = 0;
    Currency cash, local;
    std::string trans;
};

// Each test inserts rows into the empty transaction table, runs a recalculation on one loaded row
// and then compares what the database holds. A-1 serves the plain cases; F-1 is scripted with
// foreign cash accounting and takes the rows from AddForn.
class PTRbalDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the scripting below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        engine_->Script.SetADTValue("A-1", "ADT_BaseCurrency", "USD");
        engine_->Script.SetADTValue("F-1", "ADT_BaseCurrency", "USD");
        engine_->Script.SetADTValue("F-1", "ADT_ForeignCashAcctg", true);
        // SAPX rows often leave PTR_TransCurrency empty; this scripted value is what lets a
        // recalculation find EUR for them.
        engine_->Script.SetSLFValue("SAPX", "SLF_Currency", "EUR");
        engine_->Script.SetSLFValue("EUR", "SLF_Currency", "EUR");
    }

    // The one amount goes to both PTR_Amount and PTR_LocalAmt, and PTR_TransCurrency is not set,
    // so these rows suit only accounts that work in a single currency.
    void Add(const Trn& t) {
        Insert(12, {{"PTR_Sequence", Variant(static_cast<long long>(t.seq))},
                    {"PTR_ClientAccountNumber", t.acct},
                    {"PTR_Date", Variant::FromDate(May(t.day))},
                    {"PTR_Symbol", t.symbol},
                    {"PTR_TAC", t.tac},
                    {"PTR_Quantity", t.qty},
                    {"PTR_Amount", Currency::FromDouble(t.amount)},
                    {"PTR_LocalAmt", Currency::FromDouble(t.amount)},
                    {"PTR_AuxBase", Currency::FromDouble(t.aux)},
                    {"PTR_ShareBalance", t.share},
                    {"PTR_CashBalance", Currency::FromDouble(t.cash)},
                    {"PTR_ProgCtrlBits", t.bits}});
    }
    // A foreign-cash row: local amount, transaction currency and the stored balances.
    struct Forn {
        // Most tests fill this struct by position, so a new field belongs at the end, with a
        // default.
        std::int64_t seq;
        // Zero or less stands for 1 January 2025, a date far after the May rows.
        int day;
        const char* symbol;
        const char* tac;
        double qty, local;
        int bits;
        const char* trans;
        // Stored PTR_ShareBalance before the pass. On a row of the currency itself this is the
        // balance of that currency, for example 1350 EUR.
        double share = 0;
        double localBal = 0;
        double aux = 0;
        double auxRate = 0;
        // The amount in base currency. It stays 0 except where a test checks PTR_CashBalance.
        double amount = 0;
    };
    // PTR_CashBalance is not among the columns set here, so a base cash balance found afterwards
    // comes from the recalculation.
    void AddForn(const Forn& f) {
        Insert(12, {{"PTR_Sequence", Variant(static_cast<long long>(f.seq))},
                    {"PTR_ClientAccountNumber", "F-1"},
                    {"PTR_Date", Variant::FromDate(f.day > 0 ? May(f.day) : EncodeDate(2025, 1, 1))},
                    {"PTR_Symbol", f.symbol},
                    {"PTR_TAC", f.tac},
                    {"PTR_Quantity", f.qty},
                    {"PTR_LocalAmt", Currency::FromDouble(f.local)},
                    {"PTR_Amount", Currency::FromDouble(f.amount)},
                    {"PTR_AuxBase", Currency::FromDouble(f.aux)},
                    {"PTR_AuxXRate", f.auxRate},
                    {"PTR_ProgCtrlBits", f.bits},
                    {"PTR_TransCurrency", f.trans},
                    {"PTR_ShareBalance", f.share},
                    {"PTR_LocalCashBal", Currency::FromDouble(f.localBal)}});
    }
    // The row of a sequence number as the class the facade makes, all columns.
    std::unique_ptr<TPTRrec> Row(std::int64_t seq) {
        auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(12, seq, "*"));
        // This check does not stop the test, so the sequence number is added to the message to
        // tell which row was not found.
        EXPECT_TRUE(rec && rec->IsOnRecord()) << seq;
        return rec;
    }
    // Reads the table with its own query rather than through a record object, so the tests see
    // what was really written. Rows of all accounts come back keyed by sequence number, which must
    // therefore be unique within a test.
    std::map<std::int64_t, Balance> Balances() {
        Query q(&db);
        q.SetSQL("SELECT PTR_Sequence, PTR_ShareBalance, PTR_CashBalance, PTR_LocalCashBal, PTR_TransCurrency "
                 "FROM Portfolio_Transactions");
        q.Open();
        std::map<std::int64_t, Balance> out;
        // A null currency is read as an empty string, so the tests treat the two as the same.
        for (q.First(); !q.Eof(); q.Next())
            out[q.Fields(0).AsLargeInt()] = {q.Fields(1).AsFloat(), q.Fields(2).AsCurrency(), q.Fields(3).AsCurrency(),
                                             q.Fields(4).IsNull() ? "" : q.Fields(4).AsString()};
        return out;
    }
    // Keeps the order of the record set, because the selection test compares order as well as
    // content. A null record gives an empty list, so callers that care about the difference must
    // check the pointer first.
    std::vector<std::int64_t> Seqs(TADOrec* rec) {
        std::vector<std::int64_t> out;
        if (!rec) return out;
        for (rec->FsFirst(); rec->IsOnRecord() && !rec->Eof(); rec->Next())
            out.push_back(rec->TFldValue(ptrf::Sequence).AsInt64());
        return out;
    }

};

// The walk goes by date, not by sequence number. In the first case it starts at row 2 on 3 May
// with the 5000 of the earlier cash row: 5000 - 1000 = 4000, then BOLT brings 3800 and the sale of
// 6 May 4300. The shares of ACME go 100, then 50.
TEST_P(PTRbalDb, ShareAndCashBalancesAreRecomputedFromTheRowsDateOn) {
    struct Case {
        const char* name;
        std::vector<Trn> rows;
        // Sequence number of the row the recalculation is called on; its date and symbol decide
        // where the walk begins and whose shares it covers.
        std::int64_t from;
        // Sequence number to leave out of the sums, or -1 for none. With row 2 left out, row 3
        // gets 100 - 10 = 90 shares and -1000 + 150 = -850 cash.
        std::int64_t deleted;
    };
    // In the rounding case 0.3 - 0.1 - 0.2 leaves about -2.8e-17 in doubles, which must be stored
    // as an exact 0. In the contracts case opening trades leave the cash alone and closing ones
    // add amount minus aux: 5000 + 200 - 100 = 5100. Receipts and deliveries count for (CASH) and
    // USD, giving 5350 and 5300, but not for BOLT. FUTX and BOLT expect 0 shares because only
    // CFDX, the symbol of row 2, has its shares walked.
    const Case cases[] = {
        {"a buy inserted before a sale; the cash starts from any symbol",
         {{.seq = 3, .day = 1, .symbol = "(CASH)", .tac = "DPF", .amount = 5000, .cash = 5000, .wantCash = 5000},
          {.seq = 1, .day = 6, .tac = "SLL", .qty = -50, .amount = 500, .share = -50, .wantShare = 50,
           .wantCash = 4300},
          {.seq = 2, .day = 3, .qty = 100, .amount = -1000, .wantShare = 100, .wantCash = 4000},
          {.seq = 4, .day = 4, .symbol = "BOLT", .qty = 10, .amount = -200, .share = 10, .wantShare = 10,
           .wantCash = 3800},
          {.seq = 5, .day = 4, .qty = 1, .amount = -9, .acct = "A-2"}},
         2, -1},
        {"a deleted row keeps its balances and no longer counts",
         {{.seq = 1, .day = 1, .qty = 100, .amount = -1000, .share = 100, .cash = -1000, .wantShare = 100,
           .wantCash = -1000},
          {.seq = 2, .day = 4, .tac = "SLL", .qty = -40, .amount = 480, .share = 60, .cash = -520, .wantShare = 60,
           .wantCash = -520},
          {.seq = 3, .day = 8, .tac = "SLL", .qty = -10, .amount = 150, .share = 50, .cash = -370, .wantShare = 90,
           .wantCash = -850}},
         2, 2},
        {"an MMO row adds nothing, starts nothing and is left as it is",
         {{.seq = 1, .day = 1, .qty = 100, .amount = -1000, .share = 100, .cash = -1000, .wantShare = 100,
           .wantCash = -1000},
          {.seq = 2, .day = 3, .tac = "MMO", .qty = 25, .amount = -300, .share = 7, .cash = 7, .wantShare = 7,
           .wantCash = 7},
          {.seq = 3, .day = 5, .tac = "SLL", .qty = -50, .amount = 600, .wantShare = 50, .wantCash = -400}},
         3, -1},
        {"a share balance below 1e-7 is stored as 0",
         {{.seq = 1, .day = 1, .qty = 0.3, .wantShare = 0.3},
          {.seq = 2, .day = 2, .tac = "SLL", .qty = -0.1, .wantShare = 0.3 - 0.1},
          {.seq = 3, .day = 3, .tac = "SLL", .qty = -0.2, .share = 5, .wantShare = 0}},
         1, -1},
        {"contracts move cash when they close; delivered cash counts",
         {{.seq = 1, .day = 1, .symbol = "(CASH)", .tac = "DPF", .amount = 5000, .cash = 5000, .wantCash = 5000},
          {.seq = 2, .day = 2, .symbol = "CFDX", .qty = 10, .amount = -1000, .wantShare = 10, .wantCash = 5000,
           .bits = kCfd},
          {.seq = 3, .day = 5, .symbol = "CFDX", .tac = "SLL", .qty = -10, .amount = 1200, .wantShare = 0,
           .wantCash = 5200, .bits = kCfd, .aux = 1000},
          {.seq = 4, .day = 6, .symbol = "FUTX", .qty = 2, .amount = -800, .wantCash = 5200, .bits = kFuture},
          {.seq = 5, .day = 7, .symbol = "FUTX", .tac = "SLL", .qty = -2, .amount = 700, .wantCash = 5100,
           .bits = kFuture, .aux = 800},
          {.seq = 6, .day = 8, .symbol = "(CASH)", .tac = "RCV", .amount = 250, .wantCash = 5350},
          {.seq = 7, .day = 9, .symbol = "USD", .tac = "DLV", .amount = -50, .wantCash = 5300},
          {.seq = 8, .day = 9, .symbol = "BOLT", .tac = "RCV", .qty = 5, .amount = -70, .wantCash = 5300}},
         2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same sequence numbers, so each must start with an empty table.
        db.Execute("DELETE FROM Portfolio_Transactions");
        for (const Trn& t : c.rows) Add(t);
        auto rec = Row(c.from);
        ASSERT_TRUE(rec);
        // The null list means no symbols have been walked yet, and the last argument carries the
        // deleted row.
        rec->RecalcPTRBalances(nullptr, true, true, false, c.deleted);
        // The record must not be left with an unsaved edit after the pass.
        EXPECT_FALSE(rec->HasPendingChanges());
        const auto stored = Balances();
        for (const Trn& t : c.rows) {
            // The A-2 row has the same symbol and a date inside the walk, so its cash stays 0 only
            // if the selection is limited to the account.
            if (std::string(t.acct) != "A-1") {
                EXPECT_EQ(stored.at(t.seq).cash, Currency()) << "another account is left alone";
                continue;
            }
            // Shares are doubles and are compared within a few rounding steps; cash is compared
            // exactly as Currency.
            EXPECT_DOUBLE_EQ(stored.at(t.seq).share, t.wantShare) << "share balance of " << t.seq;
            EXPECT_EQ(stored.at(t.seq).cash, Currency::FromDouble(t.wantCash)) << "cash balance of " << t.seq;
        }
    }
}

// A caller that recalculates several rows passes one list to each call, so a symbol is walked
// once. By date the rows run 1, 3, 2, which makes the cash -1000, -1100 and -600.
TEST_P(PTRbalDb, TheSymbolListCarriesWhatOneCallerHasWalked) {
    Add({.seq = 1, .day = 1, .qty = 100, .amount = -1000});
    Add({.seq = 2, .day = 3, .tac = "SLL", .qty = -40, .amount = 500});
    Add({.seq = 3, .day = 2, .symbol = "BOLT", .qty = 10, .amount = -100});
    StringList done;

    // An empty list: the cash is done too, and the symbol is listed.
    Row(1)->RecalcPTRBalances(&done, false, true, false, -1);
    auto stored = Balances();
    EXPECT_EQ(done.CommaText(), "ACME");
    EXPECT_DOUBLE_EQ(stored[2].share, 60);
    EXPECT_EQ(stored[2].cash, Currency(-600));
    EXPECT_DOUBLE_EQ(stored[3].share, 0) << "another symbol waits for its own call";

    // A listed symbol is not walked again, and a listed run leaves the cash alone.
    db.Execute("UPDATE Portfolio_Transactions SET PTR_ShareBalance = 999, PTR_CashBalance = 999 WHERE PTR_Sequence = 2");
    // The 999 planted in row 2 shows what is skipped: ACME is already listed, and a list with
    // entries suppresses the cash unless it is asked for.
    Row(2)->RecalcPTRBalances(&done, false, true, false, -1);
    // BOLT is new to the list, so its shares are walked and it is added. Row 3 is dated before row
    // 2, so a cash walk from here would have overwritten the 999.
    Row(3)->RecalcPTRBalances(&done, false, true, false, -1);
    stored = Balances();
    EXPECT_EQ(done.CommaText(), "ACME,BOLT");
    EXPECT_DOUBLE_EQ(stored[2].share, 999);
    EXPECT_EQ(stored[2].cash, Currency(999));
    EXPECT_DOUBLE_EQ(stored[3].share, 10);

    // The cash when asked, and always without a list.
    Row(2)->RecalcPTRBalances(&done, true, true, false, -1);
    // The second argument asks for the cash despite the filled list: -1100 from row 3 plus 500
    // gives -600. The shares stay at 999 because ACME is still listed.
    EXPECT_EQ(Balances()[2].cash, Currency(-600));
    EXPECT_DOUBLE_EQ(Balances()[2].share, 999);
    db.Execute("UPDATE Portfolio_Transactions SET PTR_CashBalance = 999 WHERE PTR_Sequence = 2");
    // Without a list the cash is recomputed even though the second argument is false.
    Row(2)->RecalcPTRBalances(nullptr, false, false, false, -1);
    EXPECT_EQ(Balances()[2].cash, Currency(-600));

    // Rows whose code moves no shares of a symbol walk no share balance.
    StringList fresh;
    // The list is empty, so the cash is walked, -600 + 50 = -550, but a cash deposit has no share
    // balance to walk and its symbol is not listed.
    Add({.seq = 4, .day = 4, .symbol = "(CASH)", .tac = "DPF", .amount = 50});
    Row(4)->RecalcPTRBalances(&fresh, false, true, false, -1);
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_EQ(Balances()[4].cash, Currency(-550));
}

// Rows of the currency itself count by quantity, and rows of securities by local amount. Row 4
// already holds 1000 + 500 + 50 - 200 = 1350, so the walk adds only row 6 and row 5: 1350 + 30 +
// 100 = 1480. Starting after the whole day would lose the 30, and starting at its beginning would
// count rows 2 to 4 twice.
TEST_P(PTRbalDb, ForeignCurrencyBalanceCountsEachRowOfTheStartDayOnce) {
    // The last EUR row before the 6th is 4; its balance holds 2, 3 and 4. Row 6 came later on the
    // same day and sorts after it.
    AddForn({1, 1, "EUR", "BUY", 1000, -1100, kBit15, "", 1000});
    AddForn({2, 3, "EUR", "BUY", 500, -550, kBit15, "", 1500});
    AddForn({3, 3, "SAPX", "DV+", 0, 50, kBit16, "EUR"});
    AddForn({4, 3, "EUR", "SLL", -200, 220, kBit15, "", 1350});
    AddForn({6, 3, "SAPX", "DV+", 0, 30, kBit16, ""});
    AddForn({7, 4, "BOLT", "DV+", 0, 8, 0, ""});  // a base-currency row: not counted
    AddForn({5, 6, "EUR", "BUY", 100, -110, kBit15, "EUR"});
    StringList other;
    other.Add("BOLT");  // a listed run: the cash is not asked for
    Row(5)->RecalcPTRBalances(&other, false, true, false, -1);
    const auto stored = Balances();
    EXPECT_DOUBLE_EQ(stored.at(5).share, 1480);
    // The row was inserted with EUR as its transaction currency, so this checks that the walk
    // clears it.
    EXPECT_EQ(stored.at(5).trans, "") << "a trade of the currency itself settles in base cash";
    EXPECT_EQ(stored.at(6).trans, "EUR") << "a counted row takes the currency";
    EXPECT_EQ(stored.at(7).trans, "");
    // Rows up to the starting row keep the balances they were inserted with.
    for (std::int64_t seq : {1, 2, 4}) EXPECT_DOUBLE_EQ(stored.at(seq).share, seq == 1 ? 1000 : seq == 2 ? 1500 : 1350);
    EXPECT_EQ(other.CommaText(), "BOLT,EUR");

    // With no EUR row before, the walk starts at 0 from the first row.
    db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_Sequence IN (1, 2, 4, 5)");
    AddForn({9, 5, "EUR", "SLL", -20, 22, kBit15, ""});
    // A fresh list is needed because the first one now holds EUR, which would stop the walk.
    StringList again;
    again.Add("BOLT");
    // Rows 3, 6 and 7 remain from before; 3 and 6 count with 50 and 30, and row 7 is in base
    // currency.
    Row(9)->RecalcPTRBalances(&again, false, true, false, -1);
    EXPECT_DOUBLE_EQ(Balances().at(9).share, 50 + 30 - 20);
}

// The earlier EUR row gives 1000, then the purchase takes 500, the dividend adds 20 and the sale
// takes 100, leaving 420 in place of the stored 7.
TEST_P(PTRbalDb, ForeignSecurityWalksItsCurrencyAndItsShares) {
    // A trade of a security quoted in EUR, with no transaction currency of its own: the currency comes
    // from the security row; the EUR balance and the security's shares are both walked.
    AddForn({1, 1, "EUR", "BUY", 1000, -1100, kBit15, "", 1000});
    AddForn({2, 3, "SAPX", "BUY", 10, -500, kBit16, ""});
    AddForn({3, 4, "SAPX", "DV+", 0, 20, kBit16, ""});
    AddForn({4, 5, "EUR", "SLL", -100, 110, kBit15, "", 7});
    StringList listed;
    listed.Add("BOLT");
    Row(2)->RecalcPTRBalances(&listed, false, true, false, -1);
    const auto stored = Balances();
    EXPECT_DOUBLE_EQ(stored.at(4).share, 1000 - 500 + 20 - 100);
    EXPECT_DOUBLE_EQ(stored.at(2).share, 10);
    EXPECT_DOUBLE_EQ(stored.at(3).share, 10);
    EXPECT_EQ(stored.at(2).trans, "EUR");
    EXPECT_EQ(stored.at(3).trans, "EUR");
    // Only the row's own symbol is listed; EUR was walked as well but is not added.
    EXPECT_EQ(listed.CommaText(), "BOLT,SAPX");
}

// Only rows settled in base currency move PTR_CashBalance. Trades of EUR count by their base
// amount, as do rows marked USD in either letter case. Row 2 names no currency but belongs to a
// EUR security, and row 4 is a EUR deposit, so both just carry the balance forward.
TEST_P(PTRbalDb, ForeignCashIsKeptOutOfTheBaseCash) {
    // Called on a trade of the currency itself: the other rows keep their own currencies.
    AddForn({.seq = 1, .day = 1, .symbol = "EUR", .tac = "BUY", .qty = 1000, .local = 0, .bits = kBit15, .trans = "",
             .amount = -1100});
    AddForn({.seq = 2, .day = 2, .symbol = "SAPX", .tac = "DV+", .qty = 0, .local = 50, .bits = kBit16, .trans = "",
             .amount = 55});
    AddForn({.seq = 3, .day = 3, .symbol = "SAPX", .tac = "DV+", .qty = 0, .local = 40, .bits = kBit16, .trans = "USD",
             .amount = 40});
    AddForn({.seq = 4, .day = 4, .symbol = "(CASH)", .tac = "DPF", .qty = 0, .local = 90, .bits = 0, .trans = "EUR",
             .amount = 99});
    AddForn({.seq = 5, .day = 5, .symbol = "(CASH)", .tac = "DPF", .qty = 0, .local = 500, .bits = 0, .trans = "usd",
             .amount = 500});
    AddForn({.seq = 6, .day = 6, .symbol = "EUR", .tac = "SLS", .qty = -100, .local = 0, .bits = kBit15,
             .trans = "EUR", .amount = 111});
    Row(1)->RecalcPTRBalances(nullptr, true, false, false, -1);
    const auto stored = Balances();
    // Indexed by sequence number, so the first entry is a filler. The steps are -1100, +40 at row
    // 3, +500 at row 5 and +111 at row 6.
    const double want[] = {0, -1100, -1100, -1060, -1060, -560, -449};
    for (std::int64_t seq = 1; seq <= 6; ++seq)
        EXPECT_EQ(stored.at(seq).cash, Currency::FromDouble(want[seq])) << "cash balance of " << seq;
}

// From row 2 the start is the 50 of row 1: 50 - 20 = 30, then +1000 from the EUR purchase. Opening
// the contract at row 4 changes nothing. From row 4 the start is the share balance of row 3, 2000,
// because a row of the currency itself keeps its balance there.
TEST_P(PTRbalDb, TransactionCurrencyBalanceFromTheLatestEarlierRow) {
    struct Case {
        const char* name;
        std::int64_t from;
        std::map<std::int64_t, double> want;  // PTR_LocalCashBal by sequence
    };
    const Case cases[] = {
        {"an earlier row of another symbol gives its own balance",
         2,
         {{1, 50}, {2, 30}, {3, 1030}, {4, 1030}, {5, 1130}, {6, 77}, {7, 77}, {8, 77}}},
        {"an earlier row of the currency itself gives its share balance",
         4,
         {{1, 50}, {2, 0}, {3, 0}, {4, 2000}, {5, 2100}, {6, 77}, {7, 77}, {8, 77}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        AddForn({1, 1, "SAPX", "DV+", 0, 50, kBit16, "EUR", 0, 50});
        AddForn({2, 4, "(CASH)", "WDF", 0, -20, 0, "EUR"});
        AddForn({3, 4, "EUR", "BUY", 1000, -900, kBit15, "EUR", 2000});
        AddForn({4, 5, "CFDE", "BUY", 10, -500, kCfd | kBit16, "EUR"});
        // Closing a contract adds the local amount less the aux amount turned into local currency
        // by its rate: 600 - 550 / 1.1 = 100.
        AddForn({5, 6, "CFDE", "SLL", -10, 600, kCfd | kBit16, "EUR", 0, 0, 550, 1.1});
        // The 77 marks rows that must not be rewritten; here it is a dividend on a contract.
        AddForn({6, 7, "CFDE", "DV+", 0, 5, kCfd | kBit16, "EUR", 0, 77});
        AddForn({7, 8, "SAPX", "DV+", 0, 5, kBit16, "GBP", 0, 77});   // another currency
        AddForn({8, 0, "SAPX", "DV+", 0, 5, kBit16, "EUR", 0, 77});   // beyond 100 days from today
        Row(c.from)->RecalcPTRLocCashBalance();
        const auto stored = Balances();
        for (const auto& [seq, want] : c.want)
            EXPECT_EQ(stored.at(seq).local, Currency::FromDouble(want)) << "balance of " << seq;
    }
}

// The rows are inserted out of order so that the results prove sorting by date and then by
// sequence. Row 9 has the highest number on 3 May, and row 6 is the latest before 5 May, so either
// would be picked if WCF or MMO rows were let in.
TEST_P(PTRbalDb, BalanceSelectionsLeaveOutMemoAndWashRows) {
    Add({.seq = 5, .day = 1});
    Add({.seq = 2, .day = 3});
    Add({.seq = 4, .day = 3, .tac = "SLL"});
    Add({.seq = 9, .day = 3, .tac = "WCF"});
    Add({.seq = 6, .day = 4, .tac = "MMO"});
    Add({.seq = 7, .day = 3, .symbol = "BOLT"});
    Add({.seq = 8, .day = 9});
    Add({.seq = 10, .day = 9, .tac = "MMO"});
    // This row only supplies an object to call; the account, symbol and date are passed as
    // arguments.
    auto rec = Row(5);
    struct Case {
        const char* name;
        const char* symbol;
        std::int64_t except;
        // False asks for the single last row strictly before the day, true for all rows from the
        // day on, that day included.
        bool follow;
        // Zero is passed on as a zero date, which puts no lower limit on the rows.
        int day;
        std::vector<std::int64_t> want;
    };
    const Case cases[] = {
        {"the last row of the latest earlier day", "ACME", -1, false, 5, {4}},
        {"the excepted row is passed over", "ACME", 4, false, 5, {2}},
        {"cash means any symbol", "(CASH)", -1, false, 5, {7}},
        {"nothing earlier gives an empty set", "ACME", -1, false, 1, {}},
        {"the rows from the day on", "ACME", 2, true, 3, {4, 8}},
        {"any symbol from the first day", "*", -1, true, 0, {5, 2, 4, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = rec->GetPTRbalanceRecs("A-1", c.symbol, c.except, "PTR_Sequence, PTR_Symbol", 0, c.follow,
                                          c.day ? May(c.day) : 0);
        // Seqs() returns an empty list for a null record too, so this check is what tells an empty
        // set from no result.
        ASSERT_TRUE(got);
        EXPECT_EQ(Seqs(got.get()), c.want);
    }
    // An empty account number gives a null pointer and a log entry, unlike a search that finds
    // nothing, which gives an empty set.
    EXPECT_EQ(rec->GetPTRbalanceRecs("", "ACME", -1, "*", 0, true, May(1)), nullptr);
    EXPECT_TRUE(Logged("GetPTRbalanceRecs Result=Nil"));
}

// Interest is balance times rate times days over 365. From 20 April to 20 May is 30 days, so
// 10,000 at 7.3 % costs 60 and at 3.65 % earns 30; from 10 May it is 10 days and 20. A short value
// of 3,650 at 20 % costs another 60, which turns 30 into -30.
TEST_P(PTRbalDb, InterestOnTheBalanceSinceThePreviousInterestRow) {
    struct Case {
        const char* name;
        const char* tac;
        const char* symbol;
        // With a single earlier row the balance is constant over the period, so the average equals
        // this value.
        double priorBalance;  // of the row on 20 April; none when 0
        double credit, debit;
        TDateTime defStart;
        bool debitOnly;
        double amount;  // NaN: the row is left as it was
        const char* descrip;
        double shortRate;
        double shortValue;  // of the account's short positions valued on 20 April
    };
    // NaN marks the cases without a result, since 0 is a real expected amount in the debit-only
    // case. It never equals itself, so it has to be found with isnan.
    const double untouched = std::nan("");
    const Case cases[] = {
        {"an average debit of 10,000 over 30 days at 7.3 %", "IOB", "(CASH)", -10000, 2, 7.3, 0, false, -60,
         ">>04/20-05/20 -Debit Cash= $10,000.00 @7.3%", 0, 0},
        {"a credit balance earns the credit rate", "IOB", "(CASH)", 10000, 3.65, 7.3, 0, false, 30,
         ">>04/20-05/20 Credit Cash= $10,000.00 @3.65%", 0, 0},
        {"debit only drops the credit interest", "IOB", "(CASH)", 10000, 3.65, 7.3, 0, true, 0, ">>04/20-05/20", 0, 0},
        {"a start date given counts from it", "IOB", "(CASH)", -10000, 2, 7.3, May(10), false, -20,
         ">>05/10-05/20 -Debit Cash= $10,000.00 @7.3%", 0, 0},
        {"a holding's interest is its quantity too", "IRI", "MMF", 10000, 3.65, 0, 0, false, 30,
         ">>04/20-05/20 Credit Cash= $10,000.00 @3.65%", 0, 0},
        {"short positions pay the short rate on their average value", "IOB", "(CASH)", 10000, 3.65, 7.3, 0, false,
         30 - 60, ">>04/20-05/20 Credit Cash= $10,000.00 @3.65% -Short Bal= $3,650.00", 20, 3650},
        {"no earlier interest row gives no days", "IOB", "(CASH)", 0, 2, 7.3, 0, false, untouched, "", 0, 0},
        {"only interest rows are computed", "DPF", "(CASH)", -10000, 2, 7.3, 0, false, untouched, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        db.Execute("DELETE FROM Portfolio_Valuations");
        db.Execute("DELETE FROM Portfolio_Positions");
        // Earlier cases log similar lines, which would otherwise satisfy the checks of this one.
        log.clear();
        // The average short value needs a valuation row and a position on the same date; the
        // position and its value are both negative.
        if (c.shortValue != 0) {
            const Variant valued = Variant::FromDate(EncodeDate(2024, 4, 20));
            Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", valued}, {"PVL_Perturbed", false}});
            Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", valued}, {"PPO_Symbol", "SYMA"},
                        {"PPO_Position", -10.0}, {"PPO_Value", Currency::FromDouble(-c.shortValue)}});
        }
        // Interest on a holding is worked out from its share balance, so the earlier balance goes
        // to that column and the cash column stays 0.
        const bool shares = std::string(c.symbol) != "(CASH)";
        if (c.priorBalance != 0)
            Insert(12, {{"PTR_Sequence", 1}, {"PTR_ClientAccountNumber", "A-1"},
                        {"PTR_Date", Variant::FromDate(EncodeDate(2024, 4, 20))}, {"PTR_Symbol", c.symbol},
                        {"PTR_TAC", c.tac}, {"PTR_CashBalance", Currency::FromDouble(shares ? 0 : c.priorBalance)},
                        {"PTR_ShareBalance", shares ? c.priorBalance : 0.0}});
        // The 7 and the description "as entered" are markers: no case computes them, so finding
        // them again proves the fields were not touched.
        Insert(12, {{"PTR_Sequence", 2}, {"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Variant::FromDate(May(20))},
                    {"PTR_Symbol", c.symbol}, {"PTR_TAC", c.tac}, {"PTR_Amount", Currency(7)},
                    {"PTR_LocalAmt", Currency(7)}, {"PTR_Quantity", 7.0}, {"PTR_Description", "as entered"},
                    {"PTR_ProgCtrlBits", 0}, {"PTR_Perturbed", false}});
        auto rec = Row(2);
        rec->CalcIOBsincePrevIOB(c.symbol, c.credit, c.debit, c.shortRate, c.defStart, c.debitOnly, false);
        EXPECT_EQ(rec->State(), dsBrowse);
        if (std::isnan(c.amount)) {
            EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), Currency(7));
            EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(), "as entered");
            EXPECT_FALSE(rec->GetCtrlBit(24));
            EXPECT_FALSE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
            // The message about 0 days is expected only for an interest row; for the DPF row no
            // log line is checked.
            if (std::string(c.tac) == "IOB") {
                EXPECT_TRUE(Logged("A-1 0 Days"));
            }
            continue;
        }
        EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), Currency::FromDouble(c.amount));
        EXPECT_EQ(rec->TFldValue(ptrf::LocalAmt).AsCurrency(), Currency::FromDouble(c.amount));
        // For a holding the interest is also new quantity; for cash the quantity keeps its marker.
        EXPECT_DOUBLE_EQ(rec->TFldValue(ptrf::Quantity).AsDouble(), shares ? c.amount : 7.0);
        EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(), c.descrip);
        EXPECT_TRUE(rec->GetCtrlBit(24));
        EXPECT_TRUE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
        EXPECT_TRUE(Logged(std::string("A-1 ") + c.symbol + " " + c.descrip));
        // The list is ordered by sequence, so its last entry is row 2. The new description must
        // exist only in the record object at this point.
        EXPECT_EQ(Stored(12, "PTR_Description", "PTR_Sequence").back(), "as entered") << "the caller writes the row";
    }
}

}  // namespace

// Tests written with TEST_P run only once their suite is instantiated, so without this line none
// of the above would run.
QV_BOTH_BACKENDS(PTRbalDb);

}  // namespace qv::ptrbal_test
