#include "service/CalcRecsIntf.h"

#include <mutex>

#include "platform/rtl/StringList.h"
#include "schema/FsvOpsIntf.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

std::mutex g_calc_mu;

TCalcRecsFactory& FactorySlot() {
    static TCalcRecsFactory factory;
    return factory;
}

// The stand-in until the valuation engine registers its recalculation service.
class UnavailableCalcRecs final : public TCalcRecs {
public:
    using TCalcRecs::TCalcRecs;
    void InitializeCalcRecs() override {}
    void ComputeFields(std::int32_t, const std::vector<std::string>&, bool, const std::vector<std::string>&) override {
        throw NotAvailableError("Recalculation");
    }
    void ProcessOnClientViewOutOfFocus(std::int32_t, const std::vector<std::string>&) override {
        throw NotAvailableError("Recalculation");
    }
    bool DoPerturbPPOrecsForSLFChanges(const std::string&) override { throw NotAvailableError("Recalculation"); }
    bool DoUpdatePerturbedPTRrecs(const std::string&) override { throw NotAvailableError("Recalculation"); }
    void CheckForAndAddMissingSymbolAndOrDescrip(const StringList&) override {
        throw NotAvailableError("Security data look-up");
    }
    TFsvOpsIntf& FsvOps() override { throw NotAvailableError("Intraday pricing"); }
};

}  // namespace

void SetCalcRecsFactory(TCalcRecsFactory factory) {
    std::lock_guard lock(g_calc_mu);
    FactorySlot() = std::move(factory);
}

std::unique_ptr<TCalcRecs> CreateCalcRecs(TCalcRecsArgs args) {
    TCalcRecsFactory make;
    {
        std::lock_guard lock(g_calc_mu);
        make = FactorySlot();
    }
    if (make) return make(std::move(args));
    return std::make_unique<UnavailableCalcRecs>(std::move(args));
}

}  // namespace qv
