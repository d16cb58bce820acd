// The status-file jobs of the desktop program's recalculations (21, 22, 23, 34) and intraday prices (49).
#include <fmt/format.h>

#include "foundation/QVTypes.h"
#include "platform/net/TcpConnection.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

void ClientOnClickJob(TJobCall& call) {
    EnterJobGroup(call, false);
    const std::int32_t view = call.ReadStrictInt();
    const std::string user = call.ReadLine();
    const std::vector<std::string> bookmarks = call.ReadArray();
    TJobStatusFile status(call, static_cast<std::int32_t>(bookmarks.size()), user, "Client On Click");
    const std::vector<std::string> columns = call.ReadArray();
    if (!EndOfDataOrStatus(call, status, "Client On Click")) return;
    call.Answer(kAcknowledged);
    status.Line(fmt::format("Setting up CalcRecs for executing ClientOnCalcclick Job for View and User Name : {}, {}. "
                            "BookMarkList Item Count = {}, SelColList Item Count = {}",
                            view, user, bookmarks.size(), columns.size()));
    status.Line("Unable to execute Client On Calc Click job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
    status.Finish();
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
    status.Line("Unable to execute Client On View Out Of Focus job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
    status.Finish();
}

void SLFPerturbPPOJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::string symbol = call.ReadLine();
    TJobStatusFile status(call, 1, user, "Symbol Change Perturb PPO");
    if (!EndOfDataOrStatus(call, status, "Symbol Change Perturb PPO")) return;
    call.Answer(kAcknowledged);
    status.Line("Setting up CalcRecs for executing Symbol Change Perturb PPO Job for Symbol and User Name : " + symbol +
                ", " + user);
    status.Line("Unable to execute Symbol Change Perturb PPO job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
    status.Finish();
}

void UpdatePerturbedPTRrecsJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::string account = call.ReadLine();
    TJobStatusFile status(call, 1, user, "Update Perturbed PTRrecs");
    if (!EndOfDataOrStatus(call, status, "Update Perturbed PTRrecs")) return;
    call.Answer(kAcknowledged);
    status.Line("Setting up CalcRecs for executing Update Perturbed PTRrecs Job for Symbol and User Name : " + account +
                ", " + user);
    status.Line("Unable to execute Update Perturbed PTRrecs job. Error due to Exception : " +
                NotAvailableText("Recalculation"));
    status.Finish();
}

void IntraDayPriceJob(TJobCall& call) {
    // While the custodian import runs, the job is dropped unread.
    if (call.Svc.ImportingActive) return;
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    const std::vector<std::string> accounts = call.ReadList();
    (void)JobDateTimeValue(call.ReadLine(), 0.0);
    TJobStatusFile status(call, static_cast<std::int32_t>(accounts.size()), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "IntraDayPrice")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing IntraDayPrice job request...");
    status.Line("Starting IntraDayPrice job....");
    status.Line("Unable to execute Intraday Prices due to Exception : " + NotAvailableText("Intraday pricing"));
    call.Answer(kJobFailed);
    call.Log("Intraday Prices fetch failed");
    status.Finish();
}

}  // namespace qv
