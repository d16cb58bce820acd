#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>
#include <ostream>

#include <fmt/format.h>

#include "platform/net/CurlSupport.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The password of a "scheme://user:password@host" address, empty when there is none.
std::string UrlPassword(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto start = scheme_end + 3;
    const auto authority_end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.rfind('@', authority_end);
    if (at == std::string_view::npos || at < start) return {};
    const auto colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > at) return {};
    return std::string(url.substr(colon + 1, at - colon - 1));
}

HttpErrorKind KindOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::Resolve;
        case CURLE_COULDNT_CONNECT: return HttpErrorKind::Connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::TimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return HttpErrorKind::Tls;
        case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::TooManyRedirects;
        case CURLE_WRITE_ERROR: return HttpErrorKind::Aborted;
        default: return HttpErrorKind::Other;
    }
}

struct Transfer {
    const HttpBodySink* sink = nullptr;
    HttpResponse* response = nullptr;
    std::exception_ptr sink_error;
    std::int64_t max_body = 0;
    std::int64_t received = 0;
    bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->received += static_cast<std::int64_t>(n);
    if (t->max_body > 0 && t->received > t->max_body) {
        t->too_large = true;
        return 0;
    }
    try {
        (*t->sink)(std::string_view(data, n));
        return n;
    } catch (...) {
        t->sink_error = std::current_exception();
        return 0;  // makes curl stop with a write error
    }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line = Trim(std::string_view(data, n));
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain (or a proxy's CONNECT answer) starts afresh.
        t->response->status_line = std::string(line);
        t->response->headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        t->response->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                          std::string(Trim(line.substr(colon + 1))));
    }
    return n;
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

std::string HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return {};
}

std::string RedactUrlCredentials(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto start = scheme_end + 3;
    const auto authority_end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.rfind('@', authority_end);
    if (at == std::string_view::npos || at < start) return std::string(url);
    std::string out(url.substr(0, start));
    out.append(url.substr(at + 1));
    return out;
}

HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {
    curl_support::EnsureGlobalInit();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw Exception("Cannot create an HTTP client: libcurl could not allocate a handle.");
}

HttpClient::~HttpClient() = default;

void HttpClient::SetProxy(HttpProxy proxy) {
    proxy_ = std::move(proxy);
    has_proxy_ = !proxy_.host.empty();
}

void HttpClient::ClearProxy() {
    proxy_ = HttpProxy{};
    has_proxy_ = false;
}

void HttpClient::SetFollowRedirects(bool follow, int max_redirects) {
    follow_redirects_ = follow;
    max_redirects_ = std::max(0, max_redirects);
}

HttpResponse HttpClient::Get(const std::string& url, const HttpBodySink& sink) { return Perform(url, nullptr, sink); }

HttpResponse HttpClient::Perform(const std::string& url, const std::string* postBody, const HttpBodySink& sink) {
    CURL* curl = handle_->curl;
    curl_easy_reset(curl);  // keeps the connection cache
    HttpResponse response;
    Transfer transfer{&sink, &response, nullptr};
    transfer.max_body = max_body_bytes_;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (min_tls12_) curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (ipv4_only_) curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const bool https = url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https && https_redirects_only_ ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow_redirects_ ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(max_redirects_));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_timeout_ms_);
    if (read_timeout_ms_ > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (read_timeout_ms_ + 999) / 1000);
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
    if (has_proxy_) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxy_.port > 0) curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
        if (!proxy_.user.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
        }
    } else if (!use_environment_proxy_) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // an empty proxy also disables the environment's
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (transfer.sink_error) std::rethrow_exception(transfer.sink_error);
    if (transfer.too_large)
        throw HttpError(HttpErrorKind::TooLarge, static_cast<int>(code),
                        fmt::format("HTTP {} of {} failed: the answer is longer than the limit of {} bytes",
                                    postBody ? "POST" : "GET", RedactUrlCredentials(url), max_body_bytes_));
    if (code != CURLE_OK) {
        std::string message = fmt::format("HTTP {} of {} failed: {}", postBody ? "POST" : "GET", RedactUrlCredentials(url),
                                          error_buffer[0] ? error_buffer : curl_easy_strerror(code));
        curl_support::ScrubSecret(message, proxy_.password);
        curl_support::ScrubSecret(message, UrlPassword(url));
        throw HttpError(KindOf(code), static_cast<int>(code), message);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.effective_url = RedactUrlCredentials(effective ? effective : url);
    return response;
}

HttpResponse HttpClient::Get(const std::string& url, std::string& body) {
    std::string received;
    HttpResponse response = Get(url, [&received](std::string_view chunk) { received.append(chunk); });
    body.swap(received);
    return response;
}

HttpResponse HttpClient::Get(const std::string& url, std::ostream& out) {
    return Get(url, [&out](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) throw Exception("Cannot write the downloaded data to its stream.");
    });
}

HttpResponse HttpClient::PostForm(const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& fields, std::string& body) {
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty()) form += '&';
        form += PercentEncode(name);
        form += '=';
        form += PercentEncode(value);
    }
    std::string received;
    HttpResponse response = Perform(url, &form, [&received](std::string_view chunk) { received.append(chunk); });
    body.swap(received);
    return response;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

HttpResponse HttpClient::GetToFile(const std::string& url, const std::string& path) {
    FileReplacement file(path);
    const HttpResponse response = Get(url, [&file](std::string_view chunk) { file.Write(chunk); });
    if (response.Ok()) file.Commit();
    return response;
}

}  // namespace qv
