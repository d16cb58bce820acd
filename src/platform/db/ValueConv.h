#pragma once
// Conversions between Variants, texts and the typed cells of a field type. Texts are read in
// the fixed ISO forms first ("2024-01-05", "12.5") and then in the process format settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/Backend.h"
#include "platform/db/RowStore.h"
#include "platform/rtl/Variant.h"

namespace qv::dbconv {

std::int64_t TextToInt(std::string_view s);
double TextToFloat(std::string_view s);
Currency TextToCurr(std::string_view s);
TDateTime TextToDate(std::string_view s);
bool TextToBool(std::string_view s);

// The cell of a field type for a value. Null and Empty give a null cell; so does an empty
// text for a type that is not text. Raises qv::Exception when the value cannot be converted.
void VariantToCell(const Variant& v, TFieldType type, Cell& out);
void TextToCell(std::string_view s, TFieldType type, Cell& out);

// A value in the forms fields give.
Variant CellToVariant(const CellView& c, TFieldType type);
std::string CellToText(const CellView& c, TFieldType type);

// The value as a statement binds it; text and blob point into the cell.
dbi::BindValue CellToBind(const CellView& c, TFieldType type);
dbi::BindValue::Kind BindKindOf(TFieldType type);

// Orders two non-null values of a kind; text without regard to (ASCII) case.
int CompareCells(const CellView& a, const CellView& b, dbi::CellKind kind);
// The same value exactly (text with case); nulls are equal to each other only.
bool SameCell(const CellView& a, const CellView& b, dbi::CellKind kind);

}  // namespace qv::dbconv
