#pragma once
// The in-memory work records that stage imported data: one record with the columns of a record type,
// copied to and from the current row of a data set, and the job's store of them (one list per record
// type), bound to the facade. The import library extends them.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class DataSet;
class TADOrec;
class TCDSrec;
class TFsvOps;
class TIODatum;
struct TFieldRec;

// One work record: a datum per field of the type's field-definition table, in field-id order
// (element n holds field id n + 1).
class TDatRec : public TObject {
public:
    // Every datum starts unset (error code 1) with 0 in integer and Boolean fields and empty text in
    // the others; a type without a field table has no fields.
    explicit TDatRec(std::uint8_t iRtype);
    ~TDatRec() override;
    // tf_FromDS reads the data set's current row into the record (numeric fields of FactorFldSet
    // multiplied by NumFactor); tf_ToDS writes the record into the row, which the caller has put in
    // edit or insert state and posts. The type's sequence field is skipped either way. A column the
    // data set lacks raises its error.
    void MoveDataToFromADODataSet(DataSet& SrcDataSet, TtoFromDS ToFrom, double NumFactor, const ByteSet& FactorFldSet);
    // Orders this record against Rec on the type's identifying fields (those in FldSet, all when it
    // is empty): -1, 0 or 1. An unordered pair (one value unset) counts as greater, a pair that
    // cannot be compared as equal; no Rec or no identifying fields gives 0.
    int DatRecCompare(const TDatRec* Rec, const ByteSet& FldSet) const;

    std::uint8_t Rectype = 0;
    TObjectList FldList;  // of TIODatum, owned
    // Raises for an id outside the record's fields.
    TIODatum& Datum(int FldId) const;
};

// The work records of one record type, owned: deleting an item frees it.
class TRecList : public TObjectList {
public:
    explicit TRecList(std::uint8_t iRtype);
    void ClearList() { Clear(); }

    std::uint8_t Rectype = 0;
    std::span<const TFieldRec> pFldArray;  // the type's field-definition table
};

// How two field values relate. An unset (or Null) value is equal only to another unset (or Null)
// one and unordered against anything else. Text against text compares as text; otherwise both
// sides are compared as numbers or dates, and text that does not convert raises.
enum class TValueRelation : std::uint8_t { Equal, Less, Greater, Unordered };
TValueRelation WrkValueRelation(const Variant& A, const Variant& B);
// Condition codes: 3 equal, 4 less, 5 greater, 6 equal or less, 7 equal or greater, 8 not equal
// (unordered included); any other code fails.
bool DatumMeetsCondition(const TIODatum& Datum, int Condition, const Variant& Value);

// One term of a parsed cursor filter.
class TFilterObj : public TObject {
public:
    TAndOrType AndOr = TAndOrType::aoAnd;
    std::string FldName;  // at most 50 characters
    TCompareTypes Condit = TCompareTypes::ct_equal;
    std::string FilterValue;
    bool SubResult = false;
};

// A cursor's saved filter state.
class TStatusRec : public TObject {
public:
    TStatusRec(std::string iFilter, int iBM) : OrigFilter(std::move(iFilter)), OrigBM(iBM) {}
    std::string OrigFilter;
    int OrigBM = -1;
};

class StringList;
class TWrkRec;

enum class TFindType : std::uint8_t { findtype_First, findtype_Last };

// The job's work-record store, one list per record type. This base keeps a list for every type it
// is asked for, works on the lists alone and writes them with the data layer (all or nothing);
// what needs the import library's store (loading and deleting stored rows, adding securities)
// raises NotAvailableError here.
class TDatOps {
public:
    explicit TDatOps(TFsvOps* iFsvOps);
    virtual ~TDatOps();
    TDatOps(const TDatOps&) = delete;
    TDatOps& operator=(const TDatOps&) = delete;
    // The list of work records of a record type; raises for a type the store keeps no list of.
    TRecList& RecList(std::uint8_t Rectype);
    // The list, or nullptr for a type the store keeps no list of.
    TRecList* FindRecList(std::uint8_t Rectype);

    // The type's finder cursor on the first (or last) record, in list order and ignoring any filter,
    // whose field meets Condition against ValueStr (3 equal, 4 less, 5 greater, 6 equal or less,
    // 7 equal or greater); nullptr when none does (the finder keeps its position) or the store keeps
    // no list of the type. The finder belongs to the store.
    virtual TWrkRec* GetWrkRecForFld(std::uint8_t RecType, std::uint8_t FldId, std::uint8_t Condition,
                                     const Variant& ValueStr, TFindType Find);
    // The first record whose field equals FldValue; when none does and FldValue is not Null, the
    // stored rows of that value are loaded and looked through again.
    virtual TWrkRec* GetorLoadWrkRecWithFld(std::uint8_t RecType, std::uint8_t FldId, const Variant& FldValue);
    // Appends the stored rows whose field FldId equals FldValue (or that FldValueList, a list of
    // TWhereFldListObj, selects when it is not empty) as work records; their values are unset
    // (code 1), so only the identifying fields and the fields set again are written back.
    // False without a database callback or when no row came.
    virtual bool LoadWrkRecsWithFld(std::uint8_t RecType, std::uint8_t FldId, std::string_view FldValue,
                                    TObjectList* FldValueList);
    // Writes the work records of a record type to its table through the facade's connection, in one
    // db transaction: all are written or none. A stored row that a record conflicts with (the same
    // match key for sequence-numbered types, else the same primary key) is replaced with dcOverWrite,
    // left as it is with the other actions (the record is not written), and never looked for with
    // dcIgnore. New rows of sequence-numbered types get their numbers from the database. A progress
    // line every ProgressModCt records when ShowProgress is set. The records stay in the store.
    // True when records were written.
    virtual bool MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                                 int ProgressModCt);
    // MoveWrkRecsToDB, without progress, of every non-empty list of the set in ascending type order.
    // dcIgnore stands for dcOverWrite except for types 12-15, 17, 23, 24, 27 and 28, whose rows it adds
    // as they come.
    virtual void MoveWrkRecsetsToDB(const ByteSet& RecTypes, TDataConflictActionType DataConflictAction);
    // Empties the lists of the set; the finder cursors stay where they were.
    virtual void ClearWrkRecs(const ByteSet& RecSet);
    // Deletes the stored rows of the type whose field equals FieldValue; Filter has no effect.
    virtual void ClearDBRecsForFldValue(std::uint8_t Rectype, std::uint8_t FieldId, std::string_view FieldValue,
                                        std::string_view Filter);
    // Delete an account's portfolio rows (transactions, valuations, positions, local securities and
    // the fund tables); nothing for an empty account.
    virtual void ClearAllDBPfRecsForAccount(std::string_view Account);
    virtual void ClearDBPFRecsForAcct(std::string_view AcctNum);
    // Deletes a rep's rows of one group of tables: the set must be the client group {1-11, 27, 28},
    // the portfolio group {12-17, 30, 100}, the security group {19-22} (which deletes nothing) or the
    // notes group {8}; any other set deletes nothing.
    virtual void ClearAllDBRecsOfSet(const ByteSet& RecSet, std::string_view UserRepId);
    // Empties the business tables.
    virtual void ClearEntireDatabase();
    // Which symbols are no longer in use is not settled: the list stays as it is; always true.
    virtual bool BuildUnUsedSymbolListFromDB(StringList& UnUsedSymbList);
    // The facade's freeze of the account's rows of the types up to the date (not fund accounting).
    virtual void FreezePfRecs(std::string_view AcctNum, const ByteSet& RecSet, TDateTime FreezeDate);
    // Makes sure every symbol traded (with a date and a quantity) in the staged blotter (4) or
    // transaction (12) records has a security row; other types do nothing.
    virtual void AddDBSymbolsForWrkRecs(std::uint8_t Rectype);
    // Custodian rows (types 5, 27, 28) equal to the one before them in account, symbol, date and
    // quantity get their date moved on by 0.00001 of a day per repeat, so that they stay distinct.
    virtual void PostProcessWrkRecsToPreventUnintentionalDups(std::uint8_t RecType);

    // Merges the consecutive fills of one order among the staged transactions of Rectype (4 or 12;
    // other types do nothing) whose action numbers are in TACset and whose prices stay within
    // PrecisionPct percent of the first fill's (TDatOps_splits.cpp). Each lead of the set gets the
    // price factor its merged price is scaled by: a stored 0 counts as 1, one above 1 keeps its whole
    // part, and a positive one that the amounts exceed by 500 times it or more gives way to 1.
    void ConsolidateSplitTransactions(std::uint8_t Rectype, const ByteSet& TACset, double PrecisionPct);

    TFsvOps* FsvOps = nullptr;  // not owned

protected:
    // Keeps lists of exactly these types (made now, empty) instead of one for every type asked for.
    void KeepListsOf(const ByteSet& Rectypes);
    // The finder cursor of a type, when one was made.
    TWrkRec* Finder(std::uint8_t Rectype) const;

private:
    std::array<std::unique_ptr<TRecList>, 256> lists_;
    std::array<std::unique_ptr<TWrkRec>, 256> finders_;
    bool fixedLists_ = false;
};

// A cursor over the store's work records of one record type, walked the way a data set is. Several
// cursors may walk one list, each with its own position, filter and home bookmark. A bookmark is a
// record's position in the list, -1 for none; sorting makes earlier bookmarks stale.
class TWrkRec {
public:
    // Positioned on the first record of the store's list of the type. With a FldId or a where-list
    // (of TWhereFldListObj) the list is first emptied and loaded with the store's stored rows of
    // LoadValue (cut to 255 characters) or of the list.
    TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype);
    TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype, std::uint8_t FldId, std::string_view LoadValue,
            TObjectList* FldValueList);
    // The walk visits only the records that pass the active filter.
    void First();
    void Last();
    // Past the last record there is no current record.
    void Next();
    void Prior();
    // True past the end, on an empty list, and after First found nothing even when Append has since
    // made a record current.
    bool Eof() const;
    bool Bof() const { return IsBof; }
    int RecordCount() const;
    // Adds a record at the end and makes it current, the end flag as it was. A sequence-numbered
    // type's match-key fields are preset: text empty, numbers 0 (1 for the type's default-one
    // fields), false, dates Null.
    void Append();
    // As Append, but before the current record (at the end when there is none).
    void Insert();
    // Frees the current record; the one after it becomes current (or, past the filter, the next that
    // passes). Deleting the last leaves Eof set on the last record that passes, so a loop that deletes
    // or steps until Eof visits every record once.
    void Delete();

    int GetBM() const { return CurIdx; }
    bool BMValid(int BM) const { return BM >= 0 && BM < RecordCount(); }
    // Ignores the filter; both flags are set exactly when the bookmark is not valid.
    int GoToBM(int ObjBM);
    bool MatchesBM(int ObjBM) const { return ObjBM >= 0 && ObjBM == CurIdx; }
    void ResetHomeBM() { HomeBM = CurIdx; }
    void GoToHomeBM();
    // Makes a record of this cursor's list current.
    void CloneRec(const TDatRec& DatRec);
    // The first record, in list order and ignoring the filter, whose field equals FldValue becomes
    // current; false (the position kept) when there is none.
    bool GoToRecForFldValue(int FldId, const Variant& FldValue);

    // Whether the current record passes TestFilter, or the active filter when it is empty. Terms
    // "field op value" joined by " And " / " Or " are combined left to right without precedence;
    // op is one of = <> < <= > >= in. A value that a number or date field cannot read raises.
    bool PassFilter(std::string_view TestFilter = {}) const;
    // Saves the filter and position, then sets NewFilter ("Clr_Filters" clears it, empty keeps it)
    // and goes to First.
    void PushWrkFilter(std::string_view NewFilter);
    // Drops the last saved state; with RestoreBM its filter and (when still valid) record come back.
    void PopWrkFilter(bool RestoreBM);

    // Ascending on the type's identifying fields (only those of FldSet).
    void SortRecs() { SortRecsForFlds(ByteSet{}); }
    void SortRecsForFlds(const ByteSet& FldSet);

    // Bits of the type's control-bit field (bit 0 lowest); a type without one has none and the
    // setters do nothing. Position values (type 14) are kept non-negative.
    bool GetCtrlBit(int BitFldId) const;
    void SetCtrlBit(int BitFldId, bool SetOnOff);
    void SetProgCtrlNibble(int BitId, int Nibble);
    // A blotter record needs a broker-dealer account, a trade date and a code; other types are valid.
    bool IsValid() const;
    // Brings the current record of a blotter (4) or transaction (12) cursor into the system's signs
    // and fills the amounts, rate, price factor, price and description it lacks; with CalcCommis a
    // trade's commission is taken from the gap between amount and principal. Other types stay as
    // they are.
    void SetPTRandATBsignsAmtsEtcForTac(bool CalcCommis);
    // The massage an imported record gets before it is written: the sign rules for types 4 and 12.
    void DoPostImportMassage(bool CalcCommis);

    // Takes the set (non-Null) values of fields 2 on from the source's current row, by column name,
    // through SetFld. Nothing without a source row, nor from a record set of another type.
    void LoadExistingDBvalues(TADOrec* SrcADOrec);
    void LoadExistingCDSvalues(TCDSrec* SrcCDSrec);

    // The current record's datum of a field; raises without a current record.
    TIODatum& TFld(int FldId) const { return Cur().Datum(FldId); }
    // The transaction action number of a code field of the transaction types; 0 for other types.
    int TacVal(int FldId) const;
    // The current record's value of a field converted by the field's type: text cut to its column's
    // width, numbers, Booleans and dates with 0, false or day 0 for unset or unreadable values.
    Variant TFldValue(int FldId) const;
    // Sets a field of the current record. An empty or Null value is not stored (the datum stays or
    // becomes unset). Text is upper-cased for the type's upper-case fields and, outside free-text
    // fields, cleaned: quotes become "_", and without AllowBlanks blanks and commas too. A date of
    // day 1 or earlier is stored as Null. A value that cannot be stored marks the datum bad (code 2).
    void SetFld(int FldId, const Variant& Value, bool AllowBlanks);

    std::uint8_t Rectype = 0;
    TDatOps& DatOps;
    std::string Filter;  // the active filter, empty for none
    int HomeBM = 0;
    TObjectList StatList;  // of TStatusRec, the saved filter states, the last at the end

private:
    // The store's list, or an empty one when the store keeps none of the type.
    TObjectList& Recs() const;
    // Raises when there is no current record.
    TDatRec& Cur() const;
    bool Passes(int Idx) const;
    bool FilterHolds(const TDatRec& Rec, std::string_view Text) const;
    Variant ReadValue(const TDatRec& Rec, int FldId) const;
    void InitUniqueFldValues();
    template <class Src>
    void LoadExisting(Src& Source);
    int CurIdx = -1;  // -1: no current record
    bool IsEof = true;
    bool IsBof = true;
};

}  // namespace qv
