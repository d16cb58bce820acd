// Staged blotter records folded by the first post-import steps: tax withheld into its income, memo rows
// into their trade, split pairs, accrued-interest rows into their trade, and income into the purchase
// or sale that settles it. The steps read no table, so they run on one engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "foundation/QVTacCodes.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ParseListDb.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATBfields.h"

namespace qv::postconsol_test {
namespace {

using test::Texts;

// The base date of the staged records. Blot::day adds whole days and Blot::hour adds hour/24, so
// hour 11 stays on the day while day 1 leaves it.
const TDateTime kDay = EncodeDate(2024, 5, 15);

// One staged blotter record; the local amount is the net amount unless given.
struct Blot {
    // Designated initializers must name fields in the order they are declared, so reordering the
    // fields breaks the case tables. The code has no default; the other defaults put two records
    // in the same account, symbol and day unless a case says otherwise.
    const char* tac;
    double qty = 0;
    double amount = 0;
    const char* symbol = "XYZ";
    // Sub-account id. The cases use it to fix the order of records that agree in account, day and
    // symbol.
    const char* acctId = "1";
    int hour = 0;  // time of day on kDay
    const char* acct = "C1";
    int day = 0;   // days after kDay
    const char* desc = "";
    // An optional rather than a default of 0, so that a case can ask for a local amount of 0
    // beside a net amount of 9.
    std::optional<double> local = std::nullopt;
    // A rate of 0 makes Stage leave the field unset.
    double xrate = 1;
    double accrued = 0, taxwh = 0, commis = 0, fees = 0;
    int hold = 0;
    bool cashBit = false;
    const char* rep = "R1";
};

// Puts records straight into the engine's record store, with no feed file or parsing, runs a step
// on the engine and compares what is left in the store. The engine and its switches outlive a
// single case within a test, so a loop sets the switches that differ between its cases.
class PostConsolDb : public test::ParseListDb {
protected:
    // Clears the staged records first, so that the cases of one loop do not see each other's rows.
    // Switches set on the engine stay as they are.
    void Stage(const std::vector<Blot>& recs) {
        Store().ClearWrkRecs(ByteSet{atbf::kRecType});
        TWrkRec w(Store(), atbf::kRecType);
        for (const Blot& b : recs) {
            w.Append();
            w.SetFld(atbf::RepID, Variant(b.rep), false);
            // Custodian and client account get the same number, so a case that changes acct
            // changes both.
            w.SetFld(atbf::BrokerDealerAcctNo, Variant(b.acct), false);
            w.SetFld(atbf::ClientAccountNumber, Variant(b.acct), false);
            // The date and the time of day share one value: day 1 and hour 12 give kDay + 1.5.
            w.SetFld(atbf::ExecDate, Variant::FromDate(kDay + b.day + b.hour / 24.0), false);
            w.SetFld(atbf::Symbol, Variant(b.symbol), false);
            w.SetFld(atbf::AcctID, Variant(b.acctId), false);
            w.SetFld(atbf::TAC, Variant(b.tac), false);
            w.SetFld(atbf::Quantity, Variant(b.qty), false);
            w.SetFld(atbf::Amount, Variant(Money(b.amount)), false);
            w.SetFld(atbf::LocalAmt, Variant(Money(b.local.value_or(b.amount))), false);
            // Skipping the write, rather than writing 0, hands the steps a record whose rate was
            // not set.
            if (b.xrate != 0) w.SetFld(atbf::XRate, Variant(b.xrate), false);
            w.SetFld(atbf::AccruedInt, Variant(Money(b.accrued)), false);
            w.SetFld(atbf::TaxWithheld, Variant(Money(b.taxwh)), false);
            w.SetFld(atbf::Commis, Variant(Money(b.commis)), false);
            w.SetFld(atbf::TradeFees, Variant(Money(b.fees)), false);
            w.SetFld(atbf::Description, Variant(b.desc), true);
            w.SetFld(atbf::HoldPeriod, Variant(b.hold), false);
            // The quantity repair tested below acts on a record that carries this bit and leaves
            // one without it alone.
            if (b.cashBit) w.SetCtrlBit(18, true);
        }
    }
    static Currency Money(double v) { return Currency::FromDouble(v); }
    // The staged rows as sorted texts, so that no expectation rests on the order of equal sort keys.
    Texts SortedRows(const std::vector<int>& fields) {
        // The order is that of the texts, so the expected rows have to be listed with "BUY" before
        // "DV+", whatever order they were staged in.
        Texts rows = Staged(atbf::kRecType, fields);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Stages the records, runs the step and answers the rows left, sorted.
    Texts After(void (TBDimp::*Step)(), const std::vector<Blot>& recs, const std::vector<int>& fields) {
        // The step runs at once on the engine as it stands, so a case has to set its switches
        // before this call.
        Stage(recs);
        (engine_.get()->*Step)();
        return SortedRows(fields);
    }
    // Compares whole lines, so "50" is not found within "150" or a longer message.
    int LinesLogged(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
};

// ---- tax withheld

TEST_P(PostConsolDb, TaxWithheldFoldsIntoItsIncomeOnlyWhenTheIncomeCoversIt) {
    // A tax of -15 on a dividend of 100 is stored as 15 withheld and, with netTax, leaves 100 - 15
    // = 85; at a rate of 2 the local amount becomes 85 / 2 = 42.5. A tax of 150 exceeds the
    // dividend, and both rows stay whichever comes first. The other refusals vary the shares,
    // code, symbol, account and day.
    struct Case {
        const char* what;
        std::vector<Blot> recs;
        bool netTax = true, matchSymbol = true;
        Texts rows;  // TAC|TaxWithheld|Amount|LocalAmt, sorted
    } cases[] = {
        {"dividend then tax", {{.tac = "DV+", .amount = 100, .acctId = "1"}, {.tac = "TXW", .amount = -15, .acctId = "2"}},
         true, true, {"DV+|15|85|85"}},
        {"tax then dividend", {{.tac = "TXW", .amount = -15, .acctId = "1"}, {.tac = "DV+", .amount = 100, .acctId = "2"}},
         true, true, {"DV+|15|85|85"}},
        {"tax kept out of the net",
         {{.tac = "DV+", .amount = 100, .acctId = "1"}, {.tac = "TXW", .amount = -15, .acctId = "2"}}, false, true,
         {"DV+|15|100|100"}},
        {"the local amount follows the rate",
         {{.tac = "DV+", .amount = 100, .acctId = "1", .local = 50.0, .xrate = 2},
          {.tac = "TXW", .amount = -15, .acctId = "2"}},
         true, true, {"DV+|15|85|42.5"}},
        {"a tax above the dividend, dividend first",
         {{.tac = "DV+", .amount = 100, .acctId = "1"}, {.tac = "TXW", .amount = -150, .acctId = "2"}}, true, true,
         {"DV+|0|100|100", "TXW|0|-150|-150"}},
        {"a tax above the dividend, tax first",
         {{.tac = "TXW", .amount = -150, .acctId = "1"}, {.tac = "DV+", .amount = 100, .acctId = "2"}}, true, true,
         {"DV+|0|100|100", "TXW|0|-150|-150"}},
        {"a dividend with shares", {{.tac = "DV+", .qty = 4, .amount = 100}, {.tac = "TXW", .amount = -15, .acctId = "2"}},
         true, true, {"DV+|0|100|100", "TXW|0|-15|-15"}},
        {"a withdrawal and tax on cash, withdrawal first",
         {{.tac = "WDF", .amount = -100, .symbol = "(CASH)", .acctId = "1"},
          {.tac = "TXW", .amount = -15, .symbol = "(CASH)", .acctId = "2"}},
         true, true, {"TXW|0|-15|-15", "WDF|0|-100|-100"}},
        {"a withdrawal and tax on cash, tax first",
         {{.tac = "TXW", .amount = -15, .symbol = "(CASH)", .acctId = "1"},
          {.tac = "WDF", .amount = 100, .symbol = "(CASH)", .acctId = "2"}},
         true, false, {"TXW|0|-15|-15", "WDF|0|100|100"}},
        {"tax on cash against a dividend of a security",
         {{.tac = "TXW", .amount = -15, .symbol = "(CASH)"}, {.tac = "DV+", .amount = 100}}, true, true,
         {"DV+|0|100|100", "TXW|0|-15|-15"}},
        {"tax on cash against a dividend of a security, symbols not matched",
         {{.tac = "TXW", .amount = -15, .symbol = "(CASH)"}, {.tac = "DV+", .amount = 100}}, true, false,
         {"DV+|15|85|85"}},
        {"another custodian account",
         {{.tac = "DV+", .amount = 100}, {.tac = "TXW", .amount = -15, .acct = "C2"}}, true, true,
         {"DV+|0|100|100", "TXW|0|-15|-15"}},
        {"another day", {{.tac = "DV+", .amount = 100}, {.tac = "TXW", .amount = -15, .day = 1}}, true, true,
         {"DV+|0|100|100", "TXW|0|-15|-15"}},
        {"the account's rows of the day end with another account",
         {{.tac = "DV+", .amount = 100}, {.tac = "BUY", .qty = 1, .amount = -10, .acct = "C2"},
          {.tac = "TXW", .amount = -15, .rep = "R2"}},
         true, true, {"BUY|0|-10|-10", "DV+|0|100|100", "TXW|0|-15|-15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one engine, so both switches are written each time and no case inherits
        // the values of the one before.
        engine_->NET_TAXWHELD = c.netTax;
        engine_->MATCH_TAXWH_SYMB = c.matchSymbol;
        // The same step also handles memos, split pairs and accrued interest, which is why the
        // tests further down call this method too.
        EXPECT_EQ(After(&TBDimp::ConsolidateTaxWHCommisAndFees, c.recs,
                        {atbf::TAC, atbf::TaxWithheld, atbf::Amount, atbf::LocalAmt}),
                  c.rows);
    }
}

TEST_P(PostConsolDb, TheCashQuantityRepairTakesTheLocalAmountWithTheQuantitysSign) {
    // The size comes from the local amount and the sign from the quantity: 100 with -85 gives 85,
    // and -3 with 85 gives -85. A quantity of 0.00005 is close enough to zero to be left as it is,
    // and a record without the control bit keeps its 100.
    struct Case {
        bool cashBit;
        double qty, local;
        double quantity;
    } cases[] = {
        {true, 100, -85, 85}, {true, -3, 85, -85}, {true, 0.00005, 85, 0.00005}, {false, 100, -85, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.qty));
        // The local value goes in as the net amount, which Stage copies to the local amount
        // because no other is given.
        Stage({{.tac = "DPF", .qty = c.qty, .amount = c.local, .cashBit = c.cashBit}});
        TWrkRec w(Store(), atbf::kRecType);
        // The repair works on the cursor's current record, here the one record staged, and the
        // result is read back through the same cursor.
        engine_->SetCashQtyFromLocalAmt(w);
        EXPECT_EQ(w.TFldValue(atbf::Quantity).AsDouble(), c.quantity);
    }
}

// ---- memo rows

TEST_P(PostConsolDb, ACommissionOrFeeMemoAfterItsTradeBecomesTheTradesCharge) {
    // The charge is stored without its sign and lowers the net amount: -1000 with a memo of 9.99
    // gives -1009.99, and a memo of -9.99 counts the same. With both charges and a rate of 2 the
    // net is -1000 - 9.99 - 0.5 = -1010.49 and the local amount half of it, -505.245. To be
    // folded, a memo must sort after a trade of its symbol and carry the words in capitals.
    struct Case {
        const char* what;
        std::vector<Blot> recs;
        Texts rows;  // TAC|Commis|TradeFees|Amount|LocalAmt, sorted
    } cases[] = {
        {"commission", {{.tac = "BUY", .amount = -1000}, {.tac = "MMO", .amount = 9.99, .acctId = "2", .desc = "COMMISSION"}},
         {"BUY|9.99|0|-1009.99|-1009.99"}},
        {"SEC fee", {{.tac = "BUY", .amount = -1000}, {.tac = "MMO", .amount = 9.99, .acctId = "2", .desc = "SEC FEE"}},
         {"BUY|0|9.99|-1009.99|-1009.99"}},
        {"both, and a local amount at the rate",
         {{.tac = "BUY", .amount = -1000, .local = -500.0, .xrate = 2},
          {.tac = "MMO", .amount = -9.99, .acctId = "2", .desc = "COMMIS"},
          {.tac = "MMO", .amount = 0.5, .acctId = "3", .desc = "SEC FEE"}},
         {"BUY|9.99|0.5|-1010.49|-505.245"}},
        {"a memo sorting before its trade",
         {{.tac = "MMO", .amount = 9.99, .acctId = "1", .desc = "COMMISSION"}, {.tac = "BUY", .amount = -1000, .acctId = "2"}},
         {"BUY|0|0|-1000|-1000", "MMO|0|0|9.99|9.99"}},
        {"a memo of another symbol",
         {{.tac = "BUY", .amount = -1000}, {.tac = "MMO", .amount = 9.99, .symbol = "ABC", .desc = "COMMISSION"}},
         {"BUY|0|0|-1000|-1000", "MMO|0|0|9.99|9.99"}},
        {"the words are matched with case",
         {{.tac = "BUY", .amount = -1000}, {.tac = "MMO", .amount = 9.99, .acctId = "2", .desc = "Commission"}},
         {"BUY|0|0|-1000|-1000", "MMO|0|0|9.99|9.99"}},
        {"another memo keeps its row and gets its local amount",
         {{.tac = "BUY", .amount = -1000}, {.tac = "MMO", .amount = 9, .acctId = "2", .desc = "NOTE", .local = 0.0, .xrate = 0}},
         {"BUY|0|0|-1000|-1000", "MMO|0|0|9|9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Commission and fee are read as separate columns, so a charge put in the wrong field
        // fails even though the amounts agree.
        EXPECT_EQ(After(&TBDimp::ConsolidateTaxWHCommisAndFees, c.recs,
                        {atbf::TAC, atbf::Commis, atbf::TradeFees, atbf::Amount, atbf::LocalAmt}),
                  c.rows);
    }
}

// ---- split pairs and accrued interest

TEST_P(PostConsolDb, ASplitPairLeavesOneRowWithTheSummedQuantityOnThePairedRecord) {
    // The later record survives with the sum: 100 and -100 leave 0 on it, and in the case with a
    // trade between it still stands after the BUY. The survivor of a folded pair takes in no
    // further split, so -30 stays a row of its own. Equal signs or different symbols do not pair.
    struct Case {
        const char* what;
        std::vector<Blot> recs;
        Texts rows;  // TAC|Quantity in store order
    } cases[] = {
        {"adjacent", {{.tac = "SP+", .qty = 100, .acctId = "1"}, {.tac = "SP+", .qty = -100, .acctId = "2"}}, {"SP+|0"}},
        {"a trade between",
         {{.tac = "SP+", .qty = 100, .acctId = "1"}, {.tac = "BUY", .qty = 50, .acctId = "2"},
          {.tac = "SP+", .qty = -100, .acctId = "3"}},
         {"BUY|50", "SP+|0"}},
        {"one anchor folds once",
         {{.tac = "SP+", .qty = 100, .acctId = "1"}, {.tac = "SP+", .qty = -100, .acctId = "2"},
          {.tac = "SP+", .qty = -30, .acctId = "3"}},
         {"SP+|0", "SP+|-30"}},
        {"same signs", {{.tac = "SP+", .qty = 100, .acctId = "1"}, {.tac = "SP+", .qty = 50, .acctId = "2"}},
         {"SP+|100", "SP+|50"}},
        {"other symbols", {{.tac = "SP+", .qty = 100}, {.tac = "SP+", .qty = -100, .symbol = "ABC"}},
         {"SP+|-100", "SP+|100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage(c.recs);
        engine_->ConsolidateTaxWHCommisAndFees();
        // Read in store order and not through After, whose sort would put "SP+|-30" before "SP+|0"
        // and hide which record holds the sum.
        EXPECT_EQ(Staged(atbf::kRecType, {atbf::TAC, atbf::Quantity}), c.rows);
    }
}

TEST_P(PostConsolDb, AnAccruedInterestRowBesideItsTradeBecomesTheTradesAccruedInterest) {
    // The trade's amount starts without the interest; folding adds -12.5 to -1000 and gives
    // -1012.5.
    const Blot buy{.tac = "BUY", .qty = 10, .amount = -1000};
    // Net amount and accrued interest must agree for a fold. A case below sets -10 against -12.5,
    // and both rows stay.
    const Blot interest{.tac = "IN-", .amount = -12.5, .accrued = -12.5};
    // The interest is added to the local amount and the net amount is derived from that sum: 500 +
    // 12.5 = 512.5, and times the rate of 2 that is 1025. In the tax cases the path runs the other
    // way, from the net amount to the local one.
    struct Case {
        const char* what;
        std::vector<Blot> recs;
        bool consolAccrued = true;
        Texts rows;  // TAC|AccruedInt|LocalAmt|Amount|XRate, sorted
    } cases[] = {
        {"trade first", {buy, interest}, true, {"BUY|-12.5|-1012.5|-1012.5|1"}},
        {"interest first", {interest, buy}, true, {"BUY|-12.5|-1012.5|-1012.5|1"}},
        {"a row between", {interest, {.tac = "DV+", .amount = 7}, buy}, true, {"BUY|-12.5|-1012.5|-1012.5|1", "DV+|0|7|7|1"}},
        {"the net amount at the rate",
         {{.tac = "SLL", .qty = -10, .amount = 1000, .local = 500.0, .xrate = 2}, {.tac = "IN+", .amount = 12.5, .accrued = 12.5}},
         true, {"SLL|12.5|512.5|1025|2"}},
        {"an unset rate counts as 1",
         {{.tac = "BUY", .qty = 10, .amount = -1000, .xrate = 0}, interest}, true, {"BUY|-12.5|-1012.5|-1012.5|1"}},
        {"switched off", {buy, interest}, false, {"BUY|0|-1000|-1000|1", "IN-|-12.5|-12.5|-12.5|1"}},
        {"accrued other than the net amount",
         {buy, {.tac = "IN-", .amount = -12.5, .accrued = -10}}, true,
         {"BUY|0|-1000|-1000|1", "IN-|-10|-12.5|-12.5|1"}},
    };
    // Each row's sub-account id is its place, so that the sort keeps the order given.
    for (Case& c : cases)
        for (std::size_t i = 0; i < c.recs.size(); ++i) c.recs[i].acctId = i == 0 ? "1" : i == 1 ? "2" : "3";
    // The ids were overwritten in place just above, which is why this table is not const and its
    // records leave acctId out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the switch off the interest keeps its own row and the trade its amount of -1000.
        engine_->CONSOL_ACCRUEDINT = c.consolAccrued;
        EXPECT_EQ(After(&TBDimp::ConsolidateTaxWHCommisAndFees, c.recs,
                        {atbf::TAC, atbf::AccruedInt, atbf::LocalAmt, atbf::Amount, atbf::XRate}),
                  c.rows);
    }
}

// ---- reinvestments

TEST_P(PostConsolDb, IncomeAndThePurchaseOrSaleSettlingItBecomeOneRow) {
    // The merged row takes its quantity from the trade, while a dividend gives amounts and
    // description: DV+ 100 and BUY 4 for -100 become DRI 4 for 100. A withdrawn sale keeps its own
    // amounts, 500 and 250, and takes the withdrawal's text. Tax withheld is summed, 15 + 1 = 16.
    // Interest with a purchase becomes IRI on a security but IOB on (CASH). Stage writes no price,
    // so a price expected here was computed by the step: 100.01 / 4 = 25.0025.
    struct Case {
        const char* what;
        std::vector<Blot> recs;
        const char* dontConsol = "";
        const char* source = "";
        Texts rows;  // TAC|Quantity|Price|Amount|LocalAmt|TaxWithheld|HoldPeriod|Description, sorted
    } cases[] = {
        {"a reinvested dividend",
         {{.tac = "DV+", .amount = 100, .desc = "DIVIDEND XYZ"}, {.tac = "BUY", .qty = 4, .amount = -100, .desc = "REINVEST"}},
         "", "", {"DRI|4|0|100|100|0|0|DIVIDEND XYZ"}},
        {"a code not to consolidate",
         {{.tac = "DV+", .amount = 100}, {.tac = "BUY", .qty = 4, .amount = -100}}, "SLL,DV+", "",
         {"BUY|4|0|-100|-100|0|0|", "DV+|0|0|100|100|0|0|"}},
        {"amounts 0.001 apart",
         {{.tac = "DV+", .amount = 100}, {.tac = "BUY", .qty = 4, .amount = -99.999}}, "", "",
         {"BUY|4|0|-99.999|-99.999|0|0|", "DV+|0|0|100|100|0|0|"}},
        {"interest bought with", {{.tac = "IN+", .amount = 20}, {.tac = "BUY", .qty = 2, .amount = -20}}, "", "",
         {"IRI|2|0|20|20|0|0|"}},
        {"interest of cash bought with",
         {{.tac = "IN+", .amount = 20, .symbol = "(CASH)"}, {.tac = "BUY", .qty = 20, .amount = -20, .symbol = "(CASH)"}},
         "", "", {"IOB|20|0|20|20|0|0|"}},
        {"a sale withdrawn",
         {{.tac = "SLL", .qty = -10, .amount = 500, .hour = 10, .desc = "SALE", .local = 250.0, .xrate = 2},
          {.tac = "WDF", .amount = -500, .hour = 11, .desc = "WITHDRAWAL"}},
         "", "", {"SLW|-10|0|500|250|0|0|WITHDRAWAL"}},
        {"tax withheld and hold period come along",
         {{.tac = "CGD", .amount = 100, .taxwh = 15, .hold = 2}, {.tac = "BUY", .qty = 4, .amount = -100, .taxwh = 1}},
         "", "", {"CGR|4|0|100|100|16|2|"}},
        {"two trades", {{.tac = "BUY", .qty = 4, .amount = -100}, {.tac = "SLL", .qty = -4, .amount = 100}}, "", "",
         {"BUY|4|0|-100|-100|0|0|", "SLL|-4|0|100|100|0|0|"}},
        {"another custodian account",
         {{.tac = "DV+", .amount = 100}, {.tac = "BUY", .qty = 4, .amount = -100, .acct = "C2"}}, "", "",
         {"BUY|4|0|-100|-100|0|0|", "DV+|0|0|100|100|0|0|"}},
        {"another day", {{.tac = "DV+", .amount = 100}, {.tac = "BUY", .qty = 4, .amount = -100, .day = 1}}, "", "",
         {"BUY|4|0|-100|-100|0|0|", "DV+|0|0|100|100|0|0|"}},
        {"a refused pair lets the scan go on",
         {{.tac = "BUY", .qty = 4, .amount = -100, .hour = 10}, {.tac = "EXP", .amount = 100, .hour = 11},
          {.tac = "DV+", .amount = 100, .hour = 12, .desc = "DIVIDEND"}},
         "", "", {"DRI|4|0|100|100|0|0|DIVIDEND", "EXP|0|0|100|100|0|0|"}},
        {"the purchase two rows after the dividend",
         {{.tac = "DV+", .amount = 100, .hour = 10, .desc = "DIVIDEND"}, {.tac = "DPF", .amount = 5, .hour = 11},
          {.tac = "BUY", .qty = 4, .amount = -100, .hour = 12}},
         "", "", {"DPF|0|0|5|5|0|0|", "DRI|4|0|100|100|0|0|DIVIDEND"}},
        {"the cash side a cent off, source AMTRD",
         {{.tac = "BUY", .qty = 4, .amount = -100, .hour = 10},
          {.tac = "DV+", .amount = 100.01, .symbol = "(CASH)", .hour = 11, .desc = "DIVIDEND"}},
         "", "amtrd-2", {"DRI|4|25.0025|100.01|100.01|0|0|DIVIDEND"}},
        {"the cash side a cent off, another source",
         {{.tac = "BUY", .qty = 4, .amount = -100, .hour = 10}, {.tac = "DV+", .amount = 100.01, .symbol = "(CASH)", .hour = 11}},
         "", "", {"BUY|4|0|-100|-100|0|0|", "DV+|0|0|100.01|100.01|0|0|"}},
        {"a fee paid by a sale, source AMTRD: the price of the shares sold",
         {{.tac = "SLL", .qty = -10, .amount = 495, .hour = 10, .commis = 5}, {.tac = "MFE", .amount = -495, .hour = 11}},
         "", "AMTRD", {"MFS|-10|49|-495|-495|0|0|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A comma-separated list of codes. A record whose code is listed does not pair, as the
        // dividend in the second case shows.
        engine_->DONT_CONSOL_TACS = c.dontConsol;
        // The case with "amtrd-2" shows that neither lower case nor a suffix keeps the source from
        // being recognized.
        engine_->SOURCE_ID = c.source;
        // Where a case gives hours, they decide the order of the rows. The scan from an anchor
        // passes over a row that does not pair with it, such as EXP or DPF, and goes on to the
        // next.
        EXPECT_EQ(After(&TBDimp::ConsolidateReinvestments, c.recs,
                        {atbf::TAC, atbf::Quantity, atbf::Price, atbf::Amount, atbf::LocalAmt, atbf::TaxWithheld,
                         atbf::HoldPeriod, atbf::Description}),
                  c.rows);
    }
}

// Checks the pair rule by itself, apart from the walk over the staged rows that finds the
// candidates.
TEST_P(PostConsolDb, APairNeedsAmountsThatCancelAndTheCashSideOfAnotherSymbol) {
    // The amounts must cancel to less than 0.001: 100 - 99.9991 = 0.0009 pairs, 100 - 99.999 =
    // 0.001 does not, and neither do two zeros. Symbols are compared with case over their first 17
    // characters, so two that differ in the 18th match. A DPF, WDF or AFE candidate also pairs
    // with an anchor on (CASH) or, as for WDF, without a symbol. With amtrd or dazl set, a
    // candidate on (CASH) may be one cent off but not two, provided the anchor has a symbol.
    struct Case {
        const char* cand;
        const char* anchorSymbol;
        const char* candSymbol;
        double candAmount, anchorAmount;
        bool amtrd, dazl, pairs;
    } cases[] = {
        {"BUY", "XYZ", "XYZ", -100, 100, false, false, true},
        {"BUY", "XYZ", "XYZ", -99.9991, 100, false, false, true},
        {"BUY", "XYZ", "XYZ", -99.999, 100, false, false, false},
        {"BUY", "XYZ", "XYZ", 0, 0, false, false, false},
        {"BUY", "XYZ", "xyz", -100, 100, false, false, false},
        {"BUY", "ABCDEFGHIJKLMNOPQ1", "ABCDEFGHIJKLMNOPQ2", -100, 100, false, false, true},
        {"DPF", "(CASH)", "XYZ", 100, -100, false, false, true},
        {"WDF", "", "XYZ", -100, 100, false, false, true},
        {"AFE", "(CASH)", "XYZ", -100, 100, false, false, true},
        {"DPF", "ABC", "XYZ", 100, -100, false, false, false},
        {"BUY", "(CASH)", "XYZ", -100, 100, false, false, false},
        {"DV+", "XYZ", "(CASH)", 100.01, -100, false, false, false},
        {"DV+", "XYZ", "(CASH)", 100.01, -100, true, false, true},
        {"DV+", "XYZ", "(CASH)", 99.99, -100, false, true, true},
        {"DV+", "XYZ", "(CASH)", 100.02, -100, true, false, false},
        {"DV+", "XYZ", "ABC", 100.01, -100, true, true, false},
        {"DV+", "", "(CASH)", 100.01, -100, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cand) + " " + c.anchorSymbol + "/" + c.candSymbol + " " + std::to_string(c.candAmount));
        // Nothing is staged and SOURCE_ID is not set, since the rule is given the codes, symbols,
        // amounts and source flags as arguments.
        EXPECT_EQ(engine_->ReinvestmentPairMatches(TacFromCode(c.cand), c.anchorSymbol, c.candSymbol,
                                                   Currency::FromDouble(c.candAmount),
                                                   Currency::FromDouble(c.anchorAmount), c.amtrd, c.dazl),
                  c.pairs);
    }
}

// ---- both steps

TEST_P(PostConsolDb, EachStepLogsItsNameAndItsAnchorCount) {
    std::vector<Blot> recs;
    // Blot keeps a bare pointer to the account text, so the strings need an owner that outlives
    // recs. The vector is complete before the first c_str() and is not changed afterwards, which
    // keeps those pointers valid.
    static const std::vector<std::string> accounts = [] {
        std::vector<std::string> a;
        for (int i = 0; i < 60; ++i) a.push_back("C" + std::to_string(100 + i));
        return a;
    }();
    // Sixty accounts with one trade each leave nothing to fold, so each row is an anchor of its
    // own in both steps.
    for (const std::string& acct : accounts) recs.push_back({.tac = "BUY", .qty = 1, .amount = -10, .acct = acct.c_str()});
    Stage(recs);
    engine_->ConsolidateTaxWHCommisAndFees();
    engine_->ConsolidateReinvestments();
    EXPECT_EQ(LinesLogged("ConsolidateTaxWHCommisAndFees, etc"), 1);
    EXPECT_EQ(LinesLogged("ConsolidateReinvestments"), 1);
    // One step reports its count at 25 and at 50, the other at 50 alone. Sixty anchors therefore
    // give "25" once and "50" twice, and do not reach "100".
    EXPECT_EQ(LinesLogged("25"), 1);
    EXPECT_EQ(LinesLogged("50"), 2);
    EXPECT_EQ(LinesLogged("100"), 0);
    // The count of rows is unchanged, which confirms that no two accounts were folded together.
    EXPECT_EQ(Staged(atbf::kRecType, {atbf::TAC}).size(), 60u);
}

TEST_P(PostConsolDb, AnEmptyBlotterEndsEachStepAtOnce) {
    Store().ClearWrkRecs(ByteSet{atbf::kRecType});
    // Turned on so that the accrued-interest part of the first step meets the empty store as well.
    engine_->CONSOL_ACCRUEDINT = true;
    EXPECT_NO_THROW(engine_->ConsolidateTaxWHCommisAndFees());
    EXPECT_NO_THROW(engine_->ConsolidateReinvestments());
    EXPECT_EQ(Staged(atbf::kRecType, {atbf::TAC}), Texts{});
}

// The TEST_P bodies run once for each value listed here, and not at all without this line.
INSTANTIATE_TEST_SUITE_P(SQLite, PostConsolDb, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::postconsol_test
