#pragma once
// Table-creation scripts written from the field catalogue, one per table and SQL dialect, and the
// routine that creates the missing product tables from them.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"

namespace qv {

class Connection;
class FieldInfoSource;

// The 35 tables the database check creates when missing: the tables of record types 1..30, then
// General_UserInfo, General_UserAuthInfo, General_UserPrefs, General_ReportScheduling and
// General_SchedReportAccts.
extern const std::array<std::string_view, 35> QVDataTableNames;

// The folder of a dialect's scripts below the installation folder: "SQLite" or "PostgreSQL".
std::string_view TableScriptFolderName(DbBackend dialect);
// installFolder/<dialect folder>/<table name>.Sql
std::filesystem::path TableScriptPath(const std::filesystem::path& installFolder, std::string_view tableName,
                                      DbBackend dialect);

// The creation script of one of the 35 tables (name without regard to case): columns in catalogue
// order with the dialect's types and text widths, the key list as primary key, and the table's
// indexes. Raises qv::Exception for a table that is not one of the 35.
std::string TableScriptText(std::string_view tableName, DbBackend dialect);

// Writes every table's script into the dialect's folder below installFolder, creating it; a script
// whose file already holds the same text is left alone. Returns the paths written.
std::vector<std::filesystem::path> WriteTableScripts(const std::filesystem::path& installFolder, DbBackend dialect);

// Creates each of the 35 tables the database lacks from its script, one transaction per table, and
// returns the names created (none when every table exists). progress, when given, receives each
// name before its table is created. A failure raises "Unable to Create Table - <name>. Error - <reason>";
// the tables created before it stay.
std::vector<std::string> CreateMissingTables(Connection& db,
                                             const std::function<void(const std::string&)>& progress = {});

// Writes the SQLite scripts below installFolder and creates the missing tables in the SQLite database
// file (made when missing). Raises qv::Exception with the reason on failure.
struct CreateDatabaseResult {
    std::vector<std::filesystem::path> ScriptsWritten;
    std::vector<std::string> TablesCreated;
};
CreateDatabaseResult CreateSqliteDatabase(const std::filesystem::path& databaseFile,
                                          const std::filesystem::path& installFolder,
                                          const std::function<void(const std::string&)>& progress = {});

// The secondary index of each table that has one, in creation order: created as table +
// "NonClusteredIndex" over the columns, all ascending.
struct TableIndexColumns {
    std::string_view Table;
    std::vector<std::string_view> Columns;
};
std::vector<TableIndexColumns> SecondaryIndexes();

// Column facts from the catalogue for the data-access layer: the spelling of a column's name, its
// type, the declared width of a text column and its caption. Process-wide and read-only.
const FieldInfoSource& CatalogueFieldInfo();

}  // namespace qv
