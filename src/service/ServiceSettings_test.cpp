// The job server's settings in their forms: what stops the start and what keeps its default.
#include "service/ServiceSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "foundation/QVUtils.h"
#include "platform/host/EventLog.h"
#include "service/TaskMain.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using ::testing::HasSubstr;

// A value in another form than its own where a default would serve on another port or address, or
// to other peers, than the ones configured: the start fails naming the value and what to write.
TEST(JobServerSettings, ThePlaceAndPeersInAnotherFormStopTheStartSayingWhatToWrite) {
    const struct {
        const char* name;
        bool text;  // written as text, else as a number
        const char* value;
        const char* words;
    } cases[] = {
        {"ListenPort", true, "2000", "ListenPort in [HKLM\\Software\\Quorvel\\SrvConfig] of "},
        {"ListenPort", true, "2000", "it must be a number, written ListenPort=dword:2000"},
        {"ListenAddress", false, "0", "ListenAddress in [HKLM\\Software\\Quorvel\\SrvConfig]"},
        {"AllowedClients", false, "10", "it must be text, written AllowedClients=str:<text>"},
        {"DBBackend", true, "PostgreSQL", "the database settings belong in [HKLM\\Software\\Quorvel\\Quorvel_License_Key]"},
    };
    for (const auto& c : cases) {
        test::TestInstallation inst;
        if (c.text)
            inst.SetSrvConfig(c.name, c.value);
        else
            inst.SetSrvConfig(c.name, std::stoi(c.value));
        std::mutex mu;
        std::vector<std::string> errors;
        EventLog::SetSink([&](EventKind kind, const std::string& text) {
            std::lock_guard lock(mu);
            if (kind == EventKind::Error) errors.push_back(text);
        });
        TQVOrvandelSvc svc;
        bool started = true;
        svc.ServiceStart(started);
        EventLog::SetSink(nullptr);
        EXPECT_FALSE(started) << c.name;
        if (started) svc.ServiceStop(started);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_THAT(errors[0], HasSubstr(c.words));
        EXPECT_THAT(errors[0], HasSubstr(inst.RegistryFile()));
    }
}

// Bounds and the reboot switch keep their safe defaults, with a warning naming the value and its form.
TEST(JobServerSettings, BoundsAndTheRebootSwitchInAnotherFormKeepTheirDefaultsWithAWarning) {
    test::TestInstallation inst;
    inst.SetSrvConfig("LineTimeOutSecs", "30");
    inst.SetSrvConfig("MaxConnections", "1O");
    inst.SetSrvConfig("AllowReboot", "True");
    inst.SetSrvConfig("ListenPort", 2001);
    std::mutex mu;
    std::string trace;
    SetDebugTraceSink([&](const std::string& line) {
        std::lock_guard lock(mu);
        trace += line + "\n";
    });
    const TJobServerSettings s = LoadJobServerSettings();
    SetDebugTraceSink([](const std::string&) {});
    EXPECT_EQ(s.LineTimeOut, std::chrono::seconds(60));
    EXPECT_EQ(s.MaxConnections, 256u);
    EXPECT_FALSE(s.AllowReboot);
    EXPECT_EQ(s.ListenPort, 2001);
    EXPECT_THAT(trace, HasSubstr("Warning: LineTimeOutSecs in [HKLM\\Software\\Quorvel\\SrvConfig] of " +
                                 inst.RegistryFile() +
                                 " is text (\"30\"); it must be a number, written LineTimeOutSecs=dword:30; using 60."));
    EXPECT_THAT(trace, HasSubstr("MaxConnections=dword:<number>; using 256."));
    EXPECT_THAT(trace, HasSubstr("AllowReboot=dword:<number>; using 0."));
}

}  // namespace
}  // namespace qv
