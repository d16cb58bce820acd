#pragma once
// Variant: a value of one of the kinds that fields, parameters and settings carry, with the
// variant type codes the stored metadata uses, and conversions between kinds. A conversion that
// cannot be made raises qv::Exception "Could not convert variant of type (<from>) into type (<to>)".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"

namespace qv {

using TVarType = std::uint16_t;
constexpr TVarType varEmpty = 0;
constexpr TVarType varNull = 1;
constexpr TVarType varSmallint = 2;
constexpr TVarType varInteger = 3;
constexpr TVarType varSingle = 4;
constexpr TVarType varDouble = 5;
constexpr TVarType varCurrency = 6;
constexpr TVarType varDate = 7;
constexpr TVarType varOleStr = 8;
constexpr TVarType varBoolean = 11;
constexpr TVarType varVariant = 12;
constexpr TVarType varShortInt = 16;
constexpr TVarType varByte = 17;
constexpr TVarType varWord = 18;
constexpr TVarType varLongWord = 19;
constexpr TVarType varInt64 = 20;
constexpr TVarType varUInt64 = 21;
constexpr TVarType varString = 256;
constexpr TVarType varAny = 257;
constexpr TVarType varUString = 258;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

class Variant {
public:
    Variant() = default;  // Empty
    Variant(bool b);
    Variant(std::int16_t v);
    Variant(std::uint16_t v);
    Variant(int v);
    Variant(unsigned v);
    Variant(long v);
    Variant(long long v);
    Variant(unsigned long v);
    Variant(unsigned long long v);
    Variant(double v);
    Variant(Currency c);
    Variant(const char* s);
    Variant(std::string s);
    Variant(std::string_view s);

    static Variant Null();
    static Variant FromDate(TDateTime dt);
    // A numeric kind from a value; kind must be one of the integer kinds, single, double, date.
    static Variant OfType(TVarType kind, double value);
    // A one-dimensional array low..high of the element kind (varVariant or varByte), Empty elements
    // (zero bytes).
    static Variant CreateArray(int low, int high, TVarType element_kind);
    // A byte array indexed 0..size-1.
    static Variant FromBytes(const void* data, std::size_t size);

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
    bool IsArray() const { return (type_ & varArray) != 0; }
    bool IsNumeric() const;  // integer kinds, single, double, currency
    bool IsOrdinal() const;  // integer kinds and Boolean
    bool IsFloat() const;    // single, double
    bool IsStr() const;      // string kinds

    // Conversions. Empty converts to 0, "", false and day 0. Null raises (except AsString: "").
    // Booleans are -1 and 0 as numbers and "True"/"False" as text. Texts are read with the
    // process format settings. Doubles become integers rounded half to even; out of range raises.
    bool AsBoolean() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDate() const;
    std::string AsString() const;
    // The value converted to another kind (the kinds above, and varEmpty/varNull/varVariant).
    Variant AsType(TVarType kind) const;
    bool TryAsType(TVarType kind, Variant& out) const;

    // Arrays. Index checks raise "Variant array index out of bounds".
    int ArrayLowBound() const;
    int ArrayHighBound() const;
    int ArrayCount() const;
    Variant ArrayGet(int index) const;
    void ArrayPut(int index, const Variant& value);
    // The bytes of a byte array.
    const std::vector<std::uint8_t>& ArrayBytes() const;

    // Same kind family and value: numbers compare numerically, texts exactly, Null equals Null.
    bool operator==(const Variant& other) const;

    // The name of a kind as conversion messages give it ("Integer", "String", "Null" ...).
    static std::string TypeName(TVarType kind);

private:
    struct ArrayData;
    [[noreturn]] void CastError(TVarType to) const;
    // The value as a number for a conversion into `to`, which a failure message names.
    std::int64_t IntegerFor(TVarType to) const;
    double DoubleFor(TVarType to) const;
    void PrepareArrayWrite();

    TVarType type_ = varEmpty;
    union {
        std::int64_t i_ = 0;
        double d_;
        bool b_;
    };
    std::string s_;
    std::shared_ptr<ArrayData> arr_;
};

// Free forms under the run-time library's names.
inline TVarType VarType(const Variant& v) { return v.VarType(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
Variant VarAsType(const Variant& v, TVarType kind);
// Null and Empty give "".
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, std::string_view def);
Variant VarArrayCreate(int low, int high, TVarType element_kind);
int VarArrayLowBound(const Variant& v);
int VarArrayHighBound(const Variant& v);

}  // namespace qv
