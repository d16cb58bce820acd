#pragma once
// Transactions of some accounts as one run is to see them, held in memory only: stored rows with some
// columns changed and rows that exist in memory alone. The facade applies it to its transaction reads
// of those accounts while it is installed; the stored table never sees any of it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TADOrec;

class TPTROverlay {
public:
    using TRowValues = std::map<int, Variant>;  // field id -> value

    // The terms of one transaction read, as far as the rows of memory alone must meet them.
    struct TReadTerms {
        std::string AcctNums;  // "" or "*": any account
        std::string Symbol;    // "" or "*": any symbol
        TacSet Tacs;           // empty: any code
        TDateTime StartDate = 0;  // dates after the start day up to and including the end day
        TDateTime EndDate = 0;
        std::int64_t ExceptSeqNum = -1;
        std::string ShortLong;   // "S", "L" or ""
        std::string CashMargin;  // "M", another text (not margin) or ""
        bool NeedsAcctIdOrStrategy = false;  // the rows of memory carry neither
        struct TItem {
            std::string Name, Comparator, Value;
        };
        std::vector<TItem> More;
        bool Distinct = false;
    };

    void AddAccount(std::string_view AcctNum);
    bool Covers(std::string_view AcctNum) const;
    // Whether a read of the account text may meet a row of the overlay.
    bool CoversAnyOf(std::string_view AcctNums) const;
    bool Empty() const { return changed_.empty() && added_.empty(); }

    // A stored row's column as the run sees it.
    void Change(std::int64_t Seq, int FldId, const Variant& Value);
    // The columns some stored row shows changed: a read's conditions on them are met after Apply.
    const std::set<int>& ChangedFields() const { return changed_flds_; }
    // Whether a condition with the comparator can be met by the rows as the run sees them (the
    // comparators of row choices, "LatestPrior" and the like, and LIKE patterns cannot).
    static bool ComparesValues(std::string_view Comparator);
    // A stored row whose money the overlay already shows as a currency move of its own: other
    // currency moves built from the stored rows must leave it out.
    void MarkMoved(std::int64_t Seq) { moved_.insert(Seq); }
    bool Moved(std::int64_t Seq) const { return moved_.count(Seq) > 0; }
    // A row of memory alone; it is given a sequence number below zero, which comes back.
    std::int64_t Add(TRowValues Values);

    // Applies the overlay to Rec, the rows a read of Terms just gave: changed columns of stored rows
    // (known by PTR_Sequence, so a distinct read, which has none, shows stored values) and the rows of
    // memory alone that meet the terms. Stored rows failing the terms' short/long choice or an extra
    // item on a changed column as the run sees them are dropped: the read must have left those
    // conditions out of its SQL. Rec ends on its first row with no change pending; when the overlay
    // changed, added or dropped a row, Rec refuses to write, so no reader's UpdateBatch writes
    // anything of these rows.
    void Apply(TADOrec& Rec, const TReadTerms& Terms) const;

private:
    // The overlay's accounts a read of AcctNums covers, comma separated.
    std::string CoveredText(std::string_view AcctNums) const;
    bool Meets(const TRowValues& Row, const TReadTerms& Terms) const;

    std::set<std::string> accts_;  // upper case
    // Whether a stored row of Rec (current) meets the terms' conditions on changed columns.
    bool StoredRowMeets(TADOrec& Rec, const TReadTerms& Terms) const;

    std::unordered_map<std::int64_t, TRowValues> changed_;
    std::set<int> changed_flds_;
    std::set<std::int64_t> moved_;
    std::vector<TRowValues> added_;
    std::int64_t next_seq_ = -1;
};

}  // namespace qv
