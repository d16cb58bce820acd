// BuildSelectSQL: select statements from where-lists. Values from outside reach the text only as
// the dialect's literals or as typed parameters; names and comparators are checked against the
// table and a fixed set, so nothing else can end up in the statement.
#include <span>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/ValueConv.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace {

// Both members are views and own nothing, so the name and the column table they point at have to
// outlive the statement build. The columns are the list that every name from the caller is
// compared with.
struct SelectTable {
    std::string_view name;
    std::span<const TFieldRec> columns;
};

// An empty table name is the sign of an unknown record type and throws before the narrowing cast
// below is reached. The column table is asked for first, and the script-only columns step in when
// it is empty.
SelectTable SelectTableOf(int recType) {
    SelectTable t;
    t.name = RecTypeTableName(recType);
    if (t.name.empty()) {
        throw Exception("BuildSelectSQL: record type " + std::to_string(recType) +
                        " has no table; give a table type 1..30 or a General table 50..54.");
    }
    t.columns = FieldDefTableForRecType(recType);
    if (t.columns.empty()) t.columns = ScriptOnlyColumns(static_cast<std::uint8_t>(recType));
    return t;
}

// The comparison ignores case, but the caller's spelling goes into the statement: "ppo_symbol asc"
// passes as an order and is written just so.
bool IsTableColumn(const SelectTable& t, std::string_view name) {
    for (const TFieldRec& c : t.columns)
        if (SameText(c.FieldIdStr, name)) return true;
    return false;
}

// Items of a comma list, trimmed (an empty item stays, so "A,,B" is refused as a name list).
std::vector<std::string> CommaItems(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The loop pushes an item before it looks for the end, so even an empty text yields one empty
    // item and "A," yields "A" and "". Callers rely on this to refuse a trailing comma.
    while (true) {
        const std::size_t comma = text.find(',', start);
        items.push_back(Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

// "count(distinct <column>)" with any case and blanks.
bool IsCountDistinct(const SelectTable& t, std::string_view item) {
    // The prefix test together with the closing bracket guarantees at least 7 characters, so
    // size() - 7 cannot wrap. For "count(distinct PPO_Symbol)", 26 characters long, the inner text
    // is the 19 characters "distinct PPO_Symbol", and the column starts at offset 9 of it.
    if (!StartsText("count(", item) || item.back() != ')') return false;
    const std::string inner = Trim(item.substr(6, item.size() - 7));
    if (!StartsText("distinct ", inner)) return false;
    return IsTableColumn(t, Trim(std::string_view(inner).substr(9)));
}

void CheckSelectList(const SelectTable& t, std::string_view fieldList) {
    const std::string f = Trim(fieldList);
    if (f == "*") return;
    bool ok = !f.empty();
    // Distinct governs the whole list, so what follows has to be plain columns; a counter or a
    // constant, as in "Distinct PPO_Symbol, 1", is refused.
    if (ok && StartsText("Distinct ", f)) {
        for (const std::string& item : CommaItems(std::string_view(f).substr(9))) ok = ok && IsTableColumn(t, item);
    } else if (ok) {
        for (const std::string& item : CommaItems(f)) {
            const bool counted = SameText(StringReplace(item, " ", ""), "Count(*)") || IsCountDistinct(t, item);
            ok = ok && !item.empty() && (counted || IsTableColumn(t, item));
        }
    }
    if (!ok)
        throw Exception("BuildSelectSQL: the field list \"" + std::string(fieldList) + "\" is refused; give \"*\", " +
                        "columns of " + std::string(t.name) +
                        " separated by commas, Count(*), count(distinct <column>) or Distinct <columns>.");
}

void CheckOrderBy(const SelectTable& t, std::string_view orderBy) {
    bool ok = true;
    for (const std::string& item : CommaItems(orderBy)) {
        // The first blank splits column from direction. Without a blank, substr takes the whole
        // item and the direction stays empty. "PPO_Date DESCENDING" fails on its direction, and
        // "1" fails because a column position is not a column name.
        const std::size_t blank = item.find(' ');
        const std::string column = item.substr(0, blank);
        const std::string direction = blank == std::string::npos ? "" : Trim(std::string_view(item).substr(blank));
        ok = ok && IsTableColumn(t, column) &&
             (direction.empty() || SameText(direction, "ASC") || SameText(direction, "DESC"));
    }
    if (!ok)
        throw Exception("BuildSelectSQL: the order \"" + std::string(orderBy) + "\" is refused; give columns of " +
                        std::string(t.name) + ", each optionally followed by ASC or DESC, separated by commas.");
}

// The match is exact in case, unlike the other comparators, because BuildSelectSQL later compares
// with the same two spellings. "latestprior" is therefore no row choice and is refused as unknown.
// The argument has to be trimmed already.
bool IsRowChoice(std::string_view cmp) { return cmp == "LatestPrior" || cmp == "EarliestNext"; }
bool IsLike(std::string_view cmp) { return SameText(cmp, "like") || SameText(cmp, "not like"); }
bool IsNegated(std::string_view cmp) { return cmp == "<>" || cmp == "!=" || SameText(cmp, "not like"); }
bool IsNullTest(std::string_view cmp) { return SameText(cmp, "is") || SameText(cmp, "is not"); }

// The comparator comes as a separate, trimmed argument because the item itself still holds the
// caller's untrimmed text while the checks run.
void CheckWhereItem(const SelectTable& t, const TWhereFldListObj& w, const std::string& cmp) {
    const std::string& f = w.WhereFieldName;
    if (!IsTableColumn(t, f))
        throw Exception("BuildSelectSQL: the where-list names \"" + f + "\", which is no column of " +
                        std::string(t.name) + ".");
    static constexpr std::string_view kComparators[] = {"=",  "<>", "!=", "<",    ">",        "<=",
                                                        ">=", "in", "like", "not like", "is", "is not"};
    bool known = IsRowChoice(cmp);
    for (std::string_view k : kComparators) known = known || SameText(cmp, k);
    if (!known)
        throw Exception("BuildSelectSQL: the comparator \"" + cmp + "\" of " + f +
                        " is refused; give =, <>, <, >, <=, >=, in, Like, Not Like, Is, Is Not, LatestPrior or "
                        "EarliestNext.");
    // BuildSelectSQL prepares the sub-select for ftDate items alone, so a row choice of another
    // type would have no sub-select to go into.
    if (IsRowChoice(cmp) && w.WhereFieldType != ftDate)
        throw Exception("BuildSelectSQL: " + cmp + " on " + f + " needs a date item.");
    // The value of a null test is copied into the statement without quotes or a parameter, which
    // is why nothing but the word null, in any case, may pass here.
    if (IsNullTest(cmp) && !SameText(Trim(w.WhereFieldValStr), "null"))
        throw Exception("BuildSelectSQL: \"" + cmp + "\" on " + f + " compares with null only, not with \"" +
                        w.WhereFieldValStr + "\".");
}

bool IsNumericType(TFieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftLargeint:
        case ftFMTBcd: return true;
        default: return false;
    }
}

// The types an ordinary item binds as a parameter.
bool IsParamType(TFieldType t) {
    // The range test depends on the numeric order of TFieldType: a type inserted between
    // ftSmallint and ftDateTime becomes bindable, and BindWhereValue then reads it as a date
    // unless it gets a case of its own.
    return (t >= ftSmallint && t <= ftDateTime) || t == ftLargeint || t == ftFMTBcd;
}

// [+-]digits[.digits] (or .digits): nothing an SQL literal could not be.
bool IsPlainNumber(std::string_view s) {
    // Digits on both sides of the point are counted together, so ".5" and "1." pass while "-" and
    // "." fail for want of a digit. Reading stops at the first other character, so "1,5" and "1e5"
    // fail the end test.
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    int digits = 0;
    while (i < s.size() && IsDigitChar(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigitChar(s[i])) ++i, ++digits;
    }
    return digits > 0 && i == s.size();
}

}  // namespace

// Accepts one or more quoted literals separated by commas, with blanks around them, and nothing
// else. The entries keep their quotes: "'A2', 'O''Neil'" gives 'A2' and 'O''Neil'. Blank text is
// false. Entries are appended as they are found, so after a false result the output may hold the
// ones read up to that point.
bool SplitQuotedLiterals(std::string_view s, std::vector<std::string>* out) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && s[i] == ' ') ++i;
    };
    skipBlanks();
    if (i == s.size()) return false;
    while (true) {
        if (i == s.size() || s[i] != '\'') return false;
        const std::size_t start = i++;
        while (true) {
            if (i == s.size()) return false;
            if (s[i] == '\'') {
                // A doubled quote is an escaped one and the literal goes on. In "''x" the second
                // quote has no third behind it, so the literal ends there, and the x that follows
                // is no comma: the text is not a literal list.
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        if (out) out->emplace_back(s.substr(start, i - start));
        skipBlanks();
        if (i == s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
        skipBlanks();
    }
}

namespace {

bool IsPlainNumberList(std::string_view s) {
    for (const std::string& item : CommaItems(s))
        if (!IsPlainNumber(item)) return false;
    return true;
}

// Whether the value stands in the statement as written.
bool InLiteralForm(TFieldType type, std::string_view v, bool list) {
    // A Boolean is not a numeric type here, so an unquoted "1" or "True" is not in literal form
    // and goes on to ValueLiteral.
    if (IsNumericType(type)) return list ? IsPlainNumberList(v) : IsPlainNumber(v);
    return SplitQuotedLiterals(v, nullptr);
}

// The output is written even when the text is unreadable, and is false then, so the return value
// has to be looked at first. Blanks are not removed here; the callers trim.
bool ReadBoolText(std::string_view v, bool& out) {
    const bool yes = SameText(v, "True") || v == "-1" || v == "1";
    const bool no = SameText(v, "False") || v == "0";
    out = yes;
    return yes || no;
}

[[noreturn]] void Unreadable(const TWhereFldListObj& w, const char* forms) {
    throw Exception("BuildSelectSQL: the value \"" + w.WhereFieldValStr + "\" of " + w.WhereFieldName +
                    " cannot be read; give " + forms + ".");
}

constexpr const char* kBoolForms = "True, False, -1, 0 or 1";

// A Boolean is the engine's own literal: the engines read other texts differently (or not at all).
std::string ValueLiteral(const Dialect& d, const TWhereFldListObj& w, const std::string& v) {
    if (w.WhereFieldType != ftBoolean) return d.TextLiteral(v);
    bool b = false;
    if (!ReadBoolText(Trim(v), b)) Unreadable(w, kBoolForms);
    return d.BoolLiteral(b);
}

// " (L)" for an "in" item, or "(" before the item and " (L) or <field> is Null)" when a list item is
// empty, so that NULL matches as the empty text does. Boolean items are the engine's Boolean literals;
// their empty item is matched by the NULL test alone ("False," is false or never set).
void AppendInList(const Dialect& d, const TWhereFldListObj& w, std::string& where, std::size_t itemStart) {
    // On entry the where text already ends in "<field> in", and itemStart marks where that item
    // began. Values in literal form are split as they stand; others are read as comma text and
    // turned into literals one by one. "MSFT,,Nothing" becomes ('MSFT','','Nothing') with the NULL
    // test added.
    std::vector<std::string> parts;
    bool hasEmpty = false;
    if (!InLiteralForm(w.WhereFieldType, w.WhereFieldValStr, true)) {
        StringList items;
        items.SetCommaText(w.WhereFieldValStr);
        const bool boolean = w.WhereFieldType == ftBoolean;
        for (int k = 0; k < items.Count(); ++k) {
            hasEmpty = hasEmpty || items[k].empty();
            // ReadBoolText cannot read an empty text, so passing it on would throw; the NULL test
            // covers the item instead.
            if (boolean && items[k].empty()) continue;
            parts.push_back(ValueLiteral(d, w, items[k]));
        }
        // This is reached for Boolean lists such as ",", since other types add a literal for an
        // empty item too. The "<field> in" already written is cut away first.
        if (parts.empty() && hasEmpty) {
            where.resize(itemStart);
            where += w.WhereFieldName + " is Null";
            return;
        }
    } else if (IsNumericType(w.WhereFieldType)) {
        parts = CommaItems(w.WhereFieldValStr);
    } else {
        SplitQuotedLiterals(w.WhereFieldValStr, &parts);
    }
    std::string list;
    for (const std::string& p : parts) list += (list.empty() ? "" : ",") + p;
    list = StringReplace(list, "\"", "");
    if (hasEmpty) {
        where.insert(itemStart, "(");
        where += " (" + list + ") or " + w.WhereFieldName + " is Null)";
    } else {
        where += " (" + list + ")";
    }
}

// Date texts are tried before serial numbers. A serial keeps its fraction, so "45000.5" is noon on
// 2023-03-15. Text that is neither throws with the column's name.
TDateTime ReadDateValue(const TWhereFldListObj& w) {
    const std::string v = Trim(w.WhereFieldValStr);
    TDateTime dt = 0;
    double serial = 0;
    if (dbtext::ParseDateTime(v, dt)) return dt;
    if (dbtext::ParseFloat(v, serial)) return serial;
    Unreadable(w, "a date as yyyy-MM-dd (with an optional time) or a date serial number");
}

void BindWhereValue(Param& p, const TWhereFldListObj& w) {
    const std::string v = Trim(w.WhereFieldValStr);
    const TFieldType type = w.WhereFieldType;
    // An empty value binds a typed NULL. A comparison such as "= NULL" is never true in SQL, so
    // the item then matches no row.
    if (v.empty()) {
        p.Clear();
        p.SetDataType(type);
        return;
    }
    std::int64_t n = 0;
    double x = 0;
    bool b = false;
    switch (type) {
        case ftBoolean:
            if (!ReadBoolText(v, b)) Unreadable(w, kBoolForms);
            p.SetAsBoolean(b);
            return;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
            if (!dbtext::ParseInt(v, n)) Unreadable(w, "a whole number");
            p.SetAsInteger(n);
            // The type is set after the value, so that the parameter ends with the item's own
            // integer type.
            p.SetDataType(type);
            return;
        case ftCurrency:
            // The text is checked by form and converted directly to currency, without passing
            // through the double used for the float types.
            if (!IsPlainNumber(v)) Unreadable(w, "a number with \".\" for decimals");
            p.SetAsCurrency(dbconv::TextToCurr(v));
            return;
        case ftFloat:
        case ftBCD:
        case ftFMTBcd:
            if (!dbtext::ParseFloat(v, x)) Unreadable(w, "a number with \".\" for decimals");
            p.SetAsFloat(x);
            return;
        case ftTime:
            p.SetAsDateTime(ReadDateValue(w));
            p.SetDataType(ftTime);
            return;
        default: p.SetAsDateTime(ReadDateValue(w)); return;
    }
}

// The pattern of a LIKE item as the caller wrote it; a value of one quoted literal stands for its text.
void BindLikeValue(Param& p, const TWhereFldListObj& w) {
    // "'ms%'" is bound as ms%, and a doubled quote inside becomes a single one. An unquoted
    // pattern or a list of several literals is bound unchanged, blanks included, since blanks may
    // be part of the pattern.
    std::vector<std::string> literals;
    std::string pattern = w.WhereFieldValStr;
    if (SplitQuotedLiterals(pattern, &literals) && literals.size() == 1)
        pattern = AnsiDequotedStr(Trim(literals.front()), '\'');
    p.SetAsString(pattern);
    p.SetDataType(w.WhereFieldType);
}

// An explicit dialect wins over the data set's connection. With neither, the statement is written
// for SQLite.
const Dialect& DialectOf(const Query* dataSet, const Dialect* dialect) {
    if (dialect) return *dialect;
    if (dataSet && dataSet->GetConnection()) return dataSet->GetConnection()->GetDialect();
    return SqliteDialect();
}

}  // namespace

// Works in three passes: check names and comparators, normalise the caller's items, then write the
// text and bind parameters. The result is cleared first and assigned last, so an exception leaves
// it empty. The data set receives the statement only when there are parameters; otherwise the
// caller has to set it. Without a data set the ":P<i>" names stay in the text unbound.
void BuildSelectSQL(int recType, std::string_view fieldList, TObjectList* whereList, std::string& sqlText,
                    std::string_view orderBy, Query* dataSet, const Dialect* dialect) {
    sqlText.clear();
    const SelectTable t = SelectTableOf(recType);
    const Dialect& d = DialectOf(dataSet, dialect);
    CheckSelectList(t, fieldList);
    const std::string order = Trim(orderBy);
    if (!order.empty()) CheckOrderBy(t, order);

    // Everything is checked before the caller's items are written back.
    std::vector<TWhereFldListObj*> items;
    for (int i = 0; whereList && i < whereList->Count(); ++i) {
        auto* w = whereList->ItemAs<TWhereFldListObj>(i);
        if (!w) throw Exception("BuildSelectSQL: item " + std::to_string(i) + " of the where-list is no where item.");
        CheckWhereItem(t, *w, Trim(w->WhereFieldComparator));
        items.push_back(w);
    }

    const std::string table(t.name);
    std::string sql = "Select " + StringReplace(fieldList, ",", ", ") + " from " + table;
    std::string subSelect;
    for (TWhereFldListObj* w : items) {
        w->WhereFieldComparator = Trim(w->WhereFieldComparator);
        if (w->WhereFieldType != ftDate) continue;
        std::int64_t serial = 0;
        // A whole-day serial is rewritten in the caller's item as a date text, for example "45366"
        // as "2024-03-15". This has to precede the row choice below, which compares with the text.
        // A serial with a fraction stays as it is.
        if (IsIntegerSerialText(w->WhereFieldValStr) && dbtext::ParseInt(Trim(w->WhereFieldValStr), serial))
            w->WhereFieldValStr = DateToSQLText(static_cast<TDateTime>(serial));
        const std::string& f = w->WhereFieldName;
        // The sub-select is left open here; its conditions and the closing bracket follow once the
        // other items are written.
        if (w->WhereFieldComparator == "LatestPrior")
            subSelect = f + "= (select Max(" + f + ") as Max_" + f + " from " + table + " where ";
        else if (w->WhereFieldComparator == "EarliestNext")
            subSelect = f + "= (select Min(" + f + ") as Min_" + f + " from " + table + " where ";
    }

    std::vector<std::size_t> paramItems;  // the items written as ":P<i>"
    if (!items.empty()) {
        sql += " where ";
        std::string where;
        // Parameters are numbered by the item's position, not by their count: if the third item is
        // the first to be bound, it is ":P2". The binding loop at the end looks them up by the
        // same index.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TWhereFldListObj& w = *items[i];
            const std::string& f = w.WhereFieldName;
            const std::string& cmp = w.WhereFieldComparator;
            const std::string& v = w.WhereFieldValStr;
            if (!subSelect.empty() && IsRowChoice(cmp)) continue;
            // The item's start is kept so that a branch needing another form than "<field>
            // <comparator>" can cut the text back to it.
            const std::size_t start = where.size();
            where += f + " " + cmp;
            if (IsNullTest(cmp)) {
                where += " " + Trim(v);
            } else if (subSelect.empty() && !IsTextType(w.WhereFieldType) && !SameText(cmp, "in")) {
                // Bound values are used here while there is no row choice. With one, the where
                // text appears twice in the statement, and non-text values are written as literals
                // by the branches further down.
                if (!IsParamType(w.WhereFieldType))
                    throw Exception("BuildSelectSQL: " + f + " has a field type (" +
                                    std::to_string(static_cast<int>(w.WhereFieldType)) +
                                    ") that a where-list cannot compare.");
                where += ":P" + std::to_string(i);
                paramItems.push_back(i);
            } else if (SameText(cmp, "in")) {
                AppendInList(d, w, where, start);
            } else if (IsLike(cmp) && !v.empty()) {
                // a pattern's "%" and "_" are the caller's; bound, so that no value can end a literal
                where.resize(start);
                where += d.LikeMatch(f, ":P" + std::to_string(i), IsNegated(cmp));
                paramItems.push_back(i);
            } else if (InLiteralForm(w.WhereFieldType, v, false)) {
                where += " " + v;
            } else if (!v.empty()) {
                where += " " + ValueLiteral(d, w, v);
            } else {
                where.resize(start);
                where += std::string(IsNegated(cmp) ? " NOT " : "") + " (" + f + " IS NULL " + " OR " + f + " = " +
                         d.TextLiteral("") + ") ";
            }
            where += " and ";
        }
        // Each item appends " and ", so the last one is removed, 5 characters long. The text is
        // empty when the list holds nothing but a row choice.
        if (EndsText(" and ", where)) where.resize(where.size() - 5);
        sql += where;
        if (!subSelect.empty()) {
            // Without other conditions the row choice runs over the whole table.
            const bool alone = Trim(where).empty();
            // The other conditions stand both outside and inside the sub-select. Inside, they make
            // the date that of the chosen account, say; outside, they keep out other accounts'
            // rows with that same date.
            if (!alone) sql += " and ";
            sql += subSelect;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const TWhereFldListObj& w = *items[i];
                if (w.WhereFieldComparator == "LatestPrior")
                    sql += w.WhereFieldName + " < " + d.TextLiteral(w.WhereFieldValStr);
                else if (w.WhereFieldComparator == "EarliestNext")
                    sql += w.WhereFieldName + " > " + d.TextLiteral(w.WhereFieldValStr);
                else
                    continue;
                // The joining " and " depends on whether the row choice is the last item, so the
                // code after the loop checks for it before adding the repeated conditions.
                if (i + 1 < items.size()) sql += " and ";
            }
            if (alone) {
                if (EndsText(" and ", sql)) sql.resize(sql.size() - 5);
            } else {
                if (!EndsText(" and ", sql)) sql += " and ";
                sql += where;
            }
            sql += ")";
        }
    }
    if (!order.empty()) sql += " ORDER BY " + order;
    sql += ";";

    if (!paramItems.empty() && dataSet) {
        // The statement is set before the parameters are fetched by name, because the names looked
        // up are those of this statement.
        dataSet->SetSQL(sql);
        for (const std::size_t i : paramItems) {
            Param& p = dataSet->Parameters().ParamByName("P" + std::to_string(i));
            if (IsTextType(items[i]->WhereFieldType) && IsLike(items[i]->WhereFieldComparator))
                BindLikeValue(p, *items[i]);
            else
                BindWhereValue(p, *items[i]);
        }
    }
    // Bound values show in the trace as their ":P<i>" names, while values written as literals
    // appear in full.
    if (cDebugLevel > 0) DebugTrace(sql);
    sqlText = std::move(sql);
}

}  // namespace qv
