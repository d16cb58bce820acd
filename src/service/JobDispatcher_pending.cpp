// Jobs whose work belongs to subsystems that this server does not have yet (recalculation, batch valuation, reconciliation, reports, extracts, downloads, imports). Each reads
// its lines exactly as its clients send them and ends with the answers its clients wait for on
// failure: 201 where the job has one, a finished status file where the desktop program reads one,
// otherwise a job-log line.
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "foundation/TServerSettings.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

// The argument becomes the subject of the sentence, so callers pass it with a capital. There is no
// full stop at the end; callers that want one add it.
std::string NotAvailableText(std::string_view what) {
    return fmt::format("{} is not available in this version of the server", what);
}

namespace {

// ---- status-file jobs

struct StatusFile {
    // A reference, so the status file must not outlive the job call that it was made from.
    TJobCall& call;
    // Filled by PrepareManualJobLog in the constructor and handed back to FinishManualJobLog in
    // the destructor. Line dereferences it without a check.
    std::unique_ptr<TClbkAppLogInfoType> holder;

    // The count is the number of items the job was asked to handle, so a job has to read its list
    // before it can open the file.
    StatusFile(TJobCall& c, std::int32_t count, const std::string& user, const std::string& name) : call(c) {
        c.Svc.PrepareManualJobLog(holder, c.JobId, count, user, c.Svc.Folders().AppLogFiles, name);
    }
    // Finishing in the destructor covers every way out of a job, including the early return after
    // a wrong end marker, so the desktop program is not left waiting for an open file.
    ~StatusFile() { call.Svc.FinishManualJobLog(holder); }
    // One object stands for one log, so that it is finished once.
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;

    void Line(const std::string& text) { call.Svc.UpdateAppLogDetail(*holder, text); }
};

// On false the error is already in the status file. The caller just returns, which finishes the
// file, and the client gets no acknowledgement.
bool EndOfDataOrStatus(TJobCall& call, StatusFile& status, std::string_view jobText) {
    if (call.ReadEndOfData()) return true;
    status.Line(fmt::format("Error - End of Data message not received for {} job. Cannot continue.", jobText));
    return false;
}

void EnterGroup(TJobCall& call, bool traceWaits = true) {
    // The group is dereferenced unchecked, so this may be called only for job ids that belong to
    // one.
    call.Svc.EnterSerialisedGroup(*SerialisedGroupOf(call.JobId), call.Conn, traceWaits);
}

void ManualBatchValJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    // Stored on the job record before any waiting, so the user is already there while the job
    // queues for its group.
    call.Record->VarValue2 = Variant(user);
    // Serialising is a setting for this job, while the other jobs that use a group enter it
    // unconditionally. The remaining lines are read after the wait.
    if (call.Svc.IsBatchValJobSerialised()) EnterGroup(call);
    const std::vector<std::string> accounts = call.ReadList();
    for (int line = 3; line <= 18; ++line) (void)call.ReadLine();
    // Opened before the marker is checked, because a wrong marker is reported in this file.
    StatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, "Manual Batch Valuations");
    if (!EndOfDataOrStatus(call, status, "Manual Batch valuations")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Batch valuations job request for RepId : " + user);
    // The failure is reported through the status file alone; after the acknowledgement no further
    // answer code is sent.
    status.Line("Unable to execute Manual Batch Valuations job for RepId : " + user +
                ", Error : " + NotAvailableText("Batch valuation"));
}

void ReconJob(TJobCall& call) {
    // Enters the group before reading anything, so the client's lines stay unread while an earlier
    // job of the group runs.
    EnterGroup(call);
    const std::string user = call.ReadLine();
    const std::vector<std::string> accounts = call.ReadList();
    // Three job ids share this function, and the name looked up by id tells their status files
    // apart.
    StatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "Manual Recon")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Recon job request...");
    status.Line("Unable to execute Manual Batch Recon job. Error : " + NotAvailableText("Reconciliation"));
}

void ClientOnClickJob(TJobCall& call) {
    // Passes false for the trace of waits, unlike the other jobs here.
    EnterGroup(call, false);
    const std::int32_t view = call.ReadStrictInt();
    const std::string user = call.ReadLine();
    const std::vector<std::string> bookmarks = call.ReadArray();
    // Opened between the two arrays because its count comes from the bookmarks alone. The columns
    // still have to be read before the end marker.
    StatusFile status(call, static_cast<std::int32_t>(bookmarks.size()), user, "Client On Click");
    const std::vector<std::string> columns = call.ReadArray();
    if (!EndOfDataOrStatus(call, status, "Client On Click")) return;
    call.Answer(kAcknowledged);
    // Both sizes are written out, so the file shows what the client asked for even though nothing
    // is calculated.
    status.Line(fmt::format("Setting up CalcRecs for executing ClientOnCalcclick Job for View and User Name : {}, {}. "
                            "BookMarkList Item Count = {}, SelColList Item Count = {}",
                            view, user, bookmarks.size(), columns.size()));
    status.Line("Unable to execute Client On Calc Click job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
}

void ClientOnViewOutOfFocusJob(TJobCall& call) {
    EnterGroup(call);
    const std::int32_t view = call.ReadStrictInt();
    const std::string user = call.ReadLine();
    const std::vector<std::string> items = call.ReadArray();
    // The count is the number of items in the array, the same figure that the setup line below
    // reports.
    StatusFile status(call, static_cast<std::int32_t>(items.size()), user, "Client On View Out Of Focus");
    if (!EndOfDataOrStatus(call, status, "Client On View Out Of Focus")) return;
    call.Answer(kAcknowledged);
    status.Line(fmt::format("Setting up CalcRecs for executing Client On View Out Of Focus Job for View and User "
                            "Name : {}, {}. AccountsList Item Count = {}",
                            view, user, items.size()));
    status.Line("Unable to execute Client On View Out Of Focus job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
}

void SLFPerturbPPOJob(TJobCall& call) {
    EnterGroup(call);
    const std::string user = call.ReadLine();
    const std::string symbol = call.ReadLine();
    // The job concerns a single symbol, so the count is fixed at 1.
    StatusFile status(call, 1, user, "Symbol Change Perturb PPO");
    if (!EndOfDataOrStatus(call, status, "Symbol Change Perturb PPO")) return;
    call.Answer(kAcknowledged);
    status.Line("Setting up CalcRecs for executing Symbol Change Perturb PPO Job for Symbol and User Name : " + symbol +
                ", " + user);
    status.Line("Unable to execute Symbol Change Perturb PPO job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
}

void UpdatePerturbedPTRrecsJob(TJobCall& call) {
    EnterGroup(call);
    const std::string user = call.ReadLine();
    const std::string account = call.ReadLine();
    // One account per job, hence a fixed count of 1.
    StatusFile status(call, 1, user, "Update Perturbed PTRrecs");
    if (!EndOfDataOrStatus(call, status, "Update Perturbed PTRrecs")) return;
    call.Answer(kAcknowledged);
    status.Line("Setting up CalcRecs for executing Update Perturbed PTRrecs Job for Symbol and User Name : " + account +
                ", " + user);
    status.Line("Unable to execute Update Perturbed PTRrecs job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
}

void ApplyPricesJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    (void)call.ReadLine();  // price date
    const std::vector<std::string> accounts = call.ReadList();
    // Held for its lifetime only: creating it starts the status file and leaving the function
    // finishes it. The messages of this job go to the job log instead, including the one for a
    // wrong end marker.
    StatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    (void)call.ReadLine();  // changed values
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Apply Prices job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Initializing Manual Apply Prices job request...");
    call.Log("Starting Manual Apply Prices job....");
    call.Log("Unable to execute Manual Apply Prices job. Error : " + NotAvailableText("Applying prices"));
}

void IntraDayPriceJob(TJobCall& call) {
    // While the custodian import runs, the job is dropped unread.
    if (call.Svc.ImportingActive) return;
    EnterGroup(call);
    const std::string user = call.ReadLine();
    const std::vector<std::string> accounts = call.ReadList();
    (void)JobDateTimeValue(call.ReadLine(), 0.0);
    // The line before this one, a date, is read for its place in the order and its value is not
    // used.
    StatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "IntraDayPrice")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing IntraDayPrice job request...");
    status.Line("Starting IntraDayPrice job....");
    status.Line("Unable to execute Intraday Prices due to Exception : " + NotAvailableText("Intraday pricing"));
    // This job reports failure twice, in the status file and with 201. After a wrong end marker it
    // returns earlier and sends no 201.
    call.Answer(kJobFailed);
    call.Log("Intraday Prices fetch failed");
}

// ---- reports, extracts, downloads and imports

void ManualDownloadJob(TJobCall& call) {
    // The five parameters are not used, but they must be taken off the connection so that the next
    // read finds the end marker.
    for (int i = 0; i < 5; ++i) (void)call.ReadLine();
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Download job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Could not start Manual downloads. " + NotAvailableText("Price and data download") + ".");
}

void SymbolLookUpJob(TJobCall& call) {
    const std::string symbols = call.ReadLine();
    // Blank is tested straight after the first line. The job then ends with the remaining lines
    // unread and no acknowledgement, and the reason is in the job log.
    if (Trim(symbols).empty()) {
        call.Log("Error - Blank symbol received for Symbol LookUp job. Cannot continue.");
        return;
    }
    (void)call.ReadLine();  // approval flag
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Symbol LookUp job. Cannot continue.");
        return;
    }
    // The only answer this job gives; the failure that follows is written to the job log.
    call.Answer(kAcknowledged);
    call.Log("Unable to execute Symbol LookUp job. Error due to Exception : " + NotAvailableText("Symbol look-up"));
}

void ExtractAccountsJob(TJobCall& call) {
    (void)call.ReadStrictInt();  // extract type
    (void)call.ReadLine();       // user
    (void)call.ReadArray();
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Extract Accounts job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Unable to extract accounts: " + NotAvailableText("Account extract") + ".");
    // The client is told of the failure by code, while the reason is in the job log only.
    call.Answer(kJobFailed);
    call.Log("Error - Unable to extract accounts.");
}

void RunOneRepSetNowJob(TJobCall& call) {
    const std::string setId = call.ReadLine();
    // A blank flag means false here. The value is used for one thing, as the first argument of
    // ToTarget when the error is sent.
    const bool sync = call.ReadFlag(false);
    (void)call.ReadLine();  // user
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Run Report Set job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    // The set id is quoted in the text, so the reader can tell which report set was asked for.
    call.ToTarget(sync, "Error : Unable to generate report set " + setId + ". " + NotAvailableText("Report generation") +
                            ".");
    call.Answer(kJobFailed);
}

void CustodianImportJob(TJobCall& call) {
    const bool preview = call.ReadFlag(true);
    for (int line = 2; line <= 17; ++line) (void)call.ReadLine();
    const std::string kind = preview ? "Preview" : "Import";
    std::string line;
    if (!call.ReadEndOfData(&line)) {
        // Goes to the client and not to the job log, together with the text that stood where the
        // marker was expected.
        call.ToClient("Error - End of Data message not received for Custodian Data " + kind +
                      " job. Cannot continue. TempStr = " + line);
        return;
    }
    call.Answer(kAcknowledged);
    call.ToClient("Received all parameters Starting Quorvel/net Custodian Data " + kind + " task...");
    // Sent between the start and closing lines, so the client sees the same frame of messages as
    // for an import that ran and failed.
    call.ToClient("Error - " + NotAvailableText("Custodian data import") + ".");
    call.ToClient("Finished Quorvel/net Custodian Data " + kind + " job but with Errors. Please check log.");
    call.Answer(kJobFailed);
    call.Svc.ImportingActive = false;
}

void NonProgFilesJob(TJobCall& call) {
    std::string line;
    // Nothing but the end marker follows the job id, so there are no parameters to skip.
    if (!call.ReadEndOfData(&line)) {
        call.Log("Error - End of Data message not received for Quorvel/net non-program files download job. Cannot "
                 "continue. TempStr = " +
                 line);
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Received all parameters Starting Quorvel/net non-program files download job...");
    call.Log("Starting Quorvel/net non-program files download Manual job...");
    call.Log("Unable to execute Quorvel/net Auxiliary files download Auto Task. Error : " +
             NotAvailableText("The auxiliary-file download"));
    // The outcome is written to the job log alone; the acknowledgement is the only code the client
    // receives.
    call.Log("Finished Quorvel/net non-program files download job but with Errors. Please check log.");
}

}  // namespace

// Calls the job on the current thread and returns when it has ended. A job reads its own lines, so
// nothing may be read from the connection between finding the job id and this call.
void RunPendingJob(TJobCall& call) {
    switch (call.JobId) {
        case 1: BackUpJob(call); break;
        case 3: ManualDownloadJob(call); break;
        case 8: RestoreJob(call); break;
        case 10: SymbolLookUpJob(call); break;
        case 16: ManualBatchValJob(call); break;
        // The three ids run the same code, which uses the id again for its group and its status
        // file name.
        case 18:
        case 29:
        case 30: ReconJob(call); break;
        case 21: ClientOnClickJob(call); break;
        case 22: ClientOnViewOutOfFocusJob(call); break;
        case 23: SLFPerturbPPOJob(call); break;
        case 24: ExtractAccountsJob(call); break;
        case 25: RunOneRepSetNowJob(call); break;
        case 26: ApplyPricesJob(call); break;
        case 31: ServiceCheckJob(call); break;
        case 32: CustodianImportJob(call); break;
        case 33: NonProgFilesJob(call); break;
        case 34: UpdatePerturbedPTRrecsJob(call); break;
        case 49: IntraDayPriceJob(call); break;
        // For an id not listed here nothing is read, answered or logged.
        default: break;
    }
}

}  // namespace qv
