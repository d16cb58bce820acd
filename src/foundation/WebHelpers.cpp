/*
 * Checks whether a web host answers and brings small files from the web into memory or onto disk.
 * CheckUrlReachable asks the bare host and hands back the full address, which FetchUrlToStream
 * then requests with a second client of its own. ReadRemoteIniValue builds on that stream: it
 * saves it, even when empty, and lets the ini reader open the saved file. A failed transfer passes
 * through these steps as an empty stream rather than as an exception.
 */
#include "foundation/WebHelpers.h"

#include <filesystem>
#include <system_error>

#include "platform/inifile/MemIniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// The same limit serves for connecting, reading and the whole request. The proxy is cleared here,
// so a caller that wants one must set it after this call.
void Configure(HttpClient& client, std::chrono::milliseconds timeOut) {
    const long ms = static_cast<long>(timeOut.count());
    client.SetConnectTimeoutMs(ms);
    client.SetReadTimeoutMs(ms);
    client.SetTotalTimeoutMs(ms);
    client.ClearProxy();
    client.SetUseEnvironmentProxy(false);
}

}  // namespace

bool CheckUrlReachable(const std::string& address, std::string& fullAddress, std::string& statusText,
                       std::chrono::milliseconds timeOut, const std::string& caFile, const HttpProxy* proxy) {
    std::string rest = address;
    bool httpsOnly = false;
    if (const auto p = rest.find("://"); p != std::string::npos) {
        httpsOnly = SameText(rest.substr(0, p), "https");
        rest.erase(0, p + 3);
    }
    const auto slash = rest.find('/');
    // Without a slash substr takes the whole rest. "h:80/a/b" gives host "h:80" and path "/a/b".
    const std::string host = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);

    HttpClient client;
    Configure(client, timeOut);
    if (!caFile.empty()) client.SetCaFile(caFile);
    if (proxy) client.SetProxy(*proxy);
    // A redirect is an answer other than 200: the https try that follows is the one that counts.
    client.SetFollowRedirects(false);

    fullAddress.clear();
    std::string lastStatusLine, requested;
    bool reached = false, raised = false;
    for (const char* scheme : {"http", "https"}) {
        // Index 4 is the terminator in "http" and the "s" in "https", so this skips the plain
        // scheme alone.
        if (httpsOnly && scheme[4] == '\0') continue;
        requested = std::string(scheme) + "://" + host;
        try {
            std::string body;
            const HttpResponse r = client.Get(requested, body);
            lastStatusLine = r.status_line;
            if (r.status == 200) {
                statusText = "Content Size : " + std::to_string(body.size());
                fullAddress = std::string(scheme) + "://" + host + path;
                reached = true;
                break;
            }
        } catch (const std::exception& e) {
            statusText = "Unable to Connect to : \"" + RedactUrlCredentials(requested) + "\" Error - " + e.what();
            raised = true;
            // A failed request ends the loop, so https follows only an http answer other than 200,
            // not a connection error or a time-out.
            break;
        }
    }
    if (!reached && !raised) statusText = "Unable to Connect to : \"" + RedactUrlCredentials(requested);
    // Still empty when no request was answered; the text then ends in the blank.
    statusText += " " + lastStatusLine;
    return reached;
}

std::unique_ptr<MemoryStream> FetchUrlToStream(const std::string& address, std::chrono::milliseconds timeOut) {
    auto stream = std::make_unique<MemoryStream>();
    std::string fullAddress, statusText;
    if (CheckUrlReachable(address, fullAddress, statusText, timeOut)) {
        HttpClient client;
        Configure(client, timeOut);
        // The result can be ignored: on failure FetchUrlGet cuts the stream back to where it
        // began, here 0.
        FetchUrlGet(fullAddress, *stream, client);
        stream->SetPosition(0);
    }
    return stream;
}

bool FetchUrlGet(const std::string& address, Stream& stream, HttpClient& client) {
    const std::int64_t start = stream.Position();
    try {
        const HttpResponse r = client.Get(address, [&stream](std::string_view chunk) {
            stream.WriteBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        });
        if (r.Ok()) return false;
    } catch (const std::exception&) {
        // Reported by the result.
    }
    // The body of an error answer may already have been written chunk by chunk, so both failure
    // paths cut it off again; what stood before start stays.
    stream.SetSize(start);
    stream.SetPosition(start);
    return true;
}

bool ReadRemoteIniValue(const std::string& address, const std::string& section, const std::string& key,
                        const std::string& folder, std::string& value, std::chrono::milliseconds timeOut) {
    value.clear();
    std::string sectionName = section;
    // "[Update]" and "Update" name the same section.
    if (sectionName.size() >= 2 && sectionName.front() == '[' && sectionName.back() == ']')
        sectionName = sectionName.substr(1, sectionName.size() - 2);
    const auto slash = address.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string fileName = address.substr(slash + 1);
    // The name comes from the web: it must stay a plain file in the folder.
    if (fileName.empty() || fileName == "." || fileName == "..") return false;

    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string path = dir + fileName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    const auto stream = FetchUrlToStream(address, timeOut);
    stream->SaveToFile(path);

    const MemIniFile ini(path);
    value = ini.ReadString(sectionName, key, "");
    // A missing key, an empty value and a failed download all come out as false.
    return !value.empty();
}

}  // namespace qv
