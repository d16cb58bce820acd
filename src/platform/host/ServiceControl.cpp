/*
 * Holds the process's one service control, created on first use; passing null installs the null
 * object again, so the getter's reference has a target.
 */
#include "platform/host/ServiceControl.h"

namespace qv {
namespace {

std::shared_ptr<ServiceControl>& Slot() {
    static std::shared_ptr<ServiceControl> control = std::make_shared<NullServiceControl>();
    return control;
}

}  // namespace

ServiceControl& TheServiceControl() { return *Slot(); }

void SetServiceControl(std::shared_ptr<ServiceControl> control) {
    Slot() = control ? std::move(control) : std::make_shared<NullServiceControl>();
}

}  // namespace qv
