#pragma once
// Generating the income transactions that securities' distributions produce in accounts: dividends,
// interest, gain distributions, returns of capital, rent, splits and annuity payments, each in the
// code the account's per-security setting asks for (as paid, withdrawn, to cash, reinvested or swept
// into a money-market fund), from the distribution history or, for securities that ask for it, from
// their own payment dates and rate.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv {

class TADOrec;
class TPTRrec;

class TDistrGen final : public TBatchOperation<> {
public:
    // Today as the whole range, symbols excluded (none listed), no settlement-day shift.
    explicit TDistrGen(TBatchOpsArgs args);
    ~TDistrGen() override;

    // "Date Specification Error: Start Date must preceed End Date!" when StartDate is after EndDate.
    bool ValidInputData(std::string& ErrorMsg) override;

    // Every distribution of the symbols the account held or traded in the range; each one is written
    // (and the account recomputed, or its rows sent to the blotter) before the next is worked out.
    void DistribsForAccount(const std::string& AcctNum);
    // The transaction (with its sweep purchase or cash in lieu) of one distribution row, inserted into
    // PTRrecs, the account's rows of the symbol from the day before the ex-date to the payment date.
    // With dcOverWrite the rows of an earlier run on the payment date and code give way, and with
    // them their sweep purchases (written with PTRrecs by DistribsForAccount). InsertCount grows by
    // one for each inserted row.
    void MakeDistribTrans(const std::string& AcctNum, const std::string& Symbol, int& InsertCount, TPTRrec& PTRrecs,
                          TADOrec& SDHrec);
    // The code to generate for the distribution row under the account's setting (PLSrec may be
    // nullptr), on the short side when Shares is negative.
    TacNum GetDistribTac(TADOrec& SDHrec, TADOrec* PLSrec, double Shares);
    // "DV+" and "IN+" become "DV-" and "IN-" for negative Shares; anything else stays.
    static TacNum ShortSideTac(TacNum Tac, double Shares);
    // Cash in lieu of the fractional shares of the split row just posted (the current row), for
    // whole-shares-only securities.
    void MakeCashInLieuTrans(TPTRrec& PTRrecs, TADOrec& SDHrec, int& InsertCount, double XRate);

    TDateTime StartDate;
    TDateTime EndDate;
    std::string Symbols;  // comma list of symbols, or "types=" and security types; 255 characters count
    TIncludeExcludeAction SymbsIncludeExclude = TIncludeExcludeAction::ieExclude;
    bool AdjustForSettleDays = false;
    // Symbols found to need nothing in this run (suppressed, excluded by type, without distributions):
    // not looked at again for later accounts.
    StringList NoDistribsList;

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    // Sweep purchases of replaced rows, deleted when the distribution's rows are written.
    void DeleteReplacedSweeps(const std::string& AcctNum, const std::string& Symbol, TDateTime PayDate,
                              const std::string& FundSymbol, const std::vector<Currency>& ReplacedAmounts);
    std::unique_ptr<TADOrec> ReplacedSweeps_;
    // A symbol's security row and distribution rows, which depend on the run's dates alone: read for
    // the first account that holds the symbol, reused for the others.
    struct TSymbolRows {
        std::unique_ptr<TADOrec> Security;
        std::unique_ptr<TADOrec> Distribs;  // none: the symbol's rows could not be had
    };
    std::map<std::string, TSymbolRows> SymbolRows_;
    // The stored rows the current distribution replaces (its earlier rows and their sweeps).
    std::vector<std::int64_t> ReplacedSeqs_;
};

}  // namespace qv
