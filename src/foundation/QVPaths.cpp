/*
 * Works out the folders of the installation from the server settings and creates some of them. One
 * setting picks between two layouts: data inside the installation folder with working files under
 * WebScripts, or both under a base data path of the user's choice. Short helpers give the roots,
 * and the public functions add a fixed tail and usually trace the result. Paths are joined as
 * plain text, so each root must end in a slash. Folder names passed in by callers go through
 * SafeName, which keeps them to one level.
 */
#include "foundation/QVPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"

namespace qv {

namespace {

constexpr const char* kUserDataFolder = "Quorvel Data and Settings/";

void Trace(const char* name, const std::string& result) {
    if (cDebugLevel > 0) DebugTrace(std::string("  In QVPaths - ") + name + " = " + result);
}

const TServerSettings& S() { return TheServerSettings(); }
bool ProgFiles(const TServerSettings& s) { return s.GetUsingProgFilesAsBaseDataPath(); }
std::string I(const TServerSettings& s) { return s.GetInstallationDir(); }
// The data root. With installation folder "/opt/q/" it is "/opt/q/Quorvel Data and Settings/" in
// the first layout; in the second it is the base data path just as the settings give it, which
// must already end in a slash.
std::string D(const TServerSettings& s) {
    return ProgFiles(s) ? I(s) + kUserDataFolder : s.GetUserSpecifiedBaseDataPath();
}
// Lies under the installation folder in both layouts.
std::string W(const TServerSettings& s) { return I(s) + "WebScripts/"; }

// One folder level of a name that may come from a client.
std::string SafeName(const std::string& name) {
    // These two names would mean the folder itself or its parent. Slashes and zero bytes are
    // replaced below, the latter because a system call would end the path there: "../x" becomes
    // ".._x", a single level.
    if (name == "." || name == "..") return "_";
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    return out;
}

// An empty name adds no level and no second slash: "/d/" with "" stays "/d/", and with "u1"
// becomes "/d/u1/".
std::string Join(const std::string& base, const std::string& name) {
    return name.empty() ? base : base + SafeName(name) + "/";
}

// Just names the folder, while GetQVCachePath also creates it.
std::string CachePathOf(const TServerSettings& s) { return (ProgFiles(s) ? W(s) : D(s)) + "QVCache/"; }
std::string AppLogPathOf(const TServerSettings& s) {
    return ProgFiles(s) ? W(s) + "QVScripts/" : D(s) + "LogFiles/";
}
std::string BaseReportArchivedOf(const TServerSettings& s) { return D(s) + "ARCHIVED/QVReports/"; }

// Makes one folder level; true when it exists afterwards (also when another thread made it).
bool MakeOneLevel(const std::string& folder) {
    // The outcome of create_directory is ignored because it is also false for a folder that
    // exists; the check afterwards decides. A missing parent or a plain file of that name gives
    // false.
    std::error_code ec;
    const std::filesystem::path p(folder);
    std::filesystem::create_directory(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// Returns 0, or the number of the level that failed: 2 for the data root, 3 for ARCHIVED, 4 for
// the last folder. Parents come first because MakeOneLevel does not create them.
std::int32_t CreateArchivedLevels(const std::string& last) {
    const std::string d = D(S());
    if (!MakeOneLevel(d)) return 2;
    if (!MakeOneLevel(d + "ARCHIVED/")) return 3;
    if (!MakeOneLevel(d + "ARCHIVED/" + last + "/")) return 4;
    return 0;
}

}  // namespace

std::string GetInstallPath() { return I(S()); }

std::string GetInstallParentPath() { return ExtractParentPath(I(S()), 1); }

std::string GetDesktopProgramPath() { return GetInstallParentPath() + "Vadozadure Virarid/"; }

// In the first layout this is the installation folder itself and not the data folder inside it,
// unlike GetUserDataPath.
std::string GetQVFileDLPath() {
    const TServerSettings& s = S();
    const std::string r = ProgFiles(s) ? I(s) : s.GetUserSpecifiedBaseDataPath();
    Trace("GetQVFileDLPath", r);
    return r;
}

std::string GetUserDataPath() { return D(S()); }

std::string GetArchivedPath() { return D(S()) + "ARCHIVED/"; }

std::string GetAcctArchivedPath() {
    const std::string r = D(S()) + "ARCHIVED/ClientAndAccounts/";
    Trace("GetAcctArchivedPath", r);
    return r;
}

// Empty in the first layout, so callers must test for that before adding a file name, or the name
// becomes a relative path.
std::string GetSavedReportsPath() {
    const TServerSettings& s = S();
    return ProgFiles(s) ? std::string() : D(s) + "Saved Reports/";
}

std::string GetBaseReportArchivedPath() {
    const std::string r = BaseReportArchivedOf(S());
    Trace("GetBaseReportArchivedPath", r);
    return r;
}

std::string GetReportArchivedSubPath(const std::string& subFolder) {
    return Join(BaseReportArchivedOf(S()), subFolder);
}

// An empty part drops its level: "" and "x" give the archive base followed by "x/".
std::string GetUserReportArchivedPath(const std::string& first, const std::string& second) {
    const std::string r = Join(Join(BaseReportArchivedOf(S()), first), second);
    Trace("GetUserReportArchivedPath", r);
    return r;
}

// In the first layout the database folder sits beside the data folder, directly under the
// installation folder.
std::string GetQVSQLDataBasePath(const TServerSettings& s) { return (ProgFiles(s) ? I(s) : D(s)) + "DataBase/"; }

std::string GetQVSQLDataBasePath() {
    const std::string r = GetQVSQLDataBasePath(S());
    Trace("GetQVSQLDataBasePath", r);
    return r;
}

std::string GetWebScriptsPath() { return W(S()); }

std::string GetQVBaseFileUploadPath() {
    const TServerSettings& s = S();
    const std::string r = (ProgFiles(s) ? W(s) : D(s)) + "QVFilesUpload/";
    Trace("GetQVBaseFileUploadPath", r);
    return r;
}

std::string GetQVFileUploadPath(const std::string& subFolder) {
    const TServerSettings& s = S();
    const std::string r = Join((ProgFiles(s) ? W(s) : D(s)) + "QVFilesUpload/", subFolder);
    Trace("GetQVFileUploadPath", r);
    return r;
}

// Unlike the plain path functions this one touches the disk: it creates the cache folder if needed
// and raises when that fails.
std::string GetQVCachePath() {
    const std::string r = CachePathOf(S());
    CreateCacheFolder(r);
    Trace("GetQVCachePath", r);
    return r;
}

// Makes sure of the cache root only; the session level exists once CreateSessionCacheFolder has
// run.
std::string GetSessionQVCachePath(const std::string& session) {
    const std::string r = Join(GetQVCachePath(), session);
    Trace("GetSessionQVCachePath", r);
    return r;
}

// The session is the outer level and the report folder the inner one, the reverse of the parameter
// order.
std::string GetReportSessionQVCachePath(const std::string& reportFolder, const std::string& session) {
    const std::string r = Join(GetSessionQVCachePath(session), reportFolder);
    Trace("GetReportSessionQVCachePath", r);
    return r;
}

std::string GetQVAppLogFilesPath() {
    const std::string r = AppLogPathOf(S());
    Trace("GetQVAppLogFilesPath", r);
    return r;
}

// Differs from GetQVAppLogFilesPath in the first layout only, where it gives the installation
// folder instead of WebScripts/QVScripts/.
std::string GetOrvandelLogFilesPath() {
    const TServerSettings& s = S();
    const std::string r = ProgFiles(s) ? I(s) : AppLogPathOf(s);
    Trace("GetOrvandelLogFilesPath", r);
    return r;
}

std::string GetQVUserReportsBasePath() {
    const TServerSettings& s = S();
    const std::string r = (ProgFiles(s) ? W(s) : D(s)) + "QVReports/";
    Trace("GetQVUserReportsBasePath", r);
    return r;
}

std::string GetQVUserReportsPath(const std::string& user) {
    const TServerSettings& s = S();
    const std::string r = Join((ProgFiles(s) ? W(s) : D(s)) + "QVReports/", user);
    Trace("GetQVUserReportsPath", r);
    return r;
}

// Stays under WebScripts in both layouts, so it equals GetQVUserReportsBasePath in the first
// layout only.
std::string GetWebReportsPath() { return W(S()) + "QVReports/"; }

// Kind 0 is the web folder, 1 the data folder, 2 a named entry in the data folder; any other kind
// gives an empty string.
std::string GetQVScriptsPath(int kind, const std::string& subFolder) {
    const TServerSettings& s = S();
    std::string r;
    switch (kind) {
        case 0: r = W(s) + "QVScripts/"; break;
        case 1: r = D(s) + "QVScripts/"; break;
        // Not built with Join, so a given name ends without a slash: "abc" gives
        // ".../QVScripts/abc".
        case 2: r = D(s) + "QVScripts/" + (subFolder.empty() ? std::string() : SafeName(subFolder)); break;
        default: break;
    }
    Trace("GetQVScriptsPath", r);
    return r;
}

std::string GetQVUserScriptsPath() {
    const TServerSettings& s = S();
    const std::string r = (ProgFiles(s) ? W(s) : D(s)) + "QVScripts/";
    Trace("GetQVUserScriptsPath", r);
    return r;
}

std::string GetQVDefBackUpPath() {
    const TServerSettings& s = S();
    const std::string r = (ProgFiles(s) ? I(s) : D(s)) + "BackUps/";
    Trace("GetQVDefBackUpPath", r);
    return r;
}

std::int32_t CreateAcctArchivedPath() {
    const std::int32_t r = CreateArchivedLevels("ClientAndAccounts");
    if (r == 0 && cDebugLevel > 0) DebugTrace("  In QVPaths - CreateAcctArchivedPath = 0");
    return r;
}

std::int32_t CreateBaseReportArchivedPath() {
    const std::int32_t r = CreateArchivedLevels("QVReports");
    if (r == 0 && cDebugLevel > 0) DebugTrace("  In QVPaths - CreateBaseReportArchivedPath = 0");
    return r;
}

// An empty argument means the standard cache folder. The result is never false, as failure raises.
bool CreateCacheFolder(const std::string& folder) {
    const std::string f = folder.empty() ? CachePathOf(S()) : folder;
    if (!MakeOneLevel(f)) throw Exception("Unable to create Cache directory. Folder : " + f);
    return true;
}

// Creates the cache root before the session level, since each step makes one level only. An empty
// session names the root itself and succeeds.
bool CreateSessionCacheFolder(const std::string& session) {
    const std::string cache = CachePathOf(S());
    CreateCacheFolder(cache);
    const std::string folder = Join(cache, session);
    if (!MakeOneLevel(folder)) throw Exception("Unable to create Session Cache directory. Folder : " + folder);
    if (cDebugLevel > 0) DebugTrace("  In QVPaths - CreateSessionCacheFolder = True");
    return true;
}

// The session folder must exist first; session "s1" and report folder "r" then give
// ".../QVCache/s1/r/".
bool CreateReportSessionCacheFolder(const std::string& reportFolder, const std::string& session) {
    CreateSessionCacheFolder(session);
    const std::string folder = Join(Join(CachePathOf(S()), session), reportFolder);
    if (!MakeOneLevel(folder)) throw Exception("Unable to create Cache directory. Folder : " + folder);
    if (cDebugLevel > 0) DebugTrace("  In QVPaths - CreateReportSessionCacheFolder = True");
    return true;
}

// Stores the roots first and creates the folders afterwards. It can be run again: the values are
// overwritten and existing folders are accepted.
void WriteInstallationRoots(const std::string& installDir, const std::string& baseDataPath) {
    // Emptiness is tested before front(), which is undefined on an empty string.
    if (installDir.empty() || installDir.front() != '/' || baseDataPath.empty() || baseDataPath.front() != '/')
        throw Exception("The installation folder \"" + installDir + "\" and the data folder \"" + baseDataPath +
                        "\" must both be absolute paths.");
    // The path functions append names directly to these roots, so the slash is added here:
    // "/srv/q" is stored as "/srv/q/".
    const std::string inst = installDir.back() == '/' ? installDir : installDir + "/";
    const std::string data = baseDataPath.back() == '/' ? baseDataPath : baseDataPath + "/";
    try {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(kLicenseKeyPath, true))
            throw Exception("the key cannot be opened for writing");
        reg.WriteString("InstallationDir", inst);
        reg.WriteString("BaseInstallDir", ExtractParentPath(inst, 1));
        reg.WriteString("UserSpecifiedBaseDataPath", data);
    } catch (const std::exception& e) {
        throw Exception("Unable to write the installation folders to the settings file " + RegistryFileName() + ": " +
                        e.what() + ". Run the installation as a user who may write that file, or set QUORVEL_REGISTRY.");
    }
    // These names must match the tails the path functions add to the data root; a new one there
    // needs an entry here if the installation is to create it.
    const char* dataFolders[] = {"DataBase",  "BackUps",     "LogFiles",          "QVScripts",
                                 "QVReports", "QVFilesUpload", "QVCache",         "ARCHIVED/ClientAndAccounts",
                                 "ARCHIVED/QVReports", "Saved Reports"};
    std::vector<std::string> folders{inst + "WebScripts/QVScripts", inst + "WebScripts/QVReports"};
    for (const char* f : dataFolders) folders.push_back(data + f);
    for (const auto& f : folders) {
        std::error_code ec;
        // Makes missing parents too, so ARCHIVED needs no entry of its own.
        std::filesystem::create_directories(f, ec);
        if (ec || !std::filesystem::is_directory(f))
            throw Exception("Unable to create the folder " + f + ": " + (ec ? ec.message() : "not a folder") +
                            ". Check that its parent exists and may be written.");
    }
}

}  // namespace qv
