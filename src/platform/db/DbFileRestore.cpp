#include "platform/db/DbFileBackup.h"

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"

namespace qv {

void RestoreDatabaseFromFile(const ConnectionParams&, const std::string& file) {
    throw Exception("Unable to restore the database from " + file + ": not built yet");
}

}  // namespace qv
