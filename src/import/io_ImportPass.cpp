#include "import/io_BDimp.h"

namespace qv {

void TBDimp::PerformDownLoadImports() {}
bool TBDimp::ImportRecordType(std::uint8_t, StringList*, bool) { return false; }
void TBDimp::PostImportProcessing(std::uint8_t) {}
void TBDimp::PreviewData() {}

}  // namespace qv
