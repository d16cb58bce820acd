#include "platform/net/SmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/net/CurlSupport.h"
#include "platform/net/MailMessage.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Order of preference among what libcurl can do; CRAM-SHA1 is not among them.
constexpr const char* kSaslOrder[] = {"CRAM-MD5", "LOGIN", "DIGEST-MD5", "PLAIN"};

void CheckHost(const std::string& host) {
    const bool bad = host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || std::strchr("/@?#\\", c) != nullptr;
                     });
    if (bad) throw SmtpError(SmtpErrorKind::Other, "The mail server name \"" + host + "\" is not a host name.");
}

struct SmtpReadState {
    std::string_view rest;
};

size_t SmtpOnRead(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<SmtpReadState*>(user);
    const size_t n = std::min(size * count, r->rest.size());
    std::memcpy(buffer, r->rest.data(), n);
    r->rest.remove_prefix(n);
    return n;
}

}  // namespace

// One libcurl handle and what its debug stream told about the dialogue. Commands sent are looked at
// only for the mechanism's name; they are never kept, since a login line carries the credentials.
struct SmtpClient::Dialogue {
    CURL* curl = nullptr;
    curl_slist* rcpt = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string last_reply;
    std::vector<std::string> offered;
    SmtpOutcome outcome;

    Dialogue() {
        curl_support::EnsureGlobalInit();
        curl = curl_easy_init();
        if (!curl) throw SmtpError(SmtpErrorKind::Other, "Cannot create an SMTP client: libcurl could not allocate a handle.");
    }
    ~Dialogue() {
        if (rcpt) curl_slist_free_all(rcpt);
        curl_easy_cleanup(curl);
    }
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    void OnServerLine(std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.size() < 3) return;
        last_reply = std::string(line);
        if (line.starts_with("235")) outcome.authenticated = true;
        // "250-AUTH PLAIN LOGIN" or "250 AUTH=LOGIN"; the last EHLO answer (after STARTTLS) counts.
        if (line.starts_with("250") && line.size() > 8) {
            const std::string cap = UpperCase(line.substr(4));
            if (cap.starts_with("AUTH ") || cap.starts_with("AUTH=")) {
                offered.clear();
                std::istringstream words(cap.substr(5));
                for (std::string w; words >> w;) offered.push_back(w);
            }
        }
    }

    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* d = static_cast<Dialogue*>(user);
        const std::string_view text(data, size);
        if (type == CURLINFO_HEADER_IN) {
            std::size_t pos = 0;
            while (pos < text.size()) {
                auto eol = text.find('\n', pos);
                if (eol == std::string_view::npos) eol = text.size();
                d->OnServerLine(text.substr(pos, eol - pos));
                pos = eol + 1;
            }
        } else if (type == CURLINFO_HEADER_OUT && text.size() > 5 && UpperCase(text.substr(0, 5)) == "AUTH ") {
            const std::string_view rest = text.substr(5);
            d->outcome.mechanism = UpperCase(rest.substr(0, rest.find_first_of(" \r\n")));
        }
        return 0;
    }

    void Setup(const SmtpSettings& s) {
        CheckHost(s.host);
        const std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
        const std::string url = (s.tls == SmtpTls::Implicit ? "smtps://" : "smtp://") + host + ":" +
                                std::to_string(s.port);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(std::max<long long>(1, (s.response_timeout.count() + 999) / 1000)));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_USE_SSL,
                         static_cast<long>(s.tls == SmtpTls::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Dialogue::OnDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    }

    void Perform(const SmtpSettings& s) {
        const CURLcode code = curl_easy_perform(curl);
        if (code == CURLE_OK) return;
        std::string message = error[0] ? error : curl_easy_strerror(code);
        SmtpErrorKind kind = SmtpErrorKind::Other;
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT: kind = SmtpErrorKind::Connect; break;
            case CURLE_OPERATION_TIMEDOUT: kind = SmtpErrorKind::TimedOut; break;
            case CURLE_LOGIN_DENIED: kind = SmtpErrorKind::Auth; break;
            case CURLE_USE_SSL_FAILED:
                kind = SmtpErrorKind::Tls;
                message = "The mail server " + s.host + " does not offer STARTTLS; nothing was sent without TLS";
                break;
            case CURLE_SSL_CONNECT_ERROR:
                kind = SmtpErrorKind::Tls;
                if (message.find("protocol version") != std::string::npos ||
                    message.find("unsupported protocol") != std::string::npos) {
                    kind = SmtpErrorKind::TlsTooOld;
                    message = "The mail server " + s.host +
                              " offers only TLS older than 1.2, which is refused; enable TLS 1.2 or newer on it (" +
                              message + ")";
                }
                break;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_ISSUER_ERROR: kind = SmtpErrorKind::Tls; break;
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_WEIRD_SERVER_REPLY: kind = SmtpErrorKind::Rejected; break;
            default: break;
        }
        if (kind != SmtpErrorKind::Connect && kind != SmtpErrorKind::TimedOut && !last_reply.empty() &&
            kind != SmtpErrorKind::TlsTooOld)
            message += "; the server said: " + last_reply;
        curl_support::ScrubSecret(message, s.password);
        throw SmtpError(kind, message);
    }
};

SmtpClient::SmtpClient(SmtpSettings settings) : settings_(std::move(settings)) {}
SmtpClient::~SmtpClient() = default;

std::vector<std::string> SmtpClient::OfferedMechanisms() {
    Dialogue d;
    d.Setup(settings_);
    curl_easy_setopt(d.curl, CURLOPT_CONNECT_ONLY, 1L);
    d.Perform(settings_);
    return d.offered;
}

SmtpOutcome SmtpClient::Send(const MailMessage& message) {
    std::string options;
    if (settings_.auth == SmtpAuth::Login) {
        options = "AUTH=LOGIN";
    } else if (settings_.auth == SmtpAuth::SaslList) {
        const std::vector<std::string> offered = OfferedMechanisms();
        for (const char* mech : kSaslOrder)
            if (std::find(offered.begin(), offered.end(), mech) != offered.end()) {
                options = std::string("AUTH=") + mech;
                break;
            }
    }
    const std::string text = message.Compose(true);
    const std::vector<std::string> recipients = message.EnvelopeRecipients();
    if (recipients.empty()) throw SmtpError(SmtpErrorKind::Other, "The message has no recipient.");

    Dialogue d;
    d.Setup(settings_);
    // With no mechanism both offer and accept, no login is tried: the send goes on without one.
    if (!options.empty()) {
        curl_easy_setopt(d.curl, CURLOPT_LOGIN_OPTIONS, options.c_str());
        curl_easy_setopt(d.curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(d.curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const std::string from = "<" + message.from.address + ">";
    curl_easy_setopt(d.curl, CURLOPT_MAIL_FROM, from.c_str());
    for (const std::string& r : recipients) {
        curl_slist* next = curl_slist_append(d.rcpt, ("<" + r + ">").c_str());
        if (!next) throw SmtpError(SmtpErrorKind::Other, "Out of memory for the recipient list.");
        d.rcpt = next;
    }
    curl_easy_setopt(d.curl, CURLOPT_MAIL_RCPT, d.rcpt);
    SmtpReadState body{text};
    curl_easy_setopt(d.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d.curl, CURLOPT_READFUNCTION, &SmtpOnRead);
    curl_easy_setopt(d.curl, CURLOPT_READDATA, &body);
    curl_easy_setopt(d.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    d.Perform(settings_);
    return d.outcome;
}

}  // namespace qv
