/*
 * Checks Variant from the outside: the type code each way of building a value gives, conversions
 * between kinds, the exact text of failures, array bounds and bytes, and equality across kinds.
 * Conversions run through AsType on tables or single values, and ErrorOf turns a raised Exception
 * into text that can be compared. The tests share no state. Some expected texts, such as "3/5/2024
 * 7:50:00 PM", depend on the process format settings, so those must be month first with a 12-hour
 * clock.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

// Gives the message of the conversion failure. The fixed text "(converted)" stands for success, so
// a conversion that unexpectedly works shows up as a text mismatch. An exception of another type
// is not caught here and fails the test.
std::string ErrorOf(const Variant& v, TVarType to) {
    try {
        v.AsType(to);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(converted)";
}

// The codes are written as plain numbers for the scalar kinds, so a changed constant in the header
// fails here instead of changing both sides together.
TEST(VariantKinds, TypeCodesOfTheStoredMetadata) {
    struct Case {
        Variant value;
        TVarType code;
    };
    const Case cases[] = {
        {Variant(), 0},
        {Variant::Null(), 1},
        {Variant(std::int16_t{5}), 2},
        {Variant(5), 3},
        {Variant(2.5), 5},
        {Variant(Currency(5)), 6},
        {Variant::FromDate(45356.5), 7},
        {Variant(true), 11},
        {Variant(std::uint16_t{5}), 18},
        {Variant(std::int64_t{5}), 20},
        {Variant("text"), 256},
        {Variant(std::string("text")), 256},
        {Variant::CreateArray(0, 1, varVariant), varArray | varVariant},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.VarType(), c.code) << Variant::TypeName(c.code);
    // OfType takes its kind from the first argument, although the value arrives as a double.
    EXPECT_EQ(Variant::OfType(varSmallint, 7).VarType(), varSmallint);
}

TEST(VariantConversions, Table) {
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 19, 50, 0, 0);
    struct Case {
        Variant from;
        TVarType to;
        Variant expected;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 13.5 gives 14. Currency follows the same
    // rule at four decimals: 12.34565 is 123456.5 raw units and becomes 123456, and 0.03125 is
    // 312.5 and becomes 312.
    const Case cases[] = {
        {Variant("12"), varInteger, Variant(12)},
        {Variant(" 12.5 "), varInteger, Variant(12)},  // rounds half to even
        {Variant("13.5"), varInteger, Variant(14)},
        {Variant(2.5), varInteger, Variant(2)},
        {Variant(-2.5), varInt64, Variant(std::int64_t{-2})},
        {Variant(Currency::FromString("2.5")), varInteger, Variant(2)},
        {Variant(true), varInteger, Variant(-1)},
        {Variant(true), varString, Variant("True")},
        {Variant("True"), varBoolean, Variant(true)},
        {Variant("0"), varBoolean, Variant(false)},
        {Variant(3), varBoolean, Variant(true)},
        {Variant(1.5), varString, Variant("1.5")},
        {Variant(Currency::FromString("12.5")), varString, Variant("12.5")},
        {Variant("12.34565"), varCurrency, Variant(Currency::FromRaw(123456))},
        {Variant(0.03125), varCurrency, Variant(Currency::FromRaw(312))},
        {Variant(65535), varWord, Variant(std::uint16_t{65535})},
        {Variant(), varInteger, Variant(0)},
        {Variant(), varString, Variant("")},
        {Variant(), varBoolean, Variant(false)},
        {Variant::FromDate(dt), varString, Variant("3/5/2024 7:50:00 PM")},
        {Variant("3/5/2024"), varDate, Variant::FromDate(EncodeDate(2024, 3, 5))},
        {Variant::FromDate(dt), varDouble, Variant(dt)},
        {Variant(45356), varDate, Variant::FromDate(45356)},
        {Variant(std::int64_t{1} << 40), varDouble, Variant(1099511627776.0)},
        {Variant::Null(), varNull, Variant::Null()},
        {Variant(5), varEmpty, Variant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.AsString() + " -> " + Variant::TypeName(c.to));
        const Variant got = c.from.AsType(c.to);
        // The kind needs its own check because equality compares numbers across kinds: an Integer
        // 12 would pass for a Double 12.
        EXPECT_EQ(got.VarType(), c.expected.VarType());
        EXPECT_TRUE(got == c.expected) << got.AsString();
    }
}

TEST(VariantConversions, ImpossibleOnesRaiseClearly) {
    EXPECT_EQ(ErrorOf(Variant("abc"), varInteger), "Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(ErrorOf(Variant::Null(), varDouble), "Could not convert variant of type (Null) into type (Double)");
    EXPECT_EQ(ErrorOf(Variant("yes"), varBoolean), "Could not convert variant of type (String) into type (Boolean)");
    EXPECT_EQ(ErrorOf(Variant("2/30/2024"), varDate), "Could not convert variant of type (String) into type (Date)");
    // Failures come in two forms. A value that cannot be read as the target gives "Could not
    // convert"; a number outside the target's range, such as 70000 against the Smallint maximum
    // 32767, gives "Variant overflow" with the number in it.
    EXPECT_EQ(ErrorOf(Variant(70000), varSmallint), "Variant overflow: 70000 does not fit type (Smallint)");
    EXPECT_EQ(ErrorOf(Variant(-1), varWord), "Variant overflow: -1 does not fit type (Word)");
    EXPECT_EQ(ErrorOf(Variant("abc"), varSingle), "Could not convert variant of type (String) into type (Single)");
    EXPECT_EQ(ErrorOf(Variant(1e300), varCurrency), "Variant overflow: 1E300 does not fit type (Currency)");
    EXPECT_EQ(ErrorOf(Variant(1e300), varInteger), "Variant overflow: 1E300 does not fit type (Integer)");
    EXPECT_EQ(ErrorOf(Variant::CreateArray(0, 0, varVariant), varString),
              "Could not convert variant of type (Array Variant) into type (String)");
    // 2 to the power 40 is 1099511627776, far beyond 32 bits, so the direct accessor must raise
    // just as AsType does.
    EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), Exception);
    // Null reads as an empty text (VarToStr), never as a number.
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_EQ(VarToStrDef(Variant::Null(), "n/a"), "n/a");
    Variant out;
    // TryAsType reports failure by its result instead of raising.
    EXPECT_FALSE(Variant("x").TryAsType(varDouble, out));
    EXPECT_TRUE(Variant("1.5").TryAsType(varDouble, out));
    EXPECT_EQ(out.AsDouble(), 1.5);
}

TEST(VariantArrays, ValuesWithBoundsAndBytes) {
    Variant a = VarArrayCreate(1, 3, varVariant);
    EXPECT_EQ(VarArrayLowBound(a), 1);
    EXPECT_EQ(VarArrayHighBound(a), 3);
    a.ArrayPut(1, Variant("x"));
    a.ArrayPut(3, Variant(7));
    // Index 2 was not put, so it still holds the Empty that CreateArray gave it.
    EXPECT_TRUE(a.ArrayGet(2).IsEmpty());
    Variant b = a;  // a copy is a value: changing it leaves the original alone
    b.ArrayPut(1, Variant("y"));
    EXPECT_EQ(a.ArrayGet(1).AsString(), "x");
    EXPECT_EQ(b.ArrayGet(1).AsString(), "y");
    EXPECT_FALSE(a == b);
    b.ArrayPut(1, b.ArrayGet(1));
    // 0 and 4 lie just outside the bounds 1..3; the index is checked against the array's own
    // bounds, not against zero.
    EXPECT_THROW(a.ArrayGet(0), Exception);
    EXPECT_THROW(a.ArrayPut(4, Variant(1)), Exception);
    EXPECT_THROW(Variant(1).ArrayCount(), Exception);

    const std::uint8_t raw[] = {0, 127, 255};
    Variant bytes = Variant::FromBytes(raw, sizeof raw);
    EXPECT_EQ(bytes.VarType(), varArray | varByte);
    EXPECT_EQ(bytes.ArrayCount(), 3);
    // Byte elements are unsigned, so 255 comes back as 255 and not as -1.
    EXPECT_EQ(bytes.ArrayGet(2).AsInteger(), 255);
    EXPECT_THROW(bytes.ArrayPut(0, Variant(256)), Exception);
    bytes.ArrayPut(0, Variant(9));
    EXPECT_EQ(bytes.ArrayBytes()[0], 9);
    EXPECT_EQ(Variant::FromBytes(nullptr, 0).ArrayCount(), 0);
    EXPECT_THROW(Variant::CreateArray(5, 2, varVariant), Exception);
    // Bounds at the ends of the int range.
    const Variant low_end = Variant::CreateArray(INT32_MIN, INT32_MIN, varVariant);
    EXPECT_EQ(low_end.ArrayCount(), 1);
    // The distance from INT32_MIN to INT32_MAX is 4294967295, which does not fit an int, so the
    // index check cannot rely on a 32-bit subtraction.
    EXPECT_THROW(low_end.ArrayGet(INT32_MAX), Exception);
    const Variant high_end = Variant::CreateArray(INT32_MAX, INT32_MAX, varByte);
    EXPECT_EQ(high_end.ArrayHighBound(), INT32_MAX);
    EXPECT_THROW(high_end.ArrayGet(INT32_MIN), Exception);
}

TEST(VariantEquality, AcrossKinds) {
    EXPECT_TRUE(Variant(1) == Variant(1.0));
    EXPECT_TRUE(Variant(Currency(2)) == Variant(2));
    // A text that reads as a number equals that number, while two texts compare exactly, case
    // included.
    EXPECT_TRUE(Variant("1.5") == Variant(1.5));
    EXPECT_FALSE(Variant("a") == Variant("A"));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    // Empty equals neither Null nor 0, even though it converts to 0.
    EXPECT_FALSE(Variant() == Variant::Null());
    EXPECT_FALSE(Variant() == Variant(0));
}

}  // namespace
}  // namespace qv
