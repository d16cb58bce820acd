#pragma once
// Reading SQL text without parsing it: named parameters, the table a select reads, the
// identifiers it spells, statements of a script. Quoted literals, quoted identifiers and
// comments are skipped everywhere.
#include <string>
#include <string_view>
#include <vector>

namespace qv::sqltext {

struct ParamScan {
    std::string sql;                 // the text with every :name replaced by a placeholder
    std::vector<std::string> names;  // distinct names in order of first use (case ignored)
};

// ":" followed by a letter or "_" starts a parameter name; "::" is PostgreSQL's cast. With
// placeholder '?' a name becomes "?N", with '$' "$N"; N is the name's 1-based position in names.
ParamScan RewriteParams(std::string_view sql, char placeholder);
std::vector<std::string> ParamNames(std::string_view sql);

// The first table after the statement's top-level FROM (or after INSERT INTO / UPDATE / DELETE
// FROM), without quotes or schema; "" when there is none.
std::string MainTable(std::string_view sql);

// Every unquoted word of the text outside literals and comments, each spelling once.
std::vector<std::string> Words(std::string_view sql);

// Splits at ";" outside literals and comments; statements that hold only blanks or comments
// are dropped.
std::vector<std::string> SplitStatements(std::string_view script);

}  // namespace qv::sqltext
