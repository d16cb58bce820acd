#pragma once
// Test doubles of the facade and valuation interfaces the record sets use: a fixed user, the
// callback the test made, preferences from a map, and a valuation object that records its calls.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/FsvOpsIntf.h"

namespace qv::test {

class RecordingPFXcalcs : public TPFXcalcsIntf {
public:
    struct Call {
        std::string AcctNum;
        std::string Symbol;
        bool PerturbCash = false;
        TDateTime Date = 0.0;
    };
    void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                 bool PerturbCash) override {
        Calls.push_back({std::string(AcctNum), std::string(Symbol), PerturbCash, Date});
    }
    std::vector<Call> Calls;
};

class FakeUserPrefs : public TFSUserPrefsIntf {
public:
    bool MultiCurrencyPortfolios() const override { return MultiCurrency; }
    bool MultiCurrency = false;
};

class FakeFsvOps : public TFsvOpsIntf {
public:
    explicit FakeFsvOps(std::string userId = "tester", TIOCallBackType* callback = nullptr)
        : user_(std::move(userId)), callback_(callback) {}

    const std::string& UserId() const override { return user_; }
    TIOCallBackType* CallBackObj() const override { return callback_; }
    TPFXcalcsIntf* PFXcalcs() const override { return const_cast<RecordingPFXcalcs*>(&calcs_); }
    // Preferences are keyed "login/name" (case ignored); an empty RepId is the facade's user.
    std::string GetUserPref(std::string_view PrefName, std::string_view RepId) override {
        const std::string login = RepId.empty() ? user_ : std::string(RepId.substr(0, 22));
        auto it = prefs_.find(UpperCase(login) + "/" + UpperCase(PrefName));
        return it == prefs_.end() ? std::string() : it->second;
    }

    void SetCallback(TIOCallBackType* callback) override { callback_ = callback; }
    const TFSUserPrefsIntf& FSUserPrefs() const override { return prefs_obj_; }
    FakeUserPrefs& UserPrefs() { return prefs_obj_; }
    void SetPref(std::string_view login, std::string_view name, std::string value) {
        prefs_[UpperCase(login) + "/" + UpperCase(name)] = std::move(value);
    }
    RecordingPFXcalcs& Calcs() { return calcs_; }

    struct IntraDayCall {
        std::vector<std::string> Accounts;
        bool ServerJob = false;
        TDateTime IntraDay = 0.0;
    };
    // Records the call and answers IntraDayResult (false: priced).
    bool SetIntraDayPricesForAccts(const StringList& AcctList, bool ServerJob, TDateTime IntraDayDateTime) override {
        IntraDayCalls.push_back({AcctList.ToVector(), ServerJob, IntraDayDateTime});
        return IntraDayResult;
    }
    std::vector<IntraDayCall> IntraDayCalls;
    bool IntraDayResult = false;

private:
    std::string user_;
    TIOCallBackType* callback_;
    RecordingPFXcalcs calcs_;
    FakeUserPrefs prefs_obj_;
    std::map<std::string, std::string> prefs_;
};

// Sets the process's facade factory to make FakeFsvOps for the test's life and unsets it after.
class FakeFsvOpsFactoryScope {
public:
    FakeFsvOpsFactoryScope() {
        SetFsvOpsFactory([this](std::string_view user) {
            ++Made;
            return std::unique_ptr<TFsvOpsIntf>(std::make_unique<FakeFsvOps>(std::string(user)));
        });
    }
    ~FakeFsvOpsFactoryScope() { SetFsvOpsFactory({}); }
    int Made = 0;
};

}  // namespace qv::test
