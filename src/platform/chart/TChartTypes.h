#pragma once
// Value types of the chart engine: rectangles in pixels, shadows, titles, walls, marks and the
// enumerations of chart, legend, axis and series settings. Colours are $BBGGRR as in the report
// engine, whose pens and fonts the charts share ("Arial" is drawn as Liberation Sans).
#include <string>
#include <vector>

#include "platform/report/ReportTypes.h"

namespace qv {

// Arial at a size in points, the charts' usual font.
inline TppFont ChartFont(float size) {
    TppFont font;
    font.Size = size;
    return font;
}

// No colour at all (nothing is painted).
constexpr TColor clNone = 0x1FFFFFFF;
// "Choose for me": a series takes the next palette colour, a point its series' colour.
constexpr TColor clDefault = 0x20000000;

// A rectangle in pixels of the surface (right and bottom exclusive).
struct TChartRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    bool Contains(double x, double y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TChartRect&) const = default;
};

enum class TBorderStyle : std::uint8_t { bsNone, bsSingle };
using enum TBorderStyle;

enum class TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised };
using enum TBevelCut;

// The vertical axis a series is drawn against.
enum class TVertAxis : std::uint8_t { aLeftAxis, aRightAxis };
using enum TVertAxis;

struct TChartShadow {
    bool Visible = false;
    TColor Color = 0xA4A0A0;
    int Size = 3;  // pixels right and down
};

// Title, foot or sub-foot: lines centred across the chart.
struct TChartTitle {
    std::vector<std::string> Text;
    TppFont Font;
    bool Visible = true;
};

struct TChartWall {
    TColor Color = 0xFFFFFF;
    bool Visible = true;
    TPen Pen{psSolid, 0x808080, 1};
    TChartShadow Shadow;  // drawn for the back wall
};

// The four legend placements (scoped: the report layer has its own "la" names).
enum class TLegendAlignment : std::uint8_t { laLeft, laRight, laTop, laBottom };

// What follows an item's colour box: its text alone, or its value or percent before or after it.
enum class TLegendTextStyle : std::uint8_t { ltsPlain, ltsLeftValue, ltsRightValue, ltsLeftPercent, ltsRightPercent };

// Items per series, per value of the first series, or (automatic) per value when the chart holds
// one series that is a pie or has labelled points, else per series.
enum class TLegendStyle : std::uint8_t { lsAuto, lsSeries, lsValues };

// How an axis labels its ticks: values (or dates), the points' texts, or nothing.
enum class TAxisLabelStyle : std::uint8_t { talAuto, talValue, talText, talNone };

enum class TSeriesMarksStyle : std::uint8_t { smsValue, smsPercent, smsLabel, smsLabelPercent, smsLabelValue };

struct TSeriesCallout {
    bool Visible = false;
    int Length = 0;    // the line from the point towards its mark
    int Distance = 0;  // the gap between the point and the line's start
    TPen Pen{psSolid, 0, 1};
};

// The texts beside a series' points or slices.
struct TSeriesMarks {
    bool Visible = false;
    TSeriesMarksStyle Style = TSeriesMarksStyle::smsLabel;
    TppFont Font = ChartFont(8);
    TColor BackColor = 0xFFFFFF;  // clNone: transparent
    TPen Frame{psSolid, 0, 1};    // psClear: no frame
    int ArrowLength = 8;          // pie slices and bars: from the edge to the mark
    TPen Arrow{psSolid, 0, 1};
    TSeriesCallout Callout;  // points: a line from the point to its mark
};

enum class TValuesOrder : std::uint8_t { loNone, loAscending, loDescending };

enum class TPieOtherStyle : std::uint8_t { poNone, poBelowPercent, poBelowValue };

// Slices below a share (or a value) merged into one.
struct TPieOtherSlice {
    TPieOtherStyle Style = TPieOtherStyle::poNone;
    double Value = 0;  // percent of the total, or the value, by Style
    TColor Color = 0xC0C0C0;
    std::string Text = "Other";
};

// Bars of several series: over one another, side by side, or stacked (per stack group, the groups
// side by side).
enum class TMultiBar : std::uint8_t { mbNone, mbSide, mbStacked };

enum class TMultiArea : std::uint8_t { maNone, maStacked };

enum class TPointerStyle : std::uint8_t {
    psRectangle, psCircle, psTriangle, psDownTriangle, psCross, psDiagCross, psStar, psDiamond, psSmallDot
};

struct TSeriesPointer {
    bool Visible = false;
    int HorizSize = 4;  // half the width, pixels
    int VertSize = 4;
    TPointerStyle Style = TPointerStyle::psRectangle;
    TPen Pen{psSolid, 0, 1};
};

}  // namespace qv
