#pragma once
// Layout routines over a template's bands and regions: measuring text in inches, ordered component
// lists, sizing labels and memos to their text, stacking header/footer regions, laying out group and
// detail regions, and showing page header/footer texts by their sources. Lengths are inches. None
// raises on a missing component: what is not there is left alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/RepTypes_header.h"

namespace qv {

class TppComponent;
class TppRegion;
class TppBand;
class TppReport;
class TppCustomText;
class TppLabel;
class TppMemo;
class TppImage;
class TppShape;
class TppLine;
class TBaseRepDM;
class TDMInfoRec;

// ---- measuring
// Each thread measures on a pango context of its own, so report jobs never wait on one another.

// Height of the font's sample text (all capitals, digits and descenders) in inches.
float GetFontTextHeightInches(const TppFont& Font);
// Width of the text on one line (the widest line of several) in inches.
float GetTextWidthInches(const TppFont& Font, std::string_view Text);

// ---- ordered lists (non-owning)

// Regions by top, other components by left after the regions.
std::vector<TppComponent*> GetBandComponentsSorted(const TppBand* Band);
// Every region of every band of the report.
std::vector<TppRegion*> GetReportRegions(const TppReport* Report);
// By top, then in the band kind's region order (header, summary, footer).
std::vector<TppRegion*> GetBandRegionsSortedByTop(const TppBand* Band);
// Stable: regions named in the band kind's order list come first, in its order; other bands keep theirs.
void SortRegionsByBandOrder(std::vector<TppRegion*>& Regions, std::string_view BandName);
// The region's non-region components by left.
std::vector<TppComponent*> GetRegionComponentsSortedByLeft(const TppRegion* Region);
std::vector<TppImage*> GetRegionImages(const TppRegion* Region);
// Texts of a detail-band region by the left of the component each one's TagObject is; texts whose
// TagObject is no component (none, or a field's custom record) compare equal and keep region
// order. Empty outside the detail band.
std::vector<TppCustomText*> GetDetailTextsSortedByTagLeft(const TppRegion* Region);
TppShape* GetRegionShape(const TppRegion* Region);
// The region's last top or bottom line.
TppLine* GetRegionLine(const TppRegion* Region);

// ---- sizing and placing texts

// By the name: 0 none, 1 "_left", 2 "_cent", 3 "_right".
int GetNameAlignment(const TppComponent* Component);
// A text's top: region top + max(0, offset + 0.1 x its text height).
void PlaceTextInRegion(TppComponent* Component, float Offset);
// Lines the text takes when broken at blanks to the width: 1 for an empty text, 0 for no width.
int CountWrappedLines(std::string_view Text, const TppFont& Font, float Width);
// Makes the memo as tall as its text; Alignment as GetNameAlignment. Answers the new height.
float AdjustMemoHeight(TppMemo* Memo, int Alignment, bool ByLines);
// Puts a header/footer memo in its region (user texts after their space before); the region grows
// to hold it.
void PositionUserText(TppMemo* Memo, TBaseRepDM* DM);
// Sizes the label to its caption, wrapping when it would get wider than it is.
void TmpAdjustLabelForHeight(TppLabel* Label, bool AlignToBottom, float MinHeight);
void SizeHeaderFooterMemo(TppMemo* Memo);
// LineRule above 1 hides the region's line.
void LayoutHeaderFooterRegion(TppRegion* Region, TBaseRepDM* DM, bool Stretch, int LineRule);
void LayoutGroupRegion(TppRegion* Region, bool LineAtTop, float SpaceAfter, float ExtraHeight);
// The texts of the band's "rgn_data" region; Spacing is clamped to -0.03 .. 0.3.
void LayoutDetailTexts(TppBand* DetailBand, const TDMInfoRec& Info, float Spacing);

// Switches a text's auto size; a replaceable step so that callers' failure paths can be exercised.
// An exception from it is the caller's to handle.
using TTextAutoSizeFn = void (*)(TppCustomText& Text, bool On);
void SetTextAutoSize(TppCustomText& Text, bool On);
// Installs Fn (nullptr: the engine's own) and answers the one before.
TTextAutoSizeFn ReplaceTextAutoSizeFn(TTextAutoSizeFn Fn);

// ---- header and footer texts

// The run-time link of a page header/footer region to its record: the data module sets the
// region's TagObject to one of these.
class TPageHFRecObj : public TObject {
public:
    TPageHFRec Rec;
};
// The region's record; nullptr when it has none.
TPageHFRec* GetRegionPageHFRec(const TppRegion* Region);

TppMemo* FindMemoByLCR(const TppRegion* Region, TLCRType Position);
// The memo's caption (its text when it has none) as a source of HFSourceList, by position; 0 ("None")
// when not listed.
int GetMemoSourceIndex(const TppMemo* Memo);
int GetRegionLCRSourceIndex(const TppRegion* Region, TLCRType Position);
// The first memo whose name starts with the prefix (any memo for an empty prefix).
TppMemo* FindMemoByNamePrefix(const TppRegion* Region, std::string_view Prefix);
bool RegionHasVisibleContent(const TppRegion* Region);
// Shows the left/centre/right memos that have a source, the region when one shows and its record's
// page flags allow it. A region without a record shows on every page.
void SetHeaderFooterVisibility(TppRegion* Region, bool FirstPage, bool LastPage);
void SetBrandFooterMemo(TppMemo* Memo, bool Visible);
// Whether the text names a picture file (".jpg", ".jpeg", ".ico", ".bmp"); "50% logo.jpg" gives
// Spec "logo.jpg" and Scale 0.5. Spec is kept to MaxLen characters; a non-picture is left as it was.
bool IsImageFileSpec(std::string& Spec, std::size_t MaxLen, float& Scale);

}  // namespace qv
