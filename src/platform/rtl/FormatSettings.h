#pragma once
// Format settings: the stand-in for the user locale. A small table of built-in profiles chosen
// by name; nothing depends on the process locale. The process-wide record starts as en-US and
// is set once at start-up by InitProcessFormatSettings (and may be adjusted there through
// MutableProcessFormatSettings); afterwards it is only read. Routines that need changed
// settings take a copy: FormatSettings is a plain value type.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct FormatSettings {
    std::string LocaleName = "en-US";
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Index 0 is January.
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    // Index 0 is Sunday.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A two-digit year is placed within the hundred years that start this many years before the
    // current year; 0 means the current century.
    int TwoDigitYearCenturyWindow = 50;
    std::string CurrencyString = "$";
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $" (the locale convention codes).
    int CurrencyFormat = 0;
    // 0 "($1)", 1 "-$1", ... 15 (the locale convention codes).
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
};

// The built-in profile of a locale name ("en-US", "en-GB", "de-DE", ...; "_" is read as "-"
// and case is ignored). False for an unknown name (out is left alone).
bool TryGetLocaleFormatSettings(std::string_view locale_name, FormatSettings& out);
// As above; an unknown name raises qv::Exception naming the known profiles.
FormatSettings GetLocaleFormatSettings(std::string_view locale_name);
std::vector<std::string> KnownLocaleNames();

// Sets the process-wide record from a profile (empty name: en-US). Call once at start-up before
// other threads run. An unknown name leaves en-US in place and returns false.
bool InitProcessFormatSettings(std::string_view locale_name);
// The process-wide record. Read freely after start-up.
const FormatSettings& ProcessFormatSettings();
// For start-up code only (for example to replace the short date format).
FormatSettings& MutableProcessFormatSettings();
// The program's own fixed format (the record's defaults), whatever the process's locale: for numbers
// the program writes and reads itself.
const FormatSettings& FixedFormatSettings();

}  // namespace qv
