#pragma once
// What the report-set job asks of the report framework and the report runner: the global report
// options and PDF settings, one scheduled output of a run, the runner of one report set and the
// rendering of a report archive. Those libraries live above this one and register themselves at
// start-up (SetReportLibrary); without them the stand-ins say that report generation is not
// available.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/rtl/Object.h"

namespace qv {

class CustomIniFile;
class MemoryStream;
class Stream;
class StringList;
class TServerSettings;

enum class TRepOutPutType : std::uint8_t { opStdPDF = 0, opCSV = 1 };

// The final output formats; the number is the one the result transfer sends.
enum class TRepFinalOPType : std::uint8_t {
    ofPDF = 0, ofHTML = 1, ofXHTML = 2, ofRTF = 3, ofExcel = 4, ofGIF = 5,
    ofJPEG = 6, ofBMP = 7, ofEMF = 8, ofWMF = 9, ofCSV = 10,
};

// The PDF settings of one rendering.
struct TQVPDFMetaDataHolder {
    bool EncryptFile = true;
    std::string EncryptionLevel = "el128Bit";
    std::string OwnerPassword;
    std::string UserPassword;
    std::string Author;
    std::string Creator;
    std::string Subject;
    std::string Title;
    bool Modifiable = false;
    std::string Keywords;
    bool UsePassword = false;
    std::int32_t FontEncoding = 0;
    std::int32_t EmbedTrueTypeFonts = 2;
    std::int32_t PDFInsertPosition = -1;
    std::string PdfInsertPathFname;
};

// One output of a report run, as the report-set job reads it.
class TSchedReportOutputType : public TObject {
public:
    TSchedReportOutputType();
    ~TSchedReportOutputType() override;

    std::string ReportRTMFName;                 // the template file
    std::unique_ptr<MemoryStream> ReportStream;  // the report archive, the CSV text, or none
    std::string UsrRptFName;                    // the result name sent to the client
    std::string RepRunSessionID = "UdaOqguPoferxhg";
    TRepOutPutType RepOutPutType = TRepOutPutType::opStdPDF;
    TRepFinalOPType RepFinalOPType = TRepFinalOPType::ofPDF;
    std::string FinalOutputFilePathName;
    std::int64_t FinalOutputSize = 0;
};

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
    // Loads the global report options from the auto-task file.
    std::function<void(TServerSettings& settings)> LoadReportGlobalOptions;
    std::function<void(TQVPDFMetaDataHolder& holder)> SetDefaultPDFMetadata;
    // TReportGlobalOptions.SetPDFOptions: copies the global PDF settings into the holder.
    std::function<void(TQVPDFMetaDataHolder& holder)> SetPDFOptions;
    std::function<std::unique_ptr<TRepRunIntf>(TRepRunArgs)> CreateRepRunIntf;
    // Renders the archive into dest in the final format.
    std::function<void(Stream& archive, TRepFinalOPType format, Stream& dest, const TQVPDFMetaDataHolder& metadata,
                       const std::string& resultName, const std::string& cacheFolder, const std::string& imageAddress)>
        RenderArchiveToStream;
};
// Set at start-up (tests set their doubles); a default-made one brings the stand-ins back.
void SetReportLibrary(TReportLibrary library);

// The stand-ins: loading and the PDF settings do nothing, the runner says through its log callback
// (to its log target) that report generation is not available and answers 1, rendering raises
// NotAvailableError.
void LoadReportGlobalOptions(TServerSettings& settings);
void SetDefaultPDFMetadata(TQVPDFMetaDataHolder& holder);
void SetPDFOptions(TQVPDFMetaDataHolder& holder);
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
