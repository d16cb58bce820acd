#pragma once
// Text forms the user-table routines share: preference values hold ";"-separated items that may be
// enclosed in double quotes, and SQL lists are quoted literals joined by commas.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Query;
class StringList;

namespace dbusers {

// The items of a preference value: split at ";" (and blanks outside double-quoted stretches).
StringList PrefItems(std::string_view value);
// One level of quoting removed only when the whole text is one quoted stretch, so that nothing
// after a closing quote in the middle is lost.
std::string DequoteWhole(std::string_view text, char quote);
// The items as single-quoted literals joined by commas; "" for none.
std::string QuotedJoin(const StringList& items);
// ":P0,:P1,..." for the items, bound on the query as texts after SetSQL; an empty list binds the
// quoted blank's value, so the "in" list stays valid and matches as the quoted blank does.
std::string InPlaceholders(const std::vector<std::string>& items);
void BindInItems(Query& query, const std::vector<std::string>& items);
// "  In <routine> . Exception Msg : <message>" at trace level above 0.
void TraceUsersError(std::string_view routine, const std::exception& e);

}  // namespace dbusers
}  // namespace qv
