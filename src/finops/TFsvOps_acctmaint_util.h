#pragma once
// What the account renumbering, merging and splitting share: how an account argument is read, which
// arguments name one account, the merge's source tag and the merge under way.
#include <string>
#include <string_view>

#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TFsvOps;

namespace acctmaint {

// Moved rows are read up to this many days after today: every row, whatever its date.
inline constexpr double kEveryRowDays = 36500;

// An account argument as the rows store it: trimmed, at most an account number's width.
inline std::string Account(std::string_view acct) { return dated::Cut(Trim(acct), dated::kAcctNumChars); }

// Why the account text names no single account, empty when it does. The record queries read "*" as
// every account and a comma list as several, so neither may stand for a source or a destination.
inline std::string NotOneAccount(const std::string& acct) {
    if (acct.empty()) return "the account number is blank";
    if (acct == "*") return "\"*\" stands for every account";
    if (acct.find(',') != std::string::npos) return "\"" + acct + "\" is a list of accounts";
    return {};
}

// The source account number when it has at most 10 characters (a broker account id's width), else
// its last 10.
inline std::string SourceTag(const std::string& acct) {
    const std::size_t chars = Utf8Length(acct);
    if (chars <= dated::kAcctIdChars) return acct;
    return acct.substr(Utf8Truncate(acct, chars - dated::kAcctIdChars).size());
}

// A text column of the current row, trimmed; a date column as its whole day.
inline std::string Text(TADOrec& rec, int fld) { return Trim(rec.TFldValue(fld).AsString()); }
inline TDateTime Day(TADOrec& rec, int fld) { return DateOf(rec.TFldValue(fld).AsDate()); }

// One merge under way: source S, destination T, the transfer date D and the share received.
struct TMerge {
    TFsvOps& Ops;
    std::string S;
    std::string T;
    std::string Tag;  // SourceTag(S)
    double Pct = 100;
    bool RenumberNonSyncd = false;
    TDateTime D = 0;
};

// Step by step, each on the job's open transaction.
// Generates the transfer transactions as of RCVDate and fixes D.
void MergeTransfers(TMerge& m, TDateTime RCVDate);
// Moves the source's transactions dated after D.
void MergeLaterTransactions(const TMerge& m);
// Marks the destination's first valuation after D perturbed; the date of its latest valuation (0
// without a first valuation after D).
TDateTime MergeDestinationBounds(const TMerge& m);
// The source's valuations and positions from D on, merged before LastNew and moved from it on.
void MergeValuations(const TMerge& m, TDateTime LastNew);
// The local security list, the fund-accounting rows of a fund portfolio and the notes.
void MergeOtherTables(const TMerge& m);
// The sub-account rows; a failed save of the destination's is logged and undone, and the merge
// goes on.
void MergeSubAccounts(const TMerge& m);

}  // namespace acctmaint
}  // namespace qv
