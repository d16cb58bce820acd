#pragma once
// What a Connection shares with the data sets opened on it. It outlives a closed or freed
// Connection object, so a data set whose connection is gone fails cleanly ("not connected")
// rather than touching freed memory.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/Backend.h"
#include "platform/db/Connection.h"
#include "platform/db/MaintenanceGate.h"

namespace qv::dbi {

std::unique_ptr<Backend> OpenBackend(const ConnectionParams& params);

struct Session {
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::unique_ptr<Backend> backend;
    // What the backend was opened with, for the reopen after a restore.
    ConnectionParams params;
    // The maintenance gate's open state of the restore generation the backend reads (OpenGateState):
    // statements pass without waiting only while the gate's state equals it.
    std::uint64_t gate_seen = 0;
    // Changes on every open and close; prepared statements of an older generation are stale.
    std::uint64_t generation = 0;
    const FieldInfoSource* field_info = nullptr;
    int savepoint_seq = 0;
    // The statements queries and Execute have run (see Connection::StatementsRun).
    std::uint64_t statements_run = 0;

    // The open backend, for a statement or a transaction to start on. Outside a transaction it first
    // passes the maintenance gate and, after a restore, reopens the connection.
    Backend& Live() {
        if (!backend) NotOpen();
        if (MaintenanceGateState() != gate_seen) [[unlikely]]
            PassGate();
        return *backend;
    }
    // Transactions go through these, so the maintenance gate knows how many are open.
    void Begin();
    void Commit();
    void Rollback();
    // Drops the backend (an open transaction is rolled back).
    void Drop();

private:
    [[noreturn]] static void NotOpen();
    void PassGate();
    void Reopen(std::uint64_t state);
    // Brings the gate's count in line once the backend's transaction has ended.
    void SyncTransaction();
    void EndTransaction(void (Backend::*end)());

    // The backend a reopen replaced: references taken to it earlier in the same call stay valid.
    std::unique_ptr<Backend> retired_;
    bool tx_counted_ = false;
};

// Runs f inside a transaction of its own, or inside a savepoint when one is already open;
// everything f did is undone when it throws.
template <class F>
void Atomically(Session& s, F&& f) {
    Backend& be = s.Live();
    if (!be.InTransaction()) {
        s.Begin();
        try {
            f();
            s.Commit();
        } catch (...) {
            try {
                if (s.backend && s.backend->InTransaction()) s.Rollback();
            } catch (...) {
            }
            throw;
        }
        return;
    }
    const std::string sp = "qv_sp" + std::to_string(++s.savepoint_seq);
    be.Savepoint(sp);
    try {
        f();
        be.ReleaseSavepoint(sp);
    } catch (...) {
        try {
            be.RollbackToSavepoint(sp);
            be.ReleaseSavepoint(sp);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace qv::dbi
