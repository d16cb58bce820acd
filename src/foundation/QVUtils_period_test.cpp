/*
 * Checks the date, flag, market-time and service-kill helpers against small tables whose dates are
 * picked by weekday and month end. The tests that read the time, or count pauses, run on a fixture
 * that swaps a fake clock into the process; the pure date tests need no clock. The zone test takes
 * the system clock instead and changes TZ around it. The kill test also replaces the
 * service-control adapter, so its pauses pass on the fake clock and no real process is touched.
 */
#include "foundation/QVUtils_period.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/host/ServiceControl.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/testsupport/Dates.h"

namespace qv {
namespace {

class PeriodTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A Wednesday noon. The zone offset equals MarketUTCOffsetHours, so the zone difference
        // starts at zero and a test moves it on purpose.
        clock_ = std::make_shared<FakeClock>(EncodeDateTime(2024, 6, 12, 12, 0, 0, 0));
        clock_->SetUtcOffsetSeconds(-5 * 3600);
        SetClock(clock_);
    }
    // The clock is shared by the whole process, so a fake one left in place would reach later
    // tests.
    void TearDown() override { SetClock(nullptr); }
    std::shared_ptr<FakeClock> clock_;
};

TEST(PeriodDue, FollowsTheSchedulersPeriodRules) {
    using P = TDLPeriodType;
    // Monthly means the last Monday-to-Friday day of the month: Saturday 31 August 2024 is not
    // due, Friday 30 August is. The value 9 stands for an unlisted period and is expected to act
    // like a daily one: due on Monday 10 June, not on Sunday 9 June.
    const struct {
        P period;
        TDateTime date;
        bool due;
    } cases[] = {
        {P::dlpMonthly, D(2024, 3, 29), true},    // Friday, the month ends on Sunday
        {P::dlpMonthly, D(2024, 5, 31), true},    // Friday month end
        {P::dlpMonthly, D(2024, 8, 31), false},   // Saturday month end
        {P::dlpMonthly, D(2024, 8, 30), true},
        {P::dlpMonthly, D(2024, 2, 29), true},    // Thursday month end
        {P::dlpMonthly, D(2024, 2, 28), false},
        {P::dlpQuarterly, D(2024, 3, 29), true},
        {P::dlpQuarterly, D(2025, 2, 28), false},  // month end on a Friday, not a quarter
        {P::dlpQuarterly, D(2024, 8, 30), false},
        {P::dlpQuarterly, D(2024, 9, 30), true},
        {P::dlpWeeklyAndMonthEnd, D(2024, 7, 31), true},  // Wednesday month end
        {P::dlpWeeklyAndMonthEnd, D(2024, 8, 31), false},
        {P::dlpWeeklyAndMonthEnd, D(2024, 6, 7), true},
        {P::dlpWeeklyAndMonthEnd, D(2024, 6, 5), false},
        {P::dlpWeekly, D(2024, 6, 7), true},
        {P::dlpWeekly, D(2024, 6, 6), false},
        {P::dlpWeeklyBegin, D(2024, 6, 10), true},
        {P::dlpWeeklyBegin, D(2024, 6, 11), false},
        {P::dlpDaily, D(2024, 6, 11), true},
        {P::dlpDaily, D(2024, 6, 8), false},
        {P::dlpAnnual, D(2024, 6, 9), false},
        {P::dlpNone, D(2024, 6, 10), true},
        {static_cast<P>(9), D(2024, 6, 10), true},
        {static_cast<P>(9), D(2024, 6, 9), false},
        {P::dlpEveryDay, D(2024, 6, 9), true},  // Sunday
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPeriodDueOnDate(true, c.period, c.date), c.due)
            << static_cast<int>(c.period) << " " << c.date;
    // The enabled flag is tried with the most permissive period too: a Sunday is due for
    // dlpEveryDay only while the flag is on.
    EXPECT_FALSE(IsPeriodDueOnDate(false, TDLPeriodType::dlpEveryDay, D(2024, 6, 9)));
    EXPECT_FALSE(IsPeriodDueOnDate(false, TDLPeriodType::dlpDaily, D(2024, 6, 10)));
}

TEST(MonthArithmetic, KeepsMonthEndsOnMonthEnds) {
    // The month-end rule beats the day number: 28 February 2023 is a month end and moves to 31
    // March, while 28 February 2024 is not and stays on the 28th. The row with 0.25 shows that
    // 06:00 survives the move.
    const struct {
        int months;
        TDateTime from, to;
    } inc[] = {
        {1, D(2023, 2, 28), D(2023, 3, 31)},
        {1, D(2024, 1, 31), D(2024, 2, 29)},
        {1, D(2024, 1, 15), D(2024, 2, 15)},
        {1, D(2023, 2, 28) + 0.25, D(2023, 3, 31) + 0.25},
        {-1, D(2024, 4, 30), D(2024, 3, 31)},
        {12, D(2023, 2, 28), D(2024, 2, 29)},
        {1, D(2024, 2, 28), D(2024, 3, 28)},  // not a month end in a leap year
    };
    for (const auto& c : inc) EXPECT_EQ(IncMonthsKeepMonthEnd(c.months, c.from), c.to) << c.from;
    EXPECT_EQ(DecMonthsKeepMonthEnd(1, D(2024, 4, 30)), D(2024, 3, 31));
    EXPECT_EQ(DecMonthsKeepMonthEnd(2, D(2024, 3, 31)), D(2024, 1, 31));
    EXPECT_EQ(NextDay(D(2024, 2, 28) + 0.5), D(2024, 2, 29) + 0.5);
    EXPECT_EQ(PrevDay(D(2024, 3, 1)), D(2024, 2, 29));
}

TEST(MonthArithmetic, MonthEndsQuartersAndSpans) {
    EXPECT_TRUE(IsMonthEnd(D(2024, 2, 29) + 0.7));
    EXPECT_FALSE(IsMonthEnd(D(2023, 2, 27)));
    EXPECT_TRUE(IsQuarterEnd(D(2024, 9, 30)));
    EXPECT_FALSE(IsQuarterEnd(D(2024, 8, 31)));
    EXPECT_EQ(QuarterOfDate(D(2024, 4, 1)), 2);
    EXPECT_EQ(QuarterOfDate(D(2024, 12, 31)), 4);
    // This question follows the exchange calendar, unlike the period table, where the monthly
    // period is due on that same 29 March. With the exchange shut on the 29th, Thursday the 28th
    // is the last business day.
    EXPECT_TRUE(IsOnOrAfterLastBusinessDay(D(2024, 3, 28)));  // 29 March is Good Friday
    EXPECT_TRUE(IsOnOrAfterLastBusinessDay(D(2024, 3, 30)));
    EXPECT_FALSE(IsOnOrAfterLastBusinessDay(D(2024, 3, 27)));

    const struct {
        TDateTime earlier, later;
        int months;
    } between[] = {
        {D(2024, 1, 31), D(2024, 2, 29), 1},  // both days above 28
        {D(2024, 1, 15), D(2024, 2, 14), 0},
        {D(2024, 1, 15), D(2024, 2, 15), 1},
        {D(2023, 12, 15), D(2024, 3, 20), 3},
        {D(2024, 5, 31), D(2024, 6, 28), 1},  // both on their months' last business days
        {D(2024, 5, 31), D(2024, 6, 27), 0},
    };
    for (const auto& c : between) EXPECT_EQ(MonthsBetweenDates(c.earlier, c.later), c.months) << c.later;

    // 30.4375 is 365.25 / 12, and 60.875 is twice that. Both are exact in binary, so the quotients
    // come out whole.
    EXPECT_DOUBLE_EQ(SignedMonthSpan(D(2024, 1, 1), D(2024, 1, 1) + 30.4375), 1.0);
    EXPECT_DOUBLE_EQ(SignedMonthSpan(D(2024, 1, 1) + 60.875, D(2024, 1, 1)), -2.0);
    // A quarter end does not count as its own predecessor, so 31 March goes back to 31 December.
    EXPECT_EQ(PrevQuarterEnd(D(2024, 3, 31)), D(2023, 12, 31));
    EXPECT_EQ(PrevQuarterEnd(D(2024, 5, 15)), D(2024, 3, 31));
    EXPECT_EQ(PrevQuarterEnd(D(2024, 7, 1) + 0.5), D(2024, 6, 30));
    EXPECT_DOUBLE_EQ(PercentOf(5, -20), 25.0);
    // Without the lower limit on the whole this would be 200,000,000 percent.
    EXPECT_EQ(PercentOf(1, 0.0000005), 0.0);
}

TEST(EpochSeconds, KeepTheDownloadServicesDayOffset) {
    EXPECT_EQ(DateToEpochSeconds(D(1970, 1, 1)), 86400);
    // The time of day is dropped before the conversion, so 21:36 gives the same seconds as
    // midnight.
    EXPECT_EQ(DateToEpochSeconds(D(1970, 1, 1) + 0.9), 86400);
    EXPECT_EQ(DateToEpochSeconds(D(1969, 12, 31)), 0);
    // 1704067200 is the usual Unix time of that midnight in UTC; the added 86400 is the one-day
    // offset.
    EXPECT_EQ(DateToEpochSeconds(D(2024, 1, 1)), 1704067200 + 86400);
}

TEST(OnOffFlags, OffWinsAndTheDefaultStandsOtherwise) {
    EXPECT_FALSE(ParseOnOffFlag(true, "ON but <OFF>"));
    EXPECT_TRUE(ParseOnOffFlag(true, "maybe"));
    EXPECT_FALSE(ParseOnOffFlag(false, "maybe"));
    EXPECT_TRUE(ParseOnOffFlag(false, "on"));
    EXPECT_TRUE(ParseOnOffFlag(false, "x<on>y"));
    EXPECT_FALSE(ParseOnOffFlag(true, "Off"));
    bool flag = false;
    ApplyOnOffFlag(flag, "<ON>");
    EXPECT_TRUE(flag);
    // The current value serves as the default, and the "on" inside "none" is neither at the start
    // nor in brackets, so the flag stays as it was.
    ApplyOnOffFlag(flag, "none");
    EXPECT_TRUE(flag);
}

TEST_F(PeriodTest, StandardOffsetRoundsHalfHoursToEven) {
    const struct {
        // 19800 s is 5.5 hours and gives 6, 34200 s is 9.5 and gives 10, -12600 s is -3.5 and
        // gives -4. 4800 s is 1.33 hours and gives 1.
        int seconds, hours;
    } cases[] = {{-5 * 3600, -5}, {0, 0}, {19800, 6}, {34200, 10}, {-12600, -4}, {3600 + 1200, 1}};
    for (const auto& c : cases) {
        clock_->SetUtcOffsetSeconds(c.seconds);
        EXPECT_EQ(LocalUTCOffsetHours(), c.hours) << c.seconds;
    }
}

TEST(MarketTimes, SystemZoneGivesItsStandardOffsetInEitherHemisphere) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York") ||
        !std::filesystem::exists("/usr/share/zoneinfo/Australia/Sydney"))
        GTEST_SKIP() << "no time-zone data on this machine";
    const char* old = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the text getenv returned.
    const std::string saved = old ? old : "";
    SetClock(nullptr);
    setenv("TZ", "America/New_York", 1);
    tzset();
    EXPECT_EQ(LocalUTCOffsetHours(), -5);
    setenv("TZ", "Australia/Sydney", 1);  // daylight saving in January there
    tzset();
    // Sydney is at 11 hours in January and 10 in July; the smaller one is the standard offset.
    EXPECT_EQ(LocalUTCOffsetHours(), 10);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(PeriodTest, MarketCloseAndPriceFreshness) {
    EXPECT_NEAR(MarketCloseTime(), EncodeTime(16, 30, 0, 0), 1e-9);
    EXPECT_NEAR(MarketTimeZoneDiff(), 0.0, 1e-12);
    EXPECT_NEAR(PriceCutOffLocalTime(), EncodeTime(17, 0, 0, 0), 1e-9);
    // The server is at +1 and the market at -5, so the difference is (-5 - 1) / 24 = -0.25 day,
    // and 17:00 market time falls at 23:00 here.
    clock_->SetUtcOffsetSeconds(3600);  // a server six hours ahead of the market
    EXPECT_NEAR(MarketTimeZoneDiff(), -0.25, 1e-12);
    EXPECT_NEAR(PriceCutOffLocalTime(), EncodeTime(23, 0, 0, 0), 1e-9);

    clock_->SetUtcOffsetSeconds(-5 * 3600);
    // With no zone difference the switch lies at 16:00 plus 6 hours, 22:00. One minute before it
    // the interval is 6 hours, one minute after it 4 hours.
    clock_->Set(EncodeDateTime(2024, 6, 12, 21, 59, 0, 0));
    EXPECT_DOUBLE_EQ(PriceRefreshInterval("16:00", MarketUTCOffsetHours), 0.25);
    clock_->Set(EncodeDateTime(2024, 6, 12, 22, 1, 0, 0));
    EXPECT_DOUBLE_EQ(PriceRefreshInterval("16:00", MarketUTCOffsetHours), 1.0 / 6.0);
}

// Lets the given number of kill attempts fail and the next ones succeed, and keeps the name passed
// to each attempt.
class ScriptedServiceControl final : public ServiceControl {
public:
    explicit ScriptedServiceControl(int failures) : failures_(failures) {}
    bool Present(const std::string&) override { return true; }
    bool IsRunning(const std::string&) override { return true; }
    bool Start(const std::string&, const std::vector<std::string>&) override { return false; }
    bool Stop(const std::string&) override { return false; }
    bool KillProcess(const std::string& name) override {
        names.push_back(name);
        // The name is already stored, so the count includes this call: with two failures the third
        // call is the first to succeed.
        return static_cast<int>(names.size()) > failures_;
    }
    std::vector<std::string> names;

private:
    int failures_;
};

TEST_F(PeriodTest, KillServiceProcessRetriesWithPausesThenGivesUp) {
    auto control = std::make_shared<ScriptedServiceControl>(2);
    SetServiceControl(control);
    EXPECT_GT(KillServiceProcess("QVDataServerSvc", 0), kShellStartedMin);
    EXPECT_EQ(control->names, std::vector<std::string>(3, "QVDataServerSvc"));
    EXPECT_EQ(clock_->TotalSleptMs(), 4000);

    control = std::make_shared<ScriptedServiceControl>(100);
    SetServiceControl(control);
    EXPECT_LE(KillServiceProcess("W3SVC", 0), kShellStartedMin);
    EXPECT_EQ(control->names.size(), 5u);
    // The fake clock keeps adding up, so the first run's 4,000 ms are still in the total. Five
    // failed attempts add 5 x 2,000 ms, the pause after the last one included.
    EXPECT_EQ(clock_->TotalSleptMs(), 4000 + 10000);
    // The adapter is process-wide as well, and TearDown puts back only the clock.
    SetServiceControl(nullptr);
}

}  // namespace
}  // namespace qv
