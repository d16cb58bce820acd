/*
 * Checks period lists, captions and date helpers against fixed expected values. Build cases run as
 * data through one parameterised test, which compares the dates in list order and the positions of
 * dropped items; separate tests cover captions, the inception part, list upkeep and the calendar
 * functions. Tests that build twice on one list rely on MakeRptDates clearing it first. Dates are
 * compared exactly, so a stray time of day fails a case.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "reports/framework/rpt_Procs.h"

namespace qv {
namespace rpt_procs_dates_test {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

struct Prd {
    TDateTime from, to;
};

std::vector<Prd> Periods(const TRptDateList& l) {
    std::vector<Prd> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back({l.Items(i).FromDateVal, l.Items(i).ToDateVal});
    return r;
}

// The number counts from 1, unlike the index of Items. The dates that come back through f and t
// are dropped, as only the text matters to the callers.
std::string Caption(const TRptDateList& l, int n, bool yqm = true) {
    TDateTime f = 0, t = 0;
    return l.GetRptPrdForDateListIdx(n, f, t, yqm, "MM/dd/yyyy");
}

// A fiscalYE of 0 means none. The suppressed values are item positions in the text, counted from
// 0, not positions in the list. The name becomes part of the test name, so it must be unique and
// hold only letters, digits or underscores.
struct BuildCase {
    const char* name;
    TDateTime base, close, firstTrade;
    const char* periodicity;
    TDateTime fiscalYE;
    std::vector<Prd> periods;
    std::vector<std::size_t> suppressed;
};

class MakeRptDatesTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(MakeRptDatesTest, BuildsPeriods) {
    const BuildCase& c = GetParam();
    TRptDateList l;
    l.MakeRptDates(c.base, c.close, c.firstTrade, c.periodicity, c.fiscalYE, "");
    const auto got = Periods(l);
    // Stops the test on a wrong count, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(got.size(), c.periods.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].from, c.periods[i].from) << "period " << i << " from " << DateToStr(got[i].from);
        EXPECT_EQ(got[i].to, c.periods[i].to) << "period " << i << " to " << DateToStr(got[i].to);
    }
    // Comparing the whole set makes an unexpected mark fail as well as a missing one.
    std::bitset<256> want;
    for (auto s : c.suppressed) want.set(s);
    EXPECT_EQ(l.SuppressedSet, want);
}

const TDateTime kBase = D(1999, 12, 31);
// Earlier than each period start that an item produces in these cases, so the rule for periods
// before the first trade date stays out of play.
const TDateTime kOld = D(2000, 6, 1);
const TDateTime kDec23 = D(2023, 12, 31);
// A Wednesday inside its month and quarter, so the week, month, quarter and year to date start on
// four different days: 10 November, 31 October, 30 September and 31 December 2022.
const TDateTime kNov15 = D(2023, 11, 15);

// DuplicatesDropped marks 0 and 1 because the last item, position 2, is worked first and kept.
// SnapsToMonthEnd and WeekStopsSnap share a close of 28 January 2024, which moves to the 31st only
// while the text has no week item. LeapYearFiscalYearEnd gives 28 February 2023 and expects 29
// February 2024, since a month end stays one. EmptyText and UnknownUnitMakesNone both reach the
// fallback period from the base date.
INSTANTIATE_TEST_SUITE_P(
    Periodicity, MakeRptDatesTest,
    ::testing::Values(
        BuildCase{"FourPeriods", kBase, kDec23, kOld, "3Y,2Y,1Y,1Q", 0,
                  {{D(2020, 12, 31), kDec23}, {D(2021, 12, 31), kDec23}, {D(2022, 12, 31), kDec23},
                   {D(2023, 9, 30), kDec23}},
                  {}},
        BuildCase{"SerialYears", kBase, kDec23, kOld, "1Y,1Y,1Y,S", 0,
                  {{D(2020, 12, 31), D(2021, 12, 31)}, {D(2021, 12, 31), D(2022, 12, 31)},
                   {D(2022, 12, 31), kDec23}},
                  {}},
        BuildCase{"DuplicatesDropped", kBase, kDec23, kOld, "1Y,1Y,1Y", 0, {{D(2022, 12, 31), kDec23}}, {0, 1}},
        BuildCase{"RepeatOldestFirst", kBase, kDec23, kOld, "1Yx3", 0,
                  {{D(2020, 12, 31), kDec23}, {D(2021, 12, 31), kDec23}, {D(2022, 12, 31), kDec23}},
                  {}},
        BuildCase{"FiscalYearToDate", kBase, kNov15, kOld, "*Y", D(2020, 6, 30), {{D(2023, 6, 30), kNov15}}, {}},
        BuildCase{"CalendarYearToDate", kBase, kNov15, kOld, "*Y", 0, {{D(2022, 12, 31), kNov15}}, {}},
        BuildCase{"LeapFiscalYearEnd", kBase, kNov15, kOld, "*Y", D(2020, 2, 29), {{D(2023, 2, 28), kNov15}}, {}},
        BuildCase{"LeapYearFiscalYearEnd", kBase, D(2024, 11, 15), kOld, "*Y", D(2023, 2, 28),
                  {{D(2024, 2, 29), D(2024, 11, 15)}}, {}},
        BuildCase{"MonthToDate", kBase, kNov15, kOld, "*M", 0, {{D(2023, 10, 31), kNov15}}, {}},
        BuildCase{"QuarterToDate", kBase, kNov15, kOld, "*Q", 0, {{D(2023, 9, 30), kNov15}}, {}},
        BuildCase{"OneWeek", kBase, kNov15, kOld, "1W", 0, {{D(2023, 11, 12), kNov15}}, {}},
        BuildCase{"WeekToDate", kBase, kNov15, kOld, "*W", 0, {{D(2023, 11, 10), kNov15}}, {}},
        BuildCase{"CalendarQuarterEnd", kBase, kNov15, kOld, "1QE", 0, {{D(2023, 9, 30), kNov15}}, {}},
        BuildCase{"EndOfYearMovesClose", kBase, kNov15, kOld, "1Y,EOY", 0, {{D(2022, 12, 31), kDec23}}, {}},
        BuildCase{"LeadingEndOfYearIgnored", kBase, kNov15, kOld, "EOY,1Y", 0, {{D(2022, 11, 15), kNov15}}, {}},
        BuildCase{"SnapsToMonthEnd", kBase, D(2024, 1, 28), kOld, "1Y", 0, {{D(2023, 1, 31), D(2024, 1, 31)}}, {}},
        BuildCase{"WeekStopsSnap", kBase, D(2024, 1, 28), kOld, "1Y,1W", 0,
                  {{D(2023, 1, 28), D(2024, 1, 28)}, {D(2024, 1, 21), D(2024, 1, 28)}},
                  {}},
        BuildCase{"EmptyText", kBase, D(2024, 1, 28), kOld, "", 0, {{kBase, D(2024, 1, 28)}}, {}},
        BuildCase{"ForwardYear", D(2018, 12, 31), kDec23, kOld, "B1Y", 0, {{D(2018, 12, 31), D(2019, 12, 31)}}, {}},
        BuildCase{"UnknownUnitMakesNone", kBase, kDec23, kOld, "3Z", 0, {{kBase, kDec23}}, {}},
        BuildCase{"BlanksAndCase", kBase, kDec23, kOld, " 1y ,\t1q", 0,
                  {{D(2022, 12, 31), kDec23}, {D(2023, 9, 30), kDec23}},
                  {}}),
    [](const ::testing::TestParamInfo<BuildCase>& p) { return std::string(p.param.name); });

// The year item spans 12 months ending in December and so reads as the bare year, while two and
// three years keep the "Yr" form. The lower-case "3y" comes back as "3Y" because the text is
// normalised before it is split.
TEST(RptDateList, ItemsKeepTheirTextAndCaptionsFromTheYQMRules) {
    TRptDateList l;
    l.MakeRptDates(kBase, kDec23, kOld, "3y,2Y,1Y,1Q", 0, "");
    ASSERT_EQ(l.Count(), 4);
    const char* items[] = {"3Y", "2Y", "1Y", "1Q"};
    const char* yqm[] = {"3 Yr > 12/31/2023", "2 Yr > 12/31/2023", "2023", "Q4/2023"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.Items(i).PrdStr, items[i]);
        EXPECT_EQ(Caption(l, i + 1), yqm[i]);
    }
    EXPECT_EQ(Caption(l, 1, false), "12/31/2020 12/31/2023");
    EXPECT_EQ(l.ToDatePeriodsCt, 0);
    EXPECT_EQ(l.InceptionAdj, -2);
}

// Worked from the right, "1Q" and "1Y" start after 15 March 2022. "2Y" starts on 31 December 2021,
// is kept as the first one before that date and takes caption "A" instead of "B". "3Y" starts
// earlier still and is dropped, which marks position 0.
TEST(RptDateList, FirstPeriodBeforeFirstTradeTakesFirstCaption) {
    TRptDateList l;
    l.MakeRptDates(kBase, kDec23, D(2022, 3, 15), "3Y,2Y,1Y,1Q", 0, "A,B,C,D");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Items(0).PrdStr, "2Y");
    EXPECT_EQ(l.Items(0).CustPrdLbl, "A");
    EXPECT_EQ(l.Items(1).CustPrdLbl, "C");
    EXPECT_EQ(l.Items(2).CustPrdLbl, "D");
    std::bitset<256> want;
    want.set(0);
    EXPECT_EQ(l.SuppressedSet, want);
}

TEST(RptDateList, CaptionTable) {
    struct Case {
        TDateTime close;
        const char* periodicity;
        const char* caption;
    } cases[] = {
        {kDec23, "1M", "Dec 2023"},
        {kDec23, "6M", "6 Mons> 12/31/2023"},
        {D(2024, 5, 31), "5M", " YTD 05/31/2024"},
        {kNov15, "*Y", "YTD 11/15/2023"},
        {kNov15, "*M", "MTD 11/15/2023"},
        {kNov15, "*Q", "QTD 11/15/2023"},
        // Mid-month ends are not business month ends: the plain dates stay.
        {kNov15, "1Y", "11/15/2022 11/15/2023"},
    };
    // The 5 months to 31 May 2024 start on 31 December 2023, so they read as year to date, while
    // the 6 months to 31 December 2023 start on 30 June and keep the month count.
    for (const auto& c : cases) {
        TRptDateList l;
        l.MakeRptDates(kBase, c.close, kOld, c.periodicity, 0, "");
        ASSERT_EQ(l.Count(), 1) << c.periodicity;
        EXPECT_EQ(Caption(l, 1), c.caption) << c.periodicity;
    }
}

// The counter is reset for each item and the first item is worked last, so a to-date item further
// right leaves no trace in it.
TEST(RptDateList, ToDateItemCountedOnlyWhenFirst) {
    TRptDateList l;
    l.MakeRptDates(kBase, kNov15, kOld, "*Y,1Y", 0, "");
    EXPECT_EQ(l.ToDatePeriodsCt, 1);
    l.MakeRptDates(kBase, kNov15, kOld, "1Y,*Y", 0, "");
    EXPECT_EQ(l.ToDatePeriodsCt, 0);
}

TEST(RptDateList, InceptionPart) {
    TRptDateList l;
    l.MakeRptDates(kBase, kDec23, kOld, "5Y,3Y,1Y,I+2D", 0, "");
    EXPECT_EQ(l.InceptionAdj, 2);
    EXPECT_EQ(l.InceptionPrdChar, 'D');
    ASSERT_EQ(l.Count(), 3);
    // The first item of the text is also first in the list: five years back from the close. The
    // lone "I" left at position 3 adds no period.
    EXPECT_EQ(l.Items(0).FromDateVal, D(2018, 12, 31));
    // The inception part does not stop the month-end snap.
    l.MakeRptDates(kBase, D(2023, 12, 28), kOld, "1Y,I+3D", 0, "");
    EXPECT_EQ(l.InceptionAdj, 3);
    EXPECT_EQ(l.InceptionPrdChar, 'D');
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Items(0).ToDateVal, kDec23);
    // Written first, it swallows the comma and joins the next item to the lone "I".
    l.MakeRptDates(kBase, kDec23, kOld, "I2Y,1Y,1Q", 0, "");
    EXPECT_EQ(l.InceptionAdj, 2);
    EXPECT_EQ(l.InceptionPrdChar, 'Y');
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Items(0).PrdStr, "1Q");
}

TEST(RptDateList, OutOfRangeAndEqualDatesGiveEmptyCaptions) {
    TRptDateList l;
    l.MakeRptDates(kBase, kDec23, kOld, "1Y", 0, "");
    for (int n : {0, 2, -1}) {
        // Start at 1 so that the zeros below prove the call cleared them.
        TDateTime f = 1, t = 1;
        EXPECT_EQ(l.GetRptPrdForDateListIdx(n, f, t, true, ""), "") << n;
        EXPECT_EQ(f, 0);
        EXPECT_EQ(t, 0);
    }
    // Starts after the one-year period's 31 December 2022 and so becomes period 2. Equal dates
    // give no caption, yet the dates are still handed back.
    l.AddDateToList(D(2023, 6, 30), D(2023, 6, 30), "X", "");
    TDateTime f = 0, t = 0;
    EXPECT_EQ(l.GetRptPrdForDateListIdx(2, f, t, true, ""), "");
    EXPECT_EQ(f, D(2023, 6, 30));
}

TEST(DateObjList, AddKeepsFromDateOrderAndRefusesDuplicates) {
    TRptDateList l;
    l.AddDateToList(D(2023, 1, 1), D(2023, 2, 1), "LONGERTHAN8", std::string(50, 'c'));
    l.AddDateToList(D(2022, 1, 1), D(2023, 2, 1), "A", "");
    // Has the same from date as the first period added and must land behind it, at index 2.
    l.AddDateToList(D(2023, 1, 1), D(2023, 3, 1), "B", "");
    // Refused although its text differs, since only the two dates decide.
    l.AddDateToList(D(2022, 1, 1), D(2023, 2, 1), "dup", "");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Items(0).PrdStr, "A");
    EXPECT_EQ(l.Items(1).PrdStr, "LONGERTH");
    EXPECT_EQ(l.Items(1).CustPrdLbl.size(), 40u);
    EXPECT_EQ(l.Items(2).PrdStr, "B");
    EXPECT_EQ(l.DateIndexInList(D(2023, 1, 1), D(2023, 3, 1)), 2);
    EXPECT_EQ(l.DateIndexInList(D(2023, 1, 1), D(2023, 4, 1)), -1);
    EXPECT_EQ(l.GetPeriodNumber(D(2023, 1, 1), D(2023, 3, 1)), 2);
    // The same 0 as for index 0, so only DateIndexInList can tell an absent period from the first.
    EXPECT_EQ(l.GetPeriodNumber(D(2023, 1, 1), D(2023, 4, 1)), 0);
    EXPECT_EQ(l.GetNextFromDate(1), D(2023, 1, 1));
    EXPECT_EQ(l.GetNextFromDate(3), 0);
    EXPECT_EQ(l.GetEarliestStartDate(), D(2022, 1, 1));
    // Half a day is added to show that only the day counts. Two periods end on 1 February, and
    // only the first of them, "A", goes.
    l.PurgeDateFromList(D(2023, 2, 1) + 0.5);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Items(0).PrdStr, "LONGERTH");
    l.PurgeDateFromList(D(2030, 1, 1));
    EXPECT_EQ(l.Count(), 2);
    TRptDateList empty;
    EXPECT_EQ(empty.GetEarliestStartDate(), 0);
}

// A base on 31 January keeps month ends through February in leap and other years. The base of 30
// January reaches one only because February clips it, and its end then follows to 31 March. With
// -3 months the earlier date still comes back as the start.
TEST(PeriodStartEndDates, Table) {
    struct Case {
        TDateTime base;
        int period, months;
        TDateTime start, end;
    } cases[] = {
        {D(2024, 1, 31), 2, 1, D(2024, 2, 29), D(2024, 3, 31)},
        {D(2023, 1, 31), 2, 1, D(2023, 2, 28), D(2023, 3, 31)},
        {D(2024, 1, 15), 1, 3, D(2024, 1, 15), D(2024, 4, 15)},
        {D(2024, 1, 30), 2, 1, D(2024, 2, 29), D(2024, 3, 31)},
        {D(2024, 12, 31), 1, -3, D(2024, 9, 30), D(2024, 12, 31)},
    };
    for (const auto& c : cases) {
        TDateTime s = 0, e = 0;
        GetPeriodStartEndDates(c.base, c.period, c.months, s, e);
        EXPECT_EQ(s, c.start) << DateToStr(c.base) << " " << c.period;
        EXPECT_EQ(e, c.end) << DateToStr(c.base) << " " << c.period;
    }
}

// The quarter day added to 28 January does not matter, as the distance is taken from the start of
// the day. 26 February 2024 snaps because the leap year puts the month's end on the 29th, within
// the last four days.
TEST(SnapDateToMonthEnd, Table) {
    struct Case {
        TDateTime date;
        const char* text;
        TDateTime want;
    } cases[] = {
        {D(2024, 1, 28) + 0.25, "1Y", D(2024, 1, 31)},
        {D(2024, 1, 27), "1Y", D(2024, 1, 27)},
        {D(2024, 1, 28), "1Y,1W", D(2024, 1, 28)},
        {D(2024, 1, 28), "5D", D(2024, 1, 28)},
        {D(2024, 2, 26), "1Q", D(2024, 2, 29)},
    };
    for (const auto& c : cases) EXPECT_EQ(SnapDateToMonthEnd(c.date, c.text), c.want) << c.text;
}

}  // namespace rpt_procs_dates_test
}  // namespace qv
