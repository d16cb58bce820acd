#include "records/fsv_ARCrec.h"

namespace qv {

void TARCrec::FillReconPrice(TFillReconKind) {}

void TARCrec::CalcRecFields(const ByteSet&, bool) {}

}  // namespace qv
