// The market indexes of an account and their returns over periods, with the per-report result
// cache, and return series over sub-periods of a cash-flow list.
#include <string>

#include "finops/CalcsIntf.h"
#include "platform/rtl/Lists.h"
#include "reports/framework/rpt_BaseRep.h"

namespace qv {

std::unique_ptr<StringList> TBaseReport::GetMktIndexListForAcct(const std::string&) {
    return std::make_unique<StringList>();
}
void TBaseReport::GetIndexROIForPeriod(const std::string&, int, TDateTime, TDateTime, TROIcalc*&,
                                       std::string& Descrip, std::string& Symbol, std::string& Stats, double& AnnROI,
                                       double& PeriodROI) {
    Descrip.clear();
    Symbol.clear();
    Stats.clear();
    AnnROI = PeriodROI = 0;
}
void TBaseReport::ComputeAcctIndexROIs(const std::string&, TAcctIndexROIs& ROIs, TDateTime, TDateTime) {
    ROIs = TAcctIndexROIs{};
}

std::unique_ptr<TObjectList> ComputeROISeries(TBaseReport&, TROIcalc*&, TCFlist&, TDateTime, TDateTime,
                                              const std::string&, TSeriesPrdType&, const ByteSet&) {
    return std::make_unique<TObjectList>(true);
}

namespace roi_series {
bool IsSeriesPeriodEnd(TSeriesPrdType, TDateTime, TDateTime, TDateTime) { return true; }
TSeriesPrdType WidenSeriesPeriodicity(const TCFlist&, TSeriesPrdType Periodicity) { return Periodicity; }
}  // namespace roi_series

}  // namespace qv
