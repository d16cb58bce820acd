#pragma once
// A small HTTP/1.1 server for tests, on a free loopback port. Routes answer with a body, a status,
// a delay before the body, a redirect, or never (the connection is held until Stop). Any other
// path gets 404. Each answer closes its connection. Thread-safe; counts requests per path.
// It also serves as a proxy: an absolute request target ("GET http://host/p") is routed by its path.
// Made with TestHttpScheme::Https it takes TLS connections only, with a certificate for 127.0.0.1 and
// localhost made for this server, which a client trusts through CaFile().
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

enum class TestHttpScheme { Http, Https };

class TestHttpServer {
public:
    struct Route {
        int status = 200;
        std::string reason;  // empty: the usual one for the status
        std::string body;
        std::string content_type = "text/plain";
        std::chrono::milliseconds delay{0};  // between the headers and the body
        bool hold = false;                   // read the request, then answer nothing
        std::string location;                // for redirects
        std::vector<std::pair<std::string, std::string>> headers;
        bool stall = false;  // send the headers (with the body's length), then nothing until Stop
        // Send the body in pieces of drip_bytes with drip_interval between them (0: all at once).
        std::size_t drip_bytes = 0;
        std::chrono::milliseconds drip_interval{0};
        bool no_length = false;  // no Content-Length: the body ends when the connection closes
    };

    // Listening on 127.0.0.1, any free port.
    explicit TestHttpServer(TestHttpScheme scheme = TestHttpScheme::Http);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void SetRoute(const std::string& path, Route route);
    void AddBody(const std::string& path, std::string body, int status = 200);
    void AddSlow(const std::string& path, std::chrono::milliseconds delay, std::string body);
    void AddHold(const std::string& path);
    void AddRedirect(const std::string& path, std::string target, int status = 302);

    std::uint16_t Port() const;
    std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port><path>" (or https)
    // The certificate to trust (a PEM file) of an https server; empty for plain http.
    const std::string& CaFile() const;

    int RequestCount(const std::string& path) const;
    // Headers of the last request for the path, names in lower case.
    std::map<std::string, std::string> LastHeaders(const std::string& path) const;
    // The request target of the last request for the path, as sent.
    std::string LastTarget(const std::string& path) const;
    // Method and body of the last request for the path ("GET", "POST" ...).
    std::string LastMethod(const std::string& path) const;
    std::string LastBody(const std::string& path) const;
    // Every request target received, in order (proxy requests carry their absolute address).
    std::vector<std::string> Targets() const;

    // Releases held and delayed answers and closes every connection.
    void Stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
