// Job 8: a restore of a backup.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void RestoreJob(TJobCall& call) {
    for (int i = 0; i < 4; ++i) (void)call.ReadLine();
    if (!call.ReadEndOfData()) {
        call.ToClient("Error - End of Data message not received for Restore Quorvel DB job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.ToClient("Unable to restore Quorvel/net. Error - " + NotAvailableText("Restore"));
    call.Pause(3000);
    call.Answer(kJobFailed);
}

}  // namespace qv
