// The tax-lot calculator on both backends: the rows it lays out for a close (holding period and the
// rate it is taxed at, same-day partial sales), the assignments (lowest tax first with the close split
// per lot, FIFO and LIFO, clearing, typed-in quantities, roll-up of partial closes), the write-back to
// the transactions, the view hooks, and the shared cost calculator after the calculator is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PTLcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"

namespace qv::ptlcalcs_test {
namespace {

using Cols = std::vector<test::ColValue>;

constexpr int kPTR = 12;
constexpr double kSecond = 1.0 / 86400;

// One stored transaction of ACME as the write-back leaves it.
struct Trn {
    std::int64_t seq = 0;
    int lot = 0;
    double qty = 0;
    double amount = 0;
    double auxBase = 0;
    TDateTime auxDate = 0;
    double estTax = 0;
    bool perturbed = false;
    double commission = 0;
};

// One tax-lot row.
struct LotRow {
    std::string lot;
    double remaining = 0;
    double closeQty = 0;
    double holdPeriod = 0;
    double taxPerShr = 0;
    double gain = 0;
    double estTax = 0;
};

// Account A-1 of client C-1 (tax-rate class STD: gains held under 12 months at 30 %, from 12 months
// at 15 %) holding the stock ACME; the record classes and the engine installed.
class PTLcalcsDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "USD"}});
        Insert(11, {{"ATX_TaxRateClass", "STD"},
                    {"ATX_Date", Variant::FromDate(EncodeDate(2015, 1, 1))},
                    {"ATX_SecType", ""},
                    {"ATX_STGainsRate", 30.0},
                    {"ATX_LTGainsRate", 15.0},
                    {"ATX_LTGainsHoldMons", 12}});
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "USD"}, {"SLF_SecType", "STK"}});
    }

    // A transaction of A-1 in ACME; closing trades are dated 00:00:01. Its sequence number.
    std::int64_t Trade(const char* tac, TDateTime date, double qty, double amount, int lot, const Cols& more = {}) {
        const bool closing = IsTacClosesLot(TacFromCode(tac));
        Insert(kPTR, test::With({{"PTR_ClientAccountNumber", "A-1"},
                                 {"PTR_Symbol", "ACME"},
                                 {"PTR_AcctID", ""},
                                 {"PTR_Date", Variant::FromDate(date + (closing ? kSecond : 0))},
                                 {"PTR_TAC", tac},
                                 {"PTR_Lot", lot},
                                 {"PTR_Description", closing ? "Sale" : "Purchase"},
                                 {"PTR_Quantity", qty},
                                 {"PTR_TradePrc", qty != 0 ? std::abs(amount / qty) : 0.0},
                                 {"PTR_PriceFactor", 1.0},
                                 {"PTR_Amount", Currency::FromDouble(amount)},
                                 {"PTR_LocalAmt", Currency::FromDouble(amount)},
                                 {"PTR_XRate", 1.0},
                                 {"PTR_ProgCtrlBits", 0},
                                 {"PTR_Perturbed", false}},
                                more));
        return std::stoll(Stored(kPTR, "MAX(PTR_Sequence)", "1").front());
    }

    std::unique_ptr<TEnginePTLcalcs> Calcs(std::int64_t closeSeq, std::int32_t cmd) {
        return std::make_unique<TEnginePTLcalcs>(TPTLcalcsArgs{12, closeSeq, nullptr, cmd, &Ops(), "", nullptr});
    }

    std::vector<Trn> Trns(const char* tac) {
        Query q(&db);
        q.SetSQL("SELECT PTR_Sequence, PTR_Lot, PTR_Quantity, PTR_Amount, PTR_AuxBase, PTR_AuxDate, PTR_EstTaxes, "
                 "PTR_Perturbed, PTR_Commission FROM " +
                 std::string(RecTypeTableName(kPTR)) + " WHERE PTR_TAC = '" + tac + "' ORDER BY PTR_Sequence");
        q.Open();
        std::vector<Trn> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back({q.Fields(0).AsLargeInt(), q.Fields(1).AsInteger(), q.Fields(2).AsFloat(),
                           q.Fields(3).AsFloat(), q.Fields(4).AsFloat(), q.Fields(5).AsDateTime(),
                           q.Fields(6).AsFloat(), q.Fields(7).AsBoolean(), q.Fields(8).AsFloat()});
        return out;
    }

    static std::vector<LotRow> Rows(TEnginePTLcalcs& c) {
        std::vector<LotRow> out;
        TCDSrec& r = *c.PTLrecs;
        for (r.First(); !r.Eof(); r.Next())
            out.push_back({r.FieldByName("PTL_Lot").AsString(), r.FieldByName("PTL_RemainingQuantity").AsFloat(),
                           r.FieldByName("PTL_CloseQty").AsFloat(), r.FieldByName("PTL_HoldPeriod").AsFloat(),
                           r.FieldByName("PTL_TaxPerShr").AsFloat(), r.FieldByName("PTL_GainLoss").AsFloat(),
                           r.FieldByName("PTL_EstTaxes").AsFloat()});
        return out;
    }

    static double Cents(double v) { return std::round(v * 100) / 100; }
};

// ---- lowest tax first, through the transaction record's automatic lot relief

TEST_P(PTLcalcsDb, MinimizeTaxesTakesTheLowestTaxPerShareFirstAndSplitsTheClosePerLot) {
    const TDateTime buy = EncodeDate(2024, 1, 10), sale = EncodeDate(2024, 3, 15);
    // Lots of 30 shares at 10, 30 and 20 a share; the sale of 70 names no lot yet.
    Trade("BUY", buy, 30, -300, 1);
    Trade("BUY", buy + 1, 30, -900, 2);
    Trade("BUY", buy + 2, 30, -600, 3);
    const std::int64_t close = Trade("SLL", sale, -70, 1000.10, kLotSpecific);
    const double price = 1000.10 / 70;

    auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(kPTR, close, "*"));
    ASSERT_TRUE(rec && rec->IsOnRecord());
    ASSERT_TRUE(rec->AssignSpecLotForCloseRec(1));

    // The close keeps the lot met first in row order; a row per further lot. A share of each amount,
    // in cents, the last row taking what the rounding left: 142.87 + 428.61 + 428.62 = 1,000.10.
    const auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].seq, close);
    const struct {
        int lot;
        double qty, amount, cost;
        TDateTime day;
    } want[] = {{1, -10, 142.87, 10, buy}, {2, -30, 428.61, 30, buy + 1}, {3, -30, 428.62, 20, buy + 2}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].lot, want[i].lot);
        EXPECT_DOUBLE_EQ(rows[i].qty, want[i].qty);
        EXPECT_NEAR(rows[i].amount, want[i].amount, 1e-9);
        EXPECT_NEAR(rows[i].auxBase, want[i].cost * -want[i].qty, 1e-4);
        EXPECT_DOUBLE_EQ(std::floor(rows[i].auxDate), want[i].day);
        // taxed short term, in cents
        EXPECT_NEAR(rows[i].estTax, Cents(-want[i].qty * (price - want[i].cost) * 0.30), 1e-9);
        EXPECT_TRUE(rows[i].perturbed);
    }
}

TEST_P(PTLcalcsDb, MinimizeTaxesIgnoresTheCloseQuantitiesTheRowsWereBuiltWith) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    // The cheap lot comes first: built with its close quantities the rows say FIFO, 30 of it.
    Trade("BUY", buy, 30, -300, 1);
    Trade("BUY", buy + 1, 30, -900, 2);
    const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -30, 600, kLotSpecific);
    auto calcs = Calcs(close, 8);
    calcs->BuildPTLrecs(rollup_Dont);
    ASSERT_DOUBLE_EQ(Rows(*calcs)[0].closeQty, 30);
    calcs->AutoLotAssign(1005, rollup_Dont);
    const auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lot, 2);
    EXPECT_DOUBLE_EQ(rows[0].qty, -30);
}

TEST_P(PTLcalcsDb, SortedAssignmentsNumberTheLotsAndBreakTiesInRowOrder) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    const struct {
        int command;
        std::vector<int> lots;  // of the rows the close becomes, in row order
    } cases[] = {
        {6, {1, 3}},  // lowest tax: the dear lot, then the first of the two alike
        {7, {1, 2}},  // highest gain: the two alike, in row order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Clear(kPTR);
        Trade("BUY", buy, 30, -300, 0);
        Trade("BUY", buy + 1, 30, -300, 0);
        Trade("BUY", buy + 2, 30, -900, 0);
        const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -60, 1200, 0);
        auto calcs = Calcs(close, -1);
        calcs->BuildPTLrecs(rollup_Dont);
        EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), c.command), 0);
        std::vector<int> lots;
        double qty = 0;
        for (const Trn& t : Trns("SLL")) {
            lots.push_back(t.lot);
            qty += t.qty;
        }
        EXPECT_EQ(lots, c.lots);
        EXPECT_DOUBLE_EQ(qty, -60);
        // the purchases got the lot numbers the rows show
        std::vector<int> numbered;
        for (const Trn& b : Trns("BUY")) numbered.push_back(b.lot);
        EXPECT_EQ(numbered, (std::vector<int>{1, 2, 3}));
    }
}

// ---- the rows of a close

TEST_P(PTLcalcsDb, TheHoldingPeriodCountsMonthsToTheDayBeforeTheCloseAndChoosesTheRate) {
    const TDateTime bought = EncodeDate(2023, 3, 15);
    const struct {
        TDateTime sold;
        double holdPeriod, rate;
    } cases[] = {{EncodeDate(2024, 3, 15), 11.99, 0.30}, {EncodeDate(2024, 3, 16), 12.02, 0.15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holdPeriod);
        Clear(kPTR);
        Trade("BUY", bought, 100, -1000, 1);
        const std::int64_t close = Trade("SLL", c.sold, -100, 1500, 1);
        auto calcs = Calcs(close, 8);
        calcs->BuildPTLrecs(rollup_Dont);
        const auto rows = Rows(*calcs);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].lot, "1");
        EXPECT_DOUBLE_EQ(rows[0].holdPeriod, c.holdPeriod);
        EXPECT_DOUBLE_EQ(rows[0].closeQty, 100);
        EXPECT_NEAR(rows[0].taxPerShr, 5 * c.rate, 1e-9);
        EXPECT_NEAR(rows[0].gain, 500, 1e-4);
        // the closing row: Null hold period, the sums of its lots
        EXPECT_EQ(rows[1].lot, "Spc");
        EXPECT_DOUBLE_EQ(rows[1].remaining, -100);
        EXPECT_NEAR(rows[1].gain, 500, 1e-4);
        EXPECT_NEAR(rows[1].estTax, 500 * c.rate, 1e-4);
        EXPECT_TRUE(calcs->PTLrecs->FieldByName("PTL_HoldPeriod").IsNull());
    }
}

TEST_P(PTLcalcsDb, TheSecondPartialSaleOfALotOnOneDayShowsWhatTheFirstLeftOpen) {
    const TDateTime sale = EncodeDate(2024, 3, 15);
    Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 1);
    Trade("SLL", sale, -60, 900, 1);
    const std::int64_t second = Trade("SLL", sale, -30, 450, 1);
    auto calcs = Calcs(second, 8);
    calcs->BuildPTLrecs(rollup_Dont);
    const auto rows = Rows(*calcs);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].remaining, 40);
    EXPECT_DOUBLE_EQ(rows[0].closeQty, 30);
}

// ---- methods

TEST_P(PTLcalcsDb, MethodsNameThemselvesAndGiveTheCloseTheBasisOfTheLotsTheyTake) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    const struct {
        int command;
        int lot;
        double basis;
        TDateTime auxDay;
    } cases[] = {
        {3, kLotFifo, 30 * 10 + 20 * 30, buy + 1},  // FIFO: all of the first lot, 20 of the second
        {4, kLotLifo, 30 * 30 + 20 * 10, buy + 1},  // LIFO: all of the second lot, 20 of the first
        {5, kLotAverage, 50 * 20, buy + 1},         // average cost: 1,200 for 60 shares
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Clear(kPTR);
        Trade("BUY", buy, 30, -300, 0);
        Trade("BUY", buy + 1, 30, -900, 0);
        const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -50, 1000, 0);
        auto calcs = Calcs(close, -1);
        calcs->BuildPTLrecs(rollup_Dont);
        EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), c.command), 0);
        const auto rows = Trns("SLL");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].lot, c.lot);
        EXPECT_DOUBLE_EQ(rows[0].qty, -50);
        EXPECT_NEAR(rows[0].auxBase, c.basis, 1e-4);
        EXPECT_DOUBLE_EQ(std::floor(rows[0].auxDate), c.auxDay);
        // the purchases carry the method too
        for (const Trn& b : Trns("BUY")) EXPECT_EQ(b.lot, c.lot);
    }
}

TEST_P(PTLcalcsDb, ClearLotsSetsEveryLotTextToNoneAndZeroesGainsAndTaxes) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    Trade("BUY", buy, 30, -300, 1);
    Trade("BUY", buy + 1, 30, -900, 2);
    const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -30, 600, 2);
    auto calcs = Calcs(close, 8);
    calcs->BuildPTLrecs(rollup_Dont);
    // Only the lot the close names is shown: the lot row and the closing row, taxed.
    ASSERT_EQ(Rows(*calcs).size(), 2u);
    ASSERT_NE(Rows(*calcs)[1].estTax, 0);
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), 1), 0);
    for (const LotRow& r : Rows(*calcs)) {
        EXPECT_EQ(r.lot, "~");
        EXPECT_DOUBLE_EQ(r.closeQty, 0);
        EXPECT_DOUBLE_EQ(r.gain, 0);
        EXPECT_DOUBLE_EQ(r.estTax, 0);
    }
    // the shown lot's purchase loses its lot as well, the other keeps its own
    const auto buys = Trns("BUY");
    ASSERT_EQ(buys.size(), 2u);
    EXPECT_EQ(buys[0].lot, 1);
    EXPECT_EQ(buys[1].lot, 0);
    ASSERT_EQ(Trns("SLL").size(), 1u);
    EXPECT_EQ(Trns("SLL")[0].lot, 0);
}

TEST_P(PTLcalcsDb, TypedInQuantitiesAreCutToTheLotAndWhatNoLotCoversStaysToBeNamed) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    Trade("BUY", buy, 30, -300, 1);
    Trade("BUY", buy + 1, 30, -900, 2);
    const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -40, 800, kLotSpecific);
    auto calcs = Calcs(close, -1);
    calcs->BuildPTLrecs(rollup_Dont);

    // Nothing typed in: the transactions are only saved.
    calcs->ExecSpecialCmd(0, 0, Variant(), 2);
    ASSERT_EQ(Trns("SLL").size(), 1u);
    EXPECT_DOUBLE_EQ(Trns("SLL")[0].qty, -40);

    calcs->BuildPTLrecs(rollup_Dont);
    TCDSrec& r = *calcs->PTLrecs;
    r.First();
    r.Next();  // the second lot
    const std::int64_t seq = r.FieldByName("PTL_Sequence").AsLargeInt();
    r.Edit();
    r.FieldByName("PTL_CloseQty").SetAsFloat(50);
    r.Post();
    EXPECT_EQ(calcs->RecalcFieldsOnUserEdit(0, 0, Variant(static_cast<long long>(seq)), "PTL_CloseQty"), 0);
    EXPECT_DOUBLE_EQ(Rows(*calcs)[1].closeQty, 30);
    EXPECT_NEAR(Rows(*calcs)[1].gain, 30 * (20 - 30), 1e-4);

    calcs->ExecSpecialCmd(0, 0, Variant(), 2);
    const auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].lot, 2);
    EXPECT_DOUBLE_EQ(rows[0].qty, -30);
    EXPECT_NEAR(rows[0].amount, 600, 1e-9);
    EXPECT_EQ(rows[1].lot, kLotSpecific);
    EXPECT_DOUBLE_EQ(rows[1].qty, -10);
    EXPECT_NEAR(rows[1].amount, 200, 1e-9);
}

TEST_P(PTLcalcsDb, TypedInQuantitiesBeyondTheCloseAreRefusedAndNothingIsSaved) {
    const TDateTime buy = EncodeDate(2024, 1, 10);
    Trade("BUY", buy, 30, -300, 0);
    Trade("BUY", buy + 1, 30, -900, 0);
    const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -40, 800, kLotSpecific);
    auto calcs = Calcs(close, -1);
    calcs->BuildPTLrecs(rollup_Dont);
    const auto type = [&](double first, double second) {
        TCDSrec& r = *calcs->PTLrecs;
        const double qtys[] = {first, second};
        r.First();
        for (const double q : qtys) {
            r.Edit();
            r.FieldByName("PTL_CloseQty").SetAsFloat(q);
            r.Post();
            calcs->RecalcFieldsOnUserEdit(0, 0, r.FieldByName("PTL_Sequence").AsVariant(), "PTL_CloseQty");
            r.Next();
        }
    };

    // 60 shares out of lots for a sale of 40.
    type(30, 30);
    EXPECT_THROW(calcs->ExecSpecialCmd(0, 0, Variant(), 2), Exception);
    auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lot, kLotSpecific);
    EXPECT_DOUBLE_EQ(rows[0].qty, -40);
    EXPECT_NEAR(rows[0].amount, 800, 1e-9);
    // Nor does the next command save what the refused one had begun (lot numbers for the purchases).
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), 0), 0);
    for (const Trn& b : Trns("BUY")) EXPECT_EQ(b.lot, 0);

    // Lowered, they apply.
    type(30, 10);
    calcs->ExecSpecialCmd(0, 0, Variant(), 2);
    rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].qty + rows[1].qty, -40);
    EXPECT_EQ(rows[0].lot, 1);
    EXPECT_EQ(rows[1].lot, 2);
}

TEST_P(PTLcalcsDb, RollupCloseMergesTheSameDaysPartialSalesAtThePriceIntoTheClose) {
    const TDateTime sale = EncodeDate(2024, 3, 15);
    Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 0);
    const std::int64_t close = Trade("SLL", sale, -30, 450, 0, {{"PTR_Commission", Currency(5)}});
    Trade("SLL", sale, -20, 300, 0, {{"PTR_Commission", Currency(3)}});
    Trade("SLL", sale, -10, 160, 0);  // another price
    auto calcs = Calcs(close, -1);
    calcs->BuildPTLrecs(rollup_Dont);
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), 0), 0);
    const auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].seq, close);
    EXPECT_DOUBLE_EQ(rows[0].qty, -50);
    EXPECT_NEAR(rows[0].amount, 750, 1e-9);
    EXPECT_NEAR(rows[0].commission, 8, 1e-9);
    EXPECT_DOUBLE_EQ(rows[1].qty, -10);
    // the rows show the close as it now stands
    EXPECT_DOUBLE_EQ(Rows(*calcs).back().remaining, -50);
}

TEST_P(PTLcalcsDb, AnAssignmentThatRollsUpKeepsTheCommissionsOfThePartialSales) {
    const TDateTime sale = EncodeDate(2024, 3, 15);
    // Lowest tax and highest gain roll the close up before they assign, and the write-back rolls it
    // up once more: the second finds nothing left to merge.
    for (const int command : {6, 7}) {
        SCOPED_TRACE(command);
        Clear(kPTR);
        Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 0);
        const std::int64_t close = Trade("SLL", sale, -30, 450, 0, {{"PTR_Commission", Currency(5)}});
        Trade("SLL", sale, -20, 300, 0, {{"PTR_Commission", Currency(3)}});
        auto calcs = Calcs(close, -1);
        calcs->BuildPTLrecs(rollup_Dont);
        EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), command), 0);
        const auto rows = Trns("SLL");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].seq, close);
        EXPECT_EQ(rows[0].lot, 1);
        EXPECT_DOUBLE_EQ(rows[0].qty, -50);
        EXPECT_NEAR(rows[0].amount, 750, 1e-9);
        EXPECT_NEAR(rows[0].commission, 8, 1e-9);
    }
}

TEST_P(PTLcalcsDb, APartialSaleMergedIntoTheCloseNoLongerCountsAgainstItsLot) {
    const TDateTime sale = EncodeDate(2024, 3, 15);
    // The whole lot goes in two sales of one day at one price; rolled up they are one close of 100.
    Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 1);
    const std::int64_t close = Trade("SLL", sale, -60, 900, 1);
    Trade("SLL", sale, -40, 600, 1);
    auto calcs = Calcs(close, -1);
    calcs->BuildPTLrecs(rollup_Dont);
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), 6), 0);
    const auto lots = Rows(*calcs);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_DOUBLE_EQ(lots[0].remaining, 100);
    EXPECT_DOUBLE_EQ(lots[1].remaining, -100);
    const auto rows = Trns("SLL");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lot, 1);
    EXPECT_DOUBLE_EQ(rows[0].qty, -100);
    EXPECT_NEAR(rows[0].amount, 1500, 1e-9);
}

// ---- view hooks

TEST_P(PTLcalcsDb, TheViewGetsItsCommandsCaptionsAndTheColourOfTheClosingRow) {
    Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 0);
    const std::int64_t close = Trade("SLL", EncodeDate(2024, 3, 15), -100, 1500, 0);
    auto calcs = Calcs(close, -1);
    calcs->BuildPTLrecs(rollup_Dont);
    Variant cmds, captions;
    int defaultAction = 0;
    EXPECT_EQ(calcs->GetSpecialCmdLbl(0, 0, cmds, captions, defaultAction), 0);
    EXPECT_EQ(defaultAction, 1);
    ASSERT_EQ(cmds.ArrayLowBound(), 0);
    ASSERT_EQ(cmds.ArrayHighBound(), 9);
    const char* labels[] = {"Rollup Close", "Clear Lots",   "Apply Qtys",     "FIFO Cost", "LIFO Cost",
                            "Average Cost", "Minimize Taxes", "Maximize Gains", ""};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cmds.ArrayGet(i).AsString(), labels[i]) << i;
    EXPECT_EQ(captions.ArrayGet(0).AsString(), "Quorvel/net Tax Lot Generation");
    EXPECT_EQ(captions.ArrayGet(1).AsString(), "Account #: A-1      Symbol: ACME       AccountID: ");
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), 8), 1);
    EXPECT_EQ(calcs->ExecSpecialCmd(0, 0, Variant(), -1), 1);

    auto colours = calcs->GetColorSchemeList();
    ASSERT_EQ(colours->Count(), 1);
    const TColorSchemeRec& rule = colours->ItemAs<TColorSchemeObj>(0)->ColorData;
    EXPECT_EQ(std::string(rule.FieldName), "PTL_Status");
    EXPECT_EQ(rule.FieldValue.AsInteger(), 1);
    EXPECT_EQ(rule.FieldBGColor, 6353136);
    EXPECT_EQ(rule.FieldFGColor, 0);
    auto apply = calcs->GetColorApplyFieldList();
    ASSERT_EQ(apply->Count(), 1);
    EXPECT_EQ((*apply)[0], "ALL");
}

// ---- the shared cost calculator

TEST_P(PTLcalcsDb, TheCostCalculatorSurvivesTheCalculatorAndComputesTheNextClose) {
    Trade("BUY", EncodeDate(2024, 1, 10), 100, -1000, 0);
    const std::int64_t first = Trade("SLL", EncodeDate(2024, 3, 15), -40, 600, 0);
    const std::int64_t next = Trade("SLL", EncodeDate(2024, 4, 15), -20, 300, 0);
    auto& calc = static_cast<TEngineCostCalcs&>(Ops().PFXcalcs()->GetCostCalcs());
    calc.IsRptCostBasis = true;
    {
        auto calcs = Calcs(first, -1);
        EXPECT_FALSE(calc.IsRptCostBasis);
        calcs->BuildPTLrecs(rollup_Dont);
        ASSERT_TRUE(calc.TrnRecs);
        ASSERT_TRUE(calc.CloseTrRec);
    }
    EXPECT_FALSE(calc.TrnRecs);
    EXPECT_EQ(calc.CloseTrRec, nullptr);
    EXPECT_TRUE(calc.IsRptCostBasis);
    calc.IsRptCostBasis = false;
    Currency net, loc;
    calc.CalcTaxBasis(next, net, loc, nullptr, 12, false);
    EXPECT_NEAR(net.ToDouble(), 200, 1e-4);
}

QV_BOTH_BACKENDS(PTLcalcsDb);

}  // namespace
}  // namespace qv::ptlcalcs_test
