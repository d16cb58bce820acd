/*
 * Applies a page size and orientation to the report engine's printer set-up, then tells the caller
 * whether the orientation or paper name differs from before. The page size's enum value indexes
 * both the shared paper name table and the local table of inches, so the enum and both tables must
 * keep one order.
 */
#include "reports/framework/RepTypes_paper.h"

#include <string>
#include <utility>

#include "platform/report/TppReport.h"

namespace qv {
namespace reptypes_paper_detail {

// Portrait height and width in inches; the envelope sizes other than class 99's set none.
struct PaperSize {
    float Height;
    float Width;
};
// Entries follow TReportPageSizeType from psUSStandardLetter to psExecutive, so index 4 is
// psLegal, 14 by 8.5.
constexpr PaperSize kPaperSizes[] = {{11.0f, 8.5f}, {11.7f, 8.3f}, {8.3f, 5.8f}, {16.5f, 11.7f}, {14.0f, 8.5f}, {10.5f, 7.3f}};

}  // namespace reptypes_paper_detail

bool ApplyReportPaperSize(std::int32_t AReportClass, TppPrinter& APrinter, TReportPageSizeType APageSize,
                          TPrinterOrientation AOrientation) {
    using namespace reptypes_paper_detail;
    // Both old values must be read before the assignments below, or the closing comparison would
    // find no change.
    const TPrinterOrientation oldOrientation = APrinter.Orientation;
    const std::string oldPaperName = APrinter.PaperName;
    const auto size = static_cast<std::size_t>(APageSize);
    APrinter.Orientation = AOrientation;
    if (size < PrinterPaperNames.size()) APrinter.PaperName = std::string(PrinterPaperNames[size]);
    if (AReportClass == 0) {
        reptypes_detail::TraceLine("Using Default Paper Attributes. AReportClass : " + std::to_string(AReportClass));
        return false;
    }
    if (AReportClass == 99) {  // the envelope address report
        APrinter.Units = utInches;
        APrinter.Orientation = poLandscape;
        // Another size under class 99 still gets inches and landscape but keeps its height and
        // width.
        if (APageSize == TReportPageSizeType::psEnvelope9x6) {
            APrinter.PaperHeight = 6;
            APrinter.PaperWidth = 9;
        } else if (APageSize == TReportPageSizeType::psEnvelope9x12) {
            APrinter.PaperHeight = 9;
            APrinter.PaperWidth = 12;
        }
    } else {
        if (size < std::size(kPaperSizes)) {
            APrinter.PaperHeight = kPaperSizes[size].Height;
            APrinter.PaperWidth = kPaperSizes[size].Width;
        }
        // The table is portrait, so landscape A4 turns from 11.7 high by 8.3 wide into 8.3 by
        // 11.7. Repeating the call does not turn it back, because the table sizes are assigned
        // afresh first.
        if (APrinter.Orientation == poLandscape) std::swap(APrinter.PaperHeight, APrinter.PaperWidth);
    }
    return APrinter.Orientation != oldOrientation || APrinter.PaperName != oldPaperName;
}

}  // namespace qv
