// The billing periods that generated fee rows carry in their descriptions.
#include <cstdio>
#include <string>
#include <string_view>

#include "calcs/fsv_FAcalcs.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace feeperiod_detail {

// A character a written date is made of: digits and the separators "/" and "-".
bool IsDateChar(char c) { return IsDigitChar(c) || c == '/' || c == '-'; }

// The run of digits at text[at]; its length.
std::size_t DigitRun(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && IsDigitChar(text[at + n])) ++n;
    return n;
}

int Number(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

// One side of a period: month, separator (the first non-digit), day and, after the separator again,
// a year of two or four digits; without one the year is RowYear. Used: the characters read.
bool ReadMonthDayYear(std::string_view text, int RowYear, TDateTime& Date, std::size_t& Used) {
    const std::size_t monthLen = DigitRun(text, 0);
    if (monthLen < 1 || monthLen > 2 || monthLen >= text.size()) return false;
    const char sep = text[monthLen];
    const std::size_t dayAt = monthLen + 1;
    const std::size_t dayLen = DigitRun(text, dayAt);
    if (dayLen < 1 || dayLen > 2) return false;
    const int month = Number(text.substr(0, monthLen));
    const int day = Number(text.substr(dayAt, dayLen));
    Used = dayAt + dayLen;
    if (Used >= text.size() || text[Used] != sep) return TryEncodeDate(RowYear, month, day, Date);

    const std::size_t yearAt = Used + 1;
    const std::size_t yearLen = DigitRun(text, yearAt);
    Used = yearAt + yearLen;
    if (yearLen == 4) return TryEncodeDate(Number(text.substr(yearAt, 4)), month, day, Date);
    if (yearLen != 2) return false;
    // A two-digit year is placed as every other date text of the system places it.
    FormatSettings mdy;
    mdy.ShortDateFormat = "MM/dd/yy";
    mdy.DateSeparator = '/';
    mdy.TwoDigitYearCenturyWindow = 50;
    const std::string canonical =
        std::to_string(month) + "/" + std::to_string(day) + "/" + std::string(text.substr(yearAt, 2));
    return TryStrToDate(canonical, Date, mdy);
}

}  // namespace feeperiod_detail

std::string FormatFeePeriodDate(TDateTime Date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y);
    return text;
}

bool ReadFeePeriodDates(std::string_view Description, TDateTime RowDate, TDateTime& FromDate, TDateTime& ToDate) {
    using namespace feeperiod_detail;
    const std::size_t tilde = Description.find('~');
    if (tilde == std::string_view::npos) return false;
    // The from-date is the run of digits and separators that ends at the "~".
    std::size_t start = tilde;
    while (start > 0 && IsDateChar(Description[start - 1])) --start;
    const std::string_view fromText = Description.substr(start, tilde - start);
    // The to-date follows, ended by the "=" of the fee figures or by text.
    std::string_view toText = Description.substr(tilde + 1);
    if (const std::size_t eq = toText.find('='); eq != std::string_view::npos) toText = toText.substr(0, eq);

    const int rowYear = YearOf(RowDate);
    TDateTime from = 0, to = 0;
    std::size_t used = 0;
    if (!ReadMonthDayYear(fromText, rowYear, from, used) || used != fromText.size()) return false;
    if (!ReadMonthDayYear(toText, rowYear, to, used)) return false;
    // What follows the to-date is text, not more of a date.
    if (used < toText.size() && IsDateChar(toText[used])) return false;
    // A period across the turn of the year written without years.
    if (from > to) from = IncMonth(from, -12);
    FromDate = from;
    ToDate = to;
    return true;
}

}  // namespace qv
