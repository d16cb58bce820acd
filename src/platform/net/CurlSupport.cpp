#include "platform/net/CurlSupport.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/rtl/Exception.h"

namespace qv::curl_support {

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Exception("Cannot initialise libcurl.");
    });
}

void ScrubSecret(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
        text.replace(pos, secret.size(), "***");
}

}  // namespace qv::curl_support
