/*
 * Keeps raw object pointers in a vector, with a run-time flag deciding whether removing an item
 * also destroys it. Destruction goes through Free, which reads the flag at that moment; the
 * extracting methods bypass it and leave the object to the caller. An owning list must therefore
 * hold an object only once. TThreadList wraps such a list and takes its recursive mutex around
 * each operation, or for as long as a caller holds the lock.
 */
#include "platform/rtl/Lists.h"

#include <algorithm>

#include "platform/rtl/Exception.h"

namespace qv {

TObjectList::TObjectList(bool owns_objects) : owns_objects_(owns_objects) {}

TObjectList::TObjectList(TObjectList&& other) noexcept
    : items_(std::move(other.items_)), owns_objects_(other.owns_objects_) {
    other.items_.clear();
}

TObjectList& TObjectList::operator=(TObjectList&& other) noexcept {
    if (this != &other) {
        // Old items must go before the flag is replaced, so they are freed or kept under this
        // list's own rule.
        Clear();
        items_ = std::move(other.items_);
        other.items_.clear();
        owns_objects_ = other.owns_objects_;
    }
    return *this;
}

TObjectList::~TObjectList() { Clear(); }

void TObjectList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

void TObjectList::Free(TObject* obj) const {
    // The unique_ptr lives only for this statement and deletes the object as it ends.
    if (owns_objects_ && obj != nullptr) std::unique_ptr<TObject> owned(obj);
}

TObject* TObjectList::Items(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TObjectList::SetItem(int index, TObject* obj) {
    CheckIndex(index);
    TObject*& slot = items_[static_cast<std::size_t>(index)];
    if (slot != obj) Free(slot);
    slot = obj;
}

TObject* TObjectList::First() const { return Items(0); }
// On an empty list this asks for index -1 and raises.
TObject* TObjectList::Last() const { return Items(Count() - 1); }

int TObjectList::Add(TObject* obj) {
    items_.push_back(obj);
    return Count() - 1;
}

int TObjectList::Add(std::unique_ptr<TObject> obj) {
    if (!owns_objects_) throw Exception("Cannot hand an object to a list that does not own its objects");
    // Release comes after push_back, so if the vector cannot grow the unique_ptr still frees the
    // object.
    items_.push_back(obj.get());
    obj.release();
    return Count() - 1;
}

void TObjectList::Insert(int index, TObject* obj) {
    // An index equal to Count() is allowed here and appends.
    if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, obj);
}

void TObjectList::Delete(int index) {
    CheckIndex(index);
    TObject* obj = items_[static_cast<std::size_t>(index)];
    // The slot goes first, so a destructor that looks at the list no longer finds the dying
    // object.
    items_.erase(items_.begin() + index);
    Free(obj);
}

int TObjectList::Remove(TObject* obj) {
    const int i = IndexOf(obj);
    if (i >= 0) Delete(i);
    return i;
}

TObject* TObjectList::Extract(TObject* obj) {
    const int i = IndexOf(obj);
    if (i < 0) return nullptr;
    items_.erase(items_.begin() + i);
    return obj;
}

TObject* TObjectList::ExtractAt(int index) {
    CheckIndex(index);
    TObject* obj = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return obj;
}

void TObjectList::Clear() {
    std::vector<TObject*> old;
    // The list is already empty while destructors run, so one that calls back cannot disturb the
    // loop.
    old.swap(items_);
    for (TObject* obj : old) Free(obj);
}

int TObjectList::IndexOf(const TObject* obj) const {
    const auto it = std::find(items_.begin(), items_.end(), obj);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TObjectList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

void TObjectList::Move(int cur_index, int new_index) {
    // Equal indexes return before any range check.
    if (cur_index == new_index) return;
    CheckIndex(cur_index);
    CheckIndex(new_index);
    TObject* obj = items_[static_cast<std::size_t>(cur_index)];
    items_.erase(items_.begin() + cur_index);
    // new_index is the final position: moving 0 to 2 in A B C D gives B C A D.
    items_.insert(items_.begin() + new_index, obj);
}

void TObjectList::Sort(const SortCompare& compare) {
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const TObject* a, const TObject* b) { return compare(a, b) < 0; });
}

// The mutex is taken here and released in the destructor, so a temporary guard unlocks at the end
// of its statement.
TThreadList::Locked::Locked(TThreadList& owner) : owner_(owner) { owner_.mu_.lock(); }
TThreadList::Locked::~Locked() { owner_.mu_.unlock(); }

TThreadList::TThreadList(bool owns_objects) : list_(owns_objects) {}

TThreadList::~TThreadList() {
    std::lock_guard lock(mu_);
    list_.Clear();
}

// Each call needs one UnlockList from the same thread, and the reference is for use only until
// then.
TObjectList& TThreadList::LockList() {
    mu_.lock();
    return list_;
}

void TThreadList::UnlockList() { mu_.unlock(); }

void TThreadList::Add(TObject* obj) {
    std::lock_guard lock(mu_);
    // Accepting duplicates skips the linear search. Under dupIgnore a repeated object is silently
    // not added.
    if (duplicates_ == dupAccept || list_.IndexOf(obj) < 0) {
        list_.Add(obj);
    } else if (duplicates_ == dupError) {
        throw Exception("List does not allow duplicates");
    }
}

void TThreadList::Remove(TObject* obj) {
    std::lock_guard lock(mu_);
    list_.Remove(obj);
}

void TThreadList::Clear() {
    std::lock_guard lock(mu_);
    list_.Clear();
}

int TThreadList::Count() {
    std::lock_guard lock(mu_);
    return list_.Count();
}

}  // namespace qv
