/*
 * Supports the reports with field, chart and output records, the global report options, and
 * routines for file names, formats and reporting periods. The options are built in full and then
 * published under a mutex as a shared pointer to const, so a reader keeps the set it holds while a
 * newer one replaces it. LoadReportGlobalOptions publishes what AutoTask.Ini gives, and
 * ReportGlobalOptions hands out the latest set, or plain defaults before the first load.
 * ComputeReportPeriod rests on the small date helpers near the top, some of which return the last
 * moment of a day, so it cuts the time off at the end.
 */
#include "reports/framework/RepTypes.h"

#include <openssl/rand.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_Procs.h"

namespace qv {
namespace reptypes_detail {

// Field widths count characters; a cut never splits one.
std::string Cut(const std::string& s, std::size_t n) { return Utf8Truncate(s, n); }

// Only ASCII is accepted, whatever the locale, so each byte of a multi-byte UTF-8 character is
// refused.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Bit n stands for the TFontStyle whose value is n, so 5 (binary 0101) gives styles 0 and 2. The
// upper four bits are ignored, which matches the mask in GetFontStyleByte.
TFontStyles StylesFromByte(std::uint8_t bits) {
    TFontStyles styles;
    for (int bit = 0; bit < 4; ++bit)
        if ((bits >> bit) & 1u) styles.Include(static_cast<TFontStyle>(bit));
    return styles;
}

// Letters and digits from the system's random source; the owner password of PDFs without a master password.
std::string RandomOwnerPassword() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    // A draw of 32 bytes normally covers the 16 characters, but dropped bytes may leave it short,
    // in which case another draw follows. The highest byte kept, 247, gives 247 % 62 = 61, the
    // last character of the alphabet.
    while (out.size() < 16) {
        unsigned char buf[32];
        if (RAND_bytes(buf, sizeof buf) != 1) throw Exception("The system's random source gave no bytes for a PDF password.");
        for (unsigned char b : buf) {
            // 248 = 4 * 62: larger bytes are dropped so every character is equally likely.
            if (b < 248 && out.size() < 16) out += kAlphabet[b % kAlphabet.size()];
        }
    }
    return out;
}

// Weeks run Monday to Sunday.
TDateTime EndOfTheWeek(TDateTime d) { return DateOf(d) + (7 - DayOfTheWeek(d)) + EncodeTime(23, 59, 59, 999); }
int DaysInYear(TDateTime d) { return IsLeapYear(YearOf(d)) ? 366 : 365; }
// Counts from 1 on 1 January, so taking this number off a date lands on 31 December of the year
// before.
int DayOfTheYear(TDateTime d) { return static_cast<int>(DateOf(d) - EncodeDate(YearOf(d), 1, 1)) + 1; }
// Taking off the day of the month reaches the last day of the month before: 15 May less 15 days is
// 30 April. EndOfTheMonth then moves the time to the end of that day.
TDateTime PrevMonthEnd(TDateTime d) { return EndOfTheMonth(d - DayOf(d)); }

// The mutex guards the pointer only. The options behind it are const once published, so readers
// need no lock to use them.
struct PublishedOptions {
    std::mutex mu;
    std::shared_ptr<const TReportGlobalOptions> options;
};
// A local static, so it is built on first use and does not depend on the order in which other
// globals are set up.
PublishedOptions& Published() {
    static PublishedOptions published;
    return published;
}

bool MakeFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder is looked up again because create_directories reports whether it made something,
    // not whether a usable folder is there now.
    return !ec && DirectoryExists(folder);
}

void TraceMakeFolder(const std::string& folder, bool traceSuccess) {
    if (DirectoryExists(folder)) return;
    if (MakeFolder(folder)) {
        if (traceSuccess) DebugTrace("    In TReportGlobalOptions.LoadRepGlobalOptions Created Dir : " + folder);
    } else {
        DebugTrace("    In TReportGlobalOptions.LoadRepGlobalOptions ERROR Creating Dir : " + folder);
    }
}

}  // namespace reptypes_detail

// ---- TRptFldObj ----------------------------------------------------------------------------------

TRptFldObj::TRptFldObj() : Font(std::make_unique<TFont>()) { Font->Color = clBlack; }
TRptFldObj::~TRptFldObj() = default;

// Copies field by field in order to cut each text to its width on the way; a plain assignment
// would let longer texts through. A member added to the class has to be added here too, or clones
// lose it.
void TRptFldObj::CloneFrom(const TRptFldObj& SrcObj) {
    using reptypes_detail::Cut;
    TType = SrcObj.TType;
    FieldID = SrcObj.FieldID;
    FieldIDstr = Cut(SrcObj.FieldIDstr, 40);
    FieldLbl = Cut(SrcObj.FieldLbl, 80);
    FieldType = SrcObj.FieldType;
    DBFieldIdStr = Cut(SrcObj.DBFieldIdStr, 40);
    CanBeGroup = SrcObj.CanBeGroup;
    CanSubtotal = SrcObj.CanSubtotal;
    CanGrTotal = SrcObj.CanGrTotal;
    Width = SrcObj.Width;
    Height = SrcObj.Height;
    HiRangeAction = Cut(SrcObj.HiRangeAction, 80);
    LowRangeAction = Cut(SrcObj.LowRangeAction, 80);
    LowRangeTextFontStr = Cut(SrcObj.LowRangeTextFontStr, 150);
    HiRangeTextFontStr = Cut(SrcObj.HiRangeTextFontStr, 150);
    RangeHigh = SrcObj.RangeHigh;
    RangeLow = SrcObj.RangeLow;
    Format = Cut(SrcObj.Format, 80);
    // The font is copied by value, so each object keeps its own and later changes do not spread.
    // When the source has no font, the target's font stays as it was.
    if (SrcObj.Font) {
        if (!Font) Font = std::make_unique<TFont>();
        *Font = *SrcObj.Font;
    }
    FldJustification = SrcObj.FldJustification;
    NegColorRed = SrcObj.NegColorRed;
    NegBold = SrcObj.NegBold;
    NegItalics = SrcObj.NegItalics;
    ReverseSign = SrcObj.ReverseSign;
    WordWrap = SrcObj.WordWrap;
    NegFormatIndex = SrcObj.NegFormatIndex;
    ZeroFmtIndex = SrcObj.ZeroFmtIndex;
    CommonSepIndex = SrcObj.CommonSepIndex;
    DecimalTypeIndex = SrcObj.DecimalTypeIndex;
    DecimalMin = SrcObj.DecimalMin;
    DecimalMax = SrcObj.DecimalMax;
    GroupDescPos = SrcObj.GroupDescPos;
    PrefixStr = Cut(SrcObj.PrefixStr, 5);
    SufixStr = Cut(SrcObj.SufixStr, 5);
    NormalCase = SrcObj.NormalCase;
    DoSubtotal = SrcObj.DoSubtotal;
    RptFldId = SrcObj.RptFldId;
    FldSerNum = SrcObj.FldSerNum;
    STtype = SrcObj.STtype;
}

// The database name wins when there is one; FieldIDstr is the fallback.
std::string TRptFldObj::GetFldName() const { return DBFieldIdStr.empty() ? FieldIDstr : DBFieldIdStr; }

// The getters from here on also work without a font, answering Arial, size 10, colour 0 and no
// styles. The setters do nothing in that case, so a value set on an object without a font is lost.
std::string TRptFldObj::GetFontNameStr() const { return Font ? Font->Name : "Arial"; }
std::string TRptFldObj::GetFontSizeStr() const { return Font ? std::to_string(Font->Size) : "10"; }
std::string TRptFldObj::GetFontColorStr() const { return Font ? LowerCase(ColorToString(Font->Color)) : "0"; }
std::string TRptFldObj::GetFontAsStr() const { return FontToString(Font.get()); }
void TRptFldObj::SetFontAsStr(std::string_view AFontStr) {
    if (Font) StringToFont(Font.get(), AFontStr);
}
TColor TRptFldObj::GetFontColor() const { return Font ? Font->Color : 0; }
std::int32_t TRptFldObj::GetFontSize() const { return Font ? Font->Size : 10; }
bool TRptFldObj::GetFontBold() const { return Font && Font->Style.Has(TFontStyle::fsBold); }
bool TRptFldObj::GetFontItalic() const { return Font && Font->Style.Has(TFontStyle::fsItalic); }
bool TRptFldObj::GetFontUnderLine() const { return Font && Font->Style.Has(TFontStyle::fsUnderline); }
bool TRptFldObj::GetFontStrikeOut() const { return Font && Font->Style.Has(TFontStyle::fsStrikeOut); }
std::uint8_t TRptFldObj::GetFontStyleByte() const {
    return Font ? static_cast<std::uint8_t>(Font->Style.Bits() & 0x0Fu) : 0;
}
void TRptFldObj::SetFontStyleByte(std::uint8_t AFontStyleByte) {
    if (Font) Font->Style = reptypes_detail::StylesFromByte(AFontStyleByte);
}

// ---- TRptChartObj, TReportSpOptsDesign -----------------------------------------------------------

TRptChartObj::TRptChartObj(std::int32_t iChartId, TchartStyles iChartStyle, std::string iXcaption,
                           std::string iYcaption, std::string iChartName, std::string iTitle, std::string iSubTitle,
                           std::string_view iItemCaptions)
    : ChartId(iChartId),
      ChartStyle(iChartStyle),
      ChartName(std::move(iChartName)),
      Title(std::move(iTitle)),
      SubTitle(std::move(iSubTitle)),
      XCaption(std::move(iXcaption)),
      YCaption(std::move(iYcaption)) {
    // The captions arrive as one comma-separated text and are split into list entries here.
    Captions.SetCommaText(iItemCaptions);
}

std::string TReportSpOptsDesign::SpecialOptionDefValStr() const { return SpecialOptionDefValue.AsString(); }

// The position of each name is the case number in GetPropValue, so the two must change together. A
// name added at the end without a case of its own would be answered by the default branch, with
// the control width.
const std::array<std::string_view, 8>& TReportSpOptsDesign::PropNames() {
    static constexpr std::array<std::string_view, 8> names{
        "SpecialOptionName",     "SpecialOptionDesc",     "SpecialOptionType",          "SpecialOptionDefValue",
        "SpecialOptionDefValStr", "SpecialOptionPickList", "SpecialOptionPickListCount", "SpecialOptionControlWidth"};
    return names;
}

// Names match without regard to case. An unknown name gives Null, which a caller can tell from a
// property that is merely empty. SpecialOptionDefValStr and SpecialOptionPickListCount are worked
// out on each call.
Variant TReportSpOptsDesign::GetPropValue(std::string_view name) const {
    const auto& names = PropNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!SameText(names[i], name)) continue;
        switch (i) {
            case 0: return Variant(SpecialOptionName);
            case 1: return Variant(SpecialOptionDesc);
            case 2: return Variant(SpecialOptionType);
            case 3: return SpecialOptionDefValue;
            case 4: return Variant(SpecialOptionDefValStr());
            case 5: return Variant(SpecialOptionPickList.Text());
            case 6: return Variant(SpecialOptionPickListCount());
            default: return Variant(SpecialOptionControlWidth);
        }
    }
    return Variant::Null();
}

// ---- Outputs -------------------------------------------------------------------------------------

TBaseReportType::TBaseReportType() : RepPageOrientation(static_cast<TPrinterOrientation>(0)) {
    // Sorted with duplicates ignored, so adding an entry that is already there leaves just one.
    AccountsForReport.SetSorted(true);
    AccountsForReport.SetDuplicates(TDuplicates::dupIgnore);
}

// FCopiedFrom is the ownership flag: when it is true this object owns the stream and deletes it,
// and when false the stream is borrowed and left alone.
TReportOutputType::~TReportOutputType() {
    if (FCopiedFrom) delete ReportStream;
}

// Frees the earlier stream only if it was owned, then takes ownership of the new one. A reference
// from an earlier call is dead after the next one.
MemoryStream& TReportOutputType::OwnNewReportStream() {
    if (FCopiedFrom) delete ReportStream;
    ReportStream = new MemoryStream();
    FCopiedFrom = true;
    return *ReportStream;
}

// ---- TDMInfoRec ----------------------------------------------------------------------------------

TDMInfoRec::TDMInfoRec()
    : StartDate(Date()), EndDate(Date()), FinalReportOutput(std::make_unique<TReportOutputType>()) {}

// The members go in the reverse of their order, which frees the owned lists, their objects and the
// final output; the borrowed list and settings are left alone.
TDMInfoRec::~TDMInfoRec() = default;

// Settles folder and name, stores both back in the record and returns the full path. With no
// folder set, "/out/a/rep.pdf" gives the folder "/out/a/" and the path is unchanged. With the
// folder "/tmp/x/" set, the name's own folder is dropped and the result is "/tmp/x/rep.pdf". A
// folder that is set must end in a slash, because the name is simply appended. A second call gives
// the same answer.
std::string TDMInfoRec::GetRptSavePathFName() {
    namespace fs = std::filesystem;
    if (SaveFilePath.empty()) {
        const std::size_t slash = SaveFileName.rfind('/');
        SaveFilePath = slash == std::string::npos ? std::string() : SaveFileName.substr(0, slash + 1);
    }
    if (!SaveFilePath.empty() && !DirectoryExists(SaveFilePath)) {
        std::error_code ec;
        // Makes one level only, so the parent folder has to exist already.
        fs::create_directory(SaveFilePath, ec);  // the caller checks the folder
    }
    const std::size_t slash = SaveFileName.rfind('/');
    const std::string name = slash == std::string::npos ? SaveFileName : SaveFileName.substr(slash + 1);
    SaveFileName = SaveFilePath + name;
    return SaveFileName;
}

// ---- Global options ------------------------------------------------------------------------------

void SetDefaultPDFMetadata(TQVPDFMetaDataHolder& APDFMetadata) {
    APDFMetadata.EncryptFile = true;
    APDFMetadata.EncryptionLevel = "el128Bit";
    APDFMetadata.OwnerPassword.clear();
    APDFMetadata.UserPassword.clear();
    APDFMetadata.Author.clear();
    // The defaults may be asked for before the server settings exist, in which case the author
    // stays empty.
    if (ServerSettingsExist()) {
        const TServerSettings& s = TheServerSettings();
        APDFMetadata.Author = s.GetOwnerName() + "(" + s.GetCompanyName() + ")";
    }
    APDFMetadata.Creator = "Quorvel/net Software (" + std::string(kMakerWebAddress) + ")";
    APDFMetadata.Subject = "Financial Statement";
    APDFMetadata.Title = "Financial Statement";
    APDFMetadata.Modifiable = false;
    APDFMetadata.Keywords = "quorvel quorvelnet financial statement report";
    APDFMetadata.UsePassword = false;
    APDFMetadata.FontEncoding = 0;
    APDFMetadata.EmbedTrueTypeFonts = 2;
    APDFMetadata.PDFInsertPosition = -1;
    APDFMetadata.PdfInsertPathFname.clear();
}

// These defaults come first because the loader passes some of them to the ini reader as the answer
// for an absent key.
TReportGlobalOptions::TReportGlobalOptions() { SetDefaultPDFMetadata(PDFMetaData); }

void TReportGlobalOptions::LoadRepGlobalOptions(const TServerSettings& ServerSettings) {
    (void)ServerSettings;  // the installation number no longer serves as a password
    const std::string fileName = GetQVUserScriptsPath() + "AutoTask.Ini";
    // The error is traced and thrown before any member changes. LoadReportGlobalOptions then
    // publishes nothing, and readers keep the set they had.
    if (!PathExists(fileName)) {
        const std::string text = "Error - Could not find Quorvel/net Configuration File : " + fileName;
        DebugTrace(text);
        throw Exception(text);
    }
    const IniFile ini(fileName);
    constexpr std::string_view kSection = "AutoReports";
    // Passing the current value as the default means that an absent key changes nothing. The
    // client information switches further down work the same way.
    PDFMetaData.EncryptFile = ini.ReadBool(kSection, "UsePDFEncryption", PDFMetaData.EncryptFile);
    PDFMetaData.Modifiable = ini.ReadBool(kSection, "PDFModifiable", PDFMetaData.Modifiable);
    // The stored value is scrambled; an absent key reads empty, so no plain password is ever unscrambled.
    const std::string master = Trim(ini.ReadString(kSection, "MasterPassword", ""));
    // For these two an absent key gives 0, whatever value was there before, and the number read is
    // narrowed to a byte.
    PDFMetaData.FontEncoding = static_cast<std::uint8_t>(ini.ReadInteger(kSection, "FontEncoding", 0));
    PDFMetaData.EmbedTrueTypeFonts = static_cast<std::uint8_t>(ini.ReadInteger(kSection, "EmbedTrueTypeFonts", 0));
    std::string folder = ini.ReadString(kSection, "SavedRepsFolder", GetSavedReportsPath());
    DontUseClientInfoInEmail = ini.ReadBool(kSection, "DontUseAcctNumInEmail", DontUseClientInfoInEmail);
    DontUseClientInfoForSaving = ini.ReadBool(kSection, "DontUseAcctNumForSaving", DontUseClientInfoForSaving);
    ObscureClientInfoForSaving = ini.ReadBool(kSection, "ObscureClientInfoForSaving", ObscureClientInfoForSaving);
    ObscureDigitsOnly = ini.ReadBool(kSection, "ObscureDigitsOnly", ObscureDigitsOnly);
    RptOnlyLast4AcctnumDigits = ini.ReadBool(kSection, "RptOnlyLast4AcctnumDigits", RptOnlyLast4AcctnumDigits);

    // Without a master password each load draws a fresh owner password nobody can guess; it is never traced.
    PDFMetaData.OwnerPassword = master.empty() ? reptypes_detail::RandomOwnerPassword() : UnscrambleString(master);

    // An empty value would put the client mail folders at the file system's root.
    folder = Trim(folder);
    if (folder.empty()) folder = GetSavedReportsPath();
    // The slash is needed because the mail folders below are appended directly to this path.
    SavedRepsBasePath = WithTrailingSlash(folder);
    reptypes_detail::TraceMakeFolder(SavedRepsBasePath, true);
    // If the base folder could not be made, the failure has been traced, the two mail paths keep
    // their earlier values and the load still succeeds. Missing parents are created as well, so
    // RptEmails needs no step of its own.
    if (DirectoryExists(SavedRepsBasePath)) {
        QueueEMsBasePath = SavedRepsBasePath + "RptEmails/Queue";
        SentEMsBasePath = SavedRepsBasePath + "RptEmails/Sent";
        reptypes_detail::TraceMakeFolder(QueueEMsBasePath, false);
        reptypes_detail::TraceMakeFolder(SentEMsBasePath, false);
    }
    if (cDebugLevel > 0) DebugTrace("  Done  TReportGlobalOptions.LoadRepGlobalOptions");
}

std::shared_ptr<const TReportGlobalOptions> LoadReportGlobalOptions(const TServerSettings& ServerSettings) {
    // The ini file is read and folders are made before the lock is taken, so readers never wait on
    // the disk. If the load throws, the published set is untouched. When two loads overlap, the
    // one that takes the lock last is the one that stays published.
    auto fresh = std::make_shared<TReportGlobalOptions>();
    fresh->LoadRepGlobalOptions(ServerSettings);
    auto& published = reptypes_detail::Published();
    const std::lock_guard lock(published.mu);
    published.options = fresh;
    return fresh;
}

std::shared_ptr<const TReportGlobalOptions> ReportGlobalOptions() {
    auto& published = reptypes_detail::Published();
    const std::lock_guard lock(published.mu);
    // Before the first load this publishes plain defaults without reading the ini file; a later
    // load replaces them. Callers should hold the returned pointer while they use the options, and
    // ask again to see a newer set.
    if (!published.options) published.options = std::make_shared<TReportGlobalOptions>();
    return published.options;
}

// ---- Routines ------------------------------------------------------------------------------------

tReportTypes ReportIdToReportKind(std::int16_t AReportClass, tReportTypes ADefault) {
    // The ranges join without gaps from 1 to 255, so 109 is a pfReport and 110 an xrefReport.
    // Zero, negative codes and codes above 255 get the caller's default.
    if (AReportClass >= 1 && AReportClass <= 109) return tReportTypes::pfReport;
    if (AReportClass >= 110 && AReportClass <= 187) return tReportTypes::xrefReport;
    if (AReportClass >= 188 && AReportClass <= 210) return tReportTypes::FundPReport;
    if (AReportClass >= 211 && AReportClass <= 230) return tReportTypes::fundXrReport;
    if (AReportClass >= 231 && AReportClass <= 255) return tReportTypes::spExpReport;
    return ADefault;
}

// Builds the template file name from a prefix for the kind and the title stripped of unsuitable
// characters. Kind 0 with "Gain/Loss (Net)" becomes "pf_Gain/Loss (Net" once the closing bracket
// is popped, and "pf_GainLossNet.rtm" after filtering. A kind of 5 or more gets no prefix.
// Different titles can end up with the same name, as "A B" and "AB" do.
std::string ReportRtmFileName(std::uint8_t AReportKind, std::string_view ATitle) {
    static constexpr std::array<std::string_view, 5> kPrefixes{"pf_", "xr_", "fp_", "fx_", "sx_"};
    std::string name = AReportKind < kPrefixes.size() ? std::string(kPrefixes[AReportKind]) : std::string();
    name += ATitle;
    while (name.size() >= 2 && !reptypes_detail::IsNameChar(name.back())) name.pop_back();
    name += ".rtm";
    std::string out;
    out.reserve(name.size());
    // Dots pass the filter so that the extension survives, which also keeps a dot in the middle of
    // a title. The last character, the m of ".rtm", is added after the loop.
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (reptypes_detail::IsNameChar(name[i]) || name[i] == '.') out += name[i];
    out += name.back();
    return out;
}

bool IsReportGroupPropName(std::string_view APropName) {
    return SameText(APropName, "RepGroupDesc") || SameText(APropName, "ReportGroupType") ||
           SameText(APropName, "RepGroupParent");
}

std::string GetListValueIgnoreCase(StringList& AList, std::string_view AName) {
    // This setting stays on the caller's list after the call, which is why the list is taken by
    // non-const reference.
    AList.SetCaseSensitive(false);
    const int index = AList.IndexOfName(AName);
    if (index < 0) return {};
    const std::string& entry = AList[index];
    // Only the first separator splits the entry, so with "=" as separator "a=b=c" gives "b=c". A
    // missing name and an empty value both come back as an empty string.
    const std::size_t sep = entry.find(AList.NameValueSeparator());
    return sep == std::string::npos ? std::string() : entry.substr(sep + 1);
}

std::string LookupStandardReportName(std::string_view ARtmFileName) {
    // Nothing in this system fills them: every template counts as not standard.
    static std::array<StringList, 5> lists;
    static std::mutex mu;
    // Even a lookup needs the lock, because GetListValueIgnoreCase changes a setting on the shared
    // lists.
    const std::lock_guard lock(mu);
    for (StringList& list : lists)
        if (std::string value = GetListValueIgnoreCase(list, ARtmFileName); !value.empty()) return value;
    return {};
}

void DefaultReportEmailBody(StringList& ABody) {
    // Replaces whatever the list held. The words between percent signs are stored as they stand;
    // nothing is filled in here.
    ABody.Clear();
    for (std::string_view line : {"Hello %CLIENTNAME%,", "", "Please find attached the report generated as per your preferences.",
                                  "", "", "Thank you.", "%REPNAME%", "", "%ATTACHMENTLIST%", "", ""})
        ABody.Add(std::string(line));
}

void DeviceNameToOutputFormat(std::string_view ADeviceName, TQVPsRBOutputFormat& AFormat) {
    struct Entry {
        std::string_view Name;
        TQVPsRBOutputFormat Format;
    };
    static constexpr std::array<Entry, 8> kEntries{{
        {"HTML Document", TQVPsRBOutputFormat::ofHTML},
        {"Printer", TQVPsRBOutputFormat::ofHTML},
        {"XHTML Document", TQVPsRBOutputFormat::ofXHTML},
        {"PDF Document", TQVPsRBOutputFormat::ofPDF},
        {"RTF Document", TQVPsRBOutputFormat::ofRTF},
        {"Excel Document", TQVPsRBOutputFormat::ofExcel},
        {"JPEG Image File", TQVPsRBOutputFormat::ofJPEG},
        {"TextFile", TQVPsRBOutputFormat::ofCSV},
    }};
    // Names must match exactly, case included. For an unknown name AFormat is not touched, so the
    // caller's value before the call acts as the default.
    for (const Entry& e : kEntries)
        if (e.Name == ADeviceName) {
            AFormat = e.Format;
            return;
        }
}

// Works out the end date first, then counts back from it to the start date. Both dates are input
// as well as output: a rule number that is not listed keeps the caller's date, subject to the
// checks that follow. The answer is true in every case, since unusable dates are replaced rather
// than refused.
bool ComputeReportPeriod(std::uint8_t AEndRule, std::uint8_t AStartRule, std::uint8_t AGoBack, TDateTime ANow,
                         TDateTime& AEndDate, TDateTime& AStartDate) {
    using namespace reptypes_detail;
    const TDateTime today = DateOf(ANow);
    // The top bit is masked off, so 0x81 acts as rule 1.
    switch (AEndRule & 0x7F) {
        case 1: AEndDate = today; break;
        case 2: AEndDate = today - 1; break;
        // Friday of last week: seven days back lands in that week, its end is Sunday, and two days
        // less is Friday.
        case 3: AEndDate = EndOfTheWeek(ANow - 7) - 2; break;
        case 4: AEndDate = PrevMonthEnd(ANow); break;
        // Steps back at least once, so a run on the last day of a quarter still gives the quarter
        // before it, not the one ending that day.
        case 5: {
            TDateTime d = today;
            do d = PrevMonthEnd(d);
            while (!IsQuarterMonth(d));
            AEndDate = d;
            break;
        }
        // On day 45 of the year, 45 days back is 31 December of the year before.
        case 6: AEndDate = EndOfTheYear(ANow - DayOfTheYear(ANow)); break;
        default: break;
    }
    // Written as a negation so that a NaN is caught along with zero and negative dates.
    if (!(AEndDate > 0)) AEndDate = today;

    const int n = AGoBack;
    // Rules such as 4 leave the end date at 23:59:59.999, so counting starts from the plain day.
    const TDateTime t = DateOf(AEndDate);
    switch (AStartRule) {
        case 1: AStartDate = t - n; break;
        case 2: AStartDate = t - 7.0 * n; break;
        // Rule 3 counts months and rule 4 quarters, so rule 4 with AGoBack 2 takes six steps. Each
        // step subtracts the length of the month it stands in, which leads from one month end to
        // the next: 31 May less 31 days is 30 April, and less 30 more is 31 March.
        case 3:
        case 4: {
            TDateTime d = t;
            const int steps = AStartRule == 3 ? n : 3 * n;
            for (int i = 0; i < steps; ++i) d -= DaysInMonth(d);
            AStartDate = d;
            break;
        }
        case 5: {
            TDateTime d = t;
            // The year length is taken afresh on each step, so 31 December stays 31 December
            // across leap years.
            for (int i = 0; i < n; ++i) d -= DaysInYear(d);
            AStartDate = d;
            break;
        }
        // Here the end date counts as one of the days: AGoBack 30 starts 29 days earlier. Values 0
        // and 1 start one day before, since the start must lie before the end.
        case 6: AStartDate = n <= 1 ? t - 1 : t - (n - 1); break;
        // Sunday less nine days is the Friday of the week before. For an end date of Friday the
        // 14th the Sunday is the 16th, so AGoBack 1 starts on the 7th and AGoBack 2 on the last
        // day of the month before, a week earlier still.
        case 7: AStartDate = EndOfTheWeek(AEndDate) - 9 - (n >= 2 ? 7.0 * (n - 1) : 0.0); break;
        case 8: {
            TDateTime d = EndOfTheMonth(AEndDate) - DaysInMonth(AEndDate);
            if (n >= 2)
                for (int i = 0; i < n; ++i) d = EndOfTheMonth(d) - DaysInMonth(d);
            AStartDate = d;
            break;
        }
        case 9: {
            TDateTime d = t;
            // Zero is treated as one, so the loop always finds at least one quarter end.
            const int wanted = n < 1 ? 1 : n;
            // Goes month by month and counts only quarter ends. With March and December as quarter
            // months, 15 May and AGoBack 2 pass 30 April, count 31 March, pass February and
            // January, and stop at 31 December.
            for (int found = 0; found < wanted;) {
                d = PrevMonthEnd(d);
                if (IsQuarterMonth(d)) ++found;
            }
            AStartDate = d;
            break;
        }
        case 10: {
            TDateTime d = EndOfTheYear(t - DaysInYear(AEndDate));
            if (n >= 2)
                for (int i = 0; i < n; ++i) d = EndOfTheYear(d - DaysInYear(d));
            AStartDate = d;
            break;
        }
        default: break;
    }
    // A start that is unset or not before the end is replaced by the end of the month before the
    // end date. With end rule 1, start rule 1 and AGoBack 0 both dates are today, so the start
    // moves to last month's end.
    if (!(AStartDate > 0) || !(AStartDate < AEndDate)) AStartDate = PrevMonthEnd(AEndDate);
    // The time goes only now, after the comparison, so that both results are whole days.
    AEndDate = DateOf(AEndDate);
    AStartDate = DateOf(AStartDate);
    return true;
}

bool IsOutputBitSet(std::uint32_t AValue, std::int32_t ABit) {
    // Wraps the bit number into 0 to 31, because shifting a 32-bit value by a negative count or by
    // 32 or more is undefined. Bit 33 reads bit 1, and -1 reads bit 31; the added 32 is needed
    // because % keeps the sign of a negative number.
    const unsigned bit = static_cast<unsigned>(((ABit % 32) + 32) % 32);
    return ((AValue >> bit) & 1u) != 0;
}

}  // namespace qv

namespace qv::reptypes_detail {
void TraceLine(std::string_view text) { DebugTrace(text); }
}  // namespace qv::reptypes_detail
