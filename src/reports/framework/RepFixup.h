#pragma once
// The template fixer: after a template is loaded into the data module's report, it makes the design
// of the template's report class, takes over its field and option catalogues and lays the template
// out again, band by band. One fixer serves one call of the data module and is freed after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/ReportTypes.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/RepTypes_header.h"

namespace qv {

class StringList;
class TBaseRepDM;
class TBaseRptDesign;
class TppReport;
class TppBand;
class TppGroupHeaderBand;
class TppGroupFooterBand;
class TppRegion;
class TppComponent;
class TppCustomText;
class TppShape;
class TppLine;
class TRptFldObj;
class TppHandlerTable;

// Inches: the gap above the column labels, under the header band and above the footer band.
inline constexpr float BorderGap = 0.06f;

// The text of the failure to take over a design's field catalogue.
inline constexpr std::string_view kRepFixupNoFieldsMsg =
    "Could not retrieve Report Fields list from Report design Object. Pls try again.";

// Adds the data module's event handlers to the table under their own names, so that events set by
// name and templates naming them resolve to the data module.
void AddRepDMHandlers(TBaseRepDM* DM, TppHandlerTable& Table);

class TRepFixup {
public:
    // Raises kRepFixupNoFieldsMsg when the class has no design or the design no field catalogue.
    explicit TRepFixup(TBaseRepDM* iRptDM);
    ~TRepFixup();
    TRepFixup(const TRepFixup&) = delete;
    TRepFixup& operator=(const TRepFixup&) = delete;

    // Method 1: light re-layout; 2: full repair; 3: as 2 but the template's own shapes, lines and
    // borders keep their visibility. IsNewRpt has no effect. Returns true.
    bool FixUpReport(std::uint8_t iFixupMethod, bool IsNewRpt = false);
    // Page set-up, style and fonts of a new template. Returns true.
    bool DoInitialFixUpReport();
    // Band-level operations the data module also calls directly.
    void AlignLabelAndDetailColumns(TppRegion* LblRgn);
    void SetGroupFooterBandProperties(TppGroupFooterBand* ObjBand);

    // Auto-sizes a label; replaceable so that a failing auto-size can be shown. Null: the engine's.
    std::function<void(TppCustomText&)> LabelAutoSizer;

    // ---- fields, in declaration order
    TBaseRepDM* RptDM = nullptr;    // not owned
    TppReport* ppMainRpt = nullptr;  // not owned
    std::unique_ptr<TBaseRptDesign> RptDesign;
    std::unique_ptr<StringList> RptFldsList;        // TRptFldObj
    std::unique_ptr<StringList> DefaultOptionList;  // TReportSpOptsDesign
    float TopStuffHeight = 0;
    double BottomStuffHeight = 0;
    std::uint8_t FixupMethod = 2;
    float DetailSpaceAfter = 0;
    float PrimeSTSpaceAfter = 0;
    float SecondSTSpaceAfter = 0;
    float OtherSTSpaceAfter = 0;
    float DataHeight = 0;
    float DataWidth = 0.1f;
    float DetailLeft = 0;
    TppRegion* ColLblRgn = nullptr;
    TppRegion* DetailRegion = nullptr;
    float DetailPrintableWidth = 0;
    float HdrFooterPrintableWidth = 0;
    float HdrFooterLeft = 0;
    std::uint8_t Shape_PageStyleAll = 0;
    std::uint8_t Shape_PageStyleHeader = 0;
    std::uint8_t Shape_PageStyleBody = 0;
    std::uint8_t Shape_PageStyleFooter = 0;
    bool Rotated = false;
    float BoxingAdj = 0;
    TppRegion* GrTotRgn = nullptr;
    TReportStyles DefaultRptStyle = TReportStyles::rps_None;

    // The built-in page header/footer record of a region name (letter case ignored); false when the
    // name has none. Header names are looked up before footer names.
    static bool GetBuiltInPageHFRec(std::string_view RegionName, TPageHFRec& Rec);

private:
    friend class TRepFixupTestAccess;
    friend class TRepFixupBandsTestAccess;

    // ---- the sequence (RepFixup.cpp)
    void DoFixUp();
    // Group boxes seen in the groups' header shapes move the detail and header/footer areas inwards.
    void DetectGroupBoxing();
    void SetUpReportAndPipeline();
    // The groups' KeepTogether, bands and new-page thresholds, innermost group first.
    void SetUpGroups();
    // Each group's new-page threshold covers its own and all inner headers and footers and one line.
    void SetGroupNewPageThresholds();
    void RemoveObsoleteSecSortFields();
    // The design's default style applied to the data module.
    void ApplyDefaultStyle();
    bool IsMethod2() const { return FixupMethod == 2; }
    bool IsMethod2or3() const { return FixupMethod > 1; }
    // Sets the event to the data module's handler of that name (as the template will store it).
    void SetDMHandler(TNotifyEvent& Event, std::string_view HandlerName);
    void SetDMHandler(TppCalcEvent& Event, std::string_view HandlerName);
    void SetDMHandler(TppGetTextEvent& Event, std::string_view HandlerName);
    void SetDMHandler(TppNoDataEvent& Event, std::string_view HandlerName);

    // ---- standard regions, shapes and lines (RepFixup_bands.cpp)
    void SetUpRegionsShapesAndLinesForBand(TppBand* Band, int GroupIndex);
    // Finds or creates the region in the band and gives it its shape and line; Top grows by its height.
    TppRegion* SetRegion(TppBand* Band, const std::string& RegionName, const std::string& ShapeName,
                         const std::string& LineName, TppShapeType ShapeType, float Height, float& Top,
                         TppLinePosition LinePos);

    // ---- the shared placement rules
    void SetRegionHorizontalPlacement(TppRegion* Rgn);                     // rule 1
    float GetRegionBottomOffset(TppRegion* Rgn);                           // rule 2
    void SetRegionBottomOffset(TppRegion* Rgn);                            // rule 2 applied
    void StackBandRegions(TppBand* Band, float StartTop);                  // rule 3
    void MakeRegionTransparent(TppRegion* Rgn);                            // rule 4
    bool RegionHasContent(TppRegion* Rgn);                                 // rule 5
    TppLine* SetStandardLine(TppRegion* Rgn, const std::string& LineName, TppLinePosition LinePos);  // rule 6
    TppShape* SetStandardShape(TppRegion* Rgn, const std::string& ShapeName);                       // rule 7

    // ---- bands
    void SetUpPageStyle();
    void SetUpHeaderBand();
    // Copies of the built-in records into the band's header and footer regions.
    void SetPageHFRecsOfBand(TppBand* Band);
    void SetUpColumnLabels();
    void SetUpLabelRegion(TppRegion* LblRgn);
    // Fits one label's text; answers the fitted width.
    float FitLabelText(TppCustomText* LblObj, float MinLineHeight, TppRegion* Rgn);
    void LayoutLabelsVertically(TppRegion* LblRgn, float StartOffset);
    void SetUpGroupIdRegion(TppRegion* Rgn);
    void SetUpDetailBand();
    void LayoutDetailFields();
    void SetUpTextRegion(TppRegion* Rgn, float VertOffset);
    void SetUpFooterBand();
    void SetUpSummaryBand();
    void SetUpGroupHeaderBand(TppGroupHeaderBand* ObjBand);
    void SetUpBoxingLines();
    // Side lines of a region; without a pen they are hidden.
    void SetRegionSideBorders(TppRegion* Rgn, const TPen* BoxingPen);
    // The label auto-size with its one retry after 10 ms; false when both attempts failed.
    bool AutoSizeLabel(TppCustomText* LblObj, std::string_view TracePrefix);
};

}  // namespace qv
