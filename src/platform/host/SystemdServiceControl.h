#pragma once
// The service-control adapter over systemd: each Windows service name of the product maps to a unit,
// and every action is one systemctl run (no shell, a bounded real time-out, its output traced when it
// fails). A name without a unit, or whose unit value was refused, is "not present" and no action on it
// runs anything.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/ServiceControl.h"
#include "platform/rtl/Strings.h"

namespace qv {

// Windows service name (any case) -> systemd unit.
using ServiceUnitMap = std::map<std::string, std::string, TextLess>;

// Letters, digits, ":", "_", ".", "@" and "-", not starting with "-": a value systemctl can only read
// as one unit name, never as an option.
bool IsPlainUnitName(std::string_view unit);

// Real time a systemctl run may take before it is ended and counts as failed.
struct SystemctlTimeOuts {
    std::chrono::milliseconds Query{15000};    // show, is-active, kill
    std::chrono::milliseconds Action{120000};  // start, stop: systemctl waits for the unit's job
};

class SystemdServiceControl final : public ServiceControl {
public:
    using Trace = std::function<void(const std::string&)>;

    // settingName names where the map came from, for the refusal lines; trace gets those lines and
    // the failed runs (nothing when not given).
    SystemdServiceControl(const ServiceUnitMap& units, std::string systemctl = "systemctl", Trace trace = {},
                          std::string settingName = "SrvConfig\\ServiceUnits", SystemctlTimeOuts timeOuts = {});

    bool Present(const std::string& serviceName) override;
    bool IsRunning(const std::string& serviceName) override;
    // systemd hands no start arguments to a unit, so args are not passed on.
    bool Start(const std::string& serviceName, const std::vector<std::string>& args) override;
    bool Stop(const std::string& serviceName) override;
    bool KillProcess(const std::string& serviceName) override;

    // One line per refused unit value, naming the setting; those names count as not present.
    const std::vector<std::string>& Refused() const { return refused_; }
    // The unit of a name; empty when it has none.
    std::string UnitOf(const std::string& serviceName) const;

private:
    struct Run {
        bool Started = false;
        bool Ok = false;
        std::string Output;
    };
    Run Systemctl(const std::vector<std::string>& args, std::chrono::milliseconds timeout, bool traceFailure) const;
    void TraceLine(const std::string& text) const;

    ServiceUnitMap units_;
    std::string systemctl_;
    Trace trace_;
    SystemctlTimeOuts timeouts_;
    std::vector<std::string> refused_;
};

}  // namespace qv
