/*
 * Turns a filter text into a tree of nodes that each test one row, and a sort text into column and
 * direction keys. Compile runs a Parser, which draws tokens from a Lexer and descends from OR
 * through AND and NOT to single predicates. Field names are looked up and literals converted to
 * the column's type during that descent, so Match only reads cells and compares them. The finished
 * tree keeps column indexes rather than names, so it fits only rows with the column layout it was
 * compiled against.
 */
#include "platform/db/FilterExpr.h"

#include <cctype>

#include "platform/db/RowStore.h"
#include "platform/db/ValueConv.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

using dbi::CellKind;

enum class Tok { End, Name, Text, Number, Op, LParen, RParen, Comma };

// Quoted values and names are stored without their quotes, so only kind tells the text 'null' from
// the word null. The offset at counts bytes from 0.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    std::size_t at = 0;
};

// Keeps one token of lookahead. The constructor already reads the first token, so a bad first
// character raises there. Only a view of the source is held, so the text must outlive the lexer.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) { Advance(); }
    const Token& Peek() const { return cur_; }
    Token Take() {
        Token t = cur_;
        Advance();
        return t;
    }
    std::string_view Source() const { return s_; }

private:
    void Advance() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        cur_ = Token{};
        cur_.at = i_;
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (c == '\'') {
            cur_.kind = Tok::Text;
            ++i_;
            while (i_ < s_.size()) {
                // A doubled quote stands for one quote inside the value: 'it''s' yields it's. A
                // single quote ends it.
                if (s_[i_] == '\'') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        cur_.text += '\'';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    return;
                }
                cur_.text += s_[i_++];
            }
            Fail(s_, cur_.at, "a quoted value is not closed");
        }
        // Quoting allows names with spaces or punctuation. There is no escape: the name ends at
        // the first closing character.
        if (c == '[' || c == '"') {
            const char close = c == '[' ? ']' : '"';
            const std::size_t end = s_.find(close, i_ + 1);
            if (end == std::string_view::npos) Fail(s_, i_, "a quoted field name is not closed");
            cur_.kind = Tok::Name;
            cur_.text = std::string(s_.substr(i_ + 1, end - i_ - 1));
            i_ = end + 1;
            return;
        }
        // A sign or point starts a number only when a digit follows directly, so -5 and .5 are
        // single tokens while "- 5" is refused. The grammar has no arithmetic, so a sign is never
        // an operator.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+' || c == '.') && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
            cur_.kind = Tok::Number;
            std::size_t j = i_ + 1;
            // Letters are taken too, and a sign right after e or E, so 1e-5 stays whole. Something
            // like 12abc also becomes one token; whether it is a valid value is left to the
            // conversion in Parser::Value.
            while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.' ||
                                     ((s_[j] == '-' || s_[j] == '+') && (s_[j - 1] == 'e' || s_[j - 1] == 'E'))))
                ++j;
            cur_.text = std::string(s_.substr(i_, j - i_));
            i_ = j;
            return;
        }
        // Bytes from 0x80 up count as letters, so UTF-8 names need no quoting. A point is part of
        // the name, so a.b is one token.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            std::size_t j = i_;
            while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_' || s_[j] == '.' ||
                                     static_cast<unsigned char>(s_[j]) >= 0x80))
                ++j;
            cur_.kind = Tok::Name;
            cur_.text = std::string(s_.substr(i_, j - i_));
            i_ = j;
            return;
        }
        if (c == '(' || c == ')' || c == ',') {
            cur_.kind = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : Tok::Comma;
            cur_.text = std::string(1, c);
            ++i_;
            return;
        }
        // The two-character operators come first; otherwise "<=" would be read as "<" followed by
        // a stray "=".
        static const char* ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char* op : ops) {
            const std::size_t n = std::strlen(op);
            if (s_.substr(i_, n) == op) {
                cur_.kind = Tok::Op;
                cur_.text = op;
                i_ += n;
                return;
            }
        }
        Fail(s_, i_, std::string("the character '") + c + "' is not understood");
    }

public:
    // Static and public so that Parser can report the position of a token it has already taken.
    // The message counts positions from 1.
    [[noreturn]] static void Fail(std::string_view text, std::size_t at, const std::string& why) {
        throw Exception("The filter '" + std::string(text) + "' cannot be read: " + why + " (at position " +
                        std::to_string(at + 1) + ").");
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    Token cur_;
};

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

// c is the three-way result of comparing the column with the literal, in that order; only its sign
// matters.
bool Apply(Op op, int c) {
    switch (op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Le: return c <= 0;
        case Op::Gt: return c > 0;
        case Op::Ge: return c >= 0;
    }
    return false;
}

struct Column {
    int index = 0;
    CellKind kind = CellKind::Text;
    TFieldType type = ftString;
    // A NULL text reads as an empty text in comparisons.
    bool Read(const RowRef& row, CellView& v) const {
        v = row.View(index, kind);
        if (!v.null) return true;
        // For other kinds false means there is nothing to compare, and the calling nodes then
        // reject the row whatever their operator or negation. A NULL number satisfies neither "=
        // 5" nor "<> 5".
        if (kind != CellKind::Text) return false;
        v.null = false;
        v.s = {};
        return true;
    }
};

// The value is never null here: ParsePredicate turns comparisons with NULL into a NullNode or an
// error.
class CompareNode final : public FilterExpr {
public:
    CompareNode(Column c, Op op, Cell value) : c_(c), op_(op), value_(std::move(value)) {}
    bool Match(const RowRef& row) const override {
        CellView v;
        if (!c_.Read(row, v)) return false;
        return Apply(op_, dbconv::CompareCells(v, value_.View(), c_.kind));
    }

private:
    Column c_;
    Op op_;
    Cell value_;
};

class NullNode final : public FilterExpr {
public:
    NullNode(int col, bool negate) : col_(col), negate_(negate) {}
    // Asks the row directly instead of using Column::Read, which would turn a NULL text into an
    // empty one.
    bool Match(const RowRef& row) const override { return row.IsNull(col_) != negate_; }

private:
    int col_;
    bool negate_;
};

class LikeNode final : public FilterExpr {
public:
    LikeNode(Column c, std::string pattern, bool negate) : c_(c), pattern_(std::move(pattern)), negate_(negate) {}
    bool Match(const RowRef& row) const override {
        CellView v;
        if (!c_.Read(row, v)) return false;
        std::string text;
        std::string_view sv = v.s;
        // Other kinds are formatted by column type first, so a pattern can be applied to numbers
        // and dates. The local string must live until LikeMatch returns, because sv points into
        // it.
        if (c_.kind != CellKind::Text && c_.kind != CellKind::Blob) {
            text = dbconv::CellToText(v, c_.type);
            sv = text;
        }
        return LikeMatch(sv, pattern_) != negate_;
    }

private:
    Column c_;
    std::string pattern_;
    bool negate_;
};

class InNode final : public FilterExpr {
public:
    InNode(Column c, std::vector<Cell> values, bool negate) : c_(c), values_(std::move(values)), negate_(negate) {}
    bool Match(const RowRef& row) const override {
        CellView v;
        if (!c_.Read(row, v)) return false;
        // NULL entries in the list are skipped. With the value 5, "IN (1, NULL)" is false and "NOT
        // IN (1, NULL)" is true, where SQL would give unknown for both.
        for (const Cell& x : values_)
            if (!x.null && dbconv::CompareCells(v, x.View(), c_.kind) == 0) return !negate_;
        return negate_;
    }

private:
    Column c_;
    std::vector<Cell> values_;
    bool negate_;
};

class NotNode final : public FilterExpr {
public:
    explicit NotNode(std::unique_ptr<FilterExpr> e) : e_(std::move(e)) {}
    // Plain two-valued inversion. For a NULL number "x = 5" is false, so "NOT x = 5" accepts the
    // row, although "x <> 5" rejects it.
    bool Match(const RowRef& row) const override { return !e_->Match(row); }

private:
    std::unique_ptr<FilterExpr> e_;
};

class AndOrNode final : public FilterExpr {
public:
    AndOrNode(bool is_and, std::unique_ptr<FilterExpr> a, std::unique_ptr<FilterExpr> b)
        : and_(is_and), a_(std::move(a)), b_(std::move(b)) {}
    bool Match(const RowRef& row) const override {
        return and_ ? (a_->Match(row) && b_->Match(row)) : (a_->Match(row) || b_->Match(row));
    }

private:
    bool and_;
    std::unique_ptr<FilterExpr> a_, b_;
};

// Keywords are ordinary names to the lexer and are recognised, in either case, only where the
// parser asks for them.
bool IsWord(const Token& t, const char* w) { return t.kind == Tok::Name && SameText(t.text, w); }

// Each precedence level has its own method, the loosest calling the next tighter one, so "a OR b
// AND c" groups as "a OR (b AND c)". The store is used only while parsing; no node refers to it.
class Parser {
public:
    Parser(std::string_view text, const RowStore& store) : lex_(text), store_(store) {}

    std::unique_ptr<FilterExpr> Parse() {
        auto e = ParseOr();
        // Without this check "A = 1 B = 2" would compile as its first half and silently drop the
        // rest.
        if (lex_.Peek().kind != Tok::End) Fail("unexpected '" + lex_.Peek().text + "'");
        return e;
    }

private:
    // Reports the position of the next token. Where the offending token has already been taken,
    // callers use Lexer::Fail with that token's own offset.
    [[noreturn]] void Fail(const std::string& why) { Lexer::Fail(lex_.Source(), lex_.Peek().at, why); }

    std::unique_ptr<FilterExpr> ParseOr() {
        auto left = ParseAnd();
        while (IsWord(lex_.Peek(), "or")) {
            lex_.Take();
            // Grouping is to the left: "a OR b OR c" becomes (a OR b) OR c, and rows are tested in
            // the written order.
            left = std::make_unique<AndOrNode>(false, std::move(left), ParseAnd());
        }
        return left;
    }
    std::unique_ptr<FilterExpr> ParseAnd() {
        auto left = ParseNot();
        while (IsWord(lex_.Peek(), "and")) {
            lex_.Take();
            left = std::make_unique<AndOrNode>(true, std::move(left), ParseNot());
        }
        return left;
    }
    // NOT binds tighter than AND: "NOT A = 1 AND B = 2" negates only the first comparison. The
    // recursion lets NOT be repeated.
    std::unique_ptr<FilterExpr> ParseNot() {
        if (IsWord(lex_.Peek(), "not")) {
            lex_.Take();
            return std::make_unique<NotNode>(ParseNot());
        }
        if (lex_.Peek().kind == Tok::LParen) {
            lex_.Take();
            auto e = ParseOr();
            if (lex_.Peek().kind != Tok::RParen) Fail("a ')' is missing");
            lex_.Take();
            return e;
        }
        return ParsePredicate();
    }

    // The type steers the conversion of literals, while the cell kind derived from it steers
    // reading and comparing. Both must come from the same column.
    Column ColumnOf(const Token& t) {
        if (t.kind != Tok::Name) Fail("a field name is expected");
        const int idx = store_.ColumnIndex(t.text);
        if (idx < 0) throw Exception("Field '" + t.text + "' not found");
        Column c;
        c.index = idx;
        c.type = store_.Columns()[static_cast<std::size_t>(idx)].type;
        c.kind = dbi::CellKindOf(c.type);
        return c;
    }

    // A literal converted to the column's type; a null cell for NULL.
    Cell Value(const Column& c) {
        // Copied, because the lookahead has moved on and the token's offset is still needed for
        // the messages below.
        const Token t = lex_.Take();
        Cell v;
        if (IsWord(t, "null")) return v;
        if (t.kind != Tok::Text && t.kind != Tok::Number && !IsWord(t, "true") && !IsWord(t, "false"))
            Lexer::Fail(lex_.Source(), t.at, "a value is expected");
        // Conversion errors know nothing of the filter, so they are raised again with its text and
        // the literal's position.
        try {
            dbconv::TextToCell(t.text, c.type, v);
        } catch (const Exception& e) {
            Lexer::Fail(lex_.Source(), t.at, e.what());
        }
        if (v.null && c.kind == CellKind::Text) v.null = false;  // '' compares as empty text
        return v;
    }

    std::unique_ptr<FilterExpr> ParsePredicate() {
        const Token name = lex_.Take();
        const Column c = ColumnOf(name);
        bool negate = false;
        if (IsWord(lex_.Peek(), "is")) {
            lex_.Take();
            if (IsWord(lex_.Peek(), "not")) {
                lex_.Take();
                negate = true;
            }
            if (!IsWord(lex_.Peek(), "null")) Fail("NULL is expected after IS");
            lex_.Take();
            return std::make_unique<NullNode>(c.index, negate);
        }
        if (IsWord(lex_.Peek(), "not")) {
            lex_.Take();
            negate = true;
        }
        if (IsWord(lex_.Peek(), "like")) {
            lex_.Take();
            const Token p = lex_.Take();
            // The pattern stays text and is not converted to the column's type, so '1*' can be
            // used on a numeric column.
            if (p.kind != Tok::Text && p.kind != Tok::Number) Lexer::Fail(lex_.Source(), p.at, "a pattern is expected");
            return std::make_unique<LikeNode>(c, p.text, negate);
        }
        if (IsWord(lex_.Peek(), "in")) {
            lex_.Take();
            if (lex_.Peek().kind != Tok::LParen) Fail("a '(' is expected after IN");
            lex_.Take();
            std::vector<Cell> values;
            for (;;) {
                // At least one value is required: for "IN ()" Value meets the closing parenthesis
                // and raises.
                values.push_back(Value(c));
                if (lex_.Peek().kind == Tok::Comma) {
                    lex_.Take();
                    continue;
                }
                if (lex_.Peek().kind != Tok::RParen) Fail("a ')' is missing");
                lex_.Take();
                break;
            }
            return std::make_unique<InNode>(c, std::move(values), negate);
        }
        if (negate) Fail("LIKE or IN is expected after NOT");
        const Token op = lex_.Take();
        if (op.kind != Tok::Op) Lexer::Fail(lex_.Source(), op.at, "a comparison (=, <>, <, <=, >, >=) is expected");
        // The lexer yields seven operator texts; "=" is the one left over when none of the tests
        // below applies.
        Op o = Op::Eq;
        if (op.text == "<>" || op.text == "!=") o = Op::Ne;
        else if (op.text == "<") o = Op::Lt;
        else if (op.text == "<=") o = Op::Le;
        else if (op.text == ">") o = Op::Gt;
        else if (op.text == ">=") o = Op::Ge;
        Cell v = Value(c);
        if (v.null) {
            // "= NULL" and "<> NULL" test for NULL
            if (o == Op::Eq) return std::make_unique<NullNode>(c.index, false);
            if (o == Op::Ne) return std::make_unique<NullNode>(c.index, true);
            Fail("NULL can only be compared with = or <>");
        }
        return std::make_unique<CompareNode>(c, o, std::move(v));
    }

    Lexer lex_;
    const RowStore& store_;
};

// Folds ASCII letters only; the bytes of other UTF-8 characters must match exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A blank text gives a null pointer, meaning no filter, so callers must check before calling
// Match.
std::unique_ptr<FilterExpr> FilterExpr::Compile(std::string_view text, const RowStore& store) {
    if (Trim(text).empty()) return nullptr;
    return Parser(text, store).Parse();
}

// Returns only to the latest wildcard on a mismatch, letting it swallow one more byte. With
// "abcbd" and "a*bd", the first b matches but d fails on c; the star then takes "b" and "bc",
// after which "bd" matches to the end.
bool LikeMatch(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0, star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a star in the pattern is a wildcard even where
        // the text has a star too.
        if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) {
            star_p = p++;
            star_t = t;
        } else if (p < pattern.size() && Fold(pattern[p]) == Fold(text[t])) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
    // Once the text is used up only wildcards may remain, so an empty pattern matches only an
    // empty text.
    return p == pattern.size();
}

// Keys keep the order of the text, and blank parts are skipped, so an empty text gives no keys.
std::vector<SortKey> ParseSortText(std::string_view text, const RowStore& store) {
    std::vector<SortKey> keys;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string_view::npos) end = text.size();
        std::string part = Trim(text.substr(i, end - i));
        i = end + 1;
        if (part.empty()) continue;
        bool desc = false;
        // The word counts only when whitespace and something else precede it: "Price DESC" loses
        // its suffix, while "desc" alone or "Codedesc" stays a field name.
        auto strip_suffix = [&](const char* w) {
            const std::size_t n = std::strlen(w);
            if (part.size() > n && SameText(part.substr(part.size() - n), w) &&
                std::isspace(static_cast<unsigned char>(part[part.size() - n - 1]))) {
                part = Trim(part.substr(0, part.size() - n));
                return true;
            }
            return false;
        };
        if (strip_suffix("desc")) desc = true;
        else strip_suffix("asc");
        // Done after the suffix is gone, since in "[Unit Price] DESC" the bracket closes the part
        // only then.
        if (part.size() >= 2 && ((part.front() == '[' && part.back() == ']') || (part.front() == '"' && part.back() == '"')))
            part = part.substr(1, part.size() - 2);
        const int idx = store.ColumnIndex(part);
        if (idx < 0) throw Exception("Field '" + part + "' not found (sort '" + std::string(text) + "')");
        keys.push_back({idx, desc});
    }
    return keys;
}

}  // namespace qv
