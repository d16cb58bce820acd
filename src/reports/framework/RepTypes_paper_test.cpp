/*
 * Checks ApplyReportPaperSize on fresh printer objects, covering the early return of class 0, the
 * sizes in inches of the other classes and the answer about changes. The table test applies each
 * set-up twice to one printer, since the answer depends on what the printer held before the call.
 */
#include "reports/framework/RepTypes_paper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/TppReport.h"
#include "reports/framework/testsupport/TraceCapture.h"

namespace qv {
namespace {

TEST(ReportPaperTest, ClassZeroSetsOrientationAndNameOnlyAndAnswersFalse) {
    TppPrinter printer;
    // The printer's own starting size is the expected value, so the test does not depend on what
    // the engine's defaults are.
    const float width = printer.PaperWidth, height = printer.PaperHeight;
    // Starts as true so that the false expected below can only come from the call.
    bool changed = true;
    const std::vector<std::string> lines = test::TracesOf([&] {
        changed = ApplyReportPaperSize(0, printer, TReportPageSizeType::psA4, TPrinterOrientation::poLandscape);
    });
    EXPECT_FALSE(changed);
    EXPECT_EQ(printer.Orientation, TPrinterOrientation::poLandscape);
    EXPECT_EQ(printer.PaperName, "A4 210 x 297 mm");
    EXPECT_EQ(printer.PaperWidth, width);
    EXPECT_EQ(printer.PaperHeight, height);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Using Default Paper Attributes. AReportClass : 0"), std::string::npos) << lines[0];
}

TEST(ReportPaperTest, SizesInInchesAndTheChangeAnswer) {
    // Width comes before height here, the reverse of the order in the source's size table. The
    // class 99 rows ask for portrait and still expect landscape.
    const struct {
        std::int32_t reportClass;
        TReportPageSizeType size;
        TPrinterOrientation orientation;
        float width, height;
        const char* paperName;
    } cases[] = {
        {99, TReportPageSizeType::psEnvelope9x12, TPrinterOrientation::poPortrait, 12, 9, "Custom"},
        {99, TReportPageSizeType::psEnvelope9x6, TPrinterOrientation::poPortrait, 9, 6, "Custom"},
        {5, TReportPageSizeType::psA4, TPrinterOrientation::poLandscape, 11.7f, 8.3f, "A4 210 x 297 mm"},
        {5, TReportPageSizeType::psA4, TPrinterOrientation::poPortrait, 8.3f, 11.7f, "A4 210 x 297 mm"},
        {5, TReportPageSizeType::psLegal, TPrinterOrientation::poPortrait, 8.5f, 14, "Legal 8 1/2 x 14 in"},
        {5, TReportPageSizeType::psExecutive, TPrinterOrientation::poLandscape, 10.5f, 7.3f,
         "Executive 7 14 x 10 1/2 in"},
        {5, TReportPageSizeType::psA3, TPrinterOrientation::poPortrait, 11.7f, 16.5f, "A3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paperName);
        TppPrinter printer;
        // Starting in millimetres shows that class 99 itself switches the units to inches.
        printer.Units = TppUnitType::utMillimeters;
        EXPECT_TRUE(ApplyReportPaperSize(c.reportClass, printer, c.size, c.orientation));
        EXPECT_FLOAT_EQ(printer.PaperWidth, c.width);
        EXPECT_FLOAT_EQ(printer.PaperHeight, c.height);
        EXPECT_EQ(printer.PaperName, c.paperName);
        if (c.reportClass == 99) {
            EXPECT_EQ(printer.Orientation, TPrinterOrientation::poLandscape);
            EXPECT_EQ(printer.Units, TppUnitType::utInches);
        }
        // The same set-up again changes nothing the answer counts.
        EXPECT_FALSE(ApplyReportPaperSize(c.reportClass, printer, c.size, printer.Orientation));
    }
    // An envelope size outside class 99 sets no dimensions.
    TppPrinter envelope;
    // The answer is true through the new paper name, although psEnvelope10 has index 6 and the
    // inch table ends at index 5.
    EXPECT_TRUE(ApplyReportPaperSize(5, envelope, TReportPageSizeType::psEnvelope10, TPrinterOrientation::poPortrait));
    // These are the dimensions the new printer began with, left as they were by the call.
    EXPECT_EQ(envelope.PaperWidth, 8.5f);
    EXPECT_EQ(envelope.PaperHeight, 11.0f);
}

}  // namespace
}  // namespace qv
