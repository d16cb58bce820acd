/*
 * Builds charts, draws them on in-memory cairo surfaces and checks what comes out: pixels read
 * back, the state a drawing leaves in axes, legend and pie, and the size of the written PNG.
 * CalcPosValue, ShapeBounds and SlicePoint answer for the last drawing, so a test draws first and
 * then asks them where to look. Many tests run a table of cases through one loop, with a fresh
 * chart for each case so that no setting carries over. Some behaviour of series, such as slices
 * and mark texts, is checked without a chart at all.
 */
#include "platform/chart/TChart.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/report/TppPicture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The deleter travels with the pointer, so a surface is freed at the end of its scope even when an
// ASSERT leaves the test early. A new ARGB32 surface starts with all pixels 0, that is fully
// transparent.
SurfacePtr NewSurface(int w = 350, int h = 250) {
    return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
}

// Draws the chart at 350 x 250, and writes its PNG where QV_CHART_PNG_DIR asks (to look at).
std::string DrawToPng(TChart& chart, const std::string& name, int w = 350, int h = 250) {
    SurfacePtr surface = NewSurface(w, h);
    chart.Draw(surface.get(), TChartRect{0, 0, static_cast<double>(w), static_cast<double>(h)});
    std::string png = SaveChartToPng(surface.get());
    // Without the variable nothing is written. Tests that call this in a loop with one name
    // overwrite the file, so the last case's picture remains.
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/" + name + ".png") << png;
    return png;
}

// The pixel's colour as $BBGGRR.
TColor PixelAt(cairo_surface_t* s, int x, int y) {
    // cairo may hold back drawing, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(s);
    // The stride counts bytes and may exceed width * 4, so the row is found on the byte pointer
    // before the cast to 32-bit pixels.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
    // Swaps red and blue and drops alpha: 0xFF4472C4 becomes 0xC47244. An untouched transparent
    // pixel therefore reads as 0, the same as black.
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

// Decodes the PNG again with the report engine's picture reader, so it checks that the bytes are a
// readable file and not just that some were written.
void ExpectPngSize(const std::string& png, int w, int h) {
    auto picture = TppPicture::FromBytes(png, "chart");
    EXPECT_EQ(picture->Format(), pfPNG);
    EXPECT_EQ(picture->PixelWidth(), w);
    EXPECT_EQ(picture->PixelHeight(), h);
}

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// The values add up to 100, so each is its own percentage. In falling order the slices are
// Equities 55, Bonds 20, Funds 20, then Cash 3 and Gold 2 merged, as both lie below the limit of
// 5.
TEST(TChart, PieWithOtherSliceDrawsLargestSliceInItsColour) {
    TChart chart;
    chart.Title.Text = {"Allocation"};
    chart.Legend.Alignment = TLegendAlignment::laBottom;
    chart.View3D = true;
    chart.Chart3DPercent = 8;
    chart.Orthogonal = false;
    chart.Perspective = 10;
    auto* pie = chart.AddSeries(std::make_unique<TPieSeries>());
    pie->ValuesOrder = TValuesOrder::loDescending;
    pie->OtherSlice.Style = TPieOtherStyle::poBelowPercent;
    pie->OtherSlice.Value = 5;
    pie->OtherSlice.Color = 0xF4F4F4;
    pie->PercentFormat = "##.#%";
    pie->Marks.ArrowLength = 8;
    pie->Add(20, "Bonds", 0x3C3CC8);
    pie->Add(55, "Equities", 0xC47244);
    pie->Add(3, "Cash", 0x31B3ED);
    pie->Add(2, "Gold", 0x00C0FF);
    pie->Add(20, "Funds", 0x47AD70);
    SurfacePtr surface = NewSurface();
    chart.Draw(surface.get(), {0, 0, 350, 250});
    std::string png = SaveChartToPng(surface.get());
    ExpectPngSize(png, 350, 250);
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/pie.png") << png;

    // Slices() gives the same list the drawing used as long as no value or setting changes in
    // between, so its indexes fit SlicePoint below.
    auto slices = pie->Slices();
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(slices[0].Label, "Equities");
    // Index -1 marks the merged slice, which stands for no single value of the series.
    EXPECT_EQ(slices[3].Index, -1);
    EXPECT_EQ(slices[3].Label, "Other");
    EXPECT_DOUBLE_EQ(slices[3].Value, 5);
    double x = 0, y = 0;
    pie->SlicePoint(0, 0.5, x, y);
    EXPECT_EQ(PixelAt(surface.get(), static_cast<int>(x), static_cast<int>(y)), 0xC47244u);
    // The merged slice spans 5 percent of 360, or 18 degrees. It widens with the radius, so at 0.6
    // the probe has more room between the slice's edges than nearer the centre.
    pie->SlicePoint(3, 0.6, x, y);
    EXPECT_EQ(PixelAt(surface.get(), static_cast<int>(x), static_cast<int>(y)), 0xF4F4F4u);
}

TEST(TChart, StackedBarDraws) {
    TChart chart;
    chart.Title.Text = {"Income by year"};
    chart.View3D = true;
    chart.Chart3DPercent = 4;
    chart.LeftAxis.AxisValuesFormat = "$#,##0.##";
    for (int s = 0; s < 3; ++s) {
        auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
        bar->Title = s == 0 ? "Dividends" : s == 1 ? "Interest" : "Other";
        bar->MultiBar = TMultiBar::mbStacked;
        // In the last year the three series give 200, 300 and 400, so the tallest stack is 900;
        // the first year stacks 100, 200 and 300 to 600.
        for (int year = 0; year < 5; ++year) bar->Add(100.0 * (s + 1) + year * 25, std::to_string(2020 + year));
    }
    // The two walls get different colours, so a probed pixel tells which wall it hit.
    chart.LeftWall.Color = 0x80C0C0;
    chart.BottomWall.Color = 0xC0C080;
    SurfacePtr surface = NewSurface();
    chart.Draw(surface.get(), {0, 0, 350, 250});
    std::string png = SaveChartToPng(surface.get());
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/bar.png") << png;
    ExpectPngSize(png, 350, 250);
    // The walls of the 3-D box: left of the lowest left-axis label's tick, below the plot's bottom edge.
    int left_x = static_cast<int>(chart.BottomAxis.CalcPosValue(-0.5)) + 2;
    // The height of 500 lies well inside the left wall, away from the floor and from the top of
    // the axis.
    int low_y = static_cast<int>(chart.LeftAxis.CalcPosValue(500));
    EXPECT_EQ(PixelAt(surface.get(), left_x, low_y), 0x80C0C0u);
    // Surface y grows downwards, so two pixels less is just above the position of 0, where the
    // floor of the box is seen.
    int bottom_y = static_cast<int>(chart.LeftAxis.CalcPosValue(0)) - 2;
    // Bars stand at whole x values and take 70 percent of a position, so the bar at 1 ends at 1.35
    // and the next begins at 1.65. At 1.5 the floor shows between them.
    int mid_x = static_cast<int>(chart.BottomAxis.CalcPosValue(1.5));
    EXPECT_EQ(PixelAt(surface.get(), mid_x, bottom_y), 0xC0C080u);
    // The stack of 2024 is 125 + 225 + 325.
    EXPECT_GE(chart.LeftAxis.CalcMaximum(), 900);
    // The upper bound catches a range that leaves too much empty space above the stack of 900.
    EXPECT_LT(chart.LeftAxis.CalcMaximum(), 1100);
    EXPECT_EQ(chart.BottomAxis.LabelTexts().front(), "2020");
}

TEST(TChart, LogarithmicLineOverDatesDraws) {
    TChart chart;
    chart.Title.Text = {"Growth of 10,000"};
    chart.LeftAxis.Logarithmic = true;
    // A base below 1 has to tick as its inverse, so 0.1 must give the same powers of ten as 10.
    chart.LeftAxis.LogarithmicBase = 0.1;
    chart.LeftAxis.AxisValuesFormat = "#,##0.#";
    chart.BottomAxis.DateTimeFormat = "mm/yy";
    chart.BottomAxis.Increment = 365;
    chart.Legend.Alignment = TLegendAlignment::laBottom;
    chart.Legend.LegendStyle = TLegendStyle::lsSeries;
    const char* names[] = {"Portfolio", "Index"};
    for (int s = 0; s < 2; ++s) {
        auto* line = chart.AddSeries(std::make_unique<TLineSeries>());
        line->Title = names[s];
        line->XDateTime = true;
        line->LinePen.Width = 2;
        line->LinePen.Style = s == 0 ? psSolid : psDash;
        double v = 10000;
        for (int m = 0; m < 60; ++m) {
            // Each date is counted from the fixed first day, not from the point before, so
            // whatever a short month does to the 31st cannot build up over the 60 points.
            line->AddXY(IncMonth(Day(2019, 1, 31), m), v);
            // Steady growth by a factor is a straight line on a logarithmic axis. After 59 steps
            // the first series is near 57,000 and the second near 24,000, so neither falls below
            // the starting 10,000.
            v *= s == 0 ? 1.03 : 1.015;
        }
    }
    std::string png = DrawToPng(chart, "line");
    ExpectPngSize(png, 350, 250);
    // The lowest value is itself a power of ten, so the axis must begin on it and not a decade
    // lower.
    EXPECT_EQ(chart.LeftAxis.TickValues().front(), 10000);
    // The data start on 31 January 2019 and an increment of 365 steps by years, so the first
    // yearly tick within the range is January 2020.
    EXPECT_EQ(chart.BottomAxis.LabelTexts().front(), "01/20");
}

TEST(TChart, StackedAreaDraws) {
    TChart chart;
    chart.Title.Text = {"Market value"};
    chart.Legend.Alignment = TLegendAlignment::laTop;
    chart.Legend.LegendStyle = TLegendStyle::lsSeries;
    chart.BottomAxis.DateTimeFormat = "mmm yy";
    for (int s = 0; s < 3; ++s) {
        auto* area = chart.AddSeries(std::make_unique<TAreaSeries>());
        area->Title = s == 0 ? "Stocks" : s == 1 ? "Bonds" : "Cash";
        area->MultiArea = TMultiArea::maStacked;
        area->XDateTime = true;
        for (int m = 0; m < 12; ++m) area->AddXY(IncMonth(Day(2023, 1, 1), m), 1000.0 * (3 - s) + 50 * m);
    }
    std::string png = DrawToPng(chart, "area");
    ExpectPngSize(png, 350, 250);
    // Adds up the last month: each area has grown by 50 * 11 = 550 over its base of 3000, 2000 or
    // 1000, so the stack is 7650. Had the areas not been stacked, the axis could stop near 3550.
    EXPECT_GE(chart.LeftAxis.CalcMaximum(), 3000 + 2000 + 1000 + 3 * 550);
}

TEST(TChart, PointChartDraws) {
    TChart chart;
    chart.Title.Text = {"Return against risk"};
    chart.BottomAxis.AxisValuesFormat = "#,##0.#%";
    chart.LeftAxis.AxisValuesFormat = "#,##0.#%";
    chart.BottomAxis.Title.Caption = "Risk";
    chart.LeftAxis.Title.Caption = "Return";
    // The points carry texts for their marks; this setting makes the bottom axis label its numeric
    // x values and not choose by itself.
    chart.BottomAxis.LabelStyle = TAxisLabelStyle::talValue;
    chart.Legend.LegendStyle = TLegendStyle::lsSeries;
    chart.Legend.FontSeriesColor = true;
    for (int s = 0; s < 2; ++s) {
        auto* pts = chart.AddSeries(std::make_unique<TPointSeries>());
        pts->Title = s == 0 ? "Accounts" : "Indexes";
        // The cast takes the first two enumerators, a rectangle for series 0 and a circle for
        // series 1.
        pts->Pointer.Style = static_cast<TPointerStyle>(s);
        pts->Pointer.HorizSize = pts->Pointer.VertSize = 5;
        // One series colours each point from the palette and the other keeps a single colour, so
        // both ways are drawn in one chart.
        pts->ColorEachPoint = s == 0;
        pts->Marks.Visible = true;
        pts->Marks.Callout.Visible = true;
        pts->Marks.Callout.Length = 8;
        pts->Marks.Callout.Distance = 2;
        // Series 0 lies at (5, 2), (9, 5), (13, 8) and series 1 at (6, 1), (10, 4), (14, 7), so no
        // two points fall together.
        for (int i = 0; i < 3; ++i) pts->AddXY(5 + 4 * i + s, 2 + 3 * i - s, s == 0 ? "A" + std::to_string(i) : "I" + std::to_string(i));
    }
    std::string png = DrawToPng(chart, "point");
    ExpectPngSize(png, 350, 250);
}


TEST(TChart, SeriesAreAddedCountedAndRemoved) {
    TChart chart;
    auto* a = chart.AddSeries(std::make_unique<TLineSeries>());
    auto* b = chart.AddSeries(std::make_unique<TBarSeries>());
    EXPECT_EQ(chart.SeriesCount(), 2);
    EXPECT_EQ(&chart.Series(1), b);
    // Ownership passes to back, which keeps the series alive, so the pointer a can still be
    // compared and passed in again below.
    std::unique_ptr<TChartSeries> back = chart.RemoveSeries(a);
    EXPECT_EQ(back.get(), a);
    EXPECT_EQ(chart.SeriesCount(), 1);
    EXPECT_EQ(chart.RemoveSeries(a), nullptr);  // no longer the chart's
    // After the removal the bar series has moved down to index 0, so index 1 is past the end.
    EXPECT_THROW(chart.Series(1), Exception);
    chart.FreeAllSeries();
    EXPECT_EQ(chart.SeriesCount(), 0);

    TBarSeries bar;
    bar.Add(1, "a");
    bar.Add(2, "b");
    bar.Add(3, "c");
    // Deleting closes the gap: "c" moves from index 2 to index 1.
    bar.Delete(1);
    ASSERT_EQ(bar.Count(), 2);
    EXPECT_EQ(bar.Value(1).Label, "c");
    EXPECT_DOUBLE_EQ(bar.Value(1).X, 2);  // x stays where Add put it
    EXPECT_THROW(bar.Value(2), Exception);
    // A negative index must be refused before it is used to form an iterator.
    EXPECT_THROW(bar.Delete(-1), Exception);
}

TEST(TChart, DrawRefusesSurfacesItCannotDrawOn) {
    TChart chart;
    chart.AddSeries(std::make_unique<TBarSeries>())->Add(1);
    // An image surface, as Draw wants, but with alpha only and so no room for colours.
    SurfacePtr a8(cairo_image_surface_create(CAIRO_FORMAT_A8, 50, 50), &cairo_surface_destroy);
    EXPECT_THROW(chart.Draw(a8.get(), {0, 0, 50, 50}), Exception);
    // Not an image surface at all: it records drawing commands and has no pixels to write to.
    SurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr), &cairo_surface_destroy);
    EXPECT_THROW(chart.Draw(recording.get(), {0, 0, 50, 50}), Exception);
    SurfacePtr ok = NewSurface(50, 50);
    // The surface is good here and the rectangle has no width, so it is the rectangle that must be
    // refused.
    EXPECT_THROW(chart.Draw(ok.get(), {0, 0, 0, 50}), Exception);
    EXPECT_THROW(chart.Draw(nullptr, {0, 0, 50, 50}), Exception);
    // A tiny rectangle or a chart without series draws without failing.
    EXPECT_NO_THROW(chart.Draw(ok.get(), {0, 0, 3, 3}));
    // With no series there are no values to take an axis range from, which drawing has to cope
    // with.
    TChart empty;
    EXPECT_NO_THROW(empty.Draw(ok.get(), {0, 0, 50, 50}));
}

TEST(TChart, LegendTakesItsSideAndThePlotTheRest) {
    struct Case {
        TLegendAlignment alignment;
        const char* name;
    };
    for (Case c : {Case{TLegendAlignment::laLeft, "left"}, Case{TLegendAlignment::laRight, "right"},
                   Case{TLegendAlignment::laTop, "top"}, Case{TLegendAlignment::laBottom, "bottom"}}) {
        TChart chart;
        chart.Legend.Alignment = c.alignment;
        auto* pie = chart.AddSeries(std::make_unique<TPieSeries>());
        // Marks stand outside the pie and would take room of their own; without them the legend
        // alone decides on which side the plot gives way.
        pie->Marks.Visible = false;
        for (int i = 0; i < 4; ++i) pie->Add(10 + i, "Item " + std::to_string(i));
        DrawToPng(chart, std::string("legend-") + c.name);
        const TChartRect& box = chart.Legend.ShapeBounds();
        // An empty legend has all bounds at 0 and would pass checks such as Left < 10, so its
        // width is tested first.
        ASSERT_GT(box.Width(), 0) << c.name;
        // Centre plus or minus radius gives the pie's outermost points, and the legend must lie
        // wholly beyond the one on its side.
        double cx = pie->CentreX(), cy = pie->CentreY(), rx = pie->RadiusX(), ry = pie->RadiusY();
        switch (c.alignment) {
            case TLegendAlignment::laLeft:
                // The default margin is 4 pixels, so a legend that keeps to its edge starts within
                // the first 10.
                EXPECT_LT(box.Left, 10) << c.name;
                EXPECT_LE(box.Right, cx - rx) << c.name;
                break;
            case TLegendAlignment::laRight:
                // The surface is 350 pixels wide, so this is the same distance of 10 from the
                // opposite edge.
                EXPECT_GT(box.Right, 340) << c.name;
                EXPECT_GE(box.Left, cx + rx) << c.name;
                break;
            case TLegendAlignment::laTop:
                EXPECT_LT(box.Top, 10) << c.name;
                EXPECT_LE(box.Bottom, cy - ry) << c.name;
                EXPECT_GT(box.Width(), 2 * box.Height()) << c.name;  // the items side by side
                break;
            case TLegendAlignment::laBottom:
                EXPECT_GT(box.Bottom, 240) << c.name;
                EXPECT_GE(box.Top, cy + ry) << c.name;
                break;
        }
    }
}

TEST(TChart, LegendRowsAreCappedAndAHiddenLegendTakesNoRoom) {
    // Draws 12 labelled bars of one series and returns the height the legend took. The automatic
    // legend style lists one item per value here, so there are 12 items to cap.
    auto legend_height = [](TLegendAlignment alignment, int max_rows, bool visible) {
        TChart chart;
        chart.Legend.Alignment = alignment;
        chart.Legend.MaxNumRows = max_rows;
        chart.Legend.Visible = visible;
        auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
        for (int i = 0; i < 12; ++i) bar->Add(i + 1, "Holding number " + std::to_string(i));
        DrawToPng(chart, "legend-rows");
        return chart.Legend.ShapeBounds().Height();
    };
    double all = legend_height(TLegendAlignment::laRight, 12, true);
    double five = legend_height(TLegendAlignment::laRight, 5, true);
    // Five rows of twelve should be about 0.42 of the full height. The tolerance covers what does
    // not shrink with the rows, such as the frame.
    EXPECT_NEAR(five / all, 5.0 / 12.0, 0.08);
    double bottom_two = legend_height(TLegendAlignment::laBottom, 2, true);
    double bottom_one = legend_height(TLegendAlignment::laBottom, 1, true);
    // At the bottom a row holds several items side by side and the limit counts rows, so going
    // from one to two should about double the height.
    EXPECT_NEAR(bottom_two / bottom_one, 2.0, 0.3);
    // A legend that is not drawn leaves empty bounds.
    EXPECT_EQ(legend_height(TLegendAlignment::laRight, 12, false), 0);
}

TEST(TChart, LegendShowsValuesOrPercentsBesideTheItems) {
    struct Case {
        TLegendTextStyle style;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {TLegendTextStyle::ltsPlain, {"", ""}},
        {TLegendTextStyle::ltsRightValue, {"$1,500.5", "$500"}},
        {TLegendTextStyle::ltsLeftPercent, {"75%", "25%"}},
    };
    for (const Case& c : cases) {
        TChart chart;
        chart.Legend.TextStyle = c.style;
        auto* pie = chart.AddSeries(std::make_unique<TPieSeries>());
        pie->ValueFormat = "$#,##0.##";
        pie->PercentFormat = "##.#%";
        // The total is 2000.5, so the shares are 75.006 and 24.994 percent. With one optional
        // decimal these round to 75% and 25%, with no trailing ".0".
        pie->Add(1500.5, "A");
        pie->Add(500, "B");
        DrawToPng(chart, "legend-values");
        std::vector<std::string> texts, values;
        for (const auto& item : chart.Legend.Items()) {
            texts.push_back(item.Text);
            values.push_back(item.ValueText);
        }
        // The item's text stays free of the value; where a style places the value shows only in
        // the drawing, not in the Text and ValueText kept here.
        EXPECT_EQ(texts, (std::vector<std::string>{"A", "B"}));
        // The plain style must leave the value texts empty, not merely undrawn.
        EXPECT_EQ(values, c.values);
    }
}

TEST(TChart, MarkTextsFollowTheStyleAndTheFormats) {
    struct Case {
        TSeriesMarksStyle style;
        const char* value_format;
        const char* percent_format;
        double value;
        std::string text;
    };
    // The series' total is 200 + the value.
    const Case cases[] = {
        {TSeriesMarksStyle::smsValue, "$#,##0.##", "##.#%", 1234.5, "$1,234.5"},
        {TSeriesMarksStyle::smsValue, "#0.0#", "##.#%", 3, "3.0"},
        {TSeriesMarksStyle::smsValue, "#0.0#", "##.#%", 3.14159, "3.14"},
        {TSeriesMarksStyle::smsPercent, "#0.0#", "##.#%", 200, "50%"},
        {TSeriesMarksStyle::smsPercent, "#0.0#", "##.#%", 50, "20%"},
        {TSeriesMarksStyle::smsPercent, "#0.0#", "##.#%", 25, "11.1%"},
        {TSeriesMarksStyle::smsLabel, "#0.0#", "##.#%", 25, "Label"},
        {TSeriesMarksStyle::smsLabelPercent, "#0.0#", "##%", 200, "Label 50%"},
        {TSeriesMarksStyle::smsLabelValue, "##0.#K ", "##%", 12.25, "Label 12.3K "},
    };
    for (const Case& c : cases) {
        // A series on its own is enough: mark texts come from the values, the style and the
        // formats and need no drawing.
        TBarSeries bar;
        bar.Marks.Style = c.style;
        bar.ValueFormat = c.value_format;
        bar.PercentFormat = c.percent_format;
        bar.Add(c.value, "Label");
        // This value is there only to make the percentages: 50 gives 50 / 250 = 20%, and 25 gives
        // 25 / 225 = 11.1%.
        bar.Add(200);
        EXPECT_EQ(bar.MarkText(0), c.text) << c.value_format << " " << c.value;
    }
}

// The colour at the middle of a bar, a fraction of the way up from the axis at 0.
TColor BarColourAt(TChart& chart, cairo_surface_t* s, double x_value, double y_value, double x_shift = 0) {
    // The shift is added after the conversion because it is in pixels, not in axis units.
    int px = static_cast<int>(chart.BottomAxis.CalcPosValue(x_value) + x_shift);
    int py = static_cast<int>(chart.LeftAxis.CalcPosValue(y_value));
    return PixelAt(s, px, py);
}

// Draws three series, each with one bar at x = 0, once per case and probes a single pixel. A probe
// above a bar expects the white wall, which shows that the bar ends where it should and not only
// that it is there.
TEST(TChart, BarsStackPerGroupOrStandSideBySide) {
    constexpr TColor kA = 0x0000C0, kB = 0x00C000, kC = 0xC00000;
    struct Case {
        TMultiBar multi;
        int group_c;  // the third series' stack group
        int offset;
        // Where to look (x shift in units of the group's width, y value) and what to find.
        double shift, y;
        TColor expect;
    };
    // In the mbNone cases the bars share one place and are drawn as a (100), b (50), c (25). Each
    // later bar is shorter, so the probe finds c at 20, b at 40 and a at 90.
    const Case cases[] = {
        {TMultiBar::mbStacked, 0, 0, 0, 50, kA},   // a (100) at the bottom
        {TMultiBar::mbStacked, 0, 0, 0, 130, kB},  // b (50) on a
        {TMultiBar::mbStacked, 0, 0, 0, 165, kC},  // c (25) on both: the stack is 175
        {TMultiBar::mbStacked, 0, 0, 0, 180, 0xFFFFFF},
        {TMultiBar::mbStacked, 1, 0, -0.2, 130, kB},  // c in its own group beside a and b
        {TMultiBar::mbStacked, 1, 0, 0.2, 20, kC},
        {TMultiBar::mbStacked, 1, 0, 0.2, 30, 0xFFFFFF},
        {TMultiBar::mbSide, 0, 0, -0.25, 90, kA},  // three bars side by side
        {TMultiBar::mbSide, 0, 0, 0, 40, kB},
        {TMultiBar::mbSide, 0, 0, 0.25, 20, kC},
        {TMultiBar::mbSide, 0, 0, 0, 60, 0xFFFFFF},
        {TMultiBar::mbSide, 0, 60, -0.3, 90, kA},  // overlapping by 60 %: b covers the middle
        {TMultiBar::mbSide, 0, 60, 0, 40, kB},
        {TMultiBar::mbNone, 0, 0, 0, 20, kC},  // over one another: the last drawn shows
        {TMultiBar::mbNone, 0, 0, 0, 40, kB},
        {TMultiBar::mbNone, 0, 0, 0, 90, kA},
    };
    for (const Case& c : cases) {
        TChart chart;
        chart.Legend.Visible = false;
        // The fixed range keeps the whole stack of 175 and the probe at 180 inside the plot in
        // every case.
        chart.LeftAxis.SetMinMax(0, 200);
        // A grid line through a probed pixel would replace the wall or background colour that some
        // cases expect.
        chart.LeftAxis.GridVisible = chart.BottomAxis.GridVisible = false;
        double values[] = {100, 50, 25};
        TColor colours[] = {kA, kB, kC};
        for (int i = 0; i < 3; ++i) {
            auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
            bar->MultiBar = c.multi;
            bar->StackGroup = i == 2 ? c.group_c : 0;
            bar->OffsetPercent = c.offset;
            bar->BarWidthPercent = 80;
            // Without outlines each pixel of a bar has the fill colour, also near its edges.
            bar->BarPen.Style = psClear;
            bar->SeriesColor = colours[i];
            bar->Add(values[i]);
        }
        SurfacePtr surface = NewSurface();
        chart.Draw(surface.get(), {0, 0, 350, 250});
        // A bar width of 80 percent spans x from -0.4 to 0.4, so this is the width of the whole
        // group in pixels. The shifts in the table are fractions of it: -0.25 falls in the left
        // third, the first of three equal bars.
        double group = chart.BottomAxis.CalcPosValue(0.4) - chart.BottomAxis.CalcPosValue(-0.4);
        EXPECT_EQ(BarColourAt(chart, surface.get(), 0, c.y, c.shift * group), c.expect)
            << static_cast<int>(c.multi) << " group " << c.group_c << " offset " << c.offset << " at " << c.shift
            << ", " << c.y;
    }
}

TEST(TChart, AxisRangesHoldTheStacks) {
    struct Case {
        TMultiBar multi;
        std::vector<std::vector<double>> series;
        double min_at_most, max_at_least, max_below;
    };
    // Each inner list is one series and its entries are the x positions. Stacked, 10 + 30 and 20 +
    // 40 give 40 and 60; side by side the highest single bar is 40. In the last case -10 and -30
    // reach down to -40 while the other position still rises to 60.
    const Case cases[] = {
        {TMultiBar::mbStacked, {{10, 20}, {30, 40}}, 0, 60, 70},
        {TMultiBar::mbSide, {{10, 20}, {30, 40}}, 0, 40, 50},
        {TMultiBar::mbStacked, {{-10, 20}, {-30, 40}}, -40, 60, 70},  // negatives stack downwards
    };
    for (const Case& c : cases) {
        TChart chart;
        for (const auto& values : c.series) {
            auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
            bar->MultiBar = c.multi;
            for (double v : values) bar->Add(v);
        }
        DrawToPng(chart, "stack");
        EXPECT_LE(chart.LeftAxis.CalcMinimum(), c.min_at_most);
        EXPECT_GE(chart.LeftAxis.CalcMaximum(), c.max_at_least);
        // The upper bound tells the two modes apart: a side-by-side chart scaled for the stack of
        // 60 would fail here.
        EXPECT_LT(chart.LeftAxis.CalcMaximum(), c.max_below);
    }
    for (TMultiArea multi : {TMultiArea::maStacked, TMultiArea::maNone}) {
        TChart chart;
        for (int s = 0; s < 3; ++s) {
            auto* area = chart.AddSeries(std::make_unique<TAreaSeries>());
            area->MultiArea = multi;
            // Three areas of 100 reach 300 when stacked but only 100 when each stands on zero, so
            // the two limits below cannot both hold for one mode.
            for (int i = 0; i < 4; ++i) area->Add(100);
        }
        DrawToPng(chart, "area-stack");
        if (multi == TMultiArea::maStacked) EXPECT_GE(chart.LeftAxis.CalcMaximum(), 300);
        else EXPECT_LT(chart.LeftAxis.CalcMaximum(), 200);
        EXPECT_LE(chart.LeftAxis.CalcMinimum(), 0);  // areas stand on zero
    }
}

TEST(TChart, LogarithmicAxisTicksAndLeavesOutWhatItCannotShow) {
    struct Case {
        double base;
        std::vector<double> values;
        bool fixed;
        double min, max;
        std::vector<std::string> labels;
    };
    // The automatic range widens to whole powers of the base: 3 to 700 becomes 1 to 1,000. Without
    // 0 and -5 the smallest drawable value is 40, so that axis starts at 10. A fixed range from
    // 0.1 to 10,000 keeps its own ends although the data fill only part of it.
    const Case cases[] = {
        {10, {3, 40, 700}, false, 0, 0, {"1", "10", "100", "1,000"}},
        {0.1, {3, 40, 700}, false, 0, 0, {"1", "10", "100", "1,000"}},
        {10, {0, -5, 40, 700}, false, 0, 0, {"10", "100", "1,000"}},  // zero and below are not drawn
        {10, {3, 40, 700}, true, 0.1, 10000, {"0.1", "1", "10", "100", "1,000", "10,000"}},
        {10, {3, 40, 700}, true, -1, 1000, {"1", "10", "100", "1,000"}},  // a minimum of no use: automatic
    };
    for (const Case& c : cases) {
        TChart chart;
        chart.LeftAxis.Logarithmic = true;
        chart.LeftAxis.LogarithmicBase = c.base;
        chart.LeftAxis.AxisValuesFormat = "#,##0.#";
        // In the automatic cases the min and max of the table are unused.
        if (c.fixed) chart.LeftAxis.SetMinMax(c.min, c.max);
        auto* line = chart.AddSeries(std::make_unique<TLineSeries>());
        for (double v : c.values) line->Add(v);
        EXPECT_NO_THROW(DrawToPng(chart, "log"));
        EXPECT_EQ(chart.LeftAxis.LabelTexts(), c.labels) << c.base << " " << c.values.size() << " " << c.min;
    }
}

TEST(TChart, DateAxisLabelsByFormatAndIncrement) {
    struct Case {
        const char* format;
        double increment;
        TDateTime from;
        int months;
        std::vector<std::string> first_labels;
    };
    // Increments in days stand for calendar steps: 90 is three months, 1825 is five years and 30
    // is one month. Ticks fall on the calendar and not on the first date, so data from 15 January
    // 2023 are first labelled on 1 February, and five-year steps from the end of 2001 give 2005,
    // 2010 and 2015.
    const Case cases[] = {
        {"mm/yy", 365, Day(2019, 6, 30), 48, {"01/20", "01/21", "01/22", "01/23"}},
        {"mmm yy", 90, Day(2023, 1, 31), 11, {"Apr 23", "Jul 23", "Oct 23"}},
        {"yyyy", 1825, Day(2001, 12, 31), 180, {"2005", "2010", "2015"}},
        {"", 30, Day(2023, 1, 15), 3, {"2/1/2023", "3/1/2023", "4/1/2023"}},  // the short date format
    };
    for (const Case& c : cases) {
        TChart chart;
        chart.BottomAxis.DateTimeFormat = c.format;
        chart.BottomAxis.Increment = c.increment;
        chart.BottomAxis.LabelsFont.Size = 6;
        auto* line = chart.AddSeries(std::make_unique<TLineSeries>());
        line->XDateTime = true;
        // The end is included, so the last date lies exactly c.months after the first.
        for (int m = 0; m <= c.months; ++m) line->AddXY(IncMonth(c.from, m), 100 + m);
        DrawToPng(chart, "dates");
        const auto& labels = chart.BottomAxis.LabelTexts();
        // Must stop the test when labels are too few, since the range built below would otherwise
        // run past the end of the list.
        ASSERT_GE(labels.size(), c.first_labels.size()) << c.format;
        // Only the leading labels are compared; the axis may carry more after them.
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<long>(c.first_labels.size())),
                  c.first_labels);
    }
}

TEST(TChart, FrameBorderBevelAndBackground) {
    struct Case {
        TBorderStyle border;
        TBevelCut outer;
        TColor corner, inside_border;
    };
    // At half height, column 0 lies in the 2-pixel border and column 3 in the 3-pixel bevel that
    // follows it, in columns 2 to 4. Where both are off, the two probes see the chart's
    // background.
    const Case cases[] = {
        {bsNone, bvNone, 0xE0F0FF, 0xE0F0FF},
        {bsSingle, bvNone, 0x000080, 0xE0F0FF},
        {bsSingle, bvRaised, 0x000080, 0xFFFFFF},   // light top-left edge
        {bsSingle, bvLowered, 0x000080, 0x808080},  // dark top-left edge
    };
    for (const Case& c : cases) {
        TChart chart;
        chart.Color = 0xE0F0FF;
        chart.BorderStyle = c.border;
        chart.BorderColor = 0x000080;
        chart.BorderWidth = 2;
        chart.BevelOuter = c.outer;
        chart.BevelWidth = 3;
        SurfacePtr surface = NewSurface(100, 80);
        chart.Draw(surface.get(), {0, 0, 100, 80});
        EXPECT_EQ(PixelAt(surface.get(), 0, 40), c.corner);
        EXPECT_EQ(PixelAt(surface.get(), 3, 40), c.inside_border);
        // The chart has no series, so its middle must show the plain background whatever the
        // frame.
        EXPECT_EQ(PixelAt(surface.get(), 50, 40), 0xE0F0FFu);
    }
}

TEST(TChart, PieRotationOrderAndPatterns) {
    TPieSeries pie;
    pie.Add(10, "small");
    pie.Add(30, "big");
    pie.Add(0, "none");  // nothing to draw
    pie.Add(-4, "negative");
    // Only 10 and 30 remain, so the total is 40 and the first slice takes a quarter of the circle.
    auto slices = pie.Slices();
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_DOUBLE_EQ(slices[0].StartAngle, 0);
    EXPECT_DOUBLE_EQ(slices[0].EndAngle, 90);
    pie.RotationAngle = 90;
    // The bigger slice now comes first and runs from 90 to 360, the smaller from there to 450.
    // Angles are not brought back below 360.
    pie.ValuesOrder = TValuesOrder::loDescending;
    slices = pie.Slices();
    EXPECT_EQ(slices[0].Label, "big");
    EXPECT_DOUBLE_EQ(slices[0].StartAngle, 90);
    EXPECT_DOUBLE_EQ(slices[1].EndAngle, 450);
    pie.OtherSlice.Style = TPieOtherStyle::poBelowValue;
    pie.OtherSlice.Value = 10;
    EXPECT_EQ(pie.Slices().size(), 2u);  // 10 is not below 10
    // Only the slice of 10 falls below 11. Even a single slice is replaced by the merged one and
    // loses its own label.
    pie.OtherSlice.Value = 11;
    EXPECT_EQ(pie.Slices().back().Label, "Other");

    // Patterns: the big slice holds white and black pixels in place of one colour.
    TChart chart;
    chart.Legend.Visible = false;
    auto* drawn = chart.AddSeries(std::make_unique<TPieSeries>());
    drawn->UsePatterns = true;
    drawn->Marks.Visible = false;
    // Both slices are given white, so black pixels inside one can only come from the hatch
    // pattern.
    drawn->Add(30, "big", 0xFFFFFF);
    drawn->Add(10, "small", 0xFFFFFF);
    SurfacePtr surface = NewSurface();
    chart.Draw(surface.get(), {0, 0, 350, 250});
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/pie-patterns.png") << SaveChartToPng(surface.get());
    double x = 0, y = 0;
    int dark = 0, light = 0;
    // Twelve probes along the slice's middle angle, from 0.3 to 0.85 of the radius. The slice
    // spans 270 degrees, so they stay clear of its outline.
    for (int i = 0; i < 12; ++i) {
        drawn->SlicePoint(0, 0.3 + i * 0.05, x, y);
        TColor c = PixelAt(surface.get(), static_cast<int>(x), static_cast<int>(y));
        // Only pure black and pure white count. Pixels blended at the edge of a hatch line are
        // neither, so the two counts need not add up to 12.
        dark += c == 0 ? 1 : 0;
        light += c == 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(dark, 0);
    EXPECT_GT(light, 0);
}

TEST(TChart, SideAxesShowWhereSeriesAreAndTextLabelsNameTheBars) {
    TChart chart;
    chart.View3D = true;
    chart.Chart3DPercent = 4;
    chart.BottomAxis.LabelsAngle = 90;
    chart.LeftAxis.Title.Caption = "Income ($)";
    chart.RightAxis.Title.Caption = "Yield";
    chart.RightAxis.AxisValuesFormat = "#0.0#";
    chart.Legend.LegendStyle = TLegendStyle::lsSeries;
    chart.Legend.Alignment = TLegendAlignment::laBottom;
    const char* quarters[] = {"Q1/23", "Q2/23", "Q3/23", "Q4/23", "Q1/24", "Q2/24"};
    for (int s = 0; s < 2; ++s) {
        auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
        bar->Title = s == 0 ? "Account" : "Benchmark";
        bar->OffsetPercent = 50;
        bar->Marks.Visible = s == 0;
        bar->Marks.Style = TSeriesMarksStyle::smsValue;
        bar->ValueFormat = "$#,##0";
        // The first series runs from 300 to 500 and the second from 210 to 410, both with the same
        // texts, so each quarter must be named once on the axis.
        for (int q = 0; q < 6; ++q) bar->Add(300 + 40 * q - 90 * s, quarters[q]);
    }
    auto* yield = chart.AddSeries(std::make_unique<TLineSeries>());
    yield->Title = "Yield";
    yield->VertAxis = aRightAxis;
    yield->LinePen.Width = 2;
    yield->Pointer.Visible = true;
    // No labels here: the points take x = 0 to 5 and so fall on the bars' positions. Their range
    // of 2.5 to 3.0 would be flat against the bars' hundreds, hence the axis of its own.
    for (int q = 0; q < 6; ++q) yield->Add(2.5 + 0.1 * q);
    DrawToPng(chart, "bar-side-right");
    EXPECT_TRUE(chart.LeftAxis.Shown());
    EXPECT_TRUE(chart.RightAxis.Shown());
    EXPECT_EQ(chart.BottomAxis.LabelTexts(), (std::vector<std::string>(std::begin(quarters), std::end(quarters))));
    EXPECT_LE(chart.RightAxis.CalcMinimum(), 2.5);
    EXPECT_GE(chart.RightAxis.CalcMaximum(), 3.0);

    // With the bars inactive, their texts go too, and the bottom axis falls back to numbers that
    // start at "0".
    chart.Series(0).Active = chart.Series(1).Active = false;  // the line alone: no left axis
    DrawToPng(chart, "right-only");
    EXPECT_FALSE(chart.LeftAxis.Shown());
    EXPECT_TRUE(chart.RightAxis.Shown());
    EXPECT_EQ(chart.BottomAxis.LabelTexts().front(), "0");
}

// Charts of several jobs draw at the same time; the texts share one font set-up.
TEST(TChart, ChartsDrawOnSeveralThreadsAlike) {
    // Each call builds its own chart and surface, as a chart may be used by one thread at a time.
    // What the threads share lies below that, in the drawing and text code.
    auto draw = [] {
        TChart chart;
        chart.Title.Text = {"Allocation", "by sector"};
        chart.Legend.TextStyle = TLegendTextStyle::ltsRightPercent;
        auto* pie = chart.AddSeries(std::make_unique<TPieSeries>());
        for (int i = 0; i < 6; ++i) pie->Add(10 + 7 * i, "Sector " + std::to_string(i));
        SurfacePtr surface = NewSurface();
        chart.Draw(surface.get(), {0, 0, 350, 250});
        return SaveChartToPng(surface.get());
    };
    // Drawn before any thread starts, so the picture to compare with comes from an undisturbed
    // run.
    const std::string expected = draw();
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    // The index is captured by copy because the loop changes it while threads run. Each thread
    // writes only its own string, and the vector keeps its size, so the results need no lock.
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) got[t] = draw();
        });
    // The results may be read only after the threads are joined; a thread still joinable when
    // destroyed would also end the program.
    for (auto& t : threads) t.join();
    for (const std::string& png : got) EXPECT_EQ(png, expected);
}

TEST(TChart, EveryPointerStyleDrawsInThePointsColour) {
    TChart chart;
    chart.Legend.Visible = false;
    // The points stand at y = 1, the middle of this range, and at x = 0 to 8, which leaves a free
    // unit on either side for the width of the pointers.
    chart.LeftAxis.SetMinMax(0, 2);
    chart.BottomAxis.SetMinMax(-1, 9);
    auto* pts = chart.AddSeries(std::make_unique<TPointSeries>());
    pts->ColorEachPoint = true;
    pts->Pointer.HorizSize = pts->Pointer.VertSize = 9;
    // One series per style, each with one point at x = the style's number.
    std::vector<TPointSeries*> all{pts};
    // Starts at 1 because the first series already stands for style 0; the last enumerator sets
    // the end, so a style added after it would not be drawn here.
    for (int style = 1; style <= static_cast<int>(TPointerStyle::psSmallDot); ++style) {
        auto* s = chart.AddSeries(std::make_unique<TPointSeries>());
        // Copies visibility, size and pen in one go; the style is then set for this series alone.
        s->Pointer = pts->Pointer;
        s->Pointer.Style = static_cast<TPointerStyle>(style);
        all.push_back(s);
    }
    pts->Pointer.Style = TPointerStyle::psRectangle;
    // Each point has a colour of its own, from 0x101080 for style 0 to 0x101100 for style 8, so a
    // probe cannot mistake one pointer for another.
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i]->AddXY(static_cast<double>(i), 1, {}, 0x101080 + static_cast<TColor>(i) * 0x10);
    SurfacePtr surface = NewSurface();
    chart.Draw(surface.get(), {0, 0, 350, 250});
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/pointers.png") << SaveChartToPng(surface.get());
    for (std::size_t i = 0; i < all.size(); ++i) {
        double x = chart.BottomAxis.CalcPosValue(static_cast<double>(i)), y = chart.LeftAxis.CalcPosValue(1);
        // The probe is the point itself, so each style has to cover its own centre with the fill
        // colour.
        EXPECT_EQ(PixelAt(surface.get(), static_cast<int>(x), static_cast<int>(y)), 0x101080 + i * 0x10) << "style " << i;
    }
}

TEST(TChart, OddValuesDrawWithoutFailing) {
    // Neither compares or adds like a usual number: one NaN or infinity let into a minimum,
    // maximum or total spoils the range or the percentages of the whole series.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    // Equal values and zeros give a range of no height, and zeros also a pie with no total. The
    // huge range overflows: 1e308 minus -1e308 is more than a double can hold.
    const Case cases[] = {
        {"empty", {}},
        {"one", {5}},
        {"equal", {7, 7, 7}},
        {"zeros", {0, 0}},
        {"not numbers", {nan, 3, inf, -inf, 4}},
        {"huge range", {1e308, -1e308}},
        {"tiny", {1e-300, 2e-300}},
    };
    // Every set of values goes through each kind of series, so a failure names both the set and
    // the kind.
    for (const Case& c : cases)
        for (int kind = 0; kind < 6; ++kind) {
            TChart chart;
            std::unique_ptr<TChartSeries> series;
            switch (kind) {
                case 0: series = std::make_unique<TPieSeries>(); break;
                case 1: series = std::make_unique<TBarSeries>(); break;
                case 2: series = std::make_unique<TLineSeries>(); break;
                case 3: series = std::make_unique<TAreaSeries>(); break;
                // Kinds 4 and 5 are both points; they differ in that 5 also uses the values as
                // dates on the x axis.
                default: series = std::make_unique<TPointSeries>(); break;
            }
            series->XDateTime = kind == 5;  // the values are the dates too
            // Except for kind 5, x is the index the value will have, as Add would place it.
            for (double v : c.values) series->AddXY(kind == 5 ? v : series->Count(), v, "x");
            series->Marks.Visible = true;
            // The pointer is empty after the move, so the series must be fully set up before this
            // line.
            chart.AddSeries(std::move(series));
            // Lines are drawn on a logarithmic axis, where the zeros, the negative values and NaN
            // have no position.
            chart.LeftAxis.Logarithmic = kind == 2;
            EXPECT_NO_THROW(DrawToPng(chart, "odd")) << c.name << " kind " << kind;
        }
}

TEST(TChart, DrawsOnlyInsideItsRectangle) {
    for (TColor back : {TColor{0xFFFFFF}, clNone}) {
        SurfacePtr surface = NewSurface(200, 100);
        cairo_t* cr = cairo_create(surface.get());
        // Paints all of the surface green first, so anything drawn outside the rectangle shows up.
        // Green reads as 0x00FF00 whether or not red and blue are swapped.
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        TChart chart;
        chart.Color = back;
        chart.BorderStyle = bsSingle;
        auto* bar = chart.AddSeries(std::make_unique<TBarSeries>());
        bar->Add(5, "a");
        bar->Add(7, "b");
        chart.Draw(surface.get(), {100, 20, 180, 90});
        EXPECT_EQ(PixelAt(surface.get(), 99, 50), 0x00FF00u);  // left of the rectangle
        EXPECT_EQ(PixelAt(surface.get(), 150, 19), 0x00FF00u);  // above it
        // The right bound is exclusive: column 179 is the last of the chart and 180 must be
        // untouched.
        EXPECT_EQ(PixelAt(surface.get(), 180, 50), 0x00FF00u);  // right of it
        // The left bound belongs to the chart, and the border's default colour is black.
        EXPECT_EQ(PixelAt(surface.get(), 100, 50), 0u);         // its border
        // Inside, the chart's colour or, with none, what was there.
        EXPECT_EQ(PixelAt(surface.get(), 103, 22), back == clNone ? 0x00FF00u : 0xFFFFFFu);
    }
}

}  // namespace
}  // namespace qv
