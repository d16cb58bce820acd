#pragma once
// Axis scales of the chart engine: value to pixel, and where the ticks go on linear, logarithmic
// and date axes.
#include <vector>

namespace qv::chart_detail {

struct Ticks {
    std::vector<double> Major;
    std::vector<double> Minor;
};

// The smallest of 1, 2, 5 times a power of ten that is at least the step.
double NiceStep(double step);
// Multiples of the step within [min, max], and minor_count ticks between two of them.
Ticks LinearTicks(double min, double max, double step, int minor_count);
// The base taken for ticks: a base below 1 as its inverse, 0, 1 or a negative one as 10.
double LogBase(double base);
// The powers of the base within [min, max] (every step-th), and between them 2..9 times the power
// for base 10, else minor_count evenly spaced values.
Ticks LogTicks(double min, double max, double base, int step, int minor_count);
// The day steps offered for dates, smallest first (1 day to 10 years).
const std::vector<double>& DateSteps();
// Dates within [min, max]: a step of 28 days or more goes by whole months from month starts
// (30 one month, 90 three, 365 a year, starting at the months the step divides), a smaller one by
// days from midnight.
Ticks DateTicks(double min, double max, double step_days);

// Maps axis values to pixels: Min to Start, Max to End (either may be the larger).
struct Scale {
    double Min = 0;
    double Max = 1;
    bool Log = false;
    double Start = 0;
    double End = 1;
    double ToPixel(double v) const;
    // False for values a logarithmic scale cannot show (zero, negative) and non-finite ones.
    bool Shows(double v) const;
};

}  // namespace qv::chart_detail
