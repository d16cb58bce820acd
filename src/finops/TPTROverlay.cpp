// The in-memory transaction overlay of one run.
#include "finops/TPTROverlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace ptr_overlay {

// The items of an account or value list, blanks and quotes around each item dropped.
std::vector<std::string> ListItems(std::string_view text) {
    // Text is split at each comma before quotes are dropped, so "'A', 'B'" gives A and B, and a
    // comma inside quotes would still split an item.
    std::vector<std::string> items;
    std::size_t from = 0;
    // The test is <= so that the text after the last comma counts as an item even when it is
    // empty: "A," gives A and "", and an empty text gives one empty item. After the last item from
    // is size + 1, which ends the loop.
    while (from <= text.size()) {
        std::size_t to = text.find(',', from);
        if (to == std::string_view::npos) to = text.size();
        items.push_back(UnquoteText(Trim(text.substr(from, to - from))));
        from = to + 1;
    }
    return items;
}

// Null and empty values both become "", and booleans take the same 1 or 0 that Normalised gives,
// so a flag can be compared with the text of a condition.
std::string TextOf(const Variant& v) {
    if (v.IsEmptyOrNull()) return "";
    if (v.VarType() == varBoolean) return v.AsBoolean() ? "1" : "0";
    return v.AsString();
}

// Booleans read as 1 or 0 in either spelling.
std::string Normalised(std::string_view text) {
    if (SameText(text, "True") || text == "-1") return "1";
    if (SameText(text, "False")) return "0";
    return std::string(text);
}

// The whole trimmed text must be one number: "12" and "-1.5" are, "12A" and a blank text are not.
// On false, out is of no use to the caller.
bool AsNumber(std::string_view text, double& out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// -1, 0 or 1: numbers by value, other texts without regard to case.
int Compare(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    // Both sides must be numbers to be compared by value: "10" against "9" gives 1, but "10"
    // against "9A" is compared as text and gives -1.
    if (AsNumber(a, x) && AsNumber(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
    const std::string ua = UpperCase(a), ub = UpperCase(b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// The caller passes have already normalised; the item's own value is normalised here, so both
// sides spell booleans alike. ComparesValues must name the same comparators as this method.
bool ValueHolds(const std::string& have, const TPTROverlay::TReadTerms::TItem& item) {
    const std::string cmp = UpperCase(Trim(item.Comparator));
    if (cmp == "IN") {
        for (const std::string& v : ListItems(item.Value))
            if (Compare(have, Normalised(v)) == 0) return true;
        return false;
    }
    const int c = Compare(have, Normalised(Trim(item.Value)));
    if (cmp == "=") return c == 0;
    if (cmp == "<>") return c != 0;
    if (cmp == "<") return c < 0;
    if (cmp == "<=") return c <= 0;
    if (cmp == ">") return c > 0;
    if (cmp == ">=") return c >= 0;
    // A row choice ("LatestPrior" and the like) or a pattern: SQL picked the stored rows, and a row
    // of memory alone cannot be said to be among them.
    return false;
}

// A column the row does not carry reads as "", so it fails "= 5" but meets "<> 5".
bool ItemHolds(const TPTROverlay::TRowValues& row, const TPTROverlay::TReadTerms::TItem& item) {
    const int fld = FieldIdByName(rt::PTR, item.Name);
    // A name that is no PTR field cannot be judged here and does not keep the row out.
    if (fld <= 0) return true;
    const auto it = row.find(fld);
    return ValueHolds(Normalised(it == row.end() ? "" : TextOf(it->second)), item);
}

// Whether the account list names the account ("" or "*": any account).
bool Lists(std::string_view AcctNums, std::string_view Acct) {
    if (IsAnyValue(Trim(AcctNums))) return true;
    const auto items = ListItems(AcctNums);
    return std::any_of(items.begin(), items.end(), [&](const std::string& a) { return SameText(a, Acct); });
}

// A row's short flag against the read's short/long choice; no choice is met by any row.
bool ShortLongHolds(const Variant& isShort, const TPTROverlay::TReadTerms& Terms) {
    // "S" in either case asks for short rows and any other non-empty text for rows that are not
    // short. An empty or null flag counts as not short.
    if (Terms.ShortLong.empty()) return true;
    return (!isShort.IsEmptyOrNull() && isShort.AsBoolean()) == SameText(Terms.ShortLong, "S");
}

const Variant& ValueOf(const TPTROverlay::TRowValues& row, int fld) {
    // One shared empty value lets this return a reference for a missing column too. A reference to
    // a found value lasts only as long as the row's entry.
    static const Variant kEmpty;
    const auto it = row.find(fld);
    return it == row.end() ? kEmpty : it->second;
}

}  // namespace ptr_overlay

// Accounts are stored trimmed and in upper case, and Covers looks them up the same way, so " a"
// and "A" are one account.
void TPTROverlay::AddAccount(std::string_view AcctNum) { accts_.insert(UpperCase(Trim(AcctNum))); }

bool TPTROverlay::Covers(std::string_view AcctNum) const { return accts_.count(UpperCase(Trim(AcctNum))) > 0; }

bool TPTROverlay::CoversAnyOf(std::string_view AcctNums) const {
    // This comes before the any-account test: an overlay without accounts covers nothing, even for
    // a read of "*".
    if (accts_.empty()) return false;
    if (IsAnyValue(Trim(AcctNums))) return true;
    for (const std::string& a : ptr_overlay::ListItems(AcctNums))
        if (Covers(a)) return true;
    return false;
}

void TPTROverlay::Change(std::int64_t Seq, int FldId, const Variant& Value) {
    // A second change of the same column of the same row replaces the first. The field is also
    // noted apart from its row, because StoredRowMeets asks whether a column was changed on any
    // row at all.
    changed_[Seq][FldId] = Value;
    changed_flds_.insert(FldId);
}

bool TPTROverlay::ComparesValues(std::string_view Comparator) {
    const std::string cmp = UpperCase(Trim(Comparator));
    // These are the comparators ValueHolds can judge. One added here but not there would make
    // StoredRowMeets drop each stored row it is asked about.
    for (const char* known : {"=", "<>", "<", "<=", ">", ">=", "IN"})
        if (cmp == known) return true;
    return false;
}

bool TPTROverlay::StoredRowMeets(TADOrec& Rec, const TReadTerms& Terms) const {
    // The short/long choice is tested again only if some row's flag was changed and the read
    // brought the column; otherwise the answer of the SQL stands.
    if (!Terms.ShortLong.empty() && changed_flds_.count(ptrf::IsShort) && Rec.TFindField(ptrf::IsShort) &&
        !ptr_overlay::ShortLongHolds(Rec.TFldValue(ptrf::IsShort), Terms))
        return false;
    for (const auto& item : Terms.More) {
        const int fld = FieldIdByName(rt::PTR, item.Name);
        // Conditions on unchanged columns, row choices, patterns and columns the read did not
        // bring are passed over, since the values at hand can't overrule what the SQL decided.
        if (fld <= 0 || !changed_flds_.count(fld) || !ComparesValues(item.Comparator) || !Rec.TFindField(fld))
            continue;
        if (!ptr_overlay::ValueHolds(ptr_overlay::Normalised(ptr_overlay::TextOf(Rec.TFldValue(fld))), item))
            return false;
    }
    return true;
}

std::int64_t TPTROverlay::Add(TRowValues Values) {
    // Numbers run downwards from -1, then -2 and so on, and replace any sequence the caller put
    // into Values.
    const std::int64_t seq = next_seq_--;
    Values[ptrf::Sequence] = Variant(static_cast<long long>(seq));
    added_.push_back(std::move(Values));
    return seq;
}

bool TPTROverlay::Meets(const TRowValues& Row, const TReadTerms& Terms) const {
    using ptr_overlay::ValueOf;
    if (!ptr_overlay::Lists(Terms.AcctNums, ptr_overlay::TextOf(ValueOf(Row, ptrf::ClientAccountNumber))))
        return false;
    if (!IsAnyValue(Trim(Terms.Symbol)) &&
        !SameText(Trim(Terms.Symbol), ptr_overlay::TextOf(ValueOf(Row, ptrf::Symbol))))
        return false;
    if (!Terms.Tacs.IsEmpty() && !Terms.Tacs.Has(TacFromCode(ptr_overlay::TextOf(ValueOf(Row, ptrf::TAC)))))
        return false;
    const Variant& date = ValueOf(Row, ptrf::Date);
    // Only the day counts. For a start of 1 January and an end of 31 March, the row's day must be
    // at least 2 January and before 1 April. A row without a date counts as day 0.
    const double day = std::floor(date.IsEmptyOrNull() ? 0 : date.AsDate());
    if (day < std::floor(dated::DayTwoIfZero(Terms.StartDate) + 1) ||
        day >= std::floor(dated::DayTwoIfZero(Terms.EndDate) + 1))
        return false;
    const Variant& seq = ValueOf(Row, ptrf::Sequence);
    // The >= 0 test matters: ExceptSeqNum is -1 by default, which is also the number of the first
    // row added, and that row would otherwise be left out of ordinary reads.
    if (Terms.ExceptSeqNum >= 0 && !seq.IsEmptyOrNull() && seq.AsInt64() == Terms.ExceptSeqNum) return false;
    if (!ptr_overlay::ShortLongHolds(ValueOf(Row, ptrf::IsShort), Terms)) return false;
    // Rows of memory alone carry no margin mark, account id or strategy, so a read that asks for
    // one of these gets none of them.
    if (SameText(Terms.CashMargin, "M") || Terms.NeedsAcctIdOrStrategy) return false;
    for (const auto& item : Terms.More)
        if (!ptr_overlay::ItemHolds(Row, item)) return false;
    return true;
}

std::string TPTROverlay::CoveredText(std::string_view AcctNums) const {
    std::string out;
    for (const std::string& a : accts_)
        if (ptr_overlay::Lists(AcctNums, a)) out += (out.empty() ? "" : ", ") + a;
    return out;
}

void TPTROverlay::Apply(TADOrec& Rec, const TReadTerms& Terms) const {
    if (!Rec.Active()) return;
    bool touched = false;
    // Without the sequence column a stored row cannot be matched to its changes, so both the
    // changing and the dropping of stored rows are passed over.
    if (!changed_.empty() && Rec.TFindField(ptrf::Sequence)) {
        for (Rec.First(); !Rec.Eof(); Rec.Next()) {
            const auto it = changed_.find(Rec.TFldValue(ptrf::Sequence).AsInt64());
            if (it == changed_.end()) continue;
            // SeTFld stands before touched in the "or" so that it runs for each column; the other
            // way round, the first success would stop the later columns from being set.
            for (const auto& [fld, value] : it->second)
                if (Rec.TFindField(fld)) touched = Rec.SeTFld(fld, value) || touched;
        }
        if (!Terms.Distinct) {
            // The conditions are tested only after all changes are in place. Delete leaves the
            // cursor on the following row, so Next is called only for a row that stays.
            for (Rec.First(); !Rec.Eof();) {
                if (StoredRowMeets(Rec, Terms)) {
                    Rec.Next();
                } else {
                    Rec.Delete();
                    touched = true;
                }
            }
        }
    }
    std::vector<int> ids;
    // Names unknown to PTR give no positive id and are passed over by the id > 0 tests below.
    for (const std::string& name : Rec.FieldNames()) ids.push_back(FieldIdByName(rt::PTR, name));
    for (const TRowValues& row : added_) {
        if (!Meets(row, Terms)) continue;
        if (Terms.Distinct) {
            // A row counts as seen when one row of Rec equals it in all known columns. Rows
            // appended earlier in this loop are compared too, so two equal rows of memory show
            // once; with Rec empty, seen stays false and the row is added.
            bool seen = false;
            for (Rec.First(); !Rec.Eof() && !seen; Rec.Next()) {
                seen = true;
                for (int id : ids)
                    if (id > 0 && ptr_overlay::Compare(ptr_overlay::TextOf(Rec.TFldValue(id)),
                                                       ptr_overlay::TextOf(ptr_overlay::ValueOf(row, id))) != 0)
                        seen = false;
            }
            if (seen) continue;
        }
        Rec.Append();
        // Columns the row of memory has no value for are left unset.
        for (int id : ids)
            if (id > 0 && row.count(id)) Rec.SeTFld(id, row.at(id));
        Rec.Post();
        touched = true;
    }
    // A reader's edit of these rows would be measured against the overlaid values (and rows of memory
    // alone have no stored row), so the stored table would take the overlay's changes with it.
    Rec.KeepChangesUnwritten(touched ? "The transactions of account " + CoveredText(Terms.AcctNums) +
                                           " are shown with this report's foreign-cash moves and cannot be saved "
                                           "while the report runs; save them once the report has finished."
                                     : std::string());
    Rec.FsFirst();
}

}  // namespace qv
