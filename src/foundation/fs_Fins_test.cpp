/*
 * Pins down the number, text, name, list, file and stream helpers with literal inputs and expected
 * results, mostly in tables whose failing row is named by its text. There is no fixture: a test
 * that changes the process format settings, the server format settings or the clock resets them
 * itself. File tests work in a temporary folder, and the list tests count destructor calls to
 * check ownership. The last test feeds truncated and random texts to the parsers and mainly asks
 * for finite numbers and for progress through the text.
 */
#include "foundation/fs_Fins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/rtl/Clock.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/rtl/testsupport/Tracked.h"

namespace qv {
namespace {

// Swaps the two separators and leaves the other settings at their defaults, which exposes a
// routine that assumes "." for decimals.
FormatSettings German() {
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    return fs;
}

TEST(FinsNumbersFromText, CleanTextsWithSeparatorsAndBrackets) {
    const FormatSettings us;
    // Brackets mean a negative number and do not cancel a minus in front, so "-(5)" is -5.
    // Currency signs and trailing words are dropped, but a minus between digits makes the whole
    // text unreadable and gives 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"(1,234.50)", -1234.5}, {"$1,234.50", 1234.5}, {"-$12.5", -12.5}, {"12.5 USD", 12.5}, {"12.5 EUR", 12.5}, {"1.5E3", 1500},
        {" 7 ", 7},              {"-(5)", -5},          {"", 0},           {"abc", 0},        {"12-3", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloatClean(c.text, us), c.value) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloatClean("1.234,50", German()), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatClean("(1.234,50)", German()), -1234.5);
    // Raw() is the amount in units of 1/10000, so four decimals compare as an exact integer.
    EXPECT_EQ(StrToCurrClean("(1,234.5678)", us).Raw(), -12345678);
    EXPECT_EQ(StrToCurrClean("nothing", us).Raw(), 0);

    EXPECT_EQ(ExtractNumberText("(1,234.50)", us), "(1234.50)");
    EXPECT_EQ(ExtractNumberText("-$1,234.50 each", us), "-1234.50");
    // The third argument is a sample number that overrides the settings: in "9.999,99" the comma
    // is the decimal separator, so the point is removed as a thousand separator and the comma
    // stays.
    EXPECT_EQ(ExtractNumberText("1.234,5", us, "9.999,99"), "1234,5");
}

TEST(FinsNumbersFromText, SeparatorDetection) {
    const struct {
        const char* hint;
        char dec, thou;
        // The expected return value. It does not simply say that the separators differ from the
        // defaults: "0.00" and "125" leave "." and "," in place and still expect true.
        bool changed;
    } cases[] = {
        {"1,234.56", '.', ',', false}, {"1.234,56", ',', '.', true}, {"0.00", '.', ',', true},
        {"12,5", ',', '.', true},  // the old thousand separator may not stay equal to the new decimal one
        {"125", '.', ',', true},
    };
    for (const auto& c : cases) {
        // The call writes into the settings, so each row starts from fresh ones; otherwise one
        // row's separators would influence the next.
        FormatSettings fs;
        EXPECT_EQ(DetectNumberSeparators(fs, c.hint), c.changed) << c.hint;
        EXPECT_EQ(fs.DecimalSeparator, c.dec) << c.hint;
        EXPECT_EQ(fs.ThousandSeparator, c.thou) << c.hint;
    }
}

TEST(FinsNumbersFromText, SuffixesFractionsAndSeparatorForms) {
    // Suffix letters work in either case and after a blank, but a letter without a number gives 0.
    // In a mixed number the sign covers both parts, so "-1 1/2" is -(1 + 0.5), and a zero
    // denominator drops the fraction and keeps the whole part.
    const struct {
        const char* text;
        double value;
    } suffixed[] = {{"2.5m", 2.5e6}, {"3K", 3000}, {"1.5 b", 1.5e9}, {"2T", 2e12}, {"7", 7}, {"m", 0}, {"", 0}},
      fractions[] = {{"3/8", 0.375}, {"12 3/4", 12.75}, {"-1 1/2", -1.5}, {"5 1/0", 5},
                     {"2.5", 2.5},   {"1,234.5", 1234.5}, {"a/b", 0},   {"", 0}};
    for (const auto& c : suffixed) EXPECT_DOUBLE_EQ(StrToFloatWithSuffix(c.text), c.value) << c.text;
    // The trying form tells a real 0 from a text that does not read.
    for (const char* t : {"m", "", "N/A", "1e400"}) {
        // Starting at -1 shows that a failed call really writes 0. "1e400" exceeds the range of a
        // double and counts as unreadable, not as infinity.
        double v = -1;
        EXPECT_FALSE(TryStrToFloatWithSuffix(t, v)) << t;
        EXPECT_EQ(v, 0) << t;
    }
    double zero = -1;
    // A real zero returns true, which is the difference from the failing texts above.
    EXPECT_TRUE(TryStrToFloatWithSuffix("0K", zero));
    EXPECT_EQ(zero, 0);
    for (const auto& c : fractions) EXPECT_DOUBLE_EQ(StrToFloatWithFraction(c.text), c.value) << c.text;

    double r = 0;
    StrToFloatSep("1.234,5", "9.999,99", r, -1);
    EXPECT_DOUBLE_EQ(r, 1234.5);
    // The last argument is the result for a text that does not read; it replaces the 1234.5 left
    // in r.
    StrToFloatSep("abc", "9.99", r, -1);
    EXPECT_DOUBLE_EQ(r, -1);
    // Blanks and tabs are removed inside the number as well as around it.
    EXPECT_DOUBLE_EQ(StrToFloatDecSep(" 1 234,5\t", ',', 0), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatDecSep("1,234.5", '.', 0), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloatDecSep("x", '.', -1), -1);
    EXPECT_DOUBLE_EQ(StrToFloatDefUnquoted(" \"12.5\" ", 0), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatDefUnquoted("'7'", 0), 7);
    EXPECT_DOUBLE_EQ(StrToFloatDefUnquoted("x", 3), 3);
}

TEST(FinsNumbersFromText, NumbersAtPositions) {
    // Positions count from 1. After a number the position moves past the one character that ended
    // it: in "5-3" the first read ends at 3, so the minus is used up and the second read gives 3,
    // not -3. A number that reaches the end of the text leaves the position at length + 1. A start
    // outside the text fails and leaves the position alone.
    const struct {
        const char* text;
        int start;
        double value;
        int error, end;
    } cases[] = {
        {"  12.5 x", 1, 12.5, 0, 8}, {"5-3", 1, 5, 0, 3}, {"5-3", 3, 3, 0, 4},   {"-7", 1, -7, 0, 3},
        {".5", 1, 0.5, 0, 3},        {"+4", 1, 4, 0, 3},  {"-", 1, 0, -1, 2},    {"abc", 1, 0, -1, 2},
        {"1.2.3", 1, 0, -1, 6},      {"12", 0, 0, -1, 0}, {"12", 5, 0, -1, 5},   {"", 1, 0, -1, 1},
    };
    for (const auto& c : cases) {
        // The error starts at 7, which is no expected result, so a call that forgets to set it
        // fails the check.
        int pos = c.start, error = 7;
        EXPECT_DOUBLE_EQ(ParseNumberAt(c.text, pos, error), c.value) << c.text << " @" << c.start;
        EXPECT_EQ(error, c.error) << c.text << " @" << c.start;
        EXPECT_EQ(pos, c.end) << c.text << " @" << c.start;
    }

    int pos = 1, error = 0;
    // The comma ends the number here and is not a thousand separator, so "1,234" reads as 1 and
    // then 234.
    EXPECT_EQ(ParseIntAt("1,234", pos, error), 1);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ParseIntAt("1,234", pos, error), 234);
    // Both values lie outside the 32-bit range, the second by just one, and give 0 instead of a
    // wrapped number.
    for (const char* t : {"99999999999", "-2147483649"}) {
        pos = 1;
        EXPECT_EQ(ParseIntAt(t, pos, error), 0) << t;
    }
    pos = 1;
    // The fraction is cut towards zero; rounding down would give -13.
    EXPECT_EQ(ParseIntAt("-12.9", pos, error), -12);

    // The keyword is found whatever its case, and the 5 in front of it is skipped.
    EXPECT_DOUBLE_EQ(ParseNumberAfterKeyword("Q=", "ID 5 q=12.5 x", error), 12.5);
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(ParseNumberAfterKeyword("Z=", "ID 5 q=12.5", error), 0);
    EXPECT_EQ(error, -1);
    EXPECT_DOUBLE_EQ(ParseNumberAfterKeyword("", "42abc", error), 42);
}

TEST(FinsNumbersFromText, Percentages) {
    // The number may stand before or after the name but must touch the percent sign. Without a
    // name, as in "5%", nothing is split off and the text comes back whole.
    const struct {
        const char* text;
        double value;
        const char* rest;
    } cases[] = {
        {"60% SPX", 60, "SPX"}, {" SPX 60% ", 60, "SPX"}, {"12.5%EAFE", 12.5, "EAFE"}, {"5%", 0, "5%"},
        {"SPX", 0, "SPX"},      {"%x", 0, "%x"},          {"SPX%", 0, "SPX%"},         {"A B%", 0, "A B"},
    };
    for (const auto& c : cases) {
        double v = -1;
        std::string rest;
        ParsePercentText(c.text, v, rest);
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
    // A weight keeps the program's own notation on a server whose locale writes "," for decimals.
    FormatSettings& process = MutableProcessFormatSettings();
    // This is a copy, because the next lines change the process settings through the reference.
    const FormatSettings saved = process;
    process.DecimalSeparator = ',';
    process.ThousandSeparator = '.';
    double v = -1;
    std::string rest;
    ParsePercentText("SPX 12.5%", v, rest);
    // Restored ahead of the checks, so later tests see the original separators whatever the
    // outcome.
    process = saved;
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_EQ(rest, "SPX");
}

TEST(FinsNumbersToText, MagnitudesZerosAndDigits) {
    // The limits are inclusive, so 1000 already becomes K. Negative values get no suffix at any
    // size.
    const struct {
        double value;
        char letter;
        double divisor;
    } magnitudes[] = {{999, ' ', 1}, {1000, 'K', 1e3}, {2.5e6, 'M', 1e6}, {3e9, 'B', 1e9}, {1e12, 'T', 1e12}, {-5e6, ' ', 1}};
    for (const auto& m : magnitudes) {
        // Neither 0 is a possible expected result, so both outputs must be written by the call.
        char letter = 0;
        double divisor = 0;
        GetMagnitudeSuffix(m.value, letter, divisor);
        EXPECT_EQ(letter, m.letter) << m.value;
        EXPECT_EQ(divisor, m.divisor) << m.value;
    }
    EXPECT_EQ(FormatWithMagnitude(2500000), "2.50M");
    // The blank that stands for "no suffix" is kept in the text.
    EXPECT_EQ(FormatWithMagnitude(999), "999.00 ");

    // The last argument is the least number of decimals to keep. With 0 the separator goes too,
    // and a text without a separator keeps its zeros because they belong to the whole number.
    EXPECT_EQ(TrimTrailingZeros("12.00", '.', 0), "12");
    EXPECT_EQ(TrimTrailingZeros("12.500", '.', 2), "12.50");
    EXPECT_EQ(TrimTrailingZeros("12.000", '.', 2), "12.00");
    EXPECT_EQ(TrimTrailingZeros("1200", '.', 0), "1200");
    EXPECT_EQ(TrimTrailingZeros("12,10", ',', 0), "12,1");

    // The length stays the same. A minus moves next to the first remaining digit, a plus becomes a
    // blank, and of a text of zeros the last one stays.
    EXPECT_EQ(BlankLeadingZeros("-00012"), "   -12");
    EXPECT_EQ(BlankLeadingZeros("+0500"), "  500");
    EXPECT_EQ(BlankLeadingZeros("000"), "  0");
    EXPECT_EQ(BlankLeadingZeros("-5"), "-5");
    EXPECT_EQ(BlankLeadingZeros(""), "");

    EXPECT_EQ(IntToBaseDigits(0), "0");
    EXPECT_EQ(IntToBaseDigits(35), "Z");
    EXPECT_EQ(IntToBaseDigits(36), "10");
    // The digits run 0-9 and A-Z in base 36: 35 * 36 + 35 = 1295.
    EXPECT_EQ(IntToBaseDigits(1295), "ZZ");
}

TEST(FinsNumbersToText, GeneralFormatFollowsTheServerSettings) {
    EXPECT_EQ(FormatFloatGeneral(1234.5, 15, 0), "1234.5");
    const FormatSettings de = German();
    // The server settings now supply the decimal separator. The nullptr call below takes them away
    // again, and without it later tests would format with a comma.
    SetServerFormatSettings(&de);
    EXPECT_EQ(FormatFloatGeneral(1234.5, 15, 0), "1234,5");
    SetServerFormatSettings(nullptr);
    EXPECT_EQ(FormatFloatGeneral(1234.5, 15, 0), "1234.5");
}

TEST(FinsText, CommaListsAndQuotedLists) {
    EXPECT_TRUE(IsInCommaText("b", "a,b,c"));
    EXPECT_TRUE(IsInCommaText(" B ", "a,b,c"));
    EXPECT_FALSE(IsInCommaText("d", "a,b,c"));
    EXPECT_FALSE(IsInCommaText("", "a,,c"));
    EXPECT_FALSE(IsInCommaText("a", ""));

    // Items count from 0 and an index outside the list gives an empty text, whereas
    // GetDelimitedField counts its fields from 1.
    EXPECT_EQ(GetCommaItem(1, "a,b,c"), "b");
    EXPECT_EQ(GetCommaItem(3, "a,b,c"), "");
    EXPECT_EQ(GetCommaItem(-1, "a,b,c"), "");

    EXPECT_TRUE(AnyCommaItemInText("x,B", "a,b,c"));
    EXPECT_FALSE(AnyCommaItemInText("x,y", "a,b,c"));

    // Only a quoted text is rewritten: each item gets its own quotes and loses its outer blanks.
    // The unquoted "a , b" comes back unchanged.
    EXPECT_EQ(TidyQuotedCommaText(" \"a , b\" "), "\"a\",\"b\"");
    EXPECT_EQ(TidyQuotedCommaText("\"a\", \"b\""), "\"a\",\"b\"");
    EXPECT_EQ(TidyQuotedCommaText("a , b"), "a , b");
    EXPECT_EQ(TrimQuotedList("   "), "");

    int start = -1;
    // The field ends at the backslash, so "cd\x" gives "cd", yet the next field is still found
    // behind the second semicolon. start is the field's position counted from 1, and 0 when there
    // is no such field.
    EXPECT_EQ(GetDelimitedField(2, start, "ab;cd\\x;ef", ';'), "cd");
    EXPECT_EQ(start, 4);
    EXPECT_EQ(GetDelimitedField(3, start, "ab;cd\\x;ef", ';'), "ef");
    EXPECT_EQ(GetDelimitedField(4, start, "ab;cd;ef", ';'), "");
    EXPECT_EQ(start, 0);
}

TEST(FinsText, ShortTextRoutines) {
    // Zero counts as not negative, so it differs in sign from -1 but not from a positive number.
    EXPECT_TRUE(SignsDiffer(-1, 0));
    EXPECT_FALSE(SignsDiffer(2, 3));
    double target = 1;
    // A negative zero is stored as a plain zero. The sign bit has to be tested because the two
    // compare as equal.
    EXPECT_TRUE(AssignIfDifferent(target, -0.0));
    EXPECT_FALSE(std::signbit(target));
    EXPECT_FALSE(AssignIfDifferent(target, 0));

    EXPECT_EQ(ReplaceShortText("ab", "X", "aBcAB"), "XcX");
    EXPECT_EQ(ReplaceShortText("", "X", "abc"), "abc");
    EXPECT_EQ(PadRightShort("abcdef", 3), "abc");
    EXPECT_EQ(PadRightShort("ab", 4), "ab  ");
    EXPECT_EQ(PadRightShort("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");  // characters, not bytes
    EXPECT_EQ(CopyShortStr(std::string(300, 'x')).size(), 255u);
    // The length is passed explicitly because the text contains a NUL, at which the plain
    // constructor would stop.
    EXPECT_EQ(RemoveWhiteSpace(std::string(" a\tb\0c ", 7)), "abc");
    EXPECT_EQ(FirstWord(" \tword next"), "word");
    // The blank before the last word is part of the result, unlike with FirstWord.
    EXPECT_EQ(LastWord("one two three"), " three");
    EXPECT_EQ(LastWord("single"), "single");
    EXPECT_EQ(ShortStrOrDefault("", "dflt"), "dflt");
    EXPECT_EQ(TextBeforeChar("key=value", '='), "key");
    // A separator in the first position has no text before it, and the whole text comes back.
    EXPECT_EQ(TextBeforeChar("=value", '='), "=value");
    EXPECT_EQ(TextBetweenChars("a(bc)d", '(', ')'), "bc");
    EXPECT_EQ(TextBetweenChars("abc", '(', ')'), "");
    EXPECT_EQ(TextInBrackets("x{in}y", '{'), "in");
    EXPECT_EQ(TextInBrackets("x[in]y", '('), "x[in]y");
    // An opening bracket that is not closed gives at most 100 characters.
    EXPECT_EQ(TextInBrackets("x{" + std::string(150, 'a'), '{'), std::string(100, 'a'));
    // The search for "=" starts at position 4, the semicolon, so it finds the second pair.
    EXPECT_EQ(ValueAfterEquals("a=1;b=2", 4), "2");
    EXPECT_EQ(ValueAfterEquals("abc", 1), "");
    EXPECT_EQ(PosIgnoreCaseOrEnd("B", "abc"), 2);
    // A text that is not found gives length + 1, here 4, not 0.
    EXPECT_EQ(PosIgnoreCaseOrEnd("z", "abc"), 4);

    EXPECT_TRUE(MatchesOrWildcard(" a ", "a", false));
    EXPECT_TRUE(MatchesOrWildcard("*", "b", false));
    EXPECT_FALSE(MatchesOrWildcard("", "b", false));
    EXPECT_TRUE(MatchesOrWildcard("", "b", true));

    EXPECT_TRUE(MatchTextAtPosition("", "anything", 0));
    // The pattern is a text, "@" and a position. Without a delimiter the position counts
    // characters from 1. With one it counts fields from 0, so "TOTAL" is field 2 of "a,b,TOTAL",
    // and the start of the field is enough to match.
    EXPECT_TRUE(MatchTextAtPosition("HDR@1", "HDR,1,2", 0));
    EXPECT_FALSE(MatchTextAtPosition("HDR@2", "HDR,1,2", 0));
    EXPECT_FALSE(MatchTextAtPosition("XYZ@0", "HDR,1,2", 0));  // absent text is at no position
    EXPECT_TRUE(MatchTextAtPosition("'TOT'@2", "a,b,TOTAL", ','));
    EXPECT_FALSE(MatchTextAtPosition("TOT@3", "a,b,TOTAL", ','));

    ByteSet none;
    // The result is true when the value was not in the set beforehand, and false when it had to be
    // removed.
    EXPECT_TRUE(ExcludeFromSet256(none, 5));
    ByteSet s{5};
    EXPECT_FALSE(ExcludeFromSet256(s, 5));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(FinsText, UpdateActions) {
    using enum TioUpdateAction;
    // A blank new value leaves the old one, even when overwriting is allowed. iou_ReplaceBlank
    // replaces a filled value only with the overwrite flag, and new values lose their outer
    // blanks.
    const struct {
        const char* current;
        const char* value;
        TioUpdateAction action;
        bool overwrite;
        const char* result;
    } cases[] = {
        {"old", "  ", iou_ReplaceAny, true, "old"},      {"", " new ", iou_ReplaceBlank, false, "new"},
        {"old", "new", iou_ReplaceBlank, false, "old"},  {"old", "new", iou_ReplaceBlank, true, "new"},
        {"old", "new", iou_ReplaceAny, false, "new"},    {"old", "new", iou_ReplaceAnyByNonBlank, false, "new"},
        {"old", "new", iou_AppendString, false, "oldnew"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyUpdateAction(c.current, c.value, c.action, c.overwrite), c.result) << c.current << "/" << c.value;
    // 250 + 10 characters are cut to the 255 a short string can hold.
    EXPECT_EQ(ApplyUpdateAction(std::string(250, 'a'), "bbbbbbbbbb", iou_AppendString, false).size(), 255u);
}

TEST(FinsText, CapitalsAndNames) {
    EXPECT_EQ(FixInnerCapitals("ReInvestment"), "Reinvestment");
    // A capital after a bracket, blank or punctuation mark starts a new word and stays.
    EXPECT_EQ(FixInnerCapitals("(Buy Option)"), "(Buy Option)");
    EXPECT_EQ(FixInnerCapitals("a.B,C_D'E`F|G"), "a.B,C_D'E`F|G");
    StringList keep;
    keep.Add("ibm");
    // The list is searched without regard to case, so "ibm" protects "IBM", while "McDonald" is
    // not listed and loses its inner capital.
    EXPECT_EQ(FixInnerCapitals("McDonald IBM", &keep), "Mcdonald IBM");

    // Titles and suffixes are recognised first, then the other words fill first, middle and last
    // in that order. With only two words the second therefore lands in middle and last stays
    // empty. A title keeps its dot and an initial loses it.
    const struct {
        const char* name;
        const char *title, *first, *middle, *last, *suffix;
    } names[] = {
        {"Dr. John A. Smith Jr", "Dr.", "John", "A", "Smith", "Jr"},
        {"  Mary Ann Lee  ", "", "Mary", "Ann", "Lee", ""},
        {"John Smith", "", "John", "Smith", "", ""},
        {"Mr.", "Mr.", "", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto& n : names) {
        std::string t, f, m, l, s;
        SplitPersonName(n.name, t, f, m, l, s);
        EXPECT_EQ(t, n.title) << n.name;
        EXPECT_EQ(f, n.first) << n.name;
        EXPECT_EQ(m, n.middle) << n.name;
        EXPECT_EQ(l, n.last) << n.name;
        EXPECT_EQ(s, n.suffix) << n.name;
    }

    std::string p1, p2, p3, p4, p5;
    // Words are taken from the end: the last goes to p3, the one before to p4, then p5 and p2, and
    // what remains goes to p1. Line ends are ignored.
    SplitTrailingWords("123 Main St. Springfield IL 62704\r\n", p1, p2, p3, p4, p5);
    EXPECT_EQ(p1, "123 Main");
    EXPECT_EQ(p2, "St");
    EXPECT_EQ(p3, "62704");
    EXPECT_EQ(p4, "IL");
    EXPECT_EQ(p5, "Springfield");
}

TEST(FinsText, WildcardMatch) {
    // "?" stands for exactly one character, even one of two bytes as in the last row, and "*" also
    // matches nothing, as in "ABC*" on "ABC". A doubled star does not match other characters, but
    // a non-empty pattern still matches a text identical to itself.
    const struct {
        const char* pattern;
        const char* text;
        bool caseSensitive, match;
    } cases[] = {
        {"ABC", "abc", false, true},      {"ABC", "abc", true, false},       {"", "", false, false},
        {"*", "", false, true},           {"A*", "", false, false},          {"A**C", "AXXC", false, false},
        {"A**C", "a**c", false, true},    {"ABCDE", "ABC", false, false},    {"ABC*", "ABC", false, true},
        {"A*C", "ABBC", false, true},     {"A?C", "ABC", false, true},       {"A?C", "ABBC", false, false},
        {"*.TXT", "report.txt", false, true}, {"*.TXT", "report.csv", false, false}, {"a*", "Axyz", true, false},
        {"*B*B", "ABAB", false, true},    {"A*", "AXYZ", false, true},       {"?", "AB", false, false},
        {"Caf?", "Caf\xC3\xA9", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text, c.caseSensitive), c.match)
            << '"' << c.pattern << "\" on \"" << c.text << '"';
}

TEST(FinsObjectList, NavigationAtBothEnds) {
    int freed = 0;
    std::vector<std::unique_ptr<Tracked>> items;
    // The vector owns the objects and the list gets plain pointers, so deleting from the list must
    // leave the counter at 0.
    for (int i = 0; i < 3; ++i) items.push_back(std::make_unique<Tracked>(&freed));
    Tracked *a = items[0].get(), *b = items[1].get(), *c = items[2].get();
    Tracked stranger(&freed);

    TQVObjectList list;
    EXPECT_FALSE(list.OwnsObjects());
    EXPECT_EQ(list.CurIdx, -1);
    for (auto& it : items) list.Add(it.get());

    EXPECT_EQ(list.GetNextRecord(a), b);
    EXPECT_EQ(list.CurIdx, 1);
    EXPECT_EQ(list.GetNextRecord(c), nullptr);
    // CurIdx moves only when a neighbour is found; at either end, or for an object not in the
    // list, it keeps its value.
    EXPECT_EQ(list.CurIdx, 1);
    EXPECT_EQ(list.GetPrevRecord(a), nullptr);
    EXPECT_EQ(list.GetPrevRecord(c), b);
    EXPECT_EQ(list.GetNextRecord(&stranger), nullptr);
    EXPECT_EQ(list.GetPrevRecord(&stranger), nullptr);
    EXPECT_EQ(list.CurIdx, 1);

    TObject* item = b;
    // The argument is passed by reference and becomes the following object, or null after the
    // last. An object that is not in the list stays as it is and nothing is removed.
    list.DeleteRecordRtnNext(item);
    EXPECT_EQ(item, c);
    EXPECT_EQ(list.Count(), 2);
    list.DeleteRecordRtnNext(item);
    EXPECT_EQ(item, nullptr);
    item = &stranger;
    list.DeleteRecordRtnNext(item);
    EXPECT_EQ(item, &stranger);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(freed, 0);  // not owning: nothing freed

    TQVObjectList owning;
    owning.SetOwnsObjects(true);
    // release() hands the object over to the list. Without it the vector would delete the same
    // object a second time.
    owning.Add(items[0].release());
    item = a;
    owning.DeleteRecordRtnNext(item);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(freed, 1);
    // The first list still holds the address of the object just freed. Clearing it only drops the
    // pointer, because this list does not own its items.
    list.Clear();
    TQVObjectList empty;
    empty.DeleteRecordRtnNext(item);
    EXPECT_EQ(item, nullptr);
}

TEST(FinsFiles, RenameStaysInItsFolder) {
    namespace fs = std::filesystem;
    const test::TempFolder tmp("qv_fins_rename");
    const fs::path dir = tmp.Dir();
    auto write = [&](const char* name, const char* text) { test::PutFile(tmp.Path(name), text); };
    auto read = [&](const char* name) { return test::FileText(tmp.Path(name)); };
    write("a.txt", "A");
    write("B.txt", "old");

    // Only the file name of the second argument is used, so the file stays in its folder, and an
    // existing file of that name is replaced.
    EXPECT_TRUE(FixFileNameCase((dir / "a.txt").string(), "/somewhere/else/B.txt"));
    EXPECT_EQ(read("B.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // A new name that differs from the old one only in case gives false.
    EXPECT_FALSE(FixFileNameCase((dir / "B.txt").string(), "b.TXT"));
    EXPECT_FALSE(FixFileNameCase((dir / "B.txt").string(), ""));
    EXPECT_FALSE(FixFileNameCase((dir / "B.txt").string(), "sub/.."));
    EXPECT_TRUE(FixFileNameCase((dir / "B.txt").string(), "../c.txt"));
    EXPECT_EQ(read("c.txt"), "A");
    EXPECT_FALSE(FixFileNameCase((dir / "missing.txt").string(), "d.txt"));
}

// Accepts no bytes, so a caller that checks the count written sees a failure. The other methods
// are there only because the interface requires them.
struct FailingStream : Stream {
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    void SetSize(std::int64_t) override {}
};

TEST(FinsFiles, LinesToStreamsAndTheOneMillisecondPause) {
    MemoryStream ms;
    EXPECT_EQ(WriteLineToStream(ms, "abc"), 0);
    // The line end CR LF is added by the routine. Its result is 0 on success and 1 when the stream
    // does not take the line.
    EXPECT_EQ(std::string(ms.Bytes().begin(), ms.Bytes().end()), "abc\r\n");
    FailingStream broken;
    EXPECT_EQ(WriteLineToStream(broken, "abc"), 1);

    // The fake clock adds up the requested pauses, so the length can be checked exactly.
    auto clock = std::make_shared<FakeClock>();
    SetClock(clock);
    SleepOneMs();
    EXPECT_EQ(clock->TotalSleptMs(), 1);
    SetClock(nullptr);
}

// Texts an import or a download might hand over, cut at every length, plus random ones.
std::vector<std::string> HostileTexts(unsigned seed, int count) {
    std::vector<std::string> texts = {"(1,234.50)", "Dr. John A. Smith Jr", "12 3/4", "60% SPX", "-1.5E+308e",
                                      "\"a , b\"@3", "A*B?C*", "1e999", "{[x]}=y\\z", "\xC3\xA9\xE2\x82\xAC%"};
    // Loops over a copy, because push_back may move the vector's storage while the loop is still
    // reading it. The cuts also split the multi-byte characters.
    for (const std::string& t : std::vector<std::string>(texts))
        for (std::size_t n = 0; n < t.size(); ++n) texts.push_back(t.substr(0, n));
    // A fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 rng(seed);
    static const char kAlphabet[] = "0123456789.,-+()eEkKmMbBtT/% \t\r\n\"'@*?[]{}=~\\|$abc\0\xC3\xA9\xFF\x80";
    // The alphabet contains a NUL, so the length is given explicitly, less the terminator. It also
    // holds bytes that form no valid UTF-8.
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    // Both bounds are inclusive, hence the - 1. Lengths start at 0, so empty texts occur too.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), len(0, 24);
    for (int i = 0; i < count; ++i) {
        std::string t(len(rng), ' ');
        for (char& c : t) c = alphabet[pick(rng)];
        texts.push_back(t);
    }
    return texts;
}

TEST(FinsParsers, RandomAndTruncatedTextsGiveDefaultsNotFailures) {
    const std::vector<std::string> texts = HostileTexts(1131, 2000);
    const FormatSettings us;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        // Pairs each text with another by a fixed step for the routines that take two texts; text
        // 0 goes with text 3.
        const std::string& u = texts[(i * 7 + 3) % texts.size()];
        SCOPED_TRACE(testing::Message() << "text \"" << t << "\" / \"" << u << '"');
        EXPECT_TRUE(std::isfinite(StrToFloatClean(t, us)));
        EXPECT_TRUE(std::isfinite(StrToFloatClean(t, German())));
        (void)StrToCurrClean(t, us);
        (void)ExtractNumberText(t, us, u);
        EXPECT_TRUE(std::isfinite(StrToFloatWithSuffix(t)));
        EXPECT_TRUE(std::isfinite(StrToFloatWithFraction(t)));
        double r = 0;
        StrToFloatSep(t, u, r, 0);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_TRUE(std::isfinite(StrToFloatDecSep(t, ',', 0)));
        EXPECT_TRUE(std::isfinite(StrToFloatDefUnquoted(t, 0)));

        // Reading number after number must walk through the text and stop.
        int pos = 1, error = 0, steps = 0;
        // Each read must move forward at least one position, so the text's length bounds the
        // number of reads. The step counter ends the loop on its own, and the assertion stops the
        // test at the first read that stands still.
        while (pos <= static_cast<int>(t.size()) && steps++ <= static_cast<int>(t.size())) {
            const int before = pos;
            EXPECT_TRUE(std::isfinite(ParseNumberAt(t, pos, error)));
            ASSERT_GT(pos, before);
        }
        pos = 1;
        (void)ParseIntAt(t, pos, error);
        // At most two bytes of the partner text serve as keyword, which makes a hit likelier than
        // the whole text would.
        EXPECT_TRUE(std::isfinite(ParseNumberAfterKeyword(u.substr(0, 2), t, error)));
        double v = 0;
        std::string rest;
        ParsePercentText(t, v, rest);
        EXPECT_TRUE(std::isfinite(v));

        std::string a, b, c, d, e;
        SplitPersonName(t, a, b, c, d, e);
        SplitTrailingWords(t, a, b, c, d, e);
        int start = 0;
        (void)GetDelimitedField(static_cast<int>(i % 5), start, t, ',');
        // A start position may be at most one past the end, for an empty field behind the last
        // delimiter.
        EXPECT_LE(start, static_cast<int>(t.size()) + 1);
        (void)MatchTextAtPosition(t, u, static_cast<char>(i % 2 ? ',' : 0));
        (void)TextInBrackets(t, '{');
        (void)BlankLeadingZeros(t);
        (void)TidyQuotedCommaText(t);
        (void)FixInnerCapitals(t);
        (void)IsInCommaText(u, t);
        if (!t.empty()) {
            // A non-empty text used as its own pattern has to match, even when it contains "*" or
            // "?".
            EXPECT_TRUE(WildcardMatch(t, t, false));
        }
        (void)WildcardMatch(u, t, i % 2 == 0);
    }
}

}  // namespace
}  // namespace qv
