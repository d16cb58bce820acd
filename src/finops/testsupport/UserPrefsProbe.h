#pragma once
// The user's preferences as fifty look-ups load them, and every field of a load as text, for
// comparing the facade's load with them.
#include <sstream>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"

namespace qv::test {

// Every field, one "name=value" line each.
inline std::string UserPrefsText(const TFSUserPrefs& p) {
    std::ostringstream o;
    o << "SuperRepId=" << p.SuperRepId << "\nQty=" << int(p.QtyDecPlaces) << "\nPrice=" << int(p.PriceDecPlaces)
      << "\nAmount=" << int(p.AmountDecPlaces) << "\nPercent=" << int(p.PercentDecPlaces)
      << "\nRatio=" << int(p.RatioDecPlaces) << "\nBatchValMonths=" << p.BatchValMonths
      << "\nFreezeMonths=" << p.FreezeMonths << "\nROIdays=" << p.ROIdaysPerYear
      << "\nSemiAnnual=" << p.SemiAnnualBondYTM << "\nRiskFree=" << p.RiskFreeRate
      << "\nTaxClass=" << p.DefaultTaxClass << "\nMultiCurrency=" << p.MultiCurrencyPortfoliosOn
      << "\nGenOptionClose=" << p.GenOptionCloseTransactions << "\nFlags=" << p.NoShortAcctg << p.NoWashLossAdj
      << p.NoValueAccrual << p.StrategyActive << p.NoLossCarryover << p.NoTaxComputations << p.OverridePrices
      << p.DoAccrueDiv << p.AcctIDActive << p.CashMarginActive << p.TrustAcctgActive << p.ForeignCashAcctg
      << "\nTaxLot=" << p.DefaultTaxLot << "\nBase=" << p.BaseCurrency << "\nDate=" << p.DateFormat
      << "\nTime=" << p.TimeFormat << "\nDec=" << p.DecSeparator << "\nOneK=" << p.OneKSeparator
      << "\nNegFmt=" << p.NegativeCurrencyFormat << "\nNegColor=" << p.NegativeDispColor
      << "\nFiscalYE=" << p.FiscalYE << "\nPrimary=" << p.PrimaryMarketIndex;
    for (const auto& s : p.SecondaryIndex) o << "\nSecondary=" << s;
    for (const auto& s : p.SchedReport) o << "\nReport=" << s;
    for (bool b : p.DoSchedRpt) o << "\nDoReport=" << b;
    return o.str();
}

// The preferences of the facade's user read by one GetUserPref look-up each.
inline TFSUserPrefs UserPrefsByLookUps(TFsvOps& ops) {
    TFSUserPrefs p;
    p.SuperRepId = Utf8Truncate(ops.GetUserPref("AuxSuperRepName", ""), 20);
    std::vector<std::string> values;
    for (const char* name : TFSUserPrefs::StoredPrefNames()) values.push_back(ops.GetUserPref(name, ""));
    p.AssignStored(values);
    return p;
}

}  // namespace qv::test
