#include "engine/fsv_CostCalcs.h"

#include "finops/TFsvOps.h"
#include "records/fsv_ATXrec.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

TEngineCostCalcs::TEngineCostCalcs(TFsvOps& iFsvOps, std::uint8_t iRtype, bool iIsRptCostBasis)
    : TrRecType(iRtype == 4 || iRtype == 14 ? 12 : iRtype),
      FsvOps(iFsvOps),
      CBAmtDecimalPlaces(static_cast<std::uint8_t>(iFsvOps.FSUserPrefs().AmountDecPlaces)) {
    IsRptCostBasis = iIsRptCostBasis;
    AllowWashRec = !iIsRptCostBasis;
}

TEngineCostCalcs::~TEngineCostCalcs() = default;

}  // namespace qv
