#include "finops/TDatOps.h"

#include <string>

#include <exception>
#include <utility>
#include <vector>

#include "finops/BoundKeySelect.h"
#include "finops/TFsvOps.h"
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
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/fs_TabView.h"
#include "schema/io_Decl.h"

namespace qv {

namespace {

constexpr int kDatMaxFieldId = 127;

// A new datum holds 0 for integer and Boolean fields and empty text for every other.
Variant DatInitialValue(TFieldType type) {
    if (type == ftInteger || type == ftBoolean) return Variant(0);
    return Variant(std::string());
}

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

TIODatum& TDatRec::Datum(int FldId) const {
    if (FldId < 1 || FldId > FldList.Count())
        throw Exception("Invalid FieldId!!, Rectype=" + std::to_string(Rectype) + " FieldId=" + std::to_string(FldId));
    return *FldList.ItemAs<TIODatum>(FldId - 1);
}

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

TObjectList& TDatOps::RecList(std::uint8_t Rectype) {
    auto& slot = lists_[Rectype];
    if (!slot) slot = std::make_unique<TObjectList>();
    return *slot;
}

namespace {

bool DatIsIntegerKind(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
}

bool DatIsDateKind(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

}  // namespace

void TDatOps::MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                              int ProgressModCt) {
    const std::string table(RecTypeTableName(Rtype));
    if (table.empty())
        throw Exception("Work records of record type " + std::to_string(Rtype) +
                        " cannot be written: the type has no database table.");
    TObjectList& recs = RecList(Rtype);
    if (recs.Count() == 0) return;
    Connection* db = FsvOps ? FsvOps->DBConnection() : nullptr;
    if (!db || !db->Connected())
        throw Exception("The work records of " + table + " cannot be written: the job has no open database connection.");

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
            if (write) {
                rec.MoveDataToFromADODataSet(q, TtoFromDS::tf_ToDS, 1.0, ByteSet{});
                q.Post();
            }
            q.Close();
            if (ShowProgress && ProgressModCt > 0 && (k + 1) % ProgressModCt == 0)
                FsvOps->Progress(std::to_string(k + 1) + " of " + std::to_string(count) + " records written to " + table);
        }
    });
}

// ---- the cursor

TWrkRec::TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype) : Rectype(iRtype), DatOps(iDatOps) { First(); }

void TWrkRec::First() {
    IsEof = Recs().Count() == 0;
    CurIdx = IsEof ? -1 : 0;
}

void TWrkRec::Next() {
    if (CurIdx >= 0) CurIdx = CurIdx + 1 < Recs().Count() ? CurIdx + 1 : -1;
    IsEof = CurIdx < 0;
}

bool TWrkRec::Eof() const { return IsEof || CurIdx < 0 || CurIdx >= Recs().Count(); }

int TWrkRec::RecordCount() const { return Recs().Count(); }

TDatRec& TWrkRec::Cur() const {
    if (CurIdx < 0 || CurIdx >= Recs().Count())
        throw Exception("There is no current work record of record type " + std::to_string(Rectype) + ".");
    return *Recs().ItemAs<TDatRec>(CurIdx);
}

void TWrkRec::Append() {
    CurIdx = Recs().Add(std::make_unique<TDatRec>(Rectype));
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

Variant TWrkRec::TFldValue(int FldId) const {
    const TIODatum& d = Cur().Datum(FldId);
    const Variant& v = d.ItemValue;
    const TFieldType type = d.ItemDataType;
    if (type == ftString) {
        std::string text = v.IsEmptyOrNull() ? std::string() : v.AsString();
        int width = TextColumnWidth(FieldNameById(Rectype, FldId));
        // A code written with its sign ("+BUY") keeps the sign.
        const bool tacField = (Rectype == 12 && FldId == 8) || (Rectype == 4 && FldId == 11);
        if (width > 0 && tacField && !text.empty() && (text[0] == '+' || text[0] == '-')) ++width;
        if (width > 0 && !text.empty()) text = Utf8Truncate(text, static_cast<std::size_t>(width));
        return Variant(std::move(text));
    }
    if (DatIsIntegerKind(type))
        return VarAsTypeDef(v, type == ftLargeint ? varInt64 : varInteger, Variant(0));
    if (type == ftBoolean) {
        if (v.IsEmptyOrNull() || v.AsString().empty()) return Variant(false);
        return VarAsTypeDef(v, varBoolean, Variant(false));
    }
    if (type == ftFloat) return VarAsTypeDef(v, varDouble, Variant(0.0));
    if (DatIsNumericKind(type)) return VarAsTypeDef(v, varCurrency, Variant(Currency()));
    if (DatIsDateKind(type)) return VarAsTypeDef(v, varDate, Variant::FromDate(0));
    return v;
}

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

}  // namespace qv
