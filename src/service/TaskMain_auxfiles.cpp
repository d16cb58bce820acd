// The auxiliary-file download of job 33: an archive from the update server, unpacked into a folder
// of the installation.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/zip/ZipArchive.h"
#include "service/BatchOpsIntf.h"
#include "service/DataServiceIntf.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/UpdateServer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAuxMaxArchiveBytes = 5242880;
constexpr const char* kAuxFixUpValueName = "DLAuxFilesFixUp";

// Files by device and inode, so that any name of a file finds it.
using AuxFileIds = std::set<std::pair<dev_t, ino_t>>;

// The programs that running processes execute: this process's own and every other one whose
// /proc/<pid>/exe this user may follow.
AuxFileIds AuxRunningPrograms() {
    AuxFileIds ids;
    struct stat st {};
    if (::stat("/proc/self/exe", &st) == 0) ids.emplace(st.st_dev, st.st_ino);
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        if (::stat(("/proc/" + pid + "/exe").c_str(), &st) == 0) ids.emplace(st.st_dev, st.st_ino);
    }
    return ids;
}

// Unpacks the archive into dest with its stored folders, replacing what is there. The archive is
// refused whole, before anything is written, when an entry is absolute, climbs out with "..", or is a
// link. An entry whose target is a running program is left out with a line; false then, since the
// files are not all current.
bool AuxUnpack(const std::string& archive, const std::string& dest,
               const std::function<void(const std::string&)>& say) {
    const ZipReader reader(archive);
    reader.CheckEntries();
    for (const ZipEntry& e : reader.Entries())
        if (e.IsSymlink) throw Exception(fmt::format("The entry {} is a link; links are never unpacked.", e.Name));
    const AuxFileIds running = AuxRunningPrograms();
    bool complete = true;
    ZipExtractOptions options{.RestorePaths = true,
                              .CreateFolders = true,
                              .Overwrite = ZipOverwrite::Always,
                              .Select = [&](const ZipEntry& e) {
                                  if (e.IsFolder) return true;
                                  if (!MatchesFileMask(e.FileName(), "*.*")) return false;
                                  const fs::path target = fs::path(dest) / e.Folder() / e.FileName();
                                  struct stat st {};
                                  if (::stat(target.c_str(), &st) == 0 && running.count({st.st_dev, st.st_ino})) {
                                      say("Not replaced: " + target.string() + " is a program that is running.");
                                      complete = false;
                                      return false;
                                  }
                                  return true;
                              }};
    reader.Extract(dest, options);
    return complete;
}

void AuxRemoveOldArchive(const std::string& path) {
    const int err = TheFileSystem().Remove(path);
    if (err != 0 && err != ENOENT)
        throw FileError("Cannot delete " + path + ": " + std::strerror(err), path, std::strerror(err), err);
}

std::string AuxToday() {
    int year = 0, month = 0, day = 0;
    DecodeDate(TheClock().Now(), year, month, day);
    return fmt::format("{:04}.{:02}.{:02}", year, month, day);
}

}  // namespace

std::int32_t TQVOrvandelSvc::DownloadNonProgramFiles(TObject* ALogTarget, const std::string& ArchiveName,
                                                     const std::string& Description, const std::string& DestFolder) {
    const auto say = [&](const std::string& text) { UpdateAppLog(ALogTarget, text); };
    try {
        const std::string dest = DestFolder.empty() || DestFolder.back() == '/' ? DestFolder : DestFolder + "/";
        const std::string archivePath = dest + ArchiveName;
        AuxRemoveOldArchive(archivePath);

        MemoryStream stream;
        const std::unique_ptr<TQVHTTPDLPanelBase> panel = CreateWebDLPanel(dest, AppLogCallback());
        // The archive is unpacked without a signature to check: only a verified server may hand it over.
        panel->Http().SetHttpsRedirectsOnly(true);
        const std::string server = IniFile(AutoTasksFName()).ReadString("Global", "WUServerURL", "");
        const std::string address = UpdateServerFileAddress(server, ArchiveName);
        if (address.empty()) {
            say(fmt::format("Unable to download Quorvel/net {} files: [Global] WUServerURL of {} names no update "
                            "server.",
                            Description, kAutoTaskFileName));
            return 0;
        }
        const std::string shownServer = RedactUrlCredentials(Trim(server));
        std::string message;
        const int status = panel->GetFileThruQuorvelHTTP(Description + " files of " + shownServer, address, message, 1,
                                                         kAuxMaxArchiveBytes, stream);
        if (status != 200) {
            // The panel has written its message to the job log already.
            if (ALogTarget != nullptr) say(message);
            return 0;
        }
        stream.SaveToFile(archivePath);
        bool unpacked = false;
        try {
            unpacked = AuxUnpack(archivePath, dest, say);
        } catch (const std::exception& e) {
            say("Unable to unzip " + archivePath + ": " + e.what());
        }
        if (!unpacked) {
            say("Downloaded and saved but unable to unzip File : " + ArchiveName);
            return 0;
        }
        say(fmt::format("Successfully downloaded and saved Quorvel/net {} files from {} : {}\r\nYour non-program files "
                        "are now current.",
                        Description, shownServer, ArchiveName));
        if (WriteCurrentVersionRegValue(kAuxFixUpValueName, AuxToday()))
            say(fmt::format("Unable to record {} in the settings store.", kAuxFixUpValueName));
    } catch (const std::exception& e) {
        say("Unable to execute Quorvel/net " + Description + " files download Auto Task. Error : " + e.what());
        return 2;
    }
    return 0;
}

}  // namespace qv
