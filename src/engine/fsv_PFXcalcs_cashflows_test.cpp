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

constexpr int kATX = 11, kPTR = 12, kPPO = 14;
const TDateTime kFrom = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kTo = EncodeDate(2024, 5, 17);

Currency C(double units) { return Currency::FromDouble(units); }

using test::With;

// Account A-1 of client C-1 in dollars; its tax-rate class taxes long-term gains at 15 %.
class CashFlowsDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}});
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "$"}});
        Insert(kATX, {{"ATX_TaxRateClass", "STD"},
                      {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                      {"ATX_SecType", ""},
                      {"ATX_LTGainsHoldMons", 12},
                      {"ATX_STGainsRate", 30.0},
                      {"ATX_LTGainsRate", 15.0}});
    }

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
    void Clear(int rectype) { db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype))); }

    std::unique_ptr<TCFlist> Flows(const char* symbol, bool useLiqTaxes = false, double feeFactor = 1.0,
                                   const TacSet& feeTacs = {}, const char* acct = "A-1") {
        return Engine().GetCashFlowsForAcctAndSymbol(acct, symbol, kFrom, kTo, "", "", "", "", "$", false, false,
                                                     useLiqTaxes, false, 0, Currency(), feeFactor, feeTacs);
    }
};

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
        if (!c.withRates) Clear(kATX);
        auto list = Flows("*", c.useLiqTaxes);
        ASSERT_EQ(list->Count(), 2);
        const TCFrecord& first = (*list)[0];
        EXPECT_EQ(first.Date, kD1);
        EXPECT_EQ(first.Srctype, kCFsrcValuation);
        EXPECT_DOUBLE_EQ(first.CFAmt, 8507);
        EXPECT_EQ(first.LiqTax, 0);
        const TCFrecord& last = (*list)[1];
        EXPECT_EQ(last.Date, kTo);
        EXPECT_DOUBLE_EQ(last.CFAmt, 10000);
        EXPECT_DOUBLE_EQ(last.LiqTax, c.liqTax);
        EXPECT_EQ(last.DistAmt + last.EstTax + last.Commis + last.MgtFee, 0);
        EXPECT_EQ(last.FlagBits, 0);
    }
    EXPECT_TRUE(Logged("GetCashFlowsForAcctAndSymbol"));
    EXPECT_EQ(Flows("*", true, 1.0, {}, "B-9")->Count(), 0);
}

QV_BOTH_BACKENDS(CashFlowsDb);

}  // namespace
}  // namespace qv::cashflows_test
