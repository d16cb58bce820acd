#pragma once
// The parsed form of one ini file. Keeps every line as read so that an edit changes only the lines it
// touches and an untouched file writes back byte for byte (encoding, line ends, final newline, comments).
//
// Reading rules (those of the Windows ini reader that our files were written for):
// - section and key names compare without case (IniFoldCase); blanks around names and values are trimmed;
// - one pair of matching enclosing quotes ("..." or '...') around a value is dropped;
// - a key appearing twice: the first wins; a section appearing twice is read as one (in file order);
// - lines starting with ";" are comments; blank lines are ignored; a line without "=" is no key but is
//   one of the section's lines (ReadSectionValues);
// - lines before the first section belong to no section and are kept as they are.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Folds a name for comparison without case (ASCII, and the Latin, Greek and Cyrillic letters).
std::string IniFoldCase(std::string_view s);

enum class IniEncoding : std::uint8_t { Utf8, Utf8Bom, Cp1252 };

// One line of a document, for checks that name the file's line numbers.
struct IniLineView {
    enum class Kind : std::uint8_t { Blank, Comment, Header, Pair, Other };
    std::size_t number = 0;     // 1-based; the file's own numbering while the document is unedited
    Kind kind = Kind::Blank;
    std::string_view section;   // the section the line belongs to (Header: its own); empty before the first
    std::string_view key;       // Pair: the trimmed name
    std::string_view value;     // Pair: the value as read
};

class IniDocument {
public:
    IniDocument();
    ~IniDocument();
    IniDocument(const IniDocument&);
    IniDocument& operator=(const IniDocument&);
    IniDocument(IniDocument&&) noexcept;
    IniDocument& operator=(IniDocument&&) noexcept;

    // Parses file bytes: UTF-8 (with or without BOM) when valid, else code page 1252 converted to UTF-8.
    static IniDocument Parse(std::string_view bytes);
    // The file bytes in the encoding and line ends the document was read with (new documents: UTF-8, LF).
    std::string Serialize() const;

    IniEncoding Encoding() const { return encoding_; }
    bool CrLf() const { return crlf_; }

    // Reads a value; false when the section or key is missing.
    bool Find(std::string_view section, std::string_view key, std::string& value) const;
    bool HasSection(std::string_view section) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    // Section names in file order, each once, as first spelled.
    std::vector<std::string> Sections() const;
    // Key names of a section in file order, each once.
    std::vector<std::string> Keys(std::string_view section) const;
    // Every non-blank, non-comment line of a section in order, trimmed, blanks around the first "=" removed.
    std::vector<std::string> Lines(std::string_view section) const;
    // Every line in file order, the preamble and section headers included.
    void VisitLines(const std::function<void(const IniLineView&)>& visit) const;

    // Edits. Each returns whether the document changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section);
    // Adds an empty section when missing.
    bool AddSection(std::string_view section);

private:
    struct Line;
    struct Section;
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    std::vector<const Section*> SectionsNamed(std::string_view name) const;

    std::vector<std::string> preamble_;     // lines before the first section
    std::vector<Section> sections_;
    IniEncoding encoding_ = IniEncoding::Utf8;
    bool crlf_ = false;
    bool final_newline_ = true;
};

}  // namespace qv
