// The backup task, the batch jobs the monitor thread runs for the job server, and the closing of
// the control-panel program.
#include "service/TaskThrds.h"

namespace qv {

std::uint8_t TThreadTimer::DoBackUps(TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }
std::uint8_t TThreadTimer::DoBatchOps(TDateTime, bool, bool, const std::string&, std::int32_t) { return 0; }
std::int32_t TThreadTimer::ExecuteTaskFcn(std::int32_t, TObject*, const TCallBackFuncType&,
                                          const TCallBackTerminateFuncType&, std::string&) {
    return -1;
}
std::int32_t TThreadTimer::DoBatchOpsOneUser(std::int32_t, TObject*, const TCallBackFuncType&,
                                             const TCallBackTerminateFuncType&) {
    return -1;
}
bool TThreadTimer::FindAndKillVelmark() { return false; }

}  // namespace qv
