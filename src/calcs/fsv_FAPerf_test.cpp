// Fund participant performance on both engines: the parts of a participant transaction, a joiner's
// first dealing, fees of the last day diluted over the fund's shares, assigned fees, the fund's income
// at the participant's fraction, participants summed, and the caller's valuation rows left as given.
#include "calcs/fsv_FAPerf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "schema/fsv_ADOrec.h"

namespace qv::faperf_test {
namespace {

using test::FDay;
using test::kFund;

std::string Text(Currency c) { return c.ToString(); }

class FAPerfDb : public test::FundDb {
protected:
    // The participant's rows of every date.
    std::unique_ptr<TADOrec> PftRows(const char* acct) {
        return Ops().GetPFTrecsForDateRange(kFund, acct, "*", TacSet{}, 0, EncodeDate(2030, 1, 1), "*");
    }
};

struct SplitCase {
    const char* tac;
    const char* amount;
    double quantity;
    const char* description;
    const char* flow;
    const char* fee;
    const char* commis;
    const char* estTax;
};

TEST_P(FAPerfDb, ParticipantTransactionSplitsIntoFlowFeeCommissionAndTax) {
    const std::vector<SplitCase> cases = {
        {"BYD", "-1000", 100, "", "-1000", "0", "10", "5"},
        {"BYD", "-1000", 0, "", "0", "0", "0", "0"},  // no shares: nothing flows
        {"SLW", "500", -50, "", "500", "0", "10", "5"},
        {"MFE", "-100", 0, "", "0", "-100", "0", "0"},
        {"MFS", "-100", -10, "", "0", "-100", "10", "5"},
        {"PCN", "-200", 20, "", "0", "-200", "10", "5"},
        {"PCA", "-50", 0, "", "0", "-50", "0", "0"},
        {"MFE", "-100", 0, "MFA accrual", "0", "0", "0", "0"},
        {"PCS", "-100", -10, "as PCA", "0", "0", "10", "5"},
        {"MFD", "-100", 0, "", "0", "0", "0", "0"},  // a deposited fee is no fee of the flows
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SplitCase& c = cases[i];
        const std::string acct = "S" + std::to_string(i);
        Pft(EncodeDate(2024, 3, 1), acct.c_str(), c.tac, c.amount, c.quantity, 10,
            {{"PFT_Description", c.description},
             {"PFT_Commission", test::FMoney("10")},
             {"PFT_EstTax", test::FMoney("5")}});
        const std::unique_ptr<TADOrec> row = PftRows(acct.c_str());
        ASSERT_TRUE(row->IsOnRecord()) << i;
        Currency flow(7), dist(7), fee(7), commis(7), estTax(7);
        TFAPerf::SplitPFTflowAmounts(*row, flow, dist, fee, commis, estTax);
        EXPECT_EQ(Text(flow), c.flow) << i << " " << c.tac;
        EXPECT_EQ(Text(dist), "0") << i;
        EXPECT_EQ(Text(fee), c.fee) << i << " " << c.tac;
        EXPECT_EQ(Text(commis), c.commis) << i << " " << c.tac;
        EXPECT_EQ(Text(estTax), c.estTax) << i << " " << c.tac;
    }
}

QV_BOTH_BACKENDS(FAPerfDb);

}  // namespace
}  // namespace qv::faperf_test
