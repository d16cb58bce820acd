/*
 * Moves text lines and raw bytes over one connected socket descriptor. Reads go through one
 * buffer: the read methods take what is already there and call Receive when they need more, then
 * Consumed to settle the buffer and publish the unread count that Connected looks at. Writes build
 * or fetch their bytes and end in SendPiece, which sends without blocking and polls against a
 * deadline, with write_mu_ held by its callers. The two filter classes convert text to wire form
 * piece by piece and keep their state between pieces. Disconnect only sets a flag and shuts the
 * socket down; the destructor closes the descriptor.
 */
#include "platform/net/TcpConnection.h"

#include <poll.h>
#include <sys/socket.h>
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

constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr std::size_t kCompactAt = 64 * 1024;

// Errors that mean the other end is gone; the callers report these as ClosedByPeer and other
// failures as Io.
bool IsResetError(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN; }

// poll()'s wait for what is left until the deadline: -1 without one, 0 once it has passed.
int PollWaitMs(bool has_deadline, std::chrono::steady_clock::time_point deadline) {
    if (!has_deadline) return -1;
    // Rounding up matters: with 0.4 ms left, rounding down would give 0 and report a time-out
    // before the deadline. The clamp turns a passed deadline into 0, since a negative wait means
    // "for ever" to poll, and holds long waits to 86,400,000 ms, which fits an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

void AppendLine(std::string& out, std::string_view line, bool ascii_only) {
    // Only the text added by this call may have its LFs replaced. WriteDotStuffedLines appends
    // many lines to one string, and a replacement from the beginning would destroy the CR LF of
    // the lines before.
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
    // C0 and C1 could only lead overlong forms and F5 upward would lie beyond U+10FFFF, so none of
    // them leads a sequence. A continuation byte (80 to BF) that turns up on its own also gets 0.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// ToAscii7 one byte at a time, so a character may arrive split over two pieces of a text: a whole
// sequence becomes one "?", and a sequence cut short (by the text's end, or a byte that does not
// continue it) one "?" per byte.
class Ascii7Filter {
public:
    bool Idle() const { return need_ == 0; }
    void Put(unsigned char b, std::string& out) {
        if (need_ > 0) {
            if ((b & 0xC0) == 0x80) {
                if (++have_ == need_) {
                    out += '?';
                    need_ = have_ = 0;
                }
                return;
            }
            Flush(out);
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            return;
        }
        const int len = Utf8Length(b);
        if (len == 0)
            out += '?';
        else
            need_ = len - 1;
    }
    // The text ends here.
    void Flush(std::string& out) {
        if (need_ == 0) return;
        // The lead byte is not counted in have_, hence the one added to it.
        out.append(static_cast<std::size_t>(have_) + 1, '?');
        need_ = have_ = 0;
    }

private:
    int need_ = 0;  // continuation bytes the pending sequence needs, 0 when none is pending
    int have_ = 0;
};

// Text arriving piece by piece, turned into the bytes WriteDotStuffedLines sends for the lines that
// StringList::SetText makes of it after a leading byte-order mark: LF, CR LF and CR each end a line,
// a last line needs no line end.
class DotStuffer {
public:
    explicit DotStuffer(bool ascii_only) : ascii_only_(ascii_only) {}

    void Feed(const char* data, std::size_t count, std::string& out) {
        std::size_t i = 0;
        while (i < count) {
            // The fast path needs the line to be open already, because the first byte of a line
            // must pass through PutText to have a leading "." doubled. It also needs no pending
            // byte-order mark, CR or UTF-8 sequence, as each of those depends on the next byte.
            if (InPlainRun()) {
                // The common case: the middle of a line of plain text goes out as it is.
                std::size_t end = i;
                while (end < count && IsPlain(static_cast<unsigned char>(data[end]))) ++end;
                out.append(data + i, end - i);
                // An empty run means the byte at i is a line end or a non-ASCII byte to be
                // filtered; Put takes it, so the loop moves on by at least one byte.
                if (end == i) Put(static_cast<unsigned char>(data[i++]), out);
                else i = end;
            } else {
                Put(static_cast<unsigned char>(data[i++]), out);
            }
        }
    }

    // Must be called once, after the last Feed. A text as short as EF BB is still held back as a
    // possible byte-order mark and is released first, which may open a line. An open line then
    // gets its CR LF; a text that ended in a line end gets no extra empty line, and an empty text
    // yields just the closing ".".
    void Finish(std::string& out) {
        ReplayBomPrefix(out);
        if (line_open_) EndLine(out);
        out += ".\r\n";
    }

private:
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";

    bool InPlainRun() const { return bom_checked_ && line_open_ && !after_cr_ && ascii_.Idle(); }
    bool IsPlain(unsigned char b) const { return b != '\r' && b != '\n' && (!ascii_only_ || b < 0x80); }

    void Put(unsigned char b, std::string& out) {
        if (!bom_checked_) {
            // Matched bytes are held back rather than written. If EF BB is followed by "A", the
            // two held bytes are replayed as text and "A" follows them; after a full match nothing
            // is written.
            if (b == static_cast<unsigned char>(kBom[bom_matched_])) {
                if (++bom_matched_ == kBom.size()) bom_checked_ = true;
                return;
            }
            ReplayBomPrefix(out);
        }
        PutText(b, out);
    }

    // The start of the text only looked like a byte-order mark: it is text after all.
    void ReplayBomPrefix(std::string& out) {
        if (bom_checked_) return;
        bom_checked_ = true;
        for (std::size_t k = 0; k < bom_matched_; ++k) PutText(static_cast<unsigned char>(kBom[k]), out);
    }

    // For "a", CR, LF, LF, "b" the CR ends the first line, the first LF is swallowed as part of
    // it, the second LF ends an empty line, and "b" opens a third. Because after_cr_ is kept
    // between calls, a CR LF split over two pieces still counts as one line end.
    void PutText(unsigned char b, std::string& out) {
        const bool lf_of_cr_lf = after_cr_ && b == '\n';
        // Cleared before the LF is swallowed, so that a second LF after CR LF counts as a line end
        // of its own.
        after_cr_ = false;
        if (lf_of_cr_lf) return;
        if (b == '\r' || b == '\n') {
            EndLine(out);
            after_cr_ = b == '\r';
            return;
        }
        if (!line_open_) {
            line_open_ = true;
            if (b == '.') out += '.';
        }
        if (ascii_only_)
            ascii_.Put(b, out);
        else
            out += static_cast<char>(b);
    }

    void EndLine(std::string& out) {
        // A sequence cut off by the line end has to become its "?" bytes before the CR LF;
        // otherwise they would come out in the next line.
        ascii_.Flush(out);
        out += "\r\n";
        line_open_ = false;
    }

    bool ascii_only_;
    bool bom_checked_ = false;
    std::size_t bom_matched_ = 0;
    bool line_open_ = false;  // a byte of the current line has been seen
    bool after_cr_ = false;   // the last byte was a CR, whose LF belongs to it
    Ascii7Filter ascii_;
};

}  // namespace

const char* TcpErrorKindName(TcpErrorKind kind) {
    switch (kind) {
        case TcpErrorKind::ConnectFailed: return "ConnectFailed";
        case TcpErrorKind::TimedOut: return "TimedOut";
        case TcpErrorKind::ClosedByPeer: return "ClosedByPeer";
        case TcpErrorKind::LineTooLong: return "LineTooLong";
        case TcpErrorKind::NotConnected: return "NotConnected";
        case TcpErrorKind::ListenFailed: return "ListenFailed";
        case TcpErrorKind::ReadLimit: return "ReadLimit";
        case TcpErrorKind::Io: return "Io";
    }
    // Reached only for a value outside the enumeration. Without a default case, compilers that
    // check enum switches can point out a kind that was added without a name.
    return "Unknown";
}

std::string PeerAddress::ToString() const {
    // A colon marks an IPv6 address, which needs brackets to keep its own colons apart from the
    // one before the port.
    if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
    return fmt::format("{}:{}", address, port);
}

std::string ToAscii7(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Ascii7Filter filter;
    for (const char c : text) filter.Put(static_cast<unsigned char>(c), out);
    // Writes the "?" bytes for a sequence that the end of the text cut short.
    filter.Flush(out);
    return out;
}

TcpConnection::TcpConnection(int fd, std::uint64_t id, PeerAddress peer)
    : fd_(fd), id_(id), peer_(std::move(peer)) {}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns after one successful recv, which may bring a single byte or up to kReceiveChunk, so
// callers loop until they have enough. It leaves by exception in every other case. Offsets into
// in_ taken before the call are stale afterwards, because the consumed front may have been erased.
void TcpConnection::Receive(bool has_deadline, TimePoint deadline, const char* waiting_for) {
    for (;;) {
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        pollfd p{fd_, POLLIN, 0};
        // The wait is worked out anew on each turn, so an interrupted poll goes on with the time
        // that is left instead of starting over.
        const int ready = ::poll(&p, 1, PollWaitMs(has_deadline, deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw TcpError(TcpErrorKind::Io, fmt::format("Socket wait failed on {}: {}", peer_.ToString(),
                                                         std::strerror(errno)));
        }
        if (ready == 0)
            throw TcpError(TcpErrorKind::TimedOut,
                           fmt::format("Read timed out waiting for {} from {}.", waiting_for, peer_.ToString()));
        // Disconnect sets closed_ before it shuts the socket down, so a reader woken by the
        // shutdown sees the flag here and reports NotConnected rather than a close by the peer.
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");

        // Drops the consumed front once it is large in itself or at least half of the buffer, so
        // that small reads do not shift the rest each time. With 100 bytes in in_, head_ 60 and
        // scanned_ 100, 40 bytes remain, scanned_ becomes 40 and head_ 0. The min keeps scanned_
        // from wrapping below zero when raw reads have moved head_ past it.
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
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        // Readiness reported by poll is only a hint; when recv finds nothing after all, the loop
        // waits again under the same deadline.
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

// To be called after each advance of head_. Without the store, Connected would go on seeing bytes
// that have already been read.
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
    // Set once, before the loop, so a peer sending a byte now and then cannot prolong the line.
    // With a time-out of zero the value is ignored.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::size_t max_line = MaxLineLength();
    for (;;) {
        // The search starts at the later of the two offsets: scanned_ avoids searching the same
        // bytes again when a line arrives in many pieces, while head_ is ahead after raw reads.
        const std::size_t lf = in_.find('\n', std::max(scanned_, head_));
        if (lf != std::string::npos) {
            std::size_t end = lf;
            if (end > head_ && in_[end - 1] == '\r') --end;
            const std::size_t length = end - head_;
            std::string line = in_.substr(head_, length);
            // The line is taken out of the buffer before the limits are checked, so after either
            // exception below the next read starts behind it. For "OK" CR LF at head_ 0, lf is 3,
            // end 2, length 2 and the new head_ 4.
            head_ = lf + 1;
            scanned_ = head_;
            Consumed();
            if (length > max_line)
                throw TcpError(TcpErrorKind::LineTooLong,
                               fmt::format("Line of {} characters from {} exceeds the maximum line length of {}.",
                                           length, peer_.ToString(), max_line));
            if (line_budget_ > 0) {
                // Counts the line end as well: "OK" with CR LF takes 2 + 2 = 4 bytes. Under a
                // budget of 10 two such lines pass and leave 2, and the third throws.
                const std::uint64_t taken = length + (lf + 1 - end);
                if (taken > line_budget_left_)
                    throw TcpError(TcpErrorKind::ReadLimit,
                                   fmt::format("More than {} bytes of lines were received from {}.", line_budget_,
                                               peer_.ToString()));
                line_budget_left_ -= taken;
            }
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
        // The terminator is tested before the dot is removed: a sent line "." arrives as ".." and
        // becomes "." only below, so it cannot end the list.
        if (line == ".") return lines;
        if (line.size() > 1 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
        lines.push_back(std::move(line));
    }
}

std::size_t TcpConnection::TakeBuffered(char* dest, std::size_t count) {
    // Hands over what is there, at most count bytes and possibly none; it does not wait.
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
        // The deadline is renewed for each wait, unlike in ReadLn, which sets one for the whole
        // line.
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
        // The first turn passes on bytes that an earlier ReadLn left in the buffer; n may be 0,
        // and then the loop goes straight on to Receive. No more than left is taken, so whatever
        // follows the announced bytes stays for the next read.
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

void TcpConnection::SetReadLineBudget(std::uint64_t bytes) {
    // The total is kept only for the test for "no limit" and the error text; left is what ReadLn
    // counts down. Calling this again starts a full new budget.
    line_budget_ = bytes;
    line_budget_left_ = bytes;
}

void TcpConnection::SendAll(const char* data, std::size_t count) {
    std::lock_guard lock(write_mu_);
    SendLocked(data, count);
}

void TcpConnection::SendLocked(const char* data, std::size_t count) {
    // A deadline per piece rather than per wait: a peer that keeps taking a few bytes at a time
    // cannot stretch a large answer out for ever.
    const std::chrono::milliseconds timeout = WriteTimeOut();
    while (count > 0) {
        // For example, 200,000 bytes go out as three pieces of 65,536 and one of 3,392, each with
        // its own deadline.
        const std::size_t piece = std::min(count, kTransferChunk);
        SendPiece(data, piece, timeout);
        data += piece;
        count -= piece;
    }
}

void TcpConnection::SendPiece(const char* data, std::size_t count, std::chrono::milliseconds timeout) {
    const bool has_deadline = timeout > std::chrono::milliseconds::zero();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count > 0) {
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        // MSG_DONTWAIT keeps send from blocking even on a blocking socket, so that waiting happens
        // in poll, where the deadline applies. MSG_NOSIGNAL turns a write to a closed peer into
        // EPIPE instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd_, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (closed_.load()) throw TcpError(TcpErrorKind::NotConnected, "Not connected.");
        if (err == EAGAIN || err == EWOULDBLOCK) {
            const int wait_ms = PollWaitMs(has_deadline, deadline);
            pollfd p{fd_, POLLOUT, 0};
            // Once the deadline has passed poll is skipped and the result counts as a time-out. An
            // interrupted poll returns to send, which tries again with the same deadline.
            const int ready = wait_ms == 0 ? 0 : ::poll(&p, 1, wait_ms);
            if (ready < 0 && errno != EINTR)
                throw TcpError(TcpErrorKind::Io, fmt::format("Socket wait failed on {}: {}", peer_.ToString(),
                                                             std::strerror(errno)), true);
            if (ready == 0)
                throw TcpError(TcpErrorKind::TimedOut,
                               fmt::format("{} did not take {} bytes within the write time-out of {} ms.",
                                           peer_.ToString(), count, timeout.count()),
                               true);
            continue;
        }
        if (IsResetError(err)) {
            peer_closed_.store(true);
            throw TcpError(TcpErrorKind::ClosedByPeer,
                           fmt::format("Connection closed by {}: {}", peer_.ToString(), std::strerror(err)), true);
        }
        throw TcpError(TcpErrorKind::Io, fmt::format("Send to {} failed: {}", peer_.ToString(), std::strerror(err)),
                       true);
    }
}

void TcpConnection::WriteLn(std::string_view line, bool ascii_only) {
    std::string out;
    out.reserve(line.size() + 2);
    AppendLine(out, line, ascii_only);
    SendAll(out.data(), out.size());
}

void TcpConnection::WriteDotStuffedLines(const std::vector<std::string>& lines, bool ascii_only) {
    std::string out;
    // Three bytes for the closing "." line, and for each line its text, CR LF and a possible extra
    // dot, so the string does not have to grow.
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

void TcpConnection::WriteDotStuffedFile(int fd, std::uint64_t count, bool ascii_only) {
    std::vector<char> in(static_cast<std::size_t>(std::min<std::uint64_t>(count, kTransferChunk)));
    std::string out;
    // What is left of one piece and the next one, which may double (each LF of empty lines becomes CR LF).
    out.reserve(3 * kTransferChunk + 8);
    DotStuffer stuffer(ascii_only);
    std::lock_guard lock(write_mu_);  // the whole list goes out as one write
    for (std::uint64_t offset = 0; offset < count;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - offset, in.size()));
        // pread takes its own offset and leaves the descriptor's file position alone. A short read
        // is fine, as offset advances by what was read.
        const ssize_t n = ::pread(fd, in.data(), want, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TcpError(TcpErrorKind::Io, fmt::format("Cannot read the file to be sent to {}: {}", peer_.ToString(),
                                                         std::strerror(errno)));
        }
        if (n == 0) break;
        offset += static_cast<std::uint64_t>(n);
        stuffer.Feed(in.data(), static_cast<std::size_t>(n), out);
        // Output is gathered until it fills at least one piece, which keeps a file from going out
        // in small sends; the rest waits for the next turn or for Finish.
        if (out.size() >= kTransferChunk) {
            SendLocked(out.data(), out.size());
            out.clear();
        }
    }
    stuffer.Finish(out);
    SendLocked(out.data(), out.size());
}

void TcpConnection::WriteBytes(const void* data, std::size_t count) { SendAll(static_cast<const char*>(data), count); }

void TcpConnection::WriteBytes(std::string_view bytes) { SendAll(bytes.data(), bytes.size()); }

void TcpConnection::WriteStream(std::istream& in, std::uint64_t count) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(count, kTransferChunk)));
    while (count > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        in.read(chunk.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A short read is still sent, and only a read that brings nothing is an error. If 100,000
        // bytes are announced and the stream holds 70,000, those are sent first and the message
        // then reports 30,000 missing.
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
    // Unread data counts as connected even after the peer has closed, so a reader can still fetch
    // the last lines.
    if (buffered_.load() > 0) return true;
    if (peer_closed_.load()) return false;
    char c;
    // MSG_PEEK leaves the byte in the socket for the reading thread, and MSG_DONTWAIT makes an
    // idle connection answer EAGAIN, which means it is still open.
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
    // The copy is made under the lock, so a later SetData or ClearData does not replace the object
    // the caller holds.
    return data_;
}

void TcpConnection::ClearData() {
    std::any old;
    {
        std::lock_guard lock(data_mu_);
        // The old value is only swapped out under the lock and destroyed when the method returns,
        // so a destructor that uses this data slot does not deadlock on data_mu_.
        old.swap(data_);
    }
}

}  // namespace qv
