#pragma once
// One TCP connection carrying CR LF text lines and raw bytes: the job server's per-connection
// context and the job client's transport.
//
// Threads: reads belong to one thread (the connection's own); writes, Connected, Disconnect and the
// data slot may be used from any thread. Disconnect wakes a read or write blocked on another thread.
//
// Text is passed through byte for byte. The job protocol is 7-bit ASCII, so writers that must keep
// to it pass asciiOnly, which sends every other character as "?"; reads are never translated.
#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A time-out of zero waits without limit.
inline constexpr std::chrono::milliseconds kNoTimeOut{0};
inline constexpr std::size_t kDefaultMaxLineLength = 16384;
// Writes go out in pieces of at most this size, each of which the peer must take within the write
// time-out; a file is sent reading this much of it at a time.
inline constexpr std::size_t kTransferChunk = 64 * 1024;

struct PeerAddress {
    std::string address;  // numeric, IPv4 dotted ("127.0.0.1") also for IPv4-mapped IPv6 peers
    std::uint16_t port = 0;
    std::string ToString() const;  // "127.0.0.1:5000", "[::1]:5000"
};

// Every non-ASCII character of UTF-8 text (and every stray byte above 127) becomes one "?".
std::string ToAscii7(std::string_view text);

class TcpConnection {
public:
    // Takes ownership of a connected socket descriptor.
    TcpConnection(int fd, std::uint64_t id, PeerAddress peer);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    std::uint64_t Id() const { return id_; }
    const PeerAddress& Peer() const { return peer_; }

    // A line up to LF, without the LF and one CR before it. The time-out bounds the whole line.
    // Throws TcpError: TimedOut, ClosedByPeer (also when the peer closes amid a line), LineTooLong,
    // ReadLimit (beyond the line budget), NotConnected.
    std::string ReadLn();  // with ReadTimeOut()
    std::string ReadLn(std::chrono::milliseconds timeout);
    // Lines written by WriteDotStuffedLines, up to the closing "." line; the time-out is per line.
    std::vector<std::string> ReadDotStuffedLines(std::chrono::milliseconds timeout);
    // Exactly count bytes. The time-out bounds each wait for more data, so a large transfer that
    // keeps moving never times out.
    void ReadBytes(void* dest, std::size_t count, std::chrono::milliseconds timeout);
    std::string ReadBytes(std::size_t count, std::chrono::milliseconds timeout);
    void ReadStream(std::ostream& out, std::uint64_t count, std::chrono::milliseconds timeout);

    // Each call is sent whole and never interleaves with another thread's write. An LF inside a line
    // is sent as a blank, so a line can never carry another protocol line.
    // Throws TcpError: ClosedByPeer, NotConnected, Io, TimedOut (the peer did not take a piece of up to
    // kTransferChunk bytes within the write time-out; WhileSending() is true).
    void WriteLn(std::string_view line, bool asciiOnly = false);  // line + CR LF
    // Each line with CR LF, a line starting with "." doubled to "..", then a line holding ".".
    void WriteDotStuffedLines(const std::vector<std::string>& lines, bool asciiOnly = false);
    // The first count bytes of an open file as text lines, on the wire exactly as WriteDotStuffedLines
    // sends the lines StringList::LoadFromFile makes of them (LF, CR LF or CR ends a line; a leading
    // UTF-8 byte-order mark is skipped). The file is read kTransferChunk bytes at a time, so memory does
    // not grow with its size; a file that has become shorter is sent up to its end. Throws Io when the
    // file cannot be read.
    void WriteDotStuffedFile(int fd, std::uint64_t count, bool asciiOnly = false);
    void WriteBytes(const void* data, std::size_t count);
    void WriteBytes(std::string_view bytes);
    // Copies count bytes of the stream; throws Io when the stream ends early.
    void WriteStream(std::istream& in, std::uint64_t count);

    // False once either side has closed and no received data is left unread.
    bool Connected() const;
    // Closes both directions now; safe to call twice and from any thread.
    void Disconnect();

    void SetMaxLineLength(std::size_t length) { max_line_.store(length); }
    std::size_t MaxLineLength() const { return max_line_.load(); }
    void SetReadTimeOut(std::chrono::milliseconds timeout) { read_timeout_ms_.store(timeout.count()); }
    std::chrono::milliseconds ReadTimeOut() const { return std::chrono::milliseconds(read_timeout_ms_.load()); }
    // A peer that takes data too slowly must not hold a writer for ever: each piece of a write (see
    // kTransferChunk) must be taken within this time; 0 = no time-out.
    void SetWriteTimeOut(std::chrono::milliseconds timeout) { write_timeout_ms_.store(timeout.count()); }
    std::chrono::milliseconds WriteTimeOut() const { return std::chrono::milliseconds(write_timeout_ms_.load()); }
    // Bytes of lines, line ends included, that ReadLn may still return; a line beyond them throws
    // TcpError ReadLimit. 0 = no limit (the default). Belongs to the reading thread.
    void SetReadLineBudget(std::uint64_t bytes);

    // The data slot: whatever the connection's owner keeps with it (the job server keeps its job record).
    void SetData(std::any data);
    std::any Data() const;
    void ClearData();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Waits for data until the deadline (none when has_deadline is false) and appends it to in_.
    void Receive(bool has_deadline, TimePoint deadline, const char* waiting_for);
    std::size_t TakeBuffered(char* dest, std::size_t count);
    void Consumed();
    void SendAll(const char* data, std::size_t count);
    // SendAll for a caller that holds write_mu_.
    void SendLocked(const char* data, std::size_t count);
    void SendPiece(const char* data, std::size_t count, std::chrono::milliseconds timeout);

    int fd_;
    std::uint64_t id_;
    PeerAddress peer_;
    std::atomic<bool> closed_{false};
    mutable std::atomic<bool> peer_closed_{false};
    std::atomic<std::size_t> max_line_{kDefaultMaxLineLength};
    std::atomic<std::int64_t> read_timeout_ms_{0};
    std::atomic<std::int64_t> write_timeout_ms_{0};

    // Read side, owned by the reading thread; buffered_ mirrors the unread count for other threads.
    std::string in_;
    std::size_t head_ = 0;     // first unread byte
    std::size_t scanned_ = 0;  // bytes before this offset hold no LF
    std::atomic<std::size_t> buffered_{0};
    std::unique_ptr<char[]> chunk_;  // receive area, allocated on first read
    std::uint64_t line_budget_ = 0;  // as set; 0 = none
    std::uint64_t line_budget_left_ = 0;

    std::mutex write_mu_;
    mutable std::mutex data_mu_;
    std::any data_;
};

}  // namespace qv
