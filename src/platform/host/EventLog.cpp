/*
 * Sends service events to syslog, or to a sink while one is set, under one mutex that also guards
 * the name given to openlog.
 */
#include "platform/host/EventLog.h"

#include <syslog.h>

#include <mutex>

namespace qv {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mu;
    return mu;
}

EventLog::Sink& TheSink() {
    static EventLog::Sink sink;
    return sink;
}

std::string& Ident() {
    static std::string ident = "QVOrvandelSvc";
    return ident;
}

}  // namespace

void EventLog::Open(const std::string& ident) {
    std::lock_guard lock(SinkMutex());
    Ident() = ident;  // openlog keeps the pointer, so the string must outlive the log
    openlog(Ident().c_str(), LOG_PID, LOG_DAEMON);
}

void EventLog::Write(EventKind kind, const std::string& text) {
    std::lock_guard lock(SinkMutex());
    if (TheSink()) {
        // The sink runs with the mutex held, so it must not call EventLog itself, or it would
        // deadlock.
        TheSink()(kind, text);
        return;
    }
    const int prio = kind == EventKind::Error ? LOG_ERR : kind == EventKind::Warning ? LOG_WARNING : LOG_INFO;
    // The fixed format keeps percent signs in the text from being read as directives.
    syslog(prio, "%s", text.c_str());
}

void EventLog::SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    TheSink() = std::move(sink);
}

}  // namespace qv
