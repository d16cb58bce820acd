#pragma once
// A list of strings with the run-time library's semantics: comma and delimited text,
// name=value lines, an object per string, sorting and duplicate rules, text files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Object.h"

namespace qv {

class Stream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

class StringList {
public:
    // Compare callback of CustomSort: <0, 0, >0 for the items at the two indexes.
    using SortCompare = std::function<int(const StringList& list, int index1, int index2)>;

    StringList();
    explicit StringList(bool owns_objects);
    // A copy takes strings, objects (as pointers), tags and settings, but never ownership:
    // the copy does not own the objects even when the source does.
    StringList(const StringList& other);
    StringList& operator=(const StringList& other);
    StringList(StringList&& other) noexcept;
    StringList& operator=(StringList&& other) noexcept;
    ~StringList();

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    // Index checks raise qv::Exception "List index out of bounds (i)".
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, std::string s);
    TObject* Objects(int index) const;
    // Replaces the object; an owning list frees the previous one.
    void PutObject(int index, TObject* obj);
    template <class T>
    T* ObjectAs(int index) const { return dynamic_cast<T*>(Objects(index)); }
    // A number carried with each string (the run-time library's integer-cast-to-object idiom).
    std::int64_t Tag(int index) const;
    void PutTag(int index, std::int64_t tag);

    // Add on a sorted list inserts at the sorted place. With the duplicates rule Ignore an
    // existing equal string's index is returned (the object is not stored; an owning list frees
    // it); with Error qv::Exception "String list does not allow duplicates" is raised.
    int Add(std::string s);
    int AddObject(std::string s, TObject* obj);
    int AddTag(std::string s, std::int64_t tag);
    // Adds every line of another list (objects as pointers).
    void AddStrings(const StringList& other);
    void Append(std::string s) { Add(std::move(s)); }
    // Insert on a sorted list raises "Operation not allowed on sorted list".
    void Insert(int index, std::string s);
    void InsertObject(int index, std::string s, TObject* obj);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int cur_index, int new_index);
    // Removes the item without freeing its object, which is returned.
    TObject* Extract(int index);
    // Copies the strings, objects and tags of another list (not its settings).
    void Assign(const StringList& other);

    // Exact match under the case rule; binary search on sorted lists. -1 when absent.
    int IndexOf(std::string_view s) const;
    int IndexOfName(std::string_view name) const;
    int IndexOfObject(const TObject* obj) const;
    // Binary search of a sorted list: true when found; index is the match or the insert place.
    bool Find(std::string_view s, int& index) const;

    void Sort();
    void CustomSort(const SortCompare& compare);
    // Compares two strings under the list's case rule.
    int CompareStrings(std::string_view a, std::string_view b) const;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    bool CaseSensitive() const { return case_sensitive_; }
    void SetCaseSensitive(bool on);
    // The rule applies to sorted lists and, once set explicitly, to unsorted lists too.
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d);
    bool OwnsObjects() const { return owns_objects_; }
    void SetOwnsObjects(bool owns) { owns_objects_ = owns; }

    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char c) { delimiter_ = c; }
    char QuoteChar() const { return quote_char_; }
    void SetQuoteChar(char c) { quote_char_ = c; }
    bool StrictDelimiter() const { return strict_delimiter_; }
    void SetStrictDelimiter(bool on) { strict_delimiter_ = on; }
    char NameValueSeparator() const { return name_value_separator_; }
    void SetNameValueSeparator(char c) { name_value_separator_ = c; }
    // Line break used by Text and SaveToFile; "\n" by default. Reading accepts LF, CR LF and CR.
    const std::string& LineBreak() const { return line_break_; }
    void SetLineBreak(std::string lb) { line_break_ = std::move(lb); }

    // Delimited text with comma and double quote, whatever Delimiter and QuoteChar are
    // (StrictDelimiter still applies, as in the run-time library).
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    // Delimited text with Delimiter, QuoteChar and StrictDelimiter.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    // All lines, each followed by LineBreak.
    std::string Text() const;
    void SetText(std::string_view text);

    // Name=value lines (separator NameValueSeparator). A line without separator has the empty
    // name and value; Values of an absent name is empty.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, std::string_view value);
    std::string Values(std::string_view name) const;
    // An empty value deletes the line; otherwise the line is replaced or appended.
    void SetValue(std::string_view name, std::string_view value);

    // Text files in UTF-8; a leading UTF-8 byte-order mark is skipped. Loading raises
    // qv::Exception when the file cannot be read; saving replaces the file atomically (FileSystem.h).
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;
    void LoadFromStream(Stream& stream);
    void SaveToStream(Stream& stream) const;

    std::vector<std::string> ToVector() const;

private:
    struct Item {
        std::string text;
        TObject* object = nullptr;
        std::int64_t tag = 0;
    };
    int AddItem(Item item);
    std::string JoinDelimited(char delimiter, char quote) const;
    void SplitDelimited(std::string_view text, char delimiter, char quote);
    void InsertItem(int index, Item item);
    void FreeObject(TObject* obj) const;
    void CheckIndex(int index) const;
    void SortItems();

    std::vector<Item> items_;
    std::string line_break_ = "\n";
    TDuplicates duplicates_ = dupIgnore;
    char delimiter_ = ',';
    char quote_char_ = '"';
    char name_value_separator_ = '=';
    bool sorted_ = false;
    bool case_sensitive_ = false;
    bool strict_delimiter_ = false;
    bool owns_objects_ = false;
    bool duplicates_set_ = false;
};

using TStringList = StringList;
using TStrings = StringList;

}  // namespace qv
