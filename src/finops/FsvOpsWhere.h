#pragma once
// The where-lists the facade's queries build: items named by field id (the column's catalogue type),
// whole-day date items, the account-list and code-set conventions, and an extra item a caller gives
// up. The list owns its items and is freed after the record set is opened.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/RecClassIntf.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Lists.h"

namespace qv {

class TADOrec;
class TFsvOpsIntf;

class TFsvWhere {
public:
    explicit TFsvWhere(std::uint8_t RecType) : rectype_(RecType) {}

    // The column of FldId compared with Value, as the column's type.
    TFsvWhere& Add(int FldId, std::string_view Comparator, std::string Value);
    // The same with another field type (an integer or Boolean value on its own column).
    TFsvWhere& AddTyped(int FldId, TFieldType Type, std::string_view Comparator, std::string Value);
    // A date item: the whole-day serial number of Date.
    TFsvWhere& AddDate(int FldId, std::string_view Comparator, TDateTime Date);
    // One account "=", a comma list "in" (normalised with QuoteCommaList); nothing for "" or "*".
    TFsvWhere& AddAccounts(int FldId, std::string_view AcctNums);
    // The code column "in" the set's codes; nothing for an empty set.
    TFsvWhere& AddTacs(int FldId, const TacSet& Tacs);
    // The caller's extra item, when given; freed with the list.
    TFsvWhere& AddExtra(std::unique_ptr<TWhereFldListObj> Extra);
    // Removes every item on the column of FldId.
    void Drop(int FldId);
    // The item on the column of FldId (the last one), or nullptr.
    TWhereFldListObj* Find(int FldId) const;

    std::uint8_t RecType() const { return rectype_; }
    TObjectList& List() { return list_; }
    int Count() const { return list_.Count(); }

    // Opens a record set of the class over the list.
    std::unique_ptr<TADOrec> Open(TFsvOpsIntf* FsvOps, TRecClass Class, std::string_view SelectFldNames,
                                  bool GetDistinct = false);

private:
    std::uint8_t rectype_;
    TObjectList list_{true};
};

// "*" or empty: no condition.
bool IsAnyValue(std::string_view v);

// Whether a "LatestPrior" choice found a row: the record set's current row is dated before the strict
// bound (whole days). A choice that finds nothing is run again with "=" by the record layer and comes
// back with the rows of the bound's own day, which are not prior.
bool FoundBefore(TADOrec* rec, int DateFldId, TDateTime Bound);

// Calls Each with the symbols as lists of quoted texts for a where-list "in" item, a few hundred to a
// list: the way to ask one query per list rather than one per symbol.
void ForEachQuotedSymbolList(const std::vector<std::string>& Symbols,
                             const std::function<void(const std::string&)>& Each);

// Runs Each on every row of the table whose symbol column (SymbolFld) holds one of Symbols, a few
// hundred symbols to a query: the way to read the rows of a whole position set's securities, where
// a look-up per position would cost a query each. The tables compare symbols without regard to
// case. SelectFldNames names the columns read, the symbol column among them.
void ForEachRowOfSymbols(TFsvOpsIntf& FsvOps, std::uint8_t RecType, int SymbolFld,
                         const std::vector<std::string>& Symbols, std::string_view SelectFldNames,
                         const std::function<void(TADOrec&)>& Each);

}  // namespace qv
