#pragma once
// What the monitor thread and the download jobs ask of the download library: the base of the download
// callback object (its database connection, HTTP client and callbacks), the download driver entry
// routines, the "Activated" switch of DLConfig.Ini and the web download object. The download library
// lives above this one: it registers its TDataService (derived from TDataServiceBase) and its driver
// at start-up; without them the base here still opens the thread's connection, and the driver
// stand-in says that downloads are not available.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/rtl/StringList.h"

namespace qv {

class Connection;
class HttpClient;
class Stream;
class TServerSettings;

class TDataServiceBase {
public:
    // ARequest: the job's connection or none (the job log). Makes the HTTP client and an unopened
    // connection; CallBackInitialized is false. settings nullptr: TheServerSettings().
    TDataServiceBase(TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog,
                     const TServerSettings* settings = nullptr);
    virtual ~TDataServiceBase();
    TDataServiceBase(const TDataServiceBase&) = delete;
    TDataServiceBase& operator=(const TDataServiceBase&) = delete;

    // Opens the product database on QuorvelDBHandle. On failure logs "Could Not connect to Quorvel
    // Database. Cannot continue." and returns false; on success reads the installation folder,
    // applies AutoTask.Ini's proxy settings to the HTTP client, sets CallBackInitialized and returns
    // true.
    virtual bool InitializeCallBack();
    bool CallBackInitialized() const { return callback_initialized_; }

    Connection& QuorvelDBHandle() { return *db_; }
    HttpClient& Http() { return *http_; }
    const TServerSettings& Settings() const;
    const std::string& InstallationDir() const { return installation_dir_; }
    // The creator's terminate test (false when none was given).
    bool Terminated() const { return terminated_ && terminated_(); }
    // One line through the creator's log callback, to the creator's request target.
    void UpdateStatus(const std::string& text) const;

    TObject* Request;

protected:
    bool callback_initialized_ = false;

private:
    TCallBackTerminateFuncType terminated_;
    TCallBackFuncType log_;
    const TServerSettings* settings_;
    std::unique_ptr<Connection> db_;
    std::unique_ptr<HttpClient> http_;
    std::string installation_dir_;
};

using TDataServiceFactory = std::function<std::unique_ptr<TDataServiceBase>(
    TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog)>;
// Set at start-up by the download library (tests set a double); an empty one brings the base back.
void SetDataServiceFactory(TDataServiceFactory factory);
std::unique_ptr<TDataServiceBase> CreateDataService(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                                TCallBackFuncType ALog);

// The object of a service-list entry: the download kinds of that service.
class TDownloadKindsObj : public TObject {
public:
    explicit TDownloadKindsObj(DownloadDataTypeSet kinds = {}) : Kinds(kinds) {}
    DownloadDataTypeSet Kinds;
};

// The object of an override-list entry: the symbols to fetch from that service instead.
class TSymbolListObj : public TObject {
public:
    StringList Symbols;
};

// The download driver's entry routines.
struct TDownloadDriver {
    // Services: entries service=path of its ".Svc" file, each with a TDownloadKindsObj. Symbols
    // nullptr or empty: all ("*"). Fills overrides with service=... entries carrying a
    // TSymbolListObj the caller frees (the driver runs them itself and leaves the list empty). The
    // result code of the first service file that failed, 0 for success.
    std::function<std::int32_t(const StringList& services, TDataServiceBase& callback, const StringList* symbols,
                               StringList* overrides, TDateTime downloadDate)>
        DoAutoDownloads;
    std::function<std::int32_t(const StringList& symbols, const StringList& services, TDataServiceBase& callback,
                               DownloadDataTypeSet kinds, bool useUserDates, TDateTime startDate, TDateTime endDate)>
        DoManualDL;
};
// Set at start-up by the download library (tests set a double); a default-made one brings the
// stand-ins back, which log "Error - Price and data downloading is not available ..." through the
// callback object and answer 1.
void SetDownloadDriver(TDownloadDriver driver);

std::int32_t DoAutoDownloads(const StringList& services, TDataServiceBase& callback, const StringList* symbols,
                             StringList* overrides, TDateTime downloadDate);
std::int32_t DoManualDL(const StringList& symbols, const StringList& services, TDataServiceBase& callback,
                        DownloadDataTypeSet kinds, bool useUserDates, TDateTime startDate, TDateTime endDate);

inline constexpr const char* kDLConfigFileName = "DLConfig.Ini";
// DLConfig.Ini's [service] "Activated" (default false); false when the file is missing.
bool IsDownloadServiceActivated(const std::string& dlConfigPath, const std::string& service);

// SrvConfig value: a PEM file of extra trust anchors for the web download object's https servers;
// empty (the default) means the system's trust store. Certificates are always checked.
inline constexpr const char* kDownloadCAFileValue = "DownloadCAFile";

// The web download object of the download jobs. The download library registers its own (which
// checks the address first); without it this one fetches the address as given.
class TQVHTTPDLPanelBase {
public:
    TQVHTTPDLPanelBase(std::string destFolder, TCallBackFuncType log);
    virtual ~TQVHTTPDLPanelBase();
    TQVHTTPDLPanelBase(const TQVHTTPDLPanelBase&) = delete;
    TQVHTTPDLPanelBase& operator=(const TQVHTTPDLPanelBase&) = delete;

    // Downloads address into dest (at most maxBytes; a longer answer fails and dest is left empty),
    // trying up to tries times. The HTTP status, 200 on success, and a message saying what happened;
    // 0 when no answer came.
    virtual int GetFileThruQuorvelHTTP(const std::string& caption, const std::string& address, std::string& message,
                                       int tries, std::int64_t maxBytes, Stream& dest);
    HttpClient& Http() { return *http_; }

protected:
    std::string dest_folder_;
    TCallBackFuncType log_;
    std::unique_ptr<HttpClient> http_;
};

using TWebDLPanelFactory =
    std::function<std::unique_ptr<TQVHTTPDLPanelBase>(std::string destFolder, TCallBackFuncType log)>;
// Set at start-up by the download library (tests set their own); an empty one brings the base back.
void SetWebDLPanelFactory(TWebDLPanelFactory factory);
std::unique_ptr<TQVHTTPDLPanelBase> CreateWebDLPanel(std::string destFolder, TCallBackFuncType log);

}  // namespace qv
