// The backup run, the external archive and the purge of old backups.
#include "service/TaskMain.h"

namespace qv {

TBackUpErrorSet TQVOrvandelSvc::DoBackUpForDateTime(const std::string&, TDateTime, const std::string&, bool, bool,
                                                    bool, TDBBackUpRestoreType, TObject*) {
    TBackUpErrorSet errors;
    errors.set(7);
    return errors;
}
std::int32_t TQVOrvandelSvc::DoPurgeOldBackup(const std::string&, TDLPeriodType, std::int32_t) { return -2; }
bool TQVOrvandelSvc::DoExternalArchive(const std::string&, const std::string&, TObject*) { return false; }

}  // namespace qv
