#include "import/io_ParseSpecs.h"

namespace qv {

void TparseList::ImportAccountRecord() {}
std::string TparseList::GetSubAcctSymbolForDescr(const std::string&, const std::string& Descr) { return Descr; }

}  // namespace qv
