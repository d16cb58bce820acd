// Batch valuations, the month-end freeze and the valuation utilities on both engines with the real
// facade and record classes (the valuation engine is the recording double unless a test needs its
// work), and jobs 16 and 26 and the scheduled batch valuation on a running service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchStart.h"
#include "batch/fsv_BchVals.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/PauseLog.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "records/RecordsStart.h"
#include "records/fsv_PPOrec.h"
#include "service/BatchOpsIntf.h"
#include "service/testsupport/RecordingJobServer.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::bchvals_test {
namespace {

using Texts = std::vector<std::string>;
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
// Also a Monday, exactly one week before kToday, so kMay13 - 3 is the Friday before it. Dates here
// are day numbers: adding 1 moves a day, and a fraction such as 0.4 is a time of day that the
// operation has to cut off.
const TDateTime kMay13 = EncodeDate(2024, 5, 13);

Variant D(TDateTime d) { return Variant::FromDate(d); }
Texts Items(const StringList& l) { return l.ToVector(); }
StringList List(const Texts& items) {
    StringList l;
    for (const std::string& s : items) l.Add(s);
    return l;
}
// Compares the whole line, so a changed word, number or date format in a message makes it fail.
// CountStarting looks at the beginning alone, for lines whose tail a test leaves open.
bool Has(const Texts& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
int CountStarting(const Texts& lines, const std::string& start) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

// Positions that count how often they are priced anew.
std::atomic<int> gPricings{0};
// Counts the call and then prices through the real class, so prices, values and sources in the
// database are the genuine results. A position that gets its price copied from another one does
// not raise the counter, which is how the tests tell copying from pricing.
class CountingPPOrec final : public TPPOrec {
public:
    using TPPOrec::TPPOrec;
    void ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                       bool PriceFromARCrecs) override {
        ++gPricings;
        TPPOrec::ComputeValues(OverridePrices, StalePriceOk, DnloadType, PriceFromARCrecs);
    }
};
// Has the signature of an entry in the record class table, so that library code asking for a
// PPOrec by class gets the counting one without knowing it.
std::unique_ptr<TADOrec> MakeCountingPPOrec(const TRecMakeArgs& a) {
    return TADOrec::Create<CountingPPOrec>(a.FsvOps, a.RecType, a.WhereFldValList, std::string(a.SelectFldNames),
                                           a.GetDistinct);
}

// Positions count their pricings; the batch library is installed.
class BatchValsDb : public test::BatchOpsDb {
protected:
    void SetUp() override {
        BatchOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before going on without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        // The table is fetched, one entry is replaced and the whole is set again, so the makers of
        // the other record classes stay as the base fixture left them.
        TRecClassMakers makers = GetRecClassMakers();
        makers[static_cast<std::size_t>(TRecClass::PPOrec)] = &MakeCountingPPOrec;
        SetRecClassMakers(makers);
        InstallBatchOps();
        // The counter is global to the test program, so without this reset a test would start with
        // the pricings of the one before it.
        gPricings = 0;
    }
    void TearDown() override {
        // The library was installed after the base SetUp, so it is emptied before the base
        // TearDown, in reverse order.
        SetBatchOpsLibrary({});
        BatchOpsDb::TearDown();
    }
    std::unique_ptr<TOrvandelBatchValuations> Valuations() { return CreateOrvandelBatchValuations(Args()); }
    // Runs the operation over the accounts; the accounts it ran for.
    Texts Run(TOrvandelBatchValuations& op, const Texts& accounts = {}) {
        // The operation takes the list by reference and may fill it. An empty one comes back
        // holding the accounts that were selected, which is why the result is read from the list
        // and not from the argument.
        StringList list = List(accounts);
        // Messages pile up in the fixture's lines. Clearing them lets a test compare the complete
        // output, or its first and last line, of this run alone.
        lines.clear();
        op.ExecuteBatchOperations(list);
        return Items(list);
    }
    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(3, test::AccountRow(acct, more));
    }
    // Value is given apart from quantity and price so that a test can store one that disagrees
    // with them, such as 120.004 for 10 at 12. It goes into both value columns whatever xrate is.
    // PPO_StalePriceDays is left out and reads as NULL until something prices the row.
    void Position(const char* acct, TDateTime day, const char* symbol, double qty, double price, double value,
                  double xrate = 1.0) {
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(day)}, {"PPO_Symbol", symbol},
                    {"PPO_RType", 20}, {"PPO_Position", qty}, {"PPO_MktPrice", price}, {"PPO_PriceFactor", 1.0},
                    {"PPO_XRate", xrate}, {"PPO_Value", Currency::FromDouble(value)},
                    {"PPO_LocValue", Currency::FromDouble(value)}, {"PPO_PriceSource", "DL"},
                    {"PPO_ProgCtrlBits", 0}});
    }
    // The value need not match the positions. Tests store 1 on purpose: a valuation that still
    // reads 1 afterwards was not re-summed.
    void Valuation(const char* acct, TDateTime day, double value, bool frozen = false) {
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(day)}, {"PVL_Value", Currency::FromDouble(value)},
                    {"PVL_ProgCtrlBits", 0}, {"PVL_Perturbed", false}, {"PVL_IsFrozen", frozen}});
    }
    void Close(const char* symbol, TDateTime day, double close) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", D(day)}, {"SPH_Close", close}, {"SPH_DataSource", "Y"}});
    }
};

// With no accounts stored, an empty selection has nothing to widen to. The run must stop at its
// message even though a purge setting of 1 and downloading are asked for, and no valuation may
// appear.
TEST_P(BatchValsDb, AnEmptyAccountTableSelectsNothingAndWritesNothing) {
    auto op = Valuations();
    op->EffectiveDate = kToday;
    op->SetAdditionalParams(TDnloadType::AlwaysDownload, true, true, true, 0, true, true, 1, 0, 0, "",
                            TMultiValDates::mvd_SingleDate, true);
    EXPECT_EQ(Run(*op), Texts{});
    EXPECT_EQ(lines, Texts{"No Accounts Selected"});
    // Other calls to the engine are tolerated here; valuing and purging are the two that must not
    // happen.
    EXPECT_TRUE(Engine().Calls().empty() ||
                (Engine().Count("AddOrRecalcPVLrecsForDates") == 0 && Engine().Count("PurgeValuations") == 0));
    EXPECT_EQ(Stored(13, "PVL_Date", "PVL_Date"), Texts{});
}

// The batch date, the date list, the run's line and the options the engine gets; a closed account
// is reported, the list of an empty selection is every account.
TEST_P(BatchValsDb, TheBatchDateAndTheEnginesRun) {
    Account("A1");
    // Closed before the earliest batch date of the cases, 13 May. The account is reported as
    // skipped but stays in the returned list, in the count of 2 and in the list handed to the
    // engine.
    Account("A2", {{"ADT_DateClosed", D(EncodeDate(2024, 5, 1))}});
    const struct {
        const char* name;
        TDateTime start, effective;
        int offset;
        TDateTime end;
        Texts dates;
    } cases[] = {
        {"the start date without an effective date", kMay13 + 0.4, 0, 5, 0, {DateToSerialStr(kMay13)}},
        {"the effective date moved by the offset", kMay13, kToday + 0.75, -1, 0, {DateToSerialStr(kToday - 1)}},
        {"a later end date is valued too", kMay13, 0, 0, kToday, {DateToSerialStr(kMay13), DateToSerialStr(kToday)}},
        {"an earlier one is not", kMay13, 0, 0, kMay13 - 3, {DateToSerialStr(kMay13)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new operation for each case, so that dates and options set by one case cannot carry
        // over into the next.
        auto op = Valuations();
        op->StartDate = c.start;
        op->EffectiveDate = c.effective;
        op->OffsetDays = c.offset;
        op->EndDate = c.end;
        // The arguments run in the order of job 16's parameters from the download option on:
        // download, carry-over, blotter, duplicates, taxes, reconcile, recompute, purge, bond
        // spec, fix-up type, fix-up symbols, dates, duplicate check. The 7 is a tax option that
        // does not exist and has to reach the engine as 0.
        op->SetAdditionalParams(TDnloadType::DontDLorFetch, false, true, false, 7, true, false, 0, 3, 0, "",
                                TMultiValDates::mvd_DailyforWk, false);
        // The engine double keeps its calls over all the cases, so the check is for one call more
        // than before, and the newest one is examined.
        const std::size_t before = Engine().Named("AddOrRecalcPVLrecsForDates").size();
        EXPECT_EQ(Run(*op), (Texts{"A1", "A2"}));
        const auto calls = Engine().Named("AddOrRecalcPVLrecsForDates");
        ASSERT_EQ(calls.size(), before + 1);
        // The double records accounts and dates in one list with a bar between them.
        Texts expected{"A1", "A2", "|"};
        expected.insert(expected.end(), c.dates.begin(), c.dates.end());
        EXPECT_EQ(calls.back().List, expected);
        // ForceRecalc, download, stale prices, blotter, duplicates, taxes (an unknown option as the
        // first), reconcile, bond spec, dates, duplicate check
        const std::vector<Variant>& a = calls.back().Args;
        ASSERT_EQ(a.size(), 10u);
        EXPECT_EQ(a[1].AsInteger(), static_cast<int>(TDnloadType::DontDLorFetch));
        EXPECT_TRUE(a[3].AsBoolean());
        EXPECT_EQ(a[5].AsInteger(), 0);
        EXPECT_TRUE(a[6].AsBoolean());
        EXPECT_EQ(a[7].AsInteger(), 3);
        EXPECT_EQ(a[8].AsInteger(), static_cast<int>(TMultiValDates::mvd_DailyforWk));
        EXPECT_FALSE(a[9].AsBoolean());
        // An effective date wins over the start date, and the offset applies to it alone. 20 May
        // 18:00 with offset -1 becomes 19 May 18:00 and is cut to 19 May, while the first case has
        // offset 5 but no effective date and stays on 13 May.
        const TDateTime batch = std::trunc(c.effective > 0 ? c.effective + c.offset : c.start);
        EXPECT_EQ(lines, (Texts{"Skipping Acct#A2 due to DateClosed=" + FormatUserDate(EncodeDate(2024, 5, 1)) +
                                    " or NoBatch",
                                "Executing Batch Valuations for 2 Accounts. Reconcile=True Download=No D/L or Price Fetch",
                                "Pricing Benchmark Indices for " + FormatUserDate(batch),
                                "Pricing Benchmark Indices for " + FormatUserDate(PrevBusinessDay(batch)) + ": ",
                                "Batch Valuations Done. Batch Date=" + FormatUserDate(batch),
                                "Purge valuations = Off"}));
    }
}

// The purge option sets three fields: whether to purge, how many days to keep and the period to
// retain by. The cases with 0 and 9 leave a fresh operation at off, 93 and weekly, so those are
// also the starting values of the fields.
TEST_P(BatchValsDb, PurgeSettings) {
    Account("A1");
    const struct {
        std::uint8_t purgePriorVals;
        bool on;
        int days;
        TDLPeriodType retain;
        const char* line;
    } cases[] = {
        {0, false, 93, TDLPeriodType::dlpWeekly, "Purge valuations = Off"},
        {2, true, 30, TDLPeriodType::dlpMonthly, "Purging Valuations, Purge Days=30"},
        {3, true, 1, TDLPeriodType::dlpWeekly, "Purging Valuations, Purge Days=1"},
        {9, false, 93, TDLPeriodType::dlpWeekly, "Purge valuations = Off"},  // leaves the fields as they were
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.purgePriorVals));
        auto op = Valuations();
        op->StartDate = kMay13;
        op->SetAdditionalParams(TDnloadType::DontDnload, false, false, false, 0, false, false, c.purgePriorVals, 0, 0,
                                "", TMultiValDates::mvd_SingleDate, true);
        EXPECT_EQ(op->PurgePrdType, c.on);
        EXPECT_EQ(op->PurgeRetainDays, c.days);
        EXPECT_EQ(op->RetainPrdType, c.retain);
        const std::size_t before = Engine().Named("PurgeValuations").size();
        Run(*op);
        EXPECT_EQ(lines.back(), c.line);
        const auto purges = Engine().Named("PurgeValuations");
        ASSERT_EQ(purges.size(), before + (c.on ? 1 : 0));
        if (c.on) {
            // The cut-off counts back from the batch date and not from today: 30 days before 13
            // May is 13 April, and 1 day before is 12 May.
            EXPECT_EQ(purges.back().Args[0].AsDate(), kMay13 - c.days);
            EXPECT_EQ(purges.back().Args[1].AsInteger(), static_cast<int>(c.retain));
            EXPECT_EQ(purges.back().List, Texts{"A1"});
        }
    }
    // Setting the fields directly reaches a state that none of the cases above produces: purging
    // switched on with zero days to keep. The run reports that it does not purge.
    auto op = Valuations();
    op->StartDate = kMay13;
    op->PurgePrdType = true;
    op->PurgeRetainDays = 0;
    Run(*op);
    EXPECT_EQ(lines.back(), "No Purge");
}

// A month end, or a date from the month's last business day on, asks the service to freeze the
// accounts (job 28), pausing 100 ms after the submission; another date does not.
TEST_P(BatchValsDb, AMonthEndRunSubmitsTheFreezeJob) {
    Account("A1");
    Account("A2");
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    // The clock stands at noon of kToday and records the pauses asked of it, so the 100 ms pause
    // after a submission can be counted.
    const auto pauses = std::make_shared<test::PauseLog>(kToday + 0.5, db);
    SetClock(pauses);
    const struct {
        TDateTime batch;
        bool submits;
    } cases[] = {
        {EncodeDate(2024, 4, 30), true},   // the last day
        {EncodeDate(2024, 6, 28), true},   // a Friday, the 30th being a Sunday
        {EncodeDate(2024, 4, 15), false},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatUserDate(c.batch));
        // The pause log is shared by the cases. Without clearing it, the second month end would
        // count the pause of the first as well.
        pauses->Clear();
        auto op = Valuations();
        op->StartDate = c.batch;
        Run(*op, {"A1", "A2"});
        EXPECT_EQ(Has(lines, "SubmitFreezeBatchAcctsJob for 2 Accounts"), c.submits);
        const auto taken = pauses->Taken();
        EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const auto& p) { return p.ms == 100; }),
                  c.submits ? 1 : 0);
        if (!c.submits) continue;
        // The index moves on with submissions only, so it names the connection of this case. The
        // message holds the job number, the user, the accounts joined by commas, the batch date as
        // a serial number and the closing status line.
        EXPECT_EQ(server.Received(connections++),
                  (Texts{"28", "tester", "A1,A2", DateToSerialStr(c.batch), "Orvandel_Status_100"}));
    }
    // The total equals the number of submissions, which shows that the run for 15 April never
    // connected to the server.
    EXPECT_EQ(server.ConnectionCount(), connections);

    // A freeze job the service never took (no server, or one that refuses it) fails the run, before
    // the purge.
    ClosedPort nobody;
    // Answers with status 201, so the connection succeeds and the job is still not taken. The
    // closed port covers the other way to fail, where no connection comes about.
    RecordingJobServer refusing({RecordingJobServer::Line("Orvandel_Status_201")});
    for (const std::uint16_t port : {nobody.Port(), refusing.Port()}) {
        SCOPED_TRACE(port == nobody.Port() ? "no server" : "a refusing server");
        SetJobServerPort(port);
        auto op = Valuations();
        op->StartDate = EncodeDate(2024, 4, 30);
        StringList accounts = List({"A1"});
        lines.clear();
        try {
            op->ExecuteBatchOperations(accounts);
            // Records the failure without leaving the test, so the other port is still tried.
            ADD_FAILURE() << "the run went on without the freeze job";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("could not be handed to the job server"), std::string::npos)
                << e.what();
        }
        // With the default settings a completed run ends in this line. Its absence shows that the
        // exception left the run before the purge step.
        EXPECT_FALSE(Has(lines, "Purge valuations = Off"));
    }
}

// The operation's own dialog array is one element short of what SetBatchDlgParams needs. Adding
// the date makes it element 2; without it, the call throws. The time of day, 0.7 here, is cut from
// both dates.
TEST_P(BatchValsDb, TheDialogParametersSetTheEffectiveDate) {
    TBatchOrvandelBatchValuations op(Args());
    Variant params = op.GetBatchDlgParams();
    TBatchOps::AddToBatchParams(params, Variant::FromDate(kToday + 0.7));
    op.SetBatchDlgParams(params);
    EXPECT_EQ(op.EffectiveDate, kToday);
    EXPECT_EQ(op.StartDate, kToday);
    EXPECT_THROW(op.SetBatchDlgParams(op.GetBatchDlgParams()), Exception);
    EXPECT_EQ(op.PublishedText("CheckSkipDupTrnsStr"), "True");
    const TPublishedView view = op.Published();
    ASSERT_EQ(view.size(), 6u);
    // The text this class publishes comes after the entries of its base, so a new entry in either
    // changes the count or the position checked here.
    EXPECT_EQ(view.back().Name, "CheckSkipDupTrnsStr");
}

// Positions of one symbol and date are priced once; the others copy the price. Valuations whose
// positions moved by a cent or more are re-summed, the others are left.
TEST_P(BatchValsDb, RepricingPricesEachSymbolAndDateOnce) {
    // Expected values follow from quantity times closing price: 100, 50 and 10 at 12 give 1200,
    // 600 and 120 on 13 May, and 100 at 13 gives 1300 on 14 May. Account A3 is stored at 120.004,
    // so its move is 0.004.
    Insert(19, test::SecurityRow("ACME"));
    for (const char* a : {"A1", "A2", "A3"}) Account(a);
    Close("ACME", kMay13, 12.0);
    Close("ACME", kMay13 + 1, 13.0);
    Position("A1", kMay13, "ACME", 100, 10, 1000);
    Position("A2", kMay13, "ACME", 50, 10, 500);
    Position("A3", kMay13, "ACME", 10, 12, 120.004);  // moves by less than a cent
    Position("A1", kMay13 + 1, "ACME", 100, 10, 1000);
    // A1 and A3 have a valuation on 13 May, A2 has none, and A1 has none on 14 May. So although A1
    // moves on both days and A2 on one, a single valuation can be re-summed.
    Valuation("A1", kMay13, 1);
    Valuation("A3", kMay13, 1);

    auto op = Valuations();
    op->StartDate = kMay13;
    // Fix-up type 1 with a symbol makes this a repricing run: the engine's valuation call is not
    // made, as checked below.
    op->SetAdditionalParams(TDnloadType::DontDnload, false, false, false, 0, false, false, 0, 0, 1, "ACME",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1", "A2", "A3"});
    EXPECT_EQ(gPricings.load(), 2);  // 13 May for three accounts, 14 May for one
    EXPECT_EQ(Stored(14, "PPO_MktPrice", "PPO_Date, PPO_ClientAccountNumber"), (Texts{"12", "12", "12", "13"}));
    EXPECT_EQ(Stored(14, "PPO_Value", "PPO_Date, PPO_ClientAccountNumber"),
              (Texts{"1200", "600", "120", "1300"}));
    EXPECT_EQ(Engine().Count("AddOrRecalcPVLrecsForDates"), 0);

    const std::string may13 = FormatUserDate(kMay13);
    EXPECT_EQ(lines.front(), "Repricing A1,A2,A3 from " + may13 + " to " + FormatUserDate(kToday) + " Symbol=ACME");
    // The pricing part of the run fills 75 percent, spread over the rows: 75 / 4 is 18.75, cut to
    // 18.
    EXPECT_TRUE(Has(lines, "PercentDone " + may13 + " 18%"));  // the first of four rows
    EXPECT_TRUE(Has(lines, "A1=" + may13));
    EXPECT_TRUE(Has(lines, "A2=" + may13));
    EXPECT_FALSE(Has(lines, "A3=" + may13));
    EXPECT_TRUE(Has(lines, "Updating Valuations for changes to 2 accounts."));
    EXPECT_EQ(CountStarting(lines, "SumPVLrecFromPPOrecs from ExecuteBatchOperations"), 1);  // A1 only
    // A1 is re-summed from its position to 1200. A3 keeps its 1, because a move below a cent does
    // not touch the valuation even though the position itself was stored anew as 120.
    EXPECT_EQ(Stored(13, "PVL_Value", "PVL_ClientAccountNumber"), (Texts{"1200", "1"}));
    EXPECT_EQ(Texts(lines.end() - 2, lines.end()), (Texts{"Repricing Done.", "PercentDone 100%"}));
}

// A move of exactly a cent counts; a hundredth of a cent less does not.
TEST_P(BatchValsDb, AValueMovesFromACentOn) {
    Insert(19, test::SecurityRow("ACME"));
    Account("A1");
    Account("A2");
    Close("ACME", kMay13, 12.0);
    // Ten at 12 is 120. From 119.99 that is a move of exactly 0.01, which counts; from A2's
    // 120.0099 it is 0.0099, which does not. Both positions are stored as 120 either way, and the
    // limit decides only which accounts are reported as changed.
    Position("A1", kMay13, "ACME", 10, 12, 119.99);
    Position("A2", kMay13, "ACME", 10, 12, 120.0099);
    auto op = Valuations();
    op->StartDate = kMay13;
    op->SetAdditionalParams(TDnloadType::DontDnload, false, false, false, 0, false, false, 0, 0, 1, "ACME",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1", "A2"});
    EXPECT_EQ(Stored(14, "PPO_Value", "PPO_ClientAccountNumber"), (Texts{"120", "120"}));
    EXPECT_TRUE(Has(lines, "A1=" + FormatUserDate(kMay13)));
    EXPECT_FALSE(Has(lines, "A2=" + FormatUserDate(kMay13)));
    EXPECT_TRUE(Has(lines, "Updating Valuations for changes to 1 accounts."));
}

// Every symbol of a run that may download: only the positions still missing a price are priced.
TEST_P(BatchValsDb, AllSymbolRepricingTakesOnlyMissingPrices) {
    Insert(19, test::SecurityRow("ACME"));
    Insert(19, test::SecurityRow("BETA"));
    Account("A1");
    Close("ACME", kMay13, 12.0);
    Close("BETA", kMay13, 7.0);
    Position("A1", kMay13, "ACME", 100, 10, 1000);
    // Written out by hand because Position always stores a price. This row has no price, value or
    // source, which makes it one that still misses its price.
    Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(kMay13)}, {"PPO_Symbol", "BETA"},
                {"PPO_RType", 20}, {"PPO_Position", 10.0}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                {"PPO_ProgCtrlBits", 0}});
    auto op = Valuations();
    op->StartDate = kMay13;
    // Fix-up type 0 together with a symbol still leads to a repricing, but of every symbol: the
    // list reads "*" afterwards although the text names BETA.
    op->SetAdditionalParams(TDnloadType::DnloadIfNeeded, false, false, false, 0, false, false, 0, 0, 0, "BETA",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1"});
    EXPECT_EQ(gPricings.load(), 1);
    // ACME keeps its stored 10 although a close of 12 is there, so it was passed over; BETA had no
    // price and takes its close of 7.
    EXPECT_EQ(Stored(14, "PPO_MktPrice", "PPO_Symbol"), (Texts{"10", "7"}));
    EXPECT_TRUE(Has(lines, "Repricing A1 from " + FormatUserDate(kMay13) + " to " + FormatUserDate(kToday) +
                               " Symbol=*"));
    EXPECT_EQ(op->FixupSymbList.ToVector(), Texts{"*"});
}

// A position still without a price takes the account's latest earlier one when carrying over is
// allowed; a copied price brings its exchange rate only to an account of the same base currency.
TEST_P(BatchValsDb, CarriedOverPricesAndCopiedRates) {
    Insert(19, test::SecurityRow("ACME"));
    Account("A1");
    Account("A2", {{"ADT_BaseCurrency", "EUR"}});
    const TDateTime friday = kMay13 - 3;
    // No close is stored for ACME in this test, so this Friday position is the one source of a
    // price for Monday. A2 has no earlier position and gets 11 by copying from A1.
    Position("A1", friday, "ACME", 100, 11, 1100);
    Valuation("A1", friday, 1100);
    Position("A1", kMay13, "ACME", 100, 10, 1000);
    Position("A2", kMay13, "ACME", 100, 10, 900, 0.9);
    auto op = Valuations();
    op->StartDate = kMay13;
    // The second argument allows a price to be carried over.
    op->SetAdditionalParams(TDnloadType::DontDnload, true, false, false, 0, false, false, 0, 0, 1, "ACME",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1", "A2"});
    EXPECT_EQ(gPricings.load(), 1);
    const std::string order = "PPO_Date, PPO_ClientAccountNumber";
    EXPECT_EQ(Stored(14, "PPO_PriceSource", order), (Texts{"DL", "prev", "prev"}));
    EXPECT_EQ(Stored(14, "PPO_MktPrice", order), (Texts{"11", "11", "11"}));
    // Stale days count business days: Friday to Monday is 1, not 3.
    EXPECT_EQ(Stored(14, "PPO_StalePriceDays", order), (Texts{"NULL", "1", "1"}));  // Friday to Monday
    // A2's base currency is EUR, so it takes the price but keeps its own 0.9. The rate of A1, a
    // dollar account, would be wrong for it.
    EXPECT_EQ(Stored(14, "PPO_XRate", order), (Texts{"1", "1", "0.9"}));
}

// The carried-over price is the one of the latest earlier position, also when that is the day before;
// without an earlier position the row stays without a price.
TEST_P(BatchValsDb, CarryOverTakesTheLatestEarlierPosition) {
    Insert(19, test::SecurityRow("ACME"));
    Account("A1");
    Account("A2");
    const TDateTime tuesday = kMay13 + 1;
    Position("A1", kMay13 - 3, "ACME", 100, 11, 1100);
    Valuation("A1", kMay13 - 3, 1100);
    // Two earlier positions differ in price, 11 on Friday and 12 on Monday, so the result shows
    // which one was taken: Tuesday must read 12 with one stale day.
    Position("A1", kMay13, "ACME", 100, 12, 1200);
    Valuation("A1", kMay13, 1200);
    Position("A1", tuesday, "ACME", 100, 10, 1000);
    // BETA has neither a close nor an earlier position. Its stored 10 does not survive the
    // repricing: the row ends with price 0, an empty source and 0 stale days.
    Position("A2", tuesday, "BETA", 100, 10, 1000);
    auto op = Valuations();
    op->StartDate = tuesday;
    op->SetAdditionalParams(TDnloadType::DontDnload, true, false, false, 0, false, false, 0, 0, 1, "ACME,BETA",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1", "A2"});
    const std::string order = "PPO_Date, PPO_Symbol";
    EXPECT_EQ(Stored(14, "PPO_PriceSource", order), (Texts{"DL", "DL", "prev", ""}));
    EXPECT_EQ(Stored(14, "PPO_MktPrice", order), (Texts{"11", "12", "12", "0"}));
    EXPECT_EQ(Stored(14, "PPO_StalePriceDays", order), (Texts{"NULL", "NULL", "1", "0"}));
    // The rows count over both symbols (one row each): only the first is reported, as 75 / 2
    Texts percents;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(percents),
                 [](const std::string& l) { return l.starts_with("PercentDone"); });
    EXPECT_EQ(percents, (Texts{"PercentDone " + FormatUserDate(tuesday) + " 37%", "PercentDone 100%"}));
}

// Fix-up type 2 recomputes stored records for the symbols named and replaces the valuation. With
// no symbol the run ends without a line, and the purge setting of 1 has no effect either.
TEST_P(BatchValsDb, SymbolFixupsWithoutSymbolsDoNothing) {
    Account("A1");
    auto op = Valuations();
    op->StartDate = kMay13;
    op->SetAdditionalParams(TDnloadType::DontDnload, false, false, false, 0, false, false, 1, 0, 2, "",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1"});
    EXPECT_EQ(lines, Texts{});
    EXPECT_EQ(Engine().Count("AddOrRecalcPVLrecsForDates"), 0);
    EXPECT_EQ(Engine().Count("PurgeValuations"), 0);

    // With a symbol, its transactions and positions are recomputed from the batch date on: a
    // position's rate between two dollar currencies is 1.
    Insert(19, test::SecurityRow("ACME"));
    Insert(12, test::TradeRow("A1", kMay13 + 1, "BUY", "ACME", 10, -100));
    // The rate of 2 is deliberately wrong, so that reading 1 afterwards proves the position was
    // recomputed. It lies one day after the batch date, inside the range that runs up to today.
    Position("A1", kMay13 + 1, "ACME", 10, 10, 100, 2.0);
    // The same operation is used again: the new options replace the earlier ones, and StartDate is
    // still 13 May.
    op->SetAdditionalParams(TDnloadType::DontDnload, false, false, false, 0, false, false, 1, 0, 2, "ACME",
                            TMultiValDates::mvd_SingleDate, true);
    Run(*op, {"A1"});
    EXPECT_EQ(lines.front(), "Re-initializing A1 from " + FormatUserDate(kMay13) + " to " + FormatUserDate(kToday) +
                                 " Symbol=ACME");
    EXPECT_EQ(Stored(14, "PPO_XRate", "PPO_Date"), Texts{"1"});
    EXPECT_EQ(Engine().Count("AddOrRecalcPVLrecsForDates"), 0);
}

// The rows lie on both sides of the limits that the calls set: one in the year before, a frozen
// and an unfrozen one in March, and one at the end of April, with a position on the unfrozen March
// date.
TEST_P(BatchValsDb, PurgeBatchValuationsDeletesTheUnfrozenOnesOfTheRange) {
    Account("A1");
    Valuation("A1", EncodeDate(2023, 12, 29), 1);
    Valuation("A1", EncodeDate(2024, 3, 29), 1, true);
    Valuation("A1", EncodeDate(2024, 3, 28), 1);
    Valuation("A1", EncodeDate(2024, 4, 30), 1);
    Position("A1", EncodeDate(2024, 3, 28), "ACME", 1, 1, 1);
    const auto stored = [&] { return Stored(13, "PVL_Date", "PVL_Date").size(); };
    TBatchOrvandelBatchValuations op(Args());
    op.PurgeBatchValuations(List({"A1"}), TPurgeType::purge_NoPurge, kToday, false, false, false, false);
    EXPECT_EQ(lines, Texts{"No Purge Selected.."});
    EXPECT_EQ(stored(), 4u);
    // the same year only, up to the end of March (the month and the quarter each step back a month)
    op.PurgeBatchValuations(List({"A1"}), TPurgeType::purge_AllbutQtrEnds, kToday, true, true, true, false);
    // The same-year limit puts the start at 31 December, so the row of 29 December is out of
    // range. The end has moved back to 31 March, which spares 30 April, and 29 March is frozen.
    // That leaves 28 March to delete, and its position goes with it.
    EXPECT_EQ(op.StartDate, EncodeDate(2023, 12, 31));
    EXPECT_EQ(Stored(13, "PVL_Date", "PVL_Date").size(), 3u);
    EXPECT_EQ(Stored(14, "PPO_Date", "PPO_Date"), Texts{});
    // Without the limits the range takes in every row, and the two unfrozen ones left are deleted.
    // The frozen one stays, as it did above when the last argument was false.
    op.PurgeBatchValuations(List({"A1"}), TPurgeType::purge_AllbutQtrEnds, kToday, false, false, false, true);
    EXPECT_EQ(Stored(13, "PVL_IsFrozen", "PVL_Date"), Texts{"True"});
}

// 15 May is neither a month's last day nor on or after its last business day, so that call returns
// without a message or a change. The call for 30 April, with the preference set to 1, also freezes
// the valuation of 1 March.
TEST_P(BatchValsDb, TheFreezeTakesMonthEndsOnly) {
    Account("A1");
    SetUserPref("User_FreezeMonths", "1");
    Valuation("A1", EncodeDate(2024, 3, 1), 1);
    TBatchValsFreezeAccounts op(Args());
    lines.clear();
    op.FreezeAccounts(List({"A1"}), EncodeDate(2024, 5, 15));
    EXPECT_EQ(lines, Texts{});
    EXPECT_EQ(Stored(13, "PVL_IsFrozen", "PVL_Date"), Texts{"False"});
    op.FreezeAccounts(List({"A1"}), EncodeDate(2024, 4, 30));
    EXPECT_TRUE(Has(lines, "Freezing Acct#A1"));
    EXPECT_EQ(Stored(13, "PVL_IsFrozen", "PVL_Date"), Texts{"True"});
}

// One operation is taken through its actions in turn. Its dates stay set between the runs, so each
// step builds on the range from 13 May to kToday.
TEST_P(BatchValsDb, ValuationUtilities) {
    Account("A1");
    auto op = CreateOrvandelBatchValUtils(Args());
    op->BatchValUtilAction = TBatchValUtilAction::bvut_DeleteVal;
    op->StartDate = kMay13;
    op->EndDate = kToday;
    StringList accounts = List({"A1"});
    lines.clear();
    op->ExecuteBatchOperations(accounts);
    // Accounts without valuations in the range are no error: the run still reports completion.
    EXPECT_EQ(lines, Texts{"PercentDone 100%"});

    // Both ends of the range belong to it: the valuations of 13 May and kToday are deleted, and 12
    // May is the one that remains.
    Valuation("A1", kMay13 - 1, 1);
    Valuation("A1", kMay13, 1);
    Valuation("A1", kToday, 1);
    Position("A1", kMay13, "ACME", 1, 1, 1);
    op->ExecuteBatchOperations(accounts);
    EXPECT_EQ(Stored(13, "PVL_Date", "PVL_Date").size(), 1u);
    EXPECT_EQ(Stored(14, "PPO_Date", "PPO_Date"), Texts{});

    // The same text is used for job 26 further down, where it takes the price of ACME in A1 from
    // 12 to 13.
    const StringList changes = List({"A1,ACME,,,,#,0,0,14=13,,,,"});
    op->BatchValUtilAction = TBatchValUtilAction::bvut_ApplyPrices;
    // The operation is given a pointer to the list, so the list has to stay alive until the run is
    // over.
    op->ChangedValuesList = const_cast<StringList*>(&changes);
    op->ExecuteBatchOperations(accounts);
    const auto calls = Engine().Named("UpdatePositionsForBatchPosChanges");
    ASSERT_EQ(calls.size(), 1u);
    // The changes go to the day the range ends on, not to its StartDate of 13 May.
    EXPECT_EQ(calls[0].Args[0].AsDate(), kToday);
    EXPECT_EQ(calls[0].List, (Texts{"A1", "|", "A1,ACME,,,,#,0,0,14=13,,,,"}));

    op->BatchValUtilAction = TBatchValUtilAction::bvut_Nothing;
    lines.clear();
    op->ExecuteBatchOperations(accounts);
    // This action does not even report completion, unlike a deletion that finds nothing.
    EXPECT_EQ(lines, Texts{});
}

QV_BOTH_BACKENDS(BatchValsDb);

// ---- jobs 16 and 26 on a running service, and the scheduled batch valuation

class BatchValsServiceDb : public test::BatchServiceDb {
protected:
    // With EngineWork the engine really changes records; without it, its calls are just recorded.
    // Prepare may skip the test, and the service must not start then. Since a skip ends this
    // helper and not its caller, each test asks IsSkipped again after the call.
    void Start(bool EngineWork) {
        Prepare(EngineWork);
        if (!IsSkipped()) StartService();
    }
};

TEST_P(BatchValsServiceDb, Job16ValuesTheListedAccountsOnItsDates) {
    Start(false);
    if (IsSkipped()) return;
    Insert(3, test::AccountRow("A1"));
    // The job keeps its progress in a file named after the user and the job number.
    const std::string status = inst_.AppLogDir() + "tester_16.ini";
    // user, accounts, start, end, offset, download, carry-over, blotter, duplicates, taxes, reconcile,
    // recompute, purge, bond spec, fix-up type, fix-up symbols, dates, duplicate check
    EXPECT_EQ(test::RunJob(service_->Port(), {"16", "tester", "A1", DateToSerialStr(kMay13), DateToSerialStr(kToday),
                                              "0", "2", "False", "True", "False", "1", "True", "False", "0", "0",
                                              "0", "", "0", "True", "Orvandel_Status_100"}),
              Texts{"Orvandel_Status_101"});
    // The answer 101 comes back while the job may still be running. The engine's calls and the
    // details can be read once the status file says Finished, not before.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return IniFile(status).ReadString("Global", "TaskStatus", "") == "Finished"; }));
    const auto calls = Engine().Named("AddOrRecalcPVLrecsForDates");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].List, (Texts{"A1", "|", DateToSerialStr(kMay13), DateToSerialStr(kToday)}));
    EXPECT_TRUE(calls[0].Args[3].AsBoolean());  // from the blotter
    EXPECT_TRUE(calls[0].Args[6].AsBoolean());  // reconcile
    const Texts details = IniFile(status).ReadSectionValues("Details");
    // The success message has to be the last entry: with n entries in the section, the key looked
    // for is Line followed by n - 1.
    EXPECT_NE(std::find(details.begin(), details.end(),
                        "Line" + std::to_string(details.size() - 1) +
                            "=Successfully executed Manual Batch Valuations job and processed for RepId : tester and "
                            "1 Accounts."),
              details.end())
        << ::testing::PrintToString(details);
}

// The engine applies the job's changes to the positions of its date and re-sums their valuation.
TEST_P(BatchValsServiceDb, Job26AppliesItsListOnItsDate) {
    Start(true);
    if (IsSkipped()) return;
    Insert(3, test::AccountRow("A1"));
    Insert(19, test::SecurityRow("ACME"));
    // Both days get the same position and valuation, so the untouched 13 May shows that the job
    // keeps to its own date.
    for (TDateTime day : {kMay13, kMay13 + 1}) {
        Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", D(day)}, {"PPO_Symbol", "ACME"},
                    {"PPO_RType", 20}, {"PPO_Position", 100.0}, {"PPO_MktPrice", 12.0}, {"PPO_PriceFactor", 1.0},
                    {"PPO_XRate", 1.0}, {"PPO_Value", Currency::FromDouble(1200)},
                    {"PPO_LocValue", Currency::FromDouble(1200)}, {"PPO_PriceSource", "DL"},
                    {"PPO_ProgCtrlBits", 0}});
        Insert(13, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", D(day)}, {"PVL_Value", Currency::FromDouble(1200)},
                    {"PVL_ProgCtrlBits", 0}, {"PVL_Perturbed", false}});
    }
    // The checks follow without a wait, unlike for job 16, so this test relies on the work being
    // done when RunJob returns.
    test::RunJob(service_->Port(), {"26", "tester", DateToSerialStr(kMay13 + 1), "A1",
                                    "\"A1,ACME,,,,#,0,0,14=13,,,,\"", "Orvandel_Status_100"});
    EXPECT_EQ(Stored(14, "PPO_MktPrice"), (Texts{"12", "13"}));
    // The value follows the new price: 100 at 13 is 1300, and the valuation of that day is
    // re-summed to the same amount.
    EXPECT_EQ(Stored(14, "PPO_Value"), (Texts{"1200", "1300"}));
    EXPECT_EQ(Stored(13, "PVL_Value"), (Texts{"1200", "1300"}));
    EXPECT_TRUE(inst_.JobLogHas("Successfully executed Manual Apply Prices job and processed 1 Accounts."));
}

QV_BOTH_BACKENDS(BatchValsServiceDb);

class BatchValsTaskDb : public test::BatchServiceDb {
protected:
    void SetUp() override {
        Prepare(false);
        if (!IsSkipped()) StartMonitor();
    }
    // Calls the task directly instead of waiting for its schedule. The tests take a result of 0 as
    // success, also when no account was there to value.
    std::uint8_t Run(TDateTime taskTime, std::int32_t offsetDays) {
        return monitor_->Thread().DoBatchValuations(taskTime, false, true, "tester", offsetDays);
    }
};

// The task values every account on its date moved by its offset; an empty account table selects
// nothing and values nothing.
TEST_P(BatchValsTaskDb, TheScheduledRunValuesEveryAccountOnItsDate) {
    ASSERT_EQ(Run(kMay13 + 0.8, 2), 0) << ::testing::PrintToString(monitor_->Lines());
    EXPECT_TRUE(monitor_->HasLine("No Accounts Selected"));
    EXPECT_TRUE(monitor_->HasLine("Finished Successfully executing Batch Valuations Task and processed 0 Accounts."));
    EXPECT_EQ(Engine().Count("AddOrRecalcPVLrecsForDates"), 0);

    Insert(3, test::AccountRow("A1"));
    Insert(3, test::AccountRow("A2"));
    // Lines of the first run would otherwise still be there and could satisfy the checks of the
    // second.
    monitor_->ClearLines();
    ASSERT_EQ(Run(kMay13 + 0.8, 2), 0);
    const auto calls = Engine().Named("AddOrRecalcPVLrecsForDates");
    ASSERT_EQ(calls.size(), 1u);
    // The task's time of day is cut and the offset of 2 added: 13 May 19:12 is valued on 15 May.
    EXPECT_EQ(calls[0].List, (Texts{"A1", "A2", "|", DateToSerialStr(kMay13 + 2)}));
    EXPECT_TRUE(monitor_->HasLine("Batch Valuations Done. Batch Date=" + FormatUserDate(kMay13 + 2)));
    EXPECT_TRUE(monitor_->HasLine("Finished Successfully executing Batch Valuations Task and processed 2 Accounts."));
}

QV_BOTH_BACKENDS(BatchValsTaskDb);

}  // namespace
}  // namespace qv::bchvals_test
