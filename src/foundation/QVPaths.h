#pragma once
// The folder of every kind of file the product keeps, in the two layouts of the settings holder:
// program files (data under the installation folder, the web side's folders under its "WebScripts/")
// and user data (data under the user-specified base data path). Every folder ends with "/" (except
// where said). Each call reads the process-wide settings holder again; nothing is cached.
// Names passed in (users, sessions, sub-folders) stay one folder level: "/" becomes "_" and "." or
// ".." becomes "_", so no name leads out of its parent folder.
#include <cstdint>
#include <string>

namespace qv {

class TServerSettings;

std::string GetInstallPath();
std::string GetInstallParentPath();
std::string GetDesktopProgramPath();
std::string GetQVFileDLPath();
std::string GetUserDataPath();
std::string GetArchivedPath();
std::string GetAcctArchivedPath();
// Empty in the program-files layout.
std::string GetSavedReportsPath();
std::string GetBaseReportArchivedPath();
std::string GetReportArchivedSubPath(const std::string& subFolder);
std::string GetUserReportArchivedPath(const std::string& first, const std::string& second);
std::string GetQVSQLDataBasePath();
// The same for a given holder (the connection settings of that holder use it).
std::string GetQVSQLDataBasePath(const TServerSettings& settings);
std::string GetWebScriptsPath();
std::string GetQVBaseFileUploadPath();
std::string GetQVFileUploadPath(const std::string& subFolder);
// Makes the cache folder when it is missing; raises qv::Exception
// "Unable to create Cache directory. Folder : <folder>" when it cannot.
std::string GetQVCachePath();
std::string GetSessionQVCachePath(const std::string& session);
std::string GetReportSessionQVCachePath(const std::string& reportFolder, const std::string& session);
std::string GetQVAppLogFilesPath();
std::string GetOrvandelLogFilesPath();
std::string GetQVUserReportsBasePath();
std::string GetQVUserReportsPath(const std::string& user);
std::string GetWebReportsPath();
// kind 0: the web side's scripts folder; 1: the data scripts folder; 2: that folder followed by
// subFolder (no "/" after it); any other kind: empty.
std::string GetQVScriptsPath(int kind, const std::string& subFolder = {});
std::string GetQVUserScriptsPath();
std::string GetQVDefBackUpPath();

// Folder creation, one level per create call (parents are never made implicitly).
// 0 when the user data root, "ARCHIVED" and "ClientAndAccounts" exist at the end; 2, 3 or 4 for the
// first level that could not be made.
std::int32_t CreateAcctArchivedPath();
// The same for the user data root, "ARCHIVED" and "QVReports".
std::int32_t CreateBaseReportArchivedPath();
// True when the folder (empty: the cache folder) exists or is made; raises qv::Exception
// "Unable to create Cache directory. Folder : <folder>" otherwise.
bool CreateCacheFolder(const std::string& folder = {});
// The cache folder and the session's folder in it; raises with the message naming the folder that failed.
bool CreateSessionCacheFolder(const std::string& session);
bool CreateReportSessionCacheFolder(const std::string& reportFolder, const std::string& session);

// For the installation step: writes InstallationDir, BaseInstallDir and UserSpecifiedBaseDataPath (the
// user-data layout) into the settings store and makes the installation folder, the data root and every
// folder of the layout. Raises qv::Exception saying what failed and what to do.
void WriteInstallationRoots(const std::string& installDir, const std::string& baseDataPath);

}  // namespace qv
