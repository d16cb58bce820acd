#include "records/fsv_ADTrec.h"

#include <string>

#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

void TADTrec::AfterCreate() { TADOrec::AfterCreate(); }
// Computes nothing until the account rules come.
void TADTrec::CalcRecFields(const ByteSet&, bool) {}

void TADTrec::SetPerturbedDate() {
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(adtf::ClientAccountNumber).AsString());
    auto perturbed = ops.GetPerturbedPVLrecs(acct, "PVL_Date", true);
    TDateTime earliest = 0;
    if (perturbed)
        for (perturbed->FsFirst(); !perturbed->EoforEmpty(); perturbed->Next()) {
            const TDateTime d = perturbed->TFldValue(pvlf::Date).AsDate();
            if (earliest == 0 || d < earliest) earliest = d;
        }
    if (!perturbed || !perturbed->IsOnRecord()) {
        SeTFld(adtf::PerturbedDate, Variant::Null());
        return;
    }
    // NULL reads as day 0: an empty date takes the valuation's as well.
    const TDateTime current = TFldValue(adtf::PerturbedDate).AsDate();
    if (current <= 0 || current > earliest) SeTFld(adtf::PerturbedDate, Variant::FromDate(earliest));
}

}  // namespace qv
