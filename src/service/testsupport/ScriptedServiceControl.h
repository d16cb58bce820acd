#pragma once
// A service-control adapter for tests: services with a present and a running state, actions that fail
// a scripted number of times first, and the list of calls made.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/ServiceControl.h"

namespace qv::test {

class ScriptedServiceControl final : public ServiceControl {
public:
    struct Service {
        bool Running = false;
        int StopFailures = 0;   // the first n stops fail (the service keeps running)
        int StartFailures = 0;  // the first n starts fail
        bool KillLaunches = true;  // the forced end can be launched
        bool KillWorks = true;     // a launched kill ends the service
    };

    void Add(const std::string& name, Service service);
    bool Running(const std::string& name) const;
    // "Present X", "IsRunning X", "Start X -Debug1", "Stop X", "Kill X", in order.
    std::vector<std::string> Calls() const;
    // The calls that act (start, stop, kill), without the queries.
    std::vector<std::string> Actions() const;

    bool Present(const std::string& serviceName) override;
    bool IsRunning(const std::string& serviceName) override;
    bool Start(const std::string& serviceName, const std::vector<std::string>& args) override;
    bool Stop(const std::string& serviceName) override;
    bool KillProcess(const std::string& serviceName) override;

private:
    Service* Find(const std::string& name);
    // A start or stop: fails while failures lasts, else sets the running state.
    bool Act(const std::string& call, const std::string& name, int Service::*failures, bool running);
    mutable std::mutex mu_;
    std::map<std::string, Service> services_;
    std::vector<std::string> calls_;
};

// Installs an adapter for the life of the object and puts the null one back afterwards.
class ScopedServiceControl {
public:
    explicit ScopedServiceControl(std::shared_ptr<ServiceControl> control);
    ~ScopedServiceControl();
    ScopedServiceControl(const ScopedServiceControl&) = delete;
    ScopedServiceControl& operator=(const ScopedServiceControl&) = delete;
};

}  // namespace qv::test
