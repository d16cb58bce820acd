#include "engine/fsv_PFXcalcs.h"

namespace qv {

// Bond accretion and amortisation is not built yet: no position's cost is adjusted.
bool TEnginePFXcalcs::AddBondAmortTransactions(std::string_view, std::uint8_t, TDateTime, TDateTime) { return false; }

}  // namespace qv
