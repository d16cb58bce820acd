#include "platform/db/Connection.h"

#include "platform/db/Binding.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Session.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace dbi {
Backend& Session::Live() const {
    if (!backend) throw Exception("The database connection is not open. Open the connection before using it.");
    return *backend;
}
}  // namespace dbi

namespace {

// Removes a password from a message, should a driver ever repeat it.
std::string Scrub(std::string msg, const std::string& password) {
    if (password.size() >= 3) msg = StringReplace(msg, password, "********");
    return msg;
}

}  // namespace

Connection::Connection() : session_(std::make_shared<dbi::Session>()) {}

Connection::~Connection() { Close(); }

void Connection::Open(const ConnectionParams& params) {
    Close();
    params_ = params;
    try {
        if (params.Backend == DbBackend::SQLite)
            session_->backend = dbi::OpenSqlite(params.Path, params.CreateIfMissing, params.CommandTimeout);
        else
            session_->backend = dbi::OpenPostgres(params.Host, params.Port, params.Database, params.User,
                                                  params.Password, params.CommandTimeout);
    } catch (const std::exception& e) {
        session_->backend.reset();
        throw Exception(Scrub(e.what(), params.Password));
    }
    ++session_->generation;
}

void Connection::Close() {
    if (session_->backend) {
        try {
            if (session_->backend->InTransaction()) session_->backend->Rollback();
        } catch (...) {
            // closing discards an open transaction whatever the server answers
        }
        session_->backend.reset();
        ++session_->generation;
    }
}

bool Connection::Connected() const { return session_->backend != nullptr; }

const Dialect& Connection::GetDialect() const { return DialectFor(params_.Backend); }

std::string Connection::Describe() const {
    if (params_.Backend == DbBackend::SQLite) return "SQLite " + params_.Path;
    return "PostgreSQL " + params_.Database + "@" + params_.Host + ":" + std::to_string(params_.Port) + " user " +
           params_.User;
}

void Connection::SetCommandTimeout(int seconds) {
    params_.CommandTimeout = seconds;
    if (session_->backend) session_->backend->SetCommandTimeout(seconds);
}

void Connection::BeginTrans() {
    dbi::Backend& be = session_->Live();
    if (be.InTransaction())
        throw Exception("A transaction is already open on this connection. Commit or roll it back first.");
    be.Begin();
}

void Connection::CommitTrans() {
    dbi::Backend& be = session_->Live();
    if (!be.InTransaction()) throw Exception("No transaction is open on this connection; there is nothing to commit.");
    be.Commit();
}

void Connection::RollbackTrans() {
    dbi::Backend& be = session_->Live();
    if (!be.InTransaction())
        throw Exception("No transaction is open on this connection; there is nothing to roll back.");
    be.Rollback();
}

bool Connection::InTransaction() const { return session_->backend && session_->backend->InTransaction(); }

std::int64_t Connection::Execute(const std::string& sql) { return Execute(sql, Params()); }

std::int64_t Connection::Execute(const std::string& sql, const Params& params) {
    dbi::BoundSql bound = dbi::PrepareBound(session_->Live(), sql, params);
    bound.statement->Execute();
    return bound.statement->RowsAffected();
}

void Connection::ExecuteScript(const std::string& script) {
    Atomically([&] { session_->Live().ExecScript(script); });
}

void Connection::Atomically(const std::function<void()>& work) { dbi::Atomically(*session_, work); }

std::vector<std::string> Connection::GetTableNames() const { return session_->Live().TableNames(); }

std::string Connection::ServerVersion() const { return session_->Live().ServerVersion(); }

void Connection::SetFieldInfoSource(const FieldInfoSource* source) { session_->field_info = source; }

}  // namespace qv
