// Split factors and the lots of closing trades on both engines: the latest prior lot, automatic lot
// relief through the tax-lot calculator double, and the lots opened on a sale's aux date with the split
// of a sale that one lot does not cover.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "platform/rtl/Clock.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::ptrlots_test {
namespace {

// The three days run buy, split, sale, so a split on kSplitDay falls inside the range that
// GetSplitFactor(kOpenDay, kSaleDay) looks at. Dates count in days, which is why the tests step
// with + 1 or - 30.
const TDateTime kOpenDay = EncodeDate(2024, 3, 4);
const TDateTime kSplitDay = EncodeDate(2024, 4, 1);
const TDateTime kSaleDay = EncodeDate(2024, 5, 6);
// Repeats the value of kPlAuxLotClearedBit, which is local to its own source file; the two must
// change together.
constexpr int kAuxLotBit = 23;

// The defaults describe a buy of ACME on kOpenDay that has no lot. The tests fill it with
// designated initializers, which C++ requires in declaration order, so reordering the fields
// breaks the calls.
struct Tr {
    const char* tac = "BUY";
    TDateTime date = kOpenDay;
    // Signed: positive for shares bought, negative for shares sold.
    double qty = 0;
    // 0 is a row without a lot, -1 a lot still to be identified, a positive number a specific lot;
    // the tests use -2 as a lot method.
    int lot = 0;
    // Stored as given, not computed from the earlier rows. The split factor and the latest prior
    // lot are both read from it, so a case has to supply the balance that holds after its row.
    double balance = 0;
    // Negative for a buy and positive for a sale; the cost put on a sale is the negated amount of
    // the opening row.
    double amount = 0;
    // 0 means that no aux date is stored.
    TDateTime aux = 0;
    double xrate = 1;
    int bits = 0;
    const char* symbol = "ACME";
    double commission = 0;
};

// One stored transaction as the tests compare it.
struct TrRow {
    std::int64_t seq = 0;
    std::string tac;
    double qty = 0;
    int lot = 0;
    double amount = 0;
    double commission = 0;
    double auxBase = 0;
    double auxXRate = 0;
    bool perturbed = false;
    int bits = 0;
};

// Rows go straight into the database and are read back from it after the call. The aux date path
// works on its own re-read copy of the sale, so the record a test called the method on does not
// show the result.
class PTRlotsDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before engine_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        engine_->Script.SetSLFValue("ACME", "SLF_Symbol", Variant("ACME"));
        engine_->Script.SetSLFValue("ACME", "SLF_Currency", Variant("USD"));
        engine_->Script.SetADTValue("A-1", "ADT_BaseCurrency", Variant("USD"));
    }

    // Inserts the row and gives back its sequence number.
    std::int64_t Add(const Tr& t) {
        // Perturbed starts as false because AssignSpecLotForCloseRec turns a perturbed row away
        // before doing anything.
        std::vector<test::ColValue> cols{
            {"PTR_ClientAccountNumber", Variant("A-1")}, {"PTR_Symbol", Variant(t.symbol)},
            {"PTR_Date", Variant::FromDate(t.date)},     {"PTR_TAC", Variant(t.tac)},
            {"PTR_Lot", Variant(t.lot)},                 {"PTR_Quantity", Variant(t.qty)},
            {"PTR_ShareBalance", Variant(t.balance)},    {"PTR_Amount", Variant(Currency::FromDouble(t.amount))},
            {"PTR_LocalAmt", Variant(Currency::FromDouble(t.amount))},
            {"PTR_Commission", Variant(Currency::FromDouble(t.commission))},
            {"PTR_XRate", Variant(t.xrate)},             {"PTR_Perturbed", Variant(false)},
            {"PTR_ProgCtrlBits", Variant(t.bits)},       {"PTR_AuxBase", Variant(Currency(0))},
        };
        // Whether this column is filled decides the path for mode 0: a date above 2 selects the
        // lots of that day, anything else the automatic relief.
        if (t.aux > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.aux)});
        Insert(12, cols);
        // Relies on sequence numbers growing with each insert, so that the highest one belongs to
        // the row just added.
        return std::stoll(Stored(12, "MAX(PTR_Sequence)", "1").front());
    }
    // Reads all columns, since the lot methods test for fields such as Perturbed and AuxDate
    // before they use them.
    std::unique_ptr<TPTRrec> Row(std::int64_t seq) {
        auto rec = RecAs<TPTRrec>(ops_->GetPTRrecWithSeqNum(12, seq, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    TrRow Read(std::int64_t seq) {
        auto rec = Row(seq);
        TrRow s;
        s.seq = rec->TFldValue(ptrf::Sequence).AsInt64();
        s.tac = rec->TFldValue(ptrf::TAC).AsString();
        s.qty = rec->TFldValue(ptrf::Quantity).AsDouble();
        s.lot = rec->TFldValue(ptrf::Lot).AsInteger();
        s.amount = rec->TFldValue(ptrf::Amount).AsDouble();
        s.commission = rec->TFldValue(ptrf::Commission).AsDouble();
        s.auxBase = rec->TFldValue(ptrf::AuxBase).AsDouble();
        s.auxXRate = rec->TFldValue(ptrf::AuxXRate).AsDouble();
        s.perturbed = rec->TFldValue(ptrf::Perturbed).AsBoolean();
        s.bits = rec->TFldValue(ptrf::ProgCtrlBits).AsInteger();
        return s;
    }
    // The tests count on ascending order: the row split off a sale is appended last, so it is
    // found at back().
    std::vector<std::int64_t> Sequences() {
        std::vector<std::int64_t> out;
        for (const std::string& s : Stored(12, "PTR_Sequence", "PTR_Sequence")) out.push_back(std::stoll(s));
        return out;
    }
    // The fake clock keeps a running total, so a test takes the difference of two readings. The
    // cast to a reference throws if another clock is installed.
    static std::int64_t SleptMs() { return dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs(); }

};

TEST_P(PTRlotsDb, SplitFactorTurnsStartDateSharesIntoEndDateShares) {
    // qty is the signed number of shares the split adds and balance the holding after it, so one
    // split contributes balance / (balance - qty).
    struct Split {
        const char* tac;
        TDateTime date;
        double qty;
        double balance;
    };
    struct Case {
        const char* name;
        std::vector<Split> splits;
        double factor;
    };
    // For the first case 200 / (200 - 100) = 2, and for the short one -200 / (-200 + 100) = 2. In
    // the case of two splits the second gives 300 / 200 = 1.5, and 2 * 1.5 = 3. In the start day
    // case the counted split gives 600 / 300 = 2; counting the other as well would give 4.
    const Case cases[] = {
        {"2-for-1 on a long position", {{"SP+", kSplitDay, 100, 200}}, 2},
        {"2-for-1 on a short position", {{"SP-", kSplitDay, -100, -200}}, 2},
        {"SP+ on a short position is ignored", {{"SP+", kSplitDay, 100, -200}}, 1},
        {"SP- on a long position is ignored", {{"SP-", kSplitDay, -100, 200}}, 1},
        {"two splits multiply", {{"SP+", kSplitDay, 100, 200}, {"SP+", kSplitDay + 7, 100, 300}}, 3},
        {"on the start day it does not count, on the end day it does",
         {{"SP+", kOpenDay, 100, 200}, {"SP+", kSaleDay, 300, 600}},
         2},
        {"after the end day it does not count", {{"SP+", kSaleDay + 1, 100, 200}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        // Supplies the account and symbol that GetSplitFactor reads from its own record; as a buy
        // it adds nothing to the factor.
        const std::int64_t buy = Add({.qty = 100, .balance = 100});
        for (const Split& s : c.splits) Add({.tac = s.tac, .date = s.date, .qty = s.qty, .balance = s.balance});
        // Would double each expected factor if the symbol were not part of the selection.
        Add({.tac = "SP+", .date = kSplitDay, .qty = 100, .balance = 200, .symbol = "BOLT"});  // another symbol
        EXPECT_DOUBLE_EQ(Row(buy)->GetSplitFactor(kOpenDay, kSaleDay), c.factor);
    }
}

TEST_P(PTRlotsDb, LatestPriorLotIsTheLotOfTheLatestLotRowWithABalance) {
    struct Case {
        const char* name;
        std::vector<Tr> rows;
        TDateTime date;
        int lot;
    };
    // A balance counts as open above 0.01, so 0.005 gives 0. Where a lot is sold the same day, the
    // day's last row decides: its balance is 0, although the buy before it shows 100. With
    // kSaleDay + 0.5 the query's bound is kSaleDay + 1.5, beyond the next day's row; the check
    // against floor(Date) + 1 is what rejects that row.
    const Case cases[] = {
        {"a specific lot with shares left", {{.qty = 100, .lot = 3, .balance = 100}}, kSaleDay, 3},
        {"a lot method", {{.qty = 100, .lot = -2, .balance = 100}}, kSaleDay, -2},
        {"no shares left", {{.qty = 100, .lot = 3, .balance = 0.005}}, kSaleDay, 0},
        {"rows without a lot do not count",
         {{.qty = 100, .lot = 3, .balance = 100}, {.date = kOpenDay + 1, .qty = 50, .balance = 150}},
         kSaleDay,
         3},
        {"the latest day on or before the date",
         {{.qty = 100, .lot = 3, .balance = 100}, {.date = kSaleDay, .qty = 50, .lot = 4, .balance = 150}},
         kSaleDay,
         4},
        {"a later row is not seen",
         {{.qty = 100, .lot = 3, .balance = 100}, {.date = kSaleDay + 1, .qty = 50, .lot = 4, .balance = 150}},
         kSaleDay,
         3},
        {"a row of the next day alone is not seen either",
         {{.date = kSaleDay + 1, .qty = 50, .lot = 4, .balance = 50}},
         kSaleDay + 0.5,
         0},
        {"a lot closed later the same day",
         {{.qty = 100, .lot = 3, .balance = 100}, {.tac = "SLL", .qty = -100, .lot = 3, .balance = 0}},
         kSaleDay,
         0},
        {"other codes do not count",
         {{.qty = 100, .lot = 3, .balance = 100}, {.tac = "DV+", .date = kOpenDay + 1, .lot = 7, .balance = 100}},
         kSaleDay,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        std::int64_t seq = 0;
        for (const Tr& t : c.rows) seq = Add(t);
        // The record merely gives access to the method, which searches by its arguments; -1
        // excludes no row.
        auto rec = Row(seq);
        EXPECT_EQ(rec->GetLatestPriorLot("A-1", c.date, "ACME", -1), c.lot);
    }
    // The row asked for is left out.
    db.Execute("DELETE FROM Portfolio_Transactions");
    Add({.qty = 100, .lot = 3, .balance = 100});
    const std::int64_t own = Add({.date = kOpenDay + 2, .qty = 50, .lot = 5, .balance = 150});
    // Without its own row the latest day with a lot is kOpenDay, hence lot 3; the call below lets
    // the row find itself and returns 5.
    EXPECT_EQ(Row(own)->GetLatestPriorLot("A-1", kSaleDay, "ACME", own), 3);
    EXPECT_EQ(Row(own)->GetLatestPriorLot("A-1", kSaleDay, "ACME", -1), 5);
}

TEST_P(PTRlotsDb, ASaleGetsItsLotFromTheLatestPriorLot) {
    // An open specific lot without an aux date: -1, then automatic lot relief.
    Add({.qty = 100, .lot = 3, .balance = 100});
    const std::int64_t sale = Add({.tac = "SLL", .date = kSaleDay, .qty = -40, .balance = 60, .amount = 480});
    const std::int64_t slept = SleptMs();
    // Lot 3 is open, so the sale is first stored with -1. It has no aux date, which makes mode 0
    // choose the calculator.
    Row(sale)->AssignLotForCloseRec();
    // The calculator double records its calls and assigns no lot, so the -1 written before the
    // call is still there.
    EXPECT_EQ(Read(sale).lot, -1);
    // The pause before the lot is assigned goes through the fake clock, so it shows up here
    // without costing real time.
    EXPECT_GE(SleptMs() - slept, 10);
    const auto made = engine_->Script.Named("TPTLcalcs.Create");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Args[0].AsInteger(), 12);
    EXPECT_EQ(made[0].Args[1].AsInt64(), sale);
    // Must match kPlAutoLotCommand, as 1005 further down must match kPlAutoLotAssignType.
    EXPECT_EQ(made[0].Args[2].AsInteger(), 8);
    EXPECT_EQ(made[0].Args[3].AsString(), "");
    EXPECT_FALSE(made[0].Args[4].AsBoolean());  // no lot data set
    EXPECT_FALSE(made[0].Args[5].AsBoolean());  // no connection
    const auto build = engine_->Script.Named("BuildPTLrecs");
    ASSERT_EQ(build.size(), 1u);
    EXPECT_EQ(build[0].Args[0].AsInteger(), static_cast<int>(rollup_Dont));
    const auto assign = engine_->Script.Named("AutoLotAssign");
    ASSERT_EQ(assign.size(), 1u);
    EXPECT_EQ(assign[0].Args[0].AsInteger(), 1005);
    EXPECT_EQ(assign[0].Args[1].AsInteger(), static_cast<int>(rollup_Dont));

    // A lot method is taken as it is; a row that is not a lot-relieving sale of a security, or that
    // already has its lot, is left alone.
    db.Execute("DELETE FROM Portfolio_Transactions");
    // -2 is not above 0, so it is copied to the sale unchanged, and as it is not -1 no relief
    // follows.
    Add({.qty = 100, .lot = -2, .balance = 100});
    const std::int64_t fifo = Add({.tac = "SLL", .date = kSaleDay, .qty = -40, .balance = 60});
    Row(fifo)->AssignLotForCloseRec();
    const std::int64_t named = Add({.tac = "SLL", .date = kSaleDay, .qty = -10, .lot = 3, .balance = 50});
    const std::int64_t nothing = Add({.tac = "SLL", .date = kSaleDay, .qty = 0, .balance = 50});
    const std::int64_t income = Add({.tac = "DV+", .date = kSaleDay, .amount = 12});
    // Each row stops at a different check: it already has lot 3, its quantity is 0, or its code
    // closes no lot.
    for (std::int64_t seq : {named, nothing, income}) Row(seq)->AssignLotForCloseRec();
    EXPECT_EQ(Read(fifo).lot, -2);
    EXPECT_EQ(Read(named).lot, 3);
    EXPECT_EQ(Read(nothing).lot, 0);
    EXPECT_EQ(Read(income).lot, 0);
    // The one call is from the first half of the test; deleting the rows does not clear the
    // recorded calls.
    EXPECT_EQ(engine_->Script.Count("TPTLcalcs.Create"), 1);
}

TEST_P(PTRlotsDb, WithAnAuxDateTheSaleTakesTheLotOfTheSharesBoughtThatDay) {
    // An earlier specific lot makes the sale a specific one; the shares bought on the aux date have no
    // lot yet and get the next free one.
    Add({.date = kOpenDay - 30, .qty = 100, .lot = 4, .balance = 100, .amount = -900});
    const std::int64_t open =
        Add({.date = kOpenDay, .qty = 100, .balance = 200, .amount = -1000, .xrate = 1.25, .bits = 0});
    // The bit starts out set so that the test can see it being cleared.
    const std::int64_t sale = Add({.tac = "SLL", .date = kSaleDay, .qty = -60, .balance = 140, .amount = 700,
                                   .aux = kOpenDay, .bits = 1 << kAuxLotBit});
    // Lot 4 with its balance of 100 turns the sale's lot into -1, and the aux date then leads to
    // the buys of kOpenDay. The 100 shares there cover the 60 sold, so the cost is 1000 * 60 / 100
    // = 600.
    Row(sale)->AssignLotForCloseRec();

    EXPECT_EQ(Read(open).lot, 5);
    const TrRow s = Read(sale);
    EXPECT_EQ(s.lot, 5);
    EXPECT_DOUBLE_EQ(s.auxBase, 600);  // 60 of the 100 shares
    EXPECT_DOUBLE_EQ(s.auxXRate, 1.25);
    EXPECT_TRUE(s.perturbed);
    EXPECT_EQ(s.bits & (1 << kAuxLotBit), 0);
    EXPECT_EQ(engine_->Script.Count("TPTLcalcs.Create"), 0);
    EXPECT_EQ(Sequences().size(), 3u);
}

TEST_P(PTRlotsDb, TwoUnnumberedBuysOfTheAuxDateGetTwoLotsAndTheSaleIsSplitBetweenThem) {
    Add({.date = kOpenDay - 30, .qty = 10, .lot = 4, .balance = 10, .amount = -90});
    const std::int64_t first = Add({.date = kOpenDay, .qty = 100, .balance = 110, .amount = -1000});
    const std::int64_t second = Add({.date = kOpenDay, .qty = 50, .balance = 160, .amount = -500, .xrate = 1.5});
    const std::int64_t sale =
        Add({.tac = "SLL", .date = kSaleDay, .qty = -150, .lot = -1, .balance = 10, .amount = 1800, .aux = kOpenDay});
    EXPECT_TRUE(Row(sale)->AssignSpecLotForCloseRec(2));
    EXPECT_EQ(Read(first).lot, 5);
    // The first new lot is not yet in the database when the second is needed, so the next free
    // number could come out as 5 again; the walk therefore takes at least its own last new lot
    // plus one.
    EXPECT_EQ(Read(second).lot, 6);
    const std::vector<std::int64_t> seqs = Sequences();
    ASSERT_EQ(seqs.size(), 5u);
    const TrRow kept = Read(sale);
    const TrRow rest = Read(seqs.back());
    EXPECT_EQ(kept.lot, 5);
    EXPECT_DOUBLE_EQ(kept.qty, -100);
    EXPECT_EQ(rest.lot, 6);
    EXPECT_DOUBLE_EQ(rest.qty, -50);
    // The 50 shares split off use up the whole second lot, so they bear its full cost of 500.
    EXPECT_DOUBLE_EQ(rest.auxBase, 500);
    EXPECT_DOUBLE_EQ(rest.auxXRate, 1.5);
    EXPECT_TRUE(kept.perturbed);
    EXPECT_TRUE(rest.perturbed);
}

TEST_P(PTRlotsDb, ASaleLargerThanTheLotOfItsAuxDateIsSplit) {
    const std::int64_t open = Add({.date = kOpenDay, .qty = 100, .lot = 3, .balance = 100, .amount = -1000});
    const std::int64_t sale = Add({.tac = "SLL", .date = kSaleDay, .qty = -150, .lot = -1, .balance = -50,
                                   .amount = 1800, .aux = kOpenDay, .commission = 15});
    // Mode 0 finds the aux date and picks the same path as mode 2.
    EXPECT_TRUE(Row(sale)->AssignSpecLotForCloseRec(0));
    EXPECT_EQ(engine_->Script.Count("TPTLcalcs.Create"), 0);

    const std::vector<std::int64_t> seqs = Sequences();
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_EQ(seqs[0], open);
    EXPECT_EQ(seqs[1], sale);
    const TrRow kept = Read(sale);
    const TrRow rest = Read(seqs[2]);
    // The code is not among the columns shared out, so the new row carries it over unchanged.
    EXPECT_EQ(rest.tac, "SLL");
    EXPECT_DOUBLE_EQ(kept.qty, -100);
    EXPECT_DOUBLE_EQ(rest.qty, -50);
    // The kept share is 100 / 150. Of the amount, 1200 stays and 600 moves; of the commission, 10
    // stays and 5 moves.
    EXPECT_DOUBLE_EQ(kept.amount, 1200);
    EXPECT_DOUBLE_EQ(rest.amount, 600);
    EXPECT_DOUBLE_EQ(kept.commission, 10);
    EXPECT_DOUBLE_EQ(rest.commission, 5);
    EXPECT_EQ(kept.lot, 3);
    EXPECT_EQ(rest.lot, -1);  // still to be identified: lot 3 has no shares for it
    EXPECT_TRUE(kept.perturbed);
    EXPECT_TRUE(rest.perturbed);
    EXPECT_EQ(Read(open).lot, 3);
}

TEST_P(PTRlotsDb, TheSplitOffRowTakesTheNextLotOfTheAuxDate) {
    Add({.date = kOpenDay, .qty = 100, .lot = 3, .balance = 100, .amount = -1000});
    Add({.date = kOpenDay, .qty = 100, .lot = 4, .balance = 200, .amount = -1200, .xrate = 1.5});
    const std::int64_t sale =
        Add({.tac = "SLL", .date = kSaleDay, .qty = -150, .lot = -1, .balance = 50, .amount = 1800, .aux = kOpenDay});
    // Lot 3 covers 100 of the 150 shares. The walk goes on with the split-off row of -50, which
    // the 100 shares of lot 4 cover, so there is no second split.
    EXPECT_TRUE(Row(sale)->AssignSpecLotForCloseRec(2));
    const std::vector<std::int64_t> seqs = Sequences();
    ASSERT_EQ(seqs.size(), 4u);
    const TrRow kept = Read(sale);
    const TrRow rest = Read(seqs.back());
    EXPECT_EQ(kept.lot, 3);
    EXPECT_DOUBLE_EQ(kept.qty, -100);
    EXPECT_EQ(rest.lot, 4);
    EXPECT_DOUBLE_EQ(rest.qty, -50);
    EXPECT_DOUBLE_EQ(rest.auxBase, 600);  // half of the second lot's cost
    EXPECT_DOUBLE_EQ(rest.auxXRate, 1.5);
    EXPECT_TRUE(rest.perturbed);
}

TEST_P(PTRlotsDb, WhatIsLeftOfALotCountsInClosingDateShares) {
    // 50 shares bought on the aux date, 10 of them sold before a 2-for-1 split: 80 shares of the lot
    // are left on the sale date.
    const auto lotSetUp = [this] {
        // Each case starts from the same rows, because the sale of the case before would otherwise
        // count as shares closed out of lot 3.
        db.Execute("DELETE FROM Portfolio_Transactions");
        Add({.date = kOpenDay, .qty = 50, .lot = 3, .balance = 50, .amount = -1000});
        Add({.tac = "SLL", .date = kOpenDay + 5, .qty = -10, .lot = 3, .balance = 40, .amount = 250});
        // The factor is 80 / (80 - 40) = 2. The sale of 10 came before the split and counts as 10
        // opening-day shares, which leaves (50 - 10) * 2 = 80 of the lot's 50 * 2 = 100.
        Add({.tac = "SP+", .date = kSplitDay, .qty = 40, .balance = 80});
    };
    struct Case {
        double saleQty;
        double keptQty;  // on the sale's own row
        double auxBase;
        bool split;
    };
    // The cost is shared over the 100 shares of the whole lot, not the 80 left: 1000 * 60 / 100 =
    // 600 and 1000 * 80 / 100 = 800. For -100 the kept share is 80 / 100.
    const Case cases[] = {
        {-60, -60, 600, false},  // covered: 60 of the lot's 100 shares; the 20 sold bore their own cost
        {-80, -80, 800, false},  // exactly covered
        {-100, -80, 0, true},     // 80 from the lot, 20 split off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saleQty);
        lotSetUp();
        const std::int64_t sale = Add({.tac = "SLL", .date = kSaleDay, .qty = c.saleQty, .lot = -1, .amount = 1000,
                                       .aux = kOpenDay, .xrate = 1.1});
        EXPECT_TRUE(Row(sale)->AssignSpecLotForCloseRec(2));
        const TrRow s = Read(sale);
        EXPECT_EQ(s.lot, 3);
        EXPECT_DOUBLE_EQ(s.qty, c.keptQty);
        EXPECT_DOUBLE_EQ(s.auxBase, c.auxBase);
        const std::vector<std::int64_t> seqs = Sequences();
        ASSERT_EQ(seqs.size(), c.split ? 5u : 4u);
        if (c.split) {
            EXPECT_DOUBLE_EQ(Read(seqs.back()).qty, c.saleQty - c.keptQty);
            // The new row gets the amount minus what the kept row holds, not a share rounded on
            // its own, so the two add up to the original.
            EXPECT_DOUBLE_EQ(s.amount + Read(seqs.back()).amount, 1000);
        }
    }
}

TEST_P(PTRlotsDb, ASaleWithoutOpeningRowsOnItsAuxDateKeepsItsLot) {
    // One day after the aux date, so it is not among the rows walked even though its lot is open.
    Add({.date = kOpenDay + 1, .qty = 100, .lot = 3, .balance = 100, .amount = -1000});
    const std::int64_t sale =
        Add({.tac = "SLL", .date = kSaleDay, .qty = -50, .lot = -1, .balance = 50, .amount = 600, .aux = kOpenDay});
    // A lot used up by other sales gives nothing either.
    const std::int64_t used = Add({.date = kOpenDay, .qty = 20, .lot = 2, .balance = 120, .amount = -200});
    // Closes all 20 shares of lot 2. Nothing is left of it, so the walk passes over it before the
    // sale is touched.
    Add({.tac = "SLL", .date = kOpenDay + 3, .qty = -20, .lot = 2, .balance = 100, .amount = 220});
    EXPECT_FALSE(Row(sale)->AssignSpecLotForCloseRec(2));
    const TrRow s = Read(sale);
    EXPECT_EQ(s.lot, -1);
    EXPECT_FALSE(s.perturbed);
    EXPECT_EQ(Read(used).lot, 2);
    EXPECT_EQ(Sequences().size(), 4u);

    // A perturbed row and a row that relieves no lot are not assigned at all.
    auto perturbed = Row(sale);
    perturbed->SeTFld(ptrf::Perturbed, Variant(true));
    perturbed->UpdateBatch();
    // The perturbed check comes before the mode is looked at, so even an explicit mode 1 does not
    // reach the calculator.
    EXPECT_FALSE(perturbed->AssignSpecLotForCloseRec(1));
    // Lot -1 and an aux date are both present, which leaves the code, one that closes no lot, as
    // the reason for the refusal.
    const std::int64_t buy = Add({.date = kSaleDay, .qty = 5, .lot = -1, .aux = kOpenDay});
    EXPECT_FALSE(Row(buy)->AssignSpecLotForCloseRec(0));
    EXPECT_EQ(engine_->Script.Count("TPTLcalcs.Create"), 0);
}

// TEST_P bodies run only for the parameters they are instantiated with; this line supplies them
// for the whole fixture.
QV_BOTH_BACKENDS(PTRlotsDb);

}  // namespace
}  // namespace qv::ptrlots_test
