/*
 * Holds the closed bit and restore generation in one atomic word, so Pass takes no lock unless its
 * thread must wait. Close sets the bit and waits for the transaction count to reach zero; Open
 * clears it and wakes the waiters. Each EnterTransaction that returns needs one LeaveTransaction,
 * or a later Close runs out its bound.
 */
#include "platform/db/MaintenanceGate.h"

#include <fmt/format.h>

#include "platform/rtl/Exception.h"

namespace qv {

namespace detail {
// Constant initialisation makes the state readable from other static initialisers; 0 means open,
// generation 0.
constinit std::atomic<std::uint64_t> gMaintenanceState{0};
}  // namespace detail

using detail::gMaintenanceState;

MaintenanceGate& TheMaintenanceGate() {
    static MaintenanceGate gate;
    return gate;
}

std::string MaintenanceWaitText(int seconds, const char* what) {
    return fmt::format(
        "The Quorvel/net database is being restored; the {} waited {} seconds. Try again when the restore has "
        "finished.",
        what, seconds);
}

bool MaintenanceGate::Close(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    if (MaintenanceGateClosed(gMaintenanceState.load())) return false;
    closer_.store(std::this_thread::get_id());
    // seq_cst, paired with EnterTransaction: either this sees its count or it sees the gate closed
    gMaintenanceState.store((generation_ << 1) | 1u);
    return cv_.wait_for(lock, bound, [&] { return open_tx_.load() == 0; });
}

void MaintenanceGate::Open() {
    {
        std::lock_guard lock(mu_);
        if (!MaintenanceGateClosed(gMaintenanceState.load())) return;
        // Closed at generation 3 the state is 7; it reopens as 8 after a restore, otherwise as 6.
        if (restored_) ++generation_;
        restored_ = false;
        closer_.store(std::thread::id{});
        gMaintenanceState.store(generation_ << 1);
    }
    cv_.notify_all();
}

void MaintenanceGate::NoteRestored() {
    std::lock_guard lock(mu_);
    restored_ = true;
}

bool MaintenanceGate::ClosedForMe(std::uint64_t state) const {
    return MaintenanceGateClosed(state) && closer_.load() != std::this_thread::get_id();
}

std::uint64_t MaintenanceGate::WaitOpen(int timeoutSecs, const char* what) {
    const int secs = MaintenanceWaitSecs(timeoutSecs);
    std::unique_lock lock(mu_);
    ++waiters_;
    // the state seen open, not a later one: the next restore may have closed the gate again since
    std::uint64_t state = 0;
    const bool opened = cv_.wait_for(lock, std::chrono::seconds(secs), [&] {
        state = gMaintenanceState.load();
        return !ClosedForMe(state);
    });
    --waiters_;
    if (!opened) throw Exception(MaintenanceWaitText(secs, what));
    return state;
}

int MaintenanceGate::Waiters() const {
    std::lock_guard lock(mu_);
    return waiters_;
}

std::uint64_t MaintenanceGate::Pass(int timeoutSecs, const char* what) {
    std::uint64_t state = gMaintenanceState.load(std::memory_order_acquire);
    if (!ClosedForMe(state)) return state;
    return WaitOpen(timeoutSecs, what);
}

void MaintenanceGate::EnterTransaction(int timeoutSecs) {
    // The gate may close again between the end of a wait and the new count, so both steps are
    // repeated.
    for (;;) {
        open_tx_.fetch_add(1);
        if (!ClosedForMe(gMaintenanceState.load())) return;
        // The count is taken back before waiting; otherwise Close would wait for a transaction
        // that is itself waiting for the gate.
        LeaveTransaction();
        WaitOpen(timeoutSecs, "transaction");
    }
}

void MaintenanceGate::LeaveTransaction() {
    // fetch_sub returns the previous count, so 1 means the last transaction has just ended.
    if (open_tx_.fetch_sub(1) == 1 && MaintenanceGateClosed(gMaintenanceState.load())) {
        // under the lock, so that a Close about to wait cannot miss the wake-up
        { std::lock_guard lock(mu_); }
        cv_.notify_all();
    }
}

}  // namespace qv
