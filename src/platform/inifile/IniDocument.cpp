/*
 * Reads ini text into a preamble and a list of sections that keep the text of each line, answers
 * lookups from them, and writes the document back with untouched lines as they were read. Parse
 * records the encoding, the line end and whether the last line was ended, and Serialize applies
 * them again. Lookups fold names and go through the sections of one name in file order, so the
 * first one holding the key wins. Each section's index stores line positions, so an edit that
 * moves keys must bring it up to date before the next lookup.
 */
#include "platform/inifile/IniDocument.h"

#include <algorithm>
#include <unordered_map>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextEncodings.h"

namespace qv {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into the argument, so the argument's text has to outlive it.
std::string_view Trim(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Maps an upper-case letter to its lower-case partner and returns other code points unchanged. For
// two-byte input the result again fits two UTF-8 bytes, which IniFoldCase relies on. 0xD7 is
// skipped because it is the multiplication sign, not a letter.
char32_t FoldCodePoint(char32_t c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;                   // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                                              // Latin Extended-A
        // In these two ranges the upper-case letters are odd, in the rest of the block even: 0x17D
        // becomes 0x17E, and below 0x160 becomes 0x161.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        // The lower-case partner of this letter lies back in Latin-1.
        if (c == 0x178) return 0xFF;
        return (c & 1) || c == 0x130 || c == 0x138 || c == 0x149 ? c : c + 1;
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;  // Greek, Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

}  // namespace

// Names compare as Windows compares them: without case, also beyond ASCII for the Latin, Greek and
// Cyrillic letters a file is likely to hold.
std::string IniFoldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++i;
            continue;
        }
        // Text is valid UTF-8 here: files are converted when read, names come from our callers.
        const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Only complete two-byte sequences are folded. Longer ones, and one cut off at the end of
        // the text, are copied as they are; substr stops at the end if fewer than n bytes remain.
        if (n != 2 || i + 1 >= s.size()) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        // Worked example: the bytes C3 84 give 0xC4, which folds to 0xE4 and is written as C3 A4.
        const char32_t cp = FoldCodePoint(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
        i += 2;
    }
    return out;
}

namespace {

std::string Fold(std::string_view s) { return IniFoldCase(s); }

// Drops one pair only, and only if both ends match: 'a' gives a, while a lone quote or "a' stays
// as it is. An empty pair gives an empty value.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Callers pass the trimmed name, so one made of blanks arrives empty and is refused. A line break
// would split the line when the file is read again.
void CheckName(std::string_view name, std::string_view what) {
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos)
        throw Exception("Invalid ini " + std::string(what) + " name '" + std::string(name) +
                        "': it must be non-empty and on one line");
}

}  // namespace

// Serialize writes text, while lookups use key and value, so the three must agree. Replace a line
// through From instead of changing one field.
struct IniDocument::Line {
    using Kind = IniLineView::Kind;  // never Header: a section's header is not one of its lines
    std::string text;  // as read, without the line end
    Kind kind = Kind::Blank;
    std::string key;    // Pair: the trimmed name
    std::string value;  // Pair: the trimmed value with one pair of quotes dropped

    static Line From(std::string text) {
        Line l;
        const std::string_view t = Trim(text);
        if (t.empty()) {
            l.kind = Kind::Blank;
        } else if (t.front() == ';') {
            // Tested before the "=", so ";a=b" is a comment and not a pair.
            l.kind = Kind::Comment;
        } else if (const auto eq = t.find('='); eq != std::string_view::npos) {
            // The first "=" divides the line: "a = b=c" has the key "a" and the value "b=c".
            l.kind = Kind::Pair;
            l.key = std::string(Trim(t.substr(0, eq)));
            l.value = std::string(Unquote(Trim(t.substr(eq + 1))));
        } else {
            l.kind = Kind::Other;
        }
        // Moved last, because t is a view into this string and is read up to here.
        l.text = std::move(text);
        return l;
    }
};

struct IniDocument::Section {
    std::string header;  // the header line as read
    std::string name;
    std::string folded;
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> index;  // folded key -> first line holding it

    void Reindex() {
        index.clear();
        // emplace leaves an existing entry alone, so of several lines with the same key the first
        // one is found.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Kind::Pair) index.emplace(Fold(lines[i].key), i);
    }
    // The caller trims the key. The pointer refers into lines and is valid only until they are
    // next changed.
    const Line* FindKey(std::string_view key) const {
        const auto it = index.find(Fold(key));
        return it == index.end() ? nullptr : &lines[it->second];
    }
};

// These members are defaulted here and not in the class, because copying and destroying the
// sections needs Section and Line as complete types.
IniDocument::IniDocument() = default;
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(const IniDocument&) = default;
IniDocument& IniDocument::operator=(const IniDocument&) = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::string text;
    // The mark is cut off only if the rest is valid UTF-8; otherwise the bytes are converted as a
    // whole, mark included, as Cp1252.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" && IsValidUtf8(bytes.substr(3))) {
        doc.encoding_ = IniEncoding::Utf8Bom;
        text = bytes.substr(3);
    } else if (IsValidUtf8(bytes)) {
        text = bytes;
    } else {
        doc.encoding_ = IniEncoding::Cp1252;
        text = Cp1252ToUtf8(bytes);
    }
    const auto firstLf = text.find('\n');
    // The first line end decides for the whole document, so a file with mixed line ends is written
    // back with one kind.
    doc.crlf_ = firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r';
    // Empty input counts as ended by a newline, so lines added to it later are written with a
    // final line end.
    doc.final_newline_ = text.empty() || text.back() == '\n';

    Section* current = nullptr;
    if (!text.empty()) {
        // Without this the loop would see one more, empty line: "a\nb\n" has to give two lines,
        // not three.
        if (doc.final_newline_) text.pop_back();
        std::size_t pos = 0;
        for (;;) {
            const auto nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();

            const std::string_view t = Trim(line);
            // The last "]" closes the name, so "[a]b]" is the section "a]b". Text after it is kept
            // in the header but is not part of the name.
            const auto close = t.rfind(']');
            if (!t.empty() && t.front() == '[' && close != std::string_view::npos && close > 0) {
                Section s;
                s.name = std::string(Trim(t.substr(1, close - 1)));
                s.folded = Fold(s.name);
                s.header = std::move(line);
                doc.sections_.push_back(std::move(s));
                // Adding a section can move the earlier ones in memory, so the pointer is taken
                // anew after each push_back.
                current = &doc.sections_.back();
            } else if (current) {
                current->lines.push_back(Line::From(std::move(line)));
            } else {
                // Lines before the first header are kept as plain text. A pair among them is
                // passed to VisitLines but not found by Find.
                doc.preamble_.push_back(std::move(line));
            }
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
    }
    for (auto& s : doc.sections_) s.Reindex();
    return doc;
}

std::string IniDocument::Serialize() const {
    // Collecting pointers avoids copying the lines; they stay valid because nothing changes the
    // document during this call.
    std::vector<const std::string*> all;
    for (const auto& l : preamble_) all.push_back(&l);
    for (const auto& s : sections_) {
        all.push_back(&s.header);
        for (const auto& l : s.lines) all.push_back(&l.text);
    }
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string text;
    std::size_t size = 0;
    for (const auto* l : all) size += l->size() + eol.size();
    text.reserve(size);
    for (std::size_t i = 0; i < all.size(); ++i) {
        text += *all[i];
        // The last line gets a line end only if the document is marked as having one.
        if (i + 1 < all.size() || final_newline_) text += eol;
    }
    switch (encoding_) {
        case IniEncoding::Utf8: return text;
        case IniEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
        case IniEncoding::Cp1252: return Utf8ToCp1252(text);
    }
    return text;
}

// Gives the first section of that name; lookups that must also see repeated sections use
// SectionsNamed.
IniDocument::Section* IniDocument::FindSection(std::string_view name) {
    const std::string folded = Fold(Trim(name));
    for (auto& s : sections_)
        if (s.folded == folded) return &s;
    return nullptr;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    return const_cast<IniDocument*>(this)->FindSection(name);
}

std::vector<const IniDocument::Section*> IniDocument::SectionsNamed(std::string_view name) const {
    std::vector<const Section*> out;
    const std::string folded = Fold(Trim(name));
    for (const auto& s : sections_)
        if (s.folded == folded) out.push_back(&s);
    return out;
}

// When the key is not found, value keeps what the caller had in it.
bool IniDocument::Find(std::string_view section, std::string_view key, std::string& value) const {
    const std::string_view k = Trim(key);
    for (const auto* s : SectionsNamed(section))
        if (const Line* l = s->FindKey(k)) {
            value = l->value;
            return true;
        }
    return false;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniDocument::HasKey(std::string_view section, std::string_view key) const {
    const std::string_view k = Trim(key);
    for (const auto* s : SectionsNamed(section))
        if (s->FindKey(k)) return true;
    return false;
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> out;
    // These views point at the folded names inside sections_, which this const method leaves in
    // place.
    std::vector<std::string_view> seen;
    for (const auto& s : sections_) {
        if (std::find(seen.begin(), seen.end(), s.folded) != seen.end()) continue;
        seen.push_back(s.folded);
        out.push_back(s.name);
    }
    return out;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> out;
    const auto named = SectionsNamed(section);
    for (std::size_t si = 0; si < named.size(); ++si) {
        const Section* s = named[si];
        for (std::size_t i = 0; i < s->lines.size(); ++i) {
            const Line& l = s->lines[i];
            if (l.kind != Line::Kind::Pair) continue;
            // Reindex enters the key of each pair, so at() finds it. A repeat within the section
            // has a later position than the indexed one and is skipped.
            const std::string folded = Fold(l.key);
            // Listed once, where it first appears.
            if (s->index.at(folded) != i) continue;
            bool earlier = false;
            // A key that an earlier section of the same name holds has already been listed there.
            for (std::size_t sj = 0; sj < si && !earlier; ++sj) earlier = named[sj]->index.count(folded) > 0;
            if (!earlier) out.push_back(l.key);
        }
    }
    return out;
}

std::vector<std::string> IniDocument::Lines(std::string_view section) const {
    std::vector<std::string> out;
    for (const auto* s : SectionsNamed(section))
        for (const auto& l : s->lines) {
            if (l.kind == Line::Kind::Other) {
                out.emplace_back(Trim(l.text));
            } else if (l.kind == Line::Kind::Pair) {
                const std::string_view t = Trim(l.text);
                // The value is cut from the raw text, so its quotes remain: k = "v" gives k="v",
                // where Find would give v.
                out.push_back(l.key + "=" + std::string(Trim(t.substr(t.find('=') + 1))));
            }
        }
    return out;
}

void IniDocument::VisitLines(const std::function<void(const IniLineView&)>& visit) const {
    // One view is reused for all calls, so a visitor must copy what it wants to keep. Headers are
    // counted too, which keeps the number in step with the file's lines.
    IniLineView view;
    const auto line = [&](const Line& l) {
        ++view.number;
        view.kind = l.kind;
        view.key = l.key;
        view.value = l.value;
        visit(view);
    };
    // Preamble lines are stored without a kind, so they are classified here, before a section name
    // has been set.
    for (const auto& text : preamble_) line(Line::From(text));
    for (const auto& s : sections_) {
        view.section = s.name;
        view.kind = IniLineView::Kind::Header;
        // Clears what the line before the header left in the reused view.
        view.key = view.value = {};
        ++view.number;
        visit(view);
        for (const auto& l : s.lines) line(l);
    }
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    CheckName(Trim(section), "section");
    const std::string_view k = Trim(key);
    CheckName(k, "key");
    // Read back, such a key could be taken for a header or a comment, or be cut at its own "=".
    if (k.front() == '[' || k.front() == ';' || k.find('=') != std::string_view::npos)
        throw Exception("Invalid ini key name '" + std::string(k) + "': it may not hold \"=\" or start with \"[\" or \";\"");

    // One line per value: a line break would end the value and start new keys or sections.
    std::string v(value);
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    // The reader trims blanks and drops one pair of quotes; quoting keeps such values as written.
    const bool quote = Trim(v).size() != v.size() || Unquote(v).size() != v.size();

    // The reader drops exactly this added pair: a value that is itself "x" is stored as ""x"" and
    // read back as "x" with its quotes.
    const std::string stored = quote ? "\"" + v + "\"" : v;
    const std::string sec = Fold(Trim(section));
    for (auto& s : sections_) {
        if (s.folded != sec) continue;
        const auto it = s.index.find(Fold(k));
        // A later section of the same name may hold the key, so the line changed is the one Find
        // reads.
        if (it == s.index.end()) continue;
        Line& old = s.lines[it->second];
        // The parsed values are compared, so a line that already holds the value keeps its spacing
        // and quotes, and the caller learns that nothing changed.
        if (old.value == v) return false;
        // The key keeps its old spelling and its position, so the index stays correct without a
        // rebuild.
        old = Line::From(old.key + "=" + stored);
        return true;
    }
    // No section of this name holds the key, so it goes into the first one, or into a new one at
    // the end.
    Section* s = FindSection(section);
    if (!s) {
        AddSection(section);
        s = &sections_.back();
    }
    // After the section's last non-blank line, so blank lines that separate sections stay between them.
    std::size_t at = s->lines.size();
    while (at > 0 && s->lines[at - 1].kind == Line::Kind::Blank) --at;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), Line::From(std::string(k) + "=" + stored));
    // True only if no blank lines follow the new one; then a single entry completes the index.
    // With the lines "a=1" and a blank, at is 1 and the new size 3, so the index is rebuilt.
    if (at + 1 == s->lines.size())
        s->index.emplace(Fold(k), at);
    else
        s->Reindex();
    return true;
}

// Removes each line with this key from every section of the name; if only the first went, Find
// would then return a later duplicate.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const std::string folded = Fold(Trim(key));
    const std::string sec = Fold(Trim(section));
    bool changed = false;
    for (auto& s : sections_) {
        if (s.folded != sec || !s.index.count(folded)) continue;
        std::erase_if(s.lines, [&](const Line& l) { return l.kind == Line::Kind::Pair && Fold(l.key) == folded; });
        // Erasing moves the lines behind it, so the stored positions have to be rebuilt.
        s.Reindex();
        changed = true;
    }
    return changed;
}

// Repeated sections of the name go together, with their headers and the comments inside them.
bool IniDocument::EraseSection(std::string_view section) {
    const std::string sec = Fold(Trim(section));
    return std::erase_if(sections_, [&](const Section& s) { return s.folded == sec; }) > 0;
}

bool IniDocument::AddSection(std::string_view section) {
    const std::string_view name = Trim(section);
    CheckName(name, "section");
    // An existing section is left untouched, and false tells the caller that nothing was added.
    if (FindSection(name)) return false;
    // A blank line before a new section keeps the file readable.
    const std::string* last = nullptr;
    if (!sections_.empty())
        last = sections_.back().lines.empty() ? &sections_.back().header : &sections_.back().lines.back().text;
    else if (!preamble_.empty())
        last = &preamble_.back();
    if (last && !Trim(*last).empty()) {
        // The blank line belongs to whatever precedes the new header. It holds no key, so the
        // index of that section needs no update.
        if (!sections_.empty())
            sections_.back().lines.push_back(Line::From(""));
        else
            preamble_.emplace_back();
    }
    Section s;
    s.name = std::string(name);
    s.folded = Fold(name);
    s.header = "[" + s.name + "]";
    sections_.push_back(std::move(s));
    return true;
}

}  // namespace qv
