#pragma once
// The download callback object of a run: every loader fetches through it and hands it what it
// downloaded. It alone writes the price, distribution, security, notes, fundamentals and fund rows.
// One per thread; never shared.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/DSrvDecl.h"
#include "platform/db/FieldType.h"
#include "service/DataServiceIntf.h"

namespace qv {

class Query;
class TServerSettings;

// SrvConfig values of the download client (seconds, bytes) and the switch of the diagnostic copies.
inline constexpr const char* kDLConnectTimeOutSecsValue = "DLConnectTimeOutSecs";
inline constexpr const char* kDLReadTimeOutSecsValue = "DLReadTimeOutSecs";
inline constexpr const char* kDLRequestMaxSecsValue = "DLRequestMaxSecs";
inline constexpr const char* kDLMaxBodyBytesValue = "DLMaxBodyBytes";
inline constexpr const char* kDLDiagnosticsValue = "DLDiagnostics";
inline constexpr std::int64_t kDefaultDLConnectTimeOutSecs = 15;
inline constexpr std::int64_t kDefaultDLReadTimeOutSecs = 60;
inline constexpr std::int64_t kDefaultDLRequestMaxSecs = 300;
inline constexpr std::int64_t kDefaultDLMaxBodyBytes = 32LL * 1024 * 1024;

class HttpClient;
// The download client's settings: TLS 1.2 at least, no redirects, the SrvConfig limits above (a value
// of 0 or less keeps the default) and SrvConfig\DownloadCAFile as trust anchors when set.
void ApplyDownloadClientSettings(HttpClient& http);

class TDataService : public TDataServiceBase {
public:
    // TempHttpReq is handed back unchanged on every log call. ADBConnection: an open connection the
    // object uses instead of opening its own (never freed here). settings nullptr: TheServerSettings().
    TDataService(TObject* TempHttpReq, TCallBackFuncType TempCallBackFuncAddress,
                 TCallBackTerminateFuncType TempCallBackTerminateAddress, Connection* ADBConnection = nullptr,
                 const TServerSettings* settings = nullptr);
    ~TDataService() override;

    // Opens the product database, reads the installation folder, applies the download proxy.
    bool InitializeCallBack() override;

    // 0 success; 1 the plain request failed (also: an answer other than 2xx, or a host the address
    // template does not write); 2 the secure request failed or returned nothing. URLBody is UTF-8.
    // AddressTemplate: the service file's address before its tokens were replaced; when given, both
    // must be http or https and name the same literal host, or nothing is fetched.
    std::uint8_t GetURLbody(const std::string& GetUrlStr, const std::string& Symbol, std::string& URLBody,
                            const std::string& FnameTag, std::string_view AddressTemplate = {});
    // GET over TLS: 0 and the body, or 2 and an empty body.
    std::uint8_t IdHttpGetSSLURL(const std::string& Url, std::string& URLBody);
    // Posts DataStr (one name=value pair per line) as an urlencoded form; 0 and the body. Transport
    // errors and answers other than 2xx raise. AddressTemplate as for GetURLbody: 1 and nothing
    // posted when the address leaves its host.
    std::uint8_t PostURL(const std::string& PostURLStr, const std::string& DataStr, std::string& URLBody,
                         std::string_view AddressTemplate = {});

    // Stores the items of a batch of record type 19, 20, 22..26 (the caller keeps them). False for
    // no list, an unknown type or an empty list; true otherwise, also when items failed.
    bool DataAvailable(const TDataItemList* DataHolder, std::uint8_t Rectype);

    // Name and type of field id FieldIndex of the record type; true when the field exists.
    bool GetDSVariable(std::uint8_t Rectype, int FieldIndex, std::string& vName, TFieldType& vType) const;
    // "hh:mm:ss:zzz " + the comment through LogCallAppMsg; always true.
    bool Progress(const std::string& CommentStr);
    // To the caller's log callback (when given) and to the debug trace, secrets masked.
    void LogCallAppMsg(const std::string& MessageStr);

    Query& TargetDataSet() { return *target_; }
    Connection& QVDBHandle() { return shared_db_ ? *shared_db_ : QuorvelDBHandle(); }
    // Whether InitializeCallBack applied a proxy to the client.
    bool ProxyApplied() const { return proxy_applied_; }

    std::string QVRunTimeDir;
    // Data-source tag stamped on stored rows (at most 4 characters) and the decimal separator of
    // downloaded numbers; each loader sets both from its service file.
    Str4x FDataSrc;
    char DcmlChar = '.';

private:
    void ConfigureClient();
    void SaveDiagnosticCopy(const std::string& prefix, const std::string& FnameTag, const std::string& text,
                            bool deleteOlder);
    // GET; raises on a transport error or an answer other than 2xx. The body as UTF-8.
    std::string FetchText(const std::string& url);
    // Writes one item in its own transaction on the prepared select; true when its row was inserted.
    // Raises on failure (the caller rolls back); names of values the source lacked go to noData.
    bool StoreItem(const TDataItem& item, std::uint8_t Rectype, TDateTime keyDate, std::vector<std::string>& noData);

    Connection* shared_db_ = nullptr;
    std::unique_ptr<Query> target_;
    bool proxy_applied_ = false;
    bool diagnostics_ = false;
};

// Registers TDataService as the service host's download callback object.
void RegisterDownloadDataService();

}  // namespace qv
