#pragma once
// Numbers and dates to text and back, by format settings (the process-wide record unless one
// is passed). Parsers never raise from their Try and Def forms; the raising forms raise
// qv::Exception with the run-time library's messages ("'x' is not a valid integer value").
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

namespace qv {

// ---- integers
std::string IntToStr(std::int64_t value);
// Upper-case hexadecimal, at least digits wide.
std::string IntToHex(std::uint64_t value, int digits);
// Leading blanks, a sign, decimal digits or "$"/"x"/"0x" hexadecimal (either case); nothing may follow.
bool TryStrToInt(std::string_view text, int& out);
int StrToInt(std::string_view text);
int StrToIntDef(std::string_view text, int def);
bool TryStrToInt64(std::string_view text, std::int64_t& out);
std::int64_t StrToInt64(std::string_view text);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);

// ---- Booleans: "True"/"False" (any case) or a number (0 is false).
bool TryStrToBool(std::string_view text, bool& out);
bool StrToBool(std::string_view text);
bool StrToBoolDef(std::string_view text, bool def);
// "True"/"False" with use_bool_strs, else "-1"/"0".
std::string BoolToStr(bool b, bool use_bool_strs = false);

// ---- floating point
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
using enum TFloatFormat;

// The general text with 15 significant digits ("0.1", "1E20", "-1.5E-5").
std::string FloatToStr(double value, const FormatSettings& fs = ProcessFormatSettings());
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& fs = ProcessFormatSettings());
// Masks: "0" digit, "#" optional digit, "." decimal point, "," thousands, "E+0"/"E-0"
// exponent, sections "pos;neg;zero", quoted literals; other characters are copied.
std::string FormatFloat(std::string_view format, double value, const FormatSettings& fs = ProcessFormatSettings());
std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& fs = ProcessFormatSettings());
// Blanks around the text are allowed; a sign, digits, the decimal separator, an exponent.
// Thousand separators are not.
bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs = ProcessFormatSettings());
double StrToFloat(std::string_view text, const FormatSettings& fs = ProcessFormatSettings());
double StrToFloatDef(std::string_view text, double def, const FormatSettings& fs = ProcessFormatSettings());

// ---- Currency (exact decimal reading; ties beyond four decimals go to even)
std::string CurrToStr(Currency value, const FormatSettings& fs = ProcessFormatSettings());
bool TryStrToCurr(std::string_view text, Currency& out, const FormatSettings& fs = ProcessFormatSettings());
Currency StrToCurr(std::string_view text, const FormatSettings& fs = ProcessFormatSettings());
Currency StrToCurrDef(std::string_view text, Currency def, const FormatSettings& fs = ProcessFormatSettings());

// ---- dates and times
// Letters (case-insensitive): d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm
// mmmm (m and mm mean minutes when the letter before them was an h), yy yyyy, h hh, n nn, s ss,
// z zzz, t (short time), tt (long time), c (short date and, unless midnight, long time),
// am/pm a/p ampm (an h before them then counts 12 hours), "/" and ":" the settings'
// separators, '...' and "..." literals; other characters are copied. An empty format means "c".
std::string FormatDateTime(std::string_view format, TDateTime dt, const FormatSettings& fs = ProcessFormatSettings());
std::string DateToStr(TDateTime dt, const FormatSettings& fs = ProcessFormatSettings());
std::string TimeToStr(TDateTime dt, const FormatSettings& fs = ProcessFormatSettings());
std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs = ProcessFormatSettings());

// Dates: one to three numbers separated by the date separator in the order of the short date
// format (month-day-year unless it starts with d or y); a missing year is the current year; a
// year of one or two digits is placed by TwoDigitYearCenturyWindow.
// Times: hours, optional minutes, seconds and a fraction of a second (after the decimal separator), an
// optional AM/PM (the settings' texts or "AM"/"PM", any case) before or after; the pattern in
// the settings plays no part, so "7:50 PM" reads with "hh:mm AMPM" as with any other.
// Raising forms: "'<text>' is not a valid date", "... valid time", "... valid date and time".
bool TryStrToDate(std::string_view text, TDateTime& out, const FormatSettings& fs = ProcessFormatSettings());
TDateTime StrToDate(std::string_view text, const FormatSettings& fs = ProcessFormatSettings());
TDateTime StrToDateDef(std::string_view text, TDateTime def, const FormatSettings& fs = ProcessFormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& out, const FormatSettings& fs = ProcessFormatSettings());
TDateTime StrToTime(std::string_view text, const FormatSettings& fs = ProcessFormatSettings());
TDateTime StrToTimeDef(std::string_view text, TDateTime def, const FormatSettings& fs = ProcessFormatSettings());
// A date, a time, or a date followed by a time.
bool TryStrToDateTime(std::string_view text, TDateTime& out, const FormatSettings& fs = ProcessFormatSettings());
TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs = ProcessFormatSettings());
// (No StrToDateTimeDef here: the foundation's routine of that name reads serial numbers.)

}  // namespace qv
