#pragma once
// An SMTP server for tests (aiosmtpd, run by the system's Python) on a free loopback port, with a
// certificate for 127.0.0.1 and localhost made for the test run. Every message it takes is kept in a
// folder that Received() reads. Stopped and removed when the object ends.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {

struct TestSmtpOptions {
    enum class Tls { Plain, StartTls, Implicit };
    Tls tls = Tls::Plain;
    bool auth = false;        // offers AUTH (after STARTTLS only, unless authOverClear) for the test user
    bool authOverClear = false;
    std::string mechanisms = "LOGIN,PLAIN";  // of LOGIN, PLAIN, CRAM-MD5
    bool onlyOldTls = false;  // TLS 1.0 and 1.1 only
};

struct ReceivedMail {
    std::string mailFrom;
    std::vector<std::string> recipients;
    bool ehlo = false;
    bool tls = false;
    std::string mechanism;  // the accepted login's, empty when none
    std::string data;       // the message as received
};

class TestSmtpServer {
public:
    static constexpr const char* kUser = "mailtester";
    static constexpr const char* kPassword = "Pw-7f3a!kQ";

    // Empty when the server can run here, else why not (for GTEST_SKIP).
    static std::string Unavailable();

    explicit TestSmtpServer(TestSmtpOptions options = {});
    ~TestSmtpServer();
    TestSmtpServer(const TestSmtpServer&) = delete;
    TestSmtpServer& operator=(const TestSmtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // The certificate, to be trusted by the client as its CA file.
    const std::string& CaFile() const { return cert_; }
    // The messages taken so far, in order.
    std::vector<ReceivedMail> Received() const;

private:
    test::TempFolder dir_{"qv_smtp"};  // goes last, once the server has ended
    std::string cert_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace qv
