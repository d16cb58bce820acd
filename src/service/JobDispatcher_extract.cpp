// Jobs 24 (account extract), 3 (manual download) and 10 (symbol look-up).
#include <exception>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "service/CalcRecsIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

// Bit n of the protocol's kinds value is the kind of ordinal n.
DownloadDataTypeSet DownloadKindsOfBits(std::int32_t bits) {
    // A value of 33 has bits 0 and 5 set and gives the kinds of ordinals 0 and 5. Bits 8 and up
    // are dropped, so 257 gives the same set as 1.
    DownloadDataTypeSet kinds;
    for (int n = 0; n < 8; ++n)
        if ((static_cast<std::uint32_t>(bits) >> n) & 1u) kinds.Include(static_cast<DownloadDataType>(n));
    return kinds;
}

}  // namespace

void ExtractAccountsJob(TJobCall& call) {
    const std::int32_t extractType = call.ReadStrictInt();
    (void)call.ReadLine();  // user
    const std::vector<std::string> items = call.ReadArray();
    // The end mark is checked before anything is answered or done, so a job cut short gets no
    // answer and starts no extract; the reason goes to the log alone.
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Extract Accounts job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    // Zero means success. The client already has its acknowledgement, so this outcome goes out as
    // a second answer.
    if (call.Svc.ExtractAccountsForJob(extractType, items) != 0) {
        call.Answer(kJobFailed);
        call.Log("Error - Unable to extract accounts.");
    } else {
        call.Answer(kJobSucceeded);
        call.Log("Successfully extracted accounts.");
    }
}

void ManualDownloadJob(TJobCall& call) {
    const DownloadDataTypeSet kinds = DownloadKindsOfBits(call.ReadInt(0));
    const bool useUserDates = call.ReadFlag(false);
    StringList symbols;
    symbols.SetCommaText(call.ReadLine());
    // One clock reading serves both dates, so two unreadable lines fall back to the same day.
    const TDateTime today = TheClock().Now();
    const TDateTime startDate = StrToDateDefNonNeg(call.ReadLine(), today);
    const TDateTime endDate = StrToDateDefNonNeg(call.ReadLine(), today);
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Download job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    // The acknowledgement is the last answer of this job: how the downloads went is not sent to
    // the client.
    call.Svc.StartManualDownloads(call.Svc.AutoTasksFName(), symbols, kinds, useUserDates, startDate, endDate);
}

void SymbolLookUpJob(TJobCall& call) {
    const std::string symbolsLine = call.ReadLine();
    // Tested before the next read, so a blank line ends the job without waiting for the lines that
    // would follow it.
    if (Trim(symbolsLine).empty()) {
        call.Log("Error - Blank symbol received for Symbol LookUp job. Cannot continue.");
        return;
    }
    (void)call.ReadLine();  // approval flag
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Symbol LookUp job. Cannot continue.");
        return;
    }
    call.Answer(kAcknowledged);
    StringList symbols;
    symbols.SetCommaText(symbolsLine);
    const std::string failed = "Unable to execute Symbol LookUp job. Error due to Exception : ";
    try {
        const std::unique_ptr<TCalcRecs> calc = CreateCalcRecs(TCalcRecsArgs{.LogInUser = {},
                                                                 .DBConnection = nullptr,
                                                                 .Terminated = call.Svc.TerminatedCallback(),
                                                                 .Log = call.Svc.AppLogCallback(),
                                                                 .LogTarget = nullptr});
        // Both engine calls come before the download request, so missing symbols are added first,
        // and a throw from either call skips the downloads.
        calc->InitializeCalcRecs();
        calc->CheckForAndAddMissingSymbolAndOrDescrip(symbols);
        call.Svc.StartManualDownloads(call.Svc.AutoTasksFName(), symbols, {DownloadDataType::dl_SymbolLookUp}, false,
                                      0.0, 0.0);
        call.Log("Successfully finished executing Symbol LookUp job for SymbolList : " + symbols.CommaText());
    } catch (const NotAvailableError& e) {
        // The engine is missing from this server: said plainly, not raised as a fault of the job.
        call.Log(failed + e.what());
    } catch (const std::exception& e) {
        // Handlers are tried in order, so the one for NotAvailableError has to stay above this
        // one. Other standard exceptions are logged here and passed on to the caller.
        call.Log(failed + e.what());
        throw;
    }
}

}  // namespace qv
