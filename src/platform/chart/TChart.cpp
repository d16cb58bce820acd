/*
 * Keeps a chart's series and settings, draws them onto a cairo image surface and turns such a
 * surface into PNG bytes. Draw checks its input, fixes each series' colour and hands the work to a
 * Plot that lives for that one drawing. The Plot steps pass a shrinking rectangle along: the
 * frame, the titles and the legend each take their room and return what is left. ComputeStacks has
 * to come before ScaleAxis, whose range reads the stack bases and the bar unit found there.
 * ScaleAxis leaves limits, ticks and labels on the axis itself, so they outlive the Plot.
 */
#include "platform/chart/TChart.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/chart/ChartPlot.h"
#include "platform/chart/ChartScale.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace qv {

// Takes the limits in either order. Both automatic flags go off together, and ScaleAxis then uses
// these limits instead of the data's range, except that a logarithmic axis still treats a limit of
// zero or less as automatic.
void TChartAxis::SetMinMax(double min, double max) {
    Minimum = std::min(min, max);
    Maximum = std::max(min, max);
    AutomaticMinimum = AutomaticMaximum = false;
}

// Uses the limits ScaleAxis stored on the axis, not Minimum and Maximum, so the answer belongs to
// the latest drawing and is out of date once the data or the settings change.
double TChartAxis::CalcPosValue(double value) const {
    return chart_detail::Scale{calc_min_, calc_max_, calc_log_, pos_start_, pos_end_}.ToPixel(value);
}

TChart::TChart() {
    Title.Font = ChartFont(10);
    Title.Font.Style.Include(fsBold);
    Foot.Font = ChartFont(8);
    SubFoot.Font = ChartFont(8);
    LeftWall.Color = 0xC0C0C0;
    BottomWall.Color = 0xC0C0C0;
    RightAxis.GridVisible = false;
}

TChart::~TChart() = default;

// The chart owns the series from here on. Refusing null lets the rest of the code dereference
// every entry of series_ unchecked. The position in the list is the series' index and also picks
// its default colour.
void TChart::AddSeriesOwned(std::unique_ptr<TChartSeries> series) {
    if (!series) throw Exception("A chart cannot take an empty series");
    series_.push_back(std::move(series));
}

// Ownership goes back to the caller; a series the chart does not hold gives null and changes
// nothing. Later series move down one index, so those without a colour of their own take another
// palette colour at the next drawing.
std::unique_ptr<TChartSeries> TChart::RemoveSeries(TChartSeries* series) {
    auto it = std::find_if(series_.begin(), series_.end(), [series](const auto& s) { return s.get() == series; });
    if (it == series_.end()) return nullptr;
    std::unique_ptr<TChartSeries> out = std::move(*it);
    series_.erase(it);
    return out;
}

TChartSeries& TChart::Series(int index) const {
    // The check on the signed index comes before the cast below, which would turn -1 into a huge
    // position.
    if (index < 0 || index >= SeriesCount())
        throw Exception("The chart has no series " + std::to_string(index) + " (it holds " +
                        std::to_string(SeriesCount()) + ")");
    return *series_[static_cast<std::size_t>(index)];
}

// Draws the whole chart inside rect. The surface stays the caller's; the cairo context is made and
// destroyed here, whichever way the drawing ends.
void TChart::Draw(cairo_surface_t* surface, const TChartRect& rect) {
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24))
        throw Exception("A chart draws only onto an ARGB32 or RGB24 image surface");
    // The comparison is written as a negated "at least one" so that a NaN size fails it too; an
    // infinite size passes it and is caught by the finite tests.
    if (!(rect.Width() >= 1 && rect.Height() >= 1) || !std::isfinite(rect.Width()) || !std::isfinite(rect.Height()))
        throw Exception("A chart needs a rectangle of at least one pixel each way");
    // Colours are settled for inactive series as well, by position in the full list, so hiding one
    // series does not recolour the others.
    for (std::size_t i = 0; i < series_.size(); ++i)
        series_[i]->color_ =
            series_[i]->SeriesColor == clDefault ? chart_detail::PaletteColor(static_cast<int>(i)) : series_[i]->SeriesColor;
    cairo_t* cr = cairo_create(surface);
    // The clip keeps everything drawn later, legend shadow and overlong titles included, from
    // spilling outside the chart's rectangle.
    cairo_rectangle(cr, rect.Left, rect.Top, rect.Width(), rect.Height());
    cairo_clip(cr);
    try {
        chart_detail::Plot plot(cr, *this);
        plot.Run(rect);
    } catch (...) {
        // A plain cairo_t has no destructor, so it must be released by hand before the exception
        // travels on.
        cairo_destroy(cr);
        throw;
    }
    // Cairo records errors in the context instead of reporting them call by call. The status has
    // to be read before the context is destroyed, and one check here covers all the drawing.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Exception(std::string("The chart could not be drawn: ") + cairo_status_to_string(status));
}

namespace tchartpng_detail {

// Cairo hands over the PNG in pieces, in order; closure is the string that SaveChartToPng passed,
// and each piece is added to its end.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace tchartpng_detail

// Returns the encoded file as raw bytes, which may hold zeros, so use the string's size and not a
// terminator. The surface remains the caller's.
std::string SaveChartToPng(cairo_surface_t* surface) {
    if (surface == nullptr) throw Exception("There is no chart picture to write as PNG");
    cairo_surface_flush(surface);
    std::string bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, tchartpng_detail::AppendPng, &bytes);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Exception(std::string("The chart picture could not be written as PNG: ") + cairo_status_to_string(status));
    return bytes;
}

namespace chart_detail {

namespace tchart_detail {

void FillRect(cairo_t* cr, const TChartRect& r, TColor color) {
    if (color == clNone) return;
    SetColor(cr, color);
    cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(cr);
}

// Cairo centres a stroke on its path, so the path runs half a pen width inside r and the line's
// outer edge meets the edge of r. With a pen of 3 on a box 100 wide, the path starts at 1.5 and is
// 97 wide, and the ink covers 0 to 100.
void FrameRect(cairo_t* cr, const TChartRect& r, const TPen& pen) {
    if (!ApplyPen(cr, pen, 0)) return;
    double inset = pen.Width / 2.0;
    cairo_rectangle(cr, r.Left + inset, r.Top + inset, r.Width() - pen.Width, r.Height() - pen.Width);
    cairo_stroke(cr);
    // The dash pattern would otherwise stay in the context and break up later strokes.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// A bevel of the given width: light top and left, dark bottom and right when raised.
void Bevel(cairo_t* cr, TChartRect& r, TBevelCut cut, int width) {
    // With no cut or no width r stays as it is; otherwise r is shrunk in place by the width on
    // each side, so a second call nests its bevel inside the first.
    if (cut == bvNone || width <= 0) return;
    TColor light = 0xFFFFFF, dark = 0x808080;
    if (cut == bvLowered) std::swap(light, dark);
    double w = width;
    SetColor(cr, light);
    // An L-shaped band along the left and top. Its ends are cut diagonally at the bottom left and
    // top right corners, where the dark band below meets it.
    Polygon(cr, {{r.Left, r.Bottom}, {r.Left, r.Top}, {r.Right, r.Top}, {r.Right - w, r.Top + w},
                 {r.Left + w, r.Top + w}, {r.Left + w, r.Bottom - w}});
    cairo_fill(cr);
    SetColor(cr, dark);
    Polygon(cr, {{r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}, {r.Left + w, r.Bottom - w},
                 {r.Right - w, r.Bottom - w}, {r.Right - w, r.Top + w}});
    cairo_fill(cr);
    r = {r.Left + w, r.Top + w, r.Right - w, r.Bottom - w};
}

// Lines of a title, centred; answers their height.
double DrawTitleLines(cairo_t* cr, const TChartTitle& title, const TChartRect& r, double top, bool draw) {
    // A hidden title answers zero, the same as one without lines, and callers then add no gap for
    // it.
    if (!title.Visible) return 0;
    double y = top;
    for (const std::string& line : title.Text) {
        TextSize size = MeasureChartText(title.Font, line);
        // With draw false the same loop only adds up heights, so measuring first and drawing
        // afterwards agree. A line wider than r gets a negative offset and sticks out equally on
        // both sides.
        if (draw) DrawChartText(cr, title.Font, line, r.Left + (r.Width() - size.Width) / 2, y);
        y += size.Height;
    }
    return y - top;
}

// The widths of the legend's text and value columns; the value column includes its gap.
struct LegendWidths {
    double Text = 0;
    double Value = 0;
    double Gap = 0;
};

// PlaceLegend sizes the box with these widths and DrawLegend positions its columns with them.
// Value stays 0 when no item has a value text, so that column then takes no room at all, not even
// its gap.
LegendWidths LegendColumns(const TppFont& font, const std::vector<LegendItem>& items) {
    LegendWidths w;
    w.Gap = std::max(kChartGap, LineHeight(font) / 2);
    for (const LegendItem& it : items) {
        w.Text = std::max(w.Text, MeasureChartText(font, it.Text).Width);
        if (!it.ValueText.empty()) w.Value = std::max(w.Value, MeasureChartText(font, it.ValueText).Width + w.Gap);
    }
    return w;
}

std::string AxisLabel(const TChartAxis& axis, double v, bool date) {
    if (date) return FormatDateTime(axis.DateTimeFormat.empty() ? "ddddd" : axis.DateTimeFormat, v);
    return FormatFloat(axis.AxisValuesFormat, v);
}

}  // namespace tchart_detail

// The pointers in active belong to the chart and keep its series order; they hold only while no
// series is removed.
Plot::Plot(cairo_t* c, TChart& ch) : cr(c), chart(ch) {
    for (int i = 0; i < chart.SeriesCount(); ++i)
        if (chart.Series(i).Active) active.push_back(&chart.Series(i));
}

// Works from the outside in, each step on the rectangle the one before left, and returns the room
// inside the margins. With a border of 1, one bevel of 2 and margins of 10, the result starts 13
// pixels in from each edge.
TChartRect Plot::DrawFrame(TChartRect r) {
    using namespace tchart_detail;
    FillRect(cr, r, chart.Color);
    if (chart.BorderStyle == bsSingle && chart.BorderWidth > 0) {
        FrameRect(cr, r, TPen{psSolid, chart.BorderColor, chart.BorderWidth});
        double w = chart.BorderWidth;
        r = {r.Left + w, r.Top + w, r.Right - w, r.Bottom - w};
    }
    Bevel(cr, r, chart.BevelOuter, chart.BevelWidth);
    Bevel(cr, r, chart.BevelInner, chart.BevelWidth);
    return {r.Left + chart.MarginLeft, r.Top + chart.MarginTop, r.Right - chart.MarginRight,
            r.Bottom - chart.MarginBottom};
}

// The title takes room from the top, then the foot lines are stacked from the bottom up, so
// SubFoot ends lowest with Foot above it. Swapping the two blocks would swap their places.
TChartRect Plot::PlaceTitles(TChartRect r) {
    using namespace tchart_detail;
    double h = DrawTitleLines(cr, chart.Title, r, r.Top, true);
    if (h > 0) r.Top += h + kChartGap;
    // Text that ends at the bottom edge needs its height before its first line can be placed,
    // hence a measuring pass and then a drawing pass; Foot is handled the same way.
    double sub = DrawTitleLines(cr, chart.SubFoot, r, 0, false);
    if (sub > 0) {
        DrawTitleLines(cr, chart.SubFoot, r, r.Bottom - sub, true);
        r.Bottom -= sub + kChartGap / 2;
    }
    double foot = DrawTitleLines(cr, chart.Foot, r, 0, false);
    if (foot > 0) {
        DrawTitleLines(cr, chart.Foot, r, r.Bottom - foot, true);
        r.Bottom -= foot + kChartGap;
    }
    return r;
}

// Builds one item per value of a single series or one per series, according to the legend style.
// Only active series that want to be in the legend count, and the items point to series the chart
// owns.
std::vector<LegendItem> Plot::LegendItems() const {
    std::vector<LegendItem> items;
    const TChartLegend& lg = chart.Legend;
    std::vector<const TChartSeries*> shown;
    for (const TChartSeries* s : active)
        if (s->ShowInLegend) shown.push_back(s);
    // Must come before front() is used below, which needs at least one element.
    if (shown.empty()) return items;
    // Automatic: the values of a lone pie, or of a lone series whose points are labelled; else the series.
    const TChartSeries& lone = *shown.front();
    bool labelled = std::any_of(lone.Values().begin(), lone.Values().end(), [](const auto& v) { return !v.Label.empty(); });
    // The automatic choice counts all active series, not only those shown: a second active series
    // kept out of the legend still makes it list series instead of values.
    bool values = lg.LegendStyle == TLegendStyle::lsValues ||
                  (lg.LegendStyle == TLegendStyle::lsAuto && active.size() == 1 && (lone.IsPie() || labelled));
    bool want_value = lg.TextStyle == TLegendTextStyle::ltsLeftValue || lg.TextStyle == TLegendTextStyle::ltsRightValue;
    bool want_percent =
        lg.TextStyle == TLegendTextStyle::ltsLeftPercent || lg.TextStyle == TLegendTextStyle::ltsRightPercent;
    if (values) {
        const TChartSeries& s = *shown.front();
        // A pie lists the slices it reports, not its raw values, so the legend's names, colours
        // and shares are those of the slices.
        if (const auto* pie = dynamic_cast<const TPieSeries*>(&s)) {
            double total = 0;
            auto slices = pie->Slices();
            for (const auto& sl : slices) total += sl.Value;
            int n = 0;
            for (const auto& sl : slices) {
                // The last field is the pattern number, or -1 for a plain fill; DrawLegend tests
                // for zero or more.
                LegendItem it{sl.Label, {}, sl.Color, &s, pie->UsePatterns ? n : -1};
                if (want_value) it.ValueText = s.FormatValue(sl.Value);
                // Slices of 30 and 10 give 75 and 25 percent. The test on the total avoids
                // dividing by zero when there is nothing to share.
                if (want_percent) it.ValueText = s.FormatPercent(total > 0 ? sl.Value / total * 100 : 0);
                items.push_back(std::move(it));
                ++n;
            }
        } else {
            double total = s.Total();
            for (int i = 0; i < s.Count(); ++i) {
                const TChartValue& v = s.Value(i);
                // A point without a label is named by its formatted Y value, so no item is left
                // nameless for want of a label.
                LegendItem it{v.Label.empty() ? s.FormatValue(v.Y) : v.Label, {}, s.ValueColor(i), &s, -1};
                if (want_value) it.ValueText = s.FormatValue(v.Y);
                if (want_percent) it.ValueText = s.FormatPercent(total != 0 ? v.Y / total * 100 : 0);
                items.push_back(std::move(it));
            }
        }
        return items;
    }
    // Percentages are shares of the listed series together; active series kept out of the legend
    // do not count.
    double grand = 0;
    for (const TChartSeries* s : shown) grand += s->Total();
    for (const TChartSeries* s : shown) {
        LegendItem it{s->Title, {}, s->Color(), s, -1};
        if (want_value) it.ValueText = s->FormatValue(s->Total());
        if (want_percent) it.ValueText = s->FormatPercent(grand != 0 ? s->Total() / grand * 100 : 0);
        items.push_back(std::move(it));
    }
    return items;
}

// Sets box, items, columns and rows for DrawLegend and returns r without the legend's strip. A
// hidden legend or one without items leaves r whole, box empty and the two counts untouched.
TChartRect Plot::PlaceLegend(TChartRect r, TChartRect& box, std::vector<LegendItem>& items, int& columns,
                             int& rows) {
    using namespace tchart_detail;
    const TChartLegend& lg = chart.Legend;
    box = {};
    if (!lg.Visible) return r;
    items = LegendItems();
    if (items.empty()) return r;
    auto [text_w, value_w, value_gap] = LegendColumns(lg.Font, items);
    double pad_x = std::max(2, lg.HorizMargin), pad_y = std::max(2, lg.TopMargin);
    double row_h = LineHeight(lg.Font) + lg.TopMargin;
    double item_w = lg.ColorWidth + lg.SymbolGap + text_w + value_w;
    int max_rows = std::max(1, lg.MaxNumRows);
    int n = static_cast<int>(items.size());
    bool side = lg.Alignment == TLegendAlignment::laLeft || lg.Alignment == TLegendAlignment::laRight;
    double col_gap = 2 * kChartGap;
    if (side) {
        columns = 1;
        rows = std::min(n, max_rows);
    } else {
        // Columns have one gap fewer than there are columns, so a gap is added to the width before
        // dividing. With 380 pixels inside the padding, items of 100 and a gap of 20, 400 / 120
        // gives 3 columns, which take 340; four would need 460. At least one column is kept even
        // when it does not fit.
        int fit = std::max(1, static_cast<int>((r.Width() - 2 * pad_x + col_gap) / (item_w + col_gap)));
        columns = std::min(n, fit);
        // Rounds up, so 7 items in 3 columns take 3 rows.
        rows = (n + columns - 1) / columns;
        if (rows > max_rows) rows = max_rows;
    }
    // Items beyond the permitted rows are dropped from the end. The column widths were measured
    // before this, with the dropped items included.
    items.resize(static_cast<std::size_t>(std::min(n, rows * columns)));
    double w = std::min(r.Width(), columns * item_w + (columns - 1) * col_gap + 2 * pad_x);
    // Each row height includes a TopMargin below its text, and the last row does not need one.
    // Three rows of 12 + 4 with a padding of 4 take 48 + 8 - 4 = 52. A box limited to r here has
    // its contents clipped in DrawLegend.
    double h = std::min(r.Height(), rows * row_h + 2 * pad_y - lg.TopMargin);
    // Each case fixes only the box's left and top; its right and bottom follow from the size after
    // the switch. A legend at the side is centred vertically, one above or below horizontally.
    switch (lg.Alignment) {
        case TLegendAlignment::laRight:
            box = {r.Right - w, r.Top + (r.Height() - h) / 2, r.Right, 0};
            r.Right -= w + kChartGap;
            break;
        case TLegendAlignment::laLeft:
            box = {r.Left, r.Top + (r.Height() - h) / 2, r.Left + w, 0};
            r.Left += w + kChartGap;
            break;
        case TLegendAlignment::laTop:
            box = {r.Left + (r.Width() - w) / 2, r.Top, 0, 0};
            r.Top += h + kChartGap;
            break;
        case TLegendAlignment::laBottom:
            box = {r.Left + (r.Width() - w) / 2, r.Bottom - h, 0, 0};
            r.Bottom -= h + kChartGap;
            break;
    }
    box.Right = box.Left + w;
    box.Bottom = box.Top + h;
    return r;
}

void Plot::DrawLegend(const TChartRect& box, const std::vector<LegendItem>& items, int columns, int rows) {
    using namespace tchart_detail;
    const TChartLegend& lg = chart.Legend;
    if (items.empty()) return;
    // The shadow goes first so that the box covers all but its offset edge, and before the clip
    // below, which would cut that edge off.
    if (lg.Shadow.Visible && lg.Shadow.Size > 0) {
        double s = lg.Shadow.Size;
        FillRect(cr, {box.Left + s, box.Top + s, box.Right + s, box.Bottom + s}, lg.Shadow.Color);
    }
    FillRect(cr, box, lg.Color);
    FrameRect(cr, box, lg.Frame);
    double pad_x = std::max(2, lg.HorizMargin), pad_y = std::max(2, lg.TopMargin);
    double text_h = LineHeight(lg.Font);
    double row_h = text_h + lg.TopMargin;
    auto [text_w, value_w, value_gap] = LegendColumns(lg.Font, items);
    double item_w = lg.ColorWidth + lg.SymbolGap + text_w + value_w;
    bool value_left =
        lg.TextStyle == TLegendTextStyle::ltsLeftValue || lg.TextStyle == TLegendTextStyle::ltsLeftPercent;
    cairo_save(cr);
    cairo_rectangle(cr, box.Left, box.Top, box.Width(), box.Height());
    cairo_clip(cr);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LegendItem& it = items[i];
        // Several columns fill row by row: with 3 columns, item 4 lands in column 1 of row 1,
        // counting from zero.
        int col = columns > 1 ? static_cast<int>(i) % columns : 0;
        int row = columns > 1 ? static_cast<int>(i) / columns : static_cast<int>(i);
        if (row >= rows) break;
        double x = box.Left + pad_x + col * (item_w + 2 * kChartGap);
        double y = box.Top + pad_y + row * row_h;
        // The symbol: a line for lines, the pointer for points, else a box.
        double sym_h = std::min<double>(text_h * 0.7, lg.ColorWidth);
        double sy = y + (text_h - sym_h) / 2;
        const auto* line = dynamic_cast<const TCustomLineSeries*>(it.Series);
        // Line series with a base line are shown as a filled box, like bars and slices; only the
        // others get a line or, when their line is invisible, their pointer.
        bool as_line = line != nullptr && !line->HasBaseLine() && line->LinePen.Style != psClear;
        bool as_pointer = line != nullptr && !line->HasBaseLine() && !as_line && line->Pointer.Visible;
        if (as_line) {
            TPen pen = line->LinePen;
            // The pen is a copy, so thinning it leaves the series alone. Text 15 high allows a
            // line of at most 5, and at least 1 is kept.
            pen.Width = std::max(1, std::min(pen.Width, static_cast<int>(text_h / 3)));
            if (ApplyPen(cr, pen, it.Color)) {
                cairo_move_to(cr, x, y + text_h / 2);
                cairo_line_to(cr, x + lg.ColorWidth, y + text_h / 2);
                cairo_stroke(cr);
                cairo_set_dash(cr, nullptr, 0, 0);
            }
        } else if (as_pointer) {
            // Also a copy: the legend's pointer is sized to the text and the series keeps its own
            // size.
            TSeriesPointer p = line->Pointer;
            p.HorizSize = p.VertSize = static_cast<int>(std::max(2.0, sym_h / 2));
            DrawPointer(p, x + lg.ColorWidth / 2.0, y + text_h / 2, it.Color);
        } else {
            cairo_rectangle(cr, x, sy, lg.ColorWidth, sym_h);
            SetColor(cr, it.Color);
            if (it.Pattern >= 0)
                FillPattern(cr, it.Pattern, it.Color);
            else
                cairo_fill_preserve(cr);
            SetColor(cr, 0);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        double tx = x + lg.ColorWidth + lg.SymbolGap;
        TColor text_color = lg.FontSeriesColor ? it.Color : clDefault;
        if (!it.ValueText.empty() && value_left) {
            double vw = MeasureChartText(lg.Font, it.ValueText).Width;
            // Values are right-aligned in their column so that their ends line up. On the left the
            // gap follows the value; on the right it lies between the text and the value, so there
            // the gap is not subtracted.
            DrawChartText(cr, lg.Font, it.ValueText, tx + value_w - value_gap - vw, y, 0, text_color);
            tx += value_w;
        }
        DrawChartText(cr, lg.Font, it.Text, tx, y, 0, text_color);
        if (!it.ValueText.empty() && !value_left) {
            double vw = MeasureChartText(lg.Font, it.ValueText).Width;
            DrawChartText(cr, lg.Font, it.ValueText, tx + text_w + value_w - vw, y, 0, text_color);
        }
    }
    cairo_restore(cr);
}

// Works out where each bar and area value starts. base_of receives exactly one entry per value, in
// the series' order, because AxisRange looks bases up by value index; values that do not stack
// therefore still add a 0.
void Plot::ComputeStacks() {
    std::vector<const TChartSeries*> bars, areas;
    for (const TChartSeries* s : active) {
        if (s->IsBar()) bars.push_back(s);
        else if (dynamic_cast<const TAreaSeries*>(s) != nullptr) areas.push_back(s);
    }
    if (!bars.empty()) {
        // The first active bar series decides the mode for all of them, and the first area series
        // does so for the areas.
        multi_bar = static_cast<const TBarSeries*>(bars.front())->MultiBar;
        std::vector<int> groups;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            int slot = 0;
            if (multi_bar == TMultiBar::mbSide) {
                slot = static_cast<int>(i);
            } else if (multi_bar == TMultiBar::mbStacked) {
                int g = static_cast<const TBarSeries*>(bars[i])->StackGroup;
                auto it = std::find(groups.begin(), groups.end(), g);
                // A group not seen yet gives the list's current size, which is the place it gets
                // when added. StackGroups 2, 0, 2 become slots 0, 1, 0. The slot is taken before
                // push_back, which may invalidate the iterator.
                slot = static_cast<int>(it - groups.begin());
                if (it == groups.end()) groups.push_back(g);
            }
            slot_of[bars[i]] = slot;
            bar_slots = std::max(bar_slots, slot + 1);
        }
        std::set<double> xs;
        for (const TChartSeries* s : bars)
            for (const auto& v : s->Values()) xs.insert(v.X);
        // The bar unit is the smallest distance between neighbouring distinct X values: 1, 2 and 5
        // give 1. With a single X the distance stays infinite and the unit falls back to 1.
        double unit = std::numeric_limits<double>::infinity();
        for (auto it = xs.begin(); it != xs.end() && std::next(it) != xs.end(); ++it)
            unit = std::min(unit, *std::next(it) - *it);
        bar_unit = std::isfinite(unit) && unit > 0 ? unit : 1;
        // Stacks: per group and x, the positive and the negative sums so far.
        std::map<std::pair<int, double>, std::pair<double, double>> sums;
        for (const TChartSeries* s : bars) {
            auto& base = base_of[s];
            for (const auto& v : s->Values()) {
                if (multi_bar != TMultiBar::mbStacked || !std::isfinite(v.Y)) {
                    base.push_back(0);
                    continue;
                }
                auto& sum = sums[{slot_of[s], v.X}];
                // Positive values pile up and negative ones pile down from zero separately. Values
                // 3, -2 and 4 in one slot at one X start at 0, 0 and 3.
                double& side = v.Y >= 0 ? sum.first : sum.second;
                base.push_back(side);
                side += v.Y;
            }
        }
    }
    if (!areas.empty()) {
        multi_area = static_cast<const TAreaSeries*>(areas.front())->MultiArea;
        std::map<std::pair<int, double>, double> sums;
        for (const TChartSeries* s : areas) {
            auto& base = base_of[s];
            for (const auto& v : s->Values()) {
                if (multi_area != TMultiArea::maStacked || !std::isfinite(v.Y)) {
                    base.push_back(0);
                    continue;
                }
                // Areas stack apart for each vertical axis, and with one running sum for both
                // signs: 5, -2 and 4 start at 0, 5 and 3.
                double& sum = sums[{static_cast<int>(s->VertAxis), v.X}];
                base.push_back(sum);
                sum += v.Y;
            }
        }
    }
}

// The data's range on an axis, stacks and base lines included; false when it has no value.
bool Plot::AxisRange(TChartAxis& axis, const std::vector<TChartSeries*>& on, bool horizontal, double& min,
                     double& max) const {
    // The limits start the wrong way round, so the first accepted value sets both, and if none is
    // accepted min stays above max, which the test near the end recognises.
    min = std::numeric_limits<double>::infinity();
    max = -min;
    auto take = [&](double v) {
        if (!std::isfinite(v) || (axis.Logarithmic && !(v > 0))) return;
        min = std::min(min, v);
        max = std::max(max, v);
    };
    bool bars = false;
    for (const TChartSeries* s : on) {
        auto base = base_of.find(s);
        for (int i = 0; i < s->Count(); ++i) {
            const TChartValue& v = s->Values()[static_cast<std::size_t>(i)];
            if (horizontal) {
                take(v.X);
                continue;
            }
            if (!std::isfinite(v.Y)) continue;
            double b = base != base_of.end() ? base->second[static_cast<std::size_t>(i)] : 0;
            // Reaches to the end of the value's own piece of the stack, so the range covers the
            // full height of the pile.
            take(b + v.Y);
            // The start counts as well: a lone bar of 5 gives 0 to 5 and not just the point 5. A
            // logarithmic axis has no place for a zero start.
            if (s->HasBaseLine() && !axis.Logarithmic) take(b);
        }
        bars = bars || s->IsBar();
    }
    if (!(min <= max)) return false;
    // Bars are drawn around their X, so half a unit is added at both ends: bars at 1, 2 and 3 span
    // 0.5 to 3.5.
    if (horizontal && bars) {
        min -= bar_unit / 2;
        max += bar_unit / 2;
    }
    return true;
}

// In automatic style the first active series that is not a pie decides alone: dates rule text
// labels out, otherwise one non-empty label is enough. Later series are not consulted.
bool Plot::TextLabels() const {
    const TChartAxis& axis = chart.BottomAxis;
    if (axis.LabelStyle == TAxisLabelStyle::talText) return true;
    if (axis.LabelStyle != TAxisLabelStyle::talAuto) return false;
    for (const TChartSeries* s : active) {
        if (s->IsPie()) continue;
        if (s->XDateTime) return false;
        return std::any_of(s->Values().begin(), s->Values().end(), [](const auto& v) { return !v.Label.empty(); });
    }
    return false;
}

// Settles the axis limits first, then how many labels fit, then the tick step, and last stores the
// results in the axis, the scale and minor_of. The order matters, since the label count depends on
// the limits and the step on both.
void Plot::ScaleAxis(TChartAxis& axis, Scale& scale, const std::vector<TChartSeries*>& on, bool horizontal,
                     double pixels, bool text_labels) {
    using namespace tchart_detail;
    double min = 0, max = 0;
    // Without usable data the axis still gets a valid range, and a logarithmic one has to start
    // above zero.
    if (!AxisRange(axis, on, horizontal, min, max)) {
        min = axis.Logarithmic ? 1 : 0;
        max = axis.Logarithmic ? 10 : 1;
    }
    bool date = horizontal && date_x;
    // A limit a logarithmic axis cannot show counts as automatic.
    bool auto_min = axis.AutomaticMinimum || (axis.Logarithmic && !(axis.Minimum > 0));
    bool auto_max = axis.AutomaticMaximum || (axis.Logarithmic && !(axis.Maximum > 0));
    if (!auto_min) min = axis.Minimum;
    if (!auto_max) max = axis.Maximum;
    // One fixed limit can lie beyond the data, such as a Minimum of 50 over values up to 20; the
    // swap restores the order.
    if (min > max) std::swap(min, max);
    // Beyond this the range itself would overflow; such values are drawn at the edge.
    constexpr double kLimit = 1e300;
    min = std::clamp(min, -kLimit, kLimit);
    max = std::clamp(max, -kLimit, kLimit);
    // Pointers at the ends of an automatic range are kept whole inside the axes.
    double pointer = 0;
    for (const TChartSeries* s : on)
        if (const auto* l = dynamic_cast<const TCustomLineSeries*>(s); l != nullptr && l->Pointer.Visible)
            pointer = std::max<double>(pointer, horizontal ? l->Pointer.HorizSize : l->Pointer.VertSize);
    if (pointer > 0 && !axis.Logarithmic && pixels > 4 * (pointer + 2) && max > min) {
        // The divisor makes the padding right for the widened range. For a range of 100 on 420
        // pixels and a pointer of 8, pad is 100 * 10 / 400 = 2.5; the range becomes 105 at 4
        // pixels a unit, so each pad is the 10 pixels wanted. The pixel test above keeps the
        // divisor well above zero.
        double pad = (max - min) * (pointer + 2) / (pixels - 2 * (pointer + 2));
        if (auto_min) min -= pad;
        if (auto_max) max += pad;
    }
    // A range of practically no width would make the scale divide by almost zero. The threshold
    // grows with the values, because large doubles lie further apart.
    if (max - min < 1e-12 * std::max(1.0, std::abs(max))) {
        if (axis.Logarithmic) {
            min /= LogBase(axis.LogarithmicBase);
            max *= LogBase(axis.LogarithmicBase);
        } else {
            // An automatic range at 50 becomes 45 to 55, and one at 0 becomes -1 to 1. A fixed
            // limit stays put while the other is automatic; when both are fixed, the lower one
            // gives way.
            double pad = min != 0 ? std::abs(min) * 0.1 : 1;
            if (auto_min || !auto_max) min -= pad;
            if (auto_max) max += pad;
        }
    }
    // Room for one label: its height along a vertical axis, its width (or height when turned) along the bottom.
    TextSize sample = MeasureChartText(axis.LabelsFont, AxisLabel(axis, max, date));
    if (text_labels)
        for (const TChartSeries* s : on)
            for (const auto& v : s->Values())
                sample.Width = std::max(sample.Width, MeasureChartText(axis.LabelsFont, v.Label).Width);
    double label_len = horizontal && axis.LabelsAngle != 90 ? sample.Width + 2 * kChartGap : sample.Height * 1.6;
    // How many labels fit; at least 2, which also keeps the divisions by fit below valid.
    int fit = std::max(2, static_cast<int>(pixels / std::max(1.0, label_len)));
    Ticks ticks;
    if (axis.Logarithmic) {
        double base = LogBase(axis.LogarithmicBase);
        double lb = std::log(base);
        // Automatic limits move out to whole powers: with base 10, 3 to 450 becomes 1 to 1000. The
        // small tolerance matters because log(1000) / log(10) comes out just under 3, and floor
        // alone would drop a whole power.
        if (auto_min) min = std::pow(base, std::floor(std::log(min) / lb + 1e-9));
        if (auto_max) max = std::pow(base, std::ceil(std::log(max) / lb - 1e-9));
        if (max <= min) max = min * base;
        double span = std::ceil(std::log(max / min) / lb - 1e-9);
        // The quotient of the limits can overflow to infinity, which must not be cast to int, so
        // the count is capped first.
        int decades = std::isfinite(span) ? static_cast<int>(std::min(span, 1e6)) : 1000000;
        // Rounded up so that the labels fit: 12 powers with room for 5 are labelled at every
        // third.
        int step = std::max(1, (decades + fit - 1) / fit);
        ticks = LogTicks(min, max, base, step, axis.MinorTickCount);
        // Within about one decade the powers alone say little: 2 and 5 times them are labelled too.
        if (ticks.Major.size() < 3 && base == 10) {
            Ticks fine = LogTicks(min, max, base, 1, 8);
            std::vector<double> more = ticks.Major;
            for (double m : fine.Minor) {
                // Dividing by its power of ten leaves the leading figure: 50 / 10 gives 5. The
                // finer set replaces the plain powers only if all of it fits.
                double lead = m / std::pow(10.0, std::floor(std::log10(m) + 1e-9));
                if (std::abs(lead - 2) < 1e-6 || std::abs(lead - 5) < 1e-6) more.push_back(m);
            }
            std::sort(more.begin(), more.end());
            if (static_cast<int>(more.size()) <= fit) ticks.Major = std::move(more);
        }
    } else if (date) {
        // The given step when its labels fit, else the next offered step that fits.
        double step = axis.Increment;
        // Negated so that a zero, negative or NaN increment counts as none given.
        if (!(step > 0) || (max - min) / step > fit) {
            double wanted = std::max(step, 0.0);
            // The fallback if no offered step fits. For 100 days, room for 8 labels and an
            // increment of 1 it is 12.5, and the loop takes the first offered step of at least
            // that. A step finer than the given one is never taken.
            step = std::max(wanted, (max - min) / fit);
            for (double s : DateSteps())
                if (s >= wanted && (max - min) / s <= fit) {
                    step = s;
                    break;
                }
        }
        ticks = DateTicks(min, max, step);
    } else if (text_labels) {
        double step = std::max(1.0, axis.Increment);
        while ((max - min) / step > fit) step *= 2;
        // The major ticks made here are replaced further down by the positions of the labelled
        // points.
        ticks = LinearTicks(min, max, step, 0);
    } else {
        double step = axis.Increment > 0 ? axis.Increment : NiceStep((max - min) / fit);
        // A given increment is widened too when it would crowd the axis. The one percent of slack
        // keeps rounding from forcing a coarser step, and the counter bounds the loop.
        for (int tries = 0; tries < 64 && (max - min) / step > fit * 1.01; ++tries) step = NiceStep(step * 1.5);
        // Along the bottom the widest of the actual labels decides how many fit.
        if (horizontal && axis.LabelsAngle != 90)
            for (int tries = 0; tries < 8; ++tries) {
                // A new step changes the labels and so their widths, so they are made and measured
                // afresh each round. Two labels or fewer are accepted even if they are too wide.
                std::vector<double> major = LinearTicks(min, max, step, 0).Major;
                double widest = 0;
                for (double v : major) widest = std::max(widest, MeasureChartText(axis.LabelsFont, AxisLabel(axis, v, false)).Width);
                if (major.size() <= 2 || major.size() * (widest + 2 * kChartGap) <= pixels) break;
                step = NiceStep(step * 1.5);
            }
        if (!horizontal) {  // value axes end on a tick; x axes end at the data
            // With a step of 10, 3 to 47 becomes 0 to 50. The tolerance keeps a limit that
            // rounding put just past a tick, such as 50.00000000001, from gaining a whole extra
            // step.
            double eps = step * 1e-9;
            if (auto_min) min = std::floor((min + eps) / step) * step;
            if (auto_max) max = std::ceil((max - eps) / step) * step;
        }
        ticks = LinearTicks(min, max, step, axis.MinorTickCount);
    }
    // Stored before the labels are chosen and kept after the drawing, since CalcPosValue converts
    // with them.
    axis.calc_min_ = min;
    axis.calc_max_ = max;
    scale.Min = min;
    scale.Max = max;
    scale.Log = axis.Logarithmic;
    axis.ticks_ = ticks.Major;
    axis.labels_.clear();
    if (text_labels) {
        axis.ticks_.clear();
        // The map sorts the labels by X across all series and keeps the first one for an X that
        // several share.
        std::map<double, std::string> texts;
        for (const TChartSeries* s : on)
            for (const auto& v : s->Values())
                if (!v.Label.empty() && v.X >= min && v.X <= max) texts.emplace(v.X, v.Label);
        // Every label when they fit, else every n-th.
        int count = static_cast<int>(texts.size());
        // Rounded up: 10 labels with room for 4 give every third, that is numbers 0, 3, 6 and 9.
        int every = std::max(1, (count + fit - 1) / fit);
        int i = 0;
        for (const auto& [x, text] : texts)
            if (i++ % every == 0) {
                axis.ticks_.push_back(x);
                axis.labels_.push_back(text);
            }
    } else {
        // Both branches add one label per tick, so ticks_ and labels_ have equal length and belong
        // together by index.
        for (double v : axis.ticks_) axis.labels_.push_back(AxisLabel(axis, v, date));
    }
    minor_of[&axis] = ticks.Minor;
}

}  // namespace chart_detail

}  // namespace qv
