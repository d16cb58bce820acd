// Weighted benchmark indices.
#include "finops/TFsvOps.h"

namespace qv {

// The weighted indices come with their own work; until then a blend has no return.
double TFsvOps::ComputeWtdIndexROIsForNoterecs(TADOrec*, TDateTime, TDateTime, TROIcalc&, double&, bool, bool, bool) {
    return NoValueRate;
}

}  // namespace qv
