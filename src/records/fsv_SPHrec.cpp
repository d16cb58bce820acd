#include "records/fsv_SPHrec.h"

namespace qv {

Variant TSPHrec::TFldValue(int FldId, int Size) { return TADOrec::TFldValue(FldId, Size); }

bool TSPHrec::SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly) {
    return TADOrec::SeTFld(FldId, Value, ReplaceNullOnly);
}

}  // namespace qv
