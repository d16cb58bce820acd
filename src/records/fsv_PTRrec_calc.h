#pragma once
// The state of one computed-field pass over a transaction record set, shared by the walk
// (fsv_PTRrec_calc.cpp) and the amount and aux-column rules (fsv_PTRrec_calc_amt.cpp).
#include <cstdint>
#include <string>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TPTRrec;

struct TPTRCalcPass {
    bool DoAllRecs = false;
    bool DontPerturb = false;
    bool RecalcRow = false;    // the row's dependent money fields are recomputed after its columns
    bool MarkRows = false;     // every row handled gets bit 23 cleared and is marked perturbed
    bool CashBal = true;
    bool ShareBal = false;
    bool LocalCash = false;
    bool AmountChanged = false;
    bool QtyChanged = false;
    StringList SymbList;
    // The accrued interest the PTR_AccruedInt rule computed for the current row (the ACL amount reads it).
    bool AccruedHandled = false;
    Currency AccruedComputed;

    // The current row as read before its rules ran.
    std::string Acct;    // up to 22 characters
    std::string Symbol;  // up to 17 characters
    TDateTime Date = 0;
    TacNum Tac = 0;
    double XRate = 1.0;  // 1.0 when 0
    Currency AmountBefore;
    double QtyBefore = 0;

    // What the price look-ups of the pass may still do; a failed download turns it off for the
    // rows that follow.
    TDnloadType DnloadType = TDnloadType::DnloadIfNeeded;
};

// Control bits of PTR_ProgCtrlBits the rules read.
inline constexpr int kPtrCalcBitAmountHeld = 7;
inline constexpr int kPtrCalcBitForeignCash = 15;
inline constexpr int kPtrCalcBitForeignSecurity = 16;

// Post the row and put it back into edit state.
void PtrCalcPostAndEdit(TPTRrec& rec);

// Reads and writes of the current row that leave alone a column the record set was selected without
// (reads give 0, an empty text or day 0).
double PtrCalcNum(TPTRrec& rec, int fld);
Currency PtrCalcMoney(TPTRrec& rec, int fld);
TDateTime PtrCalcDate(TPTRrec& rec, int fld);
std::string PtrCalcText(TPTRrec& rec, int fld);
void PtrCalcSet(TPTRrec& rec, int fld, const Variant& value);
// PTR_Perturbed unless the pass runs with DontPerturb.
void PtrCalcPerturb(TPTRrec& rec, const TPTRCalcPass& pass);
// A money value rounded to the given decimals.
Currency PtrCalcRounded(double value, std::uint8_t decimals);

// The rule of PTR_LocalAmt / PTR_Amount (ids 17 and 20) on the current row in edit state.
void PtrCalcAmountRule(TPTRrec& rec, TPTRCalcPass& pass);
// The rule of PTR_AuxDate / PTR_AuxBase (ids 24 and 25).
void PtrCalcAuxRule(TPTRrec& rec, TPTRCalcPass& pass, int FldId);

}  // namespace qv
