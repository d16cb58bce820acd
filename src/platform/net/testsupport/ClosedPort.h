#pragma once
// A loopback port that refuses connections for as long as this object lives: bound, never listening,
// so no other server (or parallel test) can take it meanwhile.
#include <cstdint>

namespace qv {

class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace qv
