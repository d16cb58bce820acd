#include "service/DataServiceIntf.h"

#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/rtl/Registered.h"
#include "schema/ServerDBAccess.h"
#include "service/JobDispatcher.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {

Registered<TDataServiceFactory>& DataServiceFactorySlot() {
    static Registered<TDataServiceFactory> factory;
    return factory;
}

Registered<TDownloadDriver>& DriverSlot() {
    static Registered<TDownloadDriver> driver;
    return driver;
}

TDataServiceFactory CurrentDataServiceFactory() { return DataServiceFactorySlot().Get(); }
TDownloadDriver CurrentDownloadDriver() { return DriverSlot().Get(); }

// The reason goes to the creator's log, while the caller sees only 1, a failure code since 0
// stands for success.
std::int32_t DownloadsNotAvailable(TDataServiceBase& callback) {
    callback.UpdateStatus("Error - " + NotAvailableText("Price and data downloading") + ".");
    return 1;
}

}  // namespace

TDataServiceBase::TDataServiceBase(TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog,
                                   const TServerSettings* settings)
    : Request(ARequest),
      terminated_(std::move(ATerminated)),
      log_(std::move(ALog)),
      settings_(settings),
      db_(std::make_unique<Connection>()),
      http_(std::make_unique<HttpClient>()) {}

TDataServiceBase::~TDataServiceBase() = default;

// A null settings pointer is resolved on every call, not at construction. A given object is only
// pointed to and must outlive this one.
const TServerSettings& TDataServiceBase::Settings() const { return settings_ ? *settings_ : TheServerSettings(); }

void TDataServiceBase::UpdateStatus(const std::string& text) const {
    if (log_) log_(Request, text);
}

bool TDataServiceBase::InitializeCallBack() {
    // The database comes first: on failure the method returns before the folder and proxy are set,
    // and callback_initialized_ is not set.
    if (!GetAndOpenDBHandle(*db_, nullptr, true, kQuorvelDBName, Settings())) {
        UpdateStatus("Could Not connect to Quorvel Database. Cannot continue.");
        return false;
    }
    installation_dir_ = Settings().GetInstallationDir();
    SetProxyParams(*http_, false);
    callback_initialized_ = true;
    return true;
}

void SetDataServiceFactory(TDataServiceFactory factory) {
    DataServiceFactorySlot().Set(std::move(factory));
}

std::unique_ptr<TDataServiceBase> CreateDataService(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                                TCallBackFuncType ALog) {
    // The callbacks are moved in only one of the two returns, so the fallback still receives them
    // intact.
    if (auto factory = CurrentDataServiceFactory()) return factory(ARequest, std::move(ATerminated), std::move(ALog));
    return std::make_unique<TDataServiceBase>(ARequest, std::move(ATerminated), std::move(ALog));
}

void SetDownloadDriver(TDownloadDriver driver) {
    DriverSlot().Set(std::move(driver));
}

std::int32_t DoAutoDownloads(const StringList& services, TDataServiceBase& callback, const StringList* symbols,
                             StringList* overrides, TDateTime downloadDate) {
    const auto run = CurrentDownloadDriver().DoAutoDownloads;
    if (!run) return DownloadsNotAvailable(callback);
    return run(services, callback, symbols, overrides, downloadDate);
}

std::int32_t DoManualDL(const StringList& symbols, const StringList& services, TDataServiceBase& callback,
                        DownloadDataTypeSet kinds, bool useUserDates, TDateTime startDate, TDateTime endDate) {
    const auto run = CurrentDownloadDriver().DoManualDL;
    if (!run) return DownloadsNotAvailable(callback);
    return run(symbols, services, callback, kinds, useUserDates, startDate, endDate);
}

}  // namespace qv
