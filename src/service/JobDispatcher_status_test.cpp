// The batch valuation, reconciliation and apply-prices jobs over real sockets, with recording batch
// operations (or the built-in stand-ins) behind them: what reaches the operations, the status files
// and job-log lines at each outcome, where the status files start, and which jobs may overlap.
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/inifile/IniFile.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/DateTime.h"
#include "service/JobContext.h"
#include "service/TaskMain.h"
#include "service/testsupport/FakeBatchOps.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using BvLines = std::vector<std::string>;
using test::WaitUntil;

const std::string kBvEOD = "Orvandel_Status_100";
const std::string kBv101 = "Orvandel_Status_101";
const std::string kBvLockedMessage = "The valuation table is locked";

// "Line0=a", "Line1=b", ...: a status file's detail lines as the file holds them.
BvLines BvNumbered(const BvLines& texts) {
    BvLines out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back("Line" + std::to_string(i) + "=" + texts[i]);
    return out;
}

// A batch valuation with all its option lines "0".
BvLines BvValuationJob(const std::string& user, const std::string& accounts, bool endOfData = true) {
    BvLines lines{"16", user, accounts};
    lines.insert(lines.end(), 16, "0");
    if (endOfData) lines.push_back(kBvEOD);
    return lines;
}

struct BvStatus {
    std::string TaskName;
    std::string TaskStatus;
    std::string TaskRecCount;
    std::string StopTime;
    BvLines Details;
};

class BvJobTest : public ::testing::Test {
protected:
    void Start() { service_ = std::make_unique<test::RunningService>(); }
    void Record() { ops_ = std::make_unique<test::RecordingBatchOps>(); }
    TQVOrvandelSvc& Svc() { return service_->Svc(); }
    BvLines Job(const BvLines& lines) { return test::RunJob(service_->Port(), lines); }
    std::unique_ptr<TcpClient> Open(const BvLines& lines) { return test::OpenJob(service_->Port(), lines); }
    // Started: its last opening value, TaskRecCount, is written.
    bool StatusStarted(const std::string& file) const {
        return std::filesystem::exists(inst_.AppLogDir() + file) && !Status(file).TaskRecCount.empty();
    }
    BvStatus Status(const std::string& file) const {
        const IniFile ini(inst_.AppLogDir() + file);
        return BvStatus{ini.ReadString("Global", "TaskName", ""), ini.ReadString("Global", "TaskStatus", ""),
                        ini.ReadString("Global", "TaskRecCount", ""), ini.ReadString("Global", "StopTime", ""),
                        ini.ReadSectionValues("Details")};
    }
    // The job's own job-log texts after the last "Submitting Orvandel Job: " line (the monitor
    // thread writes its polls in between).
    BvLines LogOfLastJob() const {
        BvLines out;
        for (const std::string& t : inst_.JobLogTexts()) {
            if (t.starts_with("Submitting Orvandel Job: "))
                out.clear();
            else if (t.find("Manual ") != std::string::npos || t.starts_with("Error - "))
                out.push_back(t);
        }
        return out;
    }
    // The user line job 16 keeps in its job record, read off the running job.
    std::string RunningValuationUser() {
        std::shared_ptr<TcpConnection> conn;
        if (!Svc().FindActiveJobContext(16, conn)) return "";
        const std::any data = conn->Data();
        const auto* rec = std::any_cast<TJobRecordPtr>(&data);
        return rec && *rec ? (*rec)->VarValue2.AsString() : "";
    }

    test::TestInstallation inst_;
    std::shared_ptr<test::SteppingClock> clock_ =
        std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0));
    test::ScopedClock scoped_clock_{clock_};
    std::unique_ptr<test::RecordingBatchOps> ops_;
    std::unique_ptr<test::RunningService> service_;
};

// ---- what reaches the operations

// Lines 3 to 18 of job 16 and the fields they must give the operation.
struct BvValuationCase {
    const char* name;
    BvLines optionLines;
    TDateTime start, end;
    std::int32_t offset;
    TDnloadType dnload;
    bool carryOver, xfer, removeDups;
    std::int32_t recomputeTaxes;
    bool reconcile, forceRecalc;
    bool purge;
    std::int32_t retainDays;
    TDLPeriodType retain;
    std::uint8_t bondAmort, fixupType;
    std::string fixupSymbols;
    BvLines fixupList;
    TMultiValDates multiDates;
    bool checkSkipDups;
};
void PrintTo(const BvValuationCase& c, std::ostream* os) { *os << c.name; }

class BvValuationLinesTest : public BvJobTest, public ::testing::WithParamInterface<BvValuationCase> {};

TEST_P(BvValuationLinesTest, ReachTheBatchValuation) {
    const BvValuationCase& c = GetParam();
    Record();
    Start();
    BvLines lines{"16", "ann", "A1,\"A 2\""};
    ASSERT_EQ(c.optionLines.size(), 16u);
    lines.insert(lines.end(), c.optionLines.begin(), c.optionLines.end());
    lines.push_back(kBvEOD);
    EXPECT_EQ(Job(lines), BvLines{kBv101});

    const auto runs = ops_->Runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& r = runs[0];
    EXPECT_EQ(r.Kind, "BatchValuations");
    EXPECT_EQ(r.AccountsGiven, (BvLines{"A1", "A 2"}));
    EXPECT_EQ(r.Args.LogInUser.UserId, "ann");
    EXPECT_NE(r.Args.LogTarget, nullptr);  // the status holder
    EXPECT_EQ(r.Args.DBConnection, nullptr);
    ASSERT_TRUE(r.Args.Terminated && r.Args.Log);
    EXPECT_FALSE(r.Args.Terminated());
    EXPECT_DOUBLE_EQ(r.StartDate, c.start);
    EXPECT_DOUBLE_EQ(r.EndDate, c.end);
    EXPECT_EQ(r.OffsetDays, c.offset);
    EXPECT_EQ(r.DnloadType, c.dnload);
    EXPECT_EQ(r.CarryOverPriorPricesOk, c.carryOver);
    EXPECT_EQ(r.XferFromBlotter, c.xfer);
    EXPECT_EQ(r.RemoveDups, c.removeDups);
    EXPECT_EQ(r.RecomputeTaxes, c.recomputeTaxes);
    EXPECT_EQ(r.Reconcile, c.reconcile);
    EXPECT_EQ(r.ForceRecalc, c.forceRecalc);
    EXPECT_EQ(r.PurgePrdType, c.purge);
    EXPECT_EQ(r.PurgeRetainDays, c.retainDays);
    EXPECT_EQ(r.RetainPrdType, c.retain);
    EXPECT_EQ(r.BondAmortSpec, c.bondAmort);
    EXPECT_EQ(r.SymbolFixupType, c.fixupType);
    EXPECT_EQ(r.FixupSymbols, c.fixupSymbols);
    EXPECT_EQ(r.FixupSymbList, c.fixupList);
    EXPECT_EQ(r.MultiValDateSpecs, c.multiDates);
    EXPECT_EQ(r.CheckSkipDupTrns, c.checkSkipDups);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BvValuationLinesTest,
    ::testing::Values(
        BvValuationCase{"values",
                        {"45000", "45010", "3", "1", "True", "true", "1", "2", "TRUE", "5", "2", "1", "2",
                         "IBM,\"X Y\"", "4", "True"},
                        45000.0, 45010.0, 3, TDnloadType::AlwaysDownload, true, true, true, 2, true, true,
                        true, 30, TDLPeriodType::dlpMonthly, 1, 2, "IBM,\"X Y\"", {"IBM", "X Y"},
                        TMultiValDates::mvd_WkendingFrmPriorMonEnd, true},
        // Blank and unreadable lines take their defaults: today, 0, False; a negative date is day 0.
        BvValuationCase{"blanks and bad values",
                        {"x", "-4", "abc", "", "maybe", "", "", "", "no", "", "", "", "x", "", "", ""},
                        EncodeDate(2025, 6, 3), 0.0, 0, TDnloadType::DnloadIfNeeded, false, false, false, 0,
                        false, false, false, 93, TDLPeriodType::dlpWeekly, 0, 0, "", {},
                        TMultiValDates::mvd_SingleDate, false},
        // The last ordinals pass; beyond them, or beyond a byte, the line reads as 0 (257 is no purge).
        BvValuationCase{"ordinals at and past their ends",
                        {"45000.75", "45001", "-2", "3", "0", "False", "0", "-1", "0", "0", "257", "255", "256",
                         "", "13", "0"},
                        45000.0, 45001.0, -2, TDnloadType::DontDLorFetch, false, false, false, -1, false, false,
                        false, 93, TDLPeriodType::dlpWeekly, 255, 0, "", {},
                        TMultiValDates::mvd_QtrEndingToCurDate, false},
        BvValuationCase{"download type and date rule out of range",
                        {"45000", "45000", "0", "4", "0", "0", "0", "0", "0", "0", "4", "0", "0", "", "14", "0"},
                        45000.0, 45000.0, 0, TDnloadType::DnloadIfNeeded, false, false, false, 0, false, false,
                        true, 1, TDLPeriodType::dlpMonthly, 0, 0, "", {}, TMultiValDates::mvd_SingleDate,
                        false}));

TEST_F(BvJobTest, ApplyPricesGivesThePriceDateAndChangedValues) {
    Record();
    Start();
    EXPECT_EQ(Job({"26", "ann", "45100", "A1,A2", "P1=1.5,\"P 2=3\"", kBvEOD}), BvLines{kBv101});
    const auto runs = ops_->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Kind, "BatchValUtils");
    EXPECT_EQ(runs[0].AccountsGiven, (BvLines{"A1", "A2"}));
    EXPECT_DOUBLE_EQ(runs[0].EndDate, 45100.0);
    EXPECT_EQ(runs[0].ChangedValues, (BvLines{"P1=1.5", "P 2=3"}));
    EXPECT_EQ(runs[0].BatchValUtilAction, TBatchValUtilAction::bvut_ApplyPrices);
    EXPECT_EQ(runs[0].Args.LogInUser.UserId, "ann");
    EXPECT_NE(runs[0].Args.LogTarget, nullptr);
}

TEST_F(BvJobTest, EachReconciliationKindRunsWithItsJobId) {
    Record();
    Start();
    const std::pair<std::int32_t, const char*> kinds[] = {
        {18, "tManualReconJob"}, {29, "tOpenLotReconJob"}, {30, "tRGainsReconJob"}};
    for (const auto& [id, name] : kinds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Job({std::to_string(id), "ann", "A1", kBvEOD}), BvLines{kBv101});
        const auto runs = ops_->Runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().Kind, "BatchRecon");
        EXPECT_EQ(runs.back().OrvandelJobId, id);
        EXPECT_EQ(runs.back().AccountsGiven, BvLines{"A1"});
        const BvStatus st = Status("ann_" + std::to_string(id) + ".ini");
        EXPECT_EQ(st.TaskName, name);
        EXPECT_EQ(st.TaskStatus, "Finished");
    }
}

// ---- status files and job-log lines at each outcome

enum class BvWork { Recorded, Selecting, StandIn, Raising };

struct BvOutcomeCase {
    const char* name;
    BvWork work;
    BvLines lines;
    std::string statusFile;
    BvLines answers;
    std::string taskStatus;
    std::string recCount;
    BvLines details;  // of the status file
    BvLines log;      // the job-log texts after the job's "Submitting" line
};
void PrintTo(const BvOutcomeCase& c, std::ostream* os) { *os << c.name; }

class BvOutcomeTest : public BvJobTest, public ::testing::WithParamInterface<BvOutcomeCase> {};

TEST_P(BvOutcomeTest, StatusFileAndLog) {
    const BvOutcomeCase& c = GetParam();
    if (c.work != BvWork::StandIn) Record();
    if (c.work == BvWork::Selecting) ops_->SetSelectedAccounts({"S1", "S2", "S3"});
    if (c.work == BvWork::Raising) ops_->SetRaise(kBvLockedMessage);
    Start();
    EXPECT_EQ(Job(c.lines), c.answers);

    // Each kind's TaskName, whatever the outcome.
    const std::map<std::string, std::string> taskNames{{"ann_16.ini", "Manual Batch Valuations"},
                                                       {"ann_18.ini", "tManualReconJob"},
                                                       {"ann_29.ini", "tOpenLotReconJob"},
                                                       {"ann_30.ini", "tRGainsReconJob"},
                                                       {"ann_26.ini", "tABPApplyPricesJob"}};
    const BvStatus st = Status(c.statusFile);
    EXPECT_EQ(st.TaskName, taskNames.at(c.statusFile));
    EXPECT_EQ(st.TaskStatus, c.taskStatus);
    EXPECT_EQ(st.StopTime.empty(), c.taskStatus == "Active");
    EXPECT_EQ(st.TaskRecCount, c.recCount);
    EXPECT_EQ(st.Details, BvNumbered(c.details));
    EXPECT_EQ(LogOfLastJob(), c.log);
    // Nothing runs after a wrong end-of-data line.
    if (ops_) {
        EXPECT_EQ(ops_->Runs().size(), c.answers.empty() ? 0u : 1u);
    }
}

const std::string kBvValInit = "Initializing Manual Batch valuations job request for RepId : ann";
const std::string kBvValStart = "Starting Manual Batch Valuations job for RepId : ann";
const std::string kBvValCreated =
    "Created Manual Batch valuations job object and setting additional parameters for RepId : ann";
const std::string kBvValDone = "Successfully executed Manual Batch Valuations job and processed for RepId : ann and ";
const std::string kBvValFailed = "Unable to execute Manual Batch Valuations job for RepId : ann, Error : ";
const std::string kBvReconInit = "Initializing Manual Recon job request...";
const std::string kBvReconStart = "Starting Manual Batch Recon job....";
const std::string kBvReconDone = "Successfully executed Manual Batch Recon job and processed ";
const std::string kBvReconFailed = "Unable to execute Manual Batch Recon job. Error : ";
const std::string kBvPricesInit = "Initializing Manual Apply Prices job request...";
const std::string kBvPricesStart = "Starting Manual Apply Prices job....";
const std::string kBvPricesDone = "Successfully executed Manual Apply Prices job and processed ";
const std::string kBvPricesFailed = "Unable to execute Manual Apply Prices job. Error : ";
const BvLines kBvPricesLines{"26", "ann", "45100", "A1,A2", "P1=1.5", kBvEOD};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, BvOutcomeTest,
    ::testing::Values(
        BvOutcomeCase{"valuation succeeds",
                      BvWork::Recorded,
                      BvValuationJob("ann", "A1,A2"),
                      "ann_16.ini",
                      {kBv101},
                      "Finished",
                      "2",
                      {kBvValInit, kBvValStart, kBvValCreated,
                       kBvValDone + "2 Accounts."},
                      {}},
        BvOutcomeCase{"valuation counts the accounts it selected",
                      BvWork::Selecting,
                      BvValuationJob("ann", ""),
                      "ann_16.ini",
                      {kBv101},
                      "Finished",
                      "0",
                      {kBvValInit, kBvValStart, kBvValCreated,
                       kBvValDone + "3 Accounts."},
                      {}},
        BvOutcomeCase{"valuation not available",
                      BvWork::StandIn,
                      BvValuationJob("ann", "A1,A2"),
                      "ann_16.ini",
                      {kBv101},
                      "Finished",
                      "2",
                      {kBvValInit, kBvValStart, kBvValCreated,
                       kBvValFailed + "Batch valuation is not available in this version of the server."},
                      {}},
        BvOutcomeCase{"valuation raises",
                      BvWork::Raising,
                      BvValuationJob("ann", "A1,A2"),
                      "ann_16.ini",
                      {kBv101},
                      "Active",
                      "2",
                      {kBvValInit, kBvValStart, kBvValCreated, kBvValFailed + kBvLockedMessage},
                      {}},
        BvOutcomeCase{"valuation without end of data",
                      BvWork::Recorded,
                      [] {
                          BvLines l = BvValuationJob("ann", "A1,A2", false);
                          l.push_back("Orvandel_Status_10");
                          return l;
                      }(),
                      "ann_16.ini",
                      {},
                      "Finished",
                      "2",
                      {"Error - End of Data message not received for Manual Batch valuations job. Cannot continue."},
                      {}},
        BvOutcomeCase{"reconciliation succeeds",
                      BvWork::Recorded,
                      {"18", "ann", "A1,A2,A3", kBvEOD},
                      "ann_18.ini",
                      {kBv101},
                      "Finished",
                      "3",
                      {kBvReconInit, kBvReconStart, kBvReconDone + "3 Accounts."},
                      {}},
        BvOutcomeCase{"reconciliation counts the accounts it selected",
                      BvWork::Selecting,
                      {"30", "ann", "", kBvEOD},
                      "ann_30.ini",
                      {kBv101},
                      "Finished",
                      "0",
                      {kBvReconInit, kBvReconStart, kBvReconDone + "3 Accounts."},
                      {}},
        BvOutcomeCase{"reconciliation not available",
                      BvWork::StandIn,
                      {"18", "ann", "A1", kBvEOD},
                      "ann_18.ini",
                      {kBv101},
                      "Finished",
                      "1",
                      {kBvReconInit, kBvReconStart,
                       kBvReconFailed + "Batch reconciliation is not available in this version of the server."},
                      {}},
        BvOutcomeCase{"reconciliation raises",
                      BvWork::Raising,
                      {"29", "ann", "A1", kBvEOD},
                      "ann_29.ini",
                      {kBv101},
                      "Active",
                      "1",
                      {kBvReconInit, kBvReconStart, kBvReconFailed + kBvLockedMessage},
                      {}},
        BvOutcomeCase{"reconciliation without end of data",
                      BvWork::Recorded,
                      {"29", "ann", "A1,A2", "end"},
                      "ann_29.ini",
                      {},
                      "Finished",
                      "2",
                      {"Error - End of Data message not received for Manual Recon job. Cannot continue."},
                      {}},
        BvOutcomeCase{"apply prices succeeds",
                      BvWork::Recorded,
                      kBvPricesLines,
                      "ann_26.ini",
                      {kBv101},
                      "Finished",
                      "2",
                      {},
                      {kBvPricesInit, kBvPricesStart, kBvPricesDone + "2 Accounts."}},
        BvOutcomeCase{"apply prices not available",
                      BvWork::StandIn,
                      kBvPricesLines,
                      "ann_26.ini",
                      {kBv101},
                      "Finished",
                      "2",
                      {},
                      {kBvPricesInit, kBvPricesStart,
                       kBvPricesFailed + "Applying prices is not available in this version of the server."}},
        // Unlike the other kinds, a failed apply-prices run still ends its status file.
        BvOutcomeCase{"apply prices raises",
                      BvWork::Raising,
                      kBvPricesLines,
                      "ann_26.ini",
                      {kBv101},
                      "Finished",
                      "2",
                      {},
                      {kBvPricesInit, kBvPricesStart, kBvPricesFailed + kBvLockedMessage}},
        BvOutcomeCase{"apply prices without end of data",
                      BvWork::Recorded,
                      {"26", "ann", "45100", "A1,A2", "P1=1.5", ""},
                      "ann_26.ini",
                      {},
                      "Finished",
                      "2",
                      {},
                      {"Error - End of Data message not received for Manual Apply Prices job. Cannot continue."}}));

// ---- where the status files start

TEST_F(BvJobTest, StatusFilesStartAfterTheirJobsLines) {
    Record();
    Start();
    // Apply prices: after its accounts, before its changed values.
    auto prices = Open({"26", "ann", "45100", "A1,A2"});
    ASSERT_TRUE(WaitUntil([&] { return StatusStarted("ann_26.ini"); }));
    BvStatus st = Status("ann_26.ini");
    EXPECT_EQ(st.TaskStatus, "Active");
    EXPECT_EQ(st.TaskRecCount, "2");
    prices->WriteLn("P1=2");
    prices->WriteLn(kBvEOD);
    EXPECT_EQ(test::ReadUntilClosed(*prices), BvLines{kBv101});
    ASSERT_EQ(ops_->Runs().size(), 1u);
    EXPECT_EQ(ops_->Runs()[0].ChangedValues, BvLines{"P1=2"});

    // Batch valuation and reconciliation: after all their lines, before the end of data.
    auto valuation = Open(BvValuationJob("bob", "A1,A2,A3", false));
    auto recon = Open({"18", "bob", "R1"});
    ASSERT_TRUE(WaitUntil([&] { return StatusStarted("bob_16.ini") && StatusStarted("bob_18.ini"); }));
    st = Status("bob_16.ini");
    EXPECT_EQ(st.TaskStatus, "Active");
    EXPECT_EQ(st.TaskRecCount, "3");
    EXPECT_TRUE(st.Details.empty());
    EXPECT_EQ(Status("bob_18.ini").TaskRecCount, "1");
    valuation->WriteLn(kBvEOD);
    recon->WriteLn(kBvEOD);
    EXPECT_EQ(test::ReadUntilClosed(*valuation), BvLines{kBv101});
    EXPECT_EQ(test::ReadUntilClosed(*recon), BvLines{kBv101});
    EXPECT_EQ(Status("bob_16.ini").TaskStatus, "Finished");
}

// ---- which jobs may overlap

TEST_F(BvJobTest, ReconciliationsWaitForEachOtherWhileABatchValuationRunsBesideThem) {
    Record();
    Start();
    auto manual = Open({"18"});
    ASSERT_TRUE(WaitUntil([&] { return Svc().GetManualReconThreadsRunning() == 1; }));
    auto openLots = Open({"29", "bob", "B1", kBvEOD});
    EXPECT_THROW(openLots->ReadLn(std::chrono::milliseconds(200)), TcpError);  // waiting for the group

    EXPECT_EQ(Job(BvValuationJob("carl", "C1")), BvLines{kBv101});
    EXPECT_EQ(Svc().GetManualReconThreadsRunning(), 1);

    manual->WriteLn("ann");
    manual->WriteLn("A1");
    manual->WriteLn(kBvEOD);
    EXPECT_EQ(test::ReadUntilClosed(*manual), BvLines{kBv101});
    EXPECT_EQ(test::ReadUntilClosed(*openLots), BvLines{kBv101});
    const auto runs = ops_->Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Kind, "BatchValuations");
    EXPECT_EQ(runs[1].OrvandelJobId, 18);
    EXPECT_EQ(runs[2].OrvandelJobId, 29);
    EXPECT_TRUE(WaitUntil([&] { return Svc().GetManualReconThreadsRunning() == 0; }));
}

struct BvGroupCase {
    const char* batchJobsBy;
    bool serialised;
};
void PrintTo(const BvGroupCase& c, std::ostream* os) { *os << "BatchJobsBy=" << c.batchJobsBy; }

class BvValuationGroupTest : public BvJobTest, public ::testing::WithParamInterface<BvGroupCase> {};

TEST_P(BvValuationGroupTest, EnteredOnlyAfterTheUserLineAndOnlyWhenSerialised) {
    inst_.SetAutoTask("Global", "BatchJobsBy", GetParam().batchJobsBy);
    Record();
    Start();
    auto first = Open({"16"});
    ASSERT_TRUE(WaitUntil([&] { return inst_.JobLogHas("Submitting Orvandel Job: tManualBatchValJob"); }));
    // Still waiting for its user line, it holds no group.
    EXPECT_EQ(Job(BvValuationJob("bob", "B1")), BvLines{kBv101});

    ASSERT_TRUE(WaitUntil([&] { return Svc().GetManualBatchValThreadsRunning() == 0; }));  // bob has left
    first->WriteLn("ann");
    if (GetParam().serialised) {
        ASSERT_TRUE(WaitUntil([&] { return Svc().GetManualBatchValThreadsRunning() == 1; }));
        EXPECT_EQ(RunningValuationUser(), "ann");
        auto third = Open(BvValuationJob("carl", "C1"));
        EXPECT_THROW(third->ReadLn(std::chrono::milliseconds(200)), TcpError);  // waiting for the group
        first->Disconnect();
        EXPECT_EQ(test::ReadUntilClosed(*third), BvLines{kBv101});
    } else {
        EXPECT_EQ(Job(BvValuationJob("carl", "C1")), BvLines{kBv101});
        EXPECT_EQ(Svc().GetManualBatchValThreadsRunning(), 0);
        first->WriteLn("A1");
        for (int line = 3; line <= 18; ++line) first->WriteLn("0");
        first->WriteLn(kBvEOD);
        EXPECT_EQ(test::ReadUntilClosed(*first), BvLines{kBv101});
    }
    EXPECT_EQ(Status("carl_16.ini").TaskStatus, "Finished");
    EXPECT_TRUE(WaitUntil([&] { return Svc().GetManualBatchValThreadsRunning() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(BatchJobsBy, BvValuationGroupTest,
                         ::testing::Values(BvGroupCase{"0", true}, BvGroupCase{"2", false}));

}  // namespace
}  // namespace qv
