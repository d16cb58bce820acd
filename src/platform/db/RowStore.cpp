/*
 * Packs typed column values into self-contained byte blocks and keeps a change log over them.
 * RowBuilder lays a row out by its RowLayout, the arena holds the bytes, and RowStore points at
 * them from RowRec entries whose index is the row id. Replace packs a new block and redirects the
 * row to it, while origs_ keeps the block as read until Accept or Revert settles the row. pending_
 * counts the rows whose status is not usUnmodified, and version_ tells cursors when to rebuild
 * their order.
 */
#include "platform/db/RowStore.h"

#include <algorithm>

#include "platform/db/TableWriter.h"
#include "platform/rtl/Strings.h"

namespace qv {

// ftUnknown counts as text, in line with CellKindOf, which stores a type it does not list as text.
bool IsTextType(TFieldType t) {
    switch (t) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo:
        case ftWideMemo: case ftFmtMemo: case ftGuid: case ftOraClob: case ftUnknown:
            return true;
        default:
            return false;
    }
}

namespace dbi {

bool IsBlobType(TFieldType t) {
    switch (t) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
        case ftTypedBinary: case ftOraBlob:
            return true;
        default:
            return false;
    }
}

// Decides which slot format a column uses; RowBuilder::SetCell and RowRef::View must group the
// kinds alike, or a slot is read as the wrong type.
CellKind CellKindOf(TFieldType t) {
    switch (t) {
        case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftAutoInc: case ftLargeint:
            return CellKind::Int;
        case ftFloat:
            return CellKind::Float;
        case ftCurrency: case ftBCD: case ftFMTBcd:
            return CellKind::Currency;
        case ftDate: case ftDateTime: case ftTimeStamp:
            return CellKind::Date;
        case ftTime:
            return CellKind::Time;
        default:
            return IsBlobType(t) ? CellKind::Blob : CellKind::Text;
    }
}

}  // namespace dbi

RowLayout::RowLayout(const std::vector<ColumnDef>& cols) {
    kinds_.reserve(cols.size());
    for (const ColumnDef& c : cols) kinds_.push_back(dbi::CellKindOf(c.type));
    // One null bit per column, rounded up to bytes; the slots then start at the next multiple of 8
    // after the 4-byte size and these bits. Three columns need 1 byte, so slots begin at 8 and the
    // fixed part is 8 + 24 = 32 bytes; 33 columns need 5 bytes and begin at 16.
    const std::uint32_t null_bytes = (static_cast<std::uint32_t>(cols.size()) + 7) / 8;
    slots_ = (4 + null_bytes + 7) / 8 * 8;
    fixed_ = slots_ + 8 * static_cast<std::uint32_t>(cols.size());
}

// Keeps a pointer to the layout, which must outlive the building of the row. The zero fill means a
// column that is never set reads as 0 or empty text, not as NULL.
void RowBuilder::Start(const RowLayout& layout) {
    layout_ = &layout;
    fixed_.assign(layout.FixedSize(), 0);
    var_.clear();
}

void RowBuilder::SetText(int i, std::string_view v) {
    // The offset counts from the start of the row, so a packed row can be copied elsewhere as it
    // is. With a fixed part of 32 bytes, a first text "abc" gets offset 32 and length 3, and the
    // next text starts at 35.
    const std::uint32_t ol[2] = {static_cast<std::uint32_t>(fixed_.size() + var_.size()),
                                 static_cast<std::uint32_t>(v.size())};
    std::memcpy(Slot(i), ol, 8);
    var_.append(v);
}

void RowBuilder::SetCell(int i, const CellView& c) {
    if (c.null) {
        SetNull(i);
        return;
    }
    switch (layout_->Kind(i)) {
        case dbi::CellKind::Int:
        case dbi::CellKind::Currency:
            SetInt(i, c.i);
            break;
        case dbi::CellKind::Float:
        case dbi::CellKind::Date:
        case dbi::CellKind::Time:
            SetFloat(i, c.d);
            break;
        case dbi::CellKind::Text:
        case dbi::CellKind::Blob:
            SetText(i, c.s);
            break;
    }
}

void RowBuilder::WriteTo(std::uint8_t* dst) const {
    const auto total = static_cast<std::uint32_t>(Size());
    // dst must have room for Size() bytes. The fixed part goes first because its leading four
    // bytes are still zero; the total then overwrites them.
    std::memcpy(dst, fixed_.data(), fixed_.size());
    std::memcpy(dst, &total, 4);  // the null bits follow the size
    if (!var_.empty()) std::memcpy(dst + fixed_.size(), var_.data(), var_.size());
}

std::uint8_t* Arena::Alloc(std::size_t n) {
    // Rounds up to a multiple of 8 so that the next row starts aligned: 13 becomes 16.
    n = (n + 7) & ~static_cast<std::size_t>(7);
    if (n > left_) {
        // Chunks grow from small: most sets hold a row or a few, and a large first block costs the
        // allocator a heap extension and trim for every such look-up.
        constexpr std::size_t kFirstChunk = 4 * 1024;
        constexpr std::size_t kChunk = 256 * 1024;
        if (n > kChunk) {
            // a large row gets a block of its own; the current chunk keeps serving small rows
            chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(n));
            reserved_ += n;
            return chunks_.back().get();
        }
        // Chunks double from 4 KB up to 256 KB, and further if the row needs it: a first row of
        // 10000 bytes gets 16 KB. What was left of the previous chunk is not used again, but its
        // rows stay where they are.
        std::size_t size = chunk_ == 0 ? kFirstChunk : std::min(kChunk, chunk_ * 2);
        while (size < n) size *= 2;
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
        reserved_ += size;
        chunk_ = size;
        cur_ = chunks_.back().get();
        left_ = size;
    }
    std::uint8_t* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
}

// The layout is built from cols_, not from the parameter, which has been moved from by then; this
// relies on cols_ being declared before layout_.
RowStore::RowStore(std::vector<ColumnDef> cols) : cols_(std::move(cols)), layout_(cols_) {}
RowStore::~RowStore() = default;

int RowStore::ColumnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (SameText(cols_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// A packed block is not freed before the store is, so the pointers in origs_ stay good after a row
// has been replaced.
std::uint8_t* RowStore::Pack(const RowBuilder& b) {
    std::uint8_t* p = arena_.Alloc(b.Size());
    b.WriteTo(p);
    return p;
}

std::uint32_t RowStore::AddLoaded(const RowBuilder& b) {
    // version_ is not raised here, unlike in AddInserted, so a cursor that has already built its
    // order is not told of the row.
    rows_.push_back(RowRec{Pack(b), usUnmodified, RowLife::Live});
    return static_cast<std::uint32_t>(rows_.size() - 1);
}

std::uint32_t RowStore::CopyRowFrom(const RowStore& src, std::uint32_t id) {
    const RowRec& from = src.Row(id);
    auto copy = [&](const std::uint8_t* p) -> std::uint8_t* {
        if (!p) return nullptr;
        const std::uint32_t size = RowRef(p, layout_).TotalSize();
        std::uint8_t* q = arena_.Alloc(size);
        std::memcpy(q, p, size);
        return q;
    };
    rows_.push_back(RowRec{copy(from.cur), from.status, from.life});
    // Mask numbers are local to a store, so the mask itself is interned here instead of copying
    // its number.
    if (const std::vector<bool>* m = src.Assigned(id)) rows_.back().assigned = InternMask(*m);
    if (const std::uint8_t* o = src.Orig(id)) origs_[static_cast<std::uint32_t>(rows_.size() - 1)] = copy(o);
    if (from.status != usUnmodified) ++pending_;
    ++version_;
    return static_cast<std::uint32_t>(rows_.size() - 1);
}

void RowStore::MarkPending(RowRec& r, TUpdateStatus s) {
    // A row is counted once however often it changes: one that is modified and then deleted adds 1
    // to pending_, not 2.
    if (r.status == usUnmodified) ++pending_;
    r.status = s;
}

std::uint32_t RowStore::AddInserted(const RowBuilder& b, bool log_changes) {
    rows_.push_back(RowRec{Pack(b), usUnmodified, RowLife::Live});
    if (log_changes) MarkPending(rows_.back(), usInserted);
    ++version_;
    return static_cast<std::uint32_t>(rows_.size() - 1);
}

void RowStore::Replace(std::uint32_t id, const RowBuilder& b, bool log_changes) {
    RowRec& r = rows_[id];
    // Just the first logged change saves the original: after 1, 2, 3 it is still 1. An inserted
    // row stays usInserted and has no original.
    if (log_changes && r.status == usUnmodified) {
        origs_[id] = r.cur;
        MarkPending(r, usModified);
    }
    r.cur = Pack(b);
    ++version_;
}

void RowStore::Remove(std::uint32_t id, bool log_changes) {
    RowRec& r = rows_[id];
    // A pending insert has never been written, so removing it leaves nothing to delete in the
    // database and the row simply goes.
    if (!log_changes || r.status == usInserted) {
        if (r.status != usUnmodified) --pending_;
        r.status = usUnmodified;
        r.assigned = 0;
        origs_.erase(id);
        r.life = RowLife::Gone;
    } else {
        // emplace keeps an entry that is already there, so a row modified before its deletion
        // still reverts to the values as read.
        origs_.emplace(id, r.cur);
        MarkPending(r, usDeleted);
        r.life = RowLife::Deleted;
    }
    ++version_;
}

void RowStore::SetIntInPlace(std::uint32_t id, int col, std::int64_t v) {
    RowRec& r = rows_[id];
    std::memcpy(r.cur + layout_.SlotsOffset() + 8u * static_cast<unsigned>(col), &v, 8);
    // Clears the null bit, or the new key would still read as NULL; for column 10 that is bit 2 of
    // byte 5.
    r.cur[4 + (col >> 3)] &= static_cast<std::uint8_t>(~(1u << (col & 7)));
}

std::uint32_t RowStore::InternMask(const std::vector<bool>& cols) {
    // Numbers start at 1, as 0 in RowRec means no mask. Comparing with the newest mask first
    // spares the hash look-up when rows in a row share their columns.
    if (!masks_.empty() && masks_.back() == cols) return static_cast<std::uint32_t>(masks_.size());
    auto [it, added] = mask_index_.try_emplace(cols, static_cast<std::uint32_t>(masks_.size() + 1));
    if (added) masks_.push_back(cols);
    return it->second;
}

void RowStore::MarkAssigned(std::uint32_t id, const std::vector<bool>& cols) {
    RowRec& r = rows_[id];
    if (r.assigned == 0) {
        r.assigned = InternMask(cols);
        return;
    }
    // Masks are shared between rows, so the union is made in a copy and interned: {1,0,0} with
    // {0,0,1} gives {1,0,1}.
    std::vector<bool> merged = masks_[r.assigned - 1];
    for (std::size_t c = 0; c < merged.size() && c < cols.size(); ++c)
        if (cols[c]) merged[c] = true;
    r.assigned = InternMask(merged);
}

void RowStore::Accept(std::uint32_t id) {
    RowRec& r = rows_[id];
    r.assigned = 0;
    if (r.status == usUnmodified) return;
    --pending_;
    // A written delete changes what a cursor showing deleted rows sees, so version_ moves;
    // accepting an insert or edit changes no visible row.
    if (r.life == RowLife::Deleted) {
        r.life = RowLife::Gone;
        ++version_;
    }
    r.status = usUnmodified;
    origs_.erase(id);
}

void RowStore::AcceptAll() {
    if (pending_ == 0) return;
    // Settled rows stay in rows_ as Gone instead of being erased, so the ids hold during the loop
    // and for cursors.
    for (std::uint32_t id = 0; id < rows_.size(); ++id) Accept(id);
}

// Undoes the pending change: an insert disappears, while an edited or deleted row goes back to its
// original block and is live again.
void RowStore::Revert(std::uint32_t id) {
    RowRec& r = rows_[id];
    r.assigned = 0;
    switch (r.status) {
        case usUnmodified:
            return;
        case usInserted:
            r.life = RowLife::Gone;
            break;
        case usModified:
        case usDeleted:
            // The pointer must be taken before the entry is erased below; the cast is needed
            // because Orig hands out read-only bytes.
            if (const std::uint8_t* o = Orig(id)) r.cur = const_cast<std::uint8_t*>(o);
            r.life = RowLife::Live;
            break;
    }
    origs_.erase(id);
    r.status = usUnmodified;
    --pending_;
    ++version_;
}

void RowStore::RevertAll() {
    if (pending_ == 0) return;
    for (std::uint32_t id = 0; id < rows_.size(); ++id) Revert(id);
}

}  // namespace qv
