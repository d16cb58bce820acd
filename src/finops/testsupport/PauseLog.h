#pragma once
// A fake clock for tests that notes each pause of the thread that made it, with whether the test
// connection had a transaction open at the time: work that holds the tables must not pause.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"

namespace qv::test {

class PauseLog final : public Clock {
public:
    struct Pause {
        std::int64_t ms;
        bool inTransaction;
    };
    PauseLog(TDateTime start, const Connection& db) : fake_(start), db_(db), thread_(std::this_thread::get_id()) {}
    TDateTime Now() const override { return fake_.Now(); }
    int UtcOffsetSeconds(TDateTime local) const override { return fake_.UtcOffsetSeconds(local); }
    std::int64_t TickMs() const override { return fake_.TickMs(); }
    void Sleep(std::chrono::milliseconds ms) override {
        const bool mine = std::this_thread::get_id() == thread_;
        {
            std::lock_guard lock(mu_);
            if (mine) pauses_.push_back({ms.count(), db_.InTransaction()});
        }
        fake_.Sleep(ms);
    }
    std::vector<Pause> Taken() const {
        std::lock_guard lock(mu_);
        return pauses_;
    }
    void Clear() {
        std::lock_guard lock(mu_);
        pauses_.clear();
    }
    std::int64_t Total(bool inTransaction) const {
        std::int64_t sum = 0;
        for (const Pause& p : Taken())
            if (p.inTransaction == inTransaction) sum += p.ms;
        return sum;
    }
    bool Took(std::int64_t ms) const {
        for (const Pause& p : Taken())
            if (p.ms == ms) return true;
        return false;
    }

private:
    FakeClock fake_;
    const Connection& db_;
    std::thread::id thread_;
    mutable std::mutex mu_;
    std::vector<Pause> pauses_;
};

}  // namespace qv::test
