#include "records/fsv_PTRrec.h"
#include "service/JobDispatcher.h"

namespace qv {

double TPTRrec::GetSplitFactor(TDateTime, TDateTime) { throw NotAvailableError("GetSplitFactor"); }
std::int32_t TPTRrec::GetLatestPriorLot(std::string_view, TDateTime, std::string_view, std::int64_t) {
    throw NotAvailableError("GetLatestPriorLot");
}
void TPTRrec::AssignLotForCloseRec() { throw NotAvailableError("AssignLotForCloseRec"); }
bool TPTRrec::AssignSpecLotForCloseRec(std::uint8_t) { throw NotAvailableError("AssignSpecLotForCloseRec"); }

}  // namespace qv
