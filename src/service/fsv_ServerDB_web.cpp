// Restarting the web services of the product.
#include "service/fsv_ServerDB.h"

#include "foundation/QVUtils_period.h"

namespace qv {

std::int32_t ResetIIS(int) { return kKillFailed; }
void RestartWebServices(bool, bool) {}

}  // namespace qv
