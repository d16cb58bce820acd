// The desktop program's calculation queries and record fetches.
#include "engine/fsv_CalcRecs.h"

#include "service/JobDispatcher.h"

namespace qv {

std::uint8_t TEngineCalcRecs::DesktopCalcRequest(TCalcReqs, Variant&) {
    throw NotAvailableError("Desktop calculation requests");
}

bool TEngineCalcRecs::DesktopRecordsRequest(std::uint8_t, std::string_view, Variant&) { return false; }

}  // namespace qv
