/*
 * Converts between UTF-8, code page 1252 and UTF-16 with a table and bit arithmetic, and leaves
 * conversions between named character sets to iconv. IsValidUtf8 and Utf8ToUtf16 share the strict
 * decoder DecodeUtf8Char and differ in what a bad byte means: the first gives up, the second
 * writes U+FFFD and goes on. Utf8ToCp1252 has its own decoding loop, and Cp1252ToUtf8 writes its
 * non-ASCII characters through AppendUtf8.
 */
#include "platform/rtl/TextEncodings.h"

#include <iconv.h>

#include <algorithm>
#include <array>

namespace qv {

namespace {

// Characters for the bytes 0x80 to 0x9F, indexed by byte minus 0x80; bytes from 0xA0 up equal
// their code points and need no entry. Utf8ToCp1252 searches it by value, so a value must not
// appear twice.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacementChar = 0xFFFD;

// The well-formed character at s[i]: its byte count (0 when there is none) and its code point.
std::size_t DecodeUtf8Char(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. n counts
    // the bytes after the first, whose marker bits are masked away.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i <= n) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n + 1;
}

// Writes at most three bytes, so cp must stay below 0x10000, as the table entries and single bytes
// passed by Cp1252ToUtf8 do.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

bool IsValidUtf8(std::string_view s) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = DecodeUtf8Char(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += s[i++];
            continue;
        }
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = n == 3 ? (c & 0x07) : n == 2 ? (c & 0x0F) : (c & 0x1F);
        std::size_t k = 1;
        for (; k <= static_cast<std::size_t>(n) && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // k counts the lead byte too, so i moves by at least one and the loop ends even on a stray
        // following byte.
        i += k;
        if (n == 0) {
            out += '?';
        } else if (cp >= 0xA0 && cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else {
            const auto* hit = std::find(kCp1252High.begin(), kCp1252High.end(), cp);
            out += hit != kCp1252High.end() ? static_cast<char>(0x80 + (hit - kCp1252High.begin())) : '?';
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = DecodeUtf8Char(s, i, cp);
        if (n == 0) {
            cp = kReplacementChar;
            // Only one byte is skipped, not the whole broken sequence, so a good character right
            // behind it is still read.
            n = 1;
        }
        i += n;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits give 0xD83D, its low ten 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::u16string_view Utf16Prefix(std::u16string_view s, std::size_t maxUnits) {
    if (s.size() <= maxUnits) return s;
    std::size_t n = maxUnits;
    if (n > 0 && IsHighSurrogate(s[n - 1])) --n;
    return s.substr(0, n);
}

std::optional<std::string> ConvertEncoding(const std::string& from, const std::string& to, std::string_view bytes) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Four bytes out per byte in covers every conversion between the byte and UTF sets.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // A call without input writes whatever closing sequence a stateful set needs; it runs only
    // after success, so that an earlier error stays in r.
    if (r != static_cast<std::size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace qv
