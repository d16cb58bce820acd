#pragma once
// Money: a 64-bit integer of ten-thousandths. Every rounding to that scale is half to even.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class Currency {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Currency() = default;
    // Whole units (Currency(5) is 5.0000).
    constexpr explicit Currency(int units) : raw_(static_cast<std::int64_t>(units) * kScale) {}
    static constexpr Currency FromRaw(std::int64_t raw) { Currency c; c.raw_ = raw; return c; }
    // Raises qv::Exception when out of range.
    static Currency FromInt64(std::int64_t units);
    // The double times 10,000, rounded half to even. NaN, infinities and values out of range
    // raise qv::Exception; TryFromDouble answers false instead.
    static Currency FromDouble(double value);
    static bool TryFromDouble(double value, Currency& out);
    // Decimal text with "." as separator ("-12.34565", "1e3"): exact, a true tie beyond the
    // fourth decimal rounds half to even. Raises "'<text>' is not a valid floating point value".
    // (Texts in locale form go through StrToCurr in Format.h.)
    static Currency FromString(std::string_view text);
    static bool TryFromString(std::string_view text, Currency& out, char decimal_separator = '.');

    static constexpr Currency MaxValue() { return FromRaw(INT64_MAX); }
    static constexpr Currency MinValue() { return FromRaw(INT64_MIN); }

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const;
    // Plain decimal text with "." and no trailing zeros ("12.5", "-0.0001", "3").
    std::string ToString() const;
    bool IsZero() const { return raw_ == 0; }

    // Overflow raises qv::Exception "Currency overflow"; division by zero "Division by zero".
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency operator-() const;
    // The amount without its sign; the most negative amount raises as negation does.
    Currency Abs() const { return raw_ < 0 ? -*this : *this; }
    Currency operator*(Currency o) const;
    Currency operator/(Currency o) const;
    Currency operator*(std::int64_t n) const;
    Currency operator*(double f) const;
    Currency operator/(double f) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    Currency& operator*=(Currency o) { return *this = *this * o; }
    Currency& operator/=(Currency o) { return *this = *this / o; }

    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t raw_ = 0;
};

// Rounds to the nearest integer, ties to even; the rounding of every conversion to Currency.
double RoundHalfEven(double x);
// A double rounded half to even into int64; false when out of range or not finite.
bool DoubleToInt64(double d, std::int64_t& out);

}  // namespace qv
