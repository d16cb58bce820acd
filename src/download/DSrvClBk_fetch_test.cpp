// The download callback's fetches against test servers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "download/testsupport/DownloadTestDb.h"
#include "foundation/QVPaths.h"
#include "platform/db/Connection.h"
#include "service/DataServiceIntf.h"

namespace qv::dlfetch_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Strings = std::vector<std::string>;

// Drives the callback object's GET and POST calls against loopback servers and compares the return
// code, the body, the request the server saw and the log lines. A test first sets routes and
// SrvConfig values, then fetches, then reads the server's record and Lines(). The service takes
// its settings when it is made or initialised, so a changed SrvConfig value needs RemakeService()
// or InitializeCallBack() before the next fetch. Bodies often start as "old", which shows that a
// failed fetch empties the caller's string instead of leaving it alone.
class FetchDb : public test::DownloadDb {
protected:
    // Symbol and file tag are fixed. The tag becomes part of the diagnostic names, so DiagFile
    // lookups must contain "getcsv", as in WinInetUrlgetcsv.txt.
    std::uint8_t Fetch(const std::string& url, std::string& body, std::string_view tmpl = {}) {
        return Service().GetURLbody(url, "ACME", body, "getcsv", tmpl);
    }
    // Joined without a separator, so GetUserDataPath() has to end with one.
    std::string DiagFile(const std::string& name) const { return GetUserDataPath() + "TempDLfolder/" + name; }
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, so a comparison with expected text fails instead of raising.
    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Masking applies to the log line alone: the server must still receive apikey=abc in full, or the
// provider would refuse the request. The blank in "AC ME" is sent and logged as %20.
TEST_P(FetchDb, APlainFetchReturnsTheBodyAndLogsTheAddressWithBlanksEncodedAndSecretsMasked) {
    server_.AddBody("/q", "a,b\n1,2\n");
    std::string body = "old";
    ASSERT_EQ(Fetch(server_.Url("/q") + "?s=AC ME&apikey=abc", body), 0);
    EXPECT_EQ(body, "a,b\n1,2\n");
    EXPECT_EQ(server_.LastTarget("/q"), "/q?s=AC%20ME&apikey=abc");
    EXPECT_EQ(Lines(), Strings{"Getting URL : " + server_.Url("/q") + "?s=AC%20ME&apikey=***"});
}

// A redirect counts as a failure because its status is not 2xx. The request count of /elsewhere
// proves that the target was not contacted, which the return code alone would not show.
TEST_P(FetchDb, AnAnswerOtherThan2xxGives1AndAnEmptyBodyAndARedirectIsNotFollowed) {
    server_.AddBody("/gone", "no such page", 404);
    server_.AddRedirect("/moved", server_.Url("/elsewhere"));
    server_.AddBody("/elsewhere", "should not be fetched");
    for (const char* path : {"/gone", "/moved"}) {
        SCOPED_TRACE(path);
        std::string body = "old";
        EXPECT_EQ(Fetch(server_.Url(path), body), 1);
        EXPECT_EQ(body, "");
        EXPECT_THAT(Lines().back(), HasSubstr("Getting URL Exception - The server answered HTTP/1.1 "));
        EXPECT_THAT(Lines().back(), HasSubstr(" for : " + server_.Url(path)));
    }
    EXPECT_EQ(server_.RequestCount("/elsewhere"), 0);
}

// Everything from the CR LF on is dropped before the request, so the server sees a target that
// ends at t0k. The address copy masks the token, while the body copy holds the answer in full.
TEST_P(FetchDb, ASecureAddressIsCutAtItsLineBreakAndItsDiagnosticCopiesAreMaskedAndPrivate) {
    TestHttpServer tls(TestHttpScheme::Https);
    tls.AddBody("/secure", "secret body");
    // The test server's certificate is accepted only with its CA file as trust anchor; without
    // this the fetch would give 2.
    SetSrvConfig(kDownloadCAFileValue, tls.CaFile());
    SetSrvConfig(kDLDiagnosticsValue, 1);
    RemakeService();
    std::string body;
    ASSERT_EQ(Fetch(tls.Url("/secure") + "?token=t0k\r\nRest of the text", body), 0);
    EXPECT_EQ(body, "secret body");
    EXPECT_EQ(tls.LastTarget("/secure"), "/secure?token=t0k");
    EXPECT_EQ(Lines(), Strings{"WinGetSSLURL success, BriefURLbody=secret body..."});
    const std::string urlCopy = DiagFile("WinInetUrlgetcsv.txt");
    EXPECT_EQ(FileText(urlCopy), tls.Url("/secure") + "?token=***");
    EXPECT_EQ(FileText(DiagFile("WinInetUrlresultBodygetcsv.txt")), "secret body");
    struct stat st {};
    ASSERT_EQ(::stat(urlCopy.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The CA file is still set so that the fetch succeeds and the switch is the one reason for the
// missing copy. A copy left in the folder by an earlier run would fail the check.
TEST_P(FetchDb, WithoutTheDiagnosticsSwitchNoCopyIsWritten) {
    TestHttpServer tls(TestHttpScheme::Https);
    tls.AddBody("/secure", "x");
    SetSrvConfig(kDownloadCAFileValue, tls.CaFile());
    RemakeService();
    std::string body;
    ASSERT_EQ(Fetch(tls.Url("/secure"), body), 0);
    EXPECT_FALSE(std::filesystem::exists(DiagFile("WinInetUrlgetcsv.txt")));
}

TEST_P(FetchDb, TheSettingsAreReadAgainWhenTheCallbackIsInitialised) {
    TestHttpServer tls(TestHttpScheme::Https);
    tls.AddBody("/secure", "x");
    SetSrvConfig(kDownloadCAFileValue, tls.CaFile());
    SetSrvConfig(kDLDiagnosticsValue, 1);
    // The existing object is initialised again instead of being remade. Both new values must
    // arrive: without the CA file the fetch would give 2, and without the switch no copy would be
    // written.
    ASSERT_TRUE(Service().InitializeCallBack());
    std::string body;
    ASSERT_EQ(Fetch(tls.Url("/secure"), body), 0);
    EXPECT_TRUE(std::filesystem::exists(DiagFile("WinInetUrlgetcsv.txt")));
}

// GetURLbody turns the transport error into code 2 and two log lines, so nothing is raised to the
// caller.
TEST_P(FetchDb, AFailedSecureFetchGives2AndLogsBothLines) {
    std::string body = "old";
    // The plain server answers a TLS hello with a plain 400: no handshake.
    const std::string url = fmt::format("https://127.0.0.1:{}/secure", server_.Port());
    EXPECT_EQ(Fetch(url, body), 2);
    EXPECT_EQ(body, "");
    EXPECT_EQ(Lines(), (Strings{"GetURLbody exception", "WinGetSSLURL failed"}));
    EXPECT_EQ(Service().IdHttpGetSSLURL(url, body), 2);
}

TEST_P(FetchDb, AnUntrustedCertificateFailsTheSecureFetch) {
    TestHttpServer tls(TestHttpScheme::Https);
    tls.AddBody("/secure", "x");
    std::string body;
    EXPECT_EQ(Fetch(tls.Url("/secure"), body), 2);
    // No request was recorded, so the connection ended in the handshake, before the address with
    // its possible secrets was sent.
    EXPECT_EQ(tls.RequestCount("/secure"), 0);
}

TEST_P(FetchDb, TheProxyIsUsedOnlyWithBothSwitchesOn) {
    struct ProxyCase {
        bool use, apply, proxied;
    };
    // One switch alone must leave the client direct, so both single-switch cases expect
    // ProxyApplied() to be false.
    for (const ProxyCase c : {ProxyCase{true, true, true}, {true, false, false}, {false, true, false}}) {
        SCOPED_TRACE(fmt::format("UseProxyServer {} ApplyProxyToDownloads {}", c.use, c.apply));
        UseServerAsProxy(c.use, c.apply);
        RemakeService();
        EXPECT_EQ(Service().ProxyApplied(), c.proxied);
        server_.AddBody("/p", "via");
        std::string body;
        if (c.proxied) {
            // A ".test" host reaches the test server only as the proxy.
            ASSERT_EQ(Fetch("http://quotes.test/p?s=ACME", body), 0);
            // A proxy receives the absolute address as request target, a direct server just the
            // path. The recorded target therefore shows which way the request went.
            EXPECT_EQ(server_.LastTarget("/p"), "http://quotes.test/p?s=ACME");
        } else {
            ASSERT_EQ(Fetch(server_.Url("/p"), body), 0);
            EXPECT_EQ(server_.LastTarget("/p"), "/p");
        }
        EXPECT_EQ(body, "via");
    }
}

// The proxy is needed for the proof: with it, a fetch of ACME.test would reach server_ and appear
// in Targets(). The template's host is SLF_Symbol.test and the final one ACME.test, so the symbol
// chose the host and the call gives 1.
TEST_P(FetchDb, ATokenThatChangesTheHostIsNotFetched) {
    UseServerAsProxy();
    RemakeService();
    server_.AddBody("/", "x");
    std::string body = "old";
    EXPECT_EQ(Fetch("http://ACME.test/", body, "http://SLF_Symbol.test/"), 1);
    EXPECT_EQ(body, "");
    EXPECT_TRUE(server_.Targets().empty());
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_THAT(Lines()[0], HasSubstr("Not fetching http://ACME.test/"));
    // The same host with the symbol in its path is fetched.
    EXPECT_EQ(Fetch("http://quotes.test/?s=ACME", body, "http://quotes.test/?s=SLF_Symbol"), 0);
    EXPECT_EQ(body, "x");
}

// Each route is meant to run into a limit: a read timeout of 1 second, 2 seconds for the whole
// request, or 1000 body bytes. The values are small to keep the test short.
TEST_P(FetchDb, AStalledDrippingOrOversizedAnswerFailsWithinTheLimits) {
    SetSrvConfig(kDLReadTimeOutSecsValue, 1);
    SetSrvConfig(kDLRequestMaxSecsValue, 2);
    SetSrvConfig(kDLMaxBodyBytesValue, 1000);
    RemakeService();
    TestHttpServer::Route stalled;
    stalled.stall = true;
    stalled.body = "announced, never sent";
    server_.SetRoute("/stalled", stalled);
    TestHttpServer::Route dripping;
    dripping.body = std::string(100, 'x');
    dripping.drip_bytes = 1;
    // 100 bytes at one per 200 ms would take about 20 seconds. Each gap is shorter than the 1
    // second read timeout, so the 2 second limit on the whole request has to end it.
    dripping.drip_interval = std::chrono::milliseconds(200);
    server_.SetRoute("/dripping", dripping);
    server_.AddBody("/oversized", std::string(5000, 'x'));
    TestHttpServer::Route unsized;
    unsized.body = std::string(5000, 'x');
    // Without an announced length the size limit has to act on the bytes as they arrive; a check
    // of the header alone would let these 5000 through.
    unsized.no_length = true;
    server_.SetRoute("/unsized", unsized);
    for (const char* path : {"/stalled", "/dripping", "/oversized", "/unsized"}) {
        SCOPED_TRACE(path);
        std::string body = "old";
        EXPECT_EQ(Fetch(server_.Url(path), body), 1);
        EXPECT_EQ(body, "");
        EXPECT_THAT(Lines().back(), HasSubstr("Getting URL Exception - "));
    }
}

TEST_P(FetchDb, BodiesBecomeUtf8FromTheirCharsetElseUtf8ElseWindows1252) {
    TestHttpServer::Route latin1;
    latin1.body = "Sabli\xe8re";
    latin1.content_type = "text/html; charset=ISO-8859-1";
    server_.SetRoute("/latin1", latin1);
    // The byte E8 followed by "r" is not valid UTF-8, so the text is read as Windows-1252. There
    // 80 is the euro sign, which becomes E2 82 AC; in ISO-8859-1 it would be a control character.
    server_.AddBody("/cp1252", "Sabli\xe8re G\xe9n\xe9rale \x80");
    server_.AddBody("/utf8", "Sabli\xc3\xa8re");
    std::string body;
    ASSERT_EQ(Fetch(server_.Url("/latin1"), body), 0);
    EXPECT_EQ(body, "Sabli\xc3\xa8re");
    ASSERT_EQ(Fetch(server_.Url("/cp1252"), body), 0);
    EXPECT_EQ(body, "Sabli\xc3\xa8re G\xc3\xa9n\xc3\xa9rale \xe2\x82\xac");
    ASSERT_EQ(Fetch(server_.Url("/utf8"), body), 0);
    EXPECT_EQ(body, "Sabli\xc3\xa8re");
}

TEST_P(FetchDb, APostSendsEachLineAsAnEncodedFormField) {
    server_.AddBody("/post", "done");
    std::string body;
    // Mixes both line endings and ends with a newline, which must not add an empty field. Only the
    // first "=" of a line splits it: "c=&=" is name c with value "&=", sent as %26%3D.
    ASSERT_EQ(Service().PostURL(server_.Url("/post"), "a=1\r\nb=x y\nc=&=\n", body), 0);
    EXPECT_EQ(body, "done");
    EXPECT_EQ(server_.LastMethod("/post"), "POST");
    EXPECT_EQ(server_.LastBody("/post"), "a=1&b=x%20y&c=%26%3D");
    EXPECT_EQ(server_.LastHeaders("/post")["content-type"], "application/x-www-form-urlencoded");
    server_.AddBody("/refused", "no", 500);
    // Unlike GetURLbody, PostURL raises on an answer other than 2xx, so its callers need a
    // handler.
    EXPECT_THROW(Service().PostURL(server_.Url("/refused"), "a=1", body), Exception);
}

TEST_P(FetchDb, ProgressStampsTheTimeAndTheCallbackAnswersTerminated) {
    ClearLines();
    Service().Progress("hello apikey=abc");
    EXPECT_EQ(Lines(), Strings{"hello apikey=***"});
    EXPECT_FALSE(Service().Terminated());
    bool stop = true;
    // The cancel callback is asked through Terminated(). This object borrows the fixture's open
    // connection, and it has no log callback.
    TDataService withCancel(nullptr, nullptr, [&] { return stop; }, &db);
    EXPECT_TRUE(withCancel.Terminated());
}

TEST_P(FetchDb, WithoutADatabaseInitialisationFailsWithItsLine) {
    // A connection that was never opened is handed in, so the object uses it instead of opening
    // the product database itself.
    Connection closed;
    std::vector<std::string> lines;
    TDataService service(nullptr, [&](TObject*, const std::string& l) { lines.push_back(l); }, nullptr, &closed);
    EXPECT_FALSE(service.InitializeCallBack());
    EXPECT_FALSE(service.CallBackInitialized());
    ASSERT_EQ(lines.size(), 1u);
    // Matched as a substring because this test's own callback may receive the line with a time
    // stamp in front.
    EXPECT_THAT(lines[0], HasSubstr(" Could Not connect to Quorvel Database. Cannot continue."));
}

TEST_P(FetchDb, OnceRegisteredTheServiceHostMakesThisCallbackObject) {
    RegisterDownloadDataService();
    const auto made = CreateDataService(nullptr, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<TDataService*>(made.get()), nullptr);
    // The factory is shared by the whole process, so it is cleared for later tests. The check
    // before it is an EXPECT, which does not return early and skip this line.
    SetDataServiceFactory({});
}

// One engine is enough here, since the checks concern requests, files and log lines rather than
// stored rows.
INSTANTIATE_TEST_SUITE_P(SQLite, FetchDb, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::dlfetch_test
