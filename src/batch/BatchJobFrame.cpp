/*
 * Connects one job's runner to its client, its job log and its status file. Text lines leave
 * through the log callback, whose first argument selects the destination, while status answers are
 * written straight to the connection. The holder marks a status file that is still to be finished,
 * so finishing can be asked for from several places, the destructor among them.
 */
#include "batch/BatchJobFrame.h"

#include <exception>
#include <utility>

#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "service/JobContext.h"
#include "service/JobStatusLines.h"
#include "service/TaskMain.h"

namespace qv {

TBatchJobFrame::TBatchJobFrame(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                               TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog)
    : job_id_(AJobId),
      job_name_(OrvandelJobName(AJobId)),
      context_(AContext),
      holder_(std::move(AHolder)),
      terminated_(std::move(ATerminated)),
      log_(std::move(ALog)),
      svc_(QVOrvandelSvc()) {
    // A null context fails this cast too. When this raises, the destructor does not run, so
    // FinishStatus is not called and holder_ is released by its own unique_ptr.
    if (!dynamic_cast<TJobConnection*>(context_))
        throw Exception("The " + job_name_ + " runner was given no job connection.");
}

TBatchJobFrame::~TBatchJobFrame() { FinishStatus(); }

// The static cast relies on the constructor's check of the same pointer.
TcpConnection& TBatchJobFrame::Connection() const { return static_cast<TJobConnection*>(context_)->Connection(); }

std::string TBatchJobFrame::ReadLine() { return Connection().ReadLn(); }

void TBatchJobFrame::Log(const std::string& Text) {
    // The null sender tells a job log line from one for the client, which Send marks with
    // context_.
    if (log_) log_(nullptr, Text);
}

void TBatchJobFrame::Send(const std::string& Text) {
    if (log_) log_(context_, Text);
}

void TBatchJobFrame::StartStatus(std::int32_t ARecCount, const std::string& AUser) {
    if (!svc_) return;
    try {
        svc_->PrepareManualJobLog(holder_, job_id_, ARecCount, AUser, svc_->Folders().AppLogFiles, job_name_);
    } catch (const std::exception& e) {
        Log("Unable to execute " + job_name_ + " Error : " + e.what());
        throw;
    }
}

void TBatchJobFrame::FinishStatus() {
    if (!holder_) return;
    if (svc_)
        svc_->FinishManualJobLog(holder_);
    else
        holder_.reset();
}

bool TBatchJobFrame::ReadEndOfData() {
    if (SameText(ReadLine(), kEndOfData)) return true;
    Log("Error - End of Data message not received. Cannot continue " + job_name_);
    FinishStatus();
    return false;
}

void TBatchJobFrame::Acknowledge() { Connection().WriteLn(kAcknowledged, true); }

void TBatchJobFrame::Succeed() { Connection().WriteLn(kJobSucceeded, true); }

void TBatchJobFrame::Fail() {
    try {
        Connection().WriteLn(kJobFailed, true);
    } catch (const TcpError&) {
        // The client left; the failure is said in the job log all the same.
    }
}

void TBatchJobFrame::RunOperation(const std::function<void()>& Work, bool FailureToClient) {
    try {
        Work();
    } catch (const std::exception& e) {
        const std::string text = "Unable to execute " + job_name_ + " Error : " + e.what();
        if (FailureToClient)
            Send(text);
        else
            Log(text);
        // Fail swallows a TcpError, so a lost client cannot replace the exception being handled
        // and the throw below still raises the original one.
        Fail();
        throw;
    }
}

TBatchOpsArgs TBatchJobFrame::OperationArgs(const std::string& AUser) const {
    TBatchOpsArgs args;
    args.LogTarget = context_;
    args.Terminated = terminated_;
    args.LogInUser.UserId = AUser;
    args.LogInUser.UserLevel = 0;
    args.Log = log_;
    return args;
}

}  // namespace qv
