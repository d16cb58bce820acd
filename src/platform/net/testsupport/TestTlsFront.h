#pragma once
// TLS in front of a plain test server: takes TLS connections on a free loopback port and hands each
// connection's request to the plain server on loopback, then its answer back, until the plain server
// closes. Made for servers that answer one request per connection. Stop ends every connection and
// waits for its thread; it is also called on destruction.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class TestTlsFront {
public:
    TestTlsFront(std::uint16_t backendPort, const std::string& certFile, const std::string& keyFile);
    ~TestTlsFront();
    TestTlsFront(const TestTlsFront&) = delete;
    TestTlsFront& operator=(const TestTlsFront&) = delete;

    std::uint16_t Port() const;
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv
