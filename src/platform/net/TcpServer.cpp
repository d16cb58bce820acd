/*
 * Accepts TCP connections on one acceptor thread and serves each on a thread of its own.
 * StartListening opens the acceptors and runs io; each accepted socket goes from Arm to Admit,
 * which applies the filter and the cap, adds an Entry and starts Run. Run calls the handlers,
 * closes the connection and marks the entry done, which wakes the joiner and whoever waits for
 * active to reach zero. listen_mu guards the listening state and mu the connection list; event
 * callbacks run without mu. Shutdown keeps an order: stop listening, close connections, wait for
 * their handlers, then end the joiner.
 */
#include "platform/net/TcpServer.h"

#include <asio.hpp>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/net/AsioAddress.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/Clock.h"

namespace qv {

using asio::ip::tcp;

namespace {

// std::thread cannot choose its stack size. Throws std::system_error as std::thread does.
pthread_t StartThread(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) throw std::system_error(rc, std::generic_category());
    int rc = 0;
    // Zero leaves the process default. pthread_attr_setstacksize rejects sizes below
    // PTHREAD_STACK_MIN, so a request for 1 byte becomes the minimum.
    if (stack_bytes > 0)
        rc = pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN));
    // On the heap, because the new thread may start after this function has returned. If
    // pthread_create fails, owned still frees the body; on success the thread's own unique_ptr
    // does.
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t id{};
    if (rc == 0)
        rc = pthread_create(
            &id, &attr,
            [](void* arg) noexcept -> void* {
                const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
                (*run)();
                return nullptr;
            },
            owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category());
    owned.release();  // the thread owns it now
    return id;
}

}  // namespace

struct TcpServer::Impl {
    // Run holds the address of its Entry, so the object must stay in place until done is set;
    // after that TakeFinished may erase it.
    struct Entry {
        std::shared_ptr<TcpConnection> conn;
        pthread_t thread{};  // runs until done, then the joiner (or Reap) joins it
        bool done = false;
    };

    TcpServerConfig config;
    TcpServerEvents events;

    // Listening: guarded by listen_mu; the acceptors are used only on the acceptor thread while it runs.
    mutable std::mutex listen_mu;
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::thread accept_thread;
    std::atomic<bool> listening{false};
    // Kept after StopListening, so a server configured with port 0 comes back on the port it had.
    std::atomic<std::uint16_t> bound_port{0};

    // Connections, in accept order.
    mutable std::mutex mu;
    std::condition_variable ended;  // a connection has ended, or the joiner is to stop
    std::list<std::unique_ptr<Entry>> entries;
    // Number of entries not yet done. It falls after on_disconnect has returned, not when the
    // socket closes, so a connection that is ending still counts against max_connections.
    std::size_t active = 0;
    std::uint64_t next_id = 1;
    // Joins each connection thread as it ends, so a burst's stacks go back at once; started with the
    // first connection, ended by the destructor.
    std::thread joiner;
    bool stop_joining = false;

    Impl(TcpServerConfig c, TcpServerEvents e) : config(std::move(c)), events(std::move(e)) {}

    // Runs on the acceptor thread, where an exception from the callback would leave io.run and end
    // the accepting.
    void ListenException(const std::string& message) {
        if (!events.on_listen_exception) return;
        try {
            events.on_listen_exception(message);
        } catch (...) {
        }
    }

    void Refused(const PeerAddress& peer, TcpRefusal why) {
        if (!events.on_refused) return;
        try {
            events.on_refused(peer, why);
        } catch (...) {
        }
    }

    std::unique_ptr<tcp::acceptor> OpenAcceptor(const asio::ip::address& address, std::uint16_t port) {
        const tcp::endpoint endpoint(address, port);
        auto acceptor = std::make_unique<tcp::acceptor>(io);
        asio::error_code ec;
        acceptor->open(endpoint.protocol(), ec);
        // Lets a later listen bind the same port while connections from the earlier one are still
        // open.
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && address.is_v6() && address.is_unspecified()) acceptor->set_option(asio::ip::v6_only(false), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            throw TcpError(TcpErrorKind::ListenFailed,
                           fmt::format("Cannot listen on {}: {}.",
                                       PeerAddress{address.to_string(), port}.ToString(), ec.message()));
        return acceptor;
    }

    // One async_accept delivers one connection, so the handler arms the acceptor again. Once the
    // acceptor is closed it returns instead, which leaves io without work and lets io.run end.
    void Arm(tcp::acceptor& acceptor) {
        acceptor.async_accept([this, &acceptor](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                ListenException(fmt::format("Accepting a connection failed: {}.", ec.message()));
                // Out of descriptors and the like: give the system a moment instead of spinning.
                TheClock().Sleep(std::chrono::milliseconds(50));
            } else {
                Admit(std::move(socket));
            }
            Arm(acceptor);
        });
    }

    void Admit(tcp::socket socket) {
        asio::error_code ec;
        const tcp::endpoint remote = socket.remote_endpoint(ec);
        if (ec) return;  // gone before we looked
        const PeerAddress peer{NormalizedAddress(remote.address()), remote.port()};

        if (events.accept_peer) {
            bool allowed = false;
            try {
                allowed = events.accept_peer(peer);
            } catch (const std::exception& e) {
                ListenException(fmt::format("Peer filter failed for {}: {}", peer.ToString(), e.what()));
            }
            if (!allowed) {
                Refused(peer, TcpRefusal::PeerNotAllowed);
                socket.close(ec);
                return;
            }
        }

        std::unique_lock lock(mu);
        // With a cap of 1 and one connection active, 1 >= 1 refuses the next. The lock is released
        // first because on_refused may call ConnectionCount, which takes mu.
        if (config.max_connections > 0 && active >= config.max_connections) {
            lock.unlock();
            Refused(peer, TcpRefusal::TooManyConnections);
            socket.close(ec);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        // Takes the descriptor out of the asio socket, whose destructor would otherwise close it
        // under the TcpConnection. The call overwrites ec, so a failed no_delay does not turn the
        // peer away.
        const int fd = socket.release(ec);
        if (ec) return;
        auto conn = std::make_shared<TcpConnection>(fd, next_id++, peer);
        conn->SetMaxLineLength(config.max_line_length);
        conn->SetReadTimeOut(config.read_time_out);
        if (config.write_time_out.count() > 0) conn->SetWriteTimeOut(config.write_time_out);
        auto& entry = *entries.emplace_back(std::make_unique<Entry>());
        entry.conn = std::move(conn);
        ++active;
        // mu stays held until entry.thread is set. Run needs mu to mark the entry done, so even a
        // handler that returns at once is not picked up for joining before its thread id is
        // stored.
        try {
            if (!joiner.joinable()) joiner = std::thread([this] { JoinFinished(); });
            entry.thread = StartThread(config.connection_stack_size, [this, &entry] { Run(&entry); });
        } catch (const std::exception& e) {
            --active;
            entry.conn->Disconnect();
            entries.pop_back();
            lock.unlock();
            ListenException(fmt::format("Cannot start a thread for {}: {}", peer.ToString(), e.what()));
        }
    }

    void Run(Entry* entry) {
        TcpConnection& conn = *entry->conn;
        try {
            if (events.on_connect) events.on_connect(conn);
            if (events.on_execute) events.on_execute(conn);
        } catch (const std::exception& e) {
            Failed(conn, e);
        } catch (...) {
            Failed(conn, Exception("Unknown error in a connection handler."));
        }
        conn.Disconnect();
        try {
            if (events.on_disconnect) events.on_disconnect(conn);
        } catch (...) {
        }
        // Comes after on_disconnect, which may still read the data slot. Emptying it here matters
        // when someone keeps the shared_ptr to the connection.
        conn.ClearData();
        std::lock_guard lock(mu);
        // Last use of entry: once mu is released another thread may erase it. notify_all, because
        // the joiner and a waiting Stop or destructor watch ended for different conditions.
        entry->done = true;
        --active;
        ended.notify_all();
    }

    void Failed(TcpConnection& conn, const std::exception& e) {
        if (!events.on_exception) return;
        try {
            events.on_exception(conn, e);
        } catch (...) {
        }
    }

    // Takes the entries of connections that have ended off the list; their threads are the caller's to join.
    std::vector<pthread_t> TakeFinished() {
        // The caller holds mu. Erasing while collecting hands each thread id out once, to the
        // joiner or to Reap; a thread must not be joined twice.
        std::vector<pthread_t> done;
        for (auto it = entries.begin(); it != entries.end();) {
            if ((*it)->done) {
                done.push_back((*it)->thread);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }

    // Joins the threads of connections that have ended.
    void Reap() {
        std::vector<pthread_t> done;
        {
            std::lock_guard lock(mu);
            done = TakeFinished();
        }
        for (const pthread_t t : done) pthread_join(t, nullptr);
    }

    // Gives up mu while joining, so that admissions go on; connections that end meanwhile are
    // found on the next pass. Returns once stop_joining is set and no finished entry is left.
    void JoinFinished() {
        std::unique_lock lock(mu);
        for (;;) {
            ended.wait(lock, [this] {
                return stop_joining || std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e->done; });
            });
            const std::vector<pthread_t> done = TakeFinished();
            if (done.empty() && stop_joining) return;
            lock.unlock();
            for (const pthread_t t : done) pthread_join(t, nullptr);
            lock.lock();
        }
    }

    void StopJoiner() {
        {
            std::lock_guard lock(mu);
            stop_joining = true;
        }
        ended.notify_all();
        if (joiner.joinable()) joiner.join();
    }

    void StartListening() {
        std::lock_guard lock(listen_mu);
        if (listening.load()) return;
        const asio::ip::address address = ParseListenAddress(config.address);
        const std::uint16_t port = config.port != 0 ? config.port : bound_port.load();
        // Collected locally: if the second listener cannot be opened, the exception closes the
        // first and the server's state is unchanged.
        std::vector<std::unique_ptr<tcp::acceptor>> opened;
        opened.push_back(OpenAcceptor(address, port));
        const std::uint16_t bound = opened.front()->local_endpoint().port();
        const bool covers_loopback = address.is_unspecified() || address == asio::ip::address(asio::ip::address_v4::loopback());
        if (config.also_loopback && !covers_loopback)
            opened.push_back(OpenAcceptor(asio::ip::address_v4::loopback(), bound));
        bound_port.store(bound);
        acceptors = std::move(opened);
        // A context whose run has ended stays stopped until restarted. Arming comes before the
        // thread starts, since run would return at once without a pending accept.
        io.restart();
        for (auto& acceptor : acceptors) Arm(*acceptor);
        accept_thread = std::thread([this] {
            try {
                io.run();
            } catch (const std::exception& e) {
                ListenException(fmt::format("The listener stopped: {}", e.what()));
            }
        });
        listening.store(true);
    }

    void StopListening() {
        std::lock_guard lock(listen_mu);
        if (!listening.load()) return;
        // Posted, because the acceptors belong to the acceptor thread while it runs. That thread
        // is joined below, so StopListening must not be called from accept_peer, on_refused or
        // on_listen_exception.
        asio::post(io, [this] {
            for (auto& acceptor : acceptors) {
                // Peers whose connect already completed would be reset by the close: serve them.
                asio::error_code ec;
                // In non-blocking mode accept fails once the queue is empty, which ends the loop.
                // The close then aborts the pending async_accept, so io.run can return.
                acceptor->non_blocking(true, ec);
                while (!ec) {
                    tcp::socket socket(io);
                    acceptor->accept(socket, ec);
                    if (!ec) Admit(std::move(socket));
                }
                acceptor->close(ec);
            }
        });
        accept_thread.join();
        acceptors.clear();
        listening.store(false);
    }

    void CloseAll() {
        std::lock_guard lock(mu);
        for (auto& entry : entries)
            if (!entry->done) entry->conn->Disconnect();
    }
};

TcpServer::TcpServer(TcpServerConfig config, TcpServerEvents events)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(events))) {}

TcpServer::~TcpServer() {
    // With the acceptor thread joined no connection can be added, so CloseAll misses none and
    // active can only fall. Must not run on a connection thread, whose own entry would keep active
    // above zero.
    impl_->StopListening();
    impl_->CloseAll();
    {
        std::unique_lock lock(impl_->mu);
        impl_->ended.wait(lock, [this] { return impl_->active == 0; });
    }
    impl_->StopJoiner();
    impl_->Reap();
}

void TcpServer::StartListening() { impl_->StartListening(); }

void TcpServer::StopListening() { impl_->StopListening(); }

bool TcpServer::IsListening() const { return impl_->listening.load(); }

std::uint16_t TcpServer::Port() const { return impl_->bound_port.load(); }

TcpStopReport TcpServer::Stop(std::chrono::milliseconds wait, bool close_connections) {
    impl_->StopListening();
    if (close_connections) impl_->CloseAll();
    TcpStopReport report;
    {
        std::unique_lock lock(impl_->mu);
        impl_->ended.wait_for(lock, wait, [this] { return impl_->active == 0; });
        for (const auto& entry : impl_->entries)
            if (!entry->done) report.still_running.push_back({entry->conn->Id(), entry->conn->Peer()});
    }
    // The joiner may already have taken some of the ended threads; this joins the rest. The joiner
    // itself keeps running, so the server can listen again.
    impl_->Reap();
    return report;
}

std::size_t TcpServer::ConnectionCount() const {
    std::lock_guard lock(impl_->mu);
    return impl_->active;
}

void TcpServer::ForEachConnection(const std::function<bool(const std::shared_ptr<TcpConnection>&)>& visit) const {
    std::lock_guard lock(impl_->mu);
    // An entry that is not done may already be past Disconnect with on_disconnect still running,
    // so the visitor can meet a closed connection.
    for (const auto& entry : impl_->entries)
        if (!entry->done && !visit(entry->conn)) return;
}

}  // namespace qv
