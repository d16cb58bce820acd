/*
 * Fetches one file over HTTP or HTTPS for a download job and registers the downloader with the
 * service host. The job's overload calls the single-attempt overload once per try, each time with
 * a fresh memory stream, and copies the bytes to the caller's stream on status 200. A single
 * attempt first probes the address, then fetches the address the probe yields. The size limit
 * passes from one overload to the other through max_bytes_.
 */
#include "download/QVComForm.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "download/DLIntf.h"
#include "download/DSrvClBk.h"
#include "foundation/WebHelpers.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SecretMask.h"
#include "platform/rtl/Streams.h"
#include "service/ServiceSettings.h"

namespace qv {

// The base is initialised first and gets a copy of ARunTimeDir, because the member then takes the
// string by move.
TQVHTTPDLPanel::TQVHTTPDLPanel(std::string ARunTimeDir, TCallBackFuncType ACallBackFunc)
    : TQVHTTPDLPanelBase(ARunTimeDir, std::move(ACallBackFunc)),
      RunTimeDir(std::move(ARunTimeDir)),
      ca_file_(ReadSrvConfigString(kDownloadCAFileValue, "")) {
    ApplyDownloadClientSettings(Http());
}

int TQVHTTPDLPanel::GetFileThruQuorvelHTTP(const std::string& ADLCaption, const std::string& SrcFileURL, Stream& AFS,
                                           int ASrcFileSize, bool AShowAnimate, std::string& ErrMsg) {
    SrcFileSize = ASrcFileSize;
    DLCaption = ADLCaption;
    ErrMsg.clear();
    std::string address;
    if (!CheckUrlReachable(SrcFileURL, address, ErrMsg, kUrlRequestTimeOut, ca_file_, Http().Proxy())) {
        ErrMsg = MaskSecrets(ErrMsg);
        return 400;
    }
    // An unknown size, 0 or less, turns ShowAnimate on even when the caller passes false.
    ShowAnimate = AShowAnimate || SrcFileSize <= 0;
    if (max_bytes_ > 0) Http().SetMaxBodyBytes(max_bytes_);
    std::string body;
    HttpResponse answer;
    try {
        answer = Http().Get(address, body);
    } catch (const HttpError& e) {
        ErrMsg = MaskSecrets(e.what());
        return 0;
    }
    ErrMsg = answer.status_line;
    // The body is gathered in memory first, so a transfer that breaks off midway leaves nothing in
    // AFS.
    if (answer.Ok()) AFS.Write(body.data(), static_cast<std::int64_t>(body.size()));
    return answer.status;
}

int TQVHTTPDLPanel::GetFileThruQuorvelHTTP(const std::string& caption, const std::string& address,
                                           std::string& message, int tries, std::int64_t maxBytes, Stream& dest) {
    const std::string shown = MaskSecrets(address);
    const auto say = [&](std::string text) {
        if (log_) log_(nullptr, text);
        message = std::move(text);
    };
    max_bytes_ = maxBytes;
    // Zero or negative tries still make one attempt, so the returned status comes from a real
    // call.
    tries = std::max(tries, 1);
    int status = 0;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        MemoryStream got;
        std::string errMsg;
        // The limit also serves as the expected size; capping it at 1 << 30 keeps the cast to int
        // in range.
        status = GetFileThruQuorvelHTTP(caption, address, got, static_cast<int>(std::min<std::int64_t>(maxBytes, 1 << 30)),
                                        true, errMsg);
        if (status == 200) {
            dest.Write(got.Memory(), got.Size());
            say(fmt::format("Downloaded {} from {}: {} bytes.", caption, shown, got.Size()));
            return status;
        }
        say(fmt::format("Unable to download {} from {} (attempt {} of {}). {}", caption, shown, attempt, tries,
                        errMsg));
        // Status 0, a failed transfer, is the one case tried again: with tries at 3, a 404 on the
        // first attempt is returned at once.
        if (status != 0) return status;
    }
    return status;
}

void InstallDownloads() {
    RegisterDownloadDataService();
    RegisterDownloadDriver();
    SetWebDLPanelFactory([](std::string destFolder, TCallBackFuncType log) -> std::unique_ptr<TQVHTTPDLPanelBase> {
        return std::make_unique<TQVHTTPDLPanel>(std::move(destFolder), std::move(log));
    });
}

}  // namespace qv
