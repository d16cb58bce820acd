#pragma once
// The arithmetic that keeps a transaction, blotter, fund-transaction or position row consistent when
// one of its fields is edited: quantity, price, amounts, price factor and exchange rate recomputed
// with the code's sign rules; the in-the-money value of options; three amount formulas of the import
// engine. Money is Currency; prices, quantities, factors and rates are doubles. No state.
#include <cstdint>
#include <string>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class Field;

// The row's fields the transaction arithmetic reads and writes (on the data set's current row, which
// the caller has in edit or insert state). A field the row lacks is nullptr: it reads 0 and is never
// written. Each field is written only when its value changed.
struct TTransCalcFields {
    Field* Quantity = nullptr;
    Field* Price = nullptr;
    Field* PriceFactor = nullptr;
    Field* Commission = nullptr;
    Field* TradeFees = nullptr;
    Field* AccruedInt = nullptr;
    Field* LocalAmount = nullptr;
    Field* TaxWithheld = nullptr;
    Field* XRate = nullptr;
    Field* Amount = nullptr;
    Field* AuxAmount = nullptr;
};

// What the record class passes besides the fields.
struct TTransCalcParams {
    TacNum Tac = kTacNone;
    std::string Symbol;            // at most 16 characters
    double Strike = 0.0;           // 0 unless an option other than a future
    TOptionsType OptionType = opt_NotOption;
    std::uint8_t PriceDecimals = 4;
    std::uint8_t AmountDecimals = 2;
    std::uint8_t QtyDecimals = 4;
    // The category letter of the edited field: A amount, L local amount, P price, R price factor,
    // Q quantity, I interest, W tax withheld, X exchange rate, T action code.
    char Edited = ' ';
    // "APQ" normally; "QPA" after an edit of the trade fees, accrued interest or amount of a
    // transaction, or of the amount of a blotter row.
    std::string Order = "APQ";
    bool NoAmountCalc = false;     // the row's no-amount-calculation flag (false for blotter rows)
    bool IsCash = false;           // IsCashSymbol with the security's and the account's currency
    bool Reversal = false;         // the lot field is -10
    bool CommissionLocal = false;  // the item is held in local currency
    bool FeesLocal = false;
    bool InterestLocal = false;
    bool TaxLocal = false;
    bool AuxLocal = false;
    std::int32_t CtrlBits = 0;     // the row's control bits; bits 7, 15, 16 and 19 are read
};

void RecalcTransFieldValues(const TTransCalcParams& Params, const TTransCalcFields& Fields);

// A fund-transaction row, recomputed in place by the edited letter (A, C, F, P, W, Q or T).
void RecalcPFTFieldValues(char Edited, TacNum Tac, Currency& Amount, std::uint8_t Decimals, bool NoQtyCalc,
                          bool NoFeeCalc, bool NoCommisCalc, bool NoAmtCalc, double& Quantity,
                          Currency& TaxWithheld, Currency& Fee, Currency& Commission, double NavPrice);

// A position row's value, cost and price, recomputed in place.
void CalcPositionValue(int RecType, std::string_view Symbol, TOptionsType OptionType, std::uint8_t PriceDecimals,
                       std::uint8_t AmountDecimals, bool PreservePrice, bool AddAccrued, bool UseInTheMoneyPricing,
                       bool IsManualValue, Currency CostBase, Currency& Value, Currency& Accrued,
                       Currency& LocalValue, Currency& LocalAccrued, double ContractPrice, double& MarketPrice,
                       double& PriceFactor, double& ExchangeRate, TDateTime OptionExpiry, TDateTime PositionDate,
                       double Position);

// The value per unit of a position in an option.
double CalcGainByType(std::string_view Symbol, TOptionsType OptionType, bool Force, double MarketPrice,
                      double Strike, TDateTime PositionDate, TDateTime Expiry);

// Amounts of the import engine, rounded to the amount decimals.
Currency CalcImportAmountA(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Fees,
                           Currency Commission, Currency Tax, Currency Amount);
Currency CalcImportAmountB(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Fees,
                           Currency Accrued, Currency Tax, Currency Amount);
Currency CalcImportAmountC(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Commission,
                           Currency Accrued, Currency Tax, Currency a);

}  // namespace qv
