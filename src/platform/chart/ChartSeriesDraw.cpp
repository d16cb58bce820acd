// The shapes of the five series kinds, and their marks.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/chart/ChartPlot.h"

namespace qv::chart_detail {

namespace chartseries_detail {

constexpr double kRad = std::numbers::pi / 180.0;

// A slice of the ellipse from angle a0 to a1 (degrees counter-clockwise from 3 o'clock) as the path.
void Wedge(cairo_t* cr, double cx, double cy, double rx, double ry, double a0, double a1) {
    // The arc is built on a unit circle under a scaled matrix, which makes it an ellipse. The
    // matrix is restored before anyone strokes, so the pen is not stretched with it; the path
    // itself survives the restore. Angles are negated because cairo's grow clockwise on a y axis
    // that points down.
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_move_to(cr, 0, 0);
    cairo_arc_negative(cr, 0, 0, 1, -a0 * kRad, -a1 * kRad);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// A negative pattern means a plain fill. That fill keeps the path so StrokePath can outline the
// same shape; after a pattern fill the outline likewise depends on the path still being there.
void FillPath(cairo_t* cr, TColor color, int pattern) {
    SetColor(cr, color);
    if (pattern >= 0) FillPattern(cr, pattern, color);
    else cairo_fill_preserve(cr);
}

// Drops the path and the dash even when the pen draws nothing, so neither leaks into the next
// shape.
void StrokePath(cairo_t* cr, const TPen& pen, TColor fallback) {
    if (ApplyPen(cr, pen, fallback)) cairo_stroke_preserve(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_new_path(cr);
}

// A fifth of the font's height in pixels at 96 per inch, at least 2: size 9 is 12 pixels and gives
// 2.4. Measuring and drawing a mark must both use it, or the text would sit off centre in its box.
double MarkPad(const TppFont& font) { return std::max(2.0, font.Size * 96.0 / 72.0 * 0.2); }

}  // namespace chartseries_detail

void Plot::DrawPie(TPieSeries& pie, const TChartRect& r) {
    using namespace chartseries_detail;
    // DrawMarks keeps the mark boxes within area, so the pie has to set it to its own room.
    area = r;
    std::vector<TPieSeries::Slice> slices = pie.Slices();
    if (slices.empty()) return;
    double total = 0;
    for (const auto& s : slices) total += s.Value;
    bool tilt = chart.View3D && !chart.Orthogonal;
    // A tilted pie is flattened by the perspective: 15 gives a height of 0.65 of the width, and
    // from 45 on it stays at 0.35.
    double ratio = tilt ? std::clamp(1.0 - (chart.Perspective + 20) / 100.0, 0.35, 1.0) : 1.0;
    double d = chart.View3D ? std::round(std::min(r.Width(), r.Height()) * std::clamp(chart.Chart3DPercent, 0, 100) / 100.0) : 0;
    const TSeriesMarks& mk = pie.Marks;
    std::vector<std::string> texts;
    double mark_w = 0, mark_h = 0;
    // The largest mark decides the room kept free around the pie. The texts stay in slice order,
    // since they are looked up by slice index when the marks are queued.
    if (mk.Visible)
        for (const auto& s : slices) {
            texts.push_back(MarkTextOf(pie, s.Value, s.Label, total));
            TextSize size = MeasureChartText(mk.Font, texts.back());
            mark_w = std::max(mark_w, size.Width + 2 * MarkPad(mk.Font));
            mark_h = std::max(mark_h, size.Height + 2 * MarkPad(mk.Font));
        }
    double arrow = mk.Visible ? std::max(0, mk.ArrowLength) : 0;
    // The cap leaves the pie at least 40 percent of the width, however long the texts are.
    double room_x = mk.Visible ? std::min(mark_w + arrow + 4, r.Width() * 0.3) : 0;
    double room_y = mk.Visible ? mark_h + arrow + 2 : 0;
    // The radius must fit the width and also the height, where the flattened ellipse and the side
    // of depth d share the room. For 400 by 300 without marks, ratio 0.65 and d 30, the limits are
    // 200 and about 207.7, so rx is 198.
    double rx = std::min((r.Width() - 2 * room_x) / 2, (r.Height() - 2 * room_y - d) / (2 * ratio)) - 2;
    // Large marks could leave no radius or a negative one, so a tenth of the smaller side is the
    // least.
    rx = std::max(rx, std::min(r.Width(), r.Height()) * 0.1);
    double ry = rx * ratio;
    // The centre is that of the top face, raised by half the depth so that face and side together
    // are centred.
    double cx = r.Left + r.Width() / 2, cy = r.Top + (r.Height() - d) / 2;
    pie.cx_ = cx;
    pie.cy_ = cy;
    pie.rx_ = rx;
    pie.ry_ = ry;
    if (pie.Shadow.Visible && pie.Shadow.Size > 0) {
        Wedge(cr, cx + pie.Shadow.Size, cy + d + pie.Shadow.Size, rx, ry, 0, 360);
        SetColor(cr, pie.Shadow.Color);
        cairo_fill(cr);
    }
    // The side of a 3-D pie: the slices stacked below the top, in darker colours.
    for (double k = d; k >= 1; k -= 1)
        for (std::size_t i = 0; i < slices.size(); ++i) {
            // Layers run from the lowest up, one per pixel of depth, so each covers the one
            // beneath and only its rim stays visible. The top faces are drawn after them and cover
            // the last layer.
            const auto& s = slices[i];
            Wedge(cr, cx, cy + k, rx, ry, s.StartAngle, s.EndAngle);
            SetColor(cr, pie.Dark3D ? Shade(s.Color, 0.65) : s.Color);
            cairo_fill(cr);
        }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto& s = slices[i];
        Wedge(cr, cx, cy, rx, ry, s.StartAngle, s.EndAngle);
        FillPath(cr, s.Color, pie.UsePatterns ? static_cast<int>(i) : -1);
        StrokePath(cr, pie.PiePen, 0);
    }
    if (!mk.Visible) return;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto& s = slices[i];
        // Marks point outwards from the middle of the slice. For 0 to 90 degrees on a circle of
        // radius 100 with an arrow of 10, the arrow starts about 70.7 pixels right of and above
        // the centre and ends at about 77.8.
        double m = (s.StartAngle + s.EndAngle) / 2 * kRad;
        double ex = cx + rx * std::cos(m), ey = cy - ry * std::sin(m);
        if (std::sin(m) < 0) ey += d;  // the front half's edge is the side's lower rim
        PendingMark pm{&pie, texts[i], ex, ey, ex + arrow * std::cos(m), ey - arrow * std::sin(m),
                       std::cos(m) >= 0 ? 1 : -1, false};
        marks.push_back(std::move(pm));
    }
}

void Plot::DrawBar(TBarSeries& s) {
    using namespace chartseries_detail;
    const Scale& vs = VScale(s);
    int slot = slot_of[&s];
    // The width in pixels of the smallest x distance, absolute because the axis may run backwards.
    double unit_px = std::abs(bottom.ToPixel(bottom.Min + bar_unit) - bottom.ToPixel(bottom.Min));
    double group = unit_px * std::clamp(s.BarWidthPercent, 1, 100) / 100.0;
    double overlap = multi_bar == TMultiBar::mbSide ? std::clamp(s.OffsetPercent, 0, 100) / 100.0 : 0;
    int n = multi_bar == TMultiBar::mbNone ? 1 : bar_slots;
    // Solves group = w * (1 + (n - 1) * (1 - overlap)) for the bar width. With a group of 60 and
    // three slots, no overlap gives 20 each; an overlap of 0.5 gives 30 each, starting at 0, 15
    // and 30.
    double w = group / (1 + (n - 1) * (1 - overlap));
    double lo = std::min(vs.Min, vs.Max), hi = std::max(vs.Min, vs.Max);
    // Bars stand on zero, or on the axis end nearest to it when zero is out of range: on 20 to 80
    // they start at 20. A logarithmic axis has no zero, so its lower end serves.
    double base_line = vs.Log ? lo : std::clamp(0.0, lo, hi);
    // The stack bases must be filled before drawing, with one entry per value, because they are
    // indexed together with the values below.
    const auto& bases = base_of[&s];
    double total = s.Total();
    for (int i = 0; i < s.Count(); ++i) {
        const TChartValue& v = s.Values()[static_cast<std::size_t>(i)];
        if (!std::isfinite(v.Y) || !bottom.Shows(v.X)) continue;
        double b = bases[static_cast<std::size_t>(i)];
        double top_v = b + v.Y;
        // The first bar of a stack has base 0 and stands on the base line like an unstacked one.
        double bot_v = multi_bar == TMultiBar::mbStacked && b != 0 ? b : base_line;
        if (!vs.Shows(top_v)) continue;
        // A bar whose top can be shown is still drawn when its bottom cannot; it then starts at
        // the low end of the axis.
        if (!vs.Shows(bot_v)) bot_v = lo;
        double centre = bottom.ToPixel(v.X);
        double left_x = centre - group / 2 + (n > 1 ? slot : 0) * w * (1 - overlap);
        double y_top = vs.ToPixel(top_v), y_bot = vs.ToPixel(bot_v);
        // Sorted by screen position, so negative values and reversed axes still give a rectangle
        // of positive height.
        double y0 = std::min(y_top, y_bot), y1 = std::max(y_top, y_bot);
        TColor color = s.ValueColor(i);
        if (s.Shadow.Visible && s.Shadow.Size > 0) {
            // With depth the shadow goes right and up, along the depth; on a flat chart the added
            // 2 * Size turns that into right and down.
            cairo_rectangle(cr, left_x + s.Shadow.Size, y0 - s.Shadow.Size + (depth > 0 ? 0 : 2 * s.Shadow.Size), w,
                            y1 - y0);
            SetColor(cr, s.Shadow.Color);
            cairo_fill(cr);
        }
        double d = depth;
        if (d > 0) {
            // The top and right faces lean right and up by the depth. The front is drawn after
            // them, so its outline lies over the shared edges.
            Polygon(cr, {{left_x, y0}, {left_x + d, y0 - d}, {left_x + w + d, y0 - d}, {left_x + w, y0}});
            FillPath(cr, Shade(color, 1.25), -1);
            StrokePath(cr, s.BarPen, Shade(color, 0.6));
            Polygon(cr, {{left_x + w, y0}, {left_x + w + d, y0 - d}, {left_x + w + d, y1 - d}, {left_x + w, y1}});
            FillPath(cr, Shade(color, 0.7), -1);
            StrokePath(cr, s.BarPen, Shade(color, 0.6));
        }
        cairo_new_path(cr);
        cairo_rectangle(cr, left_x, y0, w, y1 - y0);
        FillPath(cr, color, -1);
        StrokePath(cr, s.BarPen, Shade(color, 0.6));
        if (s.Marks.Visible) {
            // Half the depth centres the mark over the whole 3-D bar. A bar rising on screen gets
            // its mark above the back edge of its top: with y0 100, depth 10 and arrow 20 the
            // arrow runs from 90 to 70. A falling bar gets it below y1, with side 2.
            double mx = left_x + w / 2 + d / 2;
            bool up = y_top <= y_bot;
            double from = up ? y0 - d : y1;
            double arrow = std::max(0, s.Marks.ArrowLength);
            marks.push_back(PendingMark{&s, MarkTextOf(s, v.Y, v.Label, total), mx, from, mx,
                                        up ? from - arrow : from + arrow, up ? 0 : 2, false});
        }
    }
}

void Plot::DrawLineLike(TCustomLineSeries& s, bool is_area) {
    using namespace chartseries_detail;
    const Scale& vs = VScale(s);
    struct Pt {
        double x, y, base_y;
        int index;
    };
    // Points that cannot be shown are left out, so the line joins their neighbours directly. Each
    // kept point remembers its index in the series, which is needed later for its colour, value
    // and label.
    std::vector<Pt> pts;
    const auto& bases = base_of[&s];
    double lo = std::min(vs.Min, vs.Max), hi = std::max(vs.Min, vs.Max);
    double base_line = vs.Log ? lo : std::clamp(0.0, lo, hi);
    bool stacked = is_area && multi_area == TMultiArea::maStacked;
    for (int i = 0; i < s.Count(); ++i) {
        const TChartValue& v = s.Values()[static_cast<std::size_t>(i)];
        // The bases are read only for stacked areas, so other series need none.
        double b = stacked ? bases[static_cast<std::size_t>(i)] : 0;
        if (!std::isfinite(v.Y) || !bottom.Shows(v.X) || !vs.Shows(b + v.Y)) continue;
        double bv = stacked && b != 0 && vs.Shows(b) ? b : base_line;
        pts.push_back(Pt{bottom.ToPixel(v.X), vs.ToPixel(b + v.Y), vs.ToPixel(bv), i});
    }
    if (pts.empty()) return;
    TColor color = s.Color();
    if (is_area && pts.size() > 1) {
        cairo_new_path(cr);
        cairo_move_to(cr, pts.front().x, pts.front().y);
        for (const Pt& p : pts) cairo_line_to(cr, p.x, p.y);
        // The outline returns from right to left along the base of each point, so a stacked area
        // rests on the shape of the stack below instead of a straight line.
        for (auto it = pts.rbegin(); it != pts.rend(); ++it) cairo_line_to(cr, it->x, it->base_y);
        cairo_close_path(cr);
        FillPath(cr, color, -1);
        cairo_new_path(cr);
    }
    // An area's line is darker than its fill, or it would not stand out from it.
    if (pts.size() > 1 && ApplyPen(cr, s.LinePen, is_area ? Shade(color, 0.6) : color)) {
        cairo_new_path(cr);
        cairo_move_to(cr, pts.front().x, pts.front().y);
        for (const Pt& p : pts) cairo_line_to(cr, p.x, p.y);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (s.Pointer.Visible)
        for (const Pt& p : pts) DrawPointer(s.Pointer, p.x, p.y, s.ValueColor(p.index));
    if (!s.Marks.Visible) return;
    double total = s.Total();
    const TSeriesCallout& co = s.Marks.Callout;
    // VertSize is half the pointer's height, so the arrow starts at the pointer's upper edge
    // instead of its centre.
    double lift = s.Pointer.Visible ? s.Pointer.VertSize : 0;
    for (const Pt& p : pts) {
        const TChartValue& v = s.Values()[static_cast<std::size_t>(p.index)];
        std::string text = MarkTextOf(s, v.Y, v.Label, total);
        if (co.Visible) {
            // A callout also keeps its distance from the pointer: at y 100 with a lift of 4,
            // distance 5 and length 20, its line runs from 91 to 71.
            double from = p.y - lift - std::max(0, co.Distance);
            marks.push_back(PendingMark{&s, std::move(text), p.x, from, p.x, from - std::max(0, co.Length), 0, true});
        } else {
            double from = p.y - lift;
            marks.push_back(
                PendingMark{&s, std::move(text), p.x, from, p.x, from - std::max(0, s.Marks.ArrowLength), 0, false});
        }
    }
}

void Plot::DrawPointer(const TSeriesPointer& p, double x, double y, TColor color) {
    using namespace chartseries_detail;
    // The sizes are half extents, so 4 makes a pointer 8 pixels wide; below 1 they count as 1.
    double h = std::max(1, p.HorizSize), v = std::max(1, p.VertSize);
    cairo_new_path(cr);
    switch (p.Style) {
        case TPointerStyle::psRectangle:
            cairo_rectangle(cr, x - h, y - v, 2 * h, 2 * v);
            break;
        case TPointerStyle::psCircle:
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, h, v);
            cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
            cairo_restore(cr);
            break;
        case TPointerStyle::psTriangle:
            Polygon(cr, {{x, y - v}, {x + h, y + v}, {x - h, y + v}, {x, y - v}});
            break;
        case TPointerStyle::psDownTriangle:
            Polygon(cr, {{x, y + v}, {x + h, y - v}, {x - h, y - v}, {x, y + v}});
            break;
        case TPointerStyle::psDiamond:
            Polygon(cr, {{x, y - v}, {x + h, y}, {x, y + v}, {x - h, y}});
            break;
        case TPointerStyle::psSmallDot:
            // The radius is a third of HorizSize but at least 1.5, so 4 gives 1.5 and 6 gives 2.
            // VertSize plays no part.
            cairo_arc(cr, x, y, std::max(1.5, h / 3), 0, 2 * std::numbers::pi);
            break;
        case TPointerStyle::psCross:
        case TPointerStyle::psDiagCross:
        case TPointerStyle::psStar: {
            // Line shapes take the point's colour, at least two pixels wide.
            SetColor(cr, color);
            cairo_set_line_width(cr, std::max(2, p.Pen.Width));
            cairo_set_dash(cr, nullptr, 0, 0);
            // The star passes both conditions and so gets the upright and the diagonal cross.
            // These shapes enclose nothing to fill, which is why they are stroked here and return
            // before the shared fill.
            if (p.Style != TPointerStyle::psDiagCross) {
                cairo_move_to(cr, x - h, y);
                cairo_line_to(cr, x + h, y);
                cairo_move_to(cr, x, y - v);
                cairo_line_to(cr, x, y + v);
            }
            if (p.Style != TPointerStyle::psCross) {
                cairo_move_to(cr, x - h, y - v);
                cairo_line_to(cr, x + h, y + v);
                cairo_move_to(cr, x - h, y + v);
                cairo_line_to(cr, x + h, y - v);
            }
            cairo_stroke(cr);
            return;
        }
    }
    FillPath(cr, color, -1);
    if (p.Style == TPointerStyle::psSmallDot) cairo_new_path(cr);  // an outline would hide so small a dot
    else StrokePath(cr, p.Pen, Shade(color, 0.5));
}

void Plot::DrawMarks() {
    using namespace chartseries_detail;
    if (marks.empty()) return;
    struct Box {
        double x, y, w, h;
    };
    // All boxes are placed before any is drawn, because spreading them needs every size. boxes[i]
    // belongs to marks[i], so the sort below orders indexes and leaves both lists as they are.
    std::vector<Box> boxes;
    for (const PendingMark& m : marks) {
        TextSize size = MeasureChartText(m.Series->Marks.Font, m.Text);
        double pad = MarkPad(m.Series->Marks.Font);
        double w = size.Width + 2 * pad, h = size.Height + 2 * pad;
        double x = m.Side == 1 ? m.ToX + 1 : m.Side == -1 ? m.ToX - 1 - w : m.ToX - w / 2;
        double y = m.Side == 0 ? m.ToY - h : m.Side == 2 ? m.ToY : m.ToY - h / 2;
        boxes.push_back(Box{x, y, w, h});
    }
    // Side marks (pie slices) of one side are pushed apart so none covers another.
    for (int side : {-1, 1}) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i].Side == side) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return boxes[a].y < boxes[b].y; });
        // First each box is pushed below the one before it, then a second pass from the bottom
        // pulls back those that ran out of the area. In an area from 0 to 100, boxes 20 high at
        // 70, 75 and 78 move to 70, 91 and 112, then to 38, 59 and 80.
        double bottom_edge = area.Top;
        for (std::size_t i : order) {
            boxes[i].y = std::max(boxes[i].y, bottom_edge);
            bottom_edge = boxes[i].y + boxes[i].h + 1;
        }
        double limit = area.Bottom;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            boxes[*it].y = std::min(boxes[*it].y, limit - boxes[*it].h);
            limit = boxes[*it].y - 1;
        }
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const PendingMark& m = marks[i];
        const TSeriesMarks& mk = m.Series->Marks;
        Box& b = boxes[i];
        // The left and top edges win when a box is larger than the area, so the start of the text
        // stays in view.
        b.x = std::max(area.Left, std::min(b.x, area.Right - b.w));
        b.y = std::max(area.Top, std::min(b.y, area.Bottom - b.h));
        // The box may have moved since the anchor was set, so the line ends at the edge of its
        // final position: the bottom for a mark above, the top for one below, the near side for a
        // pie's.
        double to_y = m.Side == 0 ? b.y + b.h : m.Side == 2 ? b.y : b.y + b.h / 2;
        double to_x = m.Side == 1 ? b.x : m.Side == -1 ? b.x + b.w : m.ToX;
        const TPen& pen = m.Callout ? mk.Callout.Pen : mk.Arrow;
        // A callout's line does not depend on ArrowLength, which belongs to the plain arrow.
        if ((m.Callout || mk.ArrowLength > 0) && ApplyPen(cr, pen, 0)) {
            cairo_move_to(cr, m.FromX, m.FromY);
            cairo_line_to(cr, to_x, to_y);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        cairo_new_path(cr);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        // clNone leaves the box unfilled, so the series shows through behind the text.
        if (mk.BackColor != clNone) {
            SetColor(cr, mk.BackColor);
            cairo_fill_preserve(cr);
        }
        StrokePath(cr, mk.Frame, 0);
        double pad = MarkPad(mk.Font);
        DrawChartText(cr, mk.Font, m.Text, b.x + pad, b.y + pad);
    }
}

}  // namespace qv::chart_detail
