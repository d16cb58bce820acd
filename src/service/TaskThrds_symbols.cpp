// The symbol-activation task and the program-update task.
#include "service/TaskThrds.h"

namespace qv {

std::uint8_t TThreadTimer::DoSymbolActivation(TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }
std::int32_t TThreadTimer::ActivateSymbols() { return 0; }
std::uint8_t TThreadTimer::DoProgramUpdate(TDateTime, bool, bool, const std::string&, std::int32_t) { return 0; }

}  // namespace qv
