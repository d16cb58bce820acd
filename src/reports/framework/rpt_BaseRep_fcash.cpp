// Foreign-cash moves of a group's accounts shown as currency purchases and sales for the length of
// one report fill.
#include "reports/framework/rpt_BaseRep.h"

namespace qv {

void TBaseReport::AddTempForeignCashTrans() {}
void TBaseReport::MergeTempTransRecs() {}

}  // namespace qv
