#include <gtest/gtest.h>

#include "platform/chart/ChartCanvas.h"
#include "platform/report/TextMetrics.h"

namespace qv::chart_detail {
namespace {

// Chart texts use the report engine's fonts: "Arial" is Liberation Sans, and a text takes the room
// the engine measures for it (pixels at 96 per inch).
TEST(ChartText, MeasuresAsTheReportEngineDoes) {
    for (const char* name : {"Arial", "Times New Roman", "Courier New"})
        for (float size : {6.0f, 8.0f, 24.0f}) {
            TppFont font = ChartFont(size);
            font.Name = name;
            const char* text = "Total 1,234.50 Zürich";
            EXPECT_NEAR(MeasureChartText(font, text).Width, TextWidthInches(font, text) * 96.0, 0.5) << name << " " << size;
        }
    TppFont arial = ChartFont(10), liberation = ChartFont(10);
    liberation.Name = "Liberation Sans";
    EXPECT_DOUBLE_EQ(MeasureChartText(arial, "Allocation").Width, MeasureChartText(liberation, "Allocation").Width);
    EXPECT_EQ(ResolvedFontFamily(arial), "Liberation Sans");
    EXPECT_EQ(MeasureChartText(arial, "").Width, 0);
    EXPECT_GT(MeasureChartText(arial, "bad \xff byte").Width, 0);  // stray bytes measure, never fail
}

}  // namespace
}  // namespace qv::chart_detail
