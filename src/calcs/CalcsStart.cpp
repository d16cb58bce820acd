#include "calcs/CalcsStart.h"

#include <memory>
#include <utility>

#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"

namespace qv {

void InstallCalcs() {
    TCalcsFactory f = GetCalcsFactory();
    f.MakeROIcalc = [](TFsvOps& FsvOps, double RiskFreeRate, double DaysPerYear) -> std::unique_ptr<TROIcalc> {
        return std::make_unique<TCalcsROIcalc>(&FsvOps, RiskFreeRate, DaysPerYear);
    };
    SetCalcsFactory(std::move(f));
}

}  // namespace qv
