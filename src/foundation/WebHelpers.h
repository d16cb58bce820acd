#pragma once
// Small web helpers of the scheduler: whether an address answers, fetching it into a memory stream, and
// reading one value of a small ini file from the web. Each call uses its own HTTP client: HTTP/1.1, no
// proxy, certificates checked for https, each request given up after kUrlRequestTimeOut. Network
// failures never raise; they show as false, an empty stream or an empty value.
#include <chrono>
#include <memory>
#include <string>

namespace qv {

class HttpClient;
struct HttpProxy;
class MemoryStream;
class Stream;

inline constexpr std::chrono::milliseconds kUrlRequestTimeOut{5000};

// Requests the address's host alone ("http://<host>"), over https once more when that answer is not
// 200; an address given with "https://" is tried over https only. On 200: true, fullAddress the scheme
// used + host + path, statusText "Content Size : <body length>". Otherwise false and
// "Unable to Connect to : "<address>"" (with " Error - <message>" when the request failed). The status
// line of the last answer always follows after a blank. caFile: trust anchors (PEM) in place of the
// system's, empty for the system's. proxy: the proxy the caller's own fetch will take (nullptr: none),
// so the check goes the way the file will.
bool CheckUrlReachable(const std::string& address, std::string& fullAddress, std::string& statusText,
                       std::chrono::milliseconds timeOut = kUrlRequestTimeOut, const std::string& caFile = {},
                       const HttpProxy* proxy = nullptr);
// The full address GET into a new stream when CheckUrlReachable succeeds; an empty stream otherwise.
std::unique_ptr<MemoryStream> FetchUrlToStream(const std::string& address,
                                               std::chrono::milliseconds timeOut = kUrlRequestTimeOut);
// GETs the address into stream with the given client; true when the request FAILED (a transfer error
// or an answer other than 2xx), and the stream then gets nothing.
bool FetchUrlGet(const std::string& address, Stream& stream, HttpClient& client);
// Downloads the file named by the address's last part into folder (replacing a file of that name) and
// returns [section] key of it, read without case; true when the value is not empty. Raises the file
// error when the folder cannot be written.
bool ReadRemoteIniValue(const std::string& address, const std::string& section, const std::string& key,
                        const std::string& folder, std::string& value,
                        std::chrono::milliseconds timeOut = kUrlRequestTimeOut);

}  // namespace qv
