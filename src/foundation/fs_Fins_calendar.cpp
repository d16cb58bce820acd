/*
 * Decides exchange holidays by rule rather than from a table, and steps or counts business days on
 * top of those rules. The one piece of shared state is the June 19 flag, which starts as on and
 * affects the holiday answers from the moment LoadMarketCalendarSettings or the setter stores a
 * new value. The second half reads dates from text by locating fields at the positions a format
 * gives them, with 0 standing for a date that cannot be built. Payment schedule texts go through
 * that parser and are then written back in a uniform form. Discounting at a yearly rate closes the
 * set.
 */
#include "foundation/fs_Fins_calendar.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "foundation/QVUtils_period.h"
#include "foundation/SrvConfigKey.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// Atomic so that it can be changed while other threads ask for holidays; relaxed order is enough
// because no other data is published through it.
std::atomic<bool> g_observe_june19{true};

constexpr std::string_view kJune19Value = "ObserveJune19Holiday";
constexpr std::string_view kEnglishMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

bool IsBusinessDay(TDateTime day) { return DayOfTheWeek(day) <= 5 && !IsMarketHoliday({}, day); }

// Character at a 1-based position; '\0' outside the text.
char At(std::string_view s, int pos) {
    // Returning '\0' outside the text lets callers look one past a field without a length check;
    // '\0' is no digit, so a field at the very end counts as ended.
    return pos >= 1 && pos <= static_cast<int>(s.size()) ? s[static_cast<std::size_t>(pos - 1)] : '\0';
}

// A whole number, blanks around it allowed; false for anything else.
bool ReadNumber(std::string_view s, int& out) {
    const std::string t = Trim(s);
    if (t.empty()) return false;
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!IsDigitChar(t[i])) return false;
        v = v * 10 + (t[i] - '0');
        // Checked after each digit, so v never exceeds about 1e10 in the long long and the result
        // always fits an int. On any false return out keeps its old value.
        if (v > 1000000000) return false;
    }
    out = static_cast<int>(t[0] == '-' ? -v : v);
    return true;
}

int NumberOr(std::string_view s, int fallback) {
    int v = 0;
    return ReadNumber(s, v) ? v : fallback;
}

// A field of one or two digits at pos (1-based). A second character that is the separator or no digit
// makes it a one-digit field, and the positions after it move one to the left.
int ReadShortField(std::string_view s, int pos, char sep, bool& oneDigit) {
    const char second = At(s, pos + 1);
    oneDigit = second == sep || !IsDigitChar(second);
    return NumberOr(Copy(s, pos, oneDigit ? 1 : 2), 0);
}

// Takes up to five characters and cuts them at the separator or a period, so "Mar-2" and "Mar."
// both become "MAR". The position in monthNames gives the month, so that list must start with
// January. An unknown name gives 0, which later fails as a date.
int MonthFromName(std::string_view s, int pos, char sep, std::string_view monthNames) {
    std::string name = UpperCase(Copy(s, pos, 5));
    if (const int p = Pos(std::string_view(&sep, 1), name); p > 0) name.resize(static_cast<std::size_t>(p - 1));
    if (const int p = Pos(".", name); p > 0) name.resize(static_cast<std::size_t>(p - 1));
    StringList names;
    names.SetCommaText(monthNames);
    for (int i = 0; i < names.Count() && i < 12; ++i)
        if (SameText(Trim(names[i]), name)) return i + 1;
    return 0;
}

// Weeks are counted from January 1 whatever its weekday: January 1 to 7 is week 1, January 8 is
// week 2.
int WeekOfYear(TDateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return static_cast<int>(DateOf(date) - EncodeDate(y, 1, 1)) / 7 + 1;
}

}  // namespace

// ---- exchange calendar

bool IsMarketHoliday(std::string_view, TDateTime date) {
    const TDateTime day = DateOf(date);
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    const int wd = DayOfTheWeek(day);
    // Which occurrence of its weekday the day is within the month: the 15th to the 21st give 3, so
    // a Monday among them is the third Monday.
    const int nth = (d - 1) / 7 + 1;
    switch (m) {
        // January 1 on a Sunday is observed on Monday the 2nd. On a Saturday it is not moved to
        // the Friday before, unlike the fixed dates in June, July and December.
        case 1: return d == 1 || (d == 2 && wd == 1) || (wd == 1 && nth == 3);
        case 2: return wd == 1 && nth == 3;
        case 3:
        // Good Friday can fall in March or April, so both months ask the Easter calculation.
        case 4: return IsGoodFriday(day);
        // The last Monday of May is the one from the 25th on, since a week later would be past the
        // 31st.
        case 5: return wd == 1 && nth >= 4 && d >= 25;
        case 6:
            return y >= kJune19FirstYear && ObserveJune19Holiday() &&
                   ((d == 19 && wd <= 5) || (d == 18 && wd == 5) || (d == 20 && wd == 1));
        // A fixed date on Saturday is observed on Friday the 3rd, on Sunday on Monday the 5th.
        // June 19 and December 25 follow the same pattern.
        case 7: return (d == 4 && wd <= 5) || (d == 3 && wd == 5) || (d == 5 && wd == 1);
        case 9: return wd == 1 && nth == 1;
        case 11: return wd == 4 && nth == 4;
        case 12: return (d == 25 && wd <= 5) || (d == 24 && wd == 5) || (d == 26 && wd == 1);
        default: return false;
    }
}

// Integer arithmetic for the Gregorian Easter; the order of the divisions and remainders matters.
// For 2024, h is 4, l is 5, m is 0 and n is 123, so the month is 123 / 31 = 3 and the day 123 % 31
// + 1 = 31: March 31.
TDateTime EasterSunday(int year) {
    const int a = year % 19, b = year / 100, c = year % 100;
    const int d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int n = h + l - 7 * m + 114;
    return EncodeDate(year, n / 31, n % 31 + 1);
}

bool IsGoodFriday(TDateTime date) {
    const TDateTime day = DateOf(date);
    return day == EasterSunday(YearOf(day)) - 2;
}

// Always moves at least one day and keeps the time of day of the argument.
TDateTime NextBusinessDay(TDateTime date) {
    TDateTime r = date + 1;
    while (!IsBusinessDay(DateOf(r))) r += 1;
    return r;
}

// Returns the day itself when it is a business day, and drops the time of day.
TDateTime PrevBusinessDay(TDateTime date) {
    TDateTime r = DateOf(date);
    while (!IsBusinessDay(r)) r -= 1;
    return r;
}

// Adds the days after fromDate up to toDate to base, capped at 255. toDate is first moved back to
// a business day. Up to seven days apart only business days count, so Friday to an ordinary Monday
// adds 1; a longer span adds its calendar days. A zero fromDate, the same day or a reversed range
// returns base.
std::uint8_t BusinessDaysBetween(std::uint8_t base, TDateTime fromDate, TDateTime toDate) {
    const TDateTime from = DateOf(fromDate);
    if (from == DateOf(toDate) || fromDate > toDate || fromDate == 0) return base;
    const TDateTime t = PrevBusinessDay(toDate);
    int n = std::max(0, static_cast<int>(t - from));
    if (n > 0 && t - from <= 7) {
        n = 0;
        for (TDateTime step = t; step > from; step -= 1)
            if (IsBusinessDay(step)) ++n;
    }
    return static_cast<std::uint8_t>(std::min(255, base + n));
}

bool ObserveJune19Holiday() { return g_observe_june19.load(std::memory_order_relaxed); }

void SetObserveJune19Holiday(bool observe) { g_observe_june19.store(observe, std::memory_order_relaxed); }

void LoadMarketCalendarSettings() {
    // Stays on when the key or the value is missing.
    bool observe = true;
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg.OpenKeyReadOnly(kSrvConfigKey) && reg.ValueExists(kJune19Value)) {
            if (reg.GetDataType(kJune19Value) == TRegDataType::rdInteger) {
                observe = reg.ReadInteger(kJune19Value) != 0;
            } else {
                const std::string text = Trim(reg.ReadString(kJune19Value));
                // Only these four words switch the holiday off; any other text leaves it on.
                observe = !(text == "0" || SameText(text, "False") || SameText(text, "No") || SameText(text, "Off"));
            }
        }
    } catch (const std::exception&) {
        // An unreadable store keeps the exchange's current rules.
        observe = true;
    }
    SetObserveJune19Holiday(observe);
}

// ---- day-of-year dates

int DaysInFebruary(int year) { return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28; }

// Takes whole months off the day count: day 60 leaves 29 after January, which is February 29 in
// 2024 but March 1 in 2023. A count beyond the year's end leaves month at 13, so callers must pass
// the result through TryEncodeDate.
void DayOfYearToMonthDay(int dayOfYear, int year, int& month, int& day) {
    month = 1;
    day = dayOfYear;
    while (month <= 12) {
        // 2001 is merely a non-leap year for the fixed month lengths; February is handled by the
        // real year.
        const int len = month == 2 ? DaysInFebruary(year) : DaysInAMonth(2001, month);
        if (day <= len) return;
        day -= len;
        ++month;
    }
}

// Reads four digits of year and three of day in year: "2024060" is February 29, 2024. Parts that
// form no date give 0.
TDateTime JulianDateToDate(std::string_view text) {
    int pos = 1, err = 0;
    const int year = ParseIntAt(Copy(text, 1, 4), pos, err);
    // ParseIntAt moved pos past the year, and the next call reads a new text from its start.
    pos = 1;
    const int dayOfYear = ParseIntAt(Copy(text, 5, 3), pos, err);
    int month = 0, day = 0;
    DayOfYearToMonthDay(dayOfYear, year, month, day);
    TDateTime out = 0;
    return TryEncodeDate(year, month, day, out) ? out : 0;
}

bool IsValidDateValue(TDateTime date) { return date > 0 && date <= kMaxDateTime && YearOf(date) >= 1; }

// ---- date texts

char DetectDateSeparator(std::string_view text) {
    // The order here decides, not which one comes first in the text. The search starts at the
    // second character, so a leading sign is not taken for a separator.
    for (const char c : {'/', '-', '.'})
        if (text.size() > 1 && text.find(c, 1) != std::string_view::npos) return c;
    return ' ';
}

std::string GuessDateFormat(std::string_view text) {
    const std::string t = Trim(text);
    const char sep = DetectDateSeparator(t);
    int scanned = 0, first = 0, second = 0;
    for (const char c : t) {
        // A period ends the scan, so dotted dates get no format even though DetectDateSeparator
        // knows the period.
        if (!IsDigitChar(c) && c != '/' && c != '-') break;
        ++scanned;
        if (c == sep) {
            if (first == 0)
                first = scanned;
            else if (second == 0)
                second = scanned;
        }
    }
    if (scanned < 7) return {};
    const std::string s(1, sep);
    if (first == 5) return "yyyy" + s + "mm" + s + "dd";
    // The middle field needs at least two digits: "3/15/2024" has separators at 2 and 5, and 5 > 4
    // passes.
    if (first > 0 && first < 5 && second > first + 2) return "mm" + s + "dd" + s + "yyyy";
    return {};
}

// Finds each field by its position in the upper-cased format, after adjusting for one-digit fields
// in the text. Texts of three characters or fewer and impossible dates give 0. referenceDate, or
// today when it is 0, fills in a missing year.
TDateTime ParseDateWithFormat(std::string_view text, std::string_view format, std::string_view monthNames,
                              TDateTime referenceDate) {
    std::string s = Utf8Truncate(text, 40);
    if (s.size() <= 3) return 0;
    const std::string f = UpperCase(Utf8Truncate(format, 40));
    if (f.empty()) return QVStrToFmtDateDef(s, "", 0);

    const TDateTime ref = referenceDate == 0 ? Date() : referenceDate;
    const int refYear = YearOf(ref);
    const int posMM = Pos("MM", f);
    int posDD = Pos("DD", f), posYY = Pos("YY", f), posCC = Pos("CC", f);
    char sep = ' ';
    // The separator is taken from the format, from the character next to the day field, not from
    // the text.
    if (posDD > 1)
        sep = At(f, posDD - 1);
    else if (posDD == 1)
        sep = At(f, posDD + 2);
    if (sep == '\0' || IsDigitChar(sep)) sep = ' ';
    const std::string_view sepText(&sep, 1);

    if (posMM > 0) {
        // Short fields are widened so the format's positions fit.
        if (s.size() < f.size() && Pos(sepText, f) > 1) {
            // "3/5/2024" for "MM/DD/YYYY" becomes "03/5/2024" here, and the loop below then widens
            // the lone 5 to give "03/05/2024".
            if (const int p = Pos(sepText, s); p == 1 || p == 2) s.insert(0, "0");
            for (int p = 1; p + 2 <= static_cast<int>(s.size()); ++p) {
                if (s[p - 1] == sep && s[p + 1] == sep) {
                    s.insert(static_cast<std::size_t>(p), "0");
                    break;
                }
            }
        } else if ((posDD == 1 || posMM == 1) && f.size() == s.size() + 1) {
            // Without separators a single missing character is taken as the leading zero: "31524"
            // for "MMDDYY" becomes "031524".
            s.insert(0, "0");
        }

        // A one-digit field moves the fields behind it, never those before it.
        auto shiftAfter = [&](int field) {
            if (posDD > field) --posDD;
            if (posYY > field) --posYY;
            if (posCC > field) --posCC;
        };
        int month = 0;
        if (Pos("MMM", f) == posMM) {
            // A one-digit day before the name puts the first separator two places ahead of the
            // month's position, so the name starts one character earlier.
            const int start = Pos(sepText, s) == posMM - 2 ? posMM - 1 : posMM;
            month = MonthFromName(s, start, sep, monthNames);
        } else {
            bool oneDigit = false;
            month = ReadShortField(s, posMM, sep, oneDigit);
            // Needed when trailing text kept the date from being widened: in "3/15/2024 10:00"
            // with "MM/DD/YYYY" the day moves from 4 to 3 and the year from 7 to 6.
            if (oneDigit) shiftAfter(posMM);
        }
        int day = 1;
        if (posDD > 0) {
            bool oneDigit = false;
            day = ReadShortField(s, posDD, sep, oneDigit);
            if (oneDigit) shiftAfter(posDD);
        }

        int year = 0;
        const int posYYYY = Pos("YYYY", f);
        if (posYY > 0) {
            std::string yearText;
            if (posYYYY > 0 && posYYYY == Pos("YY", f)) {
                yearText = Copy(s, posYY, 4);
                int v = 0;
                // A year that starts one place early is read as "024", which is 24; reading again
                // from the character before gives "2024".
                if (ReadNumber(yearText, v) && v < 1000 && Pos(" ", f) > 0) yearText = Copy(s, posYY - 1, 4);
            } else if (posYYYY == 0) {
                yearText = (posCC > 0 ? Copy(s, posCC, 2) : std::string()) + Copy(s, posYY, 2);
            } else {
                yearText = Copy(s, posYY, 4);
            }
            year = NumberOr(yearText, refYear);
        } else if (const int posY = Pos("Y", f); posY > 0) {
            const int thisYear = CurrentYear();
            // One digit is placed in the current decade, then moved back ten years if that lies
            // ahead: in 2024, "3" is 2023 and "7" is 2017.
            year = thisYear / 10 * 10 + NumberOr(Copy(s, posY, 1), 0);
            if (year > thisYear) year -= 10;
        } else {
            year = refYear;
            // A month later than the reference month belongs to the year before: "12/28" read with
            // a January 2024 reference is in 2023.
            if (MonthOf(ref) < month) --year;
        }
        if (year == 0 && refYear > 1900) year = refYear;
        // Two-digit years pivot at 70: 69 is 2069 and 70 is 1970.
        if (year < 100) year += year < 70 ? 2000 : 1900;

        TDateTime out = 0;
        return TryEncodeDate(year, month, day, out) ? out : 0;
    }

    if (const int posDDD = Pos("DDD", f); posDDD > 0) {
        // The seven characters are the four-digit year and the day of year directly after it.
        if (posYY > 0 && posYY < posDDD) return JulianDateToDate(Copy(s, posYY, 7));
        if (posYY == 0) {
            const int dayOfYear = NumberOr(Copy(s, posDDD, 3), 0);
            if (dayOfYear > 0) {
                int month = 0, day = 0;
                DayOfYearToMonthDay(dayOfYear, refYear, month, day);
                TDateTime out = 0;
                return TryEncodeDate(refYear, month, day, out) ? out : 0;
            }
        }
    }
    // With neither a month nor a usable day of year the reference date comes back, not 0, so
    // callers cannot tell this case from a parsed date.
    return ref;
}

// Steps a date back by whole years until it is at most 366 days after the reference: June 15, 2026
// against March 1, 2024 ends at June 15, 2024. Other kinds and January dates come back unchanged.
TDateTime PullDateWithinYear(int kind, TDateTime referenceDate, TDateTime date) {
    if ((kind != 1 && kind != 2) || date <= 0 || referenceDate <= 2 || MonthOf(date) == 1) return date;
    while (date - referenceDate > 366) date = IncMonth(date, -12);
    return date;
}

TDateTime StrToTimeColon(std::string_view text) {
    // A copy, so the process-wide separator stays as it is for other users.
    FormatSettings fs = ProcessFormatSettings();
    fs.TimeSeparator = ':';
    return StrToTime(Utf8Truncate(text, 40), fs);
}

std::string FormatTimeStampMs(TDateTime date) {
    int h = 0, n = 0, s = 0, z = 0;
    DecodeTime(date, h, n, s, z);
    return fmt::format("{:02}:{:02}:{:02}:{:03}", h, n, s, z);
}

int CompareListItemsByDate(const StringList& list, int i, int j) {
    const TDateTime a = QVStrToFmtDateDef(list[i], "", 0);
    const TDateTime b = QVStrToFmtDateDef(list[j], "", 0);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- payment schedules

std::string FormatPaymentSchedule(std::uint8_t frequency, TDateTime firstDate, TDateTime anchorDate) {
    if (anchorDate <= 0) return {};
    TDateTime anchor = anchorDate;
    switch (frequency) {
        case 1: case 2: case 3: case 4: case 6: case 12: {
            // Months between payments; the case labels all divide 12 evenly and keep 0 out of the
            // division.
            const int step = 12 / frequency;
            // Moves the anchor back to the earliest payment of its year that is not before
            // firstDate. With four payments, an anchor of November 15 and a first date of March 1
            // it goes through August 15 to May 15, since February 15 is too early. Requiring step
            // to be below the month number keeps it from crossing into the previous year.
            for (TDateTime prev = IncMonthsKeepMonthEnd(-step, anchor);
                 firstDate > 0 && step < MonthOf(anchor) && firstDate <= prev; prev = IncMonthsKeepMonthEnd(-step, anchor))
                anchor = prev;
            break;
        }
        case 24: case 52: {
            // Integer division gives 14 days for 24 payments and 7 for 52. The week test in the
            // loop keeps the anchor within its year.
            const int days = 7 * (52 / frequency);
            while (firstDate > 0 && days / 7 < WeekOfYear(anchor) && firstDate <= anchor - days) anchor -= days;
            break;
        }
        default:
            if (frequency >= 53) return "1/1x365";
            break;
    }
    return MonthDayCountText(frequency, anchor);
}

// Reads month, day and count from a text such as "3/15x4"; any single character may stand between
// the numbers. On success scheduleText is rewritten, possibly with an earlier payment date, while
// month and day stay as read. On failure all outputs are cleared.
bool ParsePaymentSchedule(std::string& scheduleText, std::string_view firstDateText, int& month, int& frequency,
                          int& day) {
    const std::string t = scheduleText + std::string(15, ' ');
    std::size_t i = 0;
    auto digits = [&](std::size_t maxCount) {
        int v = 0;
        std::size_t n = 0;
        while (i < t.size() && n < maxCount && IsDigitChar(t[i])) {
            v = v * 10 + (t[i] - '0');
            ++i;
            ++n;
        }
        return v;
    };
    const int m = digits(2);
    ++i;
    const int d = digits(2);
    ++i;
    // Nine digits at most, so the value cannot overflow an int.
    const int freq = digits(9);

    auto fail = [&] {
        month = frequency = day = 0;
        scheduleText.clear();
        return false;
    };
    TDateTime anchor = 0;
    if (m == 0 || d == 0 || !TryEncodeDate(CurrentYear(), m, d, anchor)) return fail();
    TDateTime first = 0;
    if (!Trim(firstDateText).empty()) {
        // The year is written with four digits: read as "yy" it would come out as 20 (2020).
        first = ParseDateWithFormat(Copy(firstDateText, 1, 5) + "/" + std::to_string(CurrentYear()), "MM/dd/yyyy",
                                    kEnglishMonths, 0);
    }
    month = m;
    day = d;
    // Capped because FormatPaymentSchedule takes the count as one byte; a larger number would wrap
    // to a different frequency.
    frequency = std::min(freq, 255);
    scheduleText = FormatPaymentSchedule(static_cast<std::uint8_t>(frequency), first, anchor);
    return true;
}

// ---- exponentials and discounting

double SafeExp(double x) {
    // Holds the result at about 1.7e28 instead of letting it overflow to infinity.
    if (x > 65) x = 65;
    if (x <= -35) x = -65;
    return std::exp(x);
}

// Divides by (1 + rate) raised to the years from date2 to date1, computed through the logarithm.
// At 0.05 over 730.5 days the power is 1.1025, so 110.25 becomes 100. When date1 is the earlier
// one, a positive rate makes the amount grow.
double DiscountAtAnnualRate(double rate, TDateTime date1, TDateTime date2, double amount) {
    // Keeps the logarithm's argument above 0.1; such rates leave the amount undiscounted.
    if (rate <= -0.9) return amount;
    const double power = SafeExp(std::log(1 + rate) * ((date1 - date2) / 365.25));
    return power > 0 ? amount / power : amount;
}

}  // namespace qv
