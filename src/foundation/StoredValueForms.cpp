/*
 * Reads registry values by their stored type and turns a mismatch into an exception that tells the
 * administrator what to write. The two readers first test for existence, so a missing value comes
 * back as nullopt and is never an error, then switch on the stored type. StoreSectionText supplies
 * the location part of each message, and ReadNumberValueIn adds a range check on top of
 * ReadNumberValue.
 */
#include "foundation/StoredValueForms.h"

#include <fmt/format.h>

#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {

// Any root other than HKEY_LOCAL_MACHINE is shown as HKCU.
std::string StoreSectionText(const Registry& reg) {
    const char* root = reg.RootKey() == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
    return fmt::format("[{}\\{}] of {}", root, reg.CurrentPath(), RegistryFileName());
}

std::optional<std::string> ReadTextValue(const Registry& reg, std::string_view name) {
    if (!reg.ValueExists(name)) return std::nullopt;
    switch (reg.GetDataType(name)) {
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString: return reg.ReadString(name);
        case TRegDataType::rdInteger:
            throw Exception(fmt::format("{} in {} is a number; it must be text, written {}=str:<text>", name,
                                        StoreSectionText(reg), name));
        default:
            throw Exception(fmt::format("{} in {} is in a form the settings store cannot read; it must be text, "
                                        "written {}=str:<text>",
                                        name, StoreSectionText(reg), name));
    }
}

std::optional<std::int32_t> ReadNumberValue(const Registry& reg, std::string_view name) {
    if (!reg.ValueExists(name)) return std::nullopt;
    switch (reg.GetDataType(name)) {
        case TRegDataType::rdInteger: return reg.ReadInteger(name);
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString: {
            const std::string text = reg.ReadString(name);
            std::int32_t n = 0;
            // The hint makes the suggested line ready to paste where possible: text " 1433 " is
            // trimmed and parsed, giving "dword:1433", while "abc" gives "dword:<number>".
            const std::string hint = TryStrToInt(Trim(text), n) ? std::to_string(n) : std::string("<number>");
            throw Exception(fmt::format("{} in {} is text (\"{}\"); it must be a number, written {}=dword:{}", name,
                                        StoreSectionText(reg), text, name, hint));
        }
        default:
            throw Exception(fmt::format("{} in {} is no whole number the settings store can read; it must be "
                                        "written {}=dword:<number>",
                                        name, StoreSectionText(reg), name));
    }
}

std::optional<std::int32_t> ReadNumberValueIn(const Registry& reg, std::string_view name, std::int32_t lo,
                                              std::int32_t hi) {
    const std::optional<std::int32_t> v = ReadNumberValue(reg, name);
    // Both bounds are allowed, so with 0 to 65535 the value 65535 passes and 65536 raises. A
    // missing value skips the check, leaving the default to the caller.
    if (v && (*v < lo || *v > hi))
        throw Exception(fmt::format("{} in {} is {}; it must be a number from {} to {}", name, StoreSectionText(reg),
                                    *v, lo, hi));
    return v;
}

}  // namespace qv
