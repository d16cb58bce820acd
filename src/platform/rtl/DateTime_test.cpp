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

    // A value a hair before midnight rounds to the millisecond and reads as the next day, on
    // both sides of day 0 (-1.99999999999 is 29 December 23:59:59.99999999, so 30 December).
    for (const TDateTime almost : {EncodeDate(2024, 2, 3) + 0.99999999999, -1.99999999999}) {
        SCOPED_TRACE(almost);
        EXPECT_EQ(Decoded(almost).d, almost > 0 ? 4 : 30);
        DecodeTime(almost, h, n, s, z);
        EXPECT_EQ(h + n + s + z, 0);
    }
    EXPECT_EQ(DayOfWeek(-1.99999999999), 7);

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

// Moving by days, months or years keeps the time of day and moves only the date, also where the
// move crosses 30 December 1899 and the fraction's direction changes.
TEST(DateArithmetic, MovesKeepTheTimeOfDayAcrossDayZero) {
    struct Stamp {
        int y, m, d, h, n;
    };
    struct Case {
        const char* label;
        Stamp from;
        TDateTime (*move)(TDateTime);
        Stamp to;
    };
    const Case cases[] = {
        {"day back onto the negative side", {1899, 12, 30, 6, 30}, [](TDateTime t) { return IncDay(t, -1); },
         {1899, 12, 29, 6, 30}},
        {"day forward onto day 0", {1899, 12, 29, 6, 30}, [](TDateTime t) { return IncDay(t, 1); },
         {1899, 12, 30, 6, 30}},
        {"days forward across day 0", {1899, 12, 28, 18, 0}, [](TDateTime t) { return IncDay(t, 3); },
         {1899, 12, 31, 18, 0}},
        {"days back across day 0", {1900, 1, 1, 0, 1}, [](TDateTime t) { return IncDay(t, -5); },
         {1899, 12, 27, 0, 1}},
        {"days within the negative side", {1800, 6, 1, 23, 59}, [](TDateTime t) { return IncDay(t, 30); },
         {1800, 7, 1, 23, 59}},
        {"a modern date far back", {2024, 3, 5, 9, 15}, [](TDateTime t) { return IncDay(t, -45357); },
         {1899, 12, 29, 9, 15}},
        {"month back across day 0", {1900, 1, 15, 6, 0}, [](TDateTime t) { return IncMonth(t, -1); },
         {1899, 12, 15, 6, 0}},
        {"month back from day 0", {1899, 12, 30, 6, 30}, [](TDateTime t) { return IncMonth(t, -1); },
         {1899, 11, 30, 6, 30}},
        {"year forward across day 0", {1899, 6, 1, 12, 0}, [](TDateTime t) { return IncYear(t, 1); },
         {1900, 6, 1, 12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TDateTime got = c.move(EncodeDateTime(c.from.y, c.from.m, c.from.d, c.from.h, c.from.n, 0, 0));
        // Within a microsecond: a modern serial carries fewer digits of its time than one near day 0.
        EXPECT_NEAR(got, EncodeDateTime(c.to.y, c.to.m, c.to.d, c.to.h, c.to.n, 0, 0), 1e-11);
    }
    // Day 0's time may also be written on its negative side (-0.25 is 06:00 on 30 December).
    EXPECT_DOUBLE_EQ(IncDay(-0.25, -1), -1.25);
    EXPECT_DOUBLE_EQ(IncDay(-0.25, 1), 1.25);
    // Modern values move exactly, without rounding to the millisecond.
    EXPECT_EQ(IncDay(45000.123456789, 1), 45001.123456789);
    // A time that rounds to the next midnight stays with its own date when the month moves.
    const Ymd moved = Decoded(IncMonth(EncodeDate(2024, 1, 31) + 0.99999999999, 1));
    EXPECT_EQ((std::vector<int>{moved.y, moved.m, moved.d}), (std::vector<int>{2024, 3, 1}));
    EXPECT_TRUE(std::isnan(IncDay(std::numeric_limits<double>::quiet_NaN(), 1)));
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
