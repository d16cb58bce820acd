#pragma once
// Text primitives with the run-time library's rules: 1-based positions, ASCII-only case
// folding (UTF-8 bytes above 127 are left alone), "blank" meaning any byte up to 32.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Single bytes by the same rules.
inline bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
inline char UpCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char LowCaseChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Removes leading and/or trailing bytes <= ' ' (blanks and control characters).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Case-insensitive (ASCII) comparisons; CompareText/CompareStr return <0, 0 or >0.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);
// The order of CompareText, for sets and maps keyed by text without regard to case.
struct TextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

// 1-based position of sub in s, 0 when absent (an empty sub is never found).
int Pos(std::string_view sub, std::string_view s, int offset = 1);
// Case-insensitive Pos.
int PosText(std::string_view sub, std::string_view s, int offset = 1);
// count characters from 1-based index; out-of-range parts are clipped, never an error.
std::string Copy(std::string_view s, int index, int count);
// Removes count characters at 1-based index (clipped).
void Delete(std::string& s, int index, int count);
// Inserts sub before 1-based index (clipped to the ends).
void Insert(std::string_view sub, std::string& s, int index);

// Encloses in quote, doubling the quote characters inside.
std::string QuotedStr(std::string_view s, char quote = '\'');
// When s starts with quote: the text up to the matching closing quote with doubled quotes
// undoubled; otherwise (also when the quote is not closed) s unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);
// Reads a quoted stretch starting at pos (which must hold the quote); pos ends after the
// closing quote, or at the end when unterminated. Returns "" and leaves pos when s[pos] is no quote.
std::string ExtractQuotedStr(std::string_view s, std::size_t& pos, char quote);

enum ReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          unsigned flags = rfReplaceAll);
// The text repeated count times.
std::string StringOfChar(char c, int count);

}  // namespace qv
