// The compression of a backup folder into a zip.
#include "service/fsv_ServerDB.h"

namespace qv {

bool CompressBackupFolder(const std::string&, const std::string&, std::int32_t, bool) { return false; }

}  // namespace qv
