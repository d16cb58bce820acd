#pragma once
// The record set over one product table: the rows of a where-list's select, held as a second cursor
// over the query's rows and read and written by field id, with a filter stack, edit and post helpers
// that post only what they opened, typed reads with fixed NULL rules, conditional writes, per-row
// control bits, the frozen flag, duplicate removal and a one-row copy. Changes stay in the rows
// (batch-optimistic) until the owner calls UpdateBatch.
//
// Make record sets with Create<T>(...) so that the record class's AfterCreate runs once the rows are
// in place.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/fs_Fins.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Variant.h"

namespace qv {

class MemDataSet;
class Query;
class TFsvOpsIntf;
class TObjectList;

// One level of the filter stack: the filter and the row current before the push.
class TFilterRec {
public:
    std::string OrigFilter;
    Bookmark OrigBM;
    std::string OrigIndexName;  // kept by the in-memory record set only
};

// The column's value by its type, for the record sets' typed reads: integers, floats, currency and
// dates read NULL as 0; a byte block is cut to Size when Size is at least 1; any other type (text and
// Boolean included) gives its value as it is.
Variant FieldValueByType(const Field& f, int Size);
// The filter stack of the record sets. The push saves the filter text and the current row as a level and
// shows the rows of NewFilter, trimmed ("Clr_Filters" shows every row); a blank NewFilter saves the level
// alone. It is true when a filter was applied. A filter that cannot be read pushes no level, leaves the
// filter text, the filtering state and the current row as they were and raises "The filter "X" cannot be
// applied: ...". The pop gives back the filter text of the last level (filtering on when it is not empty)
// and returns that level, or nullptr when the stack is empty; filtering is off in either case.
bool PushFilterLevel(DataSet& ds, std::vector<std::unique_ptr<TFilterRec>>& FilterList, std::string_view NewFilter);
std::unique_ptr<TFilterRec> PopFilterLevel(DataSet& ds, std::vector<std::unique_ptr<TFilterRec>>& FilterList);

class TADOrec : public DataSet {
public:
    // Builds the record set and then runs its AfterCreate.
    template <class T = TADOrec, class... Args>
    static std::unique_ptr<T> Create(Args&&... args) {
        auto rec = std::make_unique<T>(std::forward<Args>(args)...);
        rec->AfterCreate();
        return rec;
    }

    // Without a where-list the record set stays empty and closed. With one it selects SelectFldNames
    // ("*" or column names, comma separated; the columns the sort and the date positioning need are
    // added) under the list, falls back to the user's representative ids where the type has them,
    // re-runs an empty "LatestPrior" choice with "=", and ends on the first row (the last one for a
    // "LatestPrior" item). Items the fall-backs change stay changed in the caller's list. Raises
    // qv::Exception when the query cannot be opened.
    TADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList = nullptr,
            std::string SelectFldNames = "*", bool GetDistinct = false);
    ~TADOrec() override;

    // ---- virtual hooks of the record classes
    virtual void AfterCreate() {}
    // The current row's value by the column's type: Null on an empty record set; NULL reads as "", 0,
    // False or day 0; text is cut to the column's size; a zero exchange rate reads as 1.
    virtual Variant TFldValue(int FldId, int Size = 0);
    // TFldValue as text without leading and trailing spaces.
    std::string TFldText(int FldId);
    virtual void CalcRecFields(const ByteSet& /*FldSet*/, bool /*DoAllRecs*/) {}
    // Writes one column (with ReplaceNullOnly only into a NULL one), upper-cased for the type's
    // upper-case fields and cut to a text column's size; opens and posts an edit when none is open. On
    // an error the edit it opened is cancelled, the error goes to the job's callback, and false comes
    // back; it never raises.
    virtual bool SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly = false);
    virtual bool SeTFldIf(int FldId, const Variant& Value, TioUpdateAction UpdateAction);
    // Deletes rows equal on every column but the ignored ones; the date the table must be recomputed
    // from, or Null when none was found.
    virtual Variant Deduplicate(const ByteSet& ExceptFlds, bool UpdBatch);

    // ---- reads
    // The column of the field id; raises "Field 'X' not found" when the rows lack it. A NULL Boolean
    // is set to False (entering edit state without owing a post).
    Field& TFld(int FldId);
    Variant TFldValueWNullChk(int FldId, std::string_view OverrideNullStr, int Size = 0);
    bool TFldIsNullorBlank(int FldId);
    TacNum TacVal(int FldId);
    bool TFindField(int FldId);
    bool ContainsFieldSet(const ByteSet& FldSet);
    bool IsFrozen();
    bool EoforEmpty() const;
    bool IsOnRecord() const;
    bool IsNilOrEmpty() const { return !IsOnRecord(); }

    // ---- navigation and editing
    void FsFirst();
    void FsLast();
    void FsEdit();
    void FsPost();
    void fsPostReEdit();
    void FsInsert(bool AtEnd);
    void FsAppend() { FsInsert(true); }
    void FsDelete();

    // ---- filters
    void PushFilter(std::string_view NewFilter);
    void PopFilter(bool RestoreBM);
    int FilterDepth() const { return static_cast<int>(FilterList.size()); }

    // ---- control bits (types without a control-bit column read 0 and ignore writes)
    bool GetCtrlBit(int BitFldId);
    void SetCtrlBit(int BitFldId, bool SetToOn);
    bool CtrlBitsAreSet(std::int32_t BitsMask);
    void SetProgCtrlNibble(int BitId, int Nibble);

    // A one-row in-memory copy of the current row (same fields); nullptr at the beginning, past the
    // end or on an empty record set.
    std::unique_ptr<MemDataSet> GetTmpADOrec();
    // The pending changes become the rows as read, so no later UpdateBatch writes them: for rows a
    // reader is shown that the table does not hold. With a WriteRefusal the rows no longer differ from
    // the table by the reader's edits alone, so they lose their table: UpdateBatch of any change raises
    // WriteRefusal, and nothing of them is written.
    void KeepChangesUnwritten(std::string WriteRefusal = {});
    // DataSet's UpdateBatch, refused for rows kept unwritten with a refusal.
    void UpdateBatch(TAffectRecords which = arAll);
    bool WritesRefused() const { return !write_refusal_.empty(); }

    std::uint8_t Rectype = 0;
    TFsvOpsIntf* FsvOps = nullptr;  // not owned
    bool NeedToPost = false;
    bool AssignedADOds = false;

protected:
    // For TAssignedADOrec: the record set over an open data set of the caller's.
    TADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, DataSet& iAdoDS);

    // The column of a field id, or nullptr; resolved once for each rows attached (clone, load).
    Field* FieldOfId(int FldId);
    // The type's table for messages ("record type N" outside the tables).
    std::string TableText() const;

    std::unique_ptr<Query> adoDS;
    std::vector<std::unique_ptr<TFilterRec>> FilterList;

private:
    void ResolveFieldIds();
    // The column of a field id; raises the data-access layer's "Field 'X' not found" without it.
    Field& ColumnOfId(int FldId);
    // A write that failed goes to the job's log (the trace without a callback); never raises.
    void ReportSetFailure(int FldId, std::string_view reason) const;

    // The column index of each field id (-1: not in the rows) for the rows it was resolved on:
    // indexes rather than Field pointers, which a data set rebuilds whenever it is attached again,
    // and the rows known by their owner, which no later rows can share.
    std::array<std::int16_t, 128> col_of_id_{};
    std::weak_ptr<RowStore> resolved_for_;
    std::string write_refusal_;
};

class TAssignedADOrec : public TADOrec {
public:
    // Clones the caller's open data set (kept, never freed here) and moves to its current row.
    TAssignedADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, DataSet& iAdoDS);
};

// A filter on a caller's record set for the length of one scope: popped, with the caller's current
// row, on every way out (a row that cannot be gone back to leaves the set on its first row).
class TPushedFilter {
public:
    TPushedFilter(TADOrec& rec, std::string_view filter) : rec_(rec) { rec_.PushFilter(filter); }
    ~TPushedFilter() {
        try {
            rec_.PopFilter(true);
        } catch (...) {
        }
    }
    TPushedFilter(const TPushedFilter&) = delete;
    TPushedFilter& operator=(const TPushedFilter&) = delete;

private:
    TADOrec& rec_;
};

}  // namespace qv
