/*
 * Moves values between texts, Variants, typed cells and statement bindings, with the field type
 * deciding which member of a cell counts: i for integers, booleans and currency, d for floats,
 * dates and times, s for text and blobs. Incoming values pass through VariantToCell, which hands
 * strings for non-text types to TextToCell and its parsers; outgoing ones leave through
 * CellToVariant, CellToText or CellToBind. Texts that cannot be read raise an Exception. A cell
 * set to null keeps whatever its value members held before, so null has to be tested first.
 */
#include "platform/db/ValueConv.h"

#include <cmath>

#include "platform/db/ValueText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv::dbconv {

using dbi::CellKind;

std::int64_t TextToInt(std::string_view s) {
    const std::string t = Trim(s);
    std::int64_t v = 0;
    if (TryStrToInt64(t, v)) return v;
    throw Exception("'" + std::string(s) + "' is not a valid integer value");
}

// The fixed form with a decimal point is tried first, so "12.5" reads the same under any format
// settings. NaN and infinity also get through here and are stopped in CellToBind.
double TextToFloat(std::string_view s) {
    const std::string t = Trim(s);
    double d = 0;
    if (dbtext::ParseFloat(t, d) || TryStrToFloat(t, d)) return d;
    throw Exception("'" + std::string(s) + "' is not a valid floating point value");
}

Currency TextToCurr(std::string_view s) {
    const std::string t = Trim(s);
    Currency c;
    if (Currency::TryFromString(t, c) || TryStrToCurr(t, c)) return c;
    throw Exception("'" + std::string(s) + "' is not a valid floating point value");
}

// The text goes in untrimmed because ParseDateTime strips blanks itself. A bare time is accepted
// too: "06:00" gives 0.25, a quarter of day zero.
TDateTime TextToDate(std::string_view s) {
    TDateTime dt = 0;
    if (dbtext::ParseDateTime(s, dt) || TryStrToDateTime(Trim(s), dt)) return dt;
    throw Exception("'" + std::string(s) + "' is not a valid date and time");
}

bool TextToBool(std::string_view s) {
    const std::string t = Trim(s);
    bool b = false;
    if (TryStrToBool(t, b)) return b;
    if (SameText(t, "T") || SameText(t, "Y") || SameText(t, "Yes")) return true;
    if (SameText(t, "F") || SameText(t, "N") || SameText(t, "No")) return false;
    throw Exception("'" + std::string(s) + "' is not a valid boolean value");
}

void TextToCell(std::string_view s, TFieldType type, Cell& out) {
    const CellKind k = dbi::CellKindOf(type);
    // A blank text means no value for numbers, dates and booleans, whereas for text and blob
    // fields an empty string is a value of its own and stays non-null.
    if (k != CellKind::Text && k != CellKind::Blob && Trim(s).empty()) {
        out.null = true;
        return;
    }
    out.null = false;
    switch (k) {
        case CellKind::Int: out.i = type == ftBoolean ? (TextToBool(s) ? 1 : 0) : TextToInt(s); break;
        case CellKind::Float: out.d = TextToFloat(s); break;
        // Currency cells hold ten-thousandths: "12.5" is stored as 125000.
        case CellKind::Currency: out.i = TextToCurr(s).Raw(); break;
        case CellKind::Date: out.d = TextToDate(s); break;
        case CellKind::Time: out.d = TimeOf(TextToDate(s)); break;
        case CellKind::Text:
        case CellKind::Blob: out.s.assign(s); break;
    }
}

void VariantToCell(const Variant& v, TFieldType type, Cell& out) {
    if (v.IsEmptyOrNull()) {
        out.null = true;
        return;
    }
    const CellKind k = dbi::CellKindOf(type);
    // Strings take the text route so that a blank one becomes null and the fixed forms are tried
    // before the format settings.
    if (v.IsStr() && k != CellKind::Text && k != CellKind::Blob) {
        TextToCell(v.AsString(), type, out);
        return;
    }
    out.null = false;
    switch (k) {
        case CellKind::Int: out.i = type == ftBoolean ? (v.AsBoolean() ? 1 : 0) : v.AsInt64(); break;
        case CellKind::Float: out.d = v.AsDouble(); break;
        case CellKind::Currency: out.i = v.AsCurrency().Raw(); break;
        case CellKind::Date: out.d = v.AsDate(); break;
        case CellKind::Time: out.d = TimeOf(v.AsDate()); break;
        case CellKind::Text: out.s = v.AsString(); break;
        case CellKind::Blob:
            if (v.IsArray()) {
                const auto& b = v.ArrayBytes();
                out.s.assign(reinterpret_cast<const char*>(b.data()), b.size());
            } else {
                out.s = v.AsString();
            }
            break;
    }
}

Variant CellToVariant(const CellView& c, TFieldType type) {
    if (c.null) return Variant::Null();
    // These types need a Variant of their own width or kind; the casts rely on the cell being
    // within the type's range. The rest are served by cell kind below.
    switch (type) {
        case ftBoolean: return Variant(c.i != 0);
        case ftSmallint: return Variant(static_cast<std::int16_t>(c.i));
        case ftInteger: return Variant(static_cast<int>(c.i));
        case ftWord: return Variant(static_cast<std::uint16_t>(c.i));
        case ftLargeint:
        case ftAutoInc: return Variant(static_cast<long long>(c.i));
        default: break;
    }
    switch (dbi::CellKindOf(type)) {
        case CellKind::Int: return Variant(static_cast<long long>(c.i));
        case CellKind::Float: return Variant(c.d);
        case CellKind::Currency: return Variant(Currency::FromRaw(c.i));
        case CellKind::Date:
        case CellKind::Time: return Variant::FromDate(c.d);
        case CellKind::Text: return Variant(std::string(c.s));
        case CellKind::Blob: return Variant::FromBytes(c.s.data(), c.s.size());
    }
    return Variant::Null();
}

std::string CellToText(const CellView& c, TFieldType type) {
    // Null and an empty text look the same here; callers that must tell them apart test null.
    if (c.null) return "";
    switch (dbi::CellKindOf(type)) {
        case CellKind::Int:
            if (type == ftBoolean) return c.i ? "True" : "False";
            return std::to_string(c.i);
        case CellKind::Float: return FloatToStr(c.d);
        case CellKind::Currency: return CurrToStr(Currency::FromRaw(c.i));
        case CellKind::Date: return type == ftDate ? DateToStr(c.d) : DateTimeToStr(c.d);
        case CellKind::Time: return TimeToStr(c.d);
        case CellKind::Text:
        case CellKind::Blob: return std::string(c.s);
    }
    return "";
}

dbi::BindValue::Kind BindKindOf(TFieldType type) {
    using K = dbi::BindValue::Kind;
    // Booleans live in integer cells, so their cell kind alone would bind them as Int.
    if (type == ftBoolean) return K::Bool;
    switch (dbi::CellKindOf(type)) {
        case CellKind::Int: return K::Int;
        case CellKind::Float: return K::Float;
        case CellKind::Currency: return K::Currency;
        case CellKind::Date: return K::DateTime;
        case CellKind::Time: return K::Time;
        case CellKind::Text: return K::Text;
        case CellKind::Blob: return K::Blob;
    }
    return K::Null;
}

// The kind is set for a null as well, so the binding still carries its type. The finite check
// skips nulls, whose d may be left over from an earlier value.
dbi::BindValue CellToBind(const CellView& c, TFieldType type) {
    dbi::BindValue b;
    b.kind = BindKindOf(type);
    // SQLite would store NaN as NULL and PostgreSQL keep it; neither is a value of the schema
    if (!c.null && (b.kind == dbi::BindValue::Kind::Float || b.kind == dbi::BindValue::Kind::DateTime ||
                    b.kind == dbi::BindValue::Kind::Time) &&
        !std::isfinite(c.d))
        throw Exception("The value is not a finite number (NaN or infinity) and cannot be stored in the database.");
    b.null = c.null;
    b.i = c.i;
    b.d = c.d;
    b.s = c.s;
    return b;
}

// Callers sort out nulls beforehand, as the flag is not looked at. A result of 0 for text does not
// mean the same value: "abc" and "ABC" compare equal here and differ in SameCell.
int CompareCells(const CellView& a, const CellView& b, CellKind kind) {
    switch (kind) {
        case CellKind::Int:
        case CellKind::Currency: return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        case CellKind::Float:
        case CellKind::Date:
        case CellKind::Time: return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
        case CellKind::Text: return CompareText(a.s, b.s);
        case CellKind::Blob: return a.s.compare(b.s) < 0 ? -1 : a.s == b.s ? 0 : 1;
    }
    return 0;
}

bool SameCell(const CellView& a, const CellView& b, CellKind kind) {
    if (a.null || b.null) return a.null == b.null;
    switch (kind) {
        case CellKind::Int:
        case CellKind::Currency: return a.i == b.i;
        case CellKind::Float:
        case CellKind::Date:
        // NaN is unequal to itself in C++, so without the second test an untouched NaN would look
        // like a changed value.
        case CellKind::Time: return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
        default: return a.s == b.s;
    }
}

}  // namespace qv::dbconv
