#pragma once
// Sends one message per call over SMTP (libcurl): plain, STARTTLS or TLS from the first byte, with
// certificate and host-name checks always on and TLS 1.2 as the oldest version accepted. The envelope
// goes to every To, Cc and Bcc address; the Bcc header is never sent. No message or trace line ever
// holds the password.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {

class MailMessage;

enum class SmtpTls {
    None,      // clear text throughout
    StartTls,  // STARTTLS after the greeting; nothing is sent when the server does not take it
    Implicit,  // TLS from the first byte (smtps)
};

// The login mechanisms, in the order they are preferred when the server offers several.
enum class SmtpAuth { None, Login, SaslList };

enum class SmtpErrorKind { Connect, Tls, TlsTooOld, Auth, Rejected, TimedOut, Other };

class SmtpError : public Exception {
public:
    SmtpError(SmtpErrorKind kind, const std::string& message) : Exception(message), kind_(kind) {}
    SmtpErrorKind Kind() const noexcept { return kind_; }

private:
    SmtpErrorKind kind_;
};

struct SmtpSettings {
    std::string host;
    int port = 25;
    SmtpTls tls = SmtpTls::StartTls;
    // Login: AUTH LOGIN only. SaslList: the first the server offers of CRAM-MD5, LOGIN, DIGEST-MD5, PLAIN.
    SmtpAuth auth = SmtpAuth::None;
    std::string user;
    std::string password;  // never written to any message
    std::string ca_file;   // PEM trust anchors in place of the system's; empty: the system's
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds response_timeout{60000};  // for each server reply
    std::chrono::milliseconds total_timeout{600000};
};

// What one dialogue did, for the caller's reports.
struct SmtpOutcome {
    bool authenticated = false;  // a login was accepted
    std::string mechanism;       // the one used, empty when none
};

class SmtpClient {
public:
    explicit SmtpClient(SmtpSettings settings);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Sends the message's sending form from its From address to its envelope recipients. Raises
    // SmtpError (kind Auth when the login was refused, TlsTooOld when the server offers only TLS
    // older than 1.2) or qv::Exception for a message that cannot be composed.
    SmtpOutcome Send(const MailMessage& message);
    // The mechanisms the server offers after its greeting (and after STARTTLS when asked for), from
    // one dialogue without a login. Raises SmtpError.
    std::vector<std::string> OfferedMechanisms();

private:
    struct Dialogue;
    SmtpSettings settings_;
};

}  // namespace qv
