#include "schema/ServerDBAccess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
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
    if (!connection.Connected()) {
        try {
            connection.Open(settings.GetConnectionParams(std::string(databaseName)));
            connection.SetFieldInfoSource(&CatalogueFieldInfo());
            DebugTrace("In GetAndOpenDBHandle  Connected := True");
        } catch (const std::exception& e) {
            DebugTrace(std::string("  In GetAndOpenDBHandle . Exception Msg : ") + e.what() + "\n" +
                       connection.Describe());
            connection.Close();
        }
        DebugTrace((connection.Connected() ? "Successfully connected to DB with: " : "DB connection failed with: ") +
                   connection.Describe());
    }
    if (dataSet && dataSet->GetConnection() != &connection) dataSet->SetConnection(&connection);
    return connection.Connected();
}

std::string GetSQLDateFormat() { return "yyyy-MM-dd"; }

std::string DateToSQLText(TDateTime date) { return FormatDateByPattern(GetSQLDateFormat(), date); }

std::unique_ptr<Query> OpenTableDataSet(Connection* connection, int recType, const StringList* fieldNames,
                                        std::string_view orderBy, TLockType lockType, TObjectList* whereList) {
    if (!connection || !connection->Connected() || recType < 1 || recType > 30 || !fieldNames ||
        fieldNames->Count() == 0)
        return nullptr;
    auto query = std::make_unique<Query>(connection);
    std::string sql;
    BuildSelectSQL(recType, StringReplace(fieldNames->CommaText(), "\"", ""), whereList, sql, orderBy, query.get(),
                   &connection->GetDialect());
    if (query->SQL() != sql) query->SetSQL(sql);
    query->SetLockType(lockType);
    query->Open();
    return query;
}

std::unique_ptr<Query> GetDataSetForQuery(Connection* connection, const std::string& sqlText, TLockType lockType,
                                          int commandTimeoutSecs) {
    if (!connection || !connection->Connected()) return nullptr;
    auto query = std::make_unique<Query>(connection);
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
    bool began = false;
    bool result = false;
    try {
        query->SetSQL(sqlText);
        if (db->InTransaction()) {
            // Inside the caller's transaction the statement gets a savepoint, so a failure leaves the
            // caller's work as it was.
            db->ExecuteScript(sqlText);
        } else {
            db->BeginTrans();
            began = true;
            query->ExecSQL();
            db->CommitTrans();
        }
        result = true;
    } catch (const std::exception& e) {
        if (began && db->InTransaction()) {
            try {
                db->RollbackTrans();
            } catch (const std::exception&) {
                // the connection discards the transaction when it closes
            }
        }
        if (cDebugLevel > 0) DebugTrace(std::string("  In ExecSQLInTrans . Exception Msg : ") + e.what());
    }
    query->Close();
    return result;
}

bool IsDataSetAtEnd(const DataSet* dataSet) { return !dataSet || !dataSet->Active() || dataSet->IsEmpty(); }

namespace {
[[noreturn]] void NotYet(const char* what) { throw Exception(std::string(what) + " is not built yet"); }
}  // namespace

bool GetTableRecordCount(Connection*, int, std::int64_t&, TObjectList*) { NotYet("GetTableRecordCount"); }
bool GetWhereFieldDistinctCount(Connection*, int, std::int64_t&, TObjectList*) {
    NotYet("GetWhereFieldDistinctCount");
}
bool GetFieldDistinctCount(Connection*, int, std::int64_t&, std::string_view) { NotYet("GetFieldDistinctCount"); }
std::unique_ptr<DBFieldDef> GetFieldDefFromDB(const TServerSettings&, int, int) { NotYet("GetFieldDefFromDB"); }
std::unique_ptr<MemDataSet> CloneDataSetWithField(const DataSet*, const Variant&, std::string_view, bool, TFieldType,
                                                  int) {
    NotYet("CloneDataSetWithField");
}
bool CheckAndFixQVDataTables(Query*, Connection&, const std::function<void()>&) { NotYet("CheckAndFixQVDataTables"); }

}  // namespace qv
