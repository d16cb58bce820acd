#pragma once
// Client-side rows with a cursor: the common base of Query (rows of a select) and MemDataSet
// (rows made in memory). Navigation follows the data-access layer's rules:
// - after Open and First the first row is current and Bof is true; Prior on the first row sets
//   Bof; Next on the last row sets Eof and leaves the last row current;
// - Last makes the last row current with Bof and Eof false;
// - an empty data set has Bof and Eof both true;
// - Delete makes the following row current; deleting the last row leaves the new last row
//   current with Eof true.
// Moving the cursor while editing posts the edit first (a new row nobody filled in is
// dropped). Text is sorted, filtered and compared without regard to (ASCII) case, as the
// database's collation does.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbTypes.h"
#include "platform/db/Field.h"

namespace qv {

class RowStore;
class RowBuilder;
class FilterExpr;
struct Cell;
struct CellView;
struct RowRec;

// A row's identity; stays valid while the row exists, across sorting and filtering.
struct Bookmark {
    std::int64_t id = -1;
    bool Empty() const { return id < 0; }
    bool operator==(const Bookmark&) const = default;
};

struct SortKey {
    int column = 0;
    bool descending = false;
};

class DataSet {
public:
    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    bool Active() const { return state_ != dsInactive; }
    TDataSetState State() const { return state_; }
    // Drops the rows of this cursor (pending changes of batch mode are lost).
    virtual void Close();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index);
    // Names are compared without regard to case. FieldByName raises "Field 'X' not found".
    Field& FieldByName(std::string_view name);
    Field* FindField(std::string_view name);
    std::vector<std::string> FieldNames() const;

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const;
    int RecordCount() const;
    // 1-based position of the current row, 0 when empty.
    int RecNo() const;

    // ltOptimistic (the default) writes each posted or deleted row at once; ltBatchOptimistic
    // keeps changes in the rows until UpdateBatch.
    TLockType LockType() const { return lock_type_; }
    void SetLockType(TLockType t) { lock_type_ = t; }

    // Edit on an empty data set inserts. Post raises "Field 'X' must have a value" for a
    // required field left NULL.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // A field was set since Edit, Insert or Append.
    bool Modified() const { return modified_; }

    // Writes the pending inserts, changes and deletes to the table, all or nothing: in a
    // transaction of its own, or in a savepoint of the caller's open transaction. On failure
    // nothing is written, the error names the table, the row's key and the database's message,
    // and the changes stay pending. Generated keys are read back into the rows.
    void UpdateBatch(TAffectRecords which = arAll);
    // Undoes pending changes in the rows.
    void CancelBatch(TAffectRecords which = arAll);
    bool HasPendingChanges() const;
    TUpdateStatus UpdateStatus() const;
    TUpdateKind UpdateKind() const;
    // Rows deleted but not yet written are shown too (with their old values).
    void SetShowDeleted(bool show);

    // "A ASC, B DESC"; "" restores the order the rows were read in.
    void SetSort(std::string_view sort);
    const std::string& Sort() const { return sort_text_; }
    // Column op value ('text' with '' for a quote, numbers, NULL, True, False), AND, OR, NOT,
    // parentheses, IS [NOT] NULL, [NOT] LIKE with * or % for any text, IN (...).
    void SetFilter(std::string_view filter);
    const std::string& Filter() const { return filter_text_; }
    void SetFiltered(bool on);
    bool Filtered() const { return filtered_; }

    Bookmark GetBookmark() const;
    // Raises "Record not found" when the row is gone or hidden by the filter.
    void GotoBookmark(const Bookmark& bm);
    bool BookmarkValid(const Bookmark& bm) const;

    // This data set becomes a second cursor over the source's rows: changes through either are
    // seen by both, and the rows stay alive as long as either does. Sort and filter start empty.
    void Clone(const DataSet& source);

    // The rows the cursor shows (filter applied, in its order) in the XML persistence format:
    // the rowset schema with the column definitions, then the rows. Written to a temporary
    // file and renamed, so a failed save leaves no half-written file.
    void SaveToFile(const std::string& path) const;
    std::string SaveToXml() const;
    // Replaces the data set by the rows of a file; the result is not connected to a table.
    void LoadFromFile(const std::string& path);
    void LoadFromXml(std::string_view xml);

    // Bytes held for the rows and this cursor's order.
    std::size_t MemoryUsed() const;

protected:
    // Makes the rows of store current, as a freshly opened data set.
    void Attach(std::shared_ptr<RowStore> store);
    const std::shared_ptr<RowStore>& Store() const { return store_; }
    void SetOrderKeys(std::vector<SortKey> keys);
    const std::vector<SortKey>& OrderKeys() const { return sort_keys_; }
    // Whether changes go into the change log when rows are not written at once.
    virtual bool LogChanges() const { return true; }
    // Raises when the new or changed row breaks a rule of the data set (unique indexes).
    virtual void CheckRow(const std::vector<Cell>& row, std::int64_t replacing_id);
    // Called after a row was posted (removed: deleted).
    virtual void RowChanged(std::uint32_t id, bool removed);
    void CheckActive() const;
    void CheckBrowseMode();
    // The ids of the rows the cursor shows, in order.
    const std::vector<std::uint32_t>& Order() const;

private:
    friend class Field;
    friend class MemDataSet;
    CellView CurrentCell(int col) const;
    const RowRec* CurrentRec() const;
    std::uint32_t CurrentId() const { return order_[static_cast<std::size_t>(pos_)]; }
    void CheckWritable(int col) const;
    Cell& EditCell(int col);
    void EnsureOrder() const;
    void RebuildOrder() const;
    void SortOrder() const;  // order_ by sort_keys_, stable
    int CompareByKeys(std::uint32_t a, std::uint32_t b) const;  // by sort_keys_ only
    bool Passes(std::uint32_t id) const;
    void PlaceInOrder(std::uint32_t id, std::int64_t preferred);
    void BuildFields();
    void CompileFilter();
    void SetEmptyPosition() const;
    bool StartMove();  // false: nothing to move to
    void WriteRowNow(bool inserting, std::uint32_t id);

    std::shared_ptr<RowStore> store_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<int> by_name_;  // field indexes sorted by name (case ignored)

    mutable std::vector<std::uint32_t> order_;
    mutable std::uint64_t seen_version_ = 0;
    mutable std::int64_t pos_ = -1;
    mutable bool bof_ = true;
    mutable bool eof_ = true;

    TDataSetState state_ = dsInactive;
    std::vector<Cell> edit_;
    std::vector<bool> touched_;
    bool modified_ = false;
    std::int64_t insert_pos_ = 0;
    std::uint32_t edit_id_ = 0;  // the row being edited

    std::vector<SortKey> sort_keys_;
    std::string sort_text_;
    std::string filter_text_;
    bool filtered_ = false;
    std::unique_ptr<FilterExpr> filter_;
    std::unique_ptr<RowBuilder> builder_;
    bool show_deleted_ = false;
    TLockType lock_type_ = ltOptimistic;
};

}  // namespace qv
