/*
 * Plays the server side of a job conversation under a test's control. An accepted connection takes
 * the next index and its own copy of the script and hook, records what the client sends, runs the
 * hook, then plays the steps. One mutex guards the script, the hook and the records, and a
 * condition variable wakes Received when a connection ends. SetScript and SetEndOfDataHook
 * therefore affect connections that start afterwards.
 */
#include "service/testsupport/RecordingJobServer.h"

#include <chrono>
#include <thread>

#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/net/TcpServer.h"
#include "platform/rtl/Strings.h"

namespace qv {

using namespace std::chrono_literals;

RecordingJobServer::RecordingJobServer(std::vector<Step> script) : script_(std::move(script)) {
    TcpServerConfig config;
    config.address = "127.0.0.1";
    config.max_line_length = 5 * 16384;
    TcpServerEvents events;
    events.on_execute = [this](TcpConnection& conn) { Execute(conn); };
    server_ = std::make_unique<TcpServer>(config, events);
    server_->StartListening();
}

// Stops the server while the mutex and records still exist, because Execute reaches them through
// the captured this.
RecordingJobServer::~RecordingJobServer() { server_->Stop(5s); }

std::uint16_t RecordingJobServer::Port() const { return server_->Port(); }

void RecordingJobServer::SetScript(std::vector<Step> script) {
    std::lock_guard lock(mu_);
    script_ = std::move(script);
}

void RecordingJobServer::SetEndOfDataHook(EndOfDataHook hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
}

std::size_t RecordingJobServer::ConnectionCount() const {
    std::lock_guard lock(mu_);
    return received_.size();
}

std::vector<std::string> RecordingJobServer::Received(std::size_t connection) {
    std::unique_lock lock(mu_);
    // The size check covers a connection that has not arrived: Received(1) with one connection so
    // far waits for a second to come and end. If the time runs out on an open connection, its
    // lines so far are returned.
    changed_.wait_for(lock, 10s, [&] { return connection < ended_.size() && ended_[connection]; });
    return connection < received_.size() ? received_[connection] : std::vector<std::string>{};
}

void RecordingJobServer::Execute(TcpConnection& conn) {
    std::size_t index = 0;
    std::vector<Step> script;
    EndOfDataHook hook;
    {
        // Both vectors grow under one lock, so an index valid in one is valid in the other.
        std::lock_guard lock(mu_);
        index = received_.size();
        received_.emplace_back();
        ended_.push_back(false);
        script = script_;
        hook = hook_;
    }
    const auto record = [&](const std::string& line) {
        std::lock_guard lock(mu_);
        // Looked up by index each time, since another connection's emplace_back can move the inner
        // vectors.
        received_[index].push_back(line);
    };
    // The connection counts as ended however it ends (a hook or a step that raises included), so
    // that Received never waits out its time-out for it.
    struct Finish {
        RecordingJobServer& server;
        std::size_t index;
        ~Finish() {
            {
                std::lock_guard lock(server.mu_);
                server.ended_[index] = true;
            }
            server.changed_.notify_all();
        }
    } finish{*this, index};
    try {
        for (;;) {
            const std::string line = conn.ReadLn(10s);
            record(line);
            if (SameText(line, "Orvandel_Status_100")) break;
        }
        if (hook) {
            std::vector<std::string> lines;
            {
                std::lock_guard lock(mu_);
                // Copied so that the hook runs without the lock and may call SetScript or
                // ConnectionCount.
                lines = received_[index];
            }
            hook(lines);
        }
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Kind::Line: conn.WriteLn(step.text); break;
                case Step::Kind::Bytes: conn.WriteBytes(step.text); break;
                case Step::Kind::PauseMs: std::this_thread::sleep_for(std::chrono::milliseconds(step.ms)); break;
                case Step::Kind::Hold:
                    try {
                        // Ends through a raised error, caught here so that later steps still run.
                        // The 30 s applies to each read.
                        for (;;) record(conn.ReadLn(30s));
                    } catch (const TcpError&) {
                    }
                    break;
            }
        }
    } catch (const TcpError&) {
        // The client went away: what it sent so far is the record.
    }
}

}  // namespace qv
