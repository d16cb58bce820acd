#pragma once
// Work the facade and the record classes hand to the service's own job server: a manual download
// (job 3), a symbol look-up (job 10) and the recomputation of the positions that hold a changed
// security (job 23). Each submission opens one connection, is acknowledged and never waits for the
// job's outcome. Tests install a recording submitter.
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
