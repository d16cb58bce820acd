/*
 * Checks the server helpers against throw-away installations, a local HTTP server and scripted
 * services, so no real service or machine is touched. Most fixtures build on ServerHelperTest,
 * which loads the settings holder and records traces; the derived ones add a fake clock or a
 * scripted service control. Trace level, trace sink, settings holder, clock and service control
 * are global, so a test that replaces one has to put it back. Many tests run a table of cases and
 * start the output variables with a stale value, to show that a call really writes them or leaves
 * them alone.
 */
#include "service/fsv_ServerDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/TServerSettings.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/StringList.h"
#include "service/ServiceCtrl.h"
#include "service/testsupport/ScriptedServiceControl.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

TEST(ServerHelpers, StatusFileNameIsUserJobAndExtension) {
    EXPECT_EQ(GetJobStatusFileName("ann", 18), "ann_18.ini");
    // An empty name is accepted and leaves the underscore in front.
    EXPECT_EQ(GetJobStatusFileName("", 21), "_21.ini");
}

struct DebugCase {
    std::vector<std::string> params;
    int level;
};
// GoogleTest finds this function by argument-dependent lookup and uses it to show a failing case
// by its parameters, so it has to stay in the namespace of DebugCase.
void PrintTo(const DebugCase& c, std::ostream* os) {
    for (const auto& p : c.params) *os << p << " ";
}

class DebugParamTest : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugParamTest, SetsTheTraceLevel) {
    // Swallows the trace lines that the call writes for each parameter.
    SetDebugTraceSink([](const std::string&) {});
    // Starts from 1, so the cases that expect 1, "-Debug" and "-Debugx", show that the level was
    // left alone. It is set back to 1 afterwards because the variable is global and outlives this
    // test.
    cDebugLevel = 1;
    SetDebugLevelFromParams(GetParam().params);
    EXPECT_EQ(cDebugLevel, GetParam().level);
    cDebugLevel = 1;
    SetDebugTraceSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Params, DebugParamTest,
                         ::testing::Values(DebugCase{{"-Debug3"}, 3}, DebugCase{{"-debug2"}, 2},
                                           DebugCase{{"-DEBUG 0"}, 0}, DebugCase{{"-Debug"}, 1},
                                           DebugCase{{"-Debugx"}, 1}, DebugCase{{"--root=/x", "-Debug4"}, 4},
                                           DebugCase{{"-Debug2", "-Debug5"}, 5}));

TEST(ServerHelpers, RebootIsRefusedUnlessTheSettingAllowsIt) {
    test::TestInstallation inst;
    // A fresh installation is expected to have no permission set. The message must name the
    // setting, which shows that the refusal came from there and not from a failed command.
    std::string why;
    EXPECT_FALSE(RebootWindows(&why));
    EXPECT_NE(why.find("SrvConfig\\AllowReboot"), std::string::npos) << why;
}

// A throw-away installation with the settings holder loaded from it; traces are kept.
class ServerHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so traces written while the settings load are recorded too; tests that
        // count lines have to clear the list.
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        CreateServerSettings();
        // A fatal failure here keeps the test body from running with settings that were not
        // loaded.
        ASSERT_TRUE(TheServerSettings().LoadSettings()) << TheServerSettings().GetLoadError();
    }
    void TearDown() override {
        // Freed while the sink is still in place, so traces from this step still reach a living
        // list. The sink is then removed because it points to this fixture.
        FreeServerSettings();
        SetDebugTraceSink(nullptr);
    }
    std::string Dir(const std::string& name) const {
        const auto p = inst_.Root() / name;
        std::filesystem::create_directories(p);
        return p.string();
    }
    bool Traced(const std::string& part) const {
        for (const auto& t : traces_)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    test::TestInstallation inst_;
    std::vector<std::string> traces_;
};

TEST_F(ServerHelperTest, ProxyIsAppliedWhenSwitchedOnAndForcedOrForDownloads) {
    // A plain local server plays the proxy: it records the request line and the headers that a
    // client sends to it.
    TestHttpServer proxy;
    proxy.AddBody("/quote", "ok");
    inst_.SetAutoTask("Global", "ProxyServerAddr", "127.0.0.1");
    inst_.SetAutoTask("Global", "ProxyPortNo", std::to_string(proxy.Port()));
    inst_.SetAutoTask("Global", "ProxyUserName", "ann");
    inst_.SetAutoTask("Global", "ProxyPassword", ScrambleString("s3cret"));
    // The first case shows that force does not override UseProxyServer, the second that downloads
    // need their own switch, and the next two that either force or that switch is enough. The last
    // one writes the switches as words instead of digits.
    const struct {
        const char* use;
        const char* downloads;
        bool force, inUse;
    } cases[] = {
        {"0", "1", true, false}, {"1", "0", false, false}, {"1", "0", true, true}, {"1", "1", false, true},
        {"True", "False", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("UseProxyServer=") + c.use + " ApplyProxyToDownloads=" + c.downloads +
                     (c.force ? " forced" : ""));
        inst_.SetAutoTask("Global", "UseProxyServer", c.use);
        inst_.SetAutoTask("Global", "ApplyProxyToDownloads", c.downloads);
        // A new client for each case, so a proxy set in one case cannot carry over to the next.
        HttpClient client;
        ASSERT_EQ(SetProxyParams(client, c.force), c.inUse);
        std::string body;
        if (c.inUse) {
            // Names under ".invalid" never resolve, so an answer can only have come through the
            // proxy. A client sends a proxy the full URL as target, which the next line checks.
            EXPECT_TRUE(client.Get("http://prices.example.invalid/quote", body).Ok());
            EXPECT_EQ(proxy.LastTarget("/quote"), "http://prices.example.invalid/quote");
            // Basic authentication is the Base64 form of user name, colon and password, so this
            // shows that the password was unscrambled before it was sent.
            EXPECT_EQ(proxy.LastHeaders("/quote")["proxy-authorization"], "Basic YW5uOnMzY3JldA==");
        } else {
            // Without a proxy the request goes to the server itself, and the target is the path
            // alone.
            EXPECT_TRUE(client.Get(proxy.Url("/quote"), body).Ok());
            EXPECT_EQ(proxy.LastTarget("/quote"), "/quote");
        }
    }
    EXPECT_TRUE(Traced("  In SetProxyParams - Using Proxy server : 127.0.0.1 Proxy Port : " +
                       std::to_string(proxy.Port())));
    EXPECT_TRUE(Traced("  In SetProxyParams - Set ProxyParams.ProxyPassword Done"));
    EXPECT_TRUE(Traced("  In SetProxyParams - No Proxy server"));
    // The password must not show up in a trace of any of the cases above.
    EXPECT_FALSE(Traced("s3cret"));
}

TEST_F(ServerHelperTest, ProxyWithoutAnAddressIsNoProxy) {
    inst_.SetAutoTask("Global", "UseProxyServer", "1");
    HttpClient client;
    // The switch is on and force is given, so the lack of an address is what decides. The trace
    // line tells this result from one caused by an exception.
    EXPECT_FALSE(SetProxyParams(client, true));
    EXPECT_TRUE(Traced("  In SetProxyParams - No Proxy server"));
}

TEST(ServerHelpers, TextHelpers) {
    // Signs are removed wherever they stand, also doubled ones; nothing is expanded.
    EXPECT_EQ(RemovePercentSigns("%DATE%_report%%.pdf"), "DATE_report.pdf");
    EXPECT_EQ(RemovePercentSigns("%"), "");
    EXPECT_EQ(RemovePercentSigns("plain"), "plain");

    StringList lines;
    lines.Add("Regards");
    lines.Add("Ann Smith");
    std::string text;
    TServerSettings settings;
    AddEmailSignatureLines(lines, settings, text);
    // The list itself has grown by the line, not just the text made from it.
    EXPECT_EQ(lines.Count(), 3);
    // Comma text puts quotes around an entry that holds a blank, and leaves "Regards" bare.
    EXPECT_EQ(text, "Regards,\"Ann Smith\"," + std::string(85, '_'));
}

TEST_F(ServerHelperTest, ProcessPrivilegesAreRefusedWithOneTrace) {
    // Drops the lines recorded during SetUp, so the count below covers this one call.
    traces_.clear();
    EXPECT_FALSE(SetProcessPrivilege("SeShutdownPrivilege", true));
    ASSERT_EQ(traces_.size(), 1u);
    EXPECT_NE(traces_[0].find("SeShutdownPrivilege"), std::string::npos) << traces_[0];
}

TEST_F(ServerHelperTest, WebServerVersionFromTheSettingsStore) {
    // Unusual start values make it visible that a missing key, and later a key without values,
    // leaves both variables untouched.
    std::uint8_t major = 7;
    std::string version = "before";
    EXPECT_FALSE(WhichVersionOfIISRunning(major, version));
    EXPECT_EQ(major, 7);
    EXPECT_EQ(version, "before");

    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\INetStp", true));
    EXPECT_TRUE(WhichVersionOfIISRunning(major, version));  // the key alone: nothing read
    EXPECT_EQ(major, 7);
    reg.WriteInteger("MajorVersion", 10);
    reg.WriteString("VersionString", "Version 10.0");
    EXPECT_TRUE(WhichVersionOfIISRunning(major, version));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(version, "Version 10.0");
    // A value of the wrong type is passed over, never raised.
    reg.WriteString("MajorVersion", "ten");
    // Set to a new start value, so that the 10 read before cannot pass for a result. The version
    // text must still be read, as each value is judged by itself.
    major = 0;
    EXPECT_TRUE(WhichVersionOfIISRunning(major, version));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(version, "Version 10.0");
}

// The web server's reset and the restart of the web services over a scripted adapter.
class WebServicesTest : public ServerHelperTest {
protected:
    // The scripted control records a start together with its arguments, so expected start entries
    // need this suffix while stop entries do not.
    std::string Args() const { return " " + DebugLevelServiceArgs()[0]; }

    // Each pointer is declared before the scoped object that installs it, as members are built in
    // this order. The fake clock also lets the waits pass without real time.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    test::ScopedClock scopedClock_{clock_};
    std::shared_ptr<test::ScriptedServiceControl> control_ = std::make_shared<test::ScriptedServiceControl>();
    test::ScopedServiceControl scoped_{control_};
};

TEST_F(WebServicesTest, ResetRestartsTheWebServerOnlyWhenItIsPresent) {
    // No W3SVC has been added yet: the call must report failure and must not wait.
    EXPECT_EQ(ResetIIS(0), kKillFailed);
    EXPECT_TRUE(Traced("not supported on this platform"));
    EXPECT_EQ(clock_->TotalSleptMs(), 0);

    control_->Add("W3SVC", {.Running = true});
    EXPECT_GT(ResetIIS(0), kShellStartedMin);
    EXPECT_EQ(control_->Actions(), (std::vector<std::string>{"Stop W3SVC", "Start W3SVC" + Args()}));
    EXPECT_TRUE(control_->Running("W3SVC"));
    // Adds up the waits of the successful reset, 2700 ms of fake time; the failed call before it
    // added none.
    EXPECT_EQ(clock_->TotalSleptMs(), 2500 + 200);
}

// Without IIS version data the web server goes through the reset: while stopping, and on a start
// alone; a stop and start resets it once.
TEST_F(WebServicesTest, RestartStopsAndStartsInOrderAndClearsTheCache) {
    for (const char* name : {"QVDataServerSvc", "QVOrvandelSvc", "W3SVC"}) control_->Add(name, {.Running = true});
    const std::string cache = GetQVCachePath();
    RestartWebServices(true, true);
    // The web server is stopped last and started first, so the other two services are down during
    // its whole reset.
    EXPECT_EQ(control_->Actions(),
              (std::vector<std::string>{"Stop QVDataServerSvc", "Stop QVOrvandelSvc", "Stop W3SVC", "Start W3SVC" + Args(),
                     "Start QVDataServerSvc" + Args(), "Start QVOrvandelSvc" + Args()}));
    EXPECT_FALSE(std::filesystem::exists(cache));

    // A new control starts with an empty action list. It has to be installed by hand, because
    // scoped_ was built with the earlier one.
    control_ = std::make_shared<test::ScriptedServiceControl>();
    SetServiceControl(control_);
    // The other two services are not added here, yet their starts are still expected in the list:
    // starting does not depend on their being present.
    control_->Add("W3SVC", {.Running = true});
    RestartWebServices(false, true);
    EXPECT_EQ(control_->Actions(), (std::vector<std::string>{"Stop W3SVC", "Start W3SVC" + Args(), "Start QVDataServerSvc" + Args(),
                                          "Start QVOrvandelSvc" + Args()}));
}

TEST_F(ServerHelperTest, FolderAttributeStates) {
    const std::string plain = Dir("plain");
    const std::string hidden = Dir(".hidden");
    const std::string both = Dir(".locked");
    const std::string readOnly = Dir("readonly");
    // Hidden by its name and without the owner's write bit: expecting 1 for it fixes the order of
    // the two tests. The mode bits decide, so the result is the same when the tests run as root.
    ASSERT_EQ(::chmod(both.c_str(), 0500), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    std::ofstream(plain + "/file.txt") << "x";
    const struct {
        std::string folder;
        int state;
    } cases[] = {
        {plain, 2},          {plain + "/", 2},  {plain + "/.", 2},     {hidden, 3}, {hidden + "/", 3},
        {readOnly, 1},       {both, 1},         {plain + "/missing", 0}, {plain + "/file.txt", 0}, {"", 0},
    };
    // A failed EXPECT does not end the test, so the write permissions are restored below in any
    // case.
    for (const auto& c : cases) EXPECT_EQ(GetFolderAttrState(c.folder), c.state) << c.folder;
    ::chmod(both.c_str(), 0700);
    ::chmod(readOnly.c_str(), 0700);
}

TEST_F(ServerHelperTest, DatabaseFileExtensionsSwap) {
    const std::string dir = Dir("backup") + "/";
    // Only the disguised name exists on disk. With keepWhenMissing, "present.mdf" may therefore be
    // swapped, while "absent.mdf" has to come back as given.
    std::ofstream(dir + "present.M~d~f") << "x";
    // The names under "/b" need no files, since without keepWhenMissing the swap is a matter of
    // text alone. A longer extension such as "mdfx" must not match.
    const struct {
        std::string name;
        bool keepWhenMissing;
        std::string out;
    } cases[] = {
        {"/b/QuorvelDB.mdf", false, "/b/QuorvelDB.M~d~f"},
        {"/b/QuorvelDB.M~d~f", false, "/b/QuorvelDB.mdf"},
        {"/b/QuorvelDB_log.ldf", false, "/b/QuorvelDB_log.L~d~f"},
        {"/b/QuorvelDB_log.L~d~f", false, "/b/QuorvelDB_log.ldf"},
        {"/b/X.MDF", false, "/b/X.M~d~f"},
        {"/b/X.m~D~F", false, "/b/X.mdf"},
        {"/b/X.Ldf", false, "/b/X.L~d~f"},
        {"/b/x.bak", false, "/b/x.bak"},
        {"/b/x.mdfx", false, "/b/x.mdfx"},
        {"/b/noext", false, "/b/noext"},
        {"/b.mdf/noext", false, "/b.mdf/noext"},
        {"/b/trailing.", false, "/b/trailing."},
        {dir + "present.mdf", true, dir + "present.M~d~f"},
        {dir + "absent.mdf", true, dir + "absent.mdf"},
        {dir + "absent.mdf", false, dir + "absent.M~d~f"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        SwapDBFileExtension(c.name, c.keepWhenMissing, out);
        EXPECT_EQ(out, c.out) << c.name << (c.keepWhenMissing ? " (keep when missing)" : "");
    }
}

TEST_F(ServerHelperTest, CloudDrivesNeedMoreThanThreeCharacters) {
    // The limit lies between "abc", which gives an empty result, and "abcd", which is kept. The
    // padded path shows the trim and the added slash, and "/srv/drive/" shows that a slash is not
    // doubled.
    const struct {
        const char* a;
        const char* b;
        std::string outA, outB;
    } cases[] = {
        {"Z:", "X:\\", "", ""},
        {" /mnt/cloud ", "/srv/drive/", "/mnt/cloud/", "/srv/drive/"},
        {"abc", "abcd", "", "abcd/"},
        {"", "   ", "", ""},
    };
    for (const auto& c : cases) {
        inst_.SetAutoTask("AutoReports", "CloudDriveA", c.a);
        inst_.SetAutoTask("AutoReports", "CloudDriveB", c.b);
        // Both start with text, so a case that expects an empty result proves that the variable
        // was cleared.
        std::string a = "stale", b = "stale";
        GetCloudDrivePaths(a, b);
        EXPECT_EQ(a, c.outA) << '"' << c.a << '"';
        EXPECT_EQ(b, c.outB) << '"' << c.b << '"';
    }
}

class ImportStatusFileTest : public ServerHelperTest {
protected:
    // Time moves only through Advance and through the waits of the tested code, so the written
    // date can be compared exactly.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(45366.5);
    test::ScopedClock scoped_{clock_};
};

// Each line has the form "name=value", which the update takes apart with Names and ValueFromIndex.
StringList Counts(std::initializer_list<const char*> lines) {
    StringList list;
    for (const char* l : lines) list.Add(l);
    return list;
}

TEST_F(ImportStatusFileTest, CountersGrowAndItemCountsOnlyRise) {
    const std::string data = Dir("Imports") + "/positions.csv";
    const StringList first = Counts({"Positions=5", "Trades=2"});
    ASSERT_TRUE(UpdateImportStatusFile(&first, data, "Imported", "ann"));
    EXPECT_EQ(clock_->TotalSleptMs(), 10);
    // Gives the later calls another date than the first, so the check of ImportDate would notice
    // one that was never renewed.
    clock_->Advance(std::chrono::hours(1));
    // "[Odd" cannot be an ini key: that item alone is passed over.
    const StringList second = Counts({"Positions=3", "Trades=7", "Lots=0", "Bad=x", "[Odd=4"});
    // Positions stays 5 because 3 is lower, and Trades rises from 2 to 7. "Lots=0" and "Bad=x"
    // both count as 0 and so add no entry.
    ASSERT_TRUE(UpdateImportStatusFile(&second, data, "Failed", "bob"));
    // Has to be read between the two calls: the second has already waited its 10 ms, and the third
    // stamps the date before its own wait. This is therefore the exact time the third call writes.
    const TDateTime lastUpdate = clock_->Now();
    // Without a list only the date, result, user and counters change; the item counts of the
    // earlier calls stay.
    ASSERT_TRUE(UpdateImportStatusFile(nullptr, data, "Again", "bob"));

    const IniFile ini(data + ".$BD");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"ann"});  // the first section stays the one
    const struct {
        const char* key;
        std::string value;
    } expected[] = {
        {"ImportDate", DateTimeToFloatStr(lastUpdate)},
        {"ImportResult", "Again"},
        {"ImportUser", "bob"},
        {"ImportAttempted", "3"},
        {"ImportSucceeded", "3"},
        {"Positions", "5"},
        {"Trades", "7"},
    };
    // The section is still "ann", although "bob" made the last two updates; his name appears only
    // as the value of ImportUser.
    for (const auto& e : expected) EXPECT_EQ(ini.ReadString("ann", e.key, "<none>"), e.value) << e.key;
    EXPECT_FALSE(ini.ValueExists("ann", "Lots"));
    EXPECT_FALSE(ini.ValueExists("ann", "Bad"));
}

TEST_F(ImportStatusFileTest, WritesIntoTheFirstSectionOfTheFile) {
    const std::string data = Dir("Imports") + "/trades.csv";
    // A file that was there before with two sections: only the first may change, from 4 to 5
    // attempts. It has no ImportSucceeded, so that counter starts at 1.
    std::ofstream(data + ".$BD") << "[Custodian]\nImportAttempted=4\nTrades=9\n[Other]\nImportAttempted=100\n";
    const StringList counts = Counts({"Trades=10"});
    ASSERT_TRUE(UpdateImportStatusFile(&counts, data, "Imported", "ann"));
    const IniFile ini(data + ".$BD");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Custodian", "Other"}));
    EXPECT_EQ(ini.ReadString("Custodian", "ImportAttempted", ""), "5");
    EXPECT_EQ(ini.ReadString("Custodian", "ImportSucceeded", ""), "1");
    EXPECT_EQ(ini.ReadString("Custodian", "Trades", ""), "10");
    EXPECT_EQ(ini.ReadString("Other", "ImportAttempted", ""), "100");
}

TEST_F(ImportStatusFileTest, MissingFolderWritesNothing) {
    const std::string missing = (inst_.Root() / "NoSuchFolder").string();
    const StringList counts = Counts({"Trades=1"});
    EXPECT_FALSE(UpdateImportStatusFile(&counts, missing + "/trades.csv", "Imported", "ann"));
    // The folder must not be created as a side effect of the refused update.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A bare file name has no folder part, and is refused instead of being resolved against the
    // working directory.
    EXPECT_FALSE(UpdateImportStatusFile(&counts, "trades.csv", "Imported", "ann"));
    EXPECT_FALSE(std::filesystem::exists("trades.csv.$BD"));
    // The wait belongs to a completed update, so neither of the refused calls may have slept.
    EXPECT_EQ(clock_->TotalSleptMs(), 0);
}

}  // namespace
}  // namespace qv
