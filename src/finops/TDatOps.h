#pragma once
// The in-memory work records that stage imported data: one record with the columns of a record type,
// copied to and from the current row of a data set, and the job's store of them (one list per record
// type), bound to the facade. The import library extends them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace qv {

class DataSet;
class TFsvOps;
class TIODatum;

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

    std::uint8_t Rectype = 0;
    TObjectList FldList;  // of TIODatum, owned
    // Raises for an id outside the record's fields.
    TIODatum& Datum(int FldId) const;
};

// The job's work-record store, one list per record type.
class TDatOps {
public:
    explicit TDatOps(TFsvOps* iFsvOps) : FsvOps(iFsvOps) {}
    virtual ~TDatOps() = default;
    TDatOps(const TDatOps&) = delete;
    TDatOps& operator=(const TDatOps&) = delete;
    // The list of work records of a record type (made on first use).
    TObjectList& RecList(std::uint8_t Rectype);
    // Writes the work records of a record type to its table through the facade's connection, in one
    // db transaction: all are written or none. A stored row that a record conflicts with (the same
    // match key for sequence-numbered types, else the same primary key) is replaced with dcOverWrite,
    // left as it is with the other actions (the record is not written), and never looked for with
    // dcIgnore. New rows of sequence-numbered types get their numbers from the database. A progress
    // line every ProgressModCt records when ShowProgress is set. The records stay in the store.
    virtual void MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                                 int ProgressModCt);

    TFsvOps* FsvOps = nullptr;  // not owned

private:
    std::array<std::unique_ptr<TObjectList>, 256> lists_;
};

// A cursor over the store's work records of one record type, walked the way a data set is.
class TWrkRec {
public:
    // Positioned on the first record of the store's list of the type.
    TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype);
    void First();
    // Past the last record there is no current record.
    void Next();
    // True past the end, on an empty list, and after First found nothing even when Append has since
    // made a record current.
    bool Eof() const;
    int RecordCount() const;
    // Adds a record at the end and makes it current, the end flag as it was. A sequence-numbered
    // type's match-key fields are preset: text empty, numbers 0 (1 for the type's default-one
    // fields), false, dates Null.
    void Append();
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

private:
    TObjectList& Recs() const { return DatOps.RecList(Rectype); }
    // Raises when there is no current record.
    TDatRec& Cur() const;
    int CurIdx = -1;  // -1: no current record
    bool IsEof = true;
};

}  // namespace qv
