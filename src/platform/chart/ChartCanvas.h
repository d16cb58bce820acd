#pragma once
// Drawing helpers of the chart engine (inside the library): colours, pens, the palette, mark texts,
// and the texts, which all go through pango on the report engine's font configuration.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/chart/TChartTypes.h"

typedef struct _cairo cairo_t;

namespace qv {
class TChartSeries;
}

namespace qv::chart_detail {

// The colours series and points take when none is set, in turn.
TColor PaletteColor(int index);
// The colour nearer black (factor below 1) or white (factor above 1).
TColor Shade(TColor color, double factor);
void SetColor(cairo_t* cr, TColor color);
// Sets width, dashes and colour (clDefault: the fallback); false when the pen draws nothing.
bool ApplyPen(cairo_t* cr, const TPen& pen, TColor fallback);
// A coordinate on the centre of its pixel, so one-pixel lines stay sharp.
double Crisp(double v);
// A new closed path through the points, in order.
void Polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points);
// A small repeating hatch pattern (its number picks the kind) painted over the current path.
void FillPattern(cairo_t* cr, int pattern, TColor back);

// The mark text of a value in the series' marks style.
std::string MarkTextOf(const TChartSeries& series, double value, const std::string& label, double total);

// The gap between the parts of a chart, pixels.
constexpr double kChartGap = 4;

struct TextSize {
    double Width = 0;
    double Height = 0;
};
// The text's size in pixels (96 per inch) in the font, unrotated.
TextSize MeasureChartText(const TppFont& font, std::string_view text);
// The height of one line of the font.
double LineHeight(const TppFont& font);
// Draws the text with the top-left corner of its unrotated box at (x, y); angle 90 turns it to read
// upwards about that corner, 270 downwards. The colour clDefault takes the font's.
void DrawChartText(cairo_t* cr, const TppFont& font, std::string_view text, double x, double y, int angle = 0,
                   TColor color = clDefault);

}  // namespace qv::chart_detail
