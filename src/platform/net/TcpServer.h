#pragma once
// TCP server with one thread per connection: an acceptor thread admits each peer (address filter,
// connection cap) and hands it to a new thread that runs the connect, execute and disconnect events.
// One connection carries one job: when the execute event returns, the connection is closed.
// A connection's thread is joined as soon as it ends, so the stacks of a burst are returned at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/TcpConnection.h"

namespace qv {

enum class TcpRefusal { PeerNotAllowed, TooManyConnections };

// One thread per connection stays cheap only with small stacks; a handler needs little.
inline constexpr std::size_t kDefaultConnectionStackSize = 1024 * 1024;

struct TcpServerConfig {
    std::string address = "127.0.0.1";  // numeric address ("0.0.0.0" or "::" for all); "localhost" is 127.0.0.1
    std::uint16_t port = 0;             // 0: a free port, which Port() reports and later listens reuse
    bool also_loopback = false;         // also listen on 127.0.0.1, same port, unless address is it or all
    std::size_t max_connections = 0;    // open connections beyond this are refused; 0 = no cap
    std::size_t max_line_length = kDefaultMaxLineLength;  // initial value of each connection's
    std::chrono::milliseconds read_time_out = kNoTimeOut;  // initial value of each connection's
    std::chrono::milliseconds write_time_out = kNoTimeOut;  // each connection's; see SetWriteTimeOut
    // Stack of each connection thread, raised to the system minimum; 0 = the process default.
    std::size_t connection_stack_size = kDefaultConnectionStackSize;
};

// Events run on the acceptor thread (accept_peer, on_refused, on_listen_exception) or on the
// connection's thread (the others). All are optional. An exception thrown by on_connect or on_execute
// goes to on_exception; exceptions out of the other events are dropped.
struct TcpServerEvents {
    std::function<bool(const PeerAddress&)> accept_peer;  // false refuses the peer
    std::function<void(const PeerAddress&, TcpRefusal)> on_refused;
    std::function<void(TcpConnection&)> on_connect;
    std::function<void(TcpConnection&)> on_execute;
    std::function<void(TcpConnection&)> on_disconnect;  // after the connection is closed
    std::function<void(TcpConnection&, const std::exception&)> on_exception;
    std::function<void(const std::string&)> on_listen_exception;
};

struct TcpRunningConnection {
    std::uint64_t id = 0;
    PeerAddress peer;
};

struct TcpStopReport {
    std::vector<TcpRunningConnection> still_running;  // threads that had not ended within the wait
};

class TcpServer {
public:
    TcpServer(TcpServerConfig config, TcpServerEvents events);
    // Stops listening, closes every connection and waits for all connection threads: their
    // handlers must return once their connection is closed.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Binds and listens; throws TcpError ListenFailed with the address and the reason.
    void StartListening();
    // Closes the listeners only: running connections go on (pause).
    void StopListening();
    bool IsListening() const;
    std::uint16_t Port() const;  // the bound port, 0 before the first listen

    // Stops listening, closes the open connections when asked (a handler blocked in a read or write
    // then gets TcpError NotConnected) and waits up to `wait` for the connection threads.
    TcpStopReport Stop(std::chrono::milliseconds wait, bool close_connections = true);

    std::size_t ConnectionCount() const;
    // Visits the open connections in the order they were accepted until the visitor returns false.
    // Runs under the connection-list lock: the visitor must not call this server. Another thread may
    // write to a visited connection or read its data slot, never read from it.
    void ForEachConnection(const std::function<bool(const std::shared_ptr<TcpConnection>&)>& visit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
