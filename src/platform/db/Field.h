#pragma once
// One column of a data set, read and written on the data set's current row.
// Reads of NULL give 0, "", false or day 0 (AsVariant gives Null). Writes need the data set
// in edit or insert state; a text longer than the field's Size is cut to it (never inside a
// UTF-8 character). Size is the declared width of a text column, 0 when none is known.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qv {

class DataSet;
struct CellView;

class Field {
public:
    Field(DataSet& owner, int index);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    bool Required() const;
    int Index() const { return index_; }
    int FieldNo() const { return index_ + 1; }
    const std::string& DisplayLabel() const { return label_; }
    void SetDisplayLabel(std::string label) { label_ = std::move(label); }
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool v) { read_only_ = v; }
    DataSet& GetDataSet() const { return *owner_; }

    bool IsNull() const;
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    Variant AsVariant() const;
    Variant Value() const { return AsVariant(); }
    // The value as read from the database (before pending changes), Null for a new row.
    Variant OldValue() const;
    // The changed value of a changed row; Empty when this column did not change.
    Variant NewValue() const;

    void SetAsString(std::string_view v);
    void SetAsInteger(std::int64_t v);
    void SetAsLargeInt(std::int64_t v) { SetAsInteger(v); }
    void SetAsFloat(double v);
    void SetAsCurrency(Currency v);
    void SetAsDateTime(TDateTime v);
    void SetAsBoolean(bool v);
    void SetAsVariant(const Variant& v);
    void SetValue(const Variant& v) { SetAsVariant(v); }
    void Clear();

private:
    CellView Current() const;
    [[noreturn]] void ConvertError(const char* to) const;
    double AsDouble(double (*from_text)(std::string_view), const char* what) const;

    DataSet* owner_;
    int index_;
    std::string label_;
    bool read_only_ = false;
};

}  // namespace qv
