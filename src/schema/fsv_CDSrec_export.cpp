// The export of a client data set to text: the standard form (text quoted, columns joined by ",") or
// by an .xdi layout, an ini file with a "**fileheader**" caption, a "**Format**" section and
// one section of "column=format" lines per work type.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"

namespace qv {

namespace {

constexpr std::string_view kXdiFileHeader = "**fileheader**";
constexpr std::string_view kXdiFormat = "**Format**";
constexpr std::string_view kXdiStandardEntry = "Standard (quote/comma delimited)";
constexpr std::size_t kXdiMaxFillBlanks = 74;
constexpr std::size_t kXdiMaxDelimiter = 8;
constexpr std::size_t kXdiAlternativeChars = 100;
// Far above any column; keeps a mistyped width from overflowing.
constexpr int kXdiMaxWidth = 100000;

// The section of the type's columns; empty for a type without a work-type name.
std::string XdiTypeSection(int recType) {
    if (recType < 100 || recType > 106) return {};
    return "**" + std::string(WorkTypeNames[static_cast<std::size_t>(recType - 100)]) + "**";
}

// The blanks that fill a column of width characters holding have characters.
std::string XdiFill(std::size_t have, int width) {
    const auto want = static_cast<std::size_t>(std::max(width, 0));
    return have >= want ? std::string() : std::string(std::min(want - have, kXdiMaxFillBlanks), ' ');
}

// Filled behind or cut to width characters; width 0 leaves the text as it is.
std::string XdiFitToWidth(std::string text, int width) {
    if (width <= 0) return text;
    const std::size_t len = Utf8Length(text);
    if (len > static_cast<std::size_t>(width)) return Utf8Truncate(text, static_cast<std::size_t>(width));
    return text + XdiFill(len, width);
}

// The last UTF-8 character of the text.
std::string XdiLastChar(const std::string& text) {
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return text.substr(at);
}

struct XdiColumnFormat {
    int Width = 0;
    int Decimals = 0;
    char Justify = 0;
    StringList Translations;
};

int XdiReadNumber(std::string_view text, std::size_t& at) {
    int n = 0;
    for (; at < text.size() && IsDigitChar(text[at]); ++at) n = std::min(n * 10 + (text[at] - '0'), kXdiMaxWidth);
    return n;
}

// "width,decimals" then the justification, and anywhere an "X=(from=to,...)" translation list.
XdiColumnFormat ParseXdiFormat(std::string_view format) {
    XdiColumnFormat f;
    std::size_t at = 0;
    f.Width = XdiReadNumber(format, at);
    if (at < format.size() && format[at] == ',') f.Decimals = XdiReadNumber(format, ++at);
    if (at < format.size()) f.Justify = format[at];
    const int list = PosText("X=(", format);
    if (list > 0) {
        const std::size_t from = static_cast<std::size_t>(list) + 2;
        std::size_t to = from;
        for (bool quoted = false; to < format.size() && (quoted || format[to] != ')'); ++to)
            if (format[to] == '"') quoted = !quoted;
        f.Translations.SetCommaText(format.substr(from, to - from));
    }
    return f;
}

// An alternative's leading "{column=value}" (the value may be quoted, or a "|" list of values): the
// rest when it holds, nothing when it fails or its column is missing.
bool XdiConditionHolds(DataSet& ds, std::string_view& alternative) {
    if (alternative.empty() || alternative.front() != '{') return true;
    const std::size_t close = alternative.find('}');
    if (close == std::string_view::npos) return false;
    const std::string_view condition = alternative.substr(1, close - 1);
    alternative.remove_prefix(close + 1);
    const std::size_t eq = condition.find('=');
    if (eq == std::string_view::npos) return false;
    Field* column = ds.FindField(Trim(condition.substr(0, eq)));
    if (column == nullptr) return false;
    const std::string text = column->AsString();
    const std::string wanted = UnquoteText(condition.substr(eq + 1));
    if (SameText(text, wanted)) return true;
    if (wanted.find('|') == std::string::npos) return false;
    StringList items;
    items.SetDelimiter('|');
    items.SetStrictDelimiter(true);
    items.SetDelimitedText(wanted);
    for (int i = 0; i < items.Count(); ++i)
        if (SameText(text, items[i])) return true;
    return false;
}

// One alternative of a computed column: a column of the type named after its prefix (up to ")"), made
// positive when written inside "Abs(", or the alternative's own text.
std::string XdiAlternativeValue(DataSet& ds, std::string_view alternative, std::string_view prefix) {
    if (!XdiConditionHolds(ds, alternative)) return {};
    std::string text = Utf8Truncate(alternative, kXdiAlternativeChars);
    text = UnquoteText(Trim(text.substr(0, text.find_first_of("\t "))));
    const int at = prefix.empty() ? 0 : PosText(prefix, text);
    if (at <= 0) return text;
    const std::size_t start = static_cast<std::size_t>(at - 1);
    Field* column = ds.FindField(text.substr(start, text.find(')', start) - start));
    if (column == nullptr) return {};
    std::string value = column->AsString();
    if (start >= 4 && SameText(std::string_view(text).substr(start - 4, 4), "Abs(") && !value.empty() &&
        value.front() == '-')
        value.erase(0, 1);
    return value;
}

// The first alternative ("*=" ...) of the format that gives a text.
std::string XdiComputedValue(DataSet& ds, std::string_view format, std::string_view prefix) {
    for (std::size_t at = format.find("*="); at != std::string_view::npos;) {
        const std::size_t next = format.find("*=", at + 2);
        const std::string_view alternative =
            format.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        std::string value = XdiAlternativeValue(ds, alternative, prefix);
        if (!value.empty()) return value;
        at = next;
    }
    return {};
}

bool XdiIsFloatColumn(TFieldType t) { return t == ftFloat || t == ftCurrency; }

// One "column=format" line of a layout, read once for the whole export.
struct XdiColumn {
    std::string Name;
    std::string Format;
    XdiColumnFormat Parsed;
    bool Computed = false;           // a name holding "XFIELD"
    std::string WidthZeroDelimiter;  // the delimiter the line sets when its width is 0 and none is set yet
};

XdiColumn ReadXdiColumn(std::string_view entry) {
    XdiColumn c;
    const std::size_t eq = entry.find('=');
    c.Name = Trim(entry.substr(0, eq));
    if (eq != std::string_view::npos) c.Format = std::string(entry.substr(eq + 1));
    c.Parsed = ParseXdiFormat(c.Format);
    c.Computed = ContainsText(c.Name, "XFIELD");
    // A last digit is the width's own ("=0"), never a delimiter.
    const std::string trimmed = Trim(c.Format);
    if (!trimmed.empty() && !IsDigitChar(trimmed.back())) c.WidthZeroDelimiter = XdiLastChar(trimmed);
    return c;
}

// What an export layout says, and the delimiter a width-0 line may set on the way.
struct XdiLayout {
    bool Enquoted = true;
    std::string Delimiter;
    std::vector<XdiColumn> Columns;
};

std::string XdiStandardLine(DataSet& ds) {
    std::string line;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const Field& f = ds.Fields(i);
        if (i > 0) line += ',';
        line += IsTextType(f.DataType()) ? QuotedStr(f.AsString(), '"') : f.AsString();
    }
    return line;
}

std::string XdiLayoutLine(DataSet& ds, XdiLayout& layout, std::string_view prefix) {
    std::string line;
    for (const XdiColumn& c : layout.Columns) {
        const XdiColumnFormat& f = c.Parsed;
        if (c.Computed) {
            line += XdiFitToWidth(XdiComputedValue(ds, c.Format, prefix), f.Width) + layout.Delimiter;
            continue;
        }
        Field* column = ds.FindField(c.Name);
        if (column == nullptr) continue;
        if (f.Width == 0 && layout.Delimiter.empty()) layout.Delimiter = c.WidthZeroDelimiter;
        const TFieldType type = column->DataType();
        if (IsTextType(type)) {
            std::string text = column->AsString();
            const int translated = f.Translations.IndexOfName(text);
            if (translated >= 0) text = UnquoteText(f.Translations.ValueFromIndex(translated));
            text = XdiFitToWidth(std::move(text), f.Width);
            line += (layout.Enquoted ? QuotedStr(text, '"') : text) + layout.Delimiter;
        } else if (XdiIsFloatColumn(type) && f.Width > 0 && f.Decimals > 0) {
            std::string text = FloatToStrF(column->AsFloat(), ffFixed, 14, f.Decimals);
            if (UpCaseChar(f.Justify) == 'R') text = XdiFill(Utf8Length(text), f.Width) + text;
            line += text + layout.Delimiter;
        } else {
            line += XdiFitToWidth(column->AsString(), f.Width) + layout.Delimiter;
        }
    }
    return line;
}

bool XdiIsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The layout file of an export text: the text itself, or for a "file=caption" entry of the
// layout list that file in the folder last listed, else in the scripts folder.
std::string XdiLayoutPath(std::string_view exportFspec, const std::string& scriptFilePath) {
    const std::size_t eq = exportFspec.find('=');
    if (eq == std::string_view::npos) return std::string(exportFspec);
    const std::string name = Trim(exportFspec.substr(0, eq));
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw Exception("The export layout \"" + name +
                        "\" is not a file name of the scripts folder; choose one from the list.");
    const std::string listed = scriptFilePath + name;
    if (XdiIsFile(listed)) return listed;
    const std::string scripts = GetQVScriptsPath(0) + name;
    return XdiIsFile(scripts) ? scripts : listed;
}

XdiLayout ReadXdiLayout(const std::string& path, int recType) {
    if (!XdiIsFile(path))
        throw Exception("The export layout file " + path + " was not found; check the scripts folder.");
    const MemIniFile ini(path);
    XdiLayout layout;
    layout.Enquoted = SameText(Trim(ini.ReadString(kXdiFormat, "Enquoted", "True")), "True");
    layout.Delimiter = Utf8Truncate(ini.ReadString(kXdiFormat, "Delimiter", ""), kXdiMaxDelimiter);
    const std::string section = XdiTypeSection(recType);
    if (section.empty()) return layout;
    for (const std::string& entry : ini.ReadSectionValues(section)) layout.Columns.push_back(ReadXdiColumn(entry));
    return layout;
}

// The .xdi files of a folder by name.
std::vector<std::string> XdiFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (MatchesFileMask(name, "*.xdi") && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void XdiTrace(const std::string& text) { DebugTrace("  In TCDScalcs - " + text); }

}  // namespace

StringList& TCDScalcs::GetExportSpecList(std::string_view AUserScriptFilePath) {
    ExportSpecList->Clear();
    ExportSpecList->Add(std::string(kXdiStandardEntry));
    const std::string section = XdiTypeSection(CDSRType);
    for (std::string folder : {GetQVScriptsPath(0), std::string(AUserScriptFilePath)}) {
        // An empty folder would search the working folder.
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        ScriptFilePath = folder;
        if (section.empty()) continue;
        for (const std::string& name : XdiFilesIn(folder)) {
            try {
                const MemIniFile ini(folder + name);
                const std::vector<std::string> header = ini.ReadSectionValues(kXdiFileHeader);
                if (!header.empty() && !ini.ReadSectionValues(section).empty())
                    ExportSpecList->Add(name + "=" + header.front());
            } catch (const std::exception& e) {
                XdiTrace("GetExportSpecList skipped " + folder + name + ": " + e.what());
            }
        }
    }
    return *ExportSpecList;
}

int TCDScalcs::CDSExport(Stream& FStream, std::string_view ExportFspec) {
    try {
        FStream.SetSize(0);
        FStream.SetPosition(0);
        if (CDSrecs == nullptr) throw Exception("There is no data set to export.");
        DataSet& ds = *CDSrecs;
        const bool byLayout = ContainsText(ExportFspec, ".XDI");
        XdiLayout layout;
        if (byLayout) layout = ReadXdiLayout(XdiLayoutPath(ExportFspec, ScriptFilePath), CDSRType);
        const std::string prefix(RecTypeFieldPrefix(CDSRType));
        const std::string tempName = TempRecordFieldName(CDSRType);
        Field* temp = tempName.empty() ? nullptr : ds.FindField(tempName);

        // Rows by bookmark: a swap row posted with its new code may move under the data set's index.
        std::vector<Bookmark> rows;
        for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(ds.GetBookmark());
        for (const Bookmark& row : rows) {
            ds.GotoBookmark(row);
            if (temp != nullptr && temp->AsBoolean()) continue;
            if (CDSRType == 103) {
                // A foreign-currency trade (ATD_SecCurrency set, ATD_TradeQty above 0) is exported
                // like any other: leaving it out would lose it from the file without a word.
                Field& tac = ds.FieldByName("ATD_TAC");
                if (IsCashSymbol(ds.FieldByName("ATD_Symbol").AsString(),
                                 ds.FieldByName("ATD_SecCurrency").AsString(), ""))
                    continue;
                if (TacFromCode(tac.AsString()) == kTacNone) continue;
                if (!Trim(ds.FieldByName("ATD_SwapSymbol").AsString()).empty() && tac.AsString() != "SWP") {
                    ds.Edit();
                    tac.SetAsString("SWP");
                    ds.Post();
                    if (ds.GetBookmark() != row) ds.GotoBookmark(row);
                }
            }
            const std::string line = byLayout ? XdiLayoutLine(ds, layout, prefix) : XdiStandardLine(ds);
            if (!line.empty() && WriteLineToStream(FStream, line) != 0)
                throw Exception("The export could not be written to its stream.");
        }
        return 0;
    } catch (const std::exception& e) {
        XdiTrace(std::string("CDSExport stopped: ") + e.what());
        return 1;
    }
}

}  // namespace qv
