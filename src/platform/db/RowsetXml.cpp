/*
 * Converts a RowStore to ADO-style rowset XML and builds a new store from such text. Write settles
 * an attribute name for each column, emits the schema, then the requested rows, with Describe
 * supplying the type attributes and ValueText the cell texts. Read streams through the elements,
 * rebuilds the columns with TypeFrom, creates the store on reaching rs:data and fills it through
 * ParseValue, so the schema has to precede the rows. Describe and TypeFrom, like ValueText and
 * ParseValue, are two halves of one mapping, and a change to one half needs a matching change in
 * the other.
 */
#include "platform/db/RowsetXml.h"

#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/db/RowStore.h"
#include "platform/db/ValueConv.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Strings.h"

namespace qv::rowsetxml {
namespace {

constexpr const char* kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr const char* kNsType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr const char* kNsRowset = "urn:schemas-microsoft-com:rowset";
// A reference into the same document: the part after "#" has to equal the id that Write gives the
// s:Schema element.
constexpr const char* kNsRow = "#RowsetSchema";
// Marks a column without a stated size. Read compares dt:maxLength with this exact text and then
// leaves the column's size alone.
constexpr const char* kLong = "2147483647";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// How a field type is described in the schema.
struct TypeDesc {
    const char* dt_type;
    const char* dbtype = nullptr;
    const char* max_length = nullptr;  // nullptr: the field's size
    const char* precision = nullptr;
    const char* scale = nullptr;
    bool fixed = false;
    bool is_long = false;
};

// Several field types share one description, so the distinction is lost on a round trip:
// ftTimeStamp comes back as ftDateTime, ftFmtMemo and ftOraClob as ftMemo, ftGraphic and ftOraBlob
// as ftBlob. Whatever reaches the default comes back as ftString.
TypeDesc Describe(TFieldType t) {
    switch (t) {
        case ftSmallint: return {"i2", nullptr, "2", "5", nullptr, true};
        case ftInteger:
        case ftAutoInc: return {"int", nullptr, "4", "10", nullptr, true};
        case ftWord: return {"ui2", nullptr, "2", "5", nullptr, true};
        case ftLargeint: return {"i8", nullptr, "8", "19", nullptr, true};
        case ftBoolean: return {"boolean", nullptr, "2", nullptr, nullptr, true};
        case ftFloat: return {"float", nullptr, "8", "15", nullptr, true};
        case ftCurrency: return {"i8", "currency", "8", "19", nullptr, true};
        // Only the precision tells this type from ftFMTBcd on reading: 18 with scale 4 passes
        // neither limit in TypeFrom and gives ftBCD, while 19 exceeds 18 and gives ftFMTBcd.
        case ftBCD: return {"number", "numeric", "19", "18", "4", true};
        case ftFMTBcd: return {"number", "numeric", "19", "19", "4", true};
        // a day (which may still carry a time, as closing trades do) and a moment, as the
        // short and the full SQL Server date-time
        case ftDate: return {"dateTime", "variantdate", "16", "16", "0", true};
        case ftDateTime:
        case ftTimeStamp: return {"dateTime", "variantdate", "16", "23", "3", true};
        case ftTime: return {"time", nullptr, "6", "0", nullptr, true};
        case ftGuid: return {"uuid", nullptr, "16", nullptr, nullptr, true};
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob: return {"string", "str", kLong, nullptr, nullptr, false, true};
        case ftWideMemo: return {"string", nullptr, "1073741823", nullptr, nullptr, false, true};
        case ftBlob:
        case ftGraphic:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob: return {"bin.hex", nullptr, kLong, nullptr, nullptr, false, true};
        case ftBytes: return {"bin.hex", nullptr, nullptr, nullptr, nullptr, true};
        case ftVarBytes: return {"bin.hex"};
        case ftFixedChar: return {"string", "str", nullptr, nullptr, nullptr, true};
        case ftWideString: return {"string"};
        case ftFixedWideChar: return {"string", nullptr, nullptr, nullptr, nullptr, true};
        default: return {"string", "str"};
    }
}

// The inverse of Describe, accepting more spellings than Describe writes, such as i4, r8 or
// fixed.14.4. Unsigned types without a field type of their own are widened: ui1 becomes ftWord and
// ui4 becomes ftLargeint. A dt:type that no test recognises falls through to the text types at the
// end.
TFieldType TypeFrom(const std::string& dt, const std::string& dbtype, bool is_long, bool fixed, int precision,
                     int scale, bool autoinc) {
    if (dt == "i2") return ftSmallint;
    if (dt == "int" || dt == "i4") return autoinc ? ftAutoInc : ftInteger;
    if (dt == "ui2" || dt == "ui1") return ftWord;
    if (dt == "i8") return dbtype == "currency" ? ftCurrency : ftLargeint;
    if (dt == "ui4" || dt == "ui8") return ftLargeint;
    if (dt == "boolean") return ftBoolean;
    if (dt == "float" || dt == "r8" || dt == "r4") return ftFloat;
    if (dt == "number" || dt == "fixed.14.4") {
        if (dbtype == "currency") return ftCurrency;
        return precision > 18 || scale > 4 ? ftFMTBcd : ftBCD;
    }
    // Describe writes precision 16 for ftDate and 23 for ftDateTime, hence the limit. A missing
    // precision arrives here as 0 and selects ftDateTime.
    if (dt == "dateTime" || dt == "dateTime.tz") return precision > 0 && precision <= 16 ? ftDate : ftDateTime;
    if (dt == "date") return ftDate;
    if (dt == "time" || dt == "time.tz") return ftTime;
    if (dt == "uuid") return ftGuid;
    if (dt == "bin.hex" || dt == "bin.base64") return is_long ? ftBlob : fixed ? ftBytes : ftVarBytes;
    // From here on the column is text. dbtype "str" separates ftMemo, ftFixedChar and ftString
    // from their wide counterparts, for which Describe leaves rs:dbtype out.
    if (is_long) return dbtype == "str" ? ftMemo : ftWideMemo;
    if (dbtype == "str") return fixed ? ftFixedChar : ftString;
    return fixed ? ftFixedWideChar : ftWideString;
}

// Decides whether a column name can serve directly as an attribute name. A colon is refused, since
// it would be read as a namespace prefix, and so are names beginning with "xml", which XML
// reserves. Bytes from 0x80 up count as letters, so UTF-8 names pass.
bool IsXmlName(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    if (!start(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!(start(c) || std::isdigit(c) || c == '-' || c == '.')) return false;
    return !(s.size() >= 3 && SameText(s.substr(0, 3), "xml"));
}

// XML 1.0 cannot carry control characters other than tab, line feed and carriage return,
// nor malformed UTF-8: those become "?".
std::string XmlSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence. 0 means it cannot start a character: a
        // stray continuation byte, 0xC0 or 0xC1 (which only begin overlong forms), or anything
        // from 0xF5 up.
        const int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length check comes first because the loop and the range tests below index up to s[i
        // + len - 1]; a sequence cut off by the end of the text fails here.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
        if (ok) {
            // no overlong forms, no surrogates, nothing above U+10FFFF, no U+FFFE or U+FFFF
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 >= 0x90) ||
                (c == 0xEF && c1 == 0xBF && static_cast<unsigned char>(s[i + 2]) >= 0xBE))
                ok = false;
        }
        if (ok) {
            out.append(s.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            // Only one byte is consumed, so a bad three-byte sequence becomes three question
            // marks, and a good character after a broken lead byte survives: 0xE2 followed by "A"
            // gives "?A".
            out += '?';
            ++i;
        }
    }
    return out;
}

// Milliseconds are appended only when they are not zero: one second past midnight on 15 March 2024
// gives 2024-03-15T00:00:01, and half a second later the text ends in 01.500. Dates and date-times
// both pass through here, so a time held in an ftDate column is written too.
std::string DateValue(TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[40];
    if (ms)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

// Chooses the text by how the cell is stored, not by the field type, so types sharing a storage
// kind share a format. Booleans are the exception: they are stored as integers but written as
// words. The caller has to leave out NULL cells, because v.null is not looked at here.
std::string ValueText(const CellView& v, TFieldType t) {
    switch (dbi::CellKindOf(t)) {
        case dbi::CellKind::Int:
            if (t == ftBoolean) return v.i ? "True" : "False";
            return std::to_string(v.i);
        case dbi::CellKind::Float: return dbtext::FloatText(v.d);
        case dbi::CellKind::Currency: return Currency::FromRaw(v.i).ToString();
        case dbi::CellKind::Date: return DateValue(v.d);
        case dbi::CellKind::Time: return dbtext::TimeText(v.d);
        case dbi::CellKind::Blob: return dbtext::HexEncode(v.s);
        case dbi::CellKind::Text: return XmlSafe(v.s);
    }
    return "";
}

// Owns a libxml2 text writer and the memory buffer it fills. Calls follow document order: Attr
// belongs to the element started last and has to come before that element gets a child or is
// closed, and each Start needs its End. Finish is the last call.
class Writer {
public:
    Writer() : buf_(xmlBufferCreate()), w_(xmlNewTextWriterMemory(buf_, 0)) {
        if (!buf_ || !w_) throw Exception("Out of memory while writing XML");
        xmlTextWriterSetIndent(w_, 1);
        xmlTextWriterSetIndentString(w_, X("\t"));
    }
    ~Writer() {
        // The writer goes first because it still refers to the buffer and may flush into it while
        // being freed.
        if (w_) xmlFreeTextWriter(w_);
        if (buf_) xmlBufferFree(buf_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Start(const char* name) { Check(xmlTextWriterStartElement(w_, X(name))); }
    void End() { Check(xmlTextWriterEndElement(w_)); }
    // The value is passed as a C string and would end at its first zero byte. Text cells cannot
    // lose their tail this way, because XmlSafe has already turned zero bytes into "?". The
    // library escapes markup characters in the value.
    void Attr(const char* name, const std::string& value) { Check(xmlTextWriterWriteAttribute(w_, X(name), X(value.c_str()))); }
    std::string Finish() {
        Check(xmlTextWriterFlush(w_));
        xmlFreeTextWriter(w_);
        // Keeps the destructor from freeing the writer a second time.
        w_ = nullptr;
        std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf_)), static_cast<std::size_t>(xmlBufferLength(buf_)));
        if (out.empty() || out.back() != '\n') out += '\n';
        return out;
    }

private:
    // libxml2 writer calls report failure as a negative number; turning it into an exception lets
    // Write chain its calls without testing each one.
    static void Check(int rc) {
        if (rc < 0) throw Exception("Writing the XML data failed");
    }
    xmlBufferPtr buf_;
    xmlTextWriterPtr w_;
};

}  // namespace

// Writes the rows whose ids are listed, in the order of the list, each in its current version. An
// empty list gives a complete document with the schema and an empty rs:data.
std::string Write(const RowStore& store, const std::vector<std::uint32_t>& rows) {
    const auto& cols = store.Columns();
    std::vector<std::string> attr_names;
    Writer w;
    w.Start("xml");
    w.Attr("xmlns:s", kNsSchema);
    w.Attr("xmlns:dt", kNsType);
    w.Attr("xmlns:rs", kNsRowset);
    w.Attr("xmlns:z", kNsRow);
    w.Start("s:Schema");
    w.Attr("id", "RowsetSchema");
    w.Start("s:ElementType");
    w.Attr("name", "row");
    w.Attr("content", "eltOnly");
    w.Attr("rs:updatable", "true");
    // a column whose name is no XML name travels under a made-up one that no other column has
    std::vector<bool> plain(cols.size());
    // Filled for all columns before any name is made up, because a made-up name may also clash
    // with a column further on. With the columns "a b" and "c0", the first starts as "c0", finds
    // the second already owning it and becomes "c0_".
    for (std::size_t i = 0; i < cols.size(); ++i) plain[i] = IsXmlName(cols[i].name);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        std::string name = plain[i] ? cols[i].name : std::string("c") + std::to_string(i);
        auto taken = [&](const std::string& n) {
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (k != i && plain[k] && cols[k].name == n) return true;
            return std::find(attr_names.begin(), attr_names.end(), n) != attr_names.end();
        };
        if (!plain[i])
            while (taken(name)) name += '_';
        attr_names.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const ColumnDef& c = cols[i];
        w.Start("s:AttributeType");
        w.Attr("name", attr_names[i]);
        if (!plain[i]) w.Attr("rs:name", XmlSafe(c.name));
        w.Attr("rs:number", std::to_string(i + 1));
        // Informational for other readers of the format: Read takes the required flag from
        // rs:maybenull on the datatype, further down.
        if (!c.required) w.Attr("rs:nullable", "true");
        if (c.autoinc || c.type == ftAutoInc) w.Attr("rs:autoincrement", "true");
        w.Attr("rs:writeunknown", "true");
        const TypeDesc d = Describe(c.type);
        w.Start("s:datatype");
        w.Attr("dt:type", d.dt_type);
        if (d.dbtype) w.Attr("rs:dbtype", d.dbtype);
        // The limit fixed by the type wins, then the declared size, and kLong says that neither
        // exists.
        w.Attr("dt:maxLength", d.max_length ? d.max_length : c.size > 0 ? std::to_string(c.size) : std::string(kLong));
        if (d.scale) w.Attr("rs:scale", d.scale);
        if (d.precision) w.Attr("rs:precision", d.precision);
        if (d.is_long) w.Attr("rs:long", "true");
        if (d.fixed) w.Attr("rs:fixedlength", "true");
        if (c.required) w.Attr("rs:maybenull", "false");
        w.End();
        w.End();
    }
    w.Start("s:extends");
    w.Attr("type", "rs:rowbase");
    w.End();
    w.End();  // ElementType
    w.End();  // Schema
    w.Start("rs:data");
    const RowLayout& l = store.Layout();
    for (std::uint32_t id : rows) {
        const RowRef row = store.Ref(store.Row(id).cur);
        w.Start("z:row");
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const CellView v = row.View(static_cast<int>(i), l.Kind(static_cast<int>(i)));
            // An empty text is not NULL and is written as an empty attribute, which is how Read
            // tells the two apart.
            if (!v.null) w.Attr(attr_names[i].c_str(), ValueText(v, cols[i].type));
        }
        w.End();
    }
    w.End();  // data
    w.End();  // xml
    return w.Finish();
}

namespace {

// Returns an empty string both for an absent and for an empty attribute. A null ns asks for an
// attribute without a namespace, which keeps "name" apart from "rs:name". The library hands over a
// copy that has to be released with xmlFree.
std::string AttrOf(xmlTextReaderPtr r, const char* local, const char* ns) {
    xmlChar* v = xmlTextReaderGetAttributeNs(r, X(local), ns ? X(ns) : nullptr);
    if (!v) return "";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Compares the namespace URI rather than the prefix, so a file that binds other prefixes to the
// same namespaces is still understood.
bool Is(xmlTextReaderPtr r, const char* local, const char* ns) {
    const xmlChar* l = xmlTextReaderConstLocalName(r);
    const xmlChar* n = xmlTextReaderConstNamespaceUri(r);
    return l && n && std::strcmp(reinterpret_cast<const char*>(l), local) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n), ns) == 0;
}

// Frees the reader on the error paths as well, since Bad and ParseValue can throw in the middle of
// a document.
struct ReaderHolder {
    xmlTextReaderPtr r;
    ~ReaderHolder() {
        if (r) xmlFreeTextReader(r);
    }
};

[[noreturn]] void Bad(const std::string& why) {
    throw Exception("The file is not a data set in XML persistence format: " + why + ".");
}

// Fills the member of out that matches the column's storage kind. A successful case returns; a
// failed conversion breaks out of the switch to the shared error, which names the value and the
// column.
void ParseValue(const std::string& text, const ColumnDef& c, Cell& out) {
    out.null = false;
    switch (dbi::CellKindOf(c.type)) {
        case dbi::CellKind::Int:
            if (c.type == ftBoolean) {
                // ValueText writes "True", so the comparison has to ignore case. 1 and -1 are
                // accepted as true as well, and any other text counts as false instead of raising
                // an error.
                out.i = SameText(text, "true") || text == "1" || text == "-1" ? 1 : 0;
                return;
            }
            if (!dbtext::ParseInt(text, out.i)) break;
            return;
        case dbi::CellKind::Float:
            if (!dbtext::ParseFloat(text, out.d)) break;
            return;
        case dbi::CellKind::Currency: {
            Currency v;
            if (!Currency::TryFromString(text, v)) break;
            out.i = v.Raw();
            return;
        }
        case dbi::CellKind::Date:
        case dbi::CellKind::Time:
            if (!dbtext::ParseDateTime(text, out.d)) break;
            return;
        case dbi::CellKind::Blob:
            if (!dbtext::HexDecode(text, out.s)) break;
            return;
        case dbi::CellKind::Text: out.s = text; return;
    }
    Bad("the value '" + text + "' of column " + c.name + " does not fit its type");
}

}  // namespace

std::shared_ptr<RowStore> Read(std::string_view xml) {
    // The encoding is given explicitly because Write emits no XML declaration. NONET keeps the
    // parser from fetching anything over the network, and HUGE lifts its built-in size limits,
    // which a large blob in one attribute would exceed.
    ReaderHolder h{xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOBLANKS)};
    if (!h.r) Bad("it cannot be read");
    // parser messages go into the error raised, not to stderr
    std::string parse_error;
    xmlTextReaderSetErrorHandler(
        h.r,
        [](void* arg, const char* msg, xmlParserSeverities, xmlTextReaderLocatorPtr loc) {
            auto* out = static_cast<std::string*>(arg);
            // Only the first message is kept; later ones tend to be consequences of it.
            if (!out->empty() || !msg) return;
            *out = Trim(msg) + " (line " + std::to_string(xmlTextReaderLocatorLineNumber(loc)) + ")";
        },
        &parse_error);
    // number orders the columns, attr is the name used on the z:row elements, and def.name is the
    // name shown to callers. The last two differ when Write had to make up a name.
    struct Col {
        int number;
        std::string attr;
        ColumnDef def;
    };
    std::vector<Col> cols;
    std::shared_ptr<RowStore> store;
    std::map<std::string, int> by_attr;
    std::vector<Cell> cells;
    RowBuilder b;
    bool in_data = false;
    int rc;
    while ((rc = xmlTextReaderRead(h.r)) == 1) {
        if (xmlTextReaderNodeType(h.r) != XML_READER_TYPE_ELEMENT) continue;
        if (!in_data && Is(h.r, "AttributeType", kNsSchema)) {
            Col c;
            c.attr = AttrOf(h.r, "name", nullptr);
            c.number = std::atoi(AttrOf(h.r, "number", kNsRowset).c_str());
            const std::string display = AttrOf(h.r, "name", kNsRowset);
            c.def.name = display.empty() ? c.attr : display;
            const bool autoinc = AttrOf(h.r, "autoincrement", kNsRowset) == "true";
            c.def.autoinc = autoinc;
            // the datatype is the first element inside
            if (!xmlTextReaderIsEmptyElement(h.r)) {
                // Stops at the first end tag, whether that closes the datatype or the
                // AttributeType. Anything left inside is passed over by the outer loop.
                while ((rc = xmlTextReaderRead(h.r)) == 1) {
                    const int t = xmlTextReaderNodeType(h.r);
                    if (t == XML_READER_TYPE_END_ELEMENT) break;
                    if (t == XML_READER_TYPE_ELEMENT && Is(h.r, "datatype", kNsSchema)) {
                        const std::string dt = AttrOf(h.r, "type", kNsType);
                        const std::string dbtype = AttrOf(h.r, "dbtype", kNsRowset);
                        const bool is_long = AttrOf(h.r, "long", kNsRowset) == "true";
                        const bool fixed = AttrOf(h.r, "fixedlength", kNsRowset) == "true";
                        const int precision = std::atoi(AttrOf(h.r, "precision", kNsRowset).c_str());
                        const int scale = std::atoi(AttrOf(h.r, "scale", kNsRowset).c_str());
                        c.def.type = TypeFrom(dt, dbtype, is_long, fixed, precision, scale, autoinc);
                        c.def.required = AttrOf(h.r, "maybenull", kNsRowset) == "false";
                        const std::string max = AttrOf(h.r, "maxLength", kNsType);
                        // Memos and GUIDs are left out because the length Describe writes for them
                        // belongs to the type and is not a declared column size.
                        if (dbi::IsTextType(c.def.type) && c.def.type != ftMemo && c.def.type != ftWideMemo &&
                            c.def.type != ftGuid && !max.empty() && max != kLong)
                            c.def.size = std::atoi(max.c_str());
                        if ((c.def.type == ftBytes || c.def.type == ftVarBytes) && max != kLong)
                            c.def.size = std::atoi(max.c_str());
                    }
                }
            }
            if (c.attr.empty()) Bad("a column has no name");
            // TypeFrom does not return ftUnknown, so this catches a column for which no s:datatype
            // was read.
            if (c.def.type == ftUnknown) c.def.type = ftString;
            cols.push_back(std::move(c));
            continue;
        }
        if (Is(h.r, "data", kNsRowset)) {
            in_data = true;
            // Has to happen before by_attr is filled, since the map holds positions in the sorted
            // list. Columns without rs:number count as 0 and, the sort being stable, keep their
            // document order.
            std::stable_sort(cols.begin(), cols.end(), [](const Col& a, const Col& b2) { return a.number < b2.number; });
            std::vector<ColumnDef> defs;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                defs.push_back(cols[i].def);
                by_attr[cols[i].attr] = static_cast<int>(i);
            }
            store = std::make_shared<RowStore>(std::move(defs));
            cells.assign(cols.size(), Cell{});
            continue;
        }
        if (in_data && Is(h.r, "row", kNsRow)) {
            // The cells are reused from row to row. Marking them NULL first means that a column
            // without an attribute in this row does not repeat the previous row's value.
            for (Cell& c : cells) c.null = true;
            if (xmlTextReaderMoveToFirstAttribute(h.r) == 1) {
                do {
                    // Skips attributes that have a namespace, including xmlns declarations. In a
                    // do-while loop, continue jumps to the condition, so the reader still moves on
                    // to the next attribute.
                    if (xmlTextReaderConstNamespaceUri(h.r)) continue;
                    const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(h.r));
                    auto it = by_attr.find(name ? name : "");
                    if (it == by_attr.end()) continue;
                    const auto* val = reinterpret_cast<const char*>(xmlTextReaderConstValue(h.r));
                    ParseValue(val ? val : "", store->Columns()[static_cast<std::size_t>(it->second)],
                               cells[static_cast<std::size_t>(it->second)]);
                } while (xmlTextReaderMoveToNextAttribute(h.r) == 1);
                xmlTextReaderMoveToElement(h.r);
            }
            b.Start(store->Layout());
            for (std::size_t i = 0; i < cells.size(); ++i) b.SetCell(static_cast<int>(i), cells[i].View());
            store->AddLoaded(b);
        }
    }
    // Tested before the store, because a file cut off in the middle may already have produced one.
    // Such a file is refused as a whole instead of yielding the rows read so far.
    if (rc < 0) Bad("it is not well-formed XML" + (parse_error.empty() ? std::string() : ": " + parse_error));
    if (!store) Bad("it has no rs:data element");
    return store;
}

void WriteFile(const std::string& path, const std::string& content) { ReplaceFileAtomically(path, content); }

// Opened in binary mode so that the bytes reach the parser unchanged. An empty file gives an empty
// string, which Read then refuses.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("Cannot read the file " + path + ": " + std::strerror(errno) + ".");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace qv::rowsetxml
