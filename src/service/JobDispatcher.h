#pragma once
// The dispatcher's shared pieces: one job call on its connection, and the readers of the value
// encodings of the job protocol.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Exception.h"
#include "service/JobContext.h"
#include "service/JobStatusLines.h"

namespace qv {

class TcpConnection;
class TQVOrvandelSvc;
class TThreadTimer;

// What a client may make a job read: items of one array, and bytes of all its lines (the job id
// line included, line ends counted). Beyond them the job ends with TcpError ReadLimit.
inline constexpr std::int32_t kMaxJobArrayItems = 100000;
inline constexpr std::uint64_t kMaxJobReadBytes = 64ull * 1024 * 1024;

// Flags: "True"/"False" in any case, or an integer (0 false); anything else gives the default.
bool JobFlagValue(std::string_view text, bool defaultValue);
// Decimal integer; anything else gives the default.
std::int32_t JobIntValue(std::string_view text, std::int32_t defaultValue);
// Decimal integer; anything else raises qv::Exception "'<text>' is not a valid integer value".
std::int32_t JobStrictIntValue(std::string_view text);
// A date-time serial with "." or "," as decimal separator; anything else gives the default.
TDateTime JobDateTimeValue(std::string_view text, TDateTime defaultValue);

struct TJobCall {
    TJobCall(TQVOrvandelSvc& svc, TcpConnection& conn, TJobRecordPtr record);

    TQVOrvandelSvc& Svc;
    TcpConnection& Conn;
    TJobConnection Client;  // log target: the job's client
    TJobRecordPtr Record;
    std::int32_t JobId;
    std::shared_ptr<TThreadTimer> Monitor;  // held while the job acts on it

    std::string ReadLine();
    bool ReadFlag(bool defaultValue) { return JobFlagValue(ReadLine(), defaultValue); }
    std::int32_t ReadInt(std::int32_t defaultValue) { return JobIntValue(ReadLine(), defaultValue); }
    std::int32_t ReadStrictInt() { return JobStrictIntValue(ReadLine()); }
    // An array: the highest index n (strict), then n + 1 item lines; a negative n is an empty array.
    std::vector<std::string> ReadArray();
    // Items of a comma-text line.
    std::vector<std::string> ReadList();
    // Reads the end-of-data line; line gets the line read.
    bool ReadEndOfData(std::string* line = nullptr);

    void Answer(std::string_view line);
    void Log(const std::string& text);
    void ToClient(const std::string& text);
    // To the client when toClient, else to the job log.
    void ToTarget(bool toClient, const std::string& text) { toClient ? ToClient(text) : Log(text); }
    void Pause(int ms);
};

// The monitor thread object a job acts on; the call keeps it alive. Raises when there is none.
TThreadTimer& MonitorOf(TJobCall& call);

// A job's status file from PrepareManualJobLog on. Finish writes TaskStatus "Finished" and frees
// the holder; a file left unfinished (the work raised) is freed still "Active".
class TJobStatusFile {
public:
    TJobStatusFile(TJobCall& call, std::int32_t count, const std::string& user, const std::string& jobName);
    ~TJobStatusFile();
    TJobStatusFile(const TJobStatusFile&) = delete;
    TJobStatusFile& operator=(const TJobStatusFile&) = delete;

    // One detail line.
    void Line(const std::string& text);
    void Finish();
    // The log target of the job's work objects; valid until Finish.
    TClbkAppLogInfoType* Holder() const { return holder_.get(); }

private:
    TJobCall& call_;
    std::unique_ptr<TClbkAppLogInfoType> holder_;
};

// Reads the end-of-data line; on a mismatch writes "Error - End of Data message not received for
// <jobText> job. Cannot continue." to the status file and finishes it.
bool EndOfDataOrStatus(TJobCall& call, TJobStatusFile& status, std::string_view jobText);
// Enters the serialised group of the call's job kind (waiting in 100 ms steps).
void EnterJobGroup(TJobCall& call, bool traceWaits = true);

// Jobs 1 (backup), 8 (restore) and 31 (service check).
void BackUpJob(TJobCall& call);
void RestoreJob(TJobCall& call);
void ServiceCheckJob(TJobCall& call);

// The status-file jobs: 16 (manual batch valuation), 18, 29 and 30 (reconciliations), 26 (applying
// prices); 21, 22, 23, 34 (recalculations) and 49 (intraday prices).
void ManualBatchValJob(TJobCall& call);
void ReconJob(TJobCall& call);
void ApplyPricesJob(TJobCall& call);
void ClientOnClickJob(TJobCall& call);
void ClientOnViewOutOfFocusJob(TJobCall& call);
void SLFPerturbPPOJob(TJobCall& call);
void UpdatePerturbedPTRrecsJob(TJobCall& call);
void IntraDayPriceJob(TJobCall& call);

// Job 25 (report set), 24 (account extract), 3 (manual download), 10 (symbol look-up), 32
// (custodian import) and 33 (auxiliary files).
void RunOneRepSetNowJob(TJobCall& call);
void ExtractAccountsJob(TJobCall& call);
void ManualDownloadJob(TJobCall& call);
void SymbolLookUpJob(TJobCall& call);
void CustodianImportJob(TJobCall& call);
void NonProgFilesJob(TJobCall& call);

// The text that says what is missing, for the failure lines of work whose library is not there.
std::string NotAvailableText(std::string_view what);

// Raised by the stand-ins of work libraries that are not there: NotAvailableText(what) + ".". The
// status-file jobs report it as a failure of the work and finish their status files.
class NotAvailableError : public Exception {
public:
    explicit NotAvailableError(std::string_view what);
};

// Runs a status-file job's work and finishes its file. A work library missing from this server
// fails the work like any other and the job ends normally; any other exception goes on up after
// the failure line (failurePrefix + message) and leaves the file "Active", which tells the desktop
// program that the work broke off.
template <class Work>
void RunStatusWork(TJobStatusFile& status, std::string_view failurePrefix, Work&& work) {
    try {
        work();
    } catch (const NotAvailableError& e) {
        status.Line(std::string(failurePrefix) + e.what());
    } catch (const std::exception& e) {
        status.Line(std::string(failurePrefix) + e.what());
        throw;
    }
    status.Finish();
}

}  // namespace qv
