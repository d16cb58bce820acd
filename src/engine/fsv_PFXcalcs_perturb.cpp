#include "engine/fsv_PFXcalcs.h"

#include "service/JobDispatcher.h"

namespace qv {

void TEnginePFXcalcs::PerturbNextPPOforSymbol(std::string_view, std::string_view, TDateTime, bool) {
    throw NotAvailableError("Perturbation marks");
}
void TEnginePFXcalcs::PerturbDownstreamPFrecs(TXDSrec&) { throw NotAvailableError("Perturbation marks"); }
void TEnginePFXcalcs::PerturbPfForDeletedPTRrec(std::string_view, TDateTime, std::string_view, TacNum, std::int64_t,
                                                std::string_view, std::int32_t) {
    throw NotAvailableError("Perturbation marks");
}
void TEnginePFXcalcs::PerturbDownStreamPFforDeletes(const std::vector<std::int64_t>&) {
    throw NotAvailableError("Perturbation marks");
}

}  // namespace qv
