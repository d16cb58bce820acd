#pragma once
// Transaction action codes: the in-memory number of each three-character code, the conversions, the class
// predicates that decide how a transaction is treated, and the lot / lot-relief method numbers.
// Everything here reads constant data only and may run on any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"

namespace qv {

class StringList;

// 0 no code, 1..108 the real codes, 109 the closing "undefined" entry, 250 the pseudo-code ROI.
using TacNum = std::uint8_t;
inline constexpr TacNum kTacNone = 0;
inline constexpr TacNum kTacLastCode = 108;
inline constexpr TacNum kTacUndefined = 109;
inline constexpr TacNum kTacROI = 250;

// A set of TAC numbers; bit 250 stands for ROI.
using TacSet = ByteSet;

// The codes of TAC numbers 0..108 ("???", "BUY", ... "MAT"); index = TAC number. Built on first use.
const StringList& TacCodeList();

// Only the first three characters count, upper-cased; no match gives 0. "ROI" exactly gives 250.
TacNum TacFromCode(std::string_view code);
// "ROI" for 250, the code for 1..108, "???" for every other number.
std::string TacToCode(TacNum tac);
// "(Buy security)" for 1; empty for 0 and for numbers without an entry.
std::string TacDescription(TacNum tac, bool fixCapitals);
// Appends the codes offered in pick lists (all real codes except MIS DVA INA SGA CGA NQA) in number order.
void FillTacCodeList(StringList& list);
// The quoted codes of the set joined by "," for an SQL IN list, ROI last; empty for an empty set.
std::string TacSetToSqlList(const TacSet& set);
// Codes of a comma text; items that are no code are ignored.
TacSet TacSetFromCommaText(std::string_view text);
// The set of the listed codes ({"BUY", "SLL"}); codes that are none are ignored.
TacSet TacSetOf(std::initializer_list<const char*> codes);

// Class predicates: fixed membership tests, constant time. All are false for 0 and for numbers above 108
// except IsTacSimpleCash, IsTacSimpleCashExclIOB and IsTacUnpriced, which are true for them.
bool IsTacBuyType(TacNum tac) noexcept;                   // acquisitions
bool IsTacSellType(TacNum tac) noexcept;                  // disposals and closing transactions
bool IsTacDividend(TacNum tac) noexcept;                  // dividends
bool IsTacNonQualDividend(TacNum tac) noexcept;           // non-qualified dividends and other income paid
bool IsTacInterest(TacNum tac) noexcept;                  // interest, accretion and amortization
bool IsTacReturnOfCapital(TacNum tac) noexcept;           // return of capital
bool IsTacShortTermGainDist(TacNum tac) noexcept;         // short-term gain distributions
bool IsTacLongTermGainDist(TacNum tac) noexcept;          // long-term gain distributions
bool IsTacGainDist(TacNum tac) noexcept;                  // all gain distributions (union of the two above)
bool IsTacMgmtFee(TacNum tac) noexcept;                   // management fees
bool IsTacFundAdminFee(TacNum tac) noexcept;              // fund-administration fees
bool IsTacFundOrOtherFee(TacNum tac) noexcept;            // fund-administration and other fees
bool IsTacAdvisoryFee(TacNum tac) noexcept;               // advisory fees
bool IsTacProfitConcession(TacNum tac) noexcept;          // profit concession (incentive fee)
bool IsTacExpenseOrFee(TacNum tac) noexcept;              // all expenses and fees
bool IsTacOtherDistribution(TacNum tac) noexcept;         // partnership and other distributions, rent, non-cash income
bool IsTacCashIn(TacNum tac) noexcept;                    // codes whose net amount is positive (an inflow)
bool IsTacCashOut(TacNum tac) noexcept;                   // codes whose net amount is negative (an outflow)
bool IsTacSharesIn(TacNum tac) noexcept;                  // codes that raise the share quantity
bool IsTacSharesOut(TacNum tac) noexcept;                 // codes that lower the share quantity
bool IsTacSignedQty(TacNum tac) noexcept;                 // codes whose quantity keeps the sign as entered
bool IsTacAffectsShares(TacNum tac) noexcept;             // shares-in, shares-out and signed-quantity codes (union)
bool IsTacNonCashAmount(TacNum tac) noexcept;             // codes with an amount that moves no cash
bool IsTacHasAmount(TacNum tac) noexcept;                 // cash-in, cash-out and non-cash-amount codes (union)
bool IsTacNeedsSymbol(TacNum tac) noexcept;               // codes that take a security
bool IsTacCashOnly(TacNum tac) noexcept;                  // cash-only codes without a security
bool IsTacFundActivity(TacNum tac) noexcept;              // fund-accounting activity codes
bool IsTacCompound(TacNum tac) noexcept;                  // a trade or income with a deposit, withdrawal, reinvestment or share sale
bool IsTacNonCash(TacNum tac) noexcept;                   // codes without a cash effect
bool IsTacSimpleCash(TacNum tac) noexcept;                // neither compound nor non-cash
bool IsTacUsesTaxLot(TacNum tac) noexcept;                // codes that open, close or adjust tax lots
bool IsTacUnpriced(TacNum tac) noexcept;                  // codes without a trade price
bool IsTacClosesLot(TacNum tac) noexcept;                 // codes that relieve lots
bool IsTacOpensLot(TacNum tac) noexcept;                  // codes that open lots
bool IsTacAdjustsCostBasis(TacNum tac) noexcept;          // cost-basis adjustments
bool IsTacReinvestment(TacNum tac) noexcept;              // reinvestments
bool IsTacBasicCashTrans(TacNum tac) noexcept;            // basic cash transactions
bool IsTacCashIncome(TacNum tac) noexcept;                // income received in cash
bool IsTacDeposit(TacNum tac) noexcept;                   // deposits of cash or shares
bool IsTacWithdrawal(TacNum tac) noexcept;                // withdrawals of cash or shares, fees and expenses
bool IsTacExpensePaid(TacNum tac) noexcept;               // expenses and fees paid
bool IsTacNetWithdrawal(TacNum tac) noexcept;             // withdrawals other than expenses
bool IsTacFeeDeposited(TacNum tac) noexcept;              // fees and taxes paid by deposit
bool IsTacPurchase(TacNum tac) noexcept;                  // purchases and pay-ins
bool IsTacProceeds(TacNum tac) noexcept;                  // sales proceeds and distributions
bool IsTacProceedsExclFees(TacNum tac) noexcept;          // proceeds without share sales for fees
bool IsTacExternalFlow(TacNum tac) noexcept;              // deposits and withdrawals of the account (external flows)
bool IsTacTransferInOut(TacNum tac) noexcept;             // transfers in and out
bool IsTacSimpleCashExclIOB(TacNum tac) noexcept;         // as `IsTacSimpleCash` without IOB
bool IsTacPurchaseOrProceeds(TacNum tac) noexcept;        // purchases and proceeds without fee sales (union)
bool IsTacInKindTransfer(TacNum tac) noexcept;            // in-kind and currency transfers
bool IsTacContribution(TacNum tac) noexcept;              // buy-and-deposit and paid-in capital
bool IsTacWithdrawnDistribution(TacNum tac) noexcept;     // sale or distribution with withdrawal
bool IsTacMgmtFeeOrConcession(TacNum tac) noexcept;       // management-fee and profit-concession share and deposit
bool IsTacIncomeReinvestOrWithdraw(TacNum tac) noexcept;  // income reinvested or withdrawn
bool IsTacSplit(TacNum tac) noexcept;                     // splits
bool IsTacAccretion(TacNum tac) noexcept;                 // phantom income, accretion, amortization
bool IsTacIncome(TacNum tac) noexcept;                    // dividends, interest, capital returned, gain distributions
bool IsTacShortOrBorrow(TacNum tac) noexcept;             // short sale, cover, borrow, repay
bool IsTacShareTransfer(TacNum tac) noexcept;             // share and account transfers
bool IsTacCashWithdrawal(TacNum tac) noexcept;            // cash withdrawals counted by the tax computation
bool IsTacCalcTax(TacNum tac) noexcept;                   // fund activity with a tax effect: not BUY BYD SLS SP+ SP- BRW ETX BFC

// The code sets of the classes that record classes and queries pass as code sets. Each holds exactly
// the numbers 0..255 its class test accepts, so SimpleCash also holds 0, 109..255 and ROI. Constant
// data, built by the compiler: safe to read from any thread, at any time.
struct TTacClassSets {
    TacSet ClosesLot;          // IsTacClosesLot
    TacSet OpensLot;           // IsTacOpensLot
    TacSet SimpleCash;         // IsTacSimpleCash
    TacSet AffectsShares;      // IsTacAffectsShares
    TacSet BuyOrSell;          // IsTacBuyType or IsTacSellType
    TacSet Interest;           // IsTacInterest
    TacSet Dividend;           // IsTacDividend
    TacSet ReturnOfCapital;    // IsTacReturnOfCapital
    TacSet ShortTermGainDist;  // IsTacShortTermGainDist
    TacSet LongTermGainDist;   // IsTacLongTermGainDist
    TacSet Purchase;           // IsTacPurchase
    TacSet Proceeds;           // IsTacProceeds
    TacSet Deposit;            // IsTacDeposit
    TacSet Withdrawal;         // IsTacWithdrawal
    TacSet CalcTax;            // IsTacCalcTax
};
const TTacClassSets& TacClassSets() noexcept;
// Code sets for the gain, dividend, interest and tax computations.
TacSet GetRealizedGainTacSet();       // closes a lot or distributes a gain, less XOP
TacSet GetQualifiedDividendTacSet();  // dividends that are not non-qualified
TacSet GetInterestTacSet();
TacSet GetSplitTacSet();
TacSet GetTaxableTacSet();            // 0..108 in none of the four sets above, plus XOP
// The trade codes: buy-type and sell-type codes less the share transfers RCV, DLV and the option
// exercises ROP, XOP. Built once; safe to read from any thread.
const TacSet& TradeTacSet();

// Lot field of a transaction: above 0 a numbered lot, 0 unassigned, -1..-11 a relief method, -12 any lot
// (matching only).
using TacLotMethod = std::int32_t;
inline constexpr TacLotMethod kLotSpecific = -1;    // "Spc"
inline constexpr TacLotMethod kLotFifo = -2;        // "FFO"
inline constexpr TacLotMethod kLotLifo = -3;        // "LFO"
inline constexpr TacLotMethod kLotAverage = -4;     // "Avg"
inline constexpr TacLotMethod kLotBAverage = -9;    // "BAvg"
inline constexpr TacLotMethod kLotReversal = -10;   // "Rev"
inline constexpr TacLotMethod kLotError = -11;      // "Err"
inline constexpr TacLotMethod kLotAny = -12;

// "~" for 0, the number for a lot, the short text for a method, three blanks below -11.
std::string LotMethodToText(TacLotMethod n);
// Inverse of LotMethodToText (method texts ignore case); a text that is neither gives 0.
TacLotMethod LotMethodFromText(std::string_view text);
// Whether a transaction with lot field a may be matched with one whose lot field is b (not symmetric).
bool LotMethodsCompatible(TacLotMethod a, TacLotMethod b);
// A numbered lot or one of the methods -1..-9.
bool IsValidLotMethod(TacLotMethod n);

}  // namespace qv
