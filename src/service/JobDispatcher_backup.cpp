// Job 1: a backup of the database and the product's files.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void BackUpJob(TJobCall& call) {
    (void)call.ReadLine();  // backup date-time
    const bool sync = call.ReadFlag(false);
    (void)call.ReadLine();  // user
    std::string line = call.ReadLine();
    if (!SameText(line, kEndOfData)) {
        const bool overridden = JobFlagValue(line, false);
        line = call.ReadLine();
        // An override with a backup type carries one more line before the end of data.
        if (overridden && !SameText(line, kEndOfData)) line = call.ReadLine();
    }
    if (!SameText(line, kEndOfData)) {
        call.ToClient("Error - End of Data message not received for Backup job. Cannot continue. TempStr = " + line);
        return;
    }
    call.Answer(kAcknowledged);
    call.ToTarget(sync, "Error - Unable to back up Quorvel/net: " + NotAvailableText("Backup") + ".");
    call.Pause(1000);
    call.Answer(kJobFailed);
}

}  // namespace qv
