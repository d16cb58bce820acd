/*
 * Builds the pieces of SQL text that differ between SQLite and PostgreSQL: names, literals, LIKE
 * tests, limits and column types. The base class holds the common forms and calls virtual methods
 * where the engines part, so Identifier asks Reserved and PlainSpelling, and Literal passes each
 * value on to the method for its kind. Expressions handed in are pasted as they stand, while names
 * and text values are quoted here. Two stateless objects, one for each engine, serve all callers.
 */
#include "platform/db/Dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "platform/db/RowStore.h"
#include "platform/db/ValueConv.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

// A negative count gives LIMIT 0, so no rows; SQLite would read a negative limit as no limit, and
// PostgreSQL would refuse it.
std::string Dialect::LimitClause(std::int64_t rows) const { return std::string("LIMIT ") + std::to_string(rows < 0 ? 0 : rows); }

std::string Dialect::IfNull(std::string_view expr, std::string_view fallback) const {
    return "COALESCE(" + std::string(expr) + ", " + std::string(fallback) + ")";
}

// In both engines || gives NULL as soon as one side is NULL, so each part is wrapped: a and b
// become (COALESCE(a, '') || COALESCE(b, '')).
std::string Dialect::Concat(const std::vector<std::string>& exprs) const {
    std::string out = "(";
    for (std::size_t i = 0; i < exprs.size(); ++i) {
        if (i) out += " || ";
        out += "COALESCE(" + exprs[i] + ", '')";
    }
    return out + ")";
}

// Makes the text match itself inside a pattern: 50%_a becomes 50\%\_a. The backslash is escaped as
// well, or one in the text would swallow the character after it. The result is not quoted yet and
// still has to pass through TextLiteral.
std::string Dialect::LikeEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// ESCAPE is written out because SQLite has no escape character by default, and without it the
// backslashes of LikeEscaped would be matched as text. A negated test of n against 'a%' reads n
// NOT LIKE 'a%' ESCAPE '\' on SQLite and has ILIKE on PostgreSQL.
std::string Dialect::LikeMatch(std::string_view expr, std::string_view pattern, bool negated) const {
    return std::string(expr) + (negated ? " NOT " : " ") + std::string(CaseFreeLike()) + " " + std::string(pattern) +
           " ESCAPE '\\'";
}

// Leaves Name bare, and quotes My Col with its case kept. The reserved word Order becomes "Order"
// on SQLite but "order" on PostgreSQL, where quoting the capital would name a different column
// from the unquoted word.
std::string Dialect::Identifier(std::string_view name) const {
    // SQL text ends at a NUL; a name holding one cannot be written
    if (name.empty() || name.find('\0') != std::string_view::npos)
        throw Exception("'" + std::string(name.substr(0, name.find('\0'))) + "' is not a usable table or column name.");
    // The cast matters: isalpha and isalnum are undefined for negative values, which a char above
    // 127 can have. A name that starts with a digit is not plain and gets quoted.
    bool plain = std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_';
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
    if (plain && !Reserved(name)) return std::string(name);
    // a plain name means what the engine makes of it unquoted (PostgreSQL folds it to lower case)
    return QuotedStr(plain ? PlainSpelling(name) : std::string(name), '"');
}

std::string Dialect::TextLiteral(std::string_view text) const {
    if (text.find('\0') != std::string_view::npos)
        throw Exception("A text holding a NUL character cannot be written into SQL text.");
    return QuotedStr(text);
}

std::string Dialect::IntLiteral(std::int64_t v) const { return std::to_string(v); }

std::string Dialect::FloatLiteral(double v) const {
    // Infinity and NaN have no plain numeric literal in either engine; their text would be read as
    // a name.
    if (!std::isfinite(v)) throw Exception("A number that is not finite cannot be written into SQL text.");
    std::string s = dbtext::FloatText(v);
    // "1e+20" is valid SQL; a plain integer text stays a number in both dialects
    return s;
}

std::string Dialect::CurrencyLiteral(Currency v) const { return dbtext::CurrencyText(v); }

namespace {
// Adds the quotes without doubling any inside, so it suits the date and time texts below but not
// free text, which goes through TextLiteral.
std::string Quoted(std::string inner) {
    inner.insert(inner.begin(), '\'');
    inner.push_back('\'');
    return inner;
}
}  // namespace

std::string Dialect::DateLiteral(TDateTime v) const {
    if (!std::isfinite(v)) throw Exception("A date that is not a finite number cannot be written into SQL text.");
    return Quoted(dbtext::DateTimeText(v));
}

std::string Dialect::TimeLiteral(TDateTime v) const {
    if (!std::isfinite(v)) throw Exception("A time that is not a finite number cannot be written into SQL text.");
    return Quoted(dbtext::TimeText(v));
}

// The value is first converted to a cell of the wanted type, so the column's type and not the
// variant's decides how it is written. Null is settled before a member of the cell is read.
std::string Dialect::Literal(const Variant& value, TFieldType type) const {
    Cell c;
    dbconv::VariantToCell(value, type, c);
    if (c.null) return "NULL";
    // Taken out before the switch because the engines write it differently: a true cell is 1 on
    // SQLite and TRUE on PostgreSQL, which does not accept an integer literal for a boolean
    // column.
    if (type == ftBoolean) return BoolLiteral(c.i != 0);
    switch (dbi::CellKindOf(type)) {
        case dbi::CellKind::Int: return IntLiteral(c.i);
        case dbi::CellKind::Float: return FloatLiteral(c.d);
        case dbi::CellKind::Currency: return CurrencyLiteral(Currency::FromRaw(c.i));
        case dbi::CellKind::Date: return DateLiteral(c.d);
        case dbi::CellKind::Time: return TimeLiteral(c.d);
        case dbi::CellKind::Text: return TextLiteral(c.s);
        case dbi::CellKind::Blob: return BlobLiteral(c.s);
    }
    return "NULL";
}

std::string Dialect::PlainSpelling(std::string_view name) const { return std::string(name); }

namespace {

// PostgreSQL's key words that cannot name a table or column unquoted: the reserved ones and
// those reserved except as function or type names (pg_get_keywords() catcode 'R' and 'T').
// A fixed table rather than a question to the server: a Dialect serves every connection and
// builds SQL text before any is open. Sorted; checked against the server by the tests.
constexpr std::array<std::string_view, 101> kPgReserved = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "binary",
    "both", "case", "cast", "check", "collate", "collation", "column", "concurrently", "constraint", "create",
    "cross", "current_catalog", "current_date", "current_role", "current_schema", "current_time",
    "current_timestamp", "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end",
    "except", "false", "fetch", "for", "foreign", "freeze", "from", "full", "grant", "group", "having", "ilike",
    "in", "initially", "inner", "intersect", "into", "is", "isnull", "join", "lateral", "leading", "left", "like",
    "limit", "localtime", "localtimestamp", "natural", "not", "notnull", "null", "offset", "on", "only", "or",
    "order", "outer", "overlaps", "placing", "primary", "references", "returning", "right", "select",
    "session_user", "similar", "some", "symmetric", "system_user", "table", "tablesample", "then", "to",
    "trailing", "true", "union", "unique", "user", "using", "variadic", "verbose", "when", "where", "window",
    "with"};

class SqliteDialectImpl final : public Dialect {
public:
    DbBackend Backend() const override { return DbBackend::SQLite; }
    // The length is passed along, so the view need not end in a NUL; the lookup ignores case.
    bool Reserved(std::string_view plain_name) const override {
        // every key word SQLite knows: quoting a name it would have taken anyway changes nothing
        return sqlite3_keyword_check(plain_name.data(), static_cast<int>(plain_name.size())) != 0;
    }
    // %f writes the seconds with three decimals, as in 2024-03-05 14:07:09.123, the same precision
    // as LOCALTIMESTAMP(3). Without 'localtime' SQLite would answer in UTC.
    std::string Now() const override { return "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"; }
    // SQLite's LIKE ignores case by default, though for ASCII letters only.
    std::string_view CaseFreeLike() const override { return "LIKE"; }
    std::string CurrencyLiteral(Currency v) const override {
        // SQLite reads the literal as a double: an amount that would not survive it is refused
        dbtext::AmountAsDouble(v);
        return Dialect::CurrencyLiteral(v);
    }
    std::string BoolLiteral(bool v) const override { return v ? "1" : "0"; }
    std::string BlobLiteral(std::string_view bytes) const override { return "X'" + dbtext::HexEncode(bytes, true) + "'"; }
    // SQLite keeps the declared name but does not enforce the length: size 20 gives VARCHAR(20),
    // size 0 plain TEXT. NOCASE makes text comparisons ignore ASCII case, as citext does for
    // PostgreSQL. Types not listed become BLOB.
    std::string ColumnType(TFieldType type, int size) const override {
        switch (type) {
            case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
                return size > 0 ? std::string("VARCHAR(") + std::to_string(size) + ") COLLATE NOCASE" : "TEXT COLLATE NOCASE";
            case ftMemo: case ftWideMemo: case ftFmtMemo: case ftOraClob: return "LONGTEXT COLLATE NOCASE";
            case ftGuid: return "GUID COLLATE NOCASE";
            case ftSmallint: return "SMALLINT";
            case ftWord: return "UNSIGNED SMALLINT";
            case ftInteger: return "INTEGER";
            // a generated key is never used again after its row is deleted, as with identity keys
            case ftAutoInc: return "INTEGER PRIMARY KEY AUTOINCREMENT";
            case ftLargeint: return "BIGINT";
            case ftBoolean: return "BOOLEAN";
            case ftFloat: return "DOUBLE";
            case ftCurrency: case ftBCD: case ftFMTBcd: return "NUMERIC(19,4)";
            case ftDate: return "DATE";
            case ftTime: return "TIME";
            case ftDateTime: case ftTimeStamp: return "DATETIME";
            default: return "BLOB";
        }
    }
    std::string SchemaPreamble() const override { return ""; }
};

class PostgresDialectImpl final : public Dialect {
public:
    DbBackend Backend() const override { return DbBackend::PostgreSQL; }
    // binary_search needs the table sorted and in lower case; a word added out of order could go
    // unfound and be written unquoted.
    bool Reserved(std::string_view plain_name) const override {
        return std::binary_search(kPgReserved.begin(), kPgReserved.end(), LowerCase(plain_name));
    }
    std::string PlainSpelling(std::string_view name) const override { return LowerCase(name); }
    std::string Now() const override { return "LOCALTIMESTAMP(3)"; }
    std::string_view CaseFreeLike() const override { return "ILIKE"; }
    std::string BoolLiteral(bool v) const override { return v ? "TRUE" : "FALSE"; }
    // The bytes 01 02 give '\x0102'::bytea here and X'0102' on SQLite. The cast fixes the type
    // where the context would leave it open.
    std::string BlobLiteral(std::string_view bytes) const override {
        return "'\\x" + dbtext::HexEncode(bytes) + "'::bytea";
    }
    // The size is not used: citext has no length, so a width limit has to be kept elsewhere.
    std::string ColumnType(TFieldType type, int /*size*/) const override {
        switch (type) {
            case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
            case ftFmtMemo: case ftOraClob: case ftGuid:
                return "citext";
            case ftSmallint: return "smallint";
            // An unsigned 16-bit value reaches 65535 and smallint ends at 32767, so ftWord needs
            // the wider type.
            case ftWord: case ftInteger: return "integer";
            case ftLargeint: return "bigint";
            // The key clause is part of the type text here, as it is on SQLite, so a table
            // definition using it must not declare a second primary key.
            case ftAutoInc: return "bigint generated by default as identity PRIMARY KEY";
            case ftBoolean: return "boolean";
            case ftFloat: return "double precision";
            case ftCurrency: case ftBCD: case ftFMTBcd: return "numeric(19,4)";
            case ftDate: case ftDateTime: case ftTimeStamp: return "timestamp(3)";
            case ftTime: return "time(3)";
            default: return "bytea";
        }
    }
    // Has to run before the first table is created, since the text columns above use the citext
    // type.
    std::string SchemaPreamble() const override { return "CREATE EXTENSION IF NOT EXISTS citext;"; }
};

}  // namespace

// Built at the first call, which C++ makes thread-safe, and kept until the program ends, so
// callers may hold on to the reference.
const Dialect& SqliteDialect() {
    static const SqliteDialectImpl d;
    return d;
}
const Dialect& PostgresDialect() {
    static const PostgresDialectImpl d;
    return d;
}
const Dialect& DialectFor(DbBackend backend) {
    return backend == DbBackend::SQLite ? SqliteDialect() : PostgresDialect();
}

}  // namespace qv
