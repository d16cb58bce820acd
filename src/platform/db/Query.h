#pragma once
// Rows of an SQL statement, held client-side. Parameters are written :name in the SQL text.
// Result columns get the spelling of the field catalogue (the connection's FieldInfoSource) or
// of the caller's hints, else the spelling the SQL text uses, else the database's; so
// PostgreSQL's lower-cased names read as written. Rows of a single-table select can be
// changed and written back (see DataSet::LockType and UpdateBatch); columns that come from a
// join or an expression are carried along and never written.
#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/Params.h"

namespace qv {

class Connection;
class TableWriter;
namespace dbi {
struct Session;
}

class Query : public DataSet {
public:
    Query();
    explicit Query(Connection* connection);
    ~Query() override;

    void SetConnection(Connection* connection) { connection_ = connection; }
    Connection* GetConnection() const { return connection_; }

    // Setting the text closes the query and makes its parameter list the names it uses
    // (values of names that stay are kept).
    void SetSQL(std::string sql);
    const std::string& SQL() const { return sql_; }
    Params& Parameters() { return params_; }
    const Params& Parameters() const { return params_; }

    // What the caller knows of result columns (spelling, type, text width, label), looked up
    // by name without regard to case; these win over the connection's field catalogue.
    void SetFieldHints(std::vector<FieldInfo> hints) { hints_ = std::move(hints); }
    // Seconds the statement may run; 0 keeps the connection's time-out.
    void SetCommandTimeout(int seconds) { timeout_ = seconds; }

    void Open();
    // Runs a statement that returns no rows; the number of rows it changed.
    std::int64_t ExecSQL();

private:
    dbi::Session& LiveSession() const;

    Connection* connection_ = nullptr;
    // The writer of the last open, kept for the next open of the same table and columns in the
    // same session, so that its plan and prepared statements are not made again per open.
    std::shared_ptr<TableWriter> writer_;
    std::string writer_columns_;
    std::string sql_;
    Params params_;
    std::vector<FieldInfo> hints_;
    int timeout_ = 0;
};

// The parameters of an "in" list of count values, ":P0,:P1,..." ("" for none), that BindInList binds.
std::string InListPlaceholders(std::size_t count);
// Binds the values to the placeholders of InListPlaceholders(values.size()) in the query's text.
void BindInList(Query& query, std::span<const std::string> values);


}  // namespace qv
