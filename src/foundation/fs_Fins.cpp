/*
 * Turns loosely written text into numbers and back, cuts, matches and tidies strings, and adds a
 * walking cursor to an object list. The number readers first strip or split the text and then
 * convert it, with infinities and NaN refused; which separators apply depends on the function: the
 * caller's, the fixed ones, the process's or those detected in a hint. The general and currency
 * formatters share one piece of global state, the server settings pointer, which has to be set
 * before they run if its separators are to count. Positions passed in and out of the parsers are
 * 1-based, as in Pos, while indexes inside the code are 0-based.
 */
#include "foundation/fs_Fins.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/QVUtils_text.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// Both limits count UTF-8 characters, not bytes, so a text cut to 40 may take up more than 40
// bytes.
constexpr std::size_t kShortLen = 255;
constexpr std::size_t kShortLen40 = 40;

// Line breaks are not white here: RemoveWhiteSpace keeps them and FirstWord runs across them. A
// zero byte does count.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\0'; }
char UpAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first maxChars characters of a UTF-8 text, never splitting a character.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxChars) {
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The cut
    // falls where character maxChars + 1 begins: "aéb" with 2 gives "aé", three bytes.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == maxChars) return s.substr(0, i);
    }
    return s;
}

// Characters as Utf8Prefix counts them.
std::size_t Utf8PrefixChars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// For an infinity or NaN the result is false although v has been written, so v may be used only
// after true.
bool TryFiniteFloat(std::string_view s, double& v, const FormatSettings& fs) {
    return TryStrToFloat(s, v, fs) && std::isfinite(v);
}

std::string RemoveChar(std::string_view s, char c) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s)
        if (ch != c) out += ch;
    return out;
}

// Holds an address, not a copy: the settings object must outlive all formatting done while it is
// set. Null means that the process settings apply alone.
std::atomic<const FormatSettings*> gServerFormatSettings{nullptr};

// Only the two separators come from the server settings; everything else stays as the process has
// it.
FormatSettings ServerFormatSettings() {
    FormatSettings fs = ProcessFormatSettings();
    if (const FormatSettings* srv = gServerFormatSettings.load()) {
        fs.DecimalSeparator = srv->DecimalSeparator;
        fs.ThousandSeparator = srv->ThousandSeparator;
    }
    return fs;
}

}  // namespace

// ---- TQVObjectList

TQVObjectList::TQVObjectList() : TObjectList(false) {}

// The cached index is checked against the range and the item itself, so one left stale by a
// deletion merely leads to the full search. With an item listed twice, the cache also keeps the
// walk at the occurrence reached.
int TQVObjectList::IndexOfItem(const TObject* item) const {
    // Navigation walks the list in order, so the last returned index is nearly always the one asked for.
    if (CurIdx >= 0 && CurIdx < Count() && Items(CurIdx) == item) return CurIdx;
    return IndexOf(item);
}

// Null both for the last item and for one not in the list; the cursor moves only on success.
TObject* TQVObjectList::GetNextRecord(const TObject* item) {
    const int i = IndexOfItem(item);
    if (i < 0 || i + 1 >= Count()) return nullptr;
    CurIdx = i + 1;
    return Items(CurIdx);
}

// Index 0 has no predecessor and -1 means not found; both give null and leave the cursor alone.
TObject* TQVObjectList::GetPrevRecord(const TObject* item) {
    const int i = IndexOfItem(item);
    if (i <= 0) return nullptr;
    CurIdx = i - 1;
    return Items(CurIdx);
}

// After the deletion the follower has moved up to index i, so it is read from there; deleting the
// last item sets item to null. An item not in the list stays untouched.
void TQVObjectList::DeleteRecordRtnNext(TObject*& item) {
    const int i = IndexOfItem(item);
    if (i < 0) return;
    Delete(i);
    item = i < Count() ? Items(i) : nullptr;
}

// ---- numbers from text

bool DetectNumberSeparators(FormatSettings& fs, std::string_view text) {
    // Scans from the right, so the last separator in the text is taken as the decimal one and the
    // nearest different one before it as the thousand one. "1.234,5" gives "," and "."; with a
    // single kind, as in "12,5", that kind is the decimal separator.
    char dec = 0;
    char thou = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c != ',' && c != '.') continue;
        if (dec == 0) {
            dec = c;
        } else if (c != dec) {
            thou = c;
            break;
        }
    }
    const bool unchanged = dec == fs.DecimalSeparator && thou == fs.ThousandSeparator;
    if (dec != 0) fs.DecimalSeparator = dec;
    if (thou != 0) fs.ThousandSeparator = thou;
    // "12,5" under "." and ",": the old thousand separator must not stay equal to the new decimal one.
    if (dec != 0 && thou == 0 && fs.ThousandSeparator == dec) fs.ThousandSeparator = dec == ',' ? '.' : ',';
    return !unchanged;
}

// Picks the first number-like run out of the text and keeps only digits, brackets, "-", "E" and
// the decimal separator. With "." as decimal, "$1,234.50 USD" loses the "$", is cut before the "U"
// and ends as "1234.50".
std::string ExtractNumberText(std::string_view text, const FormatSettings& fs, std::string_view separatorHint) {
    char dec = fs.DecimalSeparator;
    char thou = fs.ThousandSeparator;
    if (!separatorHint.empty()) {
        // Detection works on a copy, so a hint affects this call alone.
        FormatSettings copy = fs;
        DetectNumberSeparators(copy, separatorHint);
        dec = copy.DecimalSeparator;
        thou = copy.ThousandSeparator;
    }
    auto kept = [dec](char c) {
        return IsDigitChar(c) || c == '(' || c == ')' || c == '-' || c == 'E' || c == 'e' || c == dec;
    };

    std::string s = Trim(text);
    // The sign is lifted off before the search for the first number character, because the search
    // would stop at it and a currency mark behind it would end the run. "-$5" thus becomes "-5".
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    std::size_t first = 0;
    while (first < s.size() && !kept(s[first])) ++first;
    s.erase(0, first);
    if (negative) s.insert(s.begin(), '-');

    // Blanks, commas and points pass here even when they only group digits; the filter below
    // removes those that are not the decimal separator.
    std::size_t end = 0;
    while (end < s.size() && (kept(s[end]) || s[end] == ' ' || s[end] == ',' || s[end] == '.' || s[end] == thou)) ++end;
    s.resize(end);

    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (kept(c)) out += c;
    out = Trim(out);
    // "12.5 EUR" and "3 each" leave a letter that starts no exponent; it would make the number unreadable.
    while (!out.empty() && (out.back() == 'E' || out.back() == 'e')) out.pop_back();
    return out;
}

namespace {

// The number text of ExtractNumberText without its brackets; bracketed tells whether there were any.
std::string CleanNumberText(std::string_view text, const FormatSettings& fs, bool& bracketed) {
    const std::string s = ExtractNumberText(text, fs);
    // Brackets are noted before they are dropped, since the callers read them as a minus sign.
    bracketed = s.find('(') != std::string::npos;
    std::string out;
    for (char c : s)
        if (c != '(' && c != ')') out += c;
    return out;
}

}  // namespace

// Read with the settings the caller passed: the number text keeps only their decimal separator.
double StrToFloatClean(std::string_view text, const FormatSettings& fs) {
    // "(12.5)" gives -12.5, and "(-3)" stays -3 because the sign is put on the absolute value.
    // Unreadable text gives 0, which the caller cannot tell from a real zero.
    bool bracketed = false;
    const std::string s = CleanNumberText(text, fs, bracketed);
    double v = 0;
    if (!TryFiniteFloat(s, v, fs)) return 0;
    return bracketed ? -std::fabs(v) : v;
}

Currency StrToCurrClean(std::string_view text, const FormatSettings& fs) {
    bool bracketed = false;
    const std::string s = CleanNumberText(text, fs, bracketed);
    Currency c;
    if (!TryStrToCurr(s, c, fs)) return Currency();
    // Only a positive amount is negated, so a bracketed amount that already has a minus keeps it.
    return bracketed && c.Raw() > 0 ? -c : c;
}

double StrToFloatWithSuffix(std::string_view text) {
    double v = 0;
    return TryStrToFloatWithSuffix(text, v) ? v : 0;
}

// A last letter K, M, B or T in either case scales the number: "1.5m" gives 1500000. On failure
// value is 0.
bool TryStrToFloatWithSuffix(std::string_view text, double& value) {
    value = 0;
    std::string s = Trim(text);
    if (s.empty()) return false;
    double factor = 1;
    switch (UpAscii(s.back())) {
        case 'K': factor = 1e3; break;
        case 'M': factor = 1e6; break;
        case 'B': factor = 1e9; break;
        case 'T': factor = 1e12; break;
        default: break;
    }
    // A factor other than 1 means that the last character was a suffix and must go before the
    // conversion.
    if (factor != 1) s.pop_back();
    double v = 0;
    // The product is checked as well as the number: "1e300T" reads as finite but would overflow to
    // infinity when scaled.
    if (!TryFiniteFloat(s, v, ProcessFormatSettings()) || !std::isfinite(v * factor)) return false;
    value = v * factor;
    return true;
}

// Reads "10 1/2" as 10.5 and "3/4" as 0.75. Text with a point or without a slash goes to
// StrToFloatClean instead; a part that cannot be read makes the whole result 0.
double StrToFloatWithFraction(std::string_view text) {
    const std::string s = Trim(text);
    const std::size_t slash = s.find('/');
    if (s.find('.') != std::string::npos || slash == std::string::npos) return StrToFloatClean(s, FixedFormatSettings());
    // Searched backwards from the slash, so the blank found is the one just before the numerator
    // and all text ahead of it is the whole part.
    const std::size_t blank = s.rfind(' ', slash);
    const std::string wholeText = blank == std::string::npos ? std::string() : Trim(s.substr(0, blank));
    const std::string fraction = blank == std::string::npos ? s : s.substr(blank + 1);
    const std::size_t fslash = fraction.find('/');
    double whole = 0, num = 0, den = 0;
    if (!wholeText.empty() && !TryFiniteFloat(wholeText, whole, FixedFormatSettings())) return 0;
    if (!TryFiniteFloat(Trim(fraction.substr(0, fslash)), num, FixedFormatSettings()) ||
        !TryFiniteFloat(Trim(fraction.substr(fslash + 1)), den, FixedFormatSettings()))
        return 0;
    // A zero denominator drops the fraction instead of dividing: "7 1/0" gives 7.
    if (den == 0) return whole;
    // "-1 1/2" is minus one and a half: the fraction takes the sign of the whole part.
    const double part = num / den;
    // The sign is read from the text because a whole part of "-0" is not below zero as a number;
    // "-0 1/2" gives -0.5.
    return !wholeText.empty() && wholeText[0] == '-' ? whole - part : whole + part;
}

namespace {

// Thousand separators are dropped before the plain conversion, so "1,234.5" reads as the number it shows.
bool TryStrToFloatGrouped(std::string_view text, double& v, const FormatSettings& fs) {
    // With both separators equal, removing the thousand one would take the decimal one too, so the
    // text is then left as it is.
    const std::string s = fs.ThousandSeparator != fs.DecimalSeparator && fs.ThousandSeparator != 0
                              ? RemoveChar(text, fs.ThousandSeparator)
                              : std::string(text);
    return TryFiniteFloat(s, v, fs);
}

}  // namespace

// The separators come from the hint, not from the text: with hint "9.999,99" the text "1.234,5"
// gives 1234.5. Both are cut to 40 characters first, and def is returned when the rest is not a
// number.
void StrToFloatSep(std::string_view text, std::string_view separatorHint, double& result, double def) {
    FormatSettings fs = FixedFormatSettings();
    DetectNumberSeparators(fs, Utf8Prefix(separatorHint, kShortLen40));
    double v = 0;
    result = TryStrToFloatGrouped(Utf8Prefix(text, kShortLen40), v, fs) ? v : def;
}

double StrToFloatDecSep(std::string_view text, char decimalSeparator, double def) {
    FormatSettings fs = FixedFormatSettings();
    fs.DecimalSeparator = decimalSeparator;
    // The other of the two signs becomes the thousand separator, so it can never equal a decimal
    // "," or ".".
    fs.ThousandSeparator = decimalSeparator == ',' ? '.' : ',';
    double v = 0;
    // White space goes first, so digits grouped by blanks are joined: "1 234,5" with "," gives
    // 1234.5.
    return TryStrToFloatGrouped(RemoveWhiteSpace(text), v, fs) ? v : def;
}

double StrToFloatDefUnquoted(std::string_view text, double def) {
    double v = 0;
    return TryFiniteFloat(UnquoteText(text), v, ProcessFormatSettings()) ? v : def;
}

// Made for reading a row of numbers by repeated calls. From position 1, "12,5" gives 12 and moves
// position to 4, behind the comma; the next call gives 5 and moves it to 5, one past the end.
// Another call then finds nothing and leaves error at -1. Position moves on even when the
// characters read form no number; below 1 it is left alone.
double ParseNumberAt(std::string_view text, int& position, int& error) {
    error = -1;
    if (position < 1) return 0;
    const int n = static_cast<int>(text.size());
    int p = position;
    while (p <= n && text[p - 1] == ' ') ++p;
    std::string num;
    while (p <= n) {
        const char c = text[p - 1];
        ++p;
        // "-" counts only as the first character; later on it ends the number like any other sign.
        if (IsDigitChar(c) || c == '+' || c == '.' || (c == '-' && num.empty())) {
            num += c;
        } else {
            break;  // the character that ends the number is passed over
        }
    }
    position = p;
    double v = 0;
    // A lone sign or point is no number; neither is a run such as "1.2.3" (error stays -1 for it).
    if (!num.empty() && (IsDigitChar(num[0]) || num.size() > 1) && TryFiniteFloat(num, v, FixedFormatSettings())) {
        error = 0;
        return v;
    }
    return 0;
}

int ParseIntAt(std::string_view text, int& position, int& error) {
    // "," is not a number character, so ParseNumberAt already stops at it.
    const double v = std::trunc(ParseNumberAt(text, position, error));
    // Checked before the cast, because converting a double outside the target's range is undefined
    // behaviour. Such a value gives 0.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<int>(v);
}

// Reads the number right after the keyword: "LAG" in "X LAG 3" is found at 3, so reading starts at
// 6 and gives 3. An empty keyword reads from the start of the text; a keyword not found sets error
// to -1.
double ParseNumberAfterKeyword(std::string_view keyword, std::string_view text, int& error) {
    int pos = 1;
    if (!keyword.empty()) {
        const int at = PosText(keyword, text);
        if (at == 0) {
            error = -1;
            return 0;
        }
        pos = at + static_cast<int>(keyword.size());
    }
    return ParseNumberAt(text, pos, error);
}

// Splits a weight from a name in either order: "30% ABC" and "ABC 30%" both give 30 and "ABC".
// When the text holds no such weight, value is 0 and rest is the trimmed text.
void ParsePercentText(std::string_view text, double& value, std::string& rest) {
    const std::string t = Trim(text);
    value = 0;
    rest = t;
    const std::size_t pct = t.find('%');
    // No "%", a leading one, or a trailing one in a single word ("5%", a fixed rate): the text stays whole.
    if (pct == std::string::npos || pct == 0) return;
    if (pct + 1 == t.size() && t.find(' ') == std::string::npos) return;
    // Walks back from the "%" over digits and separators; b ends at the first character of the
    // weight.
    std::size_t b = pct;
    while (b > 0 && (IsDigitChar(t[b - 1]) || t[b - 1] == ',' || t[b - 1] == '.')) --b;
    double v = 0;
    // Weights are the program's own notation, whatever the server's locale.
    value = TryFiniteFloat(std::string_view(t).substr(b, pct - b), v, FixedFormatSettings()) ? v : 0;
    rest = b == 0 ? Trim(std::string_view(t).substr(pct + 1)) : Trim(std::string_view(t).substr(0, b));
}

// ---- numbers to text

void GetMagnitudeSuffix(double value, char& letter, double& divisor) {
    // The first step not above the value wins, so the steps must stay in falling order. Values
    // below 1000, negative ones included, get a blank and divisor 1.
    static constexpr struct {
        double divisor;
        char letter;
    } kSteps[] = {{1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'K'}};
    for (const auto& step : kSteps)
        if (value >= step.divisor) {
            letter = step.letter;
            divisor = step.divisor;
            return;
        }
    letter = ' ';
    divisor = 1;
}

std::string FormatWithMagnitude(double value) {
    char letter = ' ';
    double divisor = 1;
    GetMagnitudeSuffix(value, letter, divisor);
    // 2500000 is divided by 1e6 and shown with two places and "M"; a value without a magnitude
    // ends in the blank that stands for the letter.
    return FloatToStrF(value / divisor, ffFixed, 15, 2) + letter;
}

// Passing null returns to the process settings. The object behind the pointer is read at each
// formatting call, so it must not be freed or changed while one may be running.
void SetServerFormatSettings(const FormatSettings* fs) { gServerFormatSettings.store(fs); }

std::string FormatFloatGeneral(double value, int precision, int digits) {
    return FloatToStrF(value, ffGeneral, precision, digits, ServerFormatSettings());
}

std::string FormatFloatCurrency(double value, int precision, int digits) {
    return FloatToStrF(value, ffCurrency, precision, digits, ServerFormatSettings());
}

// With "." and keepPlaces 0, "12.500" gives "12.5" and "12.000" gives "12"; with 2, "12.500" gives
// "12.50". Zeros are only removed, so "12.5" is not padded.
std::string TrimTrailingZeros(std::string_view text, char separator, int keepPlaces) {
    std::string s(text);
    const std::size_t sep = s.rfind(separator);
    // Without a separator the zeros belong to the integer: "100" must stay "100".
    if (sep == std::string::npos) return s;
    const std::size_t keep = keepPlaces > 0 ? static_cast<std::size_t>(keepPlaces) : 0;
    while (s.size() - sep - 1 > keep && s.back() == '0') s.pop_back();
    // Reached with no places left; the bare separator goes too.
    if (s.size() == sep + 1) s.pop_back();
    return s;
}

// Keeps the width by writing blanks over signs and zeros, then puts a minus directly before the
// number: "-007" becomes "  -7". The last character is never blanked, so "000" still shows one
// zero.
std::string BlankLeadingZeros(std::string_view text) {
    std::string s(Utf8Prefix(text, kShortLen40));
    const bool negative = !s.empty() && s[0] == '-';
    std::size_t i = 0;
    for (; i + 1 < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == '0'); ++i) s[i] = ' ';
    if (negative && i > 0) s[i - 1] = '-';
    return s;
}

std::string IntToBaseDigits(std::uint64_t number) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    // Digits come lowest first and are put in front of each other: 71 is 1 * 36 + 35 and gives
    // "1Z". The body runs once even for 0, which gives "0".
    do {
        out.insert(out.begin(), kDigits[number % 36]);
        number /= 36;
    } while (number != 0);
    return out;
}

// ---- text helpers

bool SignsDiffer(double a, double b) {
    // Zero has a sign of its own here, so 0 and 5 differ while two zeros do not.
    auto sign = [](double x) { return (x > 0) - (x < 0); };
    return sign(a) != sign(b);
}

// The comparison is exact, and a NaN on either side counts as different. A negative zero is stored
// as plain 0.0.
bool AssignIfDifferent(double& target, double value) {
    if (target == value) return false;
    target = value == 0 ? 0.0 : value;
    return true;
}

std::string ReplaceShortText(std::string_view pattern, std::string_view replacement, std::string_view text) {
    const std::string_view p = Utf8Prefix(pattern, kShortLen40);
    // An empty pattern has nothing to find, so the text comes back as it is. Only the pattern is
    // cut to 40 characters, not the text or the replacement.
    if (p.empty()) return std::string(text);
    return StringReplace(text, p, replacement, rfReplaceAll | rfIgnoreCase);
}

// Cuts as well as pads, to n characters but at most 255. Padding counts characters, so "é" with 3
// gets two blanks although it already fills two bytes.
std::string PadRightShort(std::string_view text, int n) {
    if (n <= 0) return {};
    const std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(n), kShortLen);
    std::string s(Utf8Prefix(text, width));
    s.append(width - Utf8PrefixChars(s), ' ');
    return s;
}

std::string CopyShortStr(std::string_view text) { return std::string(Utf8Prefix(text, kShortLen)); }

std::string RemoveWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsWhite(c)) out += c;
    return out;
}

std::string FirstWord(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && IsWhite(text[b])) ++b;
    std::size_t e = b;
    while (e < text.size() && !IsWhite(text[e])) ++e;
    return std::string(text.substr(b, e - b));
}

// Only a blank separates words here, and the result begins with that blank: "big cat" gives "
// cat". Text without a blank comes back whole.
std::string LastWord(std::string_view text) {
    const std::size_t p = text.rfind(' ');
    return std::string(p == std::string_view::npos ? text : text.substr(p));
}

std::string ShortStrOrDefault(std::string_view text, std::string_view def) {
    return std::string(text.empty() ? def : text);
}

std::string TextBeforeChar(std::string_view text, char ch) {
    const std::size_t p = text.find(ch);
    // A text that begins with the character is returned whole, just like one that does not contain
    // it.
    return std::string(p != std::string_view::npos && p >= 1 ? text.substr(0, p) : text);
}

std::string TextBetweenChars(std::string_view text, char open, char close) {
    const std::size_t p = text.find(open);
    if (p == std::string_view::npos) return {};
    const std::string_view rest = text.substr(p + 1);
    // When the closing character is missing, find gives npos and everything after the opening one
    // is returned.
    return std::string(rest.substr(0, rest.find(close)));
}

std::string TextInBrackets(std::string_view text, char bracket) {
    // Only "{" and "[" have a partner; for any other bracket, or when the bracket does not occur,
    // the text comes back unchanged.
    const char close = bracket == '{' ? '}' : bracket == '[' ? ']' : 0;
    const std::size_t p = close != 0 ? text.find(bracket) : std::string_view::npos;
    if (p == std::string_view::npos) return std::string(text);
    // At most 100 characters are looked at, so a closing bracket further on is not found and those
    // 100 are the result.
    const std::string_view inner = Utf8Prefix(text.substr(p + 1), 100);
    return std::string(inner.substr(0, inner.find(close)));
}

std::string ValueAfterEquals(std::string_view text, int start) {
    const int p = Pos("=", text, start < 1 ? 1 : start);
    // The 1-based position of "=" is also the 0-based index of the character behind it: in "A=5" p
    // is 2 and substr(2) is "5".
    return p == 0 ? std::string() : std::string(text.substr(static_cast<std::size_t>(p)));
}

// One past the end stands for "not found", so copying everything before the returned position then
// takes the whole text.
int PosIgnoreCaseOrEnd(std::string_view sub, std::string_view text) {
    const int p = PosText(sub, text);
    return p != 0 ? p : static_cast<int>(text.size()) + 1;
}

// Fields count from 1. In "a;bc;d" field 2 is "bc" and start is 3. A start of 0 means that there
// is no such field, which tells it apart from an empty one. A backslash also ends the field.
std::string GetDelimitedField(int n, int& start, std::string_view text, char delimiter) {
    start = 0;
    if (n < 1) return {};
    std::size_t b = 0;
    for (int k = 1; k < n; ++k) {
        const std::size_t d = text.find(delimiter, b);
        if (d == std::string_view::npos) return {};
        b = d + 1;
    }
    std::size_t e = b;
    while (e < text.size() && text[e] != delimiter && text[e] != '\\') ++e;
    start = static_cast<int>(b) + 1;
    return std::string(text.substr(b, e - b));
}

std::string GetCommaItem(int n, std::string_view commaText) {
    StringList items;
    items.SetCommaText(commaText);
    // Items count from 0 here, unlike the fields of GetDelimitedField.
    return n >= 0 && n < items.Count() ? items[n] : std::string();
}

// Compares whole items without case; a blank item is in no list.
bool IsInCommaText(std::string_view item, std::string_view commaText) {
    const std::string it = Trim(item);
    if (it.empty() || commaText.empty()) return false;
    StringList items;
    items.SetCommaText(commaText);
    for (int i = 0; i < items.Count(); ++i)
        if (SameText(items[i], it)) return true;
    return false;
}

bool AnyCommaItemInText(std::string_view items, std::string_view commaText) {
    StringList list;
    list.SetCommaText(items);
    // The added comma closes the last item too, so it can match "item," like the ones before it.
    const std::string hay = std::string(commaText) + ",";
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i].empty() && PosText(list[i] + ",", hay) > 0) return true;
    return false;
}

std::string TidyQuotedCommaText(std::string_view text) {
    const std::string t = Trim(text);
    // A quote at either end is enough to have the list rebuilt; with none, the text is only
    // trimmed.
    if (t.empty() || (t.front() != '"' && t.back() != '"')) return t;
    // Each item is trimmed and loses the quotes it already had, so tidying twice changes nothing.
    std::string out = "\"";
    std::size_t b = 0;
    for (;;) {
        // Splits at every comma, inside quotes as well. The text "a", b gives the cores a and b,
        // which are joined again with quotes around each.
        const std::size_t e = t.find(',', b);
        std::string_view item = std::string_view(t).substr(b, e == std::string::npos ? std::string::npos : e - b);
        std::string trimmed = Trim(item);
        std::string_view core = trimmed;
        while (!core.empty() && core.front() == '"') core.remove_prefix(1);
        while (!core.empty() && core.back() == '"') core.remove_suffix(1);
        out += Trim(core);
        if (e == std::string::npos) break;
        out += "\",\"";
        b = e + 1;
    }
    return out + "\"";
}

std::string TrimQuotedList(std::string_view text) {
    const std::string t = Trim(text);
    return t.empty() ? t : TidyQuotedCommaText(t);
}

bool MatchesOrWildcard(std::string_view a, std::string_view b, bool allowEmpty) {
    const std::string ta = Trim(a);
    const std::string tb = Trim(b);
    // Compared with case after trimming. "*" on either side matches anything, an empty side only
    // when allowEmpty is set.
    return ta == tb || ta == "*" || tb == "*" || (allowEmpty && (ta.empty() || tb.empty()));
}

// The spec reads text@position. Without a delimiter, position is the 1-based place where the text
// must first occur in the line; with one, it is the 0-based field that must begin with the text. A
// spec without "@" sets no condition and matches.
bool MatchTextAtPosition(std::string_view spec, std::string_view line, char delimiter) {
    const std::string_view s = Utf8Prefix(spec, kShortLen40);
    const std::size_t at = s.rfind('@');
    if (s.empty() || at == std::string_view::npos) return true;
    const std::string text = UnquoteText(s.substr(0, at));
    // The "@" has 0-based index at, so its 1-based position is at + 1 and the number begins at at
    // + 2: for "ABC@5" that is 5.
    int pos = static_cast<int>(at) + 2;
    int error = 0;
    const int position = ParseIntAt(s, pos, error);
    if (delimiter == 0) {
        const int found = Pos(text, line);
        return found > 0 && found == position;
    }
    // One record line split into its fields at the import definition's delimiter.
    StringList fields;
    fields.SetStrictDelimiter(true);
    fields.SetDelimiter(delimiter);
    fields.SetDelimitedText(line);
    return position >= 0 && position < fields.Count() && fields[position].starts_with(text);
}

// A blank new value leaves the current one in place whatever the action. The result is cut to 255
// characters in every case, so even an unchanged long text may come back shorter.
std::string ApplyUpdateAction(std::string_view current, std::string_view newValue, TioUpdateAction action,
                              bool allowOverwrite) {
    const std::string nv = Trim(newValue);
    std::string result(current);
    if (!nv.empty()) {
        switch (action) {
            case TioUpdateAction::iou_ReplaceBlank:
                if (allowOverwrite || Trim(current).empty()) result = nv;
                break;
            case TioUpdateAction::iou_ReplaceAny:
            case TioUpdateAction::iou_ReplaceAnyByNonBlank: result = nv; break;
            // Joined without a separator, and the blanks around the new value are already trimmed
            // off.
            case TioUpdateAction::iou_AppendString: result += nv; break;
        }
    }
    return CopyShortStr(result);
}

bool ExcludeFromSet256(ByteSet& set, int n) {
    // Taken before the removal, so removing the only member still returns false.
    const bool wasEmpty = set.IsEmpty();
    set.Exclude(n);
    return wasEmpty;
}

// Lowers capitals inside words and never raises a letter: "JOHN O'NEIL" becomes "John O'Neil",
// since the apostrophe counts as a word start. Only ASCII letters change, so other characters keep
// their case.
std::string FixInnerCapitals(std::string_view text, const StringList* exceptions) {
    static constexpr std::string_view kWordStarts = " '(,._`|";
    std::string out(text);
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'Z' && kWordStarts.find(text[i - 1]) == std::string_view::npos)
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    if (exceptions == nullptr || exceptions->IsEmpty()) return out;
    // Words found in the exceptions get their original spelling back. This can go by position
    // because lowering letters never changes the length, so out and text stay aligned.
    for (std::size_t b = 0; b < text.size();) {
        std::size_t e = text.find(' ', b);
        if (e == std::string_view::npos) e = text.size();
        if (e > b && exceptions->IndexOf(text.substr(b, e - b)) >= 0) out.replace(b, e - b, text.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

// Takes the parts from left to right with one shared index i. "Dr. John Q. Public Jr" gives "Dr.",
// "John", "Q", "Public" and "Jr"; whatever is left after the last name goes into the suffix.
void SplitPersonName(std::string_view name, std::string& title, std::string& first, std::string& middle,
                     std::string& last, std::string& suffix) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < name.size() && name[i] == ' ') ++i;
    };
    // The part up to the first bound character; the bound itself is passed over.
    auto take = [&](auto isBound) {
        skipBlanks();
        const std::size_t b = i;
        while (i < name.size() && !isBound(name[i])) ++i;
        std::string part = Trim(name.substr(b, i - b));
        if (i < name.size()) ++i;
        return part;
    };
    auto blank = [](char c) { return c == ' '; };

    skipBlanks();
    std::size_t e = name.find(' ', i);
    if (e == std::string_view::npos) e = name.size();
    title.clear();
    // Only a closing point makes the first word a title; otherwise i stays put and the same word
    // is read as the first name.
    if (e > i && name[e - 1] == '.') {
        title = std::string(name.substr(i, e - i));
        i = e;
    }
    first = take(blank);
    middle = take([](char c) { return c == ' ' || c == '.'; });
    last = take(blank);
    suffix = Trim(name.substr(i));
}

// Takes words from the end: "a b c d e" puts e in p3, d in p4, c in p5, b in p2 and leaves a for
// p1. The order of the calls decides which part gets which word.
void SplitTrailingWords(std::string_view text, std::string& p1, std::string& p2, std::string& p3, std::string& p4,
                        std::string& p5) {
    static constexpr std::string_view kSeps = " \r\n.";
    std::string_view rest = text;
    auto stripSeps = [&] {
        while (!rest.empty() && kSeps.find(rest.back()) != std::string_view::npos) rest.remove_suffix(1);
    };
    auto takeLast = [&] {
        stripSeps();
        const std::size_t k = rest.find_last_of(kSeps);
        const std::string_view word = k == std::string_view::npos ? rest : rest.substr(k + 1);
        // The separator before the word stays on the rest; the next stripSeps removes it with any
        // others beside it.
        rest = k == std::string_view::npos ? std::string_view() : rest.substr(0, k + 1);
        return std::string(word);
    };
    p3 = takeLast();
    p4 = takeLast();
    p5 = takeLast();
    stripSeps();
    // A single character left over is not taken as a word of its own: it stays for p1 and p2 is
    // empty.
    p2 = rest.size() >= 2 ? takeLast() : std::string();
    stripSeps();
    p1 = Trim(rest);
}

namespace {

// Texts with characters beyond ASCII are compared per character, not per byte.
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length; 0 marks a byte that cannot begin a character.
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            // The range test must come first, since a text may end in the middle of a character.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (len == 0) {  // a stray byte stands for itself, outside the range of real characters
            // Real characters end at 0x10FFFF, so a stray 0xE9 becomes 0x1100E9 and equals neither
            // "é" nor another stray byte.
            out += static_cast<char32_t>(0x110000 + c);
            ++i;
        } else {
            out += cp;
            i += static_cast<std::size_t>(len);
        }
    }
    return out;
}

// Folds ASCII letters only, for byte and decoded texts alike.
template <class S>
void UpperAsciiInPlace(S& s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
}

// Each "*" becomes as many "?" as line the literal run after it up with that run's first occurrence in the
// text; a last "*" covers the rest of the text. Greedy, no backtracking.
template <class S>
bool ExpandAndCompare(S pat, const S& txt) {
    using C = typename S::value_type;
    const C star = '*', any = '?';
    for (std::size_t p; (p = pat.find(star)) != S::npos;) {
        pat.erase(p, 1);
        std::size_t e = p;
        while (e < pat.size() && pat[e] != star && pat[e] != any) ++e;
        if (e == p) {
            if (p != pat.size()) break;  // "*?": no literal run to place
            if (txt.size() > p) pat.insert(p, txt.size() - p, any);
            continue;
        }
        // Searched from the star's own place: an earlier occurrence cannot be lined up by inserting.
        const std::size_t q = txt.find(pat.substr(p, e - p), p);
        if (q == S::npos) break;
        pat.insert(p, q - p, any);
    }
    // Makes the pattern at least as long as the text, so the loop below can index both. The
    // filling blanks match only blanks, so "ab" does not match "abc".
    if (pat.size() < txt.size()) pat.append(txt.size() - pat.size(), static_cast<C>(' '));
    for (std::size_t i = 0; i < txt.size(); ++i)
        if (pat[i] != any && pat[i] != txt[i]) return false;
    return true;
}

template <class S>
bool WildcardCore(S pat, S txt, bool caseSensitive) {
    using C = typename S::value_type;
    // An empty text matches the lone "*" and nothing else.
    if (txt.empty() && !(pat.size() == 1 && pat[0] == static_cast<C>('*'))) return false;
    const C starStar[] = {'*', '*'};
    // Two stars in a row make the pattern match nothing.
    if (pat.find(starStar, 0, 2) != S::npos) return false;
    // One character more than the text is allowed because a star may stand for nothing: "ab*"
    // matches "ab".
    if (pat.size() > txt.size() + 1) return false;
    if (!caseSensitive) {
        // Both are this function's own copies, so folding them does not touch the caller's texts.
        UpperAsciiInPlace(pat);
        UpperAsciiInPlace(txt);
    }
    return ExpandAndCompare(std::move(pat), txt);
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseSensitive) {
    // Equal texts match at once, even when they contain stars, except that two empty ones do not
    // match.
    if (caseSensitive ? pattern == text : SameText(pattern, text)) return !text.empty();
    // In pure ASCII a byte is a character and decoding can be skipped. Otherwise "?" would cover
    // only one byte of "é".
    if (IsAscii(pattern) && IsAscii(text)) return WildcardCore(std::string(pattern), std::string(text), caseSensitive);
    return WildcardCore(DecodeUtf8(pattern), DecodeUtf8(text), caseSensitive);
}

// ---- files, streams, waiting

bool FixFileNameCase(const std::string& path, const std::string& newPath) {
    namespace fs = std::filesystem;
    if (newPath.empty()) return false;
    // Only the new file name counts: the file never leaves its own folder.
    const std::string newName = fs::path(newPath).filename().string();
    // The name is empty when newPath ends in a slash; "." and ".." would point to a folder.
    if (newName.empty() || newName == "." || newName == "..") return false;
    const fs::path from(path);
    if (SameText(from.filename().string(), newName)) return false;
    // rename replaces an existing file of the new name in one step, so a failure loses neither file.
    try {
        RenameFile(path, (from.parent_path() / newName).string());
    } catch (const FileError&) {
        // Only a FileError turns into false; any other exception goes on to the caller.
        return false;
    }
    return true;
}

// Returns 0 on success and 1 on failure. When only the second write fails, the text may already be
// in the stream without its line end.
int WriteLineToStream(Stream& stream, std::string_view text) {
    try {
        stream.WriteString(text);
        stream.WriteString("\r\n");
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

// Waits through TheClock(), so the clock it returns decides how the millisecond passes.
void SleepOneMs() { TheClock().Sleep(std::chrono::milliseconds(1)); }

}  // namespace qv
