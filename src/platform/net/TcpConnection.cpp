#include "platform/net/TcpConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

#include <fmt/format.h>

#include "platform/net/TcpError.h"

namespace qv {
namespace {

constexpr std::size_t kReceiveChunk = 64 * 1024;  // also the largest piece WriteStream sends at once
constexpr std::size_t kCompactAt = 64 * 1024;

bool IsResetError(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN; }

void AppendLine(std::string& out, std::string_view line, bool ascii_only) {
    const std::size_t start = out.size();
    if (ascii_only)
        out += ToAscii7(line);
    else
        out.append(line);
    // Readers split lines at LF only, so an LF inside the text is the one byte that could start a line.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\n', ' ');
    out += "\r\n";
}

// Bytes of a UTF-8 sequence led by b, 0 when b cannot lead one.
int Utf8Length(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

const char* TcpErrorKindName(TcpErrorKind kind) {
    switch (kind) {
        case TcpErrorKind::ConnectFailed: return "ConnectFailed";
        case TcpErrorKind::TimedOut: return "TimedOut";
        case TcpErrorKind::ClosedByPeer: return "ClosedByPeer";
        case TcpErrorKind::LineTooLong: return "LineTooLong";
        case TcpErrorKind::NotConnected: return "NotConnected";
        case TcpErrorKind::ListenFailed: return "ListenFailed";
        case TcpErrorKind::Io: return "Io";
    }
    return "Unknown";
}

std::string PeerAddress::ToString() const {
    if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
    return fmt::format("{}:{}", address, port);
}

std::string ToAscii7(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        out += '?';
        const int len = Utf8Length(b);
        int valid = 1;
        while (valid < len && i + valid < text.size() &&
               (static_cast<unsigned char>(text[i + valid]) & 0xC0) == 0x80)
            ++valid;
        i += (valid == len) ? static_cast<std::size_t>(len) : 1;
    }
    return out;
}

TcpConnection::TcpConnection(int fd, std::uint64_t id, PeerAddress peer)
    : fd_(fd), id_(id), peer_(std::move(peer)) {}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void TcpConnection::Receive(bool has_deadline, TimePoint deadline, const char* waiting_for) {
    for (;;) {
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        int wait_ms = -1;
        if (has_deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw TcpError(TcpErrorKind::Io, fmt::format("Socket wait failed on {}: {}", peer_.ToString(),
                                                         std::strerror(errno)));
        }
        if (ready == 0)
            throw TcpError(TcpErrorKind::TimedOut,
                           fmt::format("Read timed out waiting for {} from {}.", waiting_for, peer_.ToString()));
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");

        if (head_ > 0 && (head_ >= kCompactAt || head_ * 2 >= in_.size())) {
            in_.erase(0, head_);
            scanned_ -= std::min(scanned_, head_);
            head_ = 0;
        }
        if (!chunk_) chunk_ = std::make_unique<char[]>(kReceiveChunk);
        const ssize_t n = ::recv(fd_, chunk_.get(), kReceiveChunk, 0);
        if (n > 0) {
            in_.append(chunk_.get(), static_cast<std::size_t>(n));
            buffered_.store(in_.size() - head_);
            return;
        }
        if (n == 0) {
            peer_closed_.store(true);
            throw TcpError(TcpErrorKind::ClosedByPeer,
                           fmt::format("Connection closed by {} while waiting for {}.", peer_.ToString(), waiting_for));
        }
        const int err = errno;
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) continue;
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        if (IsResetError(err)) {
            peer_closed_.store(true);
            throw TcpError(TcpErrorKind::ClosedByPeer,
                           fmt::format("Connection reset by {}: {}", peer_.ToString(), std::strerror(err)));
        }
        throw TcpError(TcpErrorKind::Io, fmt::format("Receive from {} failed: {}", peer_.ToString(), std::strerror(err)));
    }
}

void TcpConnection::Consumed() {
    if (head_ == in_.size()) {
        in_.clear();
        head_ = 0;
        scanned_ = 0;
    }
    buffered_.store(in_.size() - head_);
}

std::string TcpConnection::ReadLn() { return ReadLn(ReadTimeOut()); }

std::string TcpConnection::ReadLn(std::chrono::milliseconds timeout) {
    const bool has_deadline = timeout > std::chrono::milliseconds::zero();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::size_t max_line = MaxLineLength();
    for (;;) {
        const std::size_t lf = in_.find('\n', std::max(scanned_, head_));
        if (lf != std::string::npos) {
            std::size_t end = lf;
            if (end > head_ && in_[end - 1] == '\r') --end;
            const std::size_t length = end - head_;
            std::string line = in_.substr(head_, length);
            head_ = lf + 1;
            scanned_ = head_;
            Consumed();
            if (length > max_line)
                throw TcpError(TcpErrorKind::LineTooLong,
                               fmt::format("Line of {} characters from {} exceeds the maximum line length of {}.",
                                           length, peer_.ToString(), max_line));
            return line;
        }
        scanned_ = in_.size();
        // One byte of slack: a CR may still be followed by its LF.
        if (in_.size() - head_ > max_line + 1)
            throw TcpError(TcpErrorKind::LineTooLong,
                           fmt::format("Line from {} exceeds the maximum line length of {}.", peer_.ToString(), max_line));
        Receive(has_deadline, deadline, "a line");
    }
}

std::vector<std::string> TcpConnection::ReadDotStuffedLines(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    for (;;) {
        std::string line = ReadLn(timeout);
        if (line == ".") return lines;
        if (line.size() > 1 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
        lines.push_back(std::move(line));
    }
}

std::size_t TcpConnection::TakeBuffered(char* dest, std::size_t count) {
    const std::size_t n = std::min(count, in_.size() - head_);
    if (n == 0) return 0;
    std::memcpy(dest, in_.data() + head_, n);
    head_ += n;
    Consumed();
    return n;
}

void TcpConnection::ReadBytes(void* dest, std::size_t count, std::chrono::milliseconds timeout) {
    const bool has_deadline = timeout > std::chrono::milliseconds::zero();
    auto* out = static_cast<char*>(dest);
    std::size_t done = TakeBuffered(out, count);
    while (done < count) {
        Receive(has_deadline, std::chrono::steady_clock::now() + timeout, "raw bytes");
        done += TakeBuffered(out + done, count - done);
    }
}

std::string TcpConnection::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
    std::string bytes(count, '\0');
    ReadBytes(bytes.data(), count, timeout);
    return bytes;
}

void TcpConnection::ReadStream(std::ostream& out, std::uint64_t count, std::chrono::milliseconds timeout) {
    const bool has_deadline = timeout > std::chrono::milliseconds::zero();
    std::uint64_t left = count;
    for (;;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size() - head_));
        out.write(in_.data() + head_, static_cast<std::streamsize>(n));
        head_ += n;
        left -= n;
        Consumed();
        if (!out) throw TcpError(TcpErrorKind::Io, "Cannot write the received bytes to their stream.");
        if (left == 0) return;
        Receive(has_deadline, std::chrono::steady_clock::now() + timeout, "raw bytes");
    }
}

void TcpConnection::SendAll(const char* data, std::size_t count) {
    std::lock_guard lock(write_mu_);
    while (count > 0) {
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        const ssize_t n = ::send(fd_, data, count, MSG_NOSIGNAL);
        if (n >= 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        if (err == EAGAIN || err == EWOULDBLOCK)
            throw TcpError(TcpErrorKind::TimedOut,
                           fmt::format("{} took no data within the write time-out.", peer_.ToString()));
        if (IsResetError(err)) {
            peer_closed_.store(true);
            throw TcpError(TcpErrorKind::ClosedByPeer,
                           fmt::format("Connection closed by {}: {}", peer_.ToString(), std::strerror(err)));
        }
        throw TcpError(TcpErrorKind::Io, fmt::format("Send to {} failed: {}", peer_.ToString(), std::strerror(err)));
    }
}

void TcpConnection::SetWriteTimeOut(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TcpConnection::WriteLn(std::string_view line, bool ascii_only) {
    std::string out;
    out.reserve(line.size() + 2);
    AppendLine(out, line, ascii_only);
    SendAll(out.data(), out.size());
}

void TcpConnection::WriteDotStuffedLines(const std::vector<std::string>& lines, bool ascii_only) {
    std::string out;
    std::size_t total = 3;
    for (const auto& line : lines) total += line.size() + 3;
    out.reserve(total);
    for (const auto& line : lines) {
        if (!line.empty() && line[0] == '.') out += '.';
        AppendLine(out, line, ascii_only);
    }
    out += ".\r\n";
    SendAll(out.data(), out.size());
}

void TcpConnection::WriteBytes(const void* data, std::size_t count) { SendAll(static_cast<const char*>(data), count); }

void TcpConnection::WriteBytes(std::string_view bytes) { SendAll(bytes.data(), bytes.size()); }

void TcpConnection::WriteStream(std::istream& in, std::uint64_t count) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(count, kReceiveChunk)));
    while (count > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        in.read(chunk.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            throw TcpError(TcpErrorKind::Io,
                           fmt::format("The stream ended {} bytes before the size announced to {}.", count,
                                       peer_.ToString()));
        SendAll(chunk.data(), got);
        count -= got;
    }
}

bool TcpConnection::Connected() const {
    if (closed_.load() || fd_ < 0) return false;
    if (buffered_.load() > 0) return true;
    if (peer_closed_.load()) return false;
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return true;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        peer_closed_.store(true);
        return false;
    }
    return true;
}

void TcpConnection::Disconnect() {
    // The descriptor stays open until destruction, so another thread never acts on a reused number.
    if (!closed_.exchange(true) && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpConnection::SetData(std::any data) {
    std::lock_guard lock(data_mu_);
    data_ = std::move(data);
}

std::any TcpConnection::Data() const {
    std::lock_guard lock(data_mu_);
    return data_;
}

void TcpConnection::ClearData() {
    std::any old;
    {
        std::lock_guard lock(data_mu_);
        old.swap(data_);
    }
}

}  // namespace qv
