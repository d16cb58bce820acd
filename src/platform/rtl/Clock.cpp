/*
 * Supplies the time from the system or from values a test controls, behind one replaceable
 * process-wide clock. The fake clock guards its values with a mutex, so threads may share it; the
 * slot that holds the current clock has no lock.
 */
#include "platform/rtl/Clock.h"

#include <ctime>
#include <thread>

namespace qv {
namespace {

constexpr double kMsPerDay = 86400000.0;
// 1 January 1970 as a TDateTime.
constexpr double kUnixEpochDays = 25569.0;

// A local static is built on first use, so code that runs during static initialisation also finds
// a clock.
std::shared_ptr<Clock>& ClockSlot() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace

// Splits the local time into calendar fields, then lets mktime find the UTC moment that shows
// those fields in the local zone. 25569.5 becomes 43200 seconds, which reads as noon on 1 January
// 1970.
int Clock::UtcOffsetSeconds(TDateTime local) const {
    const auto secs = static_cast<std::time_t>((local - kUnixEpochDays) * 86400.0);
    std::tm tm{};
    gmtime_r(&secs, &tm);  // the local fields, read as if they were UTC
    // A negative value makes mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    const std::time_t utc = mktime(&tm);
    std::tm lt{};
    localtime_r(&utc, &lt);
    return static_cast<int>(lt.tm_gmtoff);
}

TDateTime SystemClock::Now() const {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm lt{};
    localtime_r(&secs, &lt);
    // The zone offset is added in milliseconds, which keeps the fraction of a second: 43,200,000
    // ms with an offset of 3600 s gives 46,800,000 ms, about 0.5417 of a day.
    const double local_ms = static_cast<double>(ms) + static_cast<double>(lt.tm_gmtoff) * 1000.0;
    return kUnixEpochDays + local_ms / kMsPerDay;
}

std::int64_t SystemClock::TickMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::Sleep(std::chrono::milliseconds ms) {
    if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

TDateTime FakeClock::Now() const {
    std::lock_guard lock(mu_);
    return now_;
}

int FakeClock::UtcOffsetSeconds(TDateTime) const {
    std::lock_guard lock(mu_);
    return utc_offset_;
}

std::int64_t FakeClock::TickMs() const {
    std::lock_guard lock(mu_);
    return tick_ms_;
}

void FakeClock::Sleep(std::chrono::milliseconds ms) {
    std::lock_guard lock(mu_);
    // Slept time has its own total, so a test can tell pauses made by the code from its own
    // Advance calls.
    slept_ms_ += ms.count();
    tick_ms_ += ms.count();
    now_ += static_cast<double>(ms.count()) / kMsPerDay;
}

void FakeClock::Advance(std::chrono::milliseconds ms) {
    std::lock_guard lock(mu_);
    tick_ms_ += ms.count();
    now_ += static_cast<double>(ms.count()) / kMsPerDay;
}

// Moves the wall clock alone; ticks stay put, so measured waits are not disturbed.
void FakeClock::Set(TDateTime now) {
    std::lock_guard lock(mu_);
    now_ = now;
}

void FakeClock::SetUtcOffsetSeconds(int seconds) {
    std::lock_guard lock(mu_);
    utc_offset_ = seconds;
}

std::int64_t FakeClock::TotalSleptMs() const {
    std::lock_guard lock(mu_);
    return slept_ms_;
}

Clock& TheClock() { return *ClockSlot(); }

void SetClock(std::shared_ptr<Clock> clock) {
    ClockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace qv
