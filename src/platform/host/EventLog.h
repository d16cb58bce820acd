#pragma once
// The system log in place of the event log: life-cycle entries of the service go to syslog under the
// service's name. Tests capture entries instead.
#include <functional>
#include <string>

namespace qv {

enum class EventKind { Information, Warning, Error };

class EventLog {
public:
    static void Open(const std::string& ident);
    static void Write(EventKind kind, const std::string& text);
    // Replaces syslog as the target (nullptr restores it).
    using Sink = std::function<void(EventKind, const std::string&)>;
    static void SetSink(Sink sink);
};

}  // namespace qv
