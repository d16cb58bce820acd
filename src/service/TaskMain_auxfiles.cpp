// The auxiliary-file download of job 33.
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

std::int32_t TQVOrvandelSvc::DownloadNonProgramFiles(TObject* ALogTarget, const std::string& ArchiveName,
                                                     const std::string& Description, const std::string& DestFolder) {
    (void)ArchiveName, (void)DestFolder;
    UpdateAppLog(ALogTarget, "Unable to execute Quorvel/net " + Description + " files download Auto Task. Error : " +
                                 NotAvailableText("The auxiliary-file download"));
    return 2;
}

}  // namespace qv
