/*
 * Implements a value that carries its kind in type_ and its content in the field for that kind: i_
 * for integers and scaled currency, d_ for floats and dates, b_ for booleans, s_ for strings and
 * arr_ for arrays. AsType is the centre of conversion: it settles Empty, Null, arrays and strings
 * first, then calls the As... methods or the helpers under them and checks narrower ranges. Values
 * that cannot convert raise Exception, which TryAsType turns into false. Arrays can share storage
 * until ArrayPut writes, when PrepareArrayWrite gives the writer its own block.
 */
#include "platform/rtl/Variant.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {

// Storage of an array variant, held by shared pointer in arr_. Only the vector that element
// selects is filled, so readers test element before choosing one. The high bound is not stored; it
// follows from low and the vector's size.
struct Variant::ArrayData {
    int low = 0;
    TVarType element = varVariant;
    std::vector<Variant> items;       // element varVariant
    std::vector<std::uint8_t> bytes;  // element varByte
};

namespace {

bool IsIntKind(TVarType t) {
    switch (t) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
        case varUInt64: return true;
        default: return false;
    }
}

bool IsStrKind(TVarType t) { return t == varString || t == varUString || t == varOleStr; }

// Range of each integer kind; UInt64 is checked separately.
bool IntKindRange(TVarType t, std::int64_t& lo, std::int64_t& hi) {
    switch (t) {
        case varSmallint: lo = INT16_MIN; hi = INT16_MAX; return true;
        case varInteger: lo = INT32_MIN; hi = INT32_MAX; return true;
        case varShortInt: lo = INT8_MIN; hi = INT8_MAX; return true;
        case varByte: lo = 0; hi = UINT8_MAX; return true;
        case varWord: lo = 0; hi = UINT16_MAX; return true;
        case varLongWord: lo = 0; hi = UINT32_MAX; return true;
        case varInt64: lo = INT64_MIN; hi = INT64_MAX; return true;
        default: return false;
    }
}

[[noreturn]] void OverflowError(const std::string& value, TVarType to) {
    throw Exception("Variant overflow: " + value + " does not fit type (" + Variant::TypeName(to) + ")");
}

}  // namespace

// ---------------------------------------------------------------- construction
Variant::Variant(bool b) : type_(varBoolean) { b_ = b; }
Variant::Variant(std::int16_t v) : type_(varSmallint) { i_ = v; }
Variant::Variant(std::uint16_t v) : type_(varWord) { i_ = v; }
Variant::Variant(int v) : type_(varInteger) { i_ = v; }
Variant::Variant(unsigned v) : type_(varLongWord) { i_ = v; }
Variant::Variant(long v) : type_(varInt64) { i_ = v; }
Variant::Variant(long long v) : type_(varInt64) { i_ = v; }
// The 64 bits are kept as they are, so a value above INT64_MAX reads as negative in i_. That is
// why IntegerFor tests for i_ < 0 and AsString casts back to unsigned.
Variant::Variant(unsigned long v) : type_(varUInt64) { i_ = static_cast<std::int64_t>(v); }
Variant::Variant(unsigned long long v) : type_(varUInt64) { i_ = static_cast<std::int64_t>(v); }
Variant::Variant(double v) : type_(varDouble) { d_ = v; }
// Raw() is the amount scaled by Currency::kScale, so the i_ of a currency must not be read like
// that of an integer.
Variant::Variant(Currency c) : type_(varCurrency) { i_ = c.Raw(); }
Variant::Variant(const char* s) : type_(varString), s_(s ? s : "") {}
Variant::Variant(std::string s) : type_(varString), s_(std::move(s)) {}
Variant::Variant(std::string_view s) : type_(varString), s_(s) {}

Variant Variant::Null() {
    Variant v;
    v.type_ = varNull;
    return v;
}

Variant Variant::FromDate(TDateTime dt) {
    Variant v;
    v.type_ = varDate;
    v.d_ = dt;
    return v;
}

// Starts from a Double and lets AsType narrow it, so a number outside the range of kind raises an
// overflow. Dates skip that path, and Currency, Boolean and string kinds are refused.
Variant Variant::OfType(TVarType kind, double value) {
    if (kind == varDate) return FromDate(value);
    if (!IsIntKind(kind) && kind != varSingle && kind != varDouble)
        throw Exception("Cannot make a variant of type (" + TypeName(kind) + ") from a number");
    return Variant(value).AsType(kind);
}

Variant Variant::CreateArray(int low, int high, TVarType element_kind) {
    if (element_kind != varVariant && element_kind != varByte)
        throw Exception("Variant arrays hold Variant or Byte elements, not (" + TypeName(element_kind) + ")");
    // In 64 bits: bounds near the ends of the int range must not overflow.
    const std::int64_t count = static_cast<std::int64_t>(high) - low + 1;
    // A count of 0 is allowed and comes from high = low - 1, the form FromBytes uses for no data
    // (0..-1).
    if (count < 0 || count > (1 << 28))
        throw Exception("Invalid variant array bounds " + std::to_string(low) + ".." + std::to_string(high));
    Variant v;
    v.type_ = static_cast<TVarType>(varArray | element_kind);
    v.arr_ = std::make_shared<ArrayData>();
    v.arr_->low = low;
    v.arr_->element = element_kind;
    const auto n = static_cast<std::size_t>(count);
    if (element_kind == varByte) v.arr_->bytes.assign(n, 0);
    else v.arr_->items.assign(n, Variant());
    return v;
}

Variant Variant::FromBytes(const void* data, std::size_t size) {
    if (size > (1u << 28)) throw Exception("Variant byte array too large: " + std::to_string(size) + " bytes");
    Variant v = CreateArray(0, static_cast<int>(size) - 1, varByte);
    // With no bytes, data may be null, and memcpy must not be given a null pointer even for size
    // 0.
    if (size) std::memcpy(v.arr_->bytes.data(), data, size);
    return v;
}

// ---------------------------------------------------------------- kind tests
bool Variant::IsNumeric() const { return IsIntKind(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency; }
bool Variant::IsOrdinal() const { return IsIntKind(type_) || type_ == varBoolean; }
bool Variant::IsFloat() const { return type_ == varSingle || type_ == varDouble; }
bool Variant::IsStr() const { return IsStrKind(type_); }

std::string Variant::TypeName(TVarType kind) {
    if (kind & varArray) return "Array " + TypeName(static_cast<TVarType>(kind & varTypeMask));
    switch (kind) {
        case varEmpty: return "Empty";
        case varNull: return "Null";
        case varSmallint: return "Smallint";
        case varInteger: return "Integer";
        case varSingle: return "Single";
        case varDouble: return "Double";
        case varCurrency: return "Currency";
        case varDate: return "Date";
        case varOleStr: return "OleStr";
        case varBoolean: return "Boolean";
        case varVariant: return "Variant";
        case varShortInt: return "ShortInt";
        case varByte: return "Byte";
        case varWord: return "Word";
        case varLongWord: return "LongWord";
        case varInt64: return "Int64";
        case varUInt64: return "UInt64";
        case varString: return "String";
        case varAny: return "Any";
        case varUString: return "UnicodeString";
        default: return "Unknown " + std::to_string(kind);
    }
}

void Variant::CastError(TVarType to) const {
    throw Exception("Could not convert variant of type (" + TypeName(type_) + ") into type (" + TypeName(to) + ")");
}

// ---------------------------------------------------------------- conversions
std::int64_t Variant::IntegerFor(TVarType to) const {
    std::int64_t r = 0;
    switch (type_) {
        case varEmpty: return 0;
        case varBoolean: return b_ ? -1 : 0;
        case varUInt64:
            if (i_ < 0) OverflowError(std::to_string(static_cast<std::uint64_t>(i_)), to);
            return i_;
        case varSingle:
        case varDouble:
        case varDate:
            if (!DoubleToInt64(d_, r)) OverflowError(FloatToStr(d_), to);
            return r;
        case varCurrency: {
            // Rounds to the nearest whole number, ties to the even one, in integers alone. 2.5
            // gives q = 2, even, and stays 2; 3.5 gives q = 3, odd, and becomes 4. The sign comes
            // from rem because q is 0 for amounts such as -0.75, which must become -1.
            const std::int64_t q = i_ / Currency::kScale, rem = i_ % Currency::kScale;
            const std::int64_t twice = 2 * (rem < 0 ? -rem : rem);
            if (twice > Currency::kScale || (twice == Currency::kScale && (q & 1) != 0)) return rem < 0 ? q - 1 : q + 1;
            return q;
        }
        default: break;
    }
    if (IsIntKind(type_)) return i_;
    if (IsStrKind(type_)) {
        // Whole numbers are tried first, since a detour through double would round some of those
        // above 2^53; then other numeric text, then the words True and False, with True as -1 like
        // a boolean.
        if (TryStrToInt64(s_, r)) return r;
        double d;
        if (TryStrToFloat(s_, d)) {
            if (!DoubleToInt64(d, r)) OverflowError(s_, to);
            return r;
        }
        bool b;
        const std::string t = Trim(s_);
        if ((SameText(t, "True") || SameText(t, "False")) && TryStrToBool(t, b)) return b ? -1 : 0;
    }
    CastError(to);
}

std::int64_t Variant::AsInt64() const { return IntegerFor(varInt64); }

std::int32_t Variant::AsInteger() const {
    const std::int64_t v = IntegerFor(varInteger);
    if (v < INT32_MIN || v > INT32_MAX) OverflowError(std::to_string(v), varInteger);
    return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const { return DoubleFor(varDouble); }

double Variant::DoubleFor(TVarType to) const {
    switch (type_) {
        case varEmpty: return 0.0;
        case varBoolean: return b_ ? -1.0 : 0.0;
        case varSingle:
        case varDouble:
        case varDate: return d_;
        case varCurrency: return Currency::FromRaw(i_).ToDouble();
        case varUInt64: return static_cast<double>(static_cast<std::uint64_t>(i_));
        default: break;
    }
    if (IsIntKind(type_)) return static_cast<double>(i_);
    if (IsStrKind(type_)) {
        double d;
        if (TryStrToFloat(s_, d)) return d;
        const std::string t = Trim(s_);
        if (SameText(t, "True")) return -1.0;
        if (SameText(t, "False")) return 0.0;
    }
    CastError(to);
}

Currency Variant::AsCurrency() const {
    Currency c;
    switch (type_) {
        case varEmpty: return Currency();
        case varCurrency: return Currency::FromRaw(i_);
        case varBoolean: return Currency(b_ ? -1 : 0);
        case varSingle:
        case varDouble:
        case varDate:
            if (!Currency::TryFromDouble(d_, c)) OverflowError(FloatToStr(d_), varCurrency);
            return c;
        case varUInt64:
            if (i_ < 0) OverflowError(std::to_string(static_cast<std::uint64_t>(i_)), varCurrency);
            return Currency::FromInt64(i_);
        default: break;
    }
    if (IsIntKind(type_)) {
        // The limits are divided rather than i_ multiplied, because the product itself could
        // overflow.
        if (i_ > INT64_MAX / Currency::kScale || i_ < INT64_MIN / Currency::kScale)
            OverflowError(std::to_string(i_), varCurrency);
        return Currency::FromInt64(i_);
    }
    if (IsStrKind(type_)) {
        if (TryStrToCurr(s_, c)) return c;
        double d;
        // Text that is a number but no currency amount is reported as an overflow; other text ends
        // in the cast error below.
        if (TryStrToFloat(s_, d)) OverflowError(s_, varCurrency);
    }
    CastError(varCurrency);
}

bool Variant::AsBoolean() const {
    switch (type_) {
        case varEmpty: return false;
        case varBoolean: return b_;
        case varSingle:
        case varDouble:
        case varDate: return d_ != 0.0;
        case varCurrency: return i_ != 0;
        default: break;
    }
    if (IsIntKind(type_)) return i_ != 0;
    if (IsStrKind(type_)) {
        bool b;
        if (TryStrToBool(s_, b)) return b;
    }
    CastError(varBoolean);
}

TDateTime Variant::AsDate() const {
    switch (type_) {
        case varEmpty: return 0.0;
        case varSingle:
        case varDouble:
        case varDate: return d_;
        default: break;
    }
    if (IsStrKind(type_)) {
        TDateTime dt;
        if (TryStrToDateTime(s_, dt)) return dt;
        CastError(varDate);
    }
    if (type_ == varNull || IsArray()) CastError(varDate);
    return AsDouble();
}

std::string Variant::AsString() const {
    switch (type_) {
        case varEmpty:
        // Null gives "" here, whereas the number, date and boolean conversions throw for it.
        case varNull: return {};
        case varBoolean: return b_ ? "True" : "False";
        case varSingle:
        case varDouble: return FloatToStr(d_);
        case varDate: return DateTimeToStr(d_);
        case varCurrency: return CurrToStr(Currency::FromRaw(i_));
        case varUInt64: return std::to_string(static_cast<std::uint64_t>(i_));
        default: break;
    }
    if (IsIntKind(type_)) return std::to_string(i_);
    if (IsStrKind(type_)) return s_;
    CastError(varString);
}

Variant Variant::AsType(TVarType kind) const {
    // Returning early for the same kind is more than a shortcut: a UInt64 above INT64_MAX would be
    // refused by IntegerFor further down.
    if (kind == type_ || kind == varVariant) return *this;
    if (kind == varEmpty) return Variant();
    if (kind == varNull) return Null();
    // Null stops here even for string kinds, so AsType raises where AsString would give "". Empty
    // goes on and becomes 0, False, "" or the zero date.
    if (type_ == varNull || IsArray() || (kind & varArray)) CastError(kind);
    if (IsStrKind(kind)) {
        Variant v(AsString());
        v.type_ = kind;
        return v;
    }
    switch (kind) {
        case varBoolean: return Variant(AsBoolean());
        case varDouble: return Variant(AsDouble());
        case varSingle: {
            const double d = DoubleFor(varSingle);
            // Tested before the cast to float, which cannot hold a finite value beyond the range
            // of Single. Infinities are not finite and pass.
            if (std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38) OverflowError(FloatToStr(d), varSingle);
            // The value goes through float and back so that d_ holds what a Single can: 0.1
            // becomes about 0.10000000149.
            Variant v(static_cast<double>(static_cast<float>(d)));
            v.type_ = varSingle;
            return v;
        }
        case varCurrency: return Variant(AsCurrency());
        case varDate: return FromDate(AsDate());
        case varUInt64: {
            const std::int64_t i = IntegerFor(varUInt64);
            if (i < 0) OverflowError(std::to_string(i), varUInt64);
            Variant v(static_cast<unsigned long long>(i));
            return v;
        }
        default: break;
    }
    std::int64_t lo, hi;
    // The remaining integer kinds are checked against their limits: 300 as Byte passes IntegerFor
    // and fails at hi = 255. Kinds without a range, such as varAny, end in the cast error.
    if (IntKindRange(kind, lo, hi)) {
        const std::int64_t i = IntegerFor(kind);
        if (i < lo || i > hi) OverflowError(std::to_string(i), kind);
        Variant v;
        v.type_ = kind;
        v.i_ = i;
        return v;
    }
    CastError(kind);
}

bool Variant::TryAsType(TVarType kind, Variant& out) const {
    try {
        // AsType throws before the assignment, so out keeps its value on failure. Only Exception
        // is caught; std::bad_alloc, for one, passes on.
        out = AsType(kind);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// ---------------------------------------------------------------- arrays
namespace {
[[noreturn]] void NotArray() { throw Exception("Variant is not an array"); }
[[noreturn]] void BadIndex(int index) {
    throw Exception("Variant array index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

int Variant::ArrayLowBound() const {
    if (!IsArray()) NotArray();
    return arr_->low;
}

int Variant::ArrayCount() const {
    if (!IsArray()) NotArray();
    return static_cast<int>(arr_->element == varByte ? arr_->bytes.size() : arr_->items.size());
}

int Variant::ArrayHighBound() const {
    // An empty array ends one below its start: low 0 and count 0 give -1. The sum is made in 64
    // bits because low + count can pass the int range before 1 is taken off.
    return static_cast<int>(static_cast<std::int64_t>(ArrayLowBound()) + ArrayCount() - 1);
}

Variant Variant::ArrayGet(int index) const {
    // Computed in 64 bits, so far-apart values cannot overflow. ArrayLowBound throws first when
    // this is no array, before arr_ is used below.
    const std::int64_t at = static_cast<std::int64_t>(index) - ArrayLowBound();
    if (at < 0 || at >= ArrayCount()) BadIndex(index);
    if (arr_->element == varByte) {
        Variant v;
        v.type_ = varByte;
        v.i_ = arr_->bytes[static_cast<std::size_t>(at)];
        return v;
    }
    return arr_->items[static_cast<std::size_t>(at)];
}

// Has to run before a change to the elements. ArrayPut calls it after its checks, so a refused
// write leaves the storage shared and unchanged.
void Variant::PrepareArrayWrite() {
    // Arrays are values: a shared copy is split off before the first change.
    if (arr_.use_count() > 1) arr_ = std::make_shared<ArrayData>(*arr_);
}

void Variant::ArrayPut(int index, const Variant& value) {
    const std::int64_t at = static_cast<std::int64_t>(index) - ArrayLowBound();
    if (at < 0 || at >= ArrayCount()) BadIndex(index);
    if (arr_->element == varByte) {
        const std::int64_t b = value.AsInt64();
        if (b < 0 || b > 255) OverflowError(std::to_string(b), varByte);
        PrepareArrayWrite();
        arr_->bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(b);
        return;
    }
    const Variant copy = value;  // value may live inside this array
    PrepareArrayWrite();
    arr_->items[static_cast<std::size_t>(at)] = copy;
}

// The reference points into the block in arr_ and must not outlive it. A later ArrayPut may change
// the bytes seen through it, or split off a new block and leave it on the old one.
const std::vector<std::uint8_t>& Variant::ArrayBytes() const {
    if (!IsArray() || arr_->element != varByte) throw Exception("Variant is not a byte array");
    return arr_->bytes;
}

// ---------------------------------------------------------------- comparison
bool Variant::operator==(const Variant& other) const {
    // Empty and Null are equal only to their own kind: Empty == Null is false, and so is Empty ==
    // 0.
    if (type_ == varEmpty || type_ == varNull || other.type_ == varEmpty || other.type_ == varNull)
        return type_ == other.type_;
    if (IsArray() || other.IsArray()) {
        // type_ includes the element kind, so past this test both sides use the same vector.
        // Bounds count as well: 0..2 and 1..3 differ even with equal elements.
        if (type_ != other.type_ || ArrayLowBound() != other.ArrayLowBound() || ArrayCount() != other.ArrayCount())
            return false;
        if (arr_->element == varByte) return arr_->bytes == other.arr_->bytes;
        return arr_->items == other.arr_->items;
    }
    if (IsStr() && other.IsStr()) return s_ == other.s_;
    if (IsStr() || other.IsStr()) {
        const Variant& text = IsStr() ? *this : other;
        const Variant& num = IsStr() ? other : *this;
        double d;
        // Text equals a number only if it parses as one, so "abc" == 5 is false and raises
        // nothing.
        return TryStrToFloat(text.s_, d) && d == num.AsDouble();
    }
    if (type_ == varCurrency && other.type_ == varCurrency) return i_ == other.i_;
    // Compared as int64, since doubles would make 2^53 and 2^53 + 1 equal. True counts as -1, so
    // it equals -1 and not 1. UInt64 stays out because AsInt64 throws above INT64_MAX.
    if (IsOrdinal() && other.IsOrdinal() && type_ != varUInt64 && other.type_ != varUInt64)
        return AsInt64() == other.AsInt64();
    if (type_ == varUInt64 && other.type_ == varUInt64) return i_ == other.i_;
    return AsDouble() == other.AsDouble();
}

// ---------------------------------------------------------------- free forms
Variant VarAsType(const Variant& v, TVarType kind) { return v.AsType(kind); }
std::string VarToStr(const Variant& v) { return v.AsString(); }
std::string VarToStrDef(const Variant& v, std::string_view def) {
    // AsString gives "" for Empty, Null and an empty string alike; def lets a caller set missing
    // values apart.
    return v.IsEmptyOrNull() ? std::string(def) : v.AsString();
}
Variant VarArrayCreate(int low, int high, TVarType element_kind) { return Variant::CreateArray(low, high, element_kind); }
int VarArrayLowBound(const Variant& v) { return v.ArrayLowBound(); }
int VarArrayHighBound(const Variant& v) { return v.ArrayHighBound(); }

}  // namespace qv
