#pragma once
// Object lists (owning or not, switchable at run time as the run-time library's are) and a
// locked list shared between threads.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"  // TDuplicates

namespace qv {

class TObjectList {
public:
    using SortCompare = std::function<int(const TObject* a, const TObject* b)>;

    explicit TObjectList(bool owns_objects = true);
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    TObjectList(TObjectList&& other) noexcept;
    TObjectList& operator=(TObjectList&& other) noexcept;
    virtual ~TObjectList();

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    // Index checks raise qv::Exception "List index out of bounds (i)".
    TObject* Items(int index) const;
    TObject* operator[](int index) const { return Items(index); }
    template <class T>
    T* ItemAs(int index) const { return dynamic_cast<T*>(Items(index)); }
    // Replaces an item; an owning list frees the previous one (unless it is the same object).
    void SetItem(int index, TObject* obj);
    TObject* First() const;
    TObject* Last() const;

    int Add(TObject* obj);
    // Hands the object to the list; raises when the list does not own its objects.
    int Add(std::unique_ptr<TObject> obj);
    void Insert(int index, TObject* obj);
    // Removes the item; an owning list frees it.
    void Delete(int index);
    // Removes the first occurrence (freeing it when owning); its former index or -1.
    int Remove(TObject* obj);
    // Removes the first occurrence without freeing it; the object or nullptr.
    TObject* Extract(TObject* obj);
    TObject* ExtractAt(int index);
    void Clear();
    int IndexOf(const TObject* obj) const;
    void Exchange(int index1, int index2);
    void Move(int cur_index, int new_index);
    // Stable sort by the comparison.
    void Sort(const SortCompare& compare);

    bool OwnsObjects() const { return owns_objects_; }
    void SetOwnsObjects(bool owns) { owns_objects_ = owns; }

    std::vector<TObject*>::const_iterator begin() const { return items_.begin(); }
    std::vector<TObject*>::const_iterator end() const { return items_.end(); }

private:
    void CheckIndex(int index) const;
    void Free(TObject* obj) const;

    std::vector<TObject*> items_;
    bool owns_objects_;
};

// A list guarded by a re-entrant lock: the thread that holds it may lock it again.
// Use Lock() for a scope guard, or LockList()/UnlockList() in pairs.
class TThreadList {
public:
    class Locked {
    public:
        explicit Locked(TThreadList& owner);
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked();
        TObjectList& List() const { return owner_.list_; }
        TObjectList* operator->() const { return &owner_.list_; }

    private:
        TThreadList& owner_;
    };

    // Not owning by default, like the run-time library's; the duplicates rule defaults to Ignore.
    explicit TThreadList(bool owns_objects = false);
    TThreadList(const TThreadList&) = delete;
    TThreadList& operator=(const TThreadList&) = delete;
    ~TThreadList();

    Locked Lock() { return Locked(*this); }
    TObjectList& LockList();
    void UnlockList();

    // Each locks for its own duration.
    void Add(TObject* obj);
    void Remove(TObject* obj);
    void Clear();
    int Count();

    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }

private:
    std::recursive_mutex mu_;
    TObjectList list_;
    TDuplicates duplicates_ = dupIgnore;
};

}  // namespace qv
