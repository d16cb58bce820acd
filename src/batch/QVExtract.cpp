#include "batch/QVExtract.h"

#include "service/JobDispatcher.h"

namespace qv {

// The extracts are not built yet: every extract fails, saying why.
std::uint8_t ExtractAccountsToZip(std::uint8_t, const StringList&, TFsvOps&, const TCallBackFuncType& StatusCallBack) {
    if (StatusCallBack) StatusCallBack(nullptr, "Error - " + NotAvailableText("Account extraction") + ".");
    return 1;
}

}  // namespace qv
