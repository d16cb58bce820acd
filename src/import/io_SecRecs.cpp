#include "import/io_ParseSpecs.h"

namespace qv {

void TparseList::ImportSecurityRecord() {}
void TparseList::ImportPriceRecord() {}

}  // namespace qv
