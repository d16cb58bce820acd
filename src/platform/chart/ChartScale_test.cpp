/*
 * Checks tick placement and the value-to-pixel mapping against worked values, with tables of cases
 * where one function takes many inputs. Logarithmic ticks are compared within a relative
 * tolerance, dates as formatted text, and linear major ticks exactly. The tests share no state.
 */
#include "platform/chart/ChartScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace qv::chart_detail {
namespace {

TEST(ChartScale, LogarithmicTicksArePowersOfTheBase) {
    struct Case {
        double min, max, base;
        int step;
        std::vector<double> major;
    };
    const Case cases[] = {
        {1, 1000, 10, 1, {1, 10, 100, 1000}},
        {1, 1000, 0.1, 1, {1, 10, 100, 1000}},  // a base below 1 ticks as its inverse
        {0.5, 20, 10, 1, {1, 10}},
        {1, 16, 2, 1, {1, 2, 4, 8, 16}},
        {1, 1e6, 10, 2, {1, 100, 10000, 1e6}},
        {1, 100, 0, 1, {1, 10, 100}},  // no usable base: 10
        {0, 100, 10, 1, {}},           // a logarithmic scale has no zero
        {-5, 100, 10, 1, {}},
    };
    for (const Case& c : cases) {
        Ticks t = LogTicks(c.min, c.max, c.base, c.step, 0);
        // The sizes must match before the loop below indexes both lists, so a mismatch ends the
        // test here.
        ASSERT_EQ(t.Major.size(), c.major.size()) << c.min << ".." << c.max << " base " << c.base;
        for (std::size_t i = 0; i < c.major.size(); ++i) EXPECT_NEAR(t.Major[i], c.major[i], c.major[i] * 1e-9);
    }
    // The count of 3 has no effect for base 10, which uses 2 to 9 times each power; 200 and up,
    // from the power 100, fall outside.
    Ticks minor = LogTicks(10, 100, 10, 1, 3);
    EXPECT_EQ(minor.Minor.size(), 8u);  // 20 .. 90
    EXPECT_NEAR(minor.Minor.front(), 20, 1e-9);
}

TEST(ChartScale, LinearTicksAndNiceSteps) {
    struct Case {
        double raw, nice;
    };
    for (Case c : {Case{0.7, 1}, Case{1.2, 2}, Case{3, 5}, Case{7, 10}, Case{0.013, 0.02}, Case{250, 500}, Case{0, 1}})
        EXPECT_NEAR(NiceStep(c.raw), c.nice, c.nice * 1e-9) << c.raw;
    Ticks t = LinearTicks(-0.3, 1.0, 0.2, 1);
    // Compared exactly: 0.6000000000000001 is the rounding left by adding 0.2 repeatedly, so
    // another way of summing the ticks could fail here.
    EXPECT_EQ(t.Major, (std::vector<double>{-0.2, 0.0, 0.2, 0.4, 0.6000000000000001, 0.8, 1.0}));
    EXPECT_EQ(t.Minor.size(), 7u);  // -0.3 and one between each pair
    EXPECT_TRUE(LinearTicks(0, 1e9, 1e-3, 0).Major.empty());  // far too many: none rather than millions
}

TEST(ChartScale, DateTicksFollowMonthsAndDays) {
    struct Case {
        TDateTime min, max;
        double step;
        std::vector<std::string> labels;  // yyyy-mm-dd
    };
    // With 90 days, months go up to a multiple of three, so February leads to April; with 1825
    // days, years fall on multiples of five. The last case starts at noon, so its first tick is
    // the next midnight.
    const Case cases[] = {
        {EncodeDate(2023, 1, 15), EncodeDate(2023, 4, 20), 30, {"2023-02-01", "2023-03-01", "2023-04-01"}},
        {EncodeDate(2023, 1, 1), EncodeDate(2023, 3, 1), 30, {"2023-01-01", "2023-02-01", "2023-03-01"}},
        {EncodeDate(2023, 2, 10), EncodeDate(2023, 12, 31), 90, {"2023-04-01", "2023-07-01", "2023-10-01"}},
        {EncodeDate(2019, 6, 30), EncodeDate(2022, 3, 31), 365, {"2020-01-01", "2021-01-01", "2022-01-01"}},
        {EncodeDate(2001, 1, 1), EncodeDate(2016, 1, 1), 1825, {"2005-01-01", "2010-01-01", "2015-01-01"}},
        {EncodeDate(2023, 3, 1), EncodeDate(2023, 3, 22), 7, {"2023-03-04", "2023-03-11", "2023-03-18"}},  // Saturdays
        {EncodeDate(2023, 3, 1) + 0.5, EncodeDate(2023, 3, 3), 1, {"2023-03-02", "2023-03-03"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (double v : DateTicks(c.min, c.max, c.step).Major) got.push_back(FormatDateTime("yyyy-mm-dd", v));
        EXPECT_EQ(got, c.labels) << FormatDateTime("yyyy-mm-dd", c.min) << " step " << c.step;
    }
}

TEST(ChartScale, ScaleMapsEndsAndRefusesWhatALogScaleCannotShow) {
    // Start is larger than End, so pixels fall as values rise: 25 is a quarter of the way from 200
    // to 0, hence 150.
    Scale linear{0, 100, false, 200, 0};
    EXPECT_DOUBLE_EQ(linear.ToPixel(0), 200);
    EXPECT_DOUBLE_EQ(linear.ToPixel(25), 150);
    // The range spans three powers of ten, so each takes 100 of the 300 pixels.
    Scale log{1, 1000, true, 0, 300};
    EXPECT_NEAR(log.ToPixel(10), 100, 1e-9);
    EXPECT_NEAR(log.ToPixel(100), 200, 1e-9);
    EXPECT_FALSE(log.Shows(0));
    EXPECT_FALSE(log.Shows(-1));
    EXPECT_TRUE(linear.Shows(-1));
}

}  // namespace
}  // namespace qv::chart_detail
