// Job 31: checks, starts or stops a service of the product.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/host/ServiceControl.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void ServiceCheckJob(TJobCall& call) {
    const std::string name = call.ReadLine();
    const std::string desc = call.ReadLine();
    const std::int32_t action = call.ReadInt(0);
    const bool toClient = call.ReadFlag(false);
    if (!call.ReadEndOfData()) {
        call.ToTarget(toClient, "Error - End of Data message not received for Quorvel/net Server Check Service job. "
                                "Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.ToTarget(toClient, fmt::format("Checking if {}({}) service is present on machine : {}...ActionCode is : {}",
                                        desc, name, TheServerSettings().GetInstallMachineName(), action));
    if (!TheServiceControl().Present(name))
        call.ToTarget(toClient, "Error - Unable to find Quorvel/net Service : " + name);
    else
        call.ToTarget(toClient, "Error - " + NotAvailableText("Starting and stopping services") + ".");
    call.ToTarget(toClient, "Finished Quorvel/net Server Check Service job.");
    if (toClient) call.Answer(kJobFailed);
}

}  // namespace qv
