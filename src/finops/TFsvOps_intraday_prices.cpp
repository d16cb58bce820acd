#include "finops/FsvIntraDay.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

bool TFsvOps::RefreshSymbPriceList(TFsvIntraDayObj&, TDateTime&, TDateTime, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

double TFsvOps::SelectIntraDayPrice(std::string_view, TDateTime, TDateTime, std::string&, TDateTime&) {
    throw NotAvailableError("Intraday pricing");
}

std::int32_t TFsvOps::SubmitIntraDayDLJob(const StringList&, TDateTime, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

double TFsvOps::GetPriceDividendAdjustment(std::string_view, TDateTime, double) {
    throw NotAvailableError("Intraday pricing");
}

std::int32_t TFsvOps::DownloadDistribs(const StringList&, TDateTime, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

bool TFsvOps::IsOptionSymbol(std::string_view, std::string&, TOptionsType&) {
    throw NotAvailableError("Intraday pricing");
}

}  // namespace qv
