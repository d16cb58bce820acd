/*
 * Converts the three template records to and from their stored byte images, and reads the header
 * of a template file. Each record has one field list pairing offsets with members; Write runs it
 * with a Writer and Read runs it with a Reader, so both directions use the same positions.
 * ReadRtmHeader resets a header, lays the file's first bytes over it and checks the marker, and
 * GetRtmHeaderValue answers one value of that header as text. The last two functions find and link
 * a column record on a report component.
 */
#include "reports/framework/RepTypes_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/report/TppComponent.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"

namespace qv {

namespace reptypes_header_detail {

// Eight bytes at a time: the font texts are 150-byte fields read and written with every header.
bool IsAscii(const std::uint8_t* p, std::size_t n) {
    // OR-ing gathers the high bits of the whole text, so a single test at the end decides and
    // there is no early exit. A 150-byte text takes 18 words and 6 single bytes. With n = 0
    // nothing is gathered and the answer is true.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // memcpy because the text may lie at an odd address: the first font text of a header image
        // starts at offset 195.
        std::memcpy(&w, p + i, 8);
        high |= w;
    }
    // The tail bytes land in the lowest byte of high, where the mask's lowest 0x80 tests them.
    for (; i < n; ++i) high |= p[i];
    return (high & 0x8080808080808080ull) == 0;
}

// Writes each field into an image (zeroed first, so padding and the bytes after a short string's
// text are 0).
class Writer {
public:
    explicit Writer(std::uint8_t* out) : out_(out) {}

    // Stores a number as little-endian bytes of the member's own width, by way of the unsigned
    // type of that width: -7 in an int8 becomes F9, and 1.5f becomes 00 00 C0 3F. The member's
    // type therefore fixes the layout, and a wider type would make it write over the field after
    // it.
    template <class T>
        requires std::is_integral_v<T> || std::is_same_v<T, float>
    void operator()(std::size_t offset, const T& value) {
        using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, float>, std::int32_t,
                                                          std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>>>;
        U u;
        if constexpr (std::is_same_v<T, float>)
            u = std::bit_cast<U>(value);
        else if constexpr (std::is_same_v<T, bool>)
            u = value ? 1 : 0;
        else
            u = static_cast<U>(value);
        // On a little-endian machine the value already lies in memory in the stored order; the
        // loop produces the same bytes elsewhere.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out_ + offset, &u, sizeof(U));
        } else {
            for (std::size_t i = 0; i < sizeof(U); ++i) out_[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
        }
    }

    // The text is converted before it is cut, so Size counts characters and not UTF-8 bytes: 80
    // times "é" is 160 bytes in the member but 80 after conversion, and fits an 80-character field
    // whole.
    template <std::size_t Size>
    void Str(std::size_t offset, const ShortStr<Size>& value) {
        const std::string& text = value.str();
        const auto* src = reinterpret_cast<const std::uint8_t*>(text.data());
        // ASCII text has the same bytes in UTF-8 and Windows-1252, so it can be copied without
        // building a second string.
        if (IsAscii(src, text.size())) {
            Put(offset, src, std::min(text.size(), Size));
        } else {
            const std::string bytes = Utf8ToCp1252(text);
            Put(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()), std::min(bytes.size(), Size));
        }
    }

    template <std::size_t N>
    void Bytes(std::size_t offset, const std::array<std::uint8_t, N>& bytes) {
        std::memcpy(out_ + offset, bytes.data(), N);
    }

private:
    // Expects n already cut to the field's size; the largest field here holds 150, so n fits the
    // length byte. It leaves the bytes after the text alone, and they are 0 only because Write
    // cleared the image.
    void Put(std::size_t offset, const std::uint8_t* src, std::size_t n) {
        out_[offset] = static_cast<std::uint8_t>(n);
        std::memcpy(out_ + offset + 1, src, n);
    }
    std::uint8_t* out_;
};

// Counterpart of Writer with the same call shapes, so a field list runs with either. It checks no
// bounds on the image, which is why Read must hand it one of the record's full size.
class Reader {
public:
    explicit Reader(const std::uint8_t* in) : in_(in) {}

    template <class T>
        requires std::is_integral_v<T> || std::is_same_v<T, float>
    void operator()(std::size_t offset, T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            // A byte other than 0 counts as true, so a stored 2 reads as true and is written back
            // as 1.
            value = in_[offset] != 0;
        } else {
            using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, float>, std::int32_t, T>>;
            U u = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&u, in_ + offset, sizeof(U));
            } else {
                // The inner cast widens the byte to U before the shift, so that the top byte of a
                // 32-bit value is not shifted as a signed int.
                for (std::size_t i = 0; i < sizeof(U); ++i)
                    u |= static_cast<U>(static_cast<U>(in_[offset + i]) << (8 * i));
            }
            if constexpr (std::is_same_v<T, float>)
                value = std::bit_cast<float>(u);
            else
                value = static_cast<T>(u);
        }
    }

    // Only the bytes the length covers are looked at, so leftovers behind a shorter text are
    // ignored: 02 'a' 'b' 'c' reads as "ab". Conversion to UTF-8 is needed only when one of those
    // bytes has its high bit set.
    template <std::size_t Size>
    void Str(std::size_t offset, ShortStr<Size>& value) {
        // A length above the field's size would read into the next fields.
        const std::size_t n = std::min<std::size_t>(in_[offset], Size);
        const std::string_view bytes(reinterpret_cast<const char*>(in_ + offset + 1), n);
        if (!IsAscii(in_ + offset + 1, n))
            value = Cp1252ToUtf8(bytes);
        else if (value.str() != bytes)  // most font texts read over an initialised record are already there
            value = bytes;
    }

    template <std::size_t N>
    void Bytes(std::size_t offset, std::array<std::uint8_t, N>& bytes) {
        std::memcpy(bytes.data(), in_ + offset, N);
    }

private:
    const std::uint8_t* in_;
};

// The stored layout of each record, for both directions (Rec is const when writing).
template <class Rec, class F>
void HeaderFields(Rec& r, F& f) {
    // The offsets are the stored format and must stay as they are, or existing templates would
    // read into the wrong members. Numbers take the width of their type: HeaderID fills bytes 0 to
    // 3, then 32 one-byte fields fill 4 to 35.
    f(0, r.HeaderID);
    f(4, r.StyleTemplateType);
    f(5, r.VisualStyleMode);
    f(6, r.ChartPosition);
    f(7, r.SecGroupShapeType);
    f(8, r.PrimeGroupShapeType);
    f(9, r.SecSTShapeType);
    f(10, r.PrimeSTShapeType);
    f(11, r.PrimeGroupLinePenStyle);
    f(12, r.SecGroupLinePenStyle);
    f(13, r.PrimeSTLinePenStyle);
    f(14, r.SecSTLinePenStyle);
    f(15, r.PrimeGroupShapePenStyle);
    f(16, r.SecGroupShapePenStyle);
    f(17, r.PrimeSTShapePenStyle);
    f(18, r.SecSTShapePenStyle);
    f(19, r.ChartRegionBorderStyle);
    f(20, r.ChartsPerRow);
    f(21, r.ChartAutoSize);
    f(22, r.DetailColorStyleType);
    f(23, r.ReportFixed);
    f(24, r.SecGroupLineVisible);
    f(25, r.PrimeGroupLineVisible);
    f(26, r.SecSTLineVisible);
    f(27, r.PrimeSTLineVisible);
    f(28, r.NoOfSecSortFieldsWritten);
    f(29, r.ChartRecordsWritten);
    f(30, r.DetailRecsWritten);
    f(31, r.HeaderRecsWritten);
    f(32, r.ChartRegionBorderShape);
    f(33, r.IsChartRegionBorderLine);
    f(34, r.DetailRegionJustification);
    f(35, r.SpecialOptionsWritten);
    f(36, r.PrimeGroupBGColor);
    f(40, r.SecGroupBGColor);
    f(44, r.SecGroupPenColor);
    f(48, r.PrimeGroupPenColor);
    f(52, r.PrimeGroupPenWidth);
    f(56, r.SecGroupPenWidth);
    f(60, r.PrimeSTBGColor);
    f(64, r.SecSTBGColor);
    f(68, r.SecSTPenColor);
    f(72, r.PrimeSTPenColor);
    f(76, r.PrimeSTPenWidth);
    f(80, r.SecSTPenWidth);
    f(84, r.ChartRegionBorderWidth);
    f(88, r.ChartHeight);
    f(92, r.ChartWidth);
    f(96, r.ChartRgnBackColor);
    f(100, r.ChartRegionBorderColor);
    f(104, r.DetailAlternateBandColor);
    f(108, r.ChartRecordSize);
    f(112, r.DetailRecordSize);
    f(116, r.HeaderRecordSize);
    f(120, r.OneSecSortFieldSize);
    f(124, r.ReportClass);
    f(128, r.SpecialOptionPairSize);
    f(132, r.TitleSpaceAfter);
    f(136, r.SubTitleSpaceAfter);
    f(140, r.HeaderUserTextSpaceAfter);
    f(144, r.HeaderUserTextSpaceBefore);
    f(148, r.HeaderUserTextIndentMargin);
    f(152, r.FooterUserTextSpaceBefore);
    f(156, r.FooterUserTextIndentMargin);
    f(160, r.HeaderLabelSpacing);
    f(164, r.DetailSpaceAfter);
    f(168, r.SpaceAfterCharts);
    f(172, r.TopMargin);
    f(176, r.BottomMargin);
    f(180, r.LeftMargin);
    f(184, r.RightMargin);
    f(188, r.ChartSpacing);
    f(192, r.PageOrientation);
    f(193, r.PageSize);
    // A short string takes its size plus the length byte, so the next text starts at 194 + 151 =
    // 345, and an 80-character text takes 81 bytes.
    f.Str(194, r.PrimeGroupFontStr);
    f.Str(345, r.SecGroupFontStr);
    f.Str(496, r.PrimeSTFontStr);
    f.Str(647, r.SecSTFontStr);
    f.Str(798, r.HeaderFontStr);
    f.Str(949, r.DetailFontStr);
    f.Str(1100, r.ParentStyleRTM);
    f.Str(1181, r.ReportDesc);
    f.Str(1262, r.ReportParent);
    f(1343, r.ScalingFactor);
    f(1344, r.OtherGroupShapeType);
    f(1345, r.OtherSTShapeType);
    f(1346, r.OtherGroupLinePenStyle);
    f(1347, r.OtherSTLinePenStyle);
    f(1348, r.OtherGroupShapePenStyle);
    f(1349, r.OtherSTShapePenStyle);
    f(1350, r.OtherGroupLineVisible);
    f(1351, r.OtherSTLineVisible);
    f(1352, r.OtherGroupBGColor);
    f(1356, r.OtherGroupPenColor);
    f(1360, r.OtherGroupPenWidth);
    f(1364, r.OtherSTBGColor);
    f(1368, r.OtherSTPenColor);
    f(1372, r.OtherSTPenWidth);
    f(1376, r.PrimeGroupSpaceAfter);
    f(1380, r.SecondGroupSpaceAfter);
    f(1384, r.OtherGroupSpaceAfter);
    f.Str(1388, r.OtherGroupFontStr);
    f.Str(1539, r.OtherSTFontStr);
    // 1690 + 166 = 1856, the record's Size. A further field would have to take its bytes from this
    // area, as the image has no room after it.
    f.Bytes(1690, r.ReportTemplateAreaBuffer);
}

template <class Rec, class F>
void CustomFields(Rec& r, F& f) {
    f.Str(0, r.RepFieldName);
    f.Str(81, r.HiRangeAction);
    f.Str(162, r.LowRangeAction);
    // The three texts end at byte 242. Byte 243 is padding that brings FieldIndex to a multiple of
    // 4; as it is not listed, it is written as 0 and ignored on reading.
    f(244, r.FieldIndex);
    f(248, r.RangeHigh);
    f(252, r.RangeLow);
    f(256, r.FontOverRide);
    f(257, r.NegFormatIndex);
    f(258, r.ZeroFmtIndex);
    f(259, r.CommonSepIndex);
    f(260, r.DecimalTypeIndex);
    f(261, r.DecimalMin);
    f(262, r.DecimalMax);
    f(263, r.NegColorRed);
    f(264, r.NegBold);
    f(265, r.NegItalics);
    f.Str(266, r.SufixStr);
    f.Str(272, r.PrefixStr);
    f.Str(278, r.LowRangeTextFontStr);
    f.Str(429, r.HiRangeTextFontStr);
    f(580, r.ReverseSign);
    f(581, r.NormalCase);
    f.Bytes(582, r.ReportCustFieldAreaBuffer);
}

template <class Rec, class F>
void PageHFFields(Rec& r, F& f) {
    f.Str(0, r.HFRegionName);
    f(81, r.FirstPageVis);
    f(82, r.LastPageVis);
    f(83, r.OtherPageVis);
    // No padding is needed here: the 81-byte name and the three flags end at byte 83.
    f(84, r.SpaceAfter);
    f.Bytes(88, r.ReportHFAreaBuffer);
}

template <class Rec, std::size_t N, class Visit>
void Write(const Rec& rec, std::span<std::uint8_t, N> out, Visit visit) {
    // Has to come before the visit, because Writer touches neither padding nor the unused end of a
    // text field, and RecordBytes passes in an array that was not filled.
    std::memset(out.data(), 0, N);
    Writer w(out.data());
    visit(rec, w);
}

template <class Rec, class Visit>
void Read(Rec& rec, std::span<const std::uint8_t> bytes, Visit visit) {
    constexpr std::size_t N = Rec::Size;
    // A full image is read in place without a copy, and bytes past N are not looked at.
    if (bytes.size() >= N) {
        Reader r(bytes.data());
        visit(rec, r);
        return;
    }
    // A short read leaves the rest of the record as it was: lay the bytes over its own image.
    std::array<std::uint8_t, N> image;
    // The order matters: the image first takes the record's present values, then the new bytes
    // replace its start. With 200 bytes of a header, the text at 194 gets a new length and five
    // new characters and keeps its old ones after them.
    Write(rec, std::span<std::uint8_t, N>(image), visit);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    Reader r(image.data());
    visit(rec, r);
}

// Generic lambdas, because a function template cannot be passed as an argument without fixing its
// types. Write calls them with a const record and a Writer, Read with a mutable one and a Reader.
constexpr auto kHeaderVisit = [](auto& rec, auto& f) { HeaderFields(rec, f); };
constexpr auto kCustomVisit = [](auto& rec, auto& f) { CustomFields(rec, f); };
constexpr auto kPageHFVisit = [](auto& rec, auto& f) { PageHFFields(rec, f); };

// Up to the header's size from the start of a regular file; 0 when there is no such file or it cannot
// be read. Non-blocking open, so a named pipe or device put in place of a template cannot hang us.
std::size_t ReadFileStart(const std::string& fileName, std::uint8_t* buf, std::size_t size) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    std::size_t got = 0;
    struct stat st {};
    // The type is asked of the open descriptor and not of the path, so the file tested is the file
    // read. A directory can be opened for reading too and is turned away here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < size) {
            // A read may return fewer bytes than asked, hence the loop. A signal's interruption is
            // retried; end of file or another error stops it, and the bytes read so far still
            // count.
            const ssize_t n = ::read(fd, buf + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return got;
}

std::string FileNamePart(const std::string& path) {
    // "/a/b.rtm" gives "b.rtm", a path without a slash is returned whole, and one that ends in a
    // slash gives an empty text.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace reptypes_header_detail

// Assigning a fresh record restores the member initialisers, texts and reserved area included, so
// nothing of the old contents remains.
void InitRepTemplateHeaderInfo(TRepTemplateHeaderInfo& header) { header = TRepTemplateHeaderInfo{}; }
void InitRptFieldCustomDataRec(TRptFieldCustomDataRec& rec) { rec = TRptFieldCustomDataRec{}; }
void InitPageHFRec(TPageHFRec& rec) { rec = TPageHFRec{}; }

void WriteRecordBytes(const TRepTemplateHeaderInfo& rec, std::span<std::uint8_t, TRepTemplateHeaderInfo::Size> out) {
    reptypes_header_detail::Write(rec, out, reptypes_header_detail::kHeaderVisit);
}
void WriteRecordBytes(const TRptFieldCustomDataRec& rec, std::span<std::uint8_t, TRptFieldCustomDataRec::Size> out) {
    reptypes_header_detail::Write(rec, out, reptypes_header_detail::kCustomVisit);
}
void WriteRecordBytes(const TPageHFRec& rec, std::span<std::uint8_t, TPageHFRec::Size> out) {
    reptypes_header_detail::Write(rec, out, reptypes_header_detail::kPageHFVisit);
}

std::array<std::uint8_t, TRepTemplateHeaderInfo::Size> RecordBytes(const TRepTemplateHeaderInfo& rec) {
    std::array<std::uint8_t, TRepTemplateHeaderInfo::Size> a;
    WriteRecordBytes(rec, a);
    return a;
}
std::array<std::uint8_t, TRptFieldCustomDataRec::Size> RecordBytes(const TRptFieldCustomDataRec& rec) {
    std::array<std::uint8_t, TRptFieldCustomDataRec::Size> a;
    WriteRecordBytes(rec, a);
    return a;
}
std::array<std::uint8_t, TPageHFRec::Size> RecordBytes(const TPageHFRec& rec) {
    std::array<std::uint8_t, TPageHFRec::Size> a;
    WriteRecordBytes(rec, a);
    return a;
}

void ReadRecordBytes(TRepTemplateHeaderInfo& rec, std::span<const std::uint8_t> bytes) {
    reptypes_header_detail::Read(rec, bytes, reptypes_header_detail::kHeaderVisit);
}
void ReadRecordBytes(TRptFieldCustomDataRec& rec, std::span<const std::uint8_t> bytes) {
    reptypes_header_detail::Read(rec, bytes, reptypes_header_detail::kCustomVisit);
}
void ReadRecordBytes(TPageHFRec& rec, std::span<const std::uint8_t> bytes) {
    reptypes_header_detail::Read(rec, bytes, reptypes_header_detail::kPageHFVisit);
}

bool ReadRtmHeader(const std::string& fileName, TRepTemplateHeaderInfo& header) {
    // Comes first so that a failed or short read leaves initial values and not what the caller had
    // in the record.
    InitRepTemplateHeaderInfo(header);
    std::array<std::uint8_t, TRepTemplateHeaderInfo::Size> buf;
    const std::size_t got = reptypes_header_detail::ReadFileStart(fileName, buf.data(), buf.size());
    if (got == 0) return false;
    // Only the bytes read are passed on, since the rest of buf was not filled.
    ReadRecordBytes(header, std::span<const std::uint8_t>(buf.data(), got));
    // On a foreign marker the answer is false, but header then holds the file's bytes and not the
    // initial values.
    return header.HeaderID == kRtmHeaderID || header.HeaderID == kRtmHeaderIDOld;
}

std::string GetRtmHeaderValue(const std::string& fileName, const std::string& propName) {
    const bool isDesc = SameText(propName, "ReportDesc");
    TRepTemplateHeaderInfo header;
    if (ReadRtmHeader(fileName, header)) {
        // With a valid header an empty description is answered as it is; the file name stands in
        // only when there is no valid header.
        if (isDesc) return header.ReportDesc.str();
        if (SameText(propName, "ReportParent")) return header.ReportParent.str();
        if (SameText(propName, "ReportClass")) return std::to_string(header.ReportClass);
        if (SameText(propName, "ReportHeaderID")) return std::to_string(header.HeaderID);
    }
    return isDesc ? reptypes_header_detail::FileNamePart(fileName) : "0";
}

TRptFieldCustomDataRec* GetFieldCustomDataRec(const TppComponent* component) {
    // dynamic_cast gives null both for an empty TagObject and for a tag of another class. The
    // result points into the linked object, so changes made through it change the component's
    // record.
    auto* obj = component ? dynamic_cast<TRptFieldCustomDataObj*>(component->TagObject) : nullptr;
    return obj ? &obj->Rec : nullptr;
}

void SetFieldCustomDataRec(TppComponent& component, const TRptFieldCustomDataRec& rec) {
    auto obj = std::make_unique<TRptFieldCustomDataObj>();
    obj->Rec = rec;
    // The pointer must be taken before the move, which leaves obj empty. Pointers obtained earlier
    // from GetFieldCustomDataRec refer to the former object and not to this one.
    component.TagObject = obj.get();
    component.TagRecord = std::move(obj);
}

}  // namespace qv
