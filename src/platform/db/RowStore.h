#pragma once
// Client-side rows. Each row is one packed block in an arena: its size (4 bytes), the null bits,
// one 8-byte slot per column (numbers in place, text as offset and length) and the text bytes.
// A store is shared by every cursor cloned from the same data set.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/Backend.h"
#include "platform/db/DbTypes.h"

namespace qv {

class TableWriter;

struct ColumnDef {
    std::string name;
    TFieldType type = ftUnknown;
    int size = 0;
    bool required = false;
    bool autoinc = false;
    std::string display_label;
    std::string origin_table;   // the table the column was read from, "" when unknown
    std::string origin_column;
};

class RowLayout {
public:
    RowLayout() = default;
    explicit RowLayout(const std::vector<ColumnDef>& cols);
    int Count() const { return static_cast<int>(kinds_.size()); }
    dbi::CellKind Kind(int i) const { return kinds_[static_cast<std::size_t>(i)]; }
    std::uint32_t SlotsOffset() const { return slots_; }
    std::uint32_t FixedSize() const { return fixed_; }

private:
    std::vector<dbi::CellKind> kinds_;
    std::uint32_t slots_ = 8;
    std::uint32_t fixed_ = 8;
};

// A value of one column as read: the column's kind says which member holds it.
struct CellView {
    bool null = true;
    std::int64_t i = 0;  // integers, Booleans, currency (raw)
    double d = 0;        // floats, dates, times
    std::string_view s;  // text, blobs
};

// Read access to one packed row.
class RowRef {
public:
    RowRef(const std::uint8_t* p, const RowLayout& l) : p_(p), l_(&l) {}
    bool IsNull(int i) const { return (p_[4 + (i >> 3)] >> (i & 7) & 1) != 0; }
    std::int64_t Int(int i) const {
        std::int64_t v;
        std::memcpy(&v, p_ + l_->SlotsOffset() + 8u * static_cast<unsigned>(i), 8);
        return v;
    }
    double Float(int i) const {
        double v;
        std::memcpy(&v, p_ + l_->SlotsOffset() + 8u * static_cast<unsigned>(i), 8);
        return v;
    }
    std::string_view Text(int i) const {
        std::uint32_t ol[2];
        std::memcpy(ol, p_ + l_->SlotsOffset() + 8u * static_cast<unsigned>(i), 8);
        return {reinterpret_cast<const char*>(p_) + ol[0], ol[1]};
    }
    CellView View(int i, dbi::CellKind k) const {
        CellView v;
        if (IsNull(i)) return v;
        v.null = false;
        switch (k) {
            case dbi::CellKind::Int:
            case dbi::CellKind::Currency: v.i = Int(i); break;
            case dbi::CellKind::Float:
            case dbi::CellKind::Date:
            case dbi::CellKind::Time: v.d = Float(i); break;
            default: v.s = Text(i); break;
        }
        return v;
    }
    std::uint32_t TotalSize() const {
        std::uint32_t v;
        std::memcpy(&v, p_, 4);
        return v;
    }

private:
    const std::uint8_t* p_;
    const RowLayout* l_;
};

// One value of a row being edited. The column's kind says which member holds it.
struct Cell {
    bool null = true;
    std::int64_t i = 0;  // integers, Booleans, currency (raw)
    double d = 0;        // floats, dates, times
    std::string s;       // text, blobs
    CellView View() const { return {null, i, d, s}; }
    void Assign(const CellView& v) {
        null = v.null;
        i = v.i;
        d = v.d;
        s.assign(v.s);
    }
};

// Builds a packed row. Columns may be set in any order, each once.
class RowBuilder {
public:
    void Start(const RowLayout& layout);
    const RowLayout& Layout() const { return *layout_; }
    void SetNull(int i) { fixed_[4 + (i >> 3)] |= static_cast<std::uint8_t>(1u << (i & 7)); }
    void SetInt(int i, std::int64_t v) { std::memcpy(Slot(i), &v, 8); }
    void SetFloat(int i, double v) { std::memcpy(Slot(i), &v, 8); }
    void SetText(int i, std::string_view v);
    void SetCell(int i, const CellView& c);
    std::size_t Size() const { return fixed_.size() + var_.size(); }
    void WriteTo(std::uint8_t* dst) const;

private:
    std::uint8_t* Slot(int i) { return fixed_.data() + layout_->SlotsOffset() + 8u * static_cast<unsigned>(i); }
    const RowLayout* layout_ = nullptr;
    std::vector<std::uint8_t> fixed_;
    std::string var_;
};

// Bump allocator for rows; everything is freed with the store.
class Arena {
public:
    std::uint8_t* Alloc(std::size_t n);
    std::size_t BytesReserved() const { return reserved_; }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint8_t* cur_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_ = 0;  // the size of the latest chunk
    std::size_t reserved_ = 0;
};

enum class RowLife : std::uint8_t { Live, Deleted, Gone };

struct RowRec {
    std::uint8_t* cur = nullptr;
    TUpdateStatus status = usUnmodified;
    RowLife life = RowLife::Live;
    std::uint32_t assigned = 0;  // of a pending insert: 1 + its entry in the store's masks, 0 none
};

class RowStore {
public:
    explicit RowStore(std::vector<ColumnDef> cols);
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    const std::vector<ColumnDef>& Columns() const { return cols_; }
    std::vector<ColumnDef>& MutableColumns() { return cols_; }
    const RowLayout& Layout() const { return layout_; }
    int ColumnIndex(std::string_view name) const;  // -1 when absent; case ignored

    std::uint32_t RowCount() const { return static_cast<std::uint32_t>(rows_.size()); }
    const RowRec& Row(std::uint32_t id) const { return rows_[id]; }
    // The row as read, while it has a pending change (nullptr otherwise).
    const std::uint8_t* Orig(std::uint32_t id) const {
        if (origs_.empty()) return nullptr;
        auto it = origs_.find(id);
        return it == origs_.end() ? nullptr : it->second;
    }
    const std::uint8_t* OrigOrCur(std::uint32_t id) const {
        const std::uint8_t* o = Orig(id);
        return o ? o : rows_[id].cur;
    }
    RowRef Ref(const std::uint8_t* p) const { return RowRef(p, layout_); }
    // Rows that a cursor shows: live, and (with show_deleted) deleted ones awaiting a write.
    bool Visible(std::uint32_t id, bool show_deleted = false) const {
        const RowLife l = rows_[id].life;
        return l == RowLife::Live || (show_deleted && l == RowLife::Deleted);
    }

    std::uint8_t* Pack(const RowBuilder& b);
    // A row read from the database or a file: unmodified.
    std::uint32_t AddLoaded(const RowBuilder& b);
    // A copy of a row of a store with the same columns, pending change included.
    std::uint32_t CopyRowFrom(const RowStore& src, std::uint32_t id);
    // A new row inserted by a cursor.
    std::uint32_t AddInserted(const RowBuilder& b, bool log_changes);
    void Replace(std::uint32_t id, const RowBuilder& b, bool log_changes);
    void Remove(std::uint32_t id, bool log_changes);
    // Puts a generated key into a row in place.
    void SetIntInPlace(std::uint32_t id, int col, std::int64_t v);
    // The columns of a pending inserted row that were set or cleared since its insert began,
    // so that a NULL given is written as NULL and a column never given gets its default;
    // nullptr when not recorded. MarkAssigned adds to what was recorded.
    const std::vector<bool>* Assigned(std::uint32_t id) const {
        const std::uint32_t m = rows_[id].assigned;
        return m ? &masks_[m - 1] : nullptr;
    }
    void MarkAssigned(std::uint32_t id, const std::vector<bool>& cols);

    // The change log: rows with a pending change, the undoing of them, their acceptance.
    bool HasChanges() const { return pending_ > 0; }
    void Accept(std::uint32_t id);
    void AcceptAll();
    void Revert(std::uint32_t id);
    void RevertAll();

    // Changed whenever rows are added, removed, replaced or reverted; cursors rebuild their
    // order when it differs from what they saw.
    std::uint64_t Version() const { return version_; }
    std::size_t BytesReserved() const { return arena_.BytesReserved() + rows_.capacity() * sizeof(RowRec); }

    // Where changes are written; null for rows that are not backed by a table.
    std::shared_ptr<TableWriter> writer;

private:
    void MarkPending(RowRec& r, TUpdateStatus s);
    std::uint32_t InternMask(const std::vector<bool>& cols);
    std::vector<ColumnDef> cols_;
    RowLayout layout_;
    Arena arena_;
    std::vector<RowRec> rows_;
    std::unordered_map<std::uint32_t, std::uint8_t*> origs_;
    std::uint64_t version_ = 1;
    std::uint32_t pending_ = 0;
    // the distinct sets of assigned columns (rows of one batch mostly share one)
    std::vector<std::vector<bool>> masks_;
    std::unordered_map<std::vector<bool>, std::uint32_t> mask_index_;
};

}  // namespace qv
