/*
 * Keeps a tree of typed settings in one ini file and offers it through an interface shaped like
 * the Windows registry. Resolve turns a key path into a section name, the open calls remember that
 * section in current_, and the value calls look names up in it, encoding on the way in and
 * decoding on the way out. Reads work on a snapshot of the document; changes go through Modify, so
 * nothing is cached between calls here. Rights are checked against the access the key was opened
 * with, not the object's present access. FindUnreadableLines applies the same decoding to report
 * what a hand edit broke.
 */
#include "platform/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"

// Store format: one section per key, "[HKLM\Software\Quorvel\SrvConfig]"; one line per value,
// "<name>=<type>:<data>" with the types "str", "expand" and "dword" (a signed decimal). The default
// value is named "@". Names and string data escape "\" as "\\" and, as "\xHH", what the ini reader would
// alter or misread: control characters, blanks at either end, "=" in names, and a leading "[", ";" or "@"
// of a name. A value without a type prefix (written by hand) reads as a string, as it stands.

namespace qv {

namespace {

constexpr const char* kDefaultStore = "/etc/quorvel/registry.ini";

// Guards g_path_override, which is a string and so cannot be read while another thread replaces
// it.
std::mutex g_path_mu;
std::string g_path_override;

// Any root but these two gives null, which makes Resolve fail: lookups and opens then return false
// and CreateKey throws.
const char* RootName(HKEY root) {
    switch (root) {
        case HKEY_LOCAL_MACHINE: return "HKLM";
        case HKEY_CURRENT_USER: return "HKCU";
        default: return nullptr;
    }
}

// Writes two digits even for small codes, as Unescape takes exactly two: a line feed becomes \x0A.
void AppendHex(std::string& out, unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Blanks at the end are escaped for names and values, leading ones only for names, because a value
// always follows its "str:" or "expand:" prefix. For the value " a " trail is 2, so only the last
// blank changes and the result is " a\x20". In a string of blanks alone trail is 0 and every
// character is escaped.
std::string Escape(std::string_view s, bool name) {
    std::size_t lead = 0, trail = s.size();
    while (lead < s.size() && (s[lead] == ' ' || s[lead] == '\t')) ++lead;
    while (trail > 0 && (s[trail - 1] == ' ' || s[trail - 1] == '\t')) --trail;
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool edge = (name && i < lead) || i >= trail;
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F || edge || (name && c == '=') ||
                 (name && i == 0 && (c == '[' || c == ';' || c == '@')))
            AppendHex(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Undoes Escape. A backslash that starts neither a doubled backslash nor a complete \xHH is kept
// as it stands, so a hand-written "C:\data" survives.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The doubled backslash is tested first and both characters are consumed. The text \x41 is
        // stored as \\x41 and so comes back as itself, not as "A".
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            unsigned v = 0;
            const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16);
            // The end check rejects a half-read pair: in \x4G from_chars stops after the 4, and
            // the text stays unchanged.
            if (ec == std::errc() && end == s.data() + i + 4) {
                out += static_cast<char>(v);
                i += 3;
            } else {
                out += s[i];
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

// The empty name becomes "@", while a value really called "@" is escaped to "\x40", so the two
// never collide.
std::string EncodeName(std::string_view name) { return name.empty() ? "@" : Escape(name, true); }
std::string DecodeName(std::string_view stored) { return stored == "@" ? std::string() : Unescape(stored); }

// The type tells which field counts: text for the string types, integer for rdInteger. rdUnknown
// stands for a missing or malformed value.
struct Typed {
    TRegDataType type = TRegDataType::rdUnknown;
    std::string text;
    std::int32_t integer = 0;
};

// Never throws on bad data: a malformed dword keeps rdUnknown, which the typed reads turn into an
// exception and FindUnreadableLines into a report.
Typed Decode(std::string_view stored) {
    Typed t;
    if (stored.starts_with("str:")) {
        t.type = TRegDataType::rdString;
        t.text = Unescape(stored.substr(4));
    } else if (stored.starts_with("expand:")) {
        t.type = TRegDataType::rdExpandString;
        t.text = Unescape(stored.substr(7));
    } else if (stored.starts_with("dword:")) {
        // A DWORD: signed decimal as we write it, or the unsigned form a hand edit may give.
        const std::string_view d = stored.substr(6);
        // Parsed in 64 bits so that both forms fit before the range check. 4294967295 is accepted
        // and becomes -1, 4294967296 is refused, and so is "12x", where parsing stops before the
        // end.
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
        if (ec == std::errc() && end == d.data() + d.size() && !d.empty() && v >= INT32_MIN && v <= UINT32_MAX) {
            t.type = TRegDataType::rdInteger;
            t.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        }
    } else {
        t.type = TRegDataType::rdString;
        t.text = std::string(stored);
    }
    return t;
}

// Path components of a key; false for a name the store cannot hold.
bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
    // Empty parts are skipped, so "\A\\B\" gives A and B. Parts are appended to what the vector
    // holds, which Resolve uses to put a relative path behind the open key's.
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            // These characters would end or garble the "[...]" header line that the name is
            // written to.
            if (part.find_first_of("\r\n[]") != std::string_view::npos) return false;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

// Both arguments must already be case-folded. The test for the backslash keeps "hklm\ab" from
// counting as a child of "hklm\a", and a key is not under itself.
bool IsUnder(const std::string& foldedSection, const std::string& foldedKey) {
    return foldedSection.size() > foldedKey.size() && foldedSection.compare(0, foldedKey.size(), foldedKey) == 0 &&
           foldedSection[foldedKey.size()] == '\\';
}

// The folders of a new store file: made for its owner only, as the file holds secrets.
void MakeFolders(const std::string& file) {
    const auto slash = file.rfind('/');
    // The recursion ends here or at a folder that exists: a bare file name lies in the working
    // folder, and "/" needs no making.
    if (slash == std::string::npos || slash == 0) return;
    const std::string dir = file.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return;
    MakeFolders(dir);
    // Another process may make the folder between the stat and this call, so EEXIST counts as
    // success.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw ERegistryException("Failed to create the settings folder " + dir + ": " + std::strerror(errno));
}

// Only asks and creates nothing. For an existing file its own write permission decides; for a
// missing one, the right to add entries to the nearest folder that exists.
bool StoreWritable(const std::string& file) {
    if (::access(file.c_str(), F_OK) == 0) return ::access(file.c_str(), W_OK) == 0;
    // The nearest existing folder decides whether the missing ones can be made.
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    while (!dir.empty() && ::access(dir.c_str(), F_OK) != 0 && dir != dir.parent_path()) dir = dir.parent_path();
    if (dir.empty()) dir = ".";
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Either right is enough for OpenKey to demand a writable store.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

}  // namespace

// The override wins over the environment variable, and a variable set to an empty string counts as
// not set.
std::string RegistryFileName() {
    {
        std::lock_guard lock(g_path_mu);
        if (!g_path_override.empty()) return g_path_override;
    }
    const char* env = std::getenv("QUORVEL_REGISTRY");
    return env && *env ? env : kDefaultStore;
}

void SetRegistryFileName(std::string path) {
    std::lock_guard lock(g_path_mu);
    g_path_override = std::move(path);
}

// The file name is settled here, so a later SetRegistryFileName affects only objects made after
// it.
Registry::Registry(REGSAM access) : access_(access), store_(std::make_unique<IniFile>(RegistryFileName())) {
    store_->SetNewFileMode(0600);
    store_->LockAcrossProcesses();
}

Registry::~Registry() = default;

// The open section name contains the old root, so it cannot stay open under a new one.
void Registry::SetRootKey(HKEY root) {
    CloseKey();
    root_ = root;
}

std::string Registry::CurrentPath() const { return path_; }

// Builds the section name from root and parts. With "A\B" open under HKLM, "C" gives "HKLM\A\B\C"
// while "\C" gives "HKLM\C"; an empty key gives the open key itself. The caller's spelling is
// kept, as case is folded only for comparing.
bool Registry::Resolve(std::string_view key, std::string& section) const {
    const char* root = RootName(root_);
    if (!root) return false;
    std::vector<std::string> parts;
    const bool absolute = !key.empty() && key.front() == '\\';
    if (!absolute && !current_.empty() && !SplitPath(path_, parts)) return false;
    if (!SplitPath(key, parts)) return false;
    section = root;
    for (const auto& p : parts) section += "\\" + p;
    return true;
}

bool Registry::KeyExists(std::string_view key) const {
    std::string section;
    if (!Resolve(key, section)) return false;
    const auto doc = store_->Snapshot();
    if (doc->HasSection(section)) return true;
    // A hand-written file may hold "[HKLM\A\B]" without "[HKLM\A]"; the parent still counts as
    // existing.
    const std::string folded = IniFoldCase(section);
    for (const auto& s : doc->Sections())
        if (IsUnder(IniFoldCase(s), folded)) return true;
    return false;
}

bool Registry::CreateKey(std::string_view key) {
    std::string section;
    if (!Resolve(key, section)) throw ERegistryException("Failed to create key " + std::string(key));
    try {
        MakeFolders(store_->FileName());
        store_->Modify([&](IniDocument& d) {
            // Every level exists as a section, so listing sub-keys needs no guessing.
            bool changed = false;
            const auto first = section.find('\\');
            // For "HKLM\A\B" this adds "HKLM\A", and the call after the loop adds the full name.
            // For a bare root first is npos, first + 1 wraps to 0, the search finds nothing, and
            // only the root's own section is added.
            for (auto at = section.find('\\', first + 1); at != std::string::npos; at = section.find('\\', at + 1))
                changed |= d.AddSection(section.substr(0, at));
            changed |= d.AddSection(section);
            return changed;
        });
    } catch (const Exception& e) {
        throw ERegistryException("Failed to create key " + std::string(key) + ": " + e.what());
    }
    return true;
}

// Permission is checked before existence, so a key that exists still fails to open for writing on
// a read-only store. Any failure returns before the members change and leaves the previously open
// key open.
bool Registry::OpenKey(std::string_view key, bool canCreate) {
    std::string section;
    if (!Resolve(key, section)) return false;
    if ((access_ & kWriteRights) && !StoreWritable(store_->FileName())) return false;
    if (!KeyExists(key)) {
        if (!canCreate) return false;
        try {
            CreateKey(key);
        } catch (const Exception&) {
            return false;
        }
    }
    current_ = section;
    // Everything after the first backslash; for a bare root the path is empty although current_ is
    // set. That is why open state is judged by current_, never by path_.
    path_ = section.substr(section.find('\\') == std::string::npos ? section.size() : section.find('\\') + 1);
    open_access_ = access_;
    return true;
}

bool Registry::OpenKeyReadOnly(std::string_view key) {
    std::string section;
    if (!Resolve(key, section) || !KeyExists(key)) return false;
    current_ = section;
    path_ = section.substr(section.find('\\') == std::string::npos ? section.size() : section.find('\\') + 1);
    // Whatever access_ allows, only the read rights and the view flags are kept, so the write
    // calls will refuse this key.
    open_access_ = KEY_READ | (access_ & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return true;
}

void Registry::CloseKey() {
    current_.clear();
    path_.clear();
    open_access_ = 0;
}

// Removes the section and everything below it in one Modify. A failed write returns false just
// like a missing key, and the open key is then left alone.
bool Registry::DeleteKey(std::string_view key) {
    std::string section;
    if (!Resolve(key, section)) return false;
    const std::string folded = IniFoldCase(section);
    // The root itself is no key that can go.
    if (section.find('\\') == std::string::npos) return false;
    bool deleted = false;
    try {
        store_->Modify([&](IniDocument& d) {
            for (const auto& s : d.Sections()) {
                const std::string f = IniFoldCase(s);
                if (f == folded || IsUnder(f, folded)) deleted |= d.EraseSection(s);
            }
            return deleted;
        });
    } catch (const Exception&) {
        return false;
    }
    // If the open key was the deleted one or lay below it, it is closed; otherwise the next write
    // would bring its section back.
    if (deleted && !current_.empty()) {
        const std::string open = IniFoldCase(current_);
        if (open == folded || IsUnder(open, folded)) CloseKey();
    }
    return deleted;
}

void Registry::RequireOpen(std::string_view name) const {
    if (current_.empty()) throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
}

// Looks at open_access_, so a SetAccess call after opening changes nothing until the next OpenKey.
void Registry::RequireWrite(std::string_view name) const {
    if (current_.empty() || !(open_access_ & KEY_SET_VALUE))
        throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

namespace {
// Leaves out untouched when the value is missing; the result alone tells a missing value from a
// malformed one.
bool FindTyped(const IniFile& store, const std::string& section, std::string_view name, Typed& out) {
    std::string stored;
    if (!store.Snapshot()->Find(section, EncodeName(name), stored)) return false;
    out = Decode(stored);
    return true;
}
}  // namespace

bool Registry::ValueExists(std::string_view name) const {
    return !current_.empty() && store_->Snapshot()->HasKey(current_, EncodeName(name));
}

bool Registry::DeleteValue(std::string_view name) {
    if (current_.empty() || !(open_access_ & KEY_SET_VALUE)) return false;
    bool deleted = false;
    try {
        store_->Modify([&](IniDocument& d) { return deleted = d.DeleteKey(current_, EncodeName(name)); });
    } catch (const Exception&) {
        return false;
    }
    return deleted;
}

// rdUnknown covers three cases: no open key, no such value, and a dword that does not parse.
TRegDataType Registry::GetDataType(std::string_view name) const {
    Typed t;
    return !current_.empty() && FindTyped(*store_, current_, name, t) ? t.type : TRegDataType::rdUnknown;
}

// Unlike ReadInteger this does not throw when no key is open or the value is missing, but a value
// of another type still throws.
std::string Registry::ReadString(std::string_view name) const {
    Typed t;
    if (current_.empty() || !FindTyped(*store_, current_, name, t)) return {};
    if (t.type != TRegDataType::rdString && t.type != TRegDataType::rdExpandString)
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return t.text;
}

std::int32_t Registry::ReadInteger(std::string_view name) const {
    RequireOpen(name);
    Typed t;
    if (!FindTyped(*store_, current_, name, t))
        throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
    if (t.type != TRegDataType::rdInteger)
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return t.integer;
}

bool Registry::ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }

// The rights check stands outside the try block, so its message reaches the caller as it is, not
// wrapped in a second "Failed to set data".
void Registry::WriteTyped(std::string_view name, std::string stored) {
    RequireWrite(name);
    try {
        MakeFolders(store_->FileName());
        store_->Modify([&](IniDocument& d) { return d.Set(current_, EncodeName(name), stored); });
    } catch (const Exception& e) {
        throw ERegistryException("Failed to set data for '" + std::string(name) + "': " + e.what());
    }
}

void Registry::WriteString(std::string_view name, std::string_view value) {
    WriteTyped(name, "str:" + Escape(value, false));
}

void Registry::WriteExpandString(std::string_view name, std::string_view value) {
    WriteTyped(name, "expand:" + Escape(value, false));
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
    // Written as signed decimal, so -1 is stored as "dword:-1", which Decode reads back to the
    // same number.
    WriteTyped(name, "dword:" + std::to_string(value));
}

void Registry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

std::vector<std::string> Registry::GetValueNames() const {
    std::vector<std::string> names;
    if (current_.empty()) return names;
    for (const auto& k : store_->Snapshot()->Keys(current_)) names.push_back(DecodeName(k));
    return names;
}

// Collects the first path level below the open key, in file order and without repeats. Names that
// differ only in case count once, in the spelling met first.
std::vector<std::string> Registry::GetKeyNames() const {
    std::vector<std::string> names;
    if (current_.empty()) return names;
    const std::string folded = IniFoldCase(current_);
    std::vector<std::string> seen;
    for (const auto& s : store_->Snapshot()->Sections()) {
        const std::string f = IniFoldCase(s);
        if (!IsUnder(f, folded)) continue;
        // A deeper section written by hand still shows its first level below this key.
        const auto end = s.find('\\', current_.size() + 1);
        const std::string child = s.substr(current_.size() + 1, end == std::string::npos ? std::string::npos
                                                                                          : end - current_.size() - 1);
        const std::string fc = IniFoldCase(child);
        if (std::find(seen.begin(), seen.end(), fc) != seen.end()) continue;
        seen.push_back(fc);
        names.push_back(child);
    }
    return names;
}

bool Registry::HasSubKeys() const { return !GetKeyNames().empty(); }

namespace {

// A section the store reaches: a root, alone or followed by a key path it can hold.
bool IsKeySection(std::string_view name) {
    // Folding is for matching the root alone; the path after it is checked in its own spelling by
    // SplitPath, which refuses line breaks and brackets.
    const std::string folded = IniFoldCase(name);
    for (const std::string_view root : {"hkcu", "hklm"}) {
        if (folded == root) return true;
        std::vector<std::string> parts;
        if (folded.size() > root.size() && folded.starts_with(root) && folded[root.size()] == '\\')
            return SplitPath(name.substr(root.size() + 1), parts);
    }
    return false;
}

}  // namespace

// Walks the file once and carries two things from line to line: whether the current section is a
// key, and where each value first appeared.
std::vector<RegistryFileProblem> FindUnreadableLines(const std::string& file) {
    std::vector<RegistryFileProblem> problems;
    const auto add = [&](std::size_t line, std::string what) { problems.push_back({line, std::move(what)}); };
    bool keySection = false;
    // Duplicate sections read as one, so a value's first line is looked up across them.
    std::unordered_map<std::string, std::size_t> firstLine;  // folded "section\x01name"
    IniFile(file).Snapshot()->VisitLines([&](const IniLineView& l) {
        using Kind = IniLineView::Kind;
        switch (l.kind) {
            case Kind::Blank:
            case Kind::Comment: return;
            case Kind::Header:
                // Holds until the next header. A rejected header is reported once and the lines
                // below it stay silent, since its message already covers them.
                keySection = IsKeySection(l.section);
                if (!keySection)
                    add(l.number, "section [" + std::string(l.section) +
                                      "] is no key of the settings store (keys are [HKLM\\...] or [HKCU\\...]); "
                                      "its values are not read");
                return;
            case Kind::Other:
                if (l.section.empty())
                    add(l.number, "text before the first section belongs to no key");
                else if (keySection)
                    add(l.number, "in [" + std::string(l.section) + "]: no name=value line");
                return;
            case Kind::Pair: break;
        }
        if (l.section.empty()) {
            add(l.number, "value \"" + std::string(l.key) + "\" before the first section belongs to no key");
            return;
        }
        if (!keySection) return;
        const std::string where = "in [" + std::string(l.section) + "]: ";
        if (l.key.empty()) {
            add(l.number, where + "a value without a name (the default value is written \"@=\")");
            return;
        }
        // Folded like the lookups, so "Port" and "PORT" in two spellings of one section share an
        // id. The \x01 keeps section and name from running together.
        const std::string id = IniFoldCase(l.section) + '\x01' + IniFoldCase(l.key);
        // emplace leaves an existing entry alone, so a third copy is also reported against the
        // first line and not the second.
        if (const auto [first, isNew] = firstLine.emplace(id, l.number); !isNew) {
            add(l.number, where + "value \"" + std::string(l.key) + "\" appears again; the one on line " +
                              std::to_string(first->second) + " is read");
            return;
        }
        // Of all stored forms only a bad dword decodes to rdUnknown, as text without a known
        // prefix is taken as a string.
        if (Decode(l.value).type == TRegDataType::rdUnknown)
            add(l.number, where + "value \"" + std::string(l.key) + "\" is marked dword: but holds no 32-bit whole number");
    });
    return problems;
}

}  // namespace qv
