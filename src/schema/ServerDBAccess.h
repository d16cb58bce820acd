#pragma once
// The service's direct road to the product database: connections opened from the settings holder,
// dates in SQL text, select statements built from where-lists, read data sets, single statements in
// a transaction of their own, row counts, column definitions read from the database, data-set copies
// and the creation of the product tables the database lacks.
//
// Where-lists are TObjectLists of TWhereFldListObj (any other item raises). The routines keep no
// state; what they create for themselves is freed before they return, what they return belongs to
// the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Connection;
class DataSet;
class Dialect;
class Query;
class StringList;
class TObjectList;
class TServerSettings;

// The product database every caller opens.
inline constexpr const char* kQuorvelDBName = "QuorvelDB";

// Opens the connection from settings.GetConnectionParams(databaseName) unless it is connected
// already, and attaches dataSet (when given) to it. True when connected; a failure is traced, never
// raised. While a restore holds the database it waits (up to the command time-out, then false); a
// connection opened before a restore is reopened. Traces name the target by Connection::Describe(),
// never the password. The settings holder is only read. keepConnection is accepted for the callers'
// sake: a connection always stays open.
bool GetAndOpenDBHandle(Connection& connection, Query* dataSet, bool keepConnection, std::string_view databaseName,
                        const TServerSettings& settings);
// The same, creating the connection first when connection is empty.
bool GetAndOpenDBHandle(std::unique_ptr<Connection>& connection, Query* dataSet, bool keepConnection,
                        std::string_view databaseName, const TServerSettings& settings);
// One attempt (GetAndOpenDBHandle makes exactly one).
bool TryOpenDBHandle(Connection& connection, Query* dataSet, bool keepConnection, std::string_view databaseName,
                     const TServerSettings& settings);

// "yyyy-MM-dd" whatever the data-format index: both engines store a whole day in that form.
std::string GetSQLDateFormat();
std::string DateToSQLText(TDateTime date);

// Builds "Select F from <table of recType> where ... ORDER BY O;" from the where-list (may be null or
// empty). Text values go in as the dialect's quoted literals (a value already made of well-formed
// quoted literals stays as given); numbers, Booleans and dates of ordinary items become ":P<i>"
// parameters. A "Like" or "Not Like" item on a text column becomes the dialect's case-free LIKE of a
// ":P<i>" text parameter with the escape character "\" (Dialect::LikeEscaped makes a text literal
// inside a pattern; a value of one quoted literal is unquoted first); an empty value matches NULL or
// the empty text. When parameters are used and dataSet is given, the text and the typed parameter values
// are put into it. The trimmed comparators and converted dates are written back into the caller's
// items. F must be "*", column names of the table (comma separated), or the routines' own
// "Count(*)", "count(distinct <column>)" and "Distinct <columns>" forms; O must be column names, each
// optionally followed by ASC or DESC. Anything else raises qv::Exception naming what was refused.
// dialect: the literals' spelling; nullptr takes dataSet's connection's, else SQLite's.
void BuildSelectSQL(int recType, std::string_view fieldList, TObjectList* whereList, std::string& sqlText,
                    std::string_view orderBy, Query* dataSet, const Dialect* dialect = nullptr);
// Whether s is one or more quoted texts (inner quotes doubled) separated by commas and optional blanks;
// the literals as written are appended to out (when given), also the ones before a failing part.
bool SplitQuotedLiterals(std::string_view s, std::vector<std::string>* out);

// A new open data set of BuildSelectSQL's statement over the field names; nullptr when the connection
// is null or closed, recType is outside 1..30, or fieldNames is null or empty. SQL errors raise.
std::unique_ptr<Query> OpenTableDataSet(Connection* connection, int recType, const StringList* fieldNames,
                                        std::string_view orderBy, TLockType lockType, TObjectList* whereList);
// A new open data set of the statement; nullptr when the connection is null or closed. A time-out other
// than 30 seconds applies to this statement only. SQL errors raise.
std::unique_ptr<Query> GetDataSetForQuery(Connection* connection, const std::string& sqlText, TLockType lockType,
                                          int commandTimeoutSecs = 30);
// Runs the statement in a transaction of its own on query's connection (a query is made on connection
// when query is null; inside the caller's transaction, as Connection::Atomically). False, rolled back, on
// any error, or when there is no connection.
bool ExecSQLInTrans(Query* query, Connection* connection, const std::string& sqlText);
// Runs a read whose failure the caller reports and goes on from: inside the caller's open transaction
// under a savepoint, so that the failed statement does not leave the transaction aborted (PostgreSQL
// refuses every later statement of it); otherwise as it stands. Errors raise.
void ReadKeepingTransaction(Connection& connection, const std::function<void()>& read);
// True when the data set is null, closed or empty.
bool IsDataSetAtEnd(const DataSet* dataSet);

// Count(*) under the where-list; count 0 and false when no data set or no row came back.
bool GetTableRecordCount(Connection* connection, int recType, std::int64_t& count, TObjectList* whereList);
// count(distinct <field>) of the where-list's one item under that item; false for a list that is
// null, empty or longer than one; count -1 when not read.
bool GetWhereFieldDistinctCount(Connection* connection, int recType, std::int64_t& count, TObjectList* whereList);
// count(distinct <field>) over the whole table; false for an empty field name; count -1 when not read.
bool GetFieldDistinctCount(Connection* connection, int recType, std::int64_t& count, std::string_view fieldName);

// One column's definition as the database reports it.
struct DBFieldDef : FieldDef {
    int FieldNo = 0;  // the field id
    std::string DisplayName;
    int Index = 0;
};
// Reads the column of (recType, fieldId) through a connection of its own; nullptr on any error.
std::unique_ptr<DBFieldDef> GetFieldDefFromDB(const TServerSettings& settings, int recType, int fieldId);
// The same on an open connection of the caller's, as ReadKeepingTransaction.
std::unique_ptr<DBFieldDef> GetFieldDefFromDB(Connection& connection, int recType, int fieldId);

// A copy of the source's field definitions and (unless structureOnly) rows. With a field name the
// copy has that field (a text field widened by size when the source has it, else a new field of
// fieldType and size) and every row gets value there when value is neither Null nor Empty. The
// source's sort goes along. nullptr for a null source.
std::unique_ptr<MemDataSet> CloneDataSetWithField(const DataSet* source, const Variant& value,
                                                  std::string_view fieldName, bool structureOnly,
                                                  TFieldType fieldType, int size);

// Creates each of the 35 product tables the database lacks from its script below the installation
// folder (TableScriptPath), each in a transaction of its own. False at the first missing or failing
// script, with the message traced; the tables made before it stay. processMessages, when given, runs
// before each table. query, when given, is the query the scripts run on.
bool CheckAndFixQVDataTables(Query* query, Connection& connection, const std::function<void()>& processMessages = {});

}  // namespace qv
