// Fee periods in generated rows' descriptions: written month first whatever the user's format, and
// read back from either installation's rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "calcs/fsv_FAcalcs.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"

namespace qv::feeperiod_test {
namespace {

class FeePeriodTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(std::make_shared<FakeClock>(EncodeDate(2024, 5, 20) + 0.5)); }
    void TearDown() override { SetClock(nullptr); }
};

TEST_F(FeePeriodTest, PeriodsReadMonthFirstWithTheRowsYearWhereNoneIsWritten) {
    const TDateTime march = EncodeDate(2024, 3, 15);
    struct Case {
        const char* description;
        TDateTime from, to;
    };
    const Case cases[] = {
        // no years: the row's; a from-date after the to-date lies in the year before
        {"Mgmt Fees 12/01~02/28=0.25%", EncodeDate(2023, 12, 1), EncodeDate(2024, 2, 28)},
        {"01/01~03/31", EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31)},
        // years as written, two digits or four, and single-digit months and days
        {"Profit Conces 10/01/23~12/31/23 x", EncodeDate(2023, 10, 1), EncodeDate(2023, 12, 31)},
        {"1/5/2024~3/31/2024=1.00", EncodeDate(2024, 1, 5), EncodeDate(2024, 3, 31)},
        {"Mgmt Fees 11/15/2023~02/15/2024=", EncodeDate(2023, 11, 15), EncodeDate(2024, 2, 15)},
        // the separator is whatever follows the month, on each side
        {"12-01-2023~02-29-2024", EncodeDate(2023, 12, 1), EncodeDate(2024, 2, 29)},
        {"12-01~2/28", EncodeDate(2023, 12, 1), EncodeDate(2024, 2, 28)},
        // a written from-year after the to-date still moves back a year
        {"12/01/2024~02/28/2024", EncodeDate(2023, 12, 1), EncodeDate(2024, 2, 28)},
    };
    for (const Case& c : cases) {
        TDateTime from = -1, to = -1;
        ASSERT_TRUE(ReadFeePeriodDates(c.description, march, from, to)) << c.description;
        EXPECT_EQ(from, c.from) << c.description;
        EXPECT_EQ(to, c.to) << c.description;
    }
}

TEST_F(FeePeriodTest, DescriptionsWithoutAReadablePeriodReadNothing) {
    const char* texts[] = {
        "Mgmt Fees",              // no "~"
        "Fund Distrib ~",         // nothing on either side
        "13/01~02/28",            // no such month
        "02/30~03/31",            // no such day
        "12/01/202~02/28/2024",   // a three-digit year
        "12/01~02/28/20245",      // a five-digit year
        "120~02/28",              // no separator
        "x12/01~abc",             // no to-date
        "2023-12/01~02/28",       // a year first is no month
    };
    for (const char* text : texts) {
        TDateTime from = -1, to = -1;
        EXPECT_FALSE(ReadFeePeriodDates(text, EncodeDate(2024, 3, 15), from, to)) << text;
        EXPECT_EQ(from, -1) << text;
        EXPECT_EQ(to, -1) << text;
    }
}

TEST_F(FeePeriodTest, WrittenPeriodsReadBackOnAnyInstallation) {
    const TDateTime from = EncodeDate(2023, 11, 5), to = EncodeDate(2024, 2, 9);
    EXPECT_EQ(FormatFeePeriodDate(from), "11/05/2023");
    const std::string text = "Payment to: R1 " + FormatFeePeriodDate(from) + "~" + FormatFeePeriodDate(to) + "=20%";
    TDateTime f = 0, t = 0;
    ASSERT_TRUE(ReadFeePeriodDates(text, EncodeDate(2024, 2, 9), f, t));
    EXPECT_EQ(f, from);
    EXPECT_EQ(t, to);
}

}  // namespace
}  // namespace qv::feeperiod_test
