/*
 * Runs the adapter against a shell script that takes the place of systemctl, so no real service is
 * touched. Each test creates marker files that set the units' state, calls the adapter, and then
 * compares its answers with the recorded argument lines and the collected trace lines. The fixture
 * gives each test its own directory for the script, the markers and the call record.
 */
#include "platform/host/SystemdServiceControl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A stand-in for systemctl: it records each argv (one line, arguments separated by "|") and keeps
// the units' state in files beside it: <unit>.loaded, <unit>.active, <unit>.fail (start and stop fail).
constexpr const char* kFakeSystemctl = R"(#!/bin/sh
dir=$(dirname "$0")
line=""
for a in "$@"; do line="$line|$a"; done
printf '%s\n' "$line" >> "$dir/calls"
for a in "$@"; do unit=$a; done
case "$1" in
  show) if [ -e "$dir/$unit.loaded" ]; then echo loaded; else echo not-found; fi ;;
  is-active) [ -e "$dir/$unit.active" ] ;;
  start|stop)
    [ -e "$dir/$unit.loaded" ] || { echo "Unit $unit not found." >&2; exit 5; }
    [ -e "$dir/$unit.fail" ] && { echo "Job for $unit failed." >&2; exit 1; }
    if [ "$1" = start ]; then touch "$dir/$unit.active"; else rm -f "$dir/$unit.active"; fi ;;
  kill) rm -f "$dir/$unit.active" ;;
esac
)";

class SystemdServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side apart; the
        // directory is cleared first in case an earlier run left one behind.
        dir_ = fs::temp_directory_path() / ("qv-systemctl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        program_ = (dir_ / "systemctl").string();
        // The temporary stream is closed at the end of this statement, so the script is completely
        // written before it is run.
        std::ofstream(program_) << kFakeSystemctl;
        ::chmod(program_.c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(dir_); }

    SystemdServiceControl Make(const ServiceUnitMap& units) {
        // The callback holds the fixture's this pointer, which is valid because the adapters are
        // locals of the test bodies and end before the fixture does.
        return SystemdServiceControl(units, program_, [this](const std::string& t) { traces_.push_back(t); });
    }
    // The script only tests whether a marker exists, so an empty file is enough.
    void Touch(const std::string& name) { std::ofstream(dir_ / name).flush(); }
    bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
    // Without a "calls" file the stream fails to open and the result is empty, which is how a test
    // sees that nothing ran.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "calls");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    fs::path dir_;
    std::string program_;
    std::vector<std::string> traces_;
};

TEST_F(SystemdServiceControlTest, MappedNamesRunSystemctlWithTheUnitAfterDoubleDash) {
    // Only the loaded marker is set, so the unit is known but inactive until Start creates its
    // active marker.
    Touch("qv-db.service.loaded");
    SystemdServiceControl c = Make({{"MSSQL$QuorvelDBinst", "qv-db.service"}});
    // Windows names compare without case.
    EXPECT_TRUE(c.Present("mssql$quorveldbinst"));
    EXPECT_FALSE(c.IsRunning("MSSQL$QuorvelDBinst"));
    EXPECT_TRUE(c.Start("MSSQL$QuorvelDBinst", {"-Debug3"}));
    EXPECT_TRUE(c.IsRunning("MSSQL$QuorvelDBinst"));
    EXPECT_TRUE(c.Stop("MSSQL$QuorvelDBinst"));
    EXPECT_FALSE(c.IsRunning("MSSQL$QuorvelDBinst"));
    EXPECT_TRUE(c.KillProcess("MSSQL$QuorvelDBinst"));
    // The start arguments never reach systemctl.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "|show|-p|LoadState|--value|--|qv-db.service",
                           "|is-active|--quiet|--|qv-db.service",
                           "|start|--|qv-db.service",
                           "|is-active|--quiet|--|qv-db.service",
                           "|stop|--|qv-db.service",
                           "|is-active|--quiet|--|qv-db.service",
                           "|kill|--signal=SIGKILL|--|qv-db.service",
                       }));
    // Two of the IsRunning calls above ended with a non-zero exit code, so this also checks that
    // an inactive unit leaves no trace line.
    EXPECT_TRUE(traces_.empty());
}

TEST_F(SystemdServiceControlTest, FailedActionsAreFalseAndTracedWithTheirOutput) {
    Touch("web.service.loaded");
    // The script looks at the loaded marker first; with both markers present it reaches the
    // failing branch and exits with 1 instead of 5.
    Touch("web.service.fail");
    SystemdServiceControl c = Make({{"W3SVC", "web.service"}, {"Gone", "gone.service"}});
    EXPECT_FALSE(c.Start("W3SVC", {}));
    EXPECT_FALSE(c.Stop("W3SVC"));
    // ASSERT rather than EXPECT, because the next check indexes into the vector.
    ASSERT_EQ(traces_.size(), 2u);
    // The search text begins at "start" because the traced command opens with the script's path,
    // which differs from run to run.
    EXPECT_NE(traces_[0].find("start -- web.service ended with exit code 1: Job for web.service failed."),
              std::string::npos)
        << traces_[0];
    // A unit systemd does not know is mapped but not present.
    EXPECT_FALSE(c.Present("Gone"));
    EXPECT_FALSE(c.Start("Gone", {}));
    // KillProcess is true once systemctl ran, whatever it answered.
    EXPECT_TRUE(c.KillProcess("Gone"));

    // With a program that cannot be started, KillProcess is false too, in contrast to the call
    // above, where the script did run.
    SystemdServiceControl missing({{"W3SVC", "web.service"}}, (dir_ / "no-such-program").string());
    EXPECT_FALSE(missing.Present("W3SVC"));
    EXPECT_FALSE(missing.KillProcess("W3SVC"));
}

// Unmapped names, and names whose unit value is refused, are not present and run nothing; no value
// ever reaches a shell.
TEST_F(SystemdServiceControlTest, UnmappedAndRefusedNamesRunNothing) {
    // This file would appear if the text after the semicolon were run as a command.
    const std::string pwned = (dir_ / "pwned").string();
    SystemdServiceControl c = Make({{"Evil", "x.service;touch " + pwned},
                                    {"Dash", "--force"},
                                    {"Spaced", "a b.service"},
                                    {"Blank", "  "},
                                    {"Fine", " qv@1.service "}});
    // Four of the five values are refused; "Fine" passes because its blanks are trimmed before the
    // check.
    ASSERT_EQ(c.Refused().size(), 4u);
    EXPECT_EQ(traces_, c.Refused());
    for (const std::string& line : c.Refused())
        EXPECT_NE(line.find("SrvConfig\\ServiceUnits value "), std::string::npos) << line;
    // The map is ordered by name, so "Blank" is refused before "Dash", "Evil" and "Spaced",
    // whatever the order in the list above.
    EXPECT_NE(c.Refused().front().find("Blank"), std::string::npos);
    EXPECT_EQ(c.UnitOf("Fine"), "qv@1.service");
    for (const std::string name : {"Evil", "Dash", "Spaced", "Blank", "NotMapped"}) {
        EXPECT_FALSE(c.Present(name)) << name;
        EXPECT_FALSE(c.IsRunning(name)) << name;
        EXPECT_FALSE(c.Start(name, {})) << name;
        EXPECT_FALSE(c.Stop(name)) << name;
        EXPECT_FALSE(c.KillProcess(name)) << name;
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(fs::exists(pwned));
}

TEST(SystemdUnitName, PlainNamesOnly) {
    struct Case {
        const char* unit;
        bool plain;
    };
    // The refused cases cover the empty name, a leading dash, and a slash, dollar sign, line break
    // and non-ASCII letter within the name.
    for (const Case& c : {Case{"qv-db.service", true}, Case{"getty@tty1.service", true}, Case{"a:b_c", true},
                          Case{"", false}, Case{"-x.service", false}, Case{"a/b.service", false},
                          Case{"a$b", false}, Case{"a\nb", false}, Case{"ü.service", false}})
        EXPECT_EQ(IsPlainUnitName(c.unit), c.plain) << c.unit;
}

}  // namespace
}  // namespace qv
