// Jobs 32 (custodian preview or import) and 33 (auxiliary files).
#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void CustodianImportJob(TJobCall& call) {
    const bool preview = call.ReadFlag(true);
    for (int line = 2; line <= 17; ++line) (void)call.ReadLine();
    const std::string kind = preview ? "Preview" : "Import";
    std::string line;
    if (!call.ReadEndOfData(&line)) {
        call.ToClient("Error - End of Data message not received for Custodian Data " + kind +
                      " job. Cannot continue. TempStr = " + line);
        return;
    }
    call.Answer(kAcknowledged);
    call.ToClient("Received all parameters Starting Quorvel/net Custodian Data " + kind + " task...");
    call.ToClient("Error - " + NotAvailableText("Custodian data import") + ".");
    call.ToClient("Finished Quorvel/net Custodian Data " + kind + " job but with Errors. Please check log.");
    call.Answer(kJobFailed);
    call.Svc.ImportingActive = false;
}

void NonProgFilesJob(TJobCall& call) {
    std::string line;
    if (!call.ReadEndOfData(&line)) {
        call.Log("Error - End of Data message not received for Quorvel/net non-program files download job. Cannot "
                 "continue. TempStr = " +
                 line);
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Received all parameters Starting Quorvel/net non-program files download job...");
    call.Log("Starting Quorvel/net non-program files download Manual job...");
    // The outcome is in the job log only: this job answers neither 200 nor 201.
    const std::int32_t result =
        call.Svc.DownloadNonProgramFiles(nullptr, "QuorvelAux.zip", "Auxiliary", GetInstallPath());
    call.Log(result != 0 ? "Finished Quorvel/net non-program files download job but with Errors. Please check log."
                         : "Finished Quorvel/net non-program files download job.");
}

}  // namespace qv
