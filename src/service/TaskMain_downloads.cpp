// The manual downloads that jobs 3 and 10 start.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "service/DataServiceIntf.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

// Turns a request for manual downloads into a list of download services and hands it to
// DoManualDL. The request's kinds are matched with the services named in the auto tasks ini file,
// giving pairs of kind and service; the pairs are then checked and merged into one list entry per
// service, which carries the kinds to ask of it. A missing file, an empty selection or a callback
// that does not initialize ends the run early with a log line, while an unusable service drops
// just its own pair.
constexpr const char* kManualDLSection = "AutoDownLoad";

struct ManualDLKindName {
    DownloadDataType Kind;
    std::string_view Name;
};
// In the order the request's kinds are named.
constexpr std::array<ManualDLKindName, 6> kManualDLKindNames = {{
    {DownloadDataType::dl_SymbolLookUp, "dl_SymbolLookUp"},
    {DownloadDataType::dl_Current, "dl_Current"},
    {DownloadDataType::dl_Historic, "dl_Historic"},
    {DownloadDataType::dl_Distributions, "dl_Distributions"},
    {DownloadDataType::dl_RelevantInfo, "dl_RelevantInfo"},
    {DownloadDataType::dl_MutFunds, "dl_MutFunds"},
}};

// The names follow the table's order, not the order in which the set was filled: a set of
// dl_Historic and dl_Current gives "dl_Current,dl_Historic". An empty set gives an empty string.
std::string ManualDLKindsText(DownloadDataTypeSet kinds) {
    std::string text;
    for (const auto& k : kManualDLKindNames) {
        if (!kinds.Has(k.Kind)) continue;
        if (!text.empty()) text += ',';
        text += k.Name;
    }
    return text;
}

// One [AutoDownLoad] type with the service that serves it.
struct ManualDLPair {
    std::string Type;  // "dl_" + Type names its kind
    DownloadDataType Kind;
    // Trimmed and not empty once addPair has stored it; later it becomes the name of the ".Svc"
    // file.
    std::string Service;
};

// The error_code overload keeps a failing file system call from throwing, so a path that cannot be
// examined counts as missing. A directory gives false as well.
bool ManualDLFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void TQVOrvandelSvc::StartManualDownloads(const std::string& AutoTasksFName, const StringList& Symbols,
                                          DownloadDataTypeSet Kinds, bool UseUserDates, TDateTime StartDate,
                                          TDateTime EndDate) {
    using enum DownloadDataType;
    // A working copy that grows in the loop below. It keeps at least the kinds of the request, and
    // its last value is what DoManualDL receives.
    DownloadDataTypeSet K = Kinds;
    const bool lookUpOnly = K == DownloadDataTypeSet{dl_SymbolLookUp};
    if (!lookUpOnly)
        UpdateAppLog(nullptr, "Initializing Manual download job request...ADLTypes = " + ManualDLKindsText(K));

    if (!ManualDLFileExists(AutoTasksFName)) {
        UpdateAppLog(nullptr, "Error - Could Not Find Auto Tasks Configuration File : " + AutoTasksFName);
        return;
    }
    const IniFile tasks(AutoTasksFName);
    StringList enabled;
    enabled.SetCommaText(tasks.ReadString(kManualDLSection, "EnabledDownloads", ""));
    if (enabled.IsEmpty()) {
        UpdateAppLog(nullptr, "Could not start Manual downloads. No download service selected. Please first select "
                              "download services.");
        return;
    }

    const bool relevantInfo = K.Has(dl_RelevantInfo);
    std::vector<ManualDLPair> pairs;
    // A pair needs three things: its kind is wanted, its key is listed in EnabledDownloads, and
    // the same key in the section names a service. A failed condition adds nothing and logs
    // nothing.
    const auto addPair = [&](const char* type, DownloadDataType kind, bool wanted, const char* serviceKey) {
        if (!wanted || enabled.IndexOf(serviceKey) < 0) return;
        std::string service = Trim(tasks.ReadString(kManualDLSection, serviceKey, ""));
        if (!service.empty()) pairs.push_back({type, kind, std::move(service)});
    };
    // dl_RelevantInfo has no service of its own; it brings in the distributions and historic
    // services even when their kinds were not requested.
    addPair("Distributions", dl_Distributions, K.Has(dl_Distributions) || relevantInfo, "Distributions");
    addPair("Historic", dl_Historic, K.Has(dl_Historic) || relevantInfo, "Historic");
    addPair("Current", dl_Current, K.Has(dl_Current), "Current");
    // The look-up shares the service of the current prices, so both pairs carry the same name and
    // end in one entry of the list.
    addPair("SymbolLookUp", dl_SymbolLookUp, K.Has(dl_Current), "Current");
    if (pairs.empty()) {
        UpdateAppLog(nullptr, "Could not start Manual downloads. Download services were selected but none were "
                              "activated.Please first activate download services.");
        return;
    }

    const std::string userScripts = GetQVUserScriptsPath();
    const std::string dlConfig = userScripts + kDLConfigFileName;
    StringList services(true);
    for (const ManualDLPair& pair : pairs) {
        // The name becomes a file name in the scripts folders, so it must not lead out of them.
        if (!IsPlainFileName(pair.Service)) {
            UpdateAppLog(nullptr, "Download service name is not valid : '" + pair.Service +
                                      "'. This service will not be processed. Download Type : '" + pair.Type + "'");
            continue;
        }
        if (!IsDownloadServiceActivated(dlConfig, pair.Service)) {
            UpdateAppLog(nullptr, "Download service not activated : '" + pair.Service +
                                      "'. This service will not be processed. Download Type : '" + pair.Type + "'");
            continue;
        }
        // This drops the look-up pair when dl_Current was requested without dl_SymbolLookUp. The
        // other pairs were added because their kind or dl_RelevantInfo is in the set.
        if (!K.Has(pair.Kind) && !K.Has(dl_RelevantInfo)) continue;
        // The kinds asked of the driver follow the services: a service met again brings back the kinds
        // it was listed with, plus this pair's.
        const int at = services.IndexOfName(pair.Service);
        if (at >= 0) {
            auto* attached = services.ObjectAs<TDownloadKindsObj>(at);
            K = attached->Kinds;
            K.Include(pair.Kind);
            attached->Kinds = K;
            continue;
        }
        K.Include(pair.Kind);
        std::string file = userScripts + pair.Service + ".Svc";
        // The user's own script goes before the supplied one. The second path is taken without a
        // check that it exists.
        if (!ManualDLFileExists(file)) file = GetQVScriptsPath(0) + pair.Service + ".Svc";
        auto kinds = std::make_unique<TDownloadKindsObj>(K);
        services.AddObject(pair.Service + "=" + file, kinds.get());
        // The pointer is given up after AddObject has returned, so an exception from that call
        // still frees the object.
        kinds.release();
    }

    const std::unique_ptr<TDataServiceBase> callback = CreateDataService(nullptr, TerminatedCallback(), AppLogCallback());
    if (!callback->InitializeCallBack()) {
        UpdateAppLog(nullptr, "Unable to initialize Quorvel/net Callback Service. Manual download not started.");
        return;
    }
    DoManualDL(Symbols, services, *callback, K, UseUserDates, StartDate, EndDate);
    UpdateAppLog(nullptr, K == DownloadDataTypeSet{dl_SymbolLookUp} ? " Used Manual Downloads job."
                                                                     : " Finished Manual Downloads job.");
}

}  // namespace qv
