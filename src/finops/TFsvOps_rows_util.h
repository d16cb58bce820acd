#pragma once
// Small rules shared by the facade routines that rewrite whole record sets: visiting rows by bookmark
// (a written sort column may move a row within its set), writing columns on every row, deleting every
// row, and whether a unit of work about to run begins the transaction itself.
#include <initializer_list>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv::rowset {

// The rows of the set by bookmark, from the first.
inline std::vector<Bookmark> Bookmarks(TADOrec& rows) {
    std::vector<Bookmark> marks;
    for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) marks.push_back(rows.GetBookmark());
    return marks;
}

// Writes the columns on every row of the set. The set's order is dropped first: a row whose sort
// column is written then stays where it is, instead of moving within the order (and a large set
// shifting its whole order for each row).
inline void SetOnEveryRow(TADOrec& rows, std::initializer_list<std::pair<int, Variant>> values) {
    if (!rows.IsOnRecord()) return;
    rows.SetSort("");
    for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) {
        rows.FsEdit();
        for (const auto& [fld, value] : values) rows.SeTFld(fld, value);
        dated::PostOpenRow(rows);
    }
}

inline void SetEveryRow(TADOrec& rows, int fld, const Variant& value) { SetOnEveryRow(rows, {{fld, value}}); }

// Deletes every row of the set and saves the deletions.
inline void DeleteEveryRow(TADOrec& rows) {
    if (!rows.IsOnRecord()) return;
    rows.FsFirst();
    while (!rows.EoforEmpty()) rows.FsDelete();
    rows.UpdateBatch(arAll);
}

// Whether the work about to run would begin the transaction itself, rather than join the caller's.
inline bool OwnsTransaction(const TFsvOps& ops) {
    const Connection* db = ops.DBConnection();
    return db && db->Connected() && !db->InTransaction();
}

}  // namespace qv::rowset
