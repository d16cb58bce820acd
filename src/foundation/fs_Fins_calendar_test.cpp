/*
 * Checks the calendar rules, business-day stepping, date-text readers, payment schedules and
 * discounting against fixed dates. The fixture sets a fake clock and the June 19 switch before
 * each of its tests and resets them afterwards, because the routines read both as shared state.
 * Most tests walk a table of inputs and expected results, with dates turned into text so that a
 * failing row can be read directly. The arithmetic test at the end needs neither clock nor switch
 * and runs without the fixture.
 */
#include "foundation/fs_Fins_calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <type_traits>
#include <string>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/Dates.h"

namespace qv {
namespace {

// Gives "0" for no date, so a table can list a failed read beside real dates. The time of day does
// not appear in the text, so tests that care about it compare the TDateTime values instead.
std::string Ymd(TDateTime t) {
    if (t == 0) return "0";
    int y = 0, m = 0, d = 0;
    DecodeDate(t, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Weekday holidays of a year, as "mm-dd".
std::vector<std::string> WeekdayHolidays(int year) {
    std::vector<std::string> out;
    // Steps through whole days with both ends included. Saturdays and Sundays are left out because
    // the expected lists name weekday closings, and substr(5) cuts "2024-03-29" to "03-29".
    for (TDateTime t = D(year, 1, 1); t <= D(year, 12, 31); t += 1)
        if (DayOfTheWeek(t) <= 5 && IsMarketHoliday("NYSE", t)) out.push_back(Ymd(t).substr(5));
    return out;
}

// A fake clock in mid-2024, no traces, the June 19 rule on.
class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The date matters to the expected values: "0315" without a reference date gives March
        // 2024 because March lies before June, and the schedule test reads "06/01" as 1 June 2024.
        clock_ = std::make_shared<FakeClock>(EncodeDateTime(2024, 6, 1, 12, 0, 0, 0));
        SetClock(clock_);
        SetDebugTraceSink([](const std::string&) {});
        SetObserveJune19Holiday(true);
    }
    // The switch, the trace sink and the clock are process-wide, so a value left behind would
    // reach whichever test runs next.
    void TearDown() override {
        SetObserveJune19Holiday(true);
        SetDebugTraceSink(nullptr);
        SetClock(nullptr);
    }
    std::shared_ptr<FakeClock> clock_;
};

// The exchange's published closings of each year, its one-off closings aside.
TEST_F(CalendarTest, HolidayListsMatchThePublishedExchangeCalendars) {
    // The years cover the shifting rules. The 2021 list has no June day because the rule starts in
    // 2022, and the 2022 list has no New Year's Day because 1 January was a Saturday. In 2027 the
    // June and December holidays fall on Saturdays and move to Friday, while 4 July is a Sunday
    // and moves to Monday.
    const struct {
        int year;
        std::vector<std::string> days;
    } years[] = {
        {2021, {"01-01", "01-18", "02-15", "04-02", "05-31", "07-05", "09-06", "11-25", "12-24"}},
        {2022, {"01-17", "02-21", "04-15", "05-30", "06-20", "07-04", "09-05", "11-24", "12-26"}},
        {2023, {"01-02", "01-16", "02-20", "04-07", "05-29", "06-19", "07-04", "09-04", "11-23", "12-25"}},
        {2024, {"01-01", "01-15", "02-19", "03-29", "05-27", "06-19", "07-04", "09-02", "11-28", "12-25"}},
        {2025, {"01-01", "01-20", "02-17", "04-18", "05-26", "06-19", "07-04", "09-01", "11-27", "12-25"}},
        {2026, {"01-01", "01-19", "02-16", "04-03", "05-25", "06-19", "07-03", "09-07", "11-26", "12-25"}},
        {2027, {"01-01", "01-18", "02-15", "03-26", "05-31", "06-18", "07-05", "09-06", "11-25", "12-24"}},
    };
    // Comparing whole lists catches a surplus holiday as well as a missing one.
    for (const auto& y : years) EXPECT_EQ(WeekdayHolidays(y.year), y.days) << y.year;
}

TEST_F(CalendarTest, June19CanBeTurnedOffForTheOlderRules) {
    SetObserveJune19Holiday(false);
    // These are the three forms of the holiday: the Monday after a Sunday, the day itself and the
    // Friday before a Saturday.
    for (const TDateTime t : {D(2022, 6, 20), D(2024, 6, 19), D(2027, 6, 18)}) EXPECT_FALSE(IsMarketHoliday("", t));
    // The 2024 list has ten days with the rule on, so exactly one must go.
    EXPECT_EQ(WeekdayHolidays(2024).size(), 9u);
    EXPECT_EQ(NextBusinessDay(D(2024, 6, 18)), D(2024, 6, 19));
}

TEST_F(CalendarTest, LoadsTheJune19SwitchFromTheSettingsStore) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qv_calendar_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    SetRegistryFileName(dir + "/registry.ini");
    // The branch is chosen at compile time because each write call accepts only its own value
    // type. The integer branch spells the name in lower case, so the load must find it whatever
    // its case. ASSERT_TRUE leaves only the lambda on failure, not the test.
    auto write = [](auto value) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
        if constexpr (std::is_same_v<decltype(value), int>)
            reg.WriteInteger("observejune19holiday", value);
        else
            reg.WriteString("ObserveJune19Holiday", value);
    };
    LoadMarketCalendarSettings();
    EXPECT_TRUE(ObserveJune19Holiday());  // missing: on
    write(0);
    LoadMarketCalendarSettings();
    EXPECT_FALSE(ObserveJune19Holiday());
    write(1);
    LoadMarketCalendarSettings();
    EXPECT_TRUE(ObserveJune19Holiday());
    // The switch is on at this point because of the 1 loaded before, so the off that follows can
    // only come from the text form.
    write("False");
    LoadMarketCalendarSettings();
    EXPECT_FALSE(ObserveJune19Holiday());
    SetRegistryFileName("");
    std::filesystem::remove_all(dir);
}

TEST_F(CalendarTest, HolidayRulesIgnoreTheTimeOfDayAndObserveWeekendDays) {
    // 0.99 is shortly before midnight. Rounding to the nearest day instead of cutting the fraction
    // would give Saturday 30 March and miss the holiday.
    EXPECT_TRUE(IsMarketHoliday("", D(2024, 3, 29) + 0.99));  // Good Friday late in the day
    EXPECT_TRUE(IsMarketHoliday("", D(2023, 1, 2)));          // Monday after a Sunday 1 January
    EXPECT_FALSE(IsMarketHoliday("", D(2021, 12, 31)));       // Friday before a Saturday 1 January
    EXPECT_TRUE(IsMarketHoliday("", D(2020, 7, 3)));          // Friday before a Saturday 4 July
    EXPECT_TRUE(IsMarketHoliday("", D(2021, 7, 5)));          // Monday after a Sunday 4 July
    // 24 + 7 = 31 still lies in May, so the last Monday of May falls between the 25th and the
    // 31st.
    EXPECT_FALSE(IsMarketHoliday("", D(2027, 5, 24)));        // a Monday 24 May is not the last
    EXPECT_TRUE(IsMarketHoliday("", D(2027, 5, 31)));

    // 25 April (2038) and 22 March (2285) are the latest and the earliest dates Easter can take,
    // so both ends of the calculation are covered.
    const struct {
        int year;
        const char* easter;
    } easters[] = {{2019, "2019-04-21"}, {2024, "2024-03-31"}, {2025, "2025-04-20"}, {2038, "2038-04-25"},
                   {2285, "2285-03-22"}};
    for (const auto& e : easters) EXPECT_EQ(Ymd(EasterSunday(e.year)), e.easter);
    // Easter 2025 is 20 April, and two days earlier is the 18th. The Friday one week before must
    // not match.
    EXPECT_TRUE(IsGoodFriday(D(2025, 4, 18) + 0.5));
    EXPECT_FALSE(IsGoodFriday(D(2025, 4, 11)));
}

TEST_F(CalendarTest, SteppingOverWeekendsAndHolidays) {
    // The fractions 0.5 and 0.625 (15:00) are exact in binary, so these sums can be compared
    // without a tolerance.
    EXPECT_EQ(PrevBusinessDay(D(2024, 6, 22)), D(2024, 6, 21));          // Saturday
    EXPECT_EQ(PrevBusinessDay(D(2024, 5, 27) + 0.5), D(2024, 5, 24));    // Memorial Day, time dropped
    EXPECT_EQ(PrevBusinessDay(D(2024, 6, 12) + 0.5), D(2024, 6, 12));    // a business day keeps its day
    EXPECT_EQ(NextBusinessDay(D(2024, 6, 7) + 0.625), D(2024, 6, 10) + 0.625);   // Friday afternoon
    EXPECT_EQ(NextBusinessDay(D(2024, 5, 24) + 0.625), D(2024, 5, 28) + 0.625);  // Monday a holiday
    EXPECT_EQ(NextBusinessDay(D(2024, 6, 18)), D(2024, 6, 20));                  // over 19 June
}

TEST_F(CalendarTest, BusinessDaysBetweenCountsShortSpansAndCapsLongOnes) {
    // Seven days from 24 May count only 28 to 31 May, which gives 4, while eight days from 23 May
    // give the plain difference of 8. From 1 January to 28 March it is 30 + 29 + 28 = 87. The
    // capped row would reach 200 + 151 = 351, which does not fit the 8-bit result. A missing start
    // date or a reversed span returns the base unchanged.
    const struct {
        int base;
        TDateTime from, to;
        int expected;
    } cases[] = {
        {0, D(2024, 6, 7), D(2024, 6, 10), 1},     // Friday to Monday
        {0, D(2024, 5, 24), D(2024, 5, 31), 4},    // seven days over Memorial Day: counted
        {0, D(2024, 5, 23), D(2024, 5, 31), 8},    // eight days: calendar days
        {0, D(2024, 1, 1), D(2024, 3, 31), 87},    // to 28 March (29 March is Good Friday)
        {3, D(2024, 6, 18), D(2024, 6, 20), 4},    // 19 June skipped
        {200, D(2024, 1, 1), D(2024, 6, 1), 255},  // capped
        {5, D(2024, 6, 10), D(2024, 6, 10) + 0.7, 5},
        {5, D(2024, 6, 11), D(2024, 6, 10), 5},
        {5, 0, D(2024, 6, 10), 5},
        {0, D(2024, 6, 8), D(2024, 6, 9), 0},      // Saturday to Sunday
    };
    for (const auto& c : cases)
        EXPECT_EQ(BusinessDaysBetween(static_cast<std::uint8_t>(c.base), c.from, c.to), c.expected)
            << Ymd(c.from) << " .. " << Ymd(c.to);
}

TEST_F(CalendarTest, DayOfYearAndJulianDates) {
    int m = 0, d = 0;
    DayOfYearToMonthDay(60, 2023, m, d);
    // Month and day are folded into one number, so 301 is 1 March and 229 is 29 February. Day 60
    // is 31 + 28 + 1 in 2023 but 31 + 29 in 2024.
    EXPECT_EQ(m * 100 + d, 301);
    DayOfYearToMonthDay(60, 2024, m, d);
    EXPECT_EQ(m * 100 + d, 229);
    // A century year is a leap year only when 400 divides it.
    EXPECT_EQ(DaysInFebruary(1900), 28);
    EXPECT_EQ(DaysInFebruary(2000), 29);
    EXPECT_EQ(Ymd(JulianDateToDate("2024060")), "2024-02-29");
    EXPECT_EQ(Ymd(JulianDateToDate("2024366")), "2024-12-31");
    // Day 366 of a common year gives no date instead of rolling over into the next January.
    EXPECT_EQ(JulianDateToDate("2023366"), 0);
    EXPECT_EQ(JulianDateToDate("2024000"), 0);
    EXPECT_EQ(JulianDateToDate("abcd001"), 0);
    EXPECT_TRUE(IsValidDateValue(D(2024, 2, 29)));
    EXPECT_FALSE(IsValidDateValue(0));
    EXPECT_FALSE(IsValidDateValue(-5));
}

TEST_F(CalendarTest, GuessesTheFormatOfNumericDateTexts) {
    EXPECT_EQ(DetectDateSeparator("2024-03-15"), '-');
    EXPECT_EQ(DetectDateSeparator("15.03.2024"), '.');
    // A separator in the first position does not count, so the result is the blank.
    EXPECT_EQ(DetectDateSeparator("/5"), ' ');
    // Outer blanks are ignored. A text with one-digit month and day gets no guess, nor does one
    // with dots, although the separator detection does report the dot.
    const struct {
        const char* text;
        const char* format;
    } cases[] = {{" 2024-03-15 ", "yyyy-mm-dd"}, {"03/15/2024", "mm/dd/yyyy"}, {"3/15/2024", "mm/dd/yyyy"},
                 {"1/5/2009", ""},               {"15.03.2024", ""},          {"202403", ""},
                 {"20240315", ""}};
    for (const auto& c : cases) EXPECT_EQ(GuessDateFormat(c.text), c.format) << c.text;
}

TEST_F(CalendarTest, ParsesDatesByFormat) {
    const std::string months = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    const TDateTime ref = D(2024, 1, 10);
    // Two-digit years split at 70: "69" is 2069 and "70" is 1970. "0315" has no year, and March
    // lies after the January reference, so it becomes March 2023. An unknown month name or an
    // impossible month gives 0, while a format without a month gives the reference date.
    const struct {
        const char* text;
        const char* format;
        const char* expected;
    } cases[] = {
        {"1/5/09", "MM/DD/YY", "2009-01-05"},
        {"12/31/75", "MM/DD/YY", "1975-12-31"},
        {"12/31/69", "mm/dd/yy", "2069-12-31"},
        {"01/01/70", "MM/DD/YY", "1970-01-01"},
        {"1/15/2009", "MM/DD/YYYY", "2009-01-15"},
        {"1 05 2009 ", "MM DD YYYY", "2009-01-05"},  // a one-digit month moves the fields behind it
        {"240315", "YYMMDD", "2024-03-15"},
        {"20240315", "YYYYMMDD", "2024-03-15"},
        {"5-Jan-2009", "DD-MMM-YYYY", "2009-01-05"},
        {"05-jan-2009", "DD-MMM-YYYY", "2009-01-05"},
        {"05-JAN-2009", "dd-mmm-yyyy", "2009-01-05"},
        {"Jan 5 2009", "MMM DD YYYY", "2009-01-05"},
        {"Foo 05 2009", "MMM DD YYYY", "0"},
        {"0315", "MMDD", "2023-03-15"},  // no year: the reference year, less one for a later month
        {"2024060", "YYYYDDD", "2024-02-29"},
        {"13/45/09", "MM/DD/YY", "0"},
        {"abc", "MM/DD/YY", "0"},
        {"2009x", "YYYY", "2024-01-10"},  // no month rule: the reference date
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ymd(ParseDateWithFormat(c.text, c.format, months, ref)), c.expected) << c.text << " " << c.format;
    // A missing reference date means today.
    EXPECT_EQ(Ymd(ParseDateWithFormat("0315", "MMDD", months, 0)), "2024-03-15");
    EXPECT_EQ(Ymd(ParseDateWithFormat("03/05/2024", "", months, 0)), "2024-03-05");
}

TEST_F(CalendarTest, PullsOptionExpiriesWithinAYear) {
    // 20 March 2026 is 800 days after the reference and 20 March 2025 is 435, both above 366, so
    // the date stops at 2024.
    EXPECT_EQ(Ymd(PullDateWithinYear(1, D(2024, 1, 10), D(2026, 3, 20))), "2024-03-20");
    // Stepping back from 29 February lands on the 28th, and the day stays 28 in the second step.
    EXPECT_EQ(Ymd(PullDateWithinYear(2, D(2026, 1, 10), D(2028, 2, 29))), "2026-02-28");
    EXPECT_EQ(Ymd(PullDateWithinYear(3, D(2024, 1, 10), D(2026, 3, 20))), "2026-03-20");
    // January dates are exempt, so this one stays although it lies more than 366 days ahead.
    EXPECT_EQ(Ymd(PullDateWithinYear(1, D(2024, 1, 10), D(2026, 1, 20))), "2026-01-20");
    EXPECT_EQ(Ymd(PullDateWithinYear(1, 2, D(2026, 3, 20))), "2026-03-20");
}

TEST_F(CalendarTest, TimeTextsAndDateSorting) {
    EXPECT_NEAR(StrToTimeColon("14:30:15"), EncodeTime(14, 30, 15, 0), 1e-9);
    EXPECT_THROW(StrToTimeColon("later"), Exception);
    EXPECT_EQ(FormatTimeStampMs(D(2024, 1, 1) + EncodeTime(9, 5, 7, 83)), "09:05:07:083");
    // Items compare as dates and not as characters: a plain day number is accepted, and
    // "03/05/2024" equals "3/5/2024".
    StringList list;
    list.Add("03/05/2024");
    list.Add("45291");  // 31 December 2023
    list.Add("3/5/2024");
    EXPECT_EQ(CompareListItemsByDate(list, 0, 1), 1);
    EXPECT_EQ(CompareListItemsByDate(list, 1, 0), -1);
    EXPECT_EQ(CompareListItemsByDate(list, 0, 2), 0);
}

TEST_F(CalendarTest, PaymentScheduleTexts) {
    const TDateTime anchor = D(2024, 11, 15);
    EXPECT_EQ(FormatPaymentSchedule(4, 0, anchor), "11/15x4");
    // Four payments a year lie three months apart, so 15 November steps back over 15 August and 15
    // May to 15 February, the first one not before 1 February.
    EXPECT_EQ(FormatPaymentSchedule(4, D(2024, 2, 1), anchor), "02/15x4");
    EXPECT_EQ(FormatPaymentSchedule(4, D(2024, 6, 1), anchor), "08/15x4");
    // Weekly payments step by 7 days: 24, 17, 10 and 3 January, where another step would pass 2
    // January.
    EXPECT_EQ(FormatPaymentSchedule(52, D(2024, 1, 2), D(2024, 1, 24)), "01/03x52");
    // Seven payments do not divide the year into whole months, and the anchor stays where it is.
    EXPECT_EQ(FormatPaymentSchedule(7, D(2024, 1, 2), anchor), "11/15x7");
    EXPECT_EQ(FormatPaymentSchedule(60, D(2024, 1, 2), anchor), "1/1x365");
    EXPECT_EQ(FormatPaymentSchedule(4, 0, 0), "");

    std::string text = "3/15x4";
    int month = 0, freq = 0, day = 0;
    EXPECT_TRUE(ParsePaymentSchedule(text, "", month, freq, day));
    EXPECT_EQ(text, "03/15x4");
    // Packs the three outputs into one number: 3 * 10000 + 15 * 100 + 4.
    EXPECT_EQ(month * 10000 + day * 100 + freq, 31504);
    // The first payment date is read in the current year, so the anchor stops at the first payment after it.
    text = "12/15x4";
    // From 15 December the anchor moves over 15 September to 15 June. 15 March would lie before 1
    // June.
    EXPECT_TRUE(ParsePaymentSchedule(text, "06/01", month, freq, day));
    EXPECT_EQ(text, "06/15x4");
    for (const char* bad : {"x/15x4", "2/30x4", "0/15x4"}) {
        // The text is set again for each case because a failed call empties it.
        text = bad;
        EXPECT_FALSE(ParsePaymentSchedule(text, "", month, freq, day)) << bad;
        EXPECT_EQ(text, "");
        EXPECT_EQ(month + freq + day, 0);
    }
}

TEST(CalendarMath, SafeExpAndDiscounting) {
    // The cut-offs are not symmetric: 65 is a plain ceiling, but from -35 downwards the result
    // drops at once to exp(-65).
    EXPECT_DOUBLE_EQ(SafeExp(100), std::exp(65.0));
    EXPECT_DOUBLE_EQ(SafeExp(-35), std::exp(-65.0));
    EXPECT_DOUBLE_EQ(SafeExp(-34.5), std::exp(-34.5));
    const TDateTime d2 = D(2024, 1, 1);
    // One year is 365.25 days, so the exponent is 1 and 110 / 1.1 gives 100. With the dates the
    // other way round the exponent is -1 and the amount grows.
    EXPECT_NEAR(DiscountAtAnnualRate(0.1, d2 + 365.25, d2, 110.0), 100.0, 1e-9);
    EXPECT_NEAR(DiscountAtAnnualRate(0.1, d2 - 365.25, d2, 100.0), 110.0, 1e-9);
    EXPECT_EQ(DiscountAtAnnualRate(-0.95, d2 + 365, d2, 100.0), 100.0);
}

}  // namespace
}  // namespace qv
