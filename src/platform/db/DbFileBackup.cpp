#include "platform/db/DbFileBackup.h"

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"

namespace qv {

void BackupDatabaseToFile(const ConnectionParams&, const std::string& file) {
    throw Exception("Unable to copy the database to " + file + ": not built yet");
}

}  // namespace qv
