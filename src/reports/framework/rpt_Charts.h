#pragma once
// Chart catalogue set-up and the chart region's parameters. Chart drawing is not here yet: the
// catalogue stays empty and the region parameters are plain values with their defaults.
#include <cstdint>
#include <string>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/report/ReportTypes.h"
#include "platform/rtl/Object.h"
#include "reports/framework/RepTypes.h"

namespace qv {

class StringList;

// Fills a report class's chart catalogue (TRptChartObj entries).
class TChartSetup {
public:
    // Adds nothing until the chart catalogue exists.
    void SetRptChartsList(StringList* ChartsList, std::int32_t ReportClass);
};

// Where a report's charts sit and how big they are.
class TChartRgnParams : public TObject {
public:
    TChartRgnPosType Position = TChartRgnPosType::cpBeforeDetails;
    std::uint8_t ChartsPerRow = 2;
    bool AutoSize = false;
    float Spacing = 0.05f;           // inches
    float SpaceAfterCharts = 0.05f;  // inches
    std::int32_t Height = 250;       // pixels
    std::int32_t Width = 350;        // pixels
    TColor RegionBkGrd = 0xFFFFFF;
    TPenStyle RegionBorderStyle = TPenStyle::psClear;
    TColor RegionBorderColor = 0;
    TppShapeType RegionBorderShape = TppShapeType::stRoundRect;
    std::int32_t RegionBorderWidth = 1;
    bool IsRegionBorderLine = false;
    // Charts are drawn this many times larger than their place on the page and shrink to fit.
    std::uint8_t ScaleDownFactor = 3;

    // Changes nothing: the size follows the template's region.
    void SetChartSize(float BodyWidth, std::int32_t PixelsPerInch);
};

// One chart's drawing parameters, as its chart item record keeps them. Only the identity, the
// colours and the fonts are here so far; the chart catalogue adds the rest.
class TChartParams : public TObject {
public:
    std::uint8_t ChartNo = 0;  // the chart's number in its region, from 1
    std::string ChartName;     // the catalogue key; empty for an unnamed chart
    TFont DefFont;
    TFont TitleFont;
    TColor MainBGColor = 0xFFFFFF;
    TFont LegendFont;
    TColor LegendBkgrd = 0xFFFFFF;
    TColor LegendBorderColor = 0;
    TFont CaptionsFont;
    TColor XWallColor = 0xBFBFBF;
    TColor YWallColor = 0xBCCCDC;
    TColor BackWallColor = 0xFFFFFF;
};

}  // namespace qv
