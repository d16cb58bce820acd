// Jobs 24 (account extract), 3 (manual download) and 10 (symbol look-up).
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void ExtractAccountsJob(TJobCall& call) {
    (void)call.ReadStrictInt();  // extract type
    (void)call.ReadLine();       // user
    (void)call.ReadArray();
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Extract Accounts job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Unable to extract accounts: " + NotAvailableText("Account extract") + ".");
    call.Answer(kJobFailed);
    call.Log("Error - Unable to extract accounts.");
}

void ManualDownloadJob(TJobCall& call) {
    for (int i = 0; i < 5; ++i) (void)call.ReadLine();
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Download job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Could not start Manual downloads. " + NotAvailableText("Price and data download") + ".");
}

void SymbolLookUpJob(TJobCall& call) {
    const std::string symbols = call.ReadLine();
    if (Trim(symbols).empty()) {
        call.Log("Error - Blank symbol received for Symbol LookUp job. Cannot continue.");
        return;
    }
    (void)call.ReadLine();  // approval flag
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Symbol LookUp job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Unable to execute Symbol LookUp job. Error due to Exception : " + NotAvailableText("Symbol look-up"));
}

}  // namespace qv
