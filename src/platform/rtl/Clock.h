#pragma once
// Every "now" and every fixed pause goes through one Clock, so tests replace time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qv {

using TDateTime = double;  // days since 30 December 1899; the fraction is the time of day

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time as a TDateTime.
    virtual TDateTime Now() const = 0;
    // Seconds east of UTC for the local zone at the given local time (daylight saving included).
    virtual int UtcOffsetSeconds(TDateTime local) const;
    // Monotonic milliseconds, for measuring waits and elapsed time.
    virtual std::int64_t TickMs() const = 0;
    // Pauses the calling thread. A fake clock advances its time instead.
    virtual void Sleep(std::chrono::milliseconds ms) = 0;
};

class SystemClock final : public Clock {
public:
    TDateTime Now() const override;
    std::int64_t TickMs() const override;
    void Sleep(std::chrono::milliseconds ms) override;
};

// A clock for tests: time moves only when Sleep or Advance is called.
class FakeClock final : public Clock {
public:
    explicit FakeClock(TDateTime start = 45000.0) : now_(start) {}
    TDateTime Now() const override;
    int UtcOffsetSeconds(TDateTime local) const override;
    std::int64_t TickMs() const override;
    void Sleep(std::chrono::milliseconds ms) override;
    void Advance(std::chrono::milliseconds ms);
    void Set(TDateTime now);
    void SetUtcOffsetSeconds(int seconds);
    std::int64_t TotalSleptMs() const;

private:
    mutable std::mutex mu_;
    TDateTime now_;
    std::int64_t tick_ms_ = 0;
    std::int64_t slept_ms_ = 0;
    int utc_offset_ = 0;
};

// The process-wide clock. Defaults to the system clock; tests install a fake one.
Clock& TheClock();
// A fixed pause of the process clock, in milliseconds.
inline void PauseMs(std::int64_t ms) { TheClock().Sleep(std::chrono::milliseconds(ms)); }
// Installs a clock for the process (nullptr restores the system clock). Not for use while threads run.
void SetClock(std::shared_ptr<Clock> clock);

}  // namespace qv
