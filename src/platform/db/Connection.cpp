/*
 * Carries out a connection's work through a shared dbi::Session, which owns the backend and deals
 * with the maintenance gate. The gate holds work back during a restore, and its restore
 * generation, compared with gate_seen, tells a session that its backend must be reopened. A
 * transaction is counted at the gate from before it begins until the engine no longer reports it,
 * and tx_counted_ records that this session owes the gate a LeaveTransaction.
 */
#include "platform/db/Connection.h"

#include "platform/db/Binding.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Session.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// Removes a password from a message, should a driver ever repeat it.
std::string Scrub(std::string msg, const std::string& password) {
    if (password.size() >= 3) msg = StringReplace(msg, password, "********");
    return msg;
}

}  // namespace

namespace dbi {

// Turns each standard exception into a plain Exception with the password starred out, so callers
// have one type to catch.
std::unique_ptr<Backend> OpenBackend(const ConnectionParams& params) {
    try {
        if (params.Backend == DbBackend::SQLite)
            return OpenSqlite(params.Path, params.CreateIfMissing, params.CommandTimeout);
        return OpenPostgres(params.Host, params.Port, params.Database, params.User, params.Password,
                            params.CommandTimeout);
    } catch (const std::exception& e) {
        throw Exception(Scrub(e.what(), params.Password));
    }
}

Session::~Session() {
    // Without this the gate would go on counting a transaction whose session is gone.
    if (tx_counted_) TheMaintenanceGate().LeaveTransaction();
}

void Session::NotOpen() {
    throw Exception("The database connection is not open. Open the connection before using it.");
}

void Session::PassGate() {
    // inside a transaction nothing waits and nothing reopens: the restore waited for it to end
    if (backend->InTransaction()) return;
    // A changed restore generation means the database was replaced after this backend was opened.
    const std::uint64_t state = TheMaintenanceGate().Pass(params.CommandTimeout);
    if (RestoreGenerationOf(state) != RestoreGenerationOf(gate_seen))
        Reopen(state);
    else
        gate_seen = OpenGateState(state);
}

void Session::Reopen(std::uint64_t state) {
    // a failed reopen keeps the old backend and tries again at the next statement
    std::unique_ptr<Backend> fresh = OpenBackend(params);
    // The old backend is kept, not destroyed, until the next reopen or Drop.
    retired_ = std::move(backend);
    backend = std::move(fresh);
    gate_seen = OpenGateState(state);
    ++generation;
}

void Session::Begin() {
    Backend& be = Live();
    if (be.InTransaction())
        throw Exception("A transaction is already open on this connection. Commit or roll it back first.");
    // a transaction that ended without this session (the engine's own roll-back, a lost connection)
    // is still counted: uncount it before counting this one
    SyncTransaction();
    MaintenanceGate& gate = TheMaintenanceGate();
    // Counted before the engine begins, so that no restore can start between the two steps.
    gate.EnterTransaction(params.CommandTimeout);
    try {
        // a restore may have ended while this waited to be counted
        const std::uint64_t state = MaintenanceGateState();
        if (RestoreGenerationOf(state) != RestoreGenerationOf(gate_seen)) Reopen(state);
        // Uses the member and not be, which may refer to a backend that Reopen has just replaced.
        backend->Begin();
    } catch (...) {
        // tx_counted_ is still false here, so neither SyncTransaction nor the destructor would
        // give this count back.
        gate.LeaveTransaction();
        throw;
    }
    tx_counted_ = true;
}

// Asks the engine whether the counted transaction still exists and leaves the gate if not. The
// flag is cleared with it, so further calls do nothing.
void Session::SyncTransaction() {
    if (tx_counted_ && !(backend && backend->InTransaction())) {
        tx_counted_ = false;
        TheMaintenanceGate().LeaveTransaction();
    }
}

void Session::EndTransaction(void (Backend::*end)()) {
    try {
        (Live().*end)();
    } catch (...) {
        // A failed commit may or may not have ended the transaction; one that is still open stays
        // counted.
        SyncTransaction();
        throw;
    }
    SyncTransaction();
}

void Session::Commit() { EndTransaction(&Backend::Commit); }

void Session::Rollback() { EndTransaction(&Backend::Rollback); }

void Session::Drop() {
    if (!backend) return;
    try {
        if (backend->InTransaction()) backend->Rollback();
    } catch (...) {
        // closing discards an open transaction whatever the server answers
    }
    backend.reset();
    retired_.reset();
    // Must follow the reset: with no backend left, a counted transaction is taken as ended.
    SyncTransaction();
    ++generation;
}

}  // namespace dbi

// The session object lives as long as the connection and outlasts it for whoever shares it; Close
// only empties it.
Connection::Connection() : session_(std::make_shared<dbi::Session>()) {}

Connection::~Connection() { Close(); }

void Connection::Open(const ConnectionParams& params) {
    Close();
    // Set before opening, so that Describe names the target even when the open fails.
    params_ = params;
    // a restore in progress holds new connections back too
    const std::uint64_t state = TheMaintenanceGate().Pass(params.CommandTimeout, "connection");
    // The gate state was read before this call, so a restore that ends meanwhile shows as a new
    // generation later and leads to a reopen.
    session_->backend = dbi::OpenBackend(params);
    session_->params = params;
    session_->gate_seen = OpenGateState(state);
    ++session_->generation;
}

void Connection::Close() { session_->Drop(); }

bool Connection::Connected() const { return session_->backend != nullptr; }

const Dialect& Connection::GetDialect() const { return DialectFor(params_.Backend); }

std::string Connection::Describe() const {
    if (params_.Backend == DbBackend::SQLite) return "SQLite " + params_.Path;
    return "PostgreSQL " + params_.Database + "@" + params_.Host + ":" + std::to_string(params_.Port) + " user " +
           params_.User;
}

// The session's copy serves gate waits and later reopens, while the live backend has to be told
// directly.
void Connection::SetCommandTimeout(int seconds) {
    params_.CommandTimeout = seconds;
    session_->params.CommandTimeout = seconds;
    if (session_->backend) session_->backend->SetCommandTimeout(seconds);
}

void Connection::BeginTrans() { session_->Begin(); }

void Connection::CommitTrans() {
    if (!session_->Live().InTransaction())
        throw Exception("No transaction is open on this connection; there is nothing to commit.");
    session_->Commit();
}

void Connection::RollbackTrans() {
    if (!session_->Live().InTransaction())
        throw Exception("No transaction is open on this connection; there is nothing to roll back.");
    session_->Rollback();
}

bool Connection::InTransaction() const { return session_->backend && session_->backend->InTransaction(); }

std::int64_t Connection::Execute(const std::string& sql) { return Execute(sql, Params()); }

std::int64_t Connection::Execute(const std::string& sql, const Params& params) {
    dbi::BoundSql bound = dbi::PrepareBound(session_->Live(), sql, params);
    // Counted after binding and before running: a missing parameter leaves the count alone, a
    // statement the engine refuses still adds one.
    ++session_->statements_run;
    bound.statement->Execute();
    return bound.statement->RowsAffected();
}

std::uint64_t Connection::StatementsRun() const { return session_->statements_run; }

void Connection::ExecuteScript(const std::string& script) {
    Atomically([&] { session_->Live().ExecScript(script); });
}

void Connection::Atomically(const std::function<void()>& work) { dbi::Atomically(*session_, work); }

std::vector<std::string> Connection::GetTableNames() const { return session_->Live().TableNames(); }

std::string Connection::ServerVersion() const { return session_->Live().ServerVersion(); }

// The pointer stays set across Close and Open, so the source must outlive its use or be replaced
// with null.
void Connection::SetFieldInfoSource(const FieldInfoSource* source) { session_->field_info = source; }

}  // namespace qv
