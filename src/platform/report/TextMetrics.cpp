#include "platform/report/TextMetrics.h"

namespace qv {

TppTextExtent MeasureText(const TFont& font, std::string_view text, float wrap_width) {
    (void)wrap_width;
    return {static_cast<float>(text.size()) * font.Size / 144.0f, font.Size / 72.0f};
}

float TextWidthInches(const TFont& font, std::string_view text) { return MeasureText(font, text).Width; }
float TextHeightInches(const TFont& font) { return MeasureText(font, "A").Height; }
int CountTextLines(const TFont&, std::string_view, float) { return 1; }
PangoFontMap* ReportFontMap() { return nullptr; }
PangoFontDescription* NewPangoFontDescription(const TFont&) { return nullptr; }
std::string ResolvedFontFamily(const TFont& font) { return font.Name; }

}  // namespace qv
