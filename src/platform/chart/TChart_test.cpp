#include "platform/chart/TChart.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/report/TppPicture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

SurfacePtr NewSurface(int w = 350, int h = 250) {
    return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
}

// Draws the chart at 350 x 250, and writes its PNG where QV_CHART_PNG_DIR asks (to look at).
std::string DrawToPng(TChart& chart, const std::string& name, int w = 350, int h = 250) {
    SurfacePtr surface = NewSurface(w, h);
    chart.Draw(surface.get(), TChartRect{0, 0, static_cast<double>(w), static_cast<double>(h)});
    std::string png = SaveChartToPng(surface.get());
    if (const char* dir = std::getenv("QV_CHART_PNG_DIR")) std::ofstream(std::string(dir) + "/" + name + ".png") << png;
    return png;
}

// The pixel's colour as $BBGGRR.
TColor PixelAt(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

void ExpectPngSize(const std::string& png, int w, int h) {
    auto picture = TppPicture::FromBytes(png, "chart");
    EXPECT_EQ(picture->Format(), pfPNG);
    EXPECT_EQ(picture->PixelWidth(), w);
    EXPECT_EQ(picture->PixelHeight(), h);
}

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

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

    auto slices = pie->Slices();
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(slices[0].Label, "Equities");
    EXPECT_EQ(slices[3].Index, -1);
    EXPECT_EQ(slices[3].Label, "Other");
    EXPECT_DOUBLE_EQ(slices[3].Value, 5);
    double x = 0, y = 0;
    pie->SlicePoint(0, 0.5, x, y);
    EXPECT_EQ(PixelAt(surface.get(), static_cast<int>(x), static_cast<int>(y)), 0xC47244u);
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
        for (int year = 0; year < 5; ++year) bar->Add(100.0 * (s + 1) + year * 25, std::to_string(2020 + year));
    }
    std::string png = DrawToPng(chart, "bar");
    ExpectPngSize(png, 350, 250);
    // The stack of 2024 is 125 + 225 + 325.
    EXPECT_GE(chart.LeftAxis.CalcMaximum(), 900);
    EXPECT_LT(chart.LeftAxis.CalcMaximum(), 1100);
    EXPECT_EQ(chart.BottomAxis.LabelTexts().front(), "2020");
}

TEST(TChart, LogarithmicLineOverDatesDraws) {
    TChart chart;
    chart.Title.Text = {"Growth of 10,000"};
    chart.LeftAxis.Logarithmic = true;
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
            line->AddXY(IncMonth(Day(2019, 1, 31), m), v);
            v *= s == 0 ? 1.03 : 1.015;
        }
    }
    std::string png = DrawToPng(chart, "line");
    ExpectPngSize(png, 350, 250);
    EXPECT_EQ(chart.LeftAxis.TickValues().front(), 10000);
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
    EXPECT_GE(chart.LeftAxis.CalcMaximum(), 3000 + 2000 + 1000 + 3 * 550);
}

TEST(TChart, PointChartDraws) {
    TChart chart;
    chart.Title.Text = {"Return against risk"};
    chart.BottomAxis.AxisValuesFormat = "#,##0.#%";
    chart.LeftAxis.AxisValuesFormat = "#,##0.#%";
    chart.BottomAxis.Title.Caption = "Risk";
    chart.LeftAxis.Title.Caption = "Return";
    chart.BottomAxis.LabelStyle = TAxisLabelStyle::talValue;
    chart.Legend.LegendStyle = TLegendStyle::lsSeries;
    chart.Legend.FontSeriesColor = true;
    for (int s = 0; s < 2; ++s) {
        auto* pts = chart.AddSeries(std::make_unique<TPointSeries>());
        pts->Title = s == 0 ? "Accounts" : "Indexes";
        pts->Pointer.Style = static_cast<TPointerStyle>(s);
        pts->Pointer.HorizSize = pts->Pointer.VertSize = 5;
        pts->ColorEachPoint = s == 0;
        pts->Marks.Visible = true;
        pts->Marks.Callout.Visible = true;
        pts->Marks.Callout.Length = 8;
        pts->Marks.Callout.Distance = 2;
        for (int i = 0; i < 3; ++i) pts->AddXY(5 + 4 * i + s, 2 + 3 * i - s, s == 0 ? "A" + std::to_string(i) : "I" + std::to_string(i));
    }
    std::string png = DrawToPng(chart, "point");
    ExpectPngSize(png, 350, 250);
}

}  // namespace
}  // namespace qv
