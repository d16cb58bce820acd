#pragma once
// The scraping-script download service: a small line-oriented language stored in the service file
// fetches pages through the download callback, walks a text pointer through them, cuts values into
// named variables and posts one record per security. A run is bounded in statements, time and value
// size; no statement reaches files, processes or settings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/BaseDLSvc.h"
#include "download/DSrvDecl.h"

namespace qv {

// SrvConfig limits of one script run: statements per plan entry (plus a fixed allowance) and seconds.
inline constexpr const char* kDLScriptMaxStepsValue = "DLScriptMaxSteps";
inline constexpr const char* kDLScriptMaxSecsValue = "DLScriptMaxSecs";
inline constexpr std::int64_t kDefaultDLScriptMaxSteps = 1000;
inline constexpr std::int64_t kDefaultDLScriptMaxSecs = 3600;
// Statements allowed beyond the per-entry allowance.
inline constexpr std::int64_t kDLScriptBaseSteps = 1000;

class THTMLScraperDL;

// One symbol of a batch: its own copy of the plan entry and the "from" and "to" dates of the escapes.
class TDataRequestItem {
public:
    TDataRequestItem(const TDLspecRec& spec, TDateTime start, TDateTime end);
    TDLspecRec item;
    TDateTime StartDate;
    TDateTime EndDate;
};
using TDataRequestList = std::vector<std::unique_ptr<TDataRequestItem>>;

class TOperator;
using TOperatorList = std::vector<std::unique_ptr<TOperator>>;

class THTMLScraperDL : public TBaseSvcDLoader {
public:
    THTMLScraperDL();
    ~THTMLScraperDL() override;

    // The base checks, then the scripts of the requested types ("Relevant", "Current", "Historic",
    // "Distributions"): 6 no type, 14/10/11/12 the first invalid one, else 0.
    std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                DownloadDataType& ErrDownloadType) override;
    // Validates and runs the section of FCurDLtype; "Fundamentals" also when the types hold it (once
    // per service file). 1 no service file, 2 no types; 10/11/12/14 an invalid section; else the
    // run's result (1 when a limit stopped it), 0 when no section exists.
    std::uint8_t ProcessScript() override;
};

}  // namespace qv
