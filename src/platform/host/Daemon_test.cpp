/*
 * Checks that real signals and posted requests come out of Daemon's queue, that a sink captures
 * event log entries, and that the systemd unit text is quoted as systemd expects.
 */
#include "platform/host/Daemon.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/host/EventLog.h"
#include "platform/host/SystemdUnit.h"

namespace qv {
namespace {

TEST(Daemon, SignalsBecomeRequestsInOrder) {
    Daemon daemon;
    daemon.InstallSignalHandlers();
    // Each signal is awaited before the next is sent, since several pending at once need not be
    // collected in the order sent. The five seconds are only an upper limit.
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    EXPECT_EQ(daemon.WaitForRequest(std::chrono::seconds(5)), ControlRequest::Pause);
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
    EXPECT_EQ(daemon.WaitForRequest(std::chrono::seconds(5)), ControlRequest::Continue);
    EXPECT_FALSE(daemon.StopRequested());
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_EQ(daemon.WaitForRequest(std::chrono::seconds(5)), ControlRequest::Stop);
    EXPECT_TRUE(daemon.StopRequested());
    // The stop has been taken from the queue, so nothing is left to return although StopRequested
    // stays true.
    EXPECT_EQ(daemon.WaitForRequest(std::chrono::milliseconds(1)), std::nullopt);
}

TEST(Daemon, PostedStopIsSeenWithoutSignals) {
    Daemon daemon;
    daemon.Post(ControlRequest::Stop);
    EXPECT_TRUE(daemon.StopRequested());
    // No receiver thread is involved and Post queues before it returns, so a zero timeout is
    // enough.
    EXPECT_EQ(daemon.WaitForRequest(std::chrono::milliseconds(0)), ControlRequest::Stop);
}

TEST(EventLog, SinkReceivesEntries) {
    std::vector<std::pair<EventKind, std::string>> got;
    EventLog::SetSink([&](EventKind k, const std::string& t) { got.emplace_back(k, t); });
    EventLog::Write(EventKind::Error, "settings failed");
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // sink would keep a reference to the dead vector.
    EventLog::SetSink(nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, EventKind::Error);
    EXPECT_EQ(got[0].second, "settings failed");
}

TEST(SystemdUnit, QuotesArgumentsAndNotifies) {
    SystemdUnitOptions o;
    o.description = "QVOrvandel background task server";
    o.executable = "/opt/qv/bin/qvorvandel";
    o.arguments = {"-Debug2", "50% \"odd\""};
    o.registryPath = "/etc/quorvel/registry.ini";
    const std::string text = SystemdUnitText(o);
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    // A percent sign starts a specifier in a unit file and is doubled; inner quotes get a
    // backslash. So 50% "odd" becomes "50%% \"odd\"".
    EXPECT_NE(text.find("ExecStart=\"/opt/qv/bin/qvorvandel\" \"-Debug2\" \"50%% \\\"odd\\\"\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("Environment=\"QUORVEL_REGISTRY=/etc/quorvel/registry.ini\"\n"), std::string::npos);
}

}  // namespace
}  // namespace qv
