#pragma once
// The report factories: a report class code names a design class and a logic class (a fixed table);
// each report family registers a maker for each of its class names at start-up. A code outside the
// table, or one whose class has no maker yet, answers null.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class StringList;
class TBaseRepDM;
class TBaseReport;
class TBaseRptDesign;
class TDMInfoRec;
class TppReport;

inline constexpr std::string_view kNoReportLogicMsg = "Error: Report Logic not yet implemented for this report";

using TRptDesignMaker = std::function<std::unique_ptr<TBaseRptDesign>(std::int16_t ReportClass, bool DoSetup)>;
// Every logic class is made with the same arguments (its setup is always its own).
using TRptLogicMaker = std::function<std::unique_ptr<TBaseReport>(
    TBaseRepDM* iRptDM, TppReport* ippMainRpt, TDMInfoRec* iRunTimeParams, StringList* iSpecialParams)>;

// The class names of a code (taken as 16 bits signed); empty when the table has none.
std::string_view RptDesignClassName(int ReportClass);
std::string_view RptLogicClassName(int ReportClass);
// Every code of the table, ascending.
std::vector<std::int16_t> RptTableClassCodes();

// Start-up registration, by class name (letter case ignored); a second maker for a name replaces the
// first. A null maker removes the name. "TBaseRptDesign" is registered by the framework itself.
void RegisterRptDesignMaker(std::string_view ClassName, TRptDesignMaker Maker);
void RegisterRptLogicMaker(std::string_view ClassName, TRptLogicMaker Maker);
bool HasRptDesignMaker(std::string_view ClassName);
bool HasRptLogicMaker(std::string_view ClassName);

// Waits 10 ms, then makes the design of the code; null for a code without a (registered) design.
std::unique_ptr<TBaseRptDesign> CreateRptDesignForClass(int ReportClass, bool DoSetup);
// Clears ErrMsg and makes the logic of the data module's class code; a logic whose run has no grouped
// accounts is freed. A null answer leaves kNoReportLogicMsg in an empty ErrMsg.
std::unique_ptr<TBaseReport> CreateRptLogicForClass(TBaseRepDM* iRptDM, TppReport* ippMainRpt,
                                                    TDMInfoRec* iRunTimeParams, StringList* iSpecialParams,
                                                    std::string& ErrMsg);

// Codes of the table whose design class has a maker, ascending: the report classes this process can
// write a default template for.
std::vector<std::int16_t> RegisteredRptDesignClassCodes();

}  // namespace qv
