#include "finops/CalcsIntf.h"

#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

TCFlist::TCFlist() : AllowedValDates(std::make_unique<StringList>()) {
    AllowedValDates->SetDuplicates(dupIgnore);
    AllowedValDates->SetSorted(true);
}
TCFlist::~TCFlist() = default;
TCFlist::TCFlist(TCFlist&&) noexcept = default;
TCFlist& TCFlist::operator=(TCFlist&&) noexcept = default;

void TCFlist::AddCFrec(const TCFrecord&) { throw NotAvailableError("Cash-flow lists"); }
void TCFlist::AddCFList(const TCFlist*, const StringList*, bool) { throw NotAvailableError("Cash-flow lists"); }
void TCFlist::PurgeExtraneousValuations() { throw NotAvailableError("Cash-flow lists"); }
void TCFlist::PurgeNonSyncdValues() { throw NotAvailableError("Cash-flow lists"); }
void TCFlist::ZeroFillMissingValDates() { throw NotAvailableError("Cash-flow lists"); }
const TCFrecord* TCFlist::GetCFrecForDate(TDateTime, std::uint8_t) const {
    throw NotAvailableError("Cash-flow lists");
}

void TDatedFloat::Reset() {
    Date = 0;
    Days = 0;
    PrdValue = MonthlyValue = NormFactor = 1.0;
}
void TDatedFloat::Cumulate(const TDatedFloat&) { throw NotAvailableError("Dated values"); }
void TDatedFloatList::AddToList(TDateTime, int, double, double) { throw NotAvailableError("Dated values"); }
void TDatedFloatList::AddDtdFloatToList(const TDatedFloat&) { throw NotAvailableError("Dated values"); }

Currency TransCashFlowAmount(std::string_view, std::string_view, std::string_view, const TacSet&, bool, bool, double,
                             Currency, Currency, Currency, Currency, Currency, TacNum, Currency&, Currency&,
                             Currency&) {
    throw NotAvailableError("Transaction cash flows");
}

}  // namespace qv
