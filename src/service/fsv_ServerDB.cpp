/*
 * Gives the service a set of stand-alone helpers that read its settings and act on HTTP clients,
 * folders, file names and ini files. The helpers do not call one another, apart from the small
 * path and trace functions in the unnamed namespace, and the state they have in common is the
 * global trace level cDebugLevel. Proxy settings and cloud folders are read from the same AutoTask
 * ini file, which is opened anew on each call. SetProxyParams and UpdateImportStatusFile turn
 * exceptions into a trace line and a false result, so their callers have to look at the return
 * value.
 */
#include "service/fsv_ServerDB.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "service/ServiceSettings.h"
#include "service/TaskThrds.h"

namespace qv {

std::string GetJobStatusFileName(std::string_view name, std::int32_t jobNo) {
    return fmt::format("{}_{}.ini", name, jobNo);
}

void SetDebugLevelFromParams(const std::vector<std::string>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i];
        // The text may stand anywhere in the parameter. "-Debug3" leaves "3" and "-DEBUG 0" leaves
        // "0" after the trim, while a bare "-Debug" leaves nothing and keeps the level as it is.
        if (PosText("-Debug", param) > 0) {
            const std::string rest = Trim(StringReplace(param, "-Debug", "", rfReplaceAll | rfIgnoreCase));
            if (!rest.empty()) {
                int level = 0;
                if (TryStrToInt(rest, level))
                    cDebugLevel = level;
                else
                    DebugTrace(fmt::format("ANTService - start parameter \"{}\" ignored: \"{}\" is not a trace level",
                                           param, rest));
            }
        }
        // Runs for each parameter, with or without "-Debug", and shows the level as it stands
        // after this one. With "-Debug2" and "-Debug5" the later one wins, so the last line shows
        // 5.
        DebugTrace(fmt::format("ANTService - Idx, TempStr, cDebugLevel - {} , {} , {}", i, param, cDebugLevel.load()));
    }
}

bool RebootWindows(std::string* why) {
    // Stores the reason only when the caller asked for one and returns false, so each refusal
    // below is a single return statement.
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    // The default is false, so an installation without this setting refuses the restart before any
    // program is run.
    if (!ReadSrvConfigBool("AllowReboot", false))
        return fail("restarting the machine is switched off; set SrvConfig\\AllowReboot to 1 to allow it");
    int exitCode = 0;
    // Two failures are told apart: here the command did not run to its end, below it ended but
    // reported an error through its exit code.
    if (!RunProgramAndWait("systemctl", {"reboot"}, exitCode, 60000, true))
        return fail(fmt::format("\"systemctl reboot\" did not finish (exit code {})", exitCode));
    if (exitCode != 0) return fail(fmt::format("\"systemctl reboot\" failed with exit code {}", exitCode));
    return true;
}

namespace {

std::string AutoTaskIniPath() { return GetQVUserScriptsPath() + std::string(kAutoTaskFileName); }

void ProxyTrace(std::string_view text) { DebugTrace(fmt::format("  In SetProxyParams - {}", text)); }

}  // namespace

bool SetProxyParams(HttpClient& client, bool force) {
    try {
        const IniFile ini(AutoTaskIniPath());
        HttpProxy proxy;
        // UseProxyServer is the main switch and force cannot replace it; force stands in for
        // ApplyProxyToDownloads only. When the condition fails, the host stays empty and the next
        // test ends the call.
        if (ini.ReadBoolText("Global", "UseProxyServer", false) &&
            (force || ini.ReadBoolText("Global", "ApplyProxyToDownloads", false)))
            proxy.host = Trim(ini.ReadString("Global", "ProxyServerAddr", ""));
        // libcurl takes an empty address as "no proxy"; say so rather than claim one is in use.
        if (proxy.host.empty()) {
            ProxyTrace("No Proxy server");
            return false;
        }
        ProxyTrace("Set ProxyParams.ProxyServer Done");
        proxy.port = ini.ReadInteger("Global", "ProxyPortNo", 0);
        ProxyTrace("Set ProxyParams.ProxyPort Done");
        proxy.user = ini.ReadString("Global", "ProxyUserName", "");
        ProxyTrace("Set ProxyParams.ProxyUsername Done");
        // No step below raises a message that could hold the password (the client scrubs its own).
        proxy.password = UnscrambleString(ini.ReadString("Global", "ProxyPassword", ScrambleString("")));
        ProxyTrace("Set ProxyParams.ProxyPassword Done");
        // Built before the call below, because proxy is moved from there and its host may no
        // longer be read. It is traced only after SetProxy has returned, so an exception never
        // leaves a line that claims a proxy is in use.
        const std::string inUse = fmt::format("Using Proxy server : {} Proxy Port : {}", proxy.host, proxy.port);
        client.SetProxy(std::move(proxy));
        ProxyTrace(inUse);
        return true;
    } catch (const std::exception& e) {
        ProxyTrace(std::string("Unable to use Proxy server due to exception : ") + e.what());
        return false;
    }
}

std::string RemovePercentSigns(std::string_view text) { return StringReplace(text, "%", "", rfReplaceAll); }

bool SetProcessPrivilege(std::string_view privilegeName, bool enable) {
    DebugTrace(fmt::format("  In SetProcessPrivilege - {} not {}: process privileges are not supported on this "
                           "platform",
                           privilegeName, enable ? "enabled" : "disabled"));
    return false;
}

bool WhichVersionOfIISRunning(std::uint8_t& majorVersion, std::string& versionText) {
    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    const bool found = reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\INetStp");
    // A value of another type than the web server writes counts as absent.
    if (found) {
        // Each value is read only when its type fits, and otherwise the caller's variable keeps
        // what it held. The caller therefore has to set both variables beforehand, as true means
        // only that the key was opened.
        if (reg.GetDataType("MajorVersion") == TRegDataType::rdInteger)
            majorVersion = static_cast<std::uint8_t>(reg.ReadInteger("MajorVersion"));
        const TRegDataType t = reg.GetDataType("VersionString");
        if (t == TRegDataType::rdString || t == TRegDataType::rdExpandString)
            versionText = reg.ReadString("VersionString");
    }
    if (cDebugLevel > 0)
        DebugTrace(fmt::format("  End WhichVersionOfIISRunning AIISVersion = {} and AFullVerStr = {}",
                               majorVersion, versionText));
    return found;
}

int GetFolderAttrState(const std::string& folder) {
    namespace fs = std::filesystem;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is judged by its target. An empty name, a
    // failing stat and a plain file all give 0.
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    // Looks at the owner's write bit alone, not at whether this process could write. It comes
    // before the test for a hidden name, so a folder ".locked" with mode 0500 gives 1, not 3.
    if ((st.st_mode & S_IWUSR) == 0) return 1;
    // "." and ".." are references, not names: the folder's own name decides.
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec).lexically_normal();
    // Normalizing keeps a trailing slash, and "/a/b/." becomes "/a/b/", whose filename() is empty.
    // Going to the parent path yields "/a/b", and so the name "b".
    if (p.filename().empty()) p = p.parent_path();
    if (p.filename().string().starts_with('.')) return 3;
    // Nothing here is a system folder, and no folder is temporary or compressed: 4 never comes.
    return 2;
}

void SwapDBFileExtension(const std::string& fileName, bool keepWhenMissing, std::string& outFileName) {
    // Holds both directions, so one search serves disguising and restoring. The search ignores
    // case but the result takes the spelling of the table: "X.MDF" becomes "X.M~d~f".
    static constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {
        {"mdf", "M~d~f"}, {"ldf", "L~d~f"}, {"M~d~f", "mdf"}, {"L~d~f", "ldf"}};
    // Set first, so that each early return below hands back the given name unchanged.
    outFileName = fileName;
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    // A dot before the last slash belongs to a folder: "/b.mdf/noext" has no extension and stays
    // as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    const std::string_view ext = std::string_view(fileName).substr(dot + 1);
    const auto swap = std::find_if(std::begin(kSwaps), std::end(kSwaps),
                                   [ext](const auto& s) { return SameText(ext, s.first); });
    if (swap == std::end(kSwaps)) return;
    std::string swapped = fileName.substr(0, dot + 1) + std::string(swap->second);
    std::error_code ec;
    // The disk is consulted only with keepWhenMissing. The error_code form of exists does not
    // throw for a file system error but answers false, which keeps the given name.
    if (!keepWhenMissing || std::filesystem::exists(swapped, ec)) outFileName = std::move(swapped);
}

bool UpdateImportStatusFile(const StringList* itemCounts, const std::string& dataFileName,
                            const std::string& resultText, const std::string& userName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A name without a folder would land in whatever folder the service runs in.
    const fs::path folder = fs::path(dataFileName).parent_path();
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    const std::string statusFile = dataFileName + ".$BD";
    try {
        // The old counts are read and the new ones set on the same document within one Modify
        // call, so the sums rest on what that document holds.
        IniFile(statusFile).Modify([&](IniDocument& doc) {
            const std::vector<std::string> sections = doc.Sections();
            // An existing file keeps its first section, whoever imports now; userName names the
            // section only when the file has none yet.
            const std::string section = sections.empty() ? userName : sections.front();
            // A missing key and a text that is not a number both count as 0, so a first update
            // writes 1 for the counters.
            auto count = [&](std::string_view key) {
                std::string text;
                return doc.Find(section, key, text) ? StrToIntDef(Trim(text), 0) : 0;
            };
            doc.Set(section, "ImportDate", DateTimeToFloatStr(TheClock().Now()));
            doc.Set(section, "ImportResult", resultText);
            doc.Set(section, "ImportUser", userName);
            doc.Set(section, "ImportAttempted", std::to_string(count("ImportAttempted") + 1));
            doc.Set(section, "ImportSucceeded", std::to_string(count("ImportSucceeded") + 1));
            if (itemCounts)
                for (int i = 0; i < itemCounts->Count(); ++i) {
                    const std::string name = Trim(itemCounts->Names(i));
                    if (name.empty()) continue;
                    const int newCount = StrToIntDef(Trim(itemCounts->ValueFromIndex(i)), 0);
                    // Item counts can only rise: with 5 stored, a new 3 changes nothing. As a
                    // missing entry counts as 0, an item with 0 or an unreadable number never
                    // creates one.
                    if (newCount <= count(name)) continue;
                    // A name the ini format cannot hold costs that item only, not the whole update.
                    try {
                        doc.Set(section, name, std::to_string(newCount));
                    } catch (const Exception& e) {
                        DebugTrace(fmt::format("  In UpdateImportStatusFile - item skipped: {}", e.what()));
                    }
                }
            return true;
        });
    } catch (const std::exception& e) {
        DebugTrace(fmt::format("  In UpdateImportStatusFile - {} not written: {}", statusFile, e.what()));
        return false;
    }
    TheClock().Sleep(std::chrono::milliseconds(10));
    return true;
}

void AddEmailSignatureLines(StringList& lines, const TServerSettings&, std::string& outText) {
    // The line is added to the caller's own list, so a second call with the same list adds a
    // second one.
    lines.Add(RepeatText(85, "_"));
    outText = lines.CommaText();
}

void GetCloudDrivePaths(std::string& folderA, std::string& folderB) {
    const IniFile ini(AutoTaskIniPath());
    // Trims before measuring, so blanks do not help a short entry past the limit: "abc" gives an
    // empty result, while " /mnt/cloud " gives "/mnt/cloud/".
    auto folder = [&ini](std::string_view key) {
        std::string path = Trim(ini.ReadString("AutoReports", key, ""));
        if (Utf8Length(path) <= 3) return std::string();
        if (!path.ends_with('/')) path += '/';
        return path;
    };
    folderA = folder("CloudDriveA");
    folderB = folder("CloudDriveB");
}

}  // namespace qv
