#pragma once
// Constant data behind the transaction-code routines (QVTacCodes_table.cpp); read only by QVTacCodes.cpp.
#include <array>
#include <string_view>

#include "foundation/ByteSet.h"

namespace qv {
struct TTacClassSets;
}

namespace qv::tacdata {

inline constexpr int kEntryCount = 110;  // 0 "???", 1..108 the real codes, 109 the closing entry
inline constexpr int kLastCode = 108;

extern const std::array<std::string_view, kEntryCount> kEntries;

enum class TacClass : int {
    BuyType,
    SellType,
    Dividend,
    NonQualDividend,
    Interest,
    ReturnOfCapital,
    ShortTermGainDist,
    LongTermGainDist,
    GainDist,
    MgmtFee,
    FundAdminFee,
    FundOrOtherFee,
    AdvisoryFee,
    ProfitConcession,
    ExpenseOrFee,
    OtherDistribution,
    CashIn,
    CashOut,
    SharesIn,
    SharesOut,
    SignedQty,
    AffectsShares,
    NonCashAmount,
    HasAmount,
    NeedsSymbol,
    CashOnly,
    FundActivity,
    Compound,
    NonCash,
    SimpleCash,
    UsesTaxLot,
    Unpriced,
    ClosesLot,
    OpensLot,
    AdjustsCostBasis,
    Reinvestment,
    BasicCashTrans,
    CashIncome,
    Deposit,
    Withdrawal,
    ExpensePaid,
    NetWithdrawal,
    FeeDeposited,
    Purchase,
    Proceeds,
    ProceedsExclFees,
    ExternalFlow,
    TransferInOut,
    SimpleCashExclIOB,
    PurchaseOrProceeds,
    InKindTransfer,
    Contribution,
    WithdrawnDistribution,
    MgmtFeeOrConcession,
    IncomeReinvestOrWithdraw,
    Split,
    Accretion,
    Income,
    ShortOrBorrow,
    ShareTransfer,
    CashWithdrawal,
    CalcTax,
};
inline constexpr int kClassCount = 62;

// Member set of each class, indexed by TacClass.
extern const std::array<ByteSet, kClassCount> kClassSets;

// The class sets of QVTacCodes.h, built from kClassSets by the compiler.
extern const TTacClassSets kTacClassSets;

}  // namespace qv::tacdata
