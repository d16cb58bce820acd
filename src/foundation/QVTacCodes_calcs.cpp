/*
 * Recomputes the dependent figures of a transaction, fund-transaction or position row after an
 * edit, and the remainder amounts used on import. For a transaction, one short-lived run object
 * reads the fields into members, gives the edited value its proper sign, walks the order string to
 * derive the other values, applies reversal and option rules, and only then writes back. Its steps
 * share those members, so their sequence matters: charges must be in base currency before a
 * formula uses them, and signs must be settled before the walk. The remaining calculations are
 * free functions that work on their arguments and keep nothing between calls.
 */
#include "foundation/QVTacCodes_calcs.h"

#include <cmath>
#include <string_view>

#include "foundation/QVUtils.h"
#include "platform/db/Field.h"

namespace qv {
namespace {

// The codes the arithmetic names one by one, looked up once.
struct CalcTacNums {
    TacNum BFC, SFC, DFC, WFC, RCV, DLV, ROP, XOP, RIP, DIP, CIL, MMO, MTM, PIC, CCT, CCC, TXW, TXS, TXD, SLW,
        LQD;
};

const CalcTacNums& CalcTacs() {
    // The initializers match the members of CalcTacNums by position, so a code added or moved
    // there needs the same change here. The table is built on the first call and lives until the
    // program ends, which lets a run hold a reference to it.
    static const CalcTacNums nums{
        TacFromCode("BFC"), TacFromCode("SFC"), TacFromCode("DFC"), TacFromCode("WFC"), TacFromCode("RCV"),
        TacFromCode("DLV"), TacFromCode("ROP"), TacFromCode("XOP"), TacFromCode("RIP"), TacFromCode("DIP"),
        TacFromCode("CIL"), TacFromCode("MMO"), TacFromCode("MTM"), TacFromCode("PIC"), TacFromCode("CCT"),
        TacFromCode("CCC"), TacFromCode("TXW"), TacFromCode("TXS"), TacFromCode("TXD"), TacFromCode("SLW"),
        TacFromCode("LQD")};
    return nums;
}

// |c| with the sign of sign (a SignOf value).
Currency CalcSigned(Currency c, double sign) { return sign < 0 ? -c.Abs() : c.Abs(); }

// Currency is exact, so its ties are rounded half to even on the ten-thousandths themselves: through a
// double, 1.015 would read as 1.01499... and round down. Decimals above 20 mean 2, as for doubles.
Currency CalcRoundMoney(Currency c, std::uint8_t decimals) {
    const int d = decimals > 20 ? 2 : decimals;
    // Currency holds four decimals, so a request for 4 to 20 of them leaves nothing to round.
    if (d >= 4) return c;
    std::int64_t unit = 1;
    for (int i = d; i < 4; ++i) unit *= 10;
    const std::int64_t raw = c.Raw();
    std::int64_t q = raw / unit;
    const std::int64_t r = raw % unit;  // same sign as raw
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    // With two decimals, unit is 100. 1.015 is raw 10150, giving q 101 and r 50: a tie with an odd
    // q, so it becomes 1.02. 1.025 gives q 102 and the same tie, but q is even and stays, so it
    // also becomes 1.02. The step goes away from zero, because the division truncated toward zero.
    if (twice > unit || (twice == unit && q % 2 != 0)) q += raw < 0 ? -1 : 1;
    return Currency::FromRaw(q * unit);
}

// A quotient that would be a division by zero or not finite leaves out unchanged.
bool CalcQuotient(double num, double den, double& out) {
    if (den == 0.0) return false;
    const double v = num / den;
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

// Negative zero compares equal to 0.0, so this turns it into plain zero.
double CalcPlainZero(double x) { return x == 0.0 ? 0.0 : x; }
// Written as x > 0.0 so that NaN, like zero and negatives, also becomes 1; price factors and rates
// are later used as divisors.
double CalcUnitIfNotPositive(double x) { return x > 0.0 ? x : 1.0; }

Currency CalcReadMoney(const Field* f) { return f ? f->AsCurrency() : Currency(); }
double CalcReadFloat(const Field* f) { return f ? f->AsFloat() : 0.0; }
void CalcWriteMoney(Field* f, Currency v) {
    if (f && f->AsCurrency() != v) f->SetAsCurrency(v);
}
void CalcWriteFloat(Field* f, double v) {
    if (f && f->AsFloat() != v) f->SetAsFloat(v);
}

// One run of the transaction arithmetic on working copies of the row's fields.
class TransRecalcRun {
public:
    TransRecalcRun(const TTransCalcParams& params, const TTransCalcFields& fields)
        : P(params), F(fields), C(CalcTacs()), tac(params.Tac) {}

    // Prepare comes first because the edited-field step already uses the base-currency charges.
    // For a reversal, the extra 'T' pass puts amounts and quantity back to the signs natural to
    // the code, so the walk can treat the row as an ordinary trade; AdjustSignsAndOptions negates
    // them again at the end. A cash placeholder without quantity skips the walk.
    void Run() {
        Read();
        Prepare();
        PrepareEditedTransField(P.Edited);
        if (P.Reversal) PrepareEditedTransField('T');
        const bool walked = !IsCashPlaceholder(P.Symbol) || qty != 0.0;
        if (walked) WalkOrder();
        AdjustSignsAndOptions();
        WriteBack(walked);
    }

private:
    bool Bit(int n) const { return ((P.CtrlBits >> n) & 1) != 0; }
    bool Is(TacNum code) const { return tac == code; }
    bool IsForeignCurrencyTrade() const { return Is(C.BFC) || Is(C.SFC) || Is(C.DFC) || Is(C.WFC); }
    bool IsShareMoveOnly() const { return Is(C.RCV) || Is(C.DLV) || Is(C.ROP) || Is(C.XOP); }
    // True when cash and shares move in opposite directions, as in a purchase (cash out, shares
    // in) or a sale. Amount and quantity then carry opposite signs; for other codes QtySign and
    // AmountSign give them the same sign.
    bool IsCrossedFlow() const {
        return (IsTacCashOut(tac) && IsTacSharesIn(tac)) || (IsTacCashIn(tac) && IsTacSharesOut(tac));
    }

    void Read() {
        qty = CalcReadFloat(F.Quantity);
        price = CalcReadFloat(F.Price);
        pf = CalcReadFloat(F.PriceFactor);
        rate = CalcReadFloat(F.XRate);
        comm = CalcReadMoney(F.Commission);
        fees = CalcReadMoney(F.TradeFees);
        intr = CalcReadMoney(F.AccruedInt);
        local = CalcReadMoney(F.LocalAmount);
        tax = CalcReadMoney(F.TaxWithheld);
        amount = CalcReadMoney(F.Amount);
    }

    // The rate is made positive before any conversion uses it. Only the base copies are cleared
    // for the special codes: comm, fees and tax keep their values, so WriteBack does not wipe
    // those fields. Interest is cleared itself for a future, but WriteBack stores interest only
    // for rows that are not options or futures.
    void Prepare() {
        rate = CalcUnitIfNotPositive(rate);
        if (P.OptionType == opt_FutContract) intr = Currency();
        bComm = InBase(comm, P.CommissionLocal);
        bFees = InBase(fees, P.FeesLocal);
        bTax = InBase(tax, P.TaxLocal);
        bInt = InBase(intr, P.InterestLocal);
        if (Is(C.TXS)) bTax = Currency();
        if (IsTacReinvestment(tac)) bComm = bFees = bTax = Currency();
    }

    void NormalizeValues() {
        qty = CalcPlainZero(qty);
        price = CalcPlainZero(price);
        pf = CalcUnitIfNotPositive(pf);
        rate = CalcUnitIfNotPositive(rate);
    }

    // Once set, priceChanged stays set for the whole run and stops WalkOrder from deriving the
    // quantity from a price that was itself just derived.
    void SetPrice(double p) {
        if (p != price) priceChanged = true;
        price = p;
    }

    // An item in base currency at the current rate: one held locally is converted.
    Currency InBase(Currency c, bool heldLocally) const { return heldLocally ? c * rate : c; }

    // Settles the edited value and whatever depends directly on it before the walk, since
    // WalkOrder skips the edited letter. It is also called with 'T' for reversals, whatever field
    // was edited.
    void PrepareEditedTransField(char letter) {
        NormalizeValues();
        const bool amountSigned = !IsTacNonCashAmount(tac) && !P.NoAmountCalc;
        switch (letter) {
            case 'L':
            case 'X':
                // A tax held in base currency is subtracted as it stands; only a local one is converted.
                amount = local * rate;
                if (!P.TaxLocal) amount -= tax;
                break;
            case 'A':
                // With either bit set and both amounts present, the two amounts define the rate:
                // 110 against a local 100 gives 1.1. Otherwise the rate stands and the local
                // amount follows from it.
                if ((Bit(15) || Bit(16)) && !amount.IsZero() && !local.IsZero())
                    rate = std::fabs(amount.ToDouble() / local.ToDouble());
                else
                    local = amount / rate;
                if (amountSigned) {
                    // The code decides the sign, except for share transfers, where the quantity
                    // does. The local amount is aligned last so that it takes the final sign of
                    // the amount.
                    amount = IsTacCashOut(tac) ? -amount.Abs() : amount.Abs();
                    if (IsTacShareTransfer(tac)) amount = CalcSigned(amount, SignOf(qty));
                    local = CalcSigned(local, SignOf(amount.ToDouble()));
                }
                // A cash row has price 1, so its quantity comes straight from the amount. The
                // amount is then rebuilt here because the walk will skip 'A' as the edited letter.
                if ((P.IsCash || Bit(15)) && !IsForeignCurrencyTrade()) {
                    RecalcTransQuantity();
                    RecalcTransAmount();
                }
                break;
            case 'I':
                if (amountSigned) intr = IsTacCashOut(tac) ? -intr.Abs() : intr.Abs();
                break;
            case 'Q':
                if (!IsTacSignedQty(tac) && !P.NoAmountCalc)
                    qty = IsTacSharesOut(tac) ? -std::fabs(qty) : std::fabs(qty);
                break;
            case 'T':
                // Unlike an edit of the quantity itself, a change of code leaves signs alone when
                // the code moves neither cash nor shares in a definite direction.
                if (IsTacCashIn(tac) || IsTacCashOut(tac)) {
                    const double s = IsTacCashOut(tac) ? -1.0 : 1.0;
                    if (!amount.IsZero()) amount = CalcSigned(amount, s);
                    if (!local.IsZero()) local = CalcSigned(local, s);
                }
                if (qty != 0.0) {
                    if (IsTacSharesOut(tac)) qty = -std::fabs(qty);
                    else if (IsTacSharesIn(tac)) qty = std::fabs(qty);
                }
                if (IsTacCashOut(tac)) intr = -intr;
                break;
            case 'W':
                // For these codes the withheld tax is the whole transaction, booked as an outflow:
                // a local tax of 15 at rate 2 gives amount -30 and local -15.
                if (Is(C.TXW) || Is(C.TXS) || Is(C.TXD)) {
                    amount = -InBase(tax, P.TaxLocal);
                    local = amount / rate;
                } else {
                    // The net is always worked out from the local amount, so an empty one is first
                    // derived from the amount. A local tax comes off before conversion and a base
                    // tax after it: with local 100, rate 2 and tax 15, the amount is 170 or 185.
                    if (local.IsZero()) local = amount / rate;
                    amount = P.TaxLocal ? (local - tax) * rate : local * rate - tax;
                }
                break;
            default:
                break;
        }
    }

    // Each letter but the last recomputes its value; the last one only fills in a value that is
    // still zero. With "APQ" after a price edit, the amount is recomputed, the price is skipped as
    // entered, and the quantity is derived only if it is missing.
    void WalkOrder() {
        const std::string& order = P.Order;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const char letter = order[i];
            if (letter == P.Edited) continue;
            const bool last = i + 1 == order.size();
            switch (letter) {
                case 'A':
                case 'L':
                    // After these edits the amount has already been set from the local amount or
                    // the tax, and recomputing it would overwrite that result.
                    if (P.Edited == 'L' || (P.Edited == 'W' && qty == 0.0)) break;
                    if (!last || amount.IsZero()) RecalcTransAmount();
                    break;
                case 'P':
                case 'R':
                    if (!last || price == 0.0) RecalcTransPrice();
                    break;
                case 'Q':
                    if (!priceChanged && (!last || qty == 0.0)) RecalcTransQuantity();
                    break;
                default:
                    break;
            }
        }
    }

    Currency Charges() const { return bComm + bFees + bTax; }

    void RecalcTransPrice() {
        double p = price;
        if (P.IsCash) {
            p = 1.0;
        } else if (P.Edited == 'P') {
            // The price just entered stays as entered: recomputed from the rounded amount it would drift,
            // and on a row without quantity it would be cleared before the quantity is derived from it.
            // Only its sign goes, as for every stored price; that is no change the quantity must yield to.
            price = std::fabs(price);
            return;
        } else if (qty != 0.0 && rate * pf > 0.0) {
            // Strips interest and charges from the amount to get back to the gross value. A
            // purchase of 100 for -1010 with charges of 10 gives 1010 - 10 = 1000, so price 10. A
            // sale of 100 for 990 gives 990 + 10 = 1000 over -100, and the absolute value taken
            // below makes that 10 too.
            Currency num;
            if (Is(C.RCV) || Is(C.DLV)) num = amount.Abs();
            else if (qty <= 0.0 || amount >= Currency()) num = amount - bInt + Charges();
            else num = (amount - bInt).Abs() - Charges();
            CalcQuotient(num.ToDouble(), qty * pf * rate, p);
        } else if (qty == 0.0) {
            if (IsTacAffectsShares(tac) || rate <= 0.0) p = 0.0;
        }
        SetPrice(RoundVariantTo(std::fabs(p), P.PriceDecimals));
    }

    // The sign of a nonzero amount decides, flipped for crossed flows: a purchase with amount -500
    // gets a positive quantity. With a zero amount the code's share direction decides, and rows
    // without amount calculation keep the sign they came with.
    double QtySign(double q) const {
        if (P.NoAmountCalc) return q;
        if (amount.IsZero()) {
            if (IsTacSharesOut(tac)) return -std::fabs(q);
            if (IsTacSharesIn(tac)) return std::fabs(q);
            return q;
        }
        const double s = SignOf(amount.ToDouble());
        return std::fabs(q) * (IsCrossedFlow() ? -s : s);
    }

    // The counterpart of QtySign: the quantity decides, flipped for crossed flows, so buying 100
    // gives a negative amount. Without a quantity the code's cash direction decides.
    Currency AmountSign(Currency a) const {
        if (P.NoAmountCalc) {
            if ((Is(C.PIC) || Is(C.CCT) || Is(C.CCC)) && qty != 0.0) return CalcSigned(a, SignOf(qty));
            return a;
        }
        if (qty == 0.0) {
            if (IsTacCashOut(tac)) return -a.Abs();
            if (IsTacCashIn(tac)) return a.Abs();
        }
        const double s = SignOf(qty);
        return CalcSigned(a, IsCrossedFlow() ? -s : s);
    }

    void RecalcTransQuantity() {
        // For these codes, and for those filtered on the next line, the quantity is not a function
        // of the amount and stays as entered.
        if (Is(C.RCV) || Is(C.DLV) || Is(C.ROP) || Is(C.XOP) || Is(C.RIP) || Is(C.DIP)) return;
        if (!IsTacAffectsShares(tac) || IsTacShareTransfer(tac)) return;
        double q = qty;
        if (P.IsCash || Bit(15)) {
            // At a price of 1, one unit is one unit of local currency, so the quantity is the
            // local amount, or the base amount divided by the rate.
            q = Bit(15) ? local.ToDouble() : amount.ToDouble() / rate;
            if (!P.NoAmountCalc) q = std::fabs(q);
            q = QtySign(q);
            SetPrice(1.0);
        } else {
            const Currency net = (amount - bInt).Abs();
            // Charges were taken out of sale proceeds but added to a purchase's cost, so they are
            // added back or removed. Proceeds of 990 with charges of 10 at price 10 give -1000 /
            // 10 = -100; a purchase for -1010 gives 1000 / 10 = 100. A zero price makes the
            // quotient fail and the old quantity stays.
            const bool outward = IsTacSharesOut(tac) || (IsTacSignedQty(tac) && amount < Currency());
            const Currency num = outward ? -(net + Charges()) : net - Charges();
            double v = 0.0;
            if (CalcQuotient(num.ToDouble(), price * pf * rate, v)) q = QtySign(v);
        }
        qty = Is(C.CIL) ? q : RoundVariantTo(q, P.QtyDecimals);
        // Rounding the quantity moves the price that fits the amount, so the price is derived
        // again; a price that was just edited keeps its value.
        RecalcTransPrice();
    }

    // The local amount loses the commission, fees and tax (and gains the interest) each held locally,
    // or all of them while the security is in the account's currency.
    void LessLocalItems(bool withInterest) {
        const bool all = !Bit(16);
        if (all || P.CommissionLocal) local -= comm;
        if (all || P.FeesLocal) local -= fees;
        if (all || P.TaxLocal) local -= tax;
        if (withInterest && (all || P.InterestLocal)) local += intr;
    }

    void RoundAmounts() {
        amount = CalcRoundMoney(amount, P.AmountDecimals);
        local = CalcRoundMoney(local, P.AmountDecimals);
    }

    // Works out both amounts from quantity and price, or one from the other when there is no
    // price, then rounds them. Codes without an amount, and the two named here, return before
    // anything changes, the price included.
    void RecalcTransAmount() {
        if (!IsTacHasAmount(tac) || Is(C.MMO) || Is(C.MTM)) return;
        const bool shares = IsTacAffectsShares(tac);
        if (P.IsCash || Bit(15)) {
            SetPrice(1.0);
            if (shares) {
                local = Currency::FromDouble(P.NoAmountCalc ? qty : std::fabs(qty));
                amount = local * rate;
            } else if (!local.IsZero()) {
                amount = local * rate;
            }
            amount = AmountSign(amount);
            local = AmountSign(local);
            RoundAmounts();
            if (qty != 0.0) {
                // s is -1 when amount and quantity have opposite signs, so a commission of 2 turns
                // -100 into -102 for a purchase and 100 into 98 for a sale. The tax follows the
                // amount's own sign and so moves it toward zero.
                const double s = SignOf(amount.ToDouble()) * SignOf(qty);
                const double ts = SignOf(amount.ToDouble());
                amount = amount + (bComm + bFees) * s - bTax * ts;
                if (P.CommissionLocal) local += comm * s;
                if (P.FeesLocal) local += fees * s;
                if (P.TaxLocal) local -= tax * ts;
            }
        } else if (price == 0.0) {
            // Without a price, a code that affects shares keeps its amounts; for others the local
            // amount leads, and the base amount is used only when the local one is zero.
            if (!shares) {
                if (!local.IsZero()) amount = local * rate;
                else local = amount / rate;
            }
        } else if (shares && qty != 0.0) {
            // The gross value is signed before charges come off, so one subtraction serves both
            // directions: 100 at 10 with a commission of 10 gives -1010 for a purchase and 990 for
            // a sale. Interest is added with its own sign, which is negative for an outflow.
            local = AmountSign(Currency::FromDouble(std::fabs(qty * pf * price)));
            amount = local * rate;
            if (!IsShareMoveOnly() && !IsTacReinvestment(tac)) {
                LessLocalItems(true);
                amount = amount - Charges() + bInt;
            }
        } else if (!shares && qty == 0.0 && amount.IsZero()) {
            // With neither quantity nor amount, the price alone states the value. An amount
            // already present fails the condition above and is kept.
            local = Currency::FromDouble(pf * price);
            amount = local * rate;
            if (!IsShareMoveOnly()) {
                amount -= Charges();
                LessLocalItems(false);
            }
        }
        RoundAmounts();
        if (Bit(15)) {
            // A currency trade takes its rate from the two rounded amounts. The threshold keeps a
            // zero or tiny local amount from producing an infinite or absurd rate.
            if (IsForeignCurrencyTrade() && std::fabs(local.ToDouble()) > 0.0001)
                rate = std::fabs(amount.ToDouble() / local.ToDouble());
        } else {
            // The rounded amount may no longer match the price exactly, so the price is derived
            // again, which can also set priceChanged and hold back a later quantity step.
            RecalcTransPrice();
        }
    }

    void AdjustSignsAndOptions() {
        NormalizeValues();
        if (P.Reversal) {
            // Negating a zero quantity would give negative zero, which CalcPlainZero turns back
            // into plain zero.
            qty = CalcPlainZero(-qty);
            amount = -amount;
            local = -local;
            intr = -intr;
        }
        // The option branches rebuild the amounts from scratch and so lose the negation above;
        // this factor applies it again.
        const double rev = P.Reversal ? -1.0 : 1.0;
        switch (P.OptionType) {
            case opt_QESOption:
            case opt_NESOption:
                if (P.Strike > price) {
                    amount = Currency();
                } else {
                    // The payoff above the strike, less costs: 100 units at price 12 and strike 10
                    // with costs of 5 give 195. A strike above the price makes the amount zero,
                    // with no costs charged.
                    amount = Currency::FromDouble(pf * std::fabs(qty) * (price - P.Strike)) - comm - fees;
                    amount = amount * rev;
                }
                local = amount / rate;
                break;
            case opt_CFDoption:
                local = Currency::FromDouble(-(price - P.Strike) * qty * pf) - comm - fees;
                local = local * rev;
                amount = local * rate;
                break;
            case opt_FutContract:
                local = Currency::FromDouble(-(price * qty * pf)) - comm - fees;
                // The code's cash direction overrides the computed sign, and the reversal factor
                // must come after it or it would be undone.
                if (IsTacCashOut(tac)) local = -local.Abs();
                else if (IsTacCashIn(tac)) local = local.Abs();
                local = local * rev;
                amount = local * rate;
                break;
            default:
                break;
        }
    }

    void WriteBack(bool walked) {
        // A row that skipped the walk had nothing but its amounts settled, so its other fields are
        // left untouched.
        if (walked) {
            CalcWriteFloat(F.Quantity, qty);
            CalcWriteFloat(F.PriceFactor, pf);
            CalcWriteFloat(F.XRate, rate);
            CalcWriteFloat(F.Price, price);
            CalcWriteMoney(F.Commission, comm);
            CalcWriteMoney(F.TradeFees, fees);
            if (P.OptionType == opt_NotOption) {
                CalcWriteMoney(F.AccruedInt, intr);
                if (IsTacOpensLot(tac) && !amount.IsZero()) {
                    // The cost of the new lot in base currency, then in the aux amount's own currency.
                    const Currency baseInt = rate > 0.000001 ? InBase(intr, P.InterestLocal) : intr;
                    // Amount and interest share a sign on a purchase, so the subtraction takes the
                    // interest out: -1015 with interest -5 gives a cost of 1010, or 505 at rate 2
                    // when the aux amount is local.
                    Currency cost = (amount - baseInt).Abs();
                    if (P.AuxLocal) cost = cost / rate;
                    CalcWriteMoney(F.AuxAmount, cost);
                }
            }
            CalcWriteMoney(F.TaxWithheld, tax);
        }
        CalcWriteMoney(F.LocalAmount, local);
        CalcWriteMoney(F.Amount, amount);
    }

    // P and F refer to the caller's objects, so a run must not outlive the call that created it.
    const TTransCalcParams& P;
    const TTransCalcFields& F;
    const CalcTacNums& C;
    const TacNum tac;

    double qty = 0, price = 0, pf = 0, rate = 0;
    // These are kept as the row holds them, each in its own currency, and are what gets written
    // back; the b-prefixed copies exist only for the formulas.
    Currency comm, fees, intr, local, tax, amount;
    Currency bComm, bFees, bTax, bInt;  // in base currency
    bool priceChanged = false;
};

// P of the import formulas and whether Sign(x1) differs from the sign of the last money value.
Currency CalcImportProduct(double x1, double x2, double x3, double x4) {
    return Currency::FromDouble(x1 * x2 * x3 * x4);
}
bool CalcImportSignsDiffer(double x1, Currency last) { return SignOf(x1) != SignOf(last.ToDouble()); }

}  // namespace

void RecalcTransFieldValues(const TTransCalcParams& Params, const TTransCalcFields& Fields) {
    TransRecalcRun(Params, Fields).Run();
}

void RecalcPFTFieldValues(char Edited, TacNum Tac, Currency& Amount, std::uint8_t Decimals, bool NoQtyCalc,
                          bool NoFeeCalc, bool NoCommisCalc, bool NoAmtCalc, double& Quantity,
                          Currency& TaxWithheld, Currency& Fee, Currency& Commission, double NavPrice) {
    switch (Edited) {
        case 'A':
        case 'C':
        case 'F':
        case 'P':
        case 'W':
            // Each flag protects just its own value. The signed amount must be settled first,
            // because the quantity is derived from it: an outflow of -990 with a commission of 10
            // makes -1000, which at a NAV of 10 is 100 units. A NAV of zero or less leaves the
            // quantity as it is.
            if (!NoAmtCalc && !IsTacNonCashAmount(Tac))
                Amount = IsTacCashOut(Tac) ? -Amount.Abs() : Amount.Abs();
            if (!NoCommisCalc) Commission = Commission.Abs();
            if (!NoFeeCalc) Fee = Fee.Abs();
            if (NavPrice > 0.0 && !NoQtyCalc) {
                const double q = std::fabs((Amount - Commission - Fee - TaxWithheld).ToDouble()) / NavPrice;
                Quantity = RoundVariantTo(IsTacSharesOut(Tac) ? -q : q, Decimals);
            }
            break;
        case 'Q': {
            if (!NoQtyCalc && !IsTacSignedQty(Tac))
                Quantity = IsTacSharesOut(Tac) ? -std::fabs(Quantity) : std::fabs(Quantity);
            // The amount is based on the rounded quantity for every code, but the two codes tested
            // below get their unrounded quantity back afterwards.
            const double unrounded = Quantity;
            Quantity = RoundVariantTo(Quantity, Decimals);
            const Currency gross = Currency::FromDouble(NavPrice * Quantity);
            if (!NoAmtCalc) {
                Amount = IsTacCashOut(Tac) ? -gross.Abs() + Commission + Fee + TaxWithheld
                                           : gross.Abs() - Commission - Fee - TaxWithheld;
            }
            if (Tac == CalcTacs().SLW || Tac == CalcTacs().LQD) Quantity = unrounded;
            break;
        }
        case 'T':
            // A new action code clears the row whatever the flags say, so that no figure from the
            // former code survives.
            Amount = Commission = Fee = TaxWithheld = Currency();
            Quantity = 0.0;
            break;
        default:
            break;
    }
}

double CalcGainByType(std::string_view Symbol, TOptionsType OptionType, bool Force, double MarketPrice,
                      double Strike, TDateTime PositionDate, TDateTime Expiry) {
    const bool employeeOrCfd =
        OptionType == opt_QESOption || OptionType == opt_CFDoption || OptionType == opt_NESOption;
    // Employee options and CFDs are valued by gain even without Force; ordinary puts and calls
    // need it, and otherwise count at the market price.
    if (Symbol.empty() || !(Force || employeeOrCfd)) return MarketPrice;
    switch (OptionType) {
        case opt_CFDoption:
            return MarketPrice - Strike;
        case opt_QESOption:
        case opt_NESOption:
            return MarketPrice - Strike < 0.0 ? 0.0 : MarketPrice - Strike;
        case opt_PutOption:
        case opt_CallOption: {
            if (!(Strike > 0.0 && Expiry > 0.0)) return MarketPrice;
            double gain = 0.0;
            // A missing market price leaves the gain at zero; otherwise a put with strike 50 would
            // appear to be worth 50.
            if (MarketPrice > 0.0)
                gain = OptionType == opt_CallOption ? MarketPrice - Strike : Strike - MarketPrice;
            // An option is still valued on its expiry date and is worth nothing after it. With
            // strike 50 and market 42, a put gives 8 and a call 0.
            return gain < 0.0 || Expiry < PositionDate ? 0.0 : gain;
        }
        default:
            return MarketPrice;
    }
}

void CalcPositionValue(int RecType, std::string_view Symbol, TOptionsType OptionType, std::uint8_t PriceDecimals,
                       std::uint8_t AmountDecimals, bool PreservePrice, bool AddAccrued, bool UseInTheMoneyPricing,
                       bool IsManualValue, Currency CostBase, Currency& Value, Currency& Accrued,
                       Currency& LocalValue, Currency& LocalAccrued, double ContractPrice, double& MarketPrice,
                       double& PriceFactor, double& ExchangeRate, TDateTime OptionExpiry, TDateTime PositionDate,
                       double Position) {
    PriceFactor = CalcUnitIfNotPositive(PriceFactor);
    ExchangeRate = CalcUnitIfNotPositive(ExchangeRate);
    // Chooses between deriving the value from the price and the price from the value. Together
    // with the test below, a manual Value that is not zero is never recomputed; a manual row with
    // a zero Value goes by price unless it has a local value and either no price or record type
    // 102.
    const bool fromPrice = !IsManualValue || (MarketPrice != 0.0 && RecType != 102) ||
                           (Value.IsZero() && LocalValue.IsZero());
    if (fromPrice && (!IsManualValue || Value.IsZero())) {
        if (!PreservePrice) {
            Currency four;
            // A price with fewer than five decimals is snapped to Currency's four decimals rather
            // than to PriceDecimals. One that Currency cannot hold, or that lies outside the
            // tolerance, keeps its digits.
            if (PriceDecimals >= 5) MarketPrice = RoundVariantTo(MarketPrice, PriceDecimals);
            else if (Currency::TryFromDouble(MarketPrice, four) && std::fabs(MarketPrice - four.ToDouble()) < 5.63e-05)
                MarketPrice = four.ToDouble();
        }
        const double pf = SingleToRoundedDouble(static_cast<float>(PriceFactor));
        double local = 0.0;
        // A future is worth its gain over cost: 2 contracts at 105 with factor 50 and a cost base
        // of 10000 give 500.
        if (OptionType == opt_FutContract)
            local = Position * MarketPrice * pf - CostBase.ToDouble();
        else if (UseInTheMoneyPricing && OptionType > opt_NotOption)
            local = pf * Position *
                    CalcGainByType(Symbol, OptionType, UseInTheMoneyPricing, MarketPrice, ContractPrice, PositionDate,
                                   OptionExpiry);
        else
            local = Position * MarketPrice * pf;
        Currency localValue = Currency::FromDouble(local);
        if (AddAccrued) localValue += LocalAccrued;
        // Converted from the unrounded local value so that rounding is not multiplied by the rate:
        // 10.005 at rate 2 gives 20.01, whereas the rounded 10.00 would give 20.00.
        Value = CalcRoundMoney(localValue * ExchangeRate, AmountDecimals);
        LocalValue = CalcRoundMoney(localValue, AmountDecimals);
        Accrued = CalcRoundMoney(LocalAccrued * ExchangeRate, AmountDecimals);
    } else {
        // Only the missing side is filled in; when both values are present they stay as they are,
        // even if the rate does not connect them.
        if (!LocalValue.IsZero() && Value.IsZero()) Value = LocalValue * ExchangeRate;
        else if (LocalValue.IsZero() && !Value.IsZero()) LocalValue = Value / ExchangeRate;
        // Accrued interest is taken out first, so a local value of 1050 with 50 accrued on 100
        // units gives price 10. A zero position leaves the price unchanged.
        CalcQuotient((LocalValue - LocalAccrued).ToDouble(), Position * PriceFactor, MarketPrice);
    }
}

Currency CalcImportAmountA(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Fees,
                           Currency Commission, Currency Tax, Currency Amount) {
    if (x2 == 0.0 || x1 == 0.0 || Amount.IsZero()) return Currency();
    const Currency p = CalcImportProduct(x1, x2, x3, x4);
    // Takes the product and charges out of Amount, whichever sign it has: with a product of 50 and
    // fees of 2, 60 leaves 8 and -60 leaves -8.
    const Currency r = CalcImportSignsDiffer(x1, Amount) ? Amount + (p + Fees + Commission + Tax)
                                                      : Amount - (Tax + Commission + Fees + p);
    return CalcRoundMoney(r, Decimals);
}

Currency CalcImportAmountB(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Fees,
                           Currency Accrued, Currency Tax, Currency Amount) {
    if (x2 == 0.0 || x1 == 0.0 || Amount.IsZero()) return Currency();
    const Currency p = CalcImportProduct(x1, x2, x3, x4);
    // The result is negated here, and accrued interest comes off Amount first. With a product of
    // 50, fees of 2 and no accrued interest, -60 gives 12 and 60 gives -8.
    const Currency r = CalcImportSignsDiffer(x1, Amount) ? -((p - (Fees + Tax)) + (Amount - Accrued))
                                                      : -((Amount - Accrued) - (p + Fees + Tax));
    return CalcRoundMoney(r, Decimals);
}

Currency CalcImportAmountC(std::uint8_t Decimals, double x1, double x2, double x3, double x4, Currency Commission,
                           Currency Accrued, Currency Tax, Currency a) {
    // A zero x2 is accepted here, unlike in the two formulas above; the product is then zero and
    // the rest still counts. There is no sign test either: a of -60, commission 2 and product 50
    // give 8.
    if (x1 == 0.0 || a.IsZero()) return Currency();
    return CalcRoundMoney(-((a - Accrued) + Commission + Tax + CalcImportProduct(x1, x2, x3, x4)), Decimals);
}

}  // namespace qv
