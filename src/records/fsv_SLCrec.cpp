#include "records/fsv_SLCrec.h"

#include "records/fsv_SLFrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TSLCrec::CalcBondStuff(const ByteSet&, TDateTime) { throw NotAvailableError("CalcBondStuff"); }
double TSLCrec::CalcBondConvexity(double, TDateTime, TDateTime) { throw NotAvailableError("CalcBondConvexity"); }
double TSLCrec::BondEffMaturityPrice() { throw NotAvailableError("BondEffMaturityPrice"); }
std::string TSLCrec::BondTimeToMatCategory(TDateTime) { throw NotAvailableError("BondTimeToMatCategory"); }
std::uint16_t TSLCrec::BondMaturityYear() { throw NotAvailableError("BondMaturityYear"); }
TDateTime TSLCrec::GetNextCallDate(TDateTime, double&) { throw NotAvailableError("GetNextCallDate"); }
void TSLCrec::CalcYieldToRedemption(TSLFrec&, double&, double&, double, TDateTime) {
    throw NotAvailableError("CalcYieldToRedemption");
}

}  // namespace qv
