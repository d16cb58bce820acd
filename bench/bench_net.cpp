// Loopback cost of the job protocol's transport: one line there and back, and a result stream, each
// through TcpServer and TcpClient beside the same exchange over raw POSIX sockets (blocking calls, a
// thread serving the one connection, TCP_NODELAY as ours).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "BenchRatio.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpServer.h"

namespace {

using namespace std::chrono_literals;
using qv::bench::RequireSame;

constexpr std::size_t kStreamBytes = 1 << 20;

// Keeps the calling thread, and the threads it starts meanwhile, on the CPU it runs on. On a virtual
// machine the wake-up of a thread on another, idle CPU takes anything from a few to a hundred
// microseconds from one repetition to the next and would drown the round trip's own cost.
class OnOneCpu {
public:
    OnOneCpu() {
        saved_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCpu() {
        if (saved_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OnOneCpu(const OnOneCpu&) = delete;
    OnOneCpu& operator=(const OnOneCpu&) = delete;

private:
    cpu_set_t before_{};
    bool saved_ = false;
};

// ---- ours

qv::TcpServerEvents EchoLines() {
    qv::TcpServerEvents events;
    events.on_execute = [](qv::TcpConnection& conn) {
        for (;;) conn.WriteLn(conn.ReadLn());  // ends when the client goes
    };
    return events;
}

void LineRoundTrip(benchmark::State& state, std::size_t length) {
    const OnOneCpu pinned;
    qv::TcpServer server({}, EchoLines());
    server.StartListening();
    qv::TcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2s);
    const std::string line(length, 'x');
    client.WriteLn(line);
    RequireSame(state, line, client.ReadLn(2s));
    for (auto _ : state) {
        client.WriteLn(line);
        benchmark::DoNotOptimize(client.ReadLn(2s));
    }
    client.Disconnect();
}

void RawStream(benchmark::State& state) {
    const std::string payload(kStreamBytes, 'r');
    qv::TcpServerEvents events;
    events.on_execute = [&payload](qv::TcpConnection& conn) {
        while (conn.ReadLn() == "send") conn.WriteBytes(payload);
    };
    qv::TcpServer server({}, std::move(events));
    server.StartListening();
    qv::TcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2s);
    std::string buffer(kStreamBytes, '\0');
    for (auto _ : state) {
        client.WriteLn("send");
        client.ReadBytes(buffer.data(), kStreamBytes, 2s);
    }
    client.WriteLn("stop");
}

// ---- raw sockets

void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Lines up to LF, CR dropped, from a connection read in chunks.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    bool ReadLine(std::string& line) {
        for (;;) {
            const std::size_t lf = in_.find('\n');
            if (lf != std::string::npos) {
                line.assign(in_, 0, lf > 0 && in_[lf - 1] == '\r' ? lf - 1 : lf);
                in_.erase(0, lf + 1);
                return true;
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            in_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string in_;
};

// A loopback listener whose thread serves the one connection it accepts, and the client's end of it.
class RawPair {
public:
    explicit RawPair(std::function<void(int fd)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        server_ = std::thread([this, serve = std::move(serve)] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            NoDelay(fd);
            serve(fd);
            ::close(fd);
        });
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client_);
            client_ = -1;
            ::shutdown(listener_, SHUT_RDWR);  // the accept returns
            return;
        }
        NoDelay(client_);
    }
    ~RawPair() {
        if (client_ >= 0) ::close(client_);  // the server's read ends
        if (server_.joinable()) server_.join();
        ::close(listener_);
    }
    RawPair(const RawPair&) = delete;
    RawPair& operator=(const RawPair&) = delete;

    // The client's socket, -1 when the pair could not be made.
    int Client() const { return client_; }

private:
    int listener_ = -1;
    int client_ = -1;
    std::thread server_;
};

bool Connected(benchmark::State& state, const RawPair& pair) {
    if (pair.Client() >= 0) return true;
    state.SkipWithError((std::string("no loopback connection: ") + std::strerror(errno)).c_str());
    return false;
}

void LineRoundTripRaw(benchmark::State& state, std::size_t length) {
    const OnOneCpu pinned;
    RawPair pair([](int fd) {
        LineReader in(fd);
        std::string line;
        while (in.ReadLine(line) && SendAll(fd, line + "\r\n")) {
        }
    });
    if (!Connected(state, pair)) return;
    LineReader in(pair.Client());
    const std::string line(length, 'x');
    std::string answer;
    SendAll(pair.Client(), line + "\r\n");
    in.ReadLine(answer);
    RequireSame(state, line, answer);
    for (auto _ : state) {
        if (!SendAll(pair.Client(), line + "\r\n") || !in.ReadLine(answer)) {
            state.SkipWithError("the echo connection broke");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void RawStreamRaw(benchmark::State& state) {
    const std::string payload(kStreamBytes, 'r');
    RawPair pair([&payload](int fd) {
        LineReader in(fd);
        std::string line;
        while (in.ReadLine(line) && line == "send" && SendAll(fd, payload)) {
        }
    });
    if (!Connected(state, pair)) return;
    std::string buffer(kStreamBytes, '\0');
    for (auto _ : state) {
        bool ok = SendAll(pair.Client(), "send\r\n");
        for (std::size_t got = 0; ok && got < kStreamBytes;) {
            const ssize_t n = ::recv(pair.Client(), buffer.data() + got, kStreamBytes - got, 0);
            ok = n > 0 || (n < 0 && errno == EINTR);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
        if (!ok) {
            state.SkipWithError("the stream connection broke");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using qv::bench::AddFigure;
    for (const std::size_t length : {std::size_t{20}, std::size_t{4096}}) {
        AddFigure("line round trip, " + std::to_string(length) + " bytes, both ends on one CPU",
                  [length](benchmark::State& s) { LineRoundTrip(s, length); })
            .Against("raw sockets, blocking echo thread", [length](benchmark::State& s) { LineRoundTripRaw(s, length); });
    }
    AddFigure("raw stream of 1 MiB", RawStream).Against("raw sockets, blocking send and recv", RawStreamRaw);
    return qv::bench::RunFigures(argc, argv);
}
