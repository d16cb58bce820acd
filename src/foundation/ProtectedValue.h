#pragma once
// Secrets at rest (the mail password): AES-256-GCM under a machine key kept in a 0600 file beside the
// settings store. A protected value is kProtectedValuePrefix + base64(nonce | cipher text | tag);
// anything without the prefix is a value stored in the clear.
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kProtectedValuePrefix = "qvprot1:";

bool IsProtectedValue(std::string_view stored);

// Encrypts under the machine key, creating the key file on first use. Raises qv::Exception when the key
// file cannot be created or read.
std::string ProtectValue(std::string_view clear);

// The clear text of a protected value. Raises qv::Exception when the key file is missing or the value
// does not decrypt under it (lost or replaced key, damaged value); never returns the stored text.
std::string UnprotectValue(std::string_view stored);

// The key file: "qvprotect.key" in the folder of the settings-store file.
std::string ProtectionKeyFileName();

}  // namespace qv
