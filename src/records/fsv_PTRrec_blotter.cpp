#include "records/fsv_PTRrec.h"
#include "service/JobDispatcher.h"

namespace qv {

int TPTRrec::CopyFlaggedTransRecsToBlotter(bool) { throw NotAvailableError("CopyFlaggedTransRecsToBlotter"); }

}  // namespace qv
