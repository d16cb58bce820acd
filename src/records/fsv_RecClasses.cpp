#include "records/fsv_RecClasses.h"

#include "finops/TFsvOps.h"

namespace qv {

TFsvOps& FsvOpsOf(const TADOrec& rec) {
    auto* ops = dynamic_cast<TFsvOps*>(rec.FsvOps);
    if (!ops) throw Exception("The record set of " + std::to_string(rec.Rectype) + " has no operations facade.");
    return *ops;
}

}  // namespace qv
