// DLConfig.Ini and the web download object.
#include "service/DataServiceIntf.h"

#include "platform/net/HttpClient.h"

namespace qv {

bool IsDownloadServiceActivated(const std::string&, const std::string&) { return false; }

TQVHTTPDLPanel::TQVHTTPDLPanel(std::string destFolder, TCallBackFuncType log)
    : dest_folder_(std::move(destFolder)), log_(std::move(log)), http_(std::make_unique<HttpClient>()) {}

TQVHTTPDLPanel::~TQVHTTPDLPanel() = default;

int TQVHTTPDLPanel::GetFileThruQuorvelHTTP(const std::string&, const std::string&, std::string& message, int,
                                           std::int64_t, Stream&) {
    message = "not built yet";
    return 0;
}

}  // namespace qv
