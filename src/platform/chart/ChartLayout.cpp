// The order of one drawing, and the walls, grids and axes around the series.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/chart/ChartPlot.h"

namespace qv::chart_detail {

namespace chartlayout_detail {

// The fill keeps the path so that the outline can reuse it. A colour of clNone leaves the wall
// unfilled but still outlined.
void FillWall(cairo_t* cr, const TChartWall& wall, TColor color, std::initializer_list<std::pair<double, double>> points) {
    if (!wall.Visible) return;
    Polygon(cr, points);
    if (color != clNone) {
        SetColor(cr, color);
        cairo_fill_preserve(cr);
    }
    if (ApplyPen(cr, wall.Pen, 0x808080)) cairo_stroke(cr);
    // When the pen draws nothing the path is still there, and the next stroke would pick it up.
    cairo_new_path(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Strokes with whatever pen is set, so ApplyPen has to succeed first. The stroke also empties the
// path, which keeps successive lines apart.
void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

double AxisTitleHeight(const TChartAxis& axis) {
    return axis.Title.Caption.empty() ? 0 : LineHeight(axis.Title.Font) + kChartGap;
}

}  // namespace chartlayout_detail

// Each placing step takes its share and hands on the rectangle that is left, so the order of the
// calls decides the layout. Marks and legend come last and are painted over the plot.
void Plot::Run(const TChartRect& rect) {
    TChartRect r = DrawFrame(rect);
    r = PlaceTitles(r);
    TChartRect legend_box;
    std::vector<LegendItem> items;
    int columns = 1, rows = 0;
    r = PlaceLegend(r, legend_box, items, columns, rows);
    chart.Legend.bounds_ = legend_box;
    chart.Legend.items_.clear();
    for (const LegendItem& it : items) chart.Legend.items_.push_back({it.Text, it.ValueText});
    // Results of the previous drawing are wiped first, because a pie, a tiny rectangle or an early
    // return in DrawCartesian never marks the axes as shown again.
    for (TChartAxis* a : {&chart.BottomAxis, &chart.LeftAxis, &chart.RightAxis}) {
        a->shown_ = false;
        a->ticks_.clear();
        a->labels_.clear();
    }
    TPieSeries* pie = nullptr;
    for (TChartSeries* s : active)
        if (s->IsPie()) {
            // The first active pie takes the whole plot; when there is one, the other series are
            // not drawn by this method.
            pie = static_cast<TPieSeries*>(s);
            break;
        }
    if (r.Width() > 2 && r.Height() > 2) {
        if (pie != nullptr) DrawPie(*pie, r);
        else if (!active.empty()) DrawCartesian(r);
    }
    DrawMarks();
    DrawLegend(legend_box, items, columns, rows);
}

// The room an axis needs outward from the plot, which for the bottom axis is a height. It measures
// labels_, so ScaleAxis has to run for the axis first. A tick length of 4, a widest label of 30
// and no title give 4 + 4 + 30 = 38.
double Plot::AxisWidth(const TChartAxis& axis) const {
    using namespace chartlayout_detail;
    if (!axis.Visible) return 0;
    double w = 0;
    if (axis.Labels)
        for (const std::string& l : axis.labels_) {
            TextSize size = MeasureChartText(axis.LabelsFont, l);
            // Side axes need the labels' width, the bottom axis their height (turned: their width).
            bool across = &axis == &chart.BottomAxis ? axis.LabelsAngle == 90 : axis.LabelsAngle != 90;
            w = std::max(w, across ? size.Width : size.Height);
        }
    return axis.TickLength + kChartGap + w + AxisTitleHeight(axis);
}

// Settles the scales and the plot rectangle first, then paints from back to front: walls, grids,
// series, axes. DrawWalls, DrawGrids and DrawAxes read inner, depth and the scales, so they can't
// run before those are set.
void Plot::DrawCartesian(const TChartRect& r) {
    using namespace chartlayout_detail;
    ComputeStacks();
    std::vector<TChartSeries*> left_on, right_on;
    for (TChartSeries* s : active) {
        if (s->IsPie()) continue;
        (s->VertAxis == aRightAxis ? right_on : left_on).push_back(s);
    }
    std::vector<TChartSeries*> all = left_on;
    // Series on the right axis come after those on the left and so are painted over them.
    all.insert(all.end(), right_on.begin(), right_on.end());
    if (all.empty()) return;
    area = r;
    // The first series decides for the shared bottom axis whether x values are dates.
    date_x = all.front()->XDateTime;
    bool text = TextLabels();
    TChartAxis& B = chart.BottomAxis;
    TChartAxis& L = chart.LeftAxis;
    TChartAxis& R = chart.RightAxis;
    // The depth is a percentage of the shorter side: 15 percent of a 400 by 300 area gives 45
    // pixels.
    depth = chart.View3D ? std::round(std::min(r.Width(), r.Height()) * std::clamp(chart.Chart3DPercent, 0, 100) / 100.0) : 0;
    // A label is centred on its tick, so the topmost one needs half a line of room above the plot.
    double top_pad = LineHeight(L.LabelsFont) / 2;
    // A first guess of one label line, as the bottom labels are not known until the axis has been
    // scaled.
    double bottom_h = B.Visible ? B.TickLength + kChartGap + (B.Labels ? LineHeight(B.LabelsFont) : 0) + AxisTitleHeight(B) : 0;
    double left_w = 0, right_w = 0;
    // Label sizes depend on the scale, and the scale's length depends on the room the labels take.
    // The first pass works from the guess, the second from the sizes just measured.
    for (int pass = 0; pass < 2; ++pass) {
        double vpix = std::max(10.0, r.Height() - depth - bottom_h - top_pad);
        if (!left_on.empty()) {
            ScaleAxis(L, left, left_on, false, vpix, false);
            left_w = AxisWidth(L);
        }
        if (!right_on.empty()) {
            ScaleAxis(R, right, right_on, false, vpix, false);
            right_w = AxisWidth(R);
        }
        double hpix = std::max(10.0, r.Width() - left_w - right_w - depth);
        ScaleAxis(B, bottom, all, true, hpix, text);
        if (B.Visible) bottom_h = AxisWidth(B);
    }
    // This is the front face. The back wall lies depth pixels to the right and up, so that room
    // comes off the right and the top: with a width of 400, a left axis of 40, no right axis and a
    // depth of 45, inner runs from 40 to 355.
    inner = {r.Left + left_w, r.Top + depth + top_pad, r.Right - right_w - depth, r.Bottom - bottom_h};
    // Leaves before shown_ is set, so the axes stay marked as not shown.
    if (inner.Width() < 4 || inner.Height() < 4) return;
    bottom.Start = inner.Left;
    bottom.End = inner.Right;
    for (Scale* s : {&left, &right}) {
        // Pixels grow downward, so a vertical scale starts at the bottom edge and ends at the top.
        s->Start = inner.Bottom;
        s->End = inner.Top;
    }
    for (auto [a, sc] : {std::pair{&B, &bottom}, std::pair{&L, &left}, std::pair{&R, &right}}) {
        a->pos_start_ = sc->Start;
        a->pos_end_ = sc->End;
        a->calc_log_ = sc->Log;
    }
    L.shown_ = !left_on.empty() && L.Visible;
    R.shown_ = !right_on.empty() && R.Visible;
    B.shown_ = B.Visible;
    DrawWalls();
    // Horizontal grid lines follow the left axis when a series uses it, otherwise the right one;
    // two sets of lines are never mixed.
    DrawGrids(!left_on.empty() ? &L : &R, !left_on.empty() ? &left : &right);
    cairo_save(cr);
    // The clip takes in the front face and its shift by depth, with one pixel to spare for lines
    // on the edge.
    cairo_rectangle(cr, inner.Left - 1, inner.Top - depth - 1, inner.Width() + depth + 2, inner.Height() + depth + 2);
    cairo_clip(cr);
    for (TChartSeries* s : all) {
        // The first matching type wins, so the order of the tests matters for a series that is
        // more than one of them. One that matches none is skipped.
        if (auto* bar = dynamic_cast<TBarSeries*>(s)) DrawBar(*bar);
        else if (auto* area = dynamic_cast<TAreaSeries*>(s)) DrawLineLike(*area, true);
        else if (auto* line = dynamic_cast<TCustomLineSeries*>(s)) DrawLineLike(*line, false);
    }
    // Lifts the clip, since ticks, labels and titles lie outside the plot.
    cairo_restore(cr);
    DrawAxes(!left_on.empty(), !right_on.empty());
}

void Plot::DrawWalls() {
    using namespace chartlayout_detail;
    double d = depth, l = inner.Left, t = inner.Top, r = inner.Right, b = inner.Bottom;
    const TChartShadow& sh = chart.BackWall.Shadow;
    // The shadow goes down before the wall, which then covers all but the strip shifted right and
    // down by Size.
    if (chart.BackWall.Visible && sh.Visible && sh.Size > 0) {
        double s = sh.Size;
        Polygon(cr, {{l + d + s, t - d + s}, {r + d + s, t - d + s}, {r + d + s, b - d + s}, {l + d + s, b - d + s}});
        SetColor(cr, sh.Color);
        cairo_fill(cr);
    }
    FillWall(cr, chart.BackWall, chart.BackWall.Color, {{l + d, t - d}, {r + d, t - d}, {r + d, b - d}, {l + d, b - d}});
    // Without depth the left and bottom walls would shrink to lines.
    if (d <= 0) return;
    FillWall(cr, chart.LeftWall, chart.LeftWall.Color, {{l, t}, {l + d, t - d}, {l + d, b - d}, {l, b}});
    FillWall(cr, chart.BottomWall, chart.BottomWall.Color, {{l, b}, {l + d, b - d}, {r + d, b - d}, {r, b}});
}

void Plot::DrawGrids(const TChartAxis* vertical, const Scale* vscale) {
    using namespace chartlayout_detail;
    double d = depth;
    if (vertical->GridVisible && ApplyPen(cr, vertical->Grid, 0x808080)) {
        for (double v : vertical->ticks_) {
            if (!vscale->Shows(v)) continue;
            double y = Crisp(vscale->ToPixel(v));
            // In 3D a grid line first climbs the left wall and then crosses the back wall at the
            // raised height.
            if (d > 0) Line(cr, inner.Left, y, inner.Left + d, y - d);
            Line(cr, inner.Left + d, y - d, inner.Right + d, y - d);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    const TChartAxis& B = chart.BottomAxis;
    if (B.GridVisible && ApplyPen(cr, B.Grid, 0x808080)) {
        std::vector<double> xs;
        const auto& ticks = B.ticks_;
        if (B.GridCentered && ticks.size() > 1) {
            // Lines go midway between neighbours: ticks 1, 2 and 3 give lines at 1.5 and 2.5. A
            // single tick has no neighbour and keeps its own line.
            for (std::size_t i = 0; i + 1 < ticks.size(); ++i) xs.push_back((ticks[i] + ticks[i + 1]) / 2);
        } else {
            xs = ticks;
        }
        for (double v : xs) {
            double x = Crisp(bottom.ToPixel(v));
            // Crisp can push a line half a pixel past the edge, as from 355 to 355.5, so the test
            // allows for that much.
            if (x < inner.Left - 0.5 || x > inner.Right + 0.5) continue;
            if (d > 0) Line(cr, x, inner.Bottom, x + d, inner.Bottom - d);
            Line(cr, x + d, inner.Bottom - d, x + d, inner.Top - d);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

void Plot::DrawAxes(bool left_used, bool right_used) {
    using namespace chartlayout_detail;
    const TChartAxis& B = chart.BottomAxis;
    const TChartAxis& L = chart.LeftAxis;
    const TChartAxis& R = chart.RightAxis;
    // A vertical axis at x: ticks and labels outward (side -1 to the left, 1 to the right), y moved up by dy.
    auto vertical = [&](const TChartAxis& a, const Scale& s, double x, double dy, int side) {
        if (!a.Visible) return;
        // A pen that draws nothing drops the axis line and its ticks, but labels and title still
        // follow.
        if (ApplyPen(cr, a.AxisPen, 0)) {
            double cx = Crisp(x);
            Line(cr, cx, inner.Top - dy, cx, inner.Bottom - dy);
            for (double v : a.ticks_)
                if (s.Shows(v)) Line(cr, cx, Crisp(s.ToPixel(v) - dy), cx + side * a.TickLength, Crisp(s.ToPixel(v) - dy));
            for (double v : minor_of[&a])
                if (s.Shows(v))
                    Line(cr, cx, Crisp(s.ToPixel(v) - dy), cx + side * a.MinorTickLength, Crisp(s.ToPixel(v) - dy));
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        double label_w = 0;
        if (a.Labels)
            for (std::size_t i = 0; i < a.ticks_.size(); ++i) {
                if (!s.Shows(a.ticks_[i])) continue;
                // labels_ is read with the index of ticks_, so the two lists must stay in step.
                TextSize size = MeasureChartText(a.LabelsFont, a.labels_[i]);
                double y = s.ToPixel(a.ticks_[i]) - dy;
                double edge = x + side * (a.TickLength + kChartGap);
                if (a.LabelsAngle == 90) {
                    double lx = side < 0 ? edge - size.Height : edge;
                    // Text at angle 90 runs upward from its starting corner, so starting half its
                    // length below the tick centres it.
                    DrawChartText(cr, a.LabelsFont, a.labels_[i], lx, y + size.Width / 2, 90);
                    label_w = std::max(label_w, size.Height);
                } else {
                    double lx = side < 0 ? edge - size.Width : edge;
                    DrawChartText(cr, a.LabelsFont, a.labels_[i], lx, y - size.Height / 2);
                    label_w = std::max(label_w, size.Width);
                }
            }
        if (a.Title.Caption.empty()) return;
        TextSize size = MeasureChartText(a.Title.Font, a.Title.Caption);
        // The title sits beyond the widest label drawn. For a left axis at 40 with ticks of 4 and
        // labels 22 wide, its outer edge is at 40 - (4 + 4 + 22 + 4) = 6.
        double outer = x + side * (a.TickLength + kChartGap + label_w + kChartGap);
        double mid = (inner.Top + inner.Bottom) / 2 - dy;
        // A negative angle picks the default for the side: upward on the left, downward on the
        // right.
        int angle = a.Title.Angle >= 0 ? a.Title.Angle : (side < 0 ? 90 : 270);
        if (angle == 0) {
            double tx = side < 0 ? outer - size.Width : outer;
            DrawChartText(cr, a.Title.Font, a.Title.Caption, tx, mid - size.Height / 2);
        } else if (angle == 270) {
            // Text at 270 hangs to the left of its corner, so on the right side the corner moves
            // out by the text height.
            double tx = side < 0 ? outer : outer + size.Height;
            DrawChartText(cr, a.Title.Font, a.Title.Caption, tx, mid - size.Width / 2, 270);
        } else {
            // Any angle other than 0 and 270 ends up here and is drawn at 90.
            double tx = side < 0 ? outer - size.Height : outer;
            DrawChartText(cr, a.Title.Font, a.Title.Caption, tx, mid + size.Width / 2, 90);
        }
    };
    if (left_used) vertical(L, left, inner.Left, 0, -1);
    // The right axis stands on the edge of the back wall, hence the shift by depth both across and
    // up.
    if (right_used) vertical(R, right, inner.Right + depth, depth, 1);
    if (!B.Visible) return;
    double y = Crisp(inner.Bottom);
    if (ApplyPen(cr, B.AxisPen, 0)) {
        Line(cr, inner.Left, y, inner.Right, y);
        for (double v : B.ticks_) {
            double x = Crisp(bottom.ToPixel(v));
            if (x >= inner.Left - 0.5 && x <= inner.Right + 0.5) Line(cr, x, y, x, y + B.TickLength);
        }
        for (double v : minor_of[&B]) {
            double x = Crisp(bottom.ToPixel(v));
            if (x >= inner.Left - 0.5 && x <= inner.Right + 0.5) Line(cr, x, y, x, y + B.MinorTickLength);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    double label_h = 0;
    if (B.Labels) {
        // Far enough left that the first label always passes the overlap test.
        double last_right = -1e9;
        for (std::size_t i = 0; i < B.ticks_.size(); ++i) {
            double x = bottom.ToPixel(B.ticks_[i]);
            if (x < inner.Left - 0.5 || x > inner.Right + 0.5) continue;
            TextSize size = MeasureChartText(B.LabelsFont, B.labels_[i]);
            double top = inner.Bottom + B.TickLength + kChartGap;
            if (B.LabelsAngle == 90) {
                // Turned labels are not tested for overlap. They start at their lower end, so the
                // top is moved down by the text width.
                DrawChartText(cr, B.LabelsFont, B.labels_[i], x - size.Height / 2, top + size.Width, 90);
                label_h = std::max(label_h, size.Width);
            } else {
                // Labels are held inside the whole area, not just the plot, so the end ones may
                // reach out under the side axes.
                double lx = std::max(area.Left, std::min(x - size.Width / 2, area.Right - size.Width));
                // If the label before ended at 100, this one must start at 104 or later; a skipped
                // label leaves last_right as it was.
                if (lx < last_right + kChartGap) continue;  // would overlap the label before
                DrawChartText(cr, B.LabelsFont, B.labels_[i], lx, top);
                last_right = lx + size.Width;
                label_h = std::max(label_h, size.Height);
            }
        }
    }
    if (!B.Title.Caption.empty()) {
        TextSize size = MeasureChartText(B.Title.Font, B.Title.Caption);
        // label_h counts only the labels drawn, so without any the title moves up towards the
        // ticks.
        double top = inner.Bottom + B.TickLength + kChartGap + label_h + kChartGap / 2;
        DrawChartText(cr, B.Title.Font, B.Title.Caption, (inner.Left + inner.Right - size.Width) / 2, top);
    }
}

}  // namespace qv::chart_detail
