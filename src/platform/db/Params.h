#pragma once
// Named parameters of a statement (":P0", ":UN"). A parameter binds by its DataType: the value
// is converted to that type when the statement runs (a text "12" binds as the number 12 for an
// integer parameter); Null, Empty, and an empty text for a type that is not text bind NULL.
// With DataType ftUnknown the value's own kind decides.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    TFieldType DataType() const { return type_; }
    void SetDataType(TFieldType t) { type_ = t; }
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& v) { value_ = v; }
    bool IsNull() const { return value_.IsEmptyOrNull(); }
    void Clear() { value_ = Variant::Null(); }

    // Each setter also sets the data type.
    void SetAsString(std::string_view v);
    void SetAsInteger(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(Currency v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(TDateTime v);
    void SetAsDate(TDateTime v);

private:
    std::string name_;
    TFieldType type_ = ftUnknown;
    Variant value_;
};

class Params {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    Param& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
    const Param& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    // Raises "Parameter 'X' not found" (names compared without regard to case).
    Param& ParamByName(std::string_view name);
    const Param& ParamByName(std::string_view name) const;
    Param* FindParam(std::string_view name);
    const Param* FindParam(std::string_view name) const;
    Param& Add(std::string name);
    void Clear() { items_.clear(); }
    // Makes the list exactly these names in this order; parameters that stay keep their values.
    void SetNames(const std::vector<std::string>& names);

private:
    std::vector<std::unique_ptr<Param>> items_;
};

}  // namespace qv
