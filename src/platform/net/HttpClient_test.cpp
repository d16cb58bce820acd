#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/net/testsupport/ClosedPort.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

HttpError ErrorOf(HttpClient& client, const std::string& url) {
    std::string body;
    try {
        client.Get(url, body);
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "no HttpError for " << url;
    return HttpError(HttpErrorKind::Other, 0, "");
}


class HttpClientTest : public ::testing::Test {
protected:
    TestHttpServer server;
    HttpClient client;
    void SetUp() override {
        client.SetConnectTimeoutMs(2000);
        client.SetTotalTimeoutMs(5000);
    }
};

TEST_F(HttpClientTest, OkAnswerGivesBodyStatusLineAndHeaders) {
    server.AddBody("/prices.csv", "AAA,1.5\nBBB,2.25\n");
    client.SetUserAgent("QVOrvandel-test");
    std::string body;
    const HttpResponse r = client.Get(server.Url("/prices.csv?day=1"), body);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.Header("CONTENT-LENGTH"), "17");
    EXPECT_EQ(body, "AAA,1.5\nBBB,2.25\n");
    EXPECT_EQ(server.RequestCount("/prices.csv"), 1);
    EXPECT_EQ(server.LastHeaders("/prices.csv")["user-agent"], "QVOrvandel-test");

    std::ostringstream stream;  // the same through a stream
    client.Get(server.Url("/prices.csv"), stream);
    EXPECT_EQ(stream.str(), body);
}

TEST_F(HttpClientTest, NotFoundIsAnAnswerWithItsStatusLine) {
    std::string body;
    const HttpResponse r = client.Get(server.Url("/nothing-here"), body);
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.status_line, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body, "not found");
}

TEST_F(HttpClientTest, SlowAndSilentServersHitTheTotalTimeOut) {
    server.AddSlow("/slow", 5s, "late");
    server.AddHold("/never");
    client.SetTotalTimeoutMs(300);
    for (const char* path : {"/slow", "/never"}) {
        const HttpError e = ErrorOf(client, server.Url(path));
        EXPECT_EQ(e.Kind(), HttpErrorKind::TimedOut) << path << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_EQ(server.RequestCount(path), 1);
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinTheirBound) {
    server.AddBody("/target", "arrived");
    server.AddRedirect("/moved", "/target");
    server.AddRedirect("/loop", "/loop");
    std::string body;
    HttpResponse r = client.Get(server.Url("/moved"), body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body, "arrived");
    EXPECT_EQ(r.effective_url, server.Url("/target"));
    EXPECT_EQ(server.RequestCount("/moved"), 1);
    EXPECT_EQ(server.RequestCount("/target"), 1);

    client.SetFollowRedirects(true, 3);
    EXPECT_EQ(ErrorOf(client, server.Url("/loop")).Kind(), HttpErrorKind::TooManyRedirects);
    EXPECT_EQ(server.RequestCount("/loop"), 4);

    client.SetFollowRedirects(false);
    r = client.Get(server.Url("/moved"), body);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("location"), "/target");
}

TEST_F(HttpClientTest, ConnectionFailuresHaveTheirKinds) {
    server.AddBody("/ok", "fine");
    const std::string https = "https://127.0.0.1:" + std::to_string(server.Port()) + "/ok";
    const HttpError tls = ErrorOf(client, https);
    EXPECT_EQ(tls.Kind(), HttpErrorKind::Tls) << tls.what();
    EXPECT_NE(std::string(tls.what()).find(https), std::string::npos) << tls.what();

    const ClosedPort closed;
    EXPECT_EQ(ErrorOf(client, "http://127.0.0.1:" + std::to_string(closed.Port()) + "/").Kind(), HttpErrorKind::Connect);
    EXPECT_EQ(ErrorOf(client, "ftp://127.0.0.1/file").Kind(), HttpErrorKind::Other);  // only http and https
}

// The https test server's certificate is its own: trusted only through the CA file.
TEST(HttpClientHttps, ServerIsTrustedOnlyThroughTheCaFile) {
    TestHttpServer server(TestHttpScheme::Https);
    server.AddBody("/files/aux.zip", "archive bytes");
    HttpClient client;
    client.SetTotalTimeoutMs(5000);
    const HttpError refused = ErrorOf(client, server.Url("/files/aux.zip"));
    EXPECT_EQ(refused.Kind(), HttpErrorKind::Tls) << refused.what();
    EXPECT_EQ(server.RequestCount("/files/aux.zip"), 0);

    client.SetCaFile(server.CaFile());
    std::string body;
    HttpResponse r = client.Get(server.Url("/files/aux.zip"), body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body, "archive bytes");
    EXPECT_EQ(server.RequestCount("/files/aux.zip"), 1);
    r = client.Get(server.Url("/missing"), body);
    EXPECT_EQ(r.status_line, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body, "not found");
}

TEST(HttpClientHttps, RedirectsToPlainHttpCanBeRefused) {
    TestHttpServer secure(TestHttpScheme::Https);
    TestHttpServer plain;
    plain.AddBody("/file", "in clear");
    secure.AddBody("/file", "checked");
    secure.AddRedirect("/to-plain", plain.Url("/file"));
    secure.AddRedirect("/to-secure", secure.Url("/file"));
    HttpClient client;
    client.SetTotalTimeoutMs(5000);
    client.SetCaFile(secure.CaFile());
    std::string body;
    client.Get(secure.Url("/to-plain"), body);
    EXPECT_EQ(body, "in clear");

    client.SetHttpsRedirectsOnly(true);
    body.clear();
    EXPECT_THROW(client.Get(secure.Url("/to-plain"), body), HttpError);
    EXPECT_EQ(body, "");
    EXPECT_EQ(plain.RequestCount("/file"), 1);
    client.Get(secure.Url("/to-secure"), body);
    EXPECT_EQ(body, "checked");
    // A plain request may still be redirected to plain http.
    plain.AddRedirect("/moved", plain.Url("/file"));
    client.Get(plain.Url("/moved"), body);
    EXPECT_EQ(body, "in clear");
}

TEST_F(HttpClientTest, ProxyGetsTheRequestAndCredentialsNeverShow) {
    TestHttpServer proxy;
    proxy.AddBody("/quote", "via proxy");
    client.SetProxy({"127.0.0.1", proxy.Port(), "user", "s3cret!"});
    std::string body;
    client.Get("http://prices.example.invalid/quote", body);
    EXPECT_EQ(body, "via proxy");
    EXPECT_EQ(proxy.LastTarget("/quote"), "http://prices.example.invalid/quote");
    EXPECT_EQ(proxy.LastHeaders("/quote")["proxy-authorization"], "Basic dXNlcjpzM2NyZXQh");

    const ClosedPort closed;
    client.SetProxy({"127.0.0.1", closed.Port(), "user", "s3cret!"});
    const HttpError e = ErrorOf(client, "http://prices.example.invalid/quote");
    EXPECT_EQ(e.Kind(), HttpErrorKind::Connect);
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();

    client.ClearProxy();
    const HttpError in_url = ErrorOf(client, "http://bob:pa55word@127.0.0.1:" + std::to_string(closed.Port()) + "/x");
    EXPECT_EQ(std::string(in_url.what()).find("pa55word"), std::string::npos) << in_url.what();
}

TEST_F(HttpClientTest, EnvironmentProxyOnlyWhenAsked) {
    TestHttpServer proxy;
    server.AddBody("/direct", "origin");
    proxy.AddBody("/direct", "proxy");
    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<SavedEnv> saved;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        ::unsetenv(name);
    }
    ::setenv("http_proxy", proxy.Url("").c_str(), 1);

    std::string body;
    client.Get(server.Url("/direct"), body);
    EXPECT_EQ(body, "origin");
    client.SetUseEnvironmentProxy(true);
    client.Get(server.Url("/direct"), body);
    EXPECT_EQ(body, "proxy");

    for (const auto& s : saved) {
        if (s.value)
            ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

TEST_F(HttpClientTest, FileIsReplacedOnlyByACompleteOkAnswer) {
    const test::TempFolder tmp("qv_http");
    const std::string path = tmp.Path("update.ini");
    const auto read = [&] { return test::FileText(path); };
    server.AddBody("/update.ini", "[update]\ndate=45000\n");
    server.AddSlow("/stalls.ini", 5s, "never complete");

    EXPECT_EQ(client.GetToFile(server.Url("/update.ini"), path).status, 200);
    EXPECT_EQ(read(), "[update]\ndate=45000\n");
    EXPECT_EQ(client.GetToFile(server.Url("/gone.ini"), path).status, 404);
    client.SetTotalTimeoutMs(300);
    EXPECT_THROW(client.GetToFile(server.Url("/stalls.ini"), path), HttpError);
    EXPECT_EQ(read(), "[update]\ndate=45000\n");
    server.AddBody("/newer.ini", "[update]\ndate=46000\n");
    {
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(FileOp::Write, 1, ENOSPC);
        EXPECT_THROW(client.GetToFile(server.Url("/newer.ini"), path), FileError);
    }
    EXPECT_EQ(read(), "[update]\ndate=45000\n");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"update.ini"});  // no partial file left
}

TEST_F(HttpClientTest, SinkFailureStopsTheTransferAndReachesTheCaller) {
    server.AddBody("/big", std::string(100000, 'x'));
    try {
        client.Get(server.Url("/big"), [](std::string_view) { throw std::runtime_error("disk full"); });
        FAIL() << "sink exception swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "disk full");
    }
}

TEST_F(HttpClientTest, AFormPostEncodesBothSidesOfEachField) {
    server.AddBody("/form", "ok");
    std::string body;
    const HttpResponse r = client.PostForm(server.Url("/form"), {{"a b", "x y&z=1"}, {"sym", "^GSPC"}, {"e", ""}}, body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(server.LastMethod("/form"), "POST");
    EXPECT_EQ(server.LastBody("/form"), "a%20b=x%20y%26z%3D1&sym=%5EGSPC&e=");
    EXPECT_EQ(server.LastHeaders("/form")["content-type"], "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsAsTooLargeAndTheSinkSeesNoMore) {
    server.AddBody("/big", std::string(10000, 'x'));
    server.AddBody("/small", "0123456789");
    client.SetMaxBodyBytes(10);
    std::string body;
    EXPECT_EQ(client.Get(server.Url("/small"), body).status, 200);
    EXPECT_EQ(body, "0123456789");
    try {
        client.Get(server.Url("/big"), body);
        FAIL() << "no error";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::TooLarge);
        EXPECT_NE(std::string(e.what()).find("longer than the limit of 10 bytes"), std::string::npos) << e.what();
    }
}

TEST_F(HttpClientTest, IPv4OnlyStillReachesLoopback) {
    server.AddBody("/v4", "four");
    client.SetIPv4Only(true);
    client.SetMinTls12(true);
    std::string body;
    EXPECT_EQ(client.Get("http://localhost:" + std::to_string(server.Port()) + "/v4", body).status, 200);
    EXPECT_EQ(body, "four");
}

TEST_F(HttpClientTest, TheTestServerRoutesAnExactQueryBeforeItsPath) {
    server.AddBody("/q", "any");
    server.AddBody("/q?s=ACME", "acme");
    std::string body;
    client.Get(server.Url("/q?s=ACME"), body);
    EXPECT_EQ(body, "acme");
    client.Get(server.Url("/q?s=BETA"), body);
    EXPECT_EQ(body, "any");
    EXPECT_EQ(server.RequestCount("/q"), 2);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/q?s=ACME", "/q?s=BETA"}));
}

TEST(HttpUrl, CredentialsAreRemovedFromAddresses) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"http://u:p@host/a", "http://host/a"}, Case{"https://u@host:8443", "https://host:8443"},
                          Case{"http://host/a@b", "http://host/a@b"}, Case{"host/path", "host/path"}})
        EXPECT_EQ(RedactUrlCredentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv
