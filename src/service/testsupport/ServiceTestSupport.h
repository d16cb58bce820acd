#pragma once
// Test helpers of the service: a clock whose pauses take no real time, a throw-away installation
// (settings file, folders, AutoTask.Ini) and a service running on an ephemeral loopback port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {
class TcpClient;
}
namespace qv::testdb {
class ProductDatabaseLock;
}

namespace qv::test {

// Fake time that moves by each pause; a pause also yields the thread for a moment, so waiting loops
// in the code under test do not spin a core.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(TDateTime start);
    TDateTime Now() const override;
    std::int64_t TickMs() const override;
    void Sleep(std::chrono::milliseconds ms) override;
    void Set(TDateTime now);
    std::int64_t TotalSleptMs() const;

private:
    mutable std::mutex mu_;
    TDateTime now_;
    std::int64_t tick_ = 0;
    std::int64_t slept_ = 0;
};

// Installs a clock for the life of the object and puts the system clock back afterwards.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
};

class TestInstallation {
public:
    // The user-data layout under a new temporary folder; SrvConfig\ListenPort 0.
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::string LogDir() const;      // job log and monitor log
    std::string ScriptsDir() const;  // AutoTask.Ini
    std::string AppLogDir() const;   // status files
    std::string RegistryFile() const;
    void SetSrvConfig(const std::string& name, const std::string& value);
    void SetSrvConfig(const std::string& name, std::int32_t value);
    void SetAutoTask(const std::string& section, const std::string& key, const std::string& value);
    std::vector<std::string> JobLogLines() const;
    // Lines of the job log after the time stamp ("mmdd hh:mm:ss - ").
    std::vector<std::string> JobLogTexts() const;
    bool JobLogHas(const std::string& text) const;

private:
    std::filesystem::path root_;
};

// A monitor thread on a test installation, made but never started, so a test calls its passes and
// task methods itself. The process's settings holder is loaded from the installation first, and
// the thread's log lines are kept. The thread's own job server is the one at port (none: 1998).
class TestMonitor {
public:
    using Factory = std::function<std::unique_ptr<TThreadTimer>(TThreadTimerContext)>;
    // loadTasks: the start times and tasks are loaded as the service does at creation.
    explicit TestMonitor(TestInstallation& inst, bool loadTasks = true, Factory factory = {},
                         std::uint16_t port = 0);
    ~TestMonitor();
    TestMonitor(const TestMonitor&) = delete;
    TestMonitor& operator=(const TestMonitor&) = delete;

    TThreadTimer& Thread() { return *thread_; }
    template <class T>
    T& ThreadAs() {
        return dynamic_cast<T&>(*thread_);
    }
    std::vector<std::string> Lines() const;
    bool HasLine(const std::string& text) const;
    // How many lines equal text.
    int CountLine(const std::string& text) const;
    void ClearLines();
    std::atomic<bool> ImportingActive{false};

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    std::unique_ptr<TThreadTimer> thread_;
};

// A fresh product database "QuorvelDB" in the tests' PostgreSQL cluster with the installation's
// settings pointed at it, held under the product-database lock; dropped again when the object ends.
class PostgresProductDatabase {
public:
    PostgresProductDatabase();
    ~PostgresProductDatabase();
    PostgresProductDatabase(const PostgresProductDatabase&) = delete;
    PostgresProductDatabase& operator=(const PostgresProductDatabase&) = delete;
    // False with the reason when the cluster is not there.
    bool Create(std::string& why_not);

private:
    std::unique_ptr<testdb::ProductDatabaseLock> lock_;
    Connection admin_;
};

// A service started on its own thread; stopped when the object ends.
class RunningService {
public:
    explicit RunningService(TQVOrvandelSvc::Options options = {});
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    TQVOrvandelSvc& Svc() { return *svc_; }
    std::uint16_t Port() const { return port_; }
    // Posts a stop and waits for Run to return; its result.
    int Stop();

private:
    std::unique_ptr<TQVOrvandelSvc> svc_;
    std::thread thread_;
    int result_ = -1;
    std::uint16_t port_ = 0;
    bool stopped_ = false;
};

// Connects, sends the lines (CR LF) and returns what the server sends until it closes the connection.
std::vector<std::string> RunJob(std::uint16_t port, const std::vector<std::string>& lines,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Connects and sends the first lines of a job that the test goes on with.
std::unique_ptr<TcpClient> OpenJob(std::uint16_t port, const std::vector<std::string>& lines);
// The lines the server sends until it closes the connection (or a read fails or waits out timeout).
std::vector<std::string> ReadUntilClosed(TcpClient& client,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Every file of a folder (none when it is missing) with its content.
std::map<std::string, std::string> FolderContents(const std::string& dir);
// The names of the job log's crashed copies in a folder, in name order.
std::vector<std::string> CrashedJobLogs(const std::string& dir);

// Waits (really) until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace qv::test
