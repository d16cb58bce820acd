#pragma once
// Typed reads of settings-store values that say, when a value is stored in another form than its
// own, which value, which section of which file and what to write instead ("ListenPort in
// [HKLM\Software\Quorvel\SrvConfig] of /etc/quorvel/registry.ini is text ("2000"); it must be a
// number, written ListenPort=dword:2000"). Hand edits of the file are the usual cause.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Registry;

// "[HKLM\Software\Quorvel\SrvConfig] of <store file>" for the key open in reg.
std::string StoreSectionText(const Registry& reg);

// The value of the open key as text ("str:" or "expand:"); nothing when it is missing. Raises
// qv::Exception when it is stored as a number or in a form the store cannot read; the message never
// shows the value, which may be a secret.
std::optional<std::string> ReadTextValue(const Registry& reg, std::string_view name);
// The value of the open key as a number ("dword:"); nothing when it is missing. Raises qv::Exception
// when it is stored as text (quoted in the message, with the line to write when it reads as a whole
// number) or as a number the store cannot read.
std::optional<std::int32_t> ReadNumberValue(const Registry& reg, std::string_view name);
// ReadNumberValue, and raises when the number lies outside lo..hi.
std::optional<std::int32_t> ReadNumberValueIn(const Registry& reg, std::string_view name, std::int32_t lo,
                                              std::int32_t hi);

}  // namespace qv
