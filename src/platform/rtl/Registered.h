#pragma once
// A process-wide value that start-up (or a test) sets and any thread reads: the registration of a
// library that lives above the code calling it. Readers get a copy, so a call runs outside the lock
// and a registration changed meanwhile never pulls the value from under it.
#include <mutex>
#include <utility>

namespace qv {

template <class T>
class Registered {
public:
    void Set(T value) {
        std::lock_guard lock(mu_);
        value_ = std::move(value);
    }
    T Get() const {
        std::lock_guard lock(mu_);
        return value_;
    }

private:
    mutable std::mutex mu_;
    T value_{};
};

}  // namespace qv
