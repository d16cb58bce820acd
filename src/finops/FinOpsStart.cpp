/*
 * Registers a factory that gives each caller a new TFsvOps of its own for the login user.
 */
#include "finops/FinOpsStart.h"

#include <memory>
#include <string_view>

#include "finops/TFsvOps.h"
#include "schema/FsvOpsIntf.h"

namespace qv {

void InstallFinOps() {
    SetFsvOpsFactory([](std::string_view LogInUserId) -> std::unique_ptr<TFsvOpsIntf> {
        return std::make_unique<TFsvOps>(LogInUserId);
    });
}

}  // namespace qv
