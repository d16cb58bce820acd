// The blotter transfer (booking, its percentage lines, the proposed accounts) and the rollback of
// transactions (the range, symbol, code and source selection, the blotter, the valuation mark, the
// frozen run, a failing write) on both engines over the valuation engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchTrnBlotter.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv::bchtrnblotter_test {
namespace {

using Texts = std::vector<std::string>;
using Cols = std::vector<test::ColValue>;
// Table numbers of the blotter, the transactions and the valuations; the column prefix in an
// insert has to match the number.
constexpr int kATB = 4, kPTR = 12, kPVL = 13;
// kD1 to kD3 lie inside the range of Rollback(), kD0 a month before it. Adding or taking off 1
// moves by a day, so kD1 - 1 is April 1, 2024.
const TDateTime kD0 = EncodeDate(2024, 3, 1), kD1 = EncodeDate(2024, 4, 2), kD2 = EncodeDate(2024, 4, 10),
                kD3 = EncodeDate(2024, 4, 20);

StringList List(const Texts& items) {
    StringList l;
    for (const std::string& s : items) l.Add(s);
    return l;
}

// Accounts 1001 and 1002 of client C-1; ACME and BOLT in dollars.
class TrnBlotterDb : public test::BatchEngineDb {
protected:
    void SetUp() override {
        BatchEngineDb::SetUp();
        // A skip or fatal failure in the base set-up returns from that function alone, so it has
        // to be asked for here; otherwise the inserts would run without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Insert(3, test::AccountRow("1001"));
        Insert(3, test::AccountRow("1002"));
        Insert(19, test::SecurityRow("ACME"));
        Insert(19, test::SecurityRow("BOLT"));
    }
    // A transaction of acct, told apart by its description.
    void Trans(const char* label, const char* acct, TDateTime day, const char* tac, const char* symbol,
               const Cols& more = {}) {
        // Trades start from quantity 10 and amount -100; the columns in more are merged in after
        // the label, which lets a case set its own quantity, source or frozen flag.
        Insert(kPTR, test::TradeRow(acct, day, tac, symbol, 10, -100, test::With({{"PTR_Description", label}}, more)));
    }
    // The account number doubles as the description, so Moved() names the accounts whose rows are
    // still in the blotter.
    void Blot(const char* acct, const char* symbol, TDateTime day) {
        Insert(kATB, {{"ATB_ClientAccountNumber", acct},
                      {"ATB_ExecDate", Variant::FromDate(day)},
                      {"ATB_TAC", "BUY"},
                      {"ATB_Symbol", symbol},
                      {"ATB_Quantity", 10.0},
                      {"ATB_Price", 10.0},
                      {"ATB_Amount", Currency::FromDouble(-100)},
                      {"ATB_Description", acct}});
    }
    // Ordered by sequence, not by date; the frozen-run test depends on that, as it inserts its
    // rows out of date order.
    Texts Left() { return Stored(kPTR, "PTR_Description", "PTR_Sequence"); }
    Texts Moved() { return Stored(kATB, "ATB_Description", "ATB_Sequence"); }
    Texts Lines(const std::string& needle) const {
        Texts found;
        for (const std::string& l : lines)
            if (l.find(needle) != std::string::npos) found.push_back(l);
        return found;
    }
    // A rollback of kD1 to kD3 (the rows after kD1 - 1).
    std::unique_ptr<TRollbackTransactions> Rollback() {
        auto op = std::make_unique<TRollbackTransactions>(Args());
        // The filters keep their defaults, which let each row of the range through; a case then
        // narrows what it needs.
        op->StartDate = kD1 - 1;
        op->EndDate = kD3;
        return op;
    }
    void Run(TBatchOps& op, const Texts& accounts) { RunFor(op, accounts); }
};

// ---- blotter transfer

TEST_P(TrnBlotterDb, BooksTheListedAccountsWithAPercentageAfterTheFirstAndTheEleventh) {
    Blot("1001", "ACME", kD1);
    Blot("1002", "BOLT", kD2);
    Blot("1011", "ACME", kD1);  // not listed
    TTransTrnBlotter op(Args());
    // A blank entry would read as every account's blotter.
    Run(op, {"1001", " ", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009", "1010"});
    // The count includes the blank entry, as eleven names were handed over.
    EXPECT_EQ(lines.front(), "BatchBlotterTransfer  Accts=11");
    // With eleven entries the first gives 100 / 11 = 9 percent in whole numbers and the eleventh
    // gives 100; the ones between log nothing.
    EXPECT_EQ(Lines("PercentDone"), (Texts{"PercentDone 9%", "PercentDone 100%"}));
    EXPECT_EQ(lines.back(), "PercentDone 100%");  // the eleventh account's, no closing one
    EXPECT_TRUE(Said("Entry 2 of the account list names no account and was skipped."));
    EXPECT_EQ(Stored(kPTR, "PTR_ClientAccountNumber", "PTR_Sequence"), (Texts{"1001", "1002"}));
    EXPECT_EQ(Moved(), Texts{"1011"});
}

// The blotter holds 1001 three times, which must give one proposal, and three spellings of a blank
// account, which must give none. 1003 has a row as well but stands in the list already, so it is
// not added again. O'Neil shows the apostrophe doubled inside the quotes.
TEST_P(TrnBlotterDb, ProposesEachAccountWithBlotterRowsOnceAsAQuotedLiteral) {
    for (const char* acct : {"1001", "1002", "1001", "", "\" \"", "\"\"", "O'Neil", "1001", "1003"})
        Blot(acct, "ACME", kD1);
    TTransTrnBlotter op(Args());
    StringList proposed = List({"'1003'"});  // already listed
    op.GetPreselectedAccountsList(proposed);
    EXPECT_EQ(proposed[0], "'1003'");
    // Sorting first makes the comparison one of content, with no demand on the order in which the
    // accounts are added.
    proposed.Sort();
    EXPECT_EQ(proposed.CommaText(), List({"'1001'", "'1002'", "'1003'", "'O''Neil'"}).CommaText());
}

// ---- rollback

TEST_P(TrnBlotterDb, TheParameterCheck) {
    using Set = std::function<void(TRollbackTransactions&)>;
    // The start is part of the expectation because ValidInputData can change StartDate.
    struct Case {
        const char* what;
        Set set;
        std::string message;  // empty: passes
        TDateTime start;      // after the check
    };
    const std::string dates = "Valid start and end dates must be specified.";
    // For a one-day request the check moves the start back a day, since the start day itself is
    // not taken: April 10 to April 10 becomes April 9 to April 10. Day 1 moved back gives 0, which
    // counts as no date and fails. An unknown code fails as the list to take but passes as the
    // list to leave out, as there is then nothing to leave out.
    const Case cases[] = {
        {"a one-day range starts a day earlier", [](auto& op) { op.StartDate = op.EndDate = kD2; }, "", kD2 - 1},
        {"a range", [](auto& op) { op.EndDate = kD2; }, "", kD1 - 1},
        {"no start", [](auto& op) { op.StartDate = 0; }, dates, 0},
        {"day 1 as the one day", [](auto& op) { op.StartDate = op.EndDate = 1; }, dates, 0},
        {"the start after the end", [](auto& op) { op.EndDate = kD1 - 2; }, dates, kD1 - 1},
        {"no known code to take", [](auto& op) { op.TacCodes = "XYZ"; }, "No known transaction code in TacCodes.",
         kD1 - 1},
        {"no known code to leave", [](auto& op) {
             op.TacCodes = "XYZ";
             op.TacsInExclude = TIncludeExcludeAction::ieExclude;
         }, "", kD1 - 1},
        {"known codes run together", [](auto& op) { op.TacCodes = "BUYSLL"; }, "", kD1 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = Rollback();
        c.set(*op);
        lines.clear();
        // The text starts non-empty so that a check that passes is seen to clear it.
        std::string error = "left over";
        EXPECT_EQ(op->ValidInputData(error), c.message.empty());
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(lines, c.message.empty() ? Texts{} : Texts{c.message});
        EXPECT_EQ(op->StartDate, c.start);
    }
}

TEST_P(TrnBlotterDb, TakesTheRowsOfTheRangeSymbolsCodesAndSources) {
    using Set = std::function<void(TRollbackTransactions&)>;
    using IE = TIncludeExcludeAction;
    struct Case {
        const char* what;
        Set set;
        Texts moved;
    };
    // The codes used here have three characters, so BUYSLL reads as BUY and SLL. A list with no
    // known code takes nothing, whereas an empty list, as in the first case, sets no filter.
    // Symbols start out as a list to leave out, which is why the case with blanks around ACME sets
    // no direction. The dep row has neither symbol nor source, so leaving out B.CSV still moves
    // it.
    const Case cases[] = {
        {"everything in the range", [](auto&) {}, {"buy", "sell", "div", "dep"}},
        {"every code but DV+", [](auto& op) {
             op.TacCodes = "DV+";
             op.TacsInExclude = IE::ieExclude;
         }, {"buy", "sell", "dep"}},
        {"two codes without a separator", [](auto& op) { op.TacCodes = "BUYSLL"; }, {"buy", "sell"}},
        {"no known code takes nothing", [](auto& op) { op.TacCodes = "XYZ"; }, {}},
        {"a listed symbol", [](auto& op) { op.Symbols = "ACME"; op.SymbsIncludeExclude = IE::ieInclude; },
         {"buy", "sell"}},
        {"every symbol but one", [](auto& op) { op.Symbols = " ACME "; }, {"div", "dep"}},
        {"an empty symbol as a blank", [](auto& op) { op.Symbols = "\" \""; op.SymbsIncludeExclude = IE::ieInclude; },
         {"dep"}},
        // the sell row of ACME stays: its source is not listed
        {"a listed symbol of listed sources", [](auto& op) {
             op.Symbols = "ACME";
             op.SymbsIncludeExclude = IE::ieInclude;
             op.SourceFile = "a.csv,c.csv";
         }, {"buy"}},
        {"every source but one, case ignored", [](auto& op) {
             op.SourceFile = "B.CSV";
             op.SourceFileInExclude = IE::ieExclude;
         }, {"buy", "div", "dep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Clear(kATB);
        Trans("before", "1001", kD1 - 1, "BUY", "ACME");  // the start day itself stays
        Trans("buy", "1001", kD1, "BUY", "ACME", {{"PTR_ImportSource", "a.csv"}});
        Trans("sell", "1001", kD2, "SLL", "ACME", {{"PTR_ImportSource", "b.csv"}});
        Trans("div", "1001", kD2, "DV+", "BOLT", {{"PTR_ImportSource", "a.csv"}});
        Trans("dep", "1001", kD3, "DPF", "");
        Trans("after", "1001", kD3 + 1, "BUY", "ACME");
        Trans("other", "1002", kD2, "BUY", "ACME");
        auto op = Rollback();
        c.set(*op);
        Run(*op, {"1001"});
        EXPECT_EQ(Moved(), c.moved);
        // What stays is worked out as the seeded rows without the moved ones, so a row that is
        // lost or stored twice fails the comparison.
        Texts left{"before", "buy", "sell", "div", "dep", "after", "other"};
        std::erase_if(left, [&](const std::string& r) { return std::ranges::find(c.moved, r) != c.moved.end(); });
        EXPECT_EQ(Left(), left);
        // Only the rows that left are counted.
        EXPECT_TRUE(Said("Rolled Back " + std::to_string(c.moved.size()) + " Transactions in Acct#1001  100%"));
    }
}

// Both settings take the same rows out of the transactions; the flag decides whether they turn up
// in the blotter or are gone.
TEST_P(TrnBlotterDb, MovesOrDeletesTheAccountsRowsAndSkipsABlankEntry) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move);
        Clear(kPTR);
        Clear(kATB);
        Trans("a", "1001", kD1, "BUY", "ACME");
        Trans("b", "1001", kD2, "BUY", "BOLT");
        // The quantity of -5 shows that the sign reaches the blotter unchanged.
        Trans("c", "1001", kD3, "SLL", "ACME", {{"PTR_Quantity", -5.0}});
        Trans("other", "1002", kD2, "BUY", "ACME");
        auto op = Rollback();
        op->MoveTransactionsToTrnsBlotter = move;
        // The blank comes first, so skipping it must not end the run for the account behind it.
        Run(*op, {"", "1001"});
        EXPECT_EQ(Left(), Texts{"other"});
        EXPECT_EQ(Moved(), move ? (Texts{"a", "b", "c"}) : Texts{});
        if (move) {
            EXPECT_EQ(Stored(kATB, "ATB_Quantity", "ATB_Sequence"), (Texts{"10", "10", "-5"}));
            EXPECT_EQ(Stored(kATB, "ATB_ExecDate", "ATB_Sequence"),
                      (Texts{"04/02/2024", "04/10/2024", "04/20/2024"}));
        }
        EXPECT_EQ(Lines("Rolled Back"), Texts{"Rolled Back 3 Transactions in Acct#1001  100%"});
        EXPECT_EQ(Lines("to Transaction Blotter"), move ? Texts{"to Transaction Blotter"} : Texts{});
        EXPECT_EQ(lines.front(), "..BatchTrnRollback..");
        EXPECT_TRUE(Said("Entry 1 of the account list names no account and was skipped."));
        EXPECT_EQ(Texts(lines.end() - 2, lines.end()), (Texts{"PercentDone 100%", "..BatchTrnRollback..Done"}));
    }
}

// The first valuation from the day of the earliest row fetched (taken or not) on is marked; with
// nothing taken none.
TEST_P(TrnBlotterDb, MarksTheFirstValuationFromTheDayOfTheEarliestRowFetched) {
    using Set = std::function<void(TRollbackTransactions&)>;
    struct Case {
        const char* what;
        Set set;
        Texts perturbed;  // of the valuations on kD0, kD1, kD1 + 1, kD3 + 5
    };
    // In the second case the BOLT row of April 10 is the one taken, yet the valuation of April 2
    // is marked, because the ACME row of that day was fetched as well. In the third case both rows
    // are fetched and neither is taken, so no mark is set.
    const Case cases[] = {
        {"every row", [](auto&) {}, {"False", "True", "False", "False"}},
        {"only the later row", [](auto& op) {
             op.Symbols = "BOLT";
             op.SymbsIncludeExclude = TIncludeExcludeAction::ieInclude;
         }, {"False", "True", "False", "False"}},
        {"no row: the source list keeps them", [](auto& op) { op.SourceFile = "z.csv"; },
         {"False", "False", "False", "False"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Clear(kPVL);
        Trans("a", "1001", kD1, "BUY", "ACME");
        Trans("b", "1001", kD2, "BUY", "BOLT");
        // The valuation on the first row's own day counts as the first one; those after it keep
        // their flag, as one mark per account is expected.
        for (TDateTime day : {kD0, kD1, kD1 + 1, kD3 + 5})
            Insert(kPVL, {{"PVL_ClientAccountNumber", "1001"}, {"PVL_Date", Variant::FromDate(day)},
                          {"PVL_Perturbed", false}});
        // This one lies in the range too, so a mark set without regard to the account would show
        // here.
        Insert(kPVL, {{"PVL_ClientAccountNumber", "1002"}, {"PVL_Date", Variant::FromDate(kD1 + 1)},
                      {"PVL_Perturbed", false}});
        auto op = Rollback();
        c.set(*op);
        Run(*op, {"1001"});
        Texts want = c.perturbed;
        want.push_back("False");  // the other account's
        EXPECT_EQ(Stored(kPVL, "PVL_Perturbed", "PVL_Sequence"), want);
    }
}

// Taking a frozen row out unfreezes the account's rows from its day on until the frozen run ends,
// also past the end of the range.
TEST_P(TrnBlotterDb, TakingAFrozenRowUnfreezesTheRestOfItsRun) {
    struct Case {
        const char* what;
        bool takenFrozen;
        Texts frozen;  // of the rows left, as written
    };
    // Taking the frozen row of April 2 clears the flag on same day, d2 and d2+1. The row d2+2 was
    // not frozen to begin with and ends the run, so d2+3 stays frozen; before lies ahead of the
    // taken day and other belongs to another account.
    const Case cases[] = {
        {"a frozen row taken", true, {"True", "False", "False", "False", "False", "True", "True"}},
        {"no frozen row taken", false, {"True", "True", "True", "True", "False", "True", "True"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Trans("before", "1001", kD1 - 3, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        Trans("taken", "1001", kD1, "BUY", "ACME", {{"PTR_IsFrozen", c.takenFrozen}});
        Trans("same day", "1001", kD1, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        // out of date order, past the range's end
        Trans("d2+1", "1001", kD2 + 1, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        Trans("d2", "1001", kD2, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        Trans("d2+2", "1001", kD2 + 2, "BUY", "BOLT", {{"PTR_IsFrozen", false}});
        Trans("d2+3", "1001", kD2 + 3, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        Trans("other", "1002", kD2, "BUY", "BOLT", {{"PTR_IsFrozen", true}});
        auto op = Rollback();
        // The range now ends on April 3, so the rows from d2 on lie outside it and are reached by
        // following the frozen run.
        op->EndDate = kD1 + 1;
        op->Symbols = "ACME";
        op->SymbsIncludeExclude = TIncludeExcludeAction::ieInclude;
        Run(*op, {"1001"});
        EXPECT_EQ(Left(), (Texts{"before", "same day", "d2+1", "d2", "d2+2", "d2+3", "other"}));
        EXPECT_EQ(Stored(kPTR, "PTR_IsFrozen", "PTR_Sequence"), c.frozen);
        EXPECT_EQ(Said("Freezing old records..."), c.takenFrozen);
    }
}

// The rows leave the table, reach the blotter and mark the valuation together.
TEST_P(TrnBlotterDb, AFailingDeleteLeavesTheAccountAsItWas) {
    Trans("a", "1001", kD1, "BUY", "ACME");
    Trans("b", "1001", kD2, "BUY", "BOLT");
    Insert(kPVL, {{"PVL_ClientAccountNumber", "1001"}, {"PVL_Date", Variant::FromDate(kD3)}, {"PVL_Perturbed", false}});
    // The refusal is set up in the database under a name of its own, and the same name lifts it
    // again below, before the second run.
    testdb::RefuseWrites(db, GetParam(), "qv_test_no_ptr_delete", "Portfolio_Transactions", "DELETE");
    auto op = Rollback();
    EXPECT_THROW(Run(*op, {"1001"}), Exception);
    testdb::AllowWrites(db, GetParam(), "qv_test_no_ptr_delete", "Portfolio_Transactions");
    EXPECT_EQ(Left(), (Texts{"a", "b"}));
    EXPECT_EQ(Moved(), Texts{});
    EXPECT_EQ(Stored(kPVL, "PVL_Perturbed", "PVL_Sequence"), Texts{"False"});
    // The same object runs a second time and now succeeds, so the failed run left nothing in it
    // that blocks a retry.
    Run(*op, {"1001"});
    EXPECT_EQ(Moved(), (Texts{"a", "b"}));
}

TEST_P(TrnBlotterDb, DefaultsAndPublishedTexts) {
    TTransTrnBlotter blotter(Args());
    EXPECT_TRUE(blotter.CheckSkipDupTrns);
    EXPECT_EQ(blotter.PublishedText("CheckSkipDupTrnsStr"), "True");

    TRollbackTransactions op(Args());
    EXPECT_EQ(op.StartDate, test::kFinOpsToday);  // the clock's time of day dropped
    EXPECT_EQ(op.EndDate, test::kFinOpsToday);
    EXPECT_EQ(op.SymbsIncludeExclude, TIncludeExcludeAction::ieExclude);
    op.Symbols = "ACME,BOLT";
    op.TacCodes = "BUY SLL";
    op.SourceFile = "a.csv";
    op.SourceFileInExclude = TIncludeExcludeAction::ieExclude;
    Texts names, texts;
    test::OwnPublished(op, names, texts);
    EXPECT_EQ(names, (Texts{"StartDateStr", "EndDateStr", "ASymbols", "SymbsIncludeExcludeStr", "ATacCodes",
                            "TacsInExcludeStr", "MoveTransactionsToTrnsBlotterStr", "SourceFileInExcludeStr",
                            "ASourceFile"}));
    // Dates are published as day serials, 45432 being May 20, 2024, the day of kFinOpsToday. The
    // include and exclude settings are published as ordinals, 0 to include and 1 to exclude:
    // symbols show their default 1, codes their default 0 and sources the 1 set above.
    EXPECT_EQ(texts, (Texts{"45432", "45432", "ACME,BOLT", "1", "BUY SLL", "0", "True", "1", "a.csv"}));
}

// Runs the tests above once per database engine; GetParam() gives the engine at hand.
QV_BOTH_BACKENDS(TrnBlotterDb);

}  // namespace
}  // namespace qv::bchtrnblotter_test
