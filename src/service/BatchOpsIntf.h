#pragma once
// What the job server and the monitor thread ask of the batch-operation library: the batch
// valuation, reconciliation and valuation-utility operations, the batch-job runners, the account
// extract and the schema fix-ups. That library lives above this one and registers its
// implementations at start-up (SetBatchOpsLibrary); without it the built-in stand-ins below say
// plainly that the work is not available.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Connection;
class TServerSettings;

// The logged-in user of a batch run.
struct TLogInUserInfo {
    std::string UserId;
    std::uint8_t UserLevel = 0;
    TServerSettings* Settings = nullptr;  // not owned; nullptr: TheServerSettings()
};

// The constructor arguments every batch operation takes, in the order of the operations' own
// constructors.
struct TBatchOpsArgs {
    TObject* LogTarget = nullptr;  // a connection, a TClbkAppLogInfoType or none (the job log)
    Connection* DBConnection = nullptr;  // none: the operation opens its own
    TCallBackTerminateFuncType Terminated;
    TLogInUserInfo LogInUser;  // copied
    TCallBackFuncType Log;
};

// One property of an operation's published text view: its name, its text and, for the writable
// ones, how a text sets it (raises qv::Exception for a text it cannot read).
struct TPublishedProp {
    std::string Name;
    std::function<std::string()> Get;
    std::function<void(const std::string&)> Set;  // empty: read-only
};
using TPublishedView = std::vector<TPublishedProp>;

// The batch operation as its callers see it: the fields the callers set, the checks and dialog
// exchange of client programs and the run. The batch library's operations implement it.
class TBatchOps {
public:
    explicit TBatchOps(TBatchOpsArgs args) : Args(std::move(args)) {}
    virtual ~TBatchOps() = default;
    TBatchOps(const TBatchOps&) = delete;
    TBatchOps& operator=(const TBatchOps&) = delete;

    // The parameter check for callers that check first: true, or false with the message in
    // ErrorMsg. The base empties ErrorMsg and answers true.
    virtual bool ValidInputData(std::string& ErrorMsg);
    // Runs the operation for the listed accounts, in list order; an empty list: the accounts it
    // selects itself, which it then leaves in the list. Raises qv::Exception when the run fails.
    virtual void ExecuteBatchOperations(StringList& AcctList) = 0;
    // The accounts the operation proposes for selection; the base leaves the list as it is.
    virtual void GetPreselectedAccountsList(StringList& /*PreSelAcctList*/) {}
    // The dialog parameters: an array 0..1 of TotRecCount (32-bit) and Empty.
    virtual Variant GetBatchDlgParams();
    // Takes the dialog parameters back; the base ignores them.
    virtual void SetBatchDlgParams(const Variant& /*BatchParams*/) {}

    // CurRecCount / TotRecCount; 0 while TotRecCount is not positive.
    double GetProgressPct() const;
    // Grows the array by one element at its top and stores AValue there.
    static void AddToBatchParams(Variant& ABatchParams, const Variant& AValue);

    // The published text view, in order: the base's five properties, then each subclass's.
    TPublishedView Published();
    // The text of one published property; raises qv::Exception for a name the view lacks.
    std::string PublishedText(std::string_view Name);
    // How the subclasses' getters render their fields: a date as its whole-day serial number, a
    // Boolean as "True" or "False", a number as its shortest text.
    static std::string PublishedDate(TDateTime Date);
    static std::string PublishedBool(bool Value);
    static std::string PublishedNumber(double Value);

    TBatchOpsArgs Args;  // Args.LogInUser: the requesting user's record
    std::int32_t TotRecCount = 0;
    std::int32_t CurRecCount = 0;
    TDataConflictActionType DataConflictAction = TDataConflictActionType::dcOverWrite;  // of the blotter transfer
    bool SendToTransBlotter = false;  // generated rows go to the transaction blotter
    std::int32_t OrvandelJobId = 0;   // the job that made it; set where one operation serves several
    bool FNeedAccountsSelected = true;  // false for an operation that names its own accounts

protected:
    // Appends the subclass's properties after its base's (call the base first).
    virtual void AddPublished(TPublishedView& View);
};

class TOrvandelBatchValuations : public TBatchOps {
public:
    using TBatchOps::TBatchOps;

    // Copies the values into their fields, splits FixupSymbols as comma text into FixupSymbList and
    // turns PurgePriorVals into the purge fields (0 off; 1 7 days weekly; 2 30 days monthly; 3 1 day
    // weekly; 4 1 day monthly; above 4 leaves them).
    void SetAdditionalParams(TDnloadType iDnloadType, bool iCarryOverPriorPricesOk, bool iXferFromBlotter,
                             bool iRemoveDups, std::int32_t iRecomputeTaxes, bool iReconcile, bool iForceRecalc,
                             std::uint8_t PurgePriorVals, std::uint8_t iBondAmortSpec, std::uint8_t iSymbolFixupType,
                             const std::string& iFixupSymbols, TMultiValDates iMultiValDateSpecs,
                             bool iCheckSkipDupTrns);

    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    TDateTime EffectiveDate = 0.0;
    std::int32_t OffsetDays = 0;
    std::int32_t PurgeRetainDays = 93;
    bool PurgePrdType = false;
    TDLPeriodType RetainPrdType = TDLPeriodType::dlpWeekly;
    TDnloadType DnloadType = TDnloadType::DontDnload;
    bool CarryOverPriorPricesOk = false;
    bool XferFromBlotter = false;
    bool RemoveDups = false;
    std::int32_t RecomputeTaxes = 0;
    bool Reconcile = false;
    bool ForceRecalc = false;
    std::uint8_t BondAmortSpec = 0;
    std::uint8_t SymbolFixupType = 0;
    std::string FixupSymbols;  // comma text
    StringList FixupSymbList;  // empty: all symbols
    TMultiValDates MultiValDateSpecs = TMultiValDates::mvd_SingleDate;
    bool CheckSkipDupTrns = true;
};

// OrvandelJobId 18, 29 or 30: manual, open-lot or realized-gains reconciliation.
class TOrvandelBatchRecon : public TBatchOps {
public:
    using TBatchOps::TBatchOps;
};

enum class TBatchValUtilAction : std::uint8_t { bvut_Nothing, bvut_DeleteVal, bvut_ApplyPrices };

class TOrvandelBatchValUtils : public TBatchOps {
public:
    using TBatchOps::TBatchOps;
    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    StringList* ChangedValuesList = nullptr;  // the caller's
    TBatchValUtilAction BatchValUtilAction = TBatchValUtilAction::bvut_Nothing;
};

// One table of an account extract: its record type and the field ids to write; an empty list
// stands for "*", every field of the table.
struct TExtractTableEntry {
    std::uint8_t RecType = 0;
    std::vector<std::uint8_t> Fields;
};

// Writes one XML file per table for the selected accounts and clients and zips them into
// FBasePath + FZipExtFileName.
class TQVGenDataExtract {
public:
    explicit TQVGenDataExtract(TServerSettings* settings) : FSettings(settings) {}
    virtual ~TQVGenDataExtract() = default;
    TQVGenDataExtract(const TQVGenDataExtract&) = delete;
    TQVGenDataExtract& operator=(const TQVGenDataExtract&) = delete;

    // 0 on success, another value on failure (said through FUpdateCallBackAdd).
    virtual std::int32_t ExtractData() = 0;

    TServerSettings* FSettings;  // not owned
    TCallBackFuncType FUpdateCallBackAdd;
    std::string FBasePath;
    std::string FZipExtFileName;
    bool FZipExtract = true;
    bool FScramblePersonalInfo = false;
    bool FIncludePricingInfo = false;
    StringList FExtractAccounts;
    StringList FExtRepIdStrList;
    std::vector<TExtractTableEntry> FExtractTables;
};

// The dated schema fix-ups run after a restore.
class TDBFixups {
public:
    TDBFixups(TObject* owner, TDateTime versionDate) : Owner(owner), VersionDate(versionDate) {}
    virtual ~TDBFixups() = default;
    TDBFixups(const TDBFixups&) = delete;
    TDBFixups& operator=(const TDBFixups&) = delete;

    // Every fix-up dated after the stored fix-up date (startDate 0: none given).
    virtual void DoAllQuorvelDBFixup(TDateTime startDate) = 0;
    virtual void DoAllQuorvelPrefsFixup(TServerSettings& settings) = 0;
    // Adds AutoTask.Ini's [SymbolActivation] when it is missing: TaskPeriod "dlpWeekly", TaskEnabled
    // 1, TaskDesc "Set Status of Symbols". An existing section is left as it is.
    virtual void DoVer2008_0424QuorvelOrvandelFixup();

    TObject* Owner;
    TDateTime VersionDate;
};

// A batch-job runner (jobs 28 and 35 to 45): reads the job's lines from AContext, answers it, keeps
// the job's status file through AHolder (which it takes over) and runs the operation. 0 done,
// -(job id) when the lines did not end with "Orvandel_Status_100", -1 when job 45's import failed;
// a failed run is raised after the client got "Orvandel_Status_201".
using TBatchJobRunner =
    std::function<std::int32_t(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                               const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog)>;

// What the batch-operation library provides; an empty member keeps the built-in stand-in.
struct TBatchOpsLibrary {
    std::function<std::unique_ptr<TOrvandelBatchValuations>(TBatchOpsArgs)> BatchValuations;
    std::function<std::unique_ptr<TOrvandelBatchRecon>(TBatchOpsArgs)> BatchRecon;
    std::function<std::unique_ptr<TOrvandelBatchValUtils>(TBatchOpsArgs)> BatchValUtils;
    std::function<std::unique_ptr<TQVGenDataExtract>(TServerSettings*)> GenDataExtract;
    std::function<std::unique_ptr<TDBFixups>(TObject* owner, TDateTime versionDate)> DBFixups;
    std::map<std::int32_t, TBatchJobRunner> Runners;  // by job id
};
// Set at start-up (tests set their doubles); a default-made one brings the stand-ins back.
void SetBatchOpsLibrary(TBatchOpsLibrary library);
// A copy of what is set.
TBatchOpsLibrary BatchOpsLibrary();

std::unique_ptr<TOrvandelBatchValuations> CreateOrvandelBatchValuations(TBatchOpsArgs args);
std::unique_ptr<TOrvandelBatchRecon> CreateOrvandelBatchRecon(TBatchOpsArgs args);
std::unique_ptr<TOrvandelBatchValUtils> CreateOrvandelBatchValUtils(TBatchOpsArgs args);
std::unique_ptr<TQVGenDataExtract> CreateQVGenDataExtract(TServerSettings* settings);
std::unique_ptr<TDBFixups> CreateDBFixups(TObject* owner, TDateTime versionDate);
// The runner of a batch job kind: the library's, else the stand-in that reads the job's lines,
// answers it and fails it as not available. Empty for a kind that has no runner.
TBatchJobRunner BatchJobRunnerFor(std::int32_t AJobId);
// The kinds that have runners: 28 and 35 to 45.
bool IsBatchRunnerJob(std::int32_t AJobId);

// Writes the value under HKLM "\Software\Quorvel\CurrentVersion". False when written, true when the
// key cannot be opened.
bool WriteCurrentVersionRegValue(const std::string& valueName, const std::string& valueText);

}  // namespace qv
