// Group descriptions, account numbers as printed, group changes and the run dates of a group's accounts.
#include "reports/framework/rpt_BaseRep.h"

#include "platform/report/TppBand.h"

namespace qv {

std::string TBaseReport::GetProtectedAccountNumber(const std::string& FullAcctNum) { return FullAcctNum; }
bool TBaseReport::AllowBlankAsZeroSTField(const std::string&) { return false; }
std::string TBaseReport::GetDescriptionForBreakFld(TppGroup*, const Variant& BreakFldValue) {
    return BreakFldValue.AsString();
}
std::string TBaseReport::GetRptSLTdescrip(TppGroup*, const std::string&, int) { return {}; }
std::string TBaseReport::GetAcctNumForBrkGroup(TppGroup*) { return {}; }
bool TBaseReport::ShowGroupBandDescr(TppBand* AGrpBand) { return AGrpBand && AGrpBand->Visible; }
void TBaseReport::CheckDetailBreaking() {}

void TBaseReport::SetRptStartEndDatesForAccts(const StringList*, TDateTime& StartDate, TDateTime& EndDate) {
    if (!RunTimeParams) return;
    StartDate = RunTimeParams->StartDate;
    EndDate = RunTimeParams->EndDate;
}

}  // namespace qv
