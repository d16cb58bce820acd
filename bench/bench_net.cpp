// Loopback cost of the job protocol's transport: one line there and back, and a result stream.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/net/TcpClient.h"
#include "platform/net/TcpServer.h"

namespace {

using namespace std::chrono_literals;

qv::TcpServerEvents EchoLines() {
    qv::TcpServerEvents events;
    events.on_execute = [](qv::TcpConnection& conn) {
        for (;;) conn.WriteLn(conn.ReadLn());  // ends when the client goes
    };
    return events;
}

void BM_LineRoundTrip(benchmark::State& state) {
    qv::TcpServer server({}, EchoLines());
    server.StartListening();
    qv::TcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2s);
    const std::string line(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        client.WriteLn(line);
        benchmark::DoNotOptimize(client.ReadLn(2s));
    }
    state.SetItemsProcessed(state.iterations());
    client.Disconnect();
}
BENCHMARK(BM_LineRoundTrip)->Arg(20)->Arg(4096);

void BM_RawStream(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string payload(size, 'r');
    qv::TcpServerEvents events;
    events.on_execute = [&payload](qv::TcpConnection& conn) {
        while (conn.ReadLn() == "send") conn.WriteBytes(payload);
    };
    qv::TcpServer server({}, std::move(events));
    server.StartListening();
    qv::TcpClient client;
    client.Connect("127.0.0.1", server.Port(), 2s);
    std::string buffer(size, '\0');
    for (auto _ : state) {
        client.WriteLn("send");
        client.ReadBytes(buffer.data(), size, 2s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    client.WriteLn("stop");
}
BENCHMARK(BM_RawStream)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
