// The amount and aux-column rules of the transaction computed-field pass, on one row in edit state
// with the pass state a walk would hold, on both engines. Account columns come from the
// valuation-object double's script; security rows, positions, valuations and history from the
// database.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FakeCalcs.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::pa_test {
namespace {

// Seeds rows through the fixture, applies the amount rule or the aux rule to one row in edit
// state, and compares the row's columns and the pass flags with figures worked out by hand. Edit()
// replaces the stored transactions, opens the wanted row and copies its starting values into a
// TPTRCalcPass, so it has to run before a rule is called. The rules answer in two places: column
// values on the record, and RecalcRow or MarkRows on the pass. Securities, rates, positions and
// valuations inserted by a test survive Edit(), so the cases of one loop share them. The last test
// goes through CalcPTRRecFields instead and reads the rows back from the database.
constexpr int kPTR = 12, kSLF = 19, kADT = 3, kAIR = 10, kPVL = 13, kPPO = 14, kSPH = 23;
constexpr int kBit7 = 1 << 7, kBit11 = 1 << 11, kBit20 = 1 << 20;
// The kind of contract is a small number packed from bit 25 upwards, not one flag per kind.
// Futures are 5, binary 101, and so share bit 25 with puts, which are 1; a check has to compare
// the whole number.
constexpr int kPutBits = 1 << 25, kCallBits = 2 << 25, kFutureBits = 5 << 25;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
// Stored and expected money both pass through this conversion, so EXPECT_EQ on Currency compares
// like with like. Quantities and prices stay doubles and are compared with EXPECT_DOUBLE_EQ.
Currency M(double v) { return Currency::FromDouble(v); }

// One stored transaction; money as doubles.
struct Trn {
    // The defaults describe a plain purchase of ACME in account A-1 on 1 May 2024, and a case
    // names just what differs. Designated initializers must follow declaration order, so moving a
    // field here breaks the cases that use it. The default sequence number 1 is also the one that
    // single-row cases ask Edit() for.
    std::int64_t seq = 1;
    const char* acct = "A-1";
    const char* symbol = "ACME";
    const char* tac = "BUY";
    TDateTime date = Day(2024, 5, 1);
    double qty = 0;
    double price = 0;
    double factor = 1;
    double amount = 0;
    double local = 0;
    double xrate = 1;
    double aux = 0;
    // Zero stands for no date: Add() then leaves the column out of the insert instead of storing
    // day zero.
    TDateTime auxDate = 0;
    double share = 0;
    double cash = 0;
    int bits = 0;
    const char* descr = "";
    const char* counterParty = "";
    bool accruedLocal = false;
};

// Parameterized fixture: each TEST_P below runs once per database engine, with the transactions,
// securities and other tables in the real schema and the account columns answered by Script().
class PTRamtDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or an ASSERT failure inside the base set-up returns from that function alone, so
        // it has to be checked here before the script is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Every account that appears in the tests gets a base currency, including those that occur
        // just as the other side of a delivery.
        for (const char* acct : {"A-1", "B-7", "IRA-1", "FUND-1"})
            Script().SetADTValue(acct, "ADT_BaseCurrency", "USD");
    }

    // Writes the row as given, without running any calculation, so a test can store inconsistent
    // or half-filled rows, such as an amount without its local amount.
    void Add(const Trn& t) {
        std::vector<test::ColValue> cols = {{"PTR_Sequence", Variant(static_cast<long long>(t.seq))},
                                            {"PTR_ClientAccountNumber", t.acct},
                                            {"PTR_Symbol", t.symbol},
                                            {"PTR_TAC", t.tac},
                                            {"PTR_Date", Variant::FromDate(t.date)},
                                            {"PTR_Quantity", t.qty},
                                            {"PTR_TradePrc", t.price},
                                            {"PTR_PriceFactor", t.factor},
                                            {"PTR_Amount", M(t.amount)},
                                            {"PTR_LocalAmt", M(t.local)},
                                            {"PTR_XRate", t.xrate},
                                            {"PTR_AuxBase", M(t.aux)},
                                            {"PTR_ShareBalance", t.share},
                                            {"PTR_CashBalance", M(t.cash)},
                                            {"PTR_ProgCtrlBits", t.bits},
                                            {"PTR_Description", t.descr},
                                            {"PTR_TradeCounterParty", t.counterParty},
                                            {"PTR_AccruedIntLocal", t.accruedLocal},
                                            {"PTR_Perturbed", false}};
        // Left out when unset, so the rules meet a row that has no aux date at all; the receive
        // tests depend on this to see the date filled in.
        if (t.auxDate > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.auxDate)});
        Insert(kPTR, cols);
    }
    // The rows given, then the row of the sequence number in edit state, and the pass state a walk
    // holds for it.
    std::unique_ptr<TPTRrec> Edit(const std::vector<Trn>& rows, std::int64_t seq, TPTRCalcPass& pass) {
        // Clears the transactions of every account, so the previous case of a loop cannot add to
        // holdings, accruals or withdrawals. Rows in other tables stay, and a test that changes
        // them between cases has to delete them itself.
        db.Execute("DELETE FROM Portfolio_Transactions");
        for (const Trn& t : rows) Add(t);
        auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(kPTR, seq, "*"));
        // EXPECT and not ASSERT, because ASSERT can return only from a void function; the callers
        // check the pointer themselves.
        EXPECT_TRUE(rec && rec->IsOnRecord()) << seq;
        if (!rec || !rec->IsOnRecord()) return rec;
        // The rules assign to fields of the current row, so it must be in edit state first.
        // Several tests check afterwards that it is still in dsEdit, meaning that the rule neither
        // posted nor cancelled.
        rec->FsEdit();
        // These values are read before any rule touches the row. Account, symbol, date and code
        // identify it, while AmountBefore and QtyBefore keep what was stored. Pass fields not set
        // here, such as DontPerturb or AccruedHandled, keep their defaults unless the test sets
        // them.
        pass.Acct = Trim(rec->TFldValue(ptrf::ClientAccountNumber).AsString());
        pass.Symbol = Trim(rec->TFldValue(ptrf::Symbol).AsString());
        pass.Date = rec->TFldValue(ptrf::Date).AsDate();
        pass.Tac = rec->TacVal(ptrf::TAC);
        pass.XRate = rec->TFldValue(ptrf::XRate).AsDouble();
        pass.AmountBefore = rec->TFldValue(ptrf::Amount).AsCurrency();
        pass.QtyBefore = rec->TFldValue(ptrf::Quantity).AsDouble();
        return rec;
    }
    static Currency Money(TPTRrec& rec, int fld) { return rec.TFldValue(fld).AsCurrency(); }
    static double Num(TPTRrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
};

// ---- the amount rule

TEST_P(PTRamtDb, HeldAndEnteredAmountsStayAndAMissingLocalAmountIsRecalculated) {
    struct Case {
        const char* name;
        Trn row;
        double wantAmount;
        bool wantRecalc;
    };
    // Each row pairs an entered amount with a state of the local amount or a hold bit. An IOB of
    // 75 with a local amount of 0 asks for recalculation, while the same row with 75 in both
    // columns does not. The two hold bits suppress the request even though the local amount is 0,
    // and the trade without a hold asks for it although both columns are filled.
    const Case cases[] = {
        {"an IOB with its amount entered is not recomputed",
         {.symbol = "(CASH)", .tac = "IOB", .amount = 75}, 75, true},
        {"an IOB with amount and local amount needs nothing",
         {.symbol = "(CASH)", .tac = "IOB", .amount = 75, .local = 75}, 75, false},
        {"bit 7 holds the amount", {.qty = 10, .amount = -100, .bits = kBit7}, -100, false},
        {"bit 20 holds the amount", {.qty = 10, .amount = -100, .bits = kBit20}, -100, false},
        {"a trade without a hold is recalculated", {.qty = 10, .amount = -100, .local = -100}, -100, true},
        {"an entered fee stays", {.symbol = "(CASH)", .tac = "MFE", .amount = -30, .local = -30}, -30, false},
        {"a code of no rule gets the local amount it lacks", {.symbol = "(CASH)", .tac = "DPF", .amount = 250}, 250,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        auto rec = Edit({c.row}, 1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        // The rule does not fill the missing local amount itself; it leaves the request in
        // RecalcRow for the pass to act on. That is why the amounts stay the same in every case
        // here.
        EXPECT_EQ(pass.RecalcRow, c.wantRecalc);
        EXPECT_FALSE(pass.MarkRows);
        EXPECT_EQ(rec->State(), dsEdit);
    }
}

// A row in an account with fund accounting gets its amount from the valuation object, and the
// local amount is that amount divided by the exchange rate: 1234.5 / 2 = 617.25. An account
// without the setting keeps its 10, although the symbol has the same form.
TEST_P(PTRamtDb, AFundPortfoliosMirrorRowTakesItsAmountFromTheFund) {
    Script().SetADTValue("FUND-1", "ADT_FundAccounting", true);
    Script().FAPTRAmount = M(1234.5);
    struct Case {
        const char* acct;
        // Affects the Perturbed mark alone; the amounts are written either way.
        bool dontPerturb;
        double wantAmount, wantLocal;
        bool wantPerturbed;
    };
    const Case cases[] = {{"FUND-1", false, 1234.5, 617.25, true},
                          {"FUND-1", true, 1234.5, 617.25, false},
                          {"A-1", false, 10, 0, false}};  // no fund: left alone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        TPTRCalcPass pass;
        pass.DontPerturb = c.dontPerturb;
        // Even an amount held by bit 7 follows the fund.
        auto rec = Edit({{.acct = c.acct, .symbol = "FA~GROWTH", .tac = "DPF", .amount = 10, .xrate = 2,
                          .bits = kBit7}},
                        1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(c.wantLocal));
        EXPECT_EQ(rec->TFldValue(ptrf::Perturbed).AsBoolean(), c.wantPerturbed);
        EXPECT_FALSE(pass.RecalcRow) << "no common tail for fund rows";
    }
    // The calls add up over the loop. Two for three cases shows that the account without fund
    // accounting did not ask the valuation object at all.
    const auto calls = Script().Named("RecalcPTRAmtforFATrans");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Args[0].AsDate(), Day(2024, 5, 1));
    EXPECT_EQ(calls[0].Args[1].AsString(), "FA~GROWTH");
}

TEST_P(PTRamtDb, InterestOnCashComesFromTheAccountsRatesSinceThePreviousInterestRow) {
    // The account's interest class is the link to the rate row below: STD here has to match
    // AIR_IntClass there.
    Insert(kADT, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_IntClass", "STD"}});
    // The three rates differ so that a wrong choice shows. On 300,000 debit days the debit rate
    // gives 60.00, whereas the credit rate of 2 % would give about 16.44 and the short rate of 4 %
    // about 32.88.
    Insert(kAIR, {{"AIR_Date", Variant::FromDate(Day(2024, 1, 1))},
                  {"AIR_IntClass", "STD"},
                  {"AIR_CreditRate", 2.0},
                  {"AIR_DebitRate", 7.3},
                  {"AIR_ShortRate", 4.0}});
    // 10,000 overdrawn for the 30 days since the previous interest row.
    TPTRCalcPass pass;
    // Row 1 is the earlier interest row that starts the period, and row 2 overdraws the account on
    // the same day, so the balance of -10,000 stands for all of 1 April to 1 May, 30 days.
    auto rec = Edit({{.seq = 1, .symbol = "(CASH)", .tac = "IOB", .date = Day(2024, 4, 1)},
                     {.seq = 2, .symbol = "(CASH)", .tac = "WDF", .date = Day(2024, 4, 1), .amount = -10000,
                      .local = -10000, .cash = -10000},
                     {.seq = 3, .symbol = "(CASH)", .tac = "IOB", .date = Day(2024, 5, 1), .cash = -10000}},
                    3, pass);
    ASSERT_TRUE(rec);
    PtrCalcAmountRule(*rec, pass);
    // 7.3 % over 365 days is 0.02 % a day, or 2.00 on 10,000; 30 days make 60.00, negative because
    // the account owes it.
    EXPECT_EQ(Money(*rec, ptrf::Amount), M(-60));  // 7.3 % / 365 x 300,000 debit days
    EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(-60));
    EXPECT_TRUE(StartsText(">>04/01-05/01", rec->TFldValue(ptrf::Description).AsString()));
    EXPECT_TRUE(pass.MarkRows);
    // Both money columns are written by the interest calculation, so no further recalculation of
    // the row is asked for.
    EXPECT_FALSE(pass.RecalcRow);
    EXPECT_EQ(rec->State(), dsEdit);
}

// The amount is the computed accrued interest with its sign turned, less the previous accrual if
// that is positive. For the first case this is 120 - 45 = 75; a previous -10 is ignored and 120
// remains. The local amount is the result divided by the rate, as in 120 / 2 = 60.
TEST_P(PTRamtDb, AnAccrualRowCarriesTheAccruedInterestLessThePreviousAccrual) {
    // The two bonds differ in their accrual method alone. Method 15 is the one that gets an amount
    // here; with method 1 the row keeps its 0.
    Script().SetSLFValue("BNDA", "SLF_AccrualMethod", 15);
    Script().SetSLFValue("BNDB", "SLF_AccrualMethod", 1);
    struct Case {
        const char* name;
        const char* symbol;
        bool handled;
        double accrued;   // computed under the accrued-interest rule: against the holding
        double previous;  // amount of the previous accrual row, none when 0
        double xrate;
        double wantAmount, wantLocal;
    };
    const Case cases[] = {
        {"a long holding's accrual, the previous one taken off", "BNDA", true, -120, 45, 1, 75, 75},
        {"a previous accrual that is not positive stays", "BNDA", true, -120, -10, 1, 120, 120},
        {"the first accrual, in a foreign currency", "BNDA", true, -120, 0, 2, 120, 60},
        {"a short holding accrues negative", "BNDA", true, 50, 0, 1, -50, -50},
        {"without the accrued interest computed the amount stays", "BNDA", false, -120, 45, 1, 0, 0},
        {"another accrual method has no rule", "BNDB", true, -120, 45, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Trn> rows = {{.seq = 1, .symbol = c.symbol, .tac = "ACL", .date = Day(2024, 5, 1),
                                  .xrate = c.xrate}};
        // The previous accrual is dated a month earlier. For a case with 0 no row is stored, so
        // the rule has to cope with finding none.
        if (c.previous != 0)
            rows.push_back({.seq = 2, .symbol = c.symbol, .tac = "ACL", .date = Day(2024, 4, 1),
                            .amount = c.previous, .local = c.previous});
        // Another symbol's accrual and one later in the month count for nothing.
        rows.push_back({.seq = 3, .symbol = "OTHR", .tac = "ACL", .date = Day(2024, 4, 15), .amount = 999});
        // This row has the right symbol and code but a date after the edited row, so the search
        // must stop at the row's own date. Either 999 would be plain to see in the result.
        rows.push_back({.seq = 4, .symbol = c.symbol, .tac = "ACL", .date = Day(2024, 5, 20), .amount = 999});
        TPTRCalcPass pass;
        auto rec = Edit(rows, 1, pass);
        ASSERT_TRUE(rec);
        // Set after Edit(), standing in for the accrued-interest rule, whose result the amount
        // rule takes from the pass. With AccruedHandled false the accrued figure must be ignored,
        // even though it is filled.
        pass.AccruedHandled = c.handled;
        pass.AccruedComputed = M(c.accrued);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(c.wantLocal));
        EXPECT_FALSE(pass.RecalcRow);
    }
}

// The local amount is the rate per payment times the shares held before the ex-date: 2.00 / 4 =
// 0.50, on 200 shares 100.00. The base amount follows at the exchange rate, and the share quantity
// of a reinvestment follows from the local amount and the price.
TEST_P(PTRamtDb, IncomeIsTheHeldQuantityTimesTheRateAndReinvestmentsGetTheirShares) {
    // 2.00 a year in four payments, ex a fortnight before each payment.
    Insert(kSLF, {{"SLF_Symbol", "DIVX"},
                  {"SLF_DistribGeneration", 2},
                  {"SLF_PaymentDates", "03/15x4"},
                  {"SLF_ExDivDates", "03/01x4"},
                  {"SLF_PaymentRate", 2.0},
                  {"SLF_PriceFactor", 1.0}});
    // Same distribution as DIVX, but with value method 2, for which the entered price is ignored:
    // 100.00 buys 100 shares at 1 and not 4 at 25.
    Insert(kSLF, {{"SLF_Symbol", "DIVU"},
                  {"SLF_DistribGeneration", 2},
                  {"SLF_PaymentDates", "03/15x4"},
                  {"SLF_ExDivDates", "03/01x4"},
                  {"SLF_PaymentRate", 2.0},
                  {"SLF_PriceFactor", 1.0},
                  {"SLF_ValueMethod", 2}});
    // A known security without a payment rate, which sends the rule to whatever amounts the row
    // already has.
    Insert(kSLF, {{"SLF_Symbol", "NORATE"}, {"SLF_PriceFactor", 1.0}});
    struct Case {
        const char* name;
        Trn row;
        double wantLocal, wantAmount, wantQty;
        bool wantRecalc;
    };
    // The share counts are 100 / 25 = 4 for the reinvestment and 100 / 20 = 5, negative, for the
    // return of capital. Without a rate, a local amount of 40 at a rate of 2 gives 80, while an
    // entered 80 with no local amount is kept and passed on for recalculation.
    const Case cases[] = {
        {"a dividend on the 200 shares held before the ex-date",
         {.symbol = "DIVX", .tac = "DV+"}, 100, 100, 0, false},
        {"in a foreign currency the amount is the local amount at the rate",
         {.symbol = "DIVX", .tac = "DV+", .xrate = 1.5}, 100, 150, 0, false},
        {"a reinvestment buys shares at its price", {.symbol = "DIVX", .tac = "DRI", .price = 25}, 100, 100, 4, false},
        {"at a unit value the price is one", {.symbol = "DIVU", .tac = "DRI", .price = 25}, 100, 100, 100, false},
        {"a return of capital in shares reduces them", {.symbol = "DIVX", .tac = "RCS", .price = 20}, 100, 100, -5,
         false},
        {"without a rate an entered amount stays and is recalculated",
         {.symbol = "NORATE", .tac = "DV+", .amount = 80}, 0, 80, 0, true},
        {"without a rate the local amount gives the amount",
         {.symbol = "NORATE", .tac = "DV+", .local = 40, .xrate = 2}, 40, 80, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trn row = c.row;
        // The income row gets sequence number 2 but is the latest by date, so the holding has to
        // be built from dates and not from the order of sequence numbers.
        row.seq = 2;
        row.date = Day(2024, 3, 15);
        TPTRCalcPass pass;
        // The second purchase falls on the ex-date, 1 March. Counting its 50 shares would give 250
        // x 0.50 = 125 instead of 100.
        auto rec = Edit({{.seq = 1, .symbol = c.row.symbol, .date = Day(2024, 1, 10), .qty = 200, .amount = -5000},
                         // bought on the ex-date: not entitled
                         {.seq = 3, .symbol = c.row.symbol, .date = Day(2024, 3, 1), .qty = 50, .amount = -1250},
                         row},
                        2, pass);
        ASSERT_TRUE(rec);
        // Clearing the log after Edit() makes sure that the message looked for below was written
        // during this call and not in an earlier case.
        log.clear();
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(c.wantLocal));
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_DOUBLE_EQ(Num(*rec, ptrf::Quantity), c.wantQty);
        EXPECT_EQ(pass.RecalcRow, c.wantRecalc);
        // Both marks are expected in every case, also where the security has no rate and the
        // entered amount remains.
        EXPECT_TRUE(pass.MarkRows);
        EXPECT_TRUE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
        EXPECT_TRUE(Logged("CalcPTRRecFields GetApplicPmtRateForDate"));
    }
}

// The minimum is a percentage of the last valuation up to the previous year end, less what left
// the account this year before the row: 4 % of 100,000 is 4,000, less 1,000 and 500 leaves 2,500.
// The sign then depends on the code, negative for a withdrawal and positive for a sale with
// withdrawal.
TEST_P(PTRamtDb, ATaxDeferredAccountsMinimumWithdrawalIsTheRateOfTheYearEndValueLessWhatWasWithdrawn) {
    Script().SetADTValue("IRA-1", "ADT_IsTaxDeferred", true);
    Script().SetADTValue("IRA-1", "ADT_IRATaxWHPct", 4.0);
    Insert(kPVL, {{"PVL_ClientAccountNumber", "IRA-1"}, {"PVL_Date", Variant::FromDate(Day(2023, 12, 31))},
                  {"PVL_Value", M(100000)}});
    // A later valuation within the year must not be used; it would raise the minimum to 10,000.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "IRA-1"}, {"PVL_Date", Variant::FromDate(Day(2024, 3, 31))},
                  {"PVL_Value", M(250000)}});
    // The withdrawal is stored negative and the withdrawn dividend positive, yet both reduce what
    // is still to be taken. Adding the signed amounts would leave 3,500 instead of 2,500.
    const std::vector<Trn> year = {
        {.seq = 10, .acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF", .date = Day(2024, 2, 1), .amount = -1000},
        // withdrawn income carries the amount of the income itself
        {.seq = 11, .acct = "IRA-1", .symbol = "ACME", .tac = "DVW", .date = Day(2024, 3, 1), .amount = 500},
        // last year's, another account's and a later one count for nothing
        {.seq = 12, .acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF", .date = Day(2023, 12, 15), .amount = -9999},
        {.seq = 13, .acct = "A-1", .symbol = "(CASH)", .tac = "WDF", .date = Day(2024, 2, 1), .amount = -9999},
        {.seq = 14, .acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF", .date = Day(2024, 6, 1), .amount = -9999},
    };
    struct Case {
        const char* name;
        Trn row;
        double extraWithdrawn;
        double wantAmount, wantLocal;
        bool wantRecalc;
    };
    // With 3,000 more withdrawn the total is 4,500 against a minimum of 4,000, and the amount
    // stops at 0 instead of turning positive. The sale with withdrawal is in a foreign currency,
    // so its local amount is 2,500 / 2 = 1,250, and it alone asks for recalculation.
    const Case cases[] = {
        {"a withdrawal takes out the rest of the year's minimum",
         {.acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF"}, 0, -2500, -2500, false},
        {"the minimum of a sale and withdrawal comes in", {.acct = "IRA-1", .tac = "SLW", .xrate = 2}, 0, 2500, 1250,
         true},
        {"more withdrawn than the minimum leaves nothing",
         {.acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF"}, -3000, 0, 0, false},
        {"an account that is not tax deferred has no minimum",
         {.acct = "A-1", .symbol = "(CASH)", .tac = "WDF", .amount = -10, .local = -10}, 0, -10, -10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Trn> rows = year;
        Trn row = c.row;
        row.seq = 1;
        row.date = Day(2024, 5, 1);
        rows.push_back(row);
        if (c.extraWithdrawn != 0)
            rows.push_back({.seq = 15, .acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF", .date = Day(2024, 4, 1),
                            .amount = c.extraWithdrawn});
        TPTRCalcPass pass;
        auto rec = Edit(rows, 1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(c.wantLocal));
        EXPECT_EQ(pass.RecalcRow, c.wantRecalc);
    }

    // Without a valuation up to the last year end the row is left as it is.
    db.Execute("DELETE FROM Portfolio_Valuations");
    // One day after the year end, which is just too late to count. If it were used, the row would
    // become -4,000 instead of keeping its -7.
    Insert(kPVL, {{"PVL_ClientAccountNumber", "IRA-1"}, {"PVL_Date", Variant::FromDate(Day(2024, 1, 1))},
                  {"PVL_Value", M(100000)}});
    TPTRCalcPass pass;
    auto rec = Edit({{.acct = "IRA-1", .symbol = "(CASH)", .tac = "WDF", .amount = -7, .local = -7}}, 1, pass);
    ASSERT_TRUE(rec);
    PtrCalcAmountRule(*rec, pass);
    EXPECT_EQ(Money(*rec, ptrf::Amount), M(-7));
}

// The received shares take their part of the stored position: 50 of 200 is a quarter, so 12,500
// gives 3,125 in base currency and 10,000 gives 2,500 locally. Price and exchange rate are copied
// from the position, replacing what the row had.
TEST_P(PTRamtDb, AReceiveOfSharesTakesItsValueFromTheDaysPosition) {
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"},
                  {"PPO_Date", Variant::FromDate(Day(2024, 5, 1))},
                  {"PPO_Symbol", "ACME"},
                  {"PPO_Position", 200.0},
                  {"PPO_MktPrice", 50.0},
                  {"PPO_XRate", 1.25},
                  {"PPO_PriceFactor", 1.0},
                  {"PPO_LocalAccrued", M(80)},
                  {"PPO_Accrued", M(100)},
                  {"PPO_Value", M(12500)},
                  {"PPO_LocValue", M(10000)}});
    struct Case {
        const char* name;
        Trn row;
        double wantPrice, wantXRate, wantAccrued, wantAmount, wantLocal;
        bool wantRecalc;
    };
    // Accrued interest is a quarter too, with its sign turned: -25 from the base figure of 100, or
    // -20 from the local 80 when the row says its accrued interest is local. BOLT has no position,
    // so its price of 9 and rate of 1 remain and recalculation is left to do the work.
    const Case cases[] = {
        {"a quarter of the position", {.tac = "RCV", .qty = 50}, 50, 1.25, -25, 3125, 2500, false},
        {"accrued interest held locally", {.tac = "RCV", .qty = 50, .accruedLocal = true}, 50, 1.25, -20, 3125, 2500,
         false},
        {"no position that day: recalculated", {.symbol = "BOLT", .tac = "RCV", .qty = 50, .price = 9}, 9, 1, 0, 0, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        auto rec = Edit({c.row}, 1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_DOUBLE_EQ(Num(*rec, ptrf::TradePrc), c.wantPrice);
        EXPECT_DOUBLE_EQ(Num(*rec, ptrf::XRate), c.wantXRate);
        EXPECT_EQ(Money(*rec, ptrf::AccruedInt), M(c.wantAccrued));
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(c.wantLocal));
        EXPECT_EQ(pass.RecalcRow, c.wantRecalc);
        EXPECT_EQ(rec->State(), dsEdit);
    }
}

// In both halves the amount comes from a separate calculation and the rule just places it in the
// row: accretion from the bond's purchase, then a management fee from the scripted calculator.
TEST_P(PTRamtDb, AccretionAndFeeRowsTakeTheAmountsTheirCalculationsGive) {
    // 100 units bought at 95, maturing at 100 after 1,000 days: 0.50 a day.
    const TDateTime bought = Day(2023, 3, 1);
    Insert(kSLF, {{"SLF_Symbol", "BNDL"},
                  {"SLF_MaturityPrice", 100.0},
                  {"SLF_PriceFactor", 1.0},
                  {"SLF_LinearAccretion", true},
                  {"SLF_MaturityDate", Variant::FromDate(bought + 1000)}});
    // 200 days at 0.50 give 100.00 in local currency, whichever rate applies; only the base amount
    // doubles at a rate of 2.
    for (double xrate : {1.0, 2.0}) {
        SCOPED_TRACE(xrate);
        TPTRCalcPass pass;
        auto rec = Edit({{.seq = 1, .symbol = "BNDL", .date = bought, .qty = 100, .price = 95, .amount = -9500},
                         {.seq = 2, .symbol = "BNDL", .tac = "ACR", .date = bought + 200, .xrate = xrate,
                          .descr = "Northgate 2025"}},
                        2, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(100 * xrate));
        EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(100));
        // The note is appended to the existing description without a separator. The date goes
        // through FormatUserDate so that the check does not depend on the date format in force.
        EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(),
                  "Northgate 2025<accretion from " + FormatUserDate(bought) + ">");
        EXPECT_TRUE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
        EXPECT_TRUE(pass.MarkRows);
        EXPECT_FALSE(pass.RecalcRow);
    }

    // The scripted calculator stays in place until the end of the test, so it has to be created
    // before the rule is called.
    test::FakeCalcsScope calcs;
    TFeeObj fee;
    fee.FeeBasis = M(100000);
    fee.AmountInRange = M(100000);
    fee.FeePctPerYr = 1.0;
    // The fee object holds the fee as a positive figure; the row must show it negative, as money
    // leaving the account.
    fee.MgmtFee = M(250);
    calcs.Script.SetFeeObjects({fee});
    TPTRCalcPass pass;
    auto rec = Edit({{.seq = 1, .symbol = "(CASH)", .tac = "DPF", .date = Day(2024, 1, 2), .amount = 100000},
                     {.seq = 2, .symbol = "(CASH)", .tac = "MFE", .date = Day(2024, 4, 1), .descr = "fee"}},
                    2, pass);
    ASSERT_TRUE(rec);
    PtrCalcAmountRule(*rec, pass);
    EXPECT_EQ(Money(*rec, ptrf::Amount), M(-250));
    EXPECT_EQ(Money(*rec, ptrf::LocalAmt), M(-250));
    EXPECT_TRUE(pass.MarkRows);
    // Exactly one request: the rule must not ask for the fees once per column.
    ASSERT_EQ(calcs.Script.FeeListCalls().size(), 1u);
}

// Interest is taken on the balance before the payment, 10,000 x 6 % / 12 = 50.00, and the rest of
// the level payment, 193.328 - 50 = 143.328, is principal. Principal goes into both the aux column
// and the quantity, unrounded, while the amount is rounded to 193.33.
TEST_P(PTRamtDb, ALoansLevelPaymentIsSplitIntoInterestAndPrincipal) {
    // 10,000 lent at 6 % for five years, paid monthly: 193.328 a month, the first 50.00 of it interest.
    Insert(kSLF, {{"SLF_Symbol", "LOANX"},
                  {"SLF_IncomeType", 7},
                  {"SLF_PaymentDates", "02/15x12"},
                  {"SLF_PaymentRate", 6.0},
                  {"SLF_IssueDate", Variant::FromDate(Day(2024, 1, 15))},
                  {"SLF_MaturityDate", Variant::FromDate(Day(2029, 1, 15))},
                  {"SLF_MaturityPrice", 1.0},
                  {"SLF_PriceFactor", 1.0}});
    struct Case {
        const char* name;
        const char* tac;
        double storedQty;  // from an earlier pass over the row
        double wantAccrued, wantAux, wantQty, wantAmount;
    };
    // The second case starts with the quantity that a first pass would have left. If that counted
    // as part of the balance, interest would be taken on 9,856.672 and come to about 49.28 instead
    // of 50. For a payment made, every sign is reversed.
    const Case cases[] = {
        {"a payment received", "RIP", 0, 50, -143.328, -143.328, 193.33},
        {"a payment received, the pass run again", "RIP", -143.328, 50, -143.328, -143.328, 193.33},
        {"a payment made", "DIP", 0, -50, 143.328, 143.328, -193.33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        auto rec = Edit({{.seq = 1, .symbol = "LOANX", .date = Day(2024, 1, 15), .qty = 10000, .price = 1,
                          .amount = -10000},
                         {.seq = 2, .symbol = "LOANX", .tac = c.tac, .date = Day(2024, 2, 15), .qty = c.storedQty}},
                        2, pass);
        ASSERT_TRUE(rec);
        PtrCalcAmountRule(*rec, pass);
        EXPECT_EQ(Money(*rec, ptrf::AccruedInt), M(c.wantAccrued));
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
        EXPECT_DOUBLE_EQ(Num(*rec, ptrf::Quantity), c.wantQty);
        EXPECT_EQ(Money(*rec, ptrf::Amount), M(c.wantAmount));
        EXPECT_TRUE(pass.MarkRows);
        EXPECT_TRUE(pass.RecalcRow) << "the local amount follows";
    }
}

// ---- the aux rule

TEST_P(PTRamtDb, AnOptionOpenedCarriesItsStrikeAndTheExpiryWithinAYearOfTheTrade) {
    // The options share a strike of 50 and a price factor of 100, so that the cases differ in type
    // and expiry alone.
    const auto option = [this](const char* symbol, int type, TDateTime expiry) {
        Insert(kSLF, {{"SLF_Symbol", symbol},
                      {"SLF_Optiontype", type},
                      {"SLF_OptionExpireDate", Variant::FromDate(expiry)},
                      {"SLF_OptionContractPrice", 50.0},
                      {"SLF_PriceFactor", 100.0}});
    };
    // Type 2 is a call and type 1 a put, the same numbers that the control bits carry from bit 25.
    // The three calls cover an expiry more than a year ahead, a January one and one already past.
    option("CALLX", 2, Day(2026, 3, 20));
    option("CALLJ", 2, Day(2026, 1, 16));
    option("CALLP", 2, Day(2023, 12, 15));
    option("PUTX", 1, Day(2026, 3, 20));
    struct Case {
        const char* name;
        Trn row;
        TDateTime wantAuxDate;
        double wantAux;
    };
    // For CALLX whole years come off the expiry until it lies within a year of the trade on 10
    // January 2024: March 2025 is still too far, March 2024 fits. PUTX has no control bits, so its
    // type has to come from the security row. The closing sale keeps its 7 and its own date
    // although the security has a strike and an expiry.
    const Case cases[] = {
        {"a call bought two years before its March expiry",
         {.symbol = "CALLX", .tac = "BOP", .qty = 1, .bits = kCallBits}, Day(2024, 3, 20), 50},
        {"a January expiry is taken unchanged", {.symbol = "CALLJ", .tac = "BOP", .qty = 1, .bits = kCallBits},
         Day(2026, 1, 16), 50},
        {"an expiry before the trade date is taken unchanged",
         {.symbol = "CALLP", .tac = "BOP", .qty = 1, .bits = kCallBits}, Day(2023, 12, 15), 50},
        {"a put before its bits are written", {.symbol = "PUTX", .tac = "BOP", .qty = 1}, Day(2024, 3, 20), 50},
        {"a closing sale keeps what it carries",
         {.symbol = "CALLX", .tac = "SOP", .qty = -1, .aux = 7, .auxDate = Day(2025, 1, 1), .bits = kCallBits},
         Day(2025, 1, 1), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trn row = c.row;
        row.date = Day(2024, 1, 10);
        // Asking for either column must settle both, so each case runs twice on a freshly stored
        // row.
        for (int id : {ptrf::AuxDate, ptrf::AuxBase}) {
            TPTRCalcPass pass;
            auto rec = Edit({row}, 1, pass);
            ASSERT_TRUE(rec);
            PtrCalcAuxRule(*rec, pass, id);
            EXPECT_EQ(rec->TFldValue(ptrf::AuxDate).AsDate(), c.wantAuxDate);
            EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
            // The rows are stored with a factor of 1, so 100 shows that the factor was taken from
            // the security, and for the closing sale as well.
            EXPECT_DOUBLE_EQ(Num(*rec, ptrf::PriceFactor), 100);
            EXPECT_TRUE(pass.RecalcRow);
            EXPECT_EQ(rec->State(), dsEdit);
        }
    }
}

// Of the three closes just the futures contract loses its basis. The put is there because its kind
// shares a bit with the futures kind and must not be mistaken for it.
TEST_P(PTRamtDb, AFuturesCloseCarriesNoBasisAndOtherClosesMarkTheRows) {
    struct Case {
        const char* name;
        Trn row;
        bool wantNull;
        double wantAux;
    };
    const Case cases[] = {
        {"a futures contract closed", {.symbol = "FUTX", .tac = "SLL", .qty = -2, .aux = 800, .bits = kFutureBits},
         true, 0},
        {"a share sale keeps its basis", {.tac = "SLL", .qty = -2, .aux = 800}, false, 800},
        {"a put sold keeps its basis", {.symbol = "PUTY", .tac = "SLL", .qty = -1, .aux = 300, .bits = kPutBits},
         false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        auto rec = Edit({c.row}, 1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAuxRule(*rec, pass, ptrf::AuxBase);
        // Null has to be checked separately, because a null column also reads as 0 through Money()
        // and would look the same as a stored zero.
        EXPECT_EQ(rec->TFld(ptrf::AuxBase).IsNull(), c.wantNull);
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
        EXPECT_TRUE(pass.MarkRows);
        EXPECT_FALSE(pass.RecalcRow);
    }
}

// The delivery is looked for on the same day, with the amount of opposite sign: the receive of 500
// matches the -500 and passes over the -400. Its basis and acquisition date are then copied
// together, although just the basis was asked for.
TEST_P(PTRamtDb, AReceiveTakesTheBasisOfItsDelivery) {
    const TDateTime acquired = Day(2023, 6, 1);
    struct Case {
        const char* name;
        std::vector<Trn> deliveries;
        Trn receive;
        double wantAux;
        TDateTime wantAuxDate;
    };
    // In the first case the deliveries are of BOLT while the receive is of ACME, so in the same
    // account the symbol need not agree. In the second the account comes from the text after
    // "from", and the words behind it must not become part of the account number.
    const Case cases[] = {
        {"the delivery of the same amount that day",
         {{.seq = 2, .symbol = "BOLT", .tac = "DLV", .amount = -400, .aux = 380, .auxDate = acquired},
          {.seq = 3, .symbol = "BOLT", .tac = "DLV", .amount = -500, .aux = 410, .auxDate = acquired}},
         {.tac = "RCV", .qty = 10, .amount = 500}, 410, acquired},
        {"the delivery from the account the description names",
         {{.seq = 2, .acct = "B-7", .tac = "DLV", .amount = -500, .aux = 420, .auxDate = acquired}},
         {.tac = "RCV", .qty = 10, .amount = 500, .descr = "(Receive shares) from B-7 per letter"}, 420, acquired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Trn> rows = c.deliveries;
        rows.push_back(c.receive);
        TPTRCalcPass pass;
        auto rec = Edit(rows, 1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAuxRule(*rec, pass, ptrf::AuxBase);
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
        EXPECT_EQ(rec->TFldValue(ptrf::AuxDate).AsDate(), c.wantAuxDate);
        EXPECT_EQ(rec->State(), dsEdit);
    }
}

TEST_P(PTRamtDb, AReceiveWithoutItsDeliveryTakesTheBasisOfTheOpenLots) {
    const TDateTime lotDay = Day(2022, 1, 3);
    // A delivery in another account that fits by symbol, day and amount. Without a description
    // naming B-7 it must not be used, so its 420 and its date of June 2023 should not appear in
    // any result.
    const std::vector<Trn> elsewhere = {
        {.seq = 2, .acct = "B-7", .tac = "DLV", .amount = -500, .aux = 420, .auxDate = Day(2023, 6, 1)}};
    struct Case {
        const char* name;
        Trn receive;
        bool custodianLot;
        double wantAux;
        TDateTime wantAuxDate;
    };
    // The basis takes the sign of the quantity, hence -750 for -10 shares. In the third case B-7
    // is named, but the row's own 600 is not the delivery's 420, so the delivery is refused and
    // the missing date comes from the open lots. A "*" in place of an account must not match B-7
    // either.
    const Case cases[] = {
        {"no delivery that day", {.tac = "RCV", .qty = 10, .amount = 500}, false, 750, lotDay},
        {"shares received back", {.tac = "RCV", .qty = -10, .amount = 500}, false, -750, lotDay},
        {"a basis of its own is not the delivery's; only the missing date is filled",
         {.tac = "RCV", .qty = 10, .amount = 500, .aux = 600, .bits = kBit11, .descr = "(Receive shares) from B-7"},
         false, 600, lotDay},
        {"a custodian's open lot the calculator does not hold", {.tac = "RCV", .qty = 10, .amount = 500}, true, 900,
         Day(2021, 5, 5)},
        {"a description naming any account is no account",
         {.tac = "RCV", .qty = 10, .amount = 500, .descr = "(Receive shares) from * all"}, false, 750, lotDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Edit() clears only the transactions, so a custodian lot left from an earlier case would
        // change the result of the next one.
        db.Execute("DELETE FROM Custodian_OpenLots");
        if (c.custodianLot)
            Insert(28, {{"COL_PfAcctNumber", "A-1"}, {"COL_Symbol", "ACME"}, {"COL_OpenQuantity", 10.0},
                        {"COL_PurchDate", Variant::FromDate(Day(2021, 5, 5))}, {"COL_AmortCost", M(900)}});
        // The calculator reports a cost of 750 and a lot date but an empty list of lots. That is
        // what lets the custodian's lot of 10 shares, with its cost of 900 and its own date, take
        // precedence in the one case that has it.
        Script().AddCostStep({.Lots = {}, .LotDate = lotDay, .NetOpenCost = M(750), .NetLocCost = M(750)});
        std::vector<Trn> rows = elsewhere;
        rows.push_back(c.receive);
        TPTRCalcPass pass;
        auto rec = Edit(rows, 1, pass);
        ASSERT_TRUE(rec);
        // Asks for the date here, whereas the matching-delivery test asks for the basis; the basis
        // is expected to be filled all the same.
        PtrCalcAuxRule(*rec, pass, ptrf::AuxDate);
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
        EXPECT_EQ(rec->TFldValue(ptrf::AuxDate).AsDate(), c.wantAuxDate);
        EXPECT_TRUE(pass.RecalcRow);
    }
}

// The value per share is the middle of the day's high and low, (12 + 10) / 2 = 11, so 100 shares
// give 1,100. The close of 11.5 would give 1,150 and shows up if it is used by mistake.
TEST_P(PTRamtDb, AReceiveFromTheTaxAuthorityIsValuedAtTheFairMarketValue) {
    Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_PriceFactor", 1.0}});
    Insert(kSPH, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(Day(2023, 6, 1))}, {"SPH_High", 12.0},
                  {"SPH_Low", 10.0}, {"SPH_Close", 11.5}});
    struct Case {
        const char* name;
        double aux;
        double want;
    };
    for (const Case& c : {Case{"no basis yet", 0, 1100}, Case{"a basis entered stays", 950, 950}}) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        // The price is looked up on the aux date, June 2023, and not on the row's own date in May
        // 2024, for which there is no history. The counterparty is written in lower case, so the
        // comparison has to ignore case.
        auto rec = Edit({{.tac = "RCV", .qty = 100, .amount = 0, .aux = c.aux, .auxDate = Day(2023, 6, 1),
                          .counterParty = "irs"}},
                        1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAuxRule(*rec, pass, ptrf::AuxBase);
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.want));
        EXPECT_FALSE(pass.RecalcRow);
    }
}

// A coupon is 4.00 / 2 = 2.00 a unit, 200 on 100 units. Interest of 260 exceeds it by 60, which
// goes into the aux column as a negative amount; interest of 150 leaves nothing over and gives 0.
TEST_P(PTRamtDb, InterestOfAHybridIncomeSecurityAboveItsCouponReturnsPrincipal) {
    Insert(kSLF, {{"SLF_Symbol", "HYBX"},
                  {"SLF_HybridIncome", 1},
                  {"SLF_MaturityDate", Variant::FromDate(Day(2030, 6, 30))},
                  {"SLF_DistribGeneration", 2},
                  {"SLF_PaymentDates", "06/30x2"},
                  {"SLF_PaymentRate", 4.0},
                  {"SLF_PriceFactor", 1.0}});
    Insert(kSLF, {{"SLF_Symbol", "PLNX"},
                  {"SLF_DistribGeneration", 2},
                  {"SLF_PaymentDates", "06/30x2"},
                  {"SLF_PaymentRate", 4.0},
                  {"SLF_PriceFactor", 1.0}});
    struct Case {
        const char* name;
        const char* symbol;
        const char* tac;
        double amount, share;
        double wantAux;
    };
    const Case cases[] = {
        {"60 above the coupon of 2.00 on 100 units", "HYBX", "IN+", 260, 100, -60},
        {"withdrawn interest alike", "HYBX", "INW", 260, 100, -60},
        {"the balance of the row before when the row has none", "HYBX", "IN+", 260, 0, -60},
        {"no more than the coupon", "HYBX", "IN+", 150, 100, 0},
        {"not hybrid income", "PLNX", "IN+", 260, 100, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPTRCalcPass pass;
        // The aux column starts at 33 so that the outcomes can be told apart: 0 means that the
        // rule wrote a result, 33 that it left the row alone. The purchase has the higher sequence
        // number but the earlier date, so the row before has to be found by date; its balance of
        // 100 serves the case with none of its own.
        auto rec = Edit({{.seq = 1, .symbol = c.symbol, .tac = c.tac, .date = Day(2024, 6, 30), .amount = c.amount,
                          .aux = 33, .share = c.share},
                         {.seq = 2, .symbol = c.symbol, .date = Day(2024, 1, 5), .qty = 100, .share = 100}},
                        1, pass);
        ASSERT_TRUE(rec);
        PtrCalcAuxRule(*rec, pass, ptrf::AuxBase);
        EXPECT_EQ(Money(*rec, ptrf::AuxBase), M(c.wantAux));
    }
}

// ---- through the whole pass

TEST_P(PTRamtDb, ThePassWritesTheAmountsAndAuxColumnsTheRulesCompute) {
    // Two securities with known results from the rule tests above, stored together with their
    // transactions. NORATE gets no security row here, so income on it must also work when the
    // symbol is unknown.
    Insert(kSLF, {{"SLF_Symbol", "CALLX"},
                  {"SLF_Currency", "USD"},
                  {"SLF_Optiontype", 2},
                  {"SLF_OptionExpireDate", Variant::FromDate(Day(2026, 3, 20))},
                  {"SLF_OptionContractPrice", 50.0},
                  {"SLF_PriceFactor", 100.0}});
    Insert(kSLF, {{"SLF_Symbol", "DIVX"},
                  {"SLF_Currency", "USD"},
                  {"SLF_DistribGeneration", 2},
                  {"SLF_PaymentDates", "03/15x4"},
                  {"SLF_ExDivDates", "03/01x4"},
                  {"SLF_PaymentRate", 2.0},
                  {"SLF_PriceFactor", 1.0}});
    db.Execute("DELETE FROM Portfolio_Transactions");
    // Rows go in through Add() and not Edit(), because CalcPTRRecFields prepares the row and the
    // pass state itself. The option row has no control bits, strike or expiry yet.
    for (const Trn& t : std::vector<Trn>{
             {.seq = 1, .symbol = "CALLX", .tac = "BOP", .date = Day(2024, 1, 10), .qty = 1},
             {.seq = 2, .symbol = "DIVX", .date = Day(2024, 1, 10), .qty = 200, .price = 25, .amount = -5000,
              .local = -5000},
             {.seq = 3, .symbol = "DIVX", .tac = "DV+", .date = Day(2024, 3, 15)},
             {.seq = 4, .symbol = "NORATE", .tac = "DV+", .date = Day(2024, 4, 1), .amount = 80}})
        Add(t);
    // Runs the pass on one row for the columns named. An ASSERT in here leaves the lambda alone,
    // and the test goes on to its own checks.
    const auto calc = [this](std::int64_t seq, const ByteSet& flds) {
        auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(kPTR, seq, "*"));
        ASSERT_TRUE(rec && rec->IsOnRecord());
        rec->CalcPTRRecFields(flds, false, false, true);
    };
    // Reads the row again under its sequence number, so the checks see what reached the database
    // and not what the calculating record held in memory.
    const auto stored = [this](std::int64_t seq) { return RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(kPTR, seq, "*")); };

    // The strike is not asked for, yet it must be stored along with the expiry. The option kind
    // must be readable afterwards too, although the row began without its bits.
    calc(1, ByteSet{ptrf::Symbol, ptrf::AuxDate});
    auto call = stored(1);
    EXPECT_EQ(call->TFldValue(ptrf::AuxDate).AsDate(), Day(2024, 3, 20));
    EXPECT_EQ(Money(*call, ptrf::AuxBase), M(50));
    EXPECT_EQ(call->GetOptionType(), opt_CallOption);

    // The same 200 x 0.50 = 100.00 as under the rule alone, now with the holding taken from the
    // purchase stored beside it.
    calc(3, ByteSet{ptrf::LocalAmt, ptrf::Amount});
    auto dividend = stored(3);
    EXPECT_EQ(Money(*dividend, ptrf::Amount), M(100));
    EXPECT_EQ(Money(*dividend, ptrf::LocalAmt), M(100));
    EXPECT_TRUE(dividend->TFldValue(ptrf::Perturbed).AsBoolean());

    // Income without a rate keeps the amount entered; the recalculation of the row supplies its
    // local amount.
    calc(4, ByteSet{ptrf::Amount});
    auto entered = stored(4);
    EXPECT_EQ(Money(*entered, ptrf::Amount), M(80));
    EXPECT_EQ(Money(*entered, ptrf::LocalAmt), M(80));
}

// A TEST_P body does not run until its suite is instantiated; this line does so for both engines,
// which is why no expectation above may depend on one of them.
QV_BOTH_BACKENDS(PTRamtDb);

}  // namespace
}  // namespace qv::pa_test
