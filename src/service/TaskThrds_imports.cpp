// The custodian-import task: collecting the data files of each definition and rep, the import runs
// and the end of each imported file.
#include "service/TaskThrds.h"

namespace qv {

std::string FreeArchiveName(const std::string&, const std::string& fileName) { return fileName; }
std::uint8_t TThreadTimer::DoCustodianImports(TDateTime, bool, bool, const std::string&, std::int32_t) { return 1; }
std::int32_t TThreadTimer::DoCustodianImportsForOneUser(TBDIParamRec&, TObject*, const TCallBackFuncType&,
                                                        const TCallBackTerminateFuncType&) {
    return 0;
}
void TThreadTimer::ArchiveDataFile(StringList&, int, const TCallBackFuncType&, TObject*) {}

}  // namespace qv
