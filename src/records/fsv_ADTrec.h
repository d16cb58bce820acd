#pragma once
// The account record class (record type 3): default names, opening date, the figures of the latest
// valuation, the intraday figures, the minimum retirement withdrawal rate, the option preferences and
// the maintenance commands of the command column and the fix-up number.
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TADTrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    void AfterCreate() override;
    // The columns of FldSet (the latest-valuation figures always) on the current row or, with
    // DoAllRecs, on every row; frozen rows are passed over. Writes the set; when accounts need
    // intraday prices, asks for them and refreshes the set.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // Fills ADT_ShortAccountName (FldId 6) or ADT_AccountTitle (9) from the client's names when empty.
    void SetDefaultAccountNames(int FldId);
    // The minimum yearly withdrawal of a retirement account in percent of its value, from
    // "IRALifeExp.ini"; 0 when a figure is missing. Date is not used.
    double GetMinRetireWDFRateForDate(TDateTime Date);
    // ADT_BaseCurrency of the current row, else the preference.
    std::string GetBaseCurrency();
    // ADT_PerturbedDate of the current row from the account's earliest perturbed valuation: Null
    // without one; else that date when the column is empty, not above 0 or later.
    void SetPerturbedDate();
    // Copies the login user's option and index preferences into an account that follows them.
    void UpdateAcctOptionsFromProgPrefs();

    // ---- maintenance commands (fsv_ADTrec_fixups.cpp), on the account of the current row
    // Runs fix-up FixupId (-2, -1, 1 to 10; any other id only logs) on the account; FldId is the
    // command column's id (21) when its words asked, 0 for the fix-up number. Logs
    // "FixupFunction=<id> for Acct#<account>". A fix-up that writes several sets writes them as one
    // unit; the engine's recomputations run after it. Fix-up -1 leaves the sweep fund in the command
    // column as a pending change of this set.
    void FixupFunctions(int FixupId, std::string_view AcctNum, int FldId);
    // "FIXUPCBA=<symbol>" (no symbol: all): folds each cost-basis adjustment into the buy of its day,
    // else of the day before, and deletes it.
    void MergeCBAsWithBuys(std::string_view FixupStr);
    // One pass of the above with the buy dated DayOffset (0 or -1) days from the adjustment; true
    // when an adjustment was merged. The changes stay pending in the two sets.
    bool MatchCBAsToBuys(TADOrec& BuyRecs, TADOrec& CBArecs, int DayOffset);
    // "UPCASE SYMBOLS[=<symbol>]": upper-cases the account's transaction symbols and the positions of
    // the symbols it changed.
    void ForceUpperCasePFSymbols(std::string_view FixupStr);

    TDateTime PriorIntraDayDT = 0;   // when this set last asked for intraday prices
    double MinIntraDayInterval = 0;  // PriceRefreshInterval of "16:00" at creation

private:
    // The command words of ADT_MiscUserFields3 and the fix-up number of ADT_FundAcctgNAVdecimal on
    // the current row, which is in edit.
    void RunCommandWords();
    void RunFixupNumber();
};

}  // namespace qv
