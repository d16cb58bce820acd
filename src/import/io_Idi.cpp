/*
 * Import definitions are turned here into values, section lines and key tables, and a user's own
 * setting is stored as a preference row. Single values come from the caller's ini reader and lose
 * their brace remark. A section whose name contains "MK" is scanned from the file's bytes instead,
 * each line compacted by StripIdiComment, while the reader's lines pass through as given. The
 * functions share no changing state, and a null reader counts as one that holds nothing.
 */
#include "import/io_Idi.h"

#include <filesystem>

#include "foundation/QVTypes.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "service/BDImportIntf.h"

namespace qv {
namespace idi_detail {

// Text beyond this length is dropped before any search, so a marker or "=" further right has no
// effect.
constexpr std::size_t kIdiLineChars = 255;

// A definition's text as UTF-8: a UTF-8 file loses its byte-order mark, anything else is cp1252.
std::string DefinitionText(std::string_view bytes) {
    // The mark goes only when the rest is valid UTF-8. A marked file with a bad byte fails both
    // tests and is converted whole, mark included.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" && IsValidUtf8(bytes.substr(3))) return std::string(bytes.substr(3));
    if (IsValidUtf8(bytes)) return std::string(bytes);
    // This comes last because converting text that is already UTF-8 would encode its accented
    // letters twice.
    return Cp1252ToUtf8(bytes);
}

// The raw lines of a section whose name holds "MK": from the first line whose text through its first
// "]" names the section, up to the next line that opens another section.
void ReadRawSection(const std::string& FilePath, const std::string& Section, StringList& Lines) {
    std::string text;
    try {
        text = DefinitionText(ReadFileBytes(FilePath));
    } catch (const Exception&) {
        return;  // unreadable: as a missing section
    }
    bool started = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const std::string line =
            Trim(std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        // pos moves on before any continue below, which keeps the loop advancing; a last line
        // without a newline ends it.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!started) {
            const auto close = line.find(']');
            // The match ignores case and what follows the bracket: "tacs_mk" finds "[TACS_MK]  ;
            // raw".
            if (close != std::string::npos && ContainsText(std::string_view(line).substr(0, close + 1), Section)) {
                started = true;
                Lines.Add(Section);
            }
            continue;
        }
        // A "[" with no "]" after it is kept as data and does not end the section.
        if (!line.empty() && line.front() == '[' && line.find(']', 1) != std::string::npos) break;
        Lines.Add(StripIdiComment(line, true));
    }
}

}  // namespace idi_detail

std::string ReadIdiValue(const CustomIniFile* Ini, std::string_view Section, std::string_view Key,
                         std::string_view Default) {
    if (!Ini) return {};
    // The default passes through the same cut: "dflt {x}" comes back as "dflt".
    const std::string value = Ini->ReadString(Section, Key, Default);
    return Trim(std::string_view(value).substr(0, value.find('{')));
}

std::string ReadIdiSpecValue(const CustomIniFile* Ini, std::string_view Section, std::string_view Key) {
    if (!Ini) return {};
    // The section's lines keep a value as written; the first line of the key wins, as in a look-up.
    const std::string key = IniFoldCase(Trim(Key));
    for (const std::string& line : Ini->ReadSectionValues(Section)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || IniFoldCase(Trim(std::string_view(line).substr(0, eq))) != key) continue;
        const std::string_view value = std::string_view(line).substr(eq + 1);
        return Trim(value.substr(0, value.find('{')));
    }
    return {};
}

std::string StripIdiComment(std::string_view Line, bool CutComment) {
    // Truncation runs before the blanks go, so blanks count towards the limit.
    const std::string head = Utf8Truncate(Line, idi_detail::kIdiLineChars);
    std::string out;
    out.reserve(head.size());
    for (const char c : head)
        if (c != ' ' && c != '\t' && c != '\0') out += c;
    // The "=" may stand on either side of the "//": "//A=B" becomes empty, but "// a note" stays
    // as "//anote".
    if (CutComment && out.find('=') != std::string::npos) out = out.substr(0, out.find("//"));
    return out;
}

int ReadIdiSection(const std::string& FilePath, const std::string& Section, const CustomIniFile* Ini,
                   StringList& Lines) {
    Lines.SetSorted(false);
    Lines.Clear();
    const std::string name = Trim(Section);
    if (name.empty()) return 0;
    std::error_code ec;
    // With ec the check reports a bad path as false instead of throwing, and control drops to the
    // reader below.
    if (ContainsText(name, "MK") && std::filesystem::is_regular_file(FilePath, ec)) {
        idi_detail::ReadRawSection(FilePath, name, Lines);
        return Lines.Count();
    }
    int count = 0;
    if (Ini)
        for (std::string& line : Ini->ReadSectionValues(name)) {
            Lines.Add(std::move(line));
            ++count;
        }
    Lines.Insert(0, name);
    return count;
}

int StoreIdiSettingOverride(const std::string& UserName, const std::string& FilePath, const std::string& Section,
                            const TServerSettings* Settings, const std::string& Value, const std::string& Key) {
    if (FilePath.empty() || Key.empty() || Section.empty()) return -1;
    // A missing key reads as empty, so storing an empty value for it removes the row.
    const std::string fileValue = IniFile(FilePath).ReadString(Section, Key, "");
    const std::string param = IdiOverrideName(FilePath, Key);
    StringList rows;
    // Case and outer blanks do not make a value different: " filefund " equals FILEFUND. With the
    // row gone, the user follows the file again.
    if (SameText(Trim(Value), Trim(fileValue))) {
        rows.Add(param);
        return DeleteUserPrefs(UserName, rows, false, Settings);
    }
    rows.Add(param + "=" + Value);
    return SetUserPrefs(UserName, rows, false, Settings);
}

bool IdiOnOffValue(std::string_view Value, bool Default) {
    const std::string v = UpperCase(Utf8Truncate(Value, idi_detail::kIdiLineChars));
    // OFF is tested first, so "ON <OFF>" is false. Nothing is trimmed: " ON" matches neither word
    // and gives Default.
    if (v.starts_with("OFF") || v.find("<OFF>") != std::string::npos) return false;
    if (v.starts_with("ON") || v.find("<ON>") != std::string::npos) return true;
    return Default;
}

void BuildFieldKeyTable(std::uint8_t RecType, TFldStrAry& Table, std::string_view CountryKey,
                        std::string_view SectionName, int N) {
    Table.fill({});
    const int last = std::min(N, static_cast<int>(Table.size()) - 1);
    if (last < 1) return;
    Table[0] = SectionName;
    // With N = 35, fields 1 to 33 are named here, the country key lands in 34, and 35 stays empty
    // from the fill.
    for (int i = 1; i <= last - 2; ++i) Table[static_cast<std::size_t>(i)] = FieldNameById(RecType, i);
    Table[static_cast<std::size_t>(last - 1)] = CountryKey;
}

const TFldStrAry& IdiKeyTableFor(std::uint8_t RecType) {
    // Static, because the caller receives a reference that must outlive this call.
    static const TFldStrAry kNone{};
    const TFldStrAry* table = FieldNameListFor(RecType);
    return table ? *table : kNone;
}

}  // namespace qv
