// The status-file jobs of batch valuation (16), reconciliation (18, 29, 30) and applying prices (26).
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void ManualBatchValJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    call.Record->VarValue2 = Variant(user);
    if (call.Svc.IsBatchValJobSerialised()) EnterJobGroup(call);
    const std::vector<std::string> accounts = call.ReadList();
    for (int line = 3; line <= 18; ++line) (void)call.ReadLine();
    TJobStatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, "Manual Batch Valuations");
    if (!EndOfDataOrStatus(call, status, "Manual Batch valuations")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Batch valuations job request for RepId : " + user);
    status.Line("Unable to execute Manual Batch Valuations job for RepId : " + user +
                ", Error : " + NotAvailableText("Batch valuation"));
    status.Finish();
}

void ReconJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::vector<std::string> accounts = call.ReadList();
    TJobStatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "Manual Recon")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Recon job request...");
    status.Line("Unable to execute Manual Batch Recon job. Error : " + NotAvailableText("Reconciliation"));
    status.Finish();
}

void ApplyPricesJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    (void)call.ReadLine();  // price date
    const std::vector<std::string> accounts = call.ReadList();
    TJobStatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    (void)call.ReadLine();  // changed values
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Apply Prices job. Cannot continue.");
        status.Finish();
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Initializing Manual Apply Prices job request...");
    call.Log("Starting Manual Apply Prices job....");
    call.Log("Unable to execute Manual Apply Prices job. Error : " + NotAvailableText("Applying prices"));
    status.Finish();
}

}  // namespace qv
