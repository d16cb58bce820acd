#include "foundation/QVTacCodes_symbols.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

constexpr std::size_t kSymbolChars = 16;
constexpr std::size_t kCurrencyChars = 3;
constexpr std::size_t kCompactChars = 15;
constexpr std::string_view kSymMonthNames = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

// Byte offset of the first character after the first chars characters of s.
std::size_t SymCharOffset(std::string_view s, std::size_t chars) { return Utf8Truncate(s, chars).size(); }

bool SymIsOneChar(std::string_view s) { return !s.empty() && Utf8Length(s) == 1; }

// The safe name without its blank step: the description and layout forms are split at blanks.
std::string SymSafeTextKeepingBlanks(std::string_view text) {
    return ReplaceChar(ReplaceQuotesWithUnderscore(text), ',', '_');
}

// 1..12 for a short English month name (any case), 0 for anything else.
int SymMonthOfName(std::string_view name) {
    const std::string_view names = kSymMonthNames;
    for (int m = 0; m < 12; ++m)
        if (SameText(name, names.substr(static_cast<std::size_t>(m) * 4, 3))) return m + 1;
    return 0;
}

// Two digits as a number; 0 for anything else.
int SymTwoDigits(std::string_view s) {
    if (s.size() != 2 || !IsDigitChar(s[0]) || !IsDigitChar(s[1])) return 0;
    return (s[0] - '0') * 10 + (s[1] - '0');
}

// Root, blanks, yyMMdd, put/call letter, strike digits in the compact form.
std::string SymCompactForm(std::string_view text) {
    // Blanks have become "_" where the text went through the safe-name step, so either ends the root.
    std::size_t i = text.find_first_of(" _");
    if (i == std::string_view::npos) i = text.size();
    std::string root(text.substr(0, i));
    while (!root.empty() && root.back() == '-') root.pop_back();
    while (i < text.size() && (text[i] == ' ' || text[i] == '_')) ++i;
    auto take = [&](std::size_t n) {
        const std::string_view part = text.substr(i, std::min(n, text.size() - i));
        i += part.size();
        return part;
    };
    std::string out = root + "_";
    out += take(2);
    const int month = SymTwoDigits(take(2));
    const int day = SymTwoDigits(take(2));
    out += Base36Digit(month);
    out += Base36Digit(day);
    out += take(1);
    std::string strike(take(20));
    std::size_t zeros = 0;
    while (strike.size() - zeros > 4 && strike[zeros] == '0') ++zeros;
    out += strike.substr(zeros);
    return Utf8Truncate(out, kCompactChars);
}

// "ROOT@..." forms: the "@", the next "_" and a month name at that place give way to the month digit.
std::string SymMonthNameForm(std::string s, std::size_t at) {
    s.erase(at, 1);
    if (Utf8Length(s) > kCompactChars) {
        const std::size_t underscore = s.find('_', at);
        if (underscore != std::string::npos) {
            s.erase(underscore, 1);
            at = underscore;
        } else {
            at = s.size();
        }
    }
    if (Utf8Length(s) > kCompactChars && s.size() - at > 4) {
        const int month = SymMonthOfName(std::string_view(s).substr(at, 3));
        s.replace(at, 3, 1, Base36Digit(month));
    }
    return Utf8Truncate(s, kCompactChars);
}

// The field of text at byte offset from, up to maxChars characters, cut before the separator.
std::string_view SymFieldAt(std::string_view text, std::size_t from, std::size_t maxChars, char sep) {
    if (from >= text.size()) return {};
    std::string_view f = text.substr(from);
    f = f.substr(0, SymCharOffset(f, maxChars));
    return f.substr(0, f.find(sep));
}

// Without leading (front) and trailing (back) blanks and "-".
std::string SymTrimSeparators(std::string_view s, bool front, bool back) {
    auto isSep = [](char c) { return IsBlankChar(c) || c == '-'; };
    std::size_t b = 0, e = s.size();
    if (front)
        while (b < e && isSep(s[b])) ++b;
    if (back)
        while (e > b && isSep(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

bool IsCashSymbol(std::string_view Symbol, std::string_view SecurityCurrency, std::string_view AccountCurrency) {
    const std::string s = Trim(Utf8Truncate(Symbol, kSymbolChars));
    const std::string secCur = Utf8Truncate(SecurityCurrency, kCurrencyChars);
    const std::string accCur = Utf8Truncate(AccountCurrency, kCurrencyChars);
    const std::size_t len = Utf8Length(s);

    bool cash = false;
    if (s == "(CASH)") {
        cash = true;
    } else if ((len > 3 || accCur.empty()) && !s.empty() && s.find('$') == s.size() - 1) {
        cash = true;
    } else if (!secCur.empty() && s.find(secCur) != std::string::npos) {
        // A one-letter or one-digit currency would match nearly any symbol.
        const bool single = secCur.size() == 1 && (IsDigitChar(secCur[0]) || (secCur[0] >= 'A' && secCur[0] <= 'Z'));
        cash = !single;
    } else if (!accCur.empty() && s.find(accCur) != std::string::npos) {
        cash = true;
    } else {
        // Money-market funds: ABCXX, but not an option part such as AB-XX.
        cash = len == 5 && s.ends_with("XX") && s[s.size() - 3] != '-';
    }

    if (cash) {
        const std::size_t gt = s.find('>');
        if (gt != std::string::npos && SymIsOneChar(std::string_view(s).substr(gt + 1))) cash = false;
        if (SameText(s, "~CLOSED~")) cash = false;
    }
    return cash;
}

bool IsCashPlaceholder(std::string_view text) { return text.empty() || SameText(text, "(CASH)"); }

bool IsMutualFundSymbol(std::string_view text) {
    const std::string s = UpperCase(Trim(text));
    // A fourth character of several bytes ends in a continuation byte, never in "X".
    return Utf8Length(s) == 5 && s.back() == 'X' && s[s.size() - 2] != 'X';
}

int GetOptionSymbolMarker(std::string_view Symbol) {
    if (Symbol.empty() || Utf8Length(Symbol) > 7) return 0;
    switch (Symbol.back()) {
        case '+': return 1;
        case '-': return 2;
        case '^': return 3;
        default: return 0;
    }
}

std::string GetOptionSymbolPart(std::string_view Symbol) {
    std::string s(Symbol);
    if (s.ends_with(".X") && Utf8Length(s) >= 5) {
        s.resize(s.size() - 2);
        const std::size_t chars = Utf8Length(s);
        s.insert(SymCharOffset(s, chars - 2), "-");
    }
    const std::size_t len = Utf8Length(s);
    if (len < 4 || len > 7) return {};
    const std::size_t dash = s.find('-');
    if (dash == std::string::npos || Utf8Length(std::string_view(s).substr(dash + 1)) != 2) return {};
    return s;
}

TOptionsType GetOptionSymbolType(std::string_view Symbol) {
    const std::string s = Trim(Symbol);
    if (const int marker = GetOptionSymbolMarker(s); marker != 0) return static_cast<TOptionsType>(marker);
    const std::string part = GetOptionSymbolPart(s);
    if (part.empty()) return opt_NotOption;
    const char month = part[part.size() - 2];
    if (month >= 'A' && month <= 'L') return opt_CallOption;
    if (month >= 'M' && month <= 'X') return opt_PutOption;
    return opt_NotOption;
}

std::string StrikeDigits(double Strike) {
    Currency c;
    if (!Currency::TryFromDouble(Strike, c)) c = Currency();
    // Through Currency so 12.05 reads as 12.0500 and not as 12.0499999...
    const std::int64_t raw = std::llabs(c.Raw());
    char buf[40];
    std::snprintf(buf, sizeof buf, "%05lld%03lld", static_cast<long long>(raw / Currency::kScale),
                  static_cast<long long>(raw % Currency::kScale / 10));
    return buf;
}

char Base36Digit(int n) {
    constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return n >= 0 && n < 36 ? digits[static_cast<std::size_t>(n)] : '0';
}

std::string OccSymbolFromDescription(std::string_view text) {
    const std::string safe = MakeSafeName(Trim(text));
    if (Utf8Length(safe) <= kCompactChars) return safe;

    const std::string t = SymSafeTextKeepingBlanks(text);
    const std::size_t blank = t.find(' ');
    if (blank == std::string::npos) return safe;
    const std::string root = t.substr(0, blank + 1);
    const int at = static_cast<int>(blank) + 1;  // 1-based position of the blank
    // The strike is read at a fixed place after the date: a date of another width ("Jan 7 2015")
    // would shift it and give a wrong strike, so such a text is not in this form.
    if (Copy(t, at + 12, 1) != " ") return safe;
    const TDateTime date = ParseDateWithFormat(Copy(t, at + 1, 11), "MMM DD YYYY", kSymMonthNames, 0);
    if (date == 0) return safe;

    const std::string rest = Copy(t, at + 13, 20);
    const std::size_t restBlank = rest.find(' ');
    const std::string putCall =
        restBlank == std::string::npos ? std::string() : Copy(rest, static_cast<int>(restBlank) + 2, 1);
    Currency strike;
    if (!TryStrToCurr(rest.substr(0, restBlank), strike, FixedFormatSettings())) return safe;
    return root + FormatDateByPattern("yyMMdd", date) + putCall + StrikeDigits(strike.ToDouble());
}

std::string OccSymbolFromLayout(std::string_view text, std::string_view layout) {
    if (Utf8Length(text) <= kCompactChars) return std::string(text);
    std::string t = SymSafeTextKeepingBlanks(text);
    const char sep = t.find('-') != std::string::npos ? '-' : ' ';
    std::string lay = UpperCase(layout);

    // The root stands where the layout has "SYMB"; taking it out at that place keeps the layout's
    // later positions over the text's.
    const std::size_t symb = lay.find("SYMB");
    const std::size_t rootAt =
        symb == std::string::npos ? 0 : SymCharOffset(t, Utf8Length(std::string_view(lay).substr(0, symb)));
    const std::string root(SymFieldAt(t, rootAt, 50, sep));
    if (rootAt < t.size()) t.erase(rootAt, root.size());
    if (symb != std::string::npos) lay.erase(symb, 4);

    lay = SymTrimSeparators(lay, true, false);
    t = SymTrimSeparators(t, true, false);
    const std::string dateFormat(SymFieldAt(lay, 0, 40, sep));
    const std::string dateText(SymFieldAt(t, 0, 40, sep));
    lay.erase(0, dateFormat.size());
    t.erase(0, dateText.size());
    const TDateTime date = ParseDateWithFormat(dateText, dateFormat, kSymMonthNames, 0);
    if (date == 0) return std::string(text);

    std::string strike;
    if (const std::size_t hash = lay.find('#'); hash != std::string::npos) {
        const std::size_t at = SymCharOffset(t, Utf8Length(std::string_view(lay).substr(0, hash)));
        const std::string_view field = SymFieldAt(t, at, 30, sep);
        strike = Trim(field);
        if (at < t.size()) t.erase(at, field.size());
    }
    return Trim(root) + " " + FormatDateByPattern("yyMMdd", date) + SymTrimSeparators(t, true, true) + strike;
}

std::string NormalizeImportOptionSymbol(std::string_view text, bool isDescription, std::string_view layout) {
    const std::string safe = MakeSafeName(Trim(text));
    if (Utf8Length(safe) <= kCompactChars) return safe;

    if (isDescription) return SymCompactForm(OccSymbolFromDescription(SymSafeTextKeepingBlanks(text)));
    if (!Trim(layout).empty()) return SymCompactForm(OccSymbolFromLayout(SymSafeTextKeepingBlanks(text), layout));
    if (const std::size_t at = safe.find('@'); at != std::string::npos && at >= 2) return SymMonthNameForm(safe, at);
    return SymCompactForm(safe);
}

}  // namespace qv
