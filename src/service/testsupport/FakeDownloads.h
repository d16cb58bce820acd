#pragma once
// Test doubles of the download library: a download callback object that needs no database, and a
// download driver that records each call and answers what the test gives it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/DataServiceIntf.h"

namespace qv::test {

// Initialises without opening a connection, so tests need no product database for it.
class FakeDataService : public TDataServiceBase {
public:
    using TDataServiceBase::TDataServiceBase;
    bool InitializeCallBack() override {
        callback_initialized_ = true;
        return true;
    }
};

// Makes every download callback object a FakeDataService while it lives.
class ScopedFakeDataService {
public:
    ScopedFakeDataService() {
        SetDataServiceFactory([](TObject* request, TCallBackTerminateFuncType terminated, TCallBackFuncType log) {
            return std::make_unique<FakeDataService>(request, std::move(terminated), std::move(log));
        });
    }
    ~ScopedFakeDataService() { SetDataServiceFactory({}); }
    ScopedFakeDataService(const ScopedFakeDataService&) = delete;
    ScopedFakeDataService& operator=(const ScopedFakeDataService&) = delete;
};

// Records the DoAutoDownloads and DoManualDL calls while it is the download driver.
class RecordingDownloadDriver {
public:
    struct Service {
        std::string Name;
        std::string Path;  // of its ".Svc" file
        DownloadDataTypeSet Kinds;
    };
    struct Call {
        std::vector<Service> Services;
        std::vector<std::string> Symbols;  // empty: none given
        bool HadOverrideList = false;
        TDateTime Date = 0.0;  // the download date; the start date of a manual download
        TDateTime EndDate = 0.0;
        DownloadDataTypeSet Kinds;  // of a manual download
        bool UseUserDates = false;
        bool Manual = false;
        bool Terminated = false;  // the callback object's terminate test at the call
    };

    RecordingDownloadDriver() {
        TDownloadDriver driver;
        driver.DoAutoDownloads = [this](const StringList& services, TDataServiceBase& callback, const StringList* symbols,
                                        StringList* overrides, TDateTime date) {
            Call call = MakeCall(services, callback, symbols);
            call.HadOverrideList = overrides != nullptr;
            call.Date = date;
            return Record(std::move(call), overrides);
        };
        driver.DoManualDL = [this](const StringList& symbols, const StringList& services, TDataServiceBase& callback,
                                   DownloadDataTypeSet kinds, bool useUserDates, TDateTime start, TDateTime end) {
            Call call = MakeCall(services, callback, &symbols);
            call.Manual = true;
            call.Kinds = kinds;
            call.UseUserDates = useUserDates;
            call.Date = start;
            call.EndDate = end;
            return Record(std::move(call), nullptr);
        };
        SetDownloadDriver(std::move(driver));
    }
    ~RecordingDownloadDriver() { SetDownloadDriver({}); }
    RecordingDownloadDriver(const RecordingDownloadDriver&) = delete;
    RecordingDownloadDriver& operator=(const RecordingDownloadDriver&) = delete;

    // What every call answers.
    void SetResult(std::int32_t result) {
        std::lock_guard lock(mu_);
        result_ = result;
    }
    // The entries the next call that is given an override list adds to it: service -> symbols.
    void SetOverrides(std::vector<std::pair<std::string, std::vector<std::string>>> overrides) {
        std::lock_guard lock(mu_);
        overrides_ = std::move(overrides);
    }
    // Runs at the start of every call (outside the recorder's lock), e.g. to end the caller's thread.
    void SetOnCall(std::function<void()> onCall) {
        std::lock_guard lock(mu_);
        on_call_ = std::move(onCall);
    }
    // The override symbol lists handed out and not freed yet.
    int LiveOverrideLists() const { return *live_; }
    std::vector<Call> Calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

private:
    class CountedSymbolList : public TSymbolListObj {
    public:
        explicit CountedSymbolList(std::shared_ptr<std::atomic<int>> live) : live_(std::move(live)) { ++*live_; }
        ~CountedSymbolList() override { --*live_; }

    private:
        std::shared_ptr<std::atomic<int>> live_;
    };

    static Call MakeCall(const StringList& services, TDataServiceBase& callback, const StringList* symbols) {
        Call call;
        for (int i = 0; i < services.Count(); ++i) {
            const auto* kinds = services.ObjectAs<TDownloadKindsObj>(i);
            call.Services.push_back({services.Names(i), services.ValueFromIndex(i), kinds ? kinds->Kinds : DownloadDataTypeSet{}});
        }
        if (symbols) call.Symbols = symbols->ToVector();
        call.Terminated = callback.Terminated();
        return call;
    }

    std::int32_t Record(Call call, StringList* overrides) {
        std::function<void()> onCall;
        {
            std::lock_guard lock(mu_);
            onCall = on_call_;
        }
        if (onCall) onCall();
        std::lock_guard lock(mu_);
        if (overrides) {
            for (auto& [service, symbols] : overrides_) {
                auto list = std::make_unique<CountedSymbolList>(live_);
                for (const auto& s : symbols) list->Symbols.Add(s);
                overrides->AddObject(service, list.release());
            }
            overrides_.clear();
        }
        calls_.push_back(std::move(call));
        return result_;
    }

    mutable std::mutex mu_;
    std::int32_t result_ = 0;
    std::function<void()> on_call_;
    std::vector<std::pair<std::string, std::vector<std::string>>> overrides_;
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
    std::vector<Call> calls_;
};

}  // namespace qv::test
