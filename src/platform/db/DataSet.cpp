/*
 * Gives one cursor a filtered and sorted view over rows held in a RowStore that several cursors
 * can share. The view is order_, a list of row ids, and pos_ is the current index in it. Attach
 * installs a store and builds fields and view; afterwards EnsureOrder compares seen_version_ with
 * the store's version and rebuilds the view when another cursor has changed the rows. Edits
 * collect in edit_ and reach the store through Post, which can write to the table first. Post and
 * Delete repair order_ themselves and then stamp seen_version_, so their own change causes no
 * rebuild.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/db/FilterExpr.h"
#include "platform/db/RowStore.h"
#include "platform/db/RowsetXml.h"
#include "platform/db/TableWriter.h"
#include "platform/db/ValueConv.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

DataSet::DataSet() = default;
DataSet::~DataSet() = default;

void DataSet::CheckActive() const {
    if (state_ == dsInactive) throw Exception("Cannot perform this operation on a closed dataset");
}

// Returns the cursor to its closed state and gives up its share of the rows; a clone that still
// holds the store keeps them alive. The filter text, the filtered_ switch, show_deleted_ and the
// lock type survive, so they apply again to the next store attached.
void DataSet::Close() {
    store_.reset();
    fields_.clear();
    by_name_.clear();
    order_.clear();
    // clear() keeps the capacity, so this asks for the memory to be given back as well.
    order_.shrink_to_fit();
    pos_ = -1;
    bof_ = eof_ = true;
    state_ = dsInactive;
    edit_.clear();
    touched_.clear();
    modified_ = false;
    filter_.reset();
    sort_keys_.clear();
    sort_text_.clear();
}

// Order matters here: Close wipes the old state, BuildFields needs the new store, and the filter
// and sort must be compiled against the new columns before the rows are ordered. If either text
// does not fit those columns, the data set is closed again and the error passed on.
void DataSet::Attach(std::shared_ptr<RowStore> store) {
    // Close clears sort_text_, so a sort set earlier, perhaps while closed, is saved first and
    // parsed again for the new rows.
    const std::string sort = sort_text_;
    Close();
    store_ = std::move(store);
    BuildFields();
    state_ = dsBrowse;
    try {
        if (filtered_) CompileFilter();
        if (!sort.empty()) {
            sort_keys_ = ParseSortText(sort, *store_);
            sort_text_ = sort;
        }
    } catch (...) {
        Close();
        throw;
    }
    // Called directly and not through EnsureOrder, because seen_version_ still belongs to the
    // former store and could happen to equal the new one's.
    RebuildOrder();
    if (order_.empty()) SetEmptyPosition();
    else {
        pos_ = 0;
        bof_ = true;
        eof_ = false;
    }
}

// Creates one Field per column, with the same index as the column. fields_, edit_ and touched_ are
// all indexed by column number, so they must be resized together; only by_name_ is in another
// order.
void DataSet::BuildFields() {
    const auto& cols = store_->Columns();
    fields_.clear();
    fields_.reserve(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        auto f = std::make_unique<Field>(*this, static_cast<int>(i));
        f->SetDisplayLabel(cols[i].display_label.empty() ? cols[i].name : cols[i].display_label);
        fields_.push_back(std::move(f));
    }
    by_name_.resize(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) by_name_[i] = static_cast<int>(i);
    // The stable sort keeps equal names in column order, so the binary search in FindField finds
    // the leftmost column of that name.
    std::stable_sort(by_name_.begin(), by_name_.end(),
                     [&](int a, int b) { return CompareText(cols[static_cast<std::size_t>(a)].name, cols[static_cast<std::size_t>(b)].name) < 0; });
    edit_.assign(cols.size(), Cell{});
    touched_.assign(cols.size(), false);
}

Field& DataSet::Fields(int index) {
    CheckActive();
    if (index < 0 || index >= FieldCount()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return *fields_[static_cast<std::size_t>(index)];
}

// Binary search through by_name_, which must be sorted by the same CompareText used here. A closed
// data set yields null and does not raise, so FieldByName reports "not found" in that case too.
Field* DataSet::FindField(std::string_view name) {
    if (!store_) return nullptr;
    const auto& cols = store_->Columns();
    auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [&](int i, std::string_view n) {
        return CompareText(cols[static_cast<std::size_t>(i)].name, n) < 0;
    });
    if (it == by_name_.end() || CompareText(cols[static_cast<std::size_t>(*it)].name, name) != 0) return nullptr;
    return fields_[static_cast<std::size_t>(*it)].get();
}

Field& DataSet::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw Exception("Field '" + std::string(name) + "' not found");
}

std::vector<std::string> DataSet::FieldNames() const {
    std::vector<std::string> out;
    if (store_)
        for (const ColumnDef& c : store_->Columns()) out.push_back(c.name);
    return out;
}

// ---- order of the rows

bool DataSet::Passes(std::uint32_t id) const {
    if (!filtered_ || !filter_) return true;
    return filter_->Match(store_->Ref(store_->Row(id).cur));
}

// Nulls come first; a descending key turns its comparison round.
int DataSet::CompareByKeys(std::uint32_t a, std::uint32_t b) const {
    const RowStore& s = *store_;
    const RowLayout& l = s.Layout();
    const RowRef ra = s.Ref(s.Row(a).cur), rb = s.Ref(s.Row(b).cur);
    for (const SortKey& k : sort_keys_) {
        const auto kind = l.Kind(k.column);
        const CellView va = ra.View(k.column, kind), vb = rb.View(k.column, kind);
        int c;
        // Two nulls tie, so the next key decides. The null result is turned round like any other:
        // for NULL against 5, c is -1, which a descending key returns as 1, putting nulls last.
        if (va.null || vb.null) c = va.null == vb.null ? 0 : va.null ? -1 : 1;
        else c = dbconv::CompareCells(va, vb, kind);
        if (c != 0) return k.descending ? -c : c;
    }
    return 0;
}

// Collects the ids in ascending order and then sorts, so without sort keys the view is in id order
// and with them ties stay in id order. It leaves pos_, bof_ and eof_ alone: each caller must set
// the cursor again, since the old index may now mean another row or none.
void DataSet::RebuildOrder() const {
    order_.clear();
    const std::uint32_t n = store_->RowCount();
    order_.reserve(n);
    for (std::uint32_t id = 0; id < n; ++id)
        if (store_->Visible(id, show_deleted_) && Passes(id)) order_.push_back(id);
    if (!sort_keys_.empty()) {
        const auto less = [this](std::uint32_t a, std::uint32_t b) { return CompareByKeys(a, b) < 0; };
        // rows often arrive in the sort's order already (read in key order, or sorted before a batch
        // update): one pass tells, where a sort would compare them all again
        if (!std::is_sorted(order_.begin(), order_.end(), less)) SortOrder();
    }
    seen_version_ = store_->Version();
}

namespace {

// A row's place by its first sort key, packed in 64 bits so that most comparisons of a sort need no
// look at the rows: prefix order never contradicts the full comparison, and equal prefixes fall back
// to it.
struct SortEntry {
    std::uint8_t rank;  // 0 NULL, 1 a value (turned round for a descending key)
    std::uint64_t prefix;
    std::uint32_t id;
};

// Maps a double to an unsigned number with the same order. Positive values get the top bit set;
// negative ones are inverted, because their bits grow with the magnitude. So -2.0 (0xC000...)
// becomes 0x3FFF..., -1.0 (0xBFF0...) becomes 0x400F... and 1.0 (0x3FF0...) becomes 0xBFF0..., in
// rising order.
std::uint64_t OrderedBits(double d) {
    if (d == 0.0) d = 0.0;  // -0 equals +0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Text as compared without case: the first eight upper-cased bytes, big-endian, zero-padded.
std::uint64_t TextPrefix(std::string_view s, bool fold) {
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto c = i < s.size() ? static_cast<unsigned char>(fold ? UpCaseChar(s[i]) : s[i]) : 0u;
        p = p << 8 | c;
    }
    return p;
}

std::uint64_t PrefixOf(const CellView& v, dbi::CellKind kind) {
    switch (kind) {
        case dbi::CellKind::Int:
        // Flipping the sign bit makes signed order match unsigned order: -1 becomes 0x7FFF...FF,
        // just below 0 at 0x8000...00.
        case dbi::CellKind::Currency: return static_cast<std::uint64_t>(v.i) ^ (std::uint64_t{1} << 63);
        case dbi::CellKind::Float:
        case dbi::CellKind::Date:
        case dbi::CellKind::Time: return OrderedBits(v.d);
        case dbi::CellKind::Text: return TextPrefix(v.s, true);
        case dbi::CellKind::Blob: return TextPrefix(v.s, false);
    }
    return 0;
}

}  // namespace

// Sorts small entries that carry the packed first key, then copies the ids back into order_. Needs
// at least one sort key. Since order_ arrives in ascending id order, the stable sort leaves rows
// with equal keys in that order, the same tie rule PlaceInOrder uses.
void DataSet::SortOrder() const {
    const RowStore& s = *store_;
    const SortKey first = sort_keys_.front();
    const auto kind = s.Layout().Kind(first.column);
    std::vector<SortEntry> entries;
    entries.reserve(order_.size());
    for (std::uint32_t id : order_) {
        const CellView v = s.Ref(s.Row(id).cur).View(first.column, kind);
        SortEntry e{static_cast<std::uint8_t>(v.null ? 0 : 1), v.null ? 0 : PrefixOf(v, kind), id};
        // Inverting both parts reverses the order of the first key, nulls included, so the quick
        // comparison agrees with the negated result of CompareByKeys. The entries themselves are
        // still sorted ascending.
        if (first.descending) {
            e.rank ^= 1;
            e.prefix = ~e.prefix;
        }
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [this](const SortEntry& a, const SortEntry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return CompareByKeys(a.id, b.id) < 0;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) order_[i] = entries[i].id;
}

void DataSet::SetEmptyPosition() const {
    pos_ = -1;
    bof_ = eof_ = true;
}

// Must run before order_ or pos_ is relied on, since a clone may have changed the store. It is
// const and works on mutable members so that plain reads such as RecordCount can refresh the view
// too.
void DataSet::EnsureOrder() const {
    if (!store_ || seen_version_ == store_->Version()) return;
    // another cursor over the same rows changed them: keep the current row when it is still there
    const std::int64_t keep = pos_ >= 0 && pos_ < static_cast<std::int64_t>(order_.size()) ? order_[static_cast<std::size_t>(pos_)] : -1;
    const std::int64_t old_pos = pos_;
    RebuildOrder();
    if (order_.empty()) {
        SetEmptyPosition();
        return;
    }
    auto it = keep >= 0 ? std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(keep)) : order_.end();
    // The row is found by id, so the cursor follows it to its new index and bof_ and eof_ keep
    // their values. If it is gone, the old index is clamped: index 4 in a view that shrank to 3
    // rows becomes 2.
    if (it != order_.end()) {
        pos_ = it - order_.begin();
    } else {
        pos_ = std::clamp<std::int64_t>(old_pos, 0, static_cast<std::int64_t>(order_.size()) - 1);
        bof_ = eof_ = false;
    }
}

const std::vector<std::uint32_t>& DataSet::Order() const {
    EnsureOrder();
    return order_;
}

// Expects id to be at index preferred already, with pos_ on it, as Post arranges. When the row
// fails the filter it is erased and pos_ stays, so the following row becomes current; if it was
// last, the new last row does, with Eof set.
void DataSet::PlaceInOrder(std::uint32_t id, std::int64_t preferred) {
    // the posted row leaves a filter it no longer passes, and moves to its place in the sort
    const auto at = static_cast<std::size_t>(preferred);
    if (!Passes(id)) {
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
        if (order_.empty()) SetEmptyPosition();
        else if (pos_ >= static_cast<std::int64_t>(order_.size())) {
            pos_ = static_cast<std::int64_t>(order_.size()) - 1;
            eof_ = true;
        }
        return;
    }
    if (!sort_keys_.empty()) {
        auto less = [this](std::uint32_t a, std::uint32_t b) {
            const int c = CompareByKeys(a, b);
            // Breaking ties by id makes this a strict order that matches what RebuildOrder
            // produces, so a later rebuild does not shuffle rows with equal keys.
            return c != 0 ? c < 0 : a < b;
        };
        // a row still between its neighbours stays (the common case: an edit outside the sort columns)
        if ((at == 0 || less(order_[at - 1], id)) && (at + 1 >= order_.size() || less(id, order_[at + 1]))) return;
        // The row has to come out before the search, because upper_bound needs the remaining ids
        // to be in sorted order.
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
        auto it = std::upper_bound(order_.begin(), order_.end(), id, less);
        pos_ = it - order_.begin();
        order_.insert(it, id);
    }
}

// ---- navigation

// Every move first ends an edit; on an empty data set it leaves the cursor at both ends.
bool DataSet::StartMove() {
    CheckActive();
    // When Post refuses the row, its exception leaves from here, so the move does not happen and
    // the edit stays open.
    CheckBrowseMode();
    EnsureOrder();
    if (!order_.empty()) return true;
    SetEmptyPosition();
    return false;
}

void DataSet::First() {
    if (!StartMove()) return;
    pos_ = 0;
    bof_ = true;
    eof_ = false;
}

void DataSet::Last() {
    if (!StartMove()) return;
    pos_ = static_cast<std::int64_t>(order_.size()) - 1;
    bof_ = false;
    eof_ = false;
}

void DataSet::Next() {
    if (!StartMove()) return;
    bof_ = false;
    if (pos_ + 1 < static_cast<std::int64_t>(order_.size())) {
        ++pos_;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void DataSet::Prior() {
    if (!StartMove()) return;
    eof_ = false;
    if (pos_ > 0) {
        --pos_;
        bof_ = false;
    } else {
        bof_ = true;
    }
}

// Returns the signed number of rows actually moved. The step that only raises Eof or Bof is not
// counted: on row 2 of 3, MoveBy(5) goes to row 3, then sets Eof and stops, returning 1.
int DataSet::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !Eof()) {
        Next();
        if (!Eof()) ++moved;
        --distance;
    }
    while (distance < 0 && !Bof()) {
        Prior();
        if (!Bof()) --moved;
        ++distance;
    }
    return moved;
}

bool DataSet::IsEmpty() const {
    if (!store_) return true;
    EnsureOrder();
    // A new row being filled in counts as content here, although RecordCount leaves it out until
    // it is posted.
    return order_.empty() && state_ != dsInsert;
}

int DataSet::RecordCount() const {
    if (!store_) return 0;
    EnsureOrder();
    return static_cast<int>(order_.size());
}

int DataSet::RecNo() const {
    if (!store_) return 0;
    EnsureOrder();
    return pos_ < 0 ? 0 : static_cast<int>(pos_) + 1;
}

// ---- reading the current row

const RowRec* DataSet::CurrentRec() const {
    if (!store_) return nullptr;
    EnsureOrder();
    if (pos_ < 0 || pos_ >= static_cast<std::int64_t>(order_.size())) return nullptr;
    return &store_->Row(order_[static_cast<std::size_t>(pos_)]);
}

// While editing, fields read the edit buffer, so they show values not yet posted; otherwise they
// read the stored row. With no current row the result is a default CellView.
CellView DataSet::CurrentCell(int col) const {
    if (state_ == dsEdit || state_ == dsInsert) return edit_[static_cast<std::size_t>(col)].View();
    const RowRec* r = CurrentRec();
    if (!r) return CellView{};
    return store_->Ref(r->cur).View(col, store_->Layout().Kind(col));
}

void DataSet::CheckWritable(int col) const {
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert) throw Exception("Dataset not in edit or insert mode");
    const Field& f = *fields_[static_cast<std::size_t>(col)];
    if (f.ReadOnly()) throw Exception("Field '" + f.FieldName() + "' cannot be modified");
}

// Hands out the buffer cell for writing and marks the column as touched at once, whether or not
// the new value differs. modified_ is what makes CheckBrowseMode post the edit and not drop it.
Cell& DataSet::EditCell(int col) {
    CheckWritable(col);
    touched_[static_cast<std::size_t>(col)] = true;
    modified_ = true;
    return edit_[static_cast<std::size_t>(col)];
}

// ---- editing

void DataSet::CheckBrowseMode() {
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_) Post();
        else Cancel();
    }
}

void DataSet::Edit() {
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (lock_type_ == ltReadOnly) throw Exception("Cannot modify a read-only dataset");
    EnsureOrder();
    if (order_.empty()) return Insert();
    // The row is remembered by id, not by position, because a change through another cursor can
    // rebuild order_ before Post. The cells are copied into edit_, so Cancel has nothing to undo
    // in the store.
    edit_id_ = order_[static_cast<std::size_t>(pos_)];
    const RowRef row = store_->Ref(store_->Row(edit_id_).cur);
    for (int i = 0; i < FieldCount(); ++i) edit_[static_cast<std::size_t>(i)].Assign(row.View(i, store_->Layout().Kind(i)));
    std::fill(touched_.begin(), touched_.end(), false);
    modified_ = false;
    state_ = dsEdit;
}

void DataSet::Insert() {
    CheckActive();
    // An open edit must end before the buffer is cleared below, since Post takes its values from
    // edit_.
    CheckBrowseMode();
    if (lock_type_ == ltReadOnly) throw Exception("Cannot modify a read-only dataset");
    EnsureOrder();
    for (Cell& c : edit_) c.null = true;
    std::fill(touched_.begin(), touched_.end(), false);
    modified_ = false;
    // The new row will go in front of the current one: at index 2 of 5 it takes index 2 and the
    // old row moves to 3. pos_ itself does not move yet, so Cancel returns to the same row. Append
    // replaces this by the end of the list.
    insert_pos_ = order_.empty() ? 0 : std::max<std::int64_t>(pos_, 0);
    state_ = dsInsert;
}

void DataSet::Append() {
    Insert();
    insert_pos_ = static_cast<std::int64_t>(order_.size());
}

void DataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    state_ = dsBrowse;
    modified_ = false;
}

// Hooks for derived classes, empty here. Post calls CheckRow before anything is written, so
// throwing from it refuses the row and leaves the edit open.
void DataSet::CheckRow(const std::vector<Cell>& /*row*/, std::int64_t /*replacing_id*/) {}
void DataSet::RowChanged(std::uint32_t /*id*/, bool /*removed*/) {}

void DataSet::WriteRowNow(bool inserting, std::uint32_t id) {
    TableWriter& w = *store_->writer;
    if (inserting) w.InsertOne(*store_, edit_, touched_);
    else w.UpdateOne(*store_, store_->Ref(store_->Row(id).cur), edit_);
}

// Runs the checks first, then the table write, then the change to the store, and last the view. An
// exception from a check or from the table write therefore comes before this method alters the
// stored row or leaves edit mode, and the user can correct the values and post again.
void DataSet::Post() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ColumnDef& c = store_->Columns()[i];
        if (c.required && !c.autoinc && edit_[i].null && !(state_ == dsInsert && c.autoinc))
            throw Exception("Field '" + c.name + "' must have a value");
    }
    EnsureOrder();
    const bool inserting = state_ == dsInsert;
    // another cursor over the same rows may have deleted the row meanwhile, or rows around it
    if (!inserting && !store_->Visible(edit_id_))
        throw Exception("The row being edited was deleted through another cursor over the same rows; "
                        "its changes cannot be posted.");
    const std::int64_t replacing = inserting ? -1 : static_cast<std::int64_t>(edit_id_);
    CheckRow(edit_, replacing);
    // A row whose status is usInserted is still pending, so the table has no row to update; an
    // edit to it stays in the store even under ltOptimistic.
    const bool write_now = store_->writer && lock_type_ == ltOptimistic &&
                           (inserting || store_->Row(edit_id_).status != usInserted);
    if (write_now) WriteRowNow(inserting, edit_id_);
    if (!builder_) builder_ = std::make_unique<RowBuilder>();
    RowBuilder& b = *builder_;
    b.Start(store_->Layout());
    for (std::size_t i = 0; i < edit_.size(); ++i) b.SetCell(static_cast<int>(i), edit_[i].View());
    // A change already written to the table is not logged, as it is no longer pending.
    const bool log = !write_now && LogChanges();
    std::uint32_t id;
    if (inserting) {
        id = store_->AddInserted(b, log);
        // The list may have become shorter since Insert or Append noted the place, so the index is
        // limited to the present size.
        pos_ = std::min<std::int64_t>(insert_pos_, static_cast<std::int64_t>(order_.size()));
        order_.insert(order_.begin() + pos_, id);
    } else {
        id = edit_id_;
        store_->Replace(id, b, log);
        // the edited row is the current one unless another cursor changed the rows meanwhile
        const bool at_pos = pos_ >= 0 && pos_ < static_cast<std::int64_t>(order_.size()) &&
                            order_[static_cast<std::size_t>(pos_)] == id;
        auto it = at_pos ? order_.begin() + pos_ : std::find(order_.begin(), order_.end(), id);
        if (it == order_.end()) {
            // the row had left this cursor's filter through a change made elsewhere
            pos_ = std::clamp<std::int64_t>(pos_, 0, static_cast<std::int64_t>(order_.size()));
            it = order_.insert(order_.begin() + pos_, id);
        }
        pos_ = it - order_.begin();
    }
    // a pending new row remembers the columns given, for the insert that writes it later
    if (store_->writer && store_->Row(id).status == usInserted) store_->MarkAssigned(id, touched_);
    state_ = dsBrowse;
    modified_ = false;
    bof_ = eof_ = false;
    // Needs the row at pos_ and the new values in the store, so it comes after both. The version
    // is stamped only afterwards: order_ now reflects the change, and in an unsorted view a
    // rebuild would move an inserted row from the chosen place to its id order.
    PlaceInOrder(id, pos_);
    seen_version_ = store_->Version();
    RowChanged(id, false);
}

// On a row being inserted this only cancels the insert; on a row being edited it drops the edit
// and then deletes the row. The table delete comes before the store's, so if it throws, the row is
// still in the store and in the view.
void DataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert) return Cancel();
    if (state_ == dsEdit) Cancel();
    EnsureOrder();
    if (order_.empty()) throw Exception("Cannot perform this operation on an empty dataset");
    if (lock_type_ == ltReadOnly) throw Exception("Cannot modify a read-only dataset");
    const std::uint32_t id = order_[static_cast<std::size_t>(pos_)];
    const RowRec& r = store_->Row(id);
    const bool write_now = store_->writer && lock_type_ == ltOptimistic && r.status != usInserted;
    if (write_now) store_->writer->DeleteOne(*store_, store_->Ref(store_->OrigOrCur(id)));
    store_->Remove(id, !write_now && LogChanges());
    order_.erase(order_.begin() + pos_);
    seen_version_ = store_->Version();
    RowChanged(id, true);
    if (order_.empty()) return SetEmptyPosition();
    bof_ = false;
    // pos_ already points at the following row after the erase. Only when the last row was removed
    // must it step back: deleting index 2 of 3 leaves size 2, so pos_ becomes 1 with Eof set.
    if (pos_ >= static_cast<std::int64_t>(order_.size())) {
        pos_ = static_cast<std::int64_t>(order_.size()) - 1;
        eof_ = true;
    } else {
        eof_ = false;
    }
}

// ---- pending changes

void DataSet::UpdateBatch(TAffectRecords which) {
    CheckActive();
    CheckBrowseMode();
    if (!store_->HasChanges()) return;
    if (!store_->writer)
        throw Exception("These rows are not connected to a database table, so their changes cannot be written.");
    std::vector<std::uint32_t> ids;
    if (which == arCurrent) {
        if (const RowRec* r = CurrentRec(); r && r->status != usUnmodified) ids.push_back(order_[static_cast<std::size_t>(pos_)]);
    } else {
        // Goes through the store and not order_, so changed rows hidden by the filter and deleted
        // rows are written as well. Any value of which other than arCurrent ends up here.
        for (std::uint32_t id = 0; id < store_->RowCount(); ++id)
            if (store_->Row(id).status != usUnmodified) ids.push_back(id);
    }
    if (ids.empty()) return;
    store_->writer->ApplyBatch(*store_, ids);
    EnsureOrder();
}

void DataSet::CancelBatch(TAffectRecords which) {
    CheckActive();
    // Cancel and not CheckBrowseMode, since that could post the open edit and so make one more
    // change just before undoing them.
    Cancel();
    if (which == arCurrent) {
        if (const RowRec* r = CurrentRec(); r) store_->Revert(order_[static_cast<std::size_t>(pos_)]);
    } else {
        store_->RevertAll();
    }
    EnsureOrder();
}

bool DataSet::HasPendingChanges() const { return store_ && store_->HasChanges(); }

TUpdateStatus DataSet::UpdateStatus() const {
    if (state_ == dsInsert) return usInserted;
    const RowRec* r = CurrentRec();
    return r ? r->status : usUnmodified;
}

TUpdateKind DataSet::UpdateKind() const {
    switch (UpdateStatus()) {
        case usInserted: return ukInsert;
        case usDeleted: return ukDelete;
        default: return ukModify;
    }
}

void DataSet::SetShowDeleted(bool show) {
    if (show == show_deleted_) return;
    show_deleted_ = show;
    if (store_) {
        CheckBrowseMode();
        // The switch does not alter the store's version, so EnsureOrder would see nothing to do;
        // the rebuild has to be forced. The same holds for changes of sort and filter.
        RebuildOrder();
        First();
    }
}

// ---- sort and filter

void DataSet::SetOrderKeys(std::vector<SortKey> keys) {
    sort_keys_ = std::move(keys);
    if (!store_) return;
    CheckBrowseMode();
    // Taken after CheckBrowseMode, because a Post there can move the cursor. The current row is
    // then looked up by id in the new order; if there was none or it is gone, the cursor goes to
    // the first row with Bof set.
    const std::int64_t keep = pos_ >= 0 ? order_[static_cast<std::size_t>(pos_)] : -1;
    RebuildOrder();
    if (order_.empty()) return SetEmptyPosition();
    auto it = std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(keep));
    pos_ = it == order_.end() ? 0 : it - order_.begin();
    bof_ = pos_ == 0 && it == order_.end();
    eof_ = false;
}

void DataSet::SetSort(std::string_view sort) {
    if (!store_) {
        sort_text_ = std::string(sort);
        return;
    }
    EnsureOrder();
    // Parsed before anything is assigned, so a sort text that is refused leaves the present sort
    // in force. While closed, the text is only stored and Attach parses it later.
    std::vector<SortKey> keys = ParseSortText(sort, *store_);
    sort_text_ = std::string(sort);
    SetOrderKeys(std::move(keys));
}

void DataSet::CompileFilter() {
    filter_ = filter_text_.empty() ? nullptr : FilterExpr::Compile(filter_text_, *store_);
}

void DataSet::SetFilter(std::string_view filter) {
    if (store_ && filtered_) {
        // Compiled before any change, so a faulty expression leaves the old filter working. The
        // open edit is then posted while the old filter still applies. With filtering off only the
        // text is kept, and SetFiltered or Attach compiles it.
        auto compiled = FilterExpr::Compile(filter, *store_);
        CheckBrowseMode();
        filter_text_ = std::string(filter);
        filter_ = std::move(compiled);
        RebuildOrder();
        First();
        return;
    }
    filter_text_ = std::string(filter);
}

void DataSet::SetFiltered(bool on) {
    if (!store_) {
        filtered_ = on;
        return;
    }
    CheckBrowseMode();
    // Comes before filtered_ is set, so if the text does not compile, the switch and the rows
    // shown stay as they were.
    if (on) CompileFilter();
    filtered_ = on;
    RebuildOrder();
    First();
}

// ---- bookmarks and clones

Bookmark DataSet::GetBookmark() const {
    const RowRec* r = CurrentRec();
    if (!r) return {};
    // Holds the row id and not the position, which is why it still finds the row after a new sort.
    // GotoBookmark searches order_ for it from the start.
    return {order_[static_cast<std::size_t>(pos_)]};
}

bool DataSet::BookmarkValid(const Bookmark& bm) const {
    if (!store_ || bm.Empty()) return false;
    EnsureOrder();
    return std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(bm.id)) != order_.end();
}

void DataSet::GotoBookmark(const Bookmark& bm) {
    CheckActive();
    CheckBrowseMode();
    EnsureOrder();
    auto it = bm.Empty() ? order_.end() : std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(bm.id));
    if (it == order_.end()) throw Exception("Record not found");
    pos_ = it - order_.begin();
    bof_ = eof_ = false;
}

void DataSet::Clone(const DataSet& source) {
    source.CheckActive();
    // The rows, labels and lock type are taken out before Attach, whose Close empties store_ and
    // fields_; this way a data set can even be cloned onto itself.
    std::shared_ptr<RowStore> shared = source.store_;
    std::vector<std::pair<std::string, bool>> labels;
    for (const auto& f : source.fields_) labels.emplace_back(f->DisplayLabel(), f->ReadOnly());
    const TLockType lock = source.lock_type_;
    filter_text_.clear();
    filtered_ = false;
    // Attach would otherwise carry this cursor's old sort over to the new rows.
    sort_text_.clear();
    Attach(std::move(shared));
    lock_type_ = lock;
    for (std::size_t i = 0; i < labels.size() && i < fields_.size(); ++i) {
        fields_[i]->SetDisplayLabel(labels[i].first);
        fields_[i]->SetReadOnly(labels[i].second);
    }
}

std::size_t DataSet::MemoryUsed() const {
    if (!store_) return 0;
    // Counts the capacity reserved, not just the ids in use. Cursors that share a store each
    // report its full size, so their figures must not be added up.
    return store_->BytesReserved() + order_.capacity() * sizeof(std::uint32_t);
}

// ---- persistence

std::string DataSet::SaveToXml() const {
    // Writes from the store, so values in an edit not yet posted are left out.
    CheckActive();
    return rowsetxml::Write(*store_, Order());
}

void DataSet::SaveToFile(const std::string& path) const { rowsetxml::WriteFile(path, SaveToXml()); }

void DataSet::LoadFromXml(std::string_view xml) {
    // Read first, so that if it throws, the present rows are still in place. The sort is dropped,
    // but an active filter stays and Attach compiles it against the loaded columns.
    std::shared_ptr<RowStore> store = rowsetxml::Read(xml);
    sort_text_.clear();
    Attach(std::move(store));
}

void DataSet::LoadFromFile(const std::string& path) { LoadFromXml(rowsetxml::ReadFile(path)); }

}  // namespace qv
