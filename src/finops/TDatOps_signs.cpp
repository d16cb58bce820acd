// Sign and amount rules of imported transactions (blotter and transaction work records).
#include "finops/TDatOps.h"

namespace qv {

void TWrkRec::SetPTRandATBsignsAmtsEtcForTac(bool /*CalcCommis*/) {}

void TWrkRec::DoPostImportMassage(bool CalcCommis) {
    if (Rectype == 4 || Rectype == 12) SetPTRandATBsignsAmtsEtcForTac(CalcCommis);
}

}  // namespace qv
