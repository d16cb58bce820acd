#pragma once
// The position record class, as far as the facade and the other record classes use it so far.
// Security and account columns come through the job's valuation object (its cached rows).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TCostCalcs;
class TPPOsecurityFigures;
class TPTRrec;

class TPPOrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Puts the current, newly appended row in edit state and fills the key and required columns with
    // their defaults ("~" for sort type, cash/margin and short/long, "C"/"L" for cash rows, "*" sort
    // type for foreign cash), control bits 0 when Null, then (control bits still 0) the
    // security-dependent ones. Leaves the row in edit state.
    void InitializeNotNullFlds(std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                               std::uint8_t Postype);
    // Copies what the security decides into the current row (symbol case, currency-cash type, option
    // type and contract data, price factor, control bits 2, 3, 4, 5, 8, 9, 20); a symbol without a
    // security row keeps its columns. Posts and stays in edit state.
    void InitSLFbasedstuff();
    // Starts the current row from BasePosRec's current row, the same position on the prior date: its
    // type, keys, price factor, option contract and the bits that carry over; its quantity, cost (when
    // the row holds something or is a security), additions, removals and bond principal are added to
    // the row's own, and its accrued balance carried by bit 24, 26 or 22. Leaves the row in edit state.
    // ShortAcctgActive has no effect.
    void InitFromBasePos(TPPOrec& BasePosRec, bool ShortAcctgActive);
    // Whether PTRrec's current transaction belongs to the current row: the symbol ("*" matches any),
    // the keys whose accounting is active (a "~" cash/margin takes any), the option series and, with
    // short accounting, the short/long side. False at the end of either set or without PTRrec.
    bool MatchingTrnRec(TPTRrec* PTRrec, bool AcctIdActive, bool CashMarginActive, bool StrategyActive,
                        bool ShortAcctgActive, bool TrnIsShort);
    // Deletes the rows that hold nothing: a nil quantity and no accrued balance left under bit 22 or
    // 26. One base-cash row always stays. True when a row was deleted; the set is not saved.
    bool DeleteZeroedRecords();
    // Control bit 13.
    bool IsIntraDayPrice();
    // Values the current row: reconciliation price (PriceFromARCrecs), price factor, market price,
    // exchange rate, accrued income, the latest opening trade's price for an unpriced reconciled row,
    // then the value fields and a variable-debt row's pool factor. A failing step is reported through
    // the facade's progress and the pass goes on; nothing raises. Virtual so that a position class
    // with its own pricing can stand in.
    virtual void ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                               bool PriceFromARCrecs);
    // For a row with a missing or intraday price: the latest stored price up to the business day
    // before TheDate (31 days back, no download), its age in calendar days, and the values. False
    // (reported) when that fails.
    virtual bool GetAndSetStalePrice(TDateTime TheDate);
    // The zero-coupon price: the price history's open of the position date, else the accretion from
    // the average unit cost; 0 for a nil position.
    double GetBondZCBprice();
    // Accrued income of the current row by the security's accrual method: bond interest, cash-equivalent
    // interest, declared dividends or the price history's accrue rate; sets bit 22 while income accrues.
    // Rows whose accrued is the user's (bit 6), the reconciliation's (bit 25), a commitment or accrual
    // balance are left alone as far as their bits say. Posts.
    void ComputeAccrued();
    // Refreshes PPO_PriceFactor from the security's (a missing or zero factor counts as 1); without
    // OverridePrices a row that has a factor keeps it.
    void GetPriceFactor(bool OverridePrices);
    // Value, local value and accrued of the current row from quantity, price, factor, exchange rate
    // and accrued income through the facade (a row priced at cost takes its cost without accrued; a
    // cash-like row is priced 1); control bit 23 says whether the accrued is in the value. Posts.
    void RecalcPPOFldvalues();
    // After an edit of the fields in FldSet, recomputes what depends on them in the current row or,
    // with DoAllRecs, in every row: the security columns (4), the option data (11, 12, once for
    // both), the valuation (14, 20, 28, 46; an edited prior price downloads nothing), the price factor
    // written back to the security (15), the accrued (16, 19, once for both) and the exchange rate
    // (18), then the values; ends with a batch update.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // A held position (at least the smallest quantity of the quantity decimals) with no market price,
    // no price source and none of control bits 2, 7, 8.
    bool IsMissingPrice();
    // Cash rows (types 10 and 15) and cash-like securities; with ChkForSweep a cash-like security only
    // when the account's latest sweep note (note type 8) names it, or the account has none.
    bool IsCashSecurity(bool ChkForSweep);
    // SLF_MarginFactor, 0 without one.
    double GetMarginFactor();
    // The option-type field of the control bits, else the symbol's option marker; never an option
    // for a cash-like row.
    TOptionsType GetOptionType();
    // The estimated yearly income by the security's distribution method, to the Currency unit.
    Currency CalcPPOIncome();
    // GetMarginFactor and CalcPPOIncome from the figures read for the whole set; a row whose
    // figures were not read is looked up on its own.
    double GetMarginFactor(const TPPOsecurityFigures& Known);
    Currency CalcPPOIncome(const TPPOsecurityFigures& Known);
    // CalcPPOIncome summed over every row of the set, the securities' figures read for the whole set
    // (into Known when given, which may hold some already); leaves the set on its first row.
    Currency CalcPPOIncomeOfAllRows(TPPOsecurityFigures* Known = nullptr);
    // The columns the income estimate reads, for a set opened for it alone (with the date).
    static constexpr const char* kIncomeFldNames =
        "PPO_Date,PPO_Symbol,PPO_RType,PPO_Position,PPO_PriceFactor,PPO_XRate,PPO_Value";

    // ---- cumulating transactions into the rows
    // Applies PTRrecs' current transaction (code TrTac) to the current security row: keys, quantity,
    // cost (the basis a close relieves from the cost calculator unless the transaction carries its
    // own; with short accounting a trade that turns the side re-bases the row), additions and
    // removals, bond principal and commitment balances; a CMX moves the quantity to the row of the
    // other cash/margin side. PTRSymbIsFornCurrency has no effect. Leaves the row in edit state.
    void CumTrnRecSharesAndCost(TPTRrec& PTRrecs, TacNum TrTac, bool PTRSymbIsFornCurrency, bool TrnIsShort);
    // Applies the transaction's cash effect to the current cash row (types 10 to 15; nothing for the
    // others). With FornCashAcctg a foreign-currency transaction reaches the base cash row only for
    // the codes that convert currency. Leaves the row in edit state.
    void CumTrnRecCash(TPTRrec& PTRrec, bool FornCashAcctg, bool TrustAcctgActive);
    // 1 with NoShortAcctg off, a zero TrQty or a closing code; else the part of TrQty the position
    // now holds (position / TrQty).
    double ShortAcctgFactor(TacNum TrTac, double TrQty, bool NoShortAcctg);
    // The current row's cost from its open lots, by the report cost basis; posts. Raises without a
    // valuation engine.
    void RecalcPositionCost();
    // Books the account's accrual transactions (ACL) after BaseDate up to the current row's date into
    // the accrued fields of the rows of their symbols (with foreign cash, of their currency when it is
    // a third one), adding the rows that are missing. Returns to the row that was current.
    void ApplyACLtacAccruals(TDateTime BaseDate, bool ForeignCashAcctg, std::string_view BaseCurrency);

    // The job's cost calculator while cumulation or cost recomputation uses it; not owned.
    TCostCalcs* CostCalcs = nullptr;

private:
    // Decides and writes the price by the security's value method or from the price history.
    void GetMarketPrice(bool Reprice, bool StalePriceOk, bool WaitForDnLoadResult, TDnloadType& DnloadType);
    // Refreshes PPO_XRate; true when it wrote a new rate.
    bool GetXRate(bool Force);
    // The custodian's reconciliation price of the row's date; PriceFromRecon and RateFromRecon say
    // which of the row's own look-ups it stands in for. True when it wrote a price.
    bool TakeReconPrice(bool& PriceFromRecon, bool& RateFromRecon);
    // A reconciled date's unpriced row takes the price of its latest opening trade of the week.
    void TakeLatestTradePrice();
    // A variable-debt row's value times its pool factor.
    void ApplyPoolFactor();
    // The option type, contract date and price of an edited row from its security.
    void TakeEditedOptionData();
    // An edited price factor becomes the security's (a security row is added when missing).
    void WriteFactorToSecurity();
    Variant SecValue(int SLFfldId, const Variant& Default);
    Variant AcctValue(int ADTfldId, const Variant& Default);
    bool SetForeignCurrencyBit();
    // The engine's smallest quantity; without an engine the one of the user's quantity decimals.
    double MinPositionSize() const;
    // A quantity below nilBelow and no accrued balance: what DeleteZeroedRecords removes.
    bool HoldsNothing(double nilBelow);
    // The current row's yearly income at its security's rate.
    Currency IncomeAtRate(double rate);
    // CMX on a security: Qty moves between this row and the row of the other cash/margin side.
    void MoveSharesBetweenCashAndMargin(double Qty);
    // The job's cost calculator, kept in CostCalcs; raises without a valuation engine.
    TCostCalcs& JobCostCalcs(std::string_view forWhat);
};

// The security columns that valuing a whole position set reads, held by symbol and read a few hundred
// symbols to a query: looked up position by position they cost a query each, as the valuation object
// holds one security row at a time. What GetMarginFactor and CalcPPOIncome read of a row's security.
class TPPOsecurityFigures {
public:
    struct Figures {
        double MarginFactor = 0.0;
        int DistribGeneration = 5;  // the income method; a missing row or a Null gives 5
        double PaymentRate = 0.0;
        bool ComputedRead = false;  // the computed security row below was looked for
        bool HasComputed = false;
        double LastDivRate = 0.0;
        double DivIntRate = 0.0;
    };
    // Reads the security rows of the symbols of the set's rows not read before and, with Income, the
    // computed security rows the income estimate needs. Moves the set.
    void ReadFor(TPPOrec& Positions, bool Income);
    // The figures of a symbol read before, or nullptr.
    const Figures* Find(std::string_view Symbol) const;

private:
    std::unordered_map<std::string, Figures> bySymbol_;
};

}  // namespace qv
