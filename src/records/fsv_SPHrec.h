#pragma once
// The price-history record class: SPH_Close and SPH_Close8 read and written as one price.
//
// SPH_Close8 is the full-precision close; 0 (or Null) there means "not stored", so the price is
// SPH_Close. Reads follow that rule; writes keep the two columns in step:
// - a write of SPH_Close writes the same value to SPH_Close8 when the set has that column, so an
//   older SPH_Close8 never shadows the new price (both columns are doubles: nothing is rounded); a
//   Null close is no price and leaves SPH_Close8 as it is;
// - a write of SPH_Close8 writes the same value to SPH_Close when the set has that column and the
//   value is a price (not Null, not 0); a 0 or Null SPH_Close8 only says "use SPH_Close" and leaves
//   SPH_Close as it is;
// - with ReplaceNullOnly each column is written only where it is Null;
// - both columns change in one edit.
// A named select list that holds SPH_Close also selects SPH_Close8, so that no write of the price
// through a narrower set leaves a stored SPH_Close8 behind that would shadow it.
#include <cstdint>
#include <string>

#include "schema/fsv_ADOrec.h"

namespace qv {

class TSPHrec : public TADOrec {
public:
    TSPHrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList = nullptr,
            std::string SelectFldNames = "*", bool GetDistinct = false);
    Variant TFldValue(int FldId, int Size = 0) override;
    bool SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly = false) override;
};

}  // namespace qv
