#include "finops/PFXcalcsIntf.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_PFTfields.h"
#include "service/JobDispatcher.h"

namespace qv {

int TPFTrec::PortfolioIdFld() const { return pftf::PortfolioId; }

void TPFTrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { TADOrec::CalcRecFields(FldSet, DoAllRecs); }

void TPFTrec::RecalcRecFldValues(int, TADOrec*) { throw NotAvailableError("Fund-accounting records"); }

std::unique_ptr<TADOrec> TPFTrec::GetFundADTrec() { throw NotAvailableError("Fund-accounting records"); }

void TPFTrec::AssignPFTTaxLot() { throw NotAvailableError("Fund-accounting records"); }

std::int32_t TPFTrec::GetNextPFTTaxLot() { throw NotAvailableError("Fund-accounting records"); }

void TPFTrec::CalcPFTQuantityFromAmount() { throw NotAvailableError("Fund-accounting records"); }

}  // namespace qv
