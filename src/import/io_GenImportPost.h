#pragma once
// The completion of a generic import's work records before they are written: symbols, amounts, local
// amounts, rates and control bits of transactions and blotter rows, the template's translation options
// and split-trade consolidation; dates and prices of reconciliation rows; the client rows of fund
// accounts; quantities of fund-accounting transactions; and the dropping of history rows that name no
// security.
#include <cstdint>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace qv {

class StringList;
class TFsvOps;
class TIOCallBackType;
class TWrkRec;

// What the post-processing of one import reads and fills.
struct TGenImportPostArgs {
    std::uint8_t Rectype = 0;
    TWrkRec* WrkRecs = nullptr;             // cursor over the store's list of Rectype
    TFsvOps* FsvOps = nullptr;              // the import's facade: user, store, engine
    const StringList* TranslateLists = nullptr;  // the template's rules and options
    TDateTime FileDate = 0;                 // the import's file date; 0: none
    StringList* PortfolioIdList = nullptr;  // sorted, duplicates ignored: filled for fund-accounting rows
    TIOCallBackType* CallBack = nullptr;    // the job's progress lines ("callback" lines)
};

// Whether a key names no single row: empty, or "*", which the facade's look-ups read as any value.
bool GenImportKeyNamesNoRow(std::string_view Key);

// Completes the work records of Args.Rectype in place; other record types are left as they are.
void GenImportPostProcess(const TGenImportPostArgs& Args);

}  // namespace qv
