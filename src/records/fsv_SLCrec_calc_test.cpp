// The computed-data pass of a security row (which steps a column set runs, what it writes) and its
// price, distribution, financials and as-of-date steps, on both engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLCrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::slcc_test {
namespace {

// The tests count days from this date, so kToday - 3 is Friday, 17 May.
const TDateTime kToday = test::kFinOpsToday;  // Monday 2024-05-20

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
// Dates are compared as text: a failure prints a readable day, a missing date shows as "none", and
// a time of day plays no part in the comparison.
std::string Iso(TDateTime d) { return d <= 0 ? "none" : FormatDateTime("yyyy-mm-dd", d); }

// Must match the text CalcRecFields traces before each step; otherwise no line is collected.
constexpr const char* kPassTrace = "in TSLCrec.CalcRecFields b4 ";

// Collects the pass's trace lines (the text after the time stamp) while it lives.
class SlccTraces {
public:
    // The sink keeps a pointer to this object, so the object must stay in place until the
    // destructor removes the sink.
    SlccTraces() {
        SetDebugTraceSink([this](const std::string& line) {
            // Searches within the line because a time stamp stands before the text; other trace
            // lines are dropped.
            const std::size_t at = line.find(kPassTrace);
            if (at != std::string::npos) steps.push_back(line.substr(at + std::string(kPassTrace).size()));
        });
    }
    // Clears the sink rather than restoring an earlier one, so two collectors must not overlap.
    ~SlccTraces() { SetDebugTraceSink(nullptr); }
    // A copy would clear the sink on its destruction while the first object still collects.
    SlccTraces(const SlccTraces&) = delete;
    SlccTraces& operator=(const SlccTraces&) = delete;
    // What follows the prefix, in the order traced: the price factor's line for a row, then its
    // steps.
    std::vector<std::string> steps;
};

// While it lives, every return calculator made fails on its first return.
class SlccFailingCalcs {
public:
    // Swaps one maker in a copy of the current factory; the other makers keep working and the
    // saved factory stays whole for the destructor.
    SlccFailingCalcs() : saved_(GetCalcsFactory()) {
        TCalcsFactory f = saved_;
        f.MakeROIcalc = [](TFsvOps&, double riskFree, double days) -> std::unique_ptr<TROIcalc> {
            return std::make_unique<Calc>(riskFree, days);
        };
        SetCalcsFactory(std::move(f));
    }
    // Puts the saved factory back, also when a test leaves early, so later tests get working
    // calculators.
    ~SlccFailingCalcs() { SetCalcsFactory(std::move(saved_)); }
    SlccFailingCalcs(const SlccFailingCalcs&) = delete;
    SlccFailingCalcs& operator=(const SlccFailingCalcs&) = delete;

private:
    // Only the calculation of returns throws. The other overrides do nothing, so setting up the
    // calculator succeeds and the failure comes in the middle of the step.
    class Calc final : public TROIcalc {
    public:
        using TROIcalc::TROIcalc;
        void InitROICalcVariables() override {}
        void CalculateROIs(const TCFlist&, std::string_view, std::uint8_t, const ByteSet&, bool, TDateTime, TDateTime,
                           TROIResults&, bool, bool, bool) override {
            // The type the failure test expects to come out of the record's methods.
            throw Exception("The return calculator failed.");
        }
        void SetROIList(const TCFlist&, const TCFlist*, std::uint8_t) override {}
        double SumDcf(const TCFlist&, int, int, double, double, std::uint8_t) override { return 0; }
    };
    TCalcsFactory saved_;
};

// Puts rows straight into the database by record type: 19 for securities, 20 for computed rows, 23
// for prices, 24 for distributions. The records under test then read them through the normal
// operations object.
class SLCcalcDb : public test::RecordsDb {
protected:
    void Security(const char* symbol, std::vector<test::ColValue> cols = {}) {
        cols.push_back({"SLF_Symbol", symbol});
        Insert(19, cols);
    }
    // Columns not named here are left out of the insert, which is how a test gets a Null starting
    // value.
    void Computed(const char* symbol, std::vector<test::ColValue> cols = {}) {
        cols.push_back({"SLC_Symbol", symbol});
        Insert(20, cols);
    }
    void Price(const char* symbol, TDateTime day, double close) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
    }
    // The ex-date is set ten days before the payment date. A split carries its figure in qty and a
    // cash payment in amount.
    void Distribution(const char* symbol, TDateTime day, const char* code, double amount, double qty = 0) {
        Insert(24, {{"SDH_Symbol", symbol},
                    {"SDH_Date", Variant::FromDate(day)},
                    {"SDH_ExDate", Variant::FromDate(day - 10)},
                    {"SDH_DividendCode", code},
                    {"SDH_AmountPerShare", amount},
                    {"SDH_QuantityPerShare", qty}});
    }
    // Reads the row anew on each call. Called after a step, it shows what reached the database;
    // the record the step ran on also shows what was only posted.
    std::unique_ptr<TSLCrec> Row(const char* symbol) {
        auto rec = RecAs<TSLCrec>(Ops().GetSLCrec(symbol, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    static double Num(TSLCrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
    // Needed beside Num, because a number alone does not tell a missing value from a zero.
    static bool IsNull(TSLCrec& rec, int fld) { return rec.TFld(fld).IsNull(); }
    static TDateTime Day(TSLCrec& rec, int fld) {
        const Variant v = rec.TFldValue(fld);
        return v.IsEmptyOrNull() ? 0 : v.AsDate();
    }
    // The cast to a reference throws if the clock in use is not the fake one, so a test cannot
    // pass on real waiting.
    static std::int64_t SleptMs() { return dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs(); }

    // The returns step builds its calculator through the scripted double.
    test::FakeCalcsScope calcs;
};

// ---- the pass

TEST_P(SLCcalcDb, EachColumnRunsTheStepsThatFillItOnceInTheirOrder) {
    // The distribution method is filled in, so the distribution step has no default to save.
    Security("ACME", {{"SLF_DistribGeneration", 2}});
    Computed("ACME");
    // The columns asked for, and the trace they must give in exact order.
    struct Case {
        ByteSet flds;
        std::vector<std::string> steps;
    };
    // Columns in ascending order; the steps of one column in their own order.
    const std::vector<std::string> all = {"SLFPrcFactor",  "CalcPriceStuff",      "CalcDivStuff",   "CalcROIstuff",
                                          "CalcBondStuff", "CalcFinancialsStuff", "CalcGrowthStuff"};
    // The annual high lies in the sets of two steps and so brings in both. The market cap selects
    // only the price step; in its case the returns step comes from the four-week gain, which has
    // the lower id.
    const Case cases[] = {
        {{slcf::AnnualHigh}, {"SLFPrcFactor", "CalcROIstuff", "CalcPriceStuff"}},
        {{slcf::AnnualHigh, slcf::AnnualLow, slcf::YieldToCall1P},
         {"SLFPrcFactor", "CalcROIstuff", "CalcPriceStuff", "CalcBondStuff"}},
        // Written by the bond step, yet they select nothing.
        {{slcf::BondConvexity}, {"SLFPrcFactor"}},
        {{slcf::EffectiveMatDate}, {"SLFPrcFactor"}},
        {{slcf::UserDef1, slcf::IsFrozen}, {"SLFPrcFactor"}},
        {{slcf::LastDivRate, slcf::DivIntRate, slcf::YieldPercent}, {"SLFPrcFactor", "CalcDivStuff"}},
        {{slcf::PriceVsEpriseValue}, {"SLFPrcFactor", "CalcFinancialsStuff"}},
        {{slcf::Revenue, slcf::ThreeYrEarnGrowthP}, {"SLFPrcFactor", "CalcGrowthStuff"}},
        {{slcf::MarketCap, slcf::A4WeekGainP}, {"SLFPrcFactor", "CalcROIstuff", "CalcPriceStuff"}},
        // The latest price before the annual high still gets the high: the returns step follows.
        {{slcf::LatestPrice, slcf::AnnualHigh}, {"SLFPrcFactor", "CalcPriceStuff", "CalcROIstuff"}},
        {ByteSet::Range(1, 83), all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        // Read again for each case, so no case starts from the values another left on its record.
        auto rec = Row("ACME");
        // Started after the row is read and ended with the case, so each case sees only its own
        // trace.
        SlccTraces traces;
        rec->CalcRecFields(c.flds, false);
        EXPECT_EQ(traces.steps, c.steps);
        // Browse state without pending changes means the pass posted its last edit and wrote the
        // row, also where no step was selected.
        EXPECT_EQ(rec->State(), dsBrowse);
        EXPECT_FALSE(rec->HasPendingChanges());
    }
}

// Two rows with the same old price and different closes. The first pass stands on BOLT and may
// write only that row; the second must reach ACME too.
TEST_P(SLCcalcDb, ThePassWritesEveryRowWithDoAllRecsElseTheCurrentOne) {
    for (const char* symbol : {"ACME", "BOLT"}) {
        // Both rows start at 1.0, so a price of 40 or 60 in the database shows which row was
        // written.
        Computed(symbol, {{"SLC_LatestPrice", 1.0}});
        // A factor other than the default of 1 shows that the pass read it from the security.
        Security(symbol, {{"SLF_PriceFactor", 0.01}});
    }
    Price("ACME", kToday - 3, 40);
    Price("BOLT", kToday - 1, 60);
    const ByteSet price{slcf::LatestPrice};

    auto one = RecAs<TSLCrec>(Ops().GetSLCrecs("ACME,BOLT", "*"));
    ASSERT_EQ(one->RecordCount(), 2);
    // Moves off the first row, to show that the pass follows the cursor when DoAllRecs is false.
    one->FsLast();
    // The clock's total may already hold earlier pauses, so only the difference counts.
    const std::int64_t slept = SleptMs();
    one->CalcRecFields(price, false);
    EXPECT_GE(SleptMs() - slept, 5);
    EXPECT_DOUBLE_EQ(one->SLFPrcFactor, 0.01);
    // The pass must leave the cursor on its row; this also confirms that the last row is BOLT.
    ASSERT_EQ(one->TFldValue(slcf::Symbol).AsString(), "BOLT");
    // Sorted by symbol: index 0 is ACME, index 1 is BOLT.
    auto prices = Stored(20, "SLC_LatestPrice", "SLC_Symbol");
    EXPECT_DOUBLE_EQ(std::stod(prices[0]), 1.0);
    EXPECT_DOUBLE_EQ(std::stod(prices[1]), 60.0);

    auto all = RecAs<TSLCrec>(Ops().GetSLCrecs("ACME,BOLT", "*"));
    // Starts on the last row, so a pass that only went forward from the cursor would miss ACME.
    all->FsLast();
    SlccTraces traces;
    all->CalcRecFields(price, true);
    // The factor's line comes once for each row, before that row's price step.
    EXPECT_EQ(traces.steps, (std::vector<std::string>{"SLFPrcFactor", "CalcPriceStuff", "SLFPrcFactor",
                                                      "CalcPriceStuff"}));
    prices = Stored(20, "SLC_LatestPrice", "SLC_Symbol");
    EXPECT_DOUBLE_EQ(std::stod(prices[0]), 40.0);
    EXPECT_DOUBLE_EQ(std::stod(prices[1]), 60.0);
    EXPECT_EQ(Stored(20, "SLC_LatestPriceDate", "SLC_Symbol").size(), 2u);
    EXPECT_FALSE(all->HasPendingChanges());
}

// Covers both ways an edit can be open at a failure: one opened by the pass, which is cancelled,
// and one opened by the caller, which must survive with its values.
TEST_P(SLCcalcDb, AFailingStepLeavesNothingOfItsOwnAndWritesNothing) {
    Computed("ACME", {{"SLC_LatestPrice", 1.0}, {"SLC_A4WeekGainP", 3.0}});
    // The history reaches back 40 days, more than the four weeks of the first period, so a return
    // is really asked for.
    Price("ACME", kToday - 40, 40);
    Price("ACME", kToday, 44);
    SlccFailingCalcs failing;

    // The price step has run and posted when the returns step fails on its first period.
    auto rec = Row("ACME");
    // The latest price has the lower id, so its step finishes before the returns step throws.
    EXPECT_THROW(rec->CalcRecFields({slcf::LatestPrice, slcf::A4WeekGainP}, true), Exception);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::A4WeekGainP), 3.0);
    // The return column of the same period stays empty as well, so nothing half done is left on
    // the row.
    EXPECT_TRUE(IsNull(*rec, slcf::A4WeekROI));
    // The price step had posted 44 on the record, but the batch is written only after the last
    // row, so the database still holds 1.0.
    EXPECT_DOUBLE_EQ(std::stod(Stored(20, "SLC_LatestPrice", "SLC_Symbol").at(0)), 1.0);
    EXPECT_DOUBLE_EQ(std::stod(Stored(20, "SLC_A4WeekGainP", "SLC_Symbol").at(0)), 3.0);

    // A caller's own open edit stays open with what it held before the step.
    rec = Row("ACME");
    // The caller opens the edit, so the failing step must neither cancel nor post it.
    rec->FsEdit();
    rec->SeTFld(slcf::A4WeekGainP, Variant(5.0));
    EXPECT_THROW(rec->CalcROIstuff({slcf::A4WeekGainP}, true, true, false, 0, SLCROICalcSet{}), Exception);
    EXPECT_EQ(rec->State(), dsEdit);
    // The caller's 5.0 comes back, not the 3.0 stored in the database.
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::A4WeekGainP), 5.0);
    EXPECT_TRUE(IsNull(*rec, slcf::A4WeekROI));
}

// ---- price step

TEST_P(SLCcalcDb, ThePriceStepTakesTheLatestCloseUpToTodayAndItsRatios) {
    // Each case gives the closes and per-share figures a row starts with and the columns expected
    // once the pass has written it.
    struct Case {
        const char* name;
        std::vector<std::pair<TDateTime, double>> prices;
        double divRate, eps, sales, shares;
        TDateTime date;  // expected
        double price, yield;
        double pe, ps;  // -1: NULL
        double marketCap;
    };
    // In the first case the yield is 2.1 / 42 = 5 percent, the ratios are 42 / 2 = 21 and 42 / 4.2
    // = 10, and the market cap is 1000 x 42 = 42000. In the second, earnings of exactly 0.001 fail
    // the strict limit, while 1 / 50 still gives a yield of 2 percent.
    const Case cases[] = {
        {"a close of tomorrow is not yet the latest",
         {{kToday - 3, 40}, {kToday, 42}, {kToday + 2, 99}},
         2.1, 2.0, 4.2, 1000, kToday, 42, 5.0, 21, 10, 42000},
        {"per-share figures at the threshold give no ratio; no shares keep the market cap",
         {{kToday - 1, 50}},
         1.0, 0.001, 0, 0, kToday - 1, 50, 2.0, -1, -1, 7},
        {"without a stored close nothing changes",
         {},
         1.0, 2.0, 4.0, 1000, D(2024, 1, 2), 10, 3.0, 1.5, 2.5, 7},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each gets its own symbol: SYMA, SYMB and so on.
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        // The starting values differ from what a step would compute, so a kept column can be told
        // from a rewritten one.
        Computed(symbol.c_str(), {{"SLC_LatestPriceDate", Variant::FromDate(D(2024, 1, 2))},
                                  {"SLC_LatestPrice", 10.0},
                                  {"SLC_YieldPercent", 3.0},
                                  {"SLC_PriceEarningsRatio", 1.5},
                                  {"SLC_PriceSalesRatio", 2.5},
                                  {"SLC_MarketCap", 7.0},
                                  {"SLC_DivIntRate", c.divRate},
                                  {"SLC_EarningsPerShare", c.eps},
                                  {"SLC_SalesPerShare", c.sales},
                                  {"SLC_SharesOutstanding", c.shares}});
        for (const auto& [day, close] : c.prices) Price(symbol.c_str(), day, close);
        auto rec = Row(symbol.c_str());
        // The price date selects the price step alone, so no other step changes the yield.
        rec->CalcRecFields({slcf::LatestPriceDate}, false);
        rec = Row(symbol.c_str());  // as written
        EXPECT_EQ(Iso(Day(*rec, slcf::LatestPriceDate)), Iso(c.date));
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::LatestPrice), c.price);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldPercent), c.yield);
        // A ratio below its limit must be Null, not the old 1.5 or 2.5 and not 0.
        if (c.pe < 0) EXPECT_TRUE(IsNull(*rec, slcf::PriceEarningsRatio));
        else EXPECT_DOUBLE_EQ(Num(*rec, slcf::PriceEarningsRatio), c.pe);
        if (c.ps < 0) EXPECT_TRUE(IsNull(*rec, slcf::PriceSalesRatio));
        else EXPECT_DOUBLE_EQ(Num(*rec, slcf::PriceSalesRatio), c.ps);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::MarketCap), c.marketCap);
    }
}

// A price passed in skips the look-up: the stored close of 42 must not show, and the yield is 2 /
// 50 = 4 percent.
TEST_P(SLCcalcDb, AGivenPriceIsTakenAsItStandsForTheDate) {
    Computed("ACME", {{"SLC_DivIntRate", 2.0}});
    Price("ACME", kToday, 42);
    auto rec = Row("ACME");
    rec->CalcPriceStuff(ByteSet{}, D(2024, 5, 1), 50);
    EXPECT_EQ(Iso(Day(*rec, slcf::LatestPriceDate)), "2024-05-01");
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::LatestPrice), 50);
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldPercent), 4.0);
    EXPECT_EQ(rec->State(), dsBrowse);
    // A given price with date 0 is dated today.
    rec->CalcPriceStuff(ByteSet{}, 0, 44);
    EXPECT_EQ(Iso(Day(*rec, slcf::LatestPriceDate)), Iso(kToday));
}

// ---- distribution step

TEST_P(SLCcalcDb, TheDistributionStepWritesTheRateAndTheLastPaymentWhenThereIsOne) {
    // The expected columns are read from the record itself, since the step only posts the row.
    struct Case {
        const char* name;
        std::vector<test::ColValue> security;
        std::vector<double> quarterly;  // payments of the last year, oldest first
        double latestPrice;
        double divIntRate;
        TDateTime lastDate;  // expected
        double lastRate, yield;
    };
    // The schedule pays 2.0 a year in four parts of 0.5, the latest on 15 March: 4 x 0.5 = 2.0,
    // and 2 / 40 is 5 percent. The history adds up to 1.1 while its last payment gives 4 x 0.35 =
    // 1.4; the yield uses the sum, 1.1 / 55 = 2 percent.
    const Case cases[] = {
        {"no payment: the rate alone", {{"SLF_DistribGeneration", 2}}, {}, 40, 0, D(2020, 1, 1), 9, 7},
        {"a schedule: the payment date and frequency times the payment",
         {{"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 2.0}, {"SLF_PaymentDates", "03/15x4"}},
         {}, 40, 2.0, D(2024, 3, 15), 2.0, 5.0},
        {"history: the last payment counts four times a year",
         {}, {0.25, 0.25, 0.25, 0.35}, 55, 1.1, D(2024, 5, 15), 1.4, 2.0},
        {"no price: the yield stays",
         {}, {0.25, 0.25, 0.25, 0.25}, 0, 1.0, D(2024, 5, 15), 1.0, 7},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        Security(symbol.c_str(), c.security);
        // Matched by index with the case's amounts. The four days lie within the year before the
        // test date, so each payment counts in the rate.
        const TDateTime pays[] = {D(2023, 8, 15), D(2023, 11, 15), D(2024, 2, 15), D(2024, 5, 15)};
        for (std::size_t i = 0; i < c.quarterly.size(); ++i)
            Distribution(symbol.c_str(), pays[i], "DV+", c.quarterly[i]);
        // Old values the step must replace or keep: without a payment the 3.3 becomes 0, while the
        // last payment's date, its rate and the yield stay.
        Computed(symbol.c_str(), {{"SLC_LatestPrice", c.latestPrice},
                                  {"SLC_LastDivDate", Variant::FromDate(D(2020, 1, 1))},
                                  {"SLC_LastDivRate", 9.0},
                                  {"SLC_DivIntRate", 3.3},
                                  {"SLC_YieldPercent", 7.0}});
        auto rec = Row(symbol.c_str());
        // Called directly rather than through the pass, so no batch write of the computed row
        // follows.
        rec->CalcDivStuff({slcf::DivIntRate}, 0);
        EXPECT_EQ(rec->State(), dsBrowse);
        EXPECT_NEAR(Num(*rec, slcf::DivIntRate), c.divIntRate, 1e-9);
        EXPECT_EQ(Iso(Day(*rec, slcf::LastDivDate)), Iso(c.lastDate));
        EXPECT_NEAR(Num(*rec, slcf::LastDivRate), c.lastRate, 1e-9);
        EXPECT_NEAR(Num(*rec, slcf::YieldPercent), c.yield, 1e-9);
    }
    // The securities have no price factor, so the step logs the default of 1.
    EXPECT_TRUE(Logged("CalcDivStuff SLFPrcFactor=1"));
    EXPECT_TRUE(Logged("CalcDivStuff PmtRateDone "));
    EXPECT_TRUE(Logged("CalcDivStuff Done "));
    // The step saves the security it read: a missing distribution method becomes 5, and the history's
    // refreshed schedule is kept.
    EXPECT_EQ(Stored(19, "SLF_DistribGeneration", "SLF_Symbol"), (std::vector<std::string>{"2", "2", "5", "5"}));
    // Index 3 is the last case's security, which had only payments; its schedule was worked out
    // from them, the latest on 15 May.
    EXPECT_EQ(Stored(19, "SLF_PaymentDates", "SLF_Symbol")[3], "05/15x4");
    // The computed row itself is only posted.
    EXPECT_DOUBLE_EQ(std::stod(Stored(20, "SLC_LastDivRate", "SLC_Symbol")[1]), 9.0);
}

// Each case runs the step twice on one record: first without the rate's column, then with it.
TEST_P(SLCcalcDb, ReturnOfCapitalCountsEachPaymentPerUnitHeldNow) {
    struct Case {
        const char* name;
        double old;  // -1: NULL
        // Inserted oldest first, while the step reads them from the newest back.
        std::vector<std::tuple<TDateTime, const char*, double, double>> rows;  // day, code, amount, quantity
        double expected;
    };
    // First case: the payment five days ahead is out of range and the capital gain adds nothing,
    // which leaves 1.0 plus 1.0 / 2 = 1.5. In the second, the quantity of -3 brings the factor
    // down to 0 and so back to 1, and the oldest payment counts in full, 0.5.
    const Case cases[] = {
        {"a 2-for-1 split since halves the older payment",
         -1,
         {{D(2023, 1, 10), "ROC", 1.0, 0},
          {D(2023, 6, 1), "SP+", 0, 1},
          {D(2024, 3, 1), "ROC", 1.0, 0},
          {D(2024, 4, 1), "CGD", 5.0, 0},
          {kToday + 5, "ROC", 8.0, 0}},
         1.5},
        {"splits add up; a factor at or below 0 starts again at 1",
         0,
         {{D(2021, 1, 10), "ROC", 0.5, 0},
          {D(2021, 6, 1), "SP+", 0, -3},
          {D(2022, 1, 10), "ROC", 3.0, 0},
          {D(2022, 6, 1), "SP+", 0, 1},
          {D(2023, 6, 1), "SP+", 0, 1},
          {D(2024, 3, 1), "ROC", 1.0, 0}},
         1.0 + 3.0 / 3 + 0.5},
        {"no return of capital keeps an earlier rate", 2.5, {{D(2024, 3, 1), "CGD", 1.0, 0}}, 2.5},
        {"a new sum replaces an earlier rate", 2.5, {{D(2024, 3, 1), "ROC", 0.75, 0}}, 0.75},
        {"nothing before stays nothing", 0, {}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        std::vector<test::ColValue> cols;
        // A negative old rate leaves the column out, so the row starts with Null.
        if (c.old >= 0) cols.push_back({"SLC_ROCrate", c.old});
        Computed(symbol.c_str(), cols);
        for (const auto& [day, code, amount, qty] : c.rows) Distribution(symbol.c_str(), day, code, amount, qty);
        auto rec = Row(symbol.c_str());
        // Only a step asked for the rate walks the history.
        rec->CalcDivStuff({slcf::DivIntRate}, 0);
        // After the first call a Null rate must still be Null; a 0 would mean the history part had
        // run.
        EXPECT_EQ(IsNull(*rec, slcf::ROCrate), c.old < 0);
        rec->CalcDivStuff({slcf::ROCrate}, 0);
        EXPECT_NEAR(Num(*rec, slcf::ROCrate), c.expected, 1e-9);
    }
}

// ---- financials step

TEST_P(SLCcalcDb, RecentFinancialsAreTakenUpQuarterlyOnesMadeAnnual) {
    // The history row holds the same figures in each case; only its age and period size change.
    struct Case {
        const char* name;
        int daysOld;
        int periodSize;
        bool used;
        double m;
    };
    // The ages 97 and 98 lie on either side of the limit. Period size 0 means quarterly, and any
    // other value annual.
    const Case cases[] = {
        {"quarterly figures times four", 30, 0, true, 4},
        {"annual figures as they are", 97, 1, true, 1},
        {"a row 98 days old is not used", 98, 0, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        const TDateTime finDate = kToday - c.daysOld;
        Insert(25, {{"SFH_Symbol", symbol.c_str()},
                    {"SFH_Date", Variant::FromDate(finDate)},
                    {"SFH_PeriodSize", c.periodSize},
                    {"SFH_EarningsPerShare", 0.5},
                    {"SFH_SalesPerShare", 1.0},
                    {"SFH_EBITDAPerShr", 0.25},
                    {"SFH_BookValuePerShare", 10.0},
                    {"SFH_CashPerShare", 2.0},
                    {"SFH_FreeCFPerShare", 1.5},
                    {"SFH_CurrentRatio", 1.25},
                    {"SFH_DebtEquity", 0.5},
                    {"SFH_SharesOutstanding", 1000.0},
                    {"SFH_InstitutionalPct", 60.0},
                    {"SFH_InsiderPercent", 5.0},
                    {"SFH_FCEarningsPerShr", 0.6},
                    {"SFH_FCSalesPerShr", 1.2}});
        // An earnings date 200 days back is too recent to be cleared, so in the unused case the
        // old 9.0 must survive.
        Computed(symbol.c_str(), {{"SLC_LastEarningsDate", Variant::FromDate(kToday - 200)},
                                  {"SLC_LatestPrice", 50.0},
                                  {"SLC_EarningsPerShare", 9.0}});
        auto rec = Row(symbol.c_str());
        // Earnings per share selects the financials step; the row is then read again to check what
        // was written.
        rec->CalcRecFields({slcf::EarningsPerShare}, false);
        rec = Row(symbol.c_str());
        // An unused history row must change neither the date nor the figures.
        if (!c.used) {
            EXPECT_EQ(Iso(Day(*rec, slcf::LastEarningsDate)), Iso(kToday - 200));
            EXPECT_DOUBLE_EQ(Num(*rec, slcf::EarningsPerShare), 9.0);
            continue;
        }
        EXPECT_EQ(Iso(Day(*rec, slcf::LastEarningsDate)), Iso(finDate));
        // Quarterly earnings of 0.5 become 2.0, annual ones stay 0.5.
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::EarningsPerShare), 0.5 * c.m);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::SalesPerShare), 1.0 * c.m);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::EBITDAperShr), 0.25 * c.m);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::FCEarningsPerShr), 0.6 * c.m);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::FCSalesPerShr), 1.2 * c.m);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::BookValuePerShare), 10.0);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::CashPerShare), 2.0);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::FreeCFPerShr), 1.5);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::CurrentRatio), 1.25);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::DebtEquity), 0.5);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::SharesOutstanding), 1000.0);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::InstitPercent), 60.0);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::InsiderPercent), 5.0);
        // Debt per share is 0.5 x 10 = 5.
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::DebtvsMktCap), 5.0 / 50);
        // Debt is set against the annual figures: for the quarterly row 5 / 4 = 1.25 of sales and
        // 5 / 2 = 2.5 of earnings.
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::DebtvsRevenue), 5.0 / (1.0 * c.m));
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::DebtvsEarnings), 5.0 / (0.5 * c.m));
    }
}

// No financial history is inserted here, so a cleared column is not filled again and the clearing
// can be seen by itself.
TEST_P(SLCcalcDb, FinancialsMoreThan371DaysOldAreCleared) {
    struct Case {
        const char* name;
        int daysOld;  // -1: no date
        bool cleared;
    };
    // The limit itself is kept and one day more clears. With no date the age counts from day 0,
    // far over the limit.
    const Case cases[] = {{"371 days are kept", 371, false}, {"372 days are cleared", 372, true},
                          {"no date counts as day 0", -1, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        std::vector<test::ColValue> cols;
        // Fills each column of the cleared range by its name, except the date, which needs a date
        // value and is added below only if the case has one.
        for (int id = slcf::LastEarningsDate; id <= slcf::MarketCap; ++id)
            if (id != slcf::LastEarningsDate)
                cols.push_back({FieldNameById(slcf::kRecType, id).data(), Variant(1.5)});
        if (c.daysOld >= 0) cols.push_back({"SLC_LastEarningsDate", Variant::FromDate(kToday - c.daysOld)});
        // The price and the data source are not part of the cleared range; they must come through
        // in each case.
        cols.push_back({"SLC_LatestPrice", 30.0});
        cols.push_back({"SLC_DataSource", "DL"});
        Computed(symbol.c_str(), cols);
        auto rec = Row(symbol.c_str());
        rec->CalcRecFields({slcf::CashPerShare}, false);
        rec = Row(symbol.c_str());
        // Starts after the earnings date, because that one is also Null in a case that never set
        // it.
        for (int id = slcf::EarningsPerShare; id <= slcf::MarketCap; ++id) {
            SCOPED_TRACE(FieldNameById(slcf::kRecType, id));
            EXPECT_EQ(IsNull(*rec, id), c.cleared);
        }
        EXPECT_EQ(IsNull(*rec, slcf::LastEarningsDate), c.cleared || c.daysOld < 0);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::LatestPrice), 30.0);
        EXPECT_EQ(rec->TFldValue(slcf::DataSource).AsString(), "DL");
    }
}

// ---- the row as of a date

TEST_P(SLCcalcDb, AsOfADateTheLatestStoredCloseReplacesTheGivenOneAndNothingIsWritten) {
    // A yearly rate of 1.2 in four payments, the latest one before 10 May falling on 15 March.
    Security("ACME", {{"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 1.2}, {"SLF_PaymentDates", "03/15x4"}});
    Computed("ACME", {{"SLC_LatestPriceDate", Variant::FromDate(D(2024, 1, 2))},
                      {"SLC_LatestPrice", 10.0},
                      {"SLC_ROCrate", 0.5},
                      {"SLC_LastEarningsDate", Variant::FromDate(kToday - 30)},
                      {"SLC_EarningsPerShare", 2.0}});
    // Would change the rate of 0.5 if the as-of run walked the distribution history.
    Distribution("ACME", D(2024, 3, 1), "ROC", 3.0);
    // This close falls a week after the date asked for, and still replaces the given price.
    Price("ACME", kToday - 3, 48);
    Computed("BOLT", {{"SLC_LatestPrice", 10.0}});

    struct Case {
        const char* symbol;
        TDateTime date;
        double price;
    };
    // ACME has a stored close, which wins with its own date. BOLT has none, so the given 40 and 10
    // May stay.
    const Case cases[] = {{"ACME", kToday - 3, 48}, {"BOLT", D(2024, 5, 10), 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto rec = Row(c.symbol);
        rec->CalcSLCForDate(D(2024, 5, 10) + 0.25, 40, false, false, SLCROICalcSet{});
        EXPECT_EQ(rec->State(), dsBrowse);
        // The row is posted but not written; saving it is left to the caller.
        EXPECT_TRUE(rec->HasPendingChanges());
        EXPECT_EQ(Iso(Day(*rec, slcf::LatestPriceDate)), Iso(c.date));
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::LatestPrice), c.price);
    }
    auto acme = Row("ACME");
    acme->CalcSLCForDate(D(2024, 5, 10), 40, false, false, SLCROICalcSet{});
    EXPECT_DOUBLE_EQ(Num(*acme, slcf::DivIntRate), 1.2);
    EXPECT_EQ(Iso(Day(*acme, slcf::LastDivDate)), "2024-03-15");
    // Taken at the stored close of 48, not the given 40: 1.2 / 48 is 2.5 percent.
    EXPECT_DOUBLE_EQ(Num(*acme, slcf::YieldPercent), 1.2 / 48 * 100);
    EXPECT_DOUBLE_EQ(Num(*acme, slcf::ROCrate), 0.5);  // the return of capital is not part of it
    // 48 / 2.0, which shows that the ratio follows the stored close too.
    EXPECT_DOUBLE_EQ(Num(*acme, slcf::PriceEarningsRatio), 24.0);
    // Both rows still hold their old price of 10 in the database.
    for (const std::string& stored : Stored(20, "SLC_LatestPrice", "SLC_Symbol"))
        EXPECT_DOUBLE_EQ(std::stod(stored), 10);
}

TEST_P(SLCcalcDb, AsOfADateTheReturnsEndOnThatDay) {
    // Prices up to Friday; the row is recomputed as of the Monday after, at noon.
    const TDateTime friday = D(2024, 5, 17);
    // No security is inserted, so the price factor falls back to 1.
    Computed("ACME");
    // The history begins here: early enough for the 26 weeks back to 20 November, too late for
    // twelve months.
    Price("ACME", D(2023, 11, 1), 10);
    Price("ACME", friday - 7, 10.5);
    Price("ACME", friday, 11);
    // The scripted returns 1 to 4 are handed out in call order, so each value tells which period
    // it was computed for.
    for (double r = 1; r <= 4; ++r) calcs.Script.PushAnnualROI(r);
    auto rec = Row("ACME");
    // Of the optional returns only the year to date is asked for, and statistics are switched on.
    rec->CalcSLCForDate(kToday + 0.5, 12, true, true, SLCROICalcSet{slc_YTDroi});

    std::vector<std::string> starts;
    // Each call must end on the whole day of the as-of date, Monday, though the last price is from
    // Friday.
    for (const test::FakeROICall& call : calcs.Script.ROICalls()) {
        starts.push_back(Iso(call.BaseDate));
        EXPECT_EQ(Iso(call.CloseDate), Iso(kToday));
        EXPECT_TRUE(call.DoStats);
    }
    // Four weeks, the year to date, 13 and 26 weeks; the history reaches no twelve months back.
    EXPECT_EQ(starts, (std::vector<std::string>{"2024-04-22", "2023-12-31", "2024-02-19", "2023-11-20"}));
    // The year to date was the second period asked for, and its return goes to the member instead
    // of a stored column.
    EXPECT_DOUBLE_EQ(rec->SecYTDROI, 2);
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::A4WeekROI), 1);
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::A13WeekROI), 3);
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::A26WeekROI), 4);
    // No calculation was made for this period; the column gets the mark for no value rather than
    // staying Null.
    EXPECT_DOUBLE_EQ(Num(*rec, slcf::TwelveMonROI), NoValueRate);
    // The latest stored close stands for the price; no column set: no range, gains or turnover.
    EXPECT_EQ(Iso(Day(*rec, slcf::LatestPriceDate)), Iso(friday));
    EXPECT_TRUE(IsNull(*rec, slcf::AnnualHigh));
    EXPECT_TRUE(IsNull(*rec, slcf::A4WeekGainP));
    EXPECT_TRUE(IsNull(*rec, slcf::_10dayTurnover));
}

}  // namespace

// Parameterised tests run only once they are instantiated; this line does it for both engines.
QV_BOTH_BACKENDS(SLCcalcDb);

}  // namespace qv::slcc_test
