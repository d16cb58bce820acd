#include "reports/framework/rpt_Factories.h"

#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_design.h"

namespace qv {

std::string_view RptDesignClassName(int) { return {}; }
std::string_view RptLogicClassName(int) { return {}; }
std::vector<std::int16_t> RptTableClassCodes() { return {}; }
void RegisterRptDesignMaker(std::string_view, TRptDesignMaker) {}
void RegisterRptLogicMaker(std::string_view, TRptLogicMaker) {}
bool HasRptDesignMaker(std::string_view) { return false; }
bool HasRptLogicMaker(std::string_view) { return false; }
std::unique_ptr<TBaseRptDesign> CreateRptDesignForClass(int, bool) { return nullptr; }
std::unique_ptr<TBaseReport> CreateRptLogicForClass(TBaseRepDM*, TppReport*, TDMInfoRec*, StringList*,
                                                    std::string& ErrMsg) {
    ErrMsg = std::string(kNoReportLogicMsg);
    return nullptr;
}
std::vector<std::int16_t> RegisteredRptDesignClassCodes() { return {}; }

}  // namespace qv
