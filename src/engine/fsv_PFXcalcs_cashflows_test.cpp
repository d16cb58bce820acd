// The cash-flow list of an account and symbol on both engines: the valuation entries with their
// liquidation tax and accrued cash, and the amounts each transaction's flow entry is made of.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/CalcsIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "schema/fs_TabDefs.h"

namespace qv::cashflows_test {
namespace {

// Drives GetCashFlowsForAcctAndSymbol against stored rows and checks the list it returns. The
// fixture seeds one client, account, tax-rate row and two securities; each test adds position or
// transaction rows through Position and Trade, then calls Flows over one fixed period. Position
// rows come back as valuation entries and transactions as flow entries, so each test stores only
// one of the two kinds. The constants here are the table numbers Insert and Clear take.
constexpr int kATX = 11, kPTR = 12, kPPO = 14;
// Liquidation tax falls only on rows dated kTo, the end of the period; kD1 lies strictly inside
// it, so its rows count but bear no such tax.
const TDateTime kFrom = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kTo = EncodeDate(2024, 5, 17);

Currency C(double units) { return Currency::FromDouble(units); }

using test::With;

// Account A-1 of client C-1 in dollars; its tax-rate class taxes long-term gains at 15 %.
class CashFlowsDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it is tested again
        // here before any row is inserted.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Insert(3, test::AccountRow("A-1"));
        Insert(19, test::SecurityRow("ACME"));
        Insert(19, {{"SLF_Symbol", "EUR"}, {"SLF_Currency", "EUR"}});
        // The two rates differ so that the expected tax shows which one was applied: 10000 at 15 %
        // gives 1500, while 30 % would give 3000.
        Insert(kATX, {{"ATX_TaxRateClass", "STD"},
                      {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                      {"ATX_SecType", ""},
                      {"ATX_LTGainsHoldMons", 12},
                      {"ATX_STGainsRate", 30.0},
                      {"ATX_LTGainsRate", 15.0}});
    }

    // Control bits default to 0, which leaves the row not cash-like, so its accrued amount is
    // ignored unless `more` sets bit 3.
    void Position(TDateTime day, const char* symbol, int rtype, double value,
                  const std::vector<test::ColValue>& more = {}) {
        Insert(kPPO, With({{"PPO_ClientAccountNumber", "A-1"},
                           {"PPO_Date", Variant::FromDate(day)},
                           {"PPO_Symbol", symbol},
                           {"PPO_RType", rtype},
                           {"PPO_Value", C(value)},
                           {"PPO_ProgCtrlBits", 0}},
                          more));
    }
    void Trade(TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, With({{"PTR_ClientAccountNumber", "A-1"},
                           {"PTR_Date", Variant::FromDate(day)},
                           {"PTR_TAC", tac},
                           {"PTR_Symbol", symbol},
                           {"PTR_Quantity", qty},
                           {"PTR_Amount", C(amount)},
                           {"PTR_ProgCtrlBits", 0}},
                          more));
    }

    // A fee factor of 1.0 leaves fees unscaled, since only factors below 1 are applied. The base
    // currency "$" has an effect only when fornCash is set.
    std::unique_ptr<TCFlist> Flows(const char* symbol, bool useLiqTaxes = false, double feeFactor = 1.0,
                                   const TacSet& feeTacs = {}, bool fornCash = false, const char* acct = "A-1") {
        return Engine().GetCashFlowsForAcctAndSymbol(acct, symbol, kFrom, kTo, "", "", "", "", "$", false, false,
                                                     useLiqTaxes, fornCash, 0, Currency(), feeFactor, feeTacs);
    }
};

// Rows of one day end up in one entry: on kD1 the 8000 of ACME and the cash of 500 + 7 accrued
// make 8507.
TEST_P(CashFlowsDb, ValuationsCarryTheLiquidationTaxOnTheLastDayAndCashItsAccrued) {
    Position(kD1, "ACME", 20, 8000);
    Position(kD1, "(CASH)", 10, 500, {{"PPO_Accrued", C(7)}, {"PPO_ProgCtrlBits", 1 << 3}});
    Position(kD1, "FA~F1", 25, 999);  // a type above 20 is no valuation
    Position(kTo, "ACME", 20, 10000);
    // Accrued interest on a cash-like row worth nothing is no value.
    Position(kTo, "(CASH)", 10, 0, {{"PPO_Accrued", C(5)}, {"PPO_ProgCtrlBits", 1 << 3}});

    struct Case {
        const char* name;
        bool useLiqTaxes;
        bool withRates;
        double liqTax;
    } cases[] = {
        {"liquidation taxes", true, true, 1500},
        {"not asked for", false, true, 0},
        {"no tax-rate rows", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rates are not put back, so the case without them has to stay last.
        if (!c.withRates) Clear(kATX);
        auto list = Flows("*", c.useLiqTaxes);
        ASSERT_EQ(list->Count(), 2);
        const TCFrecord& first = (*list)[0];
        EXPECT_EQ(first.Date, kD1);
        EXPECT_EQ(first.Srctype, kCFsrcValuation);
        EXPECT_DOUBLE_EQ(first.CFAmt, 8507);
        // Stays 0 even with liquidation taxes on, because the date is not the last day.
        EXPECT_EQ(first.LiqTax, 0);
        const TCFrecord& last = (*list)[1];
        EXPECT_EQ(last.Date, kTo);
        EXPECT_DOUBLE_EQ(last.CFAmt, 10000);
        EXPECT_DOUBLE_EQ(last.LiqTax, c.liqTax);
        EXPECT_EQ(last.DistAmt + last.EstTax + last.Commis + last.MgtFee, 0);
        EXPECT_EQ(last.FlagBits, 0);
    }
    EXPECT_TRUE(Logged("GetCashFlowsForAcctAndSymbol"));
    // An account without rows yields an empty list, not a null pointer.
    EXPECT_EQ(Flows("*", true, 1.0, {}, false, "B-9")->Count(), 0);
}

TEST_P(CashFlowsDb, EachTransactionGivesOneFlowFromItsPreparedAmounts) {
    const TacSet fees = TacSetFromCommaText("MFE");
    // At rate 2 an amount of 1000 is 500 in the other currency. A quantity of 500 matches, so the
    // 10 withheld is first taken off and the flow ends at 1000; a quantity of 100 does not, giving
    // 1010. Withheld tax in local currency is converted: 10 * 2 = 20, hence 1020.
    const std::vector<test::ColValue> taxWithheld = {{"PTR_XRate", 2.0}, {"PTR_TaxWithheld", C(10)}};
    // The gross amount is 2 * 50 * 100 = 10000, which turns the amount of -20 into a flow of
    // -10020. The accrued interest of 1 only has to be non-zero to bring the gross amount in; it
    // is not itself part of the flow.
    const std::vector<test::ColValue> future = {{"PTR_PriceFactor", 50.0}, {"PTR_TradePrc", 100.0},
                                                {"PTR_AccruedInt", C(1)}, {"PTR_ProgCtrlBits", 5 << 25}};
    struct Case {
        const char* name;
        // The symbol the list is asked for, as against the row's own symbol below; "*" takes the
        // whole account.
        const char* position;
        const char* tac;
        const char* symbol;
        double qty, amount;
        std::vector<test::ColValue> more;
        // Below 1 the fee is scaled first and the flow then loses the scaled fee times the
        // remainder: 100 * 0.4 = 40, and 0 - 40 * 0.6 = -24.
        double feeFactor;
        bool fornCash;
        // The distribution is the row's plain amount whenever its code is a distribution, so it
        // can be 30 while the flow is 0.
        double flow, dist, fee;
    } cases[] = {
        // The quantity is the amount in the other currency: the withheld tax is in the amount.
        {"withheld tax in the amount", "ACME", "SLL", "ACME", -500, 1000, taxWithheld, 1, false, 1000, 0, 0},
        {"withheld tax apart", "ACME", "SLL", "ACME", -100, 1000, taxWithheld, 1, false, 1010, 0, 0},
        {"withheld tax stated in local currency", "ACME", "SLL", "ACME", -100, 1000,
         With(taxWithheld, {{"PTR_TaxWithheldLocal", true}}), 1, false, 1020, 0, 0},
        {"dividend", "ACME", "DV+", "ACME", 0, 50, {}, 1, false, 50, 50, 0},
        {"management fee", "*", "MFE", "(CASH)", 0, 100, {}, 1, false, 0, 0, 100},
        {"management fee scaled", "*", "MFE", "(CASH)", 0, 100, {}, 0.4, false, -24, 0, 40},
        {"futures trade", "ESZ4", "BUY", "ESZ4", 2, -20, future, 1, false, -10020, 0, 0},
        {"futures trade without accrued interest", "ESZ4", "BUY", "ESZ4", 2, -20,
         With(future, {{"PTR_AccruedInt", C(0)}}), 1, false, -20, 0, 0},
        // Interest on foreign cash held in its own currency stays inside the position.
        {"foreign cash in its currency", "EUR", "IN+", "EUR", 0, 30, {{"PTR_ProgCtrlBits", 1 << 15}}, 1, true, 0, 30,
         0},
        {"foreign cash without foreign cash accounting", "EUR", "IN+", "EUR", 0, 30, {{"PTR_ProgCtrlBits", 1 << 15}},
         1, false, 30, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the table to itself: a row left from the previous one would also enter
        // the list.
        Clear(kPTR);
        Trade(kD1, c.tac, c.symbol, c.qty, c.amount, c.more);
        auto list = Flows(c.position, false, c.feeFactor, fees, c.fornCash);
        ASSERT_EQ(list->Count(), 1);
        const TCFrecord& e = (*list)[0];
        EXPECT_EQ(e.Date, kD1);
        EXPECT_EQ(e.Srctype, kCFsrcFlow);
        EXPECT_DOUBLE_EQ(e.CFAmt, c.flow);
        EXPECT_DOUBLE_EQ(e.DistAmt, c.dist);
        EXPECT_DOUBLE_EQ(e.MgtFee, c.fee);
        EXPECT_EQ(e.LiqTax, 0);
    }
}

// TEST_P bodies run only once their suite is instantiated with parameters.
QV_BOTH_BACKENDS(CashFlowsDb);

}  // namespace
}  // namespace qv::cashflows_test
