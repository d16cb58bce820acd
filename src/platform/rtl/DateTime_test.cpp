#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

struct Ymd {
    int y, m, d;
};

Ymd Decoded(TDateTime dt) {
    Ymd r{};
    DecodeDate(dt, r.y, r.m, r.d);
    return r;
}

TEST(DateEncoding, SerialNumbersAndValidation) {
    struct Case {
        int y, m, d;
        double serial;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 31, 1},         {1900, 1, 1, 2},       {1900, 3, 1, 61},
        {2024, 3, 5, 45356},  {2000, 2, 29, 36585},      {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
        {1899, 12, 29, -1},   {1800, 1, 1, -36522},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
        const Ymd back = Decoded(c.serial);
        EXPECT_EQ(back.y, c.y);
        EXPECT_EQ(back.m, c.m);
        EXPECT_EQ(back.d, c.d);
    }
    const Ymd bad[] = {{1900, 2, 29}, {2023, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31},
                       {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const Ymd& b : bad) {
        TDateTime out = 7;
        EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, out));
        EXPECT_EQ(out, 7);
    }
    EXPECT_THROW(EncodeDate(2023, 2, 29), Exception);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exception);
    TDateTime t;
    EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, t));
    EXPECT_FALSE(TryEncodeTime(12, 0, 0, 1000, t));
    EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
}

TEST(DateEncoding, TimeOfDayAndDaysBefore1899) {
    // Before day 0 the fraction is still the time of day, counted away from zero.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    int h, n, s, z;
    DecodeTime(-1.25, h, n, s, z);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(Decoded(-1.25).d, 29);
    EXPECT_EQ(Decoded(-0.5).d, 30);  // day 0 at noon, seen from the negative side
    DecodeTime(-0.5, h, n, s, z);
    EXPECT_EQ(h, 12);

    const TDateTime dt = EncodeDateTime(2024, 2, 3, 9, 5, 7, 45);
    DecodeTime(dt, h, n, s, z);
    EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{9, 5, 7, 45}));

    // A value a hair before midnight rounds to the millisecond and reads as the next day.
    const TDateTime almost = EncodeDate(2024, 2, 3) + 0.99999999999;
    EXPECT_EQ(Decoded(almost).d, 4);
    DecodeTime(almost, h, n, s, z);
    EXPECT_EQ(h + n + s + z, 0);

    // Out-of-range values decode to zeros instead of garbage.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
        EXPECT_EQ(Decoded(v).y, 0);
        DecodeTime(v, h, n, s, z);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(DayOfWeek(v), 0);
    }
}

TEST(DateParts, WeekdaysMonthsLeapYears) {
    struct Case {
        TDateTime dt;
        int sunday_first, iso;
    };
    const Case cases[] = {{EncodeDate(2024, 3, 5), 3, 2},  // a Tuesday
                          {EncodeDate(2024, 3, 3), 1, 7},  // a Sunday
                          {0, 7, 6},                       // 30 December 1899 was a Saturday
                          {-1, 6, 5},
                          {-1.75, 6, 5},
                          {EncodeDate(1, 1, 1), 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        EXPECT_EQ(DayOfWeek(c.dt), c.sunday_first);
        EXPECT_EQ(DayOfTheWeek(c.dt), c.iso);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
    EXPECT_EQ(DaysInMonth(EncodeDate(2023, 4, 10)), 30);
}

TEST(DateArithmetic, IncMonthClampsToMonthEnd) {
    struct Case {
        Ymd from;
        int months;
        Ymd to;
    };
    const Case cases[] = {{{2024, 1, 31}, 1, {2024, 2, 29}},  {{2023, 3, 31}, -1, {2023, 2, 28}},
                          {{2024, 1, 15}, 13, {2025, 2, 15}}, {{2024, 12, 31}, 2, {2025, 2, 28}},
                          {{2024, 3, 31}, -12, {2023, 3, 31}}, {{2024, 2, 29}, 12, {2025, 2, 28}},
                          {{1899, 12, 15}, 1, {1900, 1, 15}}};
    for (const Case& c : cases) {
        const TDateTime r = IncMonth(EncodeDate(c.from.y, c.from.m, c.from.d), c.months);
        const Ymd got = Decoded(r);
        EXPECT_EQ(got.y, c.to.y);
        EXPECT_EQ(got.m, c.to.m);
        EXPECT_EQ(got.d, c.to.d);
    }
    // The time of day survives, also on the negative side.
    EXPECT_DOUBLE_EQ(TimeOf(IncMonth(EncodeDateTime(2024, 1, 31, 18, 0, 0, 0), 1)), 0.75);
    EXPECT_DOUBLE_EQ(IncMonth(EncodeDateTime(1899, 11, 29, 6, 0, 0, 0), 1), -1.25);
    EXPECT_EQ(Decoded(IncYear(EncodeDate(2024, 2, 29))).d, 28);
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), Exception);
    EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), Exception);
}

TEST(DateClock, NowDateTimeComeFromTheClock) {
    auto fake = std::make_shared<FakeClock>(EncodeDateTime(2025, 6, 15, 19, 50, 0, 0));
    SetClock(fake);
    EXPECT_DOUBLE_EQ(Now(), fake->Now());
    EXPECT_DOUBLE_EQ(Date(), EncodeDate(2025, 6, 15));
    EXPECT_NEAR(Time(), EncodeTime(19, 50, 0, 0), 1e-9);
    EXPECT_EQ(CurrentYear(), 2025);
    SetClock(nullptr);
}

}  // namespace
}  // namespace qv
