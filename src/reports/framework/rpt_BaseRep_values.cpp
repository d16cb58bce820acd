// Field values of the report logic base: data-set columns, null values, report fields in every band,
// account and client fields and address blocks.
#include "reports/framework/rpt_BaseRep.h"

#include "platform/db/Field.h"
#include "platform/db/FieldType.h"
#include "platform/db/MemDataSet.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_Types.h"

namespace qv {

Variant TBaseReport::GetValueForSpCalcSTField(int, int, TppBand*, const Variant&) { return Variant::Null(); }
Variant TBaseReport::GetValueForFldId(int RptFldId, bool, TppBand*) { return GetRptDataSetDBFldValue(RptFldId); }
Variant TBaseReport::GetValueForTotalField(int, int, TppBand*, const Variant&) { return Variant::Null(); }
Variant TBaseReport::GetValueForFieldObj(TObject*, const Variant& Value) { return Value; }

Variant TBaseReport::GetRptDataSetDBFldValue(int RptFldId) {
    if (!FldNameList || RptFldId < 0 || RptFldId >= FldNameList->Count()) return Variant::Null();
    TADODataSet* ds = GetRptDataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return Variant::Null();
    const auto* entry = FldNameList->ObjectAs<TFldNameObj>(RptFldId);
    const std::string name = entry && !entry->DBFldName.empty() ? entry->DBFldName : (*FldNameList)[RptFldId];
    if (name.empty()) return Variant::Null();
    Field* f = ds->FindField(name);
    return f ? f->AsVariant() : Variant::Null();
}

void TBaseReport::SetRptDataSetFldToValue(TADODataSet*, int, const Variant&) {}
std::string TBaseReport::GetFldNameFromRptFldId(int) { return {}; }
Variant TBaseReport::GetNullValue(int, TFieldType, const Variant& Value) { return Value; }
Variant TBaseReport::GetCliAcctFldValue(std::uint8_t, int, const std::string&) { return Variant::Null(); }
Variant TBaseReport::GetMstrAcctFldValue(std::uint8_t, int) { return Variant::Null(); }
std::string TBaseReport::GetRelevAddr(TADOrec*, TADOrec*, bool, std::int16_t) { return {}; }
std::string TBaseReport::GetCacheFolderPath() { return {}; }

}  // namespace qv
