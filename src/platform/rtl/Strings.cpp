/*
 * Implements byte-wise text helpers whose callers count positions from 1 while the code inside
 * counts from 0. Searches for a substring meet in FindFrom, which reports npos when nothing is
 * found; Pos and PosText turn that into 0, and StringReplace walks the text with it. SameText,
 * StartsText and EndsText rest on CompareText and so share its ASCII folding. Delete and Insert
 * change s in place, and ExtractQuotedStr moves the caller's pos; the rest leave their arguments
 * alone.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>

namespace qv {
namespace {

// Finds sub in s from 0-based start; npos when absent.
std::size_t FindFrom(std::string_view sub, std::string_view s, std::size_t start, bool ignore_case) {
    // The order of the tests matters: start must be known to lie within s before the subtraction,
    // which would wrap around otherwise. An empty sub is refused because s.find would report a
    // match for it at start.
    if (sub.empty() || start > s.size() || sub.size() > s.size() - start) return std::string_view::npos;
    if (!ignore_case) return s.find(sub, start);
    const auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), sub.begin(), sub.end(),
                                [](char a, char b) { return UpCaseChar(a) == UpCaseChar(b); });
    return it == s.end() ? std::string_view::npos : static_cast<std::size_t>(it - s.begin());
}

}  // namespace

std::string Trim(std::string_view s) {
    // What remains is [b, e); the second loop stops at b, so text of blanks alone gives an empty
    // result.
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlankChar(s[b])) ++b;
    while (e > b && IsBlankChar(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlankChar(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlankChar(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpCaseChar(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = LowCaseChar(c);
    return r;
}

int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes compare unsigned, so a UTF-8 byte such as 0xC3 sorts after the ASCII letters even
        // where char is signed. Folding goes to upper case, which puts '_' (95) after 'a',
        // compared as 65.
        const auto x = static_cast<unsigned char>(UpCaseChar(a[i]));
        const auto y = static_cast<unsigned char>(UpCaseChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareStr(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool StartsText(std::string_view prefix, std::string_view s) {
    return prefix.size() <= s.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return suffix.size() <= s.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

bool ContainsText(std::string_view s, std::string_view sub) {
    return sub.empty() || FindFrom(sub, s, 0, true) != std::string_view::npos;
}

int Pos(std::string_view sub, std::string_view s, int offset) {
    if (offset < 1) return 0;
    // The result counts from the start of s, not from offset: "lo" in "hello lo" from offset 5 is
    // found at 0-based 6 and returned as 7.
    const std::size_t p = FindFrom(sub, s, static_cast<std::size_t>(offset - 1), false);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int PosText(std::string_view sub, std::string_view s, int offset) {
    if (offset < 1) return 0;
    const std::size_t p = FindFrom(sub, s, static_cast<std::size_t>(offset - 1), true);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(std::string_view s, int index, int count) {
    // An index below 1 is raised to 1 without shortening count, so Copy("abcdef", 0, 2) gives
    // "ab". Delete does nothing for such an index.
    if (index < 1) index = 1;
    const auto start = static_cast<std::size_t>(index - 1);
    if (count <= 0 || start >= s.size()) return {};
    return std::string(s.substr(start, static_cast<std::size_t>(count)));
}

void Delete(std::string& s, int index, int count) {
    // std::string::erase throws when its position lies past the end, so the index is tested first;
    // too large a count is clipped by erase itself.
    if (index < 1 || count <= 0 || static_cast<std::size_t>(index) > s.size()) return;
    s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Insert(std::string_view sub, std::string& s, int index) {
    std::size_t at = index < 1 ? 0 : static_cast<std::size_t>(index - 1);
    if (at > s.size()) at = s.size();
    s.insert(at, sub);
}

std::string QuotedStr(std::string_view s, char quote) {
    std::string r;
    r.reserve(s.size() + 2);
    r += quote;
    for (char c : s) {
        r += c;
        if (c == quote) r += quote;
    }
    r += quote;
    return r;
}

std::string ExtractQuotedStr(std::string_view s, std::size_t& pos, char quote) {
    if (pos >= s.size() || s[pos] != quote) return {};
    std::string r;
    std::size_t i = pos + 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            // Two quotes in a row stand for one and do not close the stretch: from pos 0,
            // 'O''Neil' yields O'Neil and leaves pos at 9.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            ++i;  // the closing quote
            pos = i;
            return r;
        }
        r += s[i++];
    }
    pos = i;
    return r;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
    if (s.empty() || s[0] != quote) return std::string(s);
    std::size_t pos = 0;
    std::string r = ExtractQuotedStr(s, pos, quote);
    // An unterminated quote is no quoting: the text stays as it is.
    if ((r.empty() || pos >= s.size()) && s.back() != quote) return std::string(s);
    return r;
}

std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          unsigned flags) {
    if (old_pattern.empty()) return std::string(s);
    const bool ignore_case = (flags & rfIgnoreCase) != 0;
    std::string r;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = FindFrom(old_pattern, s, start, ignore_case);
        if (p == std::string_view::npos) break;
        r.append(s.substr(start, p - start));
        r.append(new_pattern);
        // The search resumes behind the match in s and does not look at inserted text, so a
        // new_pattern containing old_pattern cannot loop: "a" to "aa" in "aba" gives "aabaa".
        start = p + old_pattern.size();
        if ((flags & rfReplaceAll) == 0) break;
    }
    r.append(s.substr(start));
    return r;
}

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string(); }

}  // namespace qv
