#include "import/io_Files.h"

#include "import/io_BDimp.h"

namespace qv {

bool TFileList::AddFileToList(TBDimp&, const std::string&, const std::string&) { return false; }
void TFileList::RenameFileTo(std::string&, const std::string&, std::string& NewName, TDateTime) { NewName.clear(); }
bool MatchFileMask(std::string_view, std::string_view) { return false; }
bool MatchFileMaskList(std::string_view, std::string_view) { return false; }
std::string ArchiveEntryFileName(std::string_view EntryName) { return std::string(EntryName); }

void TBDimp::CollectImportFiles(const std::string&, bool) {}
int TBDimp::AddMatchingFiles(const std::string&, const std::string&) { return 0; }
void TBDimp::ExpandFiles() {}
void TBDimp::DeleteExpandFolderFiles(const std::string&) {}
std::string TBDimp::GetMassagedRaymondJamesFileSpec(const std::string& FileSpec) { return FileSpec; }

}  // namespace qv
