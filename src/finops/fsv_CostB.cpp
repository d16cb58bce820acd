#include "finops/fsv_CostB.h"

namespace qv {

void TOpenLot::ClearRec() { *this = TOpenLot(); }

}  // namespace qv
