#include "records/fsv_ADTrec.h"

#include "service/JobDispatcher.h"

namespace qv {

void TADTrec::SetPerturbedDate() { throw NotAvailableError("Account perturbed date"); }

}  // namespace qv
