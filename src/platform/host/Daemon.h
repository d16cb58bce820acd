#pragma once
// The process's life cycle as a foreground daemon under systemd: service-control requests arrive as
// signals (SIGTERM/SIGINT stop, SIGUSR1 pause, SIGUSR2 continue) and are handed to the service thread
// as a queue of requests; the supervisor learns our state through sd_notify.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qv {

enum class ControlRequest { Stop, Pause, Continue };

class Daemon {
public:
    Daemon();
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Blocks the control signals in the calling thread (call before any other thread starts, so every
    // thread inherits the mask) and starts the thread that receives them.
    void InstallSignalHandlers();

    // Waits up to `timeout` for the next control request; nothing when none came.
    std::optional<ControlRequest> WaitForRequest(std::chrono::milliseconds timeout);
    // Queues a request as if its signal had arrived (tests, and internal stops).
    void Post(ControlRequest request);
    // True once a stop was requested; stays true.
    bool StopRequested() const;

    // Supervisor notifications; no-ops when not started by systemd.
    static void NotifyReady(const std::string& status);
    static void NotifyStopping(const std::string& status);
    static void NotifyStatus(const std::string& status);
    // A start that failed: the reason as the status, with the errno value when one explains it (not 0).
    static void NotifyStartFailed(const std::string& reason, int err);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
