// The web downloader the download jobs get once the download library is installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/QVComForm.h"
#include "download/testsupport/DownloadTestDb.h"
#include "platform/rtl/Streams.h"

namespace qv::dlpanel_test {
namespace {

using ::testing::HasSubstr;

// Runs the installed downloader, as CreateWebDLPanel hands it out, against an HTTPS server of its
// own. dest_ and message_ last for the whole test, so a second Run writes to the same stream and
// replaces the message.
class PanelDb : public test::DownloadDb {
protected:
    void SetUp() override {
        DownloadDb::SetUp();
        // A skip or fatal failure in the base set-up returns to here without ending this function,
        // so it has to be tested before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        InstallDownloads();
        // The reachability check asks for the root before the file, so "/" must answer too.
        tls_.AddBody("/", "up");
        tls_.AddBody("/WU/Aux.zip", "archive bytes");
    }
    void TearDown() override {
        // InstallDownloads registered these three for the host; empty ones take them back before
        // the database goes.
        SetWebDLPanelFactory({});
        SetDataServiceFactory({});
        SetDownloadDriver({});
        tls_.Stop();
        DownloadDb::TearDown();
    }
    int Run(const std::string& address, std::int64_t maxBytes = 1000) {
        const auto panel = CreateWebDLPanel("/tmp/", [this](TObject*, const std::string& l) { lines_.push_back(l); });
        EXPECT_NE(dynamic_cast<TQVHTTPDLPanel*>(panel.get()), nullptr);
        // One try, so a failing case reports its first outcome.
        return panel->GetFileThruQuorvelHTTP("Auxiliary files", address, message_, 1, maxBytes, dest_);
    }
    std::string Got() { return std::string(reinterpret_cast<const char*>(dest_.Memory()), dest_.Size()); }

    TestHttpServer tls_{TestHttpScheme::Https};
    MemoryStream dest_;
    std::string message_;
    std::vector<std::string> lines_;
};

TEST_P(PanelDb, ATrustedServerHandsOverTheFileAtItsSecureAddress) {
    SetSrvConfig(kDownloadCAFileValue, tls_.CaFile());
    EXPECT_EQ(Run(tls_.Url("/WU/Aux.zip")), 200);
    EXPECT_EQ(Got(), "archive bytes");
    EXPECT_EQ(tls_.RequestCount("/WU/Aux.zip"), 1);
    EXPECT_EQ(message_, "Downloaded Auxiliary files from " + tls_.Url("/WU/Aux.zip") + ": 13 bytes.");
}

TEST_P(PanelDb, AnUntrustedCertificateIsRefusedBeforeTheFileIsAskedFor) {
    // No CA file is set, so the check itself fails with 400; the request count of 0 shows that the
    // GET was never sent.
    EXPECT_EQ(Run(tls_.Url("/WU/Aux.zip")), 400);
    EXPECT_EQ(Got(), "");
    EXPECT_EQ(tls_.RequestCount("/WU/Aux.zip"), 0);
    EXPECT_THAT(message_, HasSubstr("Unable to Connect to"));
}

TEST_P(PanelDb, TheCheckGoesThroughTheDownloadProxyLikeTheFile) {
    // ".test" hosts have no direct route: only the proxy reaches them.
    UseServerAsProxy();
    server_.AddBody("/", "up");
    server_.AddBody("/WU/Aux.zip", "archive bytes");
    EXPECT_EQ(Run("http://updates.test/WU/Aux.zip"), 200) << message_;
    EXPECT_EQ(Got(), "archive bytes");
    // The order shows the probe of the root and then the file, both as full addresses, the form a
    // plain HTTP request takes towards a proxy.
    EXPECT_EQ(server_.Targets(), (std::vector<std::string>{"http://updates.test/", "http://updates.test/WU/Aux.zip"}));
}

TEST_P(PanelDb, AFileOverTheLimitOrAMissingFileLeavesTheStreamEmpty) {
    SetSrvConfig(kDownloadCAFileValue, tls_.CaFile());
    // The body is 13 bytes, so a limit of 5 makes the transfer throw, which becomes status 0.
    EXPECT_EQ(Run(tls_.Url("/WU/Aux.zip"), 5), 0);
    EXPECT_THAT(message_, HasSubstr("longer than the limit of 5 bytes"));
    EXPECT_EQ(Run(tls_.Url("/WU/Missing.zip")), 404);
    EXPECT_THAT(message_, HasSubstr("404 Not Found"));
    EXPECT_EQ(Got(), "");
}

TEST_P(PanelDb, ThePartsCallReportsTheStatusLineOrTheReachabilityMessage) {
    SetSrvConfig(kDownloadCAFileValue, tls_.CaFile());
    TQVHTTPDLPanel panel("/tmp/", nullptr);
    std::string err;
    EXPECT_EQ(panel.GetFileThruQuorvelHTTP("Update", tls_.Url("/WU/Aux.zip"), dest_, 0, false, err), 200);
    EXPECT_EQ(err, "HTTP/1.1 200 OK");
    // The size of 0 turned this on although false was passed.
    EXPECT_TRUE(panel.ShowAnimate);
    // With the server gone, the check answers 400 before any transfer could give 0.
    tls_.Stop();
    EXPECT_EQ(panel.GetFileThruQuorvelHTTP("Update", tls_.Url("/WU/Aux.zip"), dest_, 100, false, err), 400);
    EXPECT_THAT(err, HasSubstr("Unable to Connect to"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, PanelDb, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::dlpanel_test
