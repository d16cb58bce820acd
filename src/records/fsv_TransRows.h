#pragma once
// What the transaction and the blotter record classes do alike on the columns they share: the signs
// by action code, the dependent money fields after an edit, the row's security values, the market
// price and the exchange rate of a trade's day. Each class passes the field ids of its own columns.
#include <cstdint>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TADOrec;
class TFsvOps;

// The field ids of one record type's shared columns; 0 where the type has no such column.
struct TTransColumns {
    std::uint8_t RecType = 0;
    int Account = 0, Date = 0, Symbol = 0, TAC = 0, Lot = 0, Description = 0, ProgCtrlBits = 0, TransCurrency = 0;
    int Quantity = 0, Price = 0, PriceFactor = 0, Commission = 0, TradeFees = 0, AccruedInt = 0, LocalAmt = 0,
        TaxWithheld = 0, XRate = 0, Amount = 0, AuxAmount = 0;
    // the flags that hold an item in local currency
    int CommissionLocal = 0, FeesLocal = 0, InterestLocal = 0, TaxLocal = 0, AuxLocal = 0;
};
const TTransColumns& PtrTransColumns();
const TTransColumns& AtbTransColumns();

// Puts the current row in edit state and forces the signs: amount and local amount by the code's
// cash class (out before in), quantity and accrued interest (which runs against the shares) by its
// share class (out before in). The caller posts.
void SetTransSignsForTac(TADOrec& rec, const TTransColumns& c);

// Puts the current row in edit state and recomputes its dependent fields after an edit of
// ChangedFldId, with the solve order, the no-amount flag and the cash test the class decides. The
// option type, strike and decimals come from the row's bits, its security and the user's settings.
void RecalcTransRow(TADOrec& rec, const TTransColumns& c, int ChangedFldId, std::string_view Order,
                    bool NoAmountCalc, bool IsCash);

// One column of the symbol's security row from the job's valuation object's cache; Default without a
// valuation object, a row or a value.
Variant TransSLFValue(TFsvOps& ops, std::string_view Symbol, int SLFfldId, const Variant& Default);
// The same for one column of the account's row (Acct as given).
Variant TransADTValue(TFsvOps& ops, std::string_view Acct, int ADTfldId, const Variant& Default);

// The market price of Symbol on Date as the computed-field passes ask for it: stale prices allowed,
// no prior days, no waiting for a download. DnloadType carries what the look-ups may still do.
double TransMarketPrice(TFsvOps& ops, TDateTime Date, std::string_view Symbol, double OrigPrice,
                        std::string_view Custodian, TDnloadType& DnloadType);

// The rate of the account, date and symbol when the rate found is dated within 4 days of Date (a
// found rate of 0 reads as 1); false leaves Rate alone.
bool TransRateNearTrade(TFsvOps& ops, std::string_view Acct, TDateTime Date, std::string_view Symbol,
                        double OrigRate, double& Rate);

}  // namespace qv
