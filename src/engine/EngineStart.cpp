#include <memory>

#include "engine/fsv_CalcRecs.h"
#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "engine/fsv_PTLcalcs.h"
#include "finops/PFXcalcsIntf.h"
#include "service/CalcRecsIntf.h"

namespace qv {

void InstallEngine() {
    // The factory's other makers belong to other libraries' start-up: only its own change.
    TFinEngineFactory factory = GetFinEngineFactory();
    factory.MakePFXcalcs = [](TFsvOps& FsvOps) -> std::unique_ptr<TPFXcalcs> {
        return std::make_unique<TEnginePFXcalcs>(FsvOps);
    };
    factory.MakeCostCalcs = [](TFsvOps& FsvOps, std::uint8_t Rtype,
                               bool IsRptCostBasis) -> std::unique_ptr<TCostCalcs> {
        return std::make_unique<TEngineCostCalcs>(FsvOps, Rtype, IsRptCostBasis);
    };
    factory.MakePTLcalcs = [](TPTLcalcsArgs args) -> std::unique_ptr<TPTLcalcs> {
        return std::make_unique<TEnginePTLcalcs>(std::move(args));
    };
    SetFinEngineFactory(std::move(factory));
    // The recalculation jobs and the account record's intraday check reach the engine through it.
    SetCalcRecsFactory([](TCalcRecsArgs args) -> std::unique_ptr<TCalcRecs> {
        return std::make_unique<TEngineCalcRecs>(std::move(args));
    });
}

}  // namespace qv
