#pragma once
// The account record class (record type 3): default names, opening date, the figures of the latest
// valuation, the intraday figures, the minimum retirement withdrawal rate and the option preferences.
#include <string>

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

    TDateTime PriorIntraDayDT = 0;   // when this set last asked for intraday prices
    double MinIntraDayInterval = 0;  // PriceRefreshInterval of "16:00" at creation
};

}  // namespace qv
