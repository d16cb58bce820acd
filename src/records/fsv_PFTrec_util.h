#pragma once
// What the participant-transaction operations share across the class's files.
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace qv {
class TADOrec;
class TFAcalcs;
class TFsvOps;
class TPFTrec;
}  // namespace qv

namespace qv::pftrec {

// Rows within one day go by sequence, so the running balances and the latest row of a day agree.
inline constexpr const char* kRowOrder = "PFT_Date ASC, PFT_Sequence ASC";

// The current row's portfolio id, else the set's first row's.
std::string PortfolioOf(TPFTrec& rec);
// The fund calculator of the current row's portfolio; raises when that portfolio keeps no fund
// accounting. Ask again after any query: the engine frees it when another fund's is requested.
TFAcalcs& CalcsOf(TPFTrec& rec);
// Posts an open edit and writes the set's pending changes, so that queries and the fund calculator
// read what the set holds; the current row stays current. True when the row was in edit state
// (ResumeEdit puts it back).
bool SavePending(TADOrec& rec);
void ResumeEdit(TADOrec& rec, bool wasEditing);
// The transactions of one participant (every participant for "") dated from FromDate on, without
// an upper bound, in kRowOrder.
std::unique_ptr<TADOrec> GetPFTrecsForFundAcct(TFsvOps& ops, std::string_view PortfolioId,
                                               std::string_view FAccountNum, TDateTime FromDate,
                                               std::string_view SelectFldNames);

}  // namespace qv::pftrec
