// Participant-transaction changes: running balances, estimated taxes, the fund portfolio's mirror rows,
// marks after deletions and freezing.
#include "calcs/fsv_FAcalcs.h"

#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "service/JobDispatcher.h"

namespace qv {

TacNum FATacToFundTac(TacNum) { throw NotAvailableError("FATacToFundTac"); }
std::string FATacToPseudoSymbol(TacNum) { throw NotAvailableError("FATacToPseudoSymbol"); }
std::string FATransKindCaption(TacNum, std::string_view, TDateTime) { throw NotAvailableError("FATransKindCaption"); }

void TCalcsFAcalcs::UpdatePfrecsForPFTChg(TXDSrec&, TDateTime, TUpdateKind) { throw NotAvailableError("UpdatePfrecsForPFTChg"); }
void TCalcsFAcalcs::UpdatePFforPFTrecsAfterDate(TDateTime) { throw NotAvailableError("UpdatePFforPFTrecsAfterDate"); }
void TCalcsFAcalcs::UpdatePFrecsForImportedPFTrecs() { throw NotAvailableError("UpdatePFrecsForImportedPFTrecs"); }
std::unique_ptr<TADOrec> TCalcsFAcalcs::GetFirstPerturbedPFTrecs(std::string_view) { throw NotAvailableError("GetFirstPerturbedPFTrecs"); }
void TCalcsFAcalcs::UpdatePFrecsForPFTDateAndTac(std::string_view, TDateTime, TacNum) { throw NotAvailableError("UpdatePFrecsForPFTDateAndTac"); }
void TCalcsFAcalcs::UpdateFundPTRrecs(TXDSrec&) { throw NotAvailableError("UpdateFundPTRrecs"); }
Currency TCalcsFAcalcs::RecalcPTRAmtforFATrans(TDateTime, std::string_view) { throw NotAvailableError("RecalcPTRAmtforFATrans"); }
void TCalcsFAcalcs::PerturbPFforPFTDeletes(const std::vector<std::int64_t>&) { throw NotAvailableError("PerturbPFforPFTDeletes"); }
void TCalcsFAcalcs::UpdateFrozenPfRecsForFundAcctg(std::string_view, TDateTime) { throw NotAvailableError("UpdateFrozenPfRecsForFundAcctg"); }
void TCalcsFAcalcs::UpdateFrozenFARecs(TADOrec*, std::int32_t&, TDateTime&) { throw NotAvailableError("UpdateFrozenFARecs"); }

}  // namespace qv
