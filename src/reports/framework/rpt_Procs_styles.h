#pragma once
// Report styles: the style element a region stands for, fonts by family and element, region and
// group shapes, chart colours, copying the look of a style template's regions, and the twenty
// built-in styles. The template header keeps what a style sets for groups and subtotals, so later
// fix-ups and prints use it. None raises: a region without the shape or line looked for stays as
// it is.
#include <cstdint>
#include <string_view>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/report/ReportTypes.h"
#include "reports/framework/RepTypes_header.h"

namespace qv {

class TppRegion;
class TBaseRepDM;

// Style elements. A region's element comes from its name; 28 and 29 (groups and subtotals past
// the second) belong to no region and are set through SetGroupShapeStyle only.
enum TStyleElement : std::uint8_t {
    seTitle = 0, seSubTitle = 1, seUserText1 = 2, seUserText2 = 3,
    sePageHdrA = 4, sePageHdrE = 8, sePageFooterA = 9, sePageFooterB = 10, sePageFooterC = 11,
    seColLabels = 13, sePrimeGroupId = 15, seData = 16, sePrimeSubtotals = 17, seGrandTotals = 18,
    sePageBorder = 19, seHeaderBorder = 20, seBodyBorder = 21, seFooterBorder = 22, seChart = 23,
    seBrandFooter = 24, seSecGroupId = 26, seSecSubtotals = 27, seOtherGroup = 28, seOtherSubtotals = 29,
    seNone = 255
};

// Font families of the styles.
enum TStyleFontFamily : std::uint8_t { sffArial = 0, sffTimes = 1, sffComic = 2 };

// The element of the region by its name prefix; group id and subtotal regions of the first group
// (or of no group band) are 15 and 17, of later groups 26 and 27. seNone for other regions.
std::uint8_t GetRegionStyleElement(const TppRegion* Region);

void SetFont(TFont& Font, std::string_view Name, std::int32_t Size, TFontStyles Style, TColor Color);
// The stored font onto an engine font (its resolution kept; the default text colour becomes
// black), and back.
void AssignStoredFont(TppFont& Target, const TFont& Source);
TFont StoredFontOf(const TppFont& Font);

// The element's style font of the family; the header keeps it for labels, group ids, data and
// subtotals, and every text and memo of the region takes it. Data texts bound to a field keep
// their width in step with the new font.
void ApplyStyleFonts(std::uint8_t Family, std::uint8_t Element, TppRegion* Region, TBaseRepDM* DM);

// The region's shape becomes a rectangle with clear pen and brush.
void ClearRegionShape(TppRegion* Region);
// The region's shape takes these settings; LineShown shows or hides its top or bottom line.
void SetRegionShape(TppRegion* Region, TppShapeType ShapeType, TPenStyle PenStyle, bool LineShown,
                    TBrushStyle BrushStyle, TColor BrushColor, TColor PenColor, std::int32_t PenWidth);
// Writes a group or subtotal element's shape settings (15, 17, 26, 27, 28, 29) into the header,
// pen width 1; other elements change nothing.
void SetGroupShapeStyle(TRepTemplateHeaderInfo& Header, std::uint8_t Element, TppShapeType ShapeType,
                        TPenStyle PenStyle, bool LineShown, TColor BGColor, TColor PenColor);
// The header stores shape types as the template format's ordinals (round rectangle 2).
std::uint8_t StoredShapeType(TppShapeType ShapeType);
TppShapeType ShapeTypeFromStored(std::uint8_t Stored);

// Every named chart of the template: these backgrounds and walls, legend frame $808080, and the
// family for its title, legend and caption fonts.
void SetChartStyleColors(TBaseRepDM* DM, std::uint8_t Family, TColor MainColor, TColor LegendColor,
                         TColor BackWallColor, TColor YWallColor, TColor XWallColor);

// Visibility, shape, line and fonts of Source go to Target; with page memos also the left,
// centre and right memos of a page header or footer region.
void CopyRegionStyle(const TppRegion* Source, TppRegion* Target, bool WithPageMemos);

// With a style template's data module, each of its regions styles the first region of this
// report whose name starts with the same name; otherwise built-in style StyleNo (0 to 19; others
// change nothing).
void ApplyReportStyle(int StyleNo, TBaseRepDM* StyleDM, TBaseRepDM* DM);

}  // namespace qv
