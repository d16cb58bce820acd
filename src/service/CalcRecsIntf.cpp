#include "service/CalcRecsIntf.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"
#include "schema/FsvOpsIntf.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

// A function-local static is built on first use, so registering a factory does not depend on the
// order in which source files initialise their globals.
Registered<TCalcRecsFactory>& CalcRecsFactorySlot() {
    static Registered<TCalcRecsFactory> factory;
    return factory;
}

// The facade the stand-in service owns: it knows its user and holds default preferences, and
// everything that would need the facade's library fails.
class UnavailableCalcFacade final : public TFsvOpsIntf {
public:
    explicit UnavailableCalcFacade(std::string user) : user_(std::move(user)) {}
    void SetCallback(TIOCallBackType*) override { throw NotAvailableError("The operations facade"); }
    const std::string& UserId() const override { return user_; }
    // This and PFXcalcs answer null instead of throwing, so callers must test the pointer.
    TIOCallBackType* CallBackObj() const override { return nullptr; }
    TPFXcalcsIntf* PFXcalcs() const override { return nullptr; }
    std::string GetUserPref(std::string_view, std::string_view) override {
        throw NotAvailableError("The operations facade");
    }
    // The reference points into this facade and ends with it.
    const TFSUserPrefsIntf& FSUserPrefs() const override { return prefs_; }
    bool SetIntraDayPricesForAccts(const StringList&, bool, TDateTime) override {
        throw NotAvailableError("Intraday pricing");
    }

private:
    class DefaultPrefs final : public TFSUserPrefsIntf {
    public:
        bool MultiCurrencyPortfolios() const override { return false; }
    };
    std::string user_;
    DefaultPrefs prefs_;
};

// The stand-in until the valuation engine registers its recalculation service.
class UnavailableCalcRecs final : public TCalcRecs {
public:
    // The base is built first and takes over args, so the user name has to be read from Args;
    // args.LogInUser has been moved from by then.
    explicit UnavailableCalcRecs(TCalcRecsArgs args) : TCalcRecs(std::move(args)), facade_(Args.LogInUser) {}
    void InitializeCalcRecs() override {}
    void ComputeFields(std::int32_t, const std::vector<std::string>&, const std::vector<std::string>&, bool) override {
        throw NotAvailableError("Recalculation");
    }
    void ProcessOnClientViewOutOfFocus(std::int32_t, const std::vector<std::string>&) override {
        throw NotAvailableError("Recalculation");
    }
    std::uint8_t DoPerturbPPOrecsForSLFChanges(const std::string&) override {
        throw NotAvailableError("Recalculation");
    }
    std::uint8_t DoUpdatePerturbedPTRrecs(const std::string&) override { throw NotAvailableError("Recalculation"); }
    void CheckForAndAddMissingSymbolAndOrDescrip(const StringList&) override {
        throw NotAvailableError("Security data look-up");
    }
    std::uint8_t DesktopCalcRequest(TCalcReqs, Variant&) override { throw NotAvailableError("Recalculation"); }
    // The facade is a member, so the reference must not outlive the service.
    TFsvOpsIntf& FsvOps() override { return facade_; }

private:
    UnavailableCalcFacade facade_;
};

}  // namespace

void SetCalcRecsFactory(TCalcRecsFactory factory) {
    CalcRecsFactorySlot().Set(std::move(factory));
}

std::unique_ptr<TCalcRecs> CreateCalcRecs(TCalcRecsArgs args) {
    if (const TCalcRecsFactory make = CalcRecsFactorySlot().Get()) return make(std::move(args));
    return std::make_unique<UnavailableCalcRecs>(std::move(args));
}

}  // namespace qv
