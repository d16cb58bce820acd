// The fund's assigned-income positions while its positions of a day are rebuilt: carried forward
// from the last valuation and raised by the assigned amounts since, on both backends.
#include "calcs/fsv_FAcalcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "platform/rtl/Exception.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PPOfields.h"

namespace qv::fatrust_test {
namespace {

using test::kFund;

TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }

class FAtrustDb : public test::FundDb {
protected:
    void Position(TDateTime date, const char* symbol, int rtype, const char* value, double qty = 0) {
        Insert(test::kFundPPO, {{"PPO_ClientAccountNumber", kFund},
                                {"PPO_Date", test::FDay(date)},
                                {"PPO_Symbol", symbol},
                                {"PPO_RType", rtype},
                                {"PPO_Position", qty},
                                {"PPO_Value", test::FMoney(value)}});
    }
    // The rows of the day's set as "symbol type value", in the set's order.
    static std::vector<std::string> Rows(TADOrec& ppo) {
        std::vector<std::string> out;
        for (ppo.FsFirst(); !ppo.EoforEmpty(); ppo.Next())
            out.push_back(Trim(ppo.TFldValue(ppof::Symbol).AsString()) + " " +
                          std::to_string(ppo.TFldValue(ppof::RType).AsInteger()) + " " +
                          ppo.TFldValue(ppof::Value).AsCurrency().ToString() + " " +
                          Trim(ppo.TFldValue(ppof::ClientAccountNumber).AsString()));
        return out;
    }
};

TEST_P(FAtrustDb, AssignedIncomeIsCarriedFromTheLastValuationAndRaisedByTheAmountsSince) {
    struct Case {
        const char* name;
        bool lastValuation;
        int count;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // 500 carried and 200 since; the interest position is new; the stock is not carried here.
        {"with a valuation on 1 March", true, 2, {"DVA_ASSIGNED 13 700 FUND", "INA_ASSIGNED 13 50 FUND"}},
        // Without one every assigned amount up to the day counts, 1 March's too.
        {"without an earlier valuation", false, 2, {"DVA_ASSIGNED 13 230 FUND", "INA_ASSIGNED 13 50 FUND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(test::kFundPVL);
        Clear(test::kFundPPO);
        Clear(test::kFundPFT);
        if (c.lastValuation) {
            FundValuation(Mar(1), "10000", 1000, 10);
            Position(Mar(1), "DVA_Assigned", 13, "500");
            Position(Mar(1), "ACME", 20, "9500", 95);
        }
        FundValuation(Mar(10), "10000", 1000, 10);  // the day itself is no earlier valuation
        Pft(Mar(1), "A", "DVA", "30", 0, 10);
        Pft(Mar(5), "A", "DVA", "120", 0, 10);
        Pft(Mar(5), "B", "DVA", "80", 0, 10);
        Pft(Mar(6), "A", "INA", "50", 0, 10);
        Pft(Mar(6), "A", "SGA", "0", 0, 10);
        Pft(Mar(12), "A", "DVA", "999", 0, 10);
        auto day = Ops().GetPPOrecsForDateRange(kFund, "*", Mar(10), Mar(10), "*");
        ASSERT_TRUE(day);
        EXPECT_EQ(Calcs().InsertAssignedIncomePPOrecs(*day, Mar(10)), c.count);
        EXPECT_EQ(Rows(*day), c.rows);
        EXPECT_EQ(day->FilterDepth(), 0);
    }
}

TEST_P(FAtrustDb, AnAmountAssignedAgainRaisesTheDaysPositionAndNothingAssignedAddsNothing) {
    Pft(Mar(5), "A", "CGA", "40", 0, 10);
    auto day = Ops().GetPPOrecsForDateRange(kFund, "*", Mar(10), Mar(10), "*");
    ASSERT_TRUE(day);
    TCalcsFAcalcs& calcs = Calcs();
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(10)), 1);
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(10)), 0);
    EXPECT_EQ(Rows(*day), (std::vector<std::string>{"CGA_ASSIGNED 13 80 FUND"}));
    EXPECT_EQ(calcs.InsertAssignedIncomePPOrecs(*day, Mar(4)), 0);

    // Rows of another kind cannot take positions.
    auto valuations = Ops().GetPVLrecsForDateRange(kFund, Mar(10), Mar(10), "*");
    EXPECT_THROW(calcs.InsertAssignedIncomePPOrecs(*valuations, Mar(10)), Exception);
}

TEST_P(FAtrustDb, TheEnginesRebuildOfTheFundsDayStoresItsAssignedIncome) {
    Insert(test::kFundPTR, test::TradeRow(kFund, Mar(1), "DEP", "(CASH)", 1000, 1000));
    FundValuation(Mar(1), "1000", 100, 10);
    Position(Mar(1), "(CASH)", 10, "1000", 1000);
    Position(Mar(1), "INA_Assigned", 13, "25");
    FundValuation(Mar(10), "1000", 100, 10, {{"PVL_Perturbed", true}});
    Pft(Mar(5), "A", "INA", "75", 0, 10);
    Calcs();  // the engine holds the fund's calculator
    std::unique_ptr<TPPOrec> basePositions;
    std::unique_ptr<TPVLrec> baseValuation;
    TDnloadType dl = TDnloadType::DontDnload;
    Engine().RecalcPPOrecsForAcctAndDate(kFund, false, Mar(10), basePositions, baseValuation, dl, "*", true, true);
    auto stored = Ops().GetPPOrecsForDateAndSymbol(kFund, "INA_ASSIGNED", Mar(10), "*");
    ASSERT_TRUE(stored && stored->IsOnRecord());
    EXPECT_EQ(stored->TFldValue(ppof::Value).AsCurrency().ToString(), "100");
    EXPECT_EQ(stored->TFldValue(ppof::RType).AsInteger(), 13);
}

QV_BOTH_BACKENDS(FAtrustDb);

}  // namespace
}  // namespace qv::fatrust_test
