#pragma once
// The valuation record class: fills a valuation row from the account's positions of its date,
// applies one position change as deltas, reprices a row's positions, estimates income and accrued
// fees, keeps the fund figures, marks the next valuation perturbed, deletes a row with its position
// and fund-share rows, and copies freshly summed figures into the account and client rows.
// Every operation works on the current row; summing and deltas leave it posted, not saved.
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class StringList;
class TPPOrec;
class TPPOsecurityFigures;

class TPVLrec : public TADOrec {
public:
    using TADOrec::TADOrec;

    // Recomputes the current row from the account's positions of its date (PPOrecs when given and
    // not empty, else the positions read here), then the account and client rows, then marks the
    // next valuation. CallingFcnName is logged; "intraday" in it (any case) makes today's row a
    // valuation-only row, and text after an "=" past its first character is the intraday time.
    void SumPVLrecFromPPOrecs(TPPOrec* PPOrecs, std::string_view CallingFcnName, bool UpdateSPHforManualPrices);
    // Applies the deltas of one position change to the current row and posts it.
    void UpdatePVLrecForPPOchange(Currency DeltaValue, Currency DeltaCost, Currency DeltaCash, Currency DeltaEstTax,
                                  Currency DeltaMrgnInt, Currency DeltaAddns, Currency DeltaRemovals,
                                  Currency DeltaMrgnAvail, bool MissingPrice, bool IntradayPrice, bool StalePrice,
                                  std::string_view CallingFcnName);
    // Reprices the positions of the current row's account and date and sums the row again.
    void PricePPOrecs(bool MissingStaleOrIntradayOnly, const StringList* RepriceSymbList);
    // The estimated yearly income of the positions as of the row's date; 0 for a future row.
    Currency CalcPVLEstIncome();
    // Marks the account's next valuation perturbed (fund accounts, FailSafePerturbedFlags on);
    // true when the next row of this set was marked.
    bool PerturbNextPVLrec();
    // Sets account and date and clears the per-date columns of the current row; posts.
    void InitializeNonCumulativeFlds(std::string_view AcctNum, TDateTime Date);
    // Deletes the row's positions and fund-share rows (saved at once) and the row itself (saved
    // with the caller's next batch update).
    void DeleteWithDependents();
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;

    // Steps of the operations above (public for the tests).
    void SumPVLrecFromPosRecs(TPPOrec& PPOrecs, Currency& FuturesOffset, bool& Changed,
                              std::string_view CallingFcnName, bool UpdateSPHforManualPrices);
    void UpdateLiabilityPPOrec(TPPOrec& PPOrecs, Currency FuturesOffset);
    void UpdateCDTandADTrecsFromPVL(std::string_view AcctNum, TDateTime IntraDayTime, TDateTime ValDate);
    void UpdateFundAcctgFields(double PriorNAV);
    void CalcPVLEstAccruedFees();

private:
    // While a summing runs: the security figures it has read, and the positions of the row's day
    // when it read them itself, which its income estimate takes instead of reading them again when
    // they are the rows it would read.
    TPPOsecurityFigures* summingSecurities_ = nullptr;
    TPPOrec* summingDayPositions_ = nullptr;
};

}  // namespace qv
