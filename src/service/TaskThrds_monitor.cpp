// The monitor's poll: the scheduled pass, the run-now pass, the new-day reset and the Monday move.
#include "service/TaskThrds.h"

namespace qv {

void TThreadTimer::Poll() {}
void TThreadTimer::CheckScheduledTasks(const std::string&, const std::string&) {}
void TThreadTimer::RunTasksNow(const std::string&) {}
void TThreadTimer::SubmitMoveJobsLogJob() {}
void TThreadTimer::RotateMonitorLog() {}
std::uint8_t TThreadTimer::RunTask(TAutoTaskDetailsType&, TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }

}  // namespace qv
