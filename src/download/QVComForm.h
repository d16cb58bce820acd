#pragma once
// The web-update file downloader of the download jobs: checks that the address answers, then fetches
// it with certificate checks and a size limit. No status controls and no progress lines here: the
// service runs without a screen.
#include <cstdint>
#include <string>

#include "service/DataServiceIntf.h"

namespace qv {

class Stream;

class TQVHTTPDLPanel : public TQVHTTPDLPanelBase {
public:
    // ARunTimeDir: the installation folder. The client trusts SrvConfig\DownloadCAFile when set.
    TQVHTTPDLPanel(std::string ARunTimeDir, TCallBackFuncType ACallBackFunc);

    // Checks the address with CheckUrlReachable and GETs the address it yields (its scheme kept)
    // into AFS, at most the size limit. 400 and the reachability message in ErrMsg when it does not
    // answer; 0 and the error when the transfer fails or passes the limit (AFS then gets nothing);
    // otherwise the HTTP status with its status line in ErrMsg (AFS gets the body of a 2xx only).
    int GetFileThruQuorvelHTTP(const std::string& ADLCaption, const std::string& SrcFileURL, Stream& AFS,
                               int ASrcFileSize, bool AShowAnimate, std::string& ErrMsg);
    // The job's call: the above, tries times at most while no answer comes, limited to maxBytes,
    // with a line for the job log.
    int GetFileThruQuorvelHTTP(const std::string& caption, const std::string& address, std::string& message,
                               int tries, std::int64_t maxBytes, Stream& dest) override;

    // A size limit in place of SrvConfig\DLMaxBodyBytes (0: that one).
    void SetMaxBytes(std::int64_t bytes) { max_bytes_ = bytes; }

    int SrcFileSize = 0;
    std::string RunTimeDir;
    std::string DLCaption;
    bool ShowAnimate = false;

private:
    std::string ca_file_;
    std::int64_t max_bytes_ = 0;
};

// Makes TDataService, the download driver and TQVHTTPDLPanel the service host's download callback,
// driver and web downloader.
void InstallDownloads();

}  // namespace qv
