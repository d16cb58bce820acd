#include "finops/TDatOps.h"

#include <string>

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/io_Decl.h"
#include "service/JobDispatcher.h"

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

void TDatOps::MoveWrkRecsToDB(std::uint8_t, TDataConflictActionType, bool, int) {
    throw NotAvailableError("Writing work records");
}

TWrkRec::TWrkRec(TDatOps& iDatOps, std::uint8_t iRtype) : Rectype(iRtype), DatOps(iDatOps) {}
void TWrkRec::First() { throw NotAvailableError("Work records"); }
void TWrkRec::Next() { throw NotAvailableError("Work records"); }
bool TWrkRec::Eof() const { throw NotAvailableError("Work records"); }
int TWrkRec::RecordCount() const { throw NotAvailableError("Work records"); }
void TWrkRec::Append() { throw NotAvailableError("Work records"); }
Variant TWrkRec::TFldValue(int) const { throw NotAvailableError("Work records"); }
void TWrkRec::SetFld(int, const Variant&, bool) { throw NotAvailableError("Work records"); }
TDatRec& TWrkRec::Cur() const { throw NotAvailableError("Work records"); }

}  // namespace qv
