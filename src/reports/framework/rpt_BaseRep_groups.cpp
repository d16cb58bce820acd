// Group descriptions, account numbers as printed, group changes and the run dates of a group's accounts.
#include "reports/framework/rpt_BaseRep.h"

#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_Types.h"

namespace qv {

namespace rpt_groups_detail {

// Field-name indexes whose blank subtotals read as zero; 768-779 only for the classes below.
bool InBlankAsZeroRanges(int a) {
    return (a >= 821 && a <= 826) || (a >= 834 && a <= 837) || (a >= 852 && a <= 862) || a == 884 || a == 885 ||
           (a >= 928 && a <= 967);
}

}  // namespace rpt_groups_detail

std::string TBaseReport::GetProtectedAccountNumber(const std::string& FullAcctNum) {
    if (FullAcctNum.empty() || FullAcctNum == "*") return FullAcctNum;
    const auto global = ReportGlobalOptions();
    if (!global->RptOnlyLast4AcctnumDigits || OptionBool("cb_DontObscureAccountNumbers")) return FullAcctNum;
    std::string out;
    ObscureAccountNumber(FullAcctNum, 4, 2, true, global->ObscureDigitsOnly, out);
    return out;
}

bool TBaseReport::AllowBlankAsZeroSTField(const std::string& FieldName) {
    const int a = GetFldNameIndex(FldNameList.get(), FieldName);
    if (a < 0) return false;
    if (rpt_groups_detail::InBlankAsZeroRanges(a)) return true;
    return (RptRunClass == 87 || RptRunClass == 148) && a >= 768 && a <= 779;
}

bool TBaseReport::ShowGroupBandDescr(TppBand* AGrpBand) {
    if (!AGrpBand) return false;
    const auto* grpBand = dynamic_cast<const TppGroupBand*>(AGrpBand);
    if (grpBand) {
        const int i = GetGroupIndexForBand(grpBand);
        const char* prefix = dynamic_cast<const TppGroupFooterBand*>(AGrpBand) ? "gf_description" : "gh_description";
        if (const TppComponent* c = AGrpBand->FindObject(prefix + std::to_string(i))) return c->Visible;
    }
    return AGrpBand->Visible;
}

std::string TBaseReport::GetDescriptionForBreakFld(TppGroup*, const Variant& BreakFldValue) {
    return BreakFldValue.AsString();
}
std::string TBaseReport::GetRptSLTdescrip(TppGroup*, const std::string&, int) { return {}; }
std::string TBaseReport::GetAcctNumForBrkGroup(TppGroup*) { return {}; }
void TBaseReport::CheckDetailBreaking() {}
void TBaseReport::SetRptStartEndDatesForAccts(const StringList*, TDateTime& StartDate, TDateTime& EndDate) {
    if (!RunTimeParams) return;
    StartDate = RunTimeParams->StartDate;
    EndDate = RunTimeParams->EndDate;
}
}  // namespace qv
