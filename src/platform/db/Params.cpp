/*
 * Holds the named values a statement is run with. Each typed setter stores a type together with
 * its value, and Params owns its Param objects through pointers, so references to them stay valid
 * while the list grows. Lookups ignore case and return the first match.
 */
#include "platform/db/Params.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

void Param::SetAsString(std::string_view v) {
    type_ = ftString;
    value_ = Variant(std::string(v));
}
void Param::SetAsInteger(std::int64_t v) {
    type_ = ftLargeint;
    // std::int64_t is long on some platforms, so the cast hands Variant the same argument type
    // everywhere.
    value_ = Variant(static_cast<long long>(v));
}
void Param::SetAsFloat(double v) {
    type_ = ftFloat;
    value_ = Variant(v);
}
void Param::SetAsCurrency(Currency v) {
    type_ = ftCurrency;
    value_ = Variant(v);
}
void Param::SetAsBoolean(bool v) {
    type_ = ftBoolean;
    value_ = Variant(v);
}
void Param::SetAsDateTime(TDateTime v) {
    type_ = ftDateTime;
    value_ = Variant::FromDate(v);
}
void Param::SetAsDate(TDateTime v) {
    type_ = ftDate;
    value_ = Variant::FromDate(v);
}

Param* Params::FindParam(std::string_view name) {
    for (auto& p : items_)
        if (SameText(p->Name(), name)) return p.get();
    return nullptr;
}
const Param* Params::FindParam(std::string_view name) const { return const_cast<Params*>(this)->FindParam(name); }

Param& Params::ParamByName(std::string_view name) {
    if (Param* p = FindParam(name)) return *p;
    throw Exception("Parameter '" + std::string(name) + "' not found");
}
const Param& Params::ParamByName(std::string_view name) const { return const_cast<Params*>(this)->ParamByName(name); }

Param& Params::Add(std::string name) {
    items_.push_back(std::make_unique<Param>(std::move(name)));
    return *items_.back();
}

// A slot whose parameter was moved out is null and is skipped, so an old parameter is reused at
// most once. From A and B, the names b and C keep B with its value and spelling and create C; A is
// destroyed when items_ is replaced.
void Params::SetNames(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Param>> next;
    next.reserve(names.size());
    for (const std::string& n : names) {
        std::unique_ptr<Param> found;
        for (auto& p : items_)
            if (p && SameText(p->Name(), n)) {
                found = std::move(p);
                break;
            }
        next.push_back(found ? std::move(found) : std::make_unique<Param>(n));
    }
    items_ = std::move(next);
}

}  // namespace qv
