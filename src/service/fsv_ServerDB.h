#pragma once
// Server helpers: status-file names, the "-Debug" start parameter, restarting the machine, proxy
// settings of HTTP clients, folder states, the disguised database file names of backups, the import
// status file, mail signatures and the cloud-drive folders of report output.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class HttpClient;
class StringList;
class TServerSettings;

// name + "_" + job number + ".ini".
std::string GetJobStatusFileName(std::string_view name, std::int32_t jobNo);

// Every parameter that holds "-Debug" (any case) sets the trace level from what remains of it once
// every "-Debug" is removed; one that is not a number is ignored with a trace line.
void SetDebugLevelFromParams(const std::vector<std::string>& params);

// Restarts the machine with "systemctl reboot" when SrvConfig\AllowReboot allows it. False with the
// reason in why when it is not allowed or the command failed.
bool RebootWindows(std::string* why = nullptr);

// Applies AutoTask.Ini [Global]'s proxy (UseProxyServer, and ApplyProxyToDownloads unless force)
// to the client. True when a proxy is now in use (the client's "tag 1"); errors are traced only.
bool SetProxyParams(HttpClient& client, bool force);
std::string RemovePercentSigns(std::string_view text);
// Process privileges have no meaning here: false, with a trace line.
bool SetProcessPrivilege(std::string_view privilegeName, bool enable);
// MajorVersion and VersionString of the settings store's "\SOFTWARE\Microsoft\INetStp", each when
// present; false when the key does not exist.
bool WhichVersionOfIISRunning(std::uint8_t& majorVersion, std::string& versionText);
// 0 missing, 1 read-only, 3 hidden, 4 temporary, 2 otherwise (tested in this order).
int GetFolderAttrState(const std::string& folder);
// mdf <-> M~d~f and ldf <-> L~d~f (any case); other names unchanged. With keepWhenMissing the given
// name comes back when no file of the mapped name exists.
void SwapDBFileExtension(const std::string& fileName, bool keepWhenMissing, std::string& outFileName);
// Zips a "YYMMDD-HHMM" backup folder into <parent><name>.zip when it is more than ageDays days old
// (-1: whatever its age); copies the zip into copyTo when given and existing (never over a file of
// that name) and, with deleteAfterCopy, deletes the local zip after a good copy. False on any failure.
bool CompressBackupFolder(const std::string& backupFolder, const std::string& copyTo, std::int32_t ageDays,
                          bool deleteAfterCopy);
// The web server's reset: stops W3SVC, runs the reset tool when the platform has one, starts W3SVC.
// The launch result (above 32: launched).
std::int32_t ResetIIS(int showCommand);
// Stops and/or starts the data-server service, this service and the web server.
void RestartWebServices(bool stop, bool start);
// Updates dataFileName + ".$BD" (custodian collection's marker of an imported file); false, with
// nothing written, when the data file's folder does not exist.
bool UpdateImportStatusFile(const StringList* itemCounts, const std::string& dataFileName,
                            const std::string& resultText, const std::string& userName);
// Appends a line of 85 "_" to lines and gives all lines as comma text.
void AddEmailSignatureLines(StringList& lines, const TServerSettings& settings, std::string& outText);
// AutoTask.Ini [AutoReports] CloudDriveA and CloudDriveB, trimmed: three characters or fewer give
// "", a longer one ends with "/".
void GetCloudDrivePaths(std::string& folderA, std::string& folderB);

}  // namespace qv
