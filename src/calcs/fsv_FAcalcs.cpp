// The fund calculator: binding to a fund portfolio, share counts, NAV, percents and averages.
#include "calcs/fsv_FAcalcs.h"

#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "service/JobDispatcher.h"

namespace qv {

TCalcsFAcalcs::TCalcsFAcalcs(TFsvOps& iFsvOps) : FsvOps(iFsvOps) {}

TCalcsFAcalcs::~TCalcsFAcalcs() = default;

void TCalcsFAcalcs::RefetchPFArecs() { throw NotAvailableError("RefetchPFArecs"); }
void TCalcsFAcalcs::SetPortfolioId(std::string_view) { throw NotAvailableError("SetPortfolioId"); }
void TCalcsFAcalcs::RefetchPFCrecs() { throw NotAvailableError("RefetchPFCrecs"); }
void TCalcsFAcalcs::SetFirstPVLdate() { throw NotAvailableError("SetFirstPVLdate"); }
double TCalcsFAcalcs::GetNAVprice(TDateTime, double&, std::uint8_t&, TacNum) { throw NotAvailableError("GetNAVprice"); }
double TCalcsFAcalcs::GetTransShrs(std::string_view, std::string_view, TDateTime, TDateTime, Currency&, double&) { throw NotAvailableError("GetTransShrs"); }
double TCalcsFAcalcs::GetEndOfDayShrs(TDateTime, std::string_view, std::string_view, double&) { throw NotAvailableError("GetEndOfDayShrs"); }
double TCalcsFAcalcs::GetCumFAshares(TDateTime, std::string_view, std::string_view) { throw NotAvailableError("GetCumFAshares"); }
double TCalcsFAcalcs::GetPercentOfFund(std::string_view, TDateTime, TADOrec*, double&, double&) { throw NotAvailableError("GetPercentOfFund"); }
Currency TCalcsFAcalcs::GetAcctValueForDate(std::string_view, TDateTime, Currency&, double&, double&, double&, double&, Currency&, TADOrec*) { throw NotAvailableError("GetAcctValueForDate"); }
double TCalcsFAcalcs::CalcAveragePct(std::string_view, std::string_view, TDateTime, TDateTime, double&, double&) { throw NotAvailableError("CalcAveragePct"); }
double TCalcsFAcalcs::GetDilutionFactor(std::string_view, TDateTime, TacNum) { throw NotAvailableError("GetDilutionFactor"); }
std::unique_ptr<StringList> TCalcsFAcalcs::GetAllPFAcctsList() { throw NotAvailableError("GetAllPFAcctsList"); }
std::unique_ptr<StringList> TCalcsFAcalcs::GetActiveAcctsList(TDateTime, TDateTime) { throw NotAvailableError("GetActiveAcctsList"); }
void TCalcsFAcalcs::UpdateFundAcctgParticips(std::string_view) { throw NotAvailableError("UpdateFundAcctgParticips"); }

}  // namespace qv
