/*
 * Turns dates, times, floats, amounts and bytes into fixed text forms that do not depend on the
 * format settings, and reads texts of such forms back. The Parse functions and HexDecode report
 * bad input by returning false, and trailing characters count as bad; AmountAsDouble throws
 * instead. ParseDateTime builds on ParseTimePart, which reads its numbers with Digits, and
 * AmountAsDouble goes through CurrencyText and ParseFloat for its second attempt.
 */
#include "platform/db/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv::dbtext {
namespace {

// Takes exactly count digits, with no sign or blank allowed. The result is written only on
// success, which lets ParseTimePart try a two-digit hour and then a one-digit one.
bool Digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "HH:MM[:SS[.f]]" from pos to the end (a trailing "Z" allowed); time of day in ms.
bool ParseTimePart(std::string_view s, std::size_t pos, std::int64_t& ms_out) {
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.remove_suffix(1);
    int h = 0, m = 0, sec = 0;
    if (!Digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, m)) {
        // single-digit hour ("9:05")
        if (!Digits(s, pos, 1, h) || pos + 1 >= s.size() || s[pos + 1] != ':' || !Digits(s, pos + 2, 2, m))
            return false;
        // Makes pos + 5 below land behind the minutes of the shorter form. With pos 0 the unsigned
        // value wraps round and the addition brings it back: for "9:05" p becomes 4, the end of
        // the text.
        pos -= 1;
    }
    std::size_t p = pos + 5;
    double frac = 0;
    if (p < s.size()) {
        if (s[p] != ':' || !Digits(s, p + 1, 2, sec)) return false;
        p += 3;
        if (p < s.size()) {
            if (s[p] != '.' && s[p] != ',') return false;
            ++p;
            double scale = 0.1;
            if (p >= s.size()) return false;
            for (; p < s.size(); ++p) {
                if (s[p] < '0' || s[p] > '9') return false;
                frac += (s[p] - '0') * scale;
                scale /= 10;
            }
        }
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    // The fraction is rounded to milliseconds and may carry: "12:00:00.9996" gives 43201000, the
    // same as 12:00:01.
    ms_out = ((h * 60LL + m) * 60 + sec) * 1000 + std::llround(frac * 1000.0);
    return true;
}

}  // namespace

std::string DateTimeText(TDateTime dt, char sep) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[40];
    // Midnight is written as the date alone, which ParseDateTime reads back as the same moment.
    if (h == 0 && mi == 0 && s == 0 && ms == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", y, mo, d, sep, h, mi, s, ms);
    return buf;
}

std::string TimeText(TDateTime dt) {
    int h, mi, s, ms;
    DecodeTime(dt, h, mi, s, ms);
    char buf[24];
    if (ms == 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, s, ms);
    return buf;
}

bool ParseDateTime(std::string_view text, TDateTime& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int y = 0, mo = 0, d = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, y) && Digits(text, 5, 2, mo) &&
        Digits(text, 8, 2, d)) {
        TDateTime date;
        // A text shaped like a date but impossible, such as month 13, is refused here and not
        // tried as a time.
        if (!TryEncodeDate(y, mo, d, date)) return false;
        std::int64_t ms = 0;
        if (text.size() > 10) {
            if (text[10] != ' ' && text[10] != 'T') return false;
            if (!ParseTimePart(text, 11, ms)) return false;
        }
        const double frac = static_cast<double>(ms) / kMSecsPerDay;
        // Before day zero the time of day counts away from zero, so it is subtracted: day -1 at
        // 06:00 is -1.25, not -0.75.
        out = date >= 0 ? date + frac : date - frac;
        return true;
    }
    std::int64_t ms = 0;
    if (!ParseTimePart(text, 0, ms)) return false;
    out = static_cast<double>(ms) / kMSecsPerDay;
    return true;
}

std::string FloatText(double v) {
    char buf[64];
    // Gives the shortest digits that read back as the same double. to_chars writes no terminating
    // zero, so the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool ParseFloat(std::string_view text, double& out) {
    // from_chars does not accept a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // Trailing characters make the text invalid, though out has been overwritten by then; callers
    // must go by the result.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return true;
    // PostgreSQL's spellings of the special values
    if (text == "Infinity") out = HUGE_VAL;
    else if (text == "-Infinity") out = -HUGE_VAL;
    else if (text == "NaN") out = std::nan("");
    else return false;
    return true;
}

bool ParseInt(std::string_view text, std::int64_t& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

std::string CurrencyText(Currency c) {
    const std::int64_t raw = c.Raw();
    const bool neg = raw < 0;
    // magnitude without overflow for INT64_MIN
    const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
    char buf[32];
    // The sign is printed apart from the magnitude because the whole part may be 0: raw -5 gives
    // "-0.0005".
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", mag / 10000ULL, mag % 10000ULL);
    return buf;
}

double AmountAsDouble(Currency c) {
    const std::int64_t raw = c.Raw();
    double d = static_cast<double>(raw) / 10000.0;
    Currency back;
    // A double is accepted only if it converts back to the same amount. Around 4503599627370.4963
    // neighbouring doubles lie about 0.001 apart, so several amounts share one double and both
    // attempts fail for this one.
    if (Currency::TryFromDouble(d, back) && back == c) return d;
    // the double nearest the decimal value, for amounts the quick division misses by a rounding
    const std::string text = CurrencyText(c);
    if (ParseFloat(text, d) && Currency::TryFromDouble(d, back) && back == c) return d;
    throw Exception("the amount " + text +
                    " cannot be stored exactly in an SQLite database, which keeps amounts as floating-point "
                    "numbers: amounts up to about 900,000,000,000 (with four decimals) can be. Use PostgreSQL "
                    "for larger amounts.");
}

std::string HexEncode(std::string_view bytes, bool upper) {
    static const char* lo = "0123456789abcdef";
    static const char* up = "0123456789ABCDEF";
    const char* digits = upper ? up : lo;
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, since a negative char would give an index before the table. The byte 0xAF
        // yields "af" in lower case.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 15];
    }
    return out;
}

bool HexDecode(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0) return false;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.resize(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int a = val(hex[2 * i]), b = val(hex[2 * i + 1]);
        // On failure out already has its new size and holds the bytes decoded so far.
        if (a < 0 || b < 0) return false;
        out[i] = static_cast<char>(a * 16 + b);
    }
    return true;
}

}  // namespace qv::dbtext
