#pragma once
// Short date literals for tests: D(2024, 6, 12).
#include "platform/rtl/DateTime.h"

namespace qv {

inline TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

}  // namespace qv
