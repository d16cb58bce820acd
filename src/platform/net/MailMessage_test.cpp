// The composed form of a message and its reading back.
#include "platform/net/MailMessage.h"

#include <gtest/gtest.h>

#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

class MailMessageTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = tmp_.Path(name);
        test::PutFile(path, bytes);
        return path;
    }
    test::TempFolder tmp_{"qv_mailmsg"};
};

MailMessage Sample() {
    MailMessage m;
    m.from = {"Zoë Müller, Büro", "zoe@example.com"};
    m.reply_to = {{"", "desk@example.com"}};
    m.to = {{"Ann \"Chief\" Lee", "ann@example.com"}, {"", "bob@example.org"}};
    m.cc = {{"Carl", "carl@example.net"}};
    m.bcc = {{"", "server@example.com"}};
    m.subject = "Quartalsbericht für Zoë – a subject long enough to need more than one encoded word, surely";
    m.body = {"Dear client,", "", ".a line that starts with a dot", "trailing blanks   ",
              "Grüße " + std::string(120, 'x'), "=?not an encoded word?=", ""};
    return m;
}

TEST_F(MailMessageTest, SavedFileReadsBackAsTheSameMessage) {
    MailMessage m = Sample();
    std::string binary;
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i * 7 % 256);
    m.AttachFile(Write("report.pdf", binary));
    m.AttachFile(Write("Übersicht 2024.csv", "a;b\r\n1;2\n"));
    m.AttachFile(Write("empty.txt", ""));
    const std::string eml = tmp_.Path("saved.eml");
    m.SaveToFile(eml);

    const MailMessage back = MailMessage::LoadFromFile(eml);
    EXPECT_EQ(back.from, m.from);
    EXPECT_EQ(back.reply_to, m.reply_to);
    EXPECT_EQ(back.to, m.to);
    EXPECT_EQ(back.cc, m.cc);
    EXPECT_EQ(back.bcc, m.bcc);
    EXPECT_EQ(back.subject, m.subject);
    EXPECT_EQ(back.body, m.body);
    ASSERT_EQ(back.attachments.size(), 3u);
    EXPECT_EQ(back.attachments[0].file_name, "report.pdf");
    EXPECT_EQ(back.attachments[0].data, binary);
    EXPECT_EQ(back.attachments[1].file_name, "Übersicht 2024.csv");
    EXPECT_EQ(back.attachments[1].data, "a;b\r\n1;2\n");
    EXPECT_EQ(back.attachments[2].data, "");
    // Saved again, a loaded message keeps its date and id.
    ASSERT_FALSE(back.date.empty());
    const MailMessage again = MailMessage::Parse(back.Compose(false));
    EXPECT_EQ(again.date, back.date);
    EXPECT_EQ(again.message_id, back.message_id);
}

TEST_F(MailMessageTest, ComposedFormIsPlainAsciiWithShortLines) {
    MailMessage m = Sample();
    m.AttachFile(Write("a.bin", std::string(5000, '\xff')));
    for (const bool sending : {false, true}) {
        const std::string text = m.Compose(sending);
        std::size_t start = 0;
        for (auto eol = text.find("\r\n"); eol != std::string::npos; eol = text.find("\r\n", start)) {
            EXPECT_LE(eol - start, 78u) << text.substr(start, eol - start);
            start = eol + 2;
        }
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        for (const char c : text) ASSERT_TRUE(c > 0 && c < 127) << "8-bit byte in the composed form";
        EXPECT_EQ(text.find("server@example.com") != std::string::npos, !sending);
    }
}

TEST_F(MailMessageTest, TextWithoutAttachmentsIsOnePart) {
    MailMessage m;
    m.from = {"", "a@example.com"};
    m.to = {{"", "b@example.com"}};
    m.subject = "Hello";
    m.body = {"one", "two"};
    const std::string text = m.Compose(true);
    EXPECT_EQ(text.find("multipart"), std::string::npos);
    EXPECT_NE(text.find("Subject: Hello\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\none\r\ntwo\r\n"), std::string::npos);
    EXPECT_EQ(MailMessage::Parse(text).body, m.body);
}

TEST_F(MailMessageTest, MalformedAddressOrMissingFileIsRefused) {
    for (const std::string bad : {"a@example.com\r\nBcc: evil@example.com", "no-at-sign", "a@b>, c@d", ""}) {
        MailMessage m;
        m.from = {"", "a@example.com"};
        m.bcc = {{"", bad}};
        EXPECT_THROW(m.Compose(true), Exception) << bad;
    }
    MailMessage m;
    m.from = {"", "a@example.com"};
    m.AttachFile(tmp_.Path("missing.pdf"));
    try {
        m.Compose(false);
        FAIL() << "composed without its attachment";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos) << e.what();
    }
}

TEST(MailAddressList, NamesQuotesAndSeparators) {
    const auto list = ParseMailAddressList(R"(a@x.com, Bee <b@y.org>; "Last, First" <c@z.net>,, =?UTF-8?B?WsO2ZQ==?= <d@q.de>)");
    const std::vector<MailAddress> want{{"", "a@x.com"}, {"Bee", "b@y.org"}, {"Last, First", "c@z.net"},
                                        {"Zöe", "d@q.de"}};
    EXPECT_EQ(list, want);
}

TEST(MailEnvelope, RecipientsOnceEachWithBlindCopies) {
    MailMessage m;
    m.to = {{"", "a@x.com"}, {"", "b@x.com"}};
    m.cc = {{"", "A@X.com"}};
    m.bcc = {{"", "c@x.com"}, {"", "b@x.com"}};
    EXPECT_EQ(m.EnvelopeRecipients(), (std::vector<std::string>{"a@x.com", "b@x.com", "c@x.com"}));
}

}  // namespace
}  // namespace qv
