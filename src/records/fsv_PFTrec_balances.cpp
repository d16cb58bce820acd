#include "records/fsv_PFArec.h"
#include "service/JobDispatcher.h"

namespace qv {

bool TPFTrec::RecalcPFTShareBalances(TDateTime, std::string_view, std::string_view) {
    throw NotAvailableError("Fund-accounting records");
}

}  // namespace qv
