/*
 * Checks the transaction, fund, option-gain, position-value and import-amount calculations against
 * tables of inputs and expected results. The transaction tests use a fixture that loads one row
 * into an in-memory dataset, hands the calculation a set of field pointers to it, then reads the
 * same fields back. There a row has to be in edit state before the calculation runs, and the edit
 * is cancelled after the checks so the next row can be loaded. The remaining tests call plain
 * functions, some of which change their arguments in place, so each case works on local copies.
 * Money is compared as Currency, exactly, while quantities, prices and rates are compared as
 * doubles.
 */
#include "foundation/QVTacCodes_calcs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

namespace qv {
namespace {

Currency M(double v) { return Currency::FromDouble(v); }

// A transaction row: money as doubles here, stored in ftCurrency columns.
struct Row {
    // The factor and rate start at 1 and the rest at 0, so a case spells out just the values that
    // matter to it. An expected row relies on this too: leaving out pf or rate there asserts that
    // the field reads 1 afterwards.
    double qty = 0, price = 0, pf = 1, rate = 1;
    double comm = 0, fees = 0, intr = 0, local = 0, tax = 0, amount = 0, aux = 0;
};

// ExpectRow pairs these names by index with an array of expected amounts, so the order here and
// the order there have to change together.
const char* const kMoneyCols[] = {"Commission", "TradeFees", "AccruedInt", "LocalAmount", "TaxWithheld", "Amount",
                                  "AuxAmount"};
const char* const kFloatCols[] = {"Quantity", "Price", "PriceFactor", "XRate"};

// GoogleTest builds a new fixture object for each test, so no rows carry over between tests.
// Within one test the posted rows stay in the dataset, and each Load works on a row appended after
// them.
class TransCalcTest : public ::testing::Test {
protected:
    // The columns are defined first, then CreateDataSet builds the dataset from them, and the
    // pointers are taken last. A column added to the calculation needs a name in one of the two
    // lists as well as a pointer here.
    void SetUp() override {
        for (const char* c : kFloatCols) ds.AddFieldDef(c, ftFloat);
        for (const char* c : kMoneyCols) ds.AddFieldDef(c, ftCurrency);
        ds.CreateDataSet();
        f.Quantity = &ds.FieldByName("Quantity");
        f.Price = &ds.FieldByName("Price");
        f.PriceFactor = &ds.FieldByName("PriceFactor");
        f.XRate = &ds.FieldByName("XRate");
        f.Commission = &ds.FieldByName("Commission");
        f.TradeFees = &ds.FieldByName("TradeFees");
        f.AccruedInt = &ds.FieldByName("AccruedInt");
        f.LocalAmount = &ds.FieldByName("LocalAmount");
        f.TaxWithheld = &ds.FieldByName("TaxWithheld");
        f.Amount = &ds.FieldByName("Amount");
        f.AuxAmount = &ds.FieldByName("AuxAmount");
    }

    // The row posted, then put in edit state as the record class hands it over.
    void Load(const Row& r) {
        // Opens a new row, so values left by an earlier case can't reach this one. All eleven
        // columns are set, which means a zero in the case is stored as a zero and not left empty.
        ds.Append();
        f.Quantity->SetAsFloat(r.qty);
        f.Price->SetAsFloat(r.price);
        f.PriceFactor->SetAsFloat(r.pf);
        f.XRate->SetAsFloat(r.rate);
        f.Commission->SetAsCurrency(M(r.comm));
        f.TradeFees->SetAsCurrency(M(r.fees));
        f.AccruedInt->SetAsCurrency(M(r.intr));
        f.LocalAmount->SetAsCurrency(M(r.local));
        f.TaxWithheld->SetAsCurrency(M(r.tax));
        f.Amount->SetAsCurrency(M(r.amount));
        f.AuxAmount->SetAsCurrency(M(r.aux));
        // Posting turns the loaded values into the stored ones. After Edit, whatever counts as
        // modified or as a new value was therefore written by the calculation, which the tests on
        // unchanged and absent fields depend on.
        ds.Post();
        ds.Edit();
    }

    // Reads the fields while the row is still being edited, so it has to run before Cancel. The
    // label names the case in each failure message, since many cases share these few assertions.
    void ExpectRow(const Row& e, const std::string& label) {
        EXPECT_DOUBLE_EQ(f.Quantity->AsFloat(), e.qty) << label << ": quantity";
        EXPECT_DOUBLE_EQ(f.Price->AsFloat(), e.price) << label << ": price";
        EXPECT_DOUBLE_EQ(f.PriceFactor->AsFloat(), e.pf) << label << ": price factor";
        EXPECT_DOUBLE_EQ(f.XRate->AsFloat(), e.rate) << label << ": rate";
        // Same order as kMoneyCols; the loop below matches the two by index and its bound of 7 is
        // the length of both.
        const double money[] = {e.comm, e.fees, e.intr, e.local, e.tax, e.amount, e.aux};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(ds.FieldByName(kMoneyCols[i]).AsCurrency(), M(money[i]))
                << label << ": " << kMoneyCols[i] << " is " << ds.FieldByName(kMoneyCols[i]).AsString();
    }

    MemDataSet ds;
    // Holds pointers to fields of ds and owns nothing. A test that wants a column to be absent
    // sets the pointer to null in a copy, leaving this one intact for its own checks.
    TTransCalcFields f;
};

// Fills the four settings that the transaction tests vary most and leaves the others at their
// defaults, which callers then override one by one.
TTransCalcParams Params(const char* code, const char* symbol, char edited, const char* order) {
    TTransCalcParams p;
    p.Tac = TacFromCode(code);
    p.Symbol = symbol;
    p.Edited = edited;
    p.Order = order;
    return p;
}

constexpr std::int32_t kBit15 = 1 << 15;
// Passed in CtrlBits by the two cases with a charge held locally. Each of them also sets the
// matching flag, so bit and flag are exercised together.
constexpr std::int32_t kBit16 = 1 << 16;

// The cases use designated initializers, which C++ accepts only in declaration order, so moving a
// member here breaks the table. Members with a default can be left out of a case.
struct TransCase {
    const char* name;
    const char* code;
    const char* symbol;
    // Letter of the field the user changed: Q quantity, P price, A amount, L local amount, T the
    // transaction code. The calculation takes that entry as given and derives other fields from
    // it.
    char edited;
    // The cases pair "QPA" with an edited amount and "APQ" with the other letters. With "QPA" the
    // amount edit changes the quantity and keeps the price, as long as the price can be divided
    // by.
    const char* order;
    Row in;
    Row out;
    bool isCash = false;
    bool reversal = false;
    TOptionsType option = opt_NotOption;
    double strike = 0;
    std::int32_t bits = 0;
    bool commLocal = false, intLocal = false, auxLocal = false;
};

// Covers one edit at a time: what was entered, which field gives way, and how charges, exchange
// rate, option type and reversal enter the amounts. Fields a case expects to stay put are compared
// as well, so an unwanted change fails too.
TEST_F(TransCalcTest, EditedRowsAreRecomputedConsistently) {
    // The buy costs 100 x 10 + 5 = 1005, stored as -1005; editing that to -2005 gives (2005 - 5) /
    // 10 = 200 units. The sale brings 1000 - 5 = 995 and turns the quantity to -100. An employee
    // option with strike 4 counts (10 - 4) x 100 - 5 = 595. The foreign buy is 1005 locally and
    // 1005 x 1.5 = 1507.5 in the amount. The edited local amount gives 100 x 2 - 3 = 197. With a
    // price of 1e-320 the quantity of 5 stays and the price becomes 1000 / 5 = 200.
    const TransCase cases[] = {
        {.name = "buy of 100 at 10 with commission 5, priced",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005, .aux = 1005}},
        {.name = "its amount edited to -2005",
         .code = "BUY", .symbol = "XYZ", .edited = 'A', .order = "QPA",
         .in = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -2005, .aux = 1005},
         .out = {.qty = 200, .price = 10, .comm = 5, .local = -2005, .amount = -2005, .aux = 2005}},
        {.name = "sale entered with a positive quantity",
         .code = "SLL", .symbol = "XYZ", .edited = 'Q', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = -100, .price = 10, .comm = 5, .local = 995, .amount = 995}},
        {.name = "reversal of the buy",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = -100, .price = 10, .comm = 5, .local = 1005, .amount = 1005, .aux = 1005},
         .reversal = true},
        {.name = "reversal of the sale",
         .code = "SLL", .symbol = "XYZ", .edited = 'Q', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = -995, .amount = -995},
         .reversal = true},
        {.name = "code changed from a buy to a sale",
         .code = "SLL", .symbol = "XYZ", .edited = 'T', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005},
         .out = {.qty = -100, .price = 10, .comm = 5, .local = 995, .amount = 995}},
        {.name = "employee option with the strike above the price",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = 100, .price = 10, .comm = 5},
         .option = opt_QESOption, .strike = 20},
        {.name = "employee option in the money",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .comm = 5},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = 595, .amount = 595},
         .option = opt_NESOption, .strike = 4},
        {.name = "contract for difference",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 10, .price = 100},
         .out = {.qty = 10, .price = 100, .local = -100, .amount = -100},
         .option = opt_CFDoption, .strike = 90},
        {.name = "cash symbol: price 1, quantity |amount| / rate",
         .code = "BUY", .symbol = "EUR", .edited = 'A', .order = "QPA",
         .in = {.rate = 1.25, .amount = -500},
         .out = {.qty = 400, .price = 1, .rate = 1.25, .local = -400, .amount = -500, .aux = 500},
         .isCash = true},
        {.name = "cash line without quantity: only the amounts are written",
         .code = "DPF", .symbol = "(CASH)", .edited = 'A', .order = "QPA",
         .in = {.price = 3, .amount = -50},
         .out = {.price = 3, .local = 50, .amount = 50},
         .isCash = true},
        {.name = "price entered on a row without quantity derives the quantity",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.price = 10, .comm = 5, .local = -1005, .amount = -1005},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005, .aux = 1005}},
        {.name = "price entered with a minus sign is stored without it",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = -10, .comm = 5},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005, .aux = 1005}},
        {.name = "the same on a row without quantity still derives the quantity",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.price = -10, .comm = 5, .local = -1005, .amount = -1005},
         .out = {.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005, .aux = 1005}},
        {.name = "foreign security with the commission held locally",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .rate = 1.5, .comm = 5},
         .out = {.qty = 100, .price = 10, .rate = 1.5, .comm = 5, .local = -1005, .amount = -1507.5, .aux = 1507.5},
         .bits = kBit16, .commLocal = true},
        {.name = "lot cost leaves out accrued interest held locally",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 100, .price = 10, .rate = 2, .intr = -10},
         .out = {.qty = 100, .price = 10, .rate = 2, .intr = -10, .local = -1010, .amount = -2020, .aux = 1000},
         .bits = kBit16, .intLocal = true, .auxLocal = true},
        {.name = "local amount edited: a base-currency tax is subtracted as it stands",
         .code = "DV+", .symbol = "XYZ", .edited = 'L', .order = "APQ",
         .in = {.rate = 2, .local = 100, .tax = 3},
         .out = {.rate = 2, .local = 100, .tax = 3, .amount = 197}},
        {.name = "reinvestment carries no charges",
         .code = "DRI", .symbol = "XYZ", .edited = 'Q', .order = "APQ",
         .in = {.qty = 10, .price = 10, .comm = 5},
         .out = {.qty = 10, .price = 10, .comm = 5, .local = 100, .amount = 100, .aux = 100}},
        {.name = "zero factor and rate count as 1",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 3, .price = 2, .pf = 0, .rate = 0},
         .out = {.qty = 3, .price = 2, .local = -6, .amount = -6, .aux = 6}},
        {.name = "amount rounds half to even",
         .code = "BUY", .symbol = "XYZ", .edited = 'P', .order = "APQ",
         .in = {.qty = 1, .price = 1.015},
         .out = {.qty = 1, .price = 1.015, .local = -1.02, .amount = -1.02, .aux = 1.02}},
        {.name = "a price too small to divide by keeps the quantity",
         .code = "BUY", .symbol = "XYZ", .edited = 'A', .order = "QPA",
         .in = {.qty = 5, .price = 1e-320, .amount = -1000},
         .out = {.qty = 5, .price = 200, .local = -1000, .amount = -1000, .aux = 1000}},
    };
    for (const TransCase& c : cases) {
        Load(c.in);
        // Built anew for each case, so a flag set by one case can't leak into the next.
        TTransCalcParams p = Params(c.code, c.symbol, c.edited, c.order);
        p.IsCash = c.isCash;
        p.Reversal = c.reversal;
        p.OptionType = c.option;
        p.Strike = c.strike;
        p.CtrlBits = c.bits;
        p.CommissionLocal = c.commLocal;
        p.InterestLocal = c.intLocal;
        p.AuxLocal = c.auxLocal;
        RecalcTransFieldValues(p, f);
        ExpectRow(c.out, c.name);
        // Drops the pending edits and leaves edit state, so that the next Load can append. It
        // comes after the checks because they read the pending values.
        ds.Cancel();
    }
}

// The stored signs by code class: a quantity edit on a priced row, an amount edit on a row without
// quantity, each entered with either sign.
TEST_F(TransCalcTest, SignRulesFollowTheCodeClasses) {
    // Initialized by position, so the member order is part of the table. The trailing flag
    // defaults to false and is written out in just the two cases that switch the amount
    // calculation off.
    struct SignCase {
        const char* code;
        char edited;
        // Goes into the quantity or the amount of the row, depending on the edited letter.
        double entered;
        double qty;     // stored quantity
        double amount;  // stored amount (and local amount)
        bool noAmountCalc = false;
    };
    // With a price of 10, a quantity of 100 makes 1000 and the table is about the signs. BUY ends
    // at 100 and -1000 whichever sign was entered, because its class fixes both. PIC and CMX keep
    // the entered sign of the quantity and let the amount follow it: 100 gives -1000 for PIC and
    // 1000 for CMX. With the amount calculation off, the entered sign survives: SLL keeps 100 and
    // EXP keeps 50.
    const SignCase cases[] = {
        // cash out, shares in
        {"BUY", 'Q', 100, 100, -1000}, {"BUY", 'Q', -100, 100, -1000},
        {"BYC", 'Q', -100, 100, -1000},
        // cash in, shares out
        {"SLL", 'Q', 100, -100, 1000}, {"SLL", 'Q', -100, -100, 1000},
        {"SLS", 'Q', 100, -100, 1000},
        // share transfers: cash in and shares in, cash out and shares out
        {"RCV", 'Q', -100, 100, 1000}, {"DLV", 'Q', 100, -100, -1000},
        // signed quantities: no amount; crossed flows; neither way
        {"SP+", 'Q', -100, -100, 0}, {"SP+", 'Q', 100, 100, 0},
        {"PIC", 'Q', 100, 100, -1000}, {"PIC", 'Q', -100, -100, 1000},
        {"CMX", 'Q', 100, 100, 1000}, {"CMX", 'Q', -100, -100, -1000},
        // no amount calculation keeps what was entered
        {"SLL", 'Q', 100, 100, 1000, true},
        // amounts of codes without shares
        {"DV+", 'A', -50, 0, 50}, {"DV+", 'A', 50, 0, 50},
        {"EXP", 'A', 50, 0, -50}, {"TXW", 'A', 50, 0, -50},
        {"CGD", 'A', -50, 0, -50}, {"CGD", 'A', 50, 0, 50},
        {"EXP", 'A', 50, 0, 50, true},
    };
    for (const SignCase& c : cases) {
        Row in;
        // A quantity edit needs a price to produce an amount. An amount edit leaves quantity and
        // price at 0, so what gets tested is the sign of the amount alone.
        if (c.edited == 'Q') {
            in.qty = c.entered;
            in.price = 10;
        } else {
            in.amount = c.entered;
        }
        Load(in);
        TTransCalcParams p = Params(c.code, "XYZ", c.edited, c.edited == 'A' ? "QPA" : "APQ");
        p.NoAmountCalc = c.noAmountCalc;
        RecalcTransFieldValues(p, f);
        // These cases have no name, so the label is put together from the inputs, such as "BUY Q
        // -100.000000".
        const std::string label = std::string(c.code) + " " + c.edited + " " + std::to_string(c.entered);
        EXPECT_DOUBLE_EQ(f.Quantity->AsFloat(), c.qty) << label;
        EXPECT_EQ(f.Amount->AsCurrency(), M(c.amount)) << label << ": " << f.Amount->AsString();
        // The local amount can share the expected value because the rate stays at its default of 1
        // in these rows.
        EXPECT_EQ(f.LocalAmount->AsCurrency(), M(c.amount)) << label << ": " << f.LocalAmount->AsString();
        ds.Cancel();
    }
}

// The loaded row already agrees with itself, 100 x 10 + 5 = 1005 with the signs of a buy, so
// recalculating has nothing to change. The test demands that the fields then aren't touched,
// rather than rewritten with equal values.
TEST_F(TransCalcTest, UnchangedFieldsAreNotWritten) {
    Load({.qty = 100, .price = 10, .comm = 5, .local = -1005, .amount = -1005, .aux = 1005});
    RecalcTransFieldValues(Params("BUY", "XYZ", 'P', "APQ"), f);
    EXPECT_FALSE(ds.Modified());
    // Looks at the pending value of each field, so a stray write is reported with the name of its
    // column.
    for (const std::string& name : ds.FieldNames()) EXPECT_TRUE(ds.FieldByName(name).NewValue().IsEmpty()) << name;
}

// A null pointer in the field set stands for a column the row doesn't have. The calculation has to
// go on without it and still produce the amount.
TEST_F(TransCalcTest, FieldsTheRowLacksReadZeroAndAreNeverWritten) {
    Load({.qty = 100, .price = 10, .local = 7});
    // A copy, so that f keeps its pointers and can show that the detached columns were left alone.
    TTransCalcFields some = f;
    some.LocalAmount = nullptr;
    some.AuxAmount = nullptr;
    some.Commission = nullptr;
    RecalcTransFieldValues(Params("BUY", "XYZ", 'P', "APQ"), some);
    EXPECT_EQ(f.Amount->AsCurrency(), M(-1000));
    EXPECT_TRUE(f.LocalAmount->NewValue().IsEmpty());
    EXPECT_TRUE(f.AuxAmount->NewValue().IsEmpty());
    // The loaded 7 fits no result of this row, whose local amount would come to -1000, so a write
    // to the column couldn't go unnoticed.
    EXPECT_EQ(f.LocalAmount->AsCurrency(), M(7));
}

// 1e9 x 1e9 is 1e18, while a 64-bit Currency with four decimals ends near 9.2e14. The range error
// has to be raised before the first field is written, or the row would be left half recalculated.
TEST_F(TransCalcTest, AmountBeyondCurrencyRaisesAndWritesNothing) {
    Load({.qty = 1e9, .price = 1e9});
    EXPECT_THROW(RecalcTransFieldValues(Params("BUY", "XYZ", 'P', "APQ"), f), Exception);
    EXPECT_FALSE(ds.Modified());
}

TEST(FundTransCalc, FieldsFollowTheEditedLetter) {
    // Inputs come first, then the expected results, all initialized by position. Inserting a
    // member in the middle would silently shift the numbers of each case.
    struct PftCase {
        const char* name;
        char edited;
        const char* code;
        double amount, qty, comm, fee, tax, nav;
        std::uint8_t decimals;
        double outAmount, outQty, outComm, outFee;
        bool noQty = false, noAmt = false;
    };
    // The sale by amount drops the signs of its charges and gives (1000 - 10 - 2) / 10 = 98.8
    // units, stored negative. The purchase by quantity yields 50 x 10.5 - 5 = 520, stored as -520.
    // The ordinary sale rounds 20.005 to 20 units at two decimals. The withdrawal keeps 10.123456
    // as its quantity, yet its amount of 101.2 is worked out from the rounded 10.12.
    const PftCase cases[] = {
        {"sale by amount", 'A', "SLL", -1000, 0, -10, -2, 0, 10, 3, 1000, -98.8, 10, 2},
        {"purchase by commission", 'C', "BUY", 980, 0, -10, 0, 0, 10, 3, -980, 99, 10, 0},
        {"no quantity calculation", 'P', "SLL", 1000, 7, 0, 0, 0, 10, 3, 1000, 7, 0, 0, true},
        {"no amount calculation", 'W', "SLL", -1000, 0, 0, 0, 0, 10, 3, -1000, -100, 0, 0, false, true},
        {"purchase by quantity", 'Q', "BUY", 0, -50, 5, 0, 0, 10.5, 2, -520, 50, 5, 0},
        {"sale by quantity", 'Q', "SLL", 0, 20.005, 0, 0, 0, 10, 2, 200, -20, 0, 0},
        {"withdrawal keeps its unrounded quantity", 'Q', "SLW", 0, 10.123456, 0, 0, 0, 10, 2, 101.2, -10.123456, 0,
         0},
        {"action code clears the row", 'T', "BUY", -1000, 100, 10, 2, 3, 10, 2, 0, 0, 0, 0},
    };
    for (const PftCase& c : cases) {
        // The calculation changes these variables in place, so they are copied out of the constant
        // case first.
        Currency amount = M(c.amount), tax = M(c.tax), fee = M(c.fee), comm = M(c.comm);
        double qty = c.qty;
        RecalcPFTFieldValues(c.edited, TacFromCode(c.code), amount, c.decimals, c.noQty, false, false, c.noAmt, qty,
                             tax, fee, comm, c.nav);
        EXPECT_EQ(amount, M(c.outAmount)) << c.name << ": " << amount.ToString();
        EXPECT_DOUBLE_EQ(qty, c.outQty) << c.name;
        EXPECT_EQ(comm, M(c.outComm)) << c.name;
        EXPECT_EQ(fee, M(c.outFee)) << c.name;
        // The table has no column for an expected tax, so the tax is checked just where a changed
        // action code must clear it.
        if (c.edited == 'T') {
            EXPECT_TRUE(tax.IsZero()) << c.name;
        }
    }
}

// Checks when the value per unit is the plain market price and when it is the gain against the
// strike. The position date lies between the two expiry dates, so one of them has passed and the
// other is still ahead.
TEST(GainByType, ValuePerUnitOfOptions) {
    const TDateTime pos = EncodeDate(2024, 3, 1);
    const TDateTime later = EncodeDate(2024, 6, 21);
    const TDateTime earlier = EncodeDate(2024, 1, 19);
    struct GainCase {
        const char* name;
        const char* symbol;
        TOptionsType type;
        bool force;
        double market, strike;
        // Zero means no expiry date.
        TDateTime expiry;
        double gain;
    };
    // The put gains 110 - 100 = 10 before expiry and 0 after it; a call out of the money stops at
    // 0. Calls fall back to the market price of 100 when the gain isn't forced or there is no
    // expiry. Employee options use the gain without being forced, and the contract for difference
    // may go below zero: 80 - 90 = -10. An empty symbol gives the market price whatever the type.
    const GainCase cases[] = {
        {"expired put", "IBM+", opt_PutOption, true, 100, 110, earlier, 0},
        {"put in the money", "IBM+", opt_PutOption, true, 100, 110, later, 10},
        {"call out of the money", "IBM-", opt_CallOption, true, 100, 110, later, 0},
        {"call in the money", "IBM-", opt_CallOption, true, 100, 90, later, 10},
        {"call not forced", "IBM-", opt_CallOption, false, 100, 90, later, 100},
        {"call without expiry", "IBM-", opt_CallOption, true, 100, 90, 0, 100},
        {"employee option in the money", "XYZ^", opt_QESOption, false, 100, 90, 0, 10},
        {"employee option under water", "XYZ^", opt_NESOption, false, 80, 90, 0, 0},
        {"contract for difference may lose", "XYZ", opt_CFDoption, false, 80, 90, 0, -10},
        {"future", "ESM4", opt_FutContract, true, 80, 90, later, 80},
        {"no symbol", "", opt_QESOption, true, 100, 90, later, 100},
    };
    for (const GainCase& c : cases)
        EXPECT_DOUBLE_EQ(CalcGainByType(c.symbol, c.type, c.force, c.market, c.strike, pos, c.expiry), c.gain)
            << c.name;
}

TEST(PositionValue, ValueCostAndPriceOfARow) {
    const TDateTime pos = EncodeDate(2024, 3, 1);
    // The members without a default hold expected results, so a case has to supply them; the
    // others describe the row as it goes in.
    struct PosCase {
        const char* name;
        int recType = 14;
        TOptionsType type = opt_NotOption;
        std::uint8_t priceDecimals = 4;
        bool addAccrued = false, itm = false, manual = false;
        double costBase = 0, value = 0, localValue = 0, localAccrued = 0, contract = 0, market = 0, pf = 1,
               rate = 1;
        TDateTime expiry = 0;
        double position = 0;
        // expected
        double outValue, outLocal, outAccrued, outMarket, outPf = 1, outRate = 1;
    };
    // In the first case the price is rounded before use: 100 x 10.1235 + 10 = 1022.35 locally, and
    // times 1.5 that is 1533.525, which rounds to the even 1533.52. A manual value works
    // backwards: 500 / 2 = 250 locally, and 250 / 100 = 2.5 as the price. The future is 2 x 100 x
    // 50 - 9000 = 1000. The call priced in the money is worth (100 - 90) x 100 x 10 = 10000, while
    // its market price still reads 100.
    const PosCase cases[] = {
        {.name = "plain row with accrued interest, price to 4 decimals, value tie to even",
         .addAccrued = true, .localAccrued = 10, .market = 10.123456, .rate = 1.5, .position = 100,
         .outValue = 1533.52, .outLocal = 1022.35, .outAccrued = 15, .outMarket = 10.1235, .outRate = 1.5},
        {.name = "six price decimals", .priceDecimals = 6, .market = 10.1234567, .position = 1000,
         .outValue = 10123.46, .outLocal = 10123.46, .outAccrued = 0, .outMarket = 10.123457},
        {.name = "manual value gives the local value and the price", .manual = true, .value = 500, .rate = 2,
         .position = 100, .outValue = 500, .outLocal = 250, .outAccrued = 0, .outMarket = 2.5, .outRate = 2},
        {.name = "manual value on a type-102 row ignores the market price", .recType = 102, .manual = true,
         .value = 500, .market = 7, .rate = 2, .position = 100,
         .outValue = 500, .outLocal = 250, .outAccrued = 0, .outMarket = 2.5, .outRate = 2},
        {.name = "empty manual value comes from the price", .manual = true, .market = 7, .rate = 2, .position = 100,
         .outValue = 1400, .outLocal = 700, .outAccrued = 0, .outMarket = 7, .outRate = 2},
        {.name = "future less its cost", .type = opt_FutContract, .costBase = 9000, .market = 100, .pf = 50,
         .position = 2, .outValue = 1000, .outLocal = 1000, .outAccrued = 0, .outMarket = 100, .outPf = 50},
        {.name = "call priced in the money", .type = opt_CallOption, .itm = true, .contract = 90, .market = 100,
         .pf = 100, .expiry = EncodeDate(2024, 6, 21), .position = 10,
         .outValue = 10000, .outLocal = 10000, .outAccrued = 0, .outMarket = 100, .outPf = 100},
        {.name = "expired put priced in the money", .type = opt_PutOption, .itm = true, .contract = 110,
         .market = 100, .pf = 100, .expiry = EncodeDate(2024, 1, 19), .position = 10,
         .outValue = 0, .outLocal = 0, .outAccrued = 0, .outMarket = 100, .outPf = 100},
        {.name = "call at market", .type = opt_CallOption, .contract = 90, .market = 2.5, .pf = 100, .position = 10,
         .outValue = 2500, .outLocal = 2500, .outAccrued = 0, .outMarket = 2.5, .outPf = 100},
        {.name = "zero factor and negative rate become 1", .market = 3, .pf = 0, .rate = -1, .position = 10,
         .outValue = 30, .outLocal = 30, .outAccrued = 0, .outMarket = 3},
    };
    for (const PosCase& c : cases) {
        // Value, local value and accrued interest come back through these variables. The accrued
        // amount starts at zero, since it is purely a result: 10 locally at a rate of 1.5 gives
        // 15.
        Currency value = M(c.value), accrued, local = M(c.localValue), localAccrued = M(c.localAccrued);
        // Price, factor and rate are corrected in place too, for example a factor of 0 or a rate
        // of -1 to 1, which is why they are checked after the call.
        double market = c.market, pf = c.pf, rate = c.rate;
        CalcPositionValue(c.recType, "XYZ", c.type, c.priceDecimals, 2, false, c.addAccrued, c.itm, c.manual,
                          M(c.costBase), value, accrued, local, localAccrued, c.contract, market, pf, rate, c.expiry,
                          pos, c.position);
        EXPECT_EQ(value, M(c.outValue)) << c.name << ": " << value.ToString();
        EXPECT_EQ(local, M(c.outLocal)) << c.name << ": " << local.ToString();
        EXPECT_EQ(accrued, M(c.outAccrued)) << c.name << ": " << accrued.ToString();
        EXPECT_DOUBLE_EQ(market, c.outMarket) << c.name;
        EXPECT_DOUBLE_EQ(pf, c.outPf) << c.name;
        EXPECT_DOUBLE_EQ(rate, c.outRate) << c.name;
    }
}

TEST(ImportAmounts, SignsAlikeAndDiffering) {
    // P = 100 x 10 x 1 x 1 = 1000; fees 1, commission 5, accrued 4, tax 0.
    const Currency fees = M(1), comm = M(5), accrued = M(4), tax;
    // Holds a finished result instead of inputs, because the three functions take different
    // arguments. The calls run while the table is being built, before the first check.
    struct ImportCase {
        const char* name;
        Currency result, expected;
    };
    // A with 1010 leaves 1010 - 1000 - 1 - 5 = 4, and with -1010 the mirrored -4. B and C aren't
    // mirrored: B gives 1000 - 1010 + 1 + 4 = -5 against 1010 - 1000 + 1 + 4 = 15, and C gives
    // -1010 - 1000 - 5 + 4 = -2011 against 1010 - 1000 - 5 + 4 = 9. A zero factor or a zero amount
    // makes the result 0. The tie is 2000 - 1000.005 = 999.995, which goes to 1000.
    const ImportCase cases[] = {
        {"A alike", CalcImportAmountA(2, 100, 10, 1, 1, fees, comm, tax, M(1010)), M(4)},
        {"A differing", CalcImportAmountA(2, 100, 10, 1, 1, fees, comm, tax, M(-1010)), M(-4)},
        {"A without x2", CalcImportAmountA(2, 100, 0, 1, 1, fees, comm, tax, M(1010)), M(0)},
        {"A without amount", CalcImportAmountA(2, 100, 10, 1, 1, fees, comm, tax, M(0)), M(0)},
        {"A rounds a tie to even", CalcImportAmountA(2, 1000.005, 1, 1, 1, M(0), M(0), tax, M(2000)), M(1000)},
        {"B alike", CalcImportAmountB(2, 100, 10, 1, 1, fees, accrued, tax, M(1010)), M(-5)},
        {"B differing", CalcImportAmountB(2, 100, 10, 1, 1, fees, accrued, tax, M(-1010)), M(15)},
        {"B without x1", CalcImportAmountB(2, 0, 10, 1, 1, fees, accrued, tax, M(1010)), M(0)},
        {"C alike", CalcImportAmountC(2, 100, 10, 1, 1, comm, accrued, tax, M(1010)), M(-2011)},
        {"C differing", CalcImportAmountC(2, 100, 10, 1, 1, comm, accrued, tax, M(-1010)), M(9)},
        {"C without a", CalcImportAmountC(2, 100, 10, 1, 1, comm, accrued, tax, M(0)), M(0)},
    };
    for (const ImportCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.name << ": " << c.result.ToString();
}

}  // namespace
}  // namespace qv
