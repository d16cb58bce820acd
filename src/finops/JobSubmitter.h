#pragma once
// Work the facade, the record classes and the engine hand to the service's own job server: a manual
// download (job 3), a symbol look-up (job 10), the recomputation of the positions that hold a changed
// security (job 23), the reconciliations of custodian positions, open lots and realized gains (jobs
// 18, 29, 30) and an intraday pricing of accounts (job 49). Each submission opens one connection, is
// acknowledged and never waits for the job's outcome; the result says whether the server took it
// (AutoSubmitFailureText words a refusal for the job log). Tests install a recording submitter.
#include <functional>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "service/AuJobSub.h"

namespace qv {

class StringList;

class TJobSubmitter {
public:
    virtual ~TJobSubmitter() = default;
    virtual TAutoSubmitResult SubmitDLJob(const StringList& SymbolList, DownloadDataTypeSet DownloadType,
                                          TDateTime StartDate, TDateTime EndDate, bool AUseUserDates) = 0;
    virtual TAutoSubmitResult SubmitSymbolLookupJob(const StringList& SymbolList, bool ApprovalCode) = 0;
    virtual TAutoSubmitResult SubmitSLFPerturbPPOJob(const std::string& AUserName, const std::string& ASymbolStr) = 0;
    virtual TAutoSubmitResult SubmitReconJob(const std::string& AUserName, const StringList& AAcctsList) = 0;
    virtual TAutoSubmitResult SubmitOpenLotReconJob(const std::string& AUserName, const StringList& AAcctsList) = 0;
    virtual TAutoSubmitResult SubmitRGainsReconJob(const std::string& AUserName, const StringList& AAcctsList) = 0;
    virtual TAutoSubmitResult SubmitIntraDayPriceJob(const std::string& AUserName, const StringList& AAcctsList,
                                                     TDateTime IntraDayDT) = 0;
};

using TJobSubmitterFactory = std::function<std::unique_ptr<TJobSubmitter>()>;
// An empty factory brings back the default: TAutoServiceSubmit to the service's own job server
// ("localhost" at SrvConfig\ListenPort, the port the service listens on).
void SetJobSubmitterFactory(TJobSubmitterFactory factory);
// The factory installed; empty for the default.
TJobSubmitterFactory JobSubmitterFactory();
// A submitter for one submission; the caller frees it.
std::unique_ptr<TJobSubmitter> CreateJobSubmitter();

}  // namespace qv
