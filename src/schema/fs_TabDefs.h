#pragma once
// The table registry: every table and work set by record type, its column prefix, key lists and field
// definitions. Field ids are 1-based positions in a type's field list and are a persisted format.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ByteSet.h"
#include "platform/db/FieldType.h"

namespace qv {

// One column: name with its prefix (at most 40 characters), caption (at most 80) and data type.
struct TFieldRec {
    std::string_view FieldIdStr;
    std::string_view FieldLbl;
    TFieldType FieldType = TFieldType::ftUnknown;
};

inline constexpr int kMaxFieldId = 126;
inline constexpr int kFieldNameListCount = 107;  // record types 0..106

// A zero-terminated list of field ids (key or match list). Empty means the type has none.
class TFieldIdList {
public:
    static constexpr int kCapacity = 127;
    TFieldIdList() = default;
    TFieldIdList(std::initializer_list<std::uint8_t> ids);
    int Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    std::uint8_t operator[](int i) const { return ids_[static_cast<std::size_t>(i)]; }
    const std::uint8_t* begin() const { return ids_.data(); }
    const std::uint8_t* end() const { return ids_.data() + count_; }
    // The ids with their terminating zero, as the list is stored.
    const std::uint8_t* Data() const { return ids_.data(); }
    void Append(std::uint8_t id);
    friend bool operator==(const TFieldIdList& a, const TFieldIdList& b) = default;

private:
    std::array<std::uint8_t, kCapacity + 1> ids_{};
    int count_ = 0;
};

// Constant lists. Tables by record type 1..30 (index 0 is empty).
extern const std::array<std::string_view, 31> TableNames;
extern const std::array<std::string_view, 31> TableCaptions;
extern const std::array<std::string_view, 31> TableFieldPrefixes;  // with the underscore: "CDT_"

// Record types 50..54 in order: table name, identifying column (may be empty), caption.
struct TServerTableInfo {
    std::string_view TableName;
    std::string_view IdColumn;
    std::string_view Caption;
};
extern const std::array<TServerTableInfo, 5> ServerTableInfo;

// Work sets 100..106 in order (index = record type - 100).
extern const std::array<std::string_view, 7> WorkTypeNames;
extern const std::array<std::string_view, 7> WorkTypeCaptions;

extern const std::array<std::uint8_t, 30> DatabaseRecTypes;  // 1..30
extern const std::array<std::uint8_t, 7> WorkRecTypes;       // 100..106

inline constexpr ByteSet SecurityRecTypes = ByteSet::Range(19, 26);
inline constexpr ByteSet FundAcctgRecTypes{16, 17, 18, 29, 30};
inline constexpr ByteSet DownloadRecTypes{5, 6, 14, 19, 20, 22, 23, 24, 25, 26, 102, 103};

// Operator texts 1..10 with their blanks: " AND ", " OR ", " = ", " < ", " > ", " <= ", " >= ", " <> ",
// "'", " IN " (index 0 is empty).
extern const std::array<std::string_view, 11> SqlOperatorTexts;
// The operators of BuildFieldCondition by their index in SqlOperatorTexts.
inline constexpr int kSqlOpEquals = 3;
inline constexpr int kSqlOpLess = 4;
inline constexpr int kSqlOpGreaterEqual = 7;

// Report-scheduling alias columns: alias name = the column that stores it.
extern const std::string_view RSRColumnAliasesText;
// The storage column of an alias name (case-insensitive); empty when the name is no alias.
std::string_view RSRColumnForAlias(std::string_view alias);

// Look-ups. All fail soft (empty, ftUnknown, 0, empty set) except GetFieldDefRecord.
std::span<const TFieldRec> FieldDefTableForRecType(int recType);  // empty: no field list
std::string_view RecTypeFieldPrefix(int recType);
// The table of a record type 1..30 or 50..54; empty for any other type.
std::string_view RecTypeTableName(int recType);
std::string_view FieldNameById(int recType, int fieldId);
TFieldType FieldTypeById(int recType, int fieldId);
// Raises "Invalid FieldId!!, Rectype=<type> FieldId=<id>" for a type without a list or an id outside 1..126.
TFieldRec GetFieldDefRecord(int recType, int fieldId);
ByteSet FieldIdsOfType(int recType, TFieldType fieldType);
// Column name + operator text + the value as a quoted literal; at most 255 characters.
std::string BuildFieldCondition(int recType, int fieldId, int sqlOperator, std::string_view value);
// Field id of a column name (case-insensitive; joined and "LkpDesc_" names resolved); 0 when unknown.
int FieldIdByName(int recType, std::string_view name);

// The types whose rows carry a sequence number (4-8, 10-18, 21-25, 27-30 and the work sets 100-106):
// a row of these is identified by its match-key list, a row of any other type by its primary key.
bool IsSequenceNumberedRecType(int recType);
TFieldIdList PrimaryKeyFieldList(int recType);
TFieldIdList MatchKeyFieldList(int recType);
ByteSet PrimaryKeyFieldSet(int recType);
ByteSet MatchKeyFieldSet(int recType);
ByteSet UniqueFieldSet(int recType);
// Column name of the last key field; empty without a key list or a field list.
std::string_view PrimaryKeyFieldName(int recType);
// The match-key list without the type's unique fields, packed from the front and zero-filled.
void FilteredMatchKeyList(int recType, std::array<std::uint8_t, 255>& buffer);

// The match-key lists are process-wide and writable (multi-custodian pricing adds a price-history key
// field). Writes index 0..126 of the type's list; writing 0 ends the list there. Each entry is an atomic
// of its own, so a reader on another thread sees a list from before or after each single store.
void SetMatchKeyFieldListEntry(int recType, int index, std::uint8_t fieldId);

// Field names of one record type sorted case-insensitively, with "None" as id 0.
class TFldNameList {
public:
    explicit TFldNameList(int recType);
    int Rectype() const { return rectype_; }
    int GetFldId(std::string_view name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Name(int index) const { return items_[static_cast<std::size_t>(index)].first; }
    int Id(int index) const { return items_[static_cast<std::size_t>(index)].second; }

private:
    int rectype_;
    std::vector<std::pair<std::string, int>> items_;
};

// The list of a record type 0..106; nullptr for a type without a field list.
const TFldNameList* FieldNameList(int recType);
// Builds the field-name lists; call once at start-up (look-ups build them on first use otherwise).
void InitTabDefs();

}  // namespace qv
