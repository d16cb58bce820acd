#pragma once
// The base of every download service: the service file, the download callback, the plan, the run's
// dates, the data-source tag and the market's time zone and hours. The driver makes one loader per
// download type, binds it with InitializeSvc, validates it and runs ProcessScript.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"

namespace qv {

class CustomIniFile;
class TDataService;
class TDLspecRec;
class TFsvOps;

class TBaseSvcDLoader {
public:
    using TDLspecList = std::vector<std::unique_ptr<TDLspecRec>>;

    TBaseSvcDLoader();
    virtual ~TBaseSvcDLoader();
    TBaseSvcDLoader(const TBaseSvcDLoader&) = delete;
    TBaseSvcDLoader& operator=(const TBaseSvcDLoader&) = delete;

    // None of the objects passed here is owned by the loader. A start date equal to the end date
    // moves one day back; [General] Datasource tags the callback; [General] MktTimes ("GMT-5;9:30-16:00")
    // replaces the market defaults.
    virtual void InitializeSvc(TFsvOps* iFsvOps, CustomIniFile* AScriptFHandle, TDataService* ACallBack,
                               TDLspecList* ADLspecList, DownloadDataTypeSet ADLTypes, TDateTime ACurrentTime,
                               TDateTime AStartDate, TDateTime AEndDate);
    // 0 valid; 1 no service file, 2 no callback, 3 no plan, 4 an empty plan, each with its message.
    virtual std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                        DownloadDataType& ErrDownloadType);
    // Runs the download of FCurDLtype; 0 success. The base does nothing.
    virtual std::uint8_t ProcessScript();

    // The plan entries of this loader's own type, in plan order (none without a plan).
    std::vector<TDLspecRec*> OwnSpecs() const;

    std::string FDLSvcName;   // service file name without folder and extension
    std::string FScriptFName; // service file path
    CustomIniFile* FScriptFHandle = nullptr;
    TDataService* FCallBack = nullptr;
    TDLspecList* FDLSpecList = nullptr;
    DownloadDataTypeSet FDLTypes;
    TDateTime FDLTime = 0;
    TDateTime FStartDate = 0;
    TDateTime FEndDate = 0;
    char DcmlChar = '.';
    double QVSrvrTimeZone = 0;    // whole hours east of UTC
    double MktTimeZone = -5;      // hours east of UTC
    TDateTime MktOpenTime = 0;    // 9:30
    TDateTime MktCloseTime = 0;   // 16:00
    TDateTime MutFundCloseTime = 0;
    double LocalToMktTimeAdj = 0; // hours from server time to market time
    DownloadDataType FCurDLtype = DownloadDataType::dl_Current;
    TFsvOps* FsvOps = nullptr;

protected:
    // Reads [General] MktTimes into the market fields; absent or empty keeps them.
    void ReadMarketTimes();
};

}  // namespace qv
