// The steps that settle an imported transaction's amounts, quantity and price once its fields are
// read: currency trades and conversion into the account's currency, cash rows, amounts derived from
// one another, computed commission or accrued interest, signs and reversals, and custodians' quirks.
#include <cmath>
#include <memory>
#include <string>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_calcs.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "import/io_PostSteps.h"
#include "import/io_TransRecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace transamounts_detail {

// A product of quantity, rate and price factor at or below this is not used as a divisor when a
// price is derived, so a zero quantity leaves the price as it stands.
constexpr double kMinGross = 0.000001;
constexpr double kMinRate = 0.00001;
// Counted in whole days either side of the execution date: a trade on the 10th accepts a rate
// dated from the 7th to the 13th.
constexpr int kExchRateDays = 3;

TacNum TacOf(const char* code) { return TacFromCode(code); }
double Units(Currency c) { return c.ToDouble(); }
Currency Money(double v) { return Currency::FromDouble(v); }

// The money of a quantity's size, negative for a code that lowers the share quantity; a share
// transfer keeps the sign as it stands.
double QuantityOfAmount(Currency amount, TacNum tac) {
    if (IsTacShareTransfer(tac)) return Units(amount);
    const double size = std::fabs(Units(amount));
    // The size is taken first, so 250 and -250 both give -250 for a code that lowers shares and
    // 250 for the others.
    return IsTacSharesOut(tac) ? -size : size;
}

// A symbol of five characters ending in "X" (a money-market fund by its symbol form).
bool IsFundLikeSymbol(const std::string& symbol) { return symbol.size() == 5 && symbol.back() == 'X'; }

// Reads the four bits from bit 25 up, where ResolveRowSecurity puts the security's option type.
// The result is 0 when no type was stored, which SettleAmounts takes as "not an option".
int RowOptionGroup(const TWrkRec& atb) {
    return static_cast<int>((atb.TFldValue(atbf::ProgCtrlBits).AsInt64() >> 25) & 0xF);
}

Currency RowMoney(const TWrkRec& atb, int fld) { return atb.TFldValue(fld).AsCurrency(); }
bool RowFlag(const TWrkRec& atb, int fld) { return atb.TFldValue(fld).AsBoolean(); }

}  // namespace transamounts_detail

// Turns a trade in a currency pair into a purchase or sale of one currency against the other. A
// true result means the row is complete, and Complete then skips the other settling steps. The
// pair is recognised when Symbol holds the base currency somewhere and the transaction currency
// after its third character, as in "EUR.USD".
bool TTransRecord::ConvertCurrencyTrade() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    if (BaseCurrency.empty() || TransCurrency.empty() || Pos(BaseCurrency, Symbol) == 0 ||
        Pos(TransCurrency, Symbol) <= 3)
        return false;
    const std::string tradeSymbol = Symbol;
    // The symbol becomes the currency that is foreign to the base. With base and transaction
    // currency both "USD", "EUR.USD" has the base at position 5, so the first 3 characters, "EUR",
    // are kept and the separator goes.
    if (BaseCurrency != TransCurrency)
        Symbol = TransCurrency;
    else
        Symbol = Copy(tradeSymbol, 1, Pos(BaseCurrency, tradeSymbol) - 2);
    if (TransCurrency == "US$") {
        atb.SetFld(atbf::CommisLocal, Variant(false), false);
        atb.SetFld(atbf::OtherFeesLocal, Variant(false), false);
        atb.SetFld(atbf::Price, Variant(Price), false);
    }
    atb.SetFld(atbf::Symbol, Variant(Symbol), false);
    const bool buy = Tac == TacOf("BUY");
    // By now Symbol and the row's symbol have changed, so for other codes the ordinary steps in
    // Complete carry on with the new symbol.
    if (!buy && Tac != TacOf("SLL")) return false;

    Currency1 = true;
    // Bits 15 and 16 mirror Currency1 and Currency2. A row counts as one or the other, hence the
    // clearing of 16.
    atb.SetCtrlBit(15, true);
    atb.SetCtrlBit(16, false);
    Tac = TacOf(buy ? "BFC" : "SFC");
    // When the pair starts with the base currency, the foreign currency moves the opposite way to
    // the trade. Buying 1000 of "EUR.USD" with base "EUR" and Local at -1100 becomes SFC in USD:
    // Local 1100, Net 1000, Quantity -1100.
    if (tradeSymbol.starts_with(BaseCurrency)) {
        Tac = TacOf(buy ? "SFC" : "BFC");
        const Currency oldLocal = Local;
        Local = -Local;
        Net = Money(Quantity);
        Quantity = Units(oldLocal);
    } else {
        // Here the traded currency is itself the foreign one, so the price serves as the exchange
        // rate. Buying 1000 of "EUR.USD" at 1.1 with base "USD" gives Local -1000, XRate 1.1 and
        // Net -1100; a commission of 2 then makes Net -1102.
        Local = -Money(Quantity);
        XRate = Price;
        atb.SetFld(atbf::XRate, Variant(XRate), false);
        Net = Local * XRate;
    }
    Net = Net - RowMoney(atb, atbf::Commis) - RowMoney(atb, atbf::TradeFees);
    // WriteAmounts does not run after a true result, so the settled values have to reach the row
    // here.
    atb.SetFld(atbf::LocalAmt, Variant(Local), false);
    atb.SetFld(atbf::TAC, Variant(TacToCode(Tac)), false);
    atb.SetFld(atbf::Quantity, Variant(Quantity), false);
    atb.SetFld(atbf::Amount, Variant(Net), false);
    // The quantity now counts units of a currency, and one unit costs 1 in that currency.
    Price = 1;
    atb.SetFld(atbf::Price, Variant(1.0), false);
    atb.SetFld(atbf::TradeFees, Variant(OtherFees), false);
    return true;
}

// Runs from ResolveRowSecurity, before the amounts are settled, and brings Net into the account's
// currency while Local stays in the transaction's. A row rate of 1, the value CreateRow gives, is
// taken as "no rate supplied"; a different rate is used as read and no look-up is made.
void TTransRecord::ConvertToAccountCurrency() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    // Without a local amount there is nothing to convert: a net made of the fees alone would stand
    // in for the amount that quantity and price give later.
    const auto netFromLocal = [&] {
        if (!Net.IsZero() || Local.IsZero()) return;
        Net = Local * XRate;
        // A charge not flagged as local is in the account's currency and comes off after the
        // conversion. Local 100 at 1.25 with such a commission of 5 gives Net 125 - 5 = 120.
        if (!RowFlag(atb, atbf::CommisLocal)) Net -= RowMoney(atb, atbf::Commis);
        if (!RowFlag(atb, atbf::OtherFeesLocal)) Net -= RowMoney(atb, atbf::TradeFees);
    };
    if (TransCurrency.empty() || atb.TFldValue(atbf::XRate).AsDouble() != 1) {
        netFromLocal();
        return;
    }
    if (SecCurrency.empty() && Symbol != "(CASH)") {
        // A security without a currency takes the transaction's, and its database record is
        // updated as well as this object. The record is fetched again after the post, so a pointer
        // a caller took earlier should not be reused.
        SecCurrency = TransCurrency;
        if (TADOrec* slf = List.GetImpSLFrec(Symbol, List.ImportSLFfields, false); slf != nullptr) {
            slf->SeTFld(slff::Currency, Variant(SecCurrency));
            slf->FsPost();
            slf->UpdateBatch(arAll);
            List.GetImpSLFrec(Symbol, List.ImportSLFfields, true);
        }
    }
    if (!AcctCurrency.empty() && AcctCurrency != TransCurrency) {
        XRate = atb.TFldValue(atbf::XRate).AsDouble();
        if (!Currency1 && XRate == 1 && List.FsvOps != nullptr) {
            const TDateTime execDate = atb.TFldValue(atbf::ExecDate).AsDouble();
            // Starts at 0 so that a look-up which sets no date fails the test below and leaves the
            // rate at 1.
            TDateTime rateDate = 0;
            const double rate =
                List.FsvOps->GetExchgRate(execDate, TransCurrency, AcctCurrency, AcctCurrency, true, XRate, rateDate, "");
            // A rate of another week is no rate of this trade, and no rate of 0 is one.
            if (rate > 0 && rateDate > 0 && std::fabs(DateOf(rateDate) - DateOf(execDate)) <= kExchRateDays) {
                XRate = rate;
                atb.SetFld(atbf::XRate, Variant(XRate), false);
            }
        }
        // With no local amount, the net that was read is in the transaction's currency. It moves
        // to Local and is then converted: 100 at 1.25 becomes Local 100 and Net 125. When a local
        // amount was read, both stay as they are here.
        if (Local.IsZero()) {
            Local = Net;
            if (XRate > kMinGross) Net = Local * XRate;
        }
    } else if (TransCurrency == AcctCurrency && Net.IsZero()) {
        Net = Local;
        XRate = 1;
    }
}

// Prepares what SettleAmounts derives from. A cash row gets a price of 1 and its amount as
// quantity. A security received or delivered without amounts gets a price from the market or the
// reconciliation records, so that quantity times price can value it.
void TTransRecord::SettleCashRow() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    if (Cash) {
        if (Symbol == "(CASH)") Tac = CashLineTac(Tac);
        atb.SetFld(atbf::TAC, Variant(TacToCode(Tac)), false);
        atb.SetCtrlBit(18, true);
        if (IsTacAffectsShares(Tac)) {
            Price = 1;
            atb.SetFld(atbf::Price, Variant(1.0), false);
            // A quantity that was read is kept. Otherwise Local is first worked back from Net: 125
            // at a rate of 1.25 gives Local 100, hence a quantity of 100, or -100 for a code that
            // lowers shares.
            if (Quantity == 0) {
                if (Local.IsZero() && XRate > 0) Local = Net / XRate;
                Quantity = QuantityOfAmount(Local, Tac);
                atb.SetFld(atbf::Quantity, Variant(Quantity), false);
            }
        }
        return;
    }
    if ((Tac != TacOf("RCV") && Tac != TacOf("DLV")) || !Net.IsZero() || !Local.IsZero() || List.FsvOps == nullptr)
        return;
    TFsvOps& ops = *List.FsvOps;
    const TDateTime execDate = atb.TFldValue(atbf::ExecDate).AsDouble();
    TDateTime priceDate = 0;
    // Symbols of the fund form are priced as of the day before execution.
    double price = ImportMarketPrice(List, Symbol, IsFundLikeSymbol(Symbol) ? execDate - 1 : execDate, priceDate);
    if (price == 0) {
        // With no market price, the account's reconciliation record is asked for, dated by the day
        // after execution. If that gives none either, Price stays as read.
        const std::unique_ptr<TADOrec> arc =
            ops.GetRelevARCrecsForDateAndSymbol(BDAcct, execDate + 1, Symbol, "ARC_ReconPrice", true);
        if (arc && arc->IsOnRecord()) {
            price = arc->TFldValue(arcf::ReconPrice).AsDouble();
            Bdi.Progress(Symbol + " recon price=" + FloatToStr(price));
        } else {
            Bdi.Progress(Symbol + " ARCrec=Nil");
        }
    }
    if (price > 0) {
        // The amounts below are priced with it, and the final write keeps it.
        Price = price;
        atb.SetFld(atbf::Price, Variant(price), false);
    }
}

// Fills in whichever of Net, Local and Price is absent from the others. The first branch works
// from Net when Local is zero; the second works from Local, or from quantity and price when both
// are zero. If both amounts are present neither branch runs, and option type 5 enters neither. Net
// and Local change here as members and reach the row in WriteAmounts.
void TTransRecord::SettleAmounts() {
    using namespace transamounts_detail;
    if (!IsTacHasAmount(Tac)) return;
    TWrkRec& atb = *Atb;
    const TacNum txw = TacOf("TXW");
    if (!Net.IsZero() || !Local.IsZero()) {
        atb.SetFld(atbf::Commis, Variant(Commission), false);
        atb.SetFld(atbf::TradeFees, Variant(OtherFees), false);
        const Currency accrued = RowMoney(atb, atbf::AccruedInt);
        // Accrued interest takes the direction of the cash: 12.50 is stored as -12.50 for a
        // cash-out code and 12.50 for a cash-in code. The reads below must follow this, since the
        // price formulas subtract the signed value.
        if ((IsTacCashIn(Tac) || IsTacCashOut(Tac)) && RowOptionGroup(atb) == 0 && !accrued.IsZero() &&
            atb.TFldValue(atbf::Quantity).AsDouble() != 0)
            atb.SetFld(atbf::AccruedInt, Variant(IsTacCashOut(Tac) ? -accrued.Abs() : accrued.Abs()), false);
    }
    const Currency accrued = RowMoney(atb, atbf::AccruedInt);
    const Currency taxWh = RowMoney(atb, atbf::TaxWithheld);
    const bool commisLocal = RowFlag(atb, atbf::CommisLocal);
    const bool feesLocal = RowFlag(atb, atbf::OtherFeesLocal);
    const bool taxLocal = RowFlag(atb, atbf::TaxWithheldLocal);
    // The charges are read from the row at each call because feeFromAmount can write the fee
    // halfway through a branch.
    const auto commis = [&] { return RowMoney(atb, atbf::Commis); };
    const auto fees = [&] { return RowMoney(atb, atbf::TradeFees); };
    // For cash and money-fund rows a unit is worth 1, so the quantity equals the amount, but just
    // where no charges make the two differ.
    const auto quantityFromLocal = [&] {
        if (IsTacAffectsShares(Tac) && (MoneyFund || Cash) && (commis() + fees()).IsZero())
            Quantity = QuantityOfAmount(Local, Tac);
    };
    // The fee taken from the amount is the record's other fees too, so the final write keeps it.
    const auto feeFromAmount = [&](Currency amount) {
        // An amount of -25 gives a fee of 25. A fee that was read is left alone.
        if (Tac == TacOf("OFE") && fees().IsZero()) {
            OtherFees = -amount;
            atb.SetFld(atbf::TradeFees, Variant(OtherFees), false);
        }
    };

    if ((!Net.IsZero() || OptionType == 4 || OptionType == 5) && Local.IsZero() && OptionType != 5) {
        if (Bdi.NET_ACCRUED_INT && OptionType == 0) {
            // The interest is added in the direction of the amount: Net -1000 with interest of
            // 12.50 becomes -1012.50, and 1000 becomes 1012.50.
            Net += Money(SignOf(Units(Net)) * std::fabs(Units(accrued)));
            Local = Net / XRate;
        }
        if (Bdi.NET_TAXWHELD && Tac != txw) {
            Local -= taxWh;
            Net -= taxWh * XRate;
        }
        // The amount read is before charges, so the price must be taken from it before they come
        // off. For 100 units at rate 1 and factor 1 with Net -1000 and commission 5, the price is
        // 10 and Net then becomes -1005; the other order would give 10.05.
        if (Bdi.GROSS_TO_NET) {
            const double gross = std::fabs(Quantity * XRate * PriceFactor);
            if (Price == 0 && gross > kMinGross) Price = std::fabs(Units(Net)) / gross;
            if (!commisLocal) Net -= commis();
            if (!feesLocal) Net -= fees();
            if (Tac != txw && !Bdi.NET_TAXWHELD && !taxLocal) Net -= taxWh;
            Local = Net / XRate;
        }
        quantityFromLocal();
        feeFromAmount(Net);
        if (Bdi.FORCE_OTHER_FEES && fees().IsZero() && !Bdi.CALC_ACCRUED && TradeTacSet().Has(Tac) &&
            PriceFactor == 1) {
            // The computed fee is held in OtherFees and goes to the row with WriteAmounts.
            OtherFees = IsFundLikeSymbol(Symbol)
                            ? Currency()
                            : CalcImportAmountC(List.FsvOps->UserPrefs().AmountDecPlaces, Quantity, Price, XRate,
                                                PriceFactor, commis(), accrued, taxWh, Net);
        }
        // Charges are added back and interest taken out to recover the price. A purchase with Net
        // -1005 and a sale with Net 995, both of 100 units with commission 5, each give 1000 / 100
        // = 10. FORCE_PRICE replaces a price that was read, provided Net is not zero.
        const double gross = std::fabs(Quantity * XRate * PriceFactor);
        if ((Price == 0 || (!Net.IsZero() && Bdi.FORCE_PRICE)) && gross > kMinGross)
            Price = std::fabs(Units(Net + commis() + fees() + taxWh - accrued) / gross);
        if (XRate > kMinRate) Local = Net / XRate;
    } else if (Net.IsZero() && OptionType != 4 && OptionType != 5) {
        // Noted before Local is filled, because the steps further down treat an amount that was
        // read differently from one computed here.
        const bool computed = Local.IsZero();
        if (computed) {
            // The sign comes from the code's class and not from the quantity. Buying 100 at 10
            // with factor 1 gives -1000, and a local commission of 5 makes it -1005.
            Local = Money(std::fabs(Quantity) * Price * PriceFactor);
            if (IsTacCashOut(Tac)) Local = -Local;
            if (commisLocal) Local -= commis();
            if (feesLocal) Local -= fees();
            if (Tac != txw && taxLocal) Local -= taxWh;
        }
        if (Bdi.NET_ACCRUED_INT && OptionType == 0) Local += Money(SignOf(Units(Local)) * std::fabs(Units(accrued)));
        // A computed amount has already lost its local charges above, so these options apply just
        // to one that was read; otherwise the charges would come off twice.
        if (!computed) {
            if (Bdi.NET_TAXWHELD && Tac != txw && taxLocal) Local -= taxWh;
            if (Bdi.GROSS_TO_NET) {
                const double gross = std::fabs(Quantity * XRate * PriceFactor);
                if (Price == 0 && gross > kMinGross) Price = std::fabs(Units(Local)) / gross;
                if (commisLocal) Local -= commis();
                if (feesLocal) Local -= fees();
                if (Tac != txw && !Bdi.NET_TAXWHELD && taxLocal) Local -= taxWh;
            }
        }
        quantityFromLocal();
        feeFromAmount(Local);
        // No exchange rate enters this product, unlike in the branch above, because Local and
        // Price are both in the transaction's currency.
        const double gross = std::fabs(Quantity) * PriceFactor;
        if (Price == 0 && gross > kMinGross)
            Price = std::fabs(Units(Local - accrued + commis() + fees() + taxWh) / gross);
        // Charges that are not local come off after conversion: Local -1000 at 1.25 with a
        // commission of 5 gives Net -1255.
        Net = Local * atb.TFldValue(atbf::XRate).AsDouble();
        if (!commisLocal) Net -= commis();
        if (!feesLocal) Net -= fees();
        if (!taxLocal) Net -= taxWh;
    }
}

// Finds one absent item of a trade, commission or accrued interest, from the rest of its figures.
// With both options on, a price factor below 1, such as 0.01, goes to accrued interest and does
// not try commission.
void TTransRecord::CalcCommissionOrAccrued() {
    using namespace transamounts_detail;
    if (!TradeTacSet().Has(Tac) || OptionType == 5 || List.FsvOps == nullptr) return;
    TWrkRec& atb = *Atb;
    const std::uint8_t decimals = List.FsvOps->UserPrefs().AmountDecPlaces;
    const Currency amount = RowMoney(atb, atbf::Amount);
    const Currency taxWh = RowMoney(atb, atbf::TaxWithheld);
    const Currency fees = RowMoney(atb, atbf::TradeFees);
    if (Bdi.CALC_COMMISSION && RowMoney(atb, atbf::Commis).IsZero() && (!Bdi.CALC_ACCRUED || PriceFactor >= 1)) {
        // The result is kept if it exceeds CommisPrecisionPct percent of Net. A computed 5 against
        // a Net of 1000 is 0.5 percent, so it is kept at a limit of 0.1 and dropped at 1. A Net
        // near zero is excluded before the division.
        const Currency computed = CalcImportAmountB(decimals, Quantity, Price, XRate, PriceFactor, fees,
                                                    RowMoney(atb, atbf::AccruedInt), taxWh, amount);
        // Below the definition's share of the amount the gap is rounding, not a commission.
        if (std::fabs(Units(Net)) > 0.001 &&
            std::fabs(Units(computed) / Units(Net)) * 100 > Bdi.CommisPrecisionPct) {
            // Member and row are set together: WriteAmounts does not write the commission, and
            // ApplyCustodianFixes reads the member.
            Commission = computed;
            atb.SetFld(atbf::Commis, Variant(Commission), false);
        }
    } else if (Bdi.CALC_ACCRUED && RowMoney(atb, atbf::AccruedInt).IsZero()) {
        atb.SetFld(atbf::AccruedInt,
                   Variant(CalcImportAmountA(decimals, Quantity, Price, XRate, PriceFactor, fees,
                                             RowMoney(atb, atbf::Commis), taxWh, amount)),
                   false);
    }
}

// Must follow the derivations, which choose signs of their own. Forced signs come before the
// reversal, so a quantity of 100 with NegQty becomes -100 and a reversal then makes it 100.
void TTransRecord::ApplySignsAndReversal() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    if (NegQty) Quantity = -std::fabs(Quantity);
    if (NegAmts) {
        Net = -Net.Abs();
        Local = -Local.Abs();
    }
    // The row already holds a factor of 1 from CreateRow, and a factor of 0 is not stored.
    if (PriceFactor != 1 && PriceFactor != 0) atb.SetFld(atbf::PriceFactor, Variant(PriceFactor), false);
    if (!Reversal) return;
    Quantity = -Quantity;
    Net = -Net;
    Local = -Local;
    // For receipts, deliveries and unpriced codes the amounts follow the sign of the reversed
    // quantity: 50 becomes -50 and both amounts turn negative, whatever signs they had. With no
    // quantity the plain change of sign above stands.
    if ((Tac == TacOf("RCV") || Tac == TacOf("DLV") || IsTacUnpriced(Tac)) && Quantity != 0) {
        const bool negative = Quantity < 0;
        Net = negative ? -Net.Abs() : Net.Abs();
        Local = negative ? -Local.Abs() : Local.Abs();
    }
    // The working commission and fees turn with their columns: the final write takes the fees from them.
    Commission = -Commission;
    OtherFees = -OtherFees;
    atb.SetFld(atbf::Commis, Variant(-RowMoney(atb, atbf::Commis)), false);
    atb.SetFld(atbf::TradeFees, Variant(-RowMoney(atb, atbf::TradeFees)), false);
    atb.SetFld(atbf::AccruedInt, Variant(-RowMoney(atb, atbf::AccruedInt)), false);
    const TacNum mmo = TacOf("MMO");
    if (Tac != mmo) atb.SetFld(atbf::Lot, Variant(static_cast<int>(kLotReversal)), false);
    // Rows that fail this test still have their signs turned but carry neither the text nor the
    // flag.
    if (!IsTacSignedQty(Tac) && !IsTacNonCashAmount(Tac) && Tac != kTacNone && Tac != mmo) {
        atb.SetFld(atbf::Description, Variant(atb.TFldValue(atbf::Description).AsString() + " *Reversal*"), false);
        atb.SetFld(atbf::Reversal, Variant(true), false);
    }
}

// Overwrites five columns from the members, so an earlier step that changed one of them in the row
// alone loses its change. Commission and accrued interest are not written here, which is why the
// earlier steps put them in the row themselves.
void TTransRecord::WriteAmounts() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    if (Tac == TacOf("IOB")) Symbol = "(CASH)";
    atb.SetFld(atbf::LocalAmt, Variant(Local), false);
    atb.SetFld(atbf::Amount, Variant(Net), false);
    atb.SetFld(atbf::Quantity, Variant(Quantity), false);
    atb.SetFld(atbf::Price, Variant(Price), false);
    atb.SetFld(atbf::TradeFees, Variant(OtherFees), false);
}

// Works on the finished row after WriteAmounts, so its changes go straight to the row. Each of the
// cases returns when done, and at most one is applied to a row.
void TTransRecord::ApplyCustodianFixes() {
    using namespace transamounts_detail;
    TWrkRec& atb = *Atb;
    if (!atb.BMValid(atb.GetBM())) {
        if (List.IsGoldSachs) Bdi.Progress("ATBrec=Nil");
        return;
    }
    const Currency charges = Commission + OtherFees;
    if (Cash && !charges.IsZero() && !Bdi.FORCE_OTHER_FEES &&
        std::fabs(std::fabs(Units(Local)) - std::fabs(Quantity)) < 0.005) {
        // The custodian's cash amount held the fees.
        atb.SetFld(atbf::Amount, Variant(Net - charges), false);
        // Local equal to the quantity, within half a cent, shows that the charges were not yet
        // taken off. Quantity 100, Local 100 and charges of 5 at rate 1 give 95. The charges are
        // in the account's currency, hence the division.
        atb.SetFld(atbf::LocalAmt, Variant(Local - charges / XRate), false);
        return;
    }
    const std::string rowTac = atb.TFldValue(atbf::TAC).AsString();
    if (List.IsTDAmeritrade && rowTac == "BUY" && !Bdi.NET_ACCRUED_INT && OptionType == 0 &&
        !RowMoney(atb, atbf::AccruedInt).IsZero()) {
        int error = 0;
        const double price = ParseNumberAfterKeyword("@", Description, error);
        // This case requires NET_ACCRUED_INT to be off, since SettleAmounts can add the interest
        // under that option and it would then count twice. Net -1000 with interest of 12.50
        // becomes -1012.50.
        Net += Money(SignOf(Units(Net)) * std::fabs(Units(RowMoney(atb, atbf::AccruedInt))));
        Local = Net / XRate;
        if (price > 0) atb.SetFld(atbf::Price, Variant(price), false);
        atb.SetFld(atbf::LocalAmt, Variant(Local), false);
        atb.SetFld(atbf::Amount, Variant(Net), false);
        return;
    }
    if (List.IsOldAmeritrade && rowTac == "BUY" && atb.TFldValue(atbf::Quantity).AsDouble() != 0 &&
        RowMoney(atb, atbf::Amount).IsZero()) {
        // The memo row before the buy carries its amount.
        const int here = atb.GetBM();
        const std::string date = atb.TFldValue(atbf::ExecDate).AsString();
        // Compares whichever row the cursor is on, so it can test the memo row and, after the
        // deletion, the row the cursor has reached.
        const auto sameTrade = [&] {
            return atb.TFldValue(atbf::BrokerDealerAcctNo).AsString() == BDAcct &&
                   atb.TFldValue(atbf::ExecDate).AsString() == date && atb.TFldValue(atbf::Symbol).AsString() == Symbol;
        };
        // On the table's first row the cursor cannot go back and its position stays the same,
        // which the comparison with "here" catches.
        atb.Prior();
        if (atb.GetBM() != here && atb.GetBM() >= 0 && atb.TFldValue(atbf::TAC).AsString() == "MMO" && sameTrade() &&
            atb.TFldValue(atbf::Quantity).AsDouble() == 0 && !RowMoney(atb, atbf::Amount).IsZero()) {
            const Currency memo = RowMoney(atb, atbf::Amount);
            atb.Delete();
            // The deletion moves the cursor, so the row is checked again before it is written. A
            // memo amount of 1000 for 100 units gives amounts of -1000 and a price of 10.
            const double quantity = atb.TFldValue(atbf::Quantity).AsDouble();
            if (sameTrade() && quantity != 0) {
                atb.SetFld(atbf::Amount, Variant(-memo), false);
                atb.SetFld(atbf::LocalAmt, Variant(-memo), false);
                atb.SetFld(atbf::Price, Variant(Units(memo) / quantity), false);
            }
        } else {
            // The preceding row was no match, so the cursor goes back to the buy it came from.
            atb.GoToBM(here);
        }
        return;
    }
    if (List.IsGoldSachs && rowTac == "DRI" && atb.TFldValue(atbf::Quantity).AsDouble() != 0) {
        int error = 0;
        const double price = ParseNumberAfterKeyword("@ ", atb.TFldValue(atbf::Description).AsString(), error);
        if (price != 0) {
            // The amount is rebuilt from the price in the row's text: 2.5 units at 40 give 100. It
            // takes the sign of the quantity.
            const Currency amount = Money(atb.TFldValue(atbf::Quantity).AsDouble() * price);
            atb.SetFld(atbf::Amount, Variant(amount), false);
            atb.SetFld(atbf::LocalAmt, Variant(amount), false);
            atb.SetFld(atbf::Price, Variant(price), false);
        }
    }
}

}  // namespace qv
