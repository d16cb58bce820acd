#pragma once
// The service module: the root object of the process. It owns the job log and the single log sink
// UpdateAppLog, the TCP job server, the monitor thread and the seven locks of the serialised job
// kinds, and drives the life cycle (start, execute loop, pause, continue, stop) from the daemon's
// control requests.
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "service/ServiceSettings.h"

namespace qv {

class Connection;
class Daemon;
class StringList;
class TQVGenDataExtract;
class IniFile;
class InstanceLock;
class PeerFilter;
class TcpConnection;
class TcpServer;
class TextLogFile;
class TThreadTimer;
struct TThreadTimerContext;
struct PeerAddress;

inline constexpr std::string_view kServiceName = "QVOrvandelSvc";
inline constexpr std::string_view kServiceDisplayName = "Quorvel/net QVOrvandel Service";
// The job log's last line after a stop; a log without it belongs to a run that did not stop.
inline constexpr std::string_view kServiceStoppedLine = "Quorvel/net QVOrvandel Service stopped.";
// Beside the job log: held by the running instance of the installation.
inline constexpr std::string_view kInstanceLockName = "QVOrvandel.lock";
// How many job logs of runs that did not stop are kept.
inline constexpr std::size_t kCrashedLogsKept = 5;

// The groups of job kinds whose jobs must not overlap, one counter and lock each.
enum class TSerialisedGroup : int {
    ManualBatchVal,          // 16, when BatchJobsBy is 0
    ManualRecon,             // 18, 29, 30
    ClientOnClick,           // 21
    ClientOnViewOutOfFocus,  // 22
    SLFPerturbPPO,           // 23
    UpdatePerturbedPTRrecs,  // 34
    IntraDayPrice,           // 49
    BackUpRestore,           // 1 and 8: one backup or restore at a time
};
inline constexpr std::size_t kSerialisedGroupCount = 8;
// The group of a job kind; none for kinds that overlap freely (16 is asked separately).
std::optional<TSerialisedGroup> SerialisedGroupOf(std::int32_t jobId);

// The failure codes 0 to 7 of a backup run (purge, database stop, missing AutoTask.Ini, external
// archive, data file, log file, auxiliary files, other); none set means success.
using TBackUpErrorSet = std::bitset<8>;

// The database copy inside a backup folder's DataBase\ (the data file of this installation's engine).
inline constexpr std::string_view kSQLiteBackupFileName = "QuorvelDB.sqlite";
inline constexpr std::string_view kPgDumpBackupFileName = "QuorvelDB.pgdump";

// The name of the backup folder of a run at `when`: "YYMMDD-HHMM" (two-digit year).
std::string BackupFolderName(TDateTime when);
// Whether the name is "YYMMDD-HHMM" of a real date and time; its day in `date`.
bool ParseBackupFolderName(std::string_view name, TDateTime& date);
// A backup folder's name, or that + ".zip" in any case (zip then true); its day in `date`.
bool ParseBackupName(std::string_view name, TDateTime& date, bool& zip);
// [BackUps] BackUpFolder of the auto-task file, trimmed (three characters or fewer: the default backup
// folder), ending with "/".
std::string BackupRootFolder(const std::string& autoTasksFName);

// The folders the service works in, read from the folder layout once at start.
struct TServiceFolders {
    std::string Install;           // the installation folder
    std::string UserScripts;       // AutoTask.Ini
    std::string AppLogFiles;       // per-job status files
    std::string OrvandelLogFiles;  // the job log and the monitor log
};

// A status holder that owns the job's open status file; PrepareManualJobLog makes one.
class TManualJobLogInfo : public TClbkAppLogInfoType {
public:
    std::unique_ptr<IniFile> File;
};

class TQVOrvandelSvc {
public:
    struct Options {
        // The service's start parameters ("-Debug2" sets the trace level).
        std::vector<std::string> StartParams;
        // Makes the monitor thread; tests give their own.
        std::function<std::unique_ptr<TThreadTimer>(TThreadTimerContext, bool AReUseLogFile)> MonitorFactory;
        // How long a stop waits for running jobs before it closes their connections.
        std::chrono::milliseconds JobStopWait{15000};
        // How long a stop then waits for the jobs whose connections it closed.
        std::chrono::milliseconds JobCloseWait{2000};
        // Lines for whoever started the process (why a start failed, warnings); stderr when not given.
        std::function<void(const std::string&)> Console;
        // Whether the process runs as root; the effective user's id when not given.
        std::function<bool()> RunsAsRoot;
        // The systemctl program the service-control adapter runs; tests give a stand-in.
        std::string SystemctlProgram = "systemctl";
    };

    TQVOrvandelSvc();
    explicit TQVOrvandelSvc(Options options);
    ~TQVOrvandelSvc();
    TQVOrvandelSvc(const TQVOrvandelSvc&) = delete;
    TQVOrvandelSvc& operator=(const TQVOrvandelSvc&) = delete;

    // Start, the execute loop until a stop request, stop. 0 after a stop, 1 when the start failed.
    int Run();
    // The control requests (signals, or Post from tests and from the process itself).
    Daemon& Control() { return *daemon_; }
    // True once a stop was requested or the service has stopped.
    bool GetTerminatedStatus() const { return terminated_; }
    // True when the stop left job threads running. They still use this object: the process must
    // then end (std::_Exit) without destroying it.
    bool HasLingeringJobs() const { return lingering_jobs_; }
    // Handles the pending control requests; with WaitForMsg waits a little for one.
    void InvokeProcessRequests(bool WaitForMsg);

    // ---- framework events
    void NtServiceCreate();
    static void ServiceAfterInstall();
    // Succeeds only once the job server listens and the monitor thread runs; a failed start says why
    // on the console, in the event log and to systemd, and leaves the installation's files as they were
    // unless it got as far as taking the installation's lock.
    void ServiceStart(bool& DoAction);
    void ServiceExecute();
    void ServiceStop(bool& DoAction);
    void ServicePause(bool& DoAction);
    void ServiceContinue(bool& DoAction);
    void ServiceShutdown();

    // ---- the log sink
    // nullptr: the job log; a TJobConnection: one line to that client; a TClbkAppLogInfoType: one
    // value of the job's status file at the holder's level (the holder is reset after every write).
    void UpdateAppLog(TObject* ClientReqHandle, const std::string& CommentString);
    void UpdateAppLogDetail(TClbkAppLogInfoType& AClbkAppLogInfo, const std::string& CommentString);
    // One time-stamped job-log line; a failed write is traced, never raised.
    void WriteAppLogLine(const std::string& CommentString);
    void LogServiceEvent(const std::string& CommentString);
    bool MoveJobsAppLog();
    TCallBackFuncType AppLogCallback();
    TCallBackTerminateFuncType TerminatedCallback();
    std::string JobLogPath() const;

    // ---- the monitor thread
    void CreateAutoTasksThread(bool AReUseLogFile);
    void AutoTasksThreadTerminated(TThreadTimer& AThread);
    // The current monitor thread object; jobs keep the pointer for the length of one call.
    std::shared_ptr<TThreadTimer> AutoTasksThread() const;

    // ---- the job server
    void QVDLIdTCPServerConnect(TcpConnection& AContext);
    void QVDLIdTCPServerDisconnect(TcpConnection* AContext);
    void FlagJobEndAndDecCounter(TcpConnection& AContext);
    void QVDLIdTCPServerExecute(TcpConnection& AContext);
    void QVDLIdTCPServerException(TcpConnection& AContext, const std::exception& AException);
    void QVDLIdTCPServerListenException(const std::string& AMessage);
    bool QVDLIdTCPServerAcceptPeer(const PeerAddress& APeer) const;
    void QVDLIdTCPServerRefused(const PeerAddress& APeer, bool ATooMany);
    std::uint16_t Port() const;
    bool IsListening() const;
    std::size_t ConnectionCount() const;

    // ---- serialised kinds
    // Waits in 100 ms steps until the group is idle and enters it; the connection's disconnect
    // leaves it. Raises when the service stops while the job waits.
    void EnterSerialisedGroup(TSerialisedGroup AGroup, TcpConnection& AContext, bool ATraceWaits);
    std::int32_t GetManualBatchValThreadsRunning();
    std::int32_t GetManualReconThreadsRunning();
    std::int32_t GetClientOnClickThreadsRunning();
    std::int32_t GetClientOnViewOutOfFocusThreadsRunning();
    std::int32_t GetSLFPerturbPPOThreadsRunning();
    std::int32_t GetUpdatePerturbedPTRrecsThreadsRunning();
    std::int32_t GetIntraDayPriceThreadsRunning();
    bool IsBatchValJobSerialised() const;
    // The oldest open connection running a job of the kind.
    bool FindActiveJobContext(std::int32_t AJobId, std::shared_ptr<TcpConnection>& AContext) const;

    // ---- backups, restores and the product's services
    // Pauses the monitor thread, stops the data-server service and optionally the web server. The
    // database service keeps running (its copies are made online); true. DBsize is in bytes.
    bool StopQuorvelSQLService(bool StopIISAlso, TObject* AJobThread, std::int64_t DBsize);
    // Resumes the monitor thread and starts the services again; true when the data-server service
    // was started. Raises only when the cache folder cannot be made again.
    bool StartQuorvelSQLService(bool StartIISAlso, TObject* AJobThread);
    // One backup run into <root>YYMMDD-HHMM\; the failure codes (none set on success).
    TBackUpErrorSet DoBackUpForDateTime(const std::string& AutoTasksFName, TDateTime ATaskDateTime,
                                        const std::string& ATaskUserName, bool DoStartStop, bool ADoPurgeOldBackup,
                                        bool IsSyncSoRestart, TDBBackUpRestoreType BackUpRestoreType,
                                        TObject* AJobThread);
    // Entries deleted; -1 when the root is the installation folder, -2 when the purge was suspended.
    std::int32_t DoPurgeOldBackup(const std::string& ABackupRoot, TDLPeriodType APurgePeriod, std::int32_t APurgeRate);
    bool DoExternalArchive(const std::string& ABackupFolder, const std::string& AArchiveFolder, TObject* AJobThread);

    // ---- downloads and extracts the jobs start (all lines to the job log)
    // A manual download of the kinds for the symbols with the services of the auto-task file's
    // [AutoDownLoad] that DLConfig.Ini activates; raises nothing of its own.
    void StartManualDownloads(const std::string& AutoTasksFName, const StringList& Symbols, DownloadDataTypeSet Kinds,
                              bool UseUserDates, TDateTime StartDate, TDateTime EndDate);
    // Extracts the accounts that the items name (type 3 account numbers, type 1 tax identifiers,
    // any other type none) into a zip file of the account archive folder. 0 on success.
    std::int32_t ExtractAccountsForJob(std::int32_t ExtractType, const std::vector<std::string>& Items);
    // Fetches ArchiveName from the update server into DestFolder and unpacks it there. 0 when it ran
    // to its end, whatever the download's outcome; 2 after an exception. ALogTarget nullptr: the job log.
    std::int32_t DownloadNonProgramFiles(TObject* ALogTarget, const std::string& ArchiveName,
                                         const std::string& Description, const std::string& DestFolder);

    // ---- per-job status files
    // The holder becomes a TManualJobLogInfo when it is not one. The user name becomes part of a file
    // name and must not hold a path delimiter (raises qv::Exception otherwise).
    void PrepareManualJobLog(std::unique_ptr<TClbkAppLogInfoType>& AClbkLogInfo, std::int32_t AJobId,
                             std::int32_t AProcessRecCount, const std::string& AJobUser,
                             const std::string& AAutoTasksFPath, const std::string& AJobName);
    void FinishManualJobLog(std::unique_ptr<TClbkAppLogInfoType>& AClbkLogInfo);

    const TServiceFolders& Folders() const { return folders_; }
    const TJobServerSettings& ServerSettings() const { return server_settings_; }
    std::string AutoTasksFName() const;

    // The custodian-import auto task is running.
    std::atomic<bool> ImportingActive{false};

private:
    struct CounterGroup {
        std::mutex Guard;
        std::int32_t ThreadsRunning = 0;
    };
    CounterGroup& Group(TSerialisedGroup AGroup);
    void LeaveSerialisedGroup(TSerialisedGroup AGroup);
    std::int32_t ReadGroupCounter(TSerialisedGroup AGroup);
    void CheckAutoTasksThread();
    void StopJobServer();
    std::shared_ptr<TcpServer> JobServer() const;
    void FreeJobServer();
    // Why the settings name no usable installation (empty when they do); err gets an errno value.
    std::string CheckInstallation(int& err) const;
    // Takes the installation's lock and starts a fresh job log, keeping the log of a run that did not
    // stop. False (the reason in `error`) when another instance holds the lock or it cannot be taken.
    bool TakeInstallation(std::string& error, int& err);
    void FailStart(const std::string& reason, int err);
    // Undoes a start that failed after taking the lock: the job log ends as after a stop.
    void AbandonStart(const std::string& reason);
    void EndJobLog();
    void Console(const std::string& text) const;
    std::string TimeStamp() const;

    Options options_;
    std::unique_ptr<Daemon> daemon_;
    TServiceFolders folders_;
    TJobServerSettings server_settings_;
    std::unique_ptr<PeerFilter> peer_filter_;
    // Read by other threads (job threads, tests) through JobServer; replaced only under server_mu_.
    mutable std::mutex server_mu_;
    std::shared_ptr<TcpServer> QVDLIdTCPServer;
    std::unique_ptr<InstanceLock> lock_;
    mutable std::mutex thread_mu_;
    std::shared_ptr<TThreadTimer> AutoTasksThread_;
    std::unique_ptr<TextLogFile> AppLogFileHandle;
    std::mutex AppLogFileHandleLocker;
    std::unique_ptr<CounterGroup[]> groups_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> lingering_jobs_{false};
    const TThreadTimer* ended_thread_ = nullptr;  // the ended monitor thread whose end was handled
    char time_separator_ = ':';
};

// One table entry with the fields "*" (an empty field list) per record type 1 to 30 except 4, 5, 27,
// 28 and 29, ascending.
void AddAccountExtractTables(TQVGenDataExtract& extract);
// The accounts and the client rep ids an account extract covers. Type 3: the items are account
// numbers, the rep ids those of the clients of the accounts' tax identifiers; type 1: the items are
// tax identifiers, the accounts and clients those that hold them; any other type: none. The items are
// bound values; rows are added in the order read, duplicates kept. SQL errors raise.
void AccountExtractLists(Connection& db, std::int32_t ExtractType, const std::vector<std::string>& Items,
                         StringList& Accounts, StringList& RepIds);

// The one service module of the process (nullptr when none exists).
TQVOrvandelSvc* QVOrvandelSvc();

}  // namespace qv
