// The manual downloads that jobs 3 and 10 start.
#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void TQVOrvandelSvc::StartManualDownloads(const std::string& AutoTasksFName, const StringList& Symbols,
                                          DownloadDataTypeSet Kinds, bool UseUserDates, TDateTime StartDate,
                                          TDateTime EndDate) {
    (void)AutoTasksFName, (void)Symbols, (void)Kinds, (void)UseUserDates, (void)StartDate, (void)EndDate;
    UpdateAppLog(nullptr, "Could not start Manual downloads. " + NotAvailableText("Price and data download") + ".");
}

}  // namespace qv
