#pragma once
// Moving transactions between the transaction blotter and the transactions table: the blotter
// transfer (job 36) books each account's blotter rows and recomputes the account; the rollback
// (job 39) takes an account's transactions of a date range, of some symbols, codes and import
// sources, out of the table, into the blotter or only deleted, and marks its valuations from the
// earliest one taken for recomputation.
#include <string>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv {

class TADOrec;

class TTransTrnBlotter final : public TBatchOperation<> {
public:
    explicit TTransTrnBlotter(TBatchOpsArgs args);

    // Every account that has blotter rows, each once as a quoted literal ('1001'), appended to the
    // list; blank account texts and the texts " " and "" (quotes included) are left out.
    void GetPreselectedAccountsList(StringList& PreSelAcctList) override;
    // Books each account's blotter rows with DataConflictAction and recomputes the account; the
    // account loop's percentage after the first and every tenth account, none at the end.
    void BatchBlotterTransfer(const StringList& SelAcctList);

    bool CheckSkipDupTrns = true;  // a blotter row equal to a stored transaction is skipped

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;
};

class TRollbackTransactions final : public TBatchOperation<> {
public:
    explicit TRollbackTransactions(TBatchOpsArgs args);

    // After the base: a one-day range is widened to start a day earlier (the range takes the days
    // after its start up to its end); then the start must be after day 0 and before the end, and a
    // code list with ieInclude must name a known code.
    bool ValidInputData(std::string& ErrorMsg) override;
    // The work for each listed account; the source-file fields are read from the object. A code
    // list with ieInclude that names no known code rolls nothing back.
    void BatchTrnRollback(const StringList& SelAcctList, TDateTime StartDate, TDateTime EndDate,
                          const std::string& Symbols, TIncludeExcludeAction SymbsIncludeExclude,
                          const std::string& TacCodes, TIncludeExcludeAction TacsInExclude,
                          bool MoveTransactionsToTrnsBlotter);

    TDateTime StartDate;  // today; rows dated after it are taken
    TDateTime EndDate;    // today; the last day taken
    Str255x Symbols;      // comma list
    TIncludeExcludeAction SymbsIncludeExclude = TIncludeExcludeAction::ieExclude;
    Str255x TacCodes;  // three-letter codes in any text: each code found in it counts
    TIncludeExcludeAction TacsInExclude = TIncludeExcludeAction::ieInclude;
    bool MoveTransactionsToTrnsBlotter = true;  // else the rows are only deleted
    TIncludeExcludeAction SourceFileInExclude = TIncludeExcludeAction::ieInclude;
    Str255x SourceFile;  // comma list of import sources (PTR_ImportSource), case ignored

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    // The codes of TacCodes (every code when it is blank); Known: whether it names any.
    static TacSet TacCodeSet(const std::string& TacCodes, TIncludeExcludeAction TacsInExclude, bool& Known);
    // Flags the fetched rows to roll back (control bit 0) and answers how many; EarliestDate: the
    // earliest date of every fetched row, FrozenDate: the date of the first frozen row flagged.
    int FlagRows(TADOrec& Rows, const StringList& SymbList, TIncludeExcludeAction SymbsIncludeExclude,
                 const StringList& SourceList, TDateTime& EarliestDate, TDateTime& FrozenDate);
    // The account's first valuation after EarliestDate is marked for recomputation, when it has one.
    void MarkNextValuation(const std::string& Acct, TDateTime EarliestDate);
    // The account's rows from FrozenDate's day on are unfrozen until the frozen run ends.
    void UnfreezeFrom(const std::string& Acct, TDateTime FrozenDate);
};

}  // namespace qv
