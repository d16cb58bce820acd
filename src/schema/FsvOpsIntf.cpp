/*
 * Keeps one process-wide factory slot, which SetFsvOpsFactory fills and CreateFsvOps reads to make
 * a facade for a login user.
 */
#include "schema/FsvOpsIntf.h"

#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Registered.h"

namespace qv {

namespace {
Registered<TFsvOpsFactory>& FsvOpsFactorySlot() {
    static Registered<TFsvOpsFactory> factory;
    return factory;
}
}  // namespace

void SetFsvOpsFactory(TFsvOpsFactory factory) {
    FsvOpsFactorySlot().Set(std::move(factory));
}

std::unique_ptr<TFsvOpsIntf> CreateFsvOps(std::string_view LogInUserId) {
    // Works on a local copy, so the emptiness test and the call see the same factory.
    const TFsvOpsFactory factory = FsvOpsFactorySlot().Get();
    if (!factory) throw Exception("The operations facade is not available: no facade factory was set at start-up.");
    return factory(LogInUserId);
}

}  // namespace qv
