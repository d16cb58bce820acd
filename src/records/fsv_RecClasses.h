#pragma once
// What the table record classes share: the facade of a record set, typed record sets and the row
// pass of CalcRecFields.
#include <functional>
#include <memory>
#include <utility>

#include "platform/rtl/Exception.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TFsvOps;

// The facade a record set was made with; raises qv::Exception when it is not the operations facade.
TFsvOps& FsvOpsOf(const TADOrec& rec);

// A record set of the class a facade query made, as that class; raises qv::Exception when it is
// another class. nullptr stays nullptr.
template <class T>
std::unique_ptr<T> RecAs(std::unique_ptr<TADOrec> rec) {
    if (!rec) return nullptr;
    T* typed = dynamic_cast<T*>(rec.get());
    if (!typed) throw Exception("The record set is not of the record class the caller expects.");
    rec.release();
    return std::unique_ptr<T>(typed);
}

// Runs Step on the current row or, with DoAllRecs, on every row from the first. Rows are visited by
// bookmark, so a row that moves in the sort order when its edit is posted is neither skipped nor seen
// twice. Nothing on an empty record set or past its end.
void ForEachRecRow(TADOrec& rec, bool DoAllRecs, const std::function<void()>& Step);

}  // namespace qv
