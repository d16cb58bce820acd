#pragma once
// The client record class and the small account-side classes (allocations, fee rates, interest
// rates, notes), and the adjustment of an account row a client program changed. The account record
// class itself is in fsv_ADTrec.h.
#include <string>

#include "foundation/QVTypes.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class DataSet;
class TFsvOps;

// Replaces every character of a text column of the current row from StartPos (below 1: 1) to the end
// by "x"; the text is written back in every case. The row must be in edit state.
void XOutFieldFrom(TADOrec& rec, int StartPos, int FldId);

class TCDTrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Family name, total value over all the client's accounts (always), and the "XOUT_NAMES"
    // anonymising command; writes the set.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // "First L." of the current row when it has a salutation, else "n/a".
    std::string GetRptSalutation();
};

class TAALrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Refreshes the security-derived columns of the rows and writes the set; FldSet is not consulted.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

// Fee ranges, interest rates and notes have no computed columns.
class TAFRrec : public TADOrec {
public:
    using TADOrec::TADOrec;
};
class TAIRrec : public TADOrec {
public:
    using TADOrec::TADOrec;
};
class TANTrec : public TADOrec {
public:
    using TADOrec::TADOrec;
};

// Adjusts an account row that a client program changed, before it is stored.
class TCDTADTcalcs {
public:
    explicit TCDTADTcalcs(TFsvOps& iFsvOps) : FsvOps(iFsvOps) {}
    // Fills the option or index columns from the preferences when their switch changed, and the
    // accrued-fee bit when the fee class changed; then refetches the engine's cached account row.
    void CalcADTforChanges(DataSet& ChangedADTrec, TUpdateKind UpdateKind);

    TFsvOps& FsvOps;
};

}  // namespace qv
