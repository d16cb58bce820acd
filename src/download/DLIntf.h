#pragma once
// The download driver: turns the service host's requests into download runs. Per service file it
// plans symbol by symbol what to fetch and from when, prices some options directly, hands symbols of
// other quote services to the override pass and unknown ones to a symbol look-up job, then runs one
// loader per requested download type and recomputes the latest-close statistics.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "download/BaseDLSvc.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"

namespace qv {

class CustomIniFile;
class StringList;
class TDataService;
class TFsvOps;

// SrvConfig value: host (and port) of the public quote page read over https for option prices;
// empty (the default) means no page is read.
inline constexpr const char* kQuotePageHostValue = "QuotePageHost";

using TDLspecList = TBaseSvcDLoader::TDLspecList;

// The types among Current, Historic and Distributions that AutoTask.Ini [AutoDownload]
// EnabledDownloads names (any case, as part of the text) and the service file has a section for.
DownloadDataTypeSet GetEnabledDLTypes(const CustomIniFile& AScriptFHandle);
// 1 scraping script, 2 HTTP CSV, 4 HTML table; anything else none (3 is traced as retired).
std::unique_ptr<TBaseSvcDLoader> CreateDLServiceLoader(int AServiceId);
// Tests make the loaders through a factory of their own; an empty one brings the kinds above back.
using TDLServiceLoaderFactory = std::function<std::unique_ptr<TBaseSvcDLoader>(int AServiceId)>;
void SetDLServiceLoaderFactory(TDLServiceLoaderFactory factory);
// The loader named by the section's ServiceId (0 or absent: [General]'s), set to run ADLType.
std::unique_ptr<TBaseSvcDLoader> CreateLoaderForDLType(std::string_view ASectionName,
                                                       const CustomIniFile& AScriptFHandle, DownloadDataType ADLType);
// Whole day: minus 3 months for historic, 12 for distributions, 1 for any other type.
TDateTime DefaultDLStartDate(DownloadDataType ADLType, TDateTime ADate);

// Runs a loader per type of the set, in type order; 0 when every run succeeded, else the code of the
// first one that failed (a validation failure also stops the later types). A type with no plan
// entries is not run, except by the first scraping loader when the set holds dl_Fundamentals: that
// loader runs the "Fundamentals" script over the whole plan. AnyLoaderSucceeded: whether some
// loader's run succeeded.
std::uint8_t DoTheDownLoadNew(TFsvOps* AFsvOps, TDLspecList& ADLspecList, DownloadDataTypeSet ADLTypes,
                              TDateTime AStartDate, TDateTime AEndDate, TDataService& ACallBack,
                              CustomIniFile& AScriptFHandle, bool* AnyLoaderSucceeded = nullptr);
// Plans and runs one service file. Symbols of other quote services go into AOverrideList (entries
// named by the service, each with a TSymbolListObj, sorted and without duplicates). 2 when cancelled
// before the run, 9 when the statistics update failed, else DoTheDownLoadNew's result.
std::uint8_t DoRelevantDownloads(StringList& SymbolList, DownloadDataTypeSet ADLTypes, TDataService& ACallBack,
                                 StringList& AOverrideList, bool KeepEndDate, bool AUseUserStartDate,
                                 CustomIniFile& AScriptFHandle, TDateTime AEndDate, TDateTime AStartDate);
// Runs each override entry's symbols with its own service file (activated services only, looked up
// in the user and then the program scripts folder; distributions only on a Friday RunDate when
// AutoRun) and empties the list. 0 for a nil or empty list, else the first failing result.
std::uint8_t DoOverrideServiceDownloads(StringList* AOverrideList, TDataService& ACallBack, bool AUseUserDates,
                                        TDateTime AEndDate, TDateTime AStartDate, bool AutoRun);
// Services: name=path lines with a TDownloadKindsObj each. No or an empty symbol list: all ("*").
// The first failing service file's result (the override pass included), else 0.
std::uint8_t DoAutoDownloads(const StringList& AServiceList, TDataService& ACallBack, const StringList* ASymbolList,
                             StringList* AOverrideList, TDateTime RunDate);
std::uint8_t DoManualDL(const StringList& ASymbolList, const StringList& AServiceList, TDataService& ACallBack,
                        DownloadDataTypeSet ADLTypes, StringList* AOverrideList, bool AUseUserDates,
                        TDateTime AEndDate, TDateTime AStartDate);
// Recomputes the latest-price (and, after distributions, the distribution) statistics of the planned
// symbols and writes them in one batch.
void UpdateSLCrecsForNewData(TFsvOps& AFsvOps, const TDLspecList& ADLspecList, DownloadDataTypeSet ADLTypes);

// Makes the driver above the service host's download driver.
void RegisterDownloadDriver();

}  // namespace qv
