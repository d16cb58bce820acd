#pragma once
// Starting, stopping and querying the other services of the product. Windows service names map to
// systemd units through the installation's settings; a name without a unit is "not present".
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual bool Present(const std::string& serviceName) = 0;
    virtual bool IsRunning(const std::string& serviceName) = 0;
    virtual bool Start(const std::string& serviceName, const std::vector<std::string>& args) = 0;
    virtual bool Stop(const std::string& serviceName) = 0;
    // Forced end of the service's processes; true when the request was launched.
    virtual bool KillProcess(const std::string& serviceName) = 0;
};

// Answers "not present" for every service and fails every action; the default until a real adapter
// is installed.
class NullServiceControl final : public ServiceControl {
public:
    bool Present(const std::string&) override { return false; }
    bool IsRunning(const std::string&) override { return false; }
    bool Start(const std::string&, const std::vector<std::string>&) override { return false; }
    bool Stop(const std::string&) override { return false; }
    bool KillProcess(const std::string&) override { return false; }
};

ServiceControl& TheServiceControl();
void SetServiceControl(std::shared_ptr<ServiceControl> control);

}  // namespace qv
