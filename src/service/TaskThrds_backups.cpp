// The backup task, the batch jobs the monitor thread runs for the job server, and the closing of
// the control-panel program.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/host/ServiceControl.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "service/AuJobSub.h"
#include "service/BatchOpsIntf.h"
#include "service/ServiceSettings.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

constexpr std::string_view kBackUpsTaskName = "BackUps";
constexpr std::int64_t kBackUpTimeOutMs = 180000;
constexpr std::int64_t kBackUpMoreWaitMs = 120000;
constexpr int kBackUpMoreWaits = 5;
constexpr int kDatabaseReachWaits = 30;
constexpr std::chrono::milliseconds kDatabaseReachPause{2000};

constexpr std::chrono::milliseconds kControlPanelTermGrace{5000};
constexpr std::chrono::milliseconds kControlPanelKillGrace{5000};
constexpr std::chrono::milliseconds kControlPanelPoll{100};

std::string BakProcDir(int pid) { return "/proc/" + std::to_string(pid); }

// A zombie or a vanished process has ended.
bool BakProcessAlive(int pid) {
    std::ifstream in(BakProcDir(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) return false;
    // The command name in parentheses may hold blanks and parentheses itself.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

bool BakRealUidIs(int pid, uid_t uid) {
    std::ifstream in(BakProcDir(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        long long real = -1;
        fields >> real;
        return real == static_cast<long long>(uid);
    }
    return false;
}

std::string BakExeOf(int pid) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical(BakProcDir(pid) + "/exe", ec);
    return ec ? std::string() : exe.string();
}

// The process runs the program for the service's user; checked again before every signal so that
// a number the system gave to another process meanwhile is never signalled.
bool BakRunsProgram(int pid, const std::string& program) {
    return BakProcessAlive(pid) && BakRealUidIs(pid, ::getuid()) && BakExeOf(pid) == program;
}

// Gone, a zombie, or now another program or user's: a process that is exiting has no program any
// more but has not ended yet.
bool BakProcessEndedFor(int pid, const std::string& program) {
    if (!BakProcessAlive(pid) || !BakRealUidIs(pid, ::getuid())) return true;
    const std::string exe = BakExeOf(pid);
    return !exe.empty() && exe != program;
}

std::vector<int> BakProcessesRunning(const std::string& program) {
    std::vector<int> pids;
    const int self = static_cast<int>(::getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.size() > 9 ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        const int pid = std::stoi(name);
        if (pid != self && BakRunsProgram(pid, program)) pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A process that leads its own group gets the signal for the whole group (the programs it started);
// any other only for itself, so neither the service's group nor a shell's or session's group that
// merely started the program is ever signalled.
void BakSignalProgram(int pid, int sig, const std::string& program) {
    if (!BakRunsProgram(pid, program)) return;
    const pid_t group = ::getpgid(pid);
    if (group == pid && group != ::getpgrp())
        ::kill(-group, sig);
    else
        ::kill(pid, sig);
}

std::string BakPidList(const std::vector<int>& pids) { return fmt::format("{}", fmt::join(pids, ", ")); }

}  // namespace

// ---- the backup task

std::unique_ptr<TAutoServiceSubmit> TThreadTimer::NewOwnJobClient() {
    auto client = std::make_unique<TAutoServiceSubmit>(UpdateStatCallback(), nullptr);
    // Without the service's own answer, the port it is configured to listen on.
    std::string host(kAutoSubmitDefaultHost);
    std::uint16_t port = 0;
    if (FContext.OwnJobServer) std::tie(host, port) = FContext.OwnJobServer();
    client->SetServer(host.empty() ? std::string(kAutoSubmitDefaultHost) : std::move(host),
                      port == 0 ? OwnJobServerPort() : port);
    if (FContext.PrepareJobClient) FContext.PrepareJobClient(*client);
    return client;
}

bool TThreadTimer::WaitForDatabaseReachable() {
    for (int waits = 0;; ++waits) {
        Connection probe;
        if (TryOpenDBHandle(probe, nullptr, false, kQuorvelDBName, Settings())) return true;
        if (waits == kDatabaseReachWaits || terminated_) break;
        Wait(kDatabaseReachPause);
    }
    UpdateStat(nullptr, fmt::format("Error - The Quorvel/net database could not be reached within {} seconds after "
                                    "the Backup job. Check the database service ({}).",
                                    kDatabaseReachWaits * kDatabaseReachPause.count() / 1000,
                                    Settings().GetMSSQLQVDBSvcName()));
    return false;
}

std::uint8_t TThreadTimer::DoBackUps(TDateTime ATaskTime, bool ADontRunTaskAgainToday, bool AOkToWriteStatus,
                                     const std::string& ARunningUserName, std::int32_t) {
    std::unique_ptr<TAutoServiceSubmit> client = NewOwnJobClient();
    UpdateStat(nullptr, "Submitting Backup job now.");
    TDateTime backUpTime = ATaskTime;
    if (TimeOf(backUpTime) == 0.0) backUpTime += TimeOf(TheClock().Now());

    // The backup job pauses this thread while it stops the database: the waits below count as paused.
    TAutoSubmitResult answer{};
    {
        TWaitScope waiting(*this);
        answer = client->SubmitBackUpDBMsg(backUpTime, true, ARunningUserName, kBackUpTimeOutMs, false,
                                           TDBBackUpRestoreType::dbrBackUpRestoreAll);
    }
    for (int waitCount = 1; answer == TAutoSubmitResult::TimedOut && waitCount <= kBackUpMoreWaits; ++waitCount) {
        UpdateStat(nullptr, "Backup job is still being done by the Quorvel/net Orvandel. Total time will depend on "
                            "the data size.");
        UpdateStat(nullptr, fmt::format("Will wait for 2 more minutes. WaitCount {} of {}", waitCount, kBackUpMoreWaits));
        TWaitScope waiting(*this);
        answer = client->WaitMoreForAnOnJob(static_cast<std::int32_t>(TOrvandelJobs::tBackUpQuorvelDBJob), nullptr,
                                            kBackUpMoreWaitMs);
    }
    if (answer == TAutoSubmitResult::TimedOut) {
        UpdateStat(nullptr, "Backup job could not be done by the Quorvel/net Orvandel in the stipulated time.");
        UpdateStat(nullptr, "Will try again shortly...");
    }
    client->AllDoneDisconnectNow();
    // A job that failed or whose connection closed before its end made no backup.
    const bool done = answer == TAutoSubmitResult::Done;
    if (done) IncTaskAttemptDoneCount(std::string(kBackUpsTaskName));
    UpdateAutoTaskStatus(std::string(kBackUpsTaskName), done, kBackUpsOrder, AOkToWriteStatus, ADontRunTaskAgainToday,
                         backUpTime);
    client.reset();
    const int code = ResultCode(answer);
    UpdateStat(nullptr, fmt::format("Finished Backup job with Result = {}", code));

    // The next task needs the database the backup may have stopped; without a database unit there is
    // nothing this server stops.
    if (TheServiceControl().Present(Settings().GetMSSQLQVDBSvcName())) WaitForDatabaseReachable();
    return static_cast<std::uint8_t>(code);
}

std::uint8_t TThreadTimer::DoBatchOps(TDateTime, bool, bool, const std::string&, std::int32_t) {
    UpdateStat(nullptr, "Starting DoBatchOps...");
    return 0;
}

// ---- batch jobs for the job server

std::int32_t TThreadTimer::ExecuteTaskFcn(std::int32_t OrvandelJobId, TObject* AContext, const TCallBackFuncType&,
                                          const TCallBackTerminateFuncType&, std::string& JobDescrip) {
    JobDescrip = OrvandelJobName(OrvandelJobId);
    const TBatchJobRunner runner = BatchJobRunnerFor(OrvandelJobId);
    if (!runner) return -1;
    return runner(OrvandelJobId, AContext, std::make_unique<TClbkAppLogInfoType>(), TerminatedCallback(),
                  UpdateStatCallback());
}

std::int32_t TThreadTimer::DoBatchOpsOneUser(std::int32_t BatchMessageHdrId, TObject* AContext,
                                             const TCallBackFuncType& CallBackFuncPtr,
                                             const TCallBackTerminateFuncType& CallBackTerminatePtr) {
    std::string jobDescrip;
    return ExecuteTaskFcn(BatchMessageHdrId, AContext, CallBackFuncPtr, CallBackTerminatePtr, jobDescrip);
}

// ---- the control panel

void TThreadTimer::WaitForProcessesToEnd(std::vector<int>& pids, const std::string& program,
                                         std::chrono::milliseconds bound) {
    const auto stillRunning = [&] {
        std::erase_if(pids, [&](int pid) { return BakProcessEndedFor(pid, program); });
        return !pids.empty();
    };
    for (std::chrono::milliseconds waited{0}; stillRunning() && waited < bound; waited += kControlPanelPoll)
        Wait(kControlPanelPoll);
}

bool TThreadTimer::FindAndKillVelmark() {
    const std::string configured = Trim(ReadSrvConfigString("ControlPanelPath", ""));
    if (configured.empty()) return true;
    std::error_code ec;
    const std::string program = std::filesystem::canonical(configured, ec).string();
    if (ec) {
        UpdateStat(nullptr, "The control panel program " + configured +
                                " (SrvConfig\\ControlPanelPath) does not exist, so none runs to be closed.");
        return true;
    }
    std::vector<int> pids = BakProcessesRunning(program);
    if (pids.empty()) return true;
    UpdateStat(nullptr, fmt::format("Closing the control panel program {}: asking process(es) {} to end.", program,
                                    BakPidList(pids)));
    for (int pid : pids) BakSignalProgram(pid, SIGTERM, program);
    WaitForProcessesToEnd(pids, program, kControlPanelTermGrace);
    if (pids.empty()) return true;
    const std::string killed = BakPidList(pids);
    for (int pid : pids) BakSignalProgram(pid, SIGKILL, program);
    WaitForProcessesToEnd(pids, program, kControlPanelKillGrace);
    if (pids.empty()) {
        UpdateStat(nullptr, fmt::format("Ended the control panel process(es) {} by force after {} seconds.", killed,
                                        kControlPanelTermGrace.count() / 1000));
        return true;
    }
    UpdateStat(nullptr, fmt::format("Error - The control panel process(es) {} did not end, even by force.",
                                    BakPidList(pids)));
    return false;
}

}  // namespace qv
