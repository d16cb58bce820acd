// The SMTP client against a local aiosmtpd server: mechanism choice, certificate and TLS-version
// checks, refused logins.
#include "platform/net/SmtpClient.h"

#include <gtest/gtest.h>

#include "platform/net/MailMessage.h"
#include "platform/net/testsupport/TestSmtpServer.h"

namespace qv {
namespace {

#define SKIP_WITHOUT_SMTP_SERVER()                                                  \
    if (const std::string why = TestSmtpServer::Unavailable(); !why.empty()) \
    GTEST_SKIP() << why

MailMessage Note() {
    MailMessage m;
    m.from = {"Sender", "sender@example.com"};
    m.to = {{"", "to@example.com"}};
    m.bcc = {{"", "hidden@example.com"}};
    m.subject = "Note";
    m.body = {"Hello"};
    return m;
}

SmtpSettings For(const TestSmtpServer& server, SmtpTls tls, SmtpAuth auth) {
    SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = server.Port();
    s.tls = tls;
    s.auth = auth;
    s.user = TestSmtpServer::kUser;
    s.password = TestSmtpServer::kPassword;
    s.ca_file = server.CaFile();
    return s;
}

TEST(SmtpClient, LoginTakesTheFirstPreferredMechanismOnOffer) {
    SKIP_WITHOUT_SMTP_SERVER();
    struct Case {
        std::string offered, used;
    };
    for (const Case& c : {Case{"LOGIN,PLAIN", "LOGIN"}, Case{"PLAIN,CRAM-MD5,LOGIN", "CRAM-MD5"}, Case{"PLAIN", "PLAIN"}}) {
        TestSmtpServer server({TestSmtpOptions::Tls::StartTls, true, false, c.offered});
        const SmtpOutcome out = SmtpClient(For(server, SmtpTls::StartTls, SmtpAuth::SaslList)).Send(Note());
        EXPECT_TRUE(out.authenticated) << c.offered;
        EXPECT_EQ(out.mechanism, c.used);
        const auto got = server.Received();
        ASSERT_EQ(got.size(), 1u) << c.offered;
        EXPECT_EQ(got[0].mechanism, c.used);
        EXPECT_TRUE(got[0].tls);
        EXPECT_EQ(got[0].recipients, (std::vector<std::string>{"to@example.com", "hidden@example.com"}));
        EXPECT_EQ(got[0].data.find("hidden@example.com"), std::string::npos) << "Bcc header sent";
    }
}

TEST(SmtpClient, RefusedConnectionsSendNothing) {
    SKIP_WITHOUT_SMTP_SERVER();
    struct Case {
        const char* what;
        TestSmtpOptions server;
        SmtpTls tls;
        bool trust;
        SmtpErrorKind kind;
    };
    const Case cases[] = {
        {"untrusted certificate", {TestSmtpOptions::Tls::Implicit}, SmtpTls::Implicit, false, SmtpErrorKind::Tls},
        {"only TLS 1.1", {TestSmtpOptions::Tls::Implicit, false, false, "LOGIN", true}, SmtpTls::Implicit, true,
         SmtpErrorKind::TlsTooOld},
        {"no STARTTLS offered", {TestSmtpOptions::Tls::Plain}, SmtpTls::StartTls, true, SmtpErrorKind::Tls},
    };
    for (const Case& c : cases) {
        TestSmtpServer server(c.server);
        SmtpSettings s = For(server, c.tls, SmtpAuth::None);
        if (!c.trust) s.ca_file.clear();
        try {
            SmtpClient(s).Send(Note());
            ADD_FAILURE() << c.what << ": sent";
        } catch (const SmtpError& e) {
            EXPECT_EQ(e.Kind(), c.kind) << c.what << ": " << e.what();
        }
        EXPECT_TRUE(server.Received().empty()) << c.what;
    }
}

TEST(SmtpClient, RefusedLoginIsAnAuthErrorWithoutThePassword) {
    SKIP_WITHOUT_SMTP_SERVER();
    TestSmtpServer server({TestSmtpOptions::Tls::StartTls, true});
    SmtpSettings s = For(server, SmtpTls::StartTls, SmtpAuth::Login);
    s.password = "Wrong-Secret-42";
    try {
        SmtpClient(s).Send(Note());
        FAIL() << "sent with a wrong password";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.Kind(), SmtpErrorKind::Auth) << e.what();
        EXPECT_EQ(std::string(e.what()).find("Wrong-Secret-42"), std::string::npos);
    }
    EXPECT_TRUE(server.Received().empty());
}

}  // namespace
}  // namespace qv
