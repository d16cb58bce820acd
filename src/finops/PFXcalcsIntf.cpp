#include "finops/PFXcalcsIntf.h"

#include <utility>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Registered.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

// Until the engine is installed: no cached rows, and the recalculation work is not available.
class StandInPFXcalcs final : public TPFXcalcs {
public:
    using TPFXcalcs::TPFXcalcs;
    void PerturbNextPPOforSymbol(std::string_view, std::string_view, bool, TDateTime) override { Missing(); }
    Variant GetADTValue(std::string_view, int, const Variant& DefValue) override { return DefValue; }
    TADOrec* GetRelevantADTrec(std::string_view, bool, std::string_view) override { return nullptr; }
    void ResetRelevantADTrec(std::string_view) override {}
    Variant GetSLFValue(std::string_view, int, const Variant& DefValue) override { return DefValue; }
    TADOrec* GetRelevantSLFrec(std::string_view, bool) override { return nullptr; }
    void ResetRelevantSLFrec(std::string_view) override {}
    void ResetRelevSLFrecsForAccts(const StringList&, TDateTime, TDateTime) override {}
    TFAcalcs* GetFAcalcs(std::string_view) override { return nullptr; }
    void RecalcPVLrecsForAcctFromDate(std::string_view, TDateTime, bool, TDnloadType, bool, bool) override { Missing(); }
    void UpdatePFforPerturbedPTRrecs(std::string_view, bool, TDnloadType, bool, std::int64_t) override { Missing(); }
    void UpdatePFforPerturbedPVLrecs(std::string_view) override { Missing(); }
    void PerturbDownstreamPFrecs(TXDSrec&) override { Missing(); }
    void UpdateDBforComputedPTRchanges(TADOrec*, TADOrec*, TUpdateKind, bool) override { Missing(); }
    void FixupPriceFactors(std::string_view) override { Missing(); }
    void InsertSweepTransactions(std::string_view, std::string_view, std::string_view, TDateTime, TDateTime) override {
        Missing();
    }

private:
    [[noreturn]] static void Missing() { throw NotAvailableError("The valuation engine"); }
};

Registered<TFinEngineFactory>& EngineFactorySlot() {
    static Registered<TFinEngineFactory> slot;
    return slot;
}

}  // namespace

void SetFinEngineFactory(TFinEngineFactory factory) { EngineFactorySlot().Set(std::move(factory)); }

std::unique_ptr<TPFXcalcs> CreatePFXcalcs(TFsvOps& FsvOps) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakePFXcalcs) return f.MakePFXcalcs(FsvOps);
    return std::make_unique<StandInPFXcalcs>(FsvOps);
}

std::unique_ptr<TCostCalcs> CreateCostCalcs(TFsvOps& FsvOps, std::uint8_t Rtype, bool IsRptCostBasis) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakeCostCalcs) return f.MakeCostCalcs(FsvOps, Rtype, IsRptCostBasis);
    throw NotAvailableError("The cost-basis calculator");
}

std::unique_ptr<TPTLcalcs> CreatePTLcalcs(TPTLcalcsArgs args) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakePTLcalcs) return f.MakePTLcalcs(std::move(args));
    throw NotAvailableError("The tax-lot calculator");
}

std::unique_ptr<TDatOps> CreateDatOps(TFsvOps& FsvOps) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakeDatOps) return f.MakeDatOps(FsvOps);
    return std::make_unique<TDatOps>(&FsvOps);
}

}  // namespace qv
