/*
 * Puts a TLS endpoint in front of a plain loopback server, so that tests can reach it over TLS.
 * The constructor loads the certificate, binds a free port and starts the acceptor thread, which
 * starts one worker per connection. Serve does the handshake, then Relay passes the request head
 * to the backend and copies the answer back. The mutex covers stopping, open_fds and additions to
 * workers. Stop sets the flag and shuts the sockets down to wake blocked threads, then joins the
 * acceptor before the workers, so the list cannot grow while it is walked.
 */
#include "platform/net/testsupport/TestTlsFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

// What a request head may take before the front gives up on it.
constexpr std::size_t kTlsMaxRequestHead = 64 * 1024;
// Bounds each single receive or send on the client socket, not the connection as a whole.
constexpr int kTlsClientTimeOutSecs = 5;

// Takes the oldest entry off OpenSSL's error queue. That queue is per thread, so this must run on
// the thread whose call failed.
std::string TlsErrorText() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// A send may take only part of the data: if 4 of 10 bytes go out, the next round starts at byte 4
// with 6 left.
bool TlsSendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Port 0 asks the kernel for any free port; getsockname then tells which one it gave.
sockaddr_in TlsLoopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

struct TestTlsFront::State {
    SSL_CTX* ctx = nullptr;
    int listen_fd = -1;
    std::uint16_t port = 0;
    std::uint16_t backend = 0;
    std::mutex mu;
    bool stopping = false;
    std::set<int> open_fds;  // shut down by Stop, so no thread stays blocked on a peer
    std::vector<std::thread> workers;
    std::thread acceptor;

    // False when the front stops: the caller closes fd itself.
    bool Track(int fd) {
        std::lock_guard lock(mu);
        if (stopping) return false;
        open_fds.insert(fd);
        return true;
    }
    void Close(int fd) {
        {
            // The descriptor leaves the set before it is closed. After the close its number may
            // belong to a new socket, which Stop would then shut down by mistake.
            std::lock_guard lock(mu);
            open_fds.erase(fd);
        }
        ::close(fd);
    }

    void Accept() {
        // A peer that goes away must end a write with EPIPE, not the test process: SIGPIPE is raised
        // in the writing thread, and the workers inherit this mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // the listening socket was shut down
            }
            // One lock spans the check and both insertions, so Stop either finds this connection
            // in open_fds or makes the check here fail.
            std::lock_guard lock(mu);
            if (stopping) {
                ::close(fd);
                return;
            }
            open_fds.insert(fd);
            workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int client) {
        const timeval timeOut{.tv_sec = kTlsClientTimeOutSecs, .tv_usec = 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeOut, sizeof timeOut);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeOut, sizeof timeOut);
        if (SSL* ssl = SSL_new(ctx)) {
            SSL_set_fd(ssl, client);
            // A client that refuses the certificate ends the handshake: nothing to relay.
            if (SSL_accept(ssl) == 1) Relay(ssl);
            // SSL_set_fd does not hand over ownership of the socket, so it is still open here and
            // Close has to follow.
            SSL_free(ssl);
        }
        Close(client);
    }

    void Relay(SSL* ssl) {
        std::string head;
        char buffer[16384];
        // The whole head is searched each time, so a blank line split between two reads is still
        // found.
        while (head.find("\r\n\r\n") == std::string::npos) {
            // Checked before a read, so the head can pass the limit by one buffer: 65536 bytes
            // still allow a read of 16384, giving 81920.
            if (head.size() > kTlsMaxRequestHead) return;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (plain < 0) return;
        // This socket has no receive timeout. Being in open_fds is what lets Stop wake a worker
        // that waits for a silent backend.
        if (!Track(plain)) {
            ::close(plain);
            return;
        }
        const sockaddr_in addr = TlsLoopback(backend);
        if (::connect(plain, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            TlsSendAll(plain, head.data(), head.size())) {
            for (;;) {
                const ssize_t n = ::recv(plain, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                if (SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
            }
            SSL_shutdown(ssl);
        }
        Close(plain);
    }
};

TestTlsFront::TestTlsFront(std::uint16_t backendPort, const std::string& certFile, const std::string& keyFile)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.backend = backendPort;
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx) throw Exception("Cannot make the test TLS context: " + TlsErrorText());
    SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(s.ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here by hand.
        const std::string why = TlsErrorText();
        SSL_CTX_free(s.ctx);
        throw Exception("Cannot load the test certificate " + certFile + ": " + why);
    }
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = TlsLoopback(0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (s.listen_fd < 0 || ::bind(s.listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listen_fd, 64) != 0 ||
        ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // Saved first, because close may overwrite errno.
        const std::string why = std::strerror(errno);
        if (s.listen_fd >= 0) ::close(s.listen_fd);
        SSL_CTX_free(s.ctx);
        throw Exception("Cannot listen for the test TLS server: " + why);
    }
    s.port = ntohs(bound.sin_port);
    // Started last, since the thread uses ctx, listen_fd and backend at once. The reference stays
    // good because State lives on the heap behind state_.
    s.acceptor = std::thread([&s] { s.Accept(); });
}

TestTlsFront::~TestTlsFront() {
    // Workers create their sessions from ctx, so they must have ended before it is freed.
    Stop();
    SSL_CTX_free(state_->ctx);
}

std::uint16_t TestTlsFront::Port() const { return state_->port; }

void TestTlsFront::Stop() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mu);
        // Makes a repeated call harmless, such as the destructor's after an explicit Stop: threads
        // are joined and the socket closed once.
        if (s.stopping) return;
        s.stopping = true;
        for (const int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(s.listen_fd, SHUT_RDWR);
    // Joined without holding the mutex, which the acceptor and the workers still need on their way
    // out.
    s.acceptor.join();
    ::close(s.listen_fd);
    // The acceptor has ended: no worker is added any more.
    for (std::thread& worker : s.workers) worker.join();
}

}  // namespace qv
