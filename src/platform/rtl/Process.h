#pragma once
// Starting programs without a shell: the arguments go to the program as given, so no text from
// outside can become a command line. The program leads its own process group, starts with default
// signal handling and none of the service's open files.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct ProcessOptions {
    // The program (looked up on PATH when it has no "/") and its arguments.
    std::vector<std::string> Argv;
    // Added to (or replacing in) the service's environment for the program only; never traced.
    std::vector<std::pair<std::string, std::string>> ExtraEnv;
    std::string WorkingFolder;
    // Standard output and error are collected (at most CaptureLimit bytes each) when set.
    bool Capture = false;
    std::size_t CaptureLimit = 64 * 1024;
    // Real time the program may run; it is then ended (its group: SIGTERM, then SIGKILL). Zero: the
    // program is started and left running, reaped in the background.
    std::chrono::milliseconds Timeout{0};
};

struct ProcessResult {
    bool Started = false;
    bool TimedOut = false;
    // The exit status, 128 + signal when a signal ended it; 0 when not known.
    int ExitCode = 0;
    std::string Output;
    std::string ErrorOutput;
    // Why the program could not be started (errno text); empty when it started.
    std::string StartError;

    bool Succeeded() const { return Started && !TimedOut && ExitCode == 0; }
};

ProcessResult RunProcess(const ProcessOptions& options);

// The steps of RunProcess, for callers that wait in their own way. StartProcess ignores Capture and
// Timeout; it gives the process id, or -1 with the reason in error.
int StartProcess(const ProcessOptions& options, std::string& error);
// True when the process has ended (or can no longer be waited for), with its exit code.
bool TryReapProcess(int pid, int& exitCode);
// Ends the process group (SIGTERM, then SIGKILL after 500 ms) and reaps it.
void EndProcessGroup(int pid, int& exitCode);
// Reaps the process when it ends, so that it never stays a zombie.
void ReapProcessInBackground(int pid);

}  // namespace qv
