#include "records/CalcRecsStart.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_SLXcalcs.h"
#include "schema/io_ClBk.h"
#include "service/CalcRecsIntf.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

class TRecordsCalcRecs final : public TCalcRecs {
public:
    // The callback opens the job's connection (or shares the one given) and writes the progress
    // lines to the job's log target; the facade is bound to it.
    explicit TRecordsCalcRecs(TCalcRecsArgs args)
        : TCalcRecs(std::move(args)),
          callback_(std::make_unique<TIOCallBackType>(Args.LogTarget, Args.Log, Args.Terminated, Args.DBConnection)),
          ops_(std::make_unique<TFsvOps>(Args.LogInUser)) {
        ops_->SetCallback(callback_.get());
    }
    void InitializeCalcRecs() override {}
    void ComputeFields(std::int32_t, const std::vector<std::string>&, bool, const std::vector<std::string>&) override {
        throw NotAvailableError("Recalculation");
    }
    void ProcessOnClientViewOutOfFocus(std::int32_t, const std::vector<std::string>&) override {
        throw NotAvailableError("Recalculation");
    }
    bool DoPerturbPPOrecsForSLFChanges(const std::string& Symbol) override {
        const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
        callback_->Progress("DoPerturbPPOrecsForSLFChanges for " + symbol);
        return TSLXcalcs(*ops_).DoPerturbPPOrecsForSLFChanges(symbol) != 0;
    }
    bool DoUpdatePerturbedPTRrecs(const std::string&) override { throw NotAvailableError("Recalculation"); }
    void CheckForAndAddMissingSymbolAndOrDescrip(const StringList&) override {
        throw NotAvailableError("Security data look-up");
    }
    std::uint8_t DesktopCalcRequest(TCalcReqs, Variant&) override { throw NotAvailableError("Recalculation"); }
    TFsvOpsIntf& FsvOps() override { return *ops_; }

private:
    // Declared before the facade so that it outlives it: the facade may still reach its callback while
    // it goes.
    std::unique_ptr<TIOCallBackType> callback_;
    std::unique_ptr<TFsvOps> ops_;
};

}  // namespace

void InstallRecalcService() {
    SetCalcRecsFactory([](TCalcRecsArgs args) -> std::unique_ptr<TCalcRecs> {
        return std::make_unique<TRecordsCalcRecs>(std::move(args));
    });
}

}  // namespace qv
