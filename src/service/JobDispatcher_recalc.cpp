// The status-file jobs of the desktop program's recalculations (21, 22, 23, 34) and intraday prices (49).
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/FsvOpsIntf.h"
#include "service/CalcRecsIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

// The job's recalculation service, ready to work; its own progress goes into the job's status file.
std::unique_ptr<TCalcRecs> RecalcServiceFor(TJobCall& call, const std::string& user, TJobStatusFile& status) {
    // The status file's holder goes in as the log target, so the returned service must not outlive
    // `status`. The jobs below keep to this by using the service as a temporary, gone at the end
    // of the statement that makes it.
    auto calc = CreateCalcRecs(TCalcRecsArgs{.LogInUser = user,
                                             .DBConnection = nullptr,
                                             .Terminated = call.Svc.TerminatedCallback(),
                                             .Log = call.Svc.AppLogCallback(),
                                             .LogTarget = status.Holder()});
    calc->InitializeCalcRecs();
    return calc;
}

}  // namespace

void ClientOnClickJob(TJobCall& call) {
    // Entered before the first read, so a job still waiting for its lines already holds its group
    // and a second job of the kind has to wait for it.
    EnterJobGroup(call, false);
    const std::int32_t view = call.ReadStrictInt();
    const std::string user = call.ReadLine();
    const std::vector<std::string> bookmarks = call.ReadArray();
    // Created between the two arrays because its record count is the number of bookmarks. A
    // malformed column array therefore breaks off with a started status file, while a bad view or
    // bookmark index leaves none.
    TJobStatusFile status(call, static_cast<std::int32_t>(bookmarks.size()), user, "Client On Click");
    const std::vector<std::string> columns = call.ReadArray();
    // Without the end marker this call reports the error in the status file, and the client gets
    // no answer at all.
    if (!EndOfDataOrStatus(call, status, "Client On Click")) return;
    // The acknowledgement goes out before the work starts and is the only answer this job sends;
    // how the work ended is told by the status file alone.
    call.Answer(kAcknowledged);
    status.Line(fmt::format("Setting up CalcRecs for executing ClientOnCalcclick Job for View and User Name : {}, {}. "
                            "BookMarkList Item Count = {}, SelColList Item Count = {}",
                            view, user, bookmarks.size(), columns.size()));
    // The service is made inside the lambda so that a failure to create or initialize it is
    // reported in the status file under this prefix too.
    RunStatusWork(status, "Unable to execute Client On Calc Click job. Error due to Exception : ", [&] {
        RecalcServiceFor(call, user, status)->ComputeFields(view, bookmarks, columns, true);
        status.Line(fmt::format("Successfully finished executing Client On Calc Click Job for View and User Name : "
                                "{}, {}",
                                view, user));
    });
}

void ClientOnViewOutOfFocusJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::int32_t view = call.ReadStrictInt();
    const std::string user = call.ReadLine();
    const std::vector<std::string> items = call.ReadArray();
    TJobStatusFile status(call, static_cast<std::int32_t>(items.size()), user, "Client On View Out Of Focus");
    if (!EndOfDataOrStatus(call, status, "Client On View Out Of Focus")) return;
    call.Answer(kAcknowledged);
    status.Line(fmt::format("Setting up CalcRecs for executing Client On View Out Of Focus Job for View and User "
                            "Name : {}, {}. AccountsList Item Count = {}",
                            view, user, items.size()));
    RunStatusWork(status, "Unable to execute Client On View Out Of Focus job. Error due to Exception : ", [&] {
        RecalcServiceFor(call, user, status)->ProcessOnClientViewOutOfFocus(view, items);
        status.Line(fmt::format("Successfully finished executing Client On View Out Of Focus Job for View and User "
                                "Name : {}, {}",
                                view, user));
    });
}

void SLFPerturbPPOJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::string symbol = call.ReadLine();
    TJobStatusFile status(call, 1, user, "Symbol Change Perturb PPO");
    if (!EndOfDataOrStatus(call, status, "Symbol Change Perturb PPO")) return;
    call.Answer(kAcknowledged);
    const std::string about = "Symbol Change Perturb PPO Job for Symbol and User Name : " + symbol + ", " + user;
    status.Line("Setting up CalcRecs for executing " + about);
    RunStatusWork(status, "Unable to execute Symbol Change Perturb PPO job. Error due to Exception : ", [&] {
        // A non-zero result is a failure without an exception: 2 gives the "Unable to execute"
        // line and the job still ends normally. An exception skips the line below and gets the
        // prefixed one from RunStatusWork.
        const bool failed = RecalcServiceFor(call, user, status)->DoPerturbPPOrecsForSLFChanges(symbol) != 0;
        status.Line((failed ? "Unable to execute " : "Successfully finished executing ") + about);
    });
}

void UpdatePerturbedPTRrecsJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::string account = call.ReadLine();
    TJobStatusFile status(call, 1, user, "Update Perturbed PTRrecs");
    if (!EndOfDataOrStatus(call, status, "Update Perturbed PTRrecs")) return;
    call.Answer(kAcknowledged);
    // The desktop program reads these lines; "Symbol" in them names the account number.
    const std::string about = "Update Perturbed PTRrecs Job for Symbol and User Name : " + account + ", " + user;
    status.Line("Setting up CalcRecs for executing " + about);
    RunStatusWork(status, "Unable to execute Update Perturbed PTRrecs job. Error due to Exception : ", [&] {
        const bool failed = RecalcServiceFor(call, user, status)->DoUpdatePerturbedPTRrecs(account) != 0;
        status.Line((failed ? "Unable to execute " : "Successfully finished executing ") + about);
    });
}

void IntraDayPriceJob(TJobCall& call) {
    // While the custodian import runs, the job is dropped unread.
    if (call.Svc.ImportingActive) return;
    // Comes after the import check, so a dropped job neither joins the group nor waits behind
    // another.
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    StringList accounts;
    // Quotes keep a blank inside one account: A1,"A 2",A3 gives three accounts. An empty line
    // gives an empty list, and the job goes on with a count of 0.
    accounts.SetCommaText(call.ReadLine());
    // Point and comma both work as the decimal sign, as in 45000.25 and 45000,5. An empty or
    // non-numeric line falls back to 0.0 instead of ending the job.
    const TDateTime intraDay = JobDateTimeValue(call.ReadLine(), 0.0);
    TJobStatusFile status(call, accounts.Count(), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "IntraDayPrice")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing IntraDayPrice job request...");
    status.Line("Starting IntraDayPrice job....");
    constexpr std::string_view failurePrefix = "Unable to execute Intraday Prices due to Exception : ";
    // Unlike the recalculations, this job's client waits for an answer and reads the file as finished
    // whatever happened.
    try {
        bool failed = true;  // the facade's sense: true when nothing was priced
        try {
            failed = RecalcServiceFor(call, user, status)->FsvOps().SetIntraDayPricesForAccts(accounts, true, intraDay);
        } catch (const NotAvailableError& e) {
            // `failed` keeps its initial true here, so an unavailable service still leads to the
            // kJobFailed answer below.
            status.Line(std::string(failurePrefix) + e.what());
        }
        if (failed) {
            call.Answer(kJobFailed);
            call.Log("Intraday Prices fetch failed");
        } else {
            call.Answer(kJobSucceeded);
            call.Log(fmt::format("Fetched Intraday Prices for {}", accounts.Count()));
        }
    } catch (const std::exception& e) {
        status.Line(std::string(failurePrefix) + e.what());
        // Finished before the rethrow, because control then never reaches the Finish at the end.
        // When the pricing raised, the client has the acknowledgement but neither result code.
        status.Finish();
        throw;
    }
    status.Finish();
}

}  // namespace qv
