#pragma once
// What the lot relief's units share: the codes they test by name, and the identity of transactions.
#include "finops/fsv_CostB.h"
#include "foundation/QVTacCodes.h"

namespace qv {

struct LotTacs {
    TacNum ACR, AMT, BFC, BYC, CBA, CIL, CMX, DLV, MMO, RCR, RCV, SFC, WCF;
    // The fee codes whose proceeds are the negated amount.
    TacSet Fees;
};
// Built once; constant afterwards.
const LotTacs& LotTacCodes();

// The same transaction: the same object, or rows of the same stored sequence number. Transactions
// made in memory (position closes, carry-forwards, foreign-cash rows) carry no sequence number and
// are never the same as another one.
bool SameTrans(const TTransRec& a, const TTransRec& b);

inline int Sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

}  // namespace qv
