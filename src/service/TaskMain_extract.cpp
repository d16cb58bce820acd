// The account extract that job 24 starts.
#include "service/BatchOpsIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void AddAccountExtractTables(TQVGenDataExtract& extract) { (void)extract; }

std::int32_t TQVOrvandelSvc::ExtractAccountsForJob(std::int32_t ExtractType, const std::vector<std::string>& Items) {
    (void)ExtractType, (void)Items;
    UpdateAppLog(nullptr, "Unable to extract accounts: " + NotAvailableText("Account extract") + ".");
    return 1;
}

}  // namespace qv
