/*
 * Converts amounts between text, doubles and scaled 64-bit integers, and calculates with them.
 * Text is read digit by digit and never passes through a double, so its ties are true decimal
 * ties. Products and quotients are formed in 128 bits, rounded once and then narrowed with a range
 * check. The Try functions report bad input by returning false, while the other conversions and
 * the operators throw.
 */
#include "platform/rtl/Currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

__extension__ typedef __int128 i128;

[[noreturn]] void Overflow() { throw Exception("Currency overflow"); }

Currency FromWide(i128 v) {
    if (v > INT64_MAX || v < INT64_MIN) Overflow();
    return Currency::FromRaw(static_cast<std::int64_t>(v));
}

// num / den rounded half to even (den > 0).
i128 DivRoundEven(i128 num, i128 den) {
    // Division truncates toward zero and the remainder takes the sign of num, so rounding away
    // from zero means a step down for negatives. -25000 / 10000 gives -2 with a tie and stays, as
    // -2 is even; -35000 / 10000 gives -3 with a tie and goes to -4.
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) {
        r = -r;
        const i128 twice = 2 * r;
        if (twice > den || (twice == den && (q & 1) != 0)) --q;
    } else {
        const i128 twice = 2 * r;
        if (twice > den || (twice == den && (q & 1) != 0)) ++q;
    }
    return q;
}

}  // namespace

double RoundHalfEven(double x) {
    if (!std::isfinite(x)) return x;
    return std::nearbyint(x);  // the default floating-point rounding mode is to nearest, ties to even
}

// On failure out keeps its old value.
bool DoubleToInt64(double d, std::int64_t& out) {
    const double r = RoundHalfEven(d);
    // 2^63 is exact as a double; NaN fails both tests
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

// The product is formed in 128 bits, so it cannot wrap before FromWide checks it.
Currency Currency::FromInt64(std::int64_t units) { return FromWide(static_cast<i128>(units) * kScale); }

bool Currency::TryFromDouble(double value, Currency& out) {
    if (!std::isfinite(value)) return false;
    // The product is itself a rounded double, so a decimal just beside a tie can land on it:
    // 1.23445 gives exactly 12344.5 and then 12344.
    const double scaled = RoundHalfEven(value * static_cast<double>(kScale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) return false;
    out = FromRaw(static_cast<std::int64_t>(scaled));
    return true;
}

Currency Currency::FromDouble(double value) {
    Currency c;
    if (!TryFromDouble(value, c)) {
        if (!std::isfinite(value)) throw Exception("Invalid floating point operation: not a number for Currency");
        Overflow();
    }
    return c;
}

// Collects the digits without leading zeros, works out where the decimal point falls in them, and
// rounds once at the fourth decimal. The result is written only on success, so a rejected text
// leaves out as it was.
bool Currency::TryFromString(std::string_view text, Currency& out, char decimal_separator) {
    std::size_t i = 0, n = text.size();
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    // Significant digits in order, and how many of them stand after the decimal point.
    std::string digits;
    int frac_digits = 0;
    bool any = false, seen_point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are dropped, but those after the point still count as decimals.
            // "0.00015" leaves the digits "15" with five decimals.
            if (digits.empty() && c == '0') {
                if (seen_point) ++frac_digits;
                continue;
            }
            digits += c;
            if (seen_point) ++frac_digits;
        } else if (c == decimal_separator && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    int exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        // An exponent letter needs something after it, so "1e" and "1e-" are rejected.
        if (i >= n) return false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Further digits are still consumed but no longer added, so a very long exponent
            // cannot overflow the int.
            if (exponent < 10000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (eneg) exponent = -exponent;
    }
    // Anything left over, such as a second decimal point or a blank between digits, makes the text
    // invalid.
    if (i != n) return false;
    // value = digits * 10^(exponent - frac_digits); raw = value * 10^4.
    const int shift = exponent - frac_digits + 4;
    // Zero is settled before the size check, so a zero with a huge exponent is still zero.
    if (digits.empty()) {
        out = FromRaw(0);
        return true;
    }
    // The sum is the number of digits in the raw value. The limit also bounds the loops below and
    // keeps v far inside 128 bits.
    if (static_cast<int>(digits.size()) + shift > 20) return false;  // certainly above 9.2e18
    i128 v = 0;
    if (shift >= 0) {
        for (char c : digits) v = v * 10 + (c - '0');
        for (int k = 0; k < shift; ++k) v *= 10;
    } else {
        // For "0.00015" the shift is -1, so one digit is kept: v is 1, the dropped 5 is a tie, and
        // the odd 1 goes up to 2. A negative count means the value is below a tenth of a raw unit,
        // so v stays 0 and nothing is rounded up.
        const int keep = static_cast<int>(digits.size()) + shift;  // digits left of the rounding point
        for (int k = 0; k < keep; ++k) v = v * 10 + (digits[static_cast<std::size_t>(k)] - '0');
        // Rounding: compare the dropped digits with one half.
        const std::size_t first_dropped = keep < 0 ? 0 : static_cast<std::size_t>(keep);
        int cmp = -1;  // dropped part vs 0.5: -1 below, 0 tie, 1 above
        if (keep >= 0 && first_dropped < digits.size()) {
            const char d0 = digits[first_dropped];
            if (d0 > '5') {
                cmp = 1;
            } else if (d0 == '5') {
                cmp = 0;
                // A 5 is a tie only if zeros alone follow it: "1.234450001" keeps 12344 and the
                // late 1 lifts it to 12345.
                for (std::size_t k = first_dropped + 1; k < digits.size(); ++k)
                    if (digits[k] != '0') { cmp = 1; break; }
            }
        }
        if (cmp > 0 || (cmp == 0 && (v & 1) != 0)) ++v;
    }
    // The sign comes after rounding, so both signs round alike, and the wide integer can still
    // hold the magnitude of INT64_MIN.
    if (neg) v = -v;
    if (v > INT64_MAX || v < INT64_MIN) return false;
    out = FromRaw(static_cast<std::int64_t>(v));
    return true;
}

Currency Currency::FromString(std::string_view text) {
    Currency c;
    if (!TryFromString(text, c)) throw Exception("'" + std::string(text) + "' is not a valid floating point value");
    return c;
}

double Currency::ToDouble() const { return static_cast<double>(raw_) / static_cast<double>(kScale); }

std::string Currency::ToString() const {
    const bool neg = raw_ < 0;
    // Through unsigned so the most negative value has a magnitude.
    const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(raw_) : static_cast<std::uint64_t>(raw_);
    std::string r = std::to_string(mag / kScale);
    std::uint64_t frac = mag % kScale;
    if (frac != 0) {
        std::string f = std::to_string(frac);
        // Restores the zeros lost when the fraction became a number: raw 10001 has fraction 1,
        // which must read "0001", giving "1.0001".
        f.insert(0, 4 - f.size(), '0');
        while (!f.empty() && f.back() == '0') f.pop_back();
        r += '.';
        r += f;
    }
    return neg ? "-" + r : r;
}

Currency Currency::operator+(Currency o) const {
    std::int64_t r;
    if (__builtin_add_overflow(raw_, o.raw_, &r)) Overflow();
    return FromRaw(r);
}

Currency Currency::operator-(Currency o) const {
    std::int64_t r;
    if (__builtin_sub_overflow(raw_, o.raw_, &r)) Overflow();
    return FromRaw(r);
}

Currency Currency::operator-() const {
    // The most negative value has no positive counterpart in 64 bits.
    if (raw_ == INT64_MIN) Overflow();
    return FromRaw(-raw_);
}

Currency Currency::operator*(Currency o) const {
    // Both factors carry the scale, so one of the two is divided out again: 100001 * 5000 / 10000
    // is 50000.5, a tie that goes to 50000.
    return FromWide(DivRoundEven(static_cast<i128>(raw_) * o.raw_, kScale));
}

Currency Currency::operator/(Currency o) const {
    if (o.raw_ == 0) throw Exception("Division by zero");
    // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 100000000 / 30000,
    // which rounds to 3333.
    i128 num = static_cast<i128>(raw_) * kScale;
    i128 den = o.raw_;
    // DivRoundEven needs a positive divisor, so the sign moves to the dividend.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return FromWide(DivRoundEven(num, den));
}

Currency Currency::operator*(std::int64_t n) const { return FromWide(static_cast<i128>(raw_) * n); }

// The amount goes through a double here, so FromDouble does the rounding and throws for a NaN or
// out-of-range product.
Currency Currency::operator*(double f) const { return FromDouble(ToDouble() * f); }

Currency Currency::operator/(double f) const {
    if (f == 0.0) throw Exception("Division by zero");
    return FromDouble(ToDouble() / f);
}

}  // namespace qv
