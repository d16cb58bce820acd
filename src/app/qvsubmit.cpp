// qvsubmit: sends one job to the QVOrvandel job server and prints what the server answers.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "service/AuJobSub.h"
#include "service/JobDispatcher.h"

namespace {

// Turns a command line into one job for the server and the outcome into an exit code. Options are
// read up to the job; the arguments after it become the job's lines. A file named by --out is
// tested before anything is sent, then TAutoServiceSubmit sends the job and calls back with the
// server's lines and a result, if one comes. The callbacks share the options and a save-failed
// flag with main, which reads the flag last. The kOutcomeJobs table feeds the help text and also
// decides whether a closed connection counts as success.
constexpr int kExitUsage = 64;
// This and kExitUsage lie outside the client's result codes 0 to 7, so a script can tell them
// apart.
constexpr int kExitCannotSave = 73;
// The acknowledgement comes at once; the wait for the outcome is then the client's minimum.
constexpr std::int64_t kAckTimeOutMs = 2000;

// The jobs that end with an outcome line ("Orvandel_Status_200" done, "Orvandel_Status_201" failed)
// after their acknowledgement. Every other job ends when the server closes the connection, so an
// awaited close after the acknowledgement is their normal end.
struct OutcomeJob {
    std::int32_t job;
    // The parameter line (0-based) that must be a true flag for the job to send its outcome; -1: always.
    int onlyWhenFlagLine;
    // Shown in the help text and not used in deciding the outcome. Use "" for no note, never null,
    // since PrintHelp reads its first character.
    const char* note;
};

constexpr const char* kBatchNote = "batch operation (its runner is not in this server yet)";
// Keep this in step with the server. A job missing here has an awaited close reported as done,
// even if its outcome line was lost; a job listed without sending an outcome ends with code 7.
constexpr OutcomeJob kOutcomeJobs[] = {
    {1, -1, ""},           {8, -1, ""},           {13, -1, ""},          {24, -1, ""},
    {25, -1, ""},          {28, -1, kBatchNote},  {31, 3, "only when its 4th line is True"},
    {32, -1, ""},          {35, -1, kBatchNote},  {36, -1, kBatchNote},  {37, -1, kBatchNote},
    {38, -1, kBatchNote},  {39, -1, kBatchNote},  {40, -1, kBatchNote},  {41, -1, kBatchNote},
    {42, -1, kBatchNote},  {43, -1, kBatchNote},  {44, -1, kBatchNote},  {45, -1, kBatchNote},
    {49, -1, ""},
};

// Tells whether a close without an outcome line is a failure for this job. Job 6 is not in the
// table, so false. Job 31 looks at line index 3: with four lines, the last "True", it gives true;
// with three lines, 3 < 3 fails and it gives false.
bool SendsOutcome(std::int32_t job, const std::vector<std::string>& lines) {
    const auto* it = std::find_if(std::begin(kOutcomeJobs), std::end(kOutcomeJobs),
                                  [job](const OutcomeJob& o) { return o.job == job; });
    if (it == std::end(kOutcomeJobs)) return false;
    // Must come before the cast below, which would turn -1 into a huge index and make the
    // unconditional jobs look as if they sent no outcome.
    if (it->onlyWhenFlagLine < 0) return true;
    const auto line = static_cast<std::size_t>(it->onlyWhenFlagLine);
    // Read as the server reads it.
    return line < lines.size() && qv::JobFlagValue(lines[line], false);
}

void PrintHelp() {
    std::puts(
        "Usage: qvsubmit [--host H] [--port P] [--wait] [--out FILE] JOB [LINE ...]\n"
        "\n"
        "Sends one job to the QVOrvandel job server (the job id line, the LINEs and the\n"
        "end-of-data line) and prints every line the server answers.\n"
        "\n"
        "  JOB          the job number, or its name in any case (for example 13 or\n"
        "               tReadOrvandelLogFileJob)\n"
        "  LINE ...     the job's parameter lines, in order; every argument after JOB is a\n"
        "               line, also one that starts with \"-\"\n"
        "\n"
        "Options:\n"
        "  --host H     the job server's host (default localhost)\n"
        "  --port P     the job server's port (default 1998)\n"
        "  --wait       wait until the job has finished (at most 240 s) instead of\n"
        "               disconnecting after the acknowledgement: until its outcome line for\n"
        "               the jobs listed below, until the server closes the connection for\n"
        "               every other job\n"
        "  --out FILE   save a result the job sends back to FILE (implies --wait); without\n"
        "               it a result is only summarised. FILE is checked before the job is\n"
        "               sent: a FILE that cannot be written sends nothing and exits 73\n"
        "  --help       print this text and exit\n"
        "\n"
        "Jobs that send an outcome (\"Orvandel_Status_200\" done, \"Orvandel_Status_201\" failed):");
    for (const OutcomeJob& o : kOutcomeJobs) {
        // Names are padded to 33 characters only where a note follows, so that the notes line up
        // and the other lines have no trailing blanks.
        if (*o.note)
            std::printf("  %2d %-33s %s\n", o.job, qv::OrvandelJobName(o.job).c_str(), o.note);
        else
            std::printf("  %2d %s\n", o.job, qv::OrvandelJobName(o.job).c_str());
    }
    std::puts(
        "Every other job sends nothing after \"Orvandel_Status_101\"; the server closes the\n"
        "connection when the job has finished.\n"
        "\n"
        "Exit code: the job client's result code\n"
        "  0 done            1 no connection        2 not acknowledged\n"
        "  3 time-out (not awaited: the disconnect failed)\n"
        "  4 the disconnect failed (not awaited: still connected)\n"
        "  5 still connected after the disconnect\n"
        "  6 the job failed (\"Orvandel_Status_201\")\n"
        "  7 the server closed the connection before the job's outcome (jobs listed above)\n"
        "  64 wrong command line     73 the result cannot be saved to the --out FILE\n"
        "\n"
        "Examples:\n"
        "  qvsubmit 6 True                            switch the scheduled tasks on\n"
        "  qvsubmit --wait 13 QVOrvandelLog.txt       print the monitor log\n"
        "  qvsubmit --out set.pdf 25 MySet True admin run a report set, save its result");
}

// Returns the exit code so that main can report and leave in one statement.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "qvsubmit: %s\nTry 'qvsubmit --help'.\n", message.c_str());
    return kExitUsage;
}

// Tries a number first, then the job names without regard to case. The whole text must be used up:
// "13" gives 13, while "13x" is looked up as a name and, matching none, gives nullopt. A number
// too large for 32 bits takes the same way. A number that parses is returned without comparing it
// with kOrvandelJobCount.
std::optional<std::int32_t> ParseJob(std::string_view text) {
    std::int32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc() && end == text.data() + text.size()) return id;
    for (std::int32_t n = 0; n < qv::kOrvandelJobCount; ++n)
        if (qv::SameText(qv::OrvandelJobName(n), text)) return n;
    return std::nullopt;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Wider than a port so that the range test sees the real number: 70000 is refused here, where
    // 16 bits would have wrapped it to 4464.
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Why a result could not be saved to path, or "" when it can: the file is replaced through a new file
// beside it, so the folder must take one and the name must not be a folder or a device.
std::string OutFileProblem(const std::string& path) {
    // A path that does not exist yet makes stat fail and goes on to the probe below, as a new file
    // is a normal target.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    try {
        const qv::FileReplacement probe(path);  // dropped unused: nothing of it stays
    } catch (const qv::FileError& e) {
        return e.Reason();
    }
    return "";
}

// Used before sending and after the job ran; consequence tells the user which of the two it was,
// as the exit code is 73 in the first case but may be the job's own in the second.
int CannotSave(const std::string& path, const std::string& why, const char* consequence) {
    std::fprintf(stderr, "qvsubmit: cannot save the result to %s: %s. %s\n", path.c_str(), why.c_str(), consequence);
    return kExitCannotSave;
}

struct Options {
    std::string host = qv::kAutoSubmitDefaultHost;
    std::uint16_t port = qv::kAutoSubmitDefaultPort;
    bool wait = false;
    std::string out;
    std::int32_t job = 0;
    std::vector<std::string> lines;
};

}  // namespace

int main(int argc, char** argv) {
    // A command-line client: the service keeps the traces.
    qv::cDebugLevel = 0;

    Options opt;
    bool haveJob = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Comes before the option tests so that a job line may look like an option: "qvsubmit 13
        // --wait" sends "--wait" as the first line and does not wait.
        if (haveJob) {
            opt.lines.emplace_back(arg);
            continue;
        }
        // Takes the next argument as the option's value and moves i onto it, so the loop does not
        // read it again. At the end of the command line it returns nullopt, which the callers turn
        // into a usage error.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--wait") {
            opt.wait = true;
        } else if (arg == "--host") {
            const auto v = value();
            if (!v || v->empty()) return UsageError("--host needs a host name or address.");
            opt.host = *v;
        } else if (arg == "--port") {
            const auto v = value();
            const auto port = v ? ParsePort(*v) : std::nullopt;
            if (!port) return UsageError("--port needs a port number from 1 to 65535.");
            opt.port = *port;
        } else if (arg == "--out") {
            const auto v = value();
            if (!v || v->empty()) return UsageError("--out needs a file name.");
            opt.out = *v;
            // A result arrives after the acknowledgement, so saving one needs the wait.
            opt.wait = true;
        } else if (arg == "--") {
            // After "--" the next argument is read as the job without the option tests. With
            // nothing after it the loop ends and haveJob, still false, gives "no job given".
            if (i + 1 >= argc) break;
            const auto job = ParseJob(argv[++i]);
            if (!job) return UsageError("'" + std::string(argv[i]) + "' is neither a job number nor a job name.");
            opt.job = *job;
            haveJob = true;
        } else if (arg.size() > 1 && arg[0] == '-' && !ParseJob(arg)) {
            return UsageError("unknown option '" + std::string(arg) + "'.");
        } else {
            const auto job = ParseJob(arg);
            if (!job) return UsageError("'" + std::string(arg) + "' is neither a job number nor a job name.");
            opt.job = *job;
            haveJob = true;
        }
    }
    if (!haveJob) return UsageError("no job given.");
    if (!opt.out.empty()) {
        // Checking now avoids running a job whose result has nowhere to go. The save can still
        // fail later, for instance on a full disk, and onResult deals with that.
        if (const std::string why = OutFileProblem(opt.out); !why.empty())
            return CannotSave(opt.out, why, "Give --out a file in a folder you may write to; the job was not sent.");
    }

    // Carries a failed save out of the callback, which returns nothing, to the choice of exit code
    // at the end.
    bool saveFailed = false;
    const auto onResult = [&](qv::TObject*, qv::TBaseOutPutHolderType* holder) {
        if (!holder || !holder->ResultStream) return;
        const std::string summary = "\"" + holder->ResultOutFName + "\", " + std::to_string(holder->ResultSize) +
                                    " bytes, format " + std::to_string(holder->ResultFormat);
        if (opt.out.empty()) {
            std::printf("Result %s (not saved: give --out FILE to keep it)\n", summary.c_str());
        } else {
            try {
                holder->ResultStream->SaveToFile(opt.out);
                std::printf("Result %s saved to %s\n", summary.c_str(), opt.out.c_str());
            } catch (const qv::FileError& e) {
                // The failure is reported and recorded here instead of being thrown on into the
                // client that made the call.
                CannotSave(opt.out, e.Reason(), "The job ran; its result is lost.");
                saveFailed = true;
            } catch (const std::exception& e) {
                CannotSave(opt.out, e.what(), "The job ran; its result is lost.");
                saveFailed = true;
            }
        }
        std::fflush(stdout);
    };

    // onResult refers to opt and saveFailed, which are declared earlier and so outlive the client.
    qv::TAutoServiceSubmit client(nullptr, nullptr, onResult);
    client.SetServer(opt.host, opt.port);
    client.SetServerLineObserver([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        // Flushed line by line because stdout to a pipe or file is buffered in blocks; a reader
        // would otherwise see the acknowledgement only much later during a long wait.
        std::fflush(stdout);
    });

    qv::TBaseOutPutHolderType holder;
    qv::TAutoSubmitResult result{};
    try {
        // The holder goes along only when waiting. The 2000 ms limit is for the acknowledgement,
        // not for the job itself.
        result = client.SubmitJobLines(opt.job, opt.lines, opt.wait, opt.wait ? &holder : nullptr, kAckTimeOutMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvsubmit: %s\n", e.what());
        // An exception leaves no result to translate, so it is given the code for a job that was
        // not acknowledged, 2.
        return static_cast<int>(qv::TAutoSubmitResult::NotAcknowledged);
    }
    client.AllDoneDisconnectNow();

    // A job without an outcome line has finished when the server closes the connection.
    if (result == qv::TAutoSubmitResult::ClosedBeforeEnd && !SendsOutcome(opt.job, opt.lines))
        result = qv::TAutoSubmitResult::Done;
    // Taken after the correction above: when the server closes an awaited connection early, job 6
    // yields 0, but job 13, which owes an outcome line, keeps 7.
    const int code = qv::ResultCode(result);
    if (result == qv::TAutoSubmitResult::NoConnection) {
        std::fprintf(stderr, "qvsubmit: cannot connect to the job server at %s:%u. Is the service running?\n",
                     opt.host.c_str(), static_cast<unsigned>(opt.port));
    } else if (result != qv::TAutoSubmitResult::Done) {
        std::fprintf(stderr, "qvsubmit: job %d (%s): %s (result %d).\n", opt.job,
                     qv::OrvandelJobName(opt.job).c_str(), qv::AutoSubmitResultText(result).c_str(), code);
    }
    // The job's own failure wins: if it ended with 6 and the save failed too, the exit code stays
    // 6, and 73 is returned only for a job that was otherwise done.
    if (saveFailed && code == 0) return kExitCannotSave;
    return code;
}
