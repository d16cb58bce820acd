#pragma once
// Mergers and tender offers booked for a list of accounts, and the freezing of the accounts' stored
// records up to a date.
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TPTRrec;

// Each account gives up PctTendered percent of its TenderedSymbol shares held on MergerDate at
// TenderPrice and receives MergedQtyRcvd MergedSymbol shares per share given up, with CashReceived
// per share as a dividend or a return of capital. Taxable: a sale and a purchase. Otherwise a
// delivery and a receipt, the receipt carrying the purchase date and cost of the shares given up.
// The tendered row is booked and its account recomputed first, so that its lots are relieved before
// the cost is read back; an account holding none of the tendered shares is left alone.
class TMergerTransGeneration final : public TBatchOperation<> {
public:
    explicit TMergerTransGeneration(TBatchOpsArgs args);

    bool ValidInputData(std::string& ErrorMsg) override;
    // One account of the run; nothing when it holds no tendered shares on the merger date.
    void MergeForAccount(const std::string& AcctNum);
    // Inserts a generated row of the account being merged, described by Description (else by the
    // security's own description), and leaves it in insert state for the caller to fill and post.
    void AddMergerTrans(TPTRrec& Rows, std::string_view Symbol, std::string_view Tac, TDateTime ADate);

    TDateTime MergerDate;              // today
    SymbolStr TenderedSymbol;
    double PctTendered = 100.0;
    double TenderPrice = 0;            // per share given up
    SymbolStr MergedSymbol;
    double MergedQtyRcvd = 0;          // new shares per share given up
    double CashReceived = 0;           // per share given up
    bool IsCashTaxable = true;         // a dividend, else a return of capital
    Str255x Description;               // empty: the security's description
    bool IsTaxable = false;            // a sale and a purchase, else a delivery and a receipt

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    std::string Acct_;  // the account MergeForAccount works on
};

// Freezes each account's transactions, valuations, positions and fund-accounting transactions up
// to NewFreezeDate, going back only as far as the newest row already frozen, and unfreezes every row
// after it.
class TFreezePortfoliosByDate final : public TBatchOperation<> {
public:
    explicit TFreezePortfoliosByDate(TBatchOpsArgs args);

    // One table of one account: AcctFldId and DateFldId are the table's account and date columns,
    // FrozenFldId its frozen flag.
    void FreezeTableForAccount(std::uint8_t RecType, int AcctFldId, int DateFldId, TDateTime FreezeDate,
                               const std::string& AcctNum, int FrozenFldId);

    TDateTime NewFreezeDate;        // the last day of the previous month
    bool UnfreezeDownstream = true; // carried for the callers; later rows are always unfrozen

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;
};

}  // namespace qv
