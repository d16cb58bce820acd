/*
 * Pins down how numbers, currency, dates and times are turned into text and read back under the
 * US, British and German profiles. Most tests run a table of inputs and expected texts through one
 * routine, with a trace naming the failing row. Settings are nearly always passed explicitly, so
 * results do not hang on the process-wide record; only the profile test changes that record, and
 * it ends with en-US in place. Tests that read dates or times run on a fixture with a fixed clock,
 * since a missing or two-digit year is filled in from the current year.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

// These are built before main runs. That works because the profile table is a constexpr array,
// ready before any dynamic initialisation in other source files.
const FormatSettings kUS = GetLocaleFormatSettings("en-US");
const FormatSettings kGB = GetLocaleFormatSettings("en-GB");
const FormatSettings kDE = GetLocaleFormatSettings("de-DE");

// The fallback text makes a missing throw show up as a failed comparison. Only qv::Exception is
// caught, so another exception type escapes and fails the test.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

// Parsing places two-digit years and year-less dates by the current year: pin it.
class WithFixedYear : public ::testing::Test {
protected:
    // With the year fixed at 2025, the default window of 50 years covers 1975 to 2074, which the
    // expected dates below rely on.
    void SetUp() override { SetClock(std::make_shared<FakeClock>(EncodeDateTime(2025, 6, 15, 12, 0, 0, 0))); }
    void TearDown() override { SetClock(nullptr); }
};

TEST(FormatSettingsProfiles, ChosenByNameAndCopiedByValue) {
    EXPECT_EQ(kDE.DecimalSeparator, ',');
    EXPECT_EQ(kDE.LongMonthNames[2], "M\xC3\xA4rz");
    FormatSettings f;
    EXPECT_TRUE(TryGetLocaleFormatSettings("en_gb", f));
    EXPECT_EQ(f.ShortDateFormat, "dd/MM/yyyy");
    // The failed lookup must leave f as the British profile filled in above, because the output is
    // assigned only on a match.
    EXPECT_FALSE(TryGetLocaleFormatSettings("xx-YY", f));
    // The message lists the profiles in table order, so adding or reordering profiles can break
    // this match.
    EXPECT_NE(MessageOf([] { GetLocaleFormatSettings("xx-YY"); }).find("en-US, en-GB, de-DE"), std::string::npos);

    EXPECT_TRUE(InitProcessFormatSettings("de-DE"));
    EXPECT_EQ(ProcessFormatSettings().DecimalSeparator, ',');
    // Without a settings argument FloatToStr follows the process-wide record, hence the German
    // comma.
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    FormatSettings copy = ProcessFormatSettings();
    copy.ShortDateFormat = "yyyy";
    EXPECT_EQ(ProcessFormatSettings().ShortDateFormat, "dd.MM.yyyy");
    // An unknown name does not keep the German record: it puts en-US back and reports false, as
    // the next line confirms.
    EXPECT_FALSE(InitProcessFormatSettings("nowhere"));
    EXPECT_EQ(ProcessFormatSettings().LocaleName, "en-US");
    // An empty name is a valid request for en-US, so it returns true where "nowhere" returned
    // false.
    EXPECT_TRUE(InitProcessFormatSettings(""));
}

TEST(FormatDateTimeLetters, Table) {
    // Day, month, hour, minute and second are all single digits and all different, so a swapped
    // field or missing padding shows in the text. The 45 milliseconds do the same for "z" (45)
    // against "zzz" (045).
    const TDateTime dt = EncodeDateTime(2024, 2, 3, 9, 5, 7, 45);  // a Saturday
    const TDateTime evening = EncodeDateTime(2024, 2, 3, 19, 50, 0, 0);
    struct Case {
        const char* format;
        TDateTime value;
        const FormatSettings* fs;
        const char* text;
    };
    // The rows fix how letters depend on context. In "mmdd hh:mm:ss" the first mm is the month
    // (02) and the second, following an hour, is minutes (05). "c" leaves out the time when it is
    // midnight, and an empty format acts like "c". A "/" prints the profile's date separator, so
    // the German row gives 2024.02.03. For -1.25 the day is -1 and the fraction still counts
    // forward from midnight: 0.25 of a day is 06:00.
    const Case cases[] = {
        {"mmdd hh:mm:ss", dt, &kUS, "0203 09:05:07"},
        {"yyyy-mm-dd hh:nn:ss.zzz", dt, &kUS, "2024-02-03 09:05:07.045"},
        {"d/m/yy", dt, &kUS, "3/2/24"},
        {"d/m/y", dt, &kUS, "3/2/24"},
        {"dddd, mmmm d, yyyy", dt, &kUS, "Saturday, February 3, 2024"},
        {"ddd mmm", dt, &kUS, "Sat Feb"},
        {"h:n:s z", dt, &kUS, "9:5:7 45"},
        {"dd mm", dt, &kUS, "03 02"},            // mm after a day letter is still the month
        {"hh 'x' mm", dt, &kUS, "09 x 05"},      // literals do not break the hour-minute pairing
        {"'mm' \"dd\" mm", dt, &kUS, "mm dd 02"},
        {"c", dt, &kUS, "2/3/2024 9:05:07 AM"},
        {"c", EncodeDate(2024, 2, 3), &kUS, "2/3/2024"},
        {"", dt, &kGB, "03/02/2024 09:05:07"},
        {"ddddd", dt, &kDE, "03.02.2024"},
        {"dddddd", dt, &kDE, "Samstag, 3. Februar 2024"},
        {"t", dt, &kUS, "9:05 AM"},
        {"tt", evening, &kUS, "7:50:00 PM"},
        {"hh:mm AMPM", evening, &kUS, "07:50 PM"},
        {"h:mm am/pm", evening, &kUS, "7:50 pm"},
        {"h:mm AM/PM", dt, &kUS, "9:05 AM"},
        {"h:mm a/p", evening, &kUS, "7:50 p"},
        {"hh:mm AMPM", EncodeTime(0, 30, 0, 0), &kUS, "12:30 AM"},
        {"hh:mm AMPM", EncodeTime(12, 0, 0, 0), &kUS, "12:00 PM"},
        {"hh:mm", evening, &kUS, "19:50"},
        {"yyyy/mm/dd hh:nn", evening, &kDE, "2024.02.03 19:50"},
        {"'open", dt, &kUS, "open"},  // an unclosed quote runs to the end
        {"yyyy_mm_dd", EncodeDate(2024, 3, 5), &kUS, "2024_03_05"},
        {"dd/mm/yyyy", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), &kUS, "29/12/1899"},
        {"hh:nn", -1.25, &kUS, "06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDateTime(c.format, c.value, *c.fs), c.text);
    }
}

// Here "ddddd" expands to the short date format, which contains "ddddd" again, and "tt" does the
// same through the long time format. The expansion has to stop by itself; the size limit checks
// that the text stays short and does not multiply with each level.
TEST(FormatDateTimeLetters, SelfReferringSettingsStop) {
    FormatSettings f = kUS;
    f.ShortDateFormat = "ddddd c";
    f.LongTimeFormat = "tt";
    const std::string r = FormatDateTime("c", EncodeDateTime(2024, 2, 3, 9, 0, 0, 0), f);
    EXPECT_LT(r.size(), 100u);
    // NaN has no calendar date, so the year comes out as zeros and nothing is thrown.
    EXPECT_EQ(FormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN(), kUS), "0000");
}

TEST(FormatFloatMasks, Table) {
    struct Case {
        const char* mask;
        double value;
        const char* text;
    };
    // Up to three sections serve positive, negative and zero values. A negative section supplies
    // its own sign, so -1234 becomes "(1,234)" with no minus. The zero section is chosen after
    // rounding: 0.001 at two decimals is 0.00 and prints "nil". Rounding also comes before
    // grouping, so 999.5 carries to "1,000". Literals may stand between digits, as in "123-45",
    // and "%" is only a literal that does not multiply by 100. A value as large as 1e20 ignores
    // the mask and takes the general form.
    const Case cases[] = {
        {"0.00", 2.675, "2.68"},  // read at 15 digits, so the decimal tie rounds up
        {"0.00", 1.005, "1.01"},
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.001, "0.00"},  // rounds to zero: no minus sign
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0.00", 0, "0.00"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 123456789012344.5, "123456789012345"},
        {"#.##", 0.5, ".5"},
        {"#", 0, ""},
        {"0.##", 5, "5"},
        {"0.0#", 1.2, "1.2"},
        {"0.0#", 1.256, "1.26"},
        {"000", 7, "007"},
        {"000-00", 12345, "123-45"},
        {"$#,##0.00", 1234.5, "$1,234.50"},
        {"#,##0;(#,##0)", -1234, "(1,234)"},
        {"#,##0;(#,##0)", 1234, "1,234"},
        {"0.00;-0.00;\"zero\"", 0, "zero"},
        {"0.00;(0.00);'nil'", 0.001, "nil"},
        {"0.00;;'nil'", -3, "-3.00"},  // an empty section falls back to the first
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.00012, "1.2E-4"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.000", 1e20, "1E20"},
        {"0.00%", 12.5, "12.50%"},
        {"", 0.1, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(FormatFloat(c.mask, c.value, kUS), c.text);
    }
    // Odd masks give some text, never a crash.
    for (const char* odd : {"E+0", "''", ";;", "0E+", "#,", ".", "0.0E+0E+0", "\"", "0;", "E-00 0"})
        for (double v : {0.0, -1.5, 1e300}) EXPECT_NO_THROW(FormatFloat(odd, v, kUS)) << odd;
    // In a mask "," and "." are fixed symbols for grouping and decimal point; the characters
    // printed come from the settings, so German output swaps them.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, kDE), "1.234,50");
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), kUS), "NAN");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity(), kUS), "-INF");
    // Currency keeps four decimals. The fifth digit, an exact 5, is dropped here and the 8 stays,
    // whereas the next line shows formatting to fewer decimals rounding a tie up, from 0.125 to
    // 0.13.
    EXPECT_EQ(FormatCurr("#,##0.0000", Currency::FromString("-1234.56785"), kUS), "-1,234.5678");
    EXPECT_EQ(FormatCurr("0.00", Currency::FromString("0.125"), kUS), "0.13");
}

TEST(FloatText, GeneralAndFixedForms) {
    struct Case {
        double value;
        const char* text;
    };
    // The general form keeps at most 15 significant digits, which hides binary noise: 0.1 + 0.2 is
    // stored slightly above 0.3 but prints "0.3". Sixteen digits before the point no longer fit,
    // so 1234567890123456 switches to an exponent. At the small end 0.0001 is still written out
    // while 0.00001 becomes "1E-5". Negative zero loses its sign.
    const Case cases[] = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {100, "100"},
        {-2.5, "-2.5"},
        {0, "0"},
        {-0.0, "0"},
        {1e20, "1E20"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-5, "-1.5E-5"},
        {45657.75, "45657.75"},
        {123456789012344.5, "123456789012345"},  // an exact tie at the 15th digit rounds away from zero
        {-99999999999999.25, "-99999999999999.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, kUS), c.text);
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN(), kUS), "NAN");

    // The two numbers are significant digits and decimals. For ffExponent the second is the count
    // of exponent digits instead: 4 and 2 turn 1234.5678 into "1.235E+03".
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2, kUS), "1234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 2, kUS), "1,234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 2, kDE), "1.234,57");
    EXPECT_EQ(FloatToStrF(-0.004, ffFixed, 15, 2, kUS), "0.00");
    EXPECT_EQ(FloatToStrF(1234.5678, ffCurrency, 15, 2, kUS), "$1,234.57");
    // The negative layout comes from NegCurrFormat: 0 in the US profile gives brackets, 8 in the
    // German one gives a leading minus and a trailing sign.
    EXPECT_EQ(FloatToStrF(-1234.5678, ffCurrency, 15, 2, kUS), "($1,234.57)");
    EXPECT_EQ(FloatToStrF(-1234.5678, ffCurrency, 15, 2, kDE), "-1.234,57 \xE2\x82\xAC");
    EXPECT_EQ(FloatToStrF(1234.5678, ffExponent, 4, 2, kUS), "1.235E+03");
    // Twenty-one digits before the point exceed the precision of 15, so the fixed form gives way
    // to the general one.
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, kUS), "1E20");
    EXPECT_EQ(FloatToStrF(0.5, ffGeneral, 15, 0, kUS), "0.5");

    EXPECT_EQ(CurrToStr(Currency::FromString("1234.5"), kDE), "1234,5");
    // Raw holds the amount times 10,000, so 1234.5678 is 12345678; the fifth decimal is lost on
    // reading.
    EXPECT_EQ(StrToCurr("1234,56785", kDE).Raw(), 12345678);
    EXPECT_EQ(StrToCurrDef("x", Currency(3), kUS), Currency(3));
}

TEST(NumberParsing, FloatsIntegersBooleans) {
    struct FloatCase {
        const char* text;
        double value;
    };
    const FloatCase good[] = {{"1.5", 1.5}, {" -2.5e3 ", -2500}, {".5", 0.5}, {"5.", 5}, {"+7", 7}, {"1E-2", 0.01},
                              {"1e-400", 0}, {"-0.0000001e-400", 0}};  // too small for a double: zero
    for (const FloatCase& c : good) EXPECT_DOUBLE_EQ(StrToFloat(c.text, kUS), c.value) << c.text;
    // Thousand separators are refused on input even though formatting writes them. Overflow
    // ("1e400") is an error, while underflow above quietly gives zero. The 42 checks that a failed
    // read leaves the output untouched.
    for (const char* bad : {"", " ", "1,000", "abc", "1.2.3", "1e", "e5", ".", "NaN", "inf", "1e400", "1.5x", "- 1"}) {
        double v = 42;
        EXPECT_FALSE(TryStrToFloat(bad, v, kUS)) << bad;
        EXPECT_EQ(v, 42);
    }
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", kDE), 1.5);
    // Under German settings the point is not the decimal separator, so "1.5" is refused and the
    // default comes back instead of a misread 15.
    EXPECT_DOUBLE_EQ(StrToFloatDef("1.5", -1, kDE), -1);
    EXPECT_EQ(MessageOf([] { StrToFloat("abc", kUS); }), "'abc' is not a valid floating point value");

    // Every form reads the same texts: decimal, or hexadecimal after "$", "0x" or a bare "x".
    struct IntCase {
        const char* text;
        int value;
    };
    // Leading blanks are accepted, and a sign goes before the hexadecimal prefix: "-$10" is minus
    // 16. The last two rows are the exact limits of a 32-bit int.
    const IntCase ints[] = {{"42", 42},       {" -7", -7},        {"+3", 3},          {"$FF", 255},
                            {"0x10", 16},     {"-$10", -16},      {"x1E", 30},        {"-x1E", -30},
                            {"X1e", 30},      {"  +0X7f", 127},   {"x0", 0},          {"2147483647", INT32_MAX},
                            {"-2147483648", INT32_MIN}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a routine that reports success without writing the value, or
        // falls back to its default, is caught.
        int i = -99;
        EXPECT_TRUE(TryStrToInt(c.text, i));
        EXPECT_EQ(i, c.value);
        EXPECT_EQ(StrToInt(c.text), c.value);
        EXPECT_EQ(StrToIntDef(c.text, -99), c.value);
        std::int64_t l = -99;
        EXPECT_TRUE(TryStrToInt64(c.text, l));
        EXPECT_EQ(l, c.value);
        EXPECT_EQ(StrToInt64(c.text), c.value);
        EXPECT_EQ(StrToInt64Def(c.text, -99), c.value);
    }
    // The first two texts are one step beyond the int range and the last exceeds 64 bits, so
    // overflow must be refused and not wrapped. Unlike the float reader, this one rejects a
    // trailing blank ("12 ").
    for (const char* bad : {"2147483648", "-2147483649", "12 ", "", "1.5", "abc", "-", "$", "0x", "x", "-x", "xx1",
                            "x$1", "0xx1", "x 1", "1x", "1e3", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        int i = -99;
        EXPECT_FALSE(TryStrToInt(bad, i));
        EXPECT_EQ(i, -99);
        EXPECT_EQ(StrToIntDef(bad, -99), -99);
        EXPECT_EQ(MessageOf([bad] { StrToInt(bad); }), "'" + std::string(bad) + "' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("x7FFFFFFFFFFFFFFF"), INT64_MAX);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
    // Sixteen hexadecimal digits are not taken as a bit pattern: x8000000000000000 is one above
    // INT64_MAX, so it is refused instead of becoming INT64_MIN.
    EXPECT_EQ(StrToInt64Def("x8000000000000000", 5), 5);
    EXPECT_EQ(MessageOf([] { StrToInt64("x"); }), "'x' is not a valid integer value");
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(IntToHex(255, 4), "00FF");

    struct BoolCase {
        const char* text;
        bool value;
    };
    // Besides the two words in any case, a number is accepted and any non-zero value means true,
    // even 2.5.
    const BoolCase bools[] = {{"True", true}, {"false", false}, {"0", false}, {"-1", true}, {"2.5", true}, {" TRUE ", true}};
    for (const BoolCase& c : bools) EXPECT_EQ(StrToBool(c.text), c.value) << c.text;
    EXPECT_TRUE(StrToBoolDef("yes", true));
    EXPECT_FALSE(StrToBoolDef("yes", false));
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false, true), "False");
}

TEST_F(WithFixedYear, DatesByShortDateFormatAndWindow) {
    struct Case {
        const char* text;
        const FormatSettings* fs;
        int y, m, d;
    };
    // The order of day, month and year is taken from ShortDateFormat, so this copy needs both a
    // new pattern and the matching separator.
    FormatSettings ymd = kUS;
    ymd.ShortDateFormat = "yyyy-MM-dd";
    ymd.DateSeparator = '-';
    FormatSettings no_window = kUS;
    no_window.TwoDigitYearCenturyWindow = 0;
    // The table points at the local copies above, so they must outlive it.
    const Case cases[] = {
        {"3/5/2024", &kUS, 2024, 3, 5},
        {"03/05/24", &kUS, 2024, 3, 5},
        {"3/5/75", &kUS, 1975, 3, 5},    // 2025 - 50 = 1975 starts the window
        {"3/5/74", &kUS, 2074, 3, 5},
        {"3/5/74", &no_window, 2074, 3, 5},
        {"3/5/99", &no_window, 2099, 3, 5},
        {" 3 / 5 / 2024 ", &kUS, 2024, 3, 5},
        {"3/5", &kUS, 2025, 3, 5},       // no year: this year
        {"05/03/2024", &kGB, 2024, 3, 5},
        {"5.3.24", &kDE, 2024, 3, 5},
        {"2024-03-05", &ymd, 2024, 3, 5},
        {"2024-3-5-", &ymd, 2024, 3, 5},  // a trailing separator is allowed
        {"2/29/2024", &kUS, 2024, 2, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime dt = -1;
        // A failed read ends the whole test here, because comparing an unset date would only add
        // noise.
        ASSERT_TRUE(TryStrToDate(c.text, dt, *c.fs));
        EXPECT_EQ(dt, EncodeDate(c.y, c.m, c.d));
    }
    // These cover days and months out of range, too few, too many or empty parts, trailing text,
    // years beyond four digits and a separator that is not the profile's. The date must stay at -1
    // after each.
    for (const char* bad : {"2/30/2024", "13/1/2024", "abc", "", "3/5/2024x", "1/2/3/4", "3//2024", "3", "3/5/10000",
                            "99999/1/1", "3-5-2024"}) {
        TDateTime dt = -1;
        EXPECT_FALSE(TryStrToDate(bad, dt, kUS)) << bad;
        EXPECT_EQ(dt, -1);
    }
    EXPECT_EQ(MessageOf([] { StrToDate("2/30/2024", kUS); }), "'2/30/2024' is not a valid date");
    EXPECT_EQ(StrToDateDef("garbage", 12.0, kUS), 12.0);
}

TEST_F(WithFixedYear, TimesWithAmPm) {
    struct Case {
        const char* text;
        int h, n, s;
    };
    FormatSettings pattern = kUS;
    pattern.ShortTimeFormat = "hh:mm AMPM";
    // The marker may follow the time, touch it or come before it. It shifts the hour: 7 PM is 19,
    // 12 AM is 0 and 12 PM stays 12. Without a marker the 24-hour clock applies, even though the
    // pattern asks for AMPM.
    const Case cases[] = {
        {"7:50 PM", 19, 50, 0}, {"7:50PM", 19, 50, 0},  {"pm 7:50", 19, 50, 0}, {"07:50 am", 7, 50, 0},
        {"19:50", 19, 50, 0},   {"19:50:30", 19, 50, 30}, {"12:00 AM", 0, 0, 0}, {"12:30 PM", 12, 30, 0},
        {"7 PM", 19, 0, 0},     {" 0:01 ", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime t = -1;
        ASSERT_TRUE(TryStrToTime(c.text, t, pattern));
        EXPECT_EQ(t, EncodeTime(c.h, c.n, c.s, 0));
    }
    // With a marker the hour must lie between 1 and 12, so "13:00 PM" and "0:30 AM" fail. A
    // trailing separator is an error here, although dates allow one.
    for (const char* bad : {"13:00 PM", "0:30 AM", "25:00", "7:60", "abc", "7:50 XM", "", "7:", "7:50:", "7:50 PM PM"}) {
        TDateTime t = -1;
        EXPECT_FALSE(TryStrToTime(bad, t, pattern)) << bad;
    }
    EXPECT_EQ(MessageOf([] { StrToTime("25:00", kUS); }), "'25:00' is not a valid time");
    // Digits after the decimal separator are a fraction of a second, not a count of milliseconds:
    // ".5" is 500 ms and ".045" is 45 ms. The separator follows the settings, so German text uses
    // a comma.
    EXPECT_EQ(StrToTime("19:50:30.5", kUS), EncodeTime(19, 50, 30, 500));
    EXPECT_EQ(StrToTime("19:50:30.045", kUS), EncodeTime(19, 50, 30, 45));
    EXPECT_EQ(StrToTime("19:50:30,25", kDE), EncodeTime(19, 50, 30, 250));

    // The daily start time round-trips through its pattern.
    const std::string shown = FormatDateTime("hh:mm AMPM", EncodeTime(19, 50, 0, 0), kUS);
    EXPECT_EQ(shown, "07:50 PM");
    EXPECT_EQ(StrToTime(shown, pattern), EncodeTime(19, 50, 0, 0));
    // German settings have no use for AM/PM but still read the English markers.
    EXPECT_EQ(StrToTime("7:50 PM", kDE), EncodeTime(19, 50, 0, 0));
    EXPECT_EQ(StrToTimeDef("x", 0.5, kUS), 0.5);
}

TEST_F(WithFixedYear, DateAndTimeTogether) {
    EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024 7:50 PM", kUS), EncodeDateTime(2024, 3, 5, 19, 50, 0, 0));
    EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024", kUS), EncodeDate(2024, 3, 5));
    // A time on its own is read with day part 0, so the result is just the fraction of a day.
    EXPECT_DOUBLE_EQ(StrToDateTime("19:50", kUS), EncodeTime(19, 50, 0, 0));
    // 29 December 1899 is day -1. The quarter day for 06:00 moves the value away from zero, giving
    // -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(StrToDateTime("29.12.1899 06:00", kDE), -1.25);
    EXPECT_EQ(MessageOf([] { StrToDateTime("3/5/2024 25:00", kUS); }), "'3/5/2024 25:00' is not a valid date and time");
    TDateTime v;
    EXPECT_FALSE(TryStrToDateTime("3/5/2024 7:50 junk", v, kUS));
    // What DateTimeToStr writes, StrToDateTime reads.
    const TDateTime dt = EncodeDateTime(2024, 12, 31, 23, 59, 58, 0);
    for (const FormatSettings* fs : {&kUS, &kGB, &kDE}) EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(dt, *fs), *fs), dt);
}

}  // namespace
}  // namespace qv
