/*
 * Runs the conversions over tables of input and expected output, including malformed UTF-8, and
 * checks a code page 1252 round trip and prefix cuts. Non-ASCII text is spelled in escapes, so the
 * expectations do not depend on how this source is encoded.
 */
#include "platform/rtl/TextEncodings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

TEST(TextEncodings, ConvertEncodingCarriesTextBetweenSetsOrSaysItCannot) {
    struct Case {
        const char* from;
        const char* to;
        std::string in;
        // nullopt marks a conversion that must fail, as opposed to an empty string, which is what
        // empty input gives.
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"CP1252", "UTF-8", "Sabli\xE8re \x80", std::string("Sabli\xC3\xA8re \xE2\x82\xAC")},
        {"ISO-8859-1", "UTF-8", "G\xE9n", std::string("G\xC3\xA9n")},
        {"UTF-8", "CP1252", "M\xC3\xBCller", std::string("M\xFCller")},
        {"UTF-8", "CP1252", "", std::string()},
        {"UTF-8", "CP1252", "\xE2\x98\x83", std::nullopt},  // a snowman has no place in code page 1252
        {"UTF-8", "UTF-8", "a\xFF", std::nullopt},            // not UTF-8 at all
        {"NO-SUCH-SET", "UTF-8", "x", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the failing pair in the output, since the loop goes on after a mismatch.
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        EXPECT_EQ(ConvertEncoding(c.from, c.to, c.in), c.out);
    }
}

TEST(TextEncodings, Utf8BecomesUtf16WithPairsAboveTheBasicPlaneAndReplacementsForBadBytes) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"M\xC3\xBCller \xE2\x82\xAC", u"M\u00FCller \u20AC"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"a\xFF" "b", u"a\uFFFDb"},                 // no character starts with 0xFF
        {"\xC0\xAF", u"\uFFFD\uFFFD"},               // an overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},     // an encoded surrogate
        {"x\xE2\x82", u"x\uFFFD\uFFFD"},             // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(TextEncodings, AUtf16PrefixNeverEndsInsideASurrogatePair) {
    const std::u16string s = u"ab\U0001F600c";  // a, b, high, low, c
    EXPECT_EQ(Utf16Prefix(s, 10), s);
    EXPECT_EQ(Utf16Prefix(s, 4), u"ab\U0001F600");
    // Three units would end on the high half, so the cut moves back to two.
    EXPECT_EQ(Utf16Prefix(s, 3), u"ab");
    EXPECT_EQ(Utf16Prefix(s, 2), u"ab");
    EXPECT_EQ(Utf16Prefix(s, 0), u"");
}

TEST(TextEncodings, CodePage1252RoundTripsEveryByte) {
    EXPECT_EQ(Cp1252ToUtf8("\x80 \xE9t\xE9 \x81"), "\xE2\x82\xAC \xC3\xA9t\xC3\xA9 \xC2\x81");
    std::string all;
    // The bytes the code page leaves undefined are in this range too, and come back only because
    // the table maps each to its own number.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_TRUE(IsValidUtf8(Cp1252ToUtf8(all)));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    // A character outside the code page takes three bytes here but leaves a single question mark.
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");
    EXPECT_FALSE(IsValidUtf8("\xC3"));
}

}  // namespace
}  // namespace qv
