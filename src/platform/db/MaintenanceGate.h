#pragma once
// The process-wide gate a database restore closes. While it is closed, every statement or
// transaction start outside a transaction (and every connection being opened) waits for it to open
// again, except on the thread that closed it; a waiter gives up after its connection's command
// time-out. Closing waits until no transaction is open on any connection of the process. Reopening
// after a restore raises the restore generation: a connection opened before it reopens itself at its
// next statement start outside a transaction, so it reads the restored database.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

namespace detail {
// Bit 0: closed; the bits above: the restore generation.
extern std::atomic<std::uint64_t> gMaintenanceState;
}  // namespace detail

// The hot path: one atomic load.
inline std::uint64_t MaintenanceGateState() { return detail::gMaintenanceState.load(std::memory_order_acquire); }
inline bool MaintenanceGateClosed(std::uint64_t state) { return (state & 1u) != 0; }
inline std::uint64_t RestoreGenerationOf(std::uint64_t state) { return state >> 1; }
// The open state of the same restore generation: what a connection records as let through, so that a
// closed gate never matches it.
inline std::uint64_t OpenGateState(std::uint64_t state) { return state & ~std::uint64_t{1}; }

// How long a waiter waits when its connection has no command time-out (0).
inline constexpr int kMaintenanceWaitCapSecs = 600;
// The seconds a wait bounded by a command time-out lasts.
inline int MaintenanceWaitSecs(int commandTimeoutSecs) {
    return commandTimeoutSecs > 0 ? commandTimeoutSecs : kMaintenanceWaitCapSecs;
}

class MaintenanceGate {
public:
    MaintenanceGate() = default;
    MaintenanceGate(const MaintenanceGate&) = delete;
    MaintenanceGate& operator=(const MaintenanceGate&) = delete;

    // Closes the gate for every thread but the calling one and waits (at most bound, real time)
    // until no transaction is open; false when the bound ran out or the gate is closed already (the
    // caller then opens it again with Open).
    bool Close(std::chrono::milliseconds bound);
    // Opens the gate; after a restore (NoteRestored since the last Open) with a new restore
    // generation. Opening an open gate does nothing.
    void Open();
    // Said by the restorer before it touches the database, so that the next Open makes every
    // connection reopen (a failed restore may have changed the database too).
    void NoteRestored();
    bool IsClosed() const { return MaintenanceGateClosed(MaintenanceGateState()); }

    // Waits while the gate is closed for this thread; the state it let the thread through with (closed
    // only for the closing thread).
    // Raises qv::Exception after timeoutSecs (0: kMaintenanceWaitCapSecs). what names the waiter
    // ("statement", "connection") in the message.
    std::uint64_t Pass(int timeoutSecs, const char* what = "statement");
    // A transaction begins: counted before the gate is looked at, so that Close either sees it or
    // it waits. Raises as Pass does.
    void EnterTransaction(int timeoutSecs);
    void LeaveTransaction();
    int OpenTransactions() const { return open_tx_.load(); }
    // Threads waiting for the gate to open.
    int Waiters() const;

private:
    bool ClosedForMe(std::uint64_t state) const;
    std::uint64_t WaitOpen(int timeoutSecs, const char* what);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<int> open_tx_{0};
    std::atomic<std::thread::id> closer_{};
    std::uint64_t generation_ = 0;  // under mu_
    bool restored_ = false;         // under mu_
    int waiters_ = 0;               // under mu_
};

MaintenanceGate& TheMaintenanceGate();

// The message of a waiter that gave up.
std::string MaintenanceWaitText(int seconds, const char* what);

}  // namespace qv
