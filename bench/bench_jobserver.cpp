// Job server throughput and round trips: many loopback clients submit a control job (job 6, no fixed
// pauses, no serialised group) at once, one job per connection; then the same load again with idle
// connections held open. Prints jobs per second and the 50th and 99th percentile round trip, the
// loaded run with its ratio to the plain one.
//   bench_jobserver [clients=64] [jobs per client=2000] [idle connections=1000]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "platform/host/Daemon.h"
#include "platform/host/EventLog.h"
#include "platform/net/TcpClient.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/AutoTaskIni.h"
#include "service/ServiceSettings.h"
#include "service/TaskMain.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double jobsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    int failures = 0;
};

Result RunLoad(std::uint16_t port, int clients, int jobsPerClient) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (!go) std::this_thread::yield();
            auto& mine = times[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(jobsPerClient));
            for (int j = 0; j < jobsPerClient; ++j) {
                const auto start = Clock::now();
                try {
                    qv::TcpClient client;
                    client.Connect("127.0.0.1", port, std::chrono::seconds(10));
                    client.WriteLn("6");
                    client.WriteLn("True");
                    client.WriteLn("Orvandel_Status_100");
                    if (client.ReadLn(std::chrono::seconds(10)) != "Orvandel_Status_101") ++failures;
                } catch (const std::exception& e) {
                    if (failures++ < 3) std::fprintf(stderr, "job failed: %s\n", e.what());
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.jobsPerSecond = static_cast<double>(all.size()) / seconds;
    r.p50Ms = all[all.size() / 2];
    r.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.failures = failures;
    return r;
}

// One line per run; a run measured against the plain one ends with its throughput ratio to it.
void Print(const char* label, const Result& r, const Result* baseline) {
    std::printf("%-28s %9.0f jobs/s   p50 %6.2f ms   p99 %6.2f ms   failures %d", label, r.jobsPerSecond, r.p50Ms,
                r.p99Ms, r.failures);
    if (baseline) std::printf("   ratio %.2f", r.jobsPerSecond / baseline->jobsPerSecond);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int idle = argc > 3 ? std::atoi(argv[3]) : 1000;
    // Room for the idle connections: each costs a descriptor on both ends.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const qv::test::TempFolder folder("qv_bench_jobserver");
    const std::filesystem::path root = folder.Dir();
    qv::SetRegistryFileName((root / "registry.ini").string());
    qv::SetDebugTraceSink([](const std::string&) {});
    qv::EventLog::SetSink([](qv::EventKind, const std::string&) {});
    qv::cDebugLevel = 0;
    qv::WriteInstallationRoots((root / "install").string(), (root / "data").string());
    {
        qv::Registry reg(qv::KEY_ALL_ACCESS);
        reg.SetRootKey(qv::HKEY_LOCAL_MACHINE);
        reg.OpenKey(std::string(qv::kSrvConfigKey), true);
        reg.WriteInteger("ListenPort", 0);
        reg.WriteInteger("MaxConnections", idle + clients + 64);
        reg.WriteInteger("LineTimeOutSecs", 3600);
    }
    qv::WriteDefaultAutoTaskIni((root / "data" / "QVScripts" / "AutoTask.Ini").string());

    int rc = 0;
    {
        qv::TQVOrvandelSvc svc;
        std::thread runner([&] { rc = svc.Run(); });
        while (!svc.IsListening() && !svc.GetTerminatedStatus()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint16_t port = svc.Port();
        std::printf("%d clients x %d jobs (job 6, one connection per job)\n", clients, jobs);

        RunLoad(port, clients, std::max(1, jobs / 20));  // warm-up
        const Result plain = RunLoad(port, clients, jobs);
        Print("no idle connections", plain, nullptr);

        std::vector<std::unique_ptr<qv::TcpClient>> held;
        for (int i = 0; i < idle; ++i) {
            auto c = std::make_unique<qv::TcpClient>();
            c->Connect("127.0.0.1", port, std::chrono::seconds(10));
            held.push_back(std::move(c));
        }
        while (svc.ConnectionCount() < static_cast<std::size_t>(idle)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Result loaded = RunLoad(port, clients, jobs);
        char label[64];
        std::snprintf(label, sizeof label, "%d idle connections", idle);
        Print(label, loaded, &plain);
        held.clear();
        svc.Control().Post(qv::ControlRequest::Stop);
        runner.join();
    }
    return rc;
}
