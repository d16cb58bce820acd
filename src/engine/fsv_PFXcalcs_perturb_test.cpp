// The marks a transaction change leaves, on both engines: the next valuation and its positions
// (inserted where missing, cash by the account's currency rules), the surviving neighbour of a deleted
// transaction, the lot closings of a changed opening with their lots, and the deletion of many rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::perturb_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kSecond = 1.0 / 86400;  // closing trades carry a second past midnight
// The propagation pass skips the tax of a row with bit 23 set, so a mark that clears this bit is
// what asks for the tax to be computed again.
constexpr int kTaxCurrent = 1 << 23;
// The gaps are 14 and 18 days, so a trade on D1 + 2 has D2 as its next valuation, and one on D2 +
// 1 has D3.
const TDateTime kD1 = EncodeDate(2024, 3, 1), kD2 = EncodeDate(2024, 3, 15), kD3 = EncodeDate(2024, 4, 2);

// What a test sees of a transaction after the marks.
struct TrState {
    bool perturbed = false;
    int lot = 0;
    bool taxCurrent = false;
    // Comparing all three fields at once makes a lot or tax bit that changed unexpectedly fail a
    // test, even where the mark itself is right.
    bool operator==(const TrState&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails, so it
// must stay in the namespace of TrState.
void PrintTo(const TrState& s, std::ostream* os) {
    *os << (s.perturbed ? "perturbed" : "clean") << " lot " << s.lot << (s.taxCurrent ? " tax current" : "");
}

// Account A-1 in dollars; ACME in dollars, EURCO in euros; valuations on D1, D2 and D3 without positions.
class PerturbMarksDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so without this check
        // the inserts below would still run on a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account("A-1", false);
        Insert(rt::SLF, test::SecurityRow("ACME"));
        Insert(rt::SLF, {{"SLF_Symbol", "EURCO"}, {"SLF_Currency", "EUR"}});
        // No position rows go with the valuations, so a position that a test finds was put there
        // by the test itself or by the engine.
        for (TDateTime d : {kD1, kD2, kD3}) Valuation(d);
    }

    void Account(const char* acct, bool foreignCash) {
        // The old row goes first, so a test can call this again for the same account with the
        // other cash rule.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt::ADT)) +
                   " WHERE ADT_ClientAccountNumber = '" + acct + "'");
        Insert(rt::ADT, test::AccountRow(acct, {{"ADT_ForeignCashAcctg", foreignCash}}));
        // The row was replaced by plain SQL, which the engine does not see; without the reset a
        // later case could run on the cash rule of the one before.
        Engine().ResetRelevantADTrec(acct);
    }
    void Valuation(TDateTime day) {
        Insert(rt::PVL, {{"PVL_ClientAccountNumber", "A-1"},
                         {"PVL_Date", Variant::FromDate(day)},
                         {"PVL_ProgCtrlBits", 0},
                         {"PVL_Perturbed", false}});
    }
    // The control bits start at 0, so a row begins unmarked; acctId tells apart rows that share
    // day and symbol.
    void Position(TDateTime day, const char* symbol, int rtype, const char* acctId = "") {
        Insert(rt::PPO, {{"PPO_ClientAccountNumber", "A-1"},
                         {"PPO_Date", Variant::FromDate(day)},
                         {"PPO_Symbol", symbol},
                         {"PPO_RType", rtype},
                         {"PPO_AcctID", acctId},
                         {"PPO_Position", 1.0},
                         {"PPO_ProgCtrlBits", 0}});
    }
    // The new row's sequence number.
    std::int64_t Trade(TDateTime date, const char* tac, const char* symbol, int lot = 0, bool perturbed = false,
                       const char* acct = "A-1") {
        // Each row starts with its tax current, so a cleared bit later proves that the change
        // reached the row.
        Insert(rt::PTR, {{"PTR_ClientAccountNumber", acct},
                         {"PTR_Date", Variant::FromDate(date)},
                         {"PTR_TAC", tac},
                         {"PTR_Symbol", symbol},
                         {"PTR_AcctID", ""},
                         {"PTR_Lot", lot},
                         {"PTR_Quantity", 10.0},
                         {"PTR_ProgCtrlBits", kTaxCurrent},
                         {"PTR_Perturbed", perturbed}});
        // The new row is taken to be the one with the highest sequence number, so this must run
        // right after the insert, with no other insert between.
        return std::stoll(Stored(rt::PTR, "MAX(PTR_Sequence)", "1").front());
    }
    // Each call reads the stored row afresh, so State sees what the engine saved and not what a
    // change record holds in memory.
    std::unique_ptr<TADOrec> Row(std::int64_t seq) { return Ops().GetADOrecWithSeqNum(rt::PTR, seq, "*"); }

    // The change described as the callers describe it, the row still stored.
    void Deleted(std::int64_t seq) {
        auto old = Row(seq);
        // A deletion has only an old side and an insertion only a new one. The change gets plain
        // pointers, so the row read above must outlive it.
        TXDSrec change(&Ops(), rt::PTR, old.get(), nullptr, ukDelete, nullptr, nullptr);
        Engine().PerturbDownstreamPFrecs(change);
    }
    void Inserted(std::int64_t seq) {
        auto now = Row(seq);
        TXDSrec change(&Ops(), rt::PTR, nullptr, now.get(), ukInsert, nullptr, nullptr);
        Engine().PerturbDownstreamPFrecs(change);
    }
    // The edit is posted in the new version only, as an edit under way is.
    void Modified(std::int64_t seq, int fld, const Variant& value) {
        auto old = Row(seq);
        auto now = Row(seq);
        // The new value is never saved here, so a second Modified on the same row starts again
        // from the row as first stored, not from the previous edit.
        now->SeTFld(fld, value);
        TXDSrec change(&Ops(), rt::PTR, old.get(), now.get(), ukModify, nullptr, nullptr);
        Engine().PerturbDownstreamPFrecs(change);
    }

    TrState State(std::int64_t seq) {
        auto r = Row(seq);
        return {r->TFldValue(ptrf::Perturbed).AsBoolean(), r->TFldValue(ptrf::Lot).AsInteger(),
                (r->TFldValue(ptrf::ProgCtrlBits).AsInteger() & kTaxCurrent) != 0};
    }
    std::set<std::int64_t> PerturbedTrades() {
        std::set<std::int64_t> out;
        // Only account A-1 is asked, so a mark on a trade of another account does not show here.
        for (const std::string& s : Column(*Ops().GetPerturbedPTRrecs("A-1", "PTR_Sequence", -1), ptrf::Sequence))
            out.insert(std::stoll(s));
        return out;
    }
    std::vector<TDateTime> PerturbedValuations() {
        auto rows = Ops().GetPerturbedPVLrecs("A-1", "PVL_Sequence,PVL_Date", false);
        std::vector<TDateTime> out;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) out.push_back(rows->TFldValue(pvlf::Date).AsDate());
        // The order of the rows is not relied on; sorting lets the tests list the expected days by
        // date on both engines.
        std::sort(out.begin(), out.end());
        return out;
    }
    void ClearMarks() {
        // Positions are removed altogether, while valuations stay and only lose their mark.
        // Transactions are untouched; a test that needs them gone deletes them itself.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt::PPO)));
        // The flag is written as 0 for SQLite and as the literal false for the other engine.
        db.Execute("UPDATE " + std::string(RecTypeTableName(rt::PVL)) + " SET PVL_Perturbed = " +
                   (GetParam() == DbBackend::SQLite ? "0" : "false"));
    }
    // "symbol type" per position row of the day, "*" after a marked one; sorted.
    std::vector<std::string> Positions(TDateTime day) {
        // Control bit 30 is the mark of a position and becomes the "*" below.
        auto rows = Ops().GetPPOrecsForDateAndSymbol("A-1", "*", day, "*");
        std::vector<std::string> out;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            out.push_back(rows->TFldValue(ppof::Symbol).AsString() + " " +
                          std::to_string(rows->TFldValue(ppof::RType).AsInteger()) +
                          (rows->GetCtrlBit(30) ? "*" : ""));
        // Sorting is by character code: "(CASH)" comes before letters, and "EUR 15*" before "EURCO
        // 20*" because a blank sorts before "C". Expected lists must follow this order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(PerturbMarksDb, TheNextValuationAndItsPositions) {
    struct Case {
        const char* name;
        bool foreignCash;
        const char* symbol;
        TDateTime date;
        bool cash;
        std::vector<std::string> existing;  // rows on D2 before: "symbol type"
        std::vector<std::string> after;
    };
    // This is 4 March, after the valuation of D1 and before that of D2, so D2 is the next one.
    const TDateTime between = kD1 + 3;
    // The cash flag asks for the cash row besides the symbol's own. With it off, the cash row of
    // the second case stays unmarked, yet "FA~FEES" still marks cash because there the symbol
    // itself is the cash. An inserted cash row has type 10, or 15 when the account keeps foreign
    // cash.
    const std::vector<Case> cases = {
        {"every row of the symbol and the first cash row are marked", false, "ACME", between, true,
         {"ACME 20", "ACME 20", "(CASH) 10"}, {"(CASH) 10*", "ACME 20*", "ACME 20*"}},
        {"the valuation of the date itself counts", false, "ACME", kD2, false, {"ACME 20", "(CASH) 10"},
         {"(CASH) 10", "ACME 20*"}},
        {"a missing security row is inserted, the base cash is not", false, "ACME", between, true, {},
         {"ACME 20*"}},
        {"an empty symbol is the cash", false, "", between, true, {}, {"(CASH) 10*"}},
        {"a fund pseudo-symbol is the cash", false, "FA~FEES", between, false, {}, {"(CASH) 10*"}},
        {"foreign cash: the security's currency is its cash", true, "EURCO", between, true, {},
         {"EUR 15*", "EURCO 20*"}},
        {"foreign cash: a security in the base currency uses (CASH)", true, "ACME", between, true, {},
         {"ACME 20*"}},
        {"foreign cash: the account's own cash", true, "", between, true, {}, {"(CASH) 15*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMarks();
        Account("A-1", c.foreignCash);
        int subAccount = 0;
        for (const std::string& e : c.existing) {
            // "ACME 20" splits at the blank into the symbol ACME and the type 20. The running
            // number gives sub-accounts X1, X2 and so on, which keeps two equal ACME rows apart.
            const auto blank = e.find(' ');
            Position(kD2, e.substr(0, blank).c_str(), std::stoi(e.substr(blank + 1)),
                     ("X" + std::to_string(++subAccount)).c_str());
        }
        Engine().PerturbNextPPOforSymbol("A-1", c.symbol, c.date, c.cash);
        // D2 alone is expected in every case, including the one dated D2 itself; a mark that ran
        // on to D3 would fail here.
        EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2));
        EXPECT_EQ(Positions(kD2), c.after);
        EXPECT_THAT(Positions(kD3), IsEmpty());
    }

    // After the last valuation nothing is marked or inserted.
    ClearMarks();
    Engine().PerturbNextPPOforSymbol("A-1", "ACME", kD3 + 1, true);
    EXPECT_THAT(PerturbedValuations(), IsEmpty());
    // ClearMarks emptied the table, so reading all of it also catches a position inserted on an
    // unexpected day.
    EXPECT_THAT(Stored(rt::PPO, "PPO_Symbol", "PPO_Symbol"), IsEmpty());
}

TEST_P(PerturbMarksDb, DeletingTheOnlyTransactionMarksNoTransaction) {
    const std::int64_t buy = Trade(kD1 + 2, "BUY", "ACME", 3);
    Deleted(buy);
    // The deleted row is still stored and would be listed if marked, so an empty set also shows
    // that it was not taken for its own neighbour.
    EXPECT_THAT(PerturbedTrades(), IsEmpty());
    EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2));
    EXPECT_THAT(Positions(kD2), ElementsAre("ACME 20*"));
    const std::string where = "A-1 ACME " + FormatUserDate(kD1 + 2);
    // The log shows that all three steps ran, although the first two found no transaction to mark.
    EXPECT_TRUE(Logged("PerturbForSymbAndTacSet ACME"));
    EXPECT_TRUE(Logged("PerturbCloseRecs " + where));
    EXPECT_TRUE(Logged("PerturbNextPPOforSymbol " + where));
}

// The deleted row is still stored, as it is while its deletion is described.
TEST_P(PerturbMarksDb, TheSurvivingNeighbourOfADeletedTransaction) {
    // This type hides the fixture's Row() inside this test; the fixture's helpers go on using
    // their own.
    struct Row {
        double day;  // from kD1
        const char* tac;
        const char* symbol;
    };
    struct Case {
        const char* name;
        Row deleted;
        std::vector<Row> others;
        int marked;  // the one of others that is marked
    };
    // In the first case the deletion is on day 5: the EURCO row of day 2 is nearer but has another
    // symbol, so the ACME row of day 1 is marked and the one of day 9 is left alone.
    const std::vector<Case> cases = {
        {"the latest before it", {5, "SP+", "ACME"},
         {{1, "SP+", "ACME"}, {2, "SP+", "EURCO"}, {9, "SP+", "ACME"}}, 0},
        {"one on the same day", {5, "SP+", "ACME"}, {{5, "SP-", "ACME"}, {9, "SP+", "ACME"}}, 0},
        {"none before: the next day's", {5, "SP+", "ACME"}, {{6, "SP+", "ACME"}}, 0},
        {"none before or near: the first later one", {5, "SP+", "ACME"},
         {{20, "SP+", "ACME"}, {25, "SP+", "ACME"}}, 0},
        {"a cash movement: the latest cash movement of any symbol", {5, "DPF", "(CASH)"},
         {{3, "DPF", "(CASH)"}, {4, "SP+", "ACME"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt::PTR)));
        std::vector<std::int64_t> seqs;
        for (const Row& r : c.others) seqs.push_back(Trade(kD1 + r.day, r.tac, r.symbol));
        const std::int64_t gone = Trade(kD1 + c.deleted.day, c.deleted.tac, c.deleted.symbol);
        Deleted(gone);
        // The whole set is compared, so a second marked neighbour fails as surely as a missing
        // one, and so does a mark on the deleted row.
        EXPECT_EQ(PerturbedTrades(), std::set<std::int64_t>{seqs[c.marked]});
    }
}

// A BUY of lot 3 on D1 and the closings of ACME around it.
TEST_P(PerturbMarksDb, TheClosingsOfAChangedOpening) {
    // The names give lot and distance from the BUY. Far rows lie 60 days or more after it and can
    // be reached only through their lot; near ones lie within 30 days.
    enum Close { Lot3Far, Lot3FarPerturbed, Lot5Near, Lot5Far, Lot7At30DaysBefore, Lot7At31DaysAfter, OtherNear };
    struct Case {
        const char* name;
        bool insert;   // the BUY is inserted; otherwise changed, or deleted without a field
        int fld = 0;   // the field a modification changes
        Variant value;  // and its new value
        std::map<Close, TrState> after;  // only those that differ from before
    };
    const TrState clean3{false, 3, true}, clean5{false, 5, true}, clean7{false, 7, true};
    // On deletion, Lot3Far is reached by its lot, Lot5Near and the lot 7 row 30 days before by the
    // window. With the move to lot 5 those three end at lot 0, while Lot5Far, matched by the new
    // lot only, keeps lot 5.
    const std::vector<Case> cases = {
        {"deleting marks its lot and the wash window, keeping the lots", false, 0, Variant(),
         {{Lot3Far, {true, 3, false}}, {Lot5Near, {true, 5, false}}, {Lot7At30DaysBefore, {true, 7, false}}}},
        {"moving it to lot 5 frees the closings it touched", false, ptrf::Lot, Variant(5),
         {{Lot3Far, {true, 0, false}},
          {Lot5Near, {true, 0, false}},
          {Lot7At30DaysBefore, {true, 0, false}},
          {Lot5Far, {true, 5, false}}}},
        {"inserting it marks the closings of its lot", true, 0, Variant(),
         {{Lot3Far, {true, 3, false}}, {Lot5Near, {true, 5, false}}, {Lot7At30DaysBefore, {true, 7, false}}}},
        {"moving it to another symbol marks that symbol's closings", false, ptrf::Symbol, Variant("EURCO"),
         {{Lot3Far, {true, 3, false}},
          {Lot5Near, {true, 5, false}},
          {Lot7At30DaysBefore, {true, 7, false}},
          {OtherNear, {true, 5, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(rt::PTR)));
        const std::int64_t buy = Trade(kD1, "BUY", "ACME", 3);
        // The rows at -30 and +31 days test the edges of the window: with their extra second, the
        // first still counts and the second does not.
        std::map<Close, std::int64_t> seq = {
            {Lot3Far, Trade(kD1 + 60 + kSecond, "SLL", "ACME", 3)},
            {Lot3FarPerturbed, Trade(kD1 + 70 + kSecond, "SLL", "ACME", 3, true)},
            {Lot5Near, Trade(kD1 + 10 + kSecond, "SLL", "ACME", 5)},
            {Lot5Far, Trade(kD1 + 90 + kSecond, "SLL", "ACME", 5)},
            {Lot7At30DaysBefore, Trade(kD1 - 30 + kSecond, "SLL", "ACME", 7)},
            {Lot7At31DaysAfter, Trade(kD1 + 31 + kSecond, "SLL", "ACME", 7)},
            {OtherNear, Trade(kD1 + 5 + kSecond, "SLL", "EURCO", 5)},
        };
        // Lot3FarPerturbed starts marked with its tax still current, and no case changes it: a
        // closing already marked is passed over, so its tax bit is not cleared.
        const std::map<Close, TrState> before = {
            {Lot3Far, clean3}, {Lot3FarPerturbed, {true, 3, true}}, {Lot5Near, clean5}, {Lot5Far, clean5},
            {Lot7At30DaysBefore, clean7}, {Lot7At31DaysAfter, clean7}, {OtherNear, clean5}};
        if (c.insert) Inserted(buy);
        else if (c.fld == 0) Deleted(buy);
        else Modified(buy, c.fld, c.value);
        // All seven closings are checked; one that the case does not list must be exactly as
        // before.
        for (const auto& [close, was] : before) {
            // The trace prints the enum's number, so "closing 2" is Lot5Near.
            SCOPED_TRACE("closing " + std::to_string(close));
            const auto changed = c.after.find(close);
            EXPECT_EQ(State(seq[close]), changed == c.after.end() ? was : changed->second);
        }
    }
}

TEST_P(PerturbMarksDb, ThePositionsOfAChangedTransaction) {
    // An insertion of a code that opens no lot marks only the next valuation and positions.
    const std::int64_t dep = Trade(kD1 + 1, "DPF", "(CASH)");
    const std::int64_t buy = Trade(kD1 + 2, "BUY", "ACME");
    Position(kD2, "(CASH)", 10);
    Inserted(dep);
    // The ACME purchase is stored as well, so this also shows that a cash deposit leaves trades of
    // other symbols alone.
    EXPECT_THAT(PerturbedTrades(), IsEmpty());
    EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2));
    EXPECT_THAT(Positions(kD2), ElementsAre("(CASH) 10*"));

    // A move to a later date marks the old side's valuation and the new side's.
    Modified(buy, ptrf::Date, Variant::FromDate(kD2 + 1));
    // D2 was already marked by the insertion above and is not cleared, so the proof for the old
    // side is the ACME row that now appears on D2.
    EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2, kD3));
    EXPECT_THAT(Positions(kD2), ElementsAre("(CASH) 10*", "ACME 20*"));
    EXPECT_THAT(Positions(kD3), ElementsAre("ACME 20*"));

    // Another symbol on the same day: both symbols' rows.
    Modified(buy, ptrf::Symbol, Variant("EURCO"));
    // This change starts from the stored row, still ACME on D1 + 2, so the EURCO row lands on D2
    // and not on D3.
    EXPECT_THAT(Positions(kD2), ElementsAre("(CASH) 10*", "ACME 20*", "EURCO 20*"));
}

TEST_P(PerturbMarksDb, AMoveToAnotherAccountMarksBothAccounts) {
    Account("B-2", false);
    Insert(rt::PVL, {{"PVL_ClientAccountNumber", "B-2"},
                     {"PVL_Date", Variant::FromDate(kD2)},
                     {"PVL_ProgCtrlBits", 0},
                     {"PVL_Perturbed", false}});
    const std::int64_t buy = Trade(kD1 + 2, "BUY", "ACME");
    const std::int64_t sale = Trade(kD1 + 9, "SLL", "ACME", 0, false);
    Modified(buy, ptrf::ClientAccountNumber, Variant("B-2"));
    // The account the purchase left holds a stale position and a sale whose lot it was.
    EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2));
    EXPECT_THAT(Positions(kD2), ElementsAre("ACME 20*"));
    // The sale is 7 days after the purchase in the same symbol, so the side that loses the
    // purchase must mark it.
    EXPECT_TRUE(State(sale).perturbed);
    // The fixture's helper reads A-1 only, so the other account is asked directly.
    auto b2 = Ops().GetPerturbedPVLrecs("B-2", "PVL_Sequence,PVL_Date", false);
    ASSERT_FALSE(b2->EoforEmpty());
    EXPECT_EQ(b2->TFldValue(pvlf::Date).AsDate(), kD2);
}

TEST_P(PerturbMarksDb, DeletionsByNumberTakeEachSymbolsEarliest) {
    Account("B-2", false);
    // The later trade is stored first, so taking the lowest sequence number or the first list
    // entry instead of the earliest date would fail.
    const std::int64_t late = Trade(kD1 + 8, "SP+", "ACME");
    const std::int64_t early = Trade(kD1 + 4, "SP+", "ACME");
    const std::int64_t other = Trade(kD1 + 6, "SP+", "ACME", 0, false, "B-2");
    // No row has the number 999999; such a number must be passed over without stopping the others.
    Engine().PerturbDownStreamPFforDeletes({late, early, other, 999999});
    EXPECT_TRUE(Logged("PerturbNextPPOforSymbol A-1 ACME " + FormatUserDate(kD1 + 4)));
    // One call from the earliest date stands for all deletions of the same account and symbol. B-2
    // gets its own call although its symbol is the same.
    EXPECT_FALSE(Logged("PerturbNextPPOforSymbol A-1 ACME " + FormatUserDate(kD1 + 8)));
    EXPECT_TRUE(Logged("PerturbNextPPOforSymbol B-2 ACME " + FormatUserDate(kD1 + 6)));
    // The earliest's surviving neighbour is the later deleted row, which is still stored.
    EXPECT_EQ(PerturbedTrades(), std::set<std::int64_t>{late});
    EXPECT_THAT(PerturbedValuations(), ElementsAre(kD2));
}

// TEST_P bodies run only through an instantiation, which also supplies the backend that ClearMarks
// reads with GetParam.
QV_BOTH_BACKENDS(PerturbMarksDb);

}  // namespace
}  // namespace qv::perturb_test
