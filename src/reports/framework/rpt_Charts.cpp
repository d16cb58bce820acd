#include "reports/framework/rpt_Charts.h"

namespace qv {

void TChartSetup::SetRptChartsList(StringList* /*ChartsList*/, std::int32_t /*ReportClass*/) {}

void TChartRgnParams::SetChartSize(float /*BodyWidth*/, std::int32_t /*PixelsPerInch*/) {}

}  // namespace qv
