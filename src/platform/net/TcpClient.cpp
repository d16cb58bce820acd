#include "platform/net/TcpClient.h"

#include <asio.hpp>

#include <fmt/format.h>

#include "platform/net/AsioAddress.h"
#include "platform/net/TcpError.h"

namespace qv {

using asio::ip::tcp;

TcpClient::TcpClient() = default;
TcpClient::~TcpClient() = default;

void TcpClient::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    conn_.reset();
    const std::string target = fmt::format("{}:{}", host, port);
    asio::io_context io;
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    asio::error_code result = asio::error::would_block;
    const auto on_resolved = [&](const asio::error_code& ec, const tcp::resolver::results_type& found) {
        if (ec) {
            result = ec;
            return;
        }
        asio::async_connect(socket, found, [&](const asio::error_code& connect_ec, const tcp::endpoint&) {
            result = connect_ec;
        });
    };
    // No address_configured flag: on a machine with loopback only it would hide 127.0.0.1.
    // A cancelled lookup still runs to its end on asio's resolver thread; only the connect is cut short.
    resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service, on_resolved);
    if (timeout > std::chrono::milliseconds::zero())
        io.run_for(timeout);
    else
        io.run();
    if (result == asio::error::would_block) {
        resolver.cancel();
        asio::error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run();  // lets the cancelled operations finish before their objects go
        throw TcpError(TcpErrorKind::ConnectFailed,
                       fmt::format("Cannot connect to {}: no answer within {} ms.", target, timeout.count()));
    }
    if (result)
        throw TcpError(TcpErrorKind::ConnectFailed, fmt::format("Cannot connect to {}: {}.", target, result.message()));

    asio::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec) throw TcpError(TcpErrorKind::ConnectFailed, fmt::format("Cannot connect to {}: {}.", target, ec.message()));
    const int fd = socket.release(ec);
    if (ec) throw TcpError(TcpErrorKind::ConnectFailed, fmt::format("Cannot connect to {}: {}.", target, ec.message()));
    conn_ = std::make_unique<TcpConnection>(fd, 0, PeerAddress{NormalizedAddress(remote.address()), remote.port()});
    conn_->SetMaxLineLength(max_line_);
}

bool TcpClient::Connected() const { return conn_ && conn_->Connected(); }

void TcpClient::Disconnect() {
    if (conn_) conn_->Disconnect();
}

void TcpClient::SetMaxLineLength(std::size_t length) {
    max_line_ = length;
    if (conn_) conn_->SetMaxLineLength(length);
}

TcpConnection& TcpClient::Connection() {
    if (!conn_) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
    return *conn_;
}

}  // namespace qv
