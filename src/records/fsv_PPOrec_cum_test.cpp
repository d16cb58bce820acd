// Cumulating transactions into position rows, on both engines: quantity and cost of security rows
// (the basis of a close from the cost calculator's double), the cash/margin move, cash rows with and
// without foreign cash, accrual transactions and the recomputed cost of a row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::ppocum_test {
namespace {

const TDateTime kDay = test::kFinOpsToday;
const TDateTime kExpiry = EncodeDate(2025, 9, 19);
// Masks for PTR_ProgCtrlBits. Bit 11 marks the sale whose basis was set by hand, bit 15 the
// accrual booked in a currency that is neither the account's nor the security's.
constexpr int kBit11 = 1 << 11, kBit15 = 1 << 15;
constexpr int kPutBits = 1 << 16;  // option type 1 on a position row

// Money goes through Currency on both the writing and the checking side, so cost comparisons can
// be exact instead of within a tolerance.
Currency M(double v) { return Currency::FromDouble(v); }

// The cases fill this with designated initializers, which C++ accepts only in declaration order,
// so a new field has to be placed where the existing initializers still read in order. The
// defaults describe a BUY of ACME in account A-1 at rate 1.
struct Trade {
    const char* acct = "A-1";
    const char* symbol = "ACME";
    const char* tac = "BUY";
    double qty = 0;
    double amount = 0;
    double local = 0;
    double xrate = 1;
    double auxBase = 0;
    double auxXRate = 1;
    int bits = 0;
    const char* currency = "";
    const char* description = "";
    // Zero means no date: Add then leaves the PTR_AuxDate column out of the insert.
    TDateTime auxDate = 0;
    TDateTime date = kDay;
};

// The defaults give a long security row (type 20) held in cash, so a case states just what
// differs. The cash cases override type with 10 for the account's own cash and 15 for a foreign
// currency.
struct Row {
    const char* acct = "A-1";
    const char* symbol = "ACME";
    int type = 20;
    double qty = 0;
    double cost = 0;
    double locCost = 0;
    double xrate = 1;
    double accrued = 0;
    int bits = 0;
    const char* cashMargin = "C";
    const char* shortLong = "L";
};

// What a row holds after a step.
struct Holds {
    double qty, cost, locCost;
};

// Each case goes through the database: Position and Add insert rows, Positions and Trades read
// them back as records, and the cumulating call then changes the position record in memory. What
// reaches the table must be posted before a second Positions call can show it.
class PPOcumDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before the engine's script is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        test::FakeEngineScript& s = Script();
        for (const char* acct : {"A-1", "S-1", "N-1"}) s.SetADTValue(acct, "ADT_BaseCurrency", "USD");
        // The three accounts differ in one setting. S-1 splits a trade that crosses zero into a
        // covering and an opening part, N-1 keeps option quantities off its rows, and A-1 has
        // neither behaviour.
        s.SetADTValue("S-1", "ADT_ShortAcctg", true);
        s.SetADTValue("N-1", "ADT_MiscUserFields1", "Tax,nooptpositions");
        for (const char* sym : {"ACME", "ACME+"}) {
            s.SetSLFValue(sym, "SLF_Symbol", sym);
            s.SetSLFValue(sym, "SLF_Currency", "USD");
        }
        s.SetSLFValue("ACME+", "SLF_Optiontype", 1);
        // BEUQ is a security quoted in euro, and EUR is the currency's own symbol. Together they
        // let a USD account meet both a foreign security and a foreign cash row.
        s.SetSLFValue("BEUQ", "SLF_Currency", "EUR");
        s.SetSLFValue("EUR", "SLF_Currency", "EUR");
    }
    void Add(const Trade& t) {
        std::vector<test::ColValue> cols = {
            {"PTR_ClientAccountNumber", t.acct}, {"PTR_Symbol", t.symbol}, {"PTR_TAC", t.tac},
            {"PTR_Date", Variant::FromDate(t.date)}, {"PTR_Quantity", t.qty}, {"PTR_Amount", M(t.amount)},
            {"PTR_LocalAmt", M(t.local)}, {"PTR_XRate", t.xrate}, {"PTR_AuxBase", M(t.auxBase)},
            {"PTR_AuxXRate", t.auxXRate}, {"PTR_ProgCtrlBits", t.bits}, {"PTR_TransCurrency", t.currency},
            {"PTR_Description", t.description}, {"PTR_PriceFactor", 1.0}, {"PTR_Perturbed", false}};
        // The column is added last and just for dated trades, so a trade without an auxiliary date
        // does not store day zero as if it were a real expiry.
        if (t.auxDate > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.auxDate)});
        Insert(12, cols);
    }
    void Position(const Row& r) {
        // Table 14 holds positions and table 12 transactions. The same numbers select the record
        // type in Positions and Trades, and come back as the second argument of CalcTaxBasis.
        Insert(14, {{"PPO_ClientAccountNumber", r.acct}, {"PPO_Date", Variant::FromDate(kDay)},
                    {"PPO_Symbol", r.symbol}, {"PPO_RType", r.type}, {"PPO_Position", r.qty},
                    {"PPO_Cost", M(r.cost)}, {"PPO_LocCost", M(r.locCost)}, {"PPO_XRate", r.xrate},
                    {"PPO_Accrued", M(r.accrued)}, {"PPO_ProgCtrlBits", r.bits}, {"PPO_PriceFactor", 1.0},
                    {"PPO_CashMargin", r.cashMargin}, {"PPO_ShortLong", r.shortLong}, {"PPO_AcctID", ""},
                    {"PPO_Strategy", ""}, {"PPO_SortType", "~"}, {"PPO_MktPrice", 1.0}});
    }
    std::unique_ptr<TPPOrec> Positions(const char* acct) {
        TFsvWhere where(14);
        where.Add(ppof::ClientAccountNumber, "=", acct);
        // No sort order is requested, so a test with several rows for an account has to walk to
        // the row it wants rather than rely on which comes first.
        return TADOrec::Create<TPPOrec>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    }
    std::unique_ptr<TPTRrec> Trades(const char* acct) {
        TFsvWhere where(12);
        where.Add(ptrf::ClientAccountNumber, "=", acct);
        return TADOrec::Create<TPTRrec>(&Ops(), std::uint8_t{12}, &where.List(), std::string("*"));
    }
    void Clear() {
        db.Execute("DELETE FROM Portfolio_Positions");
        db.Execute("DELETE FROM Portfolio_Transactions");
    }
    // One row and one trade cumulated into it; the row as it was left (in edit state).
    std::unique_ptr<TPPOrec> Cumulate(const Row& r, const Trade& t, bool cash = false, bool fornCash = false) {
        // Positions and Trades select by account alone, so rows left by the previous case would be
        // picked up too. Both tables are emptied before the new pair is inserted.
        Clear();
        Position(r);
        Add(t);
        auto ppo = Positions(r.acct);
        auto ptr = Trades(t.acct);
        // EXPECT is used because the fatal ASSERT form cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(ppo->IsOnRecord() && ptr->IsOnRecord());
        if (cash)
            ppo->CumTrnRecCash(*ptr, fornCash, false);
        else
            ppo->CumTrnRecSharesAndCost(*ptr, ptr->TacVal(ptrf::TAC), false, false);
        return ppo;
    }
    static void Expect(TPPOrec& ppo, const Holds& h) {
        // Quantities are doubles and may carry rounding from a factor, hence the comparison within
        // a few units in the last place. The two costs are fixed-point and must match exactly.
        EXPECT_DOUBLE_EQ(ppo.TFldValue(ppof::Position).AsDouble(), h.qty);
        EXPECT_EQ(ppo.TFldValue(ppof::Cost).AsCurrency(), M(h.cost));
        EXPECT_EQ(ppo.TFldValue(ppof::LocCost).AsCurrency(), M(h.locCost));
    }
    test::FakeEngineScript& Script() { return engine_->Script; }
};

// A close relieves cost either by the calculator's NetOpenCost and NetLocCost or by the basis
// stored on the trade. The cases cover both sources, each also with a sale that runs through zero,
// and check the arguments the calculator received.
TEST_P(PPOcumDb, ACloseTakesTheCalculatorsBasisUnlessItCarriesItsOwn) {
    struct Case {
        const char* name;
        Row row;
        Trade trade;
        bool asksCalculator;
        double netOpen, netLoc;
        Holds after;
    };
    // Selling 150 out of 100 closes 100 at the calculator's 1000 and opens a short of 50, which
    // gets 50/150 of the 1500 amount: 1000 - 1000 - 500 = -500. With an own basis of 800 at aux
    // rate 2, the local cost falls by 800 to 200 and the base cost by 1600 to 400.
    const Case cases[] = {
        {"a liquidation ignores its aux base", {.qty = 100, .cost = 1000, .locCost = 900},
         {.tac = "LQD", .qty = -50, .amount = 700, .auxBase = 999}, true, 500, 400, {50, 500, 500}},
        {"a sale through zero opens a short on its own part of the amount",
         {.qty = 100, .cost = 1000, .locCost = 2000},
         {.tac = "SLL", .qty = -150, .amount = 1500, .local = 3000, .xrate = 0.5}, true, 1000, 2000,
         {-50, -500, -1000}},
        {"own basis at the aux rate", {.qty = 100, .cost = 2000, .locCost = 1000},
         {.tac = "SLL", .qty = -10, .amount = 300, .xrate = 2, .auxBase = 800, .auxXRate = 2}, false, 0, 0,
         {90, 400, 200}},
        {"own basis by hand, nothing to relieve", {.qty = 100, .cost = 2000, .locCost = 2000},
         {.tac = "SLL", .qty = -10, .amount = 300, .bits = kBit11}, false, 0, 0, {90, 2000, 2000}},
        {"a delivery relieves its basis's magnitude", {.qty = 100, .cost = 2000, .locCost = 2000},
         {.tac = "DLV", .qty = -10, .auxBase = -800}, false, 0, 0, {90, 1200, 1200}},
        {"own basis through zero: the short's part once in each currency", {.qty = 100, .cost = 1000, .locCost = 1000},
         {.tac = "SLL", .qty = -150, .amount = 1500, .local = 1500, .auxBase = 1000}, false, 0, 0, {-50, -500, -500}},
        {"nothing left, no cost left", {.qty = 100, .cost = 1000, .locCost = 1000},
         {.tac = "SLL", .qty = -100, .amount = 900, .auxBase = 400}, false, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script's call log keeps growing through the loop, so a case is judged by how many
        // calls it adds, not by the total.
        const int before = Script().Count("CalcTaxBasis");
        if (c.asksCalculator) Script().AddCostStep({.Lots = {}, .LotDate = 0, .NetOpenCost = M(c.netOpen), .NetLocCost = M(c.netLoc)});
        auto ppo = Cumulate(c.row, c.trade);
        Expect(*ppo, c.after);
        const auto calls = Script().Named("CalcTaxBasis");
        ASSERT_EQ(static_cast<int>(calls.size()), before + (c.asksCalculator ? 1 : 0));
        if (!c.asksCalculator) continue;
        const auto& call = calls.back();
        // Cumulate's transaction record is gone by now, so the trade is read again. It is still in
        // the table because clearing happens at the start of the next case.
        EXPECT_EQ(call.Args[0].AsInt64(), Trades("A-1")->TFldValue(ptrf::Sequence).AsInt64());
        EXPECT_EQ(call.Args[1].AsInteger(), 12);
        EXPECT_TRUE(call.Args[2].AsBoolean());   // for tax lots
        EXPECT_FALSE(call.Args[3].AsBoolean());  // not the report basis
        EXPECT_TRUE(call.Args[4].AsBoolean());   // wash rows allowed
        // No record is handed over for a close, which is identified by the trade's sequence.
        // RecalcPositionCost works the other way round: sequence 0 and the position record itself.
        EXPECT_EQ(call.Recs[0], nullptr);
        EXPECT_EQ(ppo->CostCalcs, Ops().PFXcalcs()->CostCalcs.get());
    }
    // Two cases asked for a basis, yet one calculator was created: it belongs to the shared
    // PFXcalcs object and is reused, so modes set on it outlive a single call.
    EXPECT_EQ(Script().Count("TCostCalcs.Create"), 1);
}

// Trades that add to a row raise its cost by the amount paid, while splits, reinvested returns of
// capital and wash carry-forwards leave cost and CumAdditions alone.
TEST_P(PPOcumDb, OtherTradesAddTheirCostAndTotals) {
    struct Case {
        const char* name;
        Row row;
        Trade trade;
        Holds after;
        double additions;
    };
    // Under short accounting, a buy of 150 for 1500 against -50 shares opens 100, so the row keeps
    // 100/150 of the amount, 1000. Without it the whole amount joins the short's cost: -600 + 1500
    // = 900. CumAdditions takes the full 1500 in both cases.
    const Case cases[] = {
        {"a purchase", {.qty = 100, .cost = 1000, .locCost = 1000}, {.tac = "BUY", .qty = 50, .amount = -600},
         {150, 1600, 1600}, 600},
        {"short accounting: a buy that turns the side keeps the part that opened the long",
         {.acct = "S-1", .qty = -50, .cost = -600, .locCost = -600},
         {.acct = "S-1", .tac = "BUY", .qty = 150, .amount = -1500}, {100, 1000, 1000}, 1500},
        {"without short accounting the buy adds to the short's cost", {.qty = -50, .cost = -600, .locCost = -600},
         {.tac = "BUY", .qty = 150, .amount = -1500}, {100, 900, 900}, 1500},
        {"a split moves shares, never cost", {.acct = "S-1", .qty = -50, .cost = -500, .locCost = -500},
         {.acct = "S-1", .tac = "SP+", .qty = 150}, {100, -500, -500}, 0},
        {"a reinvested return of capital", {.qty = 100, .cost = 1000, .locCost = 1000},
         {.tac = "RCR", .qty = 10, .amount = 100}, {110, 1000, 1000}, 0},
        {"a wash carry-forward", {.qty = 100, .cost = 1000, .locCost = 1000},
         {.tac = "WCF", .amount = 80, .auxBase = 80}, {100, 1000, 1000}, 0},
        {"a carried wash adjustment", {.qty = 100, .cost = 1000, .locCost = 1000},
         {.tac = "CBA", .amount = 80, .auxBase = 80, .description = "Wash Carryfwd_240315_1Z"}, {100, 1000, 1000},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ppo = Cumulate(c.row, c.trade);
        Expect(*ppo, c.after);
        EXPECT_EQ(ppo->TFldValue(ppof::CumAdditions).AsCurrency(), M(c.additions));
    }
    // The buy's split into the covered and the opened part.
    auto ppo = Cumulate({.qty = -50}, {.tac = "BUY", .qty = 150});
    // The third argument decides whether the split applies, even for A-1, which has no short
    // accounting set. For a sale against this row, now long 100, the factor stays 1.
    EXPECT_DOUBLE_EQ(ppo->ShortAcctgFactor(TacFromCode("BUY"), 150, true), 100.0 / 150);
    EXPECT_DOUBLE_EQ(ppo->ShortAcctgFactor(TacFromCode("BUY"), 150, false), 1.0);
    EXPECT_DOUBLE_EQ(ppo->ShortAcctgFactor(TacFromCode("SLL"), 150, true), 1.0);
}

TEST_P(PPOcumDb, AnOptionRowTakesItsContractAndMayHoldNoQuantity) {
    // On an opening option trade the auxiliary fields describe the contract: auxBase arrives as
    // the row's ContractPrice and auxDate as its OptionExpDate.
    const Trade open{.symbol = "ACME+", .tac = "BUY", .qty = 5, .amount = -500, .auxBase = 150, .auxDate = kExpiry};
    auto ppo = Cumulate({.symbol = "ACME+", .bits = kPutBits}, open);
    EXPECT_DOUBLE_EQ(ppo->TFldValue(ppof::Position).AsDouble(), 5);
    EXPECT_EQ(ppo->TFldValue(ppof::OptionExpDate).AsDate(), kExpiry);
    EXPECT_DOUBLE_EQ(ppo->TFldValue(ppof::ContractPrice).AsDouble(), 150);

    Trade suppressed = open;
    suppressed.acct = "N-1";
    ppo = Cumulate({.acct = "N-1", .symbol = "ACME+", .bits = kPutBits}, suppressed);
    // The suppressed quantity does not suppress the contract: the row stays at 0, but its expiry
    // is still filled in.
    EXPECT_DOUBLE_EQ(ppo->TFldValue(ppof::Position).AsDouble(), 0);
    EXPECT_EQ(ppo->TFldValue(ppof::OptionExpDate).AsDate(), kExpiry);
}

// Cumulating a CMX trade into the margin row also has to change the cash row, which is a second
// record. The booked row is posted by the test, the other one by the move.
TEST_P(PPOcumDb, CashMarginMoveTakesTheGivingRowsAverageCost) {
    struct Case {
        const char* name;
        std::vector<Row> rows;  // the booked row first
        Holds booked, other;
    };
    // In the first case the cash row gives 10 shares at 1000/100 = 10 each, so 100 of cost moves.
    // In the second there is no cash row to price from, so the margin row's own average of 300/20
    // = 15 applies and the new cash row starts at -10 shares and -150.
    const Case cases[] = {
        {"from the cash row to the margin row",
         {{.qty = 20, .cost = 300, .locCost = 300, .cashMargin = "M"}, {.qty = 100, .cost = 1000, .locCost = 1000}},
         {30, 400, 400}, {90, 900, 900}},
        {"a missing cash row is made", {{.qty = 20, .cost = 300, .locCost = 300, .cashMargin = "M"}},
         {30, 450, 450}, {-10, -150, -150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const Row& r : c.rows) Position(r);
        Add({.tac = "CMX", .qty = 10});
        auto ppo = Positions("A-1");
        while (ppo->TFldValue(ppof::CashMargin).AsString() != "M") ppo->Next();
        auto ptr = Trades("A-1");
        ppo->CumTrnRecSharesAndCost(*ptr, ptr->TacVal(ptrf::TAC), false, false);
        Expect(*ppo, c.booked);
        // Cumulating leaves the booked row in edit state. It has to be posted before the table is
        // read again below.
        ppo->FsPost();
        // The other row was written by the move itself.
        auto stored = Positions("A-1");
        // The count is fatal on purpose: the loop after it has no end-of-file test and relies on
        // the cash row being there.
        ASSERT_EQ(stored->RecordCount(), 2);
        while (stored->TFldValue(ppof::CashMargin).AsString() != "C") stored->Next();
        Expect(*stored, c.other);
        EXPECT_EQ(stored->TFldValue(ppof::ShortLong).AsString(), "L");
    }
}

// With foreign cash kept separately, income in a foreign currency must not reach the base cash
// row, whereas a foreign purchase still draws on it by its base amount. A currency row moves by
// the local amount instead.
TEST_P(PPOcumDb, CashRowsMoveByAmountOrByTheirCurrency) {
    struct Case {
        const char* name;
        Row row;
        Trade trade;
        bool fornCash;
        Holds after;
        double value;
    };
    // The accrual of 5 shows up in Value but not in cost: after a dividend of 50 the cost is 1050
    // and the value 1055.
    const Row base{.symbol = "(CASH)", .type = 10, .qty = 1000, .cost = 1000, .locCost = 1000, .accrued = 5};
    const Row eur{.symbol = "EUR", .type = 15, .qty = 1000, .cost = 1100, .locCost = 1000, .xrate = 1.1};
    // Taking 500 out of EUR 1000 leaves half the cost, 1100 x 0.5 = 550. Taking out 1500 overdraws
    // the row, and the cost becomes 1100 - 1650 = -550, matching -500 at rate 1.1.
    const Case cases[] = {
        {"a dividend, its value with the row's accrual", base, {.symbol = "ACME", .tac = "DV+", .amount = 50}, false,
         {1050, 1050, 1050}, 1055},
        {"under foreign cash a foreign dividend stays out", base,
         {.symbol = "BEUQ", .tac = "DV+", .amount = 50, .local = 45, .currency = "EUR"}, true, {1000, 1000, 1000}, 0},
        {"a foreign buy moves it by its base amount", base,
         {.symbol = "BEUQ", .tac = "BUY", .qty = 10, .amount = -500, .local = -450, .currency = "EUR"}, true,
         {500, 500, 500}, 505},
        {"half the foreign balance out halves its cost", eur,
         {.symbol = "EUR", .tac = "WDF", .amount = -550, .local = -500, .xrate = 1.1, .currency = "EUR"}, true,
         {500, 550, 500}, 550},
        {"more out than held adds the outflow", eur,
         {.symbol = "EUR", .tac = "WDF", .amount = -1650, .local = -1500, .xrate = 1.1, .currency = "EUR"}, true,
         {-500, -550, -500}, -550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ppo = Cumulate(c.row, c.trade, true, c.fornCash);
        Expect(*ppo, c.after);
        // A value of 0 in the table means the case makes no statement about Value, not that Value
        // should be zero.
        if (c.value != 0) {
            EXPECT_EQ(ppo->TFldValue(ppof::Value).AsCurrency(), M(c.value));
        }
    }
}

// One accrual finds its security row, one needs a cash row that does not exist yet, and one is too
// old to count, which is why the log must report two.
TEST_P(PPOcumDb, AccrualsBookIntoTheirRowsAndAThirdCurrencysCash) {
    Position({.symbol = "(CASH)", .type = 10, .qty = 1000, .cost = 1000, .locCost = 1000});
    Position({.symbol = "ACME", .qty = 10, .cost = 100, .locCost = 100});
    Add({.symbol = "ACME", .tac = "ACL", .amount = 12, .local = 12});
    // The account is in USD and BEUQ in EUR, so an accrual in GBP fits neither and gets a currency
    // row of its own, carrying 20 in base and 16 in local money.
    Add({.symbol = "BEUQ", .tac = "ACL", .amount = 20, .local = 16, .bits = kBit15, .currency = "GBP"});
    Add({.symbol = "ACME", .tac = "ACL", .amount = 99, .date = kDay - 10});  // on or before the base date
    auto ppo = Positions("A-1");
    const std::string current = ppo->TFldValue(ppof::Symbol).AsString();
    ppo->ApplyACLtacAccruals(kDay - 10, true, "USD");
    EXPECT_EQ(ppo->TFldValue(ppof::Symbol).AsString(), current);  // back where it was
    EXPECT_TRUE(Logged("ApplyACLtacAccruals done. ct=2"));
    // The accruals are applied to the record set in memory. Without this call the second read
    // would not show them.
    ppo->UpdateBatch();

    auto stored = Positions("A-1");
    ASSERT_EQ(stored->RecordCount(), 3);
    for (; !stored->Eof(); stored->Next()) {
        const std::string symbol = stored->TFldValue(ppof::Symbol).AsString();
        SCOPED_TRACE(symbol);
        if (symbol == "ACME") {
            EXPECT_EQ(stored->TFldValue(ppof::Accrued).AsCurrency(), M(12));
            EXPECT_EQ(stored->TFldValue(ppof::Cost).AsCurrency(), M(100));
        } else if (symbol == "GBP") {
            EXPECT_EQ(stored->TFldValue(ppof::RType).AsInteger(), 15);
            EXPECT_EQ(stored->TFldValue(ppof::CashMargin).AsString(), "C");
            EXPECT_EQ(stored->TFldValue(ppof::Accrued).AsCurrency(), M(20));
            EXPECT_EQ(stored->TFldValue(ppof::LocalAccrued).AsCurrency(), M(16));
            EXPECT_EQ(stored->TFldValue(ppof::Value).AsCurrency(), M(20));
            EXPECT_TRUE(stored->GetCtrlBit(26));
        } else {
            EXPECT_EQ(stored->TFldValue(ppof::Accrued).AsCurrency(), M(0));
        }
    }
}

// The row starts with a cost of 1, so 700 and 600 can only have come from the scripted calculator
// step.
TEST_P(PPOcumDb, RecalcPositionCostAsksTheReportBasisAndRestoresTheModes) {
    Position({.qty = 100, .cost = 1, .locCost = 1});
    Script().AddCostStep({.Lots = {}, .LotDate = 0, .NetOpenCost = M(700), .NetLocCost = M(600)});
    auto ppo = Positions("A-1");
    ppo->RecalcPositionCost();
    EXPECT_EQ(ppo->TFldValue(ppof::Cost).AsCurrency(), M(700));
    EXPECT_EQ(ppo->TFldValue(ppof::LocCost).AsCurrency(), M(600));
    const auto calls = Script().Named("CalcTaxBasis");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args[0].AsInt64(), 0);
    EXPECT_EQ(calls[0].Args[1].AsInteger(), 14);
    EXPECT_FALSE(calls[0].Args[2].AsBoolean());
    EXPECT_TRUE(calls[0].Args[3].AsBoolean());   // report basis for the call
    EXPECT_FALSE(calls[0].Args[4].AsBoolean());  // no wash rows
    EXPECT_EQ(calls[0].Recs[0], ppo.get());
    const TCostCalcs& calcs = *Ops().PFXcalcs()->CostCalcs;
    // The report basis and the ban on wash rows held during the call, as its arguments show, and
    // must be undone afterwards. Closes use the same calculator object and expect the opposite
    // modes.
    EXPECT_FALSE(calcs.IsRptCostBasis);
    EXPECT_TRUE(calcs.AllowWashRec);
}

// TEST_P bodies run only for the parameters their suite is instantiated with, so the suite depends
// on this line to run at all.
QV_BOTH_BACKENDS(PPOcumDb);

}  // namespace
}  // namespace qv::ppocum_test
