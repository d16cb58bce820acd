/*
 * Gives a batch operation its working base: a database callback, a facade that reports through it,
 * the paced lines of an account loop and the writing of generated transactions. A callback that
 * cannot be made does not stop construction; the reason is kept as text and raised later by
 * RaiseWithoutDatabase. Generated rows start in the empty set of NewTransSet, are filled by the
 * two insert methods and posted by the caller. UpdateNewPTRrecsToDB then stores them, and either
 * moves the flagged ones to the blotter or has the engine recompute the accounts concerned.
 */
#include "batch/fsv_BchOps.h"

#include <cmath>
#include <exception>

#include "batch/QVExtract.h"
#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_ClBk.h"

namespace qv {
namespace bchops_detail {

constexpr int kBlotterFlagBit = 0;           // the row goes to the transaction blotter
constexpr int kForeignCurrencyBit = 16;      // the security's currency is not the account's
constexpr std::size_t kMaxUserIdLength = 255;
constexpr std::uint8_t kExtractAccountNumbers = 3;

}  // namespace bchops_detail

void SetFieldOrRaise(TADOrec& Rec, int FldId, const Variant& Value) {
    if (Rec.SeTFld(FldId, Value)) return;
    throw Exception("The column " + std::string(FieldNameById(Rec.Rectype, FldId)) + " of " +
                    std::string(RecTypeTableName(Rec.Rectype)) + " could not be written; the job log has the reason.");
}

TBatchOpsCore::TBatchOpsCore(const TBatchOpsArgs& Args) {
    using namespace bchops_detail;
    // Only the callback is built inside the try. An exception from building the facade below still
    // leaves the constructor.
    try {
        CallBackObj_ = std::make_unique<TIOCallBackType>(Args.LogTarget, Args.Log, Args.Terminated, Args.DBConnection);
    } catch (const std::exception& e) {
        NoDatabase_ = e.what();
    }
    FsvOps_ = std::make_unique<TFsvOps>(Args.LogInUser.UserId.substr(0, kMaxUserIdLength));
    if (CallBackObj_) FsvOps_->SetCallback(CallBackObj_.get());
}

// Defaulted here and not in the header, because the unique_ptr members need the complete types to
// delete them and the header only declares those types.
TBatchOpsCore::~TBatchOpsCore() = default;

void TBatchOpsCore::RaiseWithoutDatabase() const {
    if (!NoDatabase_.empty()) throw Exception(NoDatabase_);
}

void TBatchOpsCore::Progress(const std::string& Msg) { FsvOps_->Progress(Msg); }

// The fraction is cut, not rounded, so 99.99 prints as 99% and a loop never claims 100% early.
void TBatchOpsCore::ProcStatusProgress(const std::string& Msg, double Pct) {
    // A percentage that is no number must not become an arbitrary integer.
    const long long whole = std::isfinite(Pct) ? static_cast<long long>(std::trunc(Pct)) : 0;
    Progress(Msg + " " + std::to_string(whole) + "%");
}

// The test on Count also guards the division. With 25 accounts, Index 10 gives 11 * 100.0 / 25,
// printed as 44%.
void TBatchOpsCore::AccountLoopProgress(int Index, int Count) {
    if (Count > 0 && Index % 10 == 0) ProcStatusProgress("PercentDone", (Index + 1) * 100.0 / Count);
}

void TBatchOpsCore::AccountLoopDone() { ProcStatusProgress("PercentDone", 100); }

bool TBatchOpsCore::EntryNamesNoAccount(const StringList& Accounts, int Index) {
    // The facade unquotes an entry before it reads it: '*', '' and " " name every account there too.
    if (!IsAnyValue(Trim(UnquoteText(Accounts[Index])))) return false;
    Progress("Entry " + std::to_string(Index + 1) + " of the account list names no account and was skipped.");
    return true;
}

// A skipped entry still counts towards the percentage. Work gets the entry as it stands in the
// list, quotes included, and an exception from it leaves the loop before the closing 100% line.
void TBatchOpsCore::ForEachAccount(const StringList& Accounts,
                                   const std::function<void(const std::string& Acct)>& Work) {
    const int count = Accounts.Count();
    for (int i = 0; i < count; ++i) {
        if (!EntryNamesNoAccount(Accounts, i)) Work(Accounts[i]);
        AccountLoopProgress(i, count);
    }
    AccountLoopDone();
}

void TBatchOpsCore::UpdateNewPTRrecsToDB(TPTRrec& PTRrecs, bool ToBlotter, TAffectRecords AffectRecords,
                                         TADOrec* Related) {
    using namespace bchops_detail;
    Progress("UpdateNewPTRrecsToDB");
    // With Related, both updates run inside one Atomically call, the related rows first and always
    // in full; AffectRecords limits only the generated set.
    const auto write = [&](TAffectRecords affect) {
        if (!Related) return PTRrecs.UpdateBatch(affect);
        FsvOps_->Atomically([&] {
            Related->UpdateBatch(arAll);
            PTRrecs.UpdateBatch(affect);
        });
    };
    if (ToBlotter) {
        // The copy raises when the blotter write fails, before any flagged row leaves the set, so
        // no generated row is lost.
        PTRrecs.FsFirst();
        PTRrecs.CopyFlaggedTransRecsToBlotter(true);
        PTRrecs.FsFirst();
        // Deleting brings the following row under the cursor, so only the other branch calls Next;
        // advancing after a delete would skip a row.
        while (!PTRrecs.Eof()) {
            if (PTRrecs.GetCtrlBit(kBlotterFlagBit))
                PTRrecs.FsDelete();
            else
                PTRrecs.Next();
        }
        // AffectRecords is not consulted in blotter mode: whatever is left in the set is written.
        write(arAll);
    } else {
        // The rows must be stored before the recompute below, which is handed only account numbers
        // and not the rows themselves.
        write(AffectRecords);
        StringList accounts;
        // Duplicates are dropped only in a sorted list, so both settings are needed. Rows for B-2,
        // A-1 and B-2 give A-1,B-2, and each account is recomputed once.
        accounts.SetSorted(true);
        accounts.SetDuplicates(dupIgnore);
        if (AffectRecords == arAll) {
            PTRrecs.FsFirst();
            for (; !PTRrecs.Eof(); PTRrecs.Next()) accounts.Add(PTRrecs.TFldText(ptrf::ClientAccountNumber));
        } else if (PTRrecs.IsOnRecord()) {
            accounts.Add(PTRrecs.TFldText(ptrf::ClientAccountNumber));
        }
        Progress("Accts=" + accounts.CommaText());
        // An empty account list needs no engine. Otherwise a missing engine raises here, after the
        // rows have been written.
        if (accounts.Count() > 0 && !FsvOps_->PFXcalcs())
            throw Exception("The valuation engine is not available, so the accounts of the new transactions cannot be "
                            "recomputed.");
        for (int i = 0; i < accounts.Count(); ++i)
            FsvOps_->PFXcalcs()->UpdatePFforPerturbedPTRrecs(accounts[i], true, TDnloadType::DontDnload, true, -1);
    }
    Progress("UpdateNewPTRrecsToDB done");
}

std::unique_ptr<TPTRrec> TBatchOpsCore::NewTransSet() {
    // No row has sequence number -1: the set opens empty with every column.
    std::unique_ptr<TPTRrec> rows = RecAs<TPTRrec>(FsvOps_->GetADOrecWithSeqNum(rt::PTR, -1, "*"));
    if (!rows) throw Exception("The transactions table has no sequence column, so no transaction can be generated.");
    return rows;
}

void TBatchOpsCore::InsertGeneratedRow(TPTRrec& Rows, std::string_view Acct, std::string_view Symbol,
                                       std::string_view Tac, TDateTime ADate, bool ToBlotter) {
    using namespace bchops_detail;
    Rows.FsAppend();
    Rows.SeTFld(ptrf::ClientAccountNumber, Variant(std::string(Acct)));
    // The floor drops the time of day: 45412.75 is stored as 45412.
    Rows.SeTFld(ptrf::Date, Variant::FromDate(std::floor(ADate)));
    Rows.SeTFld(ptrf::Symbol, Variant(std::string(Symbol)));
    Rows.SeTFld(ptrf::TAC, Variant(std::string(Tac)));
    Rows.SeTFld(ptrf::Perturbed, Variant(true));
    Rows.SeTFld(ptrf::XRate, Variant(1.0));
    if (ToBlotter) Rows.SetCtrlBit(kBlotterFlagBit, true);
}

void TBatchOpsCore::InsertGeneratedTrans(TPTRrec& Rows, std::string_view Acct, std::string_view Symbol,
                                         std::string_view Tac, TDateTime ADate, bool ToBlotter) {
    using namespace bchops_detail;
    InsertGeneratedRow(Rows, Acct, Symbol, Tac, ADate, ToBlotter);
    if (!FsvOps_->FSUserPrefs().MultiCurrencyPortfolios()) return;
    const std::string acctCurrency = Trim(FsvOps_->GetADTData(Acct, adtf::BaseCurrency).AsString());
    const std::string secCurrency = Trim(FsvOps_->GetSLFData(Symbol, slff::Currency).AsString());
    // A blank currency on either side counts as no difference, and letter case is ignored; the row
    // then keeps the rate of 1 set by InsertGeneratedRow.
    if (acctCurrency.empty() || secCurrency.empty() || SameText(acctCurrency, secCurrency)) return;
    Rows.SetCtrlBit(kForeignCurrencyBit, true);
    TDateTime rateDate = 0;
    Rows.SeTFld(ptrf::XRate,
                Variant(FsvOps_->GetXrateForAcctDateAndSymbol(Acct, std::floor(ADate), Symbol, rateDate, 1.0)));
}

bool TBatchOpsCore::ExtractAndSaveAccts(const StringList& ExtrAcctsList) {
    using namespace bchops_detail;
    if (ExtrAcctsList.Count() == 0) return true;
    Progress("Extracting " + std::to_string(ExtrAcctsList.Count()) +
             " accounts before Transfer operation. May take a while...");
    const TCallBackFuncType log = CallBackObj_ ? CallBackObj_->CallingAppFuncHandle : TCallBackFuncType();
    // The extractor reports success as 0. A false result tells the caller to give up the transfer.
    if (ExtractAccountsToZip(kExtractAccountNumbers, ExtrAcctsList, *FsvOps_, log) == 0) return true;
    Progress(" Unable to Auto-Extract Accounts. Cannot continue with Transfer.");
    return false;
}

}  // namespace qv
