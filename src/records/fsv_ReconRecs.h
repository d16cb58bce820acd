#pragma once
// The custodian record classes of the open lots (record type 28) and the realized gains (27), and
// what they share with the reconciliation rows (TARCrec): the custodian's market price of a row and
// the client accounts one pass hands to the job server as a reconciliation job.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "finops/RecordOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TFsvOps;

// The security facts a custodian row is valued with.
struct TReconSecurity {
    double PriceFactor = 1.0;  // SLF_PriceFactor, 1 when not positive
    bool Special = false;      // SLF_Special is not 0
    bool Cash = false;         // "(CASH)", or a cash symbol of the security's currency
};
TReconSecurity GetReconSecurity(TFsvOps& ops, const std::string& Symbol);

// The price of Symbol on Day as the price history gives it without a download (OrigPrice when it
// has none); when that is 0, the close of the symbol's latest price-history row of the 30 days up to
// Day, whose SPH_OpenInt (1 when 0) becomes Factor for a special security. Factor is 1 otherwise; a
// symbol without either price gets 0.
double GetReconMarketPrice(TFsvOps& ops, const std::string& Symbol, TDateTime Day, double OrigPrice, bool Special,
                           double& Factor);

// The client accounts of one pass, sorted and without duplicates, submitted together once the
// pass is written.
class TReconAccounts {
public:
    TReconAccounts();
    // Adds a non-empty account; true when it was not in the list yet.
    bool Add(const std::string& Account);
    // Hands the list (when not empty) to the job server as job 18, 29 or 30 with the facade's user.
    // A job the server does not take is said in the job's log; the pass's fields stay saved.
    void Submit(TFsvOps& ops, TOrvandelJobs Job) const;

private:
    StringList accounts_;
};

// What the open-lot and realized-gain classes hold beside their rows: set empty, read by none of
// their operations.
class TCustodianLotRec : public TADOrec {
public:
    using TADOrec::TADOrec;
    std::string CurAcctNum;
    std::string CurSymbol;
    TDateTime CurAsOfDate = 0;
    double CurPPOPrice = 0;
    Currency CurPPOAccrued;
};

class TCOLrec : public TCustodianLotRec {
public:
    using TCustodianLotRec::TCustodianLotRec;
    // On the current row, when it has a symbol and COL_MktValue is 0 (any value for RecalcValue):
    // for FillfromSPH and a symbol that is not cash, COL_MktValue = COL_OpenQuantity x the market
    // price of COL_AsOfDate x the security's price factor x the history's factor + COL_AccruedInt.
    // Other kinds and cash leave the row as it is.
    void FillReconPrice(TFillReconKind FillKind);
    // COL_MktValue prices the row; COL_PurchDate or COL_AmortCost carry the lot's cost and date to
    // the portfolio's receive; COL_CustodAcctNum (and COL_PfAcctNumber when empty) map the custodian's
    // account to the client account (upper case) into COL_PfAcctNumber; COL_PFOpenDate,
    // COL_PFUnAmortCost or COL_PFAmortCost refresh the portfolio side of the account's open-lot rows.
    // On the current row or, with DoAllRecs, on every row; then the set is written and the accounts go
    // to the job server as an open-lot reconciliation (job 29).
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

class TCRGrec : public TCustodianLotRec {
public:
    using TCustodianLotRec::TCustodianLotRec;
    // CRG_CustodAcctNum (and CRG_PfAcctNumber when empty) map the custodian's account to the client
    // account into CRG_PfAcctNumber; CRG_AmortCost gives the custodian's cost and purchase date to the
    // account's lot-closing transactions of the close date whose quantity is the closed quantity, and
    // takes the cost into the portfolio side and the gains; CRG_PFGain = CRG_PFProceeds -
    // CRG_PFAmortCost. On the current row or, with DoAllRecs, on every row; then the set is written and
    // the accounts go to the job server as a realized-gains reconciliation (job 30).
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

// Visits the requested field ids of FldSet in ascending order on each row of the pass (the current
// row, or every row with DoAllRecs): the row is put in edit mode, Visit runs per id, the row is
// posted. Nothing on an empty record set.
void ForEachReconField(TADOrec& rec, const ByteSet& FldSet, bool DoAllRecs, const std::function<void(int)>& Visit);

}  // namespace qv
