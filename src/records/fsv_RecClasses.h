#pragma once
// The table record classes: one TADOrec descendant per business table that has a class of its own.
// The classes without behaviour yet are declared here; each moves to a unit of its own as its
// computed fields and operations come.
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

#define QV_PLAIN_RECORD_CLASS(name)      \
    class name : public TADOrec {        \
    public:                              \
        using TADOrec::TADOrec;          \
    }

QV_PLAIN_RECORD_CLASS(TCRGrec);  // 27 custodian realized gains
QV_PLAIN_RECORD_CLASS(TCOLrec);  // 28 custodian open lots

#undef QV_PLAIN_RECORD_CLASS

}  // namespace qv
