#pragma once
// Paper size and orientation of the report engine's printer set-up.
#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

class TppPrinter;
// The report engine's orientation (poPortrait, poLandscape); its values live with the engine's types.
enum class TPrinterOrientation : std::uint8_t;

enum class TReportPageSizeType : std::uint8_t {
    psUSStandardLetter, psA4, psA5, psA3, psLegal, psExecutive, psEnvelope10, psEnvelope9x6, psEnvelope9x12
};

// The paper names given to the engine's printer set-up, by page size.
extern const std::array<std::string_view, 9> PrinterPaperNames;

// Sets the orientation and the paper name of the page size, and for report classes other than 0 the
// paper's size in inches. True when the orientation or the paper name changed (never for class 0).
bool ApplyReportPaperSize(std::int32_t AReportClass, TppPrinter& APrinter, TReportPageSizeType APageSize,
                          TPrinterOrientation AOrientation);

namespace reptypes_detail {
// The debug trace, for the source file that cannot include the foundation's utilities.
void TraceLine(std::string_view text);
}  // namespace reptypes_detail

}  // namespace qv
