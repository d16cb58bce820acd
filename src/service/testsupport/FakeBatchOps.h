/*
 * Replaces the batch-operation factories with ones whose products report back to a single
 * recorder. Running a product copies its fields into a Run, Extract or Fixup under the recorder's
 * mutex, then gives the answer the test has set. Tests therefore set raise text, selected accounts
 * or extract result before the code under test runs, and read the copies afterwards. Products keep
 * a plain reference to the recorder, so it must outlive them.
 */
#pragma once
// Test doubles of the batch-operation library: batch operations, an account extract and schema
// fix-ups that record what they ran with, installed as the library while a RecordingBatchOps lives.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "service/BatchOpsIntf.h"

namespace qv::test {

// Keep one recorder alive at a time: the destructor installs an empty library, not the one that
// was there before. Copying is disabled because the installed factories hold this object's
// address.
class RecordingBatchOps {
public:
    // One ExecuteBatchOperations call: the operation's constructor arguments, its fields as they
    // were when it ran and the account list it was given.
    struct Run {
        // Fields that do not belong to the kind keep their defaults. A "BatchRecon" run, for
        // example, always shows StartDate 0.0, since its Snapshot overload copies nothing.
        std::string Kind;  // "BatchValuations", "BatchRecon" or "BatchValUtils"
        TBatchOpsArgs Args;
        // Taken before the operation adds selected accounts, so an empty vector here means the
        // caller passed an empty list.
        std::vector<std::string> AccountsGiven;
        bool SendToTransBlotter = false;
        std::int32_t OrvandelJobId = 0;
        // TOrvandelBatchValuations
        TDateTime StartDate = 0.0;
        TDateTime EndDate = 0.0;
        TDateTime EffectiveDate = 0.0;
        std::int32_t OffsetDays = 0;
        std::int32_t PurgeRetainDays = 0;
        bool PurgePrdType = false;
        TDLPeriodType RetainPrdType = TDLPeriodType::dlpNone;
        TDnloadType DnloadType = TDnloadType::DontDnload;
        bool CarryOverPriorPricesOk = false;
        bool XferFromBlotter = false;
        bool RemoveDups = false;
        std::int32_t RecomputeTaxes = 0;
        bool Reconcile = false;
        bool ForceRecalc = false;
        std::uint8_t BondAmortSpec = 0;
        std::uint8_t SymbolFixupType = 0;
        std::string FixupSymbols;
        std::vector<std::string> FixupSymbList;
        TMultiValDates MultiValDateSpecs = TMultiValDates::mvd_SingleDate;
        bool CheckSkipDupTrns = false;
        // TOrvandelBatchValUtils (StartDate and EndDate above)
        TBatchValUtilAction BatchValUtilAction = TBatchValUtilAction::bvut_Nothing;
        // Empty both when the operation had no list and when its list was empty.
        std::vector<std::string> ChangedValues;
    };
    struct Extract {
        std::string BasePath;
        std::string ZipExtFileName;
        bool ZipExtract = false;
        bool ScramblePersonalInfo = false;
        bool IncludePricingInfo = false;
        std::vector<std::string> Accounts;
        std::vector<std::string> RepIds;
        std::vector<TExtractTableEntry> Tables;
    };
    struct Fixup {
        std::string Call;  // "DoAllQuorvelDBFixup" or "DoAllQuorvelPrefsFixup"
        TDateTime VersionDate = 0.0;
        // Stays 0.0 for "DoAllQuorvelPrefsFixup", which is given no start date.
        TDateTime StartDate = 0.0;
    };

    // runners: batch-job runners the library offers besides the operations (by job id).
    explicit RecordingBatchOps(std::map<std::int32_t, TBatchJobRunner> runners = {}) {
        // The library is filled completely before it is installed, so no caller gets it half
        // built.
        TBatchOpsLibrary lib;
        lib.BatchValuations = [this](TBatchOpsArgs args) {
            return std::make_unique<Op<TOrvandelBatchValuations>>(*this, "BatchValuations", std::move(args));
        };
        lib.BatchRecon = [this](TBatchOpsArgs args) {
            return std::make_unique<Op<TOrvandelBatchRecon>>(*this, "BatchRecon", std::move(args));
        };
        lib.BatchValUtils = [this](TBatchOpsArgs args) {
            return std::make_unique<Op<TOrvandelBatchValUtils>>(*this, "BatchValUtils", std::move(args));
        };
        lib.GenDataExtract = [this](TServerSettings* settings) { return std::make_unique<GenDataExtract>(*this, settings); };
        lib.DBFixups = [this](TObject* owner, TDateTime versionDate) {
            return std::make_unique<DBFixups>(*this, owner, versionDate);
        };
        lib.Runners = std::move(runners);
        SetBatchOpsLibrary(std::move(lib));
    }
    ~RecordingBatchOps() { SetBatchOpsLibrary({}); }
    RecordingBatchOps(const RecordingBatchOps&) = delete;
    RecordingBatchOps& operator=(const RecordingBatchOps&) = delete;

    // Non-empty: every operation run raises qv::Exception with this message.
    void SetRaise(std::string message) {
        // Stays in force for each later operation until an empty message is set; extracts and
        // fix-ups ignore it.
        std::lock_guard lock(mu_);
        raise_ = std::move(message);
    }
    // The accounts an operation given an empty list selects and leaves in it.
    void SetSelectedAccounts(std::vector<std::string> accounts) {
        std::lock_guard lock(mu_);
        selected_ = std::move(accounts);
    }
    // What ExtractData answers.
    void SetExtractResult(std::int32_t result) {
        std::lock_guard lock(mu_);
        extract_result_ = result;
    }

    std::vector<Run> Runs() const {
        // The lock covers the copying of the whole vector, so the caller's result is unaffected by
        // operations that run later.
        std::lock_guard lock(mu_);
        return runs_;
    }
    std::vector<Extract> Extracts() const {
        std::lock_guard lock(mu_);
        return extracts_;
    }
    std::vector<Fixup> Fixups() const {
        std::lock_guard lock(mu_);
        return fixups_;
    }

private:
    // Copies field by field: a new field of the operation shows up in tests only once it is added
    // both to Run and here.
    static void Snapshot(const TOrvandelBatchValuations& op, Run& run) {
        run.StartDate = op.StartDate;
        run.EndDate = op.EndDate;
        run.EffectiveDate = op.EffectiveDate;
        run.OffsetDays = op.OffsetDays;
        run.PurgeRetainDays = op.PurgeRetainDays;
        run.PurgePrdType = op.PurgePrdType;
        run.RetainPrdType = op.RetainPrdType;
        run.DnloadType = op.DnloadType;
        run.CarryOverPriorPricesOk = op.CarryOverPriorPricesOk;
        run.XferFromBlotter = op.XferFromBlotter;
        run.RemoveDups = op.RemoveDups;
        run.RecomputeTaxes = op.RecomputeTaxes;
        run.Reconcile = op.Reconcile;
        run.ForceRecalc = op.ForceRecalc;
        run.BondAmortSpec = op.BondAmortSpec;
        run.SymbolFixupType = op.SymbolFixupType;
        run.FixupSymbols = op.FixupSymbols;
        run.FixupSymbList = op.FixupSymbList.ToVector();
        run.MultiValDateSpecs = op.MultiValDateSpecs;
        run.CheckSkipDupTrns = op.CheckSkipDupTrns;
    }
    static void Snapshot(const TOrvandelBatchValUtils& op, Run& run) {
        run.StartDate = op.StartDate;
        run.EndDate = op.EndDate;
        run.BatchValUtilAction = op.BatchValUtilAction;
        // The list is a pointer that may be null, unlike FixupSymbList above, which is a member of
        // its operation.
        if (op.ChangedValuesList) run.ChangedValues = op.ChangedValuesList->ToVector();
    }
    // Needed although it does nothing: Op calls Snapshot for every base, and without this overload
    // the BatchRecon version would not compile.
    static void Snapshot(const TOrvandelBatchRecon&, Run&) {}

    // One body serves all three operations. A Base must take TBatchOpsArgs in its constructor,
    // offer the common fields read below and have a matching Snapshot overload.
    template <class Base>
    class Op : public Base {
    public:
        Op(RecordingBatchOps& owner, std::string kind, TBatchOpsArgs args)
            : Base(std::move(args)), owner_(owner), kind_(std::move(kind)) {}
        // The order is record, raise, select. With selected accounts A1 and A2, an empty AcctList
        // is recorded as empty and ends as A1, A2, while a list holding B1 stays as it is.
        void ExecuteBatchOperations(StringList& AcctList) override {
            Run run;
            run.Kind = kind_;
            // The this-> is required: Base is a template parameter, so the compiler does not look
            // into it for a bare name.
            run.Args = this->Args;
            run.AccountsGiven = AcctList.ToVector();
            run.SendToTransBlotter = this->SendToTransBlotter;
            run.OrvandelJobId = this->OrvandelJobId;
            Snapshot(*this, run);
            // Nothing shared is touched before this point. The lock is then held to the end, so
            // the record, raise_ and selected_ are handled as one step; a throw releases it too.
            std::lock_guard lock(owner_.mu_);
            owner_.runs_.push_back(std::move(run));
            // Comes after the push, so a failed operation still appears in Runs(), and its account
            // list is left unfilled.
            if (!owner_.raise_.empty()) throw Exception(owner_.raise_);
            if (AcctList.IsEmpty())
                for (const auto& a : owner_.selected_) AcctList.Add(a);
        }

    private:
        RecordingBatchOps& owner_;
        std::string kind_;
    };

    class GenDataExtract : public TQVGenDataExtract {
    public:
        GenDataExtract(RecordingBatchOps& owner, TServerSettings* settings)
            : TQVGenDataExtract(settings), owner_(owner) {}
        std::int32_t ExtractData() override {
            // The values are matched to Extract's members by position. The neighbouring strings,
            // flags and lists have the same types, so a swap in either place would compile and
            // record wrong values.
            Extract e{FBasePath,
                      FZipExtFileName,
                      FZipExtract,
                      FScramblePersonalInfo,
                      FIncludePricingInfo,
                      FExtractAccounts.ToVector(),
                      FExtRepIdStrList.ToVector(),
                      FExtractTables};
            std::lock_guard lock(owner_.mu_);
            owner_.extracts_.push_back(std::move(e));
            // Only the answer is simulated: this override records the settings and writes no
            // extract.
            return owner_.extract_result_;
        }

    private:
        RecordingBatchOps& owner_;
    };

    class DBFixups : public TDBFixups {
    public:
        DBFixups(RecordingBatchOps& owner, TObject* o, TDateTime versionDate)
            : TDBFixups(o, versionDate), owner_(owner) {}
        void DoAllQuorvelDBFixup(TDateTime startDate) override { Add("DoAllQuorvelDBFixup", startDate); }
        // The settings argument is not recorded, and 0.0 fills the start date this call lacks.
        void DoAllQuorvelPrefsFixup(TServerSettings&) override { Add("DoAllQuorvelPrefsFixup", 0.0); }

    private:
        void Add(const char* call, TDateTime startDate) {
            std::lock_guard lock(owner_.mu_);
            // Filled by position as well: the version date given at construction comes before the
            // start date of the call, and both have the same type.
            owner_.fixups_.push_back({call, VersionDate, startDate});
        }
        RecordingBatchOps& owner_;
    };

    // Guards everything below it. It is mutable so that the const readers can lock it.
    mutable std::mutex mu_;
    std::string raise_;
    // Empty unless a test sets it, in which case an operation given an empty list leaves it empty.
    std::vector<std::string> selected_;
    std::int32_t extract_result_ = 0;
    std::vector<Run> runs_;
    std::vector<Extract> extracts_;
    std::vector<Fixup> fixups_;
};

}  // namespace qv::test
