// Job server throughput and round trips: many loopback clients submit a control job (job 6, no fixed
// pauses, no serialised group) at once, one job per connection; the same load against a minimal
// line server on the same TCP layer (the limit of this machine for this load); then our load again
// with idle connections held open. Prints jobs per second and the 50th and 99th percentile round trip,
// our jobs per second and p99 as ratios to the minimal server's, and the loaded run's ratio to the
// plain one.
//   bench_jobserver [clients=64] [jobs per client=2000] [idle connections=1000]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Daemon.h"
#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpServer.h"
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

// Round trips of one or more runs of the load, pooled.
struct Sample {
    std::vector<double> times;
    double seconds = 0;
    int failures = 0;
};

void RunLoad(std::uint16_t port, int clients, int jobsPerClient, Sample& into) {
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
    into.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& v : times) into.times.insert(into.times.end(), v.begin(), v.end());
    into.failures += failures;
}

Result Summarise(Sample s) {
    std::sort(s.times.begin(), s.times.end());
    Result r;
    r.jobsPerSecond = static_cast<double>(s.times.size()) / s.seconds;
    r.p50Ms = s.times[s.times.size() / 2];
    r.p99Ms = s.times[std::min(s.times.size() - 1, s.times.size() * 99 / 100)];
    r.failures = s.failures;
    return r;
}

Result RunLoad(std::uint16_t port, int clients, int jobsPerClient) {
    Sample s;
    RunLoad(port, clients, jobsPerClient, s);
    return Summarise(std::move(s));
}

// The least a server can do for this load on the same TCP layer: read the job's lines up to the
// end-of-data line (as ours does; closing with lines unread would reset the connection), answer one
// line, close.
class MinimalLineServer {
public:
    MinimalLineServer() {
        qv::TcpServerEvents events;
        events.on_execute = [](qv::TcpConnection& conn) {
            while (conn.ReadLn() != "Orvandel_Status_100") {
            }
            conn.WriteLn("Orvandel_Status_101");
        };
        server_ = std::make_unique<qv::TcpServer>(qv::TcpServerConfig{}, std::move(events));
        server_->StartListening();
    }
    ~MinimalLineServer() { server_->Stop(std::chrono::seconds(10)); }
    MinimalLineServer(const MinimalLineServer&) = delete;
    MinimalLineServer& operator=(const MinimalLineServer&) = delete;
    std::uint16_t Port() const { return server_->Port(); }

private:
    std::unique_ptr<qv::TcpServer> server_;
};

std::string Fixed(double value, const char* unit) {
    char buf[48];
    std::snprintf(buf, sizeof buf, value >= 100 ? "%.0f %s" : "%.2f %s", value, unit);
    return buf;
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
    const auto clientsArg = qv::bench::CountArg(argc, argv, 1, 64, 1);
    const auto jobsArg = qv::bench::CountArg(argc, argv, 2, 2000, 1);
    const auto idleArg = qv::bench::CountArg(argc, argv, 3, 1000, 0);
    if (argc > 4 || !clientsArg || !jobsArg || !idleArg) {
        std::fprintf(stderr,
                     "Usage: bench_jobserver [clients=64] [jobs per client=2000] [idle connections=1000]\n"
                     "clients and jobs per client are whole numbers of at least 1, idle connections of at least 0.\n");
        return 2;
    }
    const int clients = *clientsArg;
    const int jobs = *jobsArg;
    const int idle = *idleArg;
    // Room for the idle connections: each costs a descriptor on both ends.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const qv::bench::BenchInstallation installation(
        "qv_bench_jobserver", {{"MaxConnections", idle + clients + 64}, {"LineTimeOutSecs", 3600}});

    {
        qv::Connection db;
        qv::bench::BenchInstallation::OpenProductDatabase(db);
    }

    int rc = 0;
    {
        qv::TQVOrvandelSvc svc;
        std::thread runner([&] { rc = svc.Run(); });
        while (!svc.IsListening() && !svc.GetTerminatedStatus()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!svc.IsListening()) {
            runner.join();
            std::fprintf(stderr, "bench_jobserver: the service did not start (exit code %d); see the job log.\n", rc);
            return rc != 0 ? rc : 1;
        }
        const std::uint16_t port = svc.Port();
        std::printf("%d clients x %d jobs (job 6, one connection per job)\n", clients, jobs);

        // The two servers take turns, so a load spike on the machine falls on both.
        const MinimalLineServer minimal;
        RunLoad(minimal.Port(), clients, std::max(1, jobs / 20));  // warm-up
        RunLoad(port, clients, std::max(1, jobs / 20));
        Sample limitRuns, ourRuns;
        constexpr int kTurns = 4;
        for (int turn = 0; turn < kTurns; ++turn) {
            const int share = jobs / kTurns + (turn < jobs % kTurns ? 1 : 0);
            if (share == 0) continue;
            RunLoad(minimal.Port(), clients, share, limitRuns);
            RunLoad(port, clients, share, ourRuns);
        }
        const Result limit = Summarise(std::move(limitRuns));
        const Result plain = Summarise(std::move(ourRuns));
        Print("minimal line server", limit, nullptr);
        Print("no idle connections", plain, nullptr);
        const char* how = "minimal line server on TcpServer";
        qv::bench::PrintFigure("job server, jobs per second", Fixed(plain.jobsPerSecond, "jobs/s"), how,
                               Fixed(limit.jobsPerSecond, "jobs/s"), plain.jobsPerSecond / limit.jobsPerSecond);
        qv::bench::PrintFigure("job server, p99 round trip", Fixed(plain.p99Ms, "ms"), how, Fixed(limit.p99Ms, "ms"),
                               plain.p99Ms / limit.p99Ms);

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
