/*
 * Checks text measuring against real fonts: which family a template's font name resolves to, how
 * widths and heights follow the size, and how wrapping counts lines. Expected values are mostly
 * ratios, font proportions or other measurements, with tolerances, rather than recorded outputs.
 * The measuring calls share one layout per thread, and each call sets font, text and wrap width
 * anew, so their order does not matter.
 */
#include "platform/report/TextMetrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

TppFont Font(const char* name, float size, TppFontStyles style = {}) {
    TppFont f;
    f.Name = name;
    f.Size = size;
    f.Style = style;
    return f;
}

TEST(TextMetrics, FontNamesOfTemplatesMapToTheConfiguredFamilies) {
    struct Case {
        const char* name;
        const char* family;
    };
    // The last row covers the fallback: an unknown name still resolves to a family instead of
    // failing.
    const Case cases[] = {
        {"Arial", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Comic Sans MS", "DejaVu Sans"},
        {"Bookman Old Style", "DejaVu Serif"},
        {"A Font Nobody Has", "Liberation Sans"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvedFontFamily(Font(c.name, 10)), c.family) << c.name;
}

TEST(TextMetrics, WidthScalesWithTheFontSize) {
    // Doubling the size doubles the width only because hinting and glyph position rounding are
    // off; 0.04 allows 2 percent.
    for (const char* name : {"Arial", "Times New Roman", "Courier New"}) {
        float w8 = TextWidthInches(Font(name, 8), "0,000.00");
        float w16 = TextWidthInches(Font(name, 16), "0,000.00");
        ASSERT_GT(w8, 0) << name;
        EXPECT_NEAR(w16 / w8, 2.0, 0.04) << name;
    }
    // Arial 10 "0,000.00": 6 digits of 0.556 em, two punctuation marks of 0.278 em, at 10/72 inch a em.
    EXPECT_NEAR(TextWidthInches(Font("Arial", 10), "0,000.00"), (6 * 0.556 + 2 * 0.278) * 10 / 72, 0.01);
    EXPECT_GT(TextWidthInches(Font("Arial", 10, {fsBold}), "Total Market Value"),
              TextWidthInches(Font("Arial", 10), "Total Market Value"));
    // At 72 points one em is one inch, so the height in inches reads directly as ems.
    EXPECT_NEAR(TextHeightInches(Font("Arial", 72)), 1.15, 0.05) << "a line is about 1.15 em";
    // Sizes beyond what pango holds are taken at the nearest size it does.
    EXPECT_EQ(TextHeightInches(Font("Arial", 1e30f)), TextHeightInches(Font("Arial", 1638)));
    // A tiny positive size is clamped to 1 point; only sizes of zero or less take the default of
    // 10.
    EXPECT_EQ(TextHeightInches(Font("Arial", 1e-6f)), TextHeightInches(Font("Arial", 1)));
}

TEST(TextMetrics, WrappedTextTakesWholeLines) {
    TppFont f = Font("Arial", 10);
    const char* text = "Realized gains and losses of the period by security and lot";
    float line = TextHeightInches(f);
    float full = TextWidthInches(f, text);
    EXPECT_EQ(CountTextLines(f, text, 0), 1);
    // Two lines hold only about 2 / 2.5 = 80 percent of the text, so at least three are needed;
    // breaking at words may add more.
    int lines = CountTextLines(f, text, full / 2.5f);
    EXPECT_GE(lines, 3);
    TppTextExtent e = MeasureText(f, text, full / 2.5f);
    EXPECT_LE(e.Width, full / 2.5f + 1e-4);
    EXPECT_NEAR(e.Height, lines * line, line * 0.05);

    EXPECT_EQ(CountTextLines(f, "", 1.0f), 1);
    // In pango units this width exceeds an int, so it is capped at the largest int before the
    // cast.
    EXPECT_EQ(CountTextLines(f, text, 1e30f), 1) << "a width beyond pango's range wraps nothing";
    // The "\r\n" pair counts as one break, giving a, b and c.
    EXPECT_EQ(CountTextLines(f, "a\r\nb\nc", 0), 3) << "line breaks start lines";
    EXPECT_NEAR(MeasureText(f, "").Height, line, 1e-6);
    EXPECT_EQ(MeasureText(f, "").Width, 0);
    EXPECT_GT(TextWidthInches(f, "bad \xFF\xFE bytes"), 0) << "stray bytes measure as characters";
}

}  // namespace
}  // namespace qv
