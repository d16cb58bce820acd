#pragma once
// The exchange calendar with business-day stepping, day-of-year and Julian dates, dates read from
// import files by a per-field format, payment-schedule texts, and discounting over a date span.
// Dates are TDateTime day counts (0 means no date); weekdays run 1 Monday .. 7 Sunday. Everything is
// free of shared state apart from the June 19 switch (set at start-up) and "today" from TheClock().
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"

namespace qv {

class StringList;

// ---- exchange calendar

// The holiday rules are fixed in code; exchange is accepted and not used, the time of day is ignored.
bool IsMarketHoliday(std::string_view exchange, TDateTime date);
// Gregorian Easter Sunday of the year.
TDateTime EasterSunday(int year);
bool IsGoodFriday(TDateTime date);
// The first business day strictly after date, with date's time of day.
TDateTime NextBusinessDay(TDateTime date);
// The latest business day on or before date, without a time of day.
TDateTime PrevBusinessDay(TDateTime date);
// base plus the business days from fromDate up to toDate's last business day, capped at 255. Spans of
// more than 7 days count calendar days.
std::uint8_t BusinessDaysBetween(std::uint8_t base, TDateTime fromDate, TDateTime toDate);

// 19 June (observed on the Friday before a Saturday and the Monday after a Sunday) is a holiday from
// this year on, unless the installation turns it off for programs that still use the older rules.
inline constexpr int kJune19FirstYear = 2022;
bool ObserveJune19Holiday();
void SetObserveJune19Holiday(bool observe);
// Reads "ObserveJune19Holiday" of HKEY_LOCAL_MACHINE "\Software\Quorvel\SrvConfig" (missing: on; 0,
// "False", "No" or "Off": off) into the switch. Called by the settings load at start-up; never raises.
void LoadMarketCalendarSettings();

// ---- day-of-year dates

int DaysInFebruary(int year);
// Month and day of the dayOfYear-th day of year; a day beyond the year gives month 13.
void DayOfYearToMonthDay(int dayOfYear, int year, int& month, int& day);
// "YYYYDDD"; 0 when year and day of the year form no valid date.
TDateTime JulianDateToDate(std::string_view text);
bool IsValidDateValue(TDateTime date);

// ---- date texts

// '/', '-' or '.' when one occurs at position 2 or later (in that order of preference); else a blank.
char DetectDateSeparator(std::string_view text);
// "yyyy<s>mm<s>dd" or "mm<s>dd<s>yyyy" for a numeric date text of at least 7 characters; else empty.
std::string GuessDateFormat(std::string_view text);
// Reads text (at most 40 characters) by format ("MM/DD/YY", "YYMMDD", "DD-MMM-YYYY", "YYYYDDD" ...;
// any case) with monthNames a comma text of twelve names. referenceDate 0 means today; it supplies a
// missing year. 0 when the text does not read or is 3 characters or shorter; a format without "MM"
// or a usable "DDD" gives the reference date.
TDateTime ParseDateWithFormat(std::string_view text, std::string_view format, std::string_view monthNames,
                              TDateTime referenceDate);
// For kinds 1 and 2 (puts and calls) a date outside January steps back 12 months at a time while it
// lies more than 366 days after referenceDate (> 2).
TDateTime PullDateWithinYear(int kind, TDateTime referenceDate, TDateTime date);
// The time of day of text (at most 40 characters) with ":" as time separator; raises qv::Exception
// "'<text>' is not a valid time".
TDateTime StrToTimeColon(std::string_view text);
// "hh:nn:ss:zzz".
std::string FormatTimeStampMs(TDateTime date);
// Sort comparison of two date-text items of a list: -1, 0 or 1.
int CompareListItemsByDate(const StringList& list, int i, int j);

// ---- payment schedules: "MM/DDxF" (month and day of a payment, F payments a year)

std::string FormatPaymentSchedule(std::uint8_t frequency, TDateTime firstDate, TDateTime anchorDate);
// Reads "3/15x4" and rewrites it as "03/15x4", the anchor moved back to the year's first payment on or
// after firstDateText ("MM/DD"). False (outputs 0, text empty) when month or day is missing or invalid.
bool ParsePaymentSchedule(std::string& scheduleText, std::string_view firstDateText, int& month,
                          int& frequency, int& day);

// ---- exponentials and discounting

// exp(x) with x above 65 taken as 65 and x at -35 or below taken as -65.
double SafeExp(double x);
// amount / (1 + rate) ^ ((date1 - date2) / 365.25); the amount unchanged for rate <= -0.9.
double DiscountAtAnnualRate(double rate, TDateTime date1, TDateTime date2, double amount);

}  // namespace qv
