#pragma once
// The chart component: frame, titles, legend, walls, axes and series, drawn with cairo onto an image
// surface the caller gives (a cached bitmap), then written as PNG. A chart is used by one thread at
// a time; several charts may draw at once.
#include <memory>
#include <string>
#include <vector>

#include "platform/chart/TChartSeries.h"
#include "platform/chart/TChartTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qv {

class TChartLegend {
public:
    bool Visible = true;
    TLegendAlignment Alignment = TLegendAlignment::laRight;
    TppFont Font = ChartFont(8);
    TColor Color = 0xFFFFFF;  // background; clNone: transparent
    TPen Frame{psSolid, 0, 1};  // psClear: no frame
    int ColorWidth = 12;        // the colour box, pixels
    int TopMargin = 2;          // above and below each row, pixels
    int HorizMargin = 4;        // left and right inside the frame, pixels
    int MaxNumRows = 10;        // items past the rows (times the columns at the top or bottom) are left out
    int SymbolGap = 4;          // between colour box and text, pixels
    TChartShadow Shadow;
    TLegendTextStyle TextStyle = TLegendTextStyle::ltsPlain;
    bool FontSeriesColor = false;  // each item's text in its colour
    TLegendStyle LegendStyle = TLegendStyle::lsAuto;

    // Where the last drawing put the legend (empty when it drew none), and the items it showed.
    const TChartRect& ShapeBounds() const { return bounds_; }
    struct Item {
        std::string Text;
        std::string ValueText;  // the value or percent by TextStyle
    };
    const std::vector<Item>& Items() const { return items_; }

private:
    friend class TChart;
    friend struct chart_detail::Plot;
    TChartRect bounds_;
    std::vector<Item> items_;
};

struct TChartAxisTitle {
    std::string Caption;
    TppFont Font = ChartFont(8);
    int Angle = -1;  // -1: upright on the bottom axis, along the axis on the side axes; else 0 or 90
};

class TChartAxis {
public:
    bool Visible = true;
    bool Labels = true;
    TAxisLabelStyle LabelStyle = TAxisLabelStyle::talAuto;
    TppFont LabelsFont = ChartFont(8);
    int LabelsAngle = 0;  // 0 or 90
    std::string AxisValuesFormat = "#,##0.###";
    std::string DateTimeFormat;  // empty: the short date format
    bool GridVisible = true;
    TPen Grid{psDot, 0x808080, 1};
    bool GridCentered = false;  // grid lines between the labels rather than at them
    TPen AxisPen{psSolid, 0, 1};
    TChartAxisTitle Title;
    bool AutomaticMinimum = true;
    bool AutomaticMaximum = true;
    double Minimum = 0;
    double Maximum = 0;
    double Increment = 0;  // 0: chosen to fit; on a date axis in days (30 steps by months, 365 by years)
    bool Logarithmic = false;
    double LogarithmicBase = 10;  // a base below 1 ticks as its inverse does
    int TickLength = 4;
    int MinorTickLength = 2;
    int MinorTickCount = 3;

    void SetMinMax(double min, double max);
    void SetAutomatic(bool on) { AutomaticMinimum = AutomaticMaximum = on; }

    // The last drawing's range and labelled ticks.
    double CalcMinimum() const { return calc_min_; }
    double CalcMaximum() const { return calc_max_; }
    const std::vector<double>& TickValues() const { return ticks_; }
    const std::vector<std::string>& LabelTexts() const { return labels_; }
    bool Shown() const { return shown_; }
    // The pixel (x on the bottom axis, y on the side axes) of a value in the last drawing.
    double CalcPosValue(double value) const;

private:
    friend class TChart;
    friend struct chart_detail::Plot;
    double calc_min_ = 0, calc_max_ = 0;
    double pos_start_ = 0, pos_end_ = 0;
    bool calc_log_ = false;
    std::vector<double> ticks_;
    std::vector<std::string> labels_;
    bool shown_ = false;
};

class TChart {
public:
    TChart();
    TChart(const TChart&) = delete;
    TChart& operator=(const TChart&) = delete;
    virtual ~TChart();

    TColor Color = 0xFFFFFF;  // clNone: the surface is left as it is under the chart
    TBorderStyle BorderStyle = bsNone;
    int BorderWidth = 1;
    TColor BorderColor = 0;
    TBevelCut BevelOuter = bvNone;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int MarginLeft = 4, MarginTop = 4, MarginRight = 4, MarginBottom = 4;  // pixels
    bool View3D = false;
    int Chart3DPercent = 15;  // depth, of the smaller side of the chart
    bool Orthogonal = true;   // false: pies are tilted by Perspective
    int Perspective = 15;     // percent
    TChartWall BackWall, LeftWall, BottomWall;
    TChartTitle Title, Foot, SubFoot;
    TChartLegend Legend;
    TChartAxis BottomAxis, LeftAxis, RightAxis;

    // The chart owns its series; the raw pointer stays valid until the series is removed.
    template <class S>
    S* AddSeries(std::unique_ptr<S> series) {
        S* raw = series.get();
        AddSeriesOwned(std::move(series));
        return raw;
    }
    // Hands a series back (none when it is not the chart's).
    std::unique_ptr<TChartSeries> RemoveSeries(TChartSeries* series);
    void FreeAllSeries() { series_.clear(); }
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TChartSeries& Series(int index) const;

    // Draws the chart into the rectangle of an ARGB32 or RGB24 image surface. Raises qv::Exception
    // for another kind of surface or an empty rectangle.
    void Draw(cairo_surface_t* surface, const TChartRect& rect);

private:
    void AddSeriesOwned(std::unique_ptr<TChartSeries> series);
    std::vector<std::unique_ptr<TChartSeries>> series_;
};

// The surface's pixels as a PNG file's bytes. Raises qv::Exception when cairo cannot write them.
std::string SaveChartToPng(cairo_surface_t* surface);

}  // namespace qv
