// Batch reconciliation and split-trade consolidation on both engines with the real facade and
// record classes (the valuation engine is the double), and job 18 sent to a running service.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchStart.h"
#include "batch/fsv_BchRecon.h"
#include "batch/testsupport/BatchTestDb.h"
#include "finops/FinOpsStart.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/FsvOpsIntf.h"
#include "service/BatchOpsIntf.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::bchrecon_test {
namespace {

using Texts = std::vector<std::string>;
const TDateTime kToday = test::kFinOpsToday;
// The custodian's rows lie a month before today, so the portfolio has no valuation of its own for
// that day unless a test writes one.
const TDateTime kR = kToday - 30;  // the custodian's date

Variant D(TDateTime d) { return Variant::FromDate(d); }

// Both the operation and the facade write into lines, so the tests tell them apart by text:
// RunLines picks by prefix, FacadeLines by position between an account's start and end lines.
class BatchReconDb : public test::BatchOpsDb {
protected:
    // Runs a reconciliation of the job kind over the accounts.
    void Recon(std::int32_t jobId, const Texts& accounts) {
        // The operation is made through the installed library, as a caller would get it, and the
        // library is taken out before the run. A run that throws therefore leaves nothing
        // installed for the next test.
        InstallBatchOps();
        auto op = CreateOrvandelBatchRecon(Args());
        SetBatchOpsLibrary({});
        op->OrvandelJobId = jobId;
        StringList list;
        for (const std::string& a : accounts) list.Add(a);
        // Some tests run the job twice, and each check must see the lines of its own run only.
        lines.clear();
        op->ExecuteBatchOperations(list);
    }
    // The run's own lines, without the facade's.
    Texts RunLines() const {
        // The leading blanks belong to the prefixes: an account's start and end lines are indented
        // by two, the run's heading is not.
        static const char* const kinds[] = {"PercentDone", "ProcessRecNo", "  Executing", "  Done", "SuccessCount",
                                            "FailureCount", "Completed", "Executing"};
        Texts out;
        for (const std::string& l : lines)
            if (std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return l.starts_with(k); }))
                out.push_back(l);
        return out;
    }
    // The facade's lines while the account was worked on.
    Texts FacadeLines(const std::string& acct) const {
        Texts out;
        bool inside = false;
        for (const std::string& l : lines) {
            // The whole line is compared, not a prefix, so A-1 does not also open on A-12. The
            // window closes on the percentage or the Done line, whichever comes first, because not
            // every account writes a percentage. The boundary lines themselves are not kept.
            if (l == "  Executing Batch Reconciliation for Account " + acct) inside = true;
            else if (l.starts_with("PercentDone") || l.starts_with("  Done")) inside = false;
            else if (inside) out.push_back(l);
        }
        return out;
    }
    void Account(const char* acct) {
        Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_BaseCurrency", "USD"}, {"ADT_ProgCtrlFlags", 0}});
    }
    // The value agrees with price 10, rate 1 and no accrued interest: 100 shares are worth 1000.
    // ARC_PFQty is left out, so a value found there later was written by the run.
    void Position(const char* acct, const char* symbol, double qty) {
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", acct}, {"ARC_Symbol", symbol},
                   {"ARC_ReconDate", D(kR)}, {"ARC_ReconQty", qty}, {"ARC_ReconPrice", 10.0},
                   {"ARC_ReconXRate", 1.0}, {"ARC_ReconAccrued", Currency()},
                   {"ARC_ReconValue", Currency::FromDouble(qty * 10)}, {"ARC_IsFrozen", false}});
    }
};

TEST_P(BatchReconDb, ProgressLinesOfARun) {
    // An empty list still writes the heading, the final percentage and both counts.
    Recon(18, {});
    EXPECT_EQ(lines, (Texts{"Executing Batch Reconciliation for 0 Accounts.", "PercentDone 100%", "SuccessCount 0",
                            "FailureCount 0", "Completed Batch Recon for 0 Accounts."}));

    Texts accounts;
    for (int i = 1; i <= 12; ++i) accounts.push_back("A-" + std::to_string(i));
    // Job 0 does not reconcile, so the twelve accounts need no rows in the database.
    Recon(0, accounts);
    const Texts run = RunLines();
    // One heading, three lines for each account (ProcessRecNo, Executing, Done), two percentages
    // on the way and four closing lines: 43 in all.
    ASSERT_EQ(run.size(), 1 + 12 * 3 + 2 + 4u);
    EXPECT_EQ(Texts(run.begin(), run.begin() + 5),
              (Texts{"Executing Batch Reconciliation for 12 Accounts.", "ProcessRecNo  A-1",
                     "  Executing Batch Reconciliation for Account A-1", "PercentDone 8%",
                     "  Done  Batch Reconciliation for Account A-1"}));
    // Percentages are cut, not rounded: 11 of 12 is 91.67 and shows as 91. The last account has no
    // percentage before its Done line; the 100% follows it.
    EXPECT_EQ(Texts(run.end() - 9, run.end()),
              (Texts{"PercentDone 91%", "  Done  Batch Reconciliation for Account A-11", "ProcessRecNo  A-12",
                     "  Executing Batch Reconciliation for Account A-12", "  Done  Batch Reconciliation for Account A-12",
                     "PercentDone 100%", "SuccessCount 12", "FailureCount 0", "Completed Batch Recon for 12 Accounts."}));
    EXPECT_EQ(std::count_if(run.begin(), run.end(), [](const std::string& l) { return l.starts_with("PercentDone"); }),
              3);
}

// Each job kind runs its facade steps; another kind walks the accounts without reconciling.
TEST_P(BatchReconDb, TheJobKindChoosesTheReconciliation) {
    Account("A1");
    struct Case {
        std::int32_t job;
        bool positions, lots, gains;
    } cases[] = {{18, true, false, false}, {29, false, true, false}, {30, false, false, true}, {0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        Recon(c.job, {"A1"});
        const Texts facade = FacadeLines("A1");
        const auto has = [&](const std::string& l) { return std::find(facade.begin(), facade.end(), l) != facade.end(); };
        // The account has no custodian rows, so the position step finds nothing, but its message
        // still proves that the step ran.
        EXPECT_EQ(has("Reconciling A1 0 ARC records NOT found."), c.positions);
        EXPECT_EQ(has("UpdateCOLrecsVsPfrecs for A1"), c.lots);
        // Lots and gains both write this line, so only the UpdateCOLrecsVsPfrecs line above
        // separates job 29 from job 30.
        EXPECT_EQ(has("A1 rec ct=0"), c.lots || c.gains);
        if (c.job == 0) {
            EXPECT_EQ(facade, Texts{});
        }
    }
}

// An account without a portfolio gets its opening receipts from the custodian's positions and is not
// reconciled in that run; the next run reconciles it.
TEST_P(BatchReconDb, PositionsBuildAMissingPortfolioWithoutReconcilingIt) {
    Account("A1");
    Position("A1", "ACME", 100);
    Recon(18, {"A1"});
    // The one custodian row gives one receipt. The 100 in ARC_PFQty comes from building the
    // portfolio; had the account also been reconciled in this run, it would read 0, as it does
    // after the second run below.
    EXPECT_EQ(Stored(12, "PTR_TAC", "PTR_Sequence"), Texts{"RCV"});
    EXPECT_NE(Stored(12, "PTR_Description", "PTR_Sequence").front().find("**Initial**"), std::string::npos);
    EXPECT_EQ(Stored(5, "ARC_PFQty", "ARC_Sequence"), Texts{"100"});
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("Reconciling A1"); }));
    EXPECT_EQ(RunLines().back(), "Completed Batch Recon for 1 Accounts.");

    Recon(18, {"A1"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reconciling A1 1 ARC records found."), lines.end());
    // Still a single row: the second run finds a portfolio and does not build the opening receipts
    // again.
    EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), Texts{"ACME"});
    EXPECT_EQ(Stored(5, "ARC_PFQty", "ARC_Sequence"), Texts{"0"});  // no valuation to match yet
}

// A failing account stops the run with its error: no later account, no counts.
TEST_P(BatchReconDb, AFailingAccountStopsTheRun) {
    Account("A1");
    Account("B2");
    engine_.reset();  // without a valuation engine the open-lot reconciliation cannot run
    // With the factory emptied too, no new engine can take the place of the one just released.
    SetFinEngineFactory({});
    EXPECT_THROW(Recon(29, {"A1", "B2"}), Exception);
    // lines keeps what was written before the exception, so the run can still be examined up to
    // the point where it stopped.
    const Texts run = RunLines();
    EXPECT_EQ(std::count(run.begin(), run.end(), "ProcessRecNo  B2"), 0);
    EXPECT_EQ(std::count_if(run.begin(), run.end(), [](const std::string& l) { return l.starts_with("SuccessCount"); }),
              0);
}

TEST_P(BatchReconDb, SplitTradeConsolidation) {
    TBatchConsolidateSplitTransactions op(Args());
    // Day numbers count from 30 December 1899, which makes 1 January 1900 day 2, the text
    // published below.
    EXPECT_EQ(op.StartDate, EncodeDate(1900, 1, 1));
    EXPECT_EQ(op.EndDate, kToday);
    EXPECT_EQ(op.PricePercent, 1);
    EXPECT_EQ(op.PublishedText("StartDateStr"), "2");
    EXPECT_EQ(op.PublishedText("EndDateStr"), std::to_string(static_cast<int>(kToday)));
    EXPECT_EQ(op.PublishedText("PricePercentStr"), "1");
    Texts names;
    for (const TPublishedProp& p : op.Published()) names.push_back(p.Name);
    // The first five names are not compared; the operation's own three must follow them in this
    // order.
    EXPECT_EQ(Texts(names.begin() + 5, names.end()), (Texts{"StartDateStr", "EndDateStr", "PricePercentStr"}));

    StringList none;
    lines.clear();
    // Unlike the reconciliation, this run writes no heading and no counts, so an empty list leaves
    // the percentage alone.
    op.ExecuteBatchOperations(none);
    EXPECT_EQ(lines, Texts{"PercentDone 100%"});

    // The fills of one trade join, on the first day after the defaults' start and today; a fill priced
    // apart stays.
    Account("A1");
    // A purchase takes cash out, hence the negative amount.
    const auto fill = [&](TDateTime day, double qty, double price) {
        Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", D(day)}, {"PTR_Symbol", "ACME"},
                    {"PTR_TAC", "BUY"}, {"PTR_Quantity", qty}, {"PTR_TradePrc", price},
                    {"PTR_Amount", Currency::FromDouble(-qty * price)}, {"PTR_Perturbed", false},
                    {"PTR_ProgCtrlBits", 0}});
    };
    // Day 3 is the first after the default start. 5 and 5.01 differ by 0.2 percent and 7 and 7.05
    // by about 0.7, both within the default 1 percent, so 10 + 20 become 30 and 30 + 40 become 70.
    // The fill at 9 is far outside and keeps its 5 shares.
    fill(3, 10, 5);
    fill(3, 20, 5.01);
    fill(kToday, 30, 7);
    fill(kToday, 40, 7.05);
    fill(kToday, 5, 9);
    StringList accounts;
    accounts.Add("A1");
    lines.clear();
    op.ExecuteBatchOperations(accounts);
    EXPECT_EQ(lines.front(), "A1");
    EXPECT_EQ(lines.back(), "PercentDone 100%");
    EXPECT_EQ(Stored(12, "PTR_Quantity", "PTR_Date, PTR_Quantity"), (Texts{"30", "5", "70"}));
}

QV_BOTH_BACKENDS(BatchReconDb);

// ---- job 18 sent to a running service

// Job 18 on a running service with the valuation engine's double.
class BatchReconServiceDb : public test::BatchServiceDb {
protected:
    void SetUp() override {
        Prepare(false);
        // Prepare can mark the test as skipped without leaving SetUp, so the service is started
        // only when the test will really run.
        if (!IsSkipped()) StartService();
    }
};

TEST_P(BatchReconServiceDb, AnAccountWithoutAPortfolioIsBuiltFromTheCustodiansPositions) {
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_BaseCurrency", "USD"}, {"ADT_ProgCtrlFlags", 0}});
    Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
               {"ARC_ReconDate", D(kR)}, {"ARC_ReconQty", 100.0}, {"ARC_ReconPrice", 10.0}, {"ARC_ReconXRate", 1.0},
               {"ARC_ReconAccrued", Currency()}, {"ARC_ReconValue", Currency::FromDouble(1000)},
               {"ARC_IsFrozen", false}});
    // The status file is named after the user and the job id of the request sent below.
    const std::string status = inst_.AppLogDir() + "tester_18.ini";
    EXPECT_EQ(test::RunJob(service_->Port(), {"18", "tester", "A1", "Orvandel_Status_100"}),
              Texts{"Orvandel_Status_101"});
    // The reply arrives without saying that the job has ended, so the status file is polled until
    // it reads Finished; the database is read only after that.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return IniFile(status).ReadString("Global", "TaskStatus", "") == "Finished"; }));
    EXPECT_EQ(Stored(12, "PTR_TAC"), Texts{"RCV"});
    EXPECT_EQ(Stored(12, "PTR_Quantity"), Texts{"100"});
    // the initialisation's portfolio side; a reconciliation without valuations would have cleared it
    EXPECT_EQ(Stored(5, "ARC_PFQty"), Texts{"100"});
    const Texts details = IniFile(status).ReadSectionValues("Details");
    // The entries are numbered from 0, so the last of five is Line4. Building the key from the
    // count checks that the success message is the final line, not merely present.
    EXPECT_NE(std::find(details.begin(), details.end(),
                        "Line" + std::to_string(details.size() - 1) +
                            "=Successfully executed Manual Batch Recon job and processed 1 Accounts."),
              details.end())
        << ::testing::PrintToString(details);
}

// A TEST_P body runs only through such an instantiation, which supplies the backend as its
// parameter.
QV_BOTH_BACKENDS(BatchReconServiceDb);

}  // namespace
}  // namespace qv::bchrecon_test
