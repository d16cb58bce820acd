#include "import/io_GenImportPost.h"

namespace qv {

void GenImportPostProcess(const TGenImportPostArgs& /*Args*/) {}

}  // namespace qv
