#pragma once
// The auto-task file of a new installation.
#include <string>

namespace qv {

// Writes AutoTask.Ini with the default settings when the file does not exist yet; an existing file
// is left as it is. The tasks are written switched off: each needs its own settings first. False
// when the file existed.
bool WriteDefaultAutoTaskIni(const std::string& path);

}  // namespace qv
