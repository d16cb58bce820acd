#pragma once
// The report framework's shared vocabulary: report kinds and their enumerations, the catalogue records
// of columns, charts and special options, report outputs and group holders, the run parameters of one
// report run, the process-wide report options with their PDF defaults, the constant tables and the
// small routines over them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "reports/framework/RepTypes_header.h"  // GetRtmHeaderValue
#include "reports/framework/RepTypes_paper.h"

namespace qv {

class MemoryStream;
class TServerSettings;

enum class tReportTypes : std::uint8_t { pfReport, xrefReport, FundPReport, fundXrReport, spExpReport, pfRptGroup };
// The kind setups, designs and logic objects take for a class code outside 1..255 (class 0 among
// them), so that all three agree.
inline constexpr tReportTypes kUnknownClassReportKind = tReportTypes::pfReport;

enum class TFixReportMethodType : std::uint8_t { frDontFix, frFixIfRaw, frForceFix, frForceVisible };
enum class tPreFixOrSufFixType : std::uint8_t { ipsNone, ipsPreFix, ipsSufFix };
enum class TQVRepOPType : std::uint8_t { opStdPDF, opCSV };
// The number is also the one the result transfer sends.
enum class TQVPsRBOutputFormat : std::uint8_t {
    ofPDF, ofHTML, ofXHTML, ofRTF, ofExcel, ofGIF, ofJPEG, ofBMP, ofEMF, ofWMF, ofCSV
};
inline constexpr std::size_t kOutputFormatCount = 11;
enum class TRptDestSendStatus : std::uint8_t {
    rdssNotProcessed, rdssFailed, rdssNotApplicable, rdssNotAllowed, rdssSuccess
};
enum class TGroupDescPositionType : std::uint8_t { gdpGroupHeader, gdpGroupFooter };
enum class TReportActionTypes : std::uint8_t { raNoAction, raSubsText, raOutOfRangeMsg, raChangeFont };
enum class TchartStyles : std::uint8_t { cstyle_None, cstyle_Pie, cstyle_Bar, cstyle_Line, cstyle_Area, cstyle_Point };
enum class TReportStyles : std::uint8_t {
    rps_None, rps_EZRead, rps_Plain, rps_Gray, rps_Spring, rps_Summer, rps_Autumn, rps_Winter,
    rps_PlainBook, rps_GrayBook, rps_SpringBook, rps_SummerBook, rps_AutumnBook, rps_WinterBook,
    rps_PlainCasual, rps_GrayCasual, rps_SpringCasual, rps_SummerCasual, rps_AutumnCasual, rps_WinterCasual
};
enum class TUseDates : std::uint8_t { UseNoDates, UseEndDate, UseTwoDates, UseMultiDates };
enum class TChartRgnPosType : std::uint8_t { cpBeforeDetails, cpAfterDetails, cpInDetails };
enum class TColorsPaletteType : std::uint8_t { cpDefault, cpPale, cpBright, cpGreyScale };
enum class TLegendDescripType : std::uint8_t {
    ldNone, ldSymbolPctLabels, ldDescripPctLabels, ldSymbolValueLabels, ldDescripValueLabels,
    ldSymbolValueLegend, ldDescripValueLegend, ldSymbolPctLegend, ldDescripPctLegend, ldSymbValLgndSymbPctLbl
};
enum class TXYGridType : std::uint8_t { xygNone, xygDot, xygSolid, xygDashed, xygDashDot };
enum class TLegendAlignmentAV : std::uint8_t {
    laLeft, laRight, laTop, laBottom, laLeftValue, laRightValue, laTopValue, laBottomValue
};
enum class TDetailRegionStyleType : std::uint8_t { AlternatingDetailColor, ColorizeDetail };
// An underscore and a capital start a name C++ reserves, hence the "lcr" in front.
enum class TLCRType : std::uint8_t { lcr_None, lcr_left, lcr_center, lcr_right };
enum class TRptGHGFType : std::uint8_t { ghgfPrime, ghgfSec, ghgfOther };
enum class ColumnLabRegionPosType : std::uint8_t { clPageHeader, clPrimeGroupHeader };

// Alignment of a column's text.
enum class TRptAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter, taFullJustify };

// Inches: the side inset of shapes, boxes and regions.
inline constexpr float ShapeInset = 0.075f;

// The maker's web address inside the default PDF creator text.
inline constexpr std::string_view kMakerWebAddress = "https://www.quorvel.example";

// ---- Catalogue records ----------------------------------------------------------------------------

// One report column of a report kind's field catalogue. Short strings keep at most their declared
// lengths when copied.
class TRptFldObj : public TObject {
public:
    TRptFldObj();
    ~TRptFldObj() override;
    TRptFldObj(const TRptFldObj&) = delete;
    TRptFldObj& operator=(const TRptFldObj&) = delete;

    std::uint8_t TType = 0;
    std::int32_t FieldID = 0;
    std::string FieldIDstr;  // 40
    std::string FieldLbl;    // 80
    TFieldType FieldType = TFieldType::ftUnknown;
    std::string DBFieldIdStr;  // 40
    bool CanBeGroup = false;
    bool CanSubtotal = false;
    bool CanGrTotal = false;
    float Width = 0.5f;
    float Height = 0.25f;
    std::string HiRangeAction = "raNoAction";   // 80
    std::string LowRangeAction = "raNoAction";  // 80
    std::string LowRangeTextFontStr;            // 150
    std::string HiRangeTextFontStr;             // 150
    float RangeHigh = 0;
    float RangeLow = 0;
    std::string Format;  // 80
    std::unique_ptr<TFont> Font;
    TRptAlignment FldJustification = TRptAlignment::taLeftJustify;
    bool NegColorRed = true;
    bool NegBold = false;
    bool NegItalics = false;
    bool ReverseSign = false;
    bool WordWrap = true;
    std::uint8_t NegFormatIndex = 0;
    std::uint8_t ZeroFmtIndex = 0;
    std::uint8_t CommonSepIndex = 0;
    std::uint8_t DecimalTypeIndex = 0;
    std::uint8_t DecimalMin = 0;
    std::uint8_t DecimalMax = 9;
    TGroupDescPositionType GroupDescPos = TGroupDescPositionType::gdpGroupHeader;
    std::string PrefixStr;  // 5
    std::string SufixStr;   // 5
    bool NormalCase = false;
    bool DoSubtotal = false;
    std::int32_t RptFldId = -1;
    std::int32_t FldSerNum = 0;
    std::uint8_t STtype = 0;

    // Copies every field; the copy keeps its own font (made when it had none) with the source's values.
    void CloneFrom(const TRptFldObj& SrcObj);
    std::string GetFldName() const;

    // Each answers a fixed value without a font.
    std::string GetFontNameStr() const;   // "Arial"
    std::string GetFontSizeStr() const;   // "10"
    std::string GetFontColorStr() const;  // "0"; else the colour's name in lower case
    std::string GetFontAsStr() const;     // "DEFAULT"
    void SetFontAsStr(std::string_view AFontStr);
    TColor GetFontColor() const;
    std::int32_t GetFontSize() const;
    bool GetFontBold() const;
    bool GetFontItalic() const;
    bool GetFontUnderLine() const;
    bool GetFontStrikeOut() const;
    // Bit 0 bold, 1 italic, 2 underline, 3 strike-out.
    std::uint8_t GetFontStyleByte() const;
    void SetFontStyleByte(std::uint8_t AFontStyleByte);
};

// One entry of the chart catalogue.
class TRptChartObj : public TObject {
public:
    TRptChartObj(std::int32_t iChartId, TchartStyles iChartStyle, std::string iXcaption, std::string iYcaption,
                 std::string iChartName, std::string iTitle, std::string iSubTitle, std::string_view iItemCaptions);

    std::int32_t ChartId;
    TchartStyles ChartStyle;
    std::string ChartName;
    std::string Title;
    std::string SubTitle;
    StringList Captions;  // from one comma text
    std::string XCaption;
    std::string YCaption;
};

// The design of one special option of a report kind; its values are also read by property name.
class TReportSpOptsDesign : public TObject {
public:
    std::string SpecialOptionName;
    std::string SpecialOptionDesc;
    std::string SpecialOptionType;
    Variant SpecialOptionDefValue;
    StringList SpecialOptionPickList;
    std::int32_t SpecialOptionControlWidth = 0;

    std::string SpecialOptionDefValStr() const;
    std::int32_t SpecialOptionPickListCount() const { return SpecialOptionPickList.Count(); }
    // The property of that name (letter case ignored); Null for a name that is none. The pick list
    // answers its text.
    Variant GetPropValue(std::string_view name) const;
    // The property names in their order.
    static const std::array<std::string_view, 8>& PropNames();
};

// ---- Outputs -------------------------------------------------------------------------------------

// E-mail addresses, each owning an attached T2VarRec naming the account the address belongs to.
class TRptEmailsList : public StringList {
public:
    TRptEmailsList() : StringList(true) {}
};

class TBaseReportType : public TObject {
public:
    TBaseReportType();
    TPrinterOrientation RepPageOrientation;  // portrait
    TReportPageSizeType RepPageSize = TReportPageSizeType::psUSStandardLetter;
    std::string ReportRTMFName;
    StringList AccountsForReport;  // sorted, duplicates ignored
};

// One produced report.
class TReportOutputType : public TBaseReportType {
public:
    TReportOutputType() = default;
    ~TReportOutputType() override;
    TReportOutputType(const TReportOutputType&) = delete;
    TReportOutputType& operator=(const TReportOutputType&) = delete;

    // Owned, and freed with this object, only when FCopiedFrom; otherwise it belongs to whoever set it.
    MemoryStream* ReportStream = nullptr;
    bool FCopiedFrom = false;
    std::string UsrRptFName;
    bool LastRunReportLoaded = false;
    bool OverRidePrintReport = false;
    bool OverRideFaxReport = false;
    bool OverRideEMailReport = false;
    bool PrintReportAtServer = false;
    bool FaxReportToClient = false;
    bool EMailReportToClient = false;
    TRptEmailsList SendReportEMailIds;

    // Makes a stream this object owns (FCopiedFrom true), freeing an owned one it held.
    MemoryStream& OwnNewReportStream();
};

// One row of the report schedule, filled by the report-set runner.
class TSchedReportOutputType : public TReportOutputType {
public:
    tPreFixOrSufFixType SavedFNamePSType = tPreFixOrSufFixType::ipsNone;
    std::string FilePathFldNameOrString;
    std::string PreOrSufFixFldNameOrString;
    std::string RepSetRegOrFPSortOrderStr;
    std::string SchedUserName;
    std::string Email1;
    std::string EMail2;
    std::string EMail3;
    std::string EmailSubj;
    std::string RepOutFileExt;
    std::string SchedUserEMail;
    std::string RepSetFolderName;
    std::string RepRunSessionID = "RepTestOrvandel";
    std::string ReportFolderName;
    StringList EMailBody;
    bool ApplyOffset = false;
    bool SuppressClientDestOptions = true;
    bool SaveUnderMergeFolders = true;
    bool SaveRepArchive = false;
    bool SaveFinalRep = false;
    bool AdditionalEMailRep = false;
    bool ClearPrevArchFiles = true;
    bool OverRideMerge = false;
    bool DontConsolidateRepOP = false;
    bool SkipLastRunAccts = false;
    bool IsReportAGroup = false;
    std::int32_t RepSetSeqId = -1;
    std::int32_t OffsetDays = 0;
    TQVRepOPType RepOutPutType = TQVRepOPType::opStdPDF;
    TQVPsRBOutputFormat RepFinalOPType = TQVPsRBOutputFormat::ofPDF;
    TDateTime RepStartDate = 0;
    TDateTime RepEndDate = 0;
    TDateTime PrevLastRunDateTime = 0;
    TDateTime LastRunDateTime = 0;
    std::uint8_t RepStartDateType = 0;
    std::uint8_t RepEndDateType = 0;
    std::uint8_t GoBackQuantity = 1;
    std::uint8_t GoBackUnits = 0;
    tReportMergeTypes OverRideMergeTypes = tReportMergeTypes::rpNoMerge;
    std::uint32_t EmailOutputBits = 0;
    std::int32_t PDFInsertPosition = -1;
    std::string PdfInsertPathFname;
    std::string FinalOutputFilePathName;
    std::int32_t FinalOutputSize = 0;
};

// ---- Group holders -------------------------------------------------------------------------------

class TBaseAccountGroupHolder : public TObject {
public:
    explicit TBaseAccountGroupHolder(std::string AMergeCriteriaFldValue)
        : MergeCriteriaFldValue(std::move(AMergeCriteriaFldValue)) {}

    bool SendToOneDrv = false;
    bool SendToAltCloud = false;
    std::string OneDriveId;
    std::string AltCloudID;
    std::string EMailFromName;
    std::string EMailFromID;
    std::string EMailToName;
    std::string RptDesc;
    std::string ClientTaxId;
    std::string ClientAcctNum;
    std::string Client4chrId;
    std::string ClientSalutation;
    std::string MergeCriteriaFldName;
    std::string MergeCriteriaFldValue;
    std::string FilePathFieldNameValue;
    std::string PreOrSuffixFieldValue;
    std::string ReportPassword;  // never traced
    bool UsePassword = false;
    bool PrintReportAtServer = false;
    TQVPsRBOutputFormat FinalOutputFormat = TQVPsRBOutputFormat::ofPDF;
};

// One client or merge group of a scheduled run; the output slots are freed with the holder.
class TClientGroupHolderType : public TBaseAccountGroupHolder {
public:
    using TBaseAccountGroupHolder::TBaseAccountGroupHolder;

    StringList EmailBody;
    StringList CCReportEMailIds;
    StringList BCCReportEMailIds;
    StringList SendReportFaxNos;
    TRptEmailsList SendReportEMailIds;
    bool FaxReportToClient = false;
    bool EMailReportToClient = false;
    std::string EmailSubject;
    std::unique_ptr<TReportOutputType> NoMergeReport;
    std::unique_ptr<TReportOutputType> MergeByTaxIDReport;
    std::unique_ptr<TReportOutputType> MergeByAcctGrpReport;
    std::unique_ptr<TReportOutputType> MergeByCliGrpReport;
    std::unique_ptr<TReportOutputType> MergeByFamilyReport;
    std::unique_ptr<TReportOutputType> MergeByUserDef1Report;
    std::unique_ptr<TReportOutputType> MergeByUserDef2Report;
    std::unique_ptr<TReportOutputType> MergeByUserDef3Report;
    std::unique_ptr<TReportOutputType> MergeByUserDef4Report;
    std::unique_ptr<TReportOutputType> MergeByUserDef5Report;
};

class TXrefAccountsGroupHolderType : public TBaseAccountGroupHolder {
public:
    using TBaseAccountGroupHolder::TBaseAccountGroupHolder;
    std::unique_ptr<TReportOutputType> XRefAccountsReport;
};

// ---- PDF options and the run parameters ----------------------------------------------------------

// PDF output options, copied by value; every field zero or empty until SetDefaultPDFMetadata.
struct TQVPDFMetaDataHolder {
    bool UsePassword = false;
    bool Modifiable = false;
    bool EncryptFile = false;
    std::uint8_t EmbedTrueTypeFonts = 0;
    std::uint8_t FontEncoding = 0;
    std::string EncryptionLevel;
    std::string OwnerPassword;  // never traced
    std::string UserPassword;   // never traced
    std::string Creator;
    std::string Author;
    std::string Subject;
    std::string Title;
    std::string Keywords;
    std::int32_t PDFInsertPosition = 0;
    std::string PdfInsertPathFname;  // 255
};

// The parameters of one report run.
class TDMInfoRec : public TObject {
public:
    TDMInfoRec();
    ~TDMInfoRec() override;
    TDMInfoRec(const TDMInfoRec&) = delete;
    TDMInfoRec& operator=(const TDMInfoRec&) = delete;

    TDateTime StartDate;  // today
    TDateTime EndDate;    // today
    StringList EmailBody;
    StringList SelectedAcctObjList{true};  // owns its objects
    StringList* GroupedAccountsList = nullptr;  // borrowed
    StringList SelAccountsList;
    TFixReportMethodType FixReportMethod = TFixReportMethodType::frFixIfRaw;
    bool ReportGroup = false;
    bool EMailAfterGen = true;
    bool SaveFinalToFile = false;
    bool SaveRptToFile = true;
    bool FaxAfterGen = true;
    bool ClearPrevArchFiles = true;
    bool PrintAtServerAfterGen = true;
    bool DontConsolidateReportOutputs = false;
    bool SaveUnderMergeFolder = false;
    bool OverRideMerge = false;
    bool CustomRep = false;
    tReportMergeTypes OverRideMergeTypes = tReportMergeTypes::rpNoMerge;
    std::string EmailSubj;
    std::string UserDirName;
    std::string SessionIDStr;
    std::string iScriptFilePath;
    std::string iDeviceType = "Screen";
    std::string iUserName;
    std::string RepSetFolderName;
    std::string SaveFilePath;
    std::string SaveFileName;
    std::string OutputDest = "Screen";
    std::string ReportDesc;
    std::string PreOrSufFixFieldName;
    std::string PreOrSufFixFldNameOrString;
    std::string SortStr = "Order By ADT_TaxIdentifier ASC, ADT_ClientAccountNumber ASC";
    std::string FilePathFldNameOrString;
    std::string FilePathFieldName;
    std::string ReportGroupName;
    std::unique_ptr<TReportOutputType> FinalReportOutput;
    TQVPsRBOutputFormat FinalOutputFormat = TQVPsRBOutputFormat::ofPDF;
    TServerSettings* ServerSettings = nullptr;  // borrowed
    TCallBackTerminateFuncType CallBackTerminatePtr;
    TCallBackFuncType CallBackFuncAddress;
    bool FirstReport = true;
    bool ExportFromArchiveStream = false;
    bool ExportFromArchive = false;
    std::int32_t CurrPageCount = 0;
    TDLPeriodType AutoReportFrequency = TDLPeriodType::dlpNone;
    tReportTypes ReportType = tReportTypes::pfReport;
    TQVPDFMetaDataHolder APDFMetadata;
    tPreFixOrSufFixType IsPreFixOrSufFixType = tPreFixOrSufFixType::ipsNone;
    StringList SelectedFAaccounts;
    std::int32_t RptSetIndex = 0;
    std::uint32_t EmailOutputBits = 0;

    // SaveFilePath (the folder of SaveFileName when empty, made one level when missing) + the file
    // name of SaveFileName, kept in SaveFileName. A folder that cannot be made is left to the caller.
    std::string GetRptSavePathFName();
};

// The process-wide report options.
class TReportGlobalOptions : public TObject {
public:
    TReportGlobalOptions();

    TQVPDFMetaDataHolder PDFMetaData;
    std::string SavedRepsBasePath;
    bool DontUseClientInfoForSaving = false;
    bool DontUseClientInfoInEmail = true;
    bool ObscureClientInfoForSaving = false;
    bool ObscureDigitsOnly = false;
    bool RptOnlyLast4AcctnumDigits = false;
    std::string QueueEMsBasePath;
    std::string SentEMsBasePath;

    // Reads [AutoReports] of the user scripts folder's AutoTask.Ini; raises qv::Exception
    // "Error - Could not find Quorvel/net Configuration File : <path>" when the file is missing.
    void LoadRepGlobalOptions(const TServerSettings& ServerSettings);
    void SetPDFOptions(TQVPDFMetaDataHolder& APDFMetadata) const { APDFMetadata = PDFMetaData; }
};

// Loads a fresh options object and publishes it; a failed load raises and keeps the published one.
// Answers the object it published, which the caller can hold as its snapshot.
std::shared_ptr<const TReportGlobalOptions> LoadReportGlobalOptions(const TServerSettings& ServerSettings);
// The published options (Create's defaults before the first load). A job holds its snapshot for its
// whole run, so a reload by another job never changes what it reads.
std::shared_ptr<const TReportGlobalOptions> ReportGlobalOptions();

void SetDefaultPDFMetadata(TQVPDFMetaDataHolder& APDFMetadata);

// ---- Tables --------------------------------------------------------------------------------------

extern const std::array<std::string_view, kOutputFormatCount> OutputFormatDeviceNames;
extern const std::array<std::string_view, kOutputFormatCount> OutputFormatFileExts;
extern const std::array<std::string_view, kOutputFormatCount> OutputFormatContentTypes;

struct THeaderFooterItem {
    std::string_view Caption;
    std::string_view Key;
};
extern const std::array<THeaderFooterItem, 41> HeaderFooterItems;
extern const std::array<std::string_view, 8> HFRegionNames;

struct TGroupBandPart {
    std::string_view Band;
    std::string_view Shape;
    std::string_view Region;
    std::string_view Level;
};
extern const std::array<TGroupBandPart, 6> GroupBandParts;

// ---- Routines ------------------------------------------------------------------------------------

tReportTypes ReportIdToReportKind(std::int16_t AReportClass, tReportTypes ADefault);
std::string ReportRtmFileName(std::uint8_t AReportKind, std::string_view ATitle);
bool IsReportGroupPropName(std::string_view APropName);
std::string LookupStandardReportName(std::string_view ARtmFileName);
// Switches the list to case-insensitive matching.
std::string GetListValueIgnoreCase(StringList& AList, std::string_view AName);
void DefaultReportEmailBody(StringList& ABody);
void DeviceNameToOutputFormat(std::string_view ADeviceName, TQVPsRBOutputFormat& AFormat);
bool ComputeReportPeriod(std::uint8_t AEndRule, std::uint8_t AStartRule, std::uint8_t AGoBack, TDateTime ANow,
                         TDateTime& AEndDate, TDateTime& AStartDate);
bool IsOutputBitSet(std::uint32_t AValue, std::int32_t ABit);

}  // namespace qv
