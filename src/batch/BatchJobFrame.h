#pragma once
// What every batch-job runner does around its operation: the lines it reads from the job's
// connection, its milestones in the job log, the job's status file, the status lines it answers
// and the failure path. A runner makes one frame for its job and lets it go on every path; the
// status file is finished when the frame ends, also when the runner raises.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "service/BatchOpsIntf.h"

namespace qv {

class TcpConnection;
class TQVOrvandelSvc;

class TBatchJobFrame {
public:
    // The runner's arguments as the job server hands them; AContext must be the job's connection
    // (raises qv::Exception otherwise).
    TBatchJobFrame(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                   TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog);
    ~TBatchJobFrame();
    TBatchJobFrame(const TBatchJobFrame&) = delete;
    TBatchJobFrame& operator=(const TBatchJobFrame&) = delete;

    std::int32_t JobId() const { return job_id_; }
    // The job's name in the job enumeration ("tDistrGenJob").
    const std::string& JobName() const { return job_name_; }

    // The next line of the connection; raises when the connection closes or goes quiet.
    std::string ReadLine();
    // One line of the job log.
    void Log(const std::string& Text);
    // One line to the client.
    void Send(const std::string& Text);

    // Starts the job's status file (TaskStatus "Active", PercentDone "0") for the user. A user
    // name that cannot name the file raises, after the job log says why.
    void StartStatus(std::int32_t ARecCount, const std::string& AUser);
    // Finishes the status file now (TaskStatus "Finished"); later calls and the frame's end do
    // nothing more.
    void FinishStatus();

    // Reads the end-of-data line. When it is not "Orvandel_Status_100" (case ignored) the job log
    // says so, the status file is finished, nothing is sent, and the answer is false: the runner
    // then answers EndOfDataMissing().
    bool ReadEndOfData();
    std::int32_t EndOfDataMissing() const { return -job_id_; }

    void Acknowledge();  // "Orvandel_Status_101"
    void Succeed();      // "Orvandel_Status_200"
    // "Orvandel_Status_201"; a client that has left is not an error here.
    void Fail();

    // Runs the operation's work. An exception of it is said as "Unable to execute <job> Error :
    // <message>" (in the job log, or to the client with FailureToClient), answered with
    // "Orvandel_Status_201" and raised again; the runner's clean-up follows as it unwinds.
    void RunOperation(const std::function<void()>& Work, bool FailureToClient = false);

    // The arguments of the job's operation: its lines go to the client, the run stops with the
    // monitor thread, and it opens its own database connection.
    TBatchOpsArgs OperationArgs(const std::string& AUser) const;

    // The log sink and terminate test the runner was given, for work objects other than operations.
    TObject* Context() const { return context_; }
    const TCallBackFuncType& LogCallback() const { return log_; }
    const TCallBackTerminateFuncType& TerminatedCallback() const { return terminated_; }

private:
    TcpConnection& Connection() const;

    std::int32_t job_id_;
    std::string job_name_;
    TObject* context_;
    std::unique_ptr<TClbkAppLogInfoType> holder_;
    TCallBackTerminateFuncType terminated_;
    TCallBackFuncType log_;
    TQVOrvandelSvc* svc_;
};

}  // namespace qv
