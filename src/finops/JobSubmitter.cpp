/*
 * Decides which object submits jobs to the job server. CreateJobSubmitter asks the installed
 * factory first and otherwise makes a ServiceJobSubmitter, which hands each request unchanged to a
 * client of its own and returns the client's result.
 */
#include "finops/JobSubmitter.h"

#include <utility>

#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"

namespace qv {

namespace {

class ServiceJobSubmitter final : public TJobSubmitter {
public:
    // The server is set on construction, so no submit call can run before the client has its host
    // and port.
    ServiceJobSubmitter() { client_.SetServer(kAutoSubmitDefaultHost, OwnJobServerPort()); }
    TAutoSubmitResult SubmitDLJob(const StringList& SymbolList, DownloadDataTypeSet DownloadType, TDateTime StartDate,
                                  TDateTime EndDate, bool AUseUserDates) override {
        return client_.SubmitDLJob(SymbolList, DownloadType, StartDate, EndDate, AUseUserDates);
    }
    TAutoSubmitResult SubmitSymbolLookupJob(const StringList& SymbolList, bool ApprovalCode) override {
        return client_.SubmitSymbolLookupJob(SymbolList, ApprovalCode);
    }
    TAutoSubmitResult SubmitSLFPerturbPPOJob(const std::string& AUserName, const std::string& ASymbolStr) override {
        return client_.SubmitSLFPerturbPPOJob(AUserName, ASymbolStr);
    }
    TAutoSubmitResult SubmitReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
        return client_.SubmitReconJob(AUserName, AAcctsList);
    }
    TAutoSubmitResult SubmitOpenLotReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
        return client_.SubmitOpenLotReconJob(AUserName, AAcctsList);
    }
    TAutoSubmitResult SubmitRGainsReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
        return client_.SubmitRGainsReconJob(AUserName, AAcctsList);
    }
    TAutoSubmitResult SubmitIntraDayPriceJob(const std::string& AUserName, const StringList& AAcctsList,
                                             TDateTime IntraDayDT) override {
        return client_.SubmitIntraDayPriceJob(AUserName, AAcctsList, IntraDayDT);
    }

private:
    TAutoServiceSubmit client_;
};

// The slot is built on first use, so a factory can be set even during static start-up, whatever
// the order in which other statics are built.
Registered<TJobSubmitterFactory>& SubmitterFactorySlot() {
    static Registered<TJobSubmitterFactory> slot;
    return slot;
}

}  // namespace

// Affects submitters created from now on; those already handed out keep working as they were made.
void SetJobSubmitterFactory(TJobSubmitterFactory factory) { SubmitterFactorySlot().Set(std::move(factory)); }

TJobSubmitterFactory JobSubmitterFactory() { return SubmitterFactorySlot().Get(); }

std::unique_ptr<TJobSubmitter> CreateJobSubmitter() {
    // The factory is copied out once, then tested and called through that copy, so replacing it in
    // between cannot leave an empty function to call. Its result is passed on as it is.
    if (const TJobSubmitterFactory f = SubmitterFactorySlot().Get()) return f();
    return std::make_unique<ServiceJobSubmitter>();
}

}  // namespace qv
