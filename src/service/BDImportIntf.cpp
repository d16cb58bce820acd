/*
 * Looks up the settings of .idi import definitions and hands out the object that runs an import. A
 * setting is sought first as a user preference, under a name built from the definition's file
 * name, and then in the definition itself; the download folder is read by the same route. The
 * import object comes from a factory kept in one process-wide slot, which is asked anew at each
 * creation, so the factory set last counts.
 */
#include "service/BDImportIntf.h"

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBUsers.h"
#include "service/JobDispatcher.h"

namespace qv {
namespace {

// The static inside the function is built on first use, so a factory can be registered during
// static initialization of another source file.
Registered<TBDImportFactory>& BDImportFactorySlot() {
    static Registered<TBDImportFactory> factory;
    return factory;
}

// Stands in until the import library registers its entry object.
class UnavailableBDImport final : public TBDImport {
public:
    using TBDImport::TBDImport;
    // The error comes when the work is asked for, not at creation, so a caller can still build the
    // object and pass its parameters.
    bool PerformImports() override { throw Exception(NotAvailableText("Custodian data import") + "."); }
    bool PreviewData() override { throw Exception(NotAvailableText("Custodian data preview") + "."); }
};

}  // namespace

// Only "/" separates folders here. Definitions that differ after the first dot share their
// overrides: ABC.idi and ABC.v2.idi both give ABC_GEN_SWEEPS.
std::string IdiOverrideName(std::string_view idiPath, std::string_view key) {
    const auto slash = idiPath.find_last_of('/');
    const std::string_view fileName = slash == std::string_view::npos ? idiPath : idiPath.substr(slash + 1);
    return std::string(fileName.substr(0, fileName.find('.'))) + "_" + std::string(key);
}

void ReadIdiSetting(const std::string& repOrUser, const std::string& idiPath, const std::string& section,
                    std::string& value, const TServerSettings* settings, const std::string& key) {
    value.clear();
    if (idiPath.empty() || key.empty()) return;
    const std::string param = IdiOverrideName(idiPath, key);
    // Without a user there is no override: a blank login would gather every login's value.
    if (!Trim(repOrUser).empty()) {
        StringList names;
        names.Add(param);
        // Starts as a failure code, so a lookup that throws falls through to the definition file.
        std::uint8_t rc = 4;
        try {
            rc = GetUserPrefs(repOrUser, names, settings);
        } catch (const std::exception& e) {
            DebugTrace("  In ReadIdiSetting - the preference " + param + " cannot be read: " + e.what());
        }
        // The line stays the bare name when the user has no row, or more than one, of that name.
        if (rc == 0 && names[0] != param) {
            // Skips the name and the one character after it: ABC_GEN_SWEEPS has 14 characters, so
            // the value starts at index 15. An override with an empty value still wins over the
            // file.
            value = names[0].substr(param.size() + 1);
            // The length check keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return;
        }
    }
    value = IniFile(idiPath).ReadString(section, key, "");
}

// Only ".idi" is removed, in any letter case, so ABC.v2.idi gives ABC.v2 here, while
// IdiOverrideName cuts it to ABC.
std::string IdiDataFolder(const std::string& idiPath) {
    const auto slash = idiPath.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? idiPath : idiPath.substr(slash + 1);
    return GetQVFileUploadPath(StringReplace(fileName, ".idi", "", rfReplaceAll | rfIgnoreCase));
}

std::string IdiDownloadFolder(const std::string& repOrUser, const std::string& idiPath,
                              const TServerSettings* settings) {
    std::string folder;
    ReadIdiSetting(repOrUser, idiPath, std::string(kIdiFileRetrievalSection), folder, settings, "DOWNLOAD_DIRECTORY");
    folder = Trim(folder);
    if (folder.empty() || folder == "\\" || folder == "/") return {};
    return WithTrailingSlash(folder);
}

void SetBDImportFactory(TBDImportFactory factory) {
    BDImportFactorySlot().Set(std::move(factory));
}

std::unique_ptr<TBDImport> CreateBDImport(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                          TCallBackFuncType ALog) {
    if (const TBDImportFactory factory = BDImportFactorySlot().Get()) return factory(ARequest, std::move(ATerminated), std::move(ALog));
    return std::make_unique<UnavailableBDImport>(ARequest, std::move(ATerminated), std::move(ALog));
}

}  // namespace qv
