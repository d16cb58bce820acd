#pragma once
// TDateTime routines: days since 30 December 1899, the fraction the time of day. For values
// before that day the fraction is still the time of day, taken as its absolute value
// (-1.25 is 29 December 1899, 06:00).
#include "platform/rtl/Clock.h"

namespace qv {

constexpr double kHoursPerDay = 24.0;
constexpr double kMinsPerDay = 1440.0;
constexpr double kSecsPerDay = 86400.0;
constexpr double kMSecsPerDay = 86400000.0;
constexpr double kOneHour = 1.0 / 24.0;
constexpr double kOneMinute = 1.0 / 1440.0;
constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kOneMillisecond = 1.0 / 86400000.0;
// 1 January 0001 and 31 December 9999 23:59:59.999, the range of valid dates.
constexpr TDateTime kMinDateTime = -693593.0;
constexpr TDateTime kMaxDateTime = 2958465.99999999;
// 30 December 9999: the end of an "all dates" read, whose bound, the day after, is still a valid date.
constexpr TDateTime kLastWholeDay = 2958464.0;
// 1 January 1970 00:00.
constexpr TDateTime kUnixDateDelta = 25569.0;

bool IsLeapYear(int year);
// Days in a month of a year (0 for a month outside 1..12).
int DaysInAMonth(int year, int month);
int DaysInMonth(TDateTime dt);

// Year 1..9999, month 1..12, day within the month; hour 0..23, minute and second 0..59,
// millisecond 0..999. The raising forms raise qv::Exception "Invalid argument to date encode"
// or "Invalid argument to time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Values are first rounded to the millisecond. Values outside the valid range give year 0
// (and month 0, day 0) rather than undefined results.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// Sunday = 1 .. Saturday = 7 (the run-time library's DayOfWeek).
int DayOfWeek(TDateTime dt);
// Monday = 1 .. Sunday = 7 (ISO 8601).
int DayOfTheWeek(TDateTime dt);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int HourOf(TDateTime dt);
int MinuteOf(TDateTime dt);
int SecondOf(TDateTime dt);
int MilliSecondOf(TDateTime dt);

// The whole-day part (the date at 00:00) and the time-of-day part.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
// A whole-day date (as DateOf gives) at a time of day (0 <= time < 1), on either side of day 0.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Adds months keeping the time of day; a day past the new month's end becomes its last day
// (31 January + 1 month = 28 or 29 February). A result outside years 1..9999 raises
// "Invalid argument to date encode"; an invalid input value comes back unchanged.
TDateTime IncMonth(TDateTime dt, int months = 1);
TDateTime IncYear(TDateTime dt, int years = 1);
// Moves the date by whole days keeping the time of day, also across 30 December 1899.
TDateTime IncDay(TDateTime dt, int days = 1);

// The local date and time through TheClock(): now, today at 00:00, the time of day.
TDateTime Now();
TDateTime Date();
TDateTime Time();
int CurrentYear();

}  // namespace qv
