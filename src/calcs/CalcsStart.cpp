#include "calcs/CalcsStart.h"

#include "finops/CalcsIntf.h"

namespace qv {

void InstallCalcs() {
    TCalcsFactory f = GetCalcsFactory();
    SetCalcsFactory(std::move(f));
}

}  // namespace qv
