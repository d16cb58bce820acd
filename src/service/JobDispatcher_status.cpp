// The status-file jobs of batch valuation (16), reconciliation (18, 29, 30) and applying prices (26).
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "service/BatchOpsIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

// The operations report into the job's status file and stop with the service.
TBatchOpsArgs BvOpsArgs(TJobCall& call, const TJobStatusFile& status, const std::string& user) {
    TBatchOpsArgs args;
    args.LogTarget = status.Holder();
    args.Terminated = call.Svc.TerminatedCallback();
    args.LogInUser = TLogInUserInfo{user, 0, nullptr};
    args.Log = call.Svc.AppLogCallback();
    return args;
}

// A date line: its whole days, today when it is not a number, 0 when negative.
TDateTime BvJobDate(const std::string& text) { return StrToDateDefNonNeg(text, Date()); }

// An ordinal the enumeration does not have reads as the line's default, 0, as text that is no
// number does: a stray value must not pick some other download or date rule.
template <class E>
E BvOrdinalOrFirst(std::int32_t value, E last) {
    return value >= 0 && value <= static_cast<std::int32_t>(last) ? static_cast<E>(value) : static_cast<E>(0);
}

// A one-byte option; a value beyond a byte reads as 0 rather than wrapping into another option (257
// must not become a purge of prior valuations).
std::uint8_t BvByteOrZero(std::int32_t value) {
    return value >= 0 && value <= 0xFF ? static_cast<std::uint8_t>(value) : 0;
}

// Lines 3 to 18 of a manual batch valuation.
struct BvValuationLines {
    std::string StartDate;
    std::string EndDate;
    std::int32_t OffsetDays = 0;
    TDnloadType DnloadType = TDnloadType::DnloadIfNeeded;
    bool CarryOverPriorPricesOk = false;
    bool XferFromBlotter = false;
    bool RemoveDups = false;
    std::int32_t RecomputeTaxes = 0;
    bool Reconcile = false;
    bool ForceRecalc = false;
    std::uint8_t PurgePriorVals = 0;
    std::uint8_t BondAmortSpec = 0;
    std::uint8_t SymbolFixupType = 0;
    std::string FixupSymbols;
    TMultiValDates MultiValDateSpecs = TMultiValDates::mvd_SingleDate;
    bool CheckSkipDupTrns = false;
};

BvValuationLines ReadBvValuationLines(TJobCall& call) {
    BvValuationLines v;
    v.StartDate = call.ReadLine();
    v.EndDate = call.ReadLine();
    v.OffsetDays = call.ReadInt(0);
    v.DnloadType = BvOrdinalOrFirst(call.ReadInt(0), TDnloadType::DontDLorFetch);
    v.CarryOverPriorPricesOk = call.ReadFlag(false);
    v.XferFromBlotter = call.ReadFlag(false);
    v.RemoveDups = call.ReadFlag(false);
    v.RecomputeTaxes = call.ReadInt(0);
    v.Reconcile = call.ReadFlag(false);
    v.ForceRecalc = call.ReadFlag(false);
    v.PurgePriorVals = BvByteOrZero(call.ReadInt(0));
    v.BondAmortSpec = BvByteOrZero(call.ReadInt(0));
    v.SymbolFixupType = BvByteOrZero(call.ReadInt(0));
    v.FixupSymbols = call.ReadLine();
    v.MultiValDateSpecs = BvOrdinalOrFirst(call.ReadInt(0), TMultiValDates::mvd_QtrEndingToCurDate);
    v.CheckSkipDupTrns = call.ReadFlag(false);
    return v;
}

}  // namespace

void ManualBatchValJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    call.Record->VarValue2 = Variant(user);
    if (call.Svc.IsBatchValJobSerialised()) EnterJobGroup(call);
    StringList accounts;
    accounts.SetCommaText(call.ReadLine());
    const BvValuationLines lines = ReadBvValuationLines(call);
    TJobStatusFile status(call, accounts.Count(), user, "Manual Batch Valuations");
    if (!EndOfDataOrStatus(call, status, "Manual Batch valuations")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Batch valuations job request for RepId : " + user);
    RunStatusWork(status, "Unable to execute Manual Batch Valuations job for RepId : " + user + ", Error : ", [&] {
        auto op = CreateOrvandelBatchValuations(BvOpsArgs(call, status, user));
        status.Line("Starting Manual Batch Valuations job for RepId : " + user);
        op->StartDate = BvJobDate(lines.StartDate);
        op->EndDate = BvJobDate(lines.EndDate);
        op->OffsetDays = lines.OffsetDays;
        status.Line("Created Manual Batch valuations job object and setting additional parameters for RepId : " + user);
        op->SetAdditionalParams(lines.DnloadType, lines.CarryOverPriorPricesOk, lines.XferFromBlotter, lines.RemoveDups,
                                lines.RecomputeTaxes, lines.Reconcile, lines.ForceRecalc, lines.PurgePriorVals,
                                lines.BondAmortSpec, lines.SymbolFixupType, lines.FixupSymbols,
                                lines.MultiValDateSpecs, lines.CheckSkipDupTrns);
        op->ExecuteBatchOperations(accounts);
        // An empty list comes back with the accounts the run selected.
        status.Line("Successfully executed Manual Batch Valuations job and processed for RepId : " + user + " and " +
                    std::to_string(accounts.Count()) + " Accounts.");
    });
}

void ReconJob(TJobCall& call) {
    EnterJobGroup(call);
    const std::string user = call.ReadLine();
    StringList accounts;
    accounts.SetCommaText(call.ReadLine());
    TJobStatusFile status(call, accounts.Count(), user, OrvandelJobName(call.JobId));
    if (!EndOfDataOrStatus(call, status, "Manual Recon")) return;
    call.Answer(kAcknowledged);
    status.Line("Initializing Manual Recon job request...");
    RunStatusWork(status, "Unable to execute Manual Batch Recon job. Error : ", [&] {
        auto op = CreateOrvandelBatchRecon(BvOpsArgs(call, status, user));
        op->OrvandelJobId = call.JobId;  // manual, open-lot or realized-gains reconciliation
        status.Line("Starting Manual Batch Recon job....");
        op->ExecuteBatchOperations(accounts);
        status.Line("Successfully executed Manual Batch Recon job and processed " + std::to_string(accounts.Count()) +
                    " Accounts.");
    });
}

// Its lines go to the job log; the status file is only the operation's log target.
void ApplyPricesJob(TJobCall& call) {
    const std::string user = call.ReadLine();
    const std::string priceDate = call.ReadLine();
    StringList accounts;
    accounts.SetCommaText(call.ReadLine());
    TJobStatusFile status(call, accounts.Count(), user, OrvandelJobName(call.JobId));
    StringList changedValues;
    changedValues.SetCommaText(call.ReadLine());
    if (!call.ReadEndOfData()) {
        call.Log("Error - End of Data message not received for Manual Apply Prices job. Cannot continue.");
        status.Finish();
        return;
    }
    call.Answer(kAcknowledged);
    call.Log("Initializing Manual Apply Prices job request...");
    call.Log("Starting Manual Apply Prices job....");
    try {
        auto op = CreateOrvandelBatchValUtils(BvOpsArgs(call, status, user));
        op->EndDate = BvJobDate(priceDate);
        op->ChangedValuesList = &changedValues;
        op->BatchValUtilAction = TBatchValUtilAction::bvut_ApplyPrices;
        op->ExecuteBatchOperations(accounts);
        call.Log("Successfully executed Manual Apply Prices job and processed " + std::to_string(accounts.Count()) +
                 " Accounts.");
    } catch (const NotAvailableError& e) {
        call.Log(std::string("Unable to execute Manual Apply Prices job. Error : ") + e.what());
    } catch (const std::exception& e) {
        call.Log(std::string("Unable to execute Manual Apply Prices job. Error : ") + e.what());
        status.Finish();
        throw;
    }
    status.Finish();
}

}  // namespace qv
