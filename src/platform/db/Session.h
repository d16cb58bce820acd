#pragma once
// What a Connection shares with the data sets opened on it. It outlives a closed or freed
// Connection object, so a data set whose connection is gone fails cleanly ("not connected")
// rather than touching freed memory.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/Backend.h"

namespace qv::dbi {

struct Session {
    std::unique_ptr<Backend> backend;
    // Changes on every open and close; prepared statements of an older generation are stale.
    std::uint64_t generation = 0;
    const FieldInfoSource* field_info = nullptr;
    int savepoint_seq = 0;

    Backend& Live() const;
};

// Runs f inside a transaction of its own, or inside a savepoint when one is already open;
// everything f did is undone when it throws.
template <class F>
void Atomically(Session& s, F&& f) {
    Backend& be = s.Live();
    if (!be.InTransaction()) {
        be.Begin();
        try {
            f();
            be.Commit();
        } catch (...) {
            try {
                if (be.InTransaction()) be.Rollback();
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
