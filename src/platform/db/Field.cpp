/*
 * Gives typed access to one column of a data set's current row. A Field holds no value, only its
 * owner and a column index: readers fetch the cell anew through CurrentCell, and setters write to
 * the cell that EditCell returns. The column's declared type, reduced to a cell kind, decides
 * which member of the cell counts and how it is converted. Conversions that can fail are finished
 * before the cell is touched, and errors are rethrown with the field's name. OldValue and NewValue
 * look past the current cell to the row's status and its original record.
 */
#include "platform/db/Field.h"

#include <cmath>
#include <limits>

#include "platform/db/DataSet.h"
#include "platform/db/RowStore.h"
#include "platform/db/ValueConv.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Exception.h"

namespace qv {

using dbi::CellKind;

namespace {

// Cuts a text to at most size bytes without splitting a UTF-8 character.
void CutToSize(std::string& s, int size) {
    // A size of zero or less means no limit.
    if (size <= 0 || s.size() <= static_cast<std::size_t>(size)) return;
    // s[n] is the first byte to be cut off. If it continues a character, the cut moves back to
    // that character's start: "Zürich" cut to 2 bytes would split the two-byte ü, so only "Z"
    // remains.
    std::size_t n = static_cast<std::size_t>(size);
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

}  // namespace

Field::Field(DataSet& owner, int index) : owner_(&owner), index_(index) {}

const std::string& Field::FieldName() const { return owner_->Store()->Columns()[static_cast<std::size_t>(index_)].name; }
TFieldType Field::DataType() const { return owner_->Store()->Columns()[static_cast<std::size_t>(index_)].type; }
int Field::Size() const { return owner_->Store()->Columns()[static_cast<std::size_t>(index_)].size; }
bool Field::Required() const { return owner_->Store()->Columns()[static_cast<std::size_t>(index_)].required; }

CellView Field::Current() const { return owner_->CurrentCell(index_); }

void Field::ConvertError(const char* to) const {
    // Always throws, which is why the callers' branches end with it and return nothing.
    throw Exception("Field '" + FieldName() + "': '" + AsString() + "' cannot be read as " + to);
}

bool Field::IsNull() const { return Current().null; }

std::string Field::AsString() const { return dbconv::CellToText(Current(), DataType()); }

std::int64_t Field::AsLargeInt() const {
    const CellView v = Current();
    // NULL reads as 0, so a caller that must tell the two apart asks IsNull first.
    if (v.null) return 0;
    switch (dbi::CellKindOf(DataType())) {
        case CellKind::Int: return v.i;
        // The raw value counts ten-thousandths and ties go to the even number: raw 25000 is 2.5
        // and gives 2, raw 35000 is 3.5 and gives 4.
        case CellKind::Currency: return static_cast<std::int64_t>(RoundHalfEven(static_cast<double>(v.i) / 10000.0));
        case CellKind::Float:
        case CellKind::Date:
        case CellKind::Time: {
            std::int64_t r = 0;
            if (!DoubleToInt64(v.d, r)) ConvertError("an integer");
            return r;
        }
        // Texts and blobs are parsed. The parser's own error is replaced by one that names the
        // field and shows its value.
        default:
            try {
                return dbconv::TextToInt(v.s);
            } catch (const Exception&) {
                ConvertError("an integer");
            }
    }
}

std::int32_t Field::AsInteger() const {
    const std::int64_t v = AsLargeInt();
    // Checked while still 64 bits wide, because the cast would wrap: 2147483648 would come out as
    // -2147483648.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw Exception("Field '" + FieldName() + "': " + std::to_string(v) +
                        " does not fit a 32-bit integer; read it with AsLargeInt");
    return static_cast<std::int32_t>(v);
}

// Numbers, dates and times are all read as doubles; only a text's reading differs.
double Field::AsDouble(double (*from_text)(std::string_view), const char* what) const {
    const CellView v = Current();
    // NULL gives 0 for dates too, which is a valid date, so only IsNull can tell.
    if (v.null) return 0;
    switch (dbi::CellKindOf(DataType())) {
        case CellKind::Int: return static_cast<double>(v.i);
        case CellKind::Currency: return Currency::FromRaw(v.i).ToDouble();
        case CellKind::Float:
        case CellKind::Date:
        case CellKind::Time: return v.d;
        default:
            try {
                return from_text(v.s);
            } catch (const Exception&) {
                ConvertError(what);
            }
    }
}

double Field::AsFloat() const { return AsDouble(dbconv::TextToFloat, "a number"); }

Currency Field::AsCurrency() const {
    const CellView v = Current();
    if (v.null) return Currency();
    switch (dbi::CellKindOf(DataType())) {
        // An integer is a whole amount and still has to be scaled, while a currency cell already
        // holds scaled units: raw 12345 is 1.2345.
        case CellKind::Int: return Currency::FromInt64(v.i);
        case CellKind::Currency: return Currency::FromRaw(v.i);
        case CellKind::Float:
        case CellKind::Date:
        case CellKind::Time: return Currency::FromDouble(v.d);
        default:
            try {
                return dbconv::TextToCurr(v.s);
            } catch (const Exception&) {
                ConvertError("a number");
            }
    }
}

// Number columns are taken as a count of days; only texts go through the date parser.
TDateTime Field::AsDateTime() const { return AsDouble(dbconv::TextToDate, "a date"); }

bool Field::AsBoolean() const {
    const CellView v = Current();
    if (v.null) return false;
    switch (dbi::CellKindOf(DataType())) {
        case CellKind::Int:
        case CellKind::Currency: return v.i != 0;
        case CellKind::Float:
        case CellKind::Date:
        case CellKind::Time: return v.d != 0;
        default:
            // An empty text counts as false and never reaches the parser.
            if (v.s.empty()) return false;
            try {
                return dbconv::TextToBool(v.s);
            } catch (const Exception&) {
                ConvertError("a Boolean");
            }
    }
}

Variant Field::AsVariant() const { return dbconv::CellToVariant(Current(), DataType()); }

Variant Field::OldValue() const {
    const RowRec* r = owner_->CurrentRec();
    // A row that was inserted here has no earlier state, so its old value is NULL, whether it is
    // still being typed in or already posted.
    if (!r || r->status == usInserted || owner_->State() == dsInsert) return Variant::Null();
    const std::uint8_t* p = owner_->Store()->OrigOrCur(owner_->CurrentId());
    const RowRef row = owner_->Store()->Ref(p);
    return dbconv::CellToVariant(row.View(index_, dbi::CellKindOf(DataType())), DataType());
}

// An empty Variant means "not changed" and must be kept apart from Null, which means "changed to
// NULL". While a row is being edited, having been assigned decides; once it is posted, a
// difference from the original record does.
Variant Field::NewValue() const {
    const CellKind k = dbi::CellKindOf(DataType());
    if (owner_->State() == dsEdit || owner_->State() == dsInsert) {
        if (!owner_->touched_[static_cast<std::size_t>(index_)]) return Variant();
        return AsVariant();
    }
    const RowRec* r = owner_->CurrentRec();
    if (!r) return Variant();
    // An inserted row has nothing to compare with, so each of its fields reports its value.
    if (r->status == usInserted) return AsVariant();
    const std::uint8_t* orig = owner_->Store()->Orig(owner_->CurrentId());
    if (r->status != usModified || !orig) return Variant();
    const RowRef old_row = owner_->Store()->Ref(orig);
    const RowRef new_row = owner_->Store()->Ref(r->cur);
    // A field that was set back to its original value counts as unchanged: 5 posted as 7 and then
    // as 5 again gives the empty Variant.
    if (dbconv::SameCell(old_row.View(index_, k), new_row.View(index_, k), k)) return Variant();
    return dbconv::CellToVariant(new_row.View(index_, k), DataType());
}

// A value that cannot be converted leaves the field as it was: the conversion goes into a
// cell of its own first.
void Field::SetAsString(std::string_view v) {
    // Tested first, so a field that may not be written is reported as such and not as a bad value.
    owner_->CheckWritable(index_);
    Cell next;
    try {
        dbconv::TextToCell(v, DataType(), next);
    } catch (const Exception& e) {
        throw Exception("Field '" + FieldName() + "': " + e.what());
    }
    // Longer texts are shortened without an error. Blobs are left whole, since their bytes are not
    // characters.
    if (dbi::CellKindOf(DataType()) == CellKind::Text) CutToSize(next.s, Size());
    owner_->EditCell(index_) = std::move(next);
}

// The common cases go straight into the cell; the rest take the Variant conversions.
void Field::SetAsInteger(std::int64_t v) {
    const TFieldType t = DataType();
    const CellKind k = dbi::CellKindOf(t);
    if (k == CellKind::Int || k == CellKind::Float || k == CellKind::Date) {
        Cell& c = owner_->EditCell(index_);
        // Needed because the cell may have been NULL; the new number alone would leave it so.
        c.null = false;
        // Booleans share the integer kind and are kept as 0 or 1, so 7 is stored as 1.
        if (k == CellKind::Int) c.i = t == ftBoolean ? (v != 0 ? 1 : 0) : v;
        else c.d = static_cast<double>(v);
        return;
    }
    SetAsVariant(Variant(static_cast<long long>(v)));
}

void Field::SetAsFloat(double v) {
    const CellKind k = dbi::CellKindOf(DataType());
    // A date cell takes the number as its day count. Time cells are not written directly but go
    // through the Variant conversion.
    if (k == CellKind::Float || k == CellKind::Date) {
        Cell& c = owner_->EditCell(index_);
        c.null = false;
        c.d = v;
        return;
    }
    SetAsVariant(Variant(v));
}

void Field::SetAsCurrency(Currency v) {
    if (dbi::CellKindOf(DataType()) == CellKind::Currency) {
        Cell& c = owner_->EditCell(index_);
        c.null = false;
        // Copies the scaled integer, so the amount never passes through a double and keeps its
        // four decimals exactly.
        c.i = v.Raw();
        return;
    }
    SetAsVariant(Variant(v));
}

void Field::SetAsDateTime(TDateTime v) {
    const CellKind k = dbi::CellKindOf(DataType());
    if (k == CellKind::Date || k == CellKind::Float) {
        Cell& c = owner_->EditCell(index_);
        c.null = false;
        c.d = v;
        return;
    }
    // The Variant is marked as a date, so the conversion can tell it from a plain number.
    SetAsVariant(Variant::FromDate(v));
}

void Field::SetAsBoolean(bool v) {
    // Tests the field type and not the cell kind, because other integer columns share the kind.
    if (DataType() == ftBoolean) {
        Cell& c = owner_->EditCell(index_);
        c.null = false;
        c.i = v ? 1 : 0;
        return;
    }
    SetAsVariant(Variant(v));
}

void Field::SetAsVariant(const Variant& v) {
    owner_->CheckWritable(index_);
    Cell next;
    try {
        dbconv::VariantToCell(v, DataType(), next);
    } catch (const Exception& e) {
        throw Exception("Field '" + FieldName() + "': " + e.what());
    }
    if (dbi::CellKindOf(DataType()) == CellKind::Text) CutToSize(next.s, Size());
    owner_->EditCell(index_) = std::move(next);
}

// Sets only the flag; the old content may stay in the cell, so readers must look at null before
// any value.
void Field::Clear() { owner_->EditCell(index_).null = true; }

}  // namespace qv
