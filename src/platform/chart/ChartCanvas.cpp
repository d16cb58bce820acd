/*
 * Turns chart colours, pens, hatches and mark values into cairo state, paths and strings. Colours
 * are unpacked channel by channel for SetColor, on which ApplyPen and FillPattern build. ApplyPen
 * leaves colour, width and dashes set on the context, so a caller strokes right after it. Polygon
 * only lays down a path, and FillPattern fills the current path and keeps it for an outline.
 */
#include "platform/chart/ChartCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/chart/TChartSeries.h"

namespace qv::chart_detail {

namespace chartcanvas_detail {

// Red sits in the low byte and blue in the high one: Rgb(68, 114, 196) is 0xC47244.
constexpr TColor Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// Distinct colours that stay apart when printed and when seen side by side.
constexpr std::array<TColor, 16> kPalette{
    Rgb(68, 114, 196),  Rgb(237, 125, 49), Rgb(112, 173, 71), Rgb(255, 192, 0),  Rgb(91, 155, 213), Rgb(165, 165, 165),
    Rgb(200, 60, 60),   Rgb(128, 100, 162), Rgb(38, 68, 120),  Rgb(158, 72, 14),  Rgb(67, 104, 43),  Rgb(153, 115, 0),
    Rgb(75, 172, 198),  Rgb(99, 99, 99),   Rgb(230, 110, 170), Rgb(0, 128, 128)};

double Channel(TColor c, int shift) { return static_cast<double>((c >> shift) & 0xFF) / 255.0; }

}  // namespace chartcanvas_detail

TColor PaletteColor(int index) {
    const auto& p = chartcanvas_detail::kPalette;
    // Indexes past the end wrap round, so 16 gives the first colour again, and -1 gives the same
    // colour as 1.
    return p[static_cast<std::size_t>(std::abs(index)) % p.size()];
}

TColor Shade(TColor color, double factor) {
    TColor out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double v = static_cast<double>((color >> shift) & 0xFF);
        // At factor 0.5 a channel of 200 falls to 100; at 1.5 it goes half the way to 255 and
        // rounds to 228. The clamp below holds factors under 0 or over 2 in range.
        v = factor <= 1 ? v * factor : v + (255 - v) * (factor - 1);
        out |= static_cast<TColor>(std::clamp(std::lround(v), 0L, 255L)) << shift;
    }
    return out;
}

void SetColor(cairo_t* cr, TColor color) {
    using chartcanvas_detail::Channel;
    // Only the low 24 bits are read, so a marker such as clNone has to be handled before the call.
    cairo_set_source_rgb(cr, Channel(color, 0), Channel(color, 8), Channel(color, 16));
}

bool ApplyPen(cairo_t* cr, const TPen& pen, TColor fallback) {
    // On false the context keeps its earlier colour, width and dashes, so the caller must not
    // stroke.
    if (pen.Style == psClear || pen.Width <= 0) return false;
    TColor color = pen.Color == clDefault ? fallback : pen.Color;
    if (color == clNone) return false;
    SetColor(cr, color);
    double w = pen.Width;
    cairo_set_line_width(cr, w);
    // Butt caps keep dashes at their computed length; round or square ones would grow into the
    // gaps.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Lengths follow the pen width down to a floor: width 1 gives 3, 2 and 1, width 4 gives 12, 6
    // and 4.
    double dash = std::max(3.0, 3 * w), gap = std::max(2.0, 1.5 * w), dot = std::max(1.0, w);
    switch (pen.Style) {
        case psDash: {
            double d[] = {dash, gap};
            cairo_set_dash(cr, d, 2, 0);
            break;
        }
        case psDot: {
            double d[] = {dot, dot};
            cairo_set_dash(cr, d, 2, 0);
            break;
        }
        case psDashDot: {
            double d[] = {dash, gap, dot, gap};
            cairo_set_dash(cr, d, 4, 0);
            break;
        }
        case psDashDotDot: {
            double d[] = {dash, gap, dot, gap, dot, gap};
            cairo_set_dash(cr, d, 6, 0);
            break;
        }
        default:
            // Clears dashes that an earlier pen may have left on the context.
            cairo_set_dash(cr, nullptr, 0, 0);
    }
    return true;
}

double Crisp(double v) { return std::floor(v) + 0.5; }

void Polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    cairo_new_path(cr);
    bool first = true;
    for (auto [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
}

void FillPattern(cairo_t* cr, int pattern, TColor back) {
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* t = cairo_create(tile);
    SetColor(t, back);
    cairo_paint(t);
    // Light backs get black lines, dark ones white.
    double lum = 0.3 * chartcanvas_detail::Channel(back, 0) + 0.59 * chartcanvas_detail::Channel(back, 8) +
                 0.11 * chartcanvas_detail::Channel(back, 16);
    // Pure green weighs 0.59 and gets black lines, pure red weighs 0.3 and gets white.
    SetColor(t, lum > 0.5 ? 0x000000 : 0xFFFFFF);
    cairo_set_line_width(t, 1);
    int kind = std::abs(pattern) % 6;
    if (kind == 0 || kind == 4) {  // horizontal, cross
        cairo_move_to(t, 0, 3.5);
        cairo_line_to(t, 8, 3.5);
    }
    if (kind == 1 || kind == 4) {  // vertical, cross
        cairo_move_to(t, 3.5, 0);
        cairo_line_to(t, 3.5, 8);
    }
    if (kind == 2 || kind == 5) {  // forward diagonal, diagonal cross
        // Running from corner to corner lets the diagonals join up across repeated tiles.
        cairo_move_to(t, 0, 8);
        cairo_line_to(t, 8, 0);
    }
    if (kind == 3 || kind == 5) {  // backward diagonal, diagonal cross
        cairo_move_to(t, 0, 0);
        cairo_line_to(t, 8, 8);
    }
    cairo_stroke(t);
    cairo_destroy(t);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    // The hatch stays the context's source afterwards, so an outline needs its own colour set
    // first.
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the pattern, and the pattern one to the tile, so both
    // can be released here.
    cairo_pattern_destroy(p);
    cairo_surface_destroy(tile);
}

std::string MarkTextOf(const TChartSeries& series, double value, const std::string& label, double total) {
    // A zero total gives 0 percent instead of a division by zero.
    double percent = total != 0 ? value / total * 100.0 : 0;
    switch (series.Marks.Style) {
        case TSeriesMarksStyle::smsValue:
            return series.FormatValue(value);
        case TSeriesMarksStyle::smsPercent:
            return series.FormatPercent(percent);
        case TSeriesMarksStyle::smsLabel:
            return label.empty() ? series.FormatValue(value) : label;
        case TSeriesMarksStyle::smsLabelPercent:
            return label.empty() ? series.FormatPercent(percent) : label + " " + series.FormatPercent(percent);
        case TSeriesMarksStyle::smsLabelValue:
            return label.empty() ? series.FormatValue(value) : label + " " + series.FormatValue(value);
    }
    // Reached by a style without a case above; the label goes out as it is, even when empty.
    return label;
}

}  // namespace qv::chart_detail
