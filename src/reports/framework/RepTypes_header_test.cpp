/*
 * Tests the stored images of the three template records and the reading of template file headers.
 * Images are checked with small helpers that pick bytes apart on their own, so a mistake made
 * alike in writing and reading still shows. CheckFields takes a table of offsets and members, sets
 * one member at a time and compares the whole image. Further tests cover reserved bytes, text
 * conversion, images cut short, and real files, folders and pipes made in a temporary folder.
 */
#include "reports/framework/RepTypes_header.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using Header = TRepTemplateHeaderInfo;
using Custom = TRptFieldCustomDataRec;
using PageHF = TPageHFRec;

// Assembles the value by hand and not with ReadRecordBytes, so it is an independent check: EF CD
// AB 00 gives 0x00ABCDEF. The top byte is made unsigned before its shift, so a byte of 0x80 or
// more is not shifted into the sign of an int.
std::uint32_t U32At(const std::uint8_t* image, std::size_t offset) {
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
           static_cast<std::uint32_t>(image[offset + 3]) << 24;
}
std::int32_t I32At(const std::uint8_t* image, std::size_t offset) {
    return static_cast<std::int32_t>(U32At(image, offset));
}
float SingleAt(const std::uint8_t* image, std::size_t offset) { return std::bit_cast<float>(U32At(image, offset)); }
// Returns the stored Windows-1252 bytes unconverted and trusts the length byte as it stands, so
// expected texts with accents must be given in that encoding.
std::string ShortStrAt(const std::uint8_t* image, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(image + offset + 1), image[offset]);
}
// Both ends are included, so 1854 to 1855 tests two bytes.
bool AllBytes(const std::uint8_t* image, std::size_t from, std::size_t to, std::uint8_t value) {
    for (std::size_t i = from; i <= to; ++i)
        if (image[i] != value) return false;
    return true;
}

TEST(RepTypesHeader, FreshHeaderImageHoldsTheInitialValues) {
    Header h;
    // Values other than the initial ones go in first, so the comparison fails if the initialiser
    // leaves a member as it was.
    h.ReportClass = 77;
    h.ReportDesc = "left over";
    InitRepTemplateHeaderInfo(h);
    EXPECT_EQ(h, Header{});
    const auto image = RecordBytes(h);
    const std::uint8_t* b = image.data();

    EXPECT_EQ(I32At(b, 0), 0);
    // Record sizes of the following lists.
    EXPECT_EQ(I32At(b, 108), 1684);
    EXPECT_EQ(I32At(b, 112), 676);
    EXPECT_EQ(I32At(b, 116), 600);
    EXPECT_EQ(I32At(b, 120), 50);
    EXPECT_EQ(I32At(b, 124), 0);
    EXPECT_EQ(I32At(b, 128), 80);
    // One value per byte for offsets 4 to 35. Position 15 of the list, for instance, is offset 19,
    // ChartRegionBorderStyle with its 5.
    const std::vector<std::uint8_t> bytes4to35 = {2, 0, 0, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                                                  2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(b + 4, b + 36), bytes4to35);
    EXPECT_EQ(U32At(b, 36), 0xC0C0C0u);
    EXPECT_EQ(U32At(b, 52), 1u);
    EXPECT_EQ(I32At(b, 88), 350);
    EXPECT_EQ(U32At(b, 104), 0xFFFFFFu);
    EXPECT_EQ(SingleAt(b, 140), 0.2f);
    EXPECT_EQ(SingleAt(b, 160), 0.015f);
    EXPECT_EQ(SingleAt(b, 188), 0.05f);
    EXPECT_EQ(b[192], 0);
    EXPECT_EQ(b[193], 0);
    EXPECT_EQ(ShortStrAt(b, 1100), "");
    EXPECT_EQ(ShortStrAt(b, 1181), "");
    EXPECT_EQ(ShortStrAt(b, 1262), "model.rtm");
    // The length byte is at 1262 and the nine characters of "model.rtm" fill 1263 to 1271, so the
    // field's unused end runs from 1272 to 1342.
    EXPECT_TRUE(AllBytes(b, 1263 + 9, 1342, 0)) << "bytes after a short string's text are 0";
    const std::vector<std::uint8_t> bytes1343to1351 = {3, 2, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(b + 1343, b + 1352), bytes1343to1351);
    EXPECT_EQ(U32At(b, 1352), 0xFFFFFFu);
    EXPECT_EQ(U32At(b, 1372), 1u);
    EXPECT_EQ(SingleAt(b, 1384), 0.05f);
    // The reserved area is 166 bytes, of which the first 164 are blanks and the last two 0.
    EXPECT_TRUE(AllBytes(b, 1690, 1853, ' '));
    EXPECT_TRUE(AllBytes(b, 1854, 1855, 0));

    // The font texts are those FontToString gives the initial fonts.
    TFont bold;
    bold.Name = "Arial";
    bold.Size = 8;
    // The red part is in the low byte of the colour, so 0xFF0000 is blue, named clBlue in the
    // text.
    bold.Color = 0xFF0000;
    bold.Style.Include(TFontStyle::fsBold);
    // Colour and style are left at the font's own defaults, which have to come out as clWindowText
    // and Style=0.
    TFont detail;
    detail.Name = "Arial";
    detail.Size = 8;
    // The seven texts that start as bold blue. DetailFontStr at 949 has the other font and is
    // compared by itself.
    for (std::size_t offset : {194, 345, 496, 647, 798, 1388, 1539})
        EXPECT_EQ(ShortStrAt(b, offset), FontToString(&bold)) << offset;
    EXPECT_EQ(ShortStrAt(b, 949), FontToString(&detail));
}

TEST(RepTypesHeader, FreshColumnAndRegionImagesHoldTheInitialValues) {
    Custom c;
    c.FieldIndex = 9;
    InitRptFieldCustomDataRec(c);
    const auto ci = RecordBytes(c);
    EXPECT_EQ(ShortStrAt(ci.data(), 0), "");
    EXPECT_EQ(ShortStrAt(ci.data(), 81), "raNoAction");
    EXPECT_EQ(ShortStrAt(ci.data(), 162), "raNoAction");
    // The three 81-byte texts end at 242 and FieldIndex starts at 244, so this byte belongs to no
    // field.
    EXPECT_EQ(ci[243], 0) << "padding";
    // Offsets 256 to 265: the 2 is DecimalMax at 262 and the 1 after it is NegColorRed.
    const std::vector<std::uint8_t> bytes256to265 = {0, 0, 0, 0, 0, 0, 2, 1, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(ci.begin() + 256, ci.begin() + 266), bytes256to265);
    // This range covers the four texts that start empty, length bytes included, and the two flags
    // ReverseSign and NormalCase behind them.
    EXPECT_TRUE(AllBytes(ci.data(), 266, 581, 0));
    EXPECT_TRUE(AllBytes(ci.data(), 582, 671, ' '));
    EXPECT_TRUE(AllBytes(ci.data(), 672, 675, 0));

    PageHF p;
    // Changed away from its initial 1, so that the check of bytes 81 to 83 shows the initialiser
    // at work.
    p.FirstPageVis = 0;
    InitPageHFRec(p);
    const auto pi = RecordBytes(p);
    EXPECT_TRUE(AllBytes(pi.data(), 0, 80, 0));
    EXPECT_TRUE(AllBytes(pi.data(), 81, 83, 1));
    EXPECT_EQ(SingleAt(pi.data(), 84), 0.0f);
    // 511 blanks from 88 on, then a single 0 in the record's last byte.
    EXPECT_TRUE(AllBytes(pi.data(), 88, 598, ' '));
    EXPECT_EQ(pi[599], 0);
}

// One field: where it is stored and how wide, and the member it is read into. Setting a member must
// change only its own bytes, to the stored form, and read back to the same record.
template <class Rec>
struct FieldCase {
    std::size_t offset;
    // The member pointer's type selects the stored form in StoredWidth and SetDistinct. A member
    // of a new type needs its own alternative here and a branch in both functions.
    std::variant<std::int32_t Rec::*, TColor Rec::*, std::uint8_t Rec::*, std::int8_t Rec::*, bool Rec::*,
                 float Rec::*, Str80x Rec::*, ShortStr<150> Rec::*, ShortStr<5> Rec::*>
        member;
};

// Text widths are written out as numbers, size plus length byte, and not derived from the code
// under test. Numbers take the width of their member's type.
template <class Rec>
std::size_t StoredWidth(const FieldCase<Rec>& f) {
    return std::visit(
        [](auto m) -> std::size_t {
            using T = std::remove_cvref_t<decltype(std::declval<Rec&>().*m)>;
            if constexpr (std::is_same_v<T, Str80x>) return 81;
            else if constexpr (std::is_same_v<T, ShortStr<150>>) return 151;
            else if constexpr (std::is_same_v<T, ShortStr<5>>) return 6;
            else return sizeof(T);
        },
        f.member);
}

// A distinctive value set into the member, and the bytes it must be stored as.
template <class Rec>
std::vector<std::uint8_t> SetDistinct(Rec& rec, const FieldCase<Rec>& f) {
    // The values differ from the members' initial ones, as a field that was not written would
    // otherwise pass unnoticed. Where a type has several bytes they are not symmetric, so a wrong
    // byte order shows.
    return std::visit(
        [&rec](auto m) -> std::vector<std::uint8_t> {
            auto& v = rec.*m;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                v = -123456789;  // F8 A4 32 EB
                return {0xEB, 0x32, 0xA4, 0xF8};
            } else if constexpr (std::is_same_v<T, TColor>) {
                v = 0x00ABCDEF;
                return {0xEF, 0xCD, 0xAB, 0x00};
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                v = 0xA5;
                return {0xA5};
            } else if constexpr (std::is_same_v<T, std::int8_t>) {
                v = -7;
                return {0xF9};
            } else if constexpr (std::is_same_v<T, bool>) {
                v = true;
                return {1};
            } else if constexpr (std::is_same_v<T, float>) {
                v = 1.5f;
                // 1.5 is 0x3FC00000 as an IEEE single, lowest byte first.
                return {0x00, 0x00, 0xC0, 0x3F};
            } else if constexpr (std::is_same_v<T, ShortStr<5>>) {
                // Four bytes of UTF-8 but two stored characters, so the length byte must be 2. The
                // three zeros fill the field up to its five characters.
                v = "€%";
                return {2, 0x80, '%', 0, 0, 0};
            } else {
                v = "Zürich €";
                // Eight characters from eleven bytes of UTF-8: "ü" is stored as FC and the euro
                // sign as 80.
                std::vector<std::uint8_t> out = {8, 'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', 0x80};
                // The rest of the field has to be 0, so the expected bytes run to the full width
                // of the field.
                out.resize(T::MaxChars + 1, 0);
                return out;
            }
        },
        f.member);
}

// Checks a record's whole layout from a table of its fields. The filler ranges include both ends
// and name the bytes that belong to no table entry.
template <class Rec>
void CheckFields(const std::vector<FieldCase<Rec>>& fields, std::vector<std::pair<std::size_t, std::size_t>> filler) {
    // The cases and the padding or reserved areas cover every byte once, so no field is left out.
    std::vector<int> covered(Rec::Size, 0);
    // at() throws when a table entry reaches past the record, so a wrong offset ends the test and
    // does not write outside the vector.
    for (const auto& f : fields)
        for (std::size_t i = 0; i < StoredWidth(f); ++i) ++covered.at(f.offset + i);
    for (auto [from, to] : filler)
        for (std::size_t i = from; i <= to; ++i) ++covered.at(i);
    // A count of 0 is a byte without a field, a count of 2 an overlap. Either makes the table
    // useless for what follows, so the check stops here.
    for (std::size_t i = 0; i < Rec::Size; ++i) ASSERT_EQ(covered[i], 1) << "byte " << i;

    // The baseline for bytes outside the field under test.
    const auto fresh = RecordBytes(Rec{});
    for (const auto& f : fields) {
        SCOPED_TRACE("offset " + std::to_string(f.offset));
        // A fresh record for each field, so that only one member differs from the baseline.
        Rec rec;
        const auto expected = SetDistinct(rec, f);
        const auto image = RecordBytes(rec);
        for (std::size_t i = 0; i < Rec::Size; ++i) {
            // Inside the field the bytes must be the expected ones, outside it those of the fresh
            // image. This catches two members with swapped offsets, which a round trip alone would
            // let through.
            if (i >= f.offset && i < f.offset + expected.size())
                ASSERT_EQ(image[i], expected[i - f.offset]) << "byte " << i;
            else
                ASSERT_EQ(image[i], fresh[i]) << "byte " << i << " outside the field changed";
        }
        // Starts from initial values, so the changed member can have come only from the image.
        Rec back;
        ReadRecordBytes(back, image);
        EXPECT_EQ(back, rec);
    }
}

TEST(RepTypesHeader, EachFieldRoundTripsAtItsOffset) {
    using H = Header;
    // The offsets are repeated here by hand on purpose. Taking them from the field lists would
    // compare the layout with itself.
    std::vector<FieldCase<H>> header = {
        {0, &H::HeaderID}, {4, &H::StyleTemplateType}, {5, &H::VisualStyleMode}, {6, &H::ChartPosition},
        {7, &H::SecGroupShapeType}, {8, &H::PrimeGroupShapeType}, {9, &H::SecSTShapeType},
        {10, &H::PrimeSTShapeType}, {11, &H::PrimeGroupLinePenStyle}, {12, &H::SecGroupLinePenStyle},
        {13, &H::PrimeSTLinePenStyle}, {14, &H::SecSTLinePenStyle}, {15, &H::PrimeGroupShapePenStyle},
        {16, &H::SecGroupShapePenStyle}, {17, &H::PrimeSTShapePenStyle}, {18, &H::SecSTShapePenStyle},
        {19, &H::ChartRegionBorderStyle}, {20, &H::ChartsPerRow}, {21, &H::ChartAutoSize},
        {22, &H::DetailColorStyleType}, {23, &H::ReportFixed}, {24, &H::SecGroupLineVisible},
        {25, &H::PrimeGroupLineVisible}, {26, &H::SecSTLineVisible}, {27, &H::PrimeSTLineVisible},
        {28, &H::NoOfSecSortFieldsWritten}, {29, &H::ChartRecordsWritten}, {30, &H::DetailRecsWritten},
        {31, &H::HeaderRecsWritten}, {32, &H::ChartRegionBorderShape}, {33, &H::IsChartRegionBorderLine},
        {34, &H::DetailRegionJustification}, {35, &H::SpecialOptionsWritten}, {36, &H::PrimeGroupBGColor},
        {40, &H::SecGroupBGColor}, {44, &H::SecGroupPenColor}, {48, &H::PrimeGroupPenColor},
        {52, &H::PrimeGroupPenWidth}, {56, &H::SecGroupPenWidth}, {60, &H::PrimeSTBGColor},
        {64, &H::SecSTBGColor}, {68, &H::SecSTPenColor}, {72, &H::PrimeSTPenColor}, {76, &H::PrimeSTPenWidth},
        {80, &H::SecSTPenWidth}, {84, &H::ChartRegionBorderWidth}, {88, &H::ChartHeight}, {92, &H::ChartWidth},
        {96, &H::ChartRgnBackColor}, {100, &H::ChartRegionBorderColor}, {104, &H::DetailAlternateBandColor},
        {108, &H::ChartRecordSize}, {112, &H::DetailRecordSize}, {116, &H::HeaderRecordSize},
        {120, &H::OneSecSortFieldSize}, {124, &H::ReportClass}, {128, &H::SpecialOptionPairSize},
        {132, &H::TitleSpaceAfter}, {136, &H::SubTitleSpaceAfter}, {140, &H::HeaderUserTextSpaceAfter},
        {144, &H::HeaderUserTextSpaceBefore}, {148, &H::HeaderUserTextIndentMargin},
        {152, &H::FooterUserTextSpaceBefore}, {156, &H::FooterUserTextIndentMargin},
        {160, &H::HeaderLabelSpacing}, {164, &H::DetailSpaceAfter}, {168, &H::SpaceAfterCharts},
        {172, &H::TopMargin}, {176, &H::BottomMargin}, {180, &H::LeftMargin}, {184, &H::RightMargin},
        {188, &H::ChartSpacing}, {192, &H::PageOrientation}, {193, &H::PageSize}, {194, &H::PrimeGroupFontStr},
        {345, &H::SecGroupFontStr}, {496, &H::PrimeSTFontStr}, {647, &H::SecSTFontStr}, {798, &H::HeaderFontStr},
        {949, &H::DetailFontStr}, {1100, &H::ParentStyleRTM}, {1181, &H::ReportDesc}, {1262, &H::ReportParent},
        {1343, &H::ScalingFactor}, {1344, &H::OtherGroupShapeType}, {1345, &H::OtherSTShapeType},
        {1346, &H::OtherGroupLinePenStyle}, {1347, &H::OtherSTLinePenStyle}, {1348, &H::OtherGroupShapePenStyle},
        {1349, &H::OtherSTShapePenStyle}, {1350, &H::OtherGroupLineVisible}, {1351, &H::OtherSTLineVisible},
        {1352, &H::OtherGroupBGColor}, {1356, &H::OtherGroupPenColor}, {1360, &H::OtherGroupPenWidth},
        {1364, &H::OtherSTBGColor}, {1368, &H::OtherSTPenColor}, {1372, &H::OtherSTPenWidth},
        {1376, &H::PrimeGroupSpaceAfter}, {1380, &H::SecondGroupSpaceAfter}, {1384, &H::OtherGroupSpaceAfter},
        {1388, &H::OtherGroupFontStr}, {1539, &H::OtherSTFontStr}};
    // The reserved area, 166 bytes up to the end of the record, is the only part of the header
    // without a table entry.
    CheckFields(header, {{1690, 1855}});

    using C = Custom;
    std::vector<FieldCase<C>> custom = {
        {0, &C::RepFieldName}, {81, &C::HiRangeAction}, {162, &C::LowRangeAction}, {244, &C::FieldIndex},
        {248, &C::RangeHigh}, {252, &C::RangeLow}, {256, &C::FontOverRide}, {257, &C::NegFormatIndex},
        {258, &C::ZeroFmtIndex}, {259, &C::CommonSepIndex}, {260, &C::DecimalTypeIndex}, {261, &C::DecimalMin},
        {262, &C::DecimalMax}, {263, &C::NegColorRed}, {264, &C::NegBold}, {265, &C::NegItalics},
        {266, &C::SufixStr}, {272, &C::PrefixStr}, {278, &C::LowRangeTextFontStr}, {429, &C::HiRangeTextFontStr},
        {580, &C::ReverseSign}, {581, &C::NormalCase}};
    // Byte 243 is the padding before FieldIndex; 582 to 675 is the reserved area.
    CheckFields(custom, {{243, 243}, {582, 675}});

    using P = PageHF;
    std::vector<FieldCase<P>> page = {
        {0, &P::HFRegionName}, {81, &P::FirstPageVis}, {82, &P::LastPageVis}, {83, &P::OtherPageVis},
        {84, &P::SpaceAfter}};
    CheckFields(page, {{88, 599}});
}

TEST(RepTypesHeader, ReservedAreasKeepWhatAStoredTemplateHolds) {
    auto image = RecordBytes(Header{});
    // One byte lies in the blank part of the reserved area and the next one in its final zero
    // part, so both parts are shown to survive reading and writing.
    image[1700] = 0x42;
    image[1855] = 0x99;
    Header h;
    ReadRecordBytes(h, image);
    EXPECT_EQ(RecordBytes(h), image);
}

TEST(RepTypesHeader, ShortStringsConvertAndStayInsideTheirField) {
    struct Case {
        const char* what;
        std::string stored;  // the field's bytes from the length byte on, laid over a fresh image
        std::string reads;
    };
    // The texts are read through ReportDesc at 1181, with ReportParent right behind it at 1262.
    // The length C8 is 200 and has to be taken as 80. The case of length 0 passes the literal's
    // size to the string, which would otherwise end at the zero byte.
    const std::vector<Case> cases = {
        {"Windows-1252 bytes become UTF-8", "\x06" "Caf\xE9 \x80", "Café €"},
        {"a length above the field's size reads the field's 80", std::string("\xC8") + std::string(80, 'd') + "\x05", std::string(80, 'd')},
        {"length 255 with high bytes", std::string("\xFF") + std::string(80, '\xFF'), [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "ÿ";
             return s;
         }()},
        {"bytes past the length are ignored", std::string("\x02") + "abcdef", "ab"},
        {"length 0", std::string("\x00", 1) + "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = RecordBytes(Header{});
        // The copy stops at the field's 81 bytes. The over-long case has 82, and its last byte
        // would otherwise replace the length of ReportParent.
        std::memcpy(image.data() + 1181, c.stored.data(), std::min<std::size_t>(c.stored.size(), 81));
        Header h;
        ReadRecordBytes(h, image);
        EXPECT_EQ(h.ReportDesc.str(), c.reads);
        EXPECT_EQ(h.ReportParent.str(), "model.rtm") << "the next field is untouched";
    }

    // The last text of a column record: a length of 255 would run past the record's end.
    auto column = RecordBytes(Custom{});
    // The text starts at 430 and the record is 676 bytes long, so 255 characters would reach to
    // 684. The field ends at 579.
    column[429] = 255;
    std::memset(column.data() + 430, 'h', 150);
    Custom c;
    ReadRecordBytes(c, column);
    EXPECT_EQ(c.HiRangeTextFontStr.str(), std::string(150, 'h'));

    struct WriteCase {
        const char* what;
        std::string text;
        std::string stored;  // text bytes after the length byte
    };
    // Each Japanese character is three bytes of UTF-8 but becomes one "?". The 90 accented letters
    // are 180 bytes, and the cut counts characters: 80 letters remain, where a cut at 80 bytes
    // would leave 40.
    const std::vector<WriteCase> writes = {
        {"characters outside Windows-1252 become ?", "日本 ok", "?? ok"},
        {"over-long text is cut to 80", std::string(100, 'x'), std::string(80, 'x')},
        {"two-byte characters cut to 80 characters", [] {
             std::string s;
             for (int i = 0; i < 90; ++i) s += "é";
             return s;
         }(), std::string(80, '\xE9')},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        Header h;
        h.ReportDesc = w.text;
        const auto image = RecordBytes(h);
        EXPECT_EQ(ShortStrAt(image.data(), 1181), w.stored);
        // The text behind the written one must be intact, which shows that long input stayed
        // inside its field.
        EXPECT_EQ(ShortStrAt(image.data(), 1262), "model.rtm");
    }
}

TEST(RepTypesHeader, ShortReadKeepsTheRecordPastTheBytesRead) {
    // ChartHeight at 88 and PageSize at 193 lie within the first 200 bytes, the font text at 194
    // straddles their end, and ReportDesc at 1181 and OtherSTPenWidth at 1372 lie past it.
    Header changed;
    changed.ChartHeight = 999;
    changed.PageSize = 5;
    changed.PrimeGroupFontStr = "ABCDEFGHIJ";
    changed.ReportDesc = "not read";
    changed.OtherSTPenWidth = 7;
    const auto image = RecordBytes(changed);

    Header h;
    ReadRecordBytes(h, std::span<const std::uint8_t>(image.data(), 200));
    Header expected;
    expected.ChartHeight = 999;
    expected.PageSize = 5;
    // The font text is cut at byte 200: its length and first five characters were read, the rest are
    // the bytes the initial text had there.
    expected.PrimeGroupFontStr = "ABCDEArial";
    EXPECT_EQ(h, expected);

    Header none;
    none.ReportClass = 12;
    // An empty read must leave the record as it was and not reset it to initial values.
    ReadRecordBytes(none, {});
    EXPECT_EQ(none.ReportClass, 12);

    PageHF p;
    PageHF src;
    src.HFRegionName = "rgn_PageHeaderA";
    src.LastPageVis = 0;
    src.SpaceAfter = 0.125f;
    src.ReportHFAreaBuffer[0] = 'Q';
    const auto pi = RecordBytes(src);
    // 88 bytes end right after SpaceAfter, so the "Q" at offset 88 is not read.
    ReadRecordBytes(p, std::span<const std::uint8_t>(pi.data(), 88));
    // Put back so that src is the expected result: the fields before the cut changed, the reserved
    // area still initial.
    src.ReportHFAreaBuffer[0] = ' ';
    EXPECT_EQ(p, src);

    Custom c;
    Custom csrc;
    csrc.RepFieldName = "rf_MarketValue";
    csrc.DecimalMin = -2;
    csrc.NormalCase = true;
    const auto cimage = RecordBytes(csrc);
    // 262 bytes end with DecimalMin at 261. DecimalMax is the first field past the cut, and
    // NormalCase at 581 keeps its initial false although the source has true.
    ReadRecordBytes(c, std::span<const std::uint8_t>(cimage.data(), 262));
    EXPECT_EQ(c.RepFieldName.str(), "rf_MarketValue");
    EXPECT_EQ(c.DecimalMin, -2);
    EXPECT_FALSE(c.NormalCase);
    EXPECT_EQ(c.DecimalMax, 2);
}

// Template files written into a folder of the test, and what their header answers.
class RtmHeaderFiles : public ::testing::Test {
protected:
    test::TempFolder dir_{"qv_rephdr"};

    std::string Write(const std::string& name, const std::string& bytes) {
        test::PutFile(dir_.Path(name), bytes);
        return dir_.Path(name);
    }
    // Writes the first size bytes of the header's image, then the text in after. The size must not
    // exceed Header::Size, since the bytes are taken straight from the image. A smaller one gives
    // a file cut short.
    std::string WriteHeader(const std::string& name, const Header& h, std::size_t size = Header::Size,
                            const std::string& after = "") {
        const auto image = RecordBytes(h);
        return Write(name, std::string(reinterpret_cast<const char*>(image.data()), size) + after);
    }
};

TEST_F(RtmHeaderFiles, ValuesByName) {
    Header valid;
    valid.HeaderID = kRtmHeaderID;
    valid.ReportClass = 42;
    Header older;
    older.HeaderID = kRtmHeaderIDOld;
    Header described;
    described.HeaderID = kRtmHeaderID;
    described.ReportClass = -5;
    described.ReportDesc = "Holdings by Type €";
    described.ReportParent = "pf_Holdings.rtm";
    Header foreignMarker;
    // Close to the accepted 9999 but not equal to it, so the class 42 set below must not be
    // answered.
    foreignMarker.HeaderID = 10000;
    foreignMarker.ReportClass = 42;

    struct Case {
        std::string file;
        std::string prop;
        std::string answer;
    };
    const std::string validPath = WriteHeader("valid.rtm", valid);
    const std::string olderPath = WriteHeader("older.rtm", older);
    // Content behind the header must not disturb it: only the first 1856 bytes are read.
    const std::string describedPath = WriteHeader("described.rtm", described, Header::Size, std::string(10000, 'x'));
    // A file that starts like a zip archive. Its first four bytes read as the number 0x04034B50,
    // which is no marker.
    const std::string foreignPath = Write("foreign.rtm", "PK\x03\x04" + std::string(3000, '\0'));
    const std::string markerPath = WriteHeader("marker.rtm", foreignMarker);
    // 200 bytes include ReportClass at 124 but not the texts from 1100 on, which therefore answer
    // with their initial values.
    const std::string shortPath = WriteHeader("short.rtm", valid, 200);
    const std::string emptyPath = Write("empty.rtm", "");
    const std::string missingPath = dir_.Path("missing.rtm");
    // A folder can be opened for reading but is no regular file, so it has to count as having no
    // header.
    std::filesystem::create_directory(dir_.Path("folder.rtm"));
    const std::string folderPath = dir_.Path("folder.rtm");
    // Nothing writes to this pipe, so a blocking open would wait forever and the test would hang
    // instead of failing.
    ASSERT_EQ(::mkfifo(dir_.Path("pipe.rtm").c_str(), 0600), 0);
    const std::string pipePath = dir_.Path("pipe.rtm");

    // The pairs to notice are the empty ReportDesc of a valid file, which stays empty, and that of
    // a file without a valid header, which becomes the file name. An empty path has an empty name
    // part, and a path without a folder is its own name.
    const std::vector<Case> cases = {
        {validPath, "ReportClass", "42"},
        {validPath, "REPORTCLASS", "42"},
        {validPath, "ReportDesc", ""},
        {validPath, "ReportHeaderID", "9999"},
        {validPath, "ReportParent", "model.rtm"},
        {validPath, "Unknown", "0"},
        {olderPath, "reportparent", "model.rtm"},
        {olderPath, "ReportHeaderID", "9998"},
        {describedPath, "reportdesc", "Holdings by Type €"},
        {describedPath, "ReportParent", "pf_Holdings.rtm"},
        {describedPath, "ReportClass", "-5"},
        {foreignPath, "ReportClass", "0"},
        {foreignPath, "ReportDesc", "foreign.rtm"},
        {foreignPath, "ReportParent", "0"},
        {markerPath, "ReportClass", "0"},
        {markerPath, "ReportDesc", "marker.rtm"},
        {shortPath, "ReportClass", "42"},
        {shortPath, "ReportParent", "model.rtm"},
        {shortPath, "ReportDesc", ""},
        {emptyPath, "ReportDesc", "empty.rtm"},
        {missingPath, "ReportDesc", "missing.rtm"},
        {missingPath, "ReportClass", "0"},
        {folderPath, "ReportDesc", "folder.rtm"},
        {pipePath, "ReportClass", "0"},
        {"", "ReportDesc", ""},
        {"plain.rtm", "ReportDesc", "plain.rtm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRtmHeaderValue(c.file, c.prop), c.answer) << c.file << " " << c.prop;
}

TEST_F(RtmHeaderFiles, ShortFileWithTheMarkerKeepsTheInitialValuesPastItsEnd) {
    Header stored;
    stored.HeaderID = kRtmHeaderID;
    stored.ReportClass = 42;
    // ChartWidth at 92 falls within the 200 bytes written. The two values set after it lie past
    // them and must not turn up in the result.
    stored.ChartWidth = 500;
    stored.ReportDesc = "past the end";
    stored.OtherSTPenWidth = 9;
    const std::string path = WriteHeader("short.rtm", stored, 200);

    Header h;
    // Must be replaced by the initial "model.rtm": the file ends before this field, so only the
    // reset at the start of ReadRtmHeader can remove it.
    h.ReportParent = "stale";
    ASSERT_TRUE(ReadRtmHeader(path, h));
    Header expected;
    expected.HeaderID = kRtmHeaderID;
    expected.ReportClass = 42;
    expected.ChartWidth = 500;
    EXPECT_EQ(h, expected);

    Header missing;
    missing.ReportClass = 3;
    EXPECT_FALSE(ReadRtmHeader(dir_.Path("none.rtm"), missing));
    // A failed read still resets the record, so the 3 set above is gone.
    EXPECT_EQ(missing, Header{});
}

}  // namespace
}  // namespace qv
