// Where import definitions may lie and how their paths are read.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/QVUtils_text.h"
#include "platform/rtl/Strings.h"
#include "service/BDImportIntf.h"

namespace qv {

namespace idipaths_detail {

// The extension runs from the last dot, so ABC.v2.IDI passes; a file named just ".idi" has no
// extension and fails.
bool HasIdiExtension(const std::string& path) {
    return SameText(std::filesystem::path(path).extension().string(), ".idi");
}

}  // namespace idipaths_detail

std::string IdiClientPath(std::string given, const std::string& folder) {
    // Must come before the path is built, since "\" is an ordinary name character on POSIX
    // systems. With folder /scripts, sub\..\ABC.idi becomes /scripts/ABC.idi.
    std::replace(given.begin(), given.end(), '\\', '/');
    std::filesystem::path path(given);
    if (path.is_relative()) path = std::filesystem::path(folder) / path;
    return path.lexically_normal().string();
}

bool IdiDefinitionInsideFolder(const std::string& path, const std::string& folder) {
    using namespace idipaths_detail;
    std::string resolved;
    // The extension is tested again after resolving, so a link named ABC.idi that leads to another
    // kind of file is refused.
    return HasIdiExtension(path) && ResolvesInsideFolder(path, folder, &resolved) && HasIdiExtension(resolved);
}

std::string IdiDefinitionPath(const std::string& given, const std::string& scriptsFolder) {
    if (Trim(given).empty()) return {};
    const std::string path = IdiClientPath(given, scriptsFolder);
    std::error_code ec;
    // With ec a missing file yields false instead of an exception.
    if (!IdiDefinitionInsideFolder(path, scriptsFolder) || !std::filesystem::is_regular_file(path, ec)) return {};
    return path;
}

}  // namespace qv
