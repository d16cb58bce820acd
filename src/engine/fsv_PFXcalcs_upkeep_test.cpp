// Engine upkeep on both engines: the missing-prices list of an account.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv::upkeep_test {
namespace {

constexpr int kPPO = 14;
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

class UpkeepDb : public test::EngineTestDb {
protected:
    void Position(const char* acct, TDateTime day, const char* symbol, double price,
                  const std::vector<test::ColValue>& more = {}) {
        Insert(kPPO, test::With({{"PPO_ClientAccountNumber", acct},
                                 {"PPO_Date", Variant::FromDate(day)},
                                 {"PPO_Symbol", symbol},
                                 {"PPO_RType", 20},
                                 {"PPO_Position", 100.0},
                                 {"PPO_MktPrice", price},
                                 {"PPO_PriceFactor", 1.0},
                                 {"PPO_XRate", 1.0},
                                 {"PPO_ProgCtrlBits", 0}},
                                more));
    }
};

// ---- missing prices

// Days ascend; a day's symbols keep the order their rows were written in.
TEST_P(UpkeepDb, MissingPricesAreListedPerDayInRowOrder) {
    const TDateTime d1 = D(2024, 5, 10), d2 = D(2024, 5, 13);
    Position("A-1", d2, "ZED", 0);
    Position("A-1", d1, "ACME", 0);
    Position("A-1", d1, "PRICED", 12.5);
    Position("A-1", d2, "ACME", 0);
    Position("A-1", d1, "BETA", 0);
    Position("A-2", d1, "OTHER", 0);  // another account's
    auto list = Engine().GetMissingPricesList("A-1");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ToVector(), (std::vector<std::string>{FormatUserDate(d1) + "=ACME,BETA",
                                                          FormatUserDate(d2) + "=ZED,ACME"}));
    EXPECT_EQ(list->Values(FormatUserDate(d1)), "ACME,BETA");

    auto none = Engine().GetMissingPricesList("A-3");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->IsEmpty());
}

QV_BOTH_BACKENDS(UpkeepDb);

}  // namespace
}  // namespace qv::upkeep_test
