/*
 * Turns an axis range and step into tick values, and axis values into pixels. The tick functions
 * keep no state and return empty lists for a range or step they cannot use, or one that would give
 * too many ticks. Range ends are compared with a small tolerance, so rounding does not lose a tick
 * that lies on min or max.
 */
#include "platform/chart/ChartScale.h"

#include <cmath>

#include "platform/rtl/DateTime.h"

namespace qv::chart_detail {

double NiceStep(double step) {
    // The negated comparison also catches NaN, for which step > 0 is false.
    if (!(step > 0) || !std::isfinite(step)) return 1;
    double power = std::pow(10.0, std::floor(std::log10(step)));
    // For 0.7 the power is 0.1; 0.1, 0.2 and 0.5 fall short, so 10 * 0.1 = 1 is taken.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= step * (1 - 1e-9)) return m * power;
    return 10 * power;
}

Ticks LinearTicks(double min, double max, double step, int minor_count) {
    Ticks t;
    if (!(step > 0) || !std::isfinite(max - min) || !(max >= min) || (max - min) / step > 10000) return t;
    double eps = step * 1e-7;
    double first = std::ceil((min - eps) / step) * step;
    for (double v = first; v <= max + eps; v += step) t.Major.push_back(std::abs(v) < eps ? 0.0 : v);
    if (minor_count > 0) {
        double minor = step / (minor_count + 1);
        // Starts one step before the first major tick, so minor ticks between min and that tick
        // are found too.
        for (double v = first - step; v <= max + eps; v += step)
            for (int i = 1; i <= minor_count; ++i) {
                double m = v + i * minor;
                if (m >= min - eps && m <= max + eps) t.Minor.push_back(m);
            }
    }
    return t;
}

double LogBase(double base) {
    if (!(base > 0) || base == 1 || !std::isfinite(base)) return 10;
    return base < 1 ? 1 / base : base;
}

Ticks LogTicks(double min, double max, double base, int step, int minor_count) {
    Ticks t;
    base = LogBase(base);
    if (!(min > 0) || !(max >= min)) return t;
    if (step < 1) step = 1;
    double lb = std::log(base);
    int k0 = static_cast<int>(std::floor(std::log(min) / lb + 1e-9));
    int k1 = static_cast<int>(std::ceil(std::log(max) / lb - 1e-9));
    if (k1 - k0 > 600) return t;
    double eps = 1e-9;
    for (int k = k0; k <= k1; ++k) {
        double p = std::pow(base, k);
        // Steps count from k0, the power at or below min: for 0.5 to 1000 with step 2 they are
        // 0.1, 10 and 1000, and 0.1 is outside the range.
        if ((k - k0) % step == 0 && p >= min * (1 - eps) && p <= max * (1 + eps)) t.Major.push_back(p);
        if (minor_count <= 0 || step > 1) continue;
        double next = p * base;
        int n = base == 10 ? 8 : minor_count;
        for (int i = 1; i <= n; ++i) {
            double m = base == 10 ? p * (i + 1) : p + (next - p) * i / (n + 1);
            if (m >= min * (1 - eps) && m <= max * (1 + eps)) t.Minor.push_back(m);
        }
    }
    return t;
}

const std::vector<double>& DateSteps() {
    static const std::vector<double> steps{1, 2, 7, 14, 30, 60, 90, 182, 365, 730, 1825, 3650};
    return steps;
}

Ticks DateTicks(double min, double max, double step_days) {
    Ticks t;
    if (!(step_days > 0) || !std::isfinite(step_days) || !(max >= min) || (max - min) / step_days > 10000) return t;
    if (step_days >= 28) {
        int months = std::max(1, static_cast<int>(std::lround(step_days / (365.25 / 12))));
        int y = 0, m = 0, d = 0;
        DecodeDate(min, y, m, d);
        if (y == 0) return t;
        // Months counted from year 0, then rounded up to a multiple of the step: 2023-02-10 by 3
        // months gives 24277, 24278, then 24279, which is April 2023.
        int index = y * 12 + (m - 1);
        if (d != 1 || min - std::floor(min) > 1e-9) ++index;  // the first month start on or after min
        index = (index + months - 1) / months * months;
        for (;; index += months) {
            TDateTime dt = 0;
            if (!TryEncodeDate(index / 12, index % 12 + 1, 1, dt) || dt > max + 1e-9) break;
            t.Major.push_back(dt);
        }
        return t;
    }
    double first = std::ceil(min / step_days - 1e-9) * step_days;
    for (double v = first; v <= max + 1e-9; v += step_days) t.Major.push_back(v);
    return t;
}

// An empty or reversed range maps to the middle. Values outside the range are not clamped, and on
// a logarithmic scale v must pass Shows first.
double Scale::ToPixel(double v) const {
    double f = 0;
    if (Log) {
        double lo = std::log(Min), hi = std::log(Max);
        f = hi > lo ? (std::log(v) - lo) / (hi - lo) : 0.5;
    } else {
        f = Max > Min ? (v - Min) / (Max - Min) : 0.5;
    }
    return Start + (End - Start) * f;
}

bool Scale::Shows(double v) const { return std::isfinite(v) && (!Log || v > 0); }

}  // namespace qv::chart_detail
