#pragma once
// The transaction record class (record type 12): sign rules by action code, split factors, tax-lot
// assignment of closing trades, foreign-cash tests, the single values the valuation and tax code
// read, the recalculation after an edit, the copy of flagged rows into the blotter, and the running
// share, cash and transaction-currency balances with interest on the cash balance.
// Every operation works on the current row and leaves the cursor where it was unless it says so.
// Security and account columns come through the job's valuation object (its cached rows).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/fsv_CostB.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class StringList;

// -1 when the code takes cash in and the amount is negative, or gives cash out and the amount is
// positive; otherwise 1.
int GetTacAmtSignFactor(TacNum Tac, Currency Amount);

class TPTRrec : public TADOrec {
public:
    using TADOrec::TADOrec;

    // ---- signs, splits and lots
    // Forces the signs of amount, local amount, quantity and accrued interest by the code's class;
    // leaves the row in edit state.
    void ResetQtyAndAmtSignsForTac();
    // Shares held at StartDate times this factor are the shares at EndDate (splits after StartDate up
    // to EndDate of the row's account and symbol); 1.0 when the product is not positive.
    double GetSplitFactor(TDateTime StartDate, TDateTime EndDate);
    // The account's default lot method, else the security's; leaves the row in edit state.
    void SetDefaultTaxLot();
    // The 4-bit option field of the control bits (bit 25).
    TOptionsType GetOptionType();
    // PTR_AuxBase in base currency.
    Currency GetBaseCurrAuxAmt();
    // The lot of the latest lot-relevant row on or before Date with a balance left; 0 when none.
    std::int32_t GetLatestPriorLot(std::string_view AcctNum, TDateTime Date, std::string_view Symbol,
                                   std::int64_t ExceptSeqNum);
    // Gives a closing row its lot from the latest prior lot; a specific lot leads to
    // AssignSpecLotForCloseRec. Writes the row.
    void AssignLotForCloseRec();
    // Mode 0 chooses (2 with an aux date, else 1); 1 automatic lot relief; 2 the lots opened on the aux
    // date, splitting the closing row where one lot does not cover it. True when a lot was assigned.
    bool AssignSpecLotForCloseRec(std::uint8_t Mode);
    // The aux date and aux amount of the opening row of the current row's lot; 0 when none.
    TDateTime GetOpeningAuxDate(std::int32_t LotNum, bool AcctIdActive, bool CashMarginActive, Currency& OpenAuxAmt);

    // ---- foreign cash
    Currency ForeignCashAmt(std::string_view FornCashSymbol, bool FornCashAcctgActive);
    bool ForeignOnlyTransaction(TacNum Tac, bool FornCashAcctgActive);

    // ---- single values for the valuation and tax code
    Currency GetBondPrincipChange(bool IsVarDebtSecurity, double MatPrice);
    Currency GetCloseTrCostRelief(Currency& LocCost, double RevFactor);
    Currency GetNonOptionAccrued();
    Currency GetOptionTransGrossAmt();

    // ---- edits and the blotter
    // Recomputes the dependent columns after ChangedFldId was edited; with OldADOrec the change goes
    // to the valuation engine.
    void RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec, bool Perturb);
    // Appends a blotter row for every flagged row from the current one (from the first with
    // ChkAllRecs) whose copy the blotter does not hold yet. The number of rows copied; raises
    // qv::Exception when the blotter write fails, after reporting it.
    int CopyFlaggedTransRecsToBlotter(bool ChkAllRecs);

    // ---- running balances and interest
    // Recomputes share, cash and transaction-currency balances from the current row's date on.
    // SymbList (may be nullptr) carries the symbols already walked across one caller's calls.
    void RecalcPTRBalances(StringList* SymbList, bool DoCashBal, bool DoShrBal, bool DoLocCashBal,
                           std::int64_t DeletedSeqNum);
    void RecalcPTRLocCashBalance();
    // Amount, local amount, description (quantity for IRI) of the current IOB or IRI row; posts.
    void CalcIOBsincePrevIOB(std::string_view Symbol, double CrIntRate, double DbIntRate, double ShrtRate,
                             TDateTime DefStartDate, bool DebitOnly, bool IsFornCash);
    // The start row (FollowFlag off) or the following rows of the account and symbol; nullptr for an
    // empty account. Mode is accepted and not used.
    std::unique_ptr<TADOrec> GetPTRbalanceRecs(std::string_view AcctNum, std::string_view Symbol,
                                               std::int64_t ExceptSeqNum, std::string_view SelectFldNames,
                                               std::uint8_t Mode, bool FollowFlag, TDateTime Date);

    // ---- computed fields
    // CalcPTRRecFields with DontPerturb off and DoUpdateBatch on.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // Fills the columns of FldSet on the current row (every row with DoAllRecs), then the dependent
    // money fields and the running balances; with DoUpdateBatch the changes are written.
    void CalcPTRRecFields(const ByteSet& FldSet, bool DoAllRecs, bool DontPerturb, bool DoUpdateBatch);

    // ---- accretion and fee amounts
    // The accretion or amortization of the row's bond lot up to its date, in base currency rounded to
    // the amount decimals; Description gets its "<accretion from ...>" suffix.
    Currency CalcAccretionAmount(std::string& Description);
    // The MFE or AFE row's fee for the period since the previous fee transaction; posts.
    void CalcFeeTransAmount(TacNum Tac);

    // ---- the row's security and account through the valuation object's cached rows
    Variant GetSLFValue(int SLFfldId, const Variant& Default);
    Variant GetADTValue(int ADTfldId, const Variant& Default);
    // IsCashSymbol with the security's currency and the account's base currency.
    bool IsCashSymbolOfAccount();
};

}  // namespace qv
