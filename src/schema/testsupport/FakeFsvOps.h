#pragma once
// Test doubles of the facade and valuation interfaces the record sets use: a fixed user, the
// callback the test made, preferences from a map, and a valuation object that records its calls.
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
    void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, bool PerturbCash,
                                 TDateTime Date) override {
        Calls.push_back({std::string(AcctNum), std::string(Symbol), PerturbCash, Date});
    }
    std::vector<Call> Calls;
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

    void SetCallback(TIOCallBackType* callback) { callback_ = callback; }
    void SetPref(std::string_view login, std::string_view name, std::string value) {
        prefs_[UpperCase(login) + "/" + UpperCase(name)] = std::move(value);
    }
    RecordingPFXcalcs& Calcs() { return calcs_; }

private:
    std::string user_;
    TIOCallBackType* callback_;
    RecordingPFXcalcs calcs_;
    std::map<std::string, std::string> prefs_;
};

}  // namespace qv::test
