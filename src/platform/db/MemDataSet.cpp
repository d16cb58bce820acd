/*
 * Keeps rows in memory and gives a cursor over them an order, uniqueness checks and ways to copy
 * or share the rows. CreateDataSet, CopyDataFrom and CloneCursor each obtain a RowStore first,
 * then reset the uniqueness caches and call ApplyIndex, which turns the chosen index into sort
 * keys. CheckRow looks up a candidate row's key among the cached keys of the visible rows and
 * throws on a clash, and RowChanged carries a single change into those caches. unique_ runs
 * parallel to index_defs_, so a change to the index list must resize it too.
 */
#include "platform/db/MemDataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/db/RowStore.h"
#include "platform/db/ValueConv.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Parts are trimmed and blank ones dropped, so "A; B;" gives "A" and "B". The last part sets end
// to text.size(), which moves i one past it and ends the loop.
std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) end = text.size();
        std::string part = Trim(text.substr(i, end - i));
        if (!part.empty()) out.push_back(std::move(part));
        i = end + 1;
    }
    return out;
}

}  // namespace

MemDataSet::MemDataSet() = default;
MemDataSet::~MemDataSet() = default;

void MemDataSet::AddFieldDef(std::string name, TFieldType type, int size, bool required) {
    field_defs_.push_back(FieldDef{std::move(name), type, size, required});
}

void MemDataSet::AddIndex(std::string name, std::string fields, unsigned options, std::string desc_fields) {
    for (const IndexDef& d : index_defs_)
        if (SameText(d.Name, name)) throw Exception("Index '" + name + "' already exists");
    index_defs_.push_back(IndexDef{std::move(name), std::move(fields), std::move(desc_fields), options});
    unique_.assign(index_defs_.size(), UniqueCache{});
}

void MemDataSet::DeleteIndex(std::string_view name) {
    auto it = std::find_if(index_defs_.begin(), index_defs_.end(), [&](const IndexDef& d) { return SameText(d.Name, name); });
    if (it == index_defs_.end()) throw Exception("Index '" + std::string(name) + "' not found");
    index_defs_.erase(it);
    unique_.assign(index_defs_.size(), UniqueCache{});
    // The definition is already gone here, so a cursor still ordered by it must drop the name, or
    // the next ApplyIndex would throw.
    if (SameText(index_name_, name)) SetIndexName("");
}

void MemDataSet::CreateDataSet() {
    if (field_defs_.empty()) throw Exception("Cannot create a data set without field definitions");
    std::vector<ColumnDef> cols;
    for (const FieldDef& f : field_defs_) {
        for (const ColumnDef& c : cols)
            if (SameText(c.name, f.Name)) throw Exception("Duplicate field name '" + f.Name + "'");
        ColumnDef c;
        c.name = f.Name;
        c.type = f.DataType;
        c.size = f.Size;
        c.required = f.Required;
        cols.push_back(std::move(c));
    }
    Attach(std::make_shared<RowStore>(std::move(cols)));
    // The caches describe the former store's row ids and versions, and a version of the new store
    // could happen to match one of them.
    unique_.assign(index_defs_.size(), UniqueCache{});
    ApplyIndex();
}

void MemDataSet::EmptyDataSet() {
    CheckActive();
    Cancel();
    RowStore& s = *Store();
    for (std::uint32_t id = 0; id < s.RowCount(); ++id)
        if (s.Row(id).life != RowLife::Gone) s.Remove(id, false);
    First();
}

// Resolves names to columns of the current store, so there must be one. With fields "A;B" and desc
// "b", A sorts ascending and B descending, as case is ignored; a name only in desc has no effect.
std::vector<SortKey> MemDataSet::KeysOf(const std::string& fields, const std::string& desc, bool all_desc) const {
    std::vector<SortKey> keys;
    const std::vector<std::string> descs = SplitFields(desc);
    for (const std::string& f : SplitFields(fields)) {
        const int col = Store()->ColumnIndex(f);
        if (col < 0) throw Exception("Field '" + f + "' not found");
        const bool d = all_desc || std::any_of(descs.begin(), descs.end(), [&](const std::string& x) { return SameText(x, f); });
        keys.push_back({col, d});
    }
    return keys;
}

// A named index wins over a field list, and with neither the keys are empty. Without a store it
// returns at once, so a wrong name set early is reported only when the data set opens.
void MemDataSet::ApplyIndex() {
    if (!Store()) return;
    if (!index_name_.empty()) {
        auto it = std::find_if(index_defs_.begin(), index_defs_.end(),
                               [&](const IndexDef& d) { return SameText(d.Name, index_name_); });
        if (it == index_defs_.end()) throw Exception("Index '" + index_name_ + "' not found");
        SetOrderKeys(KeysOf(it->Fields, it->DescFields, (it->Options & ixDescending) != 0));
    } else if (!index_fields_.empty()) {
        SetOrderKeys(KeysOf(index_fields_, "", false));
    } else {
        SetOrderKeys({});
    }
}

// An index that cannot be applied leaves the one before in place.
void MemDataSet::ChangeIndex(std::string name, std::string fields) {
    // ApplyIndex reads the members, so the new values must be in place before it runs. It fails
    // before it reaches SetOrderKeys when a field or index is unknown, so putting the names back
    // is enough to match them to the old keys.
    std::string old_name = std::exchange(index_name_, std::move(name));
    std::string old_fields = std::exchange(index_fields_, std::move(fields));
    try {
        ApplyIndex();
    } catch (...) {
        index_name_ = std::move(old_name);
        index_fields_ = std::move(old_fields);
        throw;
    }
}

void MemDataSet::SetIndexName(std::string_view name) { ChangeIndex(std::string(name), ""); }

void MemDataSet::SetIndexFieldNames(std::string_view fields) { ChangeIndex("", std::string(fields)); }

void MemDataSet::CopyDataFrom(const DataSet& source) {
    source.CheckActive();
    const RowStore& from = *source.store_;
    std::vector<ColumnDef> cols = from.Columns();
    for (ColumnDef& c : cols) {
        c.origin_table.clear();
        c.origin_column.clear();
    }
    auto store = std::make_shared<RowStore>(cols);
    for (std::uint32_t id = 0; id < from.RowCount(); ++id)
        if (from.Row(id).life != RowLife::Gone) store->CopyRowFrom(from, id);
    field_defs_.clear();
    for (const ColumnDef& c : cols) field_defs_.push_back(FieldDef{c.name, c.type, c.size, c.required});
    if (const auto* m = dynamic_cast<const MemDataSet*>(&source)) index_defs_ = m->index_defs_;
    Attach(std::move(store));
    unique_.assign(index_defs_.size(), UniqueCache{});
    ApplyIndex();
}

void MemDataSet::CloneCursor(const DataSet& source, bool keep_settings) {
    Clone(source);
    field_defs_.clear();
    for (const ColumnDef& c : Store()->Columns()) field_defs_.push_back(FieldDef{c.name, c.type, c.size, c.required});
    index_name_.clear();
    index_fields_.clear();
    if (const auto* m = dynamic_cast<const MemDataSet*>(&source)) {
        index_defs_ = m->index_defs_;
        log_changes_ = m->log_changes_;
        if (keep_settings) {
            index_name_ = m->index_name_;
            index_fields_ = m->index_fields_;
        }
    }
    unique_.assign(index_defs_.size(), UniqueCache{});
    ApplyIndex();
    if (keep_settings && !source.Filter().empty()) {
        SetFilter(source.Filter());
        if (source.Filtered()) SetFiltered(true);
    }
}

void MemDataSet::MergeChangeLog() {
    CheckActive();
    CheckBrowseMode();
    Store()->AcceptAll();
}

std::vector<int> MemDataSet::ColumnsOf(const IndexDef& ix) const {
    std::vector<int> cols;
    for (const SortKey& k : KeysOf(ix.Fields, "", false)) cols.push_back(k.column);
    return cols;
}

// Packs the key columns into one byte string for hashing, taken from cells when given and
// otherwise from the stored row id. Each value starts with a null mark, so NULL differs from 0 or
// an empty text, while two NULLs are equal and clash in a unique index.
std::string MemDataSet::KeyOf(const std::vector<int>& cols, const std::vector<Cell>* cells, std::uint32_t id) const {
    const RowStore& s = *Store();
    std::string key;
    for (int c : cols) {
        const auto kind = s.Layout().Kind(c);
        const CellView v = cells ? (*cells)[static_cast<std::size_t>(c)].View() : s.Ref(s.Row(id).cur).View(c, kind);
        if (v.null) {
            key += '\0';
            continue;
        }
        key += '\1';
        switch (kind) {
            case dbi::CellKind::Int:
            case dbi::CellKind::Currency: key.append(reinterpret_cast<const char*>(&v.i), 8); break;
            case dbi::CellKind::Float:
            case dbi::CellKind::Date:
            case dbi::CellKind::Time: {
                // -0.0 equals 0.0 but has other bytes, so both are written as 0.0 to give one key.
                const double d = v.d == 0 ? 0.0 : v.d;
                key.append(reinterpret_cast<const char*>(&d), 8);
                break;
            }
            default: {
                // The mark byte may also occur inside a text, so the length is what separates
                // columns: without it "a\1b", "c" and "a", "b\1c" would give the same bytes. Text
                // is lower-cased, so "Apple" and "apple" clash.
                const auto n = static_cast<std::uint32_t>(v.s.size());
                key.append(reinterpret_cast<const char*>(&n), 4);
                key += kind == dbi::CellKind::Text ? LowerCase(v.s) : std::string(v.s);
            }
        }
    }
    return key;
}

void MemDataSet::CheckRow(const std::vector<Cell>& row, std::int64_t replacing_id) {
    const RowStore& s = *Store();
    for (std::size_t k = 0; k < index_defs_.size(); ++k) {
        const IndexDef& ix = index_defs_[k];
        if (!(ix.Options & (ixPrimary | ixUnique))) continue;
        const std::vector<int> cols = ColumnsOf(ix);
        UniqueCache& cache = unique_[k];
        // A store change that RowChanged did not carry over, such as one made through another
        // cursor, leaves the versions apart, and the cache is rebuilt from the visible rows.
        if (cache.version != s.Version()) {
            cache.ids.clear();
            cache.keys.clear();
            for (std::uint32_t id = 0; id < s.RowCount(); ++id) {
                if (!s.Visible(id)) continue;
                std::string key = KeyOf(cols, nullptr, id);
                cache.ids.emplace(key, id);
                cache.keys.emplace(id, std::move(key));
            }
            cache.version = s.Version();
        }
        auto it = cache.ids.find(KeyOf(cols, &row, 0));
        // A row may keep its own key, so finding the id being replaced is no clash. The signed
        // 64-bit type holds every row id and leaves room for values that match none.
        if (it != cache.ids.end() && static_cast<std::int64_t>(it->second) != replacing_id) {
            std::string text;
            for (int c : cols) {
                if (!text.empty()) text += ", ";
                text += s.Columns()[static_cast<std::size_t>(c)].name + " = " +
                        dbconv::CellToText(row[static_cast<std::size_t>(c)].View(), s.Columns()[static_cast<std::size_t>(c)].type);
            }
            throw Exception("Key violation: index " + ix.Name + " already holds a row with " + text + ".");
        }
    }
}

// Relies on the store having counted the change already: a cache built at version 7 is updated
// when the store is at 8 and skipped at 9, which leaves the rebuild to CheckRow.
void MemDataSet::RowChanged(std::uint32_t id, bool removed) {
    const RowStore& s = *Store();
    for (std::size_t k = 0; k < index_defs_.size(); ++k) {
        UniqueCache& cache = unique_[k];
        // kept up to date only when this change is the one change since it was built
        if (cache.version + 1 != s.Version()) continue;
        if (auto old = cache.keys.find(id); old != cache.keys.end()) {
            auto hit = cache.ids.find(old->second);
            // Another row may have taken over this key in the meantime, and its entry must stay,
            // so the entry goes only if it still points to this id.
            if (hit != cache.ids.end() && hit->second == id) cache.ids.erase(hit);
            cache.keys.erase(old);
        }
        if (!removed && s.Visible(id)) {
            std::string key = KeyOf(ColumnsOf(index_defs_[k]), nullptr, id);
            cache.ids[key] = id;
            cache.keys[id] = std::move(key);
        }
        cache.version = s.Version();
    }
}

}  // namespace qv
