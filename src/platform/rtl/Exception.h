#pragma once
// The one exception type of the system: carries the system's English message.
#include <stdexcept>
#include <string>

namespace qv {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const std::string& Message() const noexcept { return message_; }

private:
    // what() is const char*; callers that append to the message want a string.
    std::string message_{what()};
};

}  // namespace qv
