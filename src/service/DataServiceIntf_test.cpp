// The web download object against a loopback HTTP server: the body into the stream, a status
// answer, the size limit, retries on a closed port and addresses it refuses.
#include "service/DataServiceIntf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/testsupport/ClosedPort.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/Streams.h"

namespace qv {
namespace {

// This is 5 MiB (5 * 1024 * 1024), far above the bodies served here, so only a test that passes
// its own maxBytes meets the limit.
constexpr std::int64_t kLimit = 5242880;

class WebDownloadTest : public ::testing::Test {
protected:
    // Leaves the outcome in stream_ and message_ for the test to check after the call. The result
    // is the HTTP status, or 0 when no answer was accepted.
    int Get(const std::string& address, int tries = 1, std::int64_t maxBytes = kLimit) {
        return panel_.GetFileThruQuorvelHTTP("the update file", address, message_, tries, maxBytes, stream_);
    }
    std::string StreamText() const {
        return std::string(stream_.Bytes().begin(), stream_.Bytes().end());
    }

    // Must stay declared before panel_: its callback appends here, and members are destroyed in
    // reverse order, so the list outlives the panel.
    std::vector<std::string> lines_;
    TQVHTTPDLPanelBase panel_{"/tmp", [this](TObject*, const std::string& text) { lines_.push_back(text); }};
    TestHttpServer server_;
    MemoryStream stream_;
    std::string message_;
};

TEST_F(WebDownloadTest, AnOkAnswerGoesIntoTheStream) {
    server_.AddBody("/quorvel/WU/file.zip", "zip bytes");
    EXPECT_EQ(Get(server_.Url("/quorvel/WU/file.zip")), 200);
    EXPECT_EQ(StreamText(), "zip bytes");
    EXPECT_NE(message_.find("9 bytes"), std::string::npos) << message_;
    EXPECT_FALSE(lines_.empty());
}

TEST_F(WebDownloadTest, AStatusAnswerIsFinalAndLeavesTheStreamEmpty) {
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        const std::string path = "/s" + std::to_string(status);
        server_.AddBody(path, "error page", status);
        // Three tries are allowed, yet the single request counted below shows that an error status
        // is not retried.
        EXPECT_EQ(Get(server_.Url(path), 3), status);
        EXPECT_EQ(server_.RequestCount(path), 1);
        EXPECT_EQ(stream_.Size(), 0);
        EXPECT_NE(message_.find(std::to_string(status)), std::string::npos) << message_;
    }
}

TEST_F(WebDownloadTest, AnAnswerOverTheLimitFailsAndLeavesTheStreamEmpty) {
    server_.AddBody("/big", std::string(100, 'x'));
    // The body is one byte over the limit, and trying again could not make it smaller, so one
    // request is expected despite three tries.
    EXPECT_EQ(Get(server_.Url("/big"), 3, 99), 0);
    EXPECT_EQ(stream_.Size(), 0);
    EXPECT_NE(message_.find("limit of 99 bytes"), std::string::npos) << message_;
    EXPECT_EQ(server_.RequestCount("/big"), 1);
    // Exactly at the limit is fine.
    EXPECT_EQ(Get(server_.Url("/big"), 1, 100), 200);
    EXPECT_EQ(stream_.Size(), 100);
}

TEST_F(WebDownloadTest, AClosedPortIsTriedAsOftenAsAskedAndAnswersZero) {
    ClosedPort closed;
    const std::string address = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/file.zip";
    for (int tries : {1, 3}) {
        SCOPED_TRACE(tries);
        // Without this the second round would also count the line of the first: 1 + 3 = 4 failures
        // instead of 3.
        lines_.clear();
        EXPECT_EQ(Get(address, tries), 0);
        int failures = 0;
        for (const auto& line : lines_)
            failures += line.starts_with("Unable to download the update file from " + address + " (attempt ");
        EXPECT_EQ(failures, tries);
        // The message left behind is that of the last attempt, such as "attempt 3 of 3".
        EXPECT_NE(message_.find("attempt " + std::to_string(tries) + " of " + std::to_string(tries)),
                  std::string::npos)
            << message_;
        EXPECT_EQ(stream_.Size(), 0);
    }
}

TEST_F(WebDownloadTest, OnlyWebAddressesAreFetchedAndCredentialsAreNeverShown) {
    // The last address has no scheme at all, which must be refused like a wrong one.
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1/x"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Get(address), 0);
        EXPECT_NE(message_.find("not an http or https address"), std::string::npos) << message_;
    }
    // An error status is used because its message is where the address is likely to be repeated.
    server_.AddBody("/x", "data", 403);
    const std::string url = server_.Url("/x");
    // Puts a user and password between the scheme and the host; the request still reaches the same
    // server, as the 403 shows.
    const std::string withUser = "http://jdoe:s3cret@" + url.substr(std::string("http://").size());
    EXPECT_EQ(Get(withUser), 403);
    EXPECT_EQ(message_.find("s3cret"), std::string::npos) << message_;
    for (const auto& line : lines_) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace qv
