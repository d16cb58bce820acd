// The schema fix-ups' statements: columns added, re-declared and renamed, missing tables, indexes
// and keys, on both engines. SQLite re-declares a column by rebuilding its table.
#include <cmath>
#include <filesystem>

#include "batch/ServFix.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "service/AuJobSub.h"

namespace qv {
namespace servfix_ddl_detail {

// Type families: a column whose family and nullability are the descriptor's keeps its definition.
// Every integer kind is one family; a text's width is the catalogue's and decides nothing.
int TypeFamily(TFieldType t) {
    switch (t) {
        // Memo, fixed and GUID kinds count as text, so a column the catalogue reports as ftMemo
        // against an ftString descriptor is no change of type.
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
        case ftFmtMemo: case ftGuid:
            return 1;
        case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc:
            return 2;
        case ftBoolean: return 3;
        case ftFloat: return 4;
        // Exact decimals are a family apart from ftFloat, so an ftFloat column with an ftCurrency
        // descriptor has its type re-declared.
        case ftCurrency: case ftBCD: case ftFMTBcd: return 5;
        case ftDate: case ftDateTime: case ftTimeStamp: return 6;
        case ftTime: return 7;
        // The remaining kinds share one number and compare as equal, so a change between two of
        // them is not seen as a change of type.
        default: return 8;
    }
}

// Compares names without regard to case. The pointer leads into the caller's vector and dies when
// that vector is assigned again; null means the table has no such column.
const dbi::TableColumn* FindColumn(const std::vector<dbi::TableColumn>& cols, std::string_view name) {
    for (const dbi::TableColumn& c : cols)
        if (SameText(c.name, name)) return &c;
    return nullptr;
}

// Whether the null setting holds the null clause (" null" holds " NULL", " NOT NULL" both).
bool NullSettingHolds(const std::string& setting, std::string_view clause) { return ContainsText(setting, clause); }

// The column's nullability as re-declared: the null setting's when it holds the clause.
bool RedeclaredNotNull(const tTableFldInfo& d) {
    if (!d.NullSetting.empty()) {
        // NOT NULL has to be tested first: " NOT NULL" also contains "NULL", so the other order
        // would make such a column nullable.
        if (NullSettingHolds(d.NullSetting, "NOT NULL")) return true;
        if (NullSettingHolds(d.NullSetting, "NULL")) return false;
    }
    // Reached when the setting is empty or holds neither clause; the descriptor's Required flag
    // then decides.
    return d.Required;
}

// The parts of a CREATE TABLE's column list, split at the commas outside parentheses and quotes.
std::vector<std::string> SplitDefinitions(std::string_view body) {
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char ch : body) {
        // Inside quotes nothing but the closing quote counts. A doubled quote, as in 'it''s',
        // closes and reopens at once, so the text stays whole and a comma in it does not split.
        if (quote) {
            cur += ch;
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"' || ch == '`' || ch == '[') {
            // A bracketed name ends with the other bracket; the three other quotes end with
            // themselves.
            quote = ch == '[' ? ']' : ch;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            --depth;
        } else if (ch == ',' && depth == 0) {
            // Depth 0 means a comma between definitions: "A INTEGER, B NUMERIC(10,2)" gives two
            // parts, because the comma in (10,2) is met at depth 1. The separating comma itself is
            // dropped.
            parts.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += ch;
    }
    // The last definition has no comma after it and is added here; a blank rest adds nothing.
    if (!Trim(cur).empty()) parts.push_back(Trim(cur));
    return parts;
}

// The first word of a definition without its quotes.
std::string DefinitionName(const std::string& def) {
    if (def.empty()) return {};
    const char open = def[0];
    if (open == '"' || open == '`' || open == '[') {
        const char close = open == '[' ? ']' : open;
        // The search starts at 1 to pass the opening quote, so "Acct No" TEXT gives Acct No, blank
        // included. Without a closing quote the whole rest is taken as the name.
        const auto end = def.find(close, 1);
        return def.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    const auto end = def.find_first_of(" \t\r\n");
    return def.substr(0, end);
}

// First field of the first row, or an empty text when no row is found. The statement must name its
// one parameter P0.
std::string ScalarText(Connection& db, const std::string& sql, const std::string& param) {
    Query q(&db);
    q.SetSQL(sql);
    q.Parameters().ParamByName("P0").SetAsString(param);
    q.Open();
    return q.Eof() ? std::string() : q.Fields(0).AsString();
}

// The rows of the database whose references find no row.
int ForeignKeyViolations(Connection& db) {
    // Counts over the whole database, not one table, with one row for each reference that fails.
    // The check also works while foreign key enforcement is off, which the rebuild relies on.
    Query check(&db);
    check.SetSQL("SELECT COUNT(*) FROM pragma_foreign_key_check");
    check.Open();
    return check.Eof() ? 0 : check.Fields(0).AsInteger();
}

// Re-declares one column of an SQLite table by making the table again around the new definition:
// foreign keys off before the transaction (SQLite cannot switch them inside one), so dropping the old
// table cascades into nothing; rows copied, indexes and triggers made again, and the references
// checked before the commit.
void RebuildSqliteColumn(Connection& db, const std::string& table, const std::string& column,
                         const std::string& newDefinition) {
    const Dialect& dialect = db.GetDialect();
    // SQLite keeps the text of the CREATE TABLE statement. The rebuild edits that text, so the
    // other columns and the table constraints come back as they were written.
    const std::string create =
        ScalarText(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :P0 COLLATE NOCASE", table);
    const auto open = create.find('(');
    const auto close = create.rfind(')');
    if (create.empty() || open == std::string::npos || close == std::string::npos || close < open)
        throw Exception("Unable to re-declare " + column + ": the definition of table " + table + " cannot be read.");
    // Takes what lies between the first opening and the last closing parenthesis: for T(a,b) these
    // are at 1 and 5, and the three characters from 2 give a,b.
    std::vector<std::string> defs = SplitDefinitions(std::string_view(create).substr(open + 1, close - open - 1));
    std::vector<std::string> names;
    bool replaced = false;
    for (std::string& def : defs) {
        const std::string name = DefinitionName(def);
        const std::string upper = UpperCase(name);
        // Table constraints are not columns: they stay in defs, and so in the new table, but must
        // not enter the list of columns whose rows are copied.
        if (upper == "PRIMARY" || upper == "FOREIGN" || upper == "UNIQUE" || upper == "CHECK" || upper == "CONSTRAINT")
            continue;
        // Added before the test for the column sought, so the re-declared column is in the copy
        // list too and keeps its data.
        names.push_back(dialect.Identifier(name));
        if (!SameText(name, column)) continue;
        // The new definition carries type, default and nullability only, so putting it in place of
        // a key column's definition would lose the key. The refusal comes before anything in the
        // database has changed.
        if (ContainsText(def, "PRIMARY KEY"))
            throw Exception("Unable to re-declare " + column + " of " + table + ": it is the table's key.");
        // def refers into defs, so this changes the text the new table is made from.
        def = newDefinition;
        replaced = true;
    }
    if (!replaced) throw Exception("Unable to re-declare " + column + ": table " + table + " has no such column.");

    std::vector<std::string> others;  // the table's indexes and triggers, made again after it
    {
        Query q(&db);
        // Read before the drop, which takes the table's indexes and triggers with it. Indexes
        // SQLite makes itself for UNIQUE and PRIMARY KEY have a null sql and are left out; the new
        // CREATE TABLE brings them back.
        q.SetSQL("SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND tbl_name = :P0 COLLATE NOCASE "
                 "AND sql IS NOT NULL");
        q.Parameters().ParamByName("P0").SetAsString(table);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) others.push_back(q.Fields(0).AsString());
    }
    const std::string scratch = "qv_rebuild_" + table;
    std::string list;
    // The same list serves INSERT and SELECT, so values are matched by column name and not by
    // position.
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    std::string body;
    for (const std::string& d : defs) body += (body.empty() ? "\n  " : ",\n  ") + d;

    db.Execute("PRAGMA foreign_keys = OFF");
    try {
        // SQLite's schema statements are transactional: a failure at any step up to the commit
        // brings back the old table with its rows, indexes and triggers.
        db.BeginTrans();
        try {
            // Rows that referred to nothing before (written with foreign keys off) are not the rebuild's
            // doing: only new ones refuse it.
            const int orphans = ForeignKeyViolations(db);
            // Read before the drop, because SQLite removes a table's sqlite_sequence row together
            // with the table. Empty when the table has no row there.
            const std::string seq = ScalarText(db, "SELECT seq FROM sqlite_sequence WHERE name = :P0", table);
            db.Execute("CREATE TABLE " + dialect.Identifier(scratch) + " (" + body + "\n)");
            db.Execute("INSERT INTO " + dialect.Identifier(scratch) + " (" + list + ") SELECT " + list + " FROM " +
                       dialect.Identifier(table));
            db.Execute("DROP TABLE " + dialect.Identifier(table));
            // Other tables refer to this one by name, so once the new table bears the old name
            // their references find it again.
            db.Execute("ALTER TABLE " + dialect.Identifier(scratch) + " RENAME TO " + dialect.Identifier(table));
            // Has to follow the drop and the rename: the statements name the original table, and
            // the old indexes held the same index names until the drop. Coming after the copy, the
            // triggers do not fire for the copied rows.
            for (const std::string& sql : others) db.Execute(sql);
            if (!seq.empty()) {
                // numbers handed out before stay used, as the key's numbering promises
                Params p;
                p.Add("S").SetAsInteger(StrToIntDef(seq, 0));
                p.Add("T").SetAsString(table);
                // The copy numbers the new table by its highest present key. With 50 handed out
                // and 47 the highest row left, the new table would go on at 48; raising seq to 50
                // makes it go on at 51.
                db.Execute("UPDATE sqlite_sequence SET seq = :S WHERE name = :T AND seq < :S", p);
            }
            // With 3 orphans before, 3 afterwards pass and 4 refuse; the throw lands in the
            // handler below, which rolls the whole rebuild back.
            if (ForeignKeyViolations(db) > orphans)
                throw Exception("Unable to re-declare " + column + " of " + table +
                                ": rows would refer to rows that do not exist.");
            db.CommitTrans();
        } catch (...) {
            // Asks first, since the failure may already have ended the transaction.
            if (db.InTransaction()) db.RollbackTrans();
            throw;
        }
    } catch (...) {
        // The switch belongs to the connection and outlives the rollback, so the failing path must
        // turn it on again just as the good path does. It stands outside the transaction, where
        // SQLite would ignore it.
        db.Execute("PRAGMA foreign_keys = ON");
        throw;
    }
    db.Execute("PRAGMA foreign_keys = ON");
}

bool IsSqlite(const Connection& db) { return db.Backend() == DbBackend::SQLite; }

}  // namespace servfix_ddl_detail

namespace sdd = servfix_ddl_detail;

bool TBatchDBFixups::OpenOwn(Connection& db) {
    return GetAndOpenDBHandle(db, nullptr, false, kQuorvelDBName, TheServerSettings());
}

void TBatchDBFixups::SqlColumnTypeText(const tTableFldInfo& Fld, const Dialect& dialect, std::string& TypeText,
                                       std::string& DefaultText) {
    // Only ftString passes its length; the other types pass 0. The leading blank lets callers
    // append the text straight after a column name.
    TypeText = " " + dialect.ColumnType(Fld.DataType, Fld.DataType == ftString ? Fld.MaxLength : 0);
    DefaultText.clear();
    // This flag is what says that the descriptor has a default. Without it DefaultText stays
    // empty, whatever DefaultValue holds.
    if (!Fld.OverrideUserVisibility) return;
    switch (Fld.DataType) {
        case ftString:
            // DefaultValue is a number for text columns too, so 1 is written as the text 1.
            DefaultText = " DEFAULT " + dialect.TextLiteral(FloatToStr(Fld.DefaultValue));
            break;
        case ftSmallint: case ftInteger: case ftWord: case ftLargeint:
            // The fraction is cut off, not rounded: 2.9 gives 2.
            DefaultText = " DEFAULT " + dialect.IntLiteral(static_cast<std::int64_t>(std::trunc(Fld.DefaultValue)));
            break;
        case ftBoolean:
            // Truncated before the test, so 1 is true while 0.5 counts as false.
            DefaultText = " DEFAULT " + dialect.BoolLiteral(std::trunc(Fld.DefaultValue) != 0.0);
            break;
        case ftFloat: case ftCurrency:
            DefaultText = " DEFAULT " + dialect.FloatLiteral(Fld.DefaultValue);
            break;
        case ftDate: case ftDateTime:
            // Clairvoyant chooses the dialect's current time over the fixed date. The parentheses
            // are needed because SQLite takes an expression as a default only inside them.
            DefaultText =
                " DEFAULT (" + (Fld.Clairvoyant ? dialect.Now() : dialect.DateLiteral(Fld.DefaultValue)) + ")";
            break;
        default:
            // Other types get no default even when the flag is set.
            break;
    }
}

std::uint8_t TBatchDBFixups::DoOneVerOneTableQuorvelDBFixUp(std::string_view TableName, const TFixupFldList* AddList,
                                                            const TFixupFldList* AlterList) {
    if (cDebugLevel > 0) DebugTrace("  Start DoOneVerOneTableQuorvelDBFixUp");
    Connection db;
    if (!OpenOwn(db))
        throw Exception("Unable to connect to Quorvel/net DB to fix up table " + std::string(TableName) + ".");
    // Adding or re-declaring a column can make the engine go through the whole table, so the limit
    // is stretched: 30 becomes 6000.
    db.SetCommandTimeout(db.CommandTimeout() * 200);
    const Dialect& dialect = db.GetDialect();
    const std::string table(TableName);
    std::vector<dbi::TableColumn> cols = db.Session()->Live().DescribeTable(table);
    std::string typeText, defaultText;

    if (AddList) {
        for (const auto& d : *AddList) {
            // Passing over columns already there is what lets a step run again. cols is not read
            // again inside this loop, so the add list must not name a column twice.
            if (sdd::FindColumn(cols, d->FldName)) continue;
            SqlColumnTypeText(*d, dialect, typeText, defaultText);
            // On a table with rows, a required column needs a descriptor with a default: without
            // one the engine has no value for the existing rows and the statement raises.
            db.Execute("ALTER TABLE " + dialect.Identifier(table) + " ADD COLUMN " + dialect.Identifier(d->FldName) +
                       typeText + defaultText + (d->Required ? " NOT NULL" : " NULL"));
            if (cDebugLevel > 0) DebugTrace("  In DoOneVerOneTableQuorvelDBFixUp - Successfully added new field");
        }
        // Read again so that the alter list also sees the columns just added.
        cols = db.Session()->Live().DescribeTable(table);
    }
    if (AlterList) {
        for (const auto& d : *AlterList) {
            const dbi::TableColumn* col = sdd::FindColumn(cols, d->FldName);
            // A missing column is passed over here, never created; creating is the add list's
            // task.
            if (!col) continue;
            const bool notNull = sdd::RedeclaredNotNull(*d);
            // Both type family and nullability must agree. A nullable ftInteger column against a
            // required ftLargeint descriptor has the same family but still differs, so it is
            // re-declared.
            const bool same = sdd::TypeFamily(col->type) == sdd::TypeFamily(d->DataType) && col->not_null == notNull;
            // A null setting re-declares at every run where that is cheap; an SQLite rebuild is skipped
            // when the column already has the definition.
            if (same && (d->NullSetting.empty() || sdd::IsSqlite(db))) continue;
            SqlColumnTypeText(*d, dialect, typeText, defaultText);
            const std::string name = dialect.Identifier(d->FldName);
            std::string statement;
            if (sdd::IsSqlite(db)) {
                std::string definition = name + typeText;
                Query q(&db);
                // The rebuild replaces the column's definition, so the present default is read
                // from the catalogue and written into the new one. The descriptor's own default,
                // in defaultText, is not used for altered columns.
                q.SetSQL("SELECT dflt_value FROM pragma_table_info(:P0) WHERE name = :P1 COLLATE NOCASE");
                q.Parameters().ParamByName("P0").SetAsString(table);
                q.Parameters().ParamByName("P1").SetAsString(d->FldName);
                q.Open();
                if (!q.Eof() && !q.Fields(0).IsNull()) definition += " DEFAULT " + q.Fields(0).AsString();
                // Closed before the rebuild, because SQLite refuses to drop a table while a
                // statement on the same connection is still being read.
                q.Close();
                if (notNull) definition += " NOT NULL";
                // For the trace below only; the rebuild makes its own statements.
                statement = "rebuild of " + table + " with " + definition;
                sdd::RebuildSqliteColumn(db, table, d->FldName, definition);
            } else {
                // the type only when its family differs: a text's width is no fact of the column here
                statement = "ALTER TABLE " + dialect.Identifier(table);
                if (sdd::TypeFamily(col->type) != sdd::TypeFamily(d->DataType)) {
                    // Drops the leading blank that SqlColumnTypeText puts before the type. The
                    // USING cast converts the existing values, which PostgreSQL demands where it
                    // has no automatic conversion, such as text to integer. The trailing comma
                    // joins the null clause, so both changes succeed or fail together.
                    const std::string type = typeText.substr(1);
                    statement += " ALTER COLUMN " + name + " TYPE " + type + " USING " + name + "::" + type + ",";
                }
                // SET NOT NULL raises when a row still holds null in the column; rows are not
                // filled in beforehand.
                statement += " ALTER COLUMN " + name + (notNull ? " SET NOT NULL" : " DROP NOT NULL");
                db.Execute(statement);
            }
            if (cDebugLevel > 0)
                DebugTrace("  In DoOneVerOneTableQuorvelDBFixUp - Successfully altered field. Query - " + statement);
            // Assigning cols ends the life of col, which pointed into it; the next round looks its
            // column up in the fresh list.
            cols = db.Session()->Live().DescribeTable(table);
        }
    }
    db.Close();
    if (cDebugLevel > 0) DebugTrace("  End DoOneVerOneTableQuorvelDBFixUp");
    return 0;
}

std::uint8_t TBatchDBFixups::RenameTableColumns(std::string_view TableName, const TFixupFldList& List) {
    Connection db;
    // Without a connection every entry counts as failed: a list of 3 answers 3.
    if (!OpenOwn(db)) return static_cast<std::uint8_t>(List.size());
    db.SetCommandTimeout(db.CommandTimeout() * 100);
    const Dialect& dialect = db.GetDialect();
    const std::string table(TableName);
    std::uint8_t failed = 0;
    for (const auto& d : List) {
        // Read again for each entry, so a name freed or taken by an earlier rename in the same
        // list is seen.
        const std::vector<dbi::TableColumn> cols = db.Session()->Live().DescribeTable(table);
        // The new name being there is taken as already renamed and is no failure, so a second run
        // over the same list answers 0.
        if (sdd::FindColumn(cols, d->NewFldName)) {
            WriteProgressOrStatus(d->NewFldName + " field already present..");
        } else if (!d->NewFldName.empty() && !SameText(d->NewFldName, d->FldName)) {
            try {
                // The old column is not looked for first: when it is missing the statement fails,
                // is counted, and the loop goes on with the next entry.
                db.Execute("ALTER TABLE " + dialect.Identifier(table) + " RENAME COLUMN " +
                           dialect.Identifier(d->FldName) + " TO " + dialect.Identifier(d->NewFldName));
                PauseMs(100);
                WriteProgressOrStatus(d->FldName + " renamed to " + d->NewFldName);
            } catch (const std::exception& e) {
                ++failed;
                if (cDebugLevel > 0) DebugTrace("  Rename of " + d->FldName + " failed: " + e.what());
            }
        }
        PauseMs(50);
    }
    return failed;
}

std::uint8_t TBatchDBFixups::DoNewTableQuorvelDBFixup(std::string_view Release) {
    const std::string R(Release);
    if (cDebugLevel > 0) DebugTrace(" Start DoNewTableQuorvelDBFixup for " + R);
    WriteProgressOrStatus("Start DoNewTableQuorvelDBFixup for " + R);
    if (cDebugLevel > 0)
        DebugTrace("  In DoNewTableQuorvelDBFixup - Creating and checking new Quorvel/net Database tables for release " +
                   R);
    // Failures go to the status output at any debug level, and to the trace as well when debugging
    // is on.
    const auto report = [&](const std::string& text) {
        WriteProgressOrStatus(text);
        if (cDebugLevel > 0) DebugTrace(text);
    };
    Connection db;
    std::string message;
    try {
        // Opened directly and not through OpenOwn, so that the engine's own error text can go into
        // the report.
        db.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
    } catch (const std::exception& e) {
        report("Unable to connect to Quorvel/net DB. Check MS-SQL installation and/or DB login information may be "
               "incorrect.\nError : " + std::string(e.what()));
        return 2;
    }
    try {
        // A false answer is turned into an exception carrying the check's message, so that and a
        // thrown error share one report.
        if (!CheckUserLevelPermissionsTable(nullptr, db, message, {}, false)) throw Exception(message);
    } catch (const std::exception& e) {
        report("Unable to fixup Quorvel/net Permissions tables. Check MS-SQL installation and/or DB login information "
               "may be incorrect.\nError : " + std::string(e.what()));
        return 3;
    }
    // Runs only after the permissions tables passed, on the same connection. A failure here also
    // answers 3, so only the reported text tells the two checks apart.
    try {
        if (!CheckAndFixQVDataTables(nullptr, db)) throw Exception("a table script is missing or failed");
    } catch (const std::exception& e) {
        report("Unable to create new Quorvel/net tables. Check MS-SQL installation and/or DB login information may be "
               "incorrect.\nError : " + std::string(e.what()));
        return 3;
    }
    // Success is 1 here, unlike the column, index and key routines, where 0 is success.
    return 1;
}

std::uint8_t TBatchDBFixups::CreateIndexForTable(int TableNum, int IndexType, const StringList& ColumnsList) {
    const std::string T(RecTypeTableName(TableNum));
    // Any type but 1 counts as NonClustered. The kind is part of the index name, which holds no
    // column names, so a table can have one index of each kind through this routine; a second is
    // refused.
    const std::string K(kFixupIndexKinds[IndexType == 1 ? 1 : 0]);
    Connection db;
    // An unknown table number gives an empty name and is refused before a connection is opened.
    if (T.empty() || !OpenOwn(db)) return 1;
    const Dialect& dialect = db.GetDialect();
    std::string columns;
    for (int i = 0; i < ColumnsList.Count(); ++i) {
        // "name ASC" or "name DESC"; the name through the dialect, the order as one of the two words
        const std::string item = Trim(ColumnsList[i]);
        const auto blank = item.find(' ');
        const std::string name = item.substr(0, blank);
        const std::string order = blank == std::string::npos ? "" : UpperCase(Trim(item.substr(blank)));
        // "RSR_Sequence desc" becomes the quoted name followed by DESC. Any other word after the
        // name is dropped, so no free text from the list reaches the statement.
        const char* direction = order == "DESC" ? " DESC" : order == "ASC" ? " ASC" : "";
        columns += (i > 0 ? ", " : "") + dialect.Identifier(name) + direction;
    }
    // kind 1 is a plain index too: neither engine orders a table by an index
    const std::string sql = "CREATE INDEX " + dialect.Identifier(T + K + "Index") + " ON " + dialect.Identifier(T) +
                            " (" + columns + ")";
    // The engine is the judge of a duplicate name, a missing column or an empty column list; each
    // raises and answers 1, with the reason in the trace only.
    try {
        db.Execute(sql);
        return 0;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace("  CreateIndexForTable: " + std::string(e.what()));
        return 1;
    }
}

std::uint8_t TBatchDBFixups::ChangeKey(const std::string& ErrorPrefix,
                                       const std::function<std::string(const Dialect&)>& Statement) {
    Connection db;
    if (!OpenOwn(db)) {
        WriteProgressOrStatus("Failed DBOpen");
        return 1;
    }
    // Decided before Statement is called, so the callers' ALTER TABLE text is built only for an
    // engine that can run it.
    if (sdd::IsSqlite(db)) {
        if (cDebugLevel > 0) DebugTrace(ErrorPrefix + "SQLite cannot change a table's key in place");
        return 9;
    }
    try {
        db.BeginTrans();
        // The text is built only now because quoting needs the dialect of the open connection. The
        // callers' lambdas may capture locals by reference, since Statement runs before this
        // method returns.
        db.Execute(Statement(db.GetDialect()));
        PauseMs(500);
        db.CommitTrans();
        return 0;
    } catch (const std::exception& e) {
        if (db.InTransaction()) db.RollbackTrans();
        if (cDebugLevel > 0) DebugTrace(ErrorPrefix + e.what());
        return 9;
    }
}

std::uint8_t TBatchDBFixups::DropPrimaryKey(std::string_view TableName) {
    const std::string table(TableName);
    WriteProgressOrStatus("Drop Primary Key for: " + table);
    return ChangeKey("Error while DropPrimaryKey: ", [&](const Dialect& d) {
        // The key is found by its constraint name, such as PK_Account_Details for Account_Details.
        // A key under another name makes the statement fail, which answers 9 and changes nothing.
        return "ALTER TABLE " + d.Identifier(table) + " DROP CONSTRAINT " + d.Identifier("PK_" + table);
    });
}

std::uint8_t TBatchDBFixups::AddPrimaryKey(std::string_view TableName, std::string_view ColumnName) {
    const std::string table(TableName), column(ColumnName);
    WriteProgressOrStatus("Add Primary Key: " + column);
    return ChangeKey("Error while AddPrimaryKey " + column + ": ", [&](const Dialect& d) {
        // The engine checks the rows already there: duplicates or nulls in the column make it
        // refuse the key, which answers 9.
        return "ALTER TABLE " + d.Identifier(table) + " ADD CONSTRAINT " + d.Identifier("PK_" + column) +
               " PRIMARY KEY (" + d.Identifier(column) + ")";
    });
}

std::uint8_t TBatchDBFixups::RebuildSchedReportAcctsForeignKeys() {
    Connection db;
    if (!OpenOwn(db)) return 1;
    if (sdd::IsSqlite(db)) {
        if (cDebugLevel > 0)
            DebugTrace("Error while upgrading database for DoVer030508QuorvelDBFixup. Error : SQLite cannot change a "
                       "table's foreign keys in place");
        return 9;
    }
    const Dialect& d = db.GetDialect();
    const std::string t = "ALTER TABLE " + d.Identifier("General_SchedReportAccts");
    try {
        // One transaction around all four statements, so a failure at any of them brings back both
        // old constraints.
        db.BeginTrans();
        // There is no IF EXISTS: both constraints must be there under these names, or the whole
        // rebuild is rolled back and answers 9.
        db.Execute(t + " DROP CONSTRAINT " + d.Identifier("FK_General_SchedReportAccts_Account_Details"));
        PauseMs(3000);
        db.Execute(t + " DROP CONSTRAINT " + d.Identifier("FK_General_SchedReportAccts_General_ReportScheduling"));
        PauseMs(3000);
        // Deleting a schedule deletes its account rows with it. Rows already in the table are
        // checked, so one without its schedule makes the statement fail.
        db.Execute(t + " ADD CONSTRAINT " + d.Identifier("FK_General_SchedReportAccts_General_ReportScheduling") +
                   " FOREIGN KEY (" + d.Identifier("SRA_SchedRepSequence") + ") REFERENCES " +
                   d.Identifier("General_ReportScheduling") + " (" + d.Identifier("RSR_Sequence") +
                   ") ON DELETE CASCADE");
        // A changed client account number is carried into these rows. No delete rule is given, so
        // an account still named here cannot be deleted.
        db.Execute(t + " ADD CONSTRAINT " + d.Identifier("FK_General_SchedReportAccts_Account_Details") +
                   " FOREIGN KEY (" + d.Identifier("SRA_ClientAccountNumber") + ") REFERENCES " +
                   d.Identifier("Account_Details") + " (" + d.Identifier("ADT_ClientAccountNumber") +
                   ") ON UPDATE CASCADE");
        db.CommitTrans();
        if (cDebugLevel > 0) DebugTrace("Successfuly upgraded database for DoVer030508QuorvelDBFixup.");
        return 0;
    } catch (const std::exception& e) {
        if (db.InTransaction()) db.RollbackTrans();
        if (cDebugLevel > 0)
            DebugTrace("Error while upgrading database for DoVer030508QuorvelDBFixup. Error : " +
                       std::string(e.what()));
        return 9;
    }
}

// ---------------------------------------------------------------------------------------------
// Maintenance routines the service does not call

bool TBatchDBFixups::DropAuxTransTable() {
    WriteProgressOrStatus(" DropAuxTransTable...");
    Connection db;
    if (!OpenOwn(db)) return false;
    try {
        db.BeginTrans();
        // A table that is already gone is no error. A failing drop is rolled back and traced, yet
        // the method still answers true, since its answer is about the connection only.
        db.Execute("DROP TABLE IF EXISTS " + db.GetDialect().Identifier("Portfolio_AuxTransRecs"));
        PauseMs(1500);
        db.CommitTrans();
    } catch (const std::exception& e) {
        if (db.InTransaction()) db.RollbackTrans();
        if (cDebugLevel > 0)
            DebugTrace("Error while dropping table Portfolio_AuxTransRecs, Error : " + std::string(e.what()));
    }
    if (cDebugLevel > 0) DebugTrace(" Table Portfolio_AuxTransRecs dropped successfully (not needed..)");
    return true;
}

int TBatchDBFixups::DeleteMatchingFiles(const std::string& Folder, const std::string& Mask, int MaxAgeDays) {
    if (Folder.empty()) return 0;
    StringList found;
    FindFilesInSubFolders(Mask, Folder, found);
    int deleted = 0;
    for (int i = 0; i < found.Count(); ++i) {
        const std::string path = found[i];
        // Masks for the SrcBak archives are cleared without a status line for each file.
        if (!ContainsText(Mask, "SrcBak")) WriteProgressOrStatus(" clearing unneeded file: " + path);
        std::error_code ec;
        // Passes over folders and files that have vanished since the search. The error_code forms
        // are used throughout so that one unreadable file does not end the loop by an exception.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (MaxAgeDays > 0) {
            const auto written = std::filesystem::last_write_time(path, ec);
            // A file whose time cannot be read has no known age and is kept.
            if (ec) continue;
            // Age is cut to whole days and must exceed the limit: with 2, a file 2.9 days old
            // counts as 2 and stays, and one of 3.0 days goes.
            if (std::floor(Now() - FileTimeToLocalDateTime(written)) <= MaxAgeDays) continue;
        }
        // A file that cannot be removed is left out of the count and raises nothing.
        if (std::filesystem::remove(path, ec)) ++deleted;
    }
    return deleted;
}

int TBatchDBFixups::DeleteExtraneousFiles() {
    int total = DeleteMatchingFiles(GetDesktopProgramPath(), "QV??SrcBak*.zip", 0);
    // Should both folders overlap, archives deleted by the first call are no longer found here and
    // are not counted twice.
    total += DeleteMatchingFiles(TheServerSettings().GetInstallationDir(), "QV??SrcBak*.zip", 0);
    // The limit of 2 keeps a hot fix until it is three whole days old; the other calls here pass 0
    // and ask no age.
    total += DeleteMatchingFiles(GetUserDataPath(), "QuorvelHotFix.zip", 2);
    static constexpr const char* kObsoleteTemplates[] = {
        "pf_roibysecurityxtwocurrency.rtm", "pf_roibysecurityxcurrency.rtm", "pf_realizedgainsxtwocurrency.rtm",
        "pf_positionsbylotxtwocurrency.rtm", "pf_portfolioroixtwocurrency.rtm", "pf_holdingsxcurrency.rtm",
        "pf_holdingsxtwocurrency.rtm", "pf_fixedincomedetail.rtm",
    };
    // These are full file names without wildcards, so other templates in the reports folder and
    // its sub-folders are untouched.
    for (const char* name : kObsoleteTemplates) total += DeleteMatchingFiles(GetWebReportsPath(), name, 0);
    return total;
}

int TBatchDBFixups::DoOrvandelDLAuxFileJob() {
    WriteProgressOrStatus(" DoOrvandelDLAuxFileJob..");
    TAutoServiceSubmit client;
    // The address must be set before the job is submitted. The port is asked for at each call, so
    // it is the one the job server reports at that moment.
    client.SetServer(kAutoSubmitDefaultHost, OwnJobServerPort());
    return ResultCode(client.SubmitDoDLNonProgFilesJob());
}

}  // namespace qv
