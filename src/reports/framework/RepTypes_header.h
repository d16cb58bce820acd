#pragma once
// The records at the start of a report template file (.rtm): the template header, the customised
// report columns and the page header and footer regions, each with the byte image that stored
// templates carry (little-endian integers, IEEE singles, short strings as a length byte and their
// Windows-1252 bytes). Text members hold UTF-8, at most as many characters as their field stores;
// their initial values are the initialisers'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/rtl/Object.h"

namespace qv {

// The marker writers store in HeaderID, and the older one readers still accept.
inline constexpr std::int32_t kRtmHeaderID = 9999;
inline constexpr std::int32_t kRtmHeaderIDOld = 9998;

// FontToString texts of the initial fonts: Arial 8 bold blue, and Arial 8 with the default colour.
inline constexpr const char* kRtmDefaultFontStr = "Name=Arial;Size=8;Color=clBlue;Pitch=fpDefault;Style=1";
inline constexpr const char* kRtmDetailFontStr = "Name=Arial;Size=8;Color=clWindowText;Pitch=fpDefault;Style=0";

namespace reptypes_header_detail {
// A reserved area as the initialisers leave it: its first Blanks bytes blanks, the rest 0.
template <std::size_t N, std::size_t Blanks>
constexpr std::array<std::uint8_t, N> ReservedArea() {
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < Blanks; ++i) a[i] = ' ';
    return a;
}
}  // namespace reptypes_header_detail

struct TRepTemplateHeaderInfo {
    static constexpr std::size_t Size = 1856;

    std::int32_t HeaderID = 0;
    std::uint8_t StyleTemplateType = 2;
    std::uint8_t VisualStyleMode = 0;
    std::uint8_t ChartPosition = 0;
    std::uint8_t SecGroupShapeType = 2;
    std::uint8_t PrimeGroupShapeType = 2;
    std::uint8_t SecSTShapeType = 2;
    std::uint8_t PrimeSTShapeType = 2;
    std::uint8_t PrimeGroupLinePenStyle = 0;
    std::uint8_t SecGroupLinePenStyle = 0;
    std::uint8_t PrimeSTLinePenStyle = 0;
    std::uint8_t SecSTLinePenStyle = 0;
    std::uint8_t PrimeGroupShapePenStyle = 0;
    std::uint8_t SecGroupShapePenStyle = 0;
    std::uint8_t PrimeSTShapePenStyle = 0;
    std::uint8_t SecSTShapePenStyle = 0;
    std::uint8_t ChartRegionBorderStyle = 5;
    std::uint8_t ChartsPerRow = 2;
    std::uint8_t ChartAutoSize = 1;
    std::uint8_t DetailColorStyleType = 1;
    std::uint8_t ReportFixed = 0;
    std::uint8_t SecGroupLineVisible = 0;
    std::uint8_t PrimeGroupLineVisible = 0;
    std::uint8_t SecSTLineVisible = 0;
    std::uint8_t PrimeSTLineVisible = 0;
    std::uint8_t NoOfSecSortFieldsWritten = 0;
    std::uint8_t ChartRecordsWritten = 0;
    std::uint8_t DetailRecsWritten = 0;
    std::uint8_t HeaderRecsWritten = 0;
    std::uint8_t ChartRegionBorderShape = 2;
    std::uint8_t IsChartRegionBorderLine = 0;
    std::uint8_t DetailRegionJustification = 2;
    std::uint8_t SpecialOptionsWritten = 0;
    TColor PrimeGroupBGColor = 0xC0C0C0;
    TColor SecGroupBGColor = 0xC0C0C0;
    TColor SecGroupPenColor = 0;
    TColor PrimeGroupPenColor = 0;
    std::int32_t PrimeGroupPenWidth = 1;
    std::int32_t SecGroupPenWidth = 1;
    TColor PrimeSTBGColor = 0xC0C0C0;
    TColor SecSTBGColor = 0xC0C0C0;
    TColor SecSTPenColor = 0;
    TColor PrimeSTPenColor = 0;
    std::int32_t PrimeSTPenWidth = 1;
    std::int32_t SecSTPenWidth = 1;
    std::int32_t ChartRegionBorderWidth = 1;
    std::int32_t ChartHeight = 350;
    std::int32_t ChartWidth = 350;
    TColor ChartRgnBackColor = 0xFFFFFF;
    TColor ChartRegionBorderColor = 0;
    TColor DetailAlternateBandColor = 0xFFFFFF;
    // Record sizes of the lists that follow the header.
    std::int32_t ChartRecordSize = 1684;
    std::int32_t DetailRecordSize = 676;
    std::int32_t HeaderRecordSize = 600;
    std::int32_t OneSecSortFieldSize = 50;
    std::int32_t ReportClass = 0;
    std::int32_t SpecialOptionPairSize = 80;
    // Spacings and margins, inches.
    float TitleSpaceAfter = 0;
    float SubTitleSpaceAfter = 0;
    float HeaderUserTextSpaceAfter = 0.2f;
    float HeaderUserTextSpaceBefore = 0.2f;
    float HeaderUserTextIndentMargin = 0.4f;
    float FooterUserTextSpaceBefore = 0.2f;
    float FooterUserTextIndentMargin = 0.4f;
    float HeaderLabelSpacing = 0.015f;
    float DetailSpaceAfter = 0;
    float SpaceAfterCharts = 0.05f;
    float TopMargin = 0.25f;
    float BottomMargin = 0.25f;
    float LeftMargin = 0.25f;
    float RightMargin = 0.25f;
    float ChartSpacing = 0.05f;
    std::uint8_t PageOrientation = 0;  // 0 portrait, 1 landscape
    std::uint8_t PageSize = 0;         // TReportPageSizeType
    ShortStr<150> PrimeGroupFontStr = kRtmDefaultFontStr;
    ShortStr<150> SecGroupFontStr = kRtmDefaultFontStr;
    ShortStr<150> PrimeSTFontStr = kRtmDefaultFontStr;
    ShortStr<150> SecSTFontStr = kRtmDefaultFontStr;
    ShortStr<150> HeaderFontStr = kRtmDefaultFontStr;
    ShortStr<150> DetailFontStr = kRtmDetailFontStr;
    Str80x ParentStyleRTM;
    Str80x ReportDesc;
    Str80x ReportParent = "model.rtm";
    std::uint8_t ScalingFactor = 3;
    std::uint8_t OtherGroupShapeType = 2;
    std::uint8_t OtherSTShapeType = 2;
    std::uint8_t OtherGroupLinePenStyle = 0;
    std::uint8_t OtherSTLinePenStyle = 0;
    std::uint8_t OtherGroupShapePenStyle = 0;
    std::uint8_t OtherSTShapePenStyle = 0;
    std::uint8_t OtherGroupLineVisible = 0;
    std::uint8_t OtherSTLineVisible = 0;
    TColor OtherGroupBGColor = 0xFFFFFF;
    TColor OtherGroupPenColor = 0;
    std::int32_t OtherGroupPenWidth = 1;
    TColor OtherSTBGColor = 0xFFFFFF;
    TColor OtherSTPenColor = 0;
    std::int32_t OtherSTPenWidth = 1;
    float PrimeGroupSpaceAfter = 0.05f;
    float SecondGroupSpaceAfter = 0.05f;
    float OtherGroupSpaceAfter = 0.05f;
    ShortStr<150> OtherGroupFontStr = kRtmDefaultFontStr;
    ShortStr<150> OtherSTFontStr = kRtmDefaultFontStr;
    // Reserved: kept byte for byte so a template written by a later version keeps what it put here.
    std::array<std::uint8_t, 166> ReportTemplateAreaBuffer = reptypes_header_detail::ReservedArea<166, 164>();

    bool operator==(const TRepTemplateHeaderInfo&) const = default;
};

// One customised report column.
struct TRptFieldCustomDataRec {
    static constexpr std::size_t Size = 676;

    Str80x RepFieldName;
    Str80x HiRangeAction = "raNoAction";
    Str80x LowRangeAction = "raNoAction";
    std::int32_t FieldIndex = 0;
    float RangeHigh = 0;
    float RangeLow = 0;
    std::uint8_t FontOverRide = 0;
    std::uint8_t NegFormatIndex = 0;
    std::uint8_t ZeroFmtIndex = 0;
    std::uint8_t CommonSepIndex = 0;
    std::uint8_t DecimalTypeIndex = 0;
    std::int8_t DecimalMin = 0;
    std::uint8_t DecimalMax = 2;
    std::uint8_t NegColorRed = 1;
    std::uint8_t NegBold = 0;
    std::uint8_t NegItalics = 0;
    ShortStr<5> SufixStr;
    ShortStr<5> PrefixStr;
    ShortStr<150> LowRangeTextFontStr;
    ShortStr<150> HiRangeTextFontStr;
    std::uint8_t ReverseSign = 0;
    bool NormalCase = false;
    std::array<std::uint8_t, 94> ReportCustFieldAreaBuffer = reptypes_header_detail::ReservedArea<94, 90>();

    bool operator==(const TRptFieldCustomDataRec&) const = default;
};

// One page header or footer region.
struct TPageHFRec {
    static constexpr std::size_t Size = 600;

    Str80x HFRegionName;
    std::uint8_t FirstPageVis = 1;
    std::uint8_t LastPageVis = 1;
    std::uint8_t OtherPageVis = 1;
    float SpaceAfter = 0;
    std::array<std::uint8_t, 512> ReportHFAreaBuffer = reptypes_header_detail::ReservedArea<512, 511>();

    bool operator==(const TPageHFRec&) const = default;
};

// A field's custom record as linked to its detail component: the component owns it in TagRecord
// and TagObject points at it.
class TRptFieldCustomDataObj : public TObject {
public:
    TRptFieldCustomDataRec Rec;
};
class TppComponent;
// Null when the component (or null) has no such record linked.
TRptFieldCustomDataRec* GetFieldCustomDataRec(const TppComponent* component);
// Links a copy of the record to the component, replacing what it had.
void SetFieldCustomDataRec(TppComponent& component, const TRptFieldCustomDataRec& rec);

void InitRepTemplateHeaderInfo(TRepTemplateHeaderInfo& header);
void InitRptFieldCustomDataRec(TRptFieldCustomDataRec& rec);
void InitPageHFRec(TPageHFRec& rec);

// The record's stored image. Text is cut to its field's size; characters Windows-1252 lacks become
// "?"; padding is 0.
void WriteRecordBytes(const TRepTemplateHeaderInfo& rec, std::span<std::uint8_t, TRepTemplateHeaderInfo::Size> out);
void WriteRecordBytes(const TRptFieldCustomDataRec& rec, std::span<std::uint8_t, TRptFieldCustomDataRec::Size> out);
void WriteRecordBytes(const TPageHFRec& rec, std::span<std::uint8_t, TPageHFRec::Size> out);
std::array<std::uint8_t, TRepTemplateHeaderInfo::Size> RecordBytes(const TRepTemplateHeaderInfo& rec);
std::array<std::uint8_t, TRptFieldCustomDataRec::Size> RecordBytes(const TRptFieldCustomDataRec& rec);
std::array<std::uint8_t, TPageHFRec::Size> RecordBytes(const TPageHFRec& rec);

// Reads bytes over the record from its start, as a block read of that many bytes would: a shorter
// image changes only the fields it covers (a field it cuts through takes the bytes it has), bytes
// past the record's size are ignored. A length byte above its field's size reads as that size.
void ReadRecordBytes(TRepTemplateHeaderInfo& rec, std::span<const std::uint8_t> bytes);
void ReadRecordBytes(TRptFieldCustomDataRec& rec, std::span<const std::uint8_t> bytes);
void ReadRecordBytes(TPageHFRec& rec, std::span<const std::uint8_t> bytes);

// Fills header with the initial values and reads the template file's first bytes over it. True when
// at least one byte was read and HeaderID is then 9999 or 9998. A missing or unreadable file, or one
// that is no regular file, reads nothing and answers false; it never raises.
bool ReadRtmHeader(const std::string& fileName, TRepTemplateHeaderInfo& header);

// A value of a template file's header by name, without regard to case: "ReportDesc", "ReportParent",
// "ReportClass" and "ReportHeaderID" (the last two as decimal text). Without a valid header, or for
// any other name, the answer is the file name part of the path for "ReportDesc" and "0" otherwise.
std::string GetRtmHeaderValue(const std::string& fileName, const std::string& propName);

}  // namespace qv
