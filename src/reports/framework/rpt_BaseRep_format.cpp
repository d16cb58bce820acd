// Print-time formatting of field components by their customisation records.
#include "reports/framework/rpt_BaseRep.h"

#include "platform/report/ReportTypes.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

void TBaseReport::SetCustomFontVisProperties(TppCustomText*) {}
void TBaseReport::RestoreOrigPropsForBand(TppBand*) {}
std::string TBaseReport::GetTextForFieldVar(TObject*, const std::string& Value) { return Value; }
TppDataType TBaseReport::GetPrintComponentDataType(TppComponent*) { return NoPPDataType(); }
TRptFieldCustomDataRec* TBaseReport::GetFieldCustRecord(TObject*) { return nullptr; }
void TBaseReport::OnPrintRptFldObject(TObject*) {}

}  // namespace qv
