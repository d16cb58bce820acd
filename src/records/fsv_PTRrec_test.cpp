// The transaction record class's sign rules, default lots, foreign-cash tests, single values and the
// recalculation after an edit, on both engines. Account and security columns come from the
// valuation-object double's script (the security rows the facade reads from the database).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::ptrvals_test {
namespace {

// Table numbers for Insert and for TFsvWhere. The cost-calculator test expects the same
// transaction number again as a plain 12 among the recorded engine arguments, so the two have to
// stay equal.
constexpr int kPTR = 12, kSLF = 19;
// Masks for PTR_ProgCtrlBits, which goes into the row as one integer. Below, bit 15 marks rows
// whose symbol is the currency EUR, bit 16 rows that count as foreign under an ordinary symbol,
// and bit 11 a row with its own cost basis.
constexpr int kBit11 = 1 << 11, kBit15 = 1 << 15, kBit16 = 1 << 16;
// The option type is a number stored from bit 25 upward, not a single flag: the value 5 sets bits
// 25 and 27.
constexpr int kFutureBits = 5 << 25;  // option type: futures contract

// The default trade date of a row. The opening-date test puts its openings on this day and the
// next, before the closings that start on kApr2.
const TDateTime kMar1 = EncodeDate(2024, 3, 1);
const TDateTime kApr2 = EncodeDate(2024, 4, 2);
const TDateTime kJan15 = EncodeDate(2024, 1, 15);

// Expected values and inserted columns take the same way from double to Currency, so the tests can
// compare money for exact equality.
Currency M(double v) { return Currency::FromDouble(v); }

// One transaction row; money as doubles.
struct Trade {
    // The defaults describe a plain domestic purchase, so a case names just the columns it is
    // about. Factor and exchange rate start at 1 because a 0 would wipe out the products and
    // quotients that use them.
    const char* acct = "A-1";
    const char* symbol = "ACME";
    const char* tac = "BUY";
    TDateTime date = kMar1;
    double qty = 0;
    double price = 0;
    double factor = 1;
    double amount = 0;
    double local = 0;
    double accrued = 0;
    double commission = 0;
    double xrate = 1;
    // An aux amount of 0 means the row carries no basis of its own; the cost-relief tests depend
    // on this to reach the lots.
    double auxBase = 0;
    double auxXRate = 0;
    bool auxLocal = false;
    int lot = 0;
    int bits = 0;
    // 0 leaves the column out of the insert altogether; see Add.
    TDateTime auxDate = 0;
    const char* acctId = "";
};

// Parameterized by database engine through QV_BOTH_BACKENDS at the end. Account and currency
// values come from the engine script, the rows themselves from the database, and a test has to
// prepare both where a method reads both.
class PTRvalsDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or a fatal failure in the base SetUp ends just that call, so this one has to stop
        // by itself before it touches engine_.
        if (IsSkipped() || HasFatalFailure()) return;
        test::FakeEngineScript& s = engine_->Script;
        for (const char* acct : {"A-1", "L-2", "L-0", "L-N"}) s.SetADTValue(acct, "ADT_BaseCurrency", "USD");
        // A method number becomes a negative lot: 2 here leads to lot -2. 0 passes the choice on
        // to the security, and -1 keeps the lot the row already has. A-1 gets no setting.
        s.SetADTValue("L-2", "ADT_DefaultTaxLot", 2);
        s.SetADTValue("L-0", "ADT_DefaultTaxLot", 0);
        s.SetADTValue("L-N", "ADT_DefaultTaxLot", -1);
        s.SetSLFValue("ACME", "SLF_Currency", "USD");
        s.SetSLFValue("BEUQ", "SLF_Currency", "EUR");
        // The currency is also a security of its own, priced in itself. GBP is not scripted, and
        // the foreign-cash test uses it as the currency that never matches.
        s.SetSLFValue("EUR", "SLF_Currency", "EUR");
        s.SetSLFValue("ACME", "SLF_MinShrDcml", 0);
        // The default lot reads the security rows from the database.
        Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_TaxLotMethod", 3}});
        // A security row with method -1 ends in lot 0, the same as a symbol without a row, such as
        // ZZNONE.
        Insert(kSLF, {{"SLF_Symbol", "NOMETH"}, {"SLF_TaxLotMethod", -1}});
    }
    // Adds to what the table holds, so several calls build up a history. The sequence number is
    // not set here; a test that needs it reads it back from the opened row.
    void Add(const Trade& t) {
        std::vector<test::ColValue> cols = {
            {"PTR_ClientAccountNumber", t.acct}, {"PTR_Symbol", t.symbol},     {"PTR_TAC", t.tac},
            {"PTR_Date", Variant::FromDate(t.date)}, {"PTR_Quantity", t.qty},  {"PTR_TradePrc", t.price},
            {"PTR_PriceFactor", t.factor},      {"PTR_Amount", M(t.amount)},  {"PTR_LocalAmt", M(t.local)},
            {"PTR_AccruedInt", M(t.accrued)},   {"PTR_Commission", M(t.commission)}, {"PTR_XRate", t.xrate},
            {"PTR_AuxBase", M(t.auxBase)},      {"PTR_AuxXRate", t.auxXRate}, {"PTR_AuxAmountLocal", t.auxLocal},
            {"PTR_Lot", t.lot},                 {"PTR_ProgCtrlBits", t.bits}, {"PTR_AcctID", t.acctId},
            {"PTR_Perturbed", false}};
        // Without a date the column is not named in the insert, so the row does not carry a
        // day-zero date that could pass for a real one.
        if (t.auxDate > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.auxDate)});
        Insert(kPTR, cols);
    }
    // The rows of an account in the table's order, positioned on the first.
    std::unique_ptr<TPTRrec> Open(const char* acct = "A-1") {
        // Filters by account and nothing else, so rows of other symbols or dates in the account
        // come along too.
        TFsvWhere where(kPTR);
        where.Add(ptrf::ClientAccountNumber, "=", acct);
        return TADOrec::Create<TPTRrec>(&Ops(), std::uint8_t{kPTR}, &where.List(), std::string("*"));
    }
    // A table holding only this row, opened.
    std::unique_ptr<TPTRrec> Only(const Trade& t) {
        // Clears the whole table, not just this account, so that a case in a loop does not see the
        // rows of the case before it.
        db.Execute("DELETE FROM Portfolio_Transactions");
        Add(t);
        auto rec = Open(t.acct);
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a record set. The test therefore goes on after a failure.
        EXPECT_TRUE(rec->IsOnRecord());
        return rec;
    }
    // Dereferences without a check, so it may be called only while the facade has its engine.
    TPFXcalcs& Engine() { return *Ops().PFXcalcs(); }

};

// A free function on code and amount, so it needs neither fixture nor database. The factor
// multiplies the amount into the sign its code expects: a sale of -5 gives -1 and so 5, a purchase
// of 5 gives -1 and so -5. A zero amount gives 1.
TEST(PTRsignFactor, MinusOneOnlyWhereTheAmountRunsAgainstTheCode) {
    struct Case {
        const char* tac;
        double amount;
        int factor;
    };
    const Case cases[] = {{"SLL", -5, -1}, {"SLL", 5, 1}, {"BUY", 5, -1}, {"BUY", -5, 1},
                          {"DPF", -5, -1}, {"WDF", 5, -1}, {"SP+", 5, 1},  {"BUY", 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(GetTacAmtSignFactor(TacFromCode(c.tac), M(c.amount)), c.factor) << c.tac << " " << c.amount;
}

TEST_P(PTRvalsDb, SignsFollowTheCodeAndTheRowStaysInEdit) {
    struct Case {
        Trade in;
        double qty, amount, local, accrued;
    };
    // In these rows the three money columns turn together, while the quantity follows the code by
    // itself: the sale of 100 becomes -100 as its -500 becomes 500. The deposit has different base
    // and local amounts, to show that each keeps its own size.
    const Case cases[] = {
        {{.tac = "SLL", .qty = 100, .amount = -500, .local = -500, .accrued = -3}, -100, 500, 500, 3},
        {{.tac = "BUY", .qty = -10, .amount = 200, .local = 200, .accrued = 5}, 10, -200, -200, -5},
        {{.symbol = "(CASH)", .tac = "WDF", .amount = 50, .local = 50}, 0, -50, -50, 0},
        {{.symbol = "(CASH)", .tac = "DPF", .amount = -50, .local = -40}, 0, 50, 40, 0},
        {{.tac = "SP+", .qty = -7, .amount = 0}, -7, 0, 0, 0},  // a signed quantity keeps its sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.tac);
        auto rec = Only(c.in);
        rec->ResetQtyAndAmtSignsForTac();
        // The method changes the fields but does not post, so the caller has to post or cancel.
        EXPECT_EQ(rec->State(), dsEdit);
        EXPECT_DOUBLE_EQ(rec->TFldValue(ptrf::Quantity).AsDouble(), c.qty);
        EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(c.amount));
        EXPECT_EQ(rec->TFldValue(ptrf::LocalAmt).AsCurrency(), M(c.local));
        EXPECT_EQ(rec->TFldValue(ptrf::AccruedInt).AsCurrency(), M(c.accrued));
    }
}

TEST_P(PTRvalsDb, DefaultLotComesFromTheAccountThenTheSecurity) {
    struct Case {
        const char* name;
        Trade in;
        int lot;
    };
    // The rows start with lot 5 or 7, never 0, so a lot that was kept can be told from one that
    // was reset to 0. The last row has an account method, yet its code has no tax lots and the 7
    // stays.
    const Case cases[] = {
        {"account method FFO", {.acct = "L-2", .lot = 5}, -2},
        {"no account method: the security's", {.acct = "L-0", .lot = 5}, -3},
        {"no account method, no security row", {.acct = "L-0", .symbol = "ZZNONE", .lot = 5}, 0},
        {"no account method, the security has none", {.acct = "L-0", .symbol = "NOMETH", .lot = 5}, 0},
        {"account says keep the lot", {.acct = "L-N", .lot = 5}, 5},
        {"a code without tax lots", {.acct = "L-2", .symbol = "(CASH)", .tac = "DPF", .lot = 7}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Only(c.in);
        rec->SetDefaultTaxLot();
        EXPECT_EQ(rec->TFldValue(ptrf::Lot).AsInteger(), c.lot);
        // The edit state is checked just for codes with tax lots; for the others the test leaves
        // open whether the row was put into edit.
        if (IsTacUsesTaxLot(TacFromCode(c.in.tac))) {
            EXPECT_EQ(rec->State(), dsEdit);
        }
    }
}

TEST_P(PTRvalsDb, ForeignOnlyAndForeignCashAmounts) {
    struct Case {
        const char* name;
        Trade in;
        bool active;
        bool foreignOnly;
        double eurCash;  // ForeignCashAmt("EUR")
    };
    // Amount stays 0 in these rows, so a cash result of 8 or 40 can come only from the local
    // amount. The foreign deposit shows that the two answers differ: it is a foreign-only
    // transaction but yields no cash.
    const Case cases[] = {
        {"buying the currency itself", {.symbol = "EUR", .tac = "BUY", .local = -100, .bits = kBit15}, true, false, 0},
        {"selling the currency itself", {.symbol = "EUR", .tac = "SLL", .local = 100, .bits = kBit15}, true, false, 0},
        {"interest on the currency", {.symbol = "EUR", .tac = "IN+", .local = 8, .bits = kBit15}, true, true, 8},
        {"dividend on a foreign security", {.symbol = "BEUQ", .tac = "DV+", .local = 40, .bits = kBit16}, true, true,
         40},
        {"foreign deposit of the currency", {.symbol = "EUR", .tac = "DFC", .local = 30, .bits = kBit15}, true, true,
         0},  // not a simple cash code
        {"accounting off", {.symbol = "BEUQ", .tac = "DV+", .local = 40, .bits = kBit16}, false, false, 0},
        {"domestic dividend", {.symbol = "ACME", .tac = "DV+", .local = 40}, true, false, 0},
        {"the account's cash", {.symbol = "(CASH)", .tac = "DV+", .local = 40, .bits = kBit16}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Only(c.in);
        EXPECT_EQ(rec->ForeignOnlyTransaction(TacFromCode(c.in.tac), c.active), c.foreignOnly);
        EXPECT_EQ(rec->ForeignCashAmt("EUR", c.active), M(c.eurCash));
        // EUR rows must yield nothing for another currency, whatever the code and bits.
        EXPECT_EQ(rec->ForeignCashAmt("GBP", c.active), Currency());
    }
}

TEST_P(PTRvalsDb, AuxBondAndGrossValues) {
    struct Case {
        const char* name;
        Trade in;
        double baseAux;      // GetBaseCurrAuxAmt
        double principal;    // GetBondPrincipChange(true, 100)
        double accrued;      // GetNonOptionAccrued
        double gross;        // GetOptionTransGrossAmt
    };
    // Worked results: a local aux of 300 at aux rate 1.5 is 200 in base currency, but stays 300
    // when the rate is 0 or the row is domestic. A base aux of 1000 at rate 2 is 500 of principal.
    // Without aux, 1000 * 0.01 * 100 gives 1000. The sale's gross is 4 * 5 * 10 = 200.
    const Case cases[] = {
        {"local aux of a foreign row",
         {.symbol = "BEUQ", .qty = 10, .price = 3, .amount = -30, .local = -60, .xrate = 0.5, .auxBase = 300,
          .auxXRate = 1.5, .auxLocal = true, .bits = kBit16},
         200, 300, 0, -30},
        {"local aux without a rate", {.qty = 10, .price = 3, .auxBase = 300, .auxXRate = 0, .auxLocal = true,
                                      .bits = kBit16}, 300, 300, 0, -30},
        {"local aux of a domestic row", {.qty = 10, .auxBase = 300, .auxXRate = 1.5, .auxLocal = true}, 300, 300, 0, 0},
        {"base aux through the rate", {.tac = "SLL", .qty = -4, .price = 5, .factor = 10, .accrued = 7, .xrate = 2,
                                       .auxBase = 1000}, 1000, 500, 7, 200},
        {"no aux: quantity times factor times maturity price",
         {.qty = 1000, .factor = 0.01, .accrued = -7, .bits = kFutureBits}, 0, 1000, 0, 0},
        {"capital returned without aux", {.tac = "ROC", .amount = 25, .local = 25}, 0, -25, 0, 25},
        {"capital returned with aux", {.tac = "ROC", .amount = 25, .local = 25, .auxBase = 40}, 40, 40, 0, 25},
        {"interest", {.tac = "IN+", .amount = 12, .local = 12, .auxBase = 12}, 12, 12, 0, 12},
        {"a dividend moves no principal", {.tac = "DV+", .amount = 12, .local = 12, .auxBase = 12}, 12, 0, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Only(c.in);
        EXPECT_EQ(rec->GetBaseCurrAuxAmt(), M(c.baseAux));
        EXPECT_EQ(rec->GetBondPrincipChange(true, 100), M(c.principal));
        // With the first argument false the result is zero for the same rows that gave a principal
        // above.
        EXPECT_EQ(rec->GetBondPrincipChange(false, 100), Currency());
        EXPECT_EQ(rec->GetNonOptionAccrued(), M(c.accrued));
        EXPECT_EQ(rec->GetOptionTransGrossAmt(), M(c.gross));
    }
}

TEST_P(PTRvalsDb, CostReliefFromTheRowsOwnBasis) {
    struct Case {
        const char* name;
        Trade in;
        double base, local;  // GetCloseTrCostRelief with fraction 0.5
    };
    // With fraction 0.5 an aux basis of 800 relieves -400, and -200 in local money at rate 2. The
    // currency line works the same way: 120 gives -60, and -120 at rate 0.5. The delivery's -800
    // is taken without its sign.
    const Case cases[] = {
        {"aux basis through the rate", {.tac = "SLL", .qty = -10, .xrate = 2, .auxBase = 800}, -400, -200},
        {"a delivery relieves the absolute basis", {.tac = "DLV", .qty = -10, .auxBase = -800}, -400, -400},
        {"own basis without an amount (bit 11)", {.tac = "SLL", .qty = -10, .bits = kBit11}, 0, 0},
        {"a foreign cash line uses its aux basis", {.symbol = "EUR", .tac = "SLL", .qty = -10, .xrate = 0.5,
                                                    .auxBase = 120, .bits = kBit15}, -60, -120},
        {"the account's cash: the quantity", {.symbol = "CASH$", .tac = "SLL", .qty = -300}, -150, -150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Only(c.in);
        // Starts at a value no case expects, so the method must write the local result even where
        // it is zero.
        Currency local(99);
        EXPECT_EQ(rec->GetCloseTrCostRelief(local, 0.5), M(c.base));
        EXPECT_EQ(local, M(c.local));
    }
    // None of these rows may ask the engine for lots, nor create a calculator: the slot is still
    // empty after the whole loop.
    EXPECT_EQ(Script().Count("CalcTaxBasis"), 0);
    EXPECT_EQ(Engine().CostCalcs.get(), nullptr);
}

TEST_P(PTRvalsDb, CostReliefFromTheLotsUsesTheEnginesCalculator) {
    // No aux basis, no bit 11 and no cash symbol, so the cost has to come from the lots.
    auto rec = Only({.tac = "SLL", .qty = -10});
    const std::int64_t seq = rec->TFldValue(ptrf::Sequence).AsInt64();
    // The scripted steps answer the calls in order. The first call takes 1000 and 800 by half, the
    // second 600 and 300 in full. Different figures show that a reused calculator still computes
    // anew.
    Script().AddCostStep({.Lots = {}, .LotDate = kJan15, .NetOpenCost = M(1000), .NetLocCost = M(800)});
    Script().AddCostStep({.Lots = {}, .LotDate = kJan15, .NetOpenCost = M(600), .NetLocCost = M(300)});

    Currency local;
    EXPECT_EQ(rec->GetCloseTrCostRelief(local, 0.5), M(-500));
    EXPECT_EQ(local, M(-400));
    ASSERT_NE(Engine().CostCalcs.get(), nullptr);  // left in the engine's slot
    // Kept just to compare addresses; the engine's slot remains the owner.
    const TCostCalcs* kept = Engine().CostCalcs.get();
    EXPECT_FALSE(kept->IsRptCostBasis);

    EXPECT_EQ(rec->GetCloseTrCostRelief(local, 1.0), M(-600));  // reused, not made again
    EXPECT_EQ(local, M(-300));
    EXPECT_EQ(Engine().CostCalcs.get(), kept);

    // One creation for two calls: a calculator made per call would give the same amounts, so the
    // count is what proves the reuse.
    const auto made = Script().Named("TCostCalcs.Create");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Args[0].AsInteger(), 12);
    EXPECT_FALSE(made[0].Args[1].AsBoolean());
    const auto calls = Script().Named("CalcTaxBasis");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.Args[0].AsInt64(), seq);
        EXPECT_EQ(call.Args[1].AsInteger(), 12);
        EXPECT_TRUE(call.Args[2].AsBoolean());
        EXPECT_EQ(call.Recs[0], nullptr);
    }
}

TEST_P(PTRvalsDb, OpeningAuxDateOfTheLotOrTheAuxDate) {
    const TDateTime kAcq1 = EncodeDate(2023, 6, 1), kAcq2 = EncodeDate(2023, 7, 1);
    // The table's order is by date, not by insertion: the opening of kApr2 + 5 is added third but
    // comes last, which puts the closings at offsets 2 and 3. Its 999 is later than both closings
    // and must never be found.
    Add({.tac = "RCV", .date = kMar1, .qty = 50, .auxBase = 250, .lot = 3, .auxDate = kAcq1, .acctId = "X1"});
    Add({.tac = "RCV", .date = kMar1 + 1, .qty = 50, .auxBase = 275, .lot = 3, .auxDate = kAcq2, .acctId = "X2"});
    Add({.tac = "RCV", .date = kApr2 + 5, .qty = 50, .auxBase = 999, .lot = 3, .auxDate = kAcq2, .acctId = "X2"});
    Add({.tac = "DLV", .date = kApr2, .qty = -50, .lot = 3, .acctId = "X1"});
    Add({.tac = "DLV", .date = kApr2 + 1, .qty = -50, .lot = -2, .auxDate = kAcq1, .acctId = "X1"});
    struct Case {
        const char* name;
        int closingRow;  // in the table's order
        bool acctIdActive;
        TDateTime date;
        double amount;
    };
    // The first closing has lot 3, so the opening of March 2 wins with 275 unless the account id
    // X1 narrows it to March 1 with 250. The second has method lot -2, and its aux date leads to
    // the same 250.
    const Case cases[] = {
        {"the lot's latest opening up to the date", 2, false, kAcq2, 275},
        {"the lot's opening of the same account id", 2, true, kAcq1, 250},
        {"a method lot: the openings of its aux date", 3, false, kAcq1, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases both log 250, so a line left from the one before would satisfy the
        // check without this.
        log.clear();
        auto rec = Open();
        rec->MoveBy(c.closingRow);
        ASSERT_EQ(rec->TFldValue(ptrf::TAC).AsString(), "DLV");
        // Starts at 1 so that an amount left unwritten shows up, above all in the last check,
        // which expects zero.
        Currency amount(1);
        EXPECT_EQ(rec->GetOpeningAuxDate(0, c.acctIdActive, false, amount), c.date);
        EXPECT_EQ(amount, M(c.amount));
        EXPECT_TRUE(Logged("ACME OptExp=")) << "progress line";
        EXPECT_TRUE(Logged(" OptSP=" + M(c.amount).ToString()));
    }
    auto none = Open();
    none->MoveBy(2);
    // The id is changed in the record alone and matches none of the openings, so both the date and
    // the amount must come back as 0.
    none->SeTFld(ptrf::AcctID, Variant("X9"));
    Currency amount(1);
    EXPECT_EQ(none->GetOpeningAuxDate(0, true, false, amount), 0);
    EXPECT_EQ(amount, Currency());
}

TEST_P(PTRvalsDb, RecalcAfterAnEditHandsTheChangeToTheEngine) {
    struct Case {
        const char* name;
        int changedFld;
        double qty, amount, fees;  // the edit
        double wantQty, wantAmount;
    };
    // The starting row is 100 * 10 + 5 commission = 1005. Quantity 200 gives 2005; amount 3005
    // gives (3005 - 5) / 10 = 300; fees of 10 give (1005 - 5 - 10) / 10 = 99, with the amount
    // unchanged.
    const Case cases[] = {
        {"quantity edited", ptrf::Quantity, 200, -1005, 0, 200, -2005},
        {"amount edited: the quantity follows", ptrf::Amount, 100, -3005, 0, 300, -3005},
        // Unlike the blotter, whose fees move the amount.
        {"fees edited: the quantity follows too", ptrf::TradeFees, 100, -1005, 10, 99, -1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Only({.tac = "BUY", .qty = 100, .price = 10, .amount = -1005, .local = -1005, .commission = 5});
        // A second record set on the stored row, opened before the edit, so it still has the old
        // values when the engine compares.
        auto old = Open();
        // The script keeps counting across the loop, so each case measures its own increase.
        const int before = Script().Count("UpdateDBforComputedPTRchanges");
        rec->SeTFld(ptrf::Quantity, Variant(c.qty));
        rec->SeTFld(ptrf::Amount, Variant(M(c.amount)));
        rec->SeTFld(ptrf::TradeFees, Variant(M(c.fees)));
        rec->RecalcRecFldValues(c.changedFld, old.get(), true);
        // Unlike the sign reset, the recalculation posts the row itself.
        EXPECT_EQ(rec->State(), dsBrowse);
        EXPECT_DOUBLE_EQ(rec->TFldValue(ptrf::Quantity).AsDouble(), c.wantQty);
        EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(c.wantAmount));
        EXPECT_EQ(rec->TFldValue(ptrf::LocalAmt).AsCurrency(), M(c.wantAmount));
        EXPECT_TRUE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
        const auto calls = Script().Named("UpdateDBforComputedPTRchanges");
        ASSERT_EQ(static_cast<int>(calls.size()), before + 1);
        const auto& call = calls.back();
        EXPECT_EQ(call.Args[0].AsInteger(), static_cast<int>(ukModify));
        EXPECT_FALSE(call.Args[1].AsBoolean());  // no position recalculation
        EXPECT_EQ(call.Recs[0], old.get());
        EXPECT_EQ(call.Recs[1], rec.get());
    }

    // Without the old row nothing goes to the engine; a money-market row is left alone.
    auto rec = Only({.tac = "BUY", .qty = 100, .price = 10, .amount = -1005, .commission = 5});
    // Taken after the loop, and compared after both calls below: neither may reach the engine.
    const int calls = Script().Count("UpdateDBforComputedPTRchanges");
    rec->SeTFld(ptrf::Quantity, Variant(50.0));
    rec->RecalcRecFldValues(ptrf::Quantity, nullptr, false);
    // 50 * 10 + 5 commission, negative for a purchase.
    EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(-505));
    EXPECT_FALSE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
    auto mmo = Only({.symbol = "MMF", .tac = "MMO", .qty = 100, .price = 1, .amount = 0});
    auto old = Open();
    mmo->RecalcRecFldValues(ptrf::Quantity, old.get(), true);
    EXPECT_EQ(mmo->TFldValue(ptrf::Amount).AsCurrency(), Currency());
    EXPECT_FALSE(mmo->TFldValue(ptrf::Perturbed).AsBoolean());
    EXPECT_EQ(Script().Count("UpdateDBforComputedPTRchanges"), calls);
}

// A parameterized suite runs no test until it is instantiated; this creates the runs for both
// engines.
QV_BOTH_BACKENDS(PTRvalsDb);

}  // namespace
}  // namespace qv::ptrvals_test
