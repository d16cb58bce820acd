/*
 * Keeps a series' points and works out from them what drawing needs: the colour of a point, the
 * base of percentages, the mark texts and, for a pie, its slices with their angles. Value() is the
 * range-checked way to a point, and Delete, ValueColor, MarkText and Slices go through it.
 * Slices() is computed afresh on each call, while SlicePoint joins that list with the centre and
 * radii left by the last drawing, so call it after a drawing and before values or settings change.
 */
#include "platform/chart/TChartSeries.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/chart/ChartCanvas.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace qv {

int TChartSeries::Add(double y, std::string label, TColor color) {
    return AddXY(static_cast<double>(values_.size()), y, std::move(label), color);
}

int TChartSeries::AddXY(double x, double y, std::string label, TColor color) {
    values_.push_back(TChartValue{x, y, std::move(label), color});
    return Count() - 1;
}

void TChartSeries::Delete(int index) {
    Value(index);  // range check
    values_.erase(values_.begin() + index);
}

const TChartValue& TChartSeries::Value(int index) const {
    if (index < 0 || index >= Count())
        throw Exception("Chart series \"" + Title + "\" has no value " + std::to_string(index) + " (it holds " +
                        std::to_string(Count()) + ")");
    return values_[static_cast<std::size_t>(index)];
}

TChartValue& TChartSeries::Value(int index) {
    // The cast is sound because this overload runs only on a non-const series.
    return const_cast<TChartValue&>(std::as_const(*this).Value(index));
}

TColor TChartSeries::ValueColor(int index) const {
    const TChartValue& v = Value(index);
    if (v.Color != clDefault) return v.Color;
    // A pie needs a colour per slice, so a value without its own takes the palette's.
    if (ColorEachPoint || IsPie()) return chart_detail::PaletteColor(index);
    return color_;
}

double TChartSeries::Total() const {
    double total = 0;
    for (const auto& v : values_)
        if (std::isfinite(v.Y)) total += v.Y;
    return total;
}

std::string TChartSeries::FormatValue(double v) const { return FormatFloat(ValueFormat, v); }

std::string TChartSeries::FormatPercent(double percent) const { return FormatFloat(PercentFormat, percent); }

std::string TChartSeries::MarkText(int index) const {
    const TChartValue& v = Value(index);
    return chart_detail::MarkTextOf(*this, v.Y, v.Label, Total());
}

TPieSeries::TPieSeries() {
    Marks.Visible = true;
    Marks.Style = TSeriesMarksStyle::smsLabelPercent;
}

std::vector<TPieSeries::Slice> TPieSeries::Slices() const {
    std::vector<Slice> slices;
    double total = 0;
    for (int i = 0; i < Count(); ++i) {
        const TChartValue& v = Value(i);
        // The negated test also drops NaN, which compares false with everything.
        if (!(v.Y > 0) || !std::isfinite(v.Y)) continue;
        slices.push_back(Slice{i, v.Y, 0, 0, ValueColor(i), v.Label});
        total += v.Y;
    }
    // A stable sort keeps equal values in the order they were added.
    if (ValuesOrder != TValuesOrder::loNone)
        std::stable_sort(slices.begin(), slices.end(), [this](const Slice& a, const Slice& b) {
            return ValuesOrder == TValuesOrder::loAscending ? a.Value < b.Value : a.Value > b.Value;
        });
    if (OtherSlice.Style != TPieOtherStyle::poNone && total > 0) {
        Slice other{-1, 0, 0, 0, OtherSlice.Color, OtherSlice.Text};
        std::vector<Slice> kept;
        int merged = 0;
        for (const Slice& s : slices) {
            // Example: with 55, 20, 20, 3, 2 and a limit of 5 percent, 3 and 2 merge into a slice
            // of 5.
            double measure = OtherSlice.Style == TPieOtherStyle::poBelowPercent ? s.Value / total * 100 : s.Value;
            if (measure < OtherSlice.Value) {
                other.Value += s.Value;
                ++merged;
            } else {
                kept.push_back(s);
            }
        }
        // Appended after sorting, the merged slice comes last whatever its size.
        if (merged > 0) {
            kept.push_back(other);
            slices = std::move(kept);
        }
    }
    double angle = RotationAngle;
    for (Slice& s : slices) {
        s.StartAngle = angle;
        // Of 10 and 30 the first spans 10 / 40 * 360 = 90 degrees. Angles run on past 360 when
        // rotated.
        angle += s.Value / total * 360.0;
        s.EndAngle = angle;
    }
    return slices;
}

void TPieSeries::SlicePoint(int slice, double radius_fraction, double& x, double& y) const {
    std::vector<Slice> slices = Slices();
    if (slice < 0 || slice >= static_cast<int>(slices.size()))
        throw Exception("Pie series \"" + Title + "\" has no slice " + std::to_string(slice));
    const Slice& s = slices[static_cast<std::size_t>(slice)];
    double mid = (s.StartAngle + s.EndAngle) / 2 * std::numbers::pi / 180.0;
    x = cx_ + rx_ * radius_fraction * std::cos(mid);
    // Minus, because surface y grows downwards while angles run counter-clockwise.
    y = cy_ - ry_ * radius_fraction * std::sin(mid);
}

TAreaSeries::TAreaSeries() = default;

TPointSeries::TPointSeries() {
    LinePen.Style = psClear;
    Pointer.Visible = true;
}

}  // namespace qv
