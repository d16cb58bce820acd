/*
 * Runs the web helpers against a local HTTP server and a temporary folder, both set up anew for
 * each test. The server's request counters show which paths were asked, and so that the
 * reachability check touches the host's root alone. Held paths, error answers and https requests
 * to a server without TLS play the network failures, whose effects are then read from the status
 * text, the stream or the value.
 */
#include "foundation/WebHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps the tests that wait for a time-out quick, while a local answer still fits in.
constexpr std::chrono::milliseconds kShort{300};

// Rewinds first, since a stream just written stands at its end; a later fetch into the same stream
// goes on from where this reading stops.
std::string Contents(MemoryStream& s) {
    s.SetPosition(0);
    return s.ReadAll();
}

// gtest builds a new fixture object for each test, so every test has its own server and folder.
class WebHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = "127.0.0.1:" + std::to_string(server_.Port());
        char tmpl[] = "/tmp/qv_web_XXXXXX";
        // mkdtemp fills in the X's in place, so it needs a writable array rather than a literal.
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        server_.Stop();
        fs::remove_all(dir_);
    }
    TestHttpServer server_;
    std::string host_;
    std::string dir_;
};

TEST_F(WebHelpersTest, AnAnsweringHostGivesTheFullAddressAndContentSize) {
    server_.AddBody("/", "hello world");
    std::string full, status;
    EXPECT_TRUE(CheckUrlReachable("http://" + host_ + "/some/page.html", full, status));
    EXPECT_EQ(full, "http://" + host_ + "/some/page.html");
    // 11 is the length of "hello world", the body of the root and not of the page in the address.
    EXPECT_EQ(status, "Content Size : 11 HTTP/1.1 200 OK");
    EXPECT_EQ(server_.RequestCount("/"), 1);  // only the host is asked
    EXPECT_EQ(server_.RequestCount("/some/page.html"), 0);

    // Without a scheme the host is asked over http and the address comes back with "http://".
    EXPECT_TRUE(CheckUrlReachable(host_ + "/some/page.html", full, status));
    EXPECT_EQ(full, "http://" + host_ + "/some/page.html");
    EXPECT_EQ(server_.RequestCount("/"), 2);
}

TEST_F(WebHelpersTest, ANon200AnswerIsFollowedByOneHttpsTry) {
    server_.AddBody("/", "gone", 404);
    // The old value shows that a failed check clears the address.
    std::string full = "old", status;
    EXPECT_FALSE(CheckUrlReachable(host_ + "/x", full, status));
    EXPECT_EQ(full, "");
    // The test server speaks no TLS: the https request fails, and the http answer's status line follows.
    const std::string prefix = "Unable to Connect to : \"https://" + host_ + "\" Error - ";
    EXPECT_EQ(status.rfind(prefix, 0), 0u) << status;
    // Being longer than prefix and status line together means that an error message stands between
    // them.
    EXPECT_GT(status.size(), prefix.size() + std::string(" HTTP/1.1 404 Not Found").size());
    EXPECT_TRUE(status.ends_with(" HTTP/1.1 404 Not Found")) << status;
    EXPECT_EQ(server_.RequestCount("/"), 1);

    // An address given with https is tried over https only.
    EXPECT_FALSE(CheckUrlReachable("https://" + host_ + "/x", full, status));
    EXPECT_EQ(status.rfind(prefix, 0), 0u) << status;
    // No request was answered, so nothing follows the last blank.
    EXPECT_TRUE(status.ends_with(" ")) << status;
    // Still 1: the https address caused no plain http request.
    EXPECT_EQ(server_.RequestCount("/"), 1);
}

TEST_F(WebHelpersTest, AServerThatNeverAnswersGivesUpAfterTheTimeOut) {
    server_.AddHold("/");
    std::string full, status;
    EXPECT_FALSE(CheckUrlReachable(host_ + "/x", full, status, kShort));
    // The address named is the http one: a time-out ends the check without an https try.
    EXPECT_EQ(status.rfind("Unable to Connect to : \"http://" + host_ + "\" Error - ", 0), 0u) << status;
    EXPECT_EQ(FetchUrlToStream(host_ + "/x", kShort)->Size(), 0);
    EXPECT_EQ(kUrlRequestTimeOut, 5000ms);
}

TEST_F(WebHelpersTest, FetchesIntoAStreamOrLeavesItEmpty) {
    server_.AddBody("/", "root");
    server_.AddBody("/data/prices.csv", "A,1\nB,2\n");
    auto stream = FetchUrlToStream(host_ + "/data/prices.csv");
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(Contents(*stream), "A,1\nB,2\n");
    // The root answers 200, so the check passes and it is the second request, for the file itself,
    // that fails.
    EXPECT_EQ(FetchUrlToStream(host_ + "/data/missing.csv")->Size(), 0);
    EXPECT_EQ(FetchUrlToStream("127.0.0.1:1/x", kShort)->Size(), 0);

    HttpClient client;
    // This limit is what ends the request for the held path further down.
    client.SetTotalTimeoutMs(kShort.count());
    MemoryStream out;
    // FetchUrlGet writes from the current position on, so text already in the stream must survive
    // success and failure alike.
    out.WriteString("kept|");
    EXPECT_FALSE(FetchUrlGet(server_.Url("/data/prices.csv"), out, client));
    EXPECT_EQ(Contents(out), "kept|A,1\nB,2\n");
    out.Clear();
    out.WriteString("kept|");
    EXPECT_TRUE(FetchUrlGet(server_.Url("/data/missing.csv"), out, client));  // true means it failed
    EXPECT_EQ(Contents(out), "kept|");
    server_.AddHold("/held");
    EXPECT_TRUE(FetchUrlGet(server_.Url("/held"), out, client));
    EXPECT_EQ(Contents(out), "kept|");
}

TEST_F(WebHelpersTest, ReadsOneValueOfARemoteIniFileWithoutCase) {
    server_.AddBody("/", "root");
    server_.AddBody("/upd/QVUpdate.ini", "[Update]\r\nDate=45500\r\n");
    const std::string address = "http://" + host_ + "/upd/QVUpdate.ini";
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // the call.
    std::ofstream(dir_ + "/QVUpdate.ini") << "[update]\ndate=1\n";  // an older copy is replaced
    std::string value = "x";
    // Section and key differ in case from the file, and the section comes in brackets; 45500
    // instead of 1 shows that the new copy was read.
    EXPECT_TRUE(ReadRemoteIniValue(address, "[update]", "DATE", dir_, value));
    EXPECT_EQ(value, "45500");
    EXPECT_TRUE(fs::exists(dir_ + "/QVUpdate.ini"));
    // A folder with a trailing slash works too, and the missing key clears the value left from the
    // call above.
    EXPECT_FALSE(ReadRemoteIniValue(address, "update", "missing", dir_ + "/", value));
    EXPECT_EQ(value, "");

    // A failed download leaves an empty file and no value.
    EXPECT_FALSE(ReadRemoteIniValue("http://" + host_ + "/upd/none.ini", "update", "date", dir_, value));
    EXPECT_EQ(fs::file_size(dir_ + "/none.ini"), 0u);
    // No file name in the address, or one that is no plain name.
    for (const std::string& bad : {std::string("QVUpdate.ini"), "http://" + host_ + "/upd/", "http://" + host_ + "/.."})
        EXPECT_FALSE(ReadRemoteIniValue(bad, "update", "date", dir_, value)) << bad;

    // A plain file in the place of the folder makes saving fail, and that error does reach the
    // caller.
    std::ofstream(dir_ + "/file") << "x";
    EXPECT_THROW(ReadRemoteIniValue(address, "update", "date", dir_ + "/file", value), Exception);
}

}  // namespace
}  // namespace qv
