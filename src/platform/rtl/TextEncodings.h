#pragma once
// Conversions between UTF-8, the program's text form, and the forms that files and client records of
// Windows programs carry: code page 1252 bytes and UTF-16 code units.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);
// Code page 1252 bytes as UTF-8; the five bytes the code page leaves undefined become the C1 controls
// of the same number, as Windows converts them, so every byte survives a round trip.
std::string Cp1252ToUtf8(std::string_view s);
// UTF-8 as code page 1252; characters outside the code page become "?", as Windows writes them.
std::string Utf8ToCp1252(std::string_view s);
// UTF-8 as UTF-16 code units (characters above U+FFFF as surrogate pairs); a byte that starts no
// well-formed character becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// The longest prefix of UTF-16 text holding at most maxUnits code units that does not end between the
// two halves of a surrogate pair.
std::u16string_view Utf16Prefix(std::u16string_view s, std::size_t maxUnits);
// The bytes converted from one character set to another by the C library's iconv names ("UTF-8",
// "CP1252", "ISO-8859-1" ...); nullopt for an unknown set or a byte or character the conversion
// cannot carry over.
std::optional<std::string> ConvertEncoding(const std::string& from, const std::string& to, std::string_view bytes);

}  // namespace qv
