#pragma once
// One drawing of a chart (inside the library): the frame, titles and legend, the axes' ranges and
// ticks, the stacks, and each series' shapes and marks.
#include <map>
#include <string>
#include <vector>

#include "platform/chart/ChartCanvas.h"
#include "platform/chart/ChartScale.h"
#include "platform/chart/TChart.h"

namespace qv::chart_detail {

struct LegendItem {
    std::string Text;
    std::string ValueText;
    TColor Color = 0;
    const TChartSeries* Series = nullptr;
    int Pattern = -1;  // a pie's hatch pattern number
};

// A mark waiting to be drawn on top of the series: its text and where its arrow starts and ends.
struct PendingMark {
    const TChartSeries* Series = nullptr;
    std::string Text;
    double FromX = 0, FromY = 0;  // on the shape
    double ToX = 0, ToY = 0;      // the box's anchor
    int Side = 0;                 // -1 box left of the anchor, 1 right of it, 0 centred above (or below, 2)
    bool Callout = false;
};

struct Plot {
    Plot(cairo_t* cr, TChart& chart);
    void Run(const TChartRect& rect);

    cairo_t* cr;
    TChart& chart;
    std::vector<TChartSeries*> active;
    double depth = 0;
    TChartRect area;   // the room of the axes and series
    TChartRect inner;  // the front plane of the axes
    Scale bottom, left, right;
    bool date_x = false;
    std::vector<PendingMark> marks;
    std::map<const TChartAxis*, std::vector<double>> minor_of;

    // Bars: the shared layout and, per series, the slot and the stack below each value.
    TMultiBar multi_bar = TMultiBar::mbSide;
    TMultiArea multi_area = TMultiArea::maNone;
    int bar_slots = 1;
    double bar_unit = 1;  // the smallest x distance between bars
    std::map<const TChartSeries*, int> slot_of;
    std::map<const TChartSeries*, std::vector<double>> base_of;

    // Frame, titles and legend.
    TChartRect DrawFrame(TChartRect r);
    TChartRect PlaceTitles(TChartRect r);
    std::vector<LegendItem> LegendItems() const;
    TChartRect PlaceLegend(TChartRect r, TChartRect& legend_rect, std::vector<LegendItem>& items, int& columns,
                           int& rows);
    void DrawLegend(const TChartRect& box, const std::vector<LegendItem>& items, int columns, int rows);

    // Axes and walls.
    void ComputeStacks();
    bool AxisRange(TChartAxis& axis, const std::vector<TChartSeries*>& on, bool horizontal, double& min,
                   double& max) const;
    void ScaleAxis(TChartAxis& axis, Scale& scale, const std::vector<TChartSeries*>& on, bool horizontal,
                   double pixels, bool text_labels);
    bool TextLabels() const;
    void DrawCartesian(const TChartRect& r);
    double AxisWidth(const TChartAxis& axis) const;
    void DrawWalls();
    void DrawGrids(const TChartAxis* vertical, const Scale* vscale);
    void DrawAxes(bool left_used, bool right_used);
    const Scale& VScale(const TChartSeries& s) const { return s.VertAxis == aRightAxis ? right : left; }

    // Series.
    void DrawPie(TPieSeries& pie, const TChartRect& r);
    void DrawBar(TBarSeries& bar);
    void DrawLineLike(TCustomLineSeries& s, bool area);
    void DrawPointer(const TSeriesPointer& p, double x, double y, TColor color);
    void DrawMarks();
};

}  // namespace qv::chart_detail
