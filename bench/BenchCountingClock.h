#pragma once
// The system clock whose pauses only count: figures of work that yields through the clock are taken
// without the pauses, and the time they would add is reported beside them.
#include <chrono>
#include <cstdint>

#include "platform/rtl/Clock.h"

namespace qv::bench {

class CountingClock final : public Clock {
public:
    TDateTime Now() const override { return system_.Now(); }
    std::int64_t TickMs() const override { return system_.TickMs(); }
    void Sleep(std::chrono::milliseconds ms) override { slept_ += ms.count(); }
    std::int64_t SleptMs() const { return slept_; }

private:
    SystemClock system_;
    std::int64_t slept_ = 0;
};

}  // namespace qv::bench
