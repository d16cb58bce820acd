#pragma once
// The interface each database engine implements (SQLite, PostgreSQL). Only the data-access
// layer includes this; everyone else uses Connection, Query and DataSet.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/rtl/Exception.h"

namespace qv {
class RowBuilder;
}

namespace qv::dbi {

// How a value is stored in a row and bound to a statement. The field type decides it.
enum class CellKind : std::uint8_t { Int, Float, Currency, Date, Time, Text, Blob };
CellKind CellKindOf(TFieldType t);
using qv::IsTextType;
bool IsBlobType(TFieldType t);

// A value handed to a statement. kind is the declared type (Null when unknown); a null value
// keeps its kind so that the engine binds a typed NULL. Text and blob point into memory the
// caller keeps alive until the statement has run. Currency is the raw value scaled by 10,000;
// dates are TDateTime.
struct BindValue {
    enum class Kind : std::uint8_t { Null, Int, Bool, Float, Currency, DateTime, Time, Text, Blob };
    Kind kind = Kind::Null;
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;

    static BindValue OfText(std::string_view v) { return {Kind::Text, false, 0, 0, v}; }
    static BindValue OfInt(std::int64_t v) { return {Kind::Int, false, v, 0, {}}; }
};

struct ColumnMeta {
    std::string name;
    TFieldType type = ftUnknown;
    int size = 0;
    bool required = false;  // NOT NULL without a default
    bool autoinc = false;   // numbered by the database
    std::string table;   // the table the column comes from; "" for an expression
    std::string column;  // its name in that table
};

struct TableColumn {
    std::string name;
    TFieldType type = ftUnknown;
    bool not_null = false;
    int key_position = 0;  // 1-based position in the primary key, 0 when not a key column
    bool identity = false; // the database numbers it when an insert leaves it out
};

// A database error: db_message is the engine's own text; what() adds the statement.
class BackendError : public Exception {
public:
    BackendError(std::string db_message, std::string code, const std::string& statement);
    const std::string& DbMessage() const { return db_message_; }
    // SQLSTATE on PostgreSQL, the extended result code on SQLite.
    const std::string& Code() const { return code_; }

private:
    std::string db_message_;
    std::string code_;
};

// The message of a command stopped at the command time-out, naming the setting that sets it.
std::string CommandTimedOutText(int seconds);

class Statement {
public:
    virtual ~Statement() = default;
    virtual int ParamCount() const = 0;
    // index is 0-based.
    virtual void Bind(int index, const BindValue& v) = 0;
    // Runs the statement from the start. True when a row is available.
    virtual bool Execute() = 0;
    // The next row; false at the end.
    virtual bool Next() = 0;
    virtual int ColumnCount() = 0;
    virtual ColumnMeta Column(int index) = 0;
    // Appends the current row's values, converted to the builder's cell kinds.
    virtual void ReadRow(RowBuilder& row) = 0;
    virtual std::int64_t RowsAffected() = 0;
    // The key the database gave the row of the last insert (generated keys).
    virtual bool GeneratedKey(std::int64_t& key) = 0;
    // Sends the statement with its bound values without waiting for the answer (pipeline mode,
    // see Backend::PipelineBegin).
    virtual void Enqueue() { throw Exception("This database does not queue statements."); }
};

// The answer to one queued statement.
struct QueuedResult {
    bool ok = true;
    std::string error;
    std::string code;
    std::int64_t rows = 0;
    bool has_key = false;
    std::int64_t key = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual DbBackend Kind() const = 0;
    // One statement with "?N" (SQLite) or "$N" (PostgreSQL) placeholders; param_count of them.
    // reuse says the statement will run many times (PostgreSQL prepares it on the server).
    virtual std::unique_ptr<Statement> Prepare(const std::string& sql, int param_count, bool reuse) = 0;
    // Every statement of the text, in order.
    virtual void ExecScript(const std::string& script) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() = 0;
    virtual void Savepoint(const std::string& name) = 0;
    virtual void ReleaseSavepoint(const std::string& name) = 0;
    virtual void RollbackToSavepoint(const std::string& name) = 0;
    virtual void SetCommandTimeout(int seconds) = 0;
    virtual std::vector<std::string> TableNames() = 0;
    // Empty when the table does not exist.
    virtual std::vector<TableColumn> DescribeTable(const std::string& table) = 0;
    virtual std::string ServerVersion() = 0;
    // "?" for SQLite, "$" for PostgreSQL.
    virtual char Placeholder() const = 0;

    // Pipeline mode (PostgreSQL): statements are queued with Statement::Enqueue and their
    // answers read in order by PipelineSync, saving a round trip per statement. After a failed
    // statement the later ones of the same sync are not run. PipelineEnd leaves the mode, also
    // after an error (answers not yet read are discarded).
    virtual bool CanPipeline() const { return false; }
    virtual void PipelineBegin() {}
    virtual std::vector<QueuedResult> PipelineSync() { return {}; }
    virtual void PipelineEnd() {}
};

std::unique_ptr<Backend> OpenSqlite(const std::string& path, bool create, int timeout_secs);
std::unique_ptr<Backend> OpenPostgres(const std::string& host, int port, const std::string& database,
                                      const std::string& user, const std::string& password, int timeout_secs);

// The type a declared column type names (SQLite's declared types, as Dialect::ColumnType
// writes them), with the width in parentheses when there is one.
TFieldType FieldTypeFromDeclared(std::string_view decl, int& size);

}  // namespace qv::dbi
