/*
 * Keeps work records in memory, one list for each record type, and moves them to database tables.
 * TDatOps owns the lists and a search cursor for each type; a TDatRec holds one datum for each
 * field, and a TWrkRec walks a list by index through an optional text filter. Cursors on one type
 * share the same list, so a record added, changed or deleted through one is seen by the others.
 * Values enter through SetFld, are read back through ReadValue, and go out through
 * MoveWrkRecsToDB, which inserts or overwrites rows inside a single Atomically call.
 */
#include "finops/TDatOps.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <exception>
#include <utility>
#include <vector>

#include "finops/BoundKeySelect.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/TGlobalBL.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/fs_TabView.h"
#include "schema/io_Decl.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

// Caps a record at 127 fields: the last index taken is 126, which gives field id 127.
constexpr int kDatMaxFieldId = 127;

// A new datum holds 0 for integer and Boolean fields and empty text for every other.
Variant DatInitialValue(TFieldType type) {
    if (type == ftInteger || type == ftBoolean) return Variant(0);
    return Variant(std::string());
}

// Integer kinds are left out, so a factor passed to MoveDataToFromADODataSet does not reach them
// even when their id is in the factor set.
bool DatIsNumericKind(TFieldType type) {
    return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd;
}

// Null and unset values stay as they are; money keeps its fixed point.
Variant DatFactored(const Variant& v, double factor) {
    if (v.IsEmptyOrNull()) return v;
    if (v.VarType() == varCurrency) return Variant(v.AsCurrency() * factor);
    return Variant(v.AsDouble() * factor);
}

}  // namespace

// Builds the data in table order and stops at the first blank field id. Item i gets field id i +
// 1, and Datum depends on this match between position and id, so no entry may be skipped in the
// middle.
TDatRec::TDatRec(std::uint8_t iRtype) : Rectype(iRtype) {
    const auto fields = FieldDefTableForRecType(iRtype);
    for (std::size_t i = 0; i < fields.size() && i < static_cast<std::size_t>(kDatMaxFieldId); ++i) {
        if (Trim(fields[i].FieldIdStr).empty()) break;
        const TFieldType type = fields[i].FieldType;
        FldList.Add(std::make_unique<TIODatum>(static_cast<std::int32_t>(i + 1), DatInitialValue(type), type,
                                               static_cast<std::uint8_t>(1)));
    }
}

TDatRec::~TDatRec() = default;

// Ids start at 1 while list positions start at 0, so id 1 is item 0. The method is const but hands
// out a writable datum, which SetFld uses to change the record.
TIODatum& TDatRec::Datum(int FldId) const {
    if (FldId < 1 || FldId > FldList.Count())
        throw Exception("Invalid FieldId!!, Rectype=" + std::to_string(Rectype) + " FieldId=" + std::to_string(FldId));
    return *FldList.ItemAs<TIODatum>(FldId - 1);
}

// Copies each field by column name in the direction ToFrom gives. The factor applies only when
// reading: with field 6 in FactorFldSet and a factor of 100, a currency 12.50 arrives as 1250,
// while writing sends the stored value as it is.
void TDatRec::MoveDataToFromADODataSet(DataSet& SrcDataSet, TtoFromDS ToFrom, double NumFactor,
                                       const ByteSet& FactorFldSet) {
    const std::string_view seqName = SequenceFieldName(Rectype);
    for (int i = 0; i < FldList.Count(); ++i) {
        TIODatum& d = *FldList.ItemAs<TIODatum>(i);
        const std::string_view name = FieldNameById(Rectype, d.FieldId);
        // The database numbers the sequence field.
        if (d.FieldId == 1 && !seqName.empty() && SameText(name, seqName)) continue;
        Field& column = SrcDataSet.FieldByName(name);
        if (ToFrom == TtoFromDS::tf_FromDS) {
            d.ItemValue = column.AsVariant();
            if (DatIsNumericKind(d.ItemDataType) && FactorFldSet.Has(d.FieldId))
                d.ItemValue = DatFactored(d.ItemValue, NumFactor);
        } else {
            column.SetAsVariant(d.ItemValue);
        }
    }
}

// The true passed to the base makes the list own its records, so deleting an item or clearing the
// list destroys them.
TRecList::TRecList(std::uint8_t iRtype) : TObjectList(true), Rectype(iRtype), pFldArray(FieldDefTableForRecType(iRtype)) {}

TDatOps::TDatOps(TFsvOps* iFsvOps) : FsvOps(iFsvOps) {}

TDatOps::~TDatOps() = default;

// Creates the list on first use until KeepListsOf has fixed the set; after that a type outside the
// set gives null, and callers must test for it.
TRecList* TDatOps::FindRecList(std::uint8_t Rectype) {
    auto& slot = lists_[Rectype];
    if (!slot && !fixedLists_) slot = std::make_unique<TRecList>(Rectype);
    return slot.get();
}

// For callers that must have a real list to add to or write from: it throws where FindRecList
// would give null.
TRecList& TDatOps::RecList(std::uint8_t Rectype) {
    TRecList* list = FindRecList(Rectype);
    if (!list)
        throw Exception("The work-record store keeps no work records of record type " + std::to_string(Rectype) + ".");
    return *list;
}

// Fixes the set of lists for good. Lists outside Rectypes are dropped with their records, while
// those already present inside it keep theirs. Cursors hold an index and look the list up again at
// each use, so they are not left pointing into a dropped list.
void TDatOps::KeepListsOf(const ByteSet& Rectypes) {
    fixedLists_ = true;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int t = 0; t < 256; ++t) {
        auto& slot = lists_[static_cast<std::size_t>(t)];
        if (!Rectypes.Has(t)) slot.reset();
        else if (!slot) slot = std::make_unique<TRecList>(static_cast<std::uint8_t>(t));
    }
}

// Null until GetWrkRecForFld has searched this type for the first time.
TWrkRec* TDatOps::Finder(std::uint8_t Rectype) const { return finders_[Rectype].get(); }

// Scans the list from the front for findtype_First and from the back otherwise, and puts the
// type's shared finder on the first record that meets the condition. The store owns that finder,
// and the next successful search of the same type moves it, so a caller must not rely on an
// earlier result staying in place. A miss returns null and leaves the finder where it was.
TWrkRec* TDatOps::GetWrkRecForFld(std::uint8_t RecType, std::uint8_t FldId, std::uint8_t Condition,
                                  const Variant& ValueStr, TFindType Find) {
    TRecList* list = FindRecList(RecType);
    if (!list) return nullptr;
    auto& finder = finders_[RecType];
    if (!finder) finder = std::make_unique<TWrkRec>(*this, RecType);
    const int n = list->Count();
    const bool forwards = Find == TFindType::findtype_First;
    for (int k = 0; k < n; ++k) {
        // With n = 5 a backward search visits 4, 3, 2, 1, 0 as k runs from 0 to 4.
        const TDatRec& rec = *list->ItemAs<TDatRec>(forwards ? k : n - 1 - k);
        // An id outside the record counts as no match; without this test Datum would throw.
        if (FldId < 1 || FldId > rec.FldList.Count()) continue;
        if (DatumMeetsCondition(rec.Datum(FldId), Condition, ValueStr)) {
            finder->CloneRec(rec);
            return finder.get();
        }
    }
    return nullptr;
}

// Looks in memory first with condition 3, equality, and turns to the database only on a miss. A
// null value is never loaded. After a load the search runs again, because the load reports only
// success and does not position the finder.
TWrkRec* TDatOps::GetorLoadWrkRecWithFld(std::uint8_t RecType, std::uint8_t FldId, const Variant& FldValue) {
    if (TWrkRec* found = GetWrkRecForFld(RecType, FldId, 3, FldValue, TFindType::findtype_First)) return found;
    if (FldValue.IsNull() || !LoadWrkRecsWithFld(RecType, FldId, FldValue.AsString(), nullptr)) return nullptr;
    return GetWrkRecForFld(RecType, FldId, 3, FldValue, TFindType::findtype_First);
}

bool TDatOps::LoadWrkRecsWithFld(std::uint8_t, std::uint8_t, std::string_view, TObjectList*) {
    throw NotAvailableError("Loading stored rows into work records");
}

// Writes the types in ascending number order and passes over empty lists. A dcIgnore request stays
// so only for the types in kKeepIgnore: type 12 is added without a look-up, while type 5 is
// written with dcOverWrite. Each type is written by its own call, so a failure in a later type
// comes after earlier ones have finished.
void TDatOps::MoveWrkRecsetsToDB(const ByteSet& RecTypes, TDataConflictActionType DataConflictAction) {
    // The types whose rows dcIgnore adds as they come; every other type is overwritten instead.
    static constexpr ByteSet kKeepIgnore{12, 13, 14, 15, 17, 23, 24, 27, 28};
    for (int t = 1; t <= 127; ++t) {
        if (!RecTypes.Has(t)) continue;
        const auto type = static_cast<std::uint8_t>(t);
        const TRecList* list = FindRecList(type);
        if (!list || list->Count() == 0) continue;
        const TDataConflictActionType action =
            DataConflictAction == TDataConflictActionType::dcIgnore && !kKeepIgnore.Has(t)
                ? TDataConflictActionType::dcOverWrite
                : DataConflictAction;
        MoveWrkRecsToDB(type, action, false, 0);
    }
}

// Goes to the slots directly instead of through FindRecList, so clearing a type that has no list
// does not create one.
void TDatOps::ClearWrkRecs(const ByteSet& RecSet) {
    for (int t = 1; t <= 127; ++t)
        if (RecSet.Has(t))
            if (TRecList* list = lists_[static_cast<std::size_t>(t)].get()) list->ClearList();
}

void TDatOps::ClearDBRecsForFldValue(std::uint8_t, std::uint8_t, std::string_view, std::string_view) {
    throw NotAvailableError("Deleting stored rows through the work-record store");
}

void TDatOps::ClearAllDBPfRecsForAccount(std::string_view) {
    throw NotAvailableError("Deleting stored rows through the work-record store");
}

void TDatOps::ClearDBPFRecsForAcct(std::string_view) {
    throw NotAvailableError("Deleting stored rows through the work-record store");
}

void TDatOps::ClearAllDBRecsOfSet(const ByteSet&, std::string_view) {
    throw NotAvailableError("Deleting stored rows through the work-record store");
}

void TDatOps::ClearEntireDatabase() { throw NotAvailableError("Deleting stored rows through the work-record store"); }

bool TDatOps::BuildUnUsedSymbolListFromDB(StringList&) { return true; }

// Does nothing when the store was built without a TFsvOps.
void TDatOps::FreezePfRecs(std::string_view AcctNum, const ByteSet& RecSet, TDateTime FreezeDate) {
    if (FsvOps) FsvOps->FreezePfRecs(AcctNum, RecSet, FreezeDate, false);
}

void TDatOps::AddDBSymbolsForWrkRecs(std::uint8_t) {
    throw NotAvailableError("Adding the securities of staged transactions");
}

namespace datops_store_detail {

// The fields that tell custodian rows of one type apart: two texts, the date moved on, a number.
struct TDupFields {
    int text1, text2, date, number;
};

// Returns false for a type without such fields and leaves f as it was, which makes the caller stop
// before touching a record.
bool DupFieldsFor(std::uint8_t type, TDupFields& f) {
    switch (type) {
        case 5: f = {4, 5, 6, 7}; return true;
        case 27: f = {5, 6, 11, 8}; return true;
        case 28: f = {5, 6, 11, 7}; return true;
        default: return false;
    }
}

}  // namespace datops_store_detail

void TDatOps::PostProcessWrkRecsToPreventUnintentionalDups(std::uint8_t RecType) {
    using namespace datops_store_detail;
    TDupFields f{};
    if (!DupFieldsFor(RecType, f) || !FindRecList(RecType)) return;
    // The previous texts are kept at 22 characters, so a longer text never counts as a repeat.
    constexpr std::size_t kKeptChars = 22;
    std::string prev1, prev2;
    TDateTime prevDate = 0, runDate = 0;
    double prevNumber = 0;
    int repeats = 0;
    TWrkRec w(*this, RecType);
    for (w.First(); !w.Eof(); w.Next()) {
        const std::string t1 = w.TFldValue(f.text1).AsString();
        const std::string t2 = w.TFldValue(f.text2).AsString();
        const TDateTime date = w.TFldValue(f.date).AsDate();
        const double number = w.TFldValue(f.number).AsDouble();
        if (t1 == prev1 && t2 == prev2 && date == prevDate && number == prevNumber) {
            ++repeats;
            // The step is counted from the date of the run's first record, not from the previous
            // one, so it grows evenly along the run.
            w.SetFld(f.date, Variant::FromDate(runDate + repeats * 0.00001), false);
        } else {
            repeats = 0;
            runDate = date;
        }
        prev1 = Utf8Truncate(t1, kKeptChars);
        prev2 = Utf8Truncate(t2, kKeptChars);
        // Keeps the date as read before the change above. Storing the shifted date would make the
        // third equal record differ from the second and end the run too early.
        prevDate = date;
        prevNumber = number;
    }
}

namespace {

bool DatIsIntegerKind(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
}

bool DatIsDateKind(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

}  // namespace

// Writes all records of one type inside one Atomically call. Each record is looked up by its key
// fields, then appended when no row is found, written over the first row found under dcOverWrite,
// or left out. Returns false only when there is nothing to write; a missing table or connection
// throws.
bool TDatOps::MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                              int ProgressModCt) {
    const std::string table(RecTypeTableName(Rtype));
    if (table.empty())
        throw Exception("Work records of record type " + std::to_string(Rtype) +
                        " cannot be written: the type has no database table.");
    TObjectList& recs = RecList(Rtype);
    if (recs.Count() == 0) return false;
    Connection* db = FsvOps ? FsvOps->DBConnection() : nullptr;
    if (!db || !db->Connected())
        throw Exception("The work records of " + table + " cannot be written: the job has no open database connection.");

    // A sequence number is given by the database and cannot find an earlier row, so these types
    // are looked up by their match key instead of the primary key.
    const TFieldIdList keys = IsSequenceNumberedRecType(Rtype) ? MatchKeyFieldList(Rtype) : PrimaryKeyFieldList(Rtype);
    const bool lookUp = DataConflictAction != TDataConflictActionType::dcIgnore && !keys.IsEmpty();
    const int count = recs.Count();
    db->Atomically([&] {
        Query q(db);
        for (int k = 0; k < count; ++k) {
            TDatRec& rec = *recs.ItemAs<TDatRec>(k);
            // Without a look-up the select finds nothing and the record is inserted.
            TBoundKeySelect key(Rtype, "*");
            if (lookUp)
                for (const std::uint8_t id : keys) {
                    if (id > rec.FldList.Count()) continue;
                    const TIODatum& d = rec.Datum(id);
                    // Error code 1 is what SetFld leaves after an empty value. The datum still
                    // holds its old content then, so Null is used for the look-up instead.
                    key.AddEqual(id, d.DataErrorCode == 1 ? Variant::Null() : d.ItemValue);
                }
            key.Prepare(q);
            q.Open();
            bool write = true;
            if (q.IsEmpty()) {
                q.Append();
            } else if (DataConflictAction == TDataConflictActionType::dcOverWrite) {
                q.First();
                q.Edit();
            } else {
                // skipped, and a prompt or fix-up has nobody to ask: the stored row stays
                write = false;
            }
            // Append or Edit has opened the row by now; the fields are filled from the record and
            // Post completes it.
            if (write) {
                rec.MoveDataToFromADODataSet(q, TtoFromDS::tf_ToDS, 1.0, ByteSet{});
                q.Post();
            }
            q.Close();
            // FsvOps cannot be null here, since the connection came from it and a missing
            // connection has already thrown. With ProgressModCt = 50 the messages come after
            // records 50, 100 and so on.
            if (ShowProgress && ProgressModCt > 0 && (k + 1) % ProgressModCt == 0)
                FsvOps->Progress(std::to_string(k + 1) + " of " + std::to_string(count) + " records written to " + table);
        }
    });
    return true;
}

// ---- the cursor

TWrkRec::TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype) : Rectype(iRtype), DatOps(iDatOps) { First(); }

// With field id 0 and no value list nothing is loaded and the cursor opens on whatever the list
// already holds. Otherwise the list is emptied first, for every cursor on this type, so that old
// records do not mix with the loaded ones.
TWrkRec::TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype, std::uint8_t FldId, std::string_view LoadValue,
                 TObjectList* FldValueList)
    : Rectype(iRtype), DatOps(iDatOps) {
    if (FldId != 0 || FldValueList != nullptr) {
        if (TRecList* list = DatOps.FindRecList(Rectype)) list->ClearList();
        // cut by characters: a cut inside a character would be no text the database could match
        DatOps.LoadWrkRecsWithFld(Rectype, FldId, Utf8Truncate(LoadValue, 255), FldValueList);
    }
    First();
}

// The list is looked up at every call instead of being kept, because KeepListsOf can drop it
// between two uses.
TObjectList& TWrkRec::Recs() const {
    if (TRecList* list = DatOps.FindRecList(Rectype)) return *list;
    // A type the store keeps no list of reads as an empty one; Append and Insert go to the store.
    thread_local TRecList none(0);
    return none;
}

// Stands on the first record that passes the filter. An empty list sets both IsBof and IsEof; a
// list with records but none passing sets only IsEof and leaves CurIdx at -1.
void TWrkRec::First() {
    IsBof = true;
    CurIdx = -1;
    const int n = RecordCount();
    for (int i = 0; i < n && CurIdx < 0; ++i)
        if (Passes(i)) CurIdx = i;
    IsEof = CurIdx < 0;
    if (n > 0) IsBof = false;
}

// The mirror of First: the search runs from the end, and when no record passes it is IsBof that
// stays set.
void TWrkRec::Last() {
    IsEof = true;
    CurIdx = -1;
    const int n = RecordCount();
    for (int i = n - 1; i >= 0 && CurIdx < 0; --i)
        if (Passes(i)) CurIdx = i;
    IsBof = CurIdx < 0;
    if (n > 0) IsEof = false;
}

// Steps over records the filter rejects. Running off the end sets CurIdx to -1, so the old
// position is lost and a following Prior does not return to the last record.
void TWrkRec::Next() {
    IsBof = false;
    if (CurIdx >= 0) {
        int i = CurIdx + 1;
        while (i < RecordCount() && !Passes(i)) ++i;
        CurIdx = i < RecordCount() ? i : -1;
    }
    IsEof = CurIdx < 0;
}

// When no earlier record passes, the loop ends at -1, which is also the mark for no current
// record.
void TWrkRec::Prior() {
    IsEof = false;
    if (CurIdx >= 0) {
        int i = CurIdx - 1;
        while (i >= 0 && !Passes(i)) --i;
        CurIdx = i;
    }
    IsBof = CurIdx < 0;
}

// The index is checked against the list as well as the flag, because another cursor or
// ClearWrkRecs may have shortened the list since the last move.
bool TWrkRec::Eof() const { return IsEof || CurIdx < 0 || CurIdx >= Recs().Count(); }

int TWrkRec::RecordCount() const { return Recs().Count(); }

// The single gate to the current record: reading or setting a field without one throws instead of
// touching a wrong item.
TDatRec& TWrkRec::Cur() const {
    if (CurIdx < 0 || CurIdx >= Recs().Count())
        throw Exception("There is no current work record of record type " + std::to_string(Rectype) + ".");
    return *Recs().ItemAs<TDatRec>(CurIdx);
}

// Goes through RecList, so a type without a list throws. The new record becomes current even if
// the filter would reject it.
void TWrkRec::Append() {
    CurIdx = DatOps.RecList(Rectype).Add(std::make_unique<TDatRec>(Rectype));
    InitUniqueFldValues();
}

void TWrkRec::Insert() {
    // Without a current record the new one goes to the end.
    const int at = CurIdx >= 0 ? CurIdx : RecordCount();
    auto rec = std::make_unique<TDatRec>(Rectype);
    DatOps.RecList(Rectype).Insert(at, rec.get());
    // The pointer is released only after the list has taken the record. If Insert throws, the
    // unique_ptr still frees it.
    rec.release();
    // Records from the insertion point on move up by one, so the home bookmark moves with its
    // record: inserting at 2 turns a HomeBM of 4 into 5.
    if (HomeBM >= at) ++HomeBM;
    CurIdx = at;
    InitUniqueFldValues();
}

// Gives the match-key fields of a new sequence-numbered record their starting values; other types
// keep what the TDatRec constructor set. Numeric fields start at 1 when listed by
// DefaultOneFieldSet and at 0 otherwise. CurIdx must already be on the new record, since the
// values go in through SetFld.
void TWrkRec::InitUniqueFldValues() {
    if (!IsSequenceNumberedRecType(Rectype)) return;
    const ByteSet ones = DefaultOneFieldSet(Rectype);
    const TDatRec& rec = Cur();
    for (const std::uint8_t id : MatchKeyFieldList(Rectype)) {
        if (id > rec.FldList.Count()) continue;
        const TFieldType type = rec.Datum(id).ItemDataType;
        if (type == ftString) SetFld(id, Variant(std::string(" ")), false);
        else if (DatIsIntegerKind(type)) SetFld(id, Variant(0), false);
        else if (type == ftBoolean) SetFld(id, Variant(false), false);
        else if (DatIsNumericKind(type)) SetFld(id, Variant(ones.Has(id) ? 1 : 0), false);
        else if (DatIsDateKind(type)) SetFld(id, Variant::FromDate(0), false);
    }
}

Variant TWrkRec::TFldValue(int FldId) const { return ReadValue(Cur(), FldId); }

// Gives the stored value in the type its field declares, whatever variant type was put in. Text is
// cut to its column width, and an unset text reads as an empty string.
Variant TWrkRec::ReadValue(const TDatRec& Rec, int FldId) const {
    const TIODatum& d = Rec.Datum(FldId);
    const Variant& v = d.ItemValue;
    const TFieldType type = d.ItemDataType;
    if (type == ftString) {
        std::string text = v.IsEmptyOrNull() ? std::string() : v.AsString();
        int width = TextColumnWidth(FieldNameById(Rectype, FldId));
        // A code written with its sign ("+BUY") keeps the sign.
        const bool tacField = (Rectype == 12 && FldId == 8) || (Rectype == 4 && FldId == 11);
        // One more character is allowed for the sign: at a column width of 4, "+SELL" is read
        // whole instead of losing its last letter.
        if (width > 0 && tacField && !text.empty() && (text[0] == '+' || text[0] == '-')) ++width;
        if (width > 0 && !text.empty()) text = Utf8Truncate(text, static_cast<std::size_t>(width));
        return Variant(std::move(text));
    }
    if (DatIsIntegerKind(type))
        return VarAsTypeDef(v, type == ftLargeint ? varInt64 : varInteger, Variant(0));
    if (type == ftBoolean) {
        // Empty text is taken as false before any conversion is tried on it.
        if (v.IsEmptyOrNull() || v.AsString().empty()) return Variant(false);
        return VarAsTypeDef(v, varBoolean, Variant(false));
    }
    // Must come before the numeric test below, which also accepts ftFloat and would read it as
    // fixed-point currency.
    if (type == ftFloat) return VarAsTypeDef(v, varDouble, Variant(0.0));
    if (DatIsNumericKind(type)) return VarAsTypeDef(v, varCurrency, Variant(Currency()));
    if (DatIsDateKind(type)) return VarAsTypeDef(v, varDate, Variant::FromDate(0));
    return v;
}

// Stores a value in the current record after adjusting it to the field, and reports the outcome in
// DataErrorCode: 0 for stored, 1 for an empty value, 2 for a failed conversion. In cases 1 and 2
// the earlier ItemValue stays. A missing current record or a wrong field id is outside the try and
// still throws.
void TWrkRec::SetFld(int FldId, const Variant& Value, bool AllowBlanks) {
    TIODatum& d = Cur().Datum(FldId);
    if (Value.IsEmptyOrNull()) {
        d.DataErrorCode = 1;
        return;
    }
    try {
        Variant value = Value;
        if (d.ItemDataType == ftString) {
            std::string text = Value.AsString();
            if (TheGlobalBL().QVBL_GetUpperCaseFieldSet(Rectype).Has(FldId)) text = UpperCase(text);
            if (!IsDescriptiveTextField(Rectype, FldId))
                text = AllowBlanks ? ReplaceQuotesWithUnderscore(text) : MakeSafeName(text);
            value = Variant(std::move(text));
        } else if (d.ItemDataType == ftDate || d.ItemDataType == ftDateTime) {
            if (VarAsTypeDef(Value, varDate, Variant::FromDate(0)).AsDate() <= 1) value = Variant::Null();
        }
        d.ItemValue = std::move(value);
        d.DataErrorCode = 0;
    } catch (const std::exception&) {
        d.DataErrorCode = 2;
    }
}

// ---- value relation, record order and filters

namespace datops_cursor_detail {

bool IsTextValue(const Variant& v) { return v.IsStr(); }

// Uses only the less-than operator, so one template serves text, Booleans, dates and numbers;
// false comes before true.
template <class T>
TValueRelation Order(T a, T b) {
    if (a < b) return TValueRelation::Less;
    if (b < a) return TValueRelation::Greater;
    return TValueRelation::Equal;
}

// These limits count bytes, as Cut does, not characters. The first bounds the operator with its
// value, the second a whole filter kept by PushWrkFilter.
constexpr std::size_t kTermPartMax = 100;
constexpr std::size_t kFilterMax = 255;

// The operators as written between blanks, in the order of TCompareTypes.
constexpr std::array<std::string_view, 7> kFilterOps = {"=", "<>", "<", "<=", ">", ">=", "in"};

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(s.size(), n))); }

// The rest of a term after the first blank-delimited word, leading blanks dropped.
std::string_view SplitWord(std::string_view s, std::string_view& word) {
    // For " qty >= 5" the word becomes "qty" and ">= 5" is returned. Both are views into the text
    // passed in, which must outlive them.
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        word = {};
        return {};
    }
    s.remove_prefix(b);
    const std::size_t e = s.find(' ');
    word = s.substr(0, e);
    if (e == std::string_view::npos) return {};
    s.remove_prefix(e);
    const std::size_t r = s.find_first_not_of(' ');
    return r == std::string_view::npos ? std::string_view{} : s.substr(r);
}

// A quoted value loses its quotes; a doubled quote inside stands for one.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Skips the first quote of a pair and lets the next line copy the second, so 'o''hare'
        // gives o'hare.
        if (v[i] == '\'' && i + 1 < v.size() && v[i + 1] == '\'') ++i;
        out += v[i];
    }
    return out;
}

// The first " and " or " or " of the text outside single-quoted values, so that a value holding one
// stays inside its term; npos when there is none. isAnd tells which was found.
std::size_t FindConnector(std::string_view text, bool& isAnd) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') quoted = !quoted;  // a doubled quote toggles twice
        if (quoted || text[i] != ' ') continue;
        const std::string_view at = text.substr(i);
        if (at.starts_with(" and ")) {
            isAnd = true;
            return i;
        }
        if (at.starts_with(" or ")) {
            isAnd = false;
            return i;
        }
    }
    return std::string_view::npos;
}

// Cuts a lower-cased filter into its terms at each " and " / " or " outside quoted values, left to
// right; a connector belongs to the term after it and the first term counts as joined by and.
std::vector<TFilterObj> ParseFilter(const std::string& filter) {
    std::vector<TFilterObj> terms;
    std::string_view rest(filter);
    TAndOrType joined = TAndOrType::aoAnd;
    for (;;) {
        bool isAnd = false;
        const std::size_t at = FindConnector(rest, isAnd);
        const std::string_view text = rest.substr(0, at);
        TFilterObj t;
        t.AndOr = joined;
        std::string_view word;
        // Kept as a named string because word is later pointed into it and is still read in the
        // operator loop.
        const std::string opAndValue = Cut(SplitWord(text, word), kTermPartMax);
        t.FldName = Cut(Trim(word), 50);
        const std::string value = Cut(SplitWord(opAndValue, word), kTermPartMax);
        // An operator that is not in kFilterOps leaves the term at equality.
        t.Condit = TCompareTypes::ct_equal;
        for (std::size_t k = 0; k < kFilterOps.size(); ++k)
            if (word == kFilterOps[k]) t.Condit = static_cast<TCompareTypes>(k);
        t.FilterValue = Unquote(Trim(value));
        terms.push_back(std::move(t));
        if (at == std::string_view::npos) break;
        joined = isAnd ? TAndOrType::aoAnd : TAndOrType::AoOr;
        // Steps past the connector with its blanks, five characters for " and " and four for " or
        // ".
        rest = rest.substr(at + (isAnd ? 5 : 4));
    }
    return terms;
}

// An unordered pair, such as Null against a text, satisfies only not-equal. The in operator is not
// a relation between two values and is worked out in FilterHolds.
bool Holds(TValueRelation r, TCompareTypes c) {
    switch (c) {
        case TCompareTypes::ct_equal: return r == TValueRelation::Equal;
        case TCompareTypes::ct_notEqual: return r != TValueRelation::Equal;
        case TCompareTypes::ctLessThan: return r == TValueRelation::Less;
        case TCompareTypes::ctLessThanEquals: return r == TValueRelation::Equal || r == TValueRelation::Less;
        case TCompareTypes::ctGreaterThan: return r == TValueRelation::Greater;
        case TCompareTypes::ctGreaterThanEquals: return r == TValueRelation::Equal || r == TValueRelation::Greater;
        case TCompareTypes::ct_In: return false;
    }
    return false;
}

}  // namespace datops_cursor_detail

// Empty equals only empty and Null equals only Null; any other pair with an unset side is
// Unordered. Two texts compare as text, otherwise a Boolean on either side decides the type, then
// a date, and the rest compare as numbers. Thus 9 against the text "10" is Less, though as texts
// "9" would come after "10".
TValueRelation WrkValueRelation(const Variant& A, const Variant& B) {
    using namespace datops_cursor_detail;
    if (A.IsEmpty()) return B.IsEmpty() ? TValueRelation::Equal : TValueRelation::Unordered;
    if (A.IsNull()) return B.IsNull() ? TValueRelation::Equal : TValueRelation::Unordered;
    if (B.IsEmptyOrNull()) return TValueRelation::Unordered;
    if (IsTextValue(A) && IsTextValue(B)) return Order(A.AsString(), B.AsString());
    if (A.VarType() == varBoolean || B.VarType() == varBoolean) return Order(A.AsBoolean(), B.AsBoolean());
    if (A.VarType() == varDate || B.VarType() == varDate) return Order(A.AsDate(), B.AsDate());
    return Order(A.AsDouble(), B.AsDouble());
}

// The condition numbers run from 3 to 8 in an order of their own: equal, less, greater, less or
// equal, greater or equal, not equal. They do not follow TCompareTypes and must not be cast to it.
// Any other number is false before the values are compared.
bool DatumMeetsCondition(const TIODatum& Datum, int Condition, const Variant& Value) {
    using namespace datops_cursor_detail;
    if (Condition < 3 || Condition > 8) return false;
    const TValueRelation r = WrkValueRelation(Datum.ItemValue, Value);
    switch (Condition) {
        case 3: return Holds(r, TCompareTypes::ct_equal);
        case 4: return Holds(r, TCompareTypes::ctLessThan);
        case 5: return Holds(r, TCompareTypes::ctGreaterThan);
        case 6: return Holds(r, TCompareTypes::ctLessThanEquals);
        case 7: return Holds(r, TCompareTypes::ctGreaterThanEquals);
        default: return Holds(r, TCompareTypes::ct_notEqual);
    }
}

// Compares field by field in the order of the key list, and the first difference decides. FldSet
// only narrows that list: with keys 2 and 5 and a set of 5 and 9, field 5 alone is compared. An
// empty set means all keys, and a null Rec gives 0.
int TDatRec::DatRecCompare(const TDatRec* Rec, const ByteSet& FldSet) const {
    if (Rec == nullptr) return 0;
    const TFieldIdList keys = IsSequenceNumberedRecType(Rectype) ? MatchKeyFieldList(Rectype) : PrimaryKeyFieldList(Rectype);
    for (const std::uint8_t id : keys) {
        if (!FldSet.IsEmpty() && !FldSet.Has(id)) continue;
        if (id > FldList.Count() || id > Rec->FldList.Count()) continue;
        TValueRelation r = TValueRelation::Equal;
        try {
            r = WrkValueRelation(Datum(id).ItemValue, Rec->Datum(id).ItemValue);
        } catch (const std::exception&) {
            // Values that cannot be compared count as equal, so the decision passes to the next
            // key field.
            r = TValueRelation::Equal;
        }
        if (r == TValueRelation::Less) return -1;
        if (r != TValueRelation::Equal) return 1;
    }
    return 0;
}

// After removal the next record slides into the same index, so a loop that deletes must not call
// Next as well. Deleting the last record steps back to the nearest earlier one that passes and
// leaves IsEof set: removing index 2 of 3 leaves CurIdx at 1 with Eof true, which ends a forward
// loop.
void TWrkRec::Delete() {
    if (CurIdx < 0 || CurIdx >= RecordCount()) return;
    const int at = CurIdx;
    Recs().Delete(at);
    if (HomeBM > at) --HomeBM;
    const int n = RecordCount();
    if (at >= n) {
        CurIdx = n - 1;
        IsEof = true;
    } else {
        CurIdx = at;
    }
    // The record that slid in may fail the filter; Next then looks for a later one and sets IsEof
    // if there is none.
    if (CurIdx >= 0 && !IsEof && !Passes(CurIdx)) Next();
    if (IsEof) {
        int i = RecordCount() - 1;
        while (i >= 0 && !Passes(i)) --i;
        CurIdx = i;
        IsEof = true;
    }
}

// A bookmark is a plain list index. An invalid one leaves no current record and sets both end
// flags; the return value is the new index or -1.
int TWrkRec::GoToBM(int ObjBM) {
    CurIdx = BMValid(ObjBM) ? ObjBM : -1;
    IsEof = IsBof = CurIdx < 0;
    return CurIdx;
}

void TWrkRec::GoToHomeBM() {
    if (BMValid(HomeBM)) {
        CurIdx = HomeBM;
        IsEof = false;
        IsBof = false;
    } else {
        CurIdx = -1;
        IsEof = IsBof = true;
    }
}

// Copies no data: it finds the record by its address and makes it current, so later edits change
// the stored record itself. DatRec must therefore be an item of this list.
void TWrkRec::CloneRec(const TDatRec& DatRec) {
    CurIdx = Recs().IndexOf(&DatRec);
    IsEof = IsBof = false;
}

// Searches the whole list from the start for an equal value without consulting the filter. A miss
// leaves the current index unchanged.
bool TWrkRec::GoToRecForFldValue(int FldId, const Variant& FldValue) {
    const TObjectList& recs = Recs();
    for (int i = 0; i < recs.Count(); ++i) {
        const TDatRec& rec = *recs.ItemAs<TDatRec>(i);
        if (FldId < 1 || FldId > rec.FldList.Count()) continue;
        if (DatumMeetsCondition(rec.Datum(FldId), 3, FldValue)) {
            CurIdx = i;
            return true;
        }
    }
    return false;
}

bool TWrkRec::Passes(int Idx) const { return Filter.empty() || FilterHolds(*Recs().ItemAs<TDatRec>(Idx), Filter); }

// Tests the current record only, without moving. An empty TestFilter stands for the cursor's own
// filter, and without a current record the answer is false.
bool TWrkRec::PassFilter(std::string_view TestFilter) const {
    if (CurIdx < 0 || CurIdx >= RecordCount()) return false;
    return FilterHolds(Cur(), TestFilter.empty() ? std::string_view(Filter) : TestFilter);
}

// Terms are combined strictly from left to right, so "a or b and c" is read as (a or b) and c.
// Filter and stored text are both lower-cased, which makes names and values independent of case.
// An unknown field reads as Null, so its term holds only for not-equal.
bool TWrkRec::FilterHolds(const TDatRec& rec, std::string_view Text) const {
    using namespace datops_cursor_detail;
    const std::string filter = LowerCase(Trim(Text));
    if (filter.empty()) return true;
    bool result = true;
    bool first = true;
    for (TFilterObj& t : ParseFilter(filter)) {
        const int id = FieldIdByName(Rectype, t.FldName);
        const bool known = id >= 1 && id <= rec.FldList.Count();
        const bool text = known && rec.Datum(id).ItemDataType == ftString;
        Variant value = Variant::Null();
        if (known) {
            const Variant& stored = rec.Datum(id).ItemValue;
            // Non-text values compare as their type reads them; unset ones stay unset.
            value = text ? (stored.IsEmptyOrNull() ? stored : Variant(LowerCase(stored.AsString())))
                         : (stored.IsEmptyOrNull() ? stored : ReadValue(rec, id));
        }
        // Applies to text fields only and asks whether the field's text occurs anywhere inside the
        // listed value: a field holding "buy" passes against 'buy,sell'.
        if (t.Condit == TCompareTypes::ct_In) {
            t.SubResult = text && !value.IsEmptyOrNull() && !value.AsString().empty() &&
                          t.FilterValue.find(value.AsString()) != std::string::npos;
        } else {
            t.SubResult = Holds(WrkValueRelation(value, Variant(t.FilterValue)), t.Condit);
        }
        if (first) result = t.SubResult;
        else result = t.AndOr == TAndOrType::aoAnd ? (result && t.SubResult) : (result || t.SubResult);
        first = false;
    }
    return result;
}

// Saves the present filter and position, then replaces the filter rather than adding to it. A
// blank NewFilter keeps the present one, and the word Clr_Filters, matched in exactly this case,
// removes it. The cursor then restarts at the first passing record.
void TWrkRec::PushWrkFilter(std::string_view NewFilter) {
    using namespace datops_cursor_detail;
    StatList.Add(std::make_unique<TStatusRec>(Filter, GetBM()));
    const std::string f = Trim(NewFilter);
    if (f == "Clr_Filters") Filter.clear();
    else if (!f.empty()) Filter = Cut(f, kFilterMax);
    First();
}

// With RestoreBM false the saved entry is dropped and the present filter and position stay.
// Without a saved entry the call does nothing.
void TWrkRec::PopWrkFilter(bool RestoreBM) {
    if (StatList.Count() == 0) return;
    const int top = StatList.Count() - 1;
    if (RestoreBM) {
        const TStatusRec& saved = *StatList.ItemAs<TStatusRec>(top);
        Filter = saved.OrigFilter;
        if (BMValid(saved.OrigBM)) {
            CurIdx = saved.OrigBM;
            IsEof = IsBof = false;
        }
    }
    // Must come last, since saved refers to the entry this removes.
    StatList.Delete(top);
}

// Sorts the shared list itself, so the new order holds for every cursor on the type. CurIdx and
// HomeBM keep their numbers and may stand on other records afterwards.
void TWrkRec::SortRecsForFlds(const ByteSet& FldSet) {
    Recs().Sort([&FldSet](const TObject* a, const TObject* b) {
        const auto* ra = dynamic_cast<const TDatRec*>(a);
        const auto* rb = dynamic_cast<const TDatRec*>(b);
        if (ra == nullptr || rb == nullptr) return 0;
        return ra->DatRecCompare(rb, FldSet);
    });
}

// Bits 0 to 62 can be used; bit 63 is the sign and is kept out. A type without such a field, or a
// number outside the range, reads as off.
bool TWrkRec::GetCtrlBit(int BitFldId) const {
    const int id = ProgCtrlBitsFieldId(Rectype);
    if (id <= 0 || BitFldId < 0 || BitFldId > 62) return false;
    // Takes the raw value instead of TFldValue, which would narrow an ftInteger field to 32 bits
    // and lose the upper ones.
    const std::int64_t bits = VarAsTypeDef(Cur().Datum(id).ItemValue, varInt64, Variant(0)).AsInt64();
    return ((bits >> BitFldId) & 1) != 0;
}

void TWrkRec::SetCtrlBit(int BitFldId, bool SetOnOff) {
    const int id = ProgCtrlBitsFieldId(Rectype);
    if (id <= 0 || BitFldId < 0 || BitFldId > 62) return;
    std::int64_t bits = VarAsTypeDef(Cur().Datum(id).ItemValue, varInt64, Variant(0)).AsInt64();
    if (Rectype == 14 && bits < 0) bits = -bits;
    // The one is 64 bits wide, since shifting a plain int by 32 or more is undefined. For bit 3
    // the mask is 8: a value of 5 becomes 13 when set and 5 again when cleared.
    const std::int64_t mask = std::int64_t{1} << BitFldId;
    bits = SetOnOff ? (bits | mask) : (bits & ~mask);
    SetFld(id, Variant(static_cast<long long>(bits)), false);
}

void TWrkRec::SetProgCtrlNibble(int BitId, int Nibble) {
    const int id = ProgCtrlBitsFieldId(Rectype);
    // The highest start is 59, because four bits from there end at 62, just below the sign bit.
    if (id <= 0 || BitId < 0 || BitId > 59) return;
    std::int64_t bits = VarAsTypeDef(Cur().Datum(id).ItemValue, varInt64, Variant(0)).AsInt64();
    // Clears the four bits before filling them, so nothing of the old nibble remains: 0x35 with
    // nibble 0xA at bit 4 goes to 0x05 and then 0xA5. Only the low four bits of Nibble are used.
    bits = (bits & ~(std::int64_t{0xF} << BitId)) | (static_cast<std::int64_t>(Nibble & 0xF) << BitId);
    if (Rectype == 14 && bits < 0) bits = -bits;
    SetFld(id, Variant(static_cast<long long>(bits)), false);
}

// Only type 4 is checked: fields 3 and 11 must hold text and field 5 a date above 0. Other types
// pass even without a current record.
bool TWrkRec::IsValid() const {
    if (Rectype != 4) return true;
    if (TFldValue(3).AsString().empty() || TFldValue(11).AsString().empty()) return false;
    return VarAsTypeDef(Cur().Datum(5).ItemValue, varDate, Variant::FromDate(0)).AsDate() > 0;
}

// Looks up a code only for the listed types; the text is trimmed first because stored codes may
// carry blanks. Every other type gives 0 without reading the field.
int TWrkRec::TacVal(int FldId) const {
    switch (Rectype) {
        case 4: case 12: case 17: case 24: case 103: return TacFromCode(Trim(TFldValue(FldId).AsString()));
        default: return 0;
    }
}

// Fills the current record from a source row, matching columns by name. Field 1 is left alone, and
// a column that is missing or null in the source leaves the record's own value in place.
template <class Src>
void TWrkRec::LoadExisting(Src& Source) {
    const int count = Cur().FldList.Count();
    for (int id = 2; id <= count; ++id) {
        const std::string_view name = FieldNameById(Rectype, id);
        const Field* column = Source.FindField(name);
        if (column == nullptr || column->IsNull()) continue;
        // The source may be of another type: its own id of the column is read.
        SetFld(id, Source.TFldValue(FieldIdByName(Source.Rectype, name)), false);
    }
}

// Accepts only a source of the same record type that stands on a row; otherwise the record is left
// as it is without an error.
void TWrkRec::LoadExistingDBvalues(TADOrec* SrcADOrec) {
    if (SrcADOrec == nullptr || !SrcADOrec->IsOnRecord() || SrcADOrec->Rectype != Rectype) return;
    LoadExisting(*SrcADOrec);
}

// Unlike the database variant this takes a source of another record type, which is why
// LoadExisting looks up the source's own field ids by name.
void TWrkRec::LoadExistingCDSvalues(TCDSrec* SrcCDSrec) {
    if (SrcCDSrec == nullptr || !SrcCDSrec->Active() || SrcCDSrec->IsEmpty()) return;
    LoadExisting(*SrcCDSrec);
}

}  // namespace qv
