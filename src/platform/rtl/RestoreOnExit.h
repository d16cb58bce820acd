#pragma once
// Puts a variable back to the value it had when the guard was made, however the scope is left.
namespace qv {

template <class T>
class RestoreOnExit {
public:
    explicit RestoreOnExit(T& slot) : slot_(slot), saved_(slot) {}
    ~RestoreOnExit() { slot_ = saved_; }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& slot_;
    T saved_;
};

}  // namespace qv
