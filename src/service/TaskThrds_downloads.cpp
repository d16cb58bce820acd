// The download task and the batch-valuation task.
#include "service/TaskThrds.h"

namespace qv {

std::uint8_t TThreadTimer::DoAutoDownLoad(TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }
void TThreadTimer::CollectActivatedServices(const StringList&, StringList&) {}
std::uint8_t TThreadTimer::DoBatchValuations(TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }

}  // namespace qv
