#pragma once
// Masks secrets in any text bound for a log, trace or file: the user and password of an address
// ("scheme://user:password@host" reads "scheme://***@host") and the value of every name=value pair
// whose name holds "key", "token", "secret", "pass" or "auth" (any case): "apikey=abc" reads "apikey=***".
#include <string>
#include <string_view>

namespace qv {

std::string MaskSecrets(std::string_view text);

}  // namespace qv
