/*
 * Opens database connections and runs selects, single statements and table scripts over them. The
 * count routines all go through ReadCount, which asks OpenTableDataSet for a one-column select
 * built by BuildSelectSQL. Opening, ExecSQLInTrans, the column definition reads and the table
 * creation turn database exceptions into a trace and a false or null result, whereas the routines
 * that return an open query let them through. A caller therefore opens the connection first,
 * checks the result, and then hands the connection to the others.
 */
#include "schema/ServerDBAccess.h"

#include <algorithm>
#include <filesystem>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"

namespace qv {

bool GetAndOpenDBHandle(Connection& connection, Query* dataSet, bool keepConnection, std::string_view databaseName,
                        const TServerSettings& settings) {
    if (cDebugLevel > 0) DebugTrace("GetAndOpenDBHandle..trying SQL Auth");
    const bool result = TryOpenDBHandle(connection, dataSet, keepConnection, databaseName, settings);
    if (cDebugLevel > 0) DebugTrace(std::string("Result=") + (result ? "True" : "False"));
    return result;
}

bool GetAndOpenDBHandle(std::unique_ptr<Connection>& connection, Query* dataSet, bool keepConnection,
                        std::string_view databaseName, const TServerSettings& settings) {
    if (!connection) connection = std::make_unique<Connection>();
    return GetAndOpenDBHandle(*connection, dataSet, keepConnection, databaseName, settings);
}

bool TryOpenDBHandle(Connection& connection, Query* dataSet, bool, std::string_view databaseName,
                     const TServerSettings& settings) {
    // An open connection is only probed, not opened again, so databaseName and settings have no
    // effect on it. If the probe fails, the function leaves before dataSet is attached.
    if (connection.Connected()) {
        // a restore in progress holds the caller back here; after one the connection reopens
        try {
            (void)connection.Session()->Live();
        } catch (const std::exception& e) {
            DebugTrace(std::string("  In GetAndOpenDBHandle . Exception Msg : ") + e.what());
            return false;
        }
    } else {
        try {
            connection.Open(settings.GetConnectionParams(std::string(databaseName)));
            // Set inside the try, so a failure here also ends in a closed connection. A connection
            // that was already open keeps the source it has.
            connection.SetFieldInfoSource(&CatalogueFieldInfo());
            DebugTrace("In GetAndOpenDBHandle  Connected := True");
        } catch (const std::exception& e) {
            DebugTrace(std::string("  In GetAndOpenDBHandle . Exception Msg : ") + e.what() + "\n" +
                       connection.Describe());
            // Leaves no half-open connection behind: the Connected() tests below then report the
            // failure, and a later call takes the opening branch again.
            connection.Close();
        }
        DebugTrace((connection.Connected() ? "Successfully connected to DB with: " : "DB connection failed with: ") +
                   connection.Describe());
    }
    // Reached after a failed opening too, so dataSet may be attached to a closed connection. The
    // comparison avoids attaching it again to the connection it already has.
    if (dataSet && dataSet->GetConnection() != &connection) dataSet->SetConnection(&connection);
    return connection.Connected();
}

std::string GetSQLDateFormat() { return "yyyy-MM-dd"; }

// For example, 5 March 2024 becomes 2024-03-05, without quotes; the caller adds those.
std::string DateToSQLText(TDateTime date) { return FormatDateByPattern(GetSQLDateFormat(), date); }

std::unique_ptr<Query> OpenTableDataSet(Connection* connection, int recType, const StringList* fieldNames,
                                        std::string_view orderBy, TLockType lockType, TObjectList* whereList) {
    if (!connection || !connection->Connected() || recType < 1 || recType > 30 || !fieldNames ||
        fieldNames->Count() == 0)
        return nullptr;
    auto query = std::make_unique<Query>(connection);
    std::string sql;
    // CommaText puts quotes around an item that holds a blank, such as count(distinct Symbol). The
    // select builder expects bare names and its own count forms, so the quotes are taken out
    // first.
    BuildSelectSQL(recType, StringReplace(fieldNames->CommaText(), "\"", ""), whereList, sql, orderBy, query.get(),
                   &connection->GetDialect());
    // When the where-list needed parameters, the builder has already put the text and the typed
    // values into the query, and setting the text again could lose those values. Without
    // parameters the text is still to be set here.
    if (query->SQL() != sql) query->SetSQL(sql);
    query->SetLockType(lockType);
    query->Open();
    return query;
}

std::unique_ptr<Query> GetDataSetForQuery(Connection* connection, const std::string& sqlText, TLockType lockType,
                                          int commandTimeoutSecs) {
    if (!connection || !connection->Connected()) return nullptr;
    auto query = std::make_unique<Query>(connection);
    // 30 stands for the default and leaves the query's own time-out alone; 120, say, is set on
    // this query and leaves a trace.
    if (commandTimeoutSecs != 30) {
        query->SetCommandTimeout(commandTimeoutSecs);
        DebugTrace("  Alert:In GetDataSetForQuery - Setting Custom SQL CommandTimeOut = " +
                   std::to_string(commandTimeoutSecs));
    }
    query->SetSQL(sqlText);
    query->SetLockType(lockType);
    query->Open();
    return query;
}

// The connection argument counts only when query is null or has no connection yet; otherwise the
// statement runs on the query's own connection. A query made here is freed on return.
bool ExecSQLInTrans(Query* query, Connection* connection, const std::string& sqlText) {
    std::unique_ptr<Query> own;
    if (!query) {
        if (!connection) return false;
        own = std::make_unique<Query>(connection);
        query = own.get();
    } else if (!query->GetConnection()) {
        query->SetConnection(connection);
    }
    Connection* db = query->GetConnection();
    if (!db) return false;
    bool result = false;
    try {
        query->SetSQL(sqlText);
        // Setting result after this call means it becomes true only once the whole atomic block
        // has ended without an exception.
        db->Atomically([&] { query->ExecSQL(); });
        result = true;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string("  In ExecSQLInTrans . Exception Msg : ") + e.what());
    }
    query->Close();
    return result;
}

void ReadKeepingTransaction(Connection& connection, const std::function<void()>& read) {
    if (connection.InTransaction())
        connection.Atomically(read);
    else
        read();
}

// Looks at whether there are rows, not at the cursor: a set with rows that was read past its last
// one still gives false. The order of the tests keeps IsEmpty from being called on a null or
// closed set.
bool IsDataSetAtEnd(const DataSet* dataSet) { return !dataSet || !dataSet->Active() || dataSet->IsEmpty(); }

namespace {

// One row of a one-column select over the table; false when there was no data set or no row.
bool ReadCount(Connection* connection, int recType, const std::string& column, TObjectList* whereList,
               std::int64_t& count) {
    // The column may be an expression such as Count(*). The count is written only after a row was
    // found, so the value the caller preset, 0 or -1, survives a failed read.
    StringList fields;
    fields.Add(column);
    const auto ds = OpenTableDataSet(connection, recType, &fields, "", ltReadOnly, whereList);
    if (!ds || IsDataSetAtEnd(ds.get())) return false;
    count = ds->Fields(0).AsLargeInt();
    return true;
}

}  // namespace

bool GetTableRecordCount(Connection* connection, int recType, std::int64_t& count, TObjectList* whereList) {
    count = 0;
    return ReadCount(connection, recType, "Count(*)", whereList, count);
}

bool GetWhereFieldDistinctCount(Connection* connection, int recType, std::int64_t& count, TObjectList* whereList) {
    count = -1;
    // The single item supplies both the column to count and the condition, so a list of two would
    // leave the column undecided.
    if (!whereList || whereList->Count() != 1) return false;
    const auto* item = whereList->ItemAs<TWhereFldListObj>(0);
    if (!item) throw Exception("GetWhereFieldDistinctCount: the where-list holds no where item.");
    return ReadCount(connection, recType, "count(distinct " + item->WhereFieldName + ")", whereList, count);
}

bool GetFieldDistinctCount(Connection* connection, int recType, std::int64_t& count, std::string_view fieldName) {
    count = -1;
    if (Trim(fieldName).empty()) return false;
    return ReadCount(connection, recType, "count(distinct " + Trim(fieldName) + ")", nullptr, count);
}

std::unique_ptr<DBFieldDef> GetFieldDefFromDB(const TServerSettings& settings, int recType, int fieldId) {
    // Unknown ids are turned away before a connection is opened for them. The overload repeats the
    // test because callers can reach it directly.
    if (RecTypeTableName(recType).empty() || FieldNameById(recType, fieldId).empty()) return nullptr;
    Connection db;
    if (!GetAndOpenDBHandle(db, nullptr, true, kQuorvelDBName, settings)) return nullptr;
    return GetFieldDefFromDB(db, recType, fieldId);
}

std::unique_ptr<DBFieldDef> GetFieldDefFromDB(Connection& db, int recType, int fieldId) {
    const std::string_view table = RecTypeTableName(recType);
    const std::string_view column = FieldNameById(recType, fieldId);
    if (table.empty() || column.empty() || !db.Connected()) return nullptr;
    try {
        auto def = std::make_unique<DBFieldDef>();
        // The query lives inside the lambda, so it is destroyed before a savepoint around the read
        // ends. What is kept is copied into def.
        const auto read = [&] {
            Query query(&db);
            // Only the column's description is wanted and no value is read, so the select is
            // limited to one row.
            query.SetSQL("SELECT " + std::string(column) + " FROM " + std::string(table) + " " +
                         db.GetDialect().LimitClause(1) + ";");
            query.Open();
            const Field& f = query.Fields(0);
            def->Name = f.FieldName();
            def->DataType = f.DataType();
            def->Size = f.Size();
            def->Required = f.Required();
            def->FieldNo = fieldId;
            def->DisplayName = f.DisplayLabel().empty() ? f.FieldName() : f.DisplayLabel();
            def->Index = f.Index();
        };
        ReadKeepingTransaction(db, read);
        return def;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string("  In GetFieldDefFromDB . Exception Msg : ") + e.what());
        return nullptr;
    }
}

std::unique_ptr<MemDataSet> CloneDataSetWithField(const DataSet* source, const Variant& value,
                                                  std::string_view fieldName, bool structureOnly,
                                                  TFieldType fieldType, int size) {
    if (!source) return nullptr;
    // A private copy to read from, so the caller's cursor stays where it is.
    MemDataSet rows;
    rows.CopyDataFrom(*source);
    // The filter goes along to the private copy, so that the loop below visits the rows the source
    // shows.
    rows.SetFilter(source->Filter());
    rows.SetFiltered(source->Filtered());

    auto copy = std::make_unique<MemDataSet>();
    // Compares names without regard to case. The pointer leads into the definition list and must
    // not be kept across an addition to it.
    auto findDef = [&](std::string_view name) -> FieldDef* {
        for (FieldDef& d : copy->FieldDefs())
            if (SameText(d.Name, name)) return &d;
        return nullptr;
    };
    for (const FieldDef& d : rows.FieldDefs())
        if (!findDef(d.Name)) copy->FieldDefs().push_back(d);
    const bool withField = !fieldName.empty();
    if (withField) {
        if (FieldDef* d = findDef(fieldName)) {
            // Widens what is there: a source text field of size 20 with size 10 becomes 30. An
            // existing field of another type keeps its definition, and fieldType is not applied to
            // it.
            if (d->DataType == ftString || d->DataType == ftWideString) d->Size += size;
        } else {
            const bool text = fieldType == ftString || fieldType == ftWideString;
            copy->AddFieldDef(std::string(fieldName), fieldType, text ? size : 0);
        }
    }
    copy->CreateDataSet();
    // The definitions are complete and the set is created, but rows, index and sort are left out.
    if (structureOnly) return copy;

    const bool setValue = withField && !value.IsEmptyOrNull();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        copy->Append();
        for (int i = 0; i < rows.FieldCount(); ++i) {
            Field& from = rows.Fields(i);
            if (Field* to = copy->FindField(from.FieldName())) to->SetAsVariant(from.AsVariant());
        }
        // Comes after the copying loop, so value replaces what the source row held in that field.
        if (setValue) copy->FieldByName(fieldName).SetAsVariant(value);
        copy->Post();
    }
    // Makes the appended rows the copy's base state, so they do not count as pending changes.
    copy->MergeChangeLog();
    if (const auto* mem = dynamic_cast<const MemDataSet*>(source); mem && !mem->IndexFieldNames().empty())
        copy->SetIndexFieldNames(mem->IndexFieldNames());
    copy->SetSort(source->Sort());
    copy->First();
    return copy;
}

bool CheckAndFixQVDataTables(Query* query, Connection& connection, const std::function<void()>& processMessages) {
    DebugTrace("CheckAndFixQVDataTables");
    if (!connection.Connected()) return false;
    // Read once before the loop; tables created below are not added to this list.
    const std::vector<std::string> existing = connection.GetTableNames();
    if (query) {
        // The query is closed and moved to this connection, while the scripts themselves run
        // through the connection's ExecuteScript.
        query->Close();
        query->SetConnection(&connection);
    }
    const std::string installFolder = GetInstallPath();
    const int total = static_cast<int>(QVDataTableNames.size());
    for (int i = 0; i < total; ++i) {
        const std::string name(QVDataTableNames[static_cast<std::size_t>(i)]);
        if (processMessages) processMessages();
        // The trace counts from 0 and is written before the existence test, so it also appears for
        // tables that are already there.
        if (cDebugLevel > 0)
            DebugTrace("Creating Quorvel/net Database Table - " + name + " (" + std::to_string(i) + " Of " +
                       std::to_string(total) + ").");
        if (std::any_of(existing.begin(), existing.end(), [&](const std::string& t) { return SameText(t, name); }))
            continue;
        const std::filesystem::path script = TableScriptPath(installFolder, name, connection.Backend());
        // With an error code the file test does not throw on a bad path; the script then counts as
        // not found.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(script, ec)) {
            DebugTrace("Unable to find the Table SQL file : " + script.string());
            return false;
        }
        try {
            // Reading the file stands inside the try as well, so an unreadable script ends in the
            // same trace and false as a failing statement.
            connection.ExecuteScript(ReadFileBytes(script.string()));  // all or nothing
        } catch (const std::exception& e) {
            DebugTrace("Unable to Create Table - " + name + ". Error - " + e.what());
            return false;
        }
    }
    return true;
}

}  // namespace qv
