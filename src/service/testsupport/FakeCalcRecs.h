#pragma once
// A recalculation service for tests: it records what each call was given, answers what the test
// chose, and can raise a chosen exception; its facade is a FakeFsvOps whose intraday answer the
// test sets. Installed as the service's factory while a ScopedFakeCalcRecs lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/testsupport/FakeFsvOps.h"
#include "service/CalcRecsIntf.h"

namespace qv::test {

struct FakeCalcRecsScript {
    struct Call {
        std::string Name;  // the method called
        TCalcRecsArgs Args;
        std::int32_t ViewType = 0;
        std::vector<std::string> First;   // bookmarks, account-and-date items, symbols or accounts
        std::vector<std::string> Second;  // selected columns
        bool Flag = false;
        std::string Text;  // symbol or account number
        bool ServerJob = false;
        TDateTime IntraDay = 0.0;
        TCalcReqs ReqId = TCalcReqs::req_GenericGetFldValue;  // DesktopCalcRequest
        Variant Param;                                        // DesktopCalcRequest, as received
    };

    std::uint8_t PerturbResult = 0;  // DoPerturbPPOrecsForSLFChanges and DoUpdatePerturbedPTRrecs
    bool IntraDayResult = false;  // SetIntraDayPricesForAccts (false: priced)
    std::uint8_t DesktopResult = 0;  // DesktopCalcRequest
    // Called after every call is recorded (outside the script's lock); may raise.
    std::function<void(const std::string& name)> During;
    // When set, every work call first writes it as a detail line through its log callback to its
    // log target, as the engine writes its progress into a job's status file.
    std::string Progress;

    std::vector<Call> Calls() const {
        std::lock_guard lock(mu);
        return calls;
    }
    int Made() const {
        std::lock_guard lock(mu);
        return made;
    }

    mutable std::mutex mu;
    std::vector<Call> calls;
    int made = 0;
};

class FakeCalcRecs final : public TCalcRecs {
public:
    FakeCalcRecs(FakeCalcRecsScript& script, TCalcRecsArgs args)
        : TCalcRecs(std::move(args)), script_(script), facade_(*this) {}

    void InitializeCalcRecs() override { Record(Base("InitializeCalcRecs")); }
    void ComputeFields(std::int32_t RecType, const std::vector<std::string>& BookMarkData,
                       const std::vector<std::string>& SelColData, bool CalledFromOrvandel) override {
        auto c = Base("ComputeFields");
        c.ViewType = RecType;
        c.First = BookMarkData;
        c.Flag = CalledFromOrvandel;
        c.Second = SelColData;
        Record(std::move(c));
    }
    void ProcessOnClientViewOutOfFocus(std::int32_t ViewType, const std::vector<std::string>& AcctDateList) override {
        auto c = Base("ProcessOnClientViewOutOfFocus");
        c.ViewType = ViewType;
        c.First = AcctDateList;
        Record(std::move(c));
    }
    std::uint8_t DoPerturbPPOrecsForSLFChanges(const std::string& Symbol) override {
        auto c = Base("DoPerturbPPOrecsForSLFChanges");
        c.Text = Symbol;
        Record(std::move(c));
        return script_.PerturbResult;
    }
    std::uint8_t DoUpdatePerturbedPTRrecs(const std::string& AcctNum) override {
        auto c = Base("DoUpdatePerturbedPTRrecs");
        c.Text = AcctNum;
        Record(std::move(c));
        return script_.PerturbResult;
    }
    void CheckForAndAddMissingSymbolAndOrDescrip(const StringList& Symbols) override {
        auto c = Base("CheckForAndAddMissingSymbolAndOrDescrip");
        c.First = Symbols.ToVector();
        Record(std::move(c));
    }
    std::uint8_t DesktopCalcRequest(TCalcReqs ReqId, Variant& Param) override {
        auto c = Base("DesktopCalcRequest");
        c.ReqId = ReqId;
        c.Param = Param;
        Record(std::move(c));
        return script_.DesktopResult;
    }
    TFsvOpsIntf& FsvOps() override { return facade_; }

private:
    class Facade final : public FakeFsvOps {
    public:
        explicit Facade(FakeCalcRecs& owner) : FakeFsvOps(owner.Args.LogInUser), owner_(owner) {}
        bool SetIntraDayPricesForAccts(const StringList& AcctList, bool ServerJob, TDateTime IntraDay) override {
            auto c = owner_.Base("SetIntraDayPricesForAccts");
            c.First = AcctList.ToVector();
            c.ServerJob = ServerJob;
            c.IntraDay = IntraDay;
            owner_.Record(std::move(c));
            return owner_.script_.IntraDayResult;
        }

    private:
        FakeCalcRecs& owner_;
    };

    FakeCalcRecsScript::Call Base(const char* name) const {
        FakeCalcRecsScript::Call c;
        c.Name = name;
        c.Args = Args;
        return c;
    }
    void Record(FakeCalcRecsScript::Call call) {
        const std::string name = call.Name;
        {
            std::lock_guard lock(script_.mu);
            script_.calls.push_back(std::move(call));
        }
        if (!script_.Progress.empty() && name != "InitializeCalcRecs" && Args.Log) {
            if (auto* holder = dynamic_cast<TClbkAppLogInfoType*>(Args.LogTarget)) holder->JobLogLevel = 2;
            Args.Log(Args.LogTarget, script_.Progress);
        }
        if (script_.During) script_.During(name);
    }

    FakeCalcRecsScript& script_;
    Facade facade_;
};

class ScopedFakeCalcRecs {
public:
    explicit ScopedFakeCalcRecs(FakeCalcRecsScript& script) {
        SetCalcRecsFactory([&script](TCalcRecsArgs args) {
            {
                std::lock_guard lock(script.mu);
                ++script.made;
            }
            return std::unique_ptr<TCalcRecs>(std::make_unique<FakeCalcRecs>(script, std::move(args)));
        });
    }
    ~ScopedFakeCalcRecs() { SetCalcRecsFactory({}); }
    ScopedFakeCalcRecs(const ScopedFakeCalcRecs&) = delete;
    ScopedFakeCalcRecs& operator=(const ScopedFakeCalcRecs&) = delete;
};

}  // namespace qv::test
