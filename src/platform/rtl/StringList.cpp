/*
 * Holds strings, with an object pointer and a number beside each, in one vector and converts that
 * vector to and from delimited text, lines, name=value pairs and files. The adding methods and
 * both parsers go through AddItem, which applies the sorting and duplicate rules, while inserts at
 * a given position go through InsertItem and are refused on a sorted list. CompareStrings defines
 * the order that Find and SortItems share, so a sorted list has to be sorted again when the case
 * rule changes. Delete, Clear and refused additions hand the object to FreeObject, which deletes
 * it if the list owns its objects.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Blanks and control characters, but not the NUL that ends the text.
inline bool IsSkippable(char c) { return c != '\0' && IsBlankChar(c); }

// A NUL quote means no quoting, so the text goes out bare even when it holds the delimiter.
std::string QuoteItem(const std::string& s, char quote) {
    if (quote == '\0') return s;
    return QuotedStr(s, quote);
}

}  // namespace

StringList::StringList() = default;

StringList::StringList(bool owns_objects) : owns_objects_(owns_objects) {}

// Both lists end up with the same pointers, so owns_objects_ starts false here; two owners would
// delete each object twice.
StringList::StringList(const StringList& other)
    : items_(other.items_),
      line_break_(other.line_break_),
      duplicates_(other.duplicates_),
      delimiter_(other.delimiter_),
      quote_char_(other.quote_char_),
      name_value_separator_(other.name_value_separator_),
      sorted_(other.sorted_),
      case_sensitive_(other.case_sensitive_),
      strict_delimiter_(other.strict_delimiter_),
      owns_objects_(false),
      duplicates_set_(other.duplicates_set_) {}

StringList& StringList::operator=(const StringList& other) {
    if (this == &other) return *this;
    // The copy is complete before the old contents go, so a failed allocation leaves this list as
    // it was. The move then brings over the copy's false owns_objects_, so an owning list stops
    // owning once it has been assigned to.
    StringList copy(other);
    *this = std::move(copy);
    return *this;
}

StringList::StringList(StringList&& other) noexcept
    : items_(std::move(other.items_)),
      line_break_(std::move(other.line_break_)),
      duplicates_(other.duplicates_),
      delimiter_(other.delimiter_),
      quote_char_(other.quote_char_),
      name_value_separator_(other.name_value_separator_),
      sorted_(other.sorted_),
      case_sensitive_(other.case_sensitive_),
      strict_delimiter_(other.strict_delimiter_),
      owns_objects_(other.owns_objects_),
      duplicates_set_(other.duplicates_set_) {
    // The source keeps its owns_objects_ flag, so it must hold no items, or its destructor would
    // free objects that now belong here.
    other.items_.clear();
}

StringList& StringList::operator=(StringList&& other) noexcept {
    if (this == &other) return *this;
    // Runs before the settings are taken over, so the old objects are freed or left according to
    // this list's own flag, not the source's.
    Clear();
    items_ = std::move(other.items_);
    other.items_.clear();
    line_break_ = std::move(other.line_break_);
    duplicates_ = other.duplicates_;
    delimiter_ = other.delimiter_;
    quote_char_ = other.quote_char_;
    name_value_separator_ = other.name_value_separator_;
    sorted_ = other.sorted_;
    case_sensitive_ = other.case_sensitive_;
    strict_delimiter_ = other.strict_delimiter_;
    owns_objects_ = other.owns_objects_;
    duplicates_set_ = other.duplicates_set_;
    return *this;
}

StringList::~StringList() { Clear(); }

void StringList::FreeObject(TObject* obj) const {
    // The unique_ptr lives for this one statement and deletes the object as it ends. A list that
    // does not own leaves the object alone.
    if (owns_objects_ && obj != nullptr) std::unique_ptr<TObject> owned(obj);
}

void StringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

// The reference points into the vector, so it holds only until the list is next changed.
const std::string& StringList::Strings(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].text;
}

void StringList::Put(int index, std::string s) {
    // A new text in the old place could break the order that the binary search in Find depends on.
    if (sorted_) throw Exception("Operation not allowed on sorted list");
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].text = std::move(s);
}

TObject* StringList::Objects(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].object;
}

void StringList::PutObject(int index, TObject* obj) {
    CheckIndex(index);
    TObject*& slot = items_[static_cast<std::size_t>(index)].object;
    // Storing the pointer that is already there must not free it, or the slot would be left
    // dangling.
    if (slot != obj) FreeObject(slot);
    slot = obj;
}

std::int64_t StringList::Tag(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].tag;
}

void StringList::PutTag(int index, std::int64_t tag) {
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)].tag = tag;
}

// Returns the index of the stored item, or of the equal one already present. A refused item's
// object is freed here in an owning list, before the return or the throw, so the caller must not
// free it as well.
int StringList::AddItem(Item item) {
    int index = Count();
    if (sorted_) {
        // Find sets index on both outcomes. Under dupAccept it is the place of the first equal
        // string, so the new item goes in front of its equals.
        if (Find(item.text, index)) {
            if (duplicates_ == dupIgnore) {
                FreeObject(item.object);
                return index;
            }
            if (duplicates_ == dupError) {
                FreeObject(item.object);
                throw Exception("String list does not allow duplicates");
            }
        }
    } else if (duplicates_set_ && duplicates_ != dupAccept) {
        // Reached only after SetDuplicates was called with a rule other than dupAccept. The search
        // is linear, so each such add walks the list.
        const int existing = IndexOf(item.text);
        if (existing >= 0) {
            FreeObject(item.object);
            if (duplicates_ == dupError) throw Exception("String list does not allow duplicates");
            return existing;
        }
    }
    // For an unsorted list index is still Count(), which appends.
    items_.insert(items_.begin() + index, std::move(item));
    return index;
}

int StringList::Add(std::string s) { return AddItem(Item{std::move(s), nullptr, 0}); }
int StringList::AddObject(std::string s, TObject* obj) { return AddItem(Item{std::move(s), obj, 0}); }
int StringList::AddTag(std::string s, std::int64_t tag) { return AddItem(Item{std::move(s), nullptr, tag}); }

void StringList::AddStrings(const StringList& other) {
    if (&other == this) {
        // AddItem can reallocate items_, which would break a loop running over it, so the list is
        // added to itself from a copy.
        const std::vector<Item> copy = items_;
        // An owning list gives the repeated lines no object, because two items with one pointer
        // would free it twice.
        for (const Item& it : copy) AddItem(Item{it.text, owns_objects_ ? nullptr : it.object, it.tag});
        return;
    }
    for (const Item& it : other.items_) AddItem(it);
}

void StringList::InsertItem(int index, Item item) {
    if (sorted_) {
        FreeObject(item.object);
        throw Exception("Operation not allowed on sorted list");
    }
    // Count() itself is a valid place and appends. The duplicate rule is not consulted on this
    // path.
    if (index < 0 || index > Count()) {
        FreeObject(item.object);
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    }
    items_.insert(items_.begin() + index, std::move(item));
}

void StringList::Insert(int index, std::string s) { InsertItem(index, Item{std::move(s), nullptr, 0}); }

void StringList::InsertObject(int index, std::string s, TObject* obj) {
    InsertItem(index, Item{std::move(s), obj, 0});
}

void StringList::Delete(int index) {
    CheckIndex(index);
    TObject* obj = items_[static_cast<std::size_t>(index)].object;
    // The item leaves the list before its object is freed, so a destructor that looks at the list
    // meets no dangling pointer.
    items_.erase(items_.begin() + index);
    FreeObject(obj);
}

void StringList::Clear() {
    std::vector<Item> old;
    // Empties the list before the first object is freed, for the same reason as in Delete.
    old.swap(items_);
    for (const Item& it : old) FreeObject(it.object);
}

void StringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

// new_index is the place the item has afterwards, counted with the item already taken out. Move(0,
// 2) on a, b, c, d erases a, leaving b, c, d, and inserts at 2, giving b, c, a, d.
void StringList::Move(int cur_index, int new_index) {
    if (cur_index == new_index) return;
    CheckIndex(cur_index);
    CheckIndex(new_index);
    Item it = std::move(items_[static_cast<std::size_t>(cur_index)]);
    items_.erase(items_.begin() + cur_index);
    items_.insert(items_.begin() + new_index, std::move(it));
}

TObject* StringList::Extract(int index) {
    CheckIndex(index);
    TObject* obj = items_[static_cast<std::size_t>(index)].object;
    items_.erase(items_.begin() + index);
    return obj;
}

void StringList::Assign(const StringList& other) {
    if (&other == this) return;
    Clear();
    // Copies past AddItem, so the duplicate rule drops nothing, and a sorted list is sorted once
    // at the end instead of searched for every line.
    for (const Item& it : other.items_) items_.push_back(it);
    if (sorted_) SortItems();
}

int StringList::CompareStrings(std::string_view a, std::string_view b) const {
    return case_sensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

int StringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int index;
        // For an absent string Find reports an insert place, which has to become -1 here.
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<std::size_t>(i)].text, s) == 0) return i;
    return -1;
}

// Linear even on a sorted list, because the order there is that of whole lines. A line without
// separator never matches, while "=x" is found under the empty name.
int StringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& t = items_[static_cast<std::size_t>(i)].text;
        const std::size_t p = t.find(name_value_separator_);
        if (p != std::string::npos && CompareStrings(std::string_view(t).substr(0, p), name) == 0) return i;
    }
    return -1;
}

int StringList::IndexOfObject(const TObject* obj) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].object == obj) return i;
    return -1;
}

bool StringList::Find(std::string_view s, int& index) const {
    // Without an order there is no binary search; the insert place of an absent string is then the
    // end of the list.
    if (!sorted_) {
        index = IndexOf(s);
        if (index >= 0) return true;
        index = Count();
        return false;
    }
    // Lower bound; with duplicates accepted the first equal string is found.
    int lo = 0, hi = Count() - 1;
    bool found = false;
    // Looking for kiwi in Apple, fig, pear: mid 1 is fig, smaller, so lo becomes 2; mid 2 is pear,
    // greater, so hi becomes 1. The loop ends with index 2 and found false.
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // A match does not stop the search; it goes on to the left for an earlier equal
            // string.
            hi = mid - 1;
            if (c == 0) found = true;
        }
    }
    index = lo;
    return found;
}

// The sort is stable, so strings that compare equal, such as Apple and APPLE without case, keep
// their order along with their objects and tags.
void StringList::SortItems() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

// Orders the list once and leaves sorted_ alone, so later adds to an unsorted list are appended
// again.
void StringList::Sort() { SortItems(); }

void StringList::CustomSort(const SortCompare& compare) {
    if (sorted_ || Count() < 2) return;  // a sorted list keeps its own order
    // Sort a permutation so the callback sees the list's current indexes.
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The callback reads items_ through the list, so nothing may move until the sort is done. For
    // c, a, b in text order, order becomes 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
    items_ = std::move(sorted);
}

// Sorts on the change from off to on; switching off keeps the present order. Duplicates already in
// the list stay, whatever the rule.
void StringList::SetSorted(bool sorted) {
    if (sorted && !sorted_) {
        sorted_ = true;
        SortItems();
    }
    sorted_ = sorted;
}

void StringList::SetCaseSensitive(bool on) {
    if (on == case_sensitive_) return;
    case_sensitive_ = on;
    // The old order need not suit the new comparison, and Find would then miss strings that are
    // present.
    if (sorted_) SortItems();
}

void StringList::SetDuplicates(TDuplicates d) {
    duplicates_ = d;
    // duplicates_ starts as dupIgnore, so this flag is what tells a chosen rule from the default;
    // without it unsorted lists would drop repeats unasked.
    duplicates_set_ = true;
}

std::string StringList::CommaText() const { return JoinDelimited(',', '"'); }

void StringList::SetCommaText(std::string_view text) { SplitDelimited(text, ',', '"'); }

std::string StringList::DelimitedText() const { return JoinDelimited(delimiter_, quote_char_); }

std::string StringList::JoinDelimited(char d, char q) const {
    // An empty text reads back as no items, so a single empty item is written as two quotes.
    // Longer lists need no such mark, since their delimiters already show the empty items.
    if (Count() == 1 && items_[0].text.empty() && q != '\0') return std::string(2, q);
    std::string r;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) r += d;
        const std::string& s = items_[i].text;
        const bool needs = std::any_of(s.begin(), s.end(), [&](char c) {
            return c == '\0' || (q != '\0' && c == q) || c == d || (!strict_delimiter_ && IsBlankChar(c));
        });
        r += needs ? QuoteItem(s, q) : s;
    }
    return r;
}

void StringList::SetDelimitedText(std::string_view text) { SplitDelimited(text, delimiter_, quote_char_); }

void StringList::SplitDelimited(std::string_view text, char d, char q) {
    // The text ends at a NUL, as the library's character pointers do.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    const bool strict = strict_delimiter_;
    // text must not point into this list's own strings, because they are destroyed here before the
    // parse.
    Clear();
    std::size_t p = 0;
    const std::size_t n = text.size();
    if (!strict)
        while (p < n && IsSkippable(text[p])) ++p;
    while (p < n) {
        std::string s;
        // A quote counts only at the start of an item; further in it is plain text. An item may
        // follow the closing quote directly, so "ab"cd gives ab and cd.
        if (q != '\0' && text[p] == q) {
            s = ExtractQuotedStr(text, p, q);
        } else {
            // At a delimiter the scan stops at once and the item is empty, which is how a,,b gives
            // three items.
            const std::size_t start = p;
            while (p < n && text[p] != d && (strict || !IsBlankChar(text[p]))) ++p;
            s.assign(text.substr(start, p - start));
        }
        // Sorting and duplicate rules apply to parsed items too; under dupError a repeat raises
        // and leaves the list partly filled.
        Add(std::move(s));
        if (!strict)
            while (p < n && IsSkippable(text[p])) ++p;
        // The delimiter is optional here, as a blank or a closing quote can end an item too. For
        // "," alone, the empty item before it was added above and the one after it is added here.
        if (p < n && text[p] == d) {
            if (p + 1 == n) Add(std::string());  // a trailing delimiter ends with an empty item
            ++p;
            if (!strict)
                while (p < n && IsSkippable(text[p])) ++p;
        }
    }
}

std::string StringList::Text() const {
    std::string r;
    for (const Item& it : items_) {
        r += it.text;
        r += line_break_;
    }
    return r;
}

// Splits at CR and LF whatever line_break_ is. A final break adds no empty line: "a\n\nb\n" gives
// a, an empty string and b.
void StringList::SetText(std::string_view text) {
    Clear();
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n) {
        std::size_t e = p;
        while (e < n && text[e] != '\n' && text[e] != '\r') ++e;
        Add(std::string(text.substr(p, e - p)));
        // Taking an optional CR and then an optional LF makes CR LF one break, while two LF in a
        // row still leave an empty line between them.
        if (e < n && text[e] == '\r') ++e;
        if (e < n && text[e] == '\n') ++e;
        p = e;
    }
}

std::string StringList::Names(int index) const {
    const std::string& t = Strings(index);
    const std::size_t p = t.find(name_value_separator_);
    return p == std::string::npos ? std::string() : t.substr(0, p);
}

std::string StringList::ValueFromIndex(int index) const {
    const std::string& t = Strings(index);
    const std::size_t p = t.find(name_value_separator_);
    return p == std::string::npos ? std::string() : t.substr(p + 1);
}

void StringList::SetValueFromIndex(int index, std::string_view value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    // Put refuses sorted lists, so there a non-empty value raises, whereas SetValue adds the line
    // anew.
    const std::string name = Names(index);
    Put(index, name + name_value_separator_ + std::string(value));
}

std::string StringList::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void StringList::SetValue(std::string_view name, std::string_view value) {
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line = std::string(name) + name_value_separator_ + std::string(value);
    if (i < 0) {
        Add(std::move(line));
    } else if (sorted_) {
        // The line moves to its new sorted place, keeping its object and tag.
        Item it = std::move(items_[static_cast<std::size_t>(i)]);
        // Erasing first keeps the old line out of the duplicate check. Setting c to 4 where c=4
        // already stands would otherwise find itself and be dropped or raise.
        items_.erase(items_.begin() + i);
        it.text = std::move(line);
        AddItem(std::move(it));
    } else {
        Put(i, std::move(line));
    }
}

void StringList::LoadFromFile(const std::string& path) {
    // The file is read before SetText clears the list, so a failed read leaves the current lines
    // in place.
    std::string bytes = ReadFileBytes(path);
    std::string_view v(bytes);
    // Left in, the mark would become part of the first string and spoil a lookup of its name.
    if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
    SetText(v);
}

void StringList::SaveToFile(const std::string& path) const { ReplaceFileAtomically(path, Text()); }

void StringList::LoadFromStream(Stream& stream) {
    const std::string bytes = stream.ReadAll();
    std::string_view v(bytes);
    if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
    SetText(v);
}

void StringList::SaveToStream(Stream& stream) const { stream.WriteString(Text()); }

std::vector<std::string> StringList::ToVector() const {
    std::vector<std::string> r;
    r.reserve(items_.size());
    for (const Item& it : items_) r.push_back(it.text);
    return r;
}

}  // namespace qv
