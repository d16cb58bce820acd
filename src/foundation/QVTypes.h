#pragma once
// Value classes, callback types, short strings and enumerations shared by every subsystem.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace qv {

class CustomIniFile;
class MemoryStream;
class StringList;

// ---------------------------------------------------------------------------------------------
// Short strings: at most N characters. Lengths count UTF-8 characters; a cut never splits one.

// Number of characters in text. Damaged text still counts: a character is a byte and at most three
// continuation bytes after it, so a cut keeps at most four bytes per character.
std::size_t Utf8Length(std::string_view text);
// The longest prefix of text holding at most maxChars characters.
std::string Utf8Truncate(std::string_view text, std::size_t maxChars);

template <std::size_t N>
class ShortStr {
public:
    static constexpr std::size_t MaxChars = N;

    ShortStr() = default;
    ShortStr(std::string_view s) : s_(Utf8Truncate(s, N)) {}
    ShortStr(const std::string& s) : s_(Utf8Truncate(s, N)) {}
    ShortStr(const char* s) : s_(Utf8Truncate(s ? s : "", N)) {}
    ShortStr& operator=(std::string_view s) { s_ = Utf8Truncate(s, N); return *this; }
    ShortStr& operator=(const std::string& s) { s_ = Utf8Truncate(s, N); return *this; }
    ShortStr& operator=(const char* s) { s_ = Utf8Truncate(s ? s : "", N); return *this; }

    const std::string& str() const { return s_; }
    operator const std::string&() const { return s_; }
    bool empty() const { return s_.empty(); }

    template <std::size_t M>
    bool operator==(const ShortStr<M>& o) const { return s_ == o.str(); }
    friend bool operator==(const ShortStr& a, std::string_view b) { return a.s_ == b; }

private:
    std::string s_;
};

using Str1x = ShortStr<1>;
using Str2x = ShortStr<2>;
using Str4x = ShortStr<4>;
using Str8x = ShortStr<8>;
using Str10x = ShortStr<10>;
using Str20x = ShortStr<20>;
using Str30x = ShortStr<30>;
using Str40x = ShortStr<40>;
using Str80x = ShortStr<80>;
using Str255x = ShortStr<255>;
using FieldStrType = ShortStr<40>;  // field identifiers and names
using FieldLblType = ShortStr<80>;  // field labels
// The key texts of the portfolio tables, as wide as the columns that hold them.
using AcctNumStr = ShortStr<22>;   // account numbers
using RepIdStr = ShortStr<22>;     // representative ids
using SymbolStr = ShortStr<17>;    // security symbols
using AcctIDStr = ShortStr<10>;    // broker account ids within an account
using GroupStr = ShortStr<8>;      // security groups and classes
using CurrencyStr = ShortStr<4>;   // currency codes

// A set over the first Count values of a small enumeration.
template <class E, int Count>
class EnumSet {
    static_assert(Count > 0 && Count <= 32);

public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    constexpr bool Has(E e) const { return InRange(e) && (bits_ >> Bit(e) & 1u) != 0; }
    constexpr EnumSet& Include(E e) {
        if (InRange(e)) bits_ |= 1u << Bit(e);
        return *this;
    }
    constexpr EnumSet& Exclude(E e) {
        if (InRange(e)) bits_ &= ~(1u << Bit(e));
        return *this;
    }
    constexpr bool IsEmpty() const { return bits_ == 0; }
    constexpr std::uint32_t Bits() const { return bits_; }
    friend constexpr EnumSet operator|(EnumSet a, EnumSet b) { a.bits_ |= b.bits_; return a; }
    friend constexpr EnumSet operator&(EnumSet a, EnumSet b) { a.bits_ &= b.bits_; return a; }
    friend constexpr bool operator==(EnumSet, EnumSet) = default;

private:
    static constexpr int Bit(E e) { return static_cast<int>(e); }
    static constexpr bool InRange(E e) { return Bit(e) >= 0 && Bit(e) < Count; }
    std::uint32_t bits_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Enumerations. The ordinals are stored in settings, ini files and the job protocol: never reorder.

enum class tQVSummaryTypes : std::uint8_t {
    sm_None, sm_ComputeSum, sm_ComputeMin, sm_ComputeMax, sm_ComputeCount, sm_ComputeAvg, sm_ComputeSD
};
enum class tDBTypes : std::uint8_t {
    db_Unknown, db_MSSQLMSDE, db_MSSQLServer2000, db_MSSQLExpress, db_MSSQLServer2005, db_MSSQLServer2008,
    db_MSSQLServer2012, db_MSSQLServer2014, db_MSSQLServer2016, db_MSSQLServer2017, db_MSSQLServer2019,
    db_MSSQLServer2022, db_MSSQLServer20xx
};
enum class tMSSQLAuthType : std::uint8_t { auWindows, auSQL };
enum class tNoSrcSelActionTypes : std::uint8_t { nsNoAction, nsEmptyDest, nsFillDest, nsDefaultFromServer };
enum class tAccountStatusType : std::uint8_t { asRegistered, asVerified, asActivated };
enum class tDecAlignGroupTypes : std::uint8_t {
    dtgDefault, dtgAmount, dtgQuantity, dtgPrice, dtgPercent, dtgRatio, dtgInteger, dtgZeroDcml
};
enum class tInPlaceEditorTypes : std::uint8_t {
    tqvDefault, tqvPickList, tqvMRUList, tqvHyperLink, tqvMaskedInput, tqvLookUpComboBox, tqvPopupEdit,
    tqvButtonEdit, tqvMemoEdit, tqvMultiColComboBox
};
enum class tListSourceTypes : std::uint8_t {
    tlsNone, tlsFromFS, tlsFromMaster, tlsFromSelf, tlsFromOther, tlsFromSrvDB, tlsFromOtherFiltered,
    tlsFromRepID, tlsFromSrvDBFiltered, tlsFromSrvCustom, tlsFromSelfFromOther, tlsFromSelfFromOtherFiltered,
    tlsFromSelfFromSrvDB, tlsFromSelfFromSrvDBFiltered
};
enum class TBatchCmdTypes : std::uint8_t {
    tbcInvalid, tbcDistribGen, tbcTranBlotter, tbcAllocTradeGen, tbcSwapTradeGen, tbcBlockTradeAlloc,
    tbcCreditIntGen, tbcCurrencyReval, tbcTransRollback, tbcSecSpinOffGen, tbcMergerTransGen, tbcFreezePFByDate,
    tbcConsolidateSplitTrans, tbcAcctTransfers, tbcBifurcateLots
};
enum class TDBBackUpRestoreType : std::uint8_t {
    dbrBackUpRestoreAll, dbrBackUpRestoreDBOnly, dbrBackUpRestoreAuxFilesOnly
};
enum class TDLPeriodType : std::uint8_t {
    dlpNone, dlpDaily, dlpWeekly, dlpMonthly, dlpQuarterly, dlpAnnual, dlpWeeklyAndMonthEnd, dlpWeeklyBegin,
    dlpEveryDay
};
enum class TSeriesPrdType : std::uint8_t { sptDaily, sptWeekly, sptMonthly, sptQuarterly, sptAnnually, sptFullPeriod };
enum class TDivDatTypes : std::uint8_t {
    ddt_PriorExDivDate, ddt_NextExDivDate, ddt_PriorPmtDate, ddt_NextPmtDate, ddt_PriorRecordDate,
    ddt_NextRecordDate, ddt_PriorPmtDatePerSpec
};
enum class TFeatureStateValue : std::uint8_t { feaSuppressed, feaUserDisabled, feaUserEnabled };
enum class tReportMergeTypes : std::uint8_t {
    rpNoMerge, rpMergeByTaxId, rpMergeByFamily, rpMergebyClGroup, rpMergeByAcctGroup, rpADTUserDef1Merge,
    rpADTUserDef2Merge, rpADTUserDef3Merge, rpADTUserDef4Merge, rpADTUserDef5Merge
};
enum class TValuePoints : std::uint8_t { AllValuePoints, MonthEndValPts };
enum class TDontApplyErrorType : std::uint8_t { daErrNoErrorDoApply, daErrRecIsDupMsg, daErrFrozenRecMsg };
enum class TDivIntLookUp : std::uint8_t { di_SecurityRecsOnly, di_PfHistrAndSecurityRecs, di_PortfHistoryOnly };
enum class TLogFileMode : std::uint8_t { logmode_Full, logmode_Simple };
enum class TPurgeType : std::uint8_t { purge_NoPurge, purge_NonWkandMonthEnd, Purge_AllWeekDays, purge_AllbutQtrEnds };
enum class DownloadDataType : std::uint8_t {
    dl_Current, dl_Historic, dl_Distributions, dl_Fundamentals, dl_RelevantInfo, dl_SymbolLookUp, dl_MutFunds,
    dl_YhooOptions
};
enum class TIncludeExcludeAction : std::uint8_t { ieInclude, ieExclude };
enum class TDataConflictActionType : std::uint8_t { dcOverWrite, dcSkip, dcIgnore, dcPrompt, dcFixup };
enum class TtoFromDS : std::uint8_t { tf_ToDS, tf_FromDS };
enum class TDnloadType : std::uint8_t { DnloadIfNeeded, AlwaysDownload, DontDnload, DontDLorFetch };
enum class TXDSValueType : std::uint8_t { vtValue, vtOldValue, vtNewValue, vtNewOrOldValue };
enum class TCompareTypes : std::uint8_t {
    ct_equal, ct_notEqual, ctLessThan, ctLessThanEquals, ctGreaterThan, ctGreaterThanEquals, ct_In
};
enum class TAndOrType : std::uint8_t { aoAnd, AoOr };
enum class TIncomeTypes : std::uint8_t {
    inctype_TacDefault, inctype_Ordinary, inctype_Interest, inctype_NonQualDiv, inctype_QualDiv, inctype_NoTax,
    inctype_Rent, inctype_AmortDebt
};
// Written where a return, yield or rate cannot be computed; readers compare with it exactly.
inline constexpr double NoValueRate = -1.01e-07;
enum class TAcctSelectionMethods : std::uint8_t {
    asm_AccountNumber, asm_TaxId, asm_Family, asm_AccountGroup, asm_ClientGroup, asm_TaxIdAcctCode,
    asm_FamilyAcctCode, asm_TaxIdAcctType, asm_FamilyAcctType
};
enum class TCalcReqs : std::uint8_t {
    req_GenericGetFldValue, req_GetFANav, req_GenericGetMultiRecFldValues, req_GetADTmissingPrices,
    req_GetTotalAccountCount, req_GetUserParam, req_GetPTRQty, req_CheckRunIntraDayPrices, req_ChkCurDnLoadsActive
};
enum class TPortfolioUpdateMethod : std::uint8_t {
    pupd_Immediately, pupd_PTROnPostPPOonSwitch, pupd_PTRandPPOonSwitch, pupd_PTRonSwitchPPOonBatchVal
};
enum class TRecomputeTaxes : std::uint8_t { tc_RecalcMissingTaxes, tc_RecalcAllTaxes, tc_NoTaxCalc };
enum class TMultiValDates : std::uint8_t {
    mvd_SingleDate, mvd_DailyFmPriorWkEnd, mvd_DailyFmPriorMonEnd, mvd_DailyFmPriorQtrEnd,
    mvd_WkendingFrmPriorMonEnd, mvd_MonEndingFmPriorQtrEnd, mvd_DailyforWk, mvd_DailyforMon, mvd_DailyForQtr,
    mvd_DailyForYr, mvd_WkMonthEnding, mvd_MonthEnding, mvd_MonEndingToCurDate, mvd_QtrEndingToCurDate
};

// The job number on the first line of a job on the TCP protocol.
enum class TOrvandelJobs : std::uint8_t {
    tNoJob, tBackUpQuorvelDBJob, tChangeAutoConfigJob, tDoManualDLJob, tDoAutoDLJob, tPurgeOldBackupJob,
    tChangeAutoTasksStatusJob, tRunAllAutoTasksNowJob, tRestoreQuorvelDBJob, tUpdateQuorvelPrgmJob,
    tSymbolLookUpJob, tRunOneAutoTaskNowJob, tMoveOrvandelLogNowJob, tReadOrvandelLogFileJob,
    tOrvandelShutDownJob, tActivateEMailServerJob, tManualBatchValJob, tRestartServerMachineJob, tManualReconJob,
    tResetAllAutoTasksNowJob, tResetOneAutoTaskNowJob, tClientOnClickAutoTaskJob, tClientOnViewOutOfFocusJob,
    tSLFPerturbPPOJob, tExtractAccountsJob, tRunOneRepSetNowJob, tABPApplyPricesJob, tApplyVelmarkHotFixJob,
    tBatchValsFreezeAcctsJob, tOpenLotReconJob, tRGainsReconJob, tStartStopQuorvelSvcJob,
    tDoManualCustodianImportJob, tDoDLNonProgFilesJob, tUpdatePerturbedPTRrecsJob, tDistrGenJob,
    tTransTrnBlotterJob, tCreditInterestGenJob, tCurrencyRevaluationJob, tRollbackTransactionsJob,
    tSecuritySpinOffGenJob, tMergerTransGenJob, tFreezePortfoliosByDateJob, tConsolidateSplitTransactionsJob,
    tAccountTransfersJob, tGenericImportJob, tGenericExportJob, tFundNAVfixupJob, tBifurcateLotsJob,
    tIntraDayPriceJob
};
inline constexpr int kOrvandelJobCount = 50;

// The value name of a job number ("tRunOneRepSetNowJob" for 25); "Orvandel JobId is invalid" outside 0..49.
std::string OrvandelJobName(std::int32_t jobNo);

// The socket layer's TLS versions; the ordinal is stored in the settings store.
enum class TSSLVersion : std::uint8_t { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2 };

enum class TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = EnumSet<TFontStyle, 4>;
using TColor = std::uint32_t;

using RecTypeSet = ByteSet;     // a set of record types
using TUserLevelSet = ByteSet;  // a set of user levels
using DownloadDataTypeSet = EnumSet<DownloadDataType, 8>;

// ---------------------------------------------------------------------------------------------
// Constant text tables, indexed by the enumeration ordinal.

extern const std::array<std::string_view, 7> CompareTypeText;    // by TCompareTypes
extern const std::array<std::string_view, 2> AndOrTypeText;      // by TAndOrType
extern const std::array<std::string_view, 9> DLPeriodTypeDescr;  // by TDLPeriodType
extern const std::array<std::string_view, 9> DLPeriodTypeName;   // by TDLPeriodType
extern const std::array<std::string_view, 4> DnloadTypeText;     // by TDnloadType
// Caption of a user level 1..5; empty for any other number.
std::string_view UserLevelText(int level);

// 0-based index of the first item equal to text when both are trimmed of spaces and control characters
// (exact, case-sensitive); -1 when none is.
int IndexOfTrimmedText(std::string_view text, std::span<const std::string> items);
int IndexOfTrimmedText(std::string_view text, std::initializer_list<std::string_view> items);
int IndexOfTrimmedText(std::string_view text, std::span<const std::string_view> items);

// ---------------------------------------------------------------------------------------------
// Records and callback types.

struct SortInfoRecType {
    bool GlobDescending = false;
    StringList* SortFieldsList = nullptr;  // not owned
};

struct TSpinOffRec {
    ShortStr<31> Symbol;
    double Shares = 0.0;
    double CostBasisPct = 0.0;
};
using TSpinOffRecAry = std::array<TSpinOffRec, 6>;

struct TColorSchemeRec {
    FieldStrType FieldName;
    Variant FieldValue;  // rows whose field equals this value get the colours
    TColor FieldBGColor = 0;
    TColor FieldFGColor = 0;
    TFontStyles FieldFGFontStyles;
};

class TBaseOutPutHolderType;

// ClientReqHandle says where a line goes: nullptr the job log, a client connection, or a
// TClbkAppLogInfoType for the job's status file.
using TCallBackFuncType = std::function<void(TObject* ClientReqHandle, const std::string& CommentString)>;
using TCallBackReturnResultFuncType =
    std::function<void(TObject* ClientReqHandle, TBaseOutPutHolderType* AResultHolder)>;
using TCallBackTerminateFuncType = std::function<bool()>;
// One auto-task method; returns the task's result code.
using TTaskExecuteFuncType = std::function<std::uint8_t(TDateTime ATaskTime, bool ADontRunTaskAgainToday,
                                                        bool AOkToWriteStatus, const std::string& ARunningUserName,
                                                        std::int32_t AOffsetDays)>;

// One where-clause item. Comparators: "=", "<>", "<", "<=", ">", ">=", "in" / " in ", " Like ", "LIKE",
// and the row choices "LatestPrior" and "EarliestNext" that the query builders expand.
class TWhereFldListObj : public TObject {
public:
    TWhereFldListObj() = default;
    TWhereFldListObj(std::string iWhereFieldName, TFieldType iWhereFieldType, std::string iWhereFieldComparator,
                     std::string iWhereFieldValStr);

    std::string WhereFieldName;  // with its table-code prefix
    TFieldType WhereFieldType = TFieldType::ftUnknown;
    std::string WhereFieldComparator;
    std::string WhereFieldValStr;  // a list of values for "in"
};

// ---------------------------------------------------------------------------------------------
// Pick-list descriptors of grid editors; each owns the string lists it is given.

class TBasePickListInfoType : public TObject {
public:
    TBasePickListInfoType(std::unique_ptr<StringList> iPickListFldNames, std::uint8_t SrcRecType,
                          tListSourceTypes SrcType);
    ~TBasePickListInfoType() override;

    std::unique_ptr<StringList> PickListFldNames;
    std::uint8_t SourceTableType = 0;  // record type of the source table
    tListSourceTypes ListSource = tListSourceTypes::tlsNone;
};

class TGroupedPickListInfoType : public TBasePickListInfoType {
public:
    TGroupedPickListInfoType(std::unique_ptr<StringList> iPickListFldNames,
                             std::unique_ptr<StringList> iSourceFieldNames, std::uint8_t SrcRecType,
                             tListSourceTypes SrcType);
    ~TGroupedPickListInfoType() override;

    std::unique_ptr<StringList> SourceFieldNames;
};

class TFilteredGrpPickListInfoType : public TGroupedPickListInfoType {
public:
    TFilteredGrpPickListInfoType(std::unique_ptr<StringList> iPickListFldNames,
                                 std::unique_ptr<StringList> iSourceFieldNames, std::uint8_t SrcRecType,
                                 std::string iSrcFilterFldName, std::string iFilterRelationType,
                                 std::string iDestFilterFldName, tListSourceTypes SrcType);
    ~TFilteredGrpPickListInfoType() override;

    std::string SrcFilterFldName;
    std::string FilterRelationType;
    std::string DestFilterFldName;
};

// ---------------------------------------------------------------------------------------------
// Value holders.

// One colour rule of a view.
class TColorSchemeObj : public TObject {
public:
    // The field name is cut to 40 characters.
    TColorSchemeObj(std::string_view iFieldName, const Variant& iFieldValue, TColor iFieldBGColor,
                    TFontStyles iFieldFGFontStyles, TColor iFieldFGColor);
    TColorSchemeRec ColorData;
};

// A Variant held as a list object.
class TVariantRecType : public TObject {
public:
    explicit TVariantRecType(const Variant& AValue) : VarValue(AValue) {}
    Variant VarValue;
};

class T2VarRec : public TObject {
public:
    T2VarRec(const Variant& AValue1, const Variant& AValue2) : VarValue1(AValue1), VarValue2(AValue2) {}
    Variant VarValue1;
    Variant VarValue2;
};

// A list of memory blocks handed over by its user, which it owns.
class TRawRecList : public TObject {
public:
    TRawRecList() = default;
    ~TRawRecList() override;
    int Count() const { return static_cast<int>(items_.size()); }
    // Takes over the block (an empty one is kept as an empty item); returns its index.
    int Add(std::unique_ptr<std::byte[]> block);
    // The block at index, or nullptr for an empty item; raises for an index out of range.
    std::byte* Items(int index) const;
    void Clear();

private:
    std::vector<std::unique_ptr<std::byte[]>> items_;
};

// ---------------------------------------------------------------------------------------------
// Users and permissions.

class TQVUserInfo : public TObject {
public:
    TQVUserInfo(std::string iQVUserName, std::string iPassword, std::string iLoginMachineName,
                std::string iLoginMachineID, std::string iDBTypeName, std::uint8_t iQVUserLevel,
                tAccountStatusType iAcctActivated, std::string_view iAssignedRepStr, std::string iEMailStr,
                bool iRecvEmailCopy, std::string iQVUserFullName);

    std::string QVUserFullName;
    std::string QVUserName;
    std::string Password;  // as the user table holds it; never traced
    std::string LoginMachineID;
    std::string LoginMachineName;
    std::string AssignedRepStr;  // upper case
    std::string EMailStr;
    std::string DBTypeName;
    std::uint8_t QVUserLevel = 0;  // 1..5, see UserLevelText
    tAccountStatusType AcctActivated = tAccountStatusType::asRegistered;
    bool GetAllSubReps = false;
    bool RecvEmailCopy = false;
};

class TStdPermsObj : public TObject {
public:
    TStdPermsObj() = default;
    TStdPermsObj(std::uint8_t iFeaturePermNo, TFeatureStateValue iFeatureAvailState,
                 std::string iFeatureDescription, std::uint8_t iUserLevel, std::int32_t iFeatureSeqNo);

    std::uint8_t FeaturePermNo = 0;
    TFeatureStateValue FeatureAvailState = TFeatureStateValue::feaSuppressed;
    std::string FeatureDescription;
    std::int32_t FeatureSeqNo = 0;
    std::uint8_t UserLevel = 0;
};

class TTableViewPermsObj : public TStdPermsObj {
public:
    TTableViewPermsObj() = default;
    // FeatureSeqNo starts at -1.
    TTableViewPermsObj(std::uint8_t iFeaturePermNo, TFeatureStateValue iFeatureAvailState,
                       TFeatureStateValue iInsertFeatureState, TFeatureStateValue iEditFeatureState,
                       TFeatureStateValue iDeleteFeatureState, TFeatureStateValue iFreezeFeatureState,
                       std::string iFeatureDescription, std::uint8_t iUserLevel);

    TFeatureStateValue InsertFeatureState = TFeatureStateValue::feaSuppressed;
    TFeatureStateValue EditFeatureState = TFeatureStateValue::feaSuppressed;
    TFeatureStateValue DeleteFeatureState = TFeatureStateValue::feaSuppressed;
    TFeatureStateValue FreezeFeatureState = TFeatureStateValue::feaSuppressed;
    std::int32_t InsertFeatureSeqNo = 0;
    std::int32_t EditFeatureSeqNo = 0;
    std::int32_t DeleteFeatureSeqNo = 0;
    std::int32_t FreezeFeatureSeqNo = 0;
};

// ---------------------------------------------------------------------------------------------
// One scheduled auto task.

class TAutoTaskDetailsType : public TObject {
public:
    // The order number of a known task name (any case) replaces ATaskOrderNo; FLastDoneDate starts
    // 24 hours before now.
    TAutoTaskDetailsType(TDLPeriodType ATaskPeriod, std::uint8_t ATaskOrderNo, bool ATaskEnabled,
                         bool ADoOnLastDayOfMonth, std::string ATaskName, std::string ATaskDesc,
                         TTaskExecuteFuncType ATaskExecuteProcAddress);

    TDLPeriodType TaskPeriod;
    std::uint8_t TaskOrderNo;
    bool RunAutoTaskNow = false;
    bool DontRunTaskAgainToday = false;
    bool TaskExecutedToday = false;
    bool TaskEnabled;
    bool DoOnLastDayOfMonth;
    std::string TaskName;  // section name; the method is "Do" + name
    std::string RunningUserName;
    std::string TaskDesc;
    TDateTime FLastDoneDate = 0.0;
    TDateTime TaskStartDateTime = 0.0;
    TDateTime TaskFinishDateTime = 0.0;
    std::int32_t TaskAttemptDoneCount = 0;
    std::int32_t TaskAttemptCount = 0;
    TTaskExecuteFuncType TaskExecuteProcAddress;
};

// ---------------------------------------------------------------------------------------------
// Log and result holders of a job.

// Where a job's next line goes in its status file. Level 0: nowhere; 1: section "Global" under AIdent;
// 2: section "Details" under AIdent + DetailCount, and DetailCount grows. The log sink resets AIdent and
// the level after every line.
class TClbkAppLogInfoType : public TObject {
public:
    TClbkAppLogInfoType() = default;
    void CloneFrom(const TClbkAppLogInfoType& ASource);
    void IncDetailCount() { ++DetailCount; }
    void ResetJobLogParams();

    std::int32_t DetailCount = 0;
    CustomIniFile* AppJobLogHandle = nullptr;  // not owned
    std::string AIdent = "Line";
    std::uint8_t JobLogLevel = 0;
};

// One result of a job sent back to the client.
class TBaseOutPutHolderType : public TObject {
public:
    TBaseOutPutHolderType() = default;

    std::string ResultSchedUserName;
    std::string ResultOutFName;
    MemoryStream* ResultStream = nullptr;  // not owned
    std::int32_t ResultFormat = -1;       // -1: none
    std::int32_t ResultSize = 0;
    bool JobWillSendResult = false;
    bool JobSendResultStart = false;
    bool JobSendingResultSize = false;
    bool JobSendingResultFormat = false;
    bool JobSendingResultName = false;
    bool FCopiedFrom = false;
};

// ---------------------------------------------------------------------------------------------
// Mail settings.

// The server and envelope of one outgoing message. The address and attachment lists ignore duplicates.
class TQVEmailSettings : public TObject {
public:
    TQVEmailSettings();  // SendDate is the local time of creation
    ~TQVEmailSettings() override;
    TQVEmailSettings(const TQVEmailSettings&) = delete;
    TQVEmailSettings& operator=(const TQVEmailSettings&) = delete;

    // Copy the lines of Value into the owned list; the caller keeps Value.
    void SetRecipientList(const StringList& Value);
    void SetAttachments(const StringList& Value);
    void SetBCCList(const StringList& Value);
    void SetBody(const StringList& Value);
    void SetCCList(const StringList& Value);

    std::string Host;
    std::string UserID;
    std::string Password;  // never traced
    std::unique_ptr<StringList> Attachments;
    std::unique_ptr<StringList> Body;
    TDateTime SendDate = 0.0;
    std::string FromAddress;
    std::string FromName;
    std::string ReplyTo;
    std::string Subject;
    std::unique_ptr<StringList> RecipientList;
    std::string ReceiptRecipient;
    std::unique_ptr<StringList> CCList;
    std::unique_ptr<StringList> BCCList;
    bool AuthenticationRequired = false;
    std::int32_t Port = 587;
};

// Settings-store key of the server's mail settings, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kQVEmailRegKey = "\\Software\\Quorvel\\Quorvel_EMail";

// The mail-server settings of the server, kept in the settings store. The password is stored
// protected (ProtectedValue.h); a value found in the clear is read and stored again protected.
class TEmailInfo : public TObject {
public:
    // Defaults, then the stored values (whatever AutoLoad says). A value of the wrong type raises the
    // settings store's error; a protected password that cannot be decrypted is traced and taken as stored.
    explicit TEmailInfo(bool AutoLoad = true);
    ~TEmailInfo() override;
    TEmailInfo(const TEmailInfo&) = delete;
    TEmailInfo& operator=(const TEmailInfo&) = delete;

    void InitDefaults();
    // Writes the stored values; writes nothing when the key cannot be opened or created.
    void SaveEmailInfo();
    // Deletes the key (false when it could not be) and resets to the defaults either way.
    bool DeleteEmailInfo();
    // ApathFName + "-" + YYMMDD + "_" + hh "h" nn + ".eml", from the local time now.
    std::string GetEmlSaveFilePathName(std::string_view ApathFName) const;

    std::string FromName;
    std::string FromEmailId;
    std::string Subject;
    std::string ScriptFilePath;
    std::string ServerEMailID;
    std::string EMailServerName;
    std::string SupportEmailId;
    std::string EMailUserName;
    std::string EMailPassword;  // clear only in memory; never traced
    tAccountStatusType EmailActiveStatus = tAccountStatusType::asRegistered;
    TSSLVersion EmailSSLVersion = TSSLVersion::sslvTLSv1_2;
    bool EMailSSLrequired = true;
    bool EMailAuthRequired = true;
    std::int32_t EMailServerType = 0;
    std::int32_t QVSrvSSLPort = 587;
    bool STARTTLS = true;
    std::uint32_t EmailOutputBits = 0;
    std::string EmailSavePathFileName;
    std::unique_ptr<TQVEmailSettings> QVEmailSettings;
    std::unique_ptr<MemoryStream> QVAttachStream;

private:
    void LoadEmailInfo();
};

// Default of TEmailInfo.SupportEmailId when the settings store names none (SrvConfig "SupportEMailId").
inline constexpr std::string_view kDefaultSupportEmailId = "support@quorvel.example";

}  // namespace qv
