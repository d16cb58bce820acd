// Table rows of a page part through libxml2's forgiving HTML parser, and entity decoding for values
// cut out of the raw text.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <mutex>

#include "download/HTMLTableDL.h"

namespace qv {

namespace htmltable_detail {

// Every parse comes through here first. The once flag makes threads that arrive together wait
// until one of them has finished xmlInitParser.
void InitLibXmlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The lead byte tells the length and each following byte carries six bits. For U+00E9, 0xE9 >> 6
// is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9. Surrogates and values above 0x10FFFF
// are not checked here; DecodeHtmlEntities rejects numeric ones before it calls.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Blanks, line breaks and no-break spaces collapse to one blank; the ends are cut.
std::string TidyCellText(std::string_view text) {
    std::string out;
    bool pendingBlank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool blank = c <= ' ';
        // A no-break space is the two bytes C2 A0 in UTF-8, so both must be consumed together. C2
        // before any other byte belongs to a different character and is kept.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            blank = true;
            ++i;
        }
        if (blank) {
            // Blanks at the start are forgotten because nothing has been written yet. Blanks at
            // the end stay pending and are never written, since a blank goes out only in front of
            // a following character.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += static_cast<char>(c);
    }
    return out;
}

// Joins the text of all descendants, so inline tags inside a cell vanish but their words stay.
// libxml2 hands over an allocated copy, which must be released with xmlFree once it is in the
// string.
std::string NodeText(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return TidyCellText(text);
}

// Looks through wrapper elements for cells but does not descend into a cell. A table nested in a
// cell therefore adds its text to that cell and no further cells to this row.
void CollectCells(xmlNode* node, std::vector<std::string>& row) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcasecmp(n->name, BAD_CAST "tr") == 0) continue;  // a nested row is a row of its own
        if (xmlStrcasecmp(n->name, BAD_CAST "td") == 0 || xmlStrcasecmp(n->name, BAD_CAST "th") == 0) {
            row.push_back(NodeText(n));
            continue;
        }
        CollectCells(n->children, row);
    }
}

// Rows come out in document order, an outer row before the rows nested in it. The search goes on
// below a row, so nested rows are found too. A row without cells is still added, as an empty one.
void CollectRows(xmlNode* node, std::vector<std::vector<std::string>>& rows) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcasecmp(n->name, BAD_CAST "tr") == 0) {
            std::vector<std::string> row;
            CollectCells(n->children, row);
            rows.push_back(std::move(row));
        }
        CollectRows(n->children, rows);
    }
}

}  // namespace htmltable_detail

std::vector<std::vector<std::string>> ReadHtmlTableRows(std::string_view html) {
    std::vector<std::vector<std::string>> rows;
    if (html.empty()) return rows;
    htmltable_detail::InitLibXmlOnce();
    // The text is UTF-8 already (the fetch converted it); a charset named inside must not re-read it.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
    if (!doc) return rows;
    // A document without a root element gives null here, which ends the walk at once and leaves
    // the result empty.
    htmltable_detail::CollectRows(xmlDocGetRootElement(doc), rows);
    xmlFreeDoc(doc);
    return rows;
}

std::string DecodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::size_t semi = text.find(';', i + 1);
        // The semicolon may stand at most 32 characters after the ampersand, so a stray ampersand
        // in running text is not paired with some distant semicolon.
        if (semi == std::string_view::npos || semi - i > 32) {
            out += text[i++];
            continue;
        }
        std::string_view name = text.substr(i + 1, semi - i - 1);
        std::uint32_t cp = 0;
        bool ok = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            ok = !digits.empty();
            for (char c : digits) {
                int v = (c >= '0' && c <= '9')               ? c - '0'
                        : hex && (c >= 'a' && c <= 'f')      ? c - 'a' + 10
                        : hex && (c >= 'A' && c <= 'F')      ? c - 'A' + 10
                                                             : -1;
                // Testing cp before it is multiplied keeps the sum within 32 bits however many
                // digits follow: at most 0x10FFFF * 16 + 15.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            // The last digit can still push the value past the limit after the loop's own test, so
            // the range is tested again, along with zero and the surrogates.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        } else if (!name.empty()) {
            const htmlEntityDesc* desc = htmlEntityLookup(BAD_CAST std::string(name).c_str());
            if (desc) {
                cp = desc->value;
                ok = true;
            }
        }
        if (!ok) {
            // Only the ampersand is copied, and scanning resumes right behind it. In "&x &amp;"
            // the first try fails on the name "x &amp", yet the real reference is still decoded,
            // giving "&x &".
            out += text[i++];
            continue;
        }
        htmltable_detail::AppendUtf8(out, cp);
        // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        i = semi + 1;
    }
    return out;
}

}  // namespace qv
