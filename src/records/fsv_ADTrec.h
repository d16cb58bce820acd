#pragma once
// The account record class, as far as the valuation records use it so far.
#include "schema/fsv_ADOrec.h"

namespace qv {

class TADTrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // ADT_PerturbedDate of the current row from the account's earliest perturbed valuation: Null
    // without one; else that date when the column is empty, not above 0 or later.
    void SetPerturbedDate();
};

}  // namespace qv
