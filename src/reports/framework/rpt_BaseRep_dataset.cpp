// Placeholder bodies of the report data set operations; the report data set work replaces this
// file as a whole.
#include "platform/db/DataSet.h"
#include "platform/db/MemDataSet.h"
#include "reports/framework/rpt_BaseRep.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

void TBaseReport::DoRepRuntimeSetup(TDMInfoRec&) {}
void TBaseReport::FillDataSetCustFields(TADODataSet*, bool) {}
std::uint8_t TBaseReport::GetADTandCDTrecsForSubRptAcctList(std::unique_ptr<TADOrec>&, std::unique_ptr<TADOrec>&,
                                                            ByteSet*, ByteSet*) {
    return 1;
}
Variant TBaseReport::GetSrcFldValue(const Field&) { return Variant::Null(); }
void TBaseReport::InitializeDataSet(TCustomADODataSet*, TADODataSet*) {}
void TBaseReport::BuildDBFldSetsFromSelectedFlds() {}
std::unique_ptr<StringList> TBaseReport::GetFilteredGroupAcctList(const StringList& SrcAcctGrpList, StringList&) {
    auto list = std::make_unique<StringList>();
    list->Assign(SrcAcctGrpList);
    return list;
}
bool TBaseReport::MatchFilterList(const std::string&, const std::string&, bool) { return true; }
void TBaseReport::DefineRptDataSet(TADOQuery*, TADODataSet*&, const std::string&, bool) {}
std::unique_ptr<TADODataSet> TBaseReport::DefineCustomRptDataSet(const StringList&) {
    return std::make_unique<TADODataSet>();
}
void TBaseReport::AppendInitializeDestRecord(TCustomADODataSet*, TADODataSet*) {}
std::uint8_t TBaseReport::SetGroupOrderByValues(TADODataSet*, const StringList&, const std::string&) { return 1; }
void TBaseReport::PushFilter(int, TCustomADODataSet*, const std::string&) {}
void TBaseReport::PopFilter(int, TCustomADODataSet*) {}
bool TBaseReport::DisplayField(int) const { return false; }
bool TBaseReport::DisplayAnyFields(int, int, int, int, int) const { return false; }
bool TBaseReport::FieldsSelected(int, int) const { return false; }
bool TBaseReport::AnyChartsSelected(const ByteSet&) const { return false; }
std::uint8_t TBaseReport::GetRptFldsForTableType(std::uint8_t, StringList& RepFldsList) {
    RepFldsList.Clear();
    return 0;
}
std::string TBaseReport::CustodianAcctLookup(const std::string&, const std::string&, std::string&, std::string&,
                                             std::string&) {
    return {};
}

}  // namespace qv
