/*
 * Loads an import template from an ini-style file into a TGDIParams and converts filter terms
 * between text and TImpFilter objects. A load reads the "General" lists first, then one section
 * for each name in ImportFields, and assigns members only after those sections are read, so a
 * faulty section leaves the object as it was. Filter text is split as comma text, each item is
 * dequoted and cut into words, and the operator and connector words are looked up in shared
 * tables. Rendering indexes those tables by enum ordinal and parsing casts the index back, so
 * table order and enum order must agree.
 */
#include "import/io_GDImpTemplates.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace gdimp_detail {

// A longer value is cut without an error: a format of 300 letters loads as its first 255.
constexpr std::size_t kFieldValueChars = 255;
// Applied to the unread text after each word taken, so an item's first word is not cut but what
// follows it is.
constexpr std::size_t kFilterRestChars = 300;
// Gives the index of the last line read, 5. Surplus lines in a section are ignored, not refused.
constexpr int kFieldSectionLines = 6;

// The words a filter item may use, for the refusal message: "= <> < ...".
std::string ListedWords(std::span<const std::string_view> texts, std::string_view separator) {
    std::string r;
    for (std::string_view t : texts) {
        if (!r.empty()) r += separator;
        // The table texts carry blanks of their own, so " And " is listed as "And".
        r += Trim(t);
    }
    return r;
}

// The text up to the first blank; rest becomes what follows that blank (cut), or empty without one.
std::string TakeWord(std::string& rest) {
    const std::size_t blank = rest.find(' ');
    std::string word = rest.substr(0, blank);
    // npos is tested first because npos + 1 wraps to 0, which would hand back the whole text as
    // the rest.
    rest = blank == std::string::npos ? std::string() : Utf8Truncate(std::string_view(rest).substr(blank + 1),
                                                                      kFilterRestChars);
    return word;
}

// A template's numbers are plain decimal: the run-time reader's hexadecimal forms are refused too.
std::int32_t DecimalValue(const std::string& value) {
    // A leading sign is skipped for the digit check, so a sign alone leaves no digits and is
    // refused like an empty value.
    const std::size_t first = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    std::int32_t n = 0;
    if (first == value.size() || !std::all_of(value.begin() + first, value.end(), IsDigitChar) ||
        !TryStrToInt(value, n))
        throw Exception("'" + value + "' is not a valid integer value");
    return n;
}

// The text after the first "=" of a field-section line (the whole line without one), cut.
std::string FieldLineValue(const StringList& lines, int index) {
    const std::string& line = lines.Strings(index);
    const std::size_t eq = line.find('=');
    return Utf8Truncate(eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(eq + 1),
                        kFieldValueChars);
}

// A byte-sized ordinal; anything outside 0..255 reads as 255, which names no table, layout or source,
// rather than wrapping onto a real one.
std::uint8_t ByteOrdinal(std::int32_t value) {
    // 268 gives 255, where a bare cast would give 12.
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : 255;
}

std::unique_ptr<TFieldImpSpec> ReadFieldSection(const CustomIniFile& ini, const std::string& name) {
    StringList lines;
    // A missing section gives no lines, so the read of index 0 below is the one that raises.
    for (std::string& line : ini.ReadSectionValues(name)) lines.Add(std::move(line));
    auto spec = std::make_unique<TFieldImpSpec>();
    spec->FieldName = name;
    // Lines count by position; their key names are documentation only.
    spec->DefValueStr = FieldLineValue(lines, 0);
    spec->SrcColNum = DecimalValue(FieldLineValue(lines, 1));
    spec->FromPos = DecimalValue(FieldLineValue(lines, 2));
    spec->FieldLen = DecimalValue(FieldLineValue(lines, 3));
    spec->XMLtag = FieldLineValue(lines, 4);
    spec->FormatStr = FieldLineValue(lines, kFieldSectionLines - 1);
    return spec;
}

}  // namespace gdimp_detail

// ---------------------------------------------------------------------------------------------
// TImpFilter

TImpFilter::TImpFilter(std::string iFieldName, TCompareTypes iCondition, std::string iValueStr,
                       TAndOrType iAndOrType)
    : FieldName(std::move(iFieldName)), Condition(iCondition), ValueStr(std::move(iValueStr)),
      AndOrType(iAndOrType) {}

std::string TImpFilter::ToString() const {
    const std::string_view op = CompareTypeText.at(static_cast<std::size_t>(Condition));
    const std::string_view conn = AndOrTypeText.at(static_cast<std::size_t>(AndOrType));
    std::string term = FieldName;
    term += ' ';
    term += op;
    term += ' ';
    term += ValueStr;
    term += ' ';
    term += conn;
    return QuotedStr(term);
}

void TImpFilter::FromString(std::string_view Filterstr) {
    using namespace gdimp_detail;
    // Trimming removes outer blanks only. An inner doubled blank still makes an empty word, and a
    // value cannot hold a blank: in "X = NEW YORK" the word YORK is taken as the connector and
    // refused.
    std::string rest = Trim(AnsiDequotedStr(Filterstr, '"')) + " ";
    std::string name = TakeWord(rest);
    const std::string opWord = TakeWord(rest);
    std::string value = TakeWord(rest);
    const std::string connWord = TakeWord(rest);

    // An unlisted word would leave an ordinal outside the tables that the engine indexes with it.
    const int op = IndexOfTrimmedText(opWord, CompareTypeText);
    if (op < 0)
        throw Exception("Filter item \"" + std::string(Filterstr) + "\": operator \"" + opWord +
                        "\" is not one of " + ListedWords(CompareTypeText, " "));
    int conn = static_cast<int>(TAndOrType::aoAnd);
    if (!Trim(connWord).empty()) {
        conn = IndexOfTrimmedText(connWord, AndOrTypeText);
        if (conn < 0)
            throw Exception("Filter item \"" + std::string(Filterstr) + "\": connector \"" + connWord +
                            "\" is not " + ListedWords(AndOrTypeText, " or "));
    }
    // Both refusals lie above this point, so the term is either replaced whole or left untouched.
    FieldName = std::move(name);
    Condition = static_cast<TCompareTypes>(op);
    ValueStr = std::move(value);
    AndOrType = static_cast<TAndOrType>(conn);
}

// ---------------------------------------------------------------------------------------------
// TGDIParams

void TGDIParams::LoadFromTemplate(const std::string& TemplateFname) {
    using namespace gdimp_detail;
    const MemIniFile ini(TemplateFname);
    constexpr std::string_view kGeneral = "General";
    if (!ini.SectionExists(kGeneral)) return;

    // Read into locals first so that a failing field section leaves the earlier template in place.
    StringList rules;
    // The delimiter must be set before the text is split by it, and it moves with the list into
    // TranslateLists.
    rules.SetDelimiter(';');
    rules.SetDelimitedText(ini.ReadString(kGeneral, "TranslateRules", ""));
    StringList names;
    // Comma text also splits at blanks, so a section name that holds one must be quoted, as in
    // PTR_Quantity,"Trade Date".
    names.SetCommaText(ini.ReadString(kGeneral, "ImportFields", ""));
    TFieldImpSpecList fields;
    for (int i = 0; i < names.Count(); ++i) fields.Add(ReadFieldSection(ini, names[i]));

    CurrTable = ByteOrdinal(ini.ReadInteger(kGeneral, "TableType", 0));
    // An absent key reads as 1, imDelimited. An ordinal such as -1 becomes 255, which has no
    // enumerator, so code that switches on the format can meet it.
    AImportFormat = static_cast<TImportTypes>(ByteOrdinal(ini.ReadInteger(kGeneral, "ImportFormat", 1)));
    // The comma stands in for an absent key only; "ImportDelimiter=" loads as an empty delimiter.
    ImportDelimiter = ini.ReadString(kGeneral, "ImportDelimiter", ",");
    ADateSrc = static_cast<TAltDateSources>(ByteOrdinal(ini.ReadInteger(kGeneral, "AlterSource", 0)));
    AltDateExtFormat = ini.ReadString(kGeneral, "AlterDateExtFmt", "");
    ADataStartTag = ini.ReadString(kGeneral, "DataStart", "");
    ADataEndTag = ini.ReadString(kGeneral, "DataEnd", "");
    ARecordEndTag = ini.ReadString(kGeneral, "RecEnd", "");
    TranslateLists = std::move(rules);
    // The new list replaces the earlier one, so specs borrowed from a previous load must not be
    // used after this.
    AImpFldsList = std::move(fields);
}

std::unique_ptr<TImpFilterList> TGDIParams::StrToImpFilterList(std::string_view FilterStrings) {
    StringList items;
    // Items with blanks need quotes: unquoted, PTR_TAC = BUY becomes three items, and the first is
    // refused for its empty operator.
    items.SetCommaText(FilterStrings);
    auto list = std::make_unique<TImpFilterList>();
    for (int i = 0; i < items.Count(); ++i) {
        auto filter = std::make_unique<TImpFilter>();
        // FromString dequotes once more, but its messages quote the text as passed here, without
        // this outer pair.
        filter->FromString(AnsiDequotedStr(items[i], '"'));
        list->Add(std::move(filter));
    }
    return list;
}

std::string TGDIParams::ImpFilterListToStr(const TImpFilterList& FilterList) {
    std::string r;
    for (int i = 0; i < FilterList.Count(); ++i) {
        r += "; ";
        r += FilterList.Filter(i).ToString();
    }
    return r;
}

}  // namespace qv
