// Intraday runs end to end (here because they need the real record classes, which only this binary has).
// On both engines, with a fake clock and a recording job server on loopback whose download writes
// the price-history rows, on a connection of its own, before it answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvIntraDay.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::ida_test {
namespace {

const TDateTime kMon = test::kFinOpsToday;  // Monday 20 May 2024
// A TDateTime counts days, so taking 3 from the Monday skips the weekend and lands on the business
// day before it, the prior close in these tests.
const TDateTime kFri = kMon - 3;

// Whole days and the fraction of a day add up to one moment, so `day` must carry no time of its
// own.
TDateTime At(TDateTime day, int hour, int minute) { return day + EncodeTime(hour, minute, 0, 0); }
// Stored date-times keep milliseconds.
constexpr double kMs = 1.0 / 86400000;

using PriceRow = test::PriceRow;

// Fixture for runs over the single account A1. A test stores securities, valuations and positions,
// hands the price rows to Downloads, calls Run at a chosen moment and then reads the account,
// valuation and position rows back. What the run asked of the job server is read from server_.
class IntraDayRun : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base set-up only ends that function, so it has to be
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        EnableIntradayService();
        // The port comes from the running server and must be set before a run, so that the
        // download requests reach the recording server.
        SetJobServerPort(server_.Port());
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_IntraDayActive", true}});
    }
    // The cast is to a reference, so it throws std::bad_cast if the clock in force is not the fake
    // one.
    FakeClock& Clock() { return dynamic_cast<FakeClock&>(TheClock()); }

    // Each download writes these rows (replacing a row of the same symbol and day) before it answers.
    void Downloads(std::vector<PriceRow> rows) { writer_.Writes(std::move(rows), true, true); }
    std::string HookError() { return writer_.Error(); }

    void Security(const char* symbol) { Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Currency", "USD"}}); }
    // PVL_ValuationOnly marks the row as intraday. PVL_Perturbed starts out false, so a true value
    // read back later was set by the run.
    void Valuation(TDateTime day, bool intraday, Currency value = Currency()) {
        Insert(13, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(day)},
                    {"PVL_ValuationOnly", intraday}, {"PVL_Perturbed", false}, {"PVL_Value", value}});
    }
    // The stored value includes the exchange rate: 50 at 100 with a rate of 2 gives 10,000. The
    // cost is set to the same amount.
    void Position(TDateTime day, const char* symbol, double qty, double price, int staleDays = 0,
                  double xrate = 1.0) {
        const Currency value = Currency::FromDouble(qty * price * xrate);
        Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", Variant::FromDate(day)}, {"PPO_Symbol", symbol},
                    {"PPO_RType", 20}, {"PPO_Position", qty}, {"PPO_MktPrice", price}, {"PPO_PriceFactor", 1.0},
                    {"PPO_XRate", xrate}, {"PPO_ProgCtrlBits", 0}, {"PPO_StalePriceDays", staleDays},
                    {"PPO_Value", value}, {"PPO_Cost", value}});
    }
    // The clock and the argument get the same moment, so code that reads the clock and code that
    // uses the argument agree on the time.
    std::uint8_t Run(TFsvOps& ops, TDateTime when) {
        Clock().Set(when);
        StringList accts;
        accts.Add("A1");
        return ops.SetIntraDayPricesForAccts(accts, when, true);
    }
    std::unique_ptr<TADOrec> Account() { return Ops().GetADTrec("A1", "*"); }
    // Passing "*" as the symbol finds a position of any symbol on that day.
    std::unique_ptr<TADOrec> PositionOf(const char* symbol, TDateTime day = kMon) {
        return Ops().GetPPOrecsForDateAndSymbol("A1", symbol, day, "*");
    }
    // Bits count from 0 at the low end, so bit 9 is the one worth 512.
    static bool Bit(TADOrec& rec, int fld, int bit) { return (rec.TFldValue(fld).AsInteger() >> bit) & 1; }

    // Must stay declared before writer_, whose initializer uses it: members are built in the order
    // of declaration and destroyed in reverse.
    RecordingJobServer server_;
    test::DownloadPriceWriter writer_{server_, OtherConnection()};
};

// The market day is the business day of the moment, the prior one the business day before it; the
// download asks from two days before the prior day.
TEST_P(IntraDayRun, TheMarketDayIsTheBusinessDayOfTheMomentAndTheDownloadReachesBackFromThePriorOne) {
    // 27 May 2024 is Memorial Day, a Monday. It and the Saturday before it both lead back to
    // Friday the 24th, with Thursday the 23rd as the prior day.
    const TDateTime sat = EncodeDate(2024, 5, 25), holiday = EncodeDate(2024, 5, 27);
    const TDateTime fri = sat - 1, thu = sat - 2;
    struct Case {
        const char* what;
        TDateTime when;
        TDateTime market;
        TDateTime prior;
    } cases[] = {
        {"a weekday", At(kMon, 10, 0), kMon, kFri},
        {"a Saturday", At(sat, 10, 0), fri, thu},
        {"an exchange holiday", At(holiday, 10, 0), fri, thu},
    };
    const std::string kinds = std::to_string(DownloadDataTypeSet{DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions}.Bits());
    // Index of the first connection the next case will open, moved on after each case so that
    // earlier requests are not read again.
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run leaves a valuation on its market day, and the last two cases share that day.
        // Without the delete, the third would find the second's row and not log it as missing.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(13)));
        auto ops = NewOps();
        log.clear();
        EXPECT_EQ(Run(*ops, c.when), 0);
        EXPECT_TRUE(Logged("Doing SetIntraDayPricesForAccts for relevant market date=" + FormatUserDate(c.market)));
        EXPECT_TRUE(Logged("Intraday PVLrec not found on " + FormatUserDate(c.market) + " for A1"));
        // Fatal on purpose, because the next statement reads the connection at this index.
        ASSERT_GT(server_.ConnectionCount(), connection);
        const std::vector<std::string> lines = server_.Received(connection);
        connection = server_.ConnectionCount();
        // For the weekday case the prior day is Friday 17 May, so the request runs from Wednesday
        // 15 May to Monday 20 May. For the other two it runs from 21 to 24 May.
        EXPECT_EQ(lines, (std::vector<std::string>{"3", kinds, "True", "VOO", DateToSerialStr(c.prior - 2),
                                                   DateToSerialStr(c.market), "Orvandel_Status_100"}));
        const auto market = Ops().GetPVLrecsForDateRange("A1", c.market, c.market, "*");
        ASSERT_TRUE(market->IsOnRecord());
        EXPECT_TRUE(market->TFldValue(pvlf::ValuationOnly).AsBoolean());
        EXPECT_TRUE(market->TFldValue(pvlf::Perturbed).AsBoolean());
    }
}

// The gain of a position is its value less that value at the prior close; a position valued at an
// exchange rate of 2 shows it is not the price change times the quantity.
TEST_P(IntraDayRun, PositionsTakeThePricesAndTheGainReachesTheValuationAndTheAccount) {
    for (const char* symbol : {"ACME", "BOLT", "GONE"}) Security(symbol);
    // Stored as a regular valuation with a value that is not the sum of the positions, so the
    // intraday mark and the 20,200 checked below must both come from the run.
    Valuation(kMon, false, Currency(10050));
    Position(kMon, "ACME", 100, 100, 3);  // stale until the day's price comes
    // Its new value is 50 x 101 x 2 = 10,100, the same as ACME's 100 x 101. Price change times
    // quantity would give a gain of only 50 here, and 150 instead of 200 for the account.
    Position(kMon, "BOLT", 50, 100, 0, 2.0);
    Position(kMon, "GONE", 10, 5);  // no history: its price goes
    const TDateTime tenAm = EncodeTime(10, 0, 0, 0);
    Downloads({{"ACME", kFri, 100.0},
               {"ACME", kMon, 101.0, "DL", tenAm},
               {"BOLT", kFri, 100.0},
               {"BOLT", kMon, 101.0, "DL", tenAm}});

    EXPECT_EQ(Run(Ops(), At(kMon, 10, 0)), 0);
    // Checked early, since price rows that failed to be written would otherwise show up below only
    // as wrong prices.
    EXPECT_EQ(HookError(), "");
    EXPECT_FALSE(Logged("Intraday PVLrec not found")) << "the day's row is taken as it is";
    EXPECT_TRUE(Logged("Updating A1 for intraday prices. 10:00:"));
    EXPECT_EQ(log.back(), "SetIntraDayPricesForAccts done.");

    for (const char* symbol : {"ACME", "BOLT"}) {
        SCOPED_TRACE(symbol);
        const auto ppo = PositionOf(symbol);
        EXPECT_DOUBLE_EQ(ppo->TFldValue(ppof::MktPrice).AsDouble(), 101.0);
        EXPECT_DOUBLE_EQ(ppo->TFldValue(ppof::PriorPrice).AsDouble(), 100.0);
        EXPECT_EQ(ppo->TFldValue(ppof::PriceSource).AsString(), "DL");
        EXPECT_EQ(ppo->TFldValue(ppof::Value).AsCurrency(), Currency(10100));
        EXPECT_EQ(ppo->TFldValue(ppof::StalePriceDays).AsInteger(), 0);
    }
    const auto gone = PositionOf("GONE");
    // A price that has gone may be stored as null or as zero; either is accepted.
    EXPECT_TRUE(gone->TFld(ppof::MktPrice).IsNull() || gone->TFldValue(ppof::MktPrice).AsDouble() == 0);
    EXPECT_EQ(gone->TFldValue(ppof::Value).AsCurrency(), Currency(0));

    // Each position: 10,100 - 100/101 x 10,100 = 100.
    const auto pvl = Ops().GetPVLrecsForDateRange("A1", kMon, kMon, "*");
    ASSERT_TRUE(pvl->IsOnRecord());
    EXPECT_EQ(pvl->TFldValue(pvlf::Value).AsCurrency(), Currency(20200));
    EXPECT_DOUBLE_EQ(pvl->TFldValue(pvlf::IntraDayGain).AsDouble(), 200.0);
    EXPECT_TRUE(pvl->TFldValue(pvlf::ValuationOnly).AsBoolean());
    EXPECT_TRUE(pvl->TFldValue(pvlf::MissingPrices).AsBoolean());
    EXPECT_FALSE(pvl->GetCtrlBit(5)) << "no position is left stale";

    const auto adt = Account();
    // The time is compared within a millisecond because storing it may round the fraction of the
    // day.
    EXPECT_NEAR(adt->TFldValue(adtf::IntraDayDate).AsDate(), At(kMon, 10, 0), kMs);
    EXPECT_EQ(adt->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(20200));
    EXPECT_EQ(adt->TFldValue(adtf::IntraDayGain).AsCurrency(), Currency(200));
    // Valuation only, missing prices, no stale ones.
    EXPECT_TRUE(Bit(*adt, adtf::ProgCtrlFlags, 9));
    EXPECT_TRUE(Bit(*adt, adtf::ProgCtrlFlags, 11));
    EXPECT_FALSE(Bit(*adt, adtf::ProgCtrlFlags, 12));
}

// With the server in the market's zone the prices are due again 15 minutes after a refresh in the
// morning; before that a run neither downloads nor touches a row.
TEST_P(IntraDayRun, ARunWithinTheRefreshIntervalChangesNothing) {
    Clock().SetUtcOffsetSeconds(-5 * 3600);
    auto ops = NewOps();
    Security("ACME");
    Valuation(kMon, false);
    Position(kMon, "ACME", 100, 100);
    Downloads({{"ACME", kFri, 100.0}, {"ACME", kMon, 101.0, "DL", EncodeTime(10, 0, 0, 0)}});
    // Both this check and the next are fatal, because the cases below measure against the state
    // this first refresh leaves.
    ASSERT_EQ(Run(*ops, At(kMon, 10, 0)), 0);
    ASSERT_EQ(Account()->TFldValue(adtf::IntraDayValue).AsCurrency(), Currency(10100));

    // The order of the cases matters: the run at 10:10 changes nothing, so at 10:20 the last
    // refresh is still the one of 10:00, 20 minutes back. The value then becomes 100 x 102 =
    // 10,200.
    struct Case {
        const char* what;
        int minute;
        bool refreshed;
        double price;
        Currency value;
        int priceMinute;
    } cases[] = {
        {"10 minutes on", 10, false, 101.0, Currency(10100), 0},
        {"20 minutes on", 20, true, 102.0, Currency(10200), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The new price is on offer in both cases, so a position still at 101 shows that the run
        // did not fetch it.
        Downloads({{"ACME", kFri, 100.0}, {"ACME", kMon, 102.0, "DL", EncodeTime(10, 15, 0, 0)}});
        // Only whether this count grows is compared, not by how many connections.
        const std::size_t downloads = server_.ConnectionCount();
        log.clear();
        EXPECT_EQ(Run(*ops, At(kMon, 10, c.minute)), 0);
        EXPECT_EQ(log.back(), "SetIntraDayPricesForAccts done.");
        EXPECT_EQ(server_.ConnectionCount() > downloads, c.refreshed);
        EXPECT_EQ(Logged("Updating A1 for intraday prices."), c.refreshed);
        EXPECT_DOUBLE_EQ(PositionOf("ACME")->TFldValue(ppof::MktPrice).AsDouble(), c.price);
        const auto adt = Account();
        EXPECT_EQ(adt->TFldValue(adtf::IntraDayValue).AsCurrency(), c.value);
        // The account carries the time of the price, not of the run: the run at 10:20 stores
        // 10:15.
        EXPECT_NEAR(adt->TFldValue(adtf::IntraDayDate).AsDate(), At(kMon, 10, c.priceMinute), kMs);
        EXPECT_EQ(Ops().GetPVLrecsForDateRange("A1", kMon, kMon, "*")->TFldValue(pvlf::Value).AsCurrency(), c.value);
    }
}

// Earlier intraday valuations: month and week ends stay as regular ones, the others go with their
// positions; the market day without a row gets one to be rebuilt.
TEST_P(IntraDayRun, EarlierIntradayValuationsStayOnlyOnMonthAndWeekEnds) {
    const TDateTime monthEnd = EncodeDate(2024, 4, 30), tue = kMon - 6, wed = kMon - 5, thu = kMon - 4;
    struct Row {
        const char* what;
        TDateTime day;
        bool intraday;
        bool kept;
    } rows[] = {
        {"a month end (Tuesday)", monthEnd, true, true},
        {"a Tuesday", tue, true, false},
        {"a regular Wednesday", wed, false, true},
        {"a Thursday", thu, true, false},
        {"the week's last business day", kFri, true, true},
    };
    // Every day gets a valuation and a position, so the checks can tell whether the two stay or go
    // together.
    for (const Row& r : rows) {
        Valuation(r.day, r.intraday);
        Position(r.day, "ACME", 10, 100);
    }
    EXPECT_EQ(Run(Ops(), At(kMon, 10, 0)), 0);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto pvl = Ops().GetPVLrecsForDateRange("A1", r.day, r.day, "*");
        EXPECT_EQ(pvl->IsOnRecord(), r.kept);
        if (r.kept && pvl->IsOnRecord()) {
            // The month end and the Friday were stored as intraday, so for them this shows the
            // mark was cleared; the Wednesday never had it.
            EXPECT_FALSE(pvl->TFldValue(pvlf::ValuationOnly).AsBoolean());
        }
        EXPECT_EQ(PositionOf("*", r.day)->IsOnRecord(), r.kept);
    }
    EXPECT_TRUE(Logged("Intraday PVLrec not found on " + FormatUserDate(kMon) + " for A1"));
    const auto market = Ops().GetPVLrecsForDateRange("A1", kMon, kMon, "*");
    ASSERT_TRUE(market->IsOnRecord());
    EXPECT_TRUE(market->TFldValue(pvlf::ValuationOnly).AsBoolean());
    EXPECT_TRUE(market->TFldValue(pvlf::Perturbed).AsBoolean());
    const auto recalcs = Script().Named("RecalcPVLrecsForAcctFromDate");
    // Fatal, since the entry is indexed next. Exactly one recalculation is expected, starting at
    // the market day even though earlier days lost rows.
    ASSERT_EQ(recalcs.size(), 1u);
    EXPECT_EQ(recalcs[0].Args[0].AsString(), "A1");
    EXPECT_EQ(recalcs[0].Args[1].AsDate(), kMon);
}

// TEST_P bodies run only once the suite is instantiated; this line does that for both engines.
QV_BOTH_BACKENDS(IntraDayRun);

}  // namespace
}  // namespace qv::ida_test
