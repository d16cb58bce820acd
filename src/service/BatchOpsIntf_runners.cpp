// The batch-job runners' stand-in, the schema fix-ups and the version value.
#include "service/BatchOpsIntf.h"

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpError.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "service/JobContext.h"
#include "service/JobDispatcher.h"
#include "service/JobStatusLines.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

// More parameter lines than any batch job sends: a client that goes on is not speaking the protocol.
constexpr std::size_t kMaxBatchJobLines = 64;

// Taken relative to the root key, which WriteCurrentVersionRegValue sets to HKEY_LOCAL_MACHINE.
// The same text also appears in its trace line.
constexpr std::string_view kCurrentVersionKey = "\\Software\\Quorvel\\CurrentVersion";

// What each batch job does, for the line that says it is not available.
std::string_view BatchJobOperation(std::int32_t AJobId) {
    // The cases match the ids IsBatchRunnerJob accepts, 28 and 35 to 45, so a runner chosen
    // through BatchJobRunnerFor does not reach the default. An id added there needs a case here
    // too.
    switch (AJobId) {
        case 28: return "Freezing batch-valued accounts";
        case 35: return "Distribution generation";
        case 36: return "Transfer of blotter transactions";
        case 37: return "Credit interest generation";
        case 38: return "Currency revaluation";
        case 39: return "Transaction rollback";
        case 40: return "Security spin-off generation";
        case 41: return "Merger transaction generation";
        case 42: return "Freezing portfolios by date";
        case 43: return "Consolidating split transactions";
        case 44: return "Account transfers";
        case 45: return "Generic import";
        default: return "The batch operation";
    }
}

// The jobs whose second line is the account list (44 sends none, 45 a template name).
std::int32_t BatchJobAccountCount(std::int32_t AJobId, const std::vector<std::string>& lines) {
    // The size test guards lines[1]. Job 35 with a second line "A1,A2" counts 2; job 44 counts 0
    // whatever its lines hold.
    if (AJobId == 44 || AJobId == 45 || lines.size() < 2) return 0;
    StringList accounts;
    accounts.SetCommaText(lines[1]);
    return accounts.Count();
}

// Until the batch library registers its runners: reads the job's lines, answers it and fails it
// as not available, keeping the job's status file as a runner does.
std::int32_t StandInBatchJobRunner(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                   const TCallBackTerminateFuncType&, const TCallBackFuncType& ALog) {
    const std::string jobName = OrvandelJobName(AJobId);
    const auto log = [&](TObject* target, const std::string& text) {
        // An empty log callback drops the line, since calling an empty function would throw in the
        // middle of the job.
        if (ALog) ALog(target, text);
    };
    TQVOrvandelSvc* svc = QVOrvandelSvc();
    // Both ways out after the lines are read, the early return and the final throw, run this.
    // Without a service object the holder is simply freed here.
    const auto finishStatus = [&] {
        if (svc)
            svc->FinishManualJobLog(AHolder);
        else
            AHolder.reset();
    };
    log(nullptr, "Starting " + jobName);

    // A null context, or one that is not a TJobConnection, gives null. The read loop is then
    // skipped and the job ends as if its end-of-data line never came.
    auto* client = dynamic_cast<TJobConnection*>(AContext);
    std::vector<std::string> lines;
    bool ended = false;
    if (client) {
        try {
            // With 64 lines stored the loop reads once more, so 64 parameter lines followed by the
            // end-of-data line are accepted. A 65th parameter line is stored, ends the loop and
            // leaves ended false.
            while (!ended && lines.size() <= kMaxBatchJobLines) {
                std::string line = client->Connection().ReadLn();
                ended = SameText(line, kEndOfData);
                if (!ended) lines.push_back(std::move(line));
            }
        } catch (const TcpError&) {
            // The connection ended or went quiet before its end-of-data line.
        }
    }
    // No client, a broken connection and too many lines all arrive here. Nothing is sent to the
    // client, and the result is the negated job id, for example -35 for job 35.
    if (!ended) {
        log(nullptr, "Error - End of Data message not received for " + jobName + " job. Cannot continue.");
        finishStatus();
        return -AJobId;
    }
    // ended can only have become true through a client's line, so client is not null from here on.
    TcpConnection& conn = client->Connection();
    conn.WriteLn(kAcknowledged, true);

    // This text is the outcome unless preparing the status file fails below.
    std::string failure = NotAvailableText(BatchJobOperation(AJobId)) + ".";
    try {
        // Job name, folder and account count go into the status file. The first parameter line is
        // passed along as well, or an empty string when the client sent none.
        if (svc)
            svc->PrepareManualJobLog(AHolder, AJobId, BatchJobAccountCount(AJobId, lines),
                                     lines.empty() ? std::string() : lines[0], svc->Folders().AppLogFiles, jobName);
    } catch (const std::exception& e) {
        // A status file that cannot be prepared does not end the job here: its error replaces the
        // not-available text, and the client still gets its failure answer.
        failure = e.what();
    }
    const std::string text = "Unable to execute " + jobName + " Error : " + failure;
    log(nullptr, text);
    // The text has already gone to the job log through the null target. It is repeated with the
    // holder as target only when there is a holder with an open status file.
    if (AHolder && AHolder->AppJobLogHandle) {
        AHolder->JobLogLevel = 2;  // a line of the status file's details
        log(AHolder.get(), text);
    }
    try {
        conn.WriteLn(kJobFailed, true);
    } catch (const TcpError&) {
        // The client left; the failure is raised all the same.
    }
    finishStatus();
    // The exception carries the bare reason, without the "Unable to execute" prefix that was
    // logged. Once the lines are complete the runner therefore ends by throwing and returns no
    // result code.
    throw Exception(failure);
}

// The fallback CreateDBFixups returns when the library has registered no maker. It knows a single
// dated fix-up and leaves the preferences alone.
class BuiltInDBFixups final : public TDBFixups {
public:
    using TDBFixups::TDBFixups;
    void DoAllQuorvelDBFixup(TDateTime startDate) override {
        // The limit is exclusive: 23 April 2008 runs the fix-up, 24 April 2008 does not. A zero or
        // negative date runs it as well.
        if (startDate <= 0.0 || startDate < EncodeDate(2008, 4, 24)) DoVer2008_0424QuorvelOrvandelFixup();
    }
    void DoAllQuorvelPrefsFixup(TServerSettings&) override {}
};

}  // namespace

void TOrvandelBatchValuations::SetAdditionalParams(TDnloadType iDnloadType, bool iCarryOverPriorPricesOk,
                                                   bool iXferFromBlotter, bool iRemoveDups,
                                                   std::int32_t iRecomputeTaxes, bool iReconcile, bool iForceRecalc,
                                                   std::uint8_t PurgePriorVals, std::uint8_t iBondAmortSpec,
                                                   std::uint8_t iSymbolFixupType, const std::string& iFixupSymbols,
                                                   TMultiValDates iMultiValDateSpecs, bool iCheckSkipDupTrns) {
    DnloadType = iDnloadType;
    CarryOverPriorPricesOk = iCarryOverPriorPricesOk;
    XferFromBlotter = iXferFromBlotter;
    RemoveDups = iRemoveDups;
    RecomputeTaxes = iRecomputeTaxes;
    Reconcile = iReconcile;
    ForceRecalc = iForceRecalc;
    BondAmortSpec = iBondAmortSpec;
    SymbolFixupType = iSymbolFixupType;
    FixupSymbols = iFixupSymbols;
    // The symbols are kept both as the given text and as a parsed list, so code that changes one
    // must change the other.
    FixupSymbList.SetCommaText(iFixupSymbols);
    MultiValDateSpecs = iMultiValDateSpecs;
    CheckSkipDupTrns = iCheckSkipDupTrns;

    struct Purge {
        std::int32_t RetainDays;
        TDLPeriodType Retain;
    };
    // Indexed by PurgePriorVals - 1, so the order of the rows is part of the parameter's meaning:
    // 2 picks 30 days with dlpMonthly, 3 picks 1 day with dlpWeekly.
    static constexpr Purge kPurges[] = {
        {7, TDLPeriodType::dlpWeekly},
        {30, TDLPeriodType::dlpMonthly},
        {1, TDLPeriodType::dlpWeekly},
        {1, TDLPeriodType::dlpMonthly},
    };
    if (PurgePriorVals == 0) {
        // Only the flag is cleared; PurgeRetainDays and RetainPrdType keep their earlier values
        // and mean nothing while it is false.
        PurgePrdType = false;
    } else if (PurgePriorVals <= std::size(kPurges)) {
        PurgePrdType = true;
        PurgeRetainDays = kPurges[PurgePriorVals - 1].RetainDays;
        RetainPrdType = kPurges[PurgePriorVals - 1].Retain;
    }
}

void TDBFixups::DoVer2008_0424QuorvelOrvandelFixup() {
    IniFile ini(GetQVUserScriptsPath() + std::string(kAutoTaskFileName));
    // Decided under the file's writer lock, so a section another writer adds meanwhile is kept.
    ini.Modify([](IniDocument& doc) {
        // The section is tested as a whole: if it exists, its values stay as they are and absent
        // ones are not filled in. This also lets the fix-up run repeatedly without undoing a
        // user's changes.
        if (doc.HasSection("SymbolActivation")) return false;
        doc.Set("SymbolActivation", "TaskPeriod", "dlpWeekly");
        doc.Set("SymbolActivation", "TaskEnabled", "1");
        doc.Set("SymbolActivation", "TaskDesc", "Set Status of Symbols");
        return true;
    });
}

std::unique_ptr<TDBFixups> CreateDBFixups(TObject* owner, TDateTime versionDate) {
    if (auto make = BatchOpsLibrary().DBFixups) return make(owner, versionDate);
    return std::make_unique<BuiltInDBFixups>(owner, versionDate);
}

// Ids 29 to 34 lie in the gap and are refused.
bool IsBatchRunnerJob(std::int32_t AJobId) { return AJobId == 28 || (AJobId >= 35 && AJobId <= 45); }

TBatchJobRunner BatchJobRunnerFor(std::int32_t AJobId) {
    // Other ids get an empty function, so the caller has to test the result before calling it.
    if (!IsBatchRunnerJob(AJobId)) return {};
    // One local copy is searched, so that found and end() belong to the same map and stay valid
    // until the return.
    const TBatchOpsLibrary library = BatchOpsLibrary();
    const auto found = library.Runners.find(AJobId);
    if (found != library.Runners.end() && found->second) return found->second;
    return StandInBatchJobRunner;
}

// The result is inverted from the usual: true means the value could not be written, false means it
// was. Exceptions are traced and turned into true, so they do not reach the caller. Writing under
// HKEY_LOCAL_MACHINE normally needs administrator rights.
bool WriteCurrentVersionRegValue(const std::string& valueName, const std::string& valueText) {
    try {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(kCurrentVersionKey, true)) return true;
        reg.WriteString(valueName, valueText);
        return false;
    } catch (const std::exception& e) {
        DebugTrace(fmt::format("  Cannot write {} under {}: {}", valueName, kCurrentVersionKey, e.what()));
        return true;
    }
}

}  // namespace qv
