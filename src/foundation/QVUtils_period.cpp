/*
 * Date arithmetic for scheduled work: whether a period falls due on a day, month and quarter ends,
 * month counts, and market times moved to the local clock. Dates and times are day counts, so
 * hours appear as fractions of 24 and one day is 1. Market times come from "hh:mm" texts and are
 * shifted by the gap between the market's and the machine's standard UTC offset. Two smaller
 * helpers read on/off texts and stop a service process with retries.
 */
#include "foundation/QVUtils_period.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/host/ServiceControl.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// Day 25568 is 31 December 1969: the download services have always counted their time stamps from
// there, one day ahead of Unix time, and request addresses built on them may rely on that shift.
constexpr std::int64_t kEpochSecondsBaseDay = 25568;

constexpr int kKillAttempts = 5;
constexpr std::chrono::milliseconds kKillRetryPause{2000};

TDateTime LastDayOfMonth(int year, int month) { return EncodeDate(year, month, DaysInAMonth(year, month)); }

// "hh:mm" as a time of day; 0 when the text holds no such time.
TDateTime HoursMinutes(std::string_view text) {
    // "9:30" gives 9.5 / 24. "9:30:00" gives 0, because "30:00" is no integer, and so does
    // "00:00", so callers cannot tell midnight from a bad text.
    const std::string t = Trim(text);
    const auto colon = t.find(':');
    int h = 0, m = 0;
    TDateTime out = 0;
    if (colon == std::string::npos || !TryStrToInt(t.substr(0, colon), h) ||
        !TryStrToInt(t.substr(colon + 1), m) || !TryEncodeTime(h, m, 0, 0, out))
        return 0;
    return out;
}

}  // namespace

bool IsPeriodDueOnDate(bool enabled, TDLPeriodType period, TDateTime date) {
    if (!enabled) return false;
    // Monday is 1 and Sunday 7.
    const int wd = DayOfTheWeek(date);
    const bool weekday = wd <= 5;
    const bool monthEnd = IsMonthEnd(date);
    // Three days after a Friday is Monday. On Friday 29 March 2024 that is 1 April, so the monthly
    // run falls due although the month ends on Sunday.
    const bool fridayBeforeMonthEnd = wd == 5 && MonthOf(date + 3) != MonthOf(date);
    const bool monthly = (weekday && monthEnd) || fridayBeforeMonthEnd;
    const int month = MonthOf(date);
    switch (period) {
        case TDLPeriodType::dlpWeekly: return wd == 5;
        case TDLPeriodType::dlpMonthly: return monthly;
        case TDLPeriodType::dlpQuarterly: return monthly && month % 3 == 0;
        case TDLPeriodType::dlpWeeklyAndMonthEnd: return weekday && (wd == 5 || monthEnd);
        case TDLPeriodType::dlpWeeklyBegin: return wd == 1;
        case TDLPeriodType::dlpEveryDay: return true;
        default: return weekday;  // none, daily, annual and any later value
    }
}

bool IsMonthEnd(TDateTime date) { return DayOf(date) == DaysInMonth(date); }

bool IsQuarterEnd(TDateTime date) { return IsMonthEnd(date) && MonthOf(date) % 3 == 0; }

// May gives (5 - 1) / 3 + 1 = 2.
int QuarterOfDate(TDateTime date) { return (MonthOf(date) - 1) / 3 + 1; }

bool IsOnOrAfterLastBusinessDay(TDateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return DateOf(date) >= PrevBusinessDay(LastDayOfMonth(y, m));
}

TDateTime NextDay(TDateTime date) { return date + 1; }

TDateTime PrevDay(TDateTime date) { return date - 1; }

// IncMonth keeps the day number where it can: 29 February 2024 plus one month is 29 March, and the
// loop then steps on to the 31st.
TDateTime IncMonthsKeepMonthEnd(int months, TDateTime date) {
    TDateTime r = IncMonth(date, months);
    if (IsMonthEnd(date))
        while (!IsMonthEnd(r)) r += 1;
    return r;
}

TDateTime DecMonthsKeepMonthEnd(int months, TDateTime date) { return IncMonthsKeepMonthEnd(-months, date); }

std::int32_t MonthsBetweenDates(TDateTime earlier, TDateTime later) {
    int ey = 0, em = 0, ed = 0, ly = 0, lm = 0, ld = 0;
    DecodeDate(earlier, ey, em, ed);
    DecodeDate(later, ly, lm, ld);
    std::int32_t n = 12 * (ly - ey) + (lm - em);
    // An incomplete last month is taken off: 15 January to 14 March is 1. It still counts when
    // both days are past the 28th, as for 31 January to 29 February, or when both dates are at the
    // end of their months' business days.
    if (ld < ed && !(ed > 28 && ld > 28) && !(IsOnOrAfterLastBusinessDay(earlier) && IsOnOrAfterLastBusinessDay(later)))
        --n;
    return n;
}

double SignedMonthSpan(TDateTime startDate, TDateTime endDate) {
    // 30.4375 is 365.25 / 12, the average month in days.
    const double months = std::fabs(endDate - startDate) / 30.4375;
    return endDate >= startDate ? months : -months;
}

TDateTime PrevQuarterEnd(TDateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    // The date's own quarter ends on or after its day, so the answer is the end of the quarter before.
    const int endMonth = (m - 1) / 3 * 3;
    return endMonth == 0 ? LastDayOfMonth(y - 1, 12) : LastDayOfMonth(y, endMonth);
}

// Dividing by the absolute whole leaves the sign to the part: -5 of -20 is -25. A whole near zero
// gives 0.
double PercentOf(double part, double whole) {
    return std::fabs(whole) <= 0.000001 ? 0.0 : part / std::fabs(whole) * 100.0;
}

std::int32_t LocalUTCOffsetHours() {
    // Standard time is the smaller offset of the year, whichever hemisphere the zone lies in.
    const int year = CurrentYear();
    const Clock& clock = TheClock();
    const int secs = std::min(clock.UtcOffsetSeconds(EncodeDateTime(year, 1, 15, 12, 0, 0, 0)),
                              clock.UtcOffsetSeconds(EncodeDateTime(year, 7, 15, 12, 0, 0, 0)));
    return static_cast<std::int32_t>(RoundVariantTo(secs / 3600.0, 0));
}

double MarketTimeZoneDiff() { return (MarketUTCOffsetHours - LocalUTCOffsetHours()) / 24.0; }

TDateTime MarketCloseTime() { return HoursMinutes(kMarketCloseTimeText) + 30 * kOneMinute; }

// Subtracting the difference turns market time into local time. The result is not wrapped, so it
// can fall below 0 or reach past 1 when the zones are far apart.
TDateTime PriceCutOffLocalTime() { return MarketCloseTime() + 30 * kOneMinute - MarketTimeZoneDiff(); }

double PriceRefreshInterval(std::string_view marketTimeText, double marketOffsetHours) {
    // The added 0.25 is six hours after the given market time.
    const double cutOff = HoursMinutes(marketTimeText) - (marketOffsetHours - LocalUTCOffsetHours()) / 24.0 + 0.25;
    return TimeOf(Now()) > cutOff ? 1.0 / 6.0 : 0.25;
}

std::int64_t DateToEpochSeconds(TDateTime date) {
    // The time of day is dropped. 1 January 1970 is day 25569 and gives 86400.
    return (static_cast<std::int64_t>(std::trunc(date)) - kEpochSecondsBaseDay) * 86400;
}

bool ParseOnOffFlag(bool defaultValue, std::string_view text) {
    const std::string t = UpperCase(text);
    bool result = defaultValue;
    if (t.starts_with("ON") || t.find("<ON>") != std::string::npos) result = true;
    // Tested last, so OFF wins when both words match: "ON <OFF>" is false.
    if (t.starts_with("OFF") || t.find("<OFF>") != std::string::npos) result = false;
    return result;
}

// The flag is its own default, so a text with neither word leaves it unchanged.
void ApplyOnOffFlag(bool& flag, std::string_view text) { flag = ParseOnOffFlag(flag, text); }

std::int32_t KillServiceProcess(const std::string& serviceName, int /*showCommand*/) {
    for (int attempt = 0; attempt < kKillAttempts; ++attempt) {
        if (TheServiceControl().KillProcess(serviceName)) return kKillLaunched;
        // The pause also follows the last failed attempt, so a complete failure blocks the caller
        // for five pauses, ten seconds.
        TheClock().Sleep(kKillRetryPause);
    }
    return kKillFailed;
}

}  // namespace qv
