/*
 * Simulates a host's services in memory, so code that starts, stops or kills them can be tested
 * without real ones. The overridden calls write themselves to one log, then answer from the named
 * service's state and its scripted failures. A single mutex covers the log and the states, so the
 * log order matches the order in which the states changed.
 */
#include "service/testsupport/ScriptedServiceControl.h"

namespace qv::test {

void ScriptedServiceControl::Add(const std::string& name, Service service) {
    std::lock_guard lock(mu_);
    // Adding a known name replaces its whole state, remaining failure counts included; the call
    // log stays.
    services_[name] = service;
}

// Lets a test look at the state without adding an entry to the log, as IsRunning does.
bool ScriptedServiceControl::Running(const std::string& name) const {
    std::lock_guard lock(mu_);
    const auto it = services_.find(name);
    return it != services_.end() && it->second.Running;
}

std::vector<std::string> ScriptedServiceControl::Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

std::vector<std::string> ScriptedServiceControl::Actions() const {
    std::vector<std::string> actions;
    // Calls takes the lock itself, so this method must not hold it: the mutex is not recursive.
    for (const std::string& c : Calls())
        if (c.rfind("Present ", 0) != 0 && c.rfind("IsRunning ", 0) != 0) actions.push_back(c);
    return actions;
}

// The caller holds mu_ and uses the pointer under that same lock. An unknown name gives null.
ScriptedServiceControl::Service* ScriptedServiceControl::Find(const std::string& name) {
    const auto it = services_.find(name);
    return it == services_.end() ? nullptr : &it->second;
}

bool ScriptedServiceControl::Present(const std::string& serviceName) {
    std::lock_guard lock(mu_);
    calls_.push_back("Present " + serviceName);
    return Find(serviceName) != nullptr;
}

bool ScriptedServiceControl::IsRunning(const std::string& serviceName) {
    std::lock_guard lock(mu_);
    calls_.push_back("IsRunning " + serviceName);
    const Service* s = Find(serviceName);
    return s && s->Running;
}

bool ScriptedServiceControl::Act(const std::string& call, const std::string& name, int Service::*failures,
                                 bool running) {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    Service* s = Find(name);
    if (!s) return false;
    // The member pointer selects the counter. With StopFailures at 2, two stops return false and
    // leave 1, then 0; the third clears Running and returns true.
    if (s->*failures > 0) {
        --(s->*failures);
        return false;
    }
    s->Running = running;
    return true;
}

bool ScriptedServiceControl::Start(const std::string& serviceName, const std::vector<std::string>& args) {
    std::string call = "Start " + serviceName;
    for (const std::string& a : args) call += " " + a;
    return Act(call, serviceName, &Service::StartFailures, true);
}

bool ScriptedServiceControl::Stop(const std::string& serviceName) {
    return Act("Stop " + serviceName, serviceName, &Service::StopFailures, false);
}

bool ScriptedServiceControl::KillProcess(const std::string& serviceName) {
    std::lock_guard lock(mu_);
    calls_.push_back("Kill " + serviceName);
    Service* s = Find(serviceName);
    if (!s || !s->KillLaunches) return false;
    // With KillWorks false the kill still returns true while the service keeps running, so success
    // here does not mean it ended.
    if (s->KillWorks) s->Running = false;
    return true;
}

ScopedServiceControl::ScopedServiceControl(std::shared_ptr<ServiceControl> control) {
    SetServiceControl(std::move(control));
}

ScopedServiceControl::~ScopedServiceControl() { SetServiceControl(nullptr); }

}  // namespace qv::test
