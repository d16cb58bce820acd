#include "platform/rtl/Process.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

ProcessOptions Captured(std::vector<std::string> argv, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ProcessOptions o;
    o.Argv = std::move(argv);
    o.Capture = true;
    o.Timeout = timeout;
    return o;
}

TEST(RunProcess, ExitCodesOutputAndStartFailures) {
    struct Case {
        std::vector<std::string> argv;
        bool started;
        int exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, "out\n", "err\n"},
        {{"true"}, true, 0, "", ""},  // found on PATH
        {{"/bin/sh", "-c", "kill -9 $$"}, true, 128 + SIGKILL, "", ""},
        {{"/nonexistent/program"}, false, 0, "", ""},
        {{""}, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = RunProcess(Captured(c.argv));
        EXPECT_EQ(r.Started, c.started) << c.argv[0];
        EXPECT_EQ(r.ExitCode, c.exitCode) << c.argv[0];
        EXPECT_EQ(r.Output, c.out) << c.argv[0];
        EXPECT_EQ(r.ErrorOutput, c.err) << c.argv[0];
        EXPECT_EQ(r.StartError.empty(), c.started) << c.argv[0];
    }
}

TEST(RunProcess, ArgumentsReachTheProgramAsGivenWithItsOwnEnvironmentAndFolder) {
    const test::TempFolder dir("qv_process_test");
    ProcessOptions o = Captured({"/bin/sh", "-c", "printf '%s|%s|%s' \"$1\" \"$QV_SECRET\" \"$(pwd)\"", "sh",
                                 "a b; touch injected"});
    o.ExtraEnv = {{"QV_SECRET", "s3cret"}};
    o.WorkingFolder = dir.Dir();
    const ProcessResult r = RunProcess(o);
    ASSERT_TRUE(r.Succeeded()) << r.StartError << r.ErrorOutput;
    EXPECT_EQ(r.Output, "a b; touch injected|s3cret|" + std::filesystem::canonical(dir.Dir()).string());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Dir()) / "injected"));
    EXPECT_EQ(getenv("QV_SECRET"), nullptr);  // only the program had it
}

TEST(RunProcess, ProgramOutlivingItsTimeOutIsEndedWithItsChildren) {
    const ProcessResult r =
        RunProcess(Captured({"/bin/sh", "-c", "sleep 30 & sleep 30"}, std::chrono::milliseconds(100)));
    EXPECT_TRUE(r.Started);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_TRUE(r.ExitCode == 128 + SIGTERM || r.ExitCode == 128 + SIGKILL) << r.ExitCode;
}

TEST(RunProcess, ProgramThatEndedIsDoneWhileItsChildKeepsTheOutputOpen) {
    const ProcessResult r = RunProcess(Captured({"/bin/sh", "-c", "echo done; sleep 3 & exit 0"}));
    EXPECT_TRUE(r.Succeeded());
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Output, "done\n");
}

TEST(RunProcess, OutputBeyondTheLimitIsCutAndTheProgramStillEnds) {
    ProcessOptions o = Captured({"/bin/sh", "-c", "head -c 200000 /dev/zero; exit 0"});
    o.CaptureLimit = 1000;
    const ProcessResult r = RunProcess(o);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.Output.size(), 1000u);
}

TEST(RunProcess, WithoutTimeOutTheProgramIsLeftRunning) {
    const test::TempFolder dir("qv_process_test");
    ProcessOptions o;
    o.Argv = {"/usr/bin/touch", "started"};
    o.WorkingFolder = dir.Dir();
    const ProcessResult r = RunProcess(o);
    EXPECT_TRUE(r.Started);
    const auto marker = std::filesystem::path(dir.Dir()) / "started";
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace qv
