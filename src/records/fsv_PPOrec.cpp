#include "records/fsv_PPOrec.h"

namespace qv {

void TPPOrec::CalcRecFields(const ByteSet&, bool) {}

}  // namespace qv
