#pragma once
// A line server for tests of job clients, on a free loopback port: it records the lines each
// connection sends up to and including the end-of-data line "Orvandel_Status_100" (any case), then
// plays a script of answers. When the script ends the connection is closed.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class TcpConnection;
class TcpServer;

class RecordingJobServer {
public:
    struct Step {
        enum class Kind { Line, Bytes, Hold, PauseMs };
        Kind kind = Kind::Line;
        std::string text;
        int ms = 0;
    };
    static Step Line(std::string text) { return {Step::Kind::Line, std::move(text), 0}; }
    static Step Bytes(std::string bytes) { return {Step::Kind::Bytes, std::move(bytes), 0}; }
    // Keeps the connection open until the client closes it (at most 30 s).
    static Step Hold() { return {Step::Kind::Hold, {}, 0}; }
    static Step PauseMs(int ms) { return {Step::Kind::PauseMs, {}, ms}; }
    static Step Ack() { return Line("Orvandel_Status_101"); }

    // The script every connection plays; by default the acknowledgement only.
    explicit RecordingJobServer(std::vector<Step> script = {Ack()});
    ~RecordingJobServer();
    RecordingJobServer(const RecordingJobServer&) = delete;
    RecordingJobServer& operator=(const RecordingJobServer&) = delete;

    std::uint16_t Port() const;
    void SetScript(std::vector<Step> script);
    // Runs on the connection's thread once the end-of-data line has come, before the script plays,
    // with the lines received so far (the job's own work, such as rows a download would write).
    using EndOfDataHook = std::function<void(const std::vector<std::string>& lines)>;
    void SetEndOfDataHook(EndOfDataHook hook);

    // The lines of the n-th connection (0-based), once it has ended (waits up to 10 s; empty
    // when it never came).
    std::vector<std::string> Received(std::size_t connection = 0);
    std::size_t ConnectionCount() const;

private:
    void Execute(TcpConnection& conn);

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::vector<Step> script_;
    EndOfDataHook hook_;
    std::vector<std::vector<std::string>> received_;
    std::vector<bool> ended_;
    std::unique_ptr<TcpServer> server_;
};

}  // namespace qv
