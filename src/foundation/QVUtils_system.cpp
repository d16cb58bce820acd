// Machine facts, settings-store readers and process start.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

extern char** environ;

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
    for (ifaddrs* ifa = list; ifa && seen < 64; ifa = ifa->ifa_next) {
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
    return UpperCase(name);
}

std::uint32_t MachineIdSerial(const std::string& path) {
    std::ifstream in(path);
    std::string id;
    if (!in || !std::getline(in, id)) {
        if (cDebugLevel > 0)
            DebugTrace("  In GetVolumeInformation Exception Msg : cannot read " + path + ": " + std::strerror(errno));
        return 0;
    }
    id = Trim(id);
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        if (cDebugLevel > 0) DebugTrace("  In GetVolumeInformation Exception Msg : " + path + " holds no machine id");
        return 0;
    }
    // Fold the 128-bit id into 32 bits.
    std::uint32_t serial = 0;
    for (std::size_t i = 0; i < 32; i += 8) serial ^= static_cast<std::uint32_t>(std::stoul(id.substr(i, 8), nullptr, 16));
    return serial;
}

std::uint32_t GetVolumeSerialNumber() {
    if (access("/etc/machine-id", R_OK) != 0 && access("/var/lib/dbus/machine-id", R_OK) == 0)
        return MachineIdSerial("/var/lib/dbus/machine-id");
    return MachineIdSerial("/etc/machine-id");
}

std::string GetVolumeSerialSuffix() {
    const std::string hex = IntToHexText(GetVolumeSerialNumber());
    return hex.substr(hex.size() - 4);
}

namespace {

// The Windows version callers compare against (6.0 and up is "modern"); there is none here.
constexpr int kOSMajor = 10;
constexpr int kOSMinor = 0;

}  // namespace

double GetOSVersionNumber() { return kOSMajor + kOSMinor / 10.0; }

bool IsWin8OrLater() { return kOSMajor > 9 || (kOSMajor == 6 && kOSMinor > 1); }

std::int32_t GetWindowsBuildNumber() {
    const std::string text =
        ReadRegistryString("Software\\Microsoft\\Windows NT\\CurrentVersion\\", "CurrentBuildNumber", HKEY_LOCAL_MACHINE);
    return StrToIntDef(Trim(text), 0);
}

bool IsOS64Bit() {
    static const bool is64 = [] {
        utsname u{};
        if (uname(&u) != 0) return sizeof(void*) == 8;
        const std::string_view m = u.machine;
        return m.find("64") != std::string_view::npos || m == "s390x" || m == "alpha";
    }();
    return is64;
}

std::string GetSystemFolderPath() { return "/usr/bin/"; }

std::string ExtractParentPath(std::string_view path, std::uint8_t levels) {
    std::string_view p = path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::size_t cut = p.size();
    for (int i = 0; i < levels; ++i) {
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
    return {};
}

std::string GetOSRegStringValue(std::string_view keyPath, std::string_view valueName, HKEY rootKey) {
    if (!keyPath.empty() && keyPath.front() == '\\') keyPath.remove_prefix(1);
    if (!valueName.empty() && valueName.front() == '\\') valueName.remove_prefix(1);
    try {
        Registry reg(KEY_READ | KEY_WOW64_64KEY);
        reg.SetRootKey(rootKey);
        if (!reg.OpenKeyReadOnly(keyPath) || !reg.ValueExists(valueName)) return {};
        std::string value = reg.ReadString(valueName);
        // The value had to fit a 128-character buffer with its terminating zero.
        std::size_t chars = 0;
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
    message = "Unable to restore RegistryKey for Desktop Settings in : " + settingsFileName;
    DebugTrace("  In RestoreQuorvelDesktopSettings - " + message);
    return false;
}

namespace {

int DecodeExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

// Waits for the child without blocking: true when it has ended (or can no longer be waited for,
// when someone else reaped it), with its exit code.
bool TryReap(pid_t pid, int& exitCode) {
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitCode = DecodeExitStatus(status);
            return true;
        }
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

void BlockingReap(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid) exitCode = DecodeExitStatus(status);
}

// Polls until the child ends or timeoutMs pass on the process clock.
bool WaitUntil(pid_t pid, std::int64_t timeoutMs, int& exitCode) {
    Clock& clock = TheClock();
    const std::int64_t start = clock.TickMs();
    std::int64_t step = 1;
    for (;;) {
        if (TryReap(pid, exitCode)) return true;
        const std::int64_t left = timeoutMs - (clock.TickMs() - start);
        if (left <= 0) return false;
        clock.Sleep(std::chrono::milliseconds(std::min(step, left)));
        step = std::min<std::int64_t>(step * 2, 20);
    }
}

// The child leads its own process group, so helpers it started go with it.
void SignalGroup(pid_t pid, int sig) {
    if (kill(-pid, sig) != 0) kill(pid, sig);
}

// A child nobody waits for would stay a zombie until the service ends: a detached thread reaps it.
// (Ignoring SIGCHLD instead would break every other waitpid in the process.)
void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int ignored = 0;
            BlockingReap(pid, ignored);
        }).detach();
    } catch (const std::system_error& e) {
        DebugTrace("  In RunProgramAndWait - cannot start a waiter for process " + std::to_string(pid) + ": " +
                   e.what());
    }
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& parameters, int& exitCode,
                       std::uint32_t timeoutMs, bool hidden, const std::string& workingFolder) {
    (void)hidden;
    exitCode = 0;
    if (program.empty()) return false;

    std::vector<std::string> args;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    constexpr bool kSpawnChdir = true;
#else
    constexpr bool kSpawnChdir = false;
#endif
    if (!workingFolder.empty() && !kSpawnChdir) {
        // No chdir action in this C library: env changes the folder and execs the program.
        args = {"env", "-C", workingFolder, "--"};
    }
    args.push_back(program);
    args.insert(args.end(), parameters.begin(), parameters.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str());
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Sockets and files of the service stay with the service.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
    // The service blocks or ignores signals for its own handling; the program starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) {
        if (cDebugLevel > 0)
            DebugTrace("  In RunProgramAndWait - unable to start " + program +
                       (workingFolder.empty() ? "" : " in " + workingFolder) + ": " + std::strerror(rc));
        return false;
    }
    if (timeoutMs == 0) {
        ReapInBackground(pid);
        return true;
    }
    if (WaitUntil(pid, timeoutMs, exitCode)) return true;

    if (cDebugLevel > 0)
        DebugTrace("  In RunProgramAndWait - " + program + " still running after " + std::to_string(timeoutMs) +
                   " ms; ending it");
    SignalGroup(pid, SIGTERM);
    if (!WaitUntil(pid, 500, exitCode)) {
        SignalGroup(pid, SIGKILL);
        BlockingReap(pid, exitCode);
    }
    return false;
}

void ShowMessageDlg(std::string_view text, TMsgDlgType dlgType) {
    static constexpr std::string_view kTypeNames[] = {"Warning", "Error", "Information", "Confirmation", "Message"};
    if (cDebugLevel > 0) DebugTrace(text);
    DebugTrace("Message box (" + std::string(kTypeNames[static_cast<int>(dlgType)]) + "): " + std::string(text));
}

}  // namespace qv
