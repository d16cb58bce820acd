// The job server's connection events, the serialised job kinds and the per-job status files.
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/net/TcpServer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "service/JobContext.h"
#include "service/PeerFilter.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {

// Ties a job to its connection and to the things it has to give back. The job record travels as
// the connection's attached data, and this function reads it back, giving null when nothing or
// another type is attached. A job of a serialised kind polls a guarded counter until its group is
// free and notes the group in the record. The disconnect event later takes the group out of the
// record and frees it. The last two methods open and close the status file that shows a manual
// job's progress.
TJobRecordPtr JobRecordOf(const TcpConnection& conn) {
    const std::any data = conn.Data();
    if (const auto* rec = std::any_cast<TJobRecordPtr>(&data)) return *rec;
    return nullptr;
}

}  // namespace

// ---- connection events

bool TQVOrvandelSvc::QVDLIdTCPServerAcceptPeer(const PeerAddress& APeer) const {
    // Without a filter object every peer is turned away, not let in.
    return peer_filter_ && peer_filter_->Allows(APeer.address);
}

void TQVOrvandelSvc::QVDLIdTCPServerRefused(const PeerAddress& APeer, bool ATooMany) {
    if (ATooMany)
        WriteAppLogLine(fmt::format("Error - Refused connection from {}: {} connections are open already "
                                    "(SrvConfig\\MaxConnections).",
                                    APeer.ToString(), server_settings_.MaxConnections));
    else
        WriteAppLogLine(fmt::format("Error - Refused connection from {}: the address is not in "
                                    "SrvConfig\\AllowedClients.",
                                    APeer.ToString()));
}

void TQVOrvandelSvc::QVDLIdTCPServerConnect(TcpConnection& AContext) {
    // Multiplies whatever limit the connection has now, so it must run once per connection: 16384
    // becomes 81920, a second run would make 409600.
    AContext.SetMaxLineLength(AContext.MaxLineLength() * 5);
    if (cDebugLevel > 1)
        DebugTrace(fmt::format("  Connection from {}, MaxLineLength = {}", AContext.Peer().ToString(),
                               AContext.MaxLineLength()));
}

void TQVOrvandelSvc::QVDLIdTCPServerDisconnect(TcpConnection* AContext) {
    // The event may come without a connection; then there is no record and no group to leave.
    if (!AContext) return;
    if (cDebugLevel > 1) {
        // Read before FlagJobEndAndDecCounter, which clears the connection's data and with it the
        // way to the job id.
        const TJobRecordPtr rec = JobRecordOf(*AContext);
        DebugTrace(fmt::format("  Disconnect of job id {}", rec ? rec->JobId : 0));
    }
    // Stays outside the debug check: the group has to be freed at every debug level, or later jobs
    // of that kind would wait on.
    FlagJobEndAndDecCounter(*AContext);
}

void TQVOrvandelSvc::FlagJobEndAndDecCounter(TcpConnection& AContext) {
    const TJobRecordPtr rec = JobRecordOf(AContext);
    if (!rec) {
        if (cDebugLevel > 1) DebugTrace("  FlagJobEndAndDecCounter: the connection has no job record");
        return;
    }
    // Taking the group out and leaving -1 is one atomic step, so two calls for the same record
    // cannot both lower the counter. A value of -1 means that no group was entered.
    const int group = rec->EnteredGroup.exchange(-1);
    if (group >= 0) LeaveSerialisedGroup(static_cast<TSerialisedGroup>(group));
    // From here on JobRecordOf gives null for this connection, so a repeated call ends at the
    // check above. The local pointer still serves the trace line.
    AContext.ClearData();
    if (cDebugLevel > 1) DebugTrace(fmt::format("  FlagJobEndAndDecCounter: job {} ended", rec->JobId));
}

// Only reports. The group is not left here but in FlagJobEndAndDecCounter, which the disconnect
// event calls. Exceptions other than TcpError get the trace line alone.
void TQVOrvandelSvc::QVDLIdTCPServerException(TcpConnection& AContext, const std::exception& AException) {
    const TJobRecordPtr rec = JobRecordOf(AContext);
    DebugTrace(fmt::format("  Job id {} ended by an exception: {}", rec ? rec->JobId : 0, AException.what()));
    // Time-outs and over-long lines are the client's doing: say so in the job log too.
    if (const auto* tcp = dynamic_cast<const TcpError*>(&AException)) {
        // The record is missing when the failure came before a job was set up, for instance when
        // no id line arrived.
        const std::string job = rec ? OrvandelJobName(rec->JobId) : "(no job id received)";
        if (tcp->Kind() == TcpErrorKind::LineTooLong)
            WriteAppLogLine(fmt::format("Error - A line longer than {} characters was received from {} for Orvandel "
                                        "Job: {}. The job was ended.",
                                        AContext.MaxLineLength(), AContext.Peer().ToString(), job));
        else if (tcp->Kind() == TcpErrorKind::TimedOut && tcp->WhileSending())
            WriteAppLogLine(fmt::format("Error - {} took less than {} bytes of the answer within {} seconds for "
                                        "Orvandel Job: {}. The job was ended (SrvConfig\\LineTimeOutSecs).",
                                        AContext.Peer().ToString(), kTransferChunk,
                                        server_settings_.LineTimeOut.count(), job));
        else if (tcp->Kind() == TcpErrorKind::TimedOut)
            WriteAppLogLine(fmt::format("Error - No line was received from {} within {} seconds for Orvandel Job: {}. "
                                        "The job was ended (SrvConfig\\LineTimeOutSecs).",
                                        AContext.Peer().ToString(), server_settings_.LineTimeOut.count(), job));
        else if (tcp->Kind() == TcpErrorKind::ReadLimit) {
            // The text goes on with " for Orvandel Job", so a closing full stop is cut off first:
            // "Too much." becomes "Error - Too much for Orvandel Job: ...".
            std::string why = tcp->what();
            if (!why.empty() && why.back() == '.') why.pop_back();
            WriteAppLogLine(fmt::format("Error - {} for Orvandel Job: {}. The job was ended.", why, job));
        }
    }
}

void TQVOrvandelSvc::QVDLIdTCPServerListenException(const std::string& AMessage) {
    // Prints a hash of the thread id, which tells threads apart but is not the number the system
    // shows.
    DebugTrace(fmt::format("  Listener thread {}: {}", std::hash<std::thread::id>{}(std::this_thread::get_id()),
                           AMessage));
}

std::uint16_t TQVOrvandelSvc::Port() const {
    // The local shared pointer keeps the server alive for the whole call, even if the service lets
    // go of it meanwhile. Without a server the port is 0.
    const std::shared_ptr<TcpServer> server = JobServer();
    return server ? server->Port() : 0;
}

bool TQVOrvandelSvc::IsListening() const {
    const std::shared_ptr<TcpServer> server = JobServer();
    return server && server->IsListening();
}

std::size_t TQVOrvandelSvc::ConnectionCount() const {
    const std::shared_ptr<TcpServer> server = JobServer();
    return server ? server->ConnectionCount() : 0;
}

// ---- serialised kinds

TQVOrvandelSvc::CounterGroup& TQVOrvandelSvc::Group(TSerialisedGroup AGroup) {
    // The enum value is the array index, so each group needs its own slot in groups_.
    return groups_[static_cast<std::size_t>(AGroup)];
}

// The count is a snapshot: it may be out of date once the lock is released, so it must not decide
// whether a job may enter.
std::int32_t TQVOrvandelSvc::ReadGroupCounter(TSerialisedGroup AGroup) {
    CounterGroup& g = Group(AGroup);
    std::lock_guard lock(g.Guard);
    return g.ThreadsRunning;
}

// Polls until the group's count is 0 and then makes it 1. The sleep comes before the first look,
// so even a free group costs one pause. Waiters are not queued: whichever looks first after a
// release gets in. It throws when the service stops or the client leaves.
void TQVOrvandelSvc::EnterSerialisedGroup(TSerialisedGroup AGroup, TcpConnection& AContext, bool ATraceWaits) {
    const TJobRecordPtr rec = JobRecordOf(AContext);
    CounterGroup& g = Group(AGroup);
    for (int wait = 2;; ++wait) {
        TheClock().Sleep(std::chrono::milliseconds(100));
        if (ATraceWaits && cDebugLevel > 0)
            DebugTrace(fmt::format("  Waiting for serialised job group {}, wait count {}", static_cast<int>(AGroup),
                                   wait));
        {
            // Test and increment share one lock, otherwise two waiters could both see 0 and enter.
            // The lock ends with this block, before the checks below and the next sleep.
            std::lock_guard lock(g.Guard);
            if (g.ThreadsRunning == 0) {
                ++g.ThreadsRunning;
                // This note is what lets FlagJobEndAndDecCounter find the group again when the
                // connection ends.
                if (rec) rec->EnteredGroup = static_cast<int>(AGroup);
                return;
            }
        }
        // Reached only while the group is still taken, so both exceptions leave the counter
        // untouched.
        if (GetTerminatedStatus()) throw Exception("The service is stopping; the job was not started.");
        if (!AContext.Connected()) throw Exception("The client went away while its job waited for its turn.");
        std::this_thread::yield();
    }
}

void TQVOrvandelSvc::LeaveSerialisedGroup(TSerialisedGroup AGroup) {
    CounterGroup& g = Group(AGroup);
    std::lock_guard lock(g.Guard);
    // The count stops at 0, since a negative one would never equal 0 on the next entry and would
    // block the group.
    if (g.ThreadsRunning > 0) --g.ThreadsRunning;
}

std::int32_t TQVOrvandelSvc::GetManualBatchValThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::ManualBatchVal);
}
std::int32_t TQVOrvandelSvc::GetManualReconThreadsRunning() { return ReadGroupCounter(TSerialisedGroup::ManualRecon); }
std::int32_t TQVOrvandelSvc::GetClientOnClickThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::ClientOnClick);
}
std::int32_t TQVOrvandelSvc::GetClientOnViewOutOfFocusThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::ClientOnViewOutOfFocus);
}
std::int32_t TQVOrvandelSvc::GetSLFPerturbPPOThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::SLFPerturbPPO);
}
std::int32_t TQVOrvandelSvc::GetUpdatePerturbedPTRrecsThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::UpdatePerturbedPTRrecs);
}
std::int32_t TQVOrvandelSvc::GetIntraDayPriceThreadsRunning() {
    return ReadGroupCounter(TSerialisedGroup::IntraDayPrice);
}

// Reads the setting anew on each call. 0 or a missing entry means serialised; 1, for example, lets
// the jobs overlap.
bool TQVOrvandelSvc::IsBatchValJobSerialised() const {
    const IniFile ini(AutoTasksFName());
    return ini.ReadInteger("Global", "BatchJobsBy", 0) == 0;
}

bool TQVOrvandelSvc::FindActiveJobContext(std::int32_t AJobId, std::shared_ptr<TcpConnection>& AContext) const {
    // Cleared first, so that a caller never keeps an earlier find when the result is false.
    AContext.reset();
    const std::shared_ptr<TcpServer> server = JobServer();
    if (!server) return false;
    // The callback returns true to go on and false to stop, so the first match in the server's
    // order wins. Connections without a job record are passed over.
    server->ForEachConnection([&](const std::shared_ptr<TcpConnection>& conn) {
        const TJobRecordPtr rec = JobRecordOf(*conn);
        if (!rec || rec->JobId != AJobId) return true;
        AContext = conn;
        if (cDebugLevel > 0) DebugTrace(OrvandelJobName(AJobId) + " job is Active");
        return false;
    });
    return AContext != nullptr;
}

// ---- per-job status files

void TQVOrvandelSvc::PrepareManualJobLog(std::unique_ptr<TClbkAppLogInfoType>& AClbkLogInfo, std::int32_t AJobId,
                                         std::int32_t AProcessRecCount, const std::string& AJobUser,
                                         const std::string& AAutoTasksFPath, const std::string& AJobName) {
    // A log holder of another type is swapped for a TManualJobLogInfo that takes over its
    // contents; one of the right type is reused. The cast below relies on this.
    if (!dynamic_cast<TManualJobLogInfo*>(AClbkLogInfo.get())) {
        auto holder = std::make_unique<TManualJobLogInfo>();
        if (AClbkLogInfo) holder->CloneFrom(*AClbkLogInfo);
        AClbkLogInfo = std::move(holder);
    }
    auto& holder = static_cast<TManualJobLogInfo&>(*AClbkLogInfo);
    // The user name comes from the client and becomes a file name: it must stay in the folder.
    if (!IsPlainFileName(AJobUser))
        throw Exception("The user name \"" + AJobUser +
                        "\" cannot name a job status file: it must not hold \"/\" or \"\\\".");
    // The folder is joined as plain text and must end with a separator. User bob and job 21 give
    // "bob_21.ini".
    const std::string path = AAutoTasksFPath + GetJobStatusFileName(AJobUser, AJobId);
    std::error_code ec;
    // The error code overload does not throw, so a file that is missing or cannot be removed does
    // not stop the job.
    std::filesystem::remove(path, ec);
    holder.File = std::make_unique<IniFile>(path);
    // A bare pointer into the object that File owns: it is valid only as long as File is.
    holder.AppJobLogHandle = holder.File.get();
    holder.File->EraseSection("Global");
    holder.File->EraseSection("Details");
    const std::pair<const char*, std::string> values[] = {
        {"TaskName", AJobName},
        {"TaskStatus", "Active"},
        {"StartTime", DateTimeToFloatStr(TheClock().Now())},
        {"PercentDone", "0"},
        {"TaskRecCount", IntToStr(AProcessRecCount)},
    };
    for (const auto& [key, value] : values) {
        // AIdent names the key that the following UpdateAppLog call writes, so it has to be set
        // before each call.
        holder.AIdent = key;
        holder.JobLogLevel = 1;
        UpdateAppLog(&holder, value);
    }
}

void TQVOrvandelSvc::FinishManualJobLog(std::unique_ptr<TClbkAppLogInfoType>& AClbkLogInfo) {
    // Without a handle there is no status file to finish, and the holder is just released.
    if (!AClbkLogInfo || !AClbkLogInfo->AppJobLogHandle) {
        AClbkLogInfo.reset();
        return;
    }
    TClbkAppLogInfoType& holder = *AClbkLogInfo;
    // StopTime goes in before "Finished", so whoever waits for that status finds the end time
    // already there.
    holder.AIdent = "StopTime";
    holder.JobLogLevel = 1;
    UpdateAppLog(&holder, DateTimeToFloatStr(TheClock().Now()));
    holder.AIdent = "TaskStatus";
    holder.JobLogLevel = 1;
    UpdateAppLog(&holder, "Finished");
    TheClock().Sleep(std::chrono::milliseconds(1));
    // The handle points into the file object the holder owns, so it is dropped before the holder
    // is destroyed.
    holder.AppJobLogHandle = nullptr;
    AClbkLogInfo.reset();
}

}  // namespace qv
