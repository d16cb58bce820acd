#include "download/DSrvClBk.h"

#include "platform/db/Query.h"

namespace qv {

TDataService::TDataService(TObject* TempHttpReq, TCallBackFuncType TempCallBackFuncAddress,
                           TCallBackTerminateFuncType TempCallBackTerminateAddress, const TServerSettings* settings)
    : TDataServiceBase(TempHttpReq, std::move(TempCallBackTerminateAddress), std::move(TempCallBackFuncAddress),
                       settings),
      target_(std::make_unique<Query>()) {}

TDataService::~TDataService() = default;

bool TDataService::InitializeCallBack() { return TDataServiceBase::InitializeCallBack(); }

std::uint8_t TDataService::GetURLbody(const std::string&, const std::string&, std::string& URLBody,
                                      const std::string&, std::string_view) {
    URLBody.clear();
    return 1;
}

std::uint8_t TDataService::IdHttpGetSSLURL(const std::string&, std::string& URLBody) {
    URLBody.clear();
    return 2;
}

std::uint8_t TDataService::PostURL(const std::string&, const std::string&, std::string& URLBody) {
    URLBody.clear();
    return 0;
}

bool TDataService::DataAvailable(const TDataItemList*, std::uint8_t) { return false; }

bool TDataService::GetDSVariable(std::uint8_t, int, std::string& vName, TFieldType& vType) const {
    vName.clear();
    vType = TFieldType::ftUnknown;
    return false;
}

bool TDataService::Progress(const std::string& CommentStr) {
    LogCallAppMsg(CommentStr);
    return true;
}

void TDataService::LogCallAppMsg(const std::string& MessageStr) { UpdateStatus(MessageStr); }

void TDataService::ConfigureClient() {}
void TDataService::SaveDiagnosticCopy(const std::string&, const std::string&, const std::string&, bool) {}
std::uint8_t TDataService::FetchPlain(const std::string&, std::string& URLBody) {
    URLBody.clear();
    return 1;
}

void RegisterDownloadDataService() {}

}  // namespace qv
