#pragma once
// The base of every batch operation: its own database callback and facade bound to the requesting
// user, progress lines to whoever asked for the job, the standard progress of an account loop, the
// writing of generated transaction rows and the account extract taken before a transfer.
//
// The callers' view (fields, parameter check, dialog exchange, published texts) is the service's
// TBatchOps; TBatchOperation<Intf> adds this part to it, so an operation the dispatcher makes
// through a service interface derives from TBatchOperation<that interface>, any other from
// TBatchOperation<>. An operation does its work in RunBatchOperations.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/db/DbTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "service/BatchOpsIntf.h"

namespace qv {

class TFsvOps;
class TADOrec;
class TIOCallBackType;
class TPTRrec;

// Writes one column; a write that did not take has already been reported to the job's log, and
// the run stops rather than go on with the row half written.
void SetFieldOrRaise(TADOrec& Rec, int FldId, const Variant& Value);

class TBatchOpsCore {
public:
    // Opens the operation's own database callback (on Args.DBConnection when given) and binds a
    // facade for the user to it. A callback that cannot be made has already said why through
    // Args.Log; the facade then has none, its lines go nowhere and the run raises the reason.
    explicit TBatchOpsCore(const TBatchOpsArgs& Args);
    ~TBatchOpsCore();
    TBatchOpsCore(const TBatchOpsCore&) = delete;
    TBatchOpsCore& operator=(const TBatchOpsCore&) = delete;

    // Every log and progress line of the operation goes through here.
    void Progress(const std::string& Msg);
    // Msg, a blank, Pct truncated toward zero and "%" ("PercentDone 37%").
    void ProcStatusProgress(const std::string& Msg, double Pct);
    // The account loop's line after account Index (from 0) of Count: after the first and every tenth.
    void AccountLoopProgress(int Index, int Count);
    // The line after the loop, also after an empty one.
    void AccountLoopDone();
    // True, said with a line, when entry Index of the list is blank or "*" (a stray comma on the job's
    // account line): the facade's queries would take it for every account.
    bool EntryNamesNoAccount(const StringList& Accounts, int Index);
    // Runs Work for each account of the list in order with the standard progress lines, skipping
    // the entries that name no account.
    void ForEachAccount(const StringList& Accounts, const std::function<void(const std::string& Acct)>& Work);

    // Writes the generated rows pending in PTRrecs. ToBlotter: flagged rows go to the transaction
    // blotter instead of the transactions table, the rest to the table, and nothing is recomputed;
    // when the blotter copy fails it raises with every row still pending. Otherwise the pending rows
    // of AffectRecords are written and their accounts (the current row's with arCurrent) recomputed.
    // Related, when given, holds pending changes of rows outside the set (rows the generated ones
    // replace): they are written in one unit with the set's own.
    void UpdateNewPTRrecsToDB(TPTRrec& PTRrecs, bool ToBlotter, TAffectRecords AffectRecords,
                              TADOrec* Related = nullptr);
    // An empty transaction set to insert generated rows into; raises when the record classes are
    // not installed.
    std::unique_ptr<TPTRrec> NewTransSet();
    // Inserts a generated row of Acct and leaves it in insert state for the caller to fill and post:
    // account, ADate without time, Symbol, Tac, perturbed, rate 1; ToBlotter sets the blotter bit.
    void InsertGeneratedRow(TPTRrec& Rows, std::string_view Acct, std::string_view Symbol, std::string_view Tac,
                            TDateTime ADate, bool ToBlotter);
    // InsertGeneratedRow, and in a multi-currency installation a security whose currency differs from
    // the account's gets control bit 16 and the account's rate of the day.
    void InsertGeneratedTrans(TPTRrec& Rows, std::string_view Acct, std::string_view Symbol, std::string_view Tac,
                              TDateTime ADate, bool ToBlotter);
    // Saves an extract of the listed accounts; false (said through Progress) when it failed. An
    // empty list needs none.
    bool ExtractAndSaveAccts(const StringList& ExtrAcctsList);

    // Raises why the callback could not be made, if it could not.
    void RaiseWithoutDatabase() const;

    TIOCallBackType* CallBackObj() const { return CallBackObj_.get(); }
    TFsvOps& FsvOps() const { return *FsvOps_; }

private:
    std::unique_ptr<TIOCallBackType> CallBackObj_;
    // Declared after the callback so that it goes first: its record sets and engine read through the
    // callback's connection.
    std::unique_ptr<TFsvOps> FsvOps_;
    std::string NoDatabase_;  // why the callback could not be made
};

template <class Intf = TBatchOps>
class TBatchOperation : public Intf, public TBatchOpsCore {
    static_assert(std::is_base_of_v<TBatchOps, Intf>);

public:
    explicit TBatchOperation(TBatchOpsArgs args) : Intf(std::move(args)), TBatchOpsCore(this->Args) {}

    // An operation without its database fails here, before any work.
    void ExecuteBatchOperations(StringList& SelAcctList) final {
        RaiseWithoutDatabase();
        RunBatchOperations(SelAcctList);
    }

protected:
    // The operation's work over the accounts of the list, in list order; the base does nothing.
    // Exceptions reach the caller; what was written before stays written.
    virtual void RunBatchOperations(StringList& /*SelAcctList*/) {}
};

}  // namespace qv
