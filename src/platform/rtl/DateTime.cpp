#include "platform/rtl/DateTime.h"

#include <cmath>
#include <cstdint>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

constexpr std::int64_t kMsPerDayI = 86400000;
// Day number of 30 December 1899 counted from 1 January 1970.
constexpr std::int64_t kEpochOffset = -25569;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool InRange(TDateTime dt) { return std::isfinite(dt) && dt >= kMinDateTime - 1.0 && dt <= kMaxDateTime + 1.0; }

// Splits a value into its date and the milliseconds of its time of day, rounded to the
// millisecond, so 0.99999999999 reads as the next midnight rather than 23:59:59.1000. The time
// is rounded rather than the serial: before day 0 the serial counts the time away from zero, and
// a time just short of midnight there belongs to the following day, not the one before.
struct Split {
    std::int64_t days;
    std::int64_t ms;
};
Split SplitDateTime(TDateTime dt) {
    const double date = std::trunc(dt);
    const std::int64_t ms = std::llround(std::fabs(dt - date) * kMSecsPerDay);  // at most a whole day
    return {static_cast<std::int64_t>(date) + ms / kMsPerDayI, ms % kMsPerDayI};
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInMonth(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return DaysInAMonth(y, m);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                              kEpochOffset);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw Exception("Invalid argument to date encode");
    return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
    out = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw Exception("Invalid argument to time encode");
    return r;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out) {
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
    out = ComposeDateTime(d, t);
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw Exception("Invalid argument to date encode");
    if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, r)) throw Exception("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    if (!InRange(dt)) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(SplitDateTime(dt).days + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    if (!InRange(dt)) {
        hour = min = sec = msec = 0;
        return;
    }
    std::int64_t ms = SplitDateTime(dt).ms;
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    sec = static_cast<int>(ms % 60);
    ms /= 60;
    min = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
    if (!InRange(dt)) return 0;
    // Day 0 (30 December 1899) was a Saturday.
    std::int64_t r = (SplitDateTime(dt).days + 6) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime dt) {
    const int d = DayOfWeek(dt);
    if (d == 0) return 0;
    return d == 1 ? 7 : d - 1;
}

int YearOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return y; }
int MonthOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return m; }
int DayOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return d; }
int HourOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return h; }
int MinuteOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return n; }
int SecondOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return s; }
int MilliSecondOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return z; }

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Before day 0 the fraction counts away from zero, so the time of day is subtracted.
    return date >= 0 ? date + time : date - time;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime IncMonth(TDateTime dt, int months) {
    int y, m, d;
    DecodeDate(DateOf(dt), y, m, d);  // the date itself: a time that rounds to midnight stays with it
    if (y == 0) return dt;
    std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
    auto ny = static_cast<int>(total / 12);
    int nm = static_cast<int>(total % 12) + 1;
    if (total < 0) throw Exception("Invalid argument to date encode");
    if (d > DaysInAMonth(ny, nm)) d = DaysInAMonth(ny, nm);
    TDateTime date;
    if (!TryEncodeDate(ny, nm, d, date)) throw Exception("Invalid argument to date encode");
    return ComposeDateTime(date, TimeOf(dt));
}

TDateTime IncYear(TDateTime dt, int years) { return IncMonth(dt, years * 12); }
TDateTime IncDay(TDateTime dt, int days) {
    if (!std::isfinite(dt)) return dt;
    // Adding to the serial would count the time backwards across day 0; move the date, keep the time.
    return ComposeDateTime(DateOf(dt) + days, TimeOf(dt));
}

TDateTime Now() { return TheClock().Now(); }
TDateTime Date() { return std::trunc(TheClock().Now()); }
TDateTime Time() { return TimeOf(TheClock().Now()); }
int CurrentYear() { return YearOf(TheClock().Now()); }

}  // namespace qv
