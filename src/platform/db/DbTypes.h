#pragma once
// Small enumerations shared by connections and data sets, under the data-access layer's names.
#include <cstdint>
#include <string>

#include "platform/db/FieldType.h"

namespace qv {

enum class DbBackend : std::uint8_t { SQLite, PostgreSQL };

enum class TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };
using enum TDataSetState;

// ltOptimistic writes each posted row at once; ltBatchOptimistic keeps the changes in the rows
// until UpdateBatch; ltReadOnly refuses edits.
enum class TLockType : std::uint8_t { ltReadOnly, ltOptimistic, ltBatchOptimistic };
using enum TLockType;

enum class TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using enum TUpdateStatus;

enum class TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
using enum TUpdateKind;

enum class TAffectRecords : std::uint8_t { arCurrent, arAll };
using enum TAffectRecords;

// What the field catalogue (or a caller) knows of a result column: the spelling of its name,
// its type, the width of a text column, whether it is required and its display label.
// Empty or zero members mean "not known" and leave the database's answer in place.
struct FieldInfo {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    std::string DisplayLabel;
};

// Looked up by column name (without regard to case) for every result column of a query.
class FieldInfoSource {
public:
    virtual ~FieldInfoSource() = default;
    virtual bool LookupField(const std::string& column_name, FieldInfo& out) const = 0;
};

}  // namespace qv
