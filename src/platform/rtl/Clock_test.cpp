/*
 * Checks the fake clock's arithmetic and that the system clock uses the expected day count.
 */
#include "platform/rtl/Clock.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FakeClock, SleepAdvancesTimeWithoutWaiting) {
    FakeClock clock(45000.5);
    clock.Sleep(std::chrono::milliseconds(43200000));  // half a day
    EXPECT_DOUBLE_EQ(clock.Now(), 45001.0);
    EXPECT_EQ(clock.TickMs(), 43200000);
    EXPECT_EQ(clock.TotalSleptMs(), 43200000);
    clock.Advance(std::chrono::milliseconds(1000));
    // Advance moves time but does not count as sleeping.
    EXPECT_EQ(clock.TotalSleptMs(), 43200000);
}

// 43831 is 1 January 2020 in days since 30 December 1899.
TEST(SystemClock, NowIsAfter2020) { EXPECT_GT(SystemClock().Now(), 43831.0); }

}  // namespace
}  // namespace qv
