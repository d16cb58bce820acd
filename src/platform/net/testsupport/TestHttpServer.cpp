/*
 * Answers HTTP requests from a table of canned routes and records the requests it reads. The
 * constructor starts a TcpServer whose handler runs Serve for a connection; Serve reads one
 * request, records it and copies the matching route under mu, then writes the answer with the lock
 * released. Tests set routes and read the records through the same mutex. For https a TestTlsFront
 * is put before the plain server and needs its port, so the server listens first. Stop sets
 * stopping and notifies wake, which ends held, stalled, delayed and dripping answers.
 */
#include "platform/net/testsupport/TestHttpServer.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/net/TcpServer.h"
#include "platform/net/testsupport/TestCertificate.h"
#include "platform/net/testsupport/TestTlsFront.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// The path and query of a request target, also of an absolute one sent to a proxy.
std::string PathAndQueryOf(std::string target) {
    if (const auto scheme = target.find("://"); scheme != std::string::npos) {
        const auto slash = target.find_first_of("/?", scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
        if (target.front() == '?') target.insert(0, "/");
    }
    if (const auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    return target;
}

// The same without its query.
std::string PathOf(const std::string& target) {
    std::string path = PathAndQueryOf(target);
    if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
    return path;
}

constexpr std::chrono::milliseconds kRequestTimeOut{5000};

}  // namespace

// mu guards stopping, the routes and the records; the members from server on are set in the
// constructor and read without it. Members are destroyed in reverse order, so tls goes before the
// certificate folder and the server, and the server before the mutex, condition and maps its
// handlers use.
struct TestHttpServer::State {
    mutable std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Route> routes;
    std::map<std::string, int> counts;
    std::map<std::string, std::map<std::string, std::string>> last_headers;
    std::map<std::string, std::string> last_target;
    std::map<std::string, std::string> last_method;
    std::map<std::string, std::string> last_body;
    std::vector<std::string> targets;
    std::unique_ptr<TcpServer> server;
    // Https only: the certificate's folder and the front that takes the TLS connections.
    std::unique_ptr<test::TempFolder> cert_dir;
    std::string ca_file;
    std::unique_ptr<TestTlsFront> tls;

    void Serve(TcpConnection& conn) {
        // A TLS hello or other binary start gets an immediate 400, so a client never waits on us.
        const std::string first = conn.ReadBytes(1, kRequestTimeOut);
        // A method name starts with a capital letter, a TLS hello with byte 0x16. Such a
        // connection leaves before the records and raises no count.
        if (!std::isupper(static_cast<unsigned char>(first[0]))) {
            conn.WriteBytes("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string request_line = first + conn.ReadLn(kRequestTimeOut);
        std::map<std::string, std::string> headers;
        // The empty line ends the headers. Names are lower-cased so that lookups ignore case, a
        // line without a colon is dropped, and a repeated name keeps its last value.
        for (std::string line = conn.ReadLn(kRequestTimeOut); !line.empty(); line = conn.ReadLn(kRequestTimeOut)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            headers[Lower(line.substr(0, colon))] = value;
        }
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the method is "GET" and the
        // target the 6 characters "/a?x=1".
        const auto sp1 = request_line.find(' ');
        const auto sp2 = request_line.find(' ', sp1 + 1);
        const std::string method = request_line.substr(0, sp1);
        const std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string path = PathOf(target);
        const std::string pathAndQuery = PathAndQueryOf(target);
        std::string body;
        if (const auto length = headers.find("content-length"); length != headers.end()) {
            const std::size_t n = std::stoul(length->second);
            if (n > 0) body = conn.ReadBytes(n, kRequestTimeOut);
        }

        Route route;
        {
            // Recorded before any answer goes out, so a test that has its answer already finds the
            // record. The lock ends with this block because the waits below take mu again, and a
            // slow write must not block other connections.
            std::lock_guard lock(mu);
            ++counts[path];
            last_headers[path] = headers;
            last_target[path] = target;
            last_method[path] = method;
            last_body[path] = body;
            targets.push_back(target);
            // A route set with its query wins over the bare path: given "/a?x=1" and "/a", a
            // request for "/a?x=1" takes the first and "/a?x=2" the second. Both are recorded
            // under "/a", whose count is then 2.
            auto it = routes.find(pathAndQuery);
            if (it == routes.end()) it = routes.find(path);
            if (it != routes.end()) {
                // A copy, so SetRoute can replace the entry while this answer is still being sent.
                route = it->second;
            } else {
                route.status = 404;
                route.body = "not found";
            }
        }
        if (route.hold) {
            std::unique_lock lock(mu);
            // The predicate is tested before sleeping, so a Stop that came first is not missed.
            wake.wait(lock, [this] { return stopping; });
            return;
        }
        std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nConnection: close\r\n", route.status,
                                       route.reason.empty() ? Reason(route.status) : route.reason, route.content_type);
        if (!route.no_length) head += fmt::format("Content-Length: {}\r\n", route.body.size());
        if (!route.location.empty()) head += fmt::format("Location: {}\r\n", route.location);
        for (const auto& [name, value] : route.headers) head += fmt::format("{}: {}\r\n", name, value);
        head += "\r\n";
        conn.WriteBytes(head);
        if (route.stall) {
            std::unique_lock lock(mu);
            wake.wait(lock, [this] { return stopping; });
            return;
        }
        if (route.delay.count() > 0) {
            std::unique_lock lock(mu);
            if (wake.wait_for(lock, route.delay, [this] { return stopping; })) return;
        }
        // Zero has to leave here, since the loop below would never advance.
        if (route.drip_bytes == 0) {
            conn.WriteBytes(route.body);
            return;
        }
        for (std::size_t at = 0; at < route.body.size(); at += route.drip_bytes) {
            // substr cuts the last piece short: 7 bytes with drip_bytes 3 go out as 3, 3 and 1.
            // The wait follows the last piece too, so the handler returns one interval after it.
            conn.WriteBytes(route.body.substr(at, route.drip_bytes));
            std::unique_lock lock(mu);
            if (wake.wait_for(lock, route.drip_interval, [this] { return stopping; })) return;
        }
    }
};

TestHttpServer::TestHttpServer(TestHttpScheme scheme) : state_(std::make_shared<State>()) {
    TcpServerEvents events;
    // A raw pointer, because a shared_ptr captured here would make the state own itself through
    // its server and never be freed.
    State* state = state_.get();
    events.on_execute = [state](TcpConnection& conn) {
        try {
            state->Serve(conn);
        } catch (const TcpError&) {
            // The client went away or the server stops: nothing to answer.
        }
    };
    state_->server = std::make_unique<TcpServer>(TcpServerConfig{}, std::move(events));
    state_->server->StartListening();
    if (scheme == TestHttpScheme::Https) {
        state_->cert_dir = std::make_unique<test::TempFolder>("qv_https");
        const TestCertificateFiles certificate = MakeTestCertificate(state_->cert_dir->Dir());
        state_->ca_file = certificate.cert;
        state_->tls = std::make_unique<TestTlsFront>(state_->server->Port(), certificate.cert, certificate.key);
    }
}

TestHttpServer::~TestHttpServer() { Stop(); }

// stopping is set under mu so that a handler between its check and its sleep cannot miss the
// wake-up. The handlers are woken before the server is stopped, because a held one does not return
// by itself. The state stays, so the records can still be read afterwards.
void TestHttpServer::Stop() {
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server->Stop(std::chrono::seconds(5));
    // Once the plain server has closed its side, every relayed answer has ended.
    if (state_->tls) state_->tls->Stop();
}

// Replaces the whole entry: nothing of a route set earlier for this path is kept.
void TestHttpServer::SetRoute(const std::string& path, Route route) {
    std::lock_guard lock(state_->mu);
    state_->routes[path] = std::move(route);
}

void TestHttpServer::AddBody(const std::string& path, std::string body, int status) {
    Route route;
    route.status = status;
    route.body = std::move(body);
    SetRoute(path, std::move(route));
}

void TestHttpServer::AddSlow(const std::string& path, std::chrono::milliseconds delay, std::string body) {
    Route route;
    route.delay = delay;
    route.body = std::move(body);
    SetRoute(path, std::move(route));
}

void TestHttpServer::AddHold(const std::string& path) {
    Route route;
    route.hold = true;
    SetRoute(path, std::move(route));
}

void TestHttpServer::AddRedirect(const std::string& path, std::string target, int status) {
    Route route;
    route.status = status;
    route.location = std::move(target);
    SetRoute(path, std::move(route));
}

std::uint16_t TestHttpServer::Port() const { return state_->tls ? state_->tls->Port() : state_->server->Port(); }

std::string TestHttpServer::Url(const std::string& path) const {
    return fmt::format("{}://127.0.0.1:{}{}", state_->tls ? "https" : "http", Port(), path);
}

const std::string& TestHttpServer::CaFile() const { return state_->ca_file; }

// Takes the path without its query, as requests are recorded; "/a?x=1" gives 0. Requests that got
// 404 or are still held count too.
int TestHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->counts.find(path);
    return it == state_->counts.end() ? 0 : it->second;
}

std::map<std::string, std::string> TestHttpServer::LastHeaders(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->last_headers.find(path);
    return it == state_->last_headers.end() ? std::map<std::string, std::string>{} : it->second;
}

std::string TestHttpServer::LastTarget(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->last_target.find(path);
    return it == state_->last_target.end() ? std::string{} : it->second;
}

std::string TestHttpServer::LastMethod(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->last_method.find(path);
    return it == state_->last_method.end() ? std::string{} : it->second;
}

// Empty both for a path never requested and for a request without a body; RequestCount tells them
// apart.
std::string TestHttpServer::LastBody(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->last_body.find(path);
    return it == state_->last_body.end() ? std::string{} : it->second;
}

// A copy made under the lock, since handlers may append while the caller reads.
std::vector<std::string> TestHttpServer::Targets() const {
    std::lock_guard lock(state_->mu);
    return state_->targets;
}

}  // namespace qv
