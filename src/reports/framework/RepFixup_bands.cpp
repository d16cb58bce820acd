// Band layout of the template fixer.
#include "reports/framework/RepFixup.h"

#include "platform/report/TppReport.h"

namespace qv {

bool TRepFixup::GetBuiltInPageHFRec(std::string_view, TPageHFRec&) { return false; }

void TRepFixup::AlignLabelAndDetailColumns(TppRegion*) {}
void TRepFixup::SetGroupFooterBandProperties(TppGroupFooterBand*) {}

void TRepFixup::SetUpRegionsShapesAndLinesForBand(TppBand*, int) {}
TppRegion* TRepFixup::SetRegion(TppBand*, const std::string&, const std::string&, const std::string&, TppShapeType,
                                float, float&, TppLinePosition) {
    return nullptr;
}

void TRepFixup::SetRegionHorizontalPlacement(TppRegion*) {}
float TRepFixup::GetRegionBottomOffset(TppRegion*) { return 0.03f; }
void TRepFixup::SetRegionBottomOffset(TppRegion*) {}
void TRepFixup::StackBandRegions(TppBand*, float) {}
void TRepFixup::MakeRegionTransparent(TppRegion*) {}
bool TRepFixup::RegionHasContent(TppRegion*) { return false; }
TppLine* TRepFixup::SetStandardLine(TppRegion*, const std::string&, TppLinePosition) { return nullptr; }
TppShape* TRepFixup::SetStandardShape(TppRegion*, const std::string&) { return nullptr; }

void TRepFixup::SetUpPageStyle() {}
void TRepFixup::SetUpHeaderBand() {}
void TRepFixup::SetPageHFRecsOfBand(TppBand*) {}
void TRepFixup::SetUpColumnLabels() {}
void TRepFixup::SetUpLabelRegion(TppRegion*) {}
float TRepFixup::FitLabelText(TppCustomText*, float, TppRegion*) { return 0; }
void TRepFixup::LayoutLabelsVertically(TppRegion*, float) {}
void TRepFixup::SetUpGroupIdRegion(TppRegion*) {}
void TRepFixup::SetUpDetailBand() {}
void TRepFixup::LayoutDetailFields() {}
void TRepFixup::SetUpTextRegion(TppRegion*, float) {}
void TRepFixup::SetUpFooterBand() {}
void TRepFixup::SetUpSummaryBand() {}
void TRepFixup::SetUpGroupHeaderBand(TppGroupHeaderBand*) {}
void TRepFixup::SetUpBoxingLines() {}
void TRepFixup::SetRegionSideBorders(TppRegion*, const TPen*) {}
bool TRepFixup::AutoSizeLabel(TppCustomText*, std::string_view) { return true; }

}  // namespace qv
