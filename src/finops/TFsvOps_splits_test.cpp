// An account's transaction repairs on both engines: the split transactions generated from the dividend
// history, duplicate removal in a date range, and the consolidation of a trade's partial fills, each
// written whole or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv::splits_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Cols = std::vector<test::ColValue>;

// Record type numbers handed to Insert: 12 goes with the PTR_ columns of Portfolio_Transactions,
// 24 with the SDH_ columns of the dividend history. They must agree with the column prefixes used
// in Trade and Split.
constexpr int kPTR = 12, kSDH = 24;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant Money(double v) { return Variant(Currency::FromDouble(v)); }

// One stored transaction as the tests read it back.
struct Trans {
    std::string acct, symbol, tac, acctId;
    TDateTime date = 0;
    double quantity = 0, price = 0;
    bool perturbed = false;
};

// Common ground of the three fixtures below: Trade and Split write the input rows, the operation
// runs through Ops(), and Stored, Quantities and Lines read back the table and the log. Tests that
// loop over cases share one database, so they clear the tables, and the log where they count its
// lines, before each case.
class SplitsDb : public test::FinOpsDb {
protected:
    test::TaggedRecClassesScope classes_;
    test::FakeEngineScope engine_;

    // The quantity is signed, so a sale is passed as a negative number. The perturbed mark starts
    // as false, which means a true mark read back later was set by the operation under test.
    // Columns in `more` are appended after the six basic ones, so it should name none of those
    // again.
    void Trade(const char* acct, TDateTime date, const char* symbol, const char* tac, double qty, Cols more = {}) {
        Cols cols{{"PTR_ClientAccountNumber", acct}, {"PTR_Date", Variant::FromDate(date)},
                  {"PTR_Symbol", symbol},            {"PTR_TAC", tac},
                  {"PTR_Quantity", qty},             {"PTR_Perturbed", false}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(kPTR, cols);
    }
    // perShare is the number of new shares for each share held, not the ratio after the split: 1
    // doubles a holding, and 0.25 adds 25 shares to 100.
    void Split(const char* symbol, TDateTime date, double perShare) {
        Insert(kSDH, {{"SDH_Symbol", symbol},
                      {"SDH_Date", Variant::FromDate(date)},
                      {"SDH_DividendCode", "SP+"},
                      {"SDH_QuantityPerShare", perShare}});
    }
    // The stored transactions in the order they were written; tac "" for every code.
    std::vector<Trans> Stored(const std::string& tac = "") {
        // Sorting by PTR_Sequence makes positions in the result meaningful: a row inserted later
        // comes after the older ones, while an updated row keeps its place. Several tests index
        // into the result on that ground.
        Query q(&db);
        q.SetSQL(
            "SELECT PTR_ClientAccountNumber, PTR_Symbol, PTR_TAC, PTR_AcctID, PTR_Date, PTR_Quantity, PTR_TradePrc, "
            "PTR_Perturbed FROM Portfolio_Transactions ORDER BY PTR_Sequence");
        q.Open();
        std::vector<Trans> out;
        for (q.First(); !q.Eof(); q.Next()) {
            Trans t{q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(), q.Fields(3).AsString(),
                    q.Fields(4).AsDateTime(), q.Fields(5).AsFloat(), q.Fields(6).AsFloat(),
                    !q.Fields(7).IsNull() && q.Fields(7).AsBoolean()};
            if (tac.empty() || t.tac == tac) out.push_back(t);
        }
        return out;
    }
    std::vector<double> Quantities(const std::string& tac = "") {
        std::vector<double> out;
        for (const Trans& t : Stored(tac)) out.push_back(t.quantity);
        return out;
    }
    // Counts by substring over everything logged since the last clear, so a short part such as
    // "Consolidating Acct#" also counts the lines of other symbols.
    int Lines(const std::string& part) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    // Makes the database refuse a write to the transactions (event INSERT, UPDATE or DELETE) for the
    // rows meeting the condition on NEW or OLD.
    void RefuseTransactions(const std::string& event, const std::string& condition = "") {
        testdb::RefuseWrites(db, GetParam(), "sp_refuse", "Portfolio_Transactions", event, condition);
    }
    template <class F>
    void ExpectRefused(F&& run) {
        // ADD_FAILURE records the failure without leaving the function, so the caller's checks of
        // the stored rows still run. An exception not derived from Exception is not caught here
        // and fails the test by itself.
        try {
            run();
            ADD_FAILURE() << "the refused write was not reported";
        } catch (const Exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("read-only"));
        }
    }
};

// ---- AddSplitTransRecords

class SplitTransDb : public SplitsDb {
protected:
    // A start of 2 lies two days after the zero of TDateTime, so every trade in these tests falls
    // inside the dates. Tests about the start date pass their own.
    void Run(const StringList* symbols = nullptr, TDateTime start = 2) {
        Ops().AddSplitTransRecords("A1", symbols, start, test::kFinOpsToday);
    }
};

// The holding is 60 + 40 = 100 shares, and 1 new share per share gives a split row of 100. The 7
// shares bought on the split day and the 500 of B2 must not enter the sum. The second run must
// replace the row of the first: keeping it would leave three SP+ rows instead of two.
TEST_P(SplitTransDb, OneSplitTransactionForTheSharesHeldBeforeTheSplitAndARerunReplacesIt) {
    Trade("A1", Day(2024, 1, 10), "ACME", "BUY", 60);
    Trade("A1", EncodeDateTime(2024, 2, 1, 0, 0, 1, 0), "ACME", "BUY", 40);
    Trade("A1", Day(2024, 3, 1), "ACME", "BUY", 7);   // on the split day: not yet held
    Trade("B2", Day(2024, 1, 10), "ACME", "BUY", 500);  // another account's shares
    Trade("B2", Day(2024, 3, 1), "ACME", "SP+", 500);
    Split("ACME", Day(2024, 3, 1), 1);

    for (int run = 1; run <= 2; ++run) {
        Run();
        const std::vector<Trans> splits = Stored("SP+");
        ASSERT_EQ(splits.size(), 2u) << "run " << run;
        EXPECT_EQ(splits[0].acct, "B2") << "another account's split row stays";
        // B2's row was inserted during setup and so has the lower sequence; the generated row
        // comes second in both runs.
        const Trans& t = splits[1];
        EXPECT_EQ(t.acct, "A1");
        EXPECT_EQ(t.symbol, "ACME");
        EXPECT_EQ(t.date, Day(2024, 3, 1));
        EXPECT_EQ(t.quantity, 100);
        EXPECT_TRUE(t.perturbed);
        // The log is not cleared between the runs, so the count of lines equals the run number.
        EXPECT_EQ(Lines("Adding Split transactions for ACME"), run);
    }
}

// In the case with two splits, 1 March adds 100 x 1 = 100 shares, and 1 April then adds (100 +
// 100) x 0.25 = 50. The April split is inserted first on purpose, so the expected {100, 50} also
// shows that splits are worked through by date. In the case of fractions, 0.1 + 0.2 - 0.3 leaves a
// tiny remainder in binary arithmetic, which must not count as a holding.
TEST_P(SplitTransDb, SplitRowsOfTheDates) {
    struct Case {
        const char* what;
        std::vector<std::pair<TDateTime, double>> splits;  // day, new shares per share
        std::vector<double> trades;                        // quantities, a day apart from 10 January
        bool oldSplitRow;                                  // an SP+ row of 50 stands on 1 March
        std::vector<double> splitRows;
    } cases[] = {
        {"a holding sold out loses its old split row and gets none", {{Day(2024, 3, 1), 1}}, {100, -100}, true, {}},
        {"fractions that add up to nothing are no holding", {{Day(2024, 3, 1), 1}}, {0.1, 0.2, -0.3}, false, {}},
        {"0 new shares per share is no split: the old row stays", {{Day(2024, 3, 1), 0}}, {100}, true, {50}},
        {"a later split counts the shares the earlier one added", {{Day(2024, 4, 1), 0.25}, {Day(2024, 3, 1), 1}},
         {100}, false, {100, 50}},
        {"a split on the start date is outside the dates", {{Day(2024, 1, 2), 1}}, {100}, false, {}},
    };
    for (const Case& c : cases) {
        db.Execute("DELETE FROM Portfolio_Transactions");
        db.Execute("DELETE FROM SecList_DividendHistory");
        log.clear();
        TDateTime day = Day(2024, 1, 10);
        // The sign of the quantity picks the code, and each trade falls a day after the previous
        // one, so every trade comes before the splits of March and April.
        for (double qty : c.trades) Trade("A1", day++, "ACME", qty > 0 ? "BUY" : "SLL", qty);
        if (c.oldSplitRow) Trade("A1", Day(2024, 3, 1), "ACME", "SP+", 50);
        for (const auto& [splitDay, perShare] : c.splits) Split("ACME", splitDay, perShare);
        Run(nullptr, Day(2024, 1, 2));
        EXPECT_EQ(Quantities("SP+"), c.splitRows) << c.what;
        // The line is logged once per symbol with a split inside the dates, whether or not a row
        // results: the sold-out holding logs it with no row, and two splits still log it once. A
        // split on the start date logs nothing.
        EXPECT_EQ(Lines("Adding Split transactions for ACME"), c.splits[0].first > Day(2024, 1, 2) ? 1 : 0) << c.what;
    }
}

TEST_P(SplitTransDb, TheSymbolsAreTheListGivenOrThoseTradedInTheDates) {
    Trade("A1", Day(2023, 6, 1), "OLDCO", "BUY", 10);  // held, but not traded in the dates
    Trade("A1", Day(2024, 2, 1), "ACME", "BUY", 20);
    Trade("A1", Day(2024, 2, 1), "BETA", "BUY", 30);
    for (const char* symbol : {"OLDCO", "ACME", "BETA"}) Split(symbol, Day(2024, 3, 1), 1);

    StringList list;
    list.Add("BETA");
    list.Add("OLDCO");
    Run(&list, Day(2024, 1, 1));
    // The rows come in the order of the list, BETA's 30 before OLDCO's 10. OLDCO is included
    // although its only trade is older than the start date, since a given list replaces the search
    // for traded symbols.
    EXPECT_EQ(Quantities("SP+"), (std::vector<double>{30, 10}));
    EXPECT_EQ(Lines("Adding Split transactions for"), 2);
    EXPECT_EQ(Lines("Adding Split transactions for ACME"), 0);

    // The first run left OLDCO an SP+ row dated 1 March, inside the dates. It has to go so that
    // the second run starts from the trades alone, where OLDCO has none in the dates.
    db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_TAC = 'SP+'");
    Run(nullptr, Day(2024, 1, 1));
    std::vector<std::string> symbols;
    for (const Trans& t : Stored("SP+")) symbols.push_back(t.symbol);
    // Without a list the test relies on no particular order of symbols, so it sorts them before
    // comparing.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_THAT(symbols, ElementsAre("ACME", "BETA"));
}

TEST_P(SplitTransDb, ARefusedWriteLeavesEverySymbolAsItWas) {
    Trade("A1", Day(2024, 1, 10), "ACME", "BUY", 100);
    Trade("A1", Day(2024, 3, 1), "ACME", "SP+", 50);
    Trade("A1", Day(2024, 1, 10), "BETA", "BUY", 30);
    Split("ACME", Day(2024, 3, 1), 1);
    Split("BETA", Day(2024, 3, 1), 1);
    // Only inserts for BETA are refused. ACME comes first in the list, so its old row of 50 has
    // already given way to one of 100 when BETA fails; finding 50 again shows that the rollback
    // spans all symbols of the call.
    RefuseTransactions("INSERT", "NEW.PTR_Symbol = 'BETA'");

    StringList list;
    list.Add("ACME");
    list.Add("BETA");
    ExpectRefused([&] { Run(&list); });
    EXPECT_EQ(Quantities("SP+"), std::vector<double>{50}) << "ACME's rows were written before BETA failed";
}

// A valid holding and split are in place, so a call that went ahead for A1 would leave an SP+ row
// of 100. The empty table of splits shows that the account argument is refused before anything is
// written.
TEST_P(SplitTransDb, OnlyOneAccountIsRepaired) {
    Trade("A1", Day(2024, 1, 10), "ACME", "BUY", 100);
    Split("ACME", Day(2024, 3, 1), 1);
    for (const char* accts : {"*", "", "A1,B2"}) {
        EXPECT_THROW(Ops().AddSplitTransRecords(accts, nullptr, 2, test::kFinOpsToday), Exception) << accts;
        EXPECT_THROW(Ops().ConsolidateSplitTransactions(accts, 2, test::kFinOpsToday, 1), Exception) << accts;
    }
    EXPECT_THAT(Quantities("SP+"), IsEmpty());
}

// ---- SpecialDedup

class DedupDb : public SplitsDb {
protected:
    // The amount stays at -1005 whatever the commission, so two buys of the same day and symbol
    // with different commissions differ in that one column. ExcludedColumnsAreNotCompared depends
    // on this.
    void Buy(TDateTime date, double commission, const char* symbol = "ACME") {
        Trade("A1", date, symbol, "BUY", 100,
              {{"PTR_TradePrc", 10.0}, {"PTR_Commission", Money(commission)}, {"PTR_Amount", Money(-1005)}});
    }
    void Dedup(const ByteSet& excluded, std::uint8_t rectype = 12) {
        Ops().SpecialDedup(rectype, "A1", Day(2024, 2, 1), Day(2024, 4, 30), excluded);
    }
};

// Five rows of A1 lie inside the dates: three equal ACME buys, one BETA and the one on 30 April.
// Two of the equal three are removed. The pair on 1 February is just as equal but survives,
// because the start date is exclusive and the end date inclusive.
TEST_P(DedupDb, DuplicatesOfTheDatesGoAndTheCountsAreLogged) {
    for (int i = 0; i < 3; ++i) Buy(Day(2024, 3, 4), 5);
    Buy(Day(2024, 3, 4), 5, "BETA");
    Buy(Day(2024, 4, 30), 5);  // the end date is inside
    for (int i = 0; i < 2; ++i) Buy(Day(2024, 2, 1), 5);  // the start date is outside
    Trade("B2", Day(2024, 3, 4), "ACME", "BUY", 100, {{"PTR_TradePrc", 10.0}, {"PTR_Commission", Money(5)}});

    Dedup({});
    std::vector<std::string> left;
    for (const Trans& t : Stored()) left.push_back(t.acct + " " + t.symbol + " " + FormatUserDate(t.date));
    const std::string mar4 = FormatUserDate(Day(2024, 3, 4));
    const std::string feb1 = FormatUserDate(Day(2024, 2, 1));
    EXPECT_THAT(left, ElementsAre("A1 ACME " + mar4, "A1 BETA " + mar4, "A1 ACME " + FormatUserDate(Day(2024, 4, 30)),
                                  "A1 ACME " + feb1, "A1 ACME " + feb1, "B2 ACME " + mar4));
    EXPECT_TRUE(Logged("Special Dedup..A1 From=" + feb1 + " To=" + FormatUserDate(Day(2024, 4, 30)) +
                       " Total Recs=5"));
    EXPECT_TRUE(Logged("2 Records removed from A1"));
    EXPECT_EQ(engine_.Script.Named("PerturbNextPPOforSymbol").size(), 2u) << "each removed row's positions";
}

// The excluded set holds column numbers of the transaction record. The two rows differ only in
// commission, 5 against 7, so excluding 14 makes them duplicates, while excluding 10 and 15 leaves
// the difference in view.
TEST_P(DedupDb, ExcludedColumnsAreNotCompared) {
    struct Case {
        const char* what;
        ByteSet excluded;
        std::size_t left;
    } cases[] = {
        {"a different commission keeps both", {}, 2},
        {"commission excluded: one goes", {14}, 1},
        {"other columns excluded: both stay", {10, 15}, 2},
    };
    for (const Case& c : cases) {
        db.Execute("DELETE FROM Portfolio_Transactions");
        log.clear();
        Buy(Day(2024, 3, 4), 5);
        Buy(Day(2024, 3, 4), 7);
        Dedup(c.excluded);
        EXPECT_EQ(Stored().size(), c.left) << c.what;
        EXPECT_TRUE(Logged(std::to_string(2 - c.left) + " Records removed from A1")) << c.what;
    }
}

TEST_P(DedupDb, OnlyTransactionsAreHandled) {
    Buy(Day(2024, 3, 4), 5);
    Buy(Day(2024, 3, 4), 5);
    Dedup({}, 13);
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_THAT(log, IsEmpty());
}

TEST_P(DedupDb, ARefusedDeleteLeavesTheRowsAndTheirMarksAsTheyWere) {
    Buy(Day(2024, 3, 4), 5);
    Buy(Day(2024, 3, 4), 5);
    RefuseTransactions("DELETE");
    ExpectRefused([&] { Dedup({}); });
    const std::vector<Trans> rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    // Checking the marks as well as the row count shows that marking and deleting are undone
    // together; a mark that stayed behind would claim a change that never happened.
    EXPECT_FALSE(rows[0].perturbed || rows[1].perturbed);
}

// ---- ConsolidateSplitTransactions

class ConsolidateDb : public SplitsDb {
protected:
    // One bought share at the price.
    void Fill(double price) { Trade("A1", Day(2024, 3, 4), "ACME", "BUY", 1, {{"PTR_TradePrc", price}}); }
    void Run(double percent) { Ops().ConsolidateSplitTransactions("A1", Day(2024, 3, 1), Day(2024, 3, 31), percent); }
};

// Buys and sales run through the same figures because the signs of the cash columns differ: the
// first fill has a gross of 1000, which gives a local amount of -1008 for the buyer and 996 for
// the seller. The three prices lie within 0.5 % of the first, 10.00, so all of them join.
TEST_P(ConsolidateDb, FillsOfOneTradeCollapseIntoOneRowWithSumsAndANetPrice) {
    struct Case {
        const char* tac;
        double sign;  // of the quantity; the money columns follow the code's cash direction
    } cases[] = {{"BUY", 1}, {"SLL", -1}};
    for (const Case& c : cases) {
        db.Execute("DELETE FROM Portfolio_Transactions");
        log.clear();
        const double qty[] = {100, 50, 25}, price[] = {10.00, 10.02, 9.99};
        for (int i = 0; i < 3; ++i) {
            const double gross = qty[i] * price[i];
            // commission 5, fees 1, accrued 2 a fill: a buyer pays them, a seller pays the charges and
            // receives the accrued interest
            const double local = c.sign > 0 ? -(gross + 5 + 1 + 2) : gross - 5 - 1 + 2;
            Trade("A1", Day(2024, 3, 4), "ACME", c.tac, c.sign * qty[i],
                  {{"PTR_TradePrc", price[i]}, {"PTR_Commission", Money(5)}, {"PTR_TradeFees", Money(1)},
                   {"PTR_AccruedInt", Money(-c.sign * 2)}, {"PTR_LocalAmt", Money(local)},
                   {"PTR_TaxWithheld", Money(0.5 * (i + 1))}, {"PTR_Amount", Money(local - 0.5 * (i + 1))},
                   {"PTR_EstTaxes", Money(3 * (i + 1))}, {"PTR_AuxBase", Money(100 * (i + 1))}});
        }
        Trade("A1", Day(2024, 3, 4), "BETA", c.tac, c.sign * 10, {{"PTR_TradePrc", 12.3456}});  // alone
        Run(0.5);

        const std::vector<Trans> rows = Stored();
        ASSERT_EQ(rows.size(), 2u) << c.tac;
        const Trans& t = rows[0];
        EXPECT_EQ(t.quantity, c.sign * 175) << c.tac;
        // The net price is weighted by quantity: 1750.75 / 175, about 10.0043, and not the plain
        // average of the three prices.
        EXPECT_NEAR(t.price, (100 * 10.00 + 50 * 10.02 + 25 * 9.99) / 175, 1e-9) << c.tac;
        EXPECT_TRUE(t.perturbed) << c.tac;
        EXPECT_EQ(rows[1].price, 12.3456) << "a lone fill stays as it was";
        EXPECT_FALSE(rows[1].perturbed) << c.tac;

        const double gross = 100 * 10.00 + 50 * 10.02 + 25 * 9.99;
        // The charges of three fills add up to 3 x 8 = 24 for the buyer. For the seller they are 3
        // x (5 + 1 - 2) = 12, as the accrued interest comes in. The local amounts are therefore
        // -1774.75 and 1738.75.
        const double local = c.sign > 0 ? -(gross + 24) : gross - 12;
        const std::vector<double> expected = {15, 3, -c.sign * 6, local, 3, local - 3, 18, 600};
        std::vector<double> got;
        // Rounding to four places removes binary noise from the stored sums, so the vectors can be
        // compared for exact equality. Index 0 is the consolidated ACME row, which has the lowest
        // sequence.
        for (const char* column : {"PTR_Commission", "PTR_TradeFees", "PTR_AccruedInt", "PTR_LocalAmt",
                                   "PTR_TaxWithheld", "PTR_Amount", "PTR_EstTaxes", "PTR_AuxBase"})
            got.push_back(std::round(std::stod(FinOpsDb::Stored(kPTR, column, "PTR_Sequence")[0]) * 1e4) / 1e4);
        EXPECT_EQ(got, expected) << c.tac;
        EXPECT_EQ(Lines("Consolidating Acct#A1 ACME"), 1) << c.tac;
        EXPECT_EQ(Lines("Consolidating Acct#"), 1) << c.tac;
        EXPECT_TRUE(Logged("ConsolidateSplitTransactions Done for A#A1")) << c.tac;
    }
}

// Quantities double from fill to fill, so each sum tells which fills joined: 5 can only be 1 + 4,
// the first and third. Prices are measured against the first fill: 1 % of 10.00 takes 10.05 and
// 9.95 (1 + 2 + 4 = 7) and leaves 10.50 and 9.80. The sum stands where the first fill stood, hence
// {5, 2} and not {2, 5}.
TEST_P(ConsolidateDb, WhichFillsJoin) {
    // The defaults describe one ordinary buy, so a case spells out only the values that set its
    // fills apart.
    struct Row {
        double price;
        const char* acctId = "";
        const char* tac = "BUY";
        TDateTime date = Day(2024, 3, 4);
        const char* symbol = "ACME";
    };
    struct Case {
        const char* what;
        double percent;
        std::vector<Row> fills;          // quantities 1, 2, 4, 8 ... in this order
        std::vector<double> quantities;  // left, in the order written
    } cases[] = {
        {"different broker account ids stay apart", 1, {{10, "X"}, {10, "Y"}, {10, "X"}}, {5, 2}},
        {"an empty first account id takes every id", 1, {{10, ""}, {10, "X"}, {10, "Y"}}, {7}},
        {"a first account id does not take an empty one", 1, {{10, "X"}, {10, ""}}, {1, 2}},
        {"1 % either way around 10.00", 1, {{10.00}, {10.05}, {9.95}, {10.50}, {9.80}}, {7, 8, 16}},
        {"0.5 % to the cent in binary arithmetic", 0.5, {{10.00}, {10.05}, {9.95}, {10.06}}, {7, 8}},
        {"a first price of 0 takes that price only", 5, {{0}, {0.001}, {0}}, {5, 2}},
        {"another day, symbol or code is another trade", 1,
         {{10}, {10, "", "BUY", Day(2024, 3, 5)}, {10, "", "BUY", Day(2024, 3, 4), "BETA"}, {10, "", "SLL"}},
         {1, 2, 4, 8}},
        {"deliveries and dividends are never consolidated", 1, {{10, "", "DLV"}, {10, "", "DLV"}, {10, "", "DV+"},
                                                                {10, "", "DV+"}}, {1, 2, 4, 8}},
        {"fills outside the dates are left", 1,
         {{10, "", "BUY", Day(2024, 3, 31)}, {10, "", "BUY", Day(2024, 3, 31)}, {10, "", "BUY", Day(2024, 3, 1)},
          {10, "", "BUY", Day(2024, 3, 1)}, {10, "", "BUY", Day(2024, 4, 1)}, {10, "", "BUY", Day(2024, 4, 1)}},
         {3, 4, 8, 16, 32}},
    };
    for (const Case& c : cases) {
        db.Execute("DELETE FROM Portfolio_Transactions");
        double qty = 1;
        for (const Row& f : c.fills) {
            Trade("A1", f.date, f.symbol, f.tac, qty, {{"PTR_TradePrc", f.price}, {"PTR_AcctID", f.acctId}});
            qty *= 2;
        }
        Run(c.percent);
        EXPECT_EQ(Quantities(), c.quantities) << c.what;
    }
}

// Two fills of 1 would become one row of 2. The delete of the second fill is refused, so the first
// must still read 1 and carry no mark, whichever of the two writes came first.
TEST_P(ConsolidateDb, ARefusedDeleteLeavesTheFillsAsTheyWere) {
    Fill(10);
    Fill(10);
    RefuseTransactions("DELETE");
    ExpectRefused([&] { Run(1); });
    const std::vector<Trans> rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].quantity, 1) << "the summed row is not written without the deletes";
    EXPECT_FALSE(rows[0].perturbed);
}

// A TEST_P body runs only for the parameters its fixture is instantiated with, so a fixture added
// to these tests needs a line of its own here. RefuseTransactions passes that parameter on through
// GetParam().
QV_BOTH_BACKENDS(SplitTransDb);
QV_BOTH_BACKENDS(DedupDb);
QV_BOTH_BACKENDS(ConsolidateDb);

}  // namespace
}  // namespace qv::splits_test
