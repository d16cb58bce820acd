#include "records/fsv_PTRrec.h"
#include "service/JobDispatcher.h"

namespace qv {

Currency TPTRrec::CalcAccretionAmount(std::string&) { throw NotAvailableError("CalcAccretionAmount"); }
void TPTRrec::CalcFeeTransAmount(TacNum) { throw NotAvailableError("CalcFeeTransAmount"); }

}  // namespace qv
