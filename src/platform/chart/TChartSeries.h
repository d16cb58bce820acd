#pragma once
// The series of a chart: values with their x position, text label and colour, and the five kinds
// the reports draw (pie, bar, line, area, point).
#include <string>
#include <vector>

#include "platform/chart/TChartTypes.h"

namespace qv {

namespace chart_detail {
struct Plot;
}

struct TChartValue {
    double X = 0;
    double Y = 0;
    std::string Label;
    TColor Color = clDefault;  // clDefault: the series' colour
};

class TChartSeries {
public:
    TChartSeries() = default;
    TChartSeries(const TChartSeries&) = delete;
    TChartSeries& operator=(const TChartSeries&) = delete;
    virtual ~TChartSeries() = default;

    std::string Title;
    TColor SeriesColor = clDefault;  // clDefault: the chart gives the next palette colour
    bool Active = true;
    bool ShowInLegend = true;
    bool ColorEachPoint = false;  // each point its own colour (its value's, else the palette's)
    TVertAxis VertAxis = aLeftAxis;
    bool XDateTime = false;  // x values are dates (TDateTime)
    std::string ValueFormat = "#,##0.###";
    std::string PercentFormat = "##0.## %";
    TSeriesMarks Marks;
    TChartShadow Shadow;

    // The index of the new value. Add places it at x = its index.
    int Add(double y, std::string label = {}, TColor color = clDefault);
    int AddXY(double x, double y, std::string label = {}, TColor color = clDefault);
    void Delete(int index);
    void Clear() { values_.clear(); }
    int Count() const { return static_cast<int>(values_.size()); }
    const TChartValue& Value(int index) const;
    TChartValue& Value(int index);
    const std::vector<TChartValue>& Values() const { return values_; }

    // The colour a point is painted in.
    TColor ValueColor(int index) const;
    // The colour the chart gave the series (its own when set).
    TColor Color() const { return color_; }
    // The sum of the values (the base of percentages).
    double Total() const;
    // The mark text of a value in the style of the marks.
    std::string MarkText(int index) const;
    std::string FormatValue(double v) const;
    std::string FormatPercent(double percent) const;

    virtual bool IsPie() const { return false; }
    virtual bool IsBar() const { return false; }
    // Bars and areas stand on a base line (their range includes 0 or the stack below).
    virtual bool HasBaseLine() const { return false; }

private:
    friend class TChart;
    friend struct chart_detail::Plot;
    std::vector<TChartValue> values_;
    TColor color_ = 0;
};

class TPieSeries : public TChartSeries {
public:
    TPieSeries();
    int RotationAngle = 0;  // degrees counter-clockwise of the first slice's start from 3 o'clock
    TPieOtherSlice OtherSlice;
    bool UsePatterns = false;  // hatch patterns in place of colours (for grey-scale printing)
    TValuesOrder ValuesOrder = TValuesOrder::loNone;
    TPen PiePen{psSolid, 0, 1};
    bool Dark3D = true;  // the side of a 3-D pie in darker colours

    // A slice as drawn: the value's index (-1 for the other slice), its value and angles in degrees.
    struct Slice {
        int Index = -1;
        double Value = 0;
        double StartAngle = 0;
        double EndAngle = 0;
        TColor Color = 0;
        std::string Label;
    };
    // The slices in drawing order: by ValuesOrder, the small ones merged into the other slice (last);
    // non-positive values are left out.
    std::vector<Slice> Slices() const;
    // Where the last drawing put the pie: centre and radii in pixels.
    double CentreX() const { return cx_; }
    double CentreY() const { return cy_; }
    double RadiusX() const { return rx_; }
    double RadiusY() const { return ry_; }
    // A point of the last drawing inside slice i of Slices(), at a fraction of the radius on its middle angle.
    void SlicePoint(int slice, double radius_fraction, double& x, double& y) const;

    bool IsPie() const override { return true; }

private:
    friend struct chart_detail::Plot;
    double cx_ = 0, cy_ = 0, rx_ = 0, ry_ = 0;
};

class TBarSeries : public TChartSeries {
public:
    TMultiBar MultiBar = TMultiBar::mbSide;  // the first bar series' setting holds for all bars
    int StackGroup = 0;
    int BarWidthPercent = 70;  // of the space of one x position
    int OffsetPercent = 0;     // side by side: how far each next series' bar overlaps the one before, of its width
    TPen BarPen{psSolid, 0, 1};
    bool IsBar() const override { return true; }
    bool HasBaseLine() const override { return true; }
};

// Lines, areas and points share their points' placement, pen and pointer.
class TCustomLineSeries : public TChartSeries {
public:
    TPen LinePen{psSolid, clDefault, 1};  // colour clDefault: the series' colour
    TSeriesPointer Pointer;
};

class TLineSeries : public TCustomLineSeries {};

class TAreaSeries : public TCustomLineSeries {
public:
    TAreaSeries();
    TMultiArea MultiArea = TMultiArea::maNone;  // the first area series' setting holds for all areas
    bool HasBaseLine() const override { return true; }
};

class TPointSeries : public TCustomLineSeries {
public:
    TPointSeries();
};

}  // namespace qv
