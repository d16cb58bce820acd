/*
 * Turns control signals into queued requests for the service thread and reports the service's
 * state to systemd. A dedicated thread collects the blocked signals with sigwait and pushes them
 * into the queue that Post also fills, and WaitForRequest takes them out in order. Because no
 * signal handler runs, the receiving code may use mutexes and condition variables freely.
 */
#include "platform/host/Daemon.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "platform/rtl/Exception.h"

namespace qv {

struct Daemon::Impl {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<ControlRequest> queue;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> shutting_down{false};
    std::thread signal_thread;
    sigset_t set{};
    bool installed = false;

    void Push(ControlRequest r) {
        {
            std::lock_guard lock(mu);
            queue.push_back(r);
            // Set before the request can be taken out, so whoever receives Stop also sees
            // StopRequested as true. The flag may be true while earlier requests still wait in the
            // queue.
            if (r == ControlRequest::Stop) stop_requested = true;
        }
        cv.notify_all();
    }
};

Daemon::Daemon() : impl_(std::make_unique<Impl>()) {}

Daemon::~Daemon() {
    if (impl_->installed && impl_->signal_thread.joinable()) {
        // SIGHUP is in the set only to wake the receiver at shutdown.
        impl_->shutting_down = true;
        // The flag has to be set before this signal, or the receiver would ignore it and the join
        // would wait forever. A receiver that already returned after a stop still has to be
        // joined.
        pthread_kill(impl_->signal_thread.native_handle(), SIGHUP);
        impl_->signal_thread.join();
    }
}

void Daemon::InstallSignalHandlers() {
    if (impl_->installed) return;
    sigemptyset(&impl_->set);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&impl_->set, s);
    if (pthread_sigmask(SIG_BLOCK, &impl_->set, nullptr) != 0)
        throw Exception("Cannot block the service-control signals");
    // A peer that closes its socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->installed = true;
    Impl* impl = impl_.get();
    impl_->signal_thread = std::thread([impl] {
        for (;;) {
            int sig = 0;
            if (sigwait(&impl->set, &sig) != 0) continue;
            switch (sig) {
                case SIGTERM:
                // The receiver ends with the first stop signal. Later control signals stay blocked
                // and pending, and only Post still adds requests.
                case SIGINT: impl->Push(ControlRequest::Stop); return;
                case SIGUSR1: impl->Push(ControlRequest::Pause); break;
                case SIGUSR2: impl->Push(ControlRequest::Continue); break;
                case SIGHUP:
                    if (impl->shutting_down) return;
                    break;
                default: break;
            }
        }
    });
}

std::optional<ControlRequest> Daemon::WaitForRequest(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mu);
    // The condition is tested before waiting, so a request queued earlier is returned at once,
    // even with a timeout of zero.
    impl_->cv.wait_for(lock, timeout, [this] { return !impl_->queue.empty(); });
    if (impl_->queue.empty()) return std::nullopt;
    ControlRequest r = impl_->queue.front();
    impl_->queue.pop_front();
    return r;
}

void Daemon::Post(ControlRequest request) { impl_->Push(request); }

bool Daemon::StopRequested() const { return impl_->stop_requested; }

void Daemon::NotifyReady(const std::string& status) {
    // The 0 keeps the notification socket in the environment for later calls. Newlines separate
    // the assignments, so the status should be a single line.
    sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void Daemon::NotifyStopping(const std::string& status) {
    sd_notifyf(0, "STOPPING=1\nSTATUS=%s", status.c_str());
}

void Daemon::NotifyStatus(const std::string& status) { sd_notifyf(0, "STATUS=%s", status.c_str()); }

void Daemon::NotifyStartFailed(const std::string& reason, int err) {
    if (err != 0)
        sd_notifyf(0, "STATUS=%s\nERRNO=%d", reason.c_str(), err);
    else
        NotifyStatus(reason);
}

}  // namespace qv
