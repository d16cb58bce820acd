// The classless field-set functions of the view base: select lists, the key-like field of each record
// type, field categories and the control-bit helpers.
#include <array>
#include <initializer_list>

#include "platform/db/Field.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace {

// Covers types 0 to 255. RecTypeFromFieldName returns a number in that range, so a resolved type
// can index the tables below without a further check.
constexpr int kRecTypeCount = 256;

// Resolve fills both members or neither, so callers can test id alone to learn whether a name was
// found.
struct NamedField {
    int rt = 0;
    int id = 0;
};

// The record type by its prefix and the id of a full column name; both 0 when the name is unknown.
NamedField Resolve(std::string_view name) {
    const int rt = RecTypeFromFieldName(name);
    const int id = rt == 0 ? 0 : FieldIdByName(rt, name);
    // An id of zero or less drops the record type too. A known prefix with an unknown column, such
    // as PTR_NoSuchField, therefore comes out as 0 and 0, not as 12 and 0.
    return id > 0 ? NamedField{rt, id} : NamedField{};
}

// One field id per record type, built from full column names. Record type 106 shares the field table
// of 102, so a name of 102 also serves 106 where the caller asks for it.
using IdByType = std::array<std::int16_t, kRecTypeCount>;
// Each type has one slot, so a later name of the same type replaces an earlier one. Unknown names
// are skipped and leave 0, which the callers read as "no such field".
IdByType IdsByType(std::initializer_list<std::string_view> names, bool alsoFor106 = false) {
    IdByType ids{};
    for (std::string_view name : names) {
        const NamedField f = Resolve(name);
        if (f.id == 0) continue;
        ids[static_cast<std::size_t>(f.rt)] = static_cast<std::int16_t>(f.id);
        // The prefix search returns the lowest matching type, so an ABP_ name resolves to 102.
        // Without this copy the slot of 106 would stay 0.
        if (alsoFor106 && f.rt == 102) ids[106] = static_cast<std::int16_t>(f.id);
    }
    return ids;
}

using SetByType = std::array<ByteSet, kRecTypeCount>;
// Works like IdsByType but gathers: several names of one type join the same set instead of
// replacing each other.
SetByType SetsByType(std::initializer_list<std::string_view> names, bool alsoFor106 = false) {
    SetByType sets{};
    for (std::string_view name : names) {
        const NamedField f = Resolve(name);
        if (f.id == 0) continue;
        sets[static_cast<std::size_t>(f.rt)].Include(f.id);
        if (alsoFor106 && f.rt == 102) sets[106].Include(f.id);
    }
    return sets;
}

// The range check lets the public functions take any int. Types such as -1 or 300 give 0 instead
// of reading outside the array.
int IdOf(const IdByType& ids, int rt) { return rt >= 0 && rt < kRecTypeCount ? ids[static_cast<std::size_t>(rt)] : 0; }
ByteSet SetOf(const SetByType& sets, int rt) {
    return rt >= 0 && rt < kRecTypeCount ? sets[static_cast<std::size_t>(rt)] : ByteSet{};
}

// The table is built on the first call and then kept. Full names are listed because the column
// name isn't uniform: type 3 has ADT_ProgCtrlFlags where the others have ProgCtrlBits.
const IdByType& ProgCtrlBitsIds() {
    static const IdByType ids = IdsByType(
        {"CDT_ProgCtrlBits", "ADT_ProgCtrlFlags", "ATB_ProgCtrlBits", "ARC_ProgCtrlBits", "PTR_ProgCtrlBits",
         "PVL_ProgCtrlBits", "PPO_ProgCtrlBits", "PFA_ProgCtrlBits", "PFT_ProgCtrlBits", "SLF_ProgCtrlBits",
         "SLC_ProgCtrlBits", "CRG_ProgCtrlBits", "COL_ProgCtrlBits", "PFL_ProgCtrlBits", "PFS_ProgCtrlBits",
         "ABP_ProgCtrlBits"},
        true);
    return ids;
}

// The account column changes its name with the type: PortfolioId in the PFA to PFS tables,
// CustodAcctNum in CRG and COL, ClientAccountNumber elsewhere. A type left out here, such as 1,
// gives 0.
const IdByType& AccountIds() {
    static const IdByType ids = IdsByType(
        {"ADT_ClientAccountNumber", "ATB_ClientAccountNumber", "ARC_ClientAccountNumber", "ANT_ClientAccountNumber",
         "ASA_ClientAccountNumber", "PTR_ClientAccountNumber", "PVL_ClientAccountNumber", "PPO_ClientAccountNumber",
         "PLS_ClientAccountNumber", "PFA_PortfolioId", "PFT_PortfolioId", "PFC_PortfolioId", "PFL_PortfolioId",
         "PFS_PortfolioId", "CRG_CustodAcctNum", "COL_CustodAcctNum", "ATD_ClientAccountNumber"});
    return ids;
}

const IdByType& SymbolIds() {
    static const IdByType ids =
        IdsByType({"ATB_Symbol", "ARC_Symbol", "PTR_Symbol", "PPO_Symbol", "PLS_Symbol", "SLF_Symbol", "SLC_Symbol",
                   "SMF_Symbol", "SNH_Symbol", "SPH_Symbol", "SDH_Symbol", "SFH_Symbol", "CRG_Symbol", "COL_Symbol"});
    return ids;
}

// Built without the 106 flag, so ABP_Date serves type 102 alone and type 106 gives 0.
const IdByType& DateIds() {
    static const IdByType ids = IdsByType(
        {"ATB_ExecDate", "ARC_ReconDate", "AAL_AllocationDate", "ANT_CreateDate", "AIR_Date", "PTR_Date", "PVL_Date",
         "PPO_Date", "PFT_Date", "CRG_AsOfDate", "COL_AsOfDate", "PFS_Date", "ATD_Date", "AFR_EffectiveDate",
         "ATX_Date", "ABP_Date", "ABV_Date"});
    return ids;
}

const IdByType& RepIdIds() {
    static const IdByType ids = IdsByType({"CDT_RepId", "ATB_RepID", "ARC_RepId", "AAL_RepId", "AFR_RepId",
                                           "AIR_RepID", "ATX_RepId", "CRG_RepId", "COL_RepId"});
    return ids;
}

const SetByType& AccountIdFields() {
    static const SetByType sets = [] {
        SetByType s = SetsByType({"CDT_TaxIdentifier", "CBF_TaxIdentifier", "CBF_BenefTaxID", "ASA_CustodianAcctNum",
                                  "ASA_ClientAccountNumber", "ADT_ClientAccountNumber", "ADT_TaxIdentifier",
                                  "ADT_BillingAcctNum", "PFA_FAccountNum", "PFA_LinkedAccount", "PFA_AcctTaxId",
                                  "PFT_FAccountNum", "CRG_CustodAcctNum", "CRG_PfAcctNumber", "COL_CustodAcctNum",
                                  "COL_PfAcctNumber", "PFS_PortfolioId", "ATD_ClientAccountNumber"});
        // These ids are set by number, not by name, so the entry holds only while the account
        // number stays the second column of the five tables.
        for (int rt : {8, 12, 13, 14, 15}) s[static_cast<std::size_t>(rt)].Include(2);  // their account number
        return s;
    }();
    return sets;
}

const SetByType& DescriptiveTextFields() {
    static const SetByType sets = SetsByType(
        {"CDT_LastName", "CDT_FirstNameMI", "CDT_Salutation", "CDT_PrimaryAddress", "CDT_PrimaryCity",
         "CDT_WorkAddress", "CDT_WorkCity", "CDT_Otheraddress", "CDT_OtherCity", "CDT_ShortClientNotes",
         "CBF_BenefLastName", "CBF_BenefFirstMid", "CBF_BenefNote", "ADT_ShortAccountName", "ADT_AccountTitle",
         "ADT_ShortAccountNotes", "ADT_MiscUserFields1", "ADT_MiscUserFields2", "ATB_Description",
         "ATB_ExtendedDescription", "ANT_Subject", "ANT_Note", "ASA_Description", "PTR_Description",
         "PLS_Description", "PFT_Description", "SLF_Description", "SLT_Description", "SMF_Description", "SNH_Note"});
    return sets;
}

// The flag passes the two ABP_ names on to type 106, which therefore gets the same set as 102.
const SetByType& DefaultOneFields() {
    static const SetByType sets = SetsByType(
        {"ATB_XRate", "AAL_AllocationXrate", "PTR_PriceFactor", "PTR_XRate", "PTR_AuxXRate", "PPO_PriceFactor",
         "PPO_XRate", "PPO_Poolfactor", "PLS_FeeExclusionFactor", "SLF_MarginFactor", "SLF_MgmtFeeFactor",
         "SLF_PriceFactor", "SLF_VolumeDivisor", "SLF_FedTaxFactor", "SLF_LocalTaxFactor", "SLT_PriceFactor",
         "SLT_VolumeDivisor", "SLT_FeeFactor", "ABV_XRate", "ABP_PriceFactor", "ABP_XRate", "ATD_PriceFactor"},
        true);
    return sets;
}

// Letter by record type (4, 12, 17 only) and field id.
using CategoryByField = std::array<char, 256>;
// The rows start zeroed. A NUL letter means that no category was assigned, and
// TransactionFieldCategory turns it into a blank.
struct TransactionCategories {
    CategoryByField blotter{}, transactions{}, fundTransactions{};
};
const TransactionCategories& TransactionCategoryTable() {
    static const TransactionCategories table = [] {
        TransactionCategories t;
        // Picks the row by the resolved type. An unknown name resolves to type 0 and finds no row,
        // so it is passed over. If a field were listed under two letters, the later call would
        // win.
        const auto put = [&t](char letter, std::initializer_list<std::string_view> names) {
            for (std::string_view name : names) {
                const NamedField f = Resolve(name);
                CategoryByField* row = f.rt == 4 ? &t.blotter : f.rt == 12 ? &t.transactions
                                                             : f.rt == 17 ? &t.fundTransactions
                                                                          : nullptr;
                if (row != nullptr) (*row)[static_cast<std::size_t>(f.id)] = letter;
            }
        };
        put('D', {"PTR_Date", "PFT_Date"});
        put('S', {"ATB_Symbol", "PTR_Symbol", "PTR_AcctID", "PTR_CashMargin", "PTR_Strategy", "PTR_IsShort"});
        put('T', {"ATB_TAC", "PTR_TAC", "PFT_TAC"});
        put('Q', {"ATB_Lot", "ATB_Quantity", "PTR_Lot", "PTR_Quantity", "PFT_Quantity"});
        put('P', {"ATB_Price", "PTR_TradePrc", "PFT_NAVprice"});
        put('R', {"PTR_PriceFactor"});
        put('C', {"ATB_Commis", "ATB_CommisLocal", "PTR_Commission", "PTR_CommissionLocal", "PFT_Commission"});
        put('F', {"ATB_TradeFees", "ATB_OtherFeesLocal", "PTR_TradeFees", "PTR_TradeFeesLocal", "PFT_Fee"});
        put('I', {"ATB_AccruedInt", "ATB_AccruedIntLocal", "PTR_AccruedInt", "PTR_AccruedIntLocal"});
        put('L', {"ATB_LocalAmt", "PTR_LocalAmt"});
        put('W', {"ATB_TaxWithheld", "ATB_TaxWithheldLocal", "PTR_TaxWithheld", "PTR_TaxWithheldLocal",
                  "PFT_TaxWithHeld"});
        put('X', {"ATB_XRate", "PTR_XRate"});
        put('A', {"ATB_Amount", "PTR_Amount", "PTR_AuxBase", "PTR_AuxAmountLocal", "PFT_Amount"});
        return t;
    }();
    return table;
}

// The extra fields drawn frozen beside the frozen flag and the keys.
const SetByType& FrozenColorExtras() {
    static const SetByType sets = [] {
        SetByType s = SetsByType({"PVL_Value", "SLC_Symbol", "SLC_LatestPriceDate", "PFT_PortfolioId", "PFT_Date",
                                  "PFT_FAccountNum"});
        // These ranges are column numbers, so inserting a column into one of the four tables
        // shifts what they cover. They are or-ed in, which keeps fields already added by name.
        s[1] |= ByteSet::Range(2, 13);
        s[3] |= ByteSet::Range(2, 9);
        s[19] |= ByteSet::Range(1, 8);
        s[16] |= ByteSet::Range(2, 9);
        return s;
    }();
    return sets;
}

// Builds the set of a type from four sources: its IsFrozen flag, its primary keys, columns 2 and 3
// if it has a sequence field, and the extras. Type 12 gets its flag plus 1, 2 and 3.
const SetByType& FrozenColorSets() {
    static const SetByType sets = [] {
        SetByType s{};
        for (int rt = 0; rt < kRecTypeCount; ++rt) {
            const std::string_view prefix = RecTypeFieldPrefix(rt);
            if (prefix.empty()) continue;
            const int frozen = FieldIdByName(rt, std::string(prefix) + "IsFrozen");
            // A type without the flag keeps an empty set, and its extras are not applied either.
            if (frozen <= 0) continue;
            ByteSet set{frozen};
            set |= PrimaryKeyFieldSet(rt);
            if (SequenceFieldId(rt) > 0) set |= ByteSet{2, 3};
            set |= FrozenColorExtras()[static_cast<std::size_t>(rt)];
            s[static_cast<std::size_t>(rt)] = set;
        }
        return s;
    }();
    return sets;
}

// A column that is read only together with another: accrued interest needs its control bits, and
// a closing price its eight-place form.
struct BroughtAlong {
    NamedField with;
    int also = 0;
};
const std::array<BroughtAlong, 2>& BroughtAlongFields() {
    static const std::array<BroughtAlong, 2> pairs = [] {
        const auto pair = [](std::string_view with, std::string_view also) {
            const NamedField w = Resolve(with);
            // The companion is looked up in the record type of the first column, so both ids of a
            // pair belong to the same table.
            return BroughtAlong{w, FieldIdByName(w.rt, also)};
        };
        return std::array{pair("PTR_AccruedInt", "PTR_ProgCtrlBits"), pair("SPH_Close", "SPH_Close8")};
    }();
    return pairs;
}

// Types whose column 1 is a sequence number. Among the gaps are 1 to 3, 9, 19, 20, 26 and 104, for
// which SequenceFieldId returns -1.
constexpr ByteSet kSequenceTypes = ByteSet::Range(4, 8) | ByteSet::Range(10, 18) | ByteSet::Range(21, 25) |
                                   ByteSet::Range(27, 30) | ByteSet{51, 53, 54, 100, 101, 102, 103, 105, 106};

}  // namespace

// Returns the chosen columns as comma-separated text in table order, whatever the order of the
// set. The set is taken by value, so the keys and companions added here don't reach the caller.
std::string BuildSelectFieldList(int RT, ByteSet FieldSet, bool LeaveKeysOut) {
    if (!LeaveKeysOut) FieldSet |= PrimaryKeyFieldSet(RT) | UniqueFieldSet(RT);
    // Runs after the keys are merged, so a key could bring its companion as well, and it also
    // applies when keys are left out. Field 16 of type 12 gives "PTR_AccruedInt,PTR_ProgCtrlBits".
    for (const BroughtAlong& b : BroughtAlongFields())
        if (b.with.rt == RT && FieldSet.Has(b.with.id)) FieldSet.Include(b.also);
    std::string text;
    const auto fields = FieldDefTableForRecType(RT);
    // Ids are the index plus one, so the limit keeps them at 255 or below. An id beyond the table,
    // such as 200 for type 12, is dropped silently.
    for (std::size_t i = 0; i < fields.size() && i < 255; ++i) {
        if (!FieldSet.Has(static_cast<int>(i + 1))) continue;
        if (!text.empty()) text += ',';
        text += fields[i].FieldIdStr;
    }
    return text;
}

// Despite the name the result can hold two columns, because the companion rule still applies:
// field 9 of type 23 gives "SPH_Close,SPH_Close8".
std::string FieldListForOneField(int RT, int FldId) { return BuildSelectFieldList(RT, ByteSet{FldId}, true); }

// Answers -1 for "none", where the other id functions answer 0, so callers should test for a
// positive value.
int SequenceFieldId(int RT) { return kSequenceTypes.Has(RT) ? 1 : -1; }

std::string_view SequenceFieldName(int RT) { return SequenceFieldId(RT) == 1 ? FieldNameById(RT, 1) : std::string_view{}; }

// The prefix already ends in an underscore, so "PTR_" plus "TempRecord" is the name searched. A
// type without a prefix gives an empty string.
std::string TempRecordFieldName(int RT) {
    const std::string_view prefix = RecTypeFieldPrefix(RT);
    if (prefix.empty()) return {};
    return std::string(FieldNameById(RT, FieldIdByName(RT, std::string(prefix) + "TempRecord")));
}

int ProgCtrlBitsFieldId(int RT) { return IdOf(ProgCtrlBitsIds(), RT); }
int AccountFieldId(int RT) { return IdOf(AccountIds(), RT); }
int SymbolFieldId(int RT) { return IdOf(SymbolIds(), RT); }
int DateFieldId(int RT) { return IdOf(DateIds(), RT); }
int RepIdFieldId(int RT) { return IdOf(RepIdIds(), RT); }

ByteSet RepIdFieldSet(int RT) {
    const int id = RepIdFieldId(RT);
    // The test keeps 0, the mark for "no field", from becoming a member of the set.
    return id > 0 ? ByteSet{id} : ByteSet{};
}

bool IsAccountIdField(int RT, int FldId) { return SetOf(AccountIdFields(), RT).Has(FldId); }
bool IsDescriptiveTextField(int RT, int FldId) { return SetOf(DescriptiveTextFields(), RT).Has(FldId); }

char TransactionFieldCategory(int RT, int FldId) {
    // Must come before the table access, because the field id is used directly as an index into
    // 256 letters.
    if (FldId < 0 || FldId > 255) return ' ';
    const TransactionCategories& t = TransactionCategoryTable();
    const CategoryByField* row = RT == 4 ? &t.blotter : RT == 12 ? &t.transactions : RT == 17 ? &t.fundTransactions
                                                                                                : nullptr;
    const char c = row == nullptr ? '\0' : (*row)[static_cast<std::size_t>(FldId)];
    return c == '\0' ? ' ' : c;
}

ByteSet DefaultOneFieldSet(int RT) { return SetOf(DefaultOneFields(), RT); }
ByteSet FrozenColorFieldSet(int RT) { return SetOf(FrozenColorSets(), RT); }

// The first family holding the type sets both colours. When none does, FrozenColor becomes white
// and BaseColor keeps what the caller passed in.
void GridColorsForRecType(int RT, TColor& BaseColor, TColor& FrozenColor) {
    const ByteSet families[] = {
        ByteSet{1}, ByteSet::Range(2, 11) | ByteSet{27, 28}, ByteSet::Range(12, 18) | ByteSet{29, 30},
        ByteSet::Range(19, 21), ByteSet::Range(22, 26), ByteSet{100}, ByteSet{101, 102, 106}, ByteSet{103}};
    // Paired with families by index, so an entry added to or moved in one array needs the same
    // change in the other.
    const std::pair<TColor, TColor> colors[] = {
        {RGB(224, 224, 255), RGB(160, 221, 221)}, {RGB(215, 215, 255), RGB(160, 221, 221)},
        {RGB(255, 255, 160), RGB(204, 204, 124)}, {RGB(215, 255, 215), RGB(128, 238, 128)},
        {RGB(240, 224, 208), RGB(222, 207, 189)}, {RGB(255, 255, 128), RGB(204, 204, 124)},
        {RGB(208, 208, 255), RGB(204, 204, 124)}, {RGB(215, 215, 255), clWhite}};
    for (std::size_t i = 0; i < std::size(families); ++i) {
        if (!families[i].Has(RT)) continue;
        BaseColor = colors[i].first;
        FrozenColor = colors[i].second;
        return;
    }
    FrozenColor = clWhite;
}

std::string CustomDrawFieldListText(int RT, const ByteSet& FieldSet, const ByteSet& LookUpSet) {
    StringList list;
    const auto fields = FieldDefTableForRecType(RT);
    for (std::size_t i = 0; i < fields.size() && i < 255; ++i) {
        const int id = static_cast<int>(i + 1);
        if (!FieldSet.Has(id)) continue;
        // The trailing '=' gives each item the form of a name with an empty value. Fields 3 and 4
        // of type 12, with 4 as a lookup, yield "PTR_Date=,LkpDesc_PTR_Symbol=".
        std::string item = LookUpSet.Has(id) ? "LkpDesc_" : "";
        item += fields[i].FieldIdStr;
        item += '=';
        list.Add(std::move(item));
    }
    return list.CommaText();
}

// Positions count from 1, and a zero entry ends the array. In {5, 3, 0, 7} field 3 is at 2, while
// 7 lies behind the end mark and gives 0.
int OrderPosition(const TOrderArray* OrderArray, int FldId) {
    if (OrderArray == nullptr || FldId <= 0) return 0;
    for (std::size_t i = 0; i < OrderArray->size(); ++i) {
        if ((*OrderArray)[i] == 0) break;
        if ((*OrderArray)[i] == FldId) return static_cast<int>(i + 1);
    }
    return 0;
}

int VarTypeForFieldType(TFieldType DataType) {
    switch (DataType) {
        case TFieldType::ftString: return 256;
        case TFieldType::ftSmallint: return 2;
        case TFieldType::ftInteger: return 3;
        case TFieldType::ftWord: return 18;
        case TFieldType::ftBoolean: return 11;
        case TFieldType::ftFloat: return 5;
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd: return 6;
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: return 7;
        case TFieldType::ftLargeint: return 20;
        default: return 257;
    }
}

int FieldVarType(int RT, int FldId) { return VarTypeForFieldType(FieldTypeById(RT, FldId)); }

bool IsBitSet(std::int32_t Value, int N) {
    // The range test guards the shift, which C++ leaves undefined for negative counts or counts of
    // 32 and more. The unsigned cast makes bit 31 readable like the others.
    return N >= 0 && N < 32 && ((static_cast<std::uint32_t>(Value) >> N) & 1u) != 0;
}

std::int32_t SetOrClearBit(std::int32_t Value, int N, bool On) {
    if (N < 0 || N >= 32) return Value;
    const std::uint32_t bit = 1u << N;
    const std::uint32_t v = static_cast<std::uint32_t>(Value);
    return static_cast<std::int32_t>(On ? v | bit : v & ~bit);
}

// Reads the whole integer and writes it back, so the other bits survive. The field is assigned
// even when the bit already has the wanted state.
void SetOrClearFieldBit(Field& AField, int N, bool On) { AField.SetAsInteger(SetOrClearBit(AField.AsInteger(), N, On)); }

// Shift counts bits, not nibbles: for 0x0141 a shift of 4 gives 4 and a shift of 8 gives 1.
int GetFieldNibble(const Field& AField, int Shift) {
    if (Shift < 0 || Shift >= 32) return 0;
    return static_cast<int>((static_cast<std::uint32_t>(AField.AsInteger()) >> Shift) & 0xFu);
}

std::int32_t SetNibble(std::int32_t Value, int Shift, int Nibble) {
    if (Shift < 0 || Shift >= 32) return Value;
    const std::uint32_t mask = 0xFu << Shift;
    const std::uint32_t v = static_cast<std::uint32_t>(Value);
    // Clears the four bits, then masks the new value so that extra bits can't spill into the
    // neighbours. 0x1234 with 0xA at shift 4 becomes 0x1204, then 0x12A4.
    return static_cast<std::int32_t>((v & ~mask) | ((static_cast<std::uint32_t>(Nibble) << Shift) & mask));
}

bool AnyNameInFieldSet(int RT, const ByteSet& FieldSet, const StringList& NameValueList) {
    for (int i = 0; i < NameValueList.Count(); ++i) {
        const int id = FieldIdByName(RT, NameValueList.Names(i));
        if (id > 0 && SameText(FieldNameById(RT, id), NameValueList.Names(i)) && FieldSet.Has(id)) return true;
    }
    return false;
}

int RecTypeFromFieldName(std::string_view Name) {
    const std::size_t at = Name.find('_');
    if (at == std::string_view::npos) return 0;
    const std::string head = UpperCase(Name.substr(0, at + 1));
    // Goes upwards and stops at the first match, so types that share a prefix resolve to the
    // lowest number: "ABP_" is 102, not 106. Only the name is upper-cased, so the prefixes must be
    // in capitals to match.
    for (int rt = 1; rt <= 255; ++rt)
        if (RecTypeFieldPrefix(rt) == head) return rt;
    return 0;
}

// FldId tells the failures apart: -1 for a name without an underscore, 0 for an unknown prefix or
// column. In the last case the type is still returned.
int RecTypeAndFieldIdFromName(std::string_view Name, int& FldId) {
    const std::size_t at = Name.find('_');
    if (at == std::string_view::npos) {
        FldId = -1;
        return 0;
    }
    const int rt = RecTypeFromFieldName(Name.substr(0, std::min<std::size_t>(at + 1, 4)));
    FldId = rt == 0 ? 0 : FieldIdByName(rt, Name);
    return rt;
}

bool IsJoinedFieldName(std::string_view Name) {
    const std::string t = Trim(Name);
    // Index 7 is the second underscore in a name like ADT_CDT_Family. The length of nine demands
    // at least one character after it, so "ADT_CDT_" alone fails.
    return t.size() >= 9 && t[7] == '_';
}

ByteSet JoinedFieldSet(int RT) {
    ByteSet s;
    const auto fields = FieldDefTableForRecType(RT);
    for (std::size_t i = 0; i < fields.size() && i < static_cast<std::size_t>(kMaxFieldId); ++i)
        if (IsJoinedFieldName(fields[i].FieldIdStr)) s.Include(static_cast<int>(i + 1));
    return s;
}

std::string FieldLabelById(int RT, int FldId) {
    const auto fields = FieldDefTableForRecType(RT);
    // Ids start at 1 and the table at 0, so id 0 and ids past the end must be turned away before
    // the subtraction below.
    if (FldId <= 0 || static_cast<std::size_t>(FldId) > fields.size()) return {};
    return std::string(fields[static_cast<std::size_t>(FldId - 1)].FieldLbl);
}

std::string ReportSchedulingFieldName(int FldId) { return std::string(FieldNameById(53, FldId)); }

}  // namespace qv
