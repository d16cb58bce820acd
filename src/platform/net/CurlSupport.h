#pragma once
// What the libcurl clients of this folder share.
#include <string>

namespace qv::curl_support {

// libcurl's process-wide start, once; raises qv::Exception when it fails.
void EnsureGlobalInit();
// Replaces every occurrence of the secret in text by "***".
void ScrubSecret(std::string& text, const std::string& secret);

}  // namespace qv::curl_support
