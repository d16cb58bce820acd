#pragma once
// What the custodian-import auto task and job 32 ask of the import library: its entry object
// TBDImport and the settings of the .idi import definitions. The import library lives above this
// one and registers its entry object at start-up (SetBDImportFactory); without it the stand-in says
// that imports are not available.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "schema/io_Decl.h"

namespace qv {

class TServerSettings;

inline constexpr std::string_view kIdiFileRetrievalSection = "##FILE_RETRIEVAL##";
// The keys of [##FILE_RETRIEVAL##] that switch a record type on ("<ON>") or off and name its files.
inline constexpr std::array<std::string_view, 7> kIdiSourceFileKeys = {
    "ACCOUNT_SOURCE_FILES", "TRANSBLOT_SOURCE_FILES", "RECONCILE_SOURCE_FILES", "SECURITY_SOURCE_FILES",
    "PRICES_SOURCE_FILES",  "OPEN_LOT_SOURCE_FILES",  "REAL_GAINS_SOURCE_FILES"};

// The user-preference name of a definition's setting: the file name (no folders) up to its first
// "." + "_" + key, so ABC.idi and GEN_SWEEPS give ABC_GEN_SWEEPS.
std::string IdiOverrideName(std::string_view idiPath, std::string_view key);
// The key's value of [section] in the .idi definition at idiPath, preferring the override of
// repOrUser stored in the user preferences under file name up to its first "." + "_" + key (one pair
// of enclosing double quotes removed). Empty when the path or the key is empty; the file's value
// when the preference cannot be read. settings nullptr: TheServerSettings().
void ReadIdiSetting(const std::string& repOrUser, const std::string& idiPath, const std::string& section,
                    std::string& value, const TServerSettings* settings, const std::string& key);
// A path a client or a caller gives, as the import opens it: "\" separates folders as "/" does
// (clients write either), a relative name is taken from the folder, and "." and ".." parts are taken
// out, so that the path checked is the path opened whoever reads it.
std::string IdiClientPath(std::string given, const std::string& folder);
// Whether the path names a .idi definition that, with its links resolved, stays inside the folder
// (the file need not exist).
bool IdiDefinitionInsideFolder(const std::string& path, const std::string& folder);
// The definition as the import gets it (a relative name is taken from the scripts folder, where the
// import task keeps the definitions too); empty when it does not resolve to an existing .idi file
// inside that folder.
std::string IdiDefinitionPath(const std::string& given, const std::string& scriptsFolder);
// The upload folder of a definition's data files, named after its file without ".idi".
std::string IdiDataFolder(const std::string& idiPath);
// The definition's [##FILE_RETRIEVAL##] DOWNLOAD_DIRECTORY as ReadIdiSetting reads it, with one
// trailing "/"; empty when it names no folder (blank, or a lone "\" or "/").
std::string IdiDownloadFolder(const std::string& repOrUser, const std::string& idiPath,
                              const TServerSettings* settings);

class TBDImport {
public:
    // ARequest: the job's connection, or none (the job log).
    TBDImport(TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog)
        : Request(ARequest), Terminated(std::move(ATerminated)), Log(std::move(ALog)) {}
    virtual ~TBDImport() = default;
    TBDImport(const TBDImport&) = delete;
    TBDImport& operator=(const TBDImport&) = delete;

    // Copies the parameters (the lists stay the caller's); returns 1.
    virtual std::int32_t InitializeBDIImports(const TBDIParamRec& iBDIParams) {
        Params = iBDIParams;
        return 1;
    }
    // Runs the download-and-import pass. Afterwards each entry of Params.UserSelectedFiles is
    // path=result: "N/A" when the file was not completely imported, a true value when it was, else
    // the error text; each entry then carries a per-file object that the caller frees. An entry left
    // without "=" was not reached. Raises qv::Exception when the pass cannot run.
    virtual bool PerformImports() = 0;
    // Previews the selected files without importing anything.
    virtual bool PreviewData() = 0;

    TObject* Request;
    TCallBackTerminateFuncType Terminated;
    TCallBackFuncType Log;
    TBDIParamRec Params;
};

using TBDImportFactory = std::function<std::unique_ptr<TBDImport>(TObject* ARequest, TCallBackTerminateFuncType,
                                                                  TCallBackFuncType)>;
// Set at start-up by the import library (tests set a double); an empty one brings the stand-in back.
void SetBDImportFactory(TBDImportFactory factory);
// The stand-in raises "Custodian data import is not available ..." from PerformImports and
// PreviewData.
std::unique_ptr<TBDImport> CreateBDImport(TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                                          TCallBackFuncType ALog);

}  // namespace qv
