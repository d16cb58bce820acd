#pragma once
// What the report-set job asks of the report runner: the runner of one report set and the rendering
// of a report archive (the options, PDF settings and outputs are the report framework's). The
// runner's libraries live above this one and register themselves at start-up (SetReportLibrary);
// without them the stand-ins say that report generation is not available.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/rtl/Object.h"
#include "reports/framework/RepTypes.h"

namespace qv {

class CustomIniFile;
class MemoryStream;
class Stream;
class StringList;
class TServerSettings;

// The service's names of the framework's output kinds and final formats.
using TRepOutPutType = TQVRepOPType;
using TRepFinalOPType = TQVPsRBOutputFormat;

// The runner's constructor arguments.
struct TRepRunArgs {
    TObject* RunParams = nullptr;  // the run parameters, or none
    TCallBackTerminateFuncType Terminated;
    TServerSettings* Settings = nullptr;  // not owned
    TCallBackFuncType Log;
    TObject* LogTarget = nullptr;  // the job's connection, or none (the job log)
};

// Runs report sets with its own database connection.
class TRepRunIntf {
public:
    explicit TRepRunIntf(TRepRunArgs args) : Args(std::move(args)) {}
    virtual ~TRepRunIntf() = default;
    TRepRunIntf(const TRepRunIntf&) = delete;
    TRepRunIntf& operator=(const TRepRunIntf&) = delete;

    // Runs the sets of one period, or the one set whose sequence is SchedRepId (ARepPeriod dlpNone).
    // Adds one TSchedReportOutputType per output to be returned to ReportOutputList, which the caller
    // made empty and owns together with its objects. 0 on success, another code on failure.
    virtual std::uint8_t DoAutoSchedReportsForPeriod(StringList& ReportOutputList, TDateTime ACurrentDate,
                                                     TDLPeriodType ARepPeriod, const std::string& SchedRepId) = 0;

    TRepRunArgs Args;
};

// What the report libraries provide; an empty member keeps the built-in stand-in.
struct TReportLibrary {
    std::function<std::unique_ptr<TRepRunIntf>(TRepRunArgs)> CreateRepRunIntf;
    // Renders the archive into dest in the final format.
    std::function<void(Stream& archive, TRepFinalOPType format, Stream& dest, const TQVPDFMetaDataHolder& metadata,
                       const std::string& resultName, const std::string& cacheFolder, const std::string& imageAddress)>
        RenderArchiveToStream;
};
// Set at start-up (tests set their doubles); a default-made one brings the stand-ins back.
void SetReportLibrary(TReportLibrary library);

// The stand-ins: the runner says through its log callback (to its log target) that report generation
// is not available and answers 1, rendering raises NotAvailableError.
std::unique_ptr<TRepRunIntf> CreateRepRunIntf(TRepRunArgs args);
void RenderArchiveToStream(Stream& archive, TRepFinalOPType format, Stream& dest, const TQVPDFMetaDataHolder& metadata,
                           const std::string& resultName, const std::string& cacheFolder,
                           const std::string& imageAddress);

// The product web server's base address from the auto-task file's [Global] keys: the host by
// UseServerNameOrIP (0 the computer name in capitals, 1 the local IP address, 2 ServerNameIPOrCustom,
// else empty); with IISConnectionType (the file's Boolean) "https://" + host + ":" + IISSecurePortNoName
// unless that is 443, otherwise "http://" + host + ":" + IISStdPortNoName unless that is 80. The
// report runner forms its image addresses from the same routine.
std::string WebServerBaseAddress(const CustomIniFile& autoTasks);

}  // namespace qv
