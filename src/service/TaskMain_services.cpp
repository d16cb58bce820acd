// Stopping and starting the product's services around a backup or a restore.
#include "service/TaskMain.h"

namespace qv {

bool TQVOrvandelSvc::StopQuorvelSQLService(bool, TObject*, std::int64_t) { return false; }
bool TQVOrvandelSvc::StartQuorvelSQLService(bool, TObject*) { return false; }

}  // namespace qv
