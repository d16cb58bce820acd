#include "engine/fsv_CalcRecs.h"

#include <utility>

#include "finops/TFsvOps.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/StringList.h"
#include "schema/io_ClBk.h"
#include "service/JobDispatcher.h"

namespace qv {

TEngineCalcRecs::TEngineCalcRecs(TCalcRecsArgs args)
    : TCalcRecs(std::move(args)),
      callback_(std::make_unique<TIOCallBackType>(Args.LogTarget, Args.Log, Args.Terminated, Args.DBConnection)),
      ops_(std::make_unique<TFsvOps>(Args.LogInUser)) {
    ops_->SetCallback(callback_.get());
}

TEngineCalcRecs::~TEngineCalcRecs() = default;

void TEngineCalcRecs::InitializeCalcRecs() {}
void TEngineCalcRecs::ComputeFields(std::int32_t, const std::vector<std::string>&, bool,
                                    const std::vector<std::string>&) {
    throw NotAvailableError("Recalculation");
}
void TEngineCalcRecs::ProcessOnClientViewOutOfFocus(std::int32_t, const std::vector<std::string>&) {
    throw NotAvailableError("Recalculation");
}
bool TEngineCalcRecs::DoPerturbPPOrecsForSLFChanges(const std::string&) { throw NotAvailableError("Recalculation"); }
bool TEngineCalcRecs::DoUpdatePerturbedPTRrecs(const std::string&) { throw NotAvailableError("Recalculation"); }
void TEngineCalcRecs::CheckForAndAddMissingSymbolAndOrDescrip(const StringList&) {
    throw NotAvailableError("Security data look-up");
}
TFsvOpsIntf& TEngineCalcRecs::FsvOps() { return *ops_; }
void TEngineCalcRecs::ProcessAfterDBupdates(std::uint8_t, const StringList&, std::vector<std::string>*,
                                            const StringList*) {
    throw NotAvailableError("Recalculation");
}
void TEngineCalcRecs::RecalcPortfolioForPTRchanges(const std::vector<std::string>&, const ByteSet&) {
    throw NotAvailableError("Recalculation");
}
void TEngineCalcRecs::RecalcPortfolioForPVLchanges(const std::vector<std::string>&) {
    throw NotAvailableError("Recalculation");
}

}  // namespace qv
