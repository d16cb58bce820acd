#pragma once
// Dates and times to texts and back: locale settings, the user's date format, the program's own pattern
// rules, period labels, serial-number and digit texts, and the date-format choices offered to users.
// Dates are TDateTime day counts. Everything is safe on any thread once start-up has set the settings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"

namespace qv {

class StringList;

// ---- settings and formats

// The user locale: the built-in profile named by "Locale" of HKEY_LOCAL_MACHINE "\Software\Quorvel\SrvConfig"
// (en-US when blank or unknown). Read from the settings store on first use.
FormatSettings UserLocaleFormatSettings();
// Reads the locale name again and makes the process-wide settings from it. Start-up calls it once,
// before other threads run.
void LoadUserLocale();

std::string GetShortDateFormat();
std::string GetShortTimeFormatText();
std::string GetLongTimeFormatText();
// The first "-", "." or "/" of format; '\0' when there is none.
char DateSeparatorOf(std::string_view format);
// Every "d", "m" or "y" (any case) replaced by "9".
std::string DateFormatToEditMask(std::string_view format);

// Locale information numbers understood by GetLocaleInfoVar (the numbers callers were written with).
inline constexpr std::uint32_t LOCALE_SDECIMAL = 0x0E;
inline constexpr std::uint32_t LOCALE_STHOUSAND = 0x0F;
inline constexpr std::uint32_t LOCALE_SDATE = 0x1D;
inline constexpr std::uint32_t LOCALE_STIME = 0x1E;
inline constexpr std::uint32_t LOCALE_SSHORTDATE = 0x1F;
inline constexpr std::uint32_t LOCALE_SLONGDATE = 0x20;
inline constexpr std::uint32_t LOCALE_S1159 = 0x28;
inline constexpr std::uint32_t LOCALE_S2359 = 0x29;
inline constexpr std::uint32_t LOCALE_STIMEFORMAT = 0x1003;
// One locale text as a Variant text; an empty locale name means the user locale. Unknown locales or
// numbers give an empty text.
Variant GetLocaleInfoVar(std::string_view localeName, std::uint32_t infoType);

// The user locale's settings; a format whose trimmed text is not blank replaces the short date format,
// the date separator follows the short date format, and a decimal separator of "," or "." is used with
// the given thousand separator (" ", "," or ".", else the other of "," and ".").
FormatSettings InitFormatSettings(std::string_view format = {}, char decimalSeparator = '\0',
                                  char thousandSeparator = '\0');
// The user locale's short date format with single day and month letters widened ("M/d/yyyy" gives
// "MM/dd/yyyy"); mode 2 shortens "yyyy" to "yy", mode 4 widens a lone "yy" to "yyyy". settings is filled
// by InitFormatSettings and gets the result as its short date format.
std::string GetSystemShortDateFormat(FormatSettings& settings, int mode = 0);
// Lower case; without "dd" the first "d" is doubled; without "mm" the first "m" becomes "MM".
std::string NormalizeDateFormat(std::string_view format);
// "System" and the 30 date formats (31 entries); the caller owns the list.
std::unique_ptr<StringList> DateFormatChoices();
// "System" and the 18 short date formats (19 entries).
std::unique_ptr<StringList> ShortDateFormatChoices();

// ---- dates to texts

// The date in the user's format (QVShortDateFmt; the system format for "System", "Velmark_Config" or blank).
std::string FormatUserDate(TDateTime date);
// The program's pattern rules: a pattern without a day shows only the year (and the month number when the
// pattern has "mm": "yyyy-MM" gives "2024-3"); an empty pattern means FormatUserDate.
std::string FormatDateByPattern(std::string_view pattern, TDateTime date);
// "MM/dd/yy" with "/"; with firstFive only "MM/dd".
std::string FormatDateMDY(bool firstFive, TDateTime date);
// Replaces yyyy|yy, mmmm|mmm|mm, dddd|dd and qq (any case) by the date's parts and locale names.
std::string FormatPeriodLabel(std::string_view label, TDateTime date);
// The time by pattern (blank: the short time format), ":" as separator ("-" when the pattern has one).
std::string FormatTimeByPattern(std::string_view pattern, TDateTime time);
// The whole-day serial as an integer text (45657.75 gives "45657").
std::string DateToSerialStr(TDateTime dt);
std::string DateTimeToFloatStr(TDateTime dt);
// FormatUserDate of the integer text (0 when it is none).
std::string SerialTextToUserDate(std::string_view text);
// Year, month and day as digits only: 20240305, 240305, month first 03052024.
Str20x DateToDigitsStr(bool monthFirst, bool fourDigitYear, TDateTime date);
// "03/05x2" for a positive date, "  /  x  " otherwise.
std::string MonthDayCountText(int count, TDateTime date);
std::string TwoDigitMonthText(int number);
std::string QuarterLabel(TDateTime date);
// The time as the long time format shows it, "12:" read as "00:", cut after its first blank, then
// " hr:min:sec".
std::string ElapsedTimeText(TDateTime time);

// ---- texts to dates

// True for an integer text of at most 6 characters (7 with a leading "-") without "." or "/".
bool IsIntegerSerialText(std::string_view text);
// The integer value of text, else the default cut to an integer.
double StrToIntDefAsFloat(std::string_view text, double defaultValue);
// A whole-day serial text, else the text read by format (a two-digit year within 50 years of this year
// unless the format has "yyyy" or "ccyy"), else the default's whole days. Traces every call.
TDateTime QVStrToFmtDateDef(std::string_view text, std::string_view format, TDateTime defaultValue);
// The text as a decimal number, else the default. Raises qv::Exception "'%g' is not a valid date and time"
// for a number outside the date-time range.
TDateTime StrToDateTimeDef(std::string_view text, TDateTime defaultValue);
// The whole days of the text as a decimal number (else of the default); negative values give 0; raises as
// StrToDateTimeDef for values beyond the range.
TDateTime StrToDateDefNonNeg(std::string_view text, TDateTime defaultValue);
// The time read with the pattern as short time format (blank: the process one), ":" as separator ("-"
// when the pattern has one); the default when the text is no time.
TDateTime StrToTimeByPattern(std::string_view text, std::string_view pattern, TDateTime defaultValue);

}  // namespace qv
