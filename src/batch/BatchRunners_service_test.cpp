// The batch-job runners on a running service: what a client sends, what it gets back, what the
// job log and the status file say, and what the operations write.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "service/BatchOpsIntf.h"

namespace qv::batchrunners_service_test {
namespace {

using Texts = std::vector<std::string>;
using test::ColValue;
// Table numbers for Insert and Stored. The column names of a row start with the letters of its
// constant, so PTR_ columns go with kPTR. The tests pass 19 for securities and 14 for PPO_ rows
// directly.
constexpr int kADT = 3, kATB = 4, kAIR = 10, kPTR = 12, kPVL = 13, kSDH = 24;
const TDateTime kToday = test::kFinOpsToday;
// The end-of-data line that closes every request. A runner compares the whole line but ignores
// case, as the test of job 35 shows.
const std::string kEnd = "Orvandel_Status_100";

// A day as its serial number in decimal text, the form in which the date lines of a job are sent.
std::string S(TDateTime day) { return DateToSerialStr(day); }
Variant D(TDateTime day) { return Variant::FromDate(day); }

// Shared base of the two fixtures: it starts the service, sends jobs and reads back what they
// left. A derived SetUp must call Start. The traces reach traces_ through a sink that may run on
// another thread than the test, hence the lock around each use.
class RunnersDb : public test::BatchServiceDb {
protected:
    // Prepare may skip the test, but a skip inside it only leaves Prepare, so the state is asked
    // here before a service is started.
    void Start(bool EngineWork) {
        Prepare(EngineWork);
        if (IsSkipped()) return;
        StartService();
        RecordResults();
    }
    // The runners trace their parameters at debug level 2; the other tests keep the level the
    // service runs at, since it changes what some operations send.
    void TraceParameters() {
        // exchange hands back the former level, which TearDown needs to restore. Call this once
        // per test: a second call would save the raised level 2 as the former one.
        saved_level_ = cDebugLevel.exchange(2);
        tracing_ = true;
        // The sink keeps a pointer to this fixture, so it must be taken out before the fixture is
        // destroyed; TearDown does that.
        SetDebugTraceSink([this](const std::string& line) {
            std::lock_guard lock(mu_);
            traces_.push_back(line);
        });
    }
    // Level and sink are process-wide and would leak into the next test. The tracing_ check
    // matters: without TraceParameters, saved_level_ is still 0 and restoring it would change the
    // level the service runs at.
    void TearDown() override {
        if (tracing_) {
            cDebugLevel = saved_level_;
            SetDebugTraceSink(nullptr);
        }
        BatchServiceDb::TearDown();
    }

    // Sends one job and returns the lines the client got back. Old traces are dropped first, so
    // that Params can't find those of an earlier job.
    Texts Run(const Texts& lines) {
        {
            // The lock ends with this block, before the job runs. Held across RunJob it would
            // block the sink, and a job waiting to write its trace could not finish.
            std::lock_guard lock(mu_);
            traces_.clear();
        }
        return test::RunJob(service_->Port(), lines);
    }
    // The parameters the job's operation ran with, by published name.
    std::map<std::string, std::string> Params(const std::string& jobName) {
        std::lock_guard lock(mu_);
        const std::string tag = "  " + jobName + " parameters: ";
        std::map<std::string, std::string> out;
        for (auto at = traces_.rbegin(); at != traces_.rend(); ++at) {
            const std::size_t found = at->find(tag);
            if (found == std::string::npos) continue;
            std::string rest = at->substr(found + tag.size());
            // The <= lets an empty rest through once, and the last item ends the loop because from
            // then lies two past the end. A value that itself holds "; " would be split here.
            for (std::size_t from = 0; from <= rest.size();) {
                std::size_t end = rest.find("; ", from);
                if (end == std::string::npos) end = rest.size();
                const std::string item = rest.substr(from, end - from);
                const std::size_t eq = item.find('=');
                // Without "=" eq is npos, and eq + 1 wraps to 0, so the item becomes both name and
                // value.
                out[item.substr(0, eq)] = item.substr(eq + 1);
                from = end + 2;
            }
            break;
        }
        return out;
    }
    // A key of the job's status file, for example tester_35.ini for job 35. The file name starts
    // with the user line, so a job must be sent as tester for this to find it. An absent file or
    // key reads as empty text.
    std::string Status(int job, const char* key) {
        return IniFile(inst_.AppLogDir() + "tester_" + std::to_string(job) + ".ini").ReadString("Global", key, "");
    }
    bool Logged(const std::string& text) { return inst_.JobLogHas(text); }
    // The PTR_TAC codes of the stored transactions; comparing the whole list also catches rows
    // that a job should not have booked.
    Texts TACs() { return Stored(kPTR, "PTR_TAC"); }

    void Client() { Insert(1, {{"CDT_TaxIdentifier", "C-1"}}); }
    void Trade(const char* acct, TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<ColValue>& more = {}) {
        Insert(kPTR, test::TradeRow(acct, day, tac, symbol, qty, amount, more));
    }

private:
    // Guards traces_, which the sink fills while the test thread clears and reads it.
    std::mutex mu_;
    Texts traces_;
    // Holds a level only while tracing_ is true.
    int saved_level_ = 0;
    bool tracing_ = false;
};

// ---- the frame

class FrameDb : public RunnersDb {
protected:
    void SetUp() override { Start(true); }
};

// A distribution that job 35 books for A1: a wrong end-of-data line leaves it unbooked, with
// nothing sent; the line in small letters runs the job.
TEST_P(FrameDb, Job35RunsOnlyAfterItsEndOfDataLine) {
    if (IsSkipped()) return;
    Client();
    Insert(kADT, test::UnaccruedAccountRow("A1"));
    Insert(19, test::SecurityRow("ACME"));
    Trade("A1", EncodeDate(2024, 1, 10), "BUY", "ACME", 100, -1000, {{"PTR_LocalAmt", Currency::FromDouble(-1000)}});
    // The 100 shares are bought in January, before the ex-date of 1 March, and the payment date of
    // 15 March lies in the range the job is given, so exactly one DV+ row is due.
    Insert(kSDH, {{"SDH_Symbol", "ACME"}, {"SDH_Date", D(EncodeDate(2024, 3, 15))}, {"SDH_DividendCode", "DV+"},
                  {"SDH_AmountPerShare", 0.5}, {"SDH_QuantityPerShare", 0.0}, {"SDH_ReinvestPrice", 0.0},
                  {"SDH_NoFracShares", false}, {"SDH_TempRecord", false}, {"SDH_ExDate", D(EncodeDate(2024, 3, 1))}});
    // After the account come the start and end dates, a number, the symbol list and two Booleans.
    // Both Booleans are "0", so the distribution goes to the transactions and not to the blotter.
    const auto job = [&](const std::string& end) {
        return Texts{"35", "tester", "A1", S(EncodeDate(2024, 1, 1)), S(EncodeDate(2024, 4, 30)), "0", "", "0", "0",
                     end};
    };
    // A line cut short, an empty one and one that differs in its last digit: neither a prefix nor
    // a near match is accepted.
    for (const std::string wrong : {"Orvandel_Status_10", "", "Orvandel_Status_101"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Run(job(wrong)), Texts{});
        // The refusal shows as the negative job id, here -35, while the client hears nothing. The
        // status file is still closed as Finished, so that key alone doesn't tell whether a job
        // did its work.
        EXPECT_EQ(Result(35), "-35");
        EXPECT_EQ(TACs(), Texts{"BUY"});
        EXPECT_EQ(Status(35, "TaskStatus"), "Finished");
    }
    EXPECT_TRUE(Logged("Error - End of Data message not received. Cannot continue tDistrGenJob"));
    // This has to stand before the good run below, which writes this very line to the job log.
    EXPECT_FALSE(Logged("Initializing request for tDistrGenJob"));

    const Texts reply = Run(job("orvandel_status_100"));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "Orvandel_Status_101");
    EXPECT_EQ(reply.back(), "Orvandel_Status_200");
    EXPECT_EQ(Result(35), "0");
    EXPECT_EQ(TACs(), (Texts{"BUY", "DV+"}));
    for (const char* line : {"Starting tDistrGenJob", "Initializing request for tDistrGenJob",
                             "Successfully processed 1 Accounts. for tDistrGenJob"})
        EXPECT_TRUE(Logged(line)) << line;
    // The operation's progress went to the client; the status file only opens and closes.
    EXPECT_EQ(Status(35, "TaskStatus"), "Finished");
    EXPECT_EQ(Status(35, "PercentDone"), "0");
    // The count is the number of accounts on the account line, here A1 alone.
    EXPECT_EQ(Status(35, "TaskRecCount"), "1");
    EXPECT_EQ(Status(35, "TaskName"), "tDistrGenJob");
}

// Empty and unreadable lines take their defaults; the texts are cut to their fields.
TEST_P(FrameDb, LinesThatDoNotParseTakeTheirDefaults) {
    if (IsSkipped()) return;
    // Must come before the first job, since Params reads the traces that level 2 produces.
    TraceParameters();
    const std::string today = S(kToday);
    const struct {
        const char* what;
        Texts lines;
        std::string jobName;
        // Only the parameters named here are compared, so a row can leave out those it is not
        // about. Booleans are printed in two ways, depending on the parameter: True and False, or
        // -1 and 0.
        std::map<std::string, std::string> params;
    } cases[] = {
        {"empty dates are today, 0 is False",
         {"35", "tester", "", "", "", "0", "", "0", "0", kEnd},
         "tDistrGenJob",
         {{"StartDateStr", today}, {"EndDateStr", today}, {"SendToTransBlotterStr", "False"},
          {"AdjustForSettleDaysStr", "0"}}},
        {"-1 is True",
         {"35", "tester", "", S(kToday - 9), S(kToday - 1), "1", "IBM, MSFT", "-1", "-1", kEnd},
         "tDistrGenJob",
         {{"StartDateStr", S(kToday - 9)}, {"EndDateStr", S(kToday - 1)}, {"SendToTransBlotterStr", "True"},
          {"AdjustForSettleDaysStr", "-1"}, {"ASymbols", "IBM,MSFT"}}},
        {"a word keeps the default True",
         {"35", "tester", "", "", "", "0", "", "maybe", "maybe", kEnd},
         "tDistrGenJob",
         {{"SendToTransBlotterStr", "True"}, {"AdjustForSettleDaysStr", "-1"}}},
        {"the factor 1 and the precision 5",
         {"38", "tester", "", "EUR", "USD", "", "", kEnd},
         "tCurrencyRevaluationJob",
         {{"ConversionFactorStr", "1"}, {"DecimalPrecisionStr", "5"}, {"AOldCurrencySymbol", "EUR"}}},
        {"17 of 20 symbol characters",
         {"37", "tester", "", "", "", "", "ABCDEFGHIJKLMNOPQRST", "", "", "", kEnd},
         "tCreditInterestGenJob",
         {{"AAssetSymbol", "ABCDEFGHIJKLMNOPQ"}, {"PaymentDateStr", today}, {"CreditOnlyStr", "False"}}},
        {"spin-off rows",
         {"40", "tester", "", "", "", "", "", "", "", "", "PAR;1;100", "XYZ", "XYZ;100;0.5", "ABC;0.25", "", "",
          kEnd},
         "tSecuritySpinOffGenJob",
         {{"ASpinOffRec0", "PAR,1,100"}, {"ASpinOffRec1", ",0,0"}, {"ASpinOffRec2", "XYZ,100,0.5"},
          {"ASpinOffRec3", "ABC,0,0.25"}, {"SOExDateStr", "0"}, {"SendToTransBlotterStr", "True"}}},
        {"empty percent lines are 0",
         {"44", "tester", "1001", "", "", "", "2001", "2002", "", "", "", "", "", "", "", "", "", kEnd},
         "tAccountTransfersJob",
         {{"PercentAStr", "0"}, {"PercentBStr", "0"}, {"PercentCStr", "0"}, {"PercentDStr", "0"},
          {"XferTransHistStr", "False"}, {"SendToTransBlotterStr", "False"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Texts reply = Run(c.lines);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.front(), "Orvandel_Status_101");
        const auto params = Params(c.jobName);
        // An absent parameter reads as "(none)", so a mistyped name or an absent trace fails with
        // a clear text instead of throwing from at().
        for (const auto& [name, text] : c.params) EXPECT_EQ(params.count(name) ? params.at(name) : "(none)", text) << name;
    }
}

// Job 36 says its success to the client, right before 200; the blotter row is booked.
TEST_P(FrameDb, Job36SaysItsSuccessToTheClient) {
    if (IsSkipped()) return;
    Client();
    Insert(kADT, test::AccountRow("A1"));
    Insert(19, test::SecurityRow("ACME"));
    Insert(kATB, {{"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", D(kToday - 5)}, {"ATB_TAC", "BUY"},
                  {"ATB_Symbol", "ACME"}, {"ATB_Quantity", 10.0}, {"ATB_Price", 10.0},
                  {"ATB_Amount", Currency::FromDouble(-100)}});
    const Texts reply = Run({"36", "tester", "A1", "-1", kEnd});
    // Three lines at least: the acknowledgement, the success text and the closing status. It also
    // guards the step back of two from the end below.
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply.front(), "Orvandel_Status_101");
    EXPECT_EQ(Texts(reply.end() - 2, reply.end()),
              (Texts{"Successfully processed 1 Accounts. for tTransTrnBlotterJob", "Orvandel_Status_200"}));
    // For this job the success text goes to the client in place of the job log, unlike job 35.
    EXPECT_FALSE(Logged("Successfully processed 1 Accounts. for tTransTrnBlotterJob"));
    EXPECT_EQ(TACs(), Texts{"BUY"});
    // The row has moved: it is now a transaction and the blotter is empty.
    EXPECT_EQ(Stored(kATB, "ATB_TAC"), Texts{});
}

// An impossible freeze date raises before anything is acknowledged or started; a month end freezes.
TEST_P(FrameDb, Job28FreezesAtAMonthEndAndRaisesOnAnImpossibleDate) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", D(EncodeDate(2024, 3, 1))},
                  {"PVL_Value", Currency::FromDouble(1)}, {"PVL_ProgCtrlBits", 0}, {"PVL_Perturbed", false},
                  {"PVL_IsFrozen", false}});
    Db().Execute("INSERT INTO General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) "
                 "VALUES ('tester', 'User_FreezeMonths', '1')");

    // 3000000 lies beyond 2958465, the last valid serial number, so reading the line raises. That
    // happens after "Starting" is logged but before the acknowledgement, which is why the client
    // gets nothing and no status file exists.
    EXPECT_EQ(Run({"28", "tester", "A1", "3000000", kEnd}), Texts{});
    EXPECT_EQ(Result(28), "raised: '3000000' is not a valid date");
    EXPECT_TRUE(Logged("Starting tBatchValsFreezeAcctsJob"));
    // Checked before the second run, because that one logs this line.
    EXPECT_FALSE(Logged("Initializing tBatchValsFreezeAcctsJob"));
    EXPECT_FALSE(std::filesystem::exists(inst_.AppLogDir() + "tester_28.ini"));
    EXPECT_EQ(Stored(kPVL, "PVL_IsFrozen"), Texts{"False"});

    const Texts reply = Run({"28", "tester", "A1", S(EncodeDate(2024, 4, 30)), kEnd});
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "Orvandel_Status_101");
    EXPECT_EQ(reply.back(), "Orvandel_Status_200");
    EXPECT_EQ(Result(28), "0");
    EXPECT_TRUE(Logged("Initializing tBatchValsFreezeAcctsJob"));
    // Job 28 succeeds without writing the success text to the job log; its result 0 and the frozen
    // row are the evidence.
    EXPECT_FALSE(Logged("Successfully processed 1 Accounts. for tBatchValsFreezeAcctsJob"));
    EXPECT_EQ(Stored(kPVL, "PVL_IsFrozen"), Texts{"True"});
    EXPECT_EQ(Status(28, "TaskStatus"), "Finished");
}

// A failing operation is said in the job log (job 43: to the client), answered 201 and raised.
TEST_P(FrameDb, AFailingOperationIsAnswered201AndRaised) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    // Both currency lines are empty. The lines still parse, so the job is acknowledged with 101,
    // and the failure comes later from the operation itself.
    Texts reply = Run({"38", "tester", "A1", "", "", "2", "2", kEnd});
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "Orvandel_Status_101");
    EXPECT_EQ(reply.back(), "Orvandel_Status_201");
    // rfind with position 0 is a test for the start of the text.
    EXPECT_EQ(Result(38).rfind("raised: ", 0), 0u) << Result(38);
    // Drops the 8 characters of "raised: ", leaving the message that the log line must repeat word
    // for word.
    const std::string why = Result(38).substr(8);
    EXPECT_TRUE(Logged("Unable to execute tCurrencyRevaluationJob Error : " + why));
    EXPECT_FALSE(Logged("Successfully processed 1 Accounts. for tCurrencyRevaluationJob"));
    EXPECT_EQ(Status(38, "TaskStatus"), "Finished");

    // Makes job 43 fail inside its operation. It comes last because nothing after it can use the
    // transactions table.
    Db().Execute("DROP TABLE Portfolio_Transactions");
    reply = Run({"43", "tester", "A1", "2", S(kToday), "1", kEnd});
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply.back(), "Orvandel_Status_201");
    const std::string said = reply[reply.size() - 2];
    EXPECT_EQ(said.rfind("Unable to execute tConsolidateSplitTransactionsJob Error : ", 0), 0u) << said;
    EXPECT_FALSE(Logged(said));
    EXPECT_EQ(Result(43).rfind("raised: ", 0), 0u);
    EXPECT_EQ(Status(43, "TaskStatus"), "Finished");
}

// TEST_P cases run only for an instantiated suite, so a new fixture needs such a line as well.
QV_BOTH_BACKENDS(FrameDb);

// ---- each job's work, end to end

class WorkDb : public RunnersDb {
protected:
    // Start may return early on a skip, and then there is no database to put the client row into.
    void SetUp() override {
        Start(true);
        if (IsSkipped()) return;
        Client();
    }
    // A failed ASSERT leaves only this helper, so the test goes on to its own checks afterwards.
    void Expect(const Texts& reply) {
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.front(), "Orvandel_Status_101");
        EXPECT_EQ(reply.back(), "Orvandel_Status_200") << ::testing::PrintToString(reply);
    }
};

// The deposit dates from December, so 10000 stands for all of January. The interest class STD must
// be the same in the account and the rate row to join them. The test looks for the IOB row, not
// for its amount.
TEST_P(WorkDb, Job37BooksCashInterest) {
    if (IsSkipped()) return;
    Insert(kADT, test::UnaccruedAccountRow("A1", {{"ADT_IntClass", "STD"}}));
    Trade("A1", EncodeDate(2023, 12, 22), "DPF", "(CASH)", 0, 10000,
          {{"PTR_LocalAmt", Currency::FromDouble(10000)}, {"PTR_CashBalance", Currency::FromDouble(10000)}});
    Insert(kAIR, {{"AIR_IntClass", "STD"}, {"AIR_Date", D(EncodeDate(2024, 1, 31))}, {"AIR_CreditRate", 3.65},
                  {"AIR_DebitRate", 7.3}, {"AIR_ShortRate", 0.0}});
    const std::string end = S(EncodeDate(2024, 1, 31));
    Expect(Run({"37", "tester", "A1", S(EncodeDate(2024, 1, 1)), end, end, "", "0", "0", "0", kEnd}));
    EXPECT_EQ(TACs(), (Texts{"DPF", "IOB"}));
}

TEST_P(WorkDb, Job38PutsTheAccountIntoTheNewCurrency) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    // The two empty lines take the defaults, factor 1 and precision 5.
    Expect(Run({"38", "tester", "A1", "$", "EUR", "", "", kEnd}));
    EXPECT_EQ(test::StoredColumn(Db(), kADT, "ADT_BaseCurrency", "ADT_ClientAccountNumber"), Texts{"EUR"});
}

TEST_P(WorkDb, Job39RollsTheRangeBackToTheBlotter) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    Insert(19, test::SecurityRow("ACME"));
    Trade("A1", kToday - 3, "BUY", "ACME", 10, -100);
    Expect(Run({"39", "tester", "A1", S(kToday - 10), S(kToday), "0", "", "0", "", "0", "", "-1", kEnd}));
    EXPECT_EQ(TACs(), Texts{});
    EXPECT_EQ(Stored(kATB, "ATB_TAC"), Texts{"BUY"});
    // One run of job 39 logs its "Starting" line twice, so the lines are counted; Logged could not
    // tell one from two.
    int starting = 0;
    for (const std::string& l : inst_.JobLogTexts()) starting += l == "Starting tRollbackTransactionsJob";
    EXPECT_EQ(starting, 2);
    EXPECT_TRUE(Logged("Initializing request for.. tRollbackTransactionsJob"));
}

TEST_P(WorkDb, Job40SpinsOffTheNewSecurity) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    for (const char* symbol : {"PAR", "NEWA"}) Insert(19, test::SecurityRow(symbol));
    Trade("A1", EncodeDate(2023, 1, 10), "BUY", "PAR", 100, -1000,
          {{"PTR_LocalAmt", Currency::FromDouble(-1000)}, {"PTR_TradePrc", 10.0}, {"PTR_XRate", 1.0}});
    // The spin-off lines read symbol, shares, percent: PAR keeps 80 and NEWA gets 20, together
    // 100. The empty lines after them hold their places, as the end-of-data line is expected at a
    // fixed position.
    Expect(Run({"40", "tester", "A1", S(EncodeDate(2024, 5, 1)), S(EncodeDate(2024, 5, 6)), "0", "", "", "", "0",
                "PAR;1;80", "NEWA;0.5;20", "", "", "", "", kEnd}));
    EXPECT_EQ(TACs(), (Texts{"BUY", "DLV", "RCV"}));
}

TEST_P(WorkDb, Job41BooksTheMerger) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    for (const char* symbol : {"OLD", "NEW"}) Insert(19, test::SecurityRow(symbol));
    Trade("A1", EncodeDate(2023, 3, 15), "BUY", "OLD", 100, -3000);
    Expect(Run({"41", "tester", "A1", S(EncodeDate(2024, 5, 10)), "OLD", "NEW", "100", "50", "0.8", "0", "-1", "0",
                "0", "", kEnd}));
    // The purchase stays, and the merger adds one DLV and one RCV row.
    EXPECT_EQ(TACs(), (Texts{"BUY", "DLV", "RCV"}));
}

TEST_P(WorkDb, Job42FreezesUpToTheDate) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    // Both rows start with the opposite of what is expected. The job must freeze the one from 40
    // days ago and also unfreeze the one from 2 days ago, which lies after the date of 20 days
    // ago.
    Trade("A1", kToday - 40, "BUY", "OLD", 1, -10, {{"PTR_IsFrozen", false}});
    Trade("A1", kToday - 2, "BUY", "OLD", 1, -10, {{"PTR_IsFrozen", true}});
    Expect(Run({"42", "tester", "A1", S(kToday - 20), "-1", kEnd}));
    EXPECT_EQ(Stored(kPTR, "PTR_IsFrozen"), (Texts{"True", "False"}));
}

TEST_P(WorkDb, Job43JoinsTheFillsOfATrade) {
    if (IsSkipped()) return;
    Insert(kADT, test::AccountRow("A1"));
    // Two fills of one day at different prices, 30 at 7.00 and 40 at 7.05. They are joined all the
    // same, into a single row of 30 + 40 = 70.
    Trade("A1", kToday, "BUY", "ACME", 30, -210, {{"PTR_TradePrc", 7.0}});
    Trade("A1", kToday, "BUY", "ACME", 40, -282, {{"PTR_TradePrc", 7.05}});
    Expect(Run({"43", "tester", "A1", "2", S(kToday), "1", kEnd}));
    EXPECT_EQ(Stored(kPTR, "PTR_Quantity"), Texts{"70"});
    // Job 43 logs its success here, though its failure text goes to the client.
    EXPECT_TRUE(Logged("Successfully processed 1 Accounts. for tConsolidateSplitTransactionsJob"));
}

TEST_P(WorkDb, Job44TransfersHalfTheHolding) {
    if (IsSkipped()) return;
    for (const char* acct : {"1001", "2001"}) Insert(kADT, test::AccountRow(acct));
    Insert(19, test::SecurityRow("IBM"));
    Trade("1001", kToday - 30, "BUY", "IBM", 100, -1000);
    // The holding on the transfer date, which is the day the job is sent: 100 at 12, worth 1200.
    Insert(14, {{"PPO_ClientAccountNumber", "1001"}, {"PPO_Date", D(kToday - 10)}, {"PPO_Symbol", "IBM"},
                {"PPO_RType", 20}, {"PPO_Position", 100.0}, {"PPO_MktPrice", 12.0}, {"PPO_PriceFactor", 1.0},
                {"PPO_XRate", 1.0}, {"PPO_Value", Currency::FromDouble(1200)},
                {"PPO_LocValue", Currency::FromDouble(1200)}, {"PPO_ProgCtrlBits", 0}});
    Expect(Run({"44", "tester", "1001", S(kToday - 10), "", "", "2001", "", "", "", "50", "", "", "", "0", "0", "0",
                kEnd}));
    // The purchase in 1001, plus one transfer row in each of the two accounts.
    EXPECT_EQ(Stored(kPTR, "PTR_ClientAccountNumber"), (Texts{"1001", "1001", "2001"}));
    EXPECT_EQ(Status(44, "TaskRecCount"), "1");
    EXPECT_FALSE(Logged("Successfully processed 0 Accounts. for tAccountTransfersJob"));
}

QV_BOTH_BACKENDS(WorkDb);

}  // namespace
}  // namespace qv::batchrunners_service_test
