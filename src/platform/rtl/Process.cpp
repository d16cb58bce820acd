#include "platform/rtl/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace qv {
namespace {

using SteadyClock = std::chrono::steady_clock;

int DecodeExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

void BlockingReap(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid) exitCode = DecodeExitStatus(status);
}

void SignalGroup(pid_t pid, int sig) {
    if (::kill(-pid, sig) != 0) ::kill(pid, sig);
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

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() { CloseAll(); }
    bool Make() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void CloseEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    void CloseAll() {
        CloseEnd(0);
        CloseEnd(1);
    }
};

std::vector<std::string> MergedEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> extra(options.ExtraEnv.begin(), options.ExtraEnv.end());
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

struct Spawned {
    pid_t pid = -1;
    std::string error;
};

Spawned Spawn(const ProcessOptions& options, Pipe* out, Pipe* err) {
    Spawned spawned;
    if (options.Argv.empty() || options.Argv[0].empty()) {
        spawned.error = "no program named";
        return spawned;
    }
    std::vector<std::string> args = options.Argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = MergedEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    if (out && err) {
        if (!out->Make() || !err->Make()) {
            spawned.error = std::strerror(errno);
            return spawned;
        }
        posix_spawn_file_actions_adddup2(&setup.actions, out->fd[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, err->fd[1], 2);
    }
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.WorkingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.WorkingFolder.c_str());
    // Sockets and files of the service stay with the service.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The service blocks or ignores signals for its own handling; the program starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) {
        spawned.error = std::strerror(rc);
        return spawned;
    }
    spawned.pid = pid;
    if (out && err) {
        out->CloseEnd(1);
        err->CloseEnd(1);
    }
    return spawned;
}

}  // namespace

int StartProcess(const ProcessOptions& options, std::string& error) {
    Spawned spawned = Spawn(options, nullptr, nullptr);
    error = std::move(spawned.error);
    return spawned.pid;
}

bool TryReapProcess(int pid, int& exitCode) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitCode = DecodeExitStatus(status);
            return true;
        }
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

void EndProcessGroup(int pid, int& exitCode) {
    SignalGroup(pid, SIGTERM);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(500);
    while (!TryReapProcess(pid, exitCode)) {
        if (SteadyClock::now() >= deadline) {
            SignalGroup(pid, SIGKILL);
            BlockingReap(pid, exitCode);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A child nobody waits for would stay a zombie until the service ends.
void ReapProcessInBackground(int pid) {
    try {
        std::thread([pid] {
            int ignored = 0;
            BlockingReap(pid, ignored);
        }).detach();
    } catch (const std::system_error&) {
    }
}

ProcessResult RunProcess(const ProcessOptions& options) {
    ProcessResult result;
    Pipe out, err;
    Spawned spawned = options.Capture ? Spawn(options, &out, &err) : Spawn(options, nullptr, nullptr);
    if (spawned.pid < 0) {
        result.StartError = std::move(spawned.error);
        return result;
    }
    const pid_t pid = spawned.pid;
    result.Started = true;
    if (options.Timeout.count() <= 0) {
        out.CloseAll();
        err.CloseAll();
        ReapProcessInBackground(pid);
        return result;
    }

    const auto deadline = SteadyClock::now() + options.Timeout;
    std::string* sinks[2] = {&result.Output, &result.ErrorOutput};
    Pipe* pipes[2] = {&out, &err};
    for (;;) {
        pollfd fds[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (pipes[i]->fd[0] < 0) continue;
            fds[n] = {pipes[i]->fd[0], POLLIN, 0};
            which[n++] = i;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        if (n == 0) {
            // Output closed (or not captured): wait for the end in short steps.
            if (TryReapProcess(pid, result.ExitCode)) return result;
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(5)));
            continue;
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) break;
        // A program that ended while something it started keeps its output open has still ended.
        if (ready == 0 && TryReapProcess(pid, result.ExitCode)) return result;
        for (int k = 0; k < n && ready > 0; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                std::string& sink = *sinks[which[k]];
                if (sink.size() < options.CaptureLimit)
                    sink.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                              options.CaptureLimit - sink.size()));
            } else if (got == 0 || errno != EINTR) {
                pipes[which[k]]->CloseEnd(0);
            }
        }
    }
    if (TryReapProcess(pid, result.ExitCode)) return result;
    result.TimedOut = true;
    EndProcessGroup(pid, result.ExitCode);
    return result;
}

}  // namespace qv
