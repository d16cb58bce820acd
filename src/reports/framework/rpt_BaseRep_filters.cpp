// The user filters of the main query and the report data set, single-value look-ups, valuation
// dates by account, group end values and the no-data behaviours.
#include <string>

#include "platform/db/DataSet.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Lists.h"
#include "reports/framework/rpt_BaseRep.h"
#include "schema/fs_Types.h"

namespace qv {

std::unique_ptr<StringList> TBaseReport::GetMoreSQLStuffForSymbolsAndAcctId(std::uint8_t) { return nullptr; }
void TBaseReport::MassageRptDataSetForSecTypes() {}
Variant TBaseReport::GetSLFvalue(const std::string&, int, const Variant& DefValue) { return DefValue; }
TADOrec* TBaseReport::GetRelevantSLFrec(const std::string&, bool) { return nullptr; }
Variant TBaseReport::GetValueForPLSField(const std::string&, const std::string&, int, const std::string&) {
    return Variant::Null();
}
std::string TBaseReport::GetMasterValueForAcct(const std::string&, int, TADOrec*, int) { return {}; }
std::string TBaseReport::GetSecurityNoteText(const std::string&, int) { return {}; }
std::string TBaseReport::GetBreakFldDataSetName(std::uint8_t) { return {}; }
void TBaseReport::AccumulateGroupEndValue(int, StringList&, const std::string&, DataSet&) {}
double TBaseReport::GetGroupEndValue(std::uint8_t, const std::string&) { return 0; }
TppNoDataBehaviors TBaseReport::GetNoDataBehaviors() {
    return ppMainRpt ? ppMainRpt->NoDataBehaviors : TppNoDataBehaviors{};
}
void TBaseReport::OnNoData(TObject*, TObject*, bool&, TppDrawCommand*, bool&) {}

std::unique_ptr<TQVStrObjList> GetValuationDatesByAccount(TBaseReport&, const StringList&, bool,
                                                          TDateTime& EarliestROIStart, TDateTime DefaultStart) {
    EarliestROIStart = DefaultStart;
    return nullptr;
}

}  // namespace qv
