/*
 * Checks the text helpers with fixed examples, in one test for positions and clipping and one for
 * case, trimming, quoting and replacing. In the first, one string is edited step by step, so its
 * later expectations depend on the edits before them.
 */
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Strings, PositionsAndCopiesAreOneBasedAndClipped) {
    EXPECT_EQ(Pos("lo", "hello lo"), 4);
    EXPECT_EQ(Pos("lo", "hello lo", 5), 7);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("abcd", "abc"), 0);
    // Offset 9 means 0-based start 8, past the three bytes, and has to be refused before the sizes
    // are subtracted.
    EXPECT_EQ(Pos("a", "abc", 9), 0);
    EXPECT_EQ(PosText("LO", "hello"), 4);
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
    EXPECT_EQ(Copy("abcdef", 7, 1), "");
    EXPECT_EQ(Copy("abcdef", 2, -1), "");
    std::string s = "abcdef";
    Delete(s, 2, 2);
    EXPECT_EQ(s, "adef");
    Delete(s, 10, 2);
    EXPECT_EQ(s, "adef");
    Insert("XY", s, 2);
    EXPECT_EQ(s, "aXYdef");
    Insert("!", s, 100);
    EXPECT_EQ(s, "aXYdef!");
}

TEST(Strings, CaseTrimAndQuotes) {
    EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");  // bytes above 127 untouched
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("Hello", "Hell"));
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    // The same pair sorts the other way by raw bytes: 'a' is 97 and 'B' is 66, while CompareText
    // sees 'A' against 'B'.
    EXPECT_GT(CompareStr("apple", "Banana"), 0);
    EXPECT_TRUE(StartsText("AB", "abc"));
    EXPECT_TRUE(EndsText("BC", "abc"));
    EXPECT_TRUE(ContainsText("xAbCx", "abc"));

    EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
    EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");
    struct Case {
        const char* in;
        const char* out;
    };
    // The rows cover doubled quotes, text after the closing quote, text without quotes and an
    // unclosed quote, which stays as it is.
    const Case dequote[] = {{"'O''Neil'", "O'Neil"}, {"'ab'cd", "ab"}, {"plain", "plain"}, {"''", ""},
                            {"'open", "'open"},      {"", ""},          {"'", ""}};
    for (const Case& c : dequote) EXPECT_EQ(AnsiDequotedStr(c.in, '\''), c.out) << c.in;

    EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfNone), "a+b-c");
    EXPECT_EQ(StringReplace("Foo foo", "FOO", "x", rfReplaceAll | rfIgnoreCase), "x x");
    EXPECT_EQ(StringReplace("abc", "", "x"), "abc");
    EXPECT_EQ(StringOfChar('0', 3), "000");
    EXPECT_EQ(StringOfChar('0', -1), "");
}

}  // namespace
}  // namespace qv
