#pragma once
// The dispatcher's shared pieces: one job call on its connection, and the readers of the value
// encodings of the job protocol.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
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

// Jobs 1 (backup), 8 (restore) and 31 (service check).
void BackUpJob(TJobCall& call);
void RestoreJob(TJobCall& call);
void ServiceCheckJob(TJobCall& call);

// Jobs of the dispatch table that need subsystems still to come: they read their lines and end
// with their failure answer.
void RunPendingJob(TJobCall& call);
// The text that says what is missing, for the failure lines of those jobs.
std::string NotAvailableText(std::string_view what);

}  // namespace qv
