/*
 * Implements the UTF-8 length and cut behind ShortStr, the trimmed text search, and the
 * constructors and small methods of the shared value classes. Utf8Length and Utf8Truncate both
 * step through text with CharLen, so they agree on what one character is, even in damaged text.
 * The value classes mostly move their arguments into public fields; the exceptions are the
 * upper-cased representative string and the auto-task order, which a fixed table can override.
 */
#include "foundation/QVTypes.h"

#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// True for bytes whose top two bits are 10: 0xA9 & 0xC0 is 0x80, whereas the lead byte 0xC3 gives
// 0xC0.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte length of the character starting at i: a byte and the continuation bytes after it, at most four
// bytes in all, so damaged text still advances and a stray continuation byte counts as one character.
std::size_t CharLen(std::string_view s, std::size_t i) {
    // Starting at 1 keeps the callers' loops moving on any byte; i must be below s.size(). A byte
    // followed by five continuation bytes counts as two characters, one of 4 bytes and one of 2.
    std::size_t n = 1;
    while (n < 4 && i + n < s.size() && IsContinuation(static_cast<unsigned char>(s[i + n]))) ++n;
    return n;
}

// Returns a view into the caller's text, empty when it holds nothing but blanks. The casts matter:
// with a signed char, bytes from 0x80 up would compare as negative and be trimmed away as control
// characters.
std::string_view TrimView(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// A task name, compared without regard to case, and the order number that the TAutoTaskDetailsType
// constructor gives it.
struct KnownTask {
    std::string_view name;
    std::uint8_t order;
};
// The daily pass runs these tasks in this order whatever AutoTask.Ini says.
constexpr KnownTask kKnownTasks[] = {
    {"CustodianImports", 0}, {"AutoDownLoad", 1}, {"BatchValuations", 2},  {"AutoReports", 3},
    {"BackUps", 4},          {"ProgramUpdate", 5}, {"SymbolActivation", 6}, {"QVAnyFilesDL", 7},
};

}  // namespace

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLen(text, i)) ++count;
    return count;
}

std::string Utf8Truncate(std::string_view text, std::size_t maxChars) {
    if (text.size() <= maxChars) return std::string(text);  // bytes never undercount characters
    std::size_t i = 0;
    // The index moves by whole characters, so the cut never lands inside one. With the 4-byte text
    // "aéb" and a limit of 2 it goes 0, 1, 3 and the result is "aé". A limit of 0 gives an empty
    // string.
    for (std::size_t count = 0; i < text.size() && count < maxChars; ++count) i += CharLen(text, i);
    return std::string(text.substr(0, i));
}

// The first match wins when items repeat, and a blank text matches a blank item because both trim
// to nothing.
int IndexOfTrimmedText(std::string_view text, std::span<const std::string> items) {
    const std::string_view t = TrimView(text);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (TrimView(items[i]) == t) return static_cast<int>(i);
    return -1;
}

int IndexOfTrimmedText(std::string_view text, std::span<const std::string_view> items) {
    const std::string_view t = TrimView(text);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (TrimView(items[i]) == t) return static_cast<int>(i);
    return -1;
}

int IndexOfTrimmedText(std::string_view text, std::initializer_list<std::string_view> items) {
    // Naming the span type selects the string_view overload instead of calling this one again. The
    // list's storage outlives the call, so the span stays valid.
    return IndexOfTrimmedText(text, std::span<const std::string_view>(items.begin(), items.size()));
}

TWhereFldListObj::TWhereFldListObj(std::string iWhereFieldName, TFieldType iWhereFieldType,
                                   std::string iWhereFieldComparator, std::string iWhereFieldValStr)
    : WhereFieldName(std::move(iWhereFieldName)),
      WhereFieldType(iWhereFieldType),
      WhereFieldComparator(std::move(iWhereFieldComparator)),
      WhereFieldValStr(std::move(iWhereFieldValStr)) {}

TBasePickListInfoType::TBasePickListInfoType(std::unique_ptr<StringList> iPickListFldNames,
                                             std::uint8_t SrcRecType, tListSourceTypes SrcType)
    : PickListFldNames(std::move(iPickListFldNames)), SourceTableType(SrcRecType), ListSource(SrcType) {}

// Defined here, where StringList.h is included: the header only declares StringList, and
// unique_ptr needs the complete type to delete it. The two derived descriptors follow the same
// rule.
TBasePickListInfoType::~TBasePickListInfoType() = default;

TGroupedPickListInfoType::TGroupedPickListInfoType(std::unique_ptr<StringList> iPickListFldNames,
                                                   std::unique_ptr<StringList> iSourceFieldNames,
                                                   std::uint8_t SrcRecType, tListSourceTypes SrcType)
    : TBasePickListInfoType(std::move(iPickListFldNames), SrcRecType, SrcType),
      SourceFieldNames(std::move(iSourceFieldNames)) {}

TGroupedPickListInfoType::~TGroupedPickListInfoType() = default;

TFilteredGrpPickListInfoType::TFilteredGrpPickListInfoType(
    std::unique_ptr<StringList> iPickListFldNames, std::unique_ptr<StringList> iSourceFieldNames,
    std::uint8_t SrcRecType, std::string iSrcFilterFldName, std::string iFilterRelationType,
    std::string iDestFilterFldName, tListSourceTypes SrcType)
    : TGroupedPickListInfoType(std::move(iPickListFldNames), std::move(iSourceFieldNames), SrcRecType, SrcType),
      SrcFilterFldName(std::move(iSrcFilterFldName)),
      FilterRelationType(std::move(iFilterRelationType)),
      DestFilterFldName(std::move(iDestFilterFldName)) {}

TFilteredGrpPickListInfoType::~TFilteredGrpPickListInfoType() = default;

TColorSchemeObj::TColorSchemeObj(std::string_view iFieldName, const Variant& iFieldValue, TColor iFieldBGColor,
                                 TFontStyles iFieldFGFontStyles, TColor iFieldFGColor) {
    // The assignment goes through Utf8Truncate, so a long name is cut between characters.
    ColorData.FieldName = iFieldName;
    ColorData.FieldValue = iFieldValue;
    ColorData.FieldBGColor = iFieldBGColor;
    ColorData.FieldFGColor = iFieldFGColor;
    ColorData.FieldFGFontStyles = iFieldFGFontStyles;
}

TRawRecList::~TRawRecList() = default;

// The returned index stays valid until Clear, because blocks are only ever appended and never
// removed singly.
int TRawRecList::Add(std::unique_ptr<std::byte[]> block) {
    items_.push_back(std::move(block));
    return Count() - 1;
}

// The list keeps ownership of the returned block. The pointer survives later calls to Add, since a
// growing vector moves the owners and not the blocks, but Clear or destruction frees it.
std::byte* TRawRecList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<std::size_t>(index)].get();
}

void TRawRecList::Clear() { items_.clear(); }

// AssignedRepStr is put in upper case only here; code that later assigns the public field must do
// so itself. GetAllSubReps is not a parameter and starts false.
TQVUserInfo::TQVUserInfo(std::string iQVUserName, std::string iPassword, std::string iLoginMachineName,
                         std::string iLoginMachineID, std::string iDBTypeName, std::uint8_t iQVUserLevel,
                         tAccountStatusType iAcctActivated, std::string_view iAssignedRepStr,
                         std::string iEMailStr, bool iRecvEmailCopy, std::string iQVUserFullName)
    : QVUserFullName(std::move(iQVUserFullName)),
      QVUserName(std::move(iQVUserName)),
      Password(std::move(iPassword)),
      LoginMachineID(std::move(iLoginMachineID)),
      LoginMachineName(std::move(iLoginMachineName)),
      AssignedRepStr(UpperCase(iAssignedRepStr)),
      EMailStr(std::move(iEMailStr)),
      DBTypeName(std::move(iDBTypeName)),
      QVUserLevel(iQVUserLevel),
      AcctActivated(iAcctActivated),
      RecvEmailCopy(iRecvEmailCopy) {}

TStdPermsObj::TStdPermsObj(std::uint8_t iFeaturePermNo, TFeatureStateValue iFeatureAvailState,
                           std::string iFeatureDescription, std::uint8_t iUserLevel, std::int32_t iFeatureSeqNo)
    : FeaturePermNo(iFeaturePermNo),
      FeatureAvailState(iFeatureAvailState),
      FeatureDescription(std::move(iFeatureDescription)),
      FeatureSeqNo(iFeatureSeqNo),
      UserLevel(iUserLevel) {}

// The -1 goes to the base class's FeatureSeqNo; the four sequence numbers of the insert, edit,
// delete and freeze features keep their default of 0.
TTableViewPermsObj::TTableViewPermsObj(std::uint8_t iFeaturePermNo, TFeatureStateValue iFeatureAvailState,
                                       TFeatureStateValue iInsertFeatureState,
                                       TFeatureStateValue iEditFeatureState,
                                       TFeatureStateValue iDeleteFeatureState,
                                       TFeatureStateValue iFreezeFeatureState, std::string iFeatureDescription,
                                       std::uint8_t iUserLevel)
    : TStdPermsObj(iFeaturePermNo, iFeatureAvailState, std::move(iFeatureDescription), iUserLevel, -1),
      InsertFeatureState(iInsertFeatureState),
      EditFeatureState(iEditFeatureState),
      DeleteFeatureState(iDeleteFeatureState),
      FreezeFeatureState(iFreezeFeatureState) {}

TAutoTaskDetailsType::TAutoTaskDetailsType(TDLPeriodType ATaskPeriod, std::uint8_t ATaskOrderNo,
                                           bool ATaskEnabled, bool ADoOnLastDayOfMonth, std::string ATaskName,
                                           std::string ATaskDesc, TTaskExecuteFuncType ATaskExecuteProcAddress)
    : TaskPeriod(ATaskPeriod),
      TaskOrderNo(ATaskOrderNo),
      TaskEnabled(ATaskEnabled),
      DoOnLastDayOfMonth(ADoOnLastDayOfMonth),
      TaskName(std::move(ATaskName)),
      TaskDesc(std::move(ATaskDesc)),
      FLastDoneDate(TheClock().Now() - 1.0),
      TaskExecuteProcAddress(std::move(ATaskExecuteProcAddress)) {
    // Runs after the members are set, because it overrides TaskOrderNo, and it reads TaskName
    // since ATaskName has been moved from. A task named "backups" gets order 4 whatever was
    // passed; an unlisted name keeps the caller's number.
    for (const KnownTask& k : kKnownTasks) {
        if (SameText(TaskName, k.name)) {
            TaskOrderNo = k.order;
            break;
        }
    }
}

// The log handle is copied as a bare pointer, so both objects write to the same file, which must
// outlive them. DetailCount is copied by value and the two counts go their own ways afterwards.
void TClbkAppLogInfoType::CloneFrom(const TClbkAppLogInfoType& ASource) {
    DetailCount = ASource.DetailCount;
    AppJobLogHandle = ASource.AppJobLogHandle;
    AIdent = ASource.AIdent;
    JobLogLevel = ASource.JobLogLevel;
}

// DetailCount is left alone so that the numbering of detail lines carries on; resetting it would
// make later lines reuse earlier identifiers.
void TClbkAppLogInfoType::ResetJobLogParams() {
    AIdent = "Line";
    JobLogLevel = 0;
}

}  // namespace qv
