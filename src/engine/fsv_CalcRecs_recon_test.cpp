// A desktop recalculation (job 21's ComputeFields) of custodian rows on both engines: the columns
// asked for reach the reconciliation record classes, and each pass hands its accounts to the
// service's own job server, here a recording one on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "platform/rtl/DateTime.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::calcrecs_recon_test {
namespace {

using Texts = std::vector<std::string>;

const TDateTime kDay = test::kFinOpsToday;  // Monday 20 May 2024

class CalcRecsReconDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetJobServerPort(server_.Port());
    }
    // The selected columns of every row of the type, the rows bookmarked by their sequence numbers.
    void Recalculate(int rectype, const std::string& seqColumn, const std::vector<std::string>& columns) {
        TEngineCalcRecs calc(TCalcRecsArgs{
            .LogInUser = "tester", .DBConnection = &db, .Terminated = nullptr, .Log = nullptr, .LogTarget = nullptr});
        calc.InitializeCalcRecs();
        calc.ComputeFields(rectype, Stored(rectype, seqColumn, seqColumn), columns, true);
    }

    RecordingJobServer server_;
};

TEST_P(CalcRecsReconDb, TheSelectedColumnsOfCustodianRowsAreComputedAndTheirAccountsReconciled) {
    Insert(9, {{"ASA_CustodianAcctNum", "N-1"}, {"ASA_ClientAccountNumber", "A-1"}});
    Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(kDay)}, {"SPH_Close", 100.0}});
    Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_Symbol", "ACME"}, {"ARC_ReconDate", Variant::FromDate(kDay)},
               {"ARC_ReconQty", 10.0}});
    Insert(28, {{"COL_CustodAcctNum", "N-1"}, {"COL_Symbol", "ACME"}, {"COL_AsOfDate", Variant::FromDate(kDay)},
                {"COL_OpenQuantity", 3.0}});
    Insert(27, {{"CRG_CustodAcctNum", "N-2"}, {"CRG_Symbol", "ACME"}, {"CRG_PFProceeds", Currency(900)},
                {"CRG_PFAmortCost", Currency(700)}});

    Recalculate(5, "ARC_Sequence", {"ARC_BrokerDealerAcctNo", "ARC_ReconPrice"});
    Recalculate(28, "COL_Sequence", {"COL_CustodAcctNum", "COL_MktValue"});
    Recalculate(27, "CRG_Sequence", {"CRG_CustodAcctNum", "CRG_PFGain"});

    EXPECT_EQ(Stored(5, "ARC_ClientAccountNumber", "ARC_Sequence"), Texts{"A-1"});
    EXPECT_EQ(Stored(5, "ARC_ReconValue", "ARC_Sequence"), Texts{"1000"});
    EXPECT_EQ(Stored(28, "COL_PfAcctNumber", "COL_Sequence"), Texts{"A-1"});
    EXPECT_EQ(Stored(28, "COL_MktValue", "COL_Sequence"), Texts{"300"});
    EXPECT_EQ(Stored(27, "CRG_PfAcctNumber", "CRG_Sequence"), Texts{"N-2"});
    EXPECT_EQ(Stored(27, "CRG_PFGain", "CRG_Sequence"), Texts{"200"});
    ASSERT_EQ(server_.ConnectionCount(), 3u);
    EXPECT_EQ(server_.Received(0), (Texts{"18", "tester", "A-1", "Orvandel_Status_100"}));
    EXPECT_EQ(server_.Received(1), (Texts{"29", "tester", "A-1", "Orvandel_Status_100"}));
    EXPECT_EQ(server_.Received(2), (Texts{"30", "tester", "N-2", "Orvandel_Status_100"}));
}

QV_BOTH_BACKENDS(CalcRecsReconDb);

}  // namespace
}  // namespace qv::calcrecs_recon_test
