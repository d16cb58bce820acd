/*
 * Turns numbers and flags into ini text and back on top of the virtual ReadString and WriteString,
 * and connects IniFile to the store that its objects share. Reads ask a snapshot of the parsed
 * document, fetched anew for each call, so two reads in a row can see different file contents.
 * Edits hand a lambda to Modify, which runs it on the current document and writes the file when
 * the lambda returns true. Text that is no number makes the typed readers return the caller's
 * default instead of throwing.
 */
#include "platform/inifile/IniFile.h"

#include <charconv>
#include <cstdint>

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniStore.h"

namespace qv {

namespace {

// Setting bit 0x20 folds ASCII case but also pairs such as "[" and "{", so the result is exact
// only when one side is all letters, as "true" and "false" are.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// Delphi's StrToInt forms: optional sign, decimal digits, or "$"/"0x" and up to eight hex digits
// (taken as 32 bits, so "$FFFFFFFF" is -1).
bool ParseInt32(std::string_view s, std::int32_t& out) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Rejects a lone sign or "$", and a second sign as in "--5" or "$-1".
    if (s.empty() || s.front() == '-' || s.front() == '+') return false;
    // Held in 64 bits so that 2147483648 or $100000000 still reaches the range checks below;
    // numbers too long even for this fail in from_chars.
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (base == 16) {
        if (v > 0xFFFFFFFFull) return false;
        auto bits = static_cast<std::uint32_t>(v);
        // The sign is applied modulo 2^32: "-$1" becomes 0xFFFFFFFF, which is -1.
        if (negative) bits = 0u - bits;
        out = static_cast<std::int32_t>(bits);
        return true;
    }
    // The negative range reaches one further, so "-2147483648" passes and "2147483648" does not.
    // The negation below is done in 64 bits because 2147483648 has no positive 32-bit form.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
    out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

CustomIniFile::CustomIniFile(std::string fileName) : file_name_(std::move(fileName)) {}
CustomIniFile::~CustomIniFile() = default;

std::int32_t CustomIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                        std::int32_t defaultValue) const {
    std::int32_t v = 0;
    // A missing key reads as "", which does not parse, so missing and empty values both give the
    // default.
    return ParseInt32(ReadString(section, ident, ""), v) ? v : defaultValue;
}

bool CustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool CustomIniFile::ReadBoolText(std::string_view section, std::string_view ident, bool defaultValue) const {
    const std::string s = ReadString(section, ident, "");
    if (EqualsNoCase(s, "true")) return true;
    if (EqualsNoCase(s, "false")) return false;
    std::int32_t v = 0;
    return ParseInt32(s, v) ? v != 0 : defaultValue;
}

void CustomIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void CustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

IniFile::IniFile(std::string fileName)
    : CustomIniFile(std::move(fileName)), handle_(std::make_unique<ini_store::Handle>(FileName())) {}

IniFile::~IniFile() = default;

// A caller that needs several values from one state of the file should keep one snapshot;
// Handle::Modify copies the document while someone else holds it.
std::shared_ptr<const IniDocument> IniFile::Snapshot() const { return handle_->Read(); }

void IniFile::Modify(const std::function<bool(IniDocument&)>& edit) {
    handle_->Modify(edit, new_file_mode_, lock_across_processes_);
}

// The masked mode is never negative, so it cannot be mistaken for the initial -1, which means no
// mode was set.
void IniFile::SetNewFileMode(mode_t mode) { new_file_mode_ = static_cast<int>(mode & 07777); }

std::string IniFile::ReadString(std::string_view section, std::string_view ident,
                                std::string_view defaultValue) const {
    std::string v;
    // A key that is present with an empty value gives "", not the default.
    return Snapshot()->Find(section, ident, v) ? v : std::string(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    Modify([&](IniDocument& d) { return d.Set(section, ident, value); });
}

void IniFile::EraseSection(std::string_view section) {
    Modify([&](IniDocument& d) { return d.EraseSection(section); });
}

void IniFile::DeleteKey(std::string_view section, std::string_view ident) {
    Modify([&](IniDocument& d) { return d.DeleteKey(section, ident); });
}

std::vector<std::string> IniFile::ReadSections() const { return Snapshot()->Sections(); }

std::vector<std::string> IniFile::ReadSection(std::string_view section) const { return Snapshot()->Keys(section); }

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
    return Snapshot()->Lines(section);
}

bool IniFile::SectionExists(std::string_view section) const { return Snapshot()->HasSection(section); }

bool IniFile::ValueExists(std::string_view section, std::string_view ident) const {
    return Snapshot()->HasKey(section, ident);
}

void IniFile::UpdateFile() {}

}  // namespace qv
