/*
 * Pins down the rounding, range limits and text forms of Currency by comparing raw
 * ten-thousandths, so that an error in the last decimal shows. The text and double tables share
 * some decimals on purpose of contrast: 1.23455 style ties are exact in text, while a double may
 * lie beside the tie. Failures are checked as well, by return value or by exception.
 */
#include "platform/rtl/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

TEST(CurrencyFromText, ExactDecimalWithTiesToEven) {
    struct Case {
        const char* text;
        std::int64_t raw;
    };
    const Case cases[] = {
        {"1.23455", 12346},   // true tie, odd below: up
        {"1.23445", 12344},   // true tie, even below: stays
        {"-1.23455", -12346},
        {"-1.23445", -12344},
        {"1.234450001", 12345},  // just above a tie
        {"0.00005", 0},
        {"0.00015", 2},
        {"12", 120000},
        {"  7.5  ", 75000},
        {"+.5", 5000},
        {"5.", 50000},
        {"1e2", 1000000},
        {"1.5E-3", 15},
        {"-0", 0},
        {"000123.4500", 1234500},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Currency v;
        ASSERT_TRUE(Currency::TryFromString(c.text, v));
        EXPECT_EQ(v.Raw(), c.raw);
    }
    // These fail for different reasons: no digits, leftover characters, an exponent without
    // digits, or a value out of range. 922337203685477.5808 is one raw unit above the maximum,
    // though it is valid with a minus sign.
    for (const char* bad : {"", " ", "abc", "1.2.3", "1e", "--1", "1,000", "922337203685477.5808", "1e30", ".", "1 2"}) {
        SCOPED_TRACE(bad);
        // Starting from 77 shows that a rejected text leaves the output untouched.
        Currency v = Currency::FromRaw(77);
        EXPECT_FALSE(Currency::TryFromString(bad, v));
        EXPECT_EQ(v.Raw(), 77);
    }
}

TEST(CurrencyFromText, BadTextMessage) {
    try {
        Currency::FromString("12x");
        // Reached only if nothing was thrown, so a text that is wrongly accepted fails the test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'12x' is not a valid floating point value");
    }
    Currency v;
    // With a comma as separator the same parser accepts what it would refuse by default.
    EXPECT_TRUE(Currency::TryFromString("3,25", v, ','));
    EXPECT_EQ(v.Raw(), 32500);
}

TEST(CurrencyFromDouble, ProductRoundedHalfToEven) {
    struct Case {
        double value;
        std::int64_t raw;
    };
    const Case cases[] = {
        {0.03125, 312},     // 1/32: the product 312.5 is an exact tie, goes to even
        {0.09375, 938},     // 3/32: 937.5, up to even
        {-0.03125, -312},
        {1.00005, 10001},   // the double is above the decimal: 10000.500000000002
        {0.00015, 1},       // below: 1.4999999999999998
        {1.23445, 12344},   // the product rounds to exactly 12344.5 in double arithmetic
        {123456.78905, 1234567890},
        {-2.5, -25000},
        {0.1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw);
    }
    Currency v;
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::quiet_NaN(), v));
    // 1e15 is finite, but times 10,000 it is 1e19, above the 64-bit limit of about 9.22e18.
    EXPECT_FALSE(Currency::TryFromDouble(1e15, v));
    EXPECT_THROW(Currency::FromDouble(-1e300), Exception);
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::infinity()), Exception);
}

TEST(CurrencyArithmetic, RoundsAndChecksOverflow) {
    const Currency a = Currency::FromString("10.0001");
    const Currency b = Currency::FromString("0.5");
    EXPECT_EQ((a * b).Raw(), 50000);  // 5.00005 -> tie -> even 5.0000
    // The raw result is 50001.5, a tie with an odd number below, so it goes up; the line before
    // has the even case.
    EXPECT_EQ((Currency::FromString("10.0003") * b).Raw(), 50002);
    EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
    // 200000000 / 30000 leaves 6666 and a remainder of 20000, more than half the divisor, so it
    // rounds up. The next line expects the same magnitude for a negative dividend.
    EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
    EXPECT_EQ((Currency(-2) / Currency(3)).Raw(), -6667);
    // Covers a negative divisor; the quotient -1250 is exact, so the sign handling is tested
    // without rounding.
    EXPECT_EQ((Currency(1) / Currency(-8)).Raw(), -1250);
    EXPECT_EQ((a + b - Currency(10)).ToString(), "0.5001");
    EXPECT_EQ((-a).ToString(), "-10.0001");
    EXPECT_EQ((-a).Abs(), a);
    EXPECT_EQ(a.Abs(), a);
    EXPECT_TRUE(Currency().Abs().IsZero());
    // The explicit type selects the integer overload; a plain 3 would be ambiguous between that
    // one and the double one.
    EXPECT_EQ((a * std::int64_t{3}).Raw(), 300003);
    EXPECT_EQ((Currency(3) * 0.5).Raw(), 15000);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(Currency(2) == Currency::FromRaw(20000));
    EXPECT_DOUBLE_EQ(Currency::FromString("-1234.5678").ToDouble(), -1234.5678);

    // One raw unit past either end is enough to overflow.
    EXPECT_THROW(Currency::MaxValue() + Currency::FromRaw(1), Exception);
    EXPECT_THROW(Currency::MinValue() - Currency::FromRaw(1), Exception);
    EXPECT_THROW(-Currency::MinValue(), Exception);
    // Abs negates a negative amount, so it fails on the minimum just as negation does.
    EXPECT_THROW(Currency::MinValue().Abs(), Exception);
    EXPECT_THROW(Currency::MaxValue() * Currency(2), Exception);
    EXPECT_THROW(Currency(1) / Currency(), Exception);
    EXPECT_THROW(Currency(1) / 0.0, Exception);
    // INT64_MAX / 1000 fits as a number of units, but scaling by 10,000 takes it to about ten
    // times the limit.
    EXPECT_THROW(Currency::FromInt64(INT64_MAX / 1000), Exception);
}

TEST(CurrencyText, PlainDecimalForm) {
    struct Case {
        std::int64_t raw;
        const char* text;
    };
    // The cases cover a dropped fraction, trailing zeros removed, leading zeros kept in the
    // fraction, and both ends of the range.
    const Case cases[] = {{0, "0"},           {10000, "1"},          {125000, "12.5"},
                          {-1, "-0.0001"},    {12345678, "1234.5678"}, {INT64_MIN, "-922337203685477.5808"},
                          {INT64_MAX, "922337203685477.5807"}};
    for (const Case& c : cases) EXPECT_EQ(Currency::FromRaw(c.raw).ToString(), c.text);
    // Both are ties: 2.5 goes toward zero and -3.5 away from it, since the even neighbour wins
    // whatever the direction.
    EXPECT_EQ(RoundHalfEven(2.5), 2.0);
    EXPECT_EQ(RoundHalfEven(-3.5), -4.0);
}

}  // namespace
}  // namespace qv
