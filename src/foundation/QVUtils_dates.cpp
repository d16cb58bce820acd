/*
 * Turns day-number dates and times into text and back, by patterns, locale settings and the user's
 * chosen format. Two sets of settings feed the work: a user locale read from the settings store on
 * first need and cached behind a mutex, and the process-wide settings; LoadUserLocale refreshes
 * both from one read. Texts for display go from FormatUserDate to FormatDateByPattern, which hands
 * an empty pattern back to FormatUserDate. Parsers start from one of the two sets, adapt a private
 * copy to the caller's pattern and fall back to a default when the text does not parse.
 */
#include "foundation/QVUtils_dates.h"

#include <cmath>
#include <mutex>

#include "foundation/QVUtils.h"
#include "foundation/ShortDateFormat.h"
#include "foundation/SrvConfigKey.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// mu guards the other members. systemShortDate is derived from settings, so StoreUserLocale writes
// the two together; changing one alone would leave FormatUserDate on an outdated format.
struct UserLocale {
    std::mutex mu;
    bool loaded = false;
    FormatSettings settings;
    std::string systemShortDate;  // GetSystemShortDateFormat of settings, mode 0: FormatUserDate's hot path
};

UserLocale& TheUserLocale() {
    static UserLocale u;
    return u;
}

// Touches no shared state, so it runs both under the cache lock (EnsureLoaded) and outside it
// (LoadUserLocale).
FormatSettings ReadUserLocale() {
    const std::string name = Trim(ReadRegistryString(kSrvConfigKey, "Locale", HKEY_LOCAL_MACHINE));
    FormatSettings fs;  // en-US
    if (!name.empty() && !TryGetLocaleFormatSettings(name, fs))
        DebugTrace("Locale profile '" + name + "' of SrvConfig is unknown; en-US is used.");
    return fs;
}

bool HasChar(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

bool HasText(std::string_view s, std::string_view sub) { return PosText(sub, s) > 0; }

// Pads one-character results only: 7 gives "07", 12 stays "12" and 100 stays "100".
std::string Pad2(int n) {
    std::string s = IntToStr(n);
    return s.size() == 1 ? "0" + s : s;
}

std::string Year4(int year) {
    std::string s = IntToStr(year);
    while (s.size() < 4) s.insert(0, "0");
    return s;
}

// Replaces the first occurrence of what (exact case) in s.
void ReplaceFirst(std::string& s, std::string_view what, std::string_view with) {
    const auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}

// The whole-day part of a value, without undefined behaviour for values no integer can hold.
double WholeDays(double v) { return std::isfinite(v) ? std::trunc(v) : 0.0; }

[[noreturn]] void RaiseDateRange(double v) {
    throw Exception("'" + FloatToStr(v) + "' is not a valid date and time");
}

// NaN fails both comparisons and so counts as out of range.
bool InDateRange(double v) { return v >= kMinDateTime && v <= kMaxDateTime; }

// Widens runs of a single letter: each lone c becomes `with`.
std::string WidenSingle(std::string_view f, char lower, std::string_view (*with)(char)) {
    // Walks runs of the same character, case included. Only a run of length one of the wanted
    // letter is replaced; longer runs are copied, so "M/d/yyyy" widened for 'd' gives "M/dd/yyyy"
    // and an existing "dd" stays.
    std::string out;
    for (std::size_t i = 0; i < f.size();) {
        const char c = f[i];
        std::size_t j = i;
        while (j < f.size() && f[j] == c) ++j;
        const bool isLetter = c == lower || c == static_cast<char>(lower - 'a' + 'A');
        if (isLetter && j - i == 1)
            out += with(c);
        else
            out.append(f.substr(i, j - i));
        // j is at least i + 1 here, because the character at i matches itself, so the loop always
        // advances.
        i = j;
    }
    return out;
}

// Mode 2 shortens a four-digit year, mode 4 lengthens a two-digit one, and other modes leave the
// year alone. "M/d/yyyy" becomes "MM/dd/yyyy" in mode 0 and "MM/dd/yy" in mode 2.
std::string WidenedShortDate(std::string_view shortDate, int mode) {
    std::string f = WidenSingle(shortDate, 'd', [](char) { return std::string_view("dd"); });
    f = WidenSingle(f, 'm', [](char c) { return c == 'm' ? std::string_view("Mm") : std::string_view("MM"); });
    if (mode == 2) {
        const int at = PosText("yyyy", f);
        // PosText counts from 1 and gives 0 for no match, hence the - 1 for the string index.
        if (at > 0) f.replace(static_cast<std::size_t>(at - 1), 4, "yy");
    } else if (mode == 4 && PosText("yyyy", f) == 0) {
        // Reached only without "yyyy"; otherwise the "yy" inside it would match and grow the year
        // to six letters.
        const int at = PosText("yy", f);
        if (at > 0) f.replace(static_cast<std::size_t>(at - 1), 2, "yyyy");
    }
    return f;
}

// The caller holds u.mu. The short date is derived first because the move on the next line empties
// fs of its texts.
void StoreUserLocale(UserLocale& u, FormatSettings fs) {
    u.systemShortDate = WidenedShortDate(fs.ShortDateFormat, 0);
    u.settings = std::move(fs);
    u.loaded = true;
}

// The caller holds u.mu, which makes the first read happen once: other threads wait for it and
// then find loaded set.
void EnsureLoaded(UserLocale& u) {
    if (!u.loaded) StoreUserLocale(u, ReadUserLocale());
}

std::string SystemShortDateFormatText() {
    UserLocale& u = TheUserLocale();
    std::lock_guard lock(u.mu);
    EnsureLoaded(u);
    return u.systemShortDate;
}

}  // namespace

// ---- settings and formats

FormatSettings UserLocaleFormatSettings() {
    // The returned copy is made before the lock is released, so callers can change it freely
    // without touching the cache.
    UserLocale& u = TheUserLocale();
    std::lock_guard lock(u.mu);
    EnsureLoaded(u);
    return u.settings;
}

// Reads the store before locking, so readers of the cache wait only for the assignment. Unlike
// EnsureLoaded it replaces values that are already loaded.
void LoadUserLocale() {
    FormatSettings fs = ReadUserLocale();
    {
        UserLocale& u = TheUserLocale();
        std::lock_guard lock(u.mu);
        // Passes a copy, since fs is still needed for the process-wide settings below, which u.mu
        // does not cover.
        StoreUserLocale(u, fs);
    }
    MutableProcessFormatSettings() = std::move(fs);
}

// These three read the process-wide settings, not the cached user locale.
std::string GetShortDateFormat() { return ProcessFormatSettings().ShortDateFormat; }
std::string GetShortTimeFormatText() { return ProcessFormatSettings().ShortTimeFormat; }
std::string GetLongTimeFormatText() { return ProcessFormatSettings().LongTimeFormat; }

// The first '-', '.' or '/' decides: "dd.MM.yyyy" gives '.'. A format with none of them gives
// '\0', which callers store as the date separator.
char DateSeparatorOf(std::string_view format) {
    const auto at = format.find_first_of("-./");
    return at == std::string_view::npos ? '\0' : format[at];
}

// Each day, month or year letter becomes one digit place, so "MM/dd/yyyy" gives "99/99/9999" and
// "M/d/yy" gives "9/9/99". Other characters stay.
std::string DateFormatToEditMask(std::string_view format) {
    std::string out(format);
    for (char& c : out)
        if (c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y') c = '9';
    return out;
}

// An empty name means the cached user locale. An unknown locale or info type gives an empty
// string, not a Null value.
Variant GetLocaleInfoVar(std::string_view localeName, std::uint32_t infoType) {
    FormatSettings fs;
    if (localeName.empty())
        fs = UserLocaleFormatSettings();
    else if (!TryGetLocaleFormatSettings(localeName, fs))
        return Variant(std::string());
    // A '\0' separator means none is set and must become empty text, not a string holding a zero
    // character.
    auto ch = [](char c) { return c == '\0' ? std::string() : std::string(1, c); };
    switch (infoType) {
        case LOCALE_SDECIMAL: return Variant(ch(fs.DecimalSeparator));
        case LOCALE_STHOUSAND: return Variant(ch(fs.ThousandSeparator));
        case LOCALE_SDATE: return Variant(ch(fs.DateSeparator));
        case LOCALE_STIME: return Variant(ch(fs.TimeSeparator));
        case LOCALE_SSHORTDATE: return Variant(fs.ShortDateFormat);
        case LOCALE_SLONGDATE: return Variant(fs.LongDateFormat);
        case LOCALE_S1159: return Variant(fs.TimeAMString);
        case LOCALE_S2359: return Variant(fs.TimePMString);
        case LOCALE_STIMEFORMAT: return Variant(fs.LongTimeFormat);
        default: return Variant(std::string());
    }
}

FormatSettings InitFormatSettings(std::string_view format, char decimalSeparator, char thousandSeparator) {
    FormatSettings fs = UserLocaleFormatSettings();
    if (!Trim(format).empty()) fs.ShortDateFormat = std::string(format);
    // Taken from whichever short date format is now in force, so the separator and the pattern
    // agree even when the locale had another one.
    fs.DateSeparator = DateSeparatorOf(fs.ShortDateFormat);
    // Both number separators depend on a valid decimal one; without it the locale's pair stays and
    // thousandSeparator is ignored. A decimal ',' with '\0' for thousands gives '.' for thousands.
    if (decimalSeparator == ',' || decimalSeparator == '.') {
        fs.DecimalSeparator = decimalSeparator;
        if (thousandSeparator == ' ' || thousandSeparator == ',' || thousandSeparator == '.')
            fs.ThousandSeparator = thousandSeparator;
        else
            fs.ThousandSeparator = decimalSeparator == '.' ? ',' : '.';
    }
    return fs;
}

// Overwrites everything the caller had in settings. Widening changes letters only, so the date
// separator set by InitFormatSettings still fits.
std::string GetSystemShortDateFormat(FormatSettings& settings, int mode) {
    settings = InitFormatSettings();
    settings.ShortDateFormat = WidenedShortDate(settings.ShortDateFormat, mode);
    return settings.ShortDateFormat;
}

// Upper-case "MM" appears only where a single m was widened: "M/d/yyyy" gives "MM/dd/yyyy", while
// "MM/dd/yyyy" comes back as "mm/dd/yyyy".
std::string NormalizeDateFormat(std::string_view format) {
    std::string f = LowerCase(format);
    if (f.find("dd") == std::string::npos) {
        const auto at = f.find('d');
        if (at != std::string::npos) f.insert(at, "d");
    }
    if (f.find("mm") == std::string::npos) {
        const auto at = f.find('m');
        if (at != std::string::npos) f.replace(at, 1, "MM");
    }
    return f;
}

namespace {

// "System" comes first, the entry FormatUserDate resolves to the locale's format. Then all forms
// follow with '/', again with '-' and again with '.', so ten forms make 31 entries.
std::unique_ptr<StringList> ChoicesWithSeparators(std::initializer_list<std::string_view> slashForms) {
    auto list = std::make_unique<StringList>();
    list->Add("System");
    for (const char sep : {'/', '-', '.'})
        for (std::string_view f : slashForms) {
            std::string s(f);
            for (char& c : s)
                if (c == '/') c = sep;
            list->Add(std::move(s));
        }
    return list;
}

}  // namespace

std::unique_ptr<StringList> DateFormatChoices() {
    return ChoicesWithSeparators({"MM/dd/yy", "M/dd/yy", "dd/MM/yy", "dd/M/yy", "yy/MM/dd", "yy/M/dd",
                                  "yyyy/MM/dd", "MM/dd/yyyy", "dd/MM/yyyy", "dd/MMM/yyyy"});
}

std::unique_ptr<StringList> ShortDateFormatChoices() {
    return ChoicesWithSeparators({"MM/dd/yy", "dd/MM/yy", "yy/MM/dd", "MM/dd/yyyy", "dd/MM/yyyy", "yyyy/MM/dd"});
}

// ---- dates to texts

std::string FormatUserDate(TDateTime date) {
    std::string fmt = QVShortDateFmt();
    if (SameText(fmt, "System") || SameText(fmt, "Velmark_Config") || Trim(fmt).empty())
        fmt = SystemShortDateFormatText();
    // A blank format must not go on to FormatDateByPattern: an empty one would call back here
    // without end. That function never returns empty text for a non-empty pattern, so the fixed
    // format below serves only a blank system format.
    std::string text = Trim(fmt).empty() ? std::string() : FormatDateByPattern(fmt, date);
    if (text.empty()) {
        FormatSettings fs = ProcessFormatSettings();
        fs.DateSeparator = '/';
        text = FormatDateTime("MM/dd/yyyy", date, fs);
    }
    return text;
}

// Formats normally first, then overrides the result for patterns lacking a day or month and for
// patterns with '_'. Matching is done on the lower-cased pattern.
std::string FormatDateByPattern(std::string_view pattern, TDateTime date) {
    if (pattern.empty()) return FormatUserDate(date);
    const std::string p = LowerCase(pattern);
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    // The separator only shows where p has a "/"; copy the settings only when it differs.
    const FormatSettings& process = ProcessFormatSettings();
    const char sep = DateSeparatorOf(p);
    std::string t;
    if (!HasChar(p, '/') || sep == process.DateSeparator) {
        t = FormatDateTime(p, date, process);
    } else {
        FormatSettings fs = process;
        fs.DateSeparator = sep;
        t = FormatDateTime(p, date, fs);
    }
    const bool hasDay = HasChar(p, 'd');
    const bool hasMonth = HasChar(p, 'm');
    const auto yyAt = p.find("yy");
    // A pattern with a year but no day is cleared here and rebuilt below as month and year, joined
    // by '-' in pattern order with an unpadded month. For March 2024 "mm/yyyy" gives "3-2024" and
    // "yyyy/mm" gives "2024-3".
    if (!hasDay && yyAt != std::string::npos) t.clear();
    // Without a month the text is reduced to the year, so "dd/yyyy" gives "2024".
    if (!hasMonth) t = Year4(year);
    if (t.empty()) {
        t = Year4(year);
        const auto mmAt = p.find("mm");
        if (mmAt != std::string::npos) t = yyAt < mmAt ? t + "-" + IntToStr(month) : IntToStr(month) + "-" + t;
    } else if (HasChar(p, '_')) {
        // Patterns with '_' are filled in by plain substitution: "yyyy_mm_dd" for 5 March 2024
        // gives "2024_03_05". "yyyy" must go before "yy", which would otherwise match its first
        // half.
        t = p;
        ReplaceFirst(t, "yyyy", Year4(year));
        ReplaceFirst(t, "yy", Pad2(year % 100));
        ReplaceFirst(t, "mm", Pad2(month));
        ReplaceFirst(t, "dd", Pad2(day));
    }
    return t;
}

std::string FormatDateMDY(bool firstFive, TDateTime date) {
    FormatSettings fs = ProcessFormatSettings();
    fs.DateSeparator = '/';
    std::string t = FormatDateTime("mm/dd/yy", date, fs);
    // Cuts "03/05/24" to "03/05".
    if (firstFive && t.size() > 5) t.resize(5);
    return t;
}

// Fills placeholders inside free text, so "qq yyyy" gives "Q2 2024" for a date in May 2024. For
// each part the longest form present wins, and the shorter forms are then not looked for.
std::string FormatPeriodLabel(std::string_view label, TDateTime date) {
    const FormatSettings fs = InitFormatSettings();
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    std::string s(label);
    auto replaceAll = [&s](std::string_view what, std::string_view with) {
        s = StringReplace(s, what, with, rfReplaceAll | rfIgnoreCase);
    };
    if (year < 1) return s;  // outside the date range: nothing to put in
    if (HasText(s, "yyyy"))
        replaceAll("yyyy", Year4(year));
    else
        replaceAll("yy", Pad2(year % 100));
    // Months count from 1 and the name arrays from 0; the year check above has already turned away
    // dates without a valid month.
    const std::size_t m = static_cast<std::size_t>(month - 1);
    if (HasText(s, "mmmm"))
        replaceAll("mmmm", fs.LongMonthNames[m]);
    else if (HasText(s, "mmm"))
        replaceAll("mmm", fs.ShortMonthNames[m]);
    else
        replaceAll("mm", Pad2(month));
    if (HasText(s, "dddd"))
        replaceAll("dddd", fs.LongDayNames[static_cast<std::size_t>(DayOfWeek(date) - 1)]);
    else
        replaceAll("dd", Pad2(day));
    replaceAll("qq", QuarterLabel(date));
    return s;
}

std::string FormatTimeByPattern(std::string_view pattern, TDateTime time) {
    FormatSettings fs = ProcessFormatSettings();
    const std::string p = Trim(pattern).empty() ? fs.ShortTimeFormat : std::string(pattern);
    // The pattern, not the locale, picks the separator. Likewise the AM and PM texts are blanked
    // unless the pattern contains them.
    fs.TimeSeparator = HasChar(p, '-') ? '-' : ':';
    fs.TimeAMString = HasText(p, "AM") ? "AM" : "";
    fs.TimePMString = HasText(p, "PM") ? "PM" : "";
    return FormatDateTime(p, time, fs);
}

std::string DateToSerialStr(TDateTime dt) {
    const double d = WholeDays(dt);
    // Casting a double beyond the 64-bit range is undefined, so the bounds lie just inside it.
    // 45356.75 gives "45356"; NaN and infinities became 0 in WholeDays.
    return d >= -9.2e18 && d <= 9.2e18 ? IntToStr(static_cast<std::int64_t>(d)) : "0";
}

std::string DateTimeToFloatStr(TDateTime dt) { return FloatToStr(dt, ProcessFormatSettings()); }

std::string SerialTextToUserDate(std::string_view text) {
    int n = 0;
    if (!TryStrToInt(text, n)) n = 0;
    return FormatUserDate(n);
}

// For 5 March 2024, month first with a four-digit year gives "03052024"; year first with two
// digits gives "240305".
Str20x DateToDigitsStr(bool monthFirst, bool fourDigitYear, TDateTime date) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    const std::string y = fourDigitYear ? Year4(year) : Pad2(year % 100);
    return monthFirst ? Pad2(month) + Pad2(day) + y : y + Pad2(month) + Pad2(day);
}

std::string MonthDayCountText(int count, TDateTime date) {
    // Written as a negated comparison so that NaN also takes the blank form.
    if (!(date > 0.0) || !InDateRange(date)) return "  /  x  ";
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    return Pad2(month) + "/" + Pad2(day) + "x" + IntToStr(count);
}

std::string TwoDigitMonthText(int number) { return Pad2(number); }

std::string QuarterLabel(TDateTime date) {
    const int month = MonthOf(date);
    // May gives (5 - 1) / 3 + 1 = 2. A month below 1 counts as the first quarter.
    return "Q" + IntToStr(month < 1 ? 1 : (month - 1) / 3 + 1);
}

std::string ElapsedTimeText(TDateTime time) {
    std::string s = TimeToStr(time, ProcessFormatSettings());
    if (s.starts_with("12:")) s.replace(0, 3, "00:");
    const auto blank = s.find(' ');
    if (blank != std::string::npos) s.resize(blank + 1);
    return s + " hr:min:sec";
}

// ---- texts to dates

bool IsIntegerSerialText(std::string_view text) {
    // Separates day numbers from date texts: at most six digits with an optional leading '-'.
    // "45356" passes, while "3-5-24" fails on its inner '-' and "20240305" on its length.
    if (HasChar(text, '.') || HasChar(text, '/')) return false;
    const bool negative = !text.empty() && text.front() == '-';
    if (text.size() > (negative ? 7u : 6u)) return false;
    if (text.find('-', 1) != std::string_view::npos) return false;
    int n = 0;
    return TryStrToInt(text, n);
}

double StrToIntDefAsFloat(std::string_view text, double defaultValue) {
    int n = 0;
    if (TryStrToInt(text, n)) return n;
    // The default loses its fraction, and a default that is not finite becomes 0.
    return WholeDays(defaultValue);
}

TDateTime QVStrToFmtDateDef(std::string_view text, std::string_view format, TDateTime defaultValue) {
    DebugTrace("QVStrToFmtDateDef " + std::string(text) + " " + std::string(format));
    int serial = 0;
    // Day numbers are taken before the format is looked at, so "45356" means that day under any
    // format.
    if (IsIntegerSerialText(text) && TryStrToInt(text, serial)) return serial;
    FormatSettings fs = InitFormatSettings();
    if (!format.empty()) {
        fs.ShortDateFormat = std::string(format);
        fs.DateSeparator = DateSeparatorOf(format);
    }
    if (format.find("yyyy") == std::string_view::npos && format.find("ccyy") == std::string_view::npos)
        fs.TwoDigitYearCenturyWindow = 50;
    TDateTime result = 0.0;
    if (!TryStrToDate(text, result, fs)) result = WholeDays(defaultValue);
    DebugTrace("QVStrToFmtDateDef done result=" + FloatToStr(result));
    return result;
}

// Expects the text of a number, not a written date. The default comes back unchecked, whereas a
// parsed number outside the date range raises.
TDateTime StrToDateTimeDef(std::string_view text, TDateTime defaultValue) {
    double v = 0.0;
    if (!TryStrToFloat(text, v, ProcessFormatSettings())) return defaultValue;
    if (!InDateRange(v)) RaiseDateRange(v);
    return v;
}

TDateTime StrToDateDefNonNeg(std::string_view text, TDateTime defaultValue) {
    double v = 0.0;
    if (!TryStrToFloat(text, v, ProcessFormatSettings())) v = WholeDays(defaultValue);
    // Clamping comes before the range check, so negative numbers and negative defaults give 0
    // instead of raising.
    if (v < 0.0) v = 0.0;
    if (!InDateRange(v)) RaiseDateRange(v);
    return std::trunc(v);
}

TDateTime StrToTimeByPattern(std::string_view text, std::string_view pattern, TDateTime defaultValue) {
    FormatSettings fs = ProcessFormatSettings();
    if (!Trim(pattern).empty()) fs.ShortTimeFormat = std::string(pattern);
    // The same separator rule as in FormatTimeByPattern, so a text written with a '-' pattern is
    // read back with '-'.
    fs.TimeSeparator = HasChar(fs.ShortTimeFormat, '-') ? '-' : ':';
    TDateTime t = 0.0;
    return TryStrToTime(text, t, fs) ? t : defaultValue;
}

}  // namespace qv
