#pragma once
// TCP client of the line protocol: connect with a time-out, then line and byte I/O with a time-out
// on every read. Used by one thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/TcpConnection.h"

namespace qv {

class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves host (a name such as "localhost" or a numeric address) and connects to the first
    // address that answers, all within the time-out. Closes a previous connection first.
    // Throws TcpError ConnectFailed.
    void Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
    bool Connected() const;
    void Disconnect();

    // Applies to the current connection and to later ones.
    void SetMaxLineLength(std::size_t length);

    // The open connection; throws TcpError NotConnected when there is none.
    TcpConnection& Connection();

    std::string ReadLn(std::chrono::milliseconds timeout) { return Connection().ReadLn(timeout); }
    std::vector<std::string> ReadDotStuffedLines(std::chrono::milliseconds timeout) {
        return Connection().ReadDotStuffedLines(timeout);
    }
    void ReadBytes(void* dest, std::size_t count, std::chrono::milliseconds timeout) {
        Connection().ReadBytes(dest, count, timeout);
    }
    void ReadStream(std::ostream& out, std::uint64_t count, std::chrono::milliseconds timeout) {
        Connection().ReadStream(out, count, timeout);
    }
    void WriteLn(std::string_view line, bool ascii_only = false) { Connection().WriteLn(line, ascii_only); }
    void WriteBytes(std::string_view bytes) { Connection().WriteBytes(bytes); }

private:
    std::unique_ptr<TcpConnection> conn_;
    std::size_t max_line_ = kDefaultMaxLineLength;
};

}  // namespace qv
