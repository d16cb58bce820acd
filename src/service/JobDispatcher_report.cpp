// Job 25: one report set, its single result streamed back to the client.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void RunOneRepSetNowJob(TJobCall& call) {
    const std::string setId = call.ReadLine();
    const bool sync = call.ReadFlag(false);
    (void)call.ReadLine();  // user
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Run Report Set job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.ToTarget(sync, "Error : Unable to generate report set " + setId + ". " + NotAvailableText("Report generation") +
                            ".");
    call.Answer(kJobFailed);
}

}  // namespace qv
