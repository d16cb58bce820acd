#include "records/fsv_SLFrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TSLFrec::Set12MonSDHstats(TDateTime, const TacSet&, double&, double&, std::uint16_t&, TDateTime&, TDateTime&,
                               bool) {
    throw NotAvailableError("Set12MonSDHstats");
}
void TSLFrec::Compute12MonSDHstats(TADOrec&, TDateTime, const TacSet&, int, double&, double&, std::uint16_t&,
                                   TDateTime&, TDateTime&) {
    throw NotAvailableError("Compute12MonSDHstats");
}
std::unique_ptr<TADOrec> TSLFrec::MakeTempSDHrecsForDateRange(TDateTime, TDateTime) {
    throw NotAvailableError("MakeTempSDHrecsForDateRange");
}
void TSLFrec::FixupMutualFundDistribs(TDateTime, std::string&) { throw NotAvailableError("FixupMutualFundDistribs"); }

}  // namespace qv
