// Reconciliation, open-lot and realized-gain records.
#include "import/io_ParseSpecs.h"

namespace qv {

void TparseList::ImportReconRecord() {}
void TparseList::ImportOpenLotRecord() {}
void TparseList::ImportRealizedGainRecord() {}
double TparseList::GetReconPrice(const std::string&, TDateTime) { return 0; }

}  // namespace qv
