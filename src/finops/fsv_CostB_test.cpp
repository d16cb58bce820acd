// The cost rules of a cost-basis transaction without a database: what a transaction costs by its
// code, cost-basis adjustments, the short side, the running position and cost, wash ids and the
// base-currency amounts.
#include "finops/fsv_CostB.h"

#include <gtest/gtest.h>

#include <string>

#include "schema/fs_RecTypes.h"

namespace qv::costb_test {
namespace {

TacNum T(const char* code) { return TacFromCode(code); }
Currency M(double v) { return Currency::FromDouble(v); }

// A whole day without a time; the cases add fractions or subtract days where the order of two
// dates matters.
const TDateTime kDay = EncodeDate(2024, 3, 15);

// ---- CalcTranCost

TEST(CostBCalcTranCost, CostByCode) {
    struct Case {
        const char* what;
        // The case with local flags at rate 2: base is 2010 - 5 × 2 - 10 × 2 = 1980, local is 1005
        // - 5 - 10 = 990. In the option receipts, a trade at noon and a cost date at midnight of
        // the same day count as equal, so whole days are compared and the amount is used.
        TTranCostArgs args;
        double base, local;
    } cases[] = {
        {"a buy costs its net amount less the accrued interest bought",
         {.Tac = T("BUY"), .Amount = M(-1005), .AccruedInt = M(-5), .LocalAmt = M(-1005)}, 1000, 1000},
        {"a custodian basis replaces it",
         {.Tac = T("BUY"), .Amount = M(-1005), .AuxBase = M(990), .AccruedInt = M(-5), .LocalAmt = M(-1005)}, 990,
         990},
        {"a hand-entered basis of zero replaces it too",
         {.Tac = T("BUY"), .Amount = M(-1005), .LocalAmt = M(-1005), .ManualAuxBase = true}, 0, 0},
        {"a sale that is not short costs nothing", {.Tac = T("SLL"), .Amount = M(1500), .LocalAmt = M(1500)}, 0, 0},
        {"a sale flagged short costs minus its amount",
         {.Tac = T("SLL"), .Amount = M(1500), .LocalAmt = M(1500), .IsShort = true}, -1500, -1500},
        {"a short sale costs minus its amount", {.Tac = T("SLS"), .Amount = M(5000), .LocalAmt = M(5000)}, -5000,
         -5000},
        {"a foreign buy without a local amount takes it from the rate",
         {.Tac = T("BUY"), .Xrate = 1.1, .Amount = M(-1100)}, 1100, 1000},
        {"local accrued interest and withheld tax go through the rate",
         {.Tac = T("BUY"),
          .AccruedIntLocal = true,
          .Xrate = 2,
          .Amount = M(-2010),
          .AccruedInt = M(-5),
          .TaxWithheld = M(10),
          .LocalAmt = M(-1005),
          .TaxWHLocal = true},
         1980, 990},
        {"an option buy has no accrued interest and no aux basis",
         {.Tac = T("BUY"),
          .OptionType = opt_CallOption,
          .Amount = M(-1005),
          .AuxBase = M(990),
          .AccruedInt = M(-5),
          .LocalAmt = M(-1005)},
         1005, 1005},
        {"a futures buy has no accrued interest but takes the aux basis",
         {.Tac = T("BUY"),
          .OptionType = opt_FutContract,
          .Amount = M(-1005),
          .AuxBase = M(990),
          .AccruedInt = M(-5),
          .LocalAmt = M(-1005)},
         990, 990},
        {"an option received on or after its trade date costs its amount",
         {.Tac = T("RCV"),
          .OptionType = opt_CallOption,
          .Amount = M(800),
          .AuxBase = M(500),
          .LocalAmt = M(800),
          .Date = kDay + 0.5,
          .AuxDate = kDay},
         800, 800},
        {"an option received with an earlier cost date takes the aux basis",
         {.Tac = T("RCV"),
          .OptionType = opt_CallOption,
          .Amount = M(800),
          .AuxBase = M(500),
          .LocalAmt = M(800),
          .Date = kDay,
          .AuxDate = kDay - 30},
         500, 500},
        {"a local aux basis of a receipt goes through its rate",
         {.Tac = T("RCV"), .AuxXrate = 1.25, .AuxBase = M(1000), .AuxAmtLocal = true}, 1250, 1000},
        {"a delivered option costs nothing", {.Tac = T("DLV"), .OptionType = opt_PutOption, .AuxBase = M(700)}, 0,
         0},
        {"a delivery costs its aux basis", {.Tac = T("DLV"), .AuxBase = M(700)}, 700, 700},
        {"income with a negative aux amount costs it", {.Tac = T("IN+"), .Amount = M(50), .AuxBase = M(-50)}, -50,
         -50},
        {"income with a positive aux amount costs nothing", {.Tac = T("DV+"), .Amount = M(50), .AuxBase = M(50)}, 0,
         0},
        {"reinvested interest adds a negative aux amount",
         {.Tac = T("IRI"), .Amount = M(100), .AuxBase = M(-20), .LocalAmt = M(100)}, 80, 80},
        {"a reinvested dividend takes the aux basis",
         {.Tac = T("DRI"), .Amount = M(100), .AuxBase = M(90), .LocalAmt = M(100)}, 90, 90},
        {"a foreign-cash deposit costs its amount", {.Tac = T("DFC"), .Amount = M(-500), .LocalAmt = M(-400)}, -500,
         -400},
        {"a distribution costs its aux amount", {.Tac = T("DST"), .AuxBase = M(30)}, 30, 30},
        {"an option's distribution costs nothing", {.Tac = T("DST"), .OptionType = opt_PutOption, .AuxBase = M(30)},
         0, 0},
        {"a split costs nothing", {.Tac = T("SP+"), .Quantity = 100, .Amount = M(10)}, 0, 0},
        {"a return of capital is an adjustment", {.Tac = T("ROC"), .Amount = M(100), .LocalAmt = M(100)}, -100,
         -100},
        {"other codes cost nothing", {.Tac = T("DV-"), .Amount = M(-40), .AuxBase = M(40)}, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a code that costs nothing must still set the
        // local cost to zero.
        Currency local = M(123);
        // The base cost is compared with a small tolerance, the local cost as an exact Currency.
        EXPECT_NEAR(CalcTranCost(c.args, local), c.base, 1e-9) << c.what;
        EXPECT_EQ(local, M(c.local)) << c.what;
    }
}

// Adjustments change the cost of a holding without trading shares. Zero quantity is what makes a
// BUY, SLS or DLV one; the same BUY with 10 shares gives zero.
TEST(CostBCalcTranCost, CostBasisAdjustments) {
    struct Case {
        const char* what;
        const char* tac;
        // The RCW case shows the two currencies: the local aux amount of 20 at 1.25 is 25, so base
        // is -(100 - 25) = -75, while local is -(80 - 20) = -60. In the first case the local
        // amount is zero and the local result equals the base one.
        double quantity, localAmt, amount, auxBase, auxXrate;
        bool auxLocal;
        double adjustment, local;
    } cases[] = {
        {"a return of capital lowers the cost by its amount, less the aux amount", "ROC", 0, 0, 100, 20, 1, false,
         -80, -80},
        {"a local aux amount goes through its rate", "RCW", 0, 80, 100, 20, 1.25, true, -75, -60},
        {"other adjustments count as they stand", "PIN", 0, 30, 30, 0, 1, false, 30, 30},
        {"a reinvested capital return counts against its amount", "RCR", 5, 100, 100, 0, 1, false, -100, -100},
        {"income gives back the aux amount", "DV+", 0, 0, 40, 40, 0, false, -40, -40},
        {"a buy of no shares is an adjustment", "BUY", 0, -50, -50, 0, 1, false, 50, 50},
        {"a short sale of no shares counts as it stands", "SLS", 0, 50, 50, 0, 1, false, 50, 50},
        {"a delivery of no shares with a negative aux amount", "DLV", 0, 0, 0, -30, 1, false, -30, -30},
        {"a sale for a fee gives back the aux amount", "CIL", 3, 0, 0, 60, 1, false, -60, 0},
        {"a buy of shares is no adjustment", "BUY", 10, -50, -50, 20, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        Currency local = M(123);
        // The call takes the local amount, the aux basis and then the amount, all of type
        // Currency, which is not the order of the struct. A swap would compile.
        EXPECT_EQ(CalcCostAdjustment(T(c.tac), c.auxLocal, local, c.auxXrate, M(c.localAmt), M(c.auxBase),
                                     M(c.amount), c.quantity),
                  M(c.adjustment))
            << c.what;
        EXPECT_EQ(local, M(c.local)) << c.what;
    }
}

// ---- IsShortTransaction

TEST(CostBShortSide, ByRecordTypeCodeAndSigns) {
    struct Case {
        std::uint8_t rectype;
        const char* tac;
        // Three flags in a row, filled by position in the cases: foreign cash, reversal, forced
        // short.
        bool foreignCash, reversal, forced;
        double amount, quantity;
        bool shortSide;
    } cases[] = {
        {rt::ATB, "SLS", false, false, true, 100, -5, false},  // a blotter row is never short
        {rt::PFT, "SLS", false, false, false, 100, -5, false},
        {rt::PTR, "SLS", false, false, false, 100, -5, true},
        {rt::PTR, "RPY", false, false, false, -100, 5, true},
        {rt::PTR, "BUY", false, false, true, -100, 5, true},
        {rt::PTR, "SLS", true, false, true, 100, -5, false},  // foreign cash trades are never short
        {rt::PTR, "RCV", true, false, false, 0, -5, true},
        {rt::PTR, "RCV", false, true, false, 0, -5, false},
        {rt::PTR, "RCV", false, false, false, 0, 5, false},
        {rt::PTR, "DLV", false, false, false, 0, 5, true},
        {rt::PTR, "DLV", false, false, false, 0, -5, false},
        {rt::PTR, "DV-", false, false, false, -10, 0, true},
        {rt::PTR, "ACL", false, false, false, -10, 0, true},
        {rt::PTR, "ACL", false, false, false, 10, 0, false},
        {rt::PTR, "SLL", false, false, false, 100, -5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShortTransaction(c.rectype, T(c.tac), c.foreignCash, c.reversal, c.forced, M(c.amount),
                                     c.quantity),
                  c.shortSide)
            << int(c.rectype) << " " << c.tac << " qty " << c.quantity << " amount " << c.amount;
}

// ---- CumPositionSharesAndCost

TEST(CostBRunningPosition, SharesAndCost) {
    struct Case {
        const char* what;
        double cost, shares, quantity, unitCost;
        double cost2, shares2;
    } cases[] = {
        {"a part sale keeps the cost per share", 1000, 100, -40, 10, 600, 60},
        {"a sale past the position goes short at the unit cost", 1000, 100, -150, 12, -600, -50},
        {"a buy adds its cost", 1000, 100, 50, 12, 1600, 150},
        {"a part cover of a short", -600, -50, 20, 12, -360, -30},
        {"a remnant below 0.001 shares counts as none", 5, 0.0005, 10, 2, 20, 10},
    };
    for (const Case& c : cases) {
        // Both values are updated in place by the call, so each case works on copies.
        Currency cost = M(c.cost);
        double shares = c.shares;
        CumPositionSharesAndCost(cost, shares, c.quantity, c.unitCost);
        EXPECT_EQ(cost, M(c.cost2)) << c.what;
        EXPECT_DOUBLE_EQ(shares, c.shares2) << c.what;
    }
}

// ---- wash ids, defaults, base-currency amounts

TEST(CostBTransRec, WashSaleIdsAndTheirText) {
    struct Case {
        const char* what;
        std::uint8_t rectype;
        std::int64_t seq;
        double quantity;
        bool tmp;
        std::int32_t before, after;
    } cases[] = {
        {"a transaction", rt::PTR, 1367, 10, false, 0, 71},
        {"a fund transaction", rt::PFT, 1300, -2, false, 0, 4},
        {"an id already given stays", rt::PTR, 1367, 10, false, 5, 5},
        {"no quantity", rt::PTR, 1367, 0, false, 0, 0},
        {"a position close", rt::PTR, 1367, 10, true, 0, 0},
        {"no source row", rt::PTR, -1, 10, false, 0, 0},
        {"a blotter row", rt::ATB, 1367, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        TTransRec t(c.rectype, "USD", false, opt_NotOption);
        t.OrigSeqNum = c.seq;
        t.Quantity = c.quantity;
        t.IsTmpTR = c.tmp;
        t.WashSaleId = c.before;
        AssignWashSaleId(t);
        EXPECT_EQ(t.WashSaleId, c.after) << c.what;
    }

    TTransRec t(rt::PTR, "USD", false, opt_NotOption);
    t.Date = kDay + 0.75;
    t.WashSaleId = 71;
    // 71 is 1 × 36 + 35, written as 1Z. The time of day does not appear in the date part.
    EXPECT_EQ(t.GetDateWashIdStr(), "240315_1Z");
    t.Date = EncodeDate(2009, 1, 2);
    t.WashSaleId = 0;
    // Year, month and day are padded to two digits each, and an id of zero is still written.
    EXPECT_EQ(t.GetDateWashIdStr(), "090102_0");
}

TEST(CostBTransRec, DefaultsAndBaseCurrencyAmounts) {
    // The four-letter currency name is stored as EUR, so comparisons with the three-letter code
    // work.
    TTransRec t(rt::PTR, "EURO", true, opt_PutOption);
    EXPECT_EQ(t.SecCurrency, "EUR");
    EXPECT_TRUE(t.FornCashAcctg);
    EXPECT_EQ(t.OptionType, opt_PutOption);
    EXPECT_EQ(t.TrRecType, rt::PTR);
    // -1 marks a transaction without a source row, the value for which AssignWashSaleId gives no
    // id. The rates below start at 1, so that converting without a known rate changes nothing.
    EXPECT_EQ(t.OrigSeqNum, -1);
    EXPECT_EQ(t.PriceFactor, 1.0);
    EXPECT_EQ(t.Xrate, 1.0);
    EXPECT_EQ(t.AuxXrate, 1.0);

    t.Xrate = 1.1;
    t.Commission = M(110);
    t.TradeFees = M(11);
    t.AccruedInt = M(5.5);
    t.TaxWithheld = M(10);
    t.AuxBase = M(200);
    t.AuxXrate = 1.25;
    EXPECT_EQ(t.GetBaseCurrCommis(), M(110)) << "not local";
    // The flags say that an amount is in local currency, and conversion depends on them. At 1.1
    // the commission of 110 becomes 100, the fees of 11 become 10 and the interest of 5.5 becomes
    // 5.
    t.CommisLocal = t.TradeFeesLocal = t.AccruedIntLocal = t.TaxWHLocal = t.AuxAmtLocal = true;
    EXPECT_EQ(t.GetBaseCurrCommis(), M(100));
    EXPECT_EQ(t.GetBaseCurrTrdFees(), M(10));
    EXPECT_EQ(t.GetBaseCurrAccrued(), M(5));
    // Withheld tax goes the other way: it is multiplied by the rate, 10 × 1.1 = 11.
    EXPECT_EQ(t.GetNonLocalTaxWH(), M(11));
    EXPECT_EQ(t.GetBaseCurrAuxAmt(), M(200)) << "a local aux amount of a domestic security";
    t.IsForeignSecurity = true;
    // The aux amount needs both its local flag and a foreign security, and it uses AuxXrate, not
    // Xrate: 200 / 1.25 = 160.
    EXPECT_EQ(t.GetBaseCurrAuxAmt(), M(160));
    // A rate this close to zero is treated as none, and the amount comes back unconverted instead
    // of being blown up by the division.
    t.Xrate = 0.000001;
    EXPECT_EQ(t.GetBaseCurrCommis(), M(110)) << "no usable rate";
}

// The lot holds the base amounts of its opening trade but not the local amount, which it takes
// from the transaction OpenTrRec points to. Without that pointer both costs are zero.
TEST(CostBOpenLot, CostOfTheOpeningTransactionFromTheLot) {
    TOpenLot lot;
    lot.OPTAC = T("BUY");
    lot.OpTr_Amount = M(-2020);
    lot.OpTr_AccruedInt = M(-20);
    lot.OpXRate = 2;
    lot.OpTr_AuxBase = M(0);
    Currency local = M(1);
    EXPECT_EQ(lot.GetTranCost(local), 0) << "without its opening transaction";
    EXPECT_EQ(local, Currency());

    TTransRec open(rt::PTR, "EUR", true, opt_NotOption);
    open.LocalAmt = M(-1010);
    open.ManualAuxBase = true;  // the lot's cost never takes a hand-entered zero basis
    // Points to a variable of this test, so the lot must not free it; ClearRec just drops the
    // pointer.
    lot.OpenTrRec = &open;
    // Base is 2020 - 20 = 2000. For the local cost the accrued interest is divided by the rate of
    // 2, so it is 1010 - 10 = 1000.
    EXPECT_DOUBLE_EQ(lot.GetTranCost(local), 2000);
    EXPECT_EQ(local, M(1000));

    lot.RemQty = 5;
    lot.SplFactor = 2;
    lot.OpTr_Description = "x";
    // Quantities go back to zero but factors and rates to 1, so that a cleared lot can still be
    // multiplied or divided by them.
    lot.ClearRec();
    EXPECT_EQ(lot.RemQty, 0);
    EXPECT_EQ(lot.SplFactor, 1.0);
    EXPECT_EQ(lot.OpXRate, 1.0);
    EXPECT_EQ(lot.CPIfactor, 1.0);
    EXPECT_TRUE(lot.OpTr_Description.empty());
    EXPECT_EQ(lot.OpenTrRec, nullptr);
}

}  // namespace
}  // namespace qv::costb_test
