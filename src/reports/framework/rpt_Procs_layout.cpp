#include "reports/framework/rpt_Procs_layout.h"

#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"

namespace qv {

float GetFontTextHeightInches(const TppFont&) { return 0; }
float GetTextWidthInches(const TppFont&, std::string_view) { return 0; }
std::vector<TppComponent*> GetBandComponentsSorted(const TppBand*) { return {}; }
std::vector<TppRegion*> GetReportRegions(const TppReport*) { return {}; }
std::vector<TppRegion*> GetBandRegionsSortedByTop(const TppBand*) { return {}; }
void SortRegionsByBandOrder(std::vector<TppRegion*>&, std::string_view) {}
std::vector<TppComponent*> GetRegionComponentsSortedByLeft(const TppRegion*) { return {}; }
std::vector<TppImage*> GetRegionImages(const TppRegion*) { return {}; }
std::vector<TppCustomText*> GetDetailTextsSortedByTagLeft(const TppRegion*) { return {}; }
TppShape* GetRegionShape(const TppRegion*) { return nullptr; }
TppLine* GetRegionLine(const TppRegion*) { return nullptr; }
int GetNameAlignment(const TppComponent*) { return 0; }
void PlaceTextInRegion(TppComponent*, float) {}
int CountWrappedLines(std::string_view, const TppFont&, float) { return 1; }
float AdjustMemoHeight(TppMemo*, int, bool) { return 0; }
void PositionUserText(TppMemo*, TBaseRepDM*) {}
void TmpAdjustLabelForHeight(TppLabel*, bool, float) {}
void SizeHeaderFooterMemo(TppMemo*) {}
void LayoutHeaderFooterRegion(TppRegion*, TBaseRepDM*, bool, int) {}
void LayoutGroupRegion(TppRegion*, bool, float, float) {}
void LayoutDetailTexts(TppBand*, const TDMInfoRec&, float) {}
void SetTextAutoSize(TppCustomText& Text, bool On) { Text.SetAutoSize(On); }
TTextAutoSizeFn ReplaceTextAutoSizeFn(TTextAutoSizeFn) { return nullptr; }
TPageHFRec* GetRegionPageHFRec(const TppRegion*) { return nullptr; }
TppMemo* FindMemoByLCR(const TppRegion*, TLCRType) { return nullptr; }
int GetMemoSourceIndex(const TppMemo*) { return 0; }
int GetRegionLCRSourceIndex(const TppRegion*, TLCRType) { return 0; }
TppMemo* FindMemoByNamePrefix(const TppRegion*, std::string_view) { return nullptr; }
bool RegionHasVisibleContent(const TppRegion*) { return false; }
void SetHeaderFooterVisibility(TppRegion*, bool, bool) {}
void SetBrandFooterMemo(TppMemo*, bool) {}
bool IsImageFileSpec(std::string&, std::size_t, float& Scale) {
    Scale = 1;
    return false;
}

}  // namespace qv
