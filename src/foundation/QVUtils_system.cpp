// Machine facts, settings-store readers and process start.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/Strings.h"

namespace qv {

// ---------------------------------------------------------------------------------------------
// Machine facts

std::string GetLocalIPAddress() {
    // The interface list is the host's own address list; resolving the host name instead can wait
    // on DNS and, on Debian, answers the 127.0.1.1 alias of /etc/hosts.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string last, lastLoopback;
    int seen = 0;
    // The last address found wins, and a loopback address is returned only when there is no other.
    // At most 64 IPv4 addresses of running interfaces are looked at.
    for (ifaddrs* ifa = list; ifa && seen < 64; ifa = ifa->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP)) continue;
        ++seen;
        char buf[INET_ADDRSTRLEN];
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
        (ifa->ifa_flags & IFF_LOOPBACK ? lastLoopback : last) = buf;
    }
    freeifaddrs(list);
    return last.empty() ? lastLoopback : last;
}

std::string GetComputerNameUpper() {
    utsname u{};
    if (uname(&u) != 0) return {};
    std::string name = u.nodename;
    // A Windows computer name carries no domain part.
    if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    // A node name "qv01.lan" gives "QV01".
    return UpperCase(name);
}

// Reads the first line of the file and folds its 32 hex digits into one number. An unreadable file
// or a line of another form gives 0, traced only when debugging is on.
std::uint32_t MachineIdSerial(const std::string& path) {
    std::ifstream in(path);
    std::string id;
    if (!in || !std::getline(in, id)) {
        if (cDebugLevel > 0)
            DebugTrace("  In GetVolumeInformation Exception Msg : cannot read " + path + ": " + std::strerror(errno));
        return 0;
    }
    id = Trim(id);
    // This check also protects the conversion below: eight hex digits always fit, so std::stoul
    // cannot throw there.
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        if (cDebugLevel > 0) DebugTrace("  In GetVolumeInformation Exception Msg : " + path + " holds no machine id");
        return 0;
    }
    // Fold the 128-bit id into 32 bits.
    std::uint32_t serial = 0;
    // Each group of eight digits is one 32-bit word. For 0123456789abcdef0000000000000001 the
    // words 01234567, 89ABCDEF, 0 and 1 combine to 88888889.
    for (std::size_t i = 0; i < 32; i += 8) serial ^= static_cast<std::uint32_t>(std::stoul(id.substr(i, 8), nullptr, 16));
    return serial;
}

std::uint32_t GetVolumeSerialNumber() {
    // The second path is used only when it is readable and the first is not. With neither
    // readable, the first one is still tried, so the failure is traced under its name.
    if (access("/etc/machine-id", R_OK) != 0 && access("/var/lib/dbus/machine-id", R_OK) == 0)
        return MachineIdSerial("/var/lib/dbus/machine-id");
    return MachineIdSerial("/etc/machine-id");
}

std::string GetVolumeSerialSuffix() {
    const std::string hex = IntToHexText(GetVolumeSerialNumber());
    // The hex text has a "$" and at least four digits, even for 0, so taking the last four cannot
    // run past its start.
    return hex.substr(hex.size() - 4);
}

namespace {

// The Windows version callers compare against (6.0 and up is "modern"); there is none here.
constexpr int kOSMajor = 10;
constexpr int kOSMinor = 0;

}  // namespace

double GetOSVersionNumber() { return kOSMajor + kOSMinor / 10.0; }

// Windows 8 reports itself as 6.2, hence the minor number above 1 for major 6.
bool IsWin8OrLater() { return kOSMajor > 9 || (kOSMajor == 6 && kOSMinor > 1); }

std::int32_t GetWindowsBuildNumber() {
    const std::string text =
        ReadRegistryString("Software\\Microsoft\\Windows NT\\CurrentVersion\\", "CurrentBuildNumber", HKEY_LOCAL_MACHINE);
    // A missing or non-numeric entry gives 0.
    return StrToIntDef(Trim(text), 0);
}

bool IsOS64Bit() {
    // Worked out on the first call and kept; the initialisation of a local static is thread-safe.
    static const bool is64 = [] {
        utsname u{};
        if (uname(&u) != 0) return sizeof(void*) == 8;
        const std::string_view m = u.machine;
        // The kernel's machine name decides, not the width of this program. s390x and alpha are
        // 64-bit machines without "64" in their names.
        return m.find("64") != std::string_view::npos || m == "s390x" || m == "alpha";
    }();
    return is64;
}

std::string GetSystemFolderPath() { return "/usr/bin/"; }

// Cuts one path part per level from the right, after dropping one trailing slash. "/opt/prog/app/"
// with 2 levels moves the cut from 13 to 9 to 4 and gives "/opt/". Level 0 keeps the whole path
// and ends it with a slash.
std::string ExtractParentPath(std::string_view path, std::uint8_t levels) {
    std::string_view p = path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::size_t cut = p.size();
    for (int i = 0; i < levels; ++i) {
        // At 0, cut - 1 would wrap round and rfind would search the whole text again. An empty
        // path ends here too.
        if (cut == 0) return "/";
        cut = p.rfind('/', cut - 1);
        if (cut == std::string_view::npos) return "/";
    }
    return std::string(p.substr(0, cut)) + "/";
}

// ---------------------------------------------------------------------------------------------
// Settings-store readers

std::string ReadRegistryString(std::string_view keyPath, std::string_view valueName, HKEY rootKey) {
    // The Windows form reads again through the 64-bit view when the first look finds nothing;
    // both views are the same file here, so a second look could not find more.
    try {
        Registry reg(KEY_READ);
        reg.SetRootKey(rootKey);
        if (reg.OpenKeyReadOnly(keyPath) && reg.ValueExists(valueName)) return reg.ReadString(valueName);
    } catch (const std::exception&) {
    }
    // A missing key, a missing value and a read error all give the same empty text.
    return {};
}

std::string GetOSRegStringValue(std::string_view keyPath, std::string_view valueName, HKEY rootKey) {
    // One leading backslash is tolerated on the key and on the value name.
    if (!keyPath.empty() && keyPath.front() == '\\') keyPath.remove_prefix(1);
    if (!valueName.empty() && valueName.front() == '\\') valueName.remove_prefix(1);
    try {
        Registry reg(KEY_READ | KEY_WOW64_64KEY);
        reg.SetRootKey(rootKey);
        if (!reg.OpenKeyReadOnly(keyPath) || !reg.ValueExists(valueName)) return {};
        std::string value = reg.ReadString(valueName);
        // The value had to fit a 128-character buffer with its terminating zero.
        std::size_t chars = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped, so a three-byte euro sign counts once.
        for (unsigned char c : value) chars += (c & 0xC0) != 0x80;
        if (chars > 127) return {};
        return value;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0)
            DebugTrace("  In GetOSRegStringValue RegQueryValueEx Exception Msg : Key=" + std::string(keyPath) + e.what());
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// System operations

bool RestoreQuorvelDesktopSettings(const std::string& backupFileName, const std::string& settingsFileName,
                                   std::string& message) {
    (void)backupFileName;
    // Desktop settings are a Windows registry hive of the desktop program; nothing here loads one.
    DebugTrace("  In RestoreQuorvelDesktopSettings - restoring a registry hive is not supported on this platform");
    // The caller gets the same text that goes to the trace; no file is opened or changed.
    message = "Unable to restore RegistryKey for Desktop Settings in : " + settingsFileName;
    DebugTrace("  In RestoreQuorvelDesktopSettings - " + message);
    return false;
}

namespace {

// Polls until the child ends or timeoutMs pass on the process clock.
bool WaitUntil(int pid, std::int64_t timeoutMs, int& exitCode) {
    // Taking both the time and the sleep from the process clock lets a fake clock run through the
    // time-out without real waiting.
    Clock& clock = TheClock();
    const std::int64_t start = clock.TickMs();
    std::int64_t step = 1;
    for (;;) {
        // Tried before the time is checked, so a child that ended during the last sleep still
        // counts as finished.
        if (TryReapProcess(pid, exitCode)) return true;
        const std::int64_t left = timeoutMs - (clock.TickMs() - start);
        if (left <= 0) return false;
        clock.Sleep(std::chrono::milliseconds(std::min(step, left)));
        // The pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms: short programs are noticed
        // quickly and long ones cost little polling.
        step = std::min<std::int64_t>(step * 2, 20);
    }
}

}  // namespace

bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& parameters, int& exitCode,
                       std::uint32_t timeoutMs, bool hidden, const std::string& workingFolder) {
    (void)hidden;
    // Also the value left behind when the program cannot be started, so the exit code means
    // something only together with the result.
    exitCode = 0;
    if (program.empty()) return false;
    ProcessOptions options;
    // The arguments go to the program as a list, without a shell, so blanks and semicolons in them
    // stay plain text.
    options.Argv.push_back(program);
    options.Argv.insert(options.Argv.end(), parameters.begin(), parameters.end());
    options.WorkingFolder = workingFolder;
    std::string error;
    const int pid = StartProcess(options, error);
    if (pid < 0) {
        if (cDebugLevel > 0)
            DebugTrace("  In RunProgramAndWait - unable to start " + program +
                       (workingFolder.empty() ? "" : " in " + workingFolder) + ": " + error);
        return false;
    }
    // No waiting: true means only that the program started, and exitCode stays 0. The child is
    // handed over for reaping so that it does not remain as a zombie.
    if (timeoutMs == 0) {
        ReapProcessInBackground(pid);
        return true;
    }
    if (WaitUntil(pid, timeoutMs, exitCode)) return true;

    if (cDebugLevel > 0)
        DebugTrace("  In RunProgramAndWait - " + program + " still running after " + std::to_string(timeoutMs) +
                   " ms; ending it");
    // Fills exitCode although the result is false, so a caller can see how the program ended.
    EndProcessGroup(pid, exitCode);
    return false;
}

void ShowMessageDlg(std::string_view text, TMsgDlgType dlgType) {
    // Indexed by the enum's value, so the order here must match TMsgDlgType.
    static constexpr std::string_view kTypeNames[] = {"Warning", "Error", "Information", "Confirmation", "Message"};
    // With debugging on the text is traced twice, first bare and then as the message box line.
    if (cDebugLevel > 0) DebugTrace(text);
    DebugTrace("Message box (" + std::string(kTypeNames[static_cast<int>(dlgType)]) + "): " + std::string(text));
}

}  // namespace qv
