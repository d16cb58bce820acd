// Table registry: record types, names, prefixes, key lists and the look-ups over the field catalogue.
#include "schema/fs_TabDefs.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace {

// A constant id list of a registry row; n == 0 means the type has none.
struct IdRow {
    std::uint8_t n = 0;
    // The longest row, the match list of type 4, uses 27 of the 32 places. The registry is
    // constexpr, so a row with more than 32 ids writes outside the array during constant
    // evaluation and fails to compile.
    std::array<std::uint8_t, 32> v{};
    constexpr IdRow(std::initializer_list<int> ids) {
        for (int id : ids) v[n++] = static_cast<std::uint8_t>(id);
    }
};

// Ties a record type to its names, its field list and its three id lists. fieldListOf may point at
// another type: 106 uses the list of 102, so both resolve the same field ids. Key and match keep
// their order when turned into lists, while unique is only read as a set. The match row is just
// the starting value, because look-ups read the writable copy in MatchLists.
struct RecTypeDef {
    int recType;
    std::string_view code;
    std::string_view name;
    std::string_view caption;
    int fieldListOf;  // record type whose field list this type uses; 0: none
    IdRow key;
    IdRow match;
    IdRow unique;
};

// One row per record type: type, code, table or set name, caption, field list, key, match, unique.
constexpr RecTypeDef kRecTypes[] = {
    {1, "CDT", "Client_Details", "Client Details", 1, {1}, {1}, {1, 4}},
    {2, "CBF", "Client_Benef", "Client Beneficiaries", 2, {1, 2}, {}, {1, 2, 3, 4}},
    {3, "ADT", "Account_Details", "Account Details", 3, {1}, {1}, {1, 2}},
    {4, "ATB", "Account_TranBlotter", "Account TranBlotter", 4, {1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 52}, {1}},
    {5, "ARC", "Account_Reconcile", "Account Reconciliations", 5, {1}, {2, 3, 4, 6, 5, 7, 30, 31}, {2, 4, 6}},
    {6, "AAL", "Account_Allocation", "Account Allocation", 6, {1}, {2, 3, 4, 5}, {2, 3, 4, 5}},
    {7, "AFR", "Account_FeeRate", "Account FeeRate", 7, {1}, {2, 3, 4, 8}, {2, 3, 4, 5, 6, 7, 8, 9}},
    {8, "ANT", "Account_Notes", "Account Notes", 8, {1}, {2, 3, 4}, {2, 3}},
    {9, "ASA", "Account_SubAccounts", "Account SubAccounts", 9, {1}, {1}, {1, 2}},
    {10, "AIR", "Account_InterestRates", "Account InterestRates", 10, {1}, {3, 4, 2}, {2}},
    {11, "ATX", "Account_TaxRates", "Account TaxRates", 11, {1}, {2, 3, 4, 5}, {2, 3, 4}},
    {12, "PTR", "Portfolio_Transactions", "Portfolio Transactions", 12, {1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 27, 50}, {2, 3, 8}},
    {13, "PVL", "Portfolio_Valuations", "Portfolio Valuations", 13, {1}, {2, 3}, {2, 3}},
    {14, "PPO", "Portfolio_Positions", "Portfolio Positions", 14, {1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 3, 4, 8, 9}},
    {15, "PLS", "Portfolio_LocalSecurityList", "Portfolio Local Security List", 15, {1}, {2, 3, 4}, {2, 3}},
    {16, "PFA", "Portfolio_FundAccounts", "Portfolio FundAccounts", 16, {4}, {2, 4}, {2, 3, 4}},
    {17, "PFT", "Portfolio_FundAccountingTransactions", "Portfolio FundAccounting Trans.", 17, {1}, {2, 3, 4, 15, 5, 6, 7, 8, 9, 10, 11, 16, 22}, {2, 3, 4, 6}},
    {18, "PFC", "Portfolio_FundClasses", "Portfolio FundClasses", 18, {1}, {2, 3, 4}, {2, 3, 4}},
    {19, "SLF", "SecList_FixedData", "Security List", 19, {1}, {1}, {1}},
    {20, "SLC", "SecList_ComputedData", "Security List Computed Data", 20, {1}, {1}, {1}},
    {21, "SLT", "SecList_Types", "Security Types", 21, {1}, {2, 3}, {2, 3}},
    {22, "SNH", "SecList_NotesHistory", "Security Notes History", 22, {1}, {1, 2, 3}, {2, 3}},
    {23, "SPH", "SecList_PriceHistory", "Security Price History", 23, {1}, {2, 3}, {2, 3}},
    {24, "SDH", "SecList_DividendHistory", "Security Dividend History", 24, {1}, {2, 3, 4, 6, 7}, {2, 3, 4}},
    {25, "SFH", "SecList_FinancialsHistory", "Security Financials History", 25, {1}, {2, 3, 4}, {2, 3}},
    {26, "SMF", "SecList_MutualFunds", "Security Mutual Funds", 26, {1}, {1}, {1}},
    {27, "CRG", "Custodian_RealizedGains", "Custodian Realized Gains", 27, {1}, {2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15}, {2, 3, 4, 5, 6, 7}},
    {28, "COL", "Custodian_OpenLots", "Custodian OpenLots", 28, {1}, {2, 3, 4, 5, 6, 7, 8, 11, 13, 15}, {2, 3, 4, 5, 6, 7}},
    {29, "PFL", "Portfolio_FundAcctgLedger", "Portf. FundAcctg Ledger", 29, {1}, {2, 3, 4, 5}, {2, 3, 4, 5}},
    {30, "PFS", "Portfolio_FundAcctgShares", "Portf. FundAcctg Shares", 30, {1}, {2, 3, 4}, {2, 3, 4}},
    {50, "CUC", "General_UserInfo", "User Id", 0, {1}, {1}, {1, 2, 3, 4, 5, 6}},
    {51, "CUA", "General_UserAuthInfo", "Authorization Level", 0, {1}, {1}, {1, 2, 3}},
    {52, "CUP", "General_UserPrefs", "User Preferences", 0, {1}, {1}, {1, 2, 3}},
    {53, "RSR", "General_ReportScheduling", "Scheduled Reports", 53, {1}, {2}, {2}},
    {54, "SRA", "General_SchedReportAccts", "Scheduled Report Accounts", 0, {1}, {1}, {1, 2, 3}},
    {100, "PTL", "TaxLots", "Tax Lots", 100, {1}, {2, 3, 4}, {}},
    {101, "ABV", "BatchValuations", "Batch Valuations", 101, {1}, {1}, {}},
    {102, "ABP", "BatchPositions", "Batch Positions", 102, {1}, {2, 4, 7}, {}},
    {103, "ATD", "TradesGeneration", "Trades Generation", 103, {1}, {2, 6, 8}, {}},
    {104, "POL", "OpenLotGeneration", "Open Lot Generation", 0, {}, {}, {}},
    {105, "MFE", "ManagementFees", "Management Fees", 105, {1}, {2, 4, 8}, {}},
    {106, "ABP", "WhereHeldSec", "Where Held Securities", 102, {1}, {2, 4, 7}, {}},

};

// Scans the rows and returns the first hit, or nullptr for numbers without a row, such as 31. It
// is constexpr so that the index and the constant name tables below can be filled at compile time.
constexpr const RecTypeDef* FindDef(int recType) {
    for (const auto& d : kRecTypes)
        if (d.recType == recType) return &d;
    return nullptr;
}

// Direct index by record type 0..106 so every look-up is one array read.
struct DefIndex {
    std::array<const RecTypeDef*, kFieldNameListCount> defs{};
    constexpr DefIndex() {
        for (int rt = 0; rt < kFieldNameListCount; ++rt) defs[static_cast<std::size_t>(rt)] = FindDef(rt);
    }
};
// Being constexpr, the index exists before any dynamic initialization, so Def can be called from
// other static initializers.
constexpr DefIndex kIndex;

// Null has two causes: a number outside 0..106, or an unused number inside it, such as 40, whose
// slot is empty. Callers must test the result for both.
const RecTypeDef* Def(int recType) {
    if (recType < 0 || recType >= kFieldNameListCount) return nullptr;
    return kIndex.defs[static_cast<std::size_t>(recType)];
}

ByteSet SetOf(const IdRow& row) {
    ByteSet s;
    for (int i = 0; i < row.n; ++i) s.Include(row.v[static_cast<std::size_t>(i)]);
    return s;
}

TFieldIdList ListOf(const IdRow& row) {
    TFieldIdList l;
    for (int i = 0; i < row.n; ++i) l.Append(row.v[static_cast<std::size_t>(i)]);
    return l;
}

// The writable match-key lists, built on first use from the constant rows.
class MatchLists {
public:
    // Copies the constant rows into slots that start as zero, so the slot after the last copied id
    // already ends the list.
    MatchLists() {
        for (const auto& d : kRecTypes)
            for (int i = 0; i < d.match.n; ++i)
                ids_[static_cast<std::size_t>(d.recType)][static_cast<std::size_t>(i)].store(
                    d.match.v[static_cast<std::size_t>(i)], std::memory_order_relaxed);
    }
    // Takes a snapshot by copying ids up to the first zero. The record type is not checked here;
    // MatchKeyFieldList checks it through Def before calling.
    TFieldIdList Get(int recType) const {
        TFieldIdList l;
        const auto& row = ids_[static_cast<std::size_t>(recType)];
        for (int i = 0; i < TFieldIdList::kCapacity; ++i) {
            const std::uint8_t id = row[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
            if (id == 0) break;
            l.Append(id);
        }
        return l;
    }
    // Does no range check of its own. SetMatchKeyFieldListEntry must have limited the type to a
    // registered one and the index to 0..126.
    void Set(int recType, int index, std::uint8_t id) {
        ids_[static_cast<std::size_t>(recType)][static_cast<std::size_t>(index)].store(id, std::memory_order_relaxed);
    }

private:
    // Each row has 128 slots but the last index written is 126, so slot 127 stays zero and a
    // completely filled list still has its end mark.
    std::array<std::array<std::atomic<std::uint8_t>, TFieldIdList::kCapacity + 1>, kFieldNameListCount> ids_{};
};

MatchLists& TheMatchLists() {
    static MatchLists lists;
    return lists;
}

// The longest prefix of text with at most maxChars UTF-8 characters.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the bit pattern 10xxxxxx, so the test is true only for a
        // byte that starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Returning at the start of the first character too many keeps the cut off the middle
            // of a sequence. With a limit of 2, "aéb" takes bytes 0 to 2 for "aé" and returns 3,
            // the offset of "b".
            if (chars == maxChars) return i;
            ++chars;
        }
    }
    return text.size();
}

using NameLists = std::array<std::unique_ptr<TFldNameList>, kFieldNameListCount>;

// Builds the lists of all types together on the first call. If one constructor throws, the static
// stays unbuilt, the exception reaches the caller and the next call tries again.
const NameLists& TheNameLists() {
    static const NameLists lists = [] {
        NameLists l;
        // Types without fields keep a null pointer, which is how FieldNameList reports them.
        for (int rt = 0; rt < kFieldNameListCount; ++rt)
            if (!FieldDefTableForRecType(rt).empty()) l[static_cast<std::size_t>(rt)] = std::make_unique<TFldNameList>(rt);
        return l;
    }();
    return lists;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Constant lists

constinit const std::array<std::string_view, 31> TableNames = [] {
    std::array<std::string_view, 31> a{};
    // FindDef is dereferenced unchecked because constinit forces this to run at compile time: if a
    // row for 1..30 were missing, the build would fail. WorkTypeNames relies on the same for
    // 100..106.
    for (int rt = 1; rt <= 30; ++rt) a[static_cast<std::size_t>(rt)] = FindDef(rt)->name;
    return a;
}();

constinit const std::array<std::string_view, 31> TableCaptions = [] {
    std::array<std::string_view, 31> a{};
    for (int rt = 1; rt <= 30; ++rt) a[static_cast<std::size_t>(rt)] = FindDef(rt)->caption;
    return a;
}();

// The position is the record type, so this order must follow the registry rows: place 12 is "PTR_"
// for type 12.
constinit const std::array<std::string_view, 31> TableFieldPrefixes = {
    "",     "CDT_", "CBF_", "ADT_", "ATB_", "ARC_", "AAL_", "AFR_", "ANT_", "ASA_", "AIR_",
    "ATX_", "PTR_", "PVL_", "PPO_", "PLS_", "PFA_", "PFT_", "PFC_", "SLF_", "SLC_",
    "SLT_", "SNH_", "SPH_", "SDH_", "SFH_", "SMF_", "CRG_", "COL_", "PFL_", "PFS_"};

constinit const std::array<TServerTableInfo, 5> ServerTableInfo = {{
    {"General_UserInfo", "CUC_LoginName", "User Id"},
    {"General_UserAuthInfo", "", "Authorization Level"},
    {"General_UserPrefs", "CUP_LoginName", "User Preferences"},
    {"General_ReportScheduling", "RSR_AddedRepID", "Scheduled Reports"},
    {"General_SchedReportAccts", "", "Scheduled Report Accounts"},
}};

constinit const std::array<std::string_view, 7> WorkTypeNames = [] {
    std::array<std::string_view, 7> a{};
    for (int rt = 100; rt <= 106; ++rt) a[static_cast<std::size_t>(rt - 100)] = FindDef(rt)->name;
    return a;
}();

constinit const std::array<std::string_view, 7> WorkTypeCaptions = [] {
    std::array<std::string_view, 7> a{};
    for (int rt = 100; rt <= 106; ++rt) a[static_cast<std::size_t>(rt - 100)] = FindDef(rt)->caption;
    return a;
}();

constinit const std::array<std::uint8_t, 30> DatabaseRecTypes = [] {
    std::array<std::uint8_t, 30> a{};
    for (int i = 0; i < 30; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    return a;
}();

constinit const std::array<std::uint8_t, 7> WorkRecTypes = {100, 101, 102, 103, 104, 105, 106};

constinit const std::array<std::string_view, 11> SqlOperatorTexts = {
    "", " AND ", " OR ", " = ", " < ", " > ", " <= ", " >= ", " <> ", "'", " IN "};

// Holds the same three pairs as kAliases in RSRColumnForAlias. The two are written out separately,
// so a change to one must be made in the other.
constinit const std::string_view RSRColumnAliasesText =
    "RSR_AddlToEmailAddrs=RSR_AdditionalEMailIDFaxNo1,RSR_CCEmailAddr=RSR_AdditionalEMailIDFaxNo2,"
    "RSR_RptDescriptor=RSR_AdditionalEMailIDFaxNo3";

std::string_view RSRColumnForAlias(std::string_view alias) {
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"RSR_AddlToEmailAddrs", "RSR_AdditionalEMailIDFaxNo1"},
        {"RSR_CCEmailAddr", "RSR_AdditionalEMailIDFaxNo2"},
        {"RSR_RptDescriptor", "RSR_AdditionalEMailIDFaxNo3"},
    };
    for (const auto& [name, column] : kAliases)
        if (SameText(name, alias)) return column;
    return {};
}

// ----------------------------------------------------------------------------------------------
// TFieldIdList

TFieldIdList::TFieldIdList(std::initializer_list<std::uint8_t> ids) {
    for (auto id : ids) Append(id);
}

void TFieldIdList::Append(std::uint8_t id) {
    // Zero marks the end of a list, so it is never stored as an id. Ids beyond 127 are dropped
    // without an error, which leaves the extra array slot as the terminating zero.
    if (id == 0 || count_ >= kCapacity) return;
    ids_[static_cast<std::size_t>(count_++)] = id;
}

// ----------------------------------------------------------------------------------------------
// Look-ups

std::span<const TFieldRec> FieldDefTableForRecType(int recType) {
    const RecTypeDef* d = Def(recType);
    if (d == nullptr || d->fieldListOf == 0) return {};
    return CatalogueFields(static_cast<std::uint8_t>(d->fieldListOf));
}

// The work sets 100..106 have names in the registry but yield an empty name here.
std::string_view RecTypeTableName(int recType) {
    if (recType >= 1 && recType <= 30) return TableNames[static_cast<std::size_t>(recType)];
    if (recType >= 50 && recType <= 54) return ServerTableInfo[static_cast<std::size_t>(recType - 50)].TableName;
    return {};
}

std::string_view RecTypeFieldPrefix(int recType) {
    if (recType >= 1 && recType <= 30) return TableFieldPrefixes[static_cast<std::size_t>(recType)];
    switch (recType) {
        case 50: return "CUC_";
        case 51: return "CUA_";
        case 52: return "CUP_";
        case 53: return "RSR_";
        case 54: return "SRA_";
        case 100: return "PTL_";
        case 101: return "ABV_";
        case 102:
        case 106: return "ABP_";
        case 103: return "ATD_";
        case 104: return "POL_";
        case 105: return "MFE_";
        default: return {};
    }
}

// Ids count from 1, so id 1 reads element 0 and the last valid id equals the list's size. The test
// for zero or less comes before the cast, since a negative id would turn into a huge unsigned
// number.
std::string_view FieldNameById(int recType, int fieldId) {
    const auto fields = FieldDefTableForRecType(recType);
    if (fieldId <= 0 || static_cast<std::size_t>(fieldId) > fields.size()) return {};
    return fields[static_cast<std::size_t>(fieldId - 1)].FieldIdStr;
}

TFieldType FieldTypeById(int recType, int fieldId) {
    const auto fields = FieldDefTableForRecType(recType);
    if (fieldId <= 0 || static_cast<std::size_t>(fieldId) > fields.size()) return TFieldType::ftUnknown;
    return fields[static_cast<std::size_t>(fieldId - 1)].FieldType;
}

// Two limits apply: ids outside 1..126 raise, as does a type without fields, while an id inside
// 1..126 but past a shorter list gives a blank record.
TFieldRec GetFieldDefRecord(int recType, int fieldId) {
    const auto fields = FieldDefTableForRecType(recType);
    if (fields.empty() || fieldId < 1 || fieldId > kMaxFieldId)
        throw Exception("Invalid FieldId!!, Rectype=" + std::to_string(recType) + " FieldId=" + std::to_string(fieldId));
    // Past the end of a shorter list the entry is the list's blank terminator.
    if (static_cast<std::size_t>(fieldId) > fields.size()) return TFieldRec{};
    return fields[static_cast<std::size_t>(fieldId - 1)];
}

ByteSet FieldIdsOfType(int recType, TFieldType fieldType) {
    ByteSet s;
    const auto fields = FieldDefTableForRecType(recType);
    // The index is raised by one when stored because the set holds field ids, not array positions.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].FieldType == fieldType) s.Include(static_cast<int>(i + 1));
    return s;
}

// Joins column name, operator and quoted value, then limits the whole to 255 characters, not
// bytes. An unknown field adds an empty name and an operator outside 1..10 adds no text, so
// callers must pass valid ones to get a usable condition.
std::string BuildFieldCondition(int recType, int fieldId, int sqlOperator, std::string_view value) {
    constexpr std::size_t kMaxChars = 255;
    std::string text(FieldNameById(recType, fieldId));
    if (sqlOperator >= 1 && sqlOperator <= 10) text += SqlOperatorTexts[static_cast<std::size_t>(sqlOperator)];
    // Marks where the opening quote stands, so that the trimming below never counts or removes it.
    const std::size_t literalStart = text.size();
    text += QuotedStr(value, '\'');
    const std::size_t cut = Utf8PrefixBytes(text, kMaxChars);
    if (cut < text.size()) {
        text.resize(cut);
        // A cut between the two quotes of a doubled pair would close the literal early and leave a
        // condition on a shorter value; drop the lone quote so the literal stays visibly unterminated.
        std::size_t quotes = 0;
        // Counts the run of quotes at the end of the cut text. QuotedStr doubles each quote inside
        // the value, so an even run consists of whole pairs and stays, while an odd run has lost
        // half of its last pair: ab''' is cut back to ab''.
        for (std::size_t i = text.size(); i > literalStart + 1 && text[i - 1] == '\''; --i) ++quotes;
        if (text.size() > literalStart + 1 && quotes % 2 == 1) text.pop_back();
    }
    return text;
}

// Tries the full name first, then the part from the type's own prefix, and last the name without
// "LkpDesc_". Type 0 and names that are empty or made only of blanks and control characters give 0
// at once.
int FieldIdByName(int recType, std::string_view name) {
    if (recType == 0 || std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return 0;
    const TFldNameList* list = FieldNameList(recType);
    if (list == nullptr) return 0;
    int id = list->GetFldId(name);
    // Both an unknown name and the entry "None" come back as 0, so only a positive id ends the
    // search here.
    if (id > 0) return id;
    // A joined or look-up column ("PFA_CDT_Citizenship", "LkpDesc_PTR_Symbol"): the part from the
    // type's own prefix on names the column.
    std::string_view rest = name;
    const std::string_view prefix = RecTypeFieldPrefix(recType);
    // Pos counts from 1 and gives 0 when nothing is found; raising both texts to upper case makes
    // the search ignore case.
    const int at = prefix.empty() ? 0 : Pos(UpperCase(prefix), UpperCase(name));
    // A prefix at position 1 means the whole name was already tried. For "LkpDesc_PTR_Symbol" and
    // type 12 the prefix is at 9, so substr(8) leaves "PTR_Symbol".
    if (at > 1) {
        rest = name.substr(static_cast<std::size_t>(at - 1));
        id = list->GetFldId(rest);
    }
    constexpr std::string_view kLkpDesc = "LkpDesc_";
    // Each round removes eight characters, so the recursion ends; a bare "LkpDesc_" ends as an
    // empty name and gives 0.
    if (rest.size() >= kLkpDesc.size() && SameText(rest.substr(0, kLkpDesc.size()), kLkpDesc))
        return FieldIdByName(recType, rest.substr(kLkpDesc.size()));
    return id;
}

TFieldIdList PrimaryKeyFieldList(int recType) {
    const RecTypeDef* d = Def(recType);
    return d == nullptr ? TFieldIdList{} : ListOf(d->key);
}

// The ranges are written out here and not derived from the registry rows, so a new record type
// must be added by hand if it is numbered.
bool IsSequenceNumberedRecType(int recType) {
    static constexpr ByteSet kNumbered = ByteSet::Range(4, 8) | ByteSet::Range(10, 18) | ByteSet::Range(21, 25) |
                                         ByteSet::Range(27, 30) | ByteSet::Range(100, 106);
    return kNumbered.Has(recType);
}

// Reads the writable list, not the registry row, so entries changed by SetMatchKeyFieldListEntry
// show up in later calls. The Def test also protects Get, which indexes without a check.
TFieldIdList MatchKeyFieldList(int recType) {
    if (Def(recType) == nullptr) return {};
    return TheMatchLists().Get(recType);
}

ByteSet PrimaryKeyFieldSet(int recType) {
    ByteSet s;
    for (auto id : PrimaryKeyFieldList(recType)) s.Include(id);
    return s;
}

ByteSet MatchKeyFieldSet(int recType) {
    ByteSet s;
    for (auto id : MatchKeyFieldList(recType)) s.Include(id);
    return s;
}

ByteSet UniqueFieldSet(int recType) {
    const RecTypeDef* d = Def(recType);
    return d == nullptr ? ByteSet{} : SetOf(d->unique);
}

// For a key of several fields the last one counts: type 2 has the key 1, 2 and gives the name of
// field 2. Type 50 has a key but no field list, so its name is empty.
std::string_view PrimaryKeyFieldName(int recType) {
    const TFieldIdList keys = PrimaryKeyFieldList(recType);
    if (keys.IsEmpty()) return {};
    return FieldNameById(recType, keys[keys.Count() - 1]);
}

// For type 5 the match list 2, 3, 4, 6, 5, 7, 30, 31 loses the unique fields 2, 4 and 6. The
// buffer then starts 3, 5, 7, 30, 31 and is zero from there on.
void FilteredMatchKeyList(int recType, std::array<std::uint8_t, 255>& buffer) {
    buffer.fill(0);
    const TFieldIdList match = MatchKeyFieldList(recType);
    const ByteSet unique = UniqueFieldSet(recType);
    // The unique fields identify the row and are never completed from another version, so they
    // leave the list; the rest stay packed because readers stop at the first zero.
    std::size_t n = 0;
    for (auto id : match)
        if (!unique.Has(id) && n < buffer.size()) buffer[n++] = id;
}

void SetMatchKeyFieldListEntry(int recType, int index, std::uint8_t fieldId) {
    // Bad types and indexes are ignored silently. An index past the end is accepted but stays
    // unseen while a zero lies before it: type 23 starts as 2, 3, so a new id belongs at index 2,
    // and at index 3 it would not be read.
    if (Def(recType) == nullptr || index < 0 || index >= TFieldIdList::kCapacity) return;
    TheMatchLists().Set(recType, index, fieldId);
}

// ----------------------------------------------------------------------------------------------
// Field-name lists

TFldNameList::TFldNameList(int recType) : rectype_(recType) {
    // This extra entry makes Count one higher than the number of fields and takes part in the
    // sort, so it need not stay first.
    items_.emplace_back("None", 0);
    const auto fields = FieldDefTableForRecType(recType);
    for (std::size_t i = 0; i < fields.size() && i < 127; ++i) {
        const std::string_view name = fields[i].FieldIdStr;
        // A blank name ends the list, so fields after it get no entry. A name holding a single
        // zero character counts as blank too.
        if (name.empty() || name == std::string_view("\0", 1)) break;
        items_.emplace_back(std::string(name), static_cast<int>(i + 1));
    }
    // GetFldId searches by halving, so this order must use the same CompareText as the search.
    std::sort(items_.begin(), items_.end(),
              [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });
    // Sorting has put equal names side by side, so comparing neighbours finds every duplicate.
    // They are refused because a look-up by name could return only one of the ids.
    for (std::size_t i = 1; i < items_.size(); ++i)
        if (SameText(items_[i - 1].first, items_[i].first))
            throw Exception("Duplicate field name " + items_[i].first + " in record type " + std::to_string(recType));
}

int TFldNameList::GetFldId(std::string_view name) const {
    // lower_bound gives the first entry not less than the name, which may be a different name or
    // the end, so both are ruled out before its id is used.
    const auto it = std::lower_bound(items_.begin(), items_.end(), name,
                                     [](const auto& item, std::string_view n) { return CompareText(item.first, n) < 0; });
    return it != items_.end() && SameText(it->first, name) ? it->second : 0;
}

// Gives nullptr both for a number out of range and for a type without fields. The list belongs to
// the shared static table, so callers must not delete it.
const TFldNameList* FieldNameList(int recType) {
    if (recType < 0 || recType >= kFieldNameListCount) return nullptr;
    return TheNameLists()[static_cast<std::size_t>(recType)].get();
}

// Touching both statics builds them now, so a duplicate field name raises its exception here
// instead of at some later look-up.
void InitTabDefs() {
    (void)TheNameLists();
    (void)TheMatchLists();
}

}  // namespace qv
