// The mail sender: the message it builds from the settings, its saved files, and one send per
// choice of transport security and login, received by a local SMTP server.
#include "service/fsv_QVEmailer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/net/testsupport/ClosedPort.h"
#include "platform/net/testsupport/TestSmtpServer.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScopedClock;
using test::SteppingClock;
using test::TestInstallation;

// Each test gets its own installation folder, clock and settings. Port, TLS and login choices are
// left to the tests, and a change to info_ stays in force for the rest of the same test.
class EmailerTest : public ::testing::Test {
protected:
    EmailerTest() : clock_(std::make_shared<SteppingClock>(45000.5)) {
        info_.ServerEMailID = "server@example.com";
        info_.EMailServerName = "127.0.0.1";
        info_.EMailUserName = TestSmtpServer::kUser;
        info_.EMailPassword = TestSmtpServer::kPassword;
    }
    TQVEmailer Emailer() {
        // The callback holds the fixture's address, so an emailer must not outlive it. The class
        // cannot be copied; returning the new object directly works because it is built in the
        // caller's place.
        return TQVEmailer(nullptr, [this](TObject*, const std::string& text) { reports_.push_back(text); });
    }
    bool Reported(const std::string& text) const {
        return std::find(reports_.begin(), reports_.end(), text) != reports_.end();
    }
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = (inst_.Root() / name).string();
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static StringList Lines(std::initializer_list<const char*> lines) {
        StringList l;
        for (const char* s : lines) l.Add(s);
        return l;
    }

    TestInstallation inst_;
    std::shared_ptr<SteppingClock> clock_;
    // Must stay below clock_: members are built in order of declaration, and this one takes the
    // finished clock.
    ScopedClock scoped_{clock_};
    TEmailInfo info_{false};
    std::vector<std::string> reports_;
};

TEST_F(EmailerTest, MessageFieldsFollowTheSettings) {
    TQVEmailer emailer = Emailer();
    info_.FromName = "";
    info_.QVEmailSettings->FromName = "Quarterly Desk";
    // The leading blanks show that trimming serves only the test for a blank subject; the text
    // itself is used as it stands.
    info_.QVEmailSettings->Subject = "  Your statement";
    // The temporary path strings live until the end of the statement, so the pointers are still
    // valid while Lines reads them.
    StringList attach = Lines({File("stmt.pdf", "%PDF").c_str(), File("fees.csv", "a,b").c_str()});
    std::string status;
    const MailMessage* m = emailer.CreateEmailMessage(
        Lines({"ann@example.com", "Bob <bob@example.org>"}), nullptr, nullptr, &attach,
        Lines({"Attached:", "%AttachmentList%", "end %ATTACHMENTLIST%"}), info_, status, true);
    ASSERT_EQ(m, emailer.QVIdMessage.get());
    EXPECT_TRUE(Reported("CreateEmailMessage"));
    EXPECT_EQ(m->from, (MailAddress{"Quarterly Desk", "server@example.com"}));
    EXPECT_EQ(m->reply_to, (std::vector<MailAddress>{{"", "server@example.com"}}));
    EXPECT_EQ(m->subject, "  Your statement");
    EXPECT_EQ(info_.Subject, "  Your statement");
    EXPECT_EQ(m->to, (std::vector<MailAddress>{{"", "ann@example.com"}, {"Bob", "bob@example.org"}}));
    EXPECT_EQ(m->bcc, (std::vector<MailAddress>{{"", "server@example.com"}, {"", "ann@example.com"},
                                                {"Bob", "bob@example.org"}}));
    // The token is found twice, whatever its case. "end " stays in front of the first name only,
    // as the second starts a new line.
    EXPECT_EQ(m->body, (std::vector<std::string>{"Attached:", "stmt.pdf", "fees.csv", "end stmt.pdf", "fees.csv"}));
    EXPECT_EQ(m->attachments.size(), 2u);
    EXPECT_EQ(attach.Count(), 0) << "the caller's attachment list is emptied";
    // CommaText quotes the entry that contains a blank. The three blanks after "Subject:" are one
    // from the status text and two from the subject.
    EXPECT_EQ(status, "From: Quarterly Desk To Address: ann@example.com,\"Bob <bob@example.org>\"Subject:   Your statement");

    // A sender of its own; copies; no attachment list leaves the token.
    info_.FromEmailId = " me@example.net ";
    info_.QVEmailSettings->Subject = " ";
    const StringList cc = Lines({"carl@example.net"}), bcc = Lines({"dora@example.net"});
    // This build frees the first message, so m must take the new pointer before it is read again.
    m = emailer.CreateEmailMessage(Lines({"ann@example.com"}), &cc, &bcc, nullptr, Lines({"%attachmentlist%"}), info_,
                                   status, false);
    EXPECT_EQ(m->from.address, "me@example.net");
    EXPECT_EQ(m->reply_to.front().address, "me@example.net");
    EXPECT_EQ(m->cc, (std::vector<MailAddress>{{"", "carl@example.net"}}));
    EXPECT_EQ(m->bcc, (std::vector<MailAddress>{{"", "server@example.com"}, {"", "dora@example.net"}}));
    EXPECT_EQ(m->body, (std::vector<std::string>{"%attachmentlist%"}));
}

TEST_F(EmailerTest, SaveWithoutSendingGivesSavedFile) {
    TQVEmailer emailer = Emailer();
    std::string status, err;
    emailer.CreateEmailMessage(Lines({"ann@example.com"}), nullptr, nullptr, nullptr, Lines({"Hi"}), info_, status,
                               false);
    info_.EmailSavePathFileName = (inst_.Root() / "out.eml").string();
    // With SendNow false the call returns before any connection, so a name that cannot be resolved
    // does no harm.
    info_.EMailServerName = "mail.invalid";
    EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, false, true, err), TEmailResults::emr_saved);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(Reported("SaveEmailMsgToFile: " + info_.EmailSavePathFileName));
    EXPECT_FALSE(Reported("Connect fail for"));
    const MailMessage* loaded = emailer.LoadEmailMsgFromFile(info_.EmailSavePathFileName);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Reported("LoadEmailMsgFromFile: " + info_.EmailSavePathFileName));
    // The saved file carries the blind copies; without them a message loaded and sent later would
    // miss those recipients.
    EXPECT_EQ(loaded->bcc, (std::vector<MailAddress>{{"", "server@example.com"}}));
    EXPECT_EQ(loaded->body, (std::vector<std::string>{"Hi"}));
    EXPECT_EQ(emailer.LoadEmailMsgFromFile((inst_.Root() / "none.eml").string()), nullptr);
    // The failed load just above left no kept message, so this returns before the server name is
    // used.
    EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, true, false, err), TEmailResults::emr_NotSent);
}

TEST_F(EmailerTest, OneSendPerChoiceOfSecurityAndLogin) {
    if (const std::string why = TestSmtpServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    using Tls = TestSmtpOptions::Tls;
    // ssl, auth and starttls are the settings to send with; tls and mechanism are what the server
    // must see.
    struct Case {
        const char* what;
        TestSmtpOptions server;
        bool ssl, auth, starttls;
        bool tls;
        std::string mechanism;
    };
    // The third row shows TLS without login going through STARTTLS, not implicit TLS. The last
    // sets both TLS settings: STARTTLS wins, and of PLAIN and CRAM-MD5 the second is used.
    const Case cases[] = {
        {"neither", {Tls::Plain}, false, false, false, false, ""},
        {"login alone", {Tls::Plain, true, true}, false, true, false, false, "LOGIN"},
        {"TLS without login", {Tls::StartTls}, true, false, false, true, ""},
        {"TLS and login", {Tls::Implicit, true}, true, true, false, true, "LOGIN"},
        {"STARTTLS and SASL", {Tls::StartTls, true, false, "PLAIN,CRAM-MD5"}, true, true, true, true, "CRAM-MD5"},
    };
    for (const Case& c : cases) {
        TestSmtpServer server(c.server);
        // Each server brings its own certificate file and port, and the emailer reads both at send
        // time, so they must be set before SendEmailMsg.
        inst_.SetSrvConfig("EmailCAFile", server.CaFile());
        info_.QVSrvSSLPort = server.Port();
        info_.EMailSSLrequired = c.ssl;
        info_.EMailAuthRequired = c.auth;
        info_.STARTTLS = c.starttls;
        reports_.clear();
        TQVEmailer emailer = Emailer();
        std::string status, err;
        emailer.CreateEmailMessage(Lines({"ann@example.com"}), nullptr, nullptr, nullptr, Lines({"Hi"}), info_, status,
                                   false);
        EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, true, false, err), TEmailResults::emr_sent) << c.what << err;
        const auto got = server.Received();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].tls, c.tls) << c.what;
        EXPECT_EQ(got[0].mechanism, c.mechanism) << c.what;
        EXPECT_EQ(got[0].mailFrom, "server@example.com");
        EXPECT_EQ(got[0].recipients, (std::vector<std::string>{"ann@example.com", "server@example.com"})) << c.what;
        EXPECT_EQ(Reported("Email Authenticated"), c.auth) << c.what;
        const bool warned = std::any_of(reports_.begin(), reports_.end(),
                                        [](const std::string& r) { return r.starts_with("Email warning:"); });
        // Leaving starttls out works only because the one row that sets it also sets ssl. A row
        // with login and STARTTLS alone would expect no warning and need this condition changed.
        EXPECT_EQ(warned, c.auth && !c.ssl) << c.what;
        for (const std::string& r : reports_) EXPECT_EQ(r.find(TestSmtpServer::kPassword), std::string::npos);
    }
}

TEST_F(EmailerTest, RefusedLoginStillTriesTheSend) {
    if (const std::string why = TestSmtpServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TestSmtpServer server({TestSmtpOptions::Tls::StartTls, true});
    inst_.SetSrvConfig("EmailCAFile", server.CaFile());
    info_.QVSrvSSLPort = server.Port();
    // TLS and login are left at the defaults of TEmailInfo, which must ask for a login: otherwise
    // the wrong password would never be tried.
    info_.EMailPassword = "not-the-password";
    info_.EmailSavePathFileName = (inst_.Root() / "sent.eml").string();
    TQVEmailer emailer = Emailer();
    std::string status, err;
    emailer.CreateEmailMessage(Lines({"ann@example.com"}), nullptr, nullptr, nullptr, Lines({"Hi"}), info_, status,
                               false);
    EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, true, false, err), TEmailResults::emr_SavedAndSent) << err;
    EXPECT_TRUE(Reported("Email Authenticate fail"));
    EXPECT_FALSE(Reported("Email Authenticated"));
    // One message, not two: the refused attempt delivered nothing, and the empty mechanism shows
    // that the second came without a login.
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].mechanism, "");
}

TEST_F(EmailerTest, FailuresSendNothingAndNameTheServer) {
    if (const std::string why = TestSmtpServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string status, err;
    {
        // STARTTLS asked for, not offered: nothing goes out in clear text.
        TestSmtpServer server({TestSmtpOptions::Tls::Plain, true, true});
        info_.QVSrvSSLPort = server.Port();
        TQVEmailer emailer = Emailer();
        emailer.CreateEmailMessage(Lines({"ann@example.com"}), nullptr, nullptr, nullptr, Lines({"Hi"}), info_, status,
                                   false);
        EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, true, false, err), TEmailResults::emr_NotSent);
        EXPECT_TRUE(server.Received().empty());
        EXPECT_NE(err.find("STARTTLS"), std::string::npos) << err;
        // The "Exception: " prefix, not "Connect fail for ", shows that the error was not one of
        // connecting.
        EXPECT_TRUE(Reported("Exception: " + err));
    }
    ClosedPort closed;
    info_.QVSrvSSLPort = closed.Port();
    info_.STARTTLS = false;
    info_.EMailSSLrequired = false;
    TQVEmailer emailer = Emailer();
    emailer.CreateEmailMessage(Lines({"ann@example.com"}), nullptr, nullptr, nullptr, Lines({"Hi"}), info_, status,
                               false);
    EXPECT_EQ(emailer.SendEmailMsg(nullptr, info_, true, false, err), TEmailResults::emr_NotSent);
    // User, server and port close the text whatever the cause, so only this end is compared and
    // the wording of the connection error is left open.
    const std::string tail = " (" + std::string(TestSmtpServer::kUser) + " 127.0.0.1 port=" +
                             std::to_string(closed.Port()) + ")";
    EXPECT_TRUE(err.ends_with(tail)) << err;
    EXPECT_TRUE(Reported("Connect fail for " + err));
    EXPECT_EQ(err.find(TestSmtpServer::kPassword), std::string::npos);
}

}  // namespace
}  // namespace qv
