// The account's default names, retirement withdrawal rate and option preferences.
#include "records/fsv_ADTrec.h"

#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_ADTfields.h"
#include "service/JobDispatcher.h"

namespace qv {

// Stand-ins until the account rules come: names stay, rate 0, options stay.
void TADTrec::SetDefaultAccountNames(int) {}
double TADTrec::GetMinRetireWDFRateForDate(TDateTime) { return 0; }
std::string TADTrec::GetBaseCurrency() {
    std::string base = IsOnRecord() && TFindField(adtf::BaseCurrency) ? Trim(TFldValue(adtf::BaseCurrency).AsString()) : "";
    return base.empty() ? FsvOpsOf(*this).FSUserPrefs().BaseCurrency : base;
}
void TADTrec::UpdateAcctOptionsFromProgPrefs() {}

}  // namespace qv
