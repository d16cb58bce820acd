#pragma once
// SQL spelling that differs between SQLite and PostgreSQL. Values reach SQL text only through
// the literal routines here: texts are quoted with inner quotes doubled, numbers and dates are
// formatted by their type, so no value can end its literal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Dialect {
public:
    virtual ~Dialect() = default;
    virtual DbBackend Backend() const = 0;

    // "LIMIT n", to append to a select (in place of SQL Server's "TOP n" after SELECT).
    std::string LimitClause(std::int64_t rows) const;
    // "COALESCE(expr, fallback)" (SQL Server's ISNULL).
    std::string IfNull(std::string_view expr, std::string_view fallback) const;
    // The database's current local date and time as an expression, for defaults and updates
    // the database evaluates itself (SQL Server's GETDATE()).
    virtual std::string Now() const = 0;
    // The texts joined with "||" (SQL Server's "+" on strings); NULL parts count as empty.
    std::string Concat(const std::vector<std::string>& exprs) const;

    // LIKE patterns. LikeEscaped gives a text that, inside a pattern, matches only itself: "\", "%"
    // and "_" are escaped with "\". LikeMatch is the comparison of expr with pattern (a parameter
    // or a literal the caller made) under the escape character "\", without regard to case on both
    // engines (SQLite's LIKE folds ASCII letters only; PostgreSQL's ILIKE folds every letter).
    static std::string LikeEscaped(std::string_view text);
    std::string LikeMatch(std::string_view expr, std::string_view pattern, bool negated = false) const;

    // A table or column name: unchanged when it is a plain name (letters, digits, "_") that is
    // no key word of the engine, else in double quotes. A quoted key word keeps the meaning it
    // would have unquoted: PostgreSQL's "order" for Order.
    std::string Identifier(std::string_view name) const;
    // Whether a plain name is a key word of the engine that must be quoted to name a column.
    virtual bool Reserved(std::string_view plain_name) const = 0;

    // Literals. Literal renders a value as the type says; Null and Empty give NULL.
    std::string Literal(const Variant& value, TFieldType type) const;
    std::string TextLiteral(std::string_view text) const;
    std::string IntLiteral(std::int64_t v) const;
    std::string FloatLiteral(double v) const;
    // Refused on SQLite for an amount its doubles cannot hold.
    virtual std::string CurrencyLiteral(Currency v) const;
    virtual std::string BoolLiteral(bool v) const = 0;
    // A date-time as the database stores it: 'YYYY-MM-DD' for a whole day, else
    // 'YYYY-MM-DD HH:MM:SS.zzz'.
    std::string DateLiteral(TDateTime v) const;
    std::string TimeLiteral(TDateTime v) const;
    virtual std::string BlobLiteral(std::string_view bytes) const = 0;

    // The column type for a field type in CREATE TABLE and ALTER TABLE (size: a text's width).
    // ftAutoInc is the table's primary key, numbered by the database.
    virtual std::string ColumnType(TFieldType type, int size) const = 0;
    // Statements to run once before the tables are created ("" when none).
    virtual std::string SchemaPreamble() const = 0;

protected:
    // The name the engine makes of a plain name written unquoted.
    virtual std::string PlainSpelling(std::string_view name) const;
    // The engine's LIKE that ignores case.
    virtual std::string_view CaseFreeLike() const = 0;
};

const Dialect& SqliteDialect();
const Dialect& PostgresDialect();
const Dialect& DialectFor(DbBackend backend);

}  // namespace qv
