/*
 * Reaches the facade behind a record set and runs a step over its rows, collecting all bookmarks
 * before the first step so that edits cannot disturb the walk.
 */
#include "records/fsv_RecClasses.h"

#include <vector>

#include "finops/TFsvOps.h"

namespace qv {

TFsvOps& FsvOpsOf(const TADOrec& rec) {
    auto* ops = dynamic_cast<TFsvOps*>(rec.FsvOps);
    if (!ops) throw Exception("The record set of " + std::to_string(rec.Rectype) + " has no operations facade.");
    return *ops;
}

void ForEachRecRow(TADOrec& rec, bool DoAllRecs, const std::function<void()>& Step) {
    if (!rec.IsOnRecord()) return;
    if (!DoAllRecs) {
        if (!rec.Eof()) Step();
        return;
    }
    std::vector<Bookmark> rows;
    for (rec.FsFirst(); !rec.Eof(); rec.Next()) rows.push_back(rec.GetBookmark());
    for (const Bookmark& row : rows) {
        // An earlier step can invalidate a later row's bookmark; such a row is passed over.
        if (!rec.BookmarkValid(row)) continue;
        rec.GotoBookmark(row);
        Step();
    }
}

}  // namespace qv
