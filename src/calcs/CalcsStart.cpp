/*
 * Puts this library's return, fee-list and fund calculators behind the maker functions through
 * which other code obtains them. Two factories are involved, and each is read, changed in its own
 * slots and written back whole. A later call that sets a whole factory without reading it first
 * therefore drops these makers.
 */
#include "calcs/CalcsStart.h"

#include <memory>
#include <utility>

#include "calcs/fsv_FAcalcs.h"
#include "calcs/fsv_MgmtFeeList.h"
#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "platform/rtl/Exception.h"

namespace qv {

void InstallCalcs() {
    TCalcsFactory f = GetCalcsFactory();
    f.MakeROIcalc = [](TFsvOps& FsvOps, double RiskFreeRate, double DaysPerYear) -> std::unique_ptr<TROIcalc> {
        return std::make_unique<TCalcsROIcalc>(&FsvOps, RiskFreeRate, DaysPerYear);
    };
    f.MakeMgmtFeeList = [](TMgmtFeeListArgs args) -> std::unique_ptr<TMgmtFeeList> {
        // Raised when a list is requested, not at installation.
        if (!args.FsvOps) throw Exception("A management-fee list needs the job's data facade.");
        return std::make_unique<TCalcsMgmtFeeList>(std::move(args));
    };
    SetCalcsFactory(std::move(f));
    // The engine's other makers belong to the engine's own start-up: only the fund calculator's changes.
    TFinEngineFactory engine = GetFinEngineFactory();
    engine.MakeFAcalcs = [](TFsvOps& FsvOps) -> std::unique_ptr<TFAcalcs> {
        return std::make_unique<TCalcsFAcalcs>(FsvOps);
    };
    SetFinEngineFactory(std::move(engine));
}

}  // namespace qv
