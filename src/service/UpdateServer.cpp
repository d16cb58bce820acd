/*
 * Turns a server setting into a file address; outer blanks and all trailing slashes go first, so
 * "/" counts as no server.
 */
#include "service/UpdateServer.h"

#include "platform/rtl/Strings.h"

namespace qv {

std::string UpdateServerFileAddress(std::string_view server, std::string_view fileName) {
    std::string base = Trim(server);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return {};
    if (base.find("://") == std::string::npos) base = "https://" + base;
    return base + "/quorvel/WU/" + std::string(fileName);
}

}  // namespace qv
