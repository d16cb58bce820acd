/*
 * Cuts SQL text into code, literals, quoted names and comments in one forward pass, and answers
 * questions about the text from those stretches. Lex does the cutting and hands each stretch to a
 * callback. Parameter rewriting and script splitting consume the stretches directly, while the
 * table and word lookups go through Tokens, which breaks code into words and punctuation and
 * tracks parenthesis depth. Nothing is kept between calls, and malformed text is read as far as it
 * goes without an error.
 */
#include "platform/db/SqlText.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/Strings.h"

namespace qv::sqltext {
namespace {

// Literal, QuotedName and Comment stretches include their delimiters, so joining all stretches
// gives the text back byte for byte.
enum class Seg { Code, Literal, QuotedName, Comment };

// Calls f(kind, begin, end) for consecutive stretches of the text. An unterminated literal or
// comment runs to the end of the text.
template <class F>
void Lex(std::string_view s, F&& f) {
    // i is the reading position and code_start the beginning of code not yet reported. Code is
    // flushed before any other stretch, which keeps the callbacks in text order; empty code
    // stretches are not reported.
    std::size_t i = 0;
    std::size_t code_start = 0;
    const std::size_t n = s.size();
    auto flush = [&](std::size_t upto) {
        if (upto > code_start) f(Seg::Code, code_start, upto);
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            flush(i);
            std::size_t j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    // A doubled quote is part of the content: 'it''s' stays one stretch instead of
                    // ending after it.
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > n) j = n;
            f(c == '\'' ? Seg::Literal : Seg::QuotedName, i, j);
            i = code_start = j;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            flush(i);
            // The line break is left to the following code, so it still separates the words around
            // the comment.
            std::size_t j = s.find('\n', i);
            j = j == std::string_view::npos ? n : j;
            f(Seg::Comment, i, j);
            i = code_start = j;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            flush(i);
            std::size_t j = s.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            f(Seg::Comment, i, j);
            i = code_start = j;
        } else {
            ++i;
        }
    }
    flush(n);
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// Bytes from 0x80 up belong to UTF-8 sequences and stay inside a word, but cannot start a
// parameter name. The casts matter because the ctype functions are undefined for negative char
// values.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Position of the name with case ignored, or -1 when it is not there.
int IndexOfName(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (SameText(names[k], name)) return static_cast<int>(k);
    return -1;
}

// Top-level tokens of the text: words, quoted names (unquoted) and single punctuation
// characters; literals and comments are left out.
struct Token {
    std::string text;
    bool word = false;
    // Number of parentheses open around the token. The parentheses themselves carry the outer
    // depth: "(a)" gives 0, 1, 0.
    int depth = 0;
};

std::vector<Token> Tokens(std::string_view s) {
    std::vector<Token> out;
    int depth = 0;
    Lex(s, [&](Seg kind, std::size_t b, std::size_t e) {
        if (kind == Seg::QuotedName) {
            // the name between the quotes, a doubled quote inside read as one
            std::string inner;
            // The length check keeps a lone opening quote from being taken for its own closing
            // one. A name that is never closed runs to the end of the stretch.
            const std::size_t end = e >= b + 2 && s[e - 1] == '"' ? e - 1 : e;
            for (std::size_t k = b + 1; k < end; ++k) {
                inner += s[k];
                if (s[k] == '"' && k + 1 < end && s[k + 1] == '"') ++k;
            }
            out.push_back({inner, true, depth});
            return;
        }
        if (kind != Seg::Code) return;
        std::size_t i = b;
        while (i < e) {
            const char c = s[i];
            // Digits are name characters as well, so a number becomes a word token.
            if (IsNameChar(c)) {
                std::size_t j = i;
                while (j < e && IsNameChar(s[j])) ++j;
                out.push_back({std::string(s.substr(i, j - i)), true, depth});
                i = j;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else {
                // The depth drops before a closing parenthesis is stored and rises after an
                // opening one, which gives both the depth outside them.
                if (c == ')') --depth;
                out.push_back({std::string(1, c), false, depth});
                if (c == '(') ++depth;
                ++i;
            }
        }
    });
    return out;
}

}  // namespace

ParamScan RewriteParams(std::string_view sql, char placeholder) {
    ParamScan r;
    r.sql.reserve(sql.size() + 8);
    Lex(sql, [&](Seg kind, std::size_t b, std::size_t e) {
        // Literals, quoted names and comments are copied unchanged, so a colon inside them never
        // becomes a parameter.
        if (kind != Seg::Code) {
            r.sql.append(sql.substr(b, e - b));
            return;
        }
        std::size_t i = b;
        while (i < e) {
            const char c = sql[i];
            // Both colons are taken together; otherwise the second one in x::text would start a
            // parameter called text.
            if (c == ':' && i + 1 < e && sql[i + 1] == ':') {
                r.sql.append("::");
                i += 2;
                continue;
            }
            // A colon directly behind a name character, as in a:b, is plain text. At the start of
            // a stretch there is no earlier code character to test.
            if (c == ':' && i + 1 < e && IsNameStart(sql[i + 1]) && (i == b || !IsNameChar(sql[i - 1]))) {
                std::size_t j = i + 1;
                while (j < e && IsNameChar(sql[j])) ++j;
                const std::string_view name = sql.substr(i + 1, j - i - 1);
                // A repeated name reuses its first number: :x, :y, :x become 1, 2, 1. The spelling
                // met first is the one kept in names.
                int k = IndexOfName(r.names, name);
                if (k < 0) {
                    r.names.emplace_back(name);
                    k = static_cast<int>(r.names.size()) - 1;
                }
                r.sql.push_back(placeholder);
                r.sql.append(std::to_string(k + 1));
                i = j;
                continue;
            }
            r.sql.push_back(c);
            ++i;
        }
    });
    return r;
}

std::vector<std::string> ParamNames(std::string_view sql) { return RewriteParams(sql, '?').names; }

std::string MainTable(std::string_view sql) {
    const std::vector<Token> t = Tokens(sql);
    // Gives "" past the end of the text or when no word stands there, as with the parenthesis of a
    // derived table.
    auto name_at = [&](std::size_t k) -> std::string {
        if (k >= t.size() || !t[k].word) return "";
        // schema.table: the last part names the table
        std::size_t last = k;
        while (last + 2 < t.size() && !t[last + 1].word && t[last + 1].text == "." && t[last + 2].word) last += 2;
        return t[last].text;
    };
    if (!t.empty() && t[0].word) {
        if (SameText(t[0].text, "insert") && t.size() > 1 && SameText(t[1].text, "into")) return name_at(2);
        if (SameText(t[0].text, "update")) return name_at(1);
    }
    // Only a FROM outside all parentheses counts, so a subselect in the column list is passed
    // over. DELETE FROM is found here too.
    for (std::size_t k = 0; k < t.size(); ++k)
        if (t[k].word && t[k].depth == 0 && SameText(t[k].text, "from")) return name_at(k + 1);
    return "";
}

// Spellings are compared exactly, so Id and ID are both returned, in order of first appearance.
// Quoted names arrive without their quotes.
std::vector<std::string> Words(std::string_view sql) {
    std::vector<std::string> out;
    for (Token& tok : Tokens(sql)) {
        if (!tok.word) continue;
        if (std::find(out.begin(), out.end(), tok.text) == out.end()) out.push_back(std::move(tok.text));
    }
    return out;
}

// Comments are left out of the returned statements; literals and quoted names are copied whole,
// including any semicolon in them.
std::vector<std::string> SplitStatements(std::string_view script) {
    std::vector<std::string> out;
    std::string current;
    bool has_code = false;
    auto finish = [&] {
        if (has_code) out.push_back(Trim(current));
        current.clear();
        has_code = false;
    };
    Lex(script, [&](Seg kind, std::size_t b, std::size_t e) {
        if (kind == Seg::Comment) return;
        if (kind != Seg::Code) {
            current.append(script.substr(b, e - b));
            // A quoted stretch counts as content even if it holds only blanks.
            has_code = true;
            return;
        }
        for (std::size_t i = b; i < e; ++i) {
            const char c = script[i];
            if (c == ';') {
                finish();
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) has_code = true;
            current.push_back(c);
        }
    });
    // The last statement may lack its semicolon.
    finish();
    return out;
}

}  // namespace qv::sqltext
