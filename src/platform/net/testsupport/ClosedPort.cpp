/*
 * Binds a TCP socket to a loopback port picked by the system and keeps it open, without ever
 * calling listen, until the destructor closes it.
 */
#include "platform/net/testsupport/ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/rtl/Exception.h"

namespace qv {

ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Taken before close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        throw Exception("Cannot reserve a loopback port: " + reason);
    }
    // The bind asked for port zero, so the real port is known only from getsockname, in network
    // byte order.
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv
