#pragma once
// The schema steps' data, for the runner and its tests.
#include <span>
#include <string_view>
#include <vector>

#include "batch/ServFix.h"

namespace qv::servfix_detail {

enum class FixOp : std::uint8_t {
    Add,          // Column: add when missing, TypeText: its type
    Alter,        // Column: re-declare when present, TypeText: its type
    Rename,       // Column: the old name, TypeText: the new name
    NewTables,    // Column: the release text of the tables and permissions check
    Indexes,      // the secondary index of each table
    ForeignKeys,  // the report-account rows' keys made again
    PrimaryKey,   // Table's key moved to Column
};

struct FixRow {
    std::string_view Step;
    FixOp Op;
    std::string_view Table;
    std::string_view Column;
    std::string_view TypeText;
};

// Every row, steps in run order, each step's rows in the order it runs them.
std::span<const FixRow> FixRows();
std::vector<const FixRow*> StepRows(std::string_view step);
// The record type of a product table (1..30, 50..54); 0 for another name.
int FixTableRecType(std::string_view table);
// The descriptor of an Add or Alter row: the registry's type where it knows the column, else the one
// the step's type text names; width, NOT NULL, default and null setting from the type text.
std::unique_ptr<tTableFldInfo> ColumnDescriptor(const FixRow& row);
// A one-descriptor rename list of a Rename row.
TFixupFldList RenameList(const FixRow& row);

}  // namespace qv::servfix_detail
