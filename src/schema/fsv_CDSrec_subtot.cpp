// The in-memory record set's write-back into its base and its temporary subtotal and grand-total rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/QVUtils_text.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"

namespace qv {

namespace {

// The index name prefix of the subtotal order.
constexpr std::uint8_t kCdsSubTotIndexPrefix = 2;

// How a column takes part in a subtotal: summed, or the last row's value kept.
enum class SubTotKind : std::uint8_t { None, Sum, Keep, KeepDay };

// Integer columns are kept, not summed, so a number such as settle days carries over from the last
// row. Types listed nowhere, such as Booleans and plain times, get None and stay out of the
// running values.
SubTotKind SubTotKindOf(TFieldType type) {
    if (IsTextType(type)) return SubTotKind::Keep;
    switch (type) {
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: return SubTotKind::Sum;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc: return SubTotKind::Keep;
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: return SubTotKind::KeepDay;
        default: return SubTotKind::None;
    }
}

// The zero has the type Accumulate adds in: a double for ftFloat, Currency for the other summed
// types.
Variant ZeroSum(TFieldType type) { return type == ftFloat ? Variant(0.0) : Variant(Currency()); }

// What a required field left NULL gets; Empty for the types that get nothing.
Variant RequiredStandIn(TFieldType type) {
    if (IsTextType(type)) return Variant("~");
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc: return Variant(0);
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: return ZeroSum(type);
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp: return Variant::FromDate(0.0);
        default: return Variant();
    }
}

// Break values compare as text without regard to case.
bool SameBreakValue(const Variant& a, const Variant& b) { return SameText(VarToStr(a), VarToStr(b)); }

// The subtotal walk over one record set: the columns taken into account and the running values of
// each level.
class SubTotalWalk {
public:
    // The numbers and sets hold field ids, and a BreakFld2 of 0 means a single level. ReqFldSet
    // names columns that must not stay NULL, StFldSet those whose sums each level shows.
    struct Settings {
        int BreakFld1 = 0;
        int BreakFld2 = 0;
        std::string BreakSTstr;
        ByteSet ReqFldSet, StFldSet, BreakSTStrSet;
    };

    SubTotalWalk(TCDSrec& rec, Settings s) : rec_(rec), s_(std::move(s)) {
        const int rt = rec.Rectype;
        const std::string tempName = TempRecordFieldName(rt);
        temp_ = tempName.empty() ? nullptr : rec.FindField(tempName);
        tempId_ = tempName.empty() ? 0 : FieldIdByName(rt, tempName);
        // With a temporary-record column the walk covers the ids up to that column; otherwise it
        // covers every field definition of the type.
        lastFld_ = tempId_ > 0 ? tempId_ : static_cast<int>(FieldDefTableForRecType(rt).size());
        seqId_ = SequenceFieldId(rt);
        keySet_ = MatchKeyFieldSet(rt) | UniqueFieldSet(rt);
        // without a sequence number the row's own key identifies it, and a total must not repeat it
        if (seqId_ <= 0) ownKey_ = PrimaryKeyFieldSet(rt);
        // Indexed directly by field id, so slot 0 stays unused. A column the record set lacks
        // keeps a null field pointer, which the later loops skip.
        cols_.assign(static_cast<std::size_t>(lastFld_) + 1, Column{});
        for (int id = 1; id <= lastFld_; ++id) {
            Column& c = cols_[static_cast<std::size_t>(id)];
            const std::string_view name = FieldNameById(rt, id);
            c.field = name.empty() ? nullptr : rec.FindField(name);
            if (!c.field) continue;
            c.type = c.field->DataType();
            c.kind = SubTotKindOf(c.type);
            c.text = IsTextType(c.type);
        }
        // only text fields take the grand total's label
        for (int id = 0; id <= 255; ++id)
            if (s_.BreakSTStrSet.Has(id) && !IsTextType(FieldTypeById(rt, id))) s_.BreakSTStrSet.Exclude(id);
        for (Level* level : {&inner_, &outer_, &grand_}) level->assign(cols_.size(), Variant());
    }

    // The order of the walk: break field 1, the temporary-record column, break field 2, then the
    // text fields that take the grand total's label.
    StringList SortFields() const {
        // Run finds the end of a group by comparing neighbouring rows, so the rows must be in this
        // order first. A field that qualifies twice is listed once, at its earliest place.
        StringList fields;
        const auto add = [&fields](std::string_view name) {
            if (!name.empty() && fields.IndexOf(name) < 0) fields.Add(std::string(name));
        };
        const int rt = rec_.Rectype;
        add(FieldNameById(rt, s_.BreakFld1));
        add(TempRecordFieldName(rt));
        if (s_.BreakFld2 != 0) add(FieldNameById(rt, s_.BreakFld2));
        for (int id = 1; id <= 255; ++id)
            if (s_.BreakSTStrSet.Has(id)) add(FieldNameById(rt, id));
        return fields;
    }

    // Makes one pass and inserts total rows while reading. With symbols X, X, Y under account A
    // and then account B, reaching Y writes the row for X; reaching B writes Y's row and then A's.
    void Run(bool appendGT) {
        // Must precede the first insert, because FinishRow numbers each new row from
        // CurMaxSequenceNo.
        NumberAfterHighestSequence();
        const int rt = rec_.Rectype;
        Field& break1 = rec_.FieldByName(FieldNameById(rt, s_.BreakFld1));
        Field* break2 = s_.BreakFld2 != 0 ? &rec_.FieldByName(FieldNameById(rt, s_.BreakFld2)) : nullptr;
        bool anyRow = false;
        Variant prev1, prev2;
        rec_.First();
        while (!rec_.Eof()) {
            // Rows written by CloseLevel can sort ahead of the cursor and be met later in this
            // same pass. Skipping them keeps subtotals from being added into other totals.
            if (temp_ && temp_->AsBoolean()) {
                rec_.Next();
                continue;
            }
            const Variant b1 = break1.AsVariant();
            const Variant b2 = break2 ? break2->AsVariant() : Variant();
            if (anyRow) {
                const bool outerEnds = !SameBreakValue(prev1, b1);
                // the inner level closes first, so its row comes before the outer level's
                if (break2 && (outerEnds || !SameBreakValue(prev2, b2))) CloseLevel(inner_, false);
                if (outerEnds) CloseLevel(outer_, true);
            }
            // Comes after the closing of levels, so the first row of a new group counts only
            // towards that group.
            Accumulate();
            prev1 = b1;
            prev2 = b2;
            anyRow = true;
            rec_.Next();
        }
        // The last group has no following row to reveal its end, so it is closed here. If the walk
        // met nothing but temporary rows, no subtotal is written.
        if (anyRow) {
            if (break2) CloseLevel(inner_, false);
            CloseLevel(outer_, true);
        }
        if (appendGT) AppendGrandTotal();
    }

private:
    using Level = std::vector<Variant>;
    struct Column {
        Field* field = nullptr;
        TFieldType type = ftUnknown;
        SubTotKind kind = SubTotKind::None;
        bool text = false;
    };

    // New rows are numbered past every row's number, hidden or not, so no key is given twice.
    void NumberAfterHighestSequence() {
        if (seqId_ <= 0 || seqId_ > lastFld_ || !cols_[static_cast<std::size_t>(seqId_)].field) return;
        MemDataSet all;
        all.CloneCursor(rec_, false);
        Field& seq = all.FieldByName(cols_[static_cast<std::size_t>(seqId_)].field->FieldName());
        for (all.First(); !all.Eof(); all.Next()) rec_.CurMaxSequenceNo = std::max(rec_.CurMaxSequenceNo, seq.AsLargeInt());
    }

    // Adds the current row to all three levels at once. No level is built from another's total, so
    // closing the inner one can reset its sums without touching the outer or grand ones.
    void Accumulate() {
        for (int id = 1; id <= lastFld_; ++id) {
            const Column& c = cols_[static_cast<std::size_t>(id)];
            if (!c.field) continue;
            switch (c.kind) {
                case SubTotKind::Sum:
                    for (Level* level : {&inner_, &outer_, &grand_}) {
                        Variant& v = (*level)[static_cast<std::size_t>(id)];
                        if (c.type == ftFloat) v = Variant((v.IsEmptyOrNull() ? 0.0 : v.AsDouble()) + c.field->AsFloat());
                        else v = Variant((v.IsEmptyOrNull() ? Currency() : v.AsCurrency()) + c.field->AsCurrency());
                    }
                    break;
                case SubTotKind::Keep:
                case SubTotKind::KeepDay: {
                    // Each row overwrites the kept value, even with NULL, so a level closes with
                    // its last row's value. Dates lose their time of day: 45352.25 becomes 45352.
                    Variant value = c.field->AsVariant();
                    if (c.kind == SubTotKind::KeepDay && !value.IsNull())
                        value = Variant::FromDate(std::floor(c.field->AsDateTime()));
                    for (Level* level : {&inner_, &outer_, &grand_}) (*level)[static_cast<std::size_t>(id)] = value;
                    break;
                }
                case SubTotKind::None: break;
            }
        }
    }

    void Assign(const Column& c, int id, Variant value) {
        if (value.IsEmptyOrNull() && s_.ReqFldSet.Has(id)) value = RequiredStandIn(c.type);
        if (!value.IsEmptyOrNull()) c.field->SetAsVariant(value);
    }

    // Marks the new row temporary and numbers it, posts it and returns to the row the walk stood on.
    void FinishRow(const Bookmark& walkAt) {
        // The flag and the number must be in the row before Post stores it; an unflagged total
        // would be summed as data if the walk met it.
        if (temp_) temp_->SetAsBoolean(true);
        if (seqId_ > 0) rec_.SetNextSeqNumber(seqId_);
        rec_.Post();
        if (rec_.BookmarkValid(walkAt)) rec_.GotoBookmark(walkAt);
    }

    // Columns up to the higher break field id, labelled columns and those in StFldSet show the
    // running value. Other key columns get a zero sum or the last value, and the rest stay Empty
    // unless required.
    void CloseLevel(Level& level, bool outer) {
        const Bookmark walkAt = rec_.GetBookmark();
        rec_.Insert();
        for (int id = 1; id <= lastFld_; ++id) {
            const Column& c = cols_[static_cast<std::size_t>(id)];
            if (!c.field || id == seqId_ || id == tempId_) continue;
            Variant& running = level[static_cast<std::size_t>(id)];
            Variant value;
            if (!(id > s_.BreakFld1 && id > s_.BreakFld2) || s_.BreakSTStrSet.Has(id) || s_.StFldSet.Has(id)) {
                value = running;
                // The sum is copied into value before the reset. If X adds up to 15 and Y to 2,
                // Y's row shows 2, not 17.
                if (c.kind == SubTotKind::Sum && s_.StFldSet.Has(id)) running = ZeroSum(c.type);
            } else if (keySet_.Has(id)) {
                value = c.kind == SubTotKind::Sum ? ZeroSum(c.type) : running;
            }
            // The suffix sets the outer row apart from the inner ones: account A with symbol X
            // gives an inner row "A", "X" and an outer row "A_", "_".
            if (outer && c.text) {
                if (id == s_.BreakFld1) value = Variant(VarToStr(value) + "_");
                else if (id == s_.BreakFld2) value = Variant("_");
                else if (ownKey_.Has(id)) value = Variant(VarToStr(value) + "_");
            }
            Assign(c, id, std::move(value));
        }
        FinishRow(walkAt);
    }

    // Shows every summed column, in StFldSet or not: a commission of 1 on four rows gives 4 here.
    // Kept values are left out, so a date stays NULL unless it is required.
    void AppendGrandTotal() {
        const Bookmark walkAt = rec_.GetBookmark();
        rec_.Append();
        for (int id = 1; id <= lastFld_; ++id) {
            const Column& c = cols_[static_cast<std::size_t>(id)];
            if (!c.field || id == seqId_ || id == tempId_) continue;
            Variant value;
            if (c.kind == SubTotKind::Sum) value = grand_[static_cast<std::size_t>(id)];
            if (s_.BreakSTStrSet.Has(id)) value = Variant(s_.BreakSTstr);
            Assign(c, id, std::move(value));
        }
        FinishRow(walkAt);
    }

    TCDSrec& rec_;
    Settings s_;
    Field* temp_ = nullptr;
    int tempId_ = 0;
    int lastFld_ = 0;
    int seqId_ = -1;
    ByteSet keySet_;
    ByteSet ownKey_;  // key columns a total row must not repeat
    std::vector<Column> cols_;  // by field id
    Level inner_, outer_, grand_;
};

}  // namespace

// Without AssignedData this is a second cursor over the base's own rows, and emptying the base
// would delete the rows about to be copied. Hence the early return.
void TCDSrec::UpdateBaseDataSet() {
    if (!AssignedData || !BaseCDS) return;
    MemDataSet& base = *BaseCDS;
    // A change still open in the current row has to be posted to be among the rows copied.
    if (State() == dsEdit || State() == dsInsert) Post();
    const bool wasFiltered = Filtered();
    const bool baseWasFiltered = base.Filtered();
    const Bookmark here = GetBookmark();
    // The base is emptied whole, so rows hidden by this record set's filter must be read as well
    // or they would be lost.
    SetFiltered(false);
    base.SetFiltered(false);
    base.EmptyDataSet();
    // rows go in unordered; the base's order comes back afterwards
    const std::string baseIndex = base.IndexName();
    // The order can come from a named index or from a field list. Both are saved, and restore sets
    // one of them, the name first.
    const std::string baseIndexFields = base.IndexFieldNames();
    base.SetIndexName("");

    Field* baseSeq = nullptr;
    bool seqWasReadOnly = false;
    if (const std::string_view seqName = SequenceFieldName(Rectype); !seqName.empty()) {
        baseSeq = base.FindField(seqName);
        if (baseSeq) {
            seqWasReadOnly = baseSeq->ReadOnly();
            baseSeq->SetReadOnly(false);
        }
    }
    // Runs after success and after failure alike. An insert left open by a failed assignment or
    // post is cancelled before the other settings are put back.
    const auto restore = [&] {
        if (base.State() == dsInsert) base.Cancel();
        if (baseSeq) baseSeq->SetReadOnly(seqWasReadOnly);
        if (!baseIndex.empty()) base.SetIndexName(baseIndex);
        else if (!baseIndexFields.empty()) base.SetIndexFieldNames(baseIndexFields);
        // The base takes over this record set's filter text but keeps its own on or off state.
        base.SetFilter(Filter());
        base.SetFiltered(baseWasFiltered);
        SetFiltered(wasFiltered);
        if (BookmarkValid(here)) GotoBookmark(here);
    };

    try {
        std::vector<std::pair<Field*, Field*>> columns;  // from, to
        for (int i = 0; i < FieldCount(); ++i)
            if (Field* to = base.FindField(Fields(i).FieldName())) columns.emplace_back(&Fields(i), to);
        for (First(); !Eof(); Next()) {
            base.Append();
            for (const auto& [from, to] : columns) to->SetAsVariant(from->AsVariant());
            base.Post();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Returns true when there was nothing to total and false once the walk has run, so the result is
// no success flag.
bool TCDSrec::InsertGenericTempSubTotRecs(int BreakFld1, int BreakFld2, std::string_view BreakSTstr, bool AppendGT,
                                          const ByteSet& ReqFldSet, const ByteSet& StFldSet,
                                          const ByteSet& BreakSTStrSet) {
    if (IsEmpty()) return true;
    SubTotalWalk walk(*this, {BreakFld1, BreakFld2, std::string(BreakSTstr), ReqFldSet, StFldSet, BreakSTStrSet});
    const StringList order = walk.SortFields();
    SetCDSIndexOnFields(kCdsSubTotIndexPrefix, this, &order, 0, false);
    walk.Run(AppendGT);
    UpdateBaseDataSet();
    // The write-back puts the base's former order back, so the new order can be set only after it.
    // In the shared case the write-back does nothing, and the base cursor still gets its index
    // here.
    SetCDSIndexOnFields(kCdsSubTotIndexPrefix, BaseCDS, &order, 0, false);
    return false;
}

}  // namespace qv
