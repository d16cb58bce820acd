#include "schema/FsvOpsIntf.h"

#include <mutex>
#include <utility>

#include "platform/rtl/Exception.h"

namespace qv {

namespace {
std::mutex factory_mu;
TFsvOpsFactory& Factory() {
    static TFsvOpsFactory factory;
    return factory;
}
}  // namespace

void SetFsvOpsFactory(TFsvOpsFactory factory) {
    std::lock_guard lock(factory_mu);
    Factory() = std::move(factory);
}

std::unique_ptr<TFsvOpsIntf> CreateFsvOps(std::string_view LogInUserId) {
    TFsvOpsFactory factory;
    {
        std::lock_guard lock(factory_mu);
        factory = Factory();
    }
    if (!factory) throw Exception("The operations facade is not available: no facade factory was set at start-up.");
    return factory(LogInUserId);
}

}  // namespace qv
