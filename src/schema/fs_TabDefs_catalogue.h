#pragma once
// Constant data behind the registry, kept in their own sources: the field catalogue, the columns of the
// General tables that have no field list, and the declared widths of text columns.
#include <cstdint>
#include <span>
#include <string_view>

#include "schema/fs_TabDefs.h"

namespace qv {

// The catalogue's field list of a record type (types 1-30, 53, 100-103, 105); empty for any other.
std::span<const TFieldRec> CatalogueFields(std::uint8_t recType);

// Columns of the General tables that the registry gives no field list (50, 51, 52, 54). They exist
// only for the table scripts; look-ups by field id never see them.
std::span<const TFieldRec> ScriptOnlyColumns(std::uint8_t recType);

// Declared width of a text column (case-insensitive name); 0 when the width is not known (no limit).
int TextColumnWidth(std::string_view columnName);

}  // namespace qv
