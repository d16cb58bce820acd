#pragma once
// Failures of the TCP line transport, by kind so callers can tell a time-out from a closed peer.
#include <string>

#include "platform/rtl/Exception.h"

namespace qv {

enum class TcpErrorKind {
    ConnectFailed,  // no connection could be made (resolve, refused, connect time-out)
    TimedOut,       // a read waited longer than its time-out
    ClosedByPeer,   // the other side closed or reset the connection
    LineTooLong,    // a line exceeded the connection's maximum line length
    NotConnected,   // the connection was closed on this side (or never opened)
    ListenFailed,   // the server could not bind or listen
    ReadLimit,      // the peer sent more than its reader accepts (a connection's line budget, an announced count)
    Io,             // any other socket error
};

const char* TcpErrorKindName(TcpErrorKind kind);

class TcpError : public Exception {
public:
    TcpError(TcpErrorKind kind, const std::string& message, bool sending = false)
        : Exception(message), kind_(kind), sending_(sending) {}
    TcpErrorKind Kind() const noexcept { return kind_; }
    // The failure came while sending (a TimedOut peer that took too little data), not while reading.
    bool WhileSending() const noexcept { return sending_; }

private:
    TcpErrorKind kind_;
    bool sending_;
};

}  // namespace qv
