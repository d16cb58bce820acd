#pragma once
// A connection to the product database: SQLite (a file) or PostgreSQL (a server). One per
// thread or job; never shared between threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DbTypes.h"

namespace qv {

class Dialect;
class Params;
namespace dbi {
struct Session;
}

struct ConnectionParams {
    DbBackend Backend = DbBackend::SQLite;
    // SQLite: the database file, and whether a missing file may be created.
    std::string Path;
    bool CreateIfMissing = false;
    // PostgreSQL: host name or socket folder, port, database, user and password.
    std::string Host;
    int Port = 5432;
    std::string Database;
    std::string User;
    std::string Password;
    // Seconds a command (and an SQLite lock wait) may take; 0 means no limit.
    int CommandTimeout = 30;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (closing first when open). Raises qv::Exception with the reason; the connection is
    // then closed. Passwords never appear in the message.
    void Open(const ConnectionParams& params);
    void Close();
    bool Connected() const;
    DbBackend Backend() const { return params_.Backend; }
    const Dialect& GetDialect() const;
    // The target without the password, for traces: "SQLite /var/db.sqlite",
    // "PostgreSQL db@host:5432 user u".
    std::string Describe() const;

    int CommandTimeout() const { return params_.CommandTimeout; }
    void SetCommandTimeout(int seconds);

    // BeginTrans raises when a transaction is already open.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    // One statement; the number of rows it changed.
    std::int64_t Execute(const std::string& sql);
    // One statement with :name parameters.
    std::int64_t Execute(const std::string& sql, const Params& params);
    // Every statement of a script (separated by ";"), all or nothing.
    void ExecuteScript(const std::string& script);
    // Runs work in a transaction of its own, or under a savepoint inside one already open, so that
    // everything it did is undone when it throws and the caller's transaction stays usable.
    void Atomically(const std::function<void()>& work);

    // The user tables, sorted. PostgreSQL reports the names in lower case.
    std::vector<std::string> GetTableNames() const;
    std::string ServerVersion() const;

    // The statements run so far through queries (Open, ExecSQL) and Execute on this connection; the
    // data sets' batch writes and scripts are not counted. Lets a test see that a cache spared the
    // database a query.
    std::uint64_t StatementsRun() const;

    // Consulted for the spelling, type, width and label of result columns; not owned.
    void SetFieldInfoSource(const FieldInfoSource* source);

    // For the data-access layer.
    const std::shared_ptr<dbi::Session>& Session() const { return session_; }

private:
    std::shared_ptr<dbi::Session> session_;
    ConnectionParams params_;
};

}  // namespace qv
