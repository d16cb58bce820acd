#pragma once
// HTTP client over libcurl: GET into a sink, a string, a stream or a file. Certificates and host
// names are always verified; no proxy is used unless one is set (environment proxies are ignored
// unless asked for). An HTTP status, also 404 or 500, is a result, not an error: only transfers
// that fail throw HttpError. One client serves one thread at a time and reuses its connections.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {

enum class HttpErrorKind {
    Resolve,           // host or proxy name unknown
    Connect,           // connection refused or unreachable
    TimedOut,          // connect, read or total time-out
    Tls,               // handshake or certificate failure
    TooManyRedirects,
    TooLarge,          // the body passed the client's limit
    Aborted,           // the body sink threw; that exception is what the caller sees
    Other,
};

class HttpError : public Exception {
public:
    HttpError(HttpErrorKind kind, int curl_code, const std::string& message)
        : Exception(message), kind_(kind), curl_code_(curl_code) {}
    HttpErrorKind Kind() const noexcept { return kind_; }
    int CurlCode() const noexcept { return curl_code_; }

private:
    HttpErrorKind kind_;
    int curl_code_;
};

struct HttpProxy {
    std::string host;
    int port = 0;
    std::string user;      // empty: no proxy authentication
    std::string password;  // never written to any message
};

struct HttpResponse {
    int status = 0;
    std::string status_line;  // as the server sent it: "HTTP/1.1 404 Not Found"
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
    std::string effective_url;  // after redirects, without credentials
    // The first header of that name (any case), empty when absent.
    std::string Header(std::string_view name) const;
    bool Ok() const { return status >= 200 && status < 300; }
};

// Receives the body in pieces as it arrives.
using HttpBodySink = std::function<void(std::string_view chunk)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Time-outs in milliseconds, 0 = none. The read time-out ends a transfer that receives nothing
    // for that long (checked in whole seconds, rounded up).
    void SetConnectTimeoutMs(long ms) { connect_timeout_ms_ = ms; }
    void SetReadTimeoutMs(long ms) { read_timeout_ms_ = ms; }
    void SetTotalTimeoutMs(long ms) { total_timeout_ms_ = ms; }
    void SetUserAgent(std::string agent) { user_agent_ = std::move(agent); }
    void SetProxy(HttpProxy proxy);
    void ClearProxy();
    // The proxy set by SetProxy, nullptr when none is.
    const HttpProxy* Proxy() const { return has_proxy_ ? &proxy_ : nullptr; }
    // Without a proxy set: take it from http_proxy/https_proxy/no_proxy (off by default).
    void SetUseEnvironmentProxy(bool use) { use_environment_proxy_ = use; }
    void SetFollowRedirects(bool follow, int max_redirects = 10);
    // An https request then follows redirects to https addresses only, so its answer always comes
    // from a checked server (a redirect to http fails the transfer).
    void SetHttpsRedirectsOnly(bool only) { https_redirects_only_ = only; }
    // Extra trust anchors (PEM file) in place of the system's, for tests and private CAs.
    void SetCaFile(std::string path) { ca_file_ = std::move(path); }
    // Refuse servers that offer less than TLS 1.2.
    void SetMinTls12(bool on) { min_tls12_ = on; }
    // Resolve host names to IPv4 addresses only.
    void SetIPv4Only(bool on) { ipv4_only_ = on; }
    // A body longer than this many bytes ends the transfer with HttpErrorKind::TooLarge (0: no limit).
    void SetMaxBodyBytes(std::int64_t bytes) { max_body_bytes_ = bytes; }

    HttpResponse Get(const std::string& url, const HttpBodySink& sink);
    HttpResponse Get(const std::string& url, std::string& body);  // body replaced
    HttpResponse Get(const std::string& url, std::ostream& out);
    // Downloads into a file replacement (FileSystem.h) put in place of path only for a complete 2xx
    // answer; otherwise the partial file is removed and path is left as it was.
    HttpResponse GetToFile(const std::string& url, const std::string& path);
    // POSTs the fields as an "application/x-www-form-urlencoded" body: name=value pairs joined by "&",
    // each side percent-encoded (a blank as %20).
    HttpResponse PostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                          std::string& body);

private:
    HttpResponse Perform(const std::string& url, const std::string* postBody, const HttpBodySink& sink);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    long connect_timeout_ms_ = 30000;
    long read_timeout_ms_ = 60000;
    long total_timeout_ms_ = 0;
    std::string user_agent_ = "QVOrvandel";
    bool has_proxy_ = false;
    HttpProxy proxy_;
    bool use_environment_proxy_ = false;
    bool follow_redirects_ = true;
    int max_redirects_ = 10;
    bool https_redirects_only_ = false;
    std::string ca_file_;
    bool min_tls12_ = false;
    bool ipv4_only_ = false;
    std::int64_t max_body_bytes_ = 0;
};

// Percent-encodes every byte but letters, digits and "-._~".
std::string PercentEncode(std::string_view text);

// The address without user name and password, for messages.
std::string RedactUrlCredentials(std::string_view url);

}  // namespace qv
