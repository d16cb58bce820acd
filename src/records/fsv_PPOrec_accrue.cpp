// The position record's accrued income, its value fields and the recalculation after a field edit.
#include <cmath>
#include <cstdint>
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

// With this method ComputeAccrued writes zero into both accrued fields, whereas
// kPpoUncomputedMethod leaves the stored amounts as they are.
constexpr int kPpoNoAccrualMethod = 0;
// The rate comes from the price history's Volume column as long as kPpoBitAccruing is clear; a row
// with that bit set goes on to the security-based rules instead.
constexpr int kPpoPriceHistRateMethod = 14;
constexpr int kPpoUncomputedMethod = 13;  // also the method of a security that names none
constexpr int kPpoDividendMethod = 6;     // dividends only; 7-10 are bond day counts that also accrue dividends
constexpr int kPpoLastDividendMethod = 10;
constexpr int kPpoAssignedAmountType = 13;
// The highest field id the edit dispatch looks at.
constexpr int kPpoLastEditFld = 46;

// These methods take their accrued from the facade's GetCashEquivAccrual instead of the bond's
// per-unit interest.
bool PpoCashEquivMethod(int method) { return method == 11 || method == 12; }

}  // namespace

// The guards run from the row's own bits to the security's method to the account's setting, and
// each leaves the row untouched. After them LocalAccrued is worked out first, by the rule the
// method selects, and Accrued is derived from it by the exchange rate. The price-dependent part
// reads MktPrice from the row, so the price has to be in place before this runs.
void TPPOrec::ComputeAccrued() {
    if (!IsOnRecord()) return;
    if (TFldValue(ppof::RType).AsInteger() == kPpoAssignedAmountType) return;
    // A user's accrued amount is kept even when it is zero; a Null one counts as not entered and
    // is computed.
    if (GetCtrlBit(kPpoBitManualAccrued) && !TFld(ppof::Accrued).IsNull()) return;
    // Here zero counts as not supplied: a reconciled row with a non-zero accrued stops, one with
    // zero goes on to the method's rule.
    if (GetCtrlBit(kPpoBitReconAccrued) && TFldValue(ppof::Accrued).AsCurrency() != Currency()) return;
    const int method = SecValue(slff::AccrualMethod, Variant(kPpoUncomputedMethod)).AsInteger();
    if (method == kPpoUncomputedMethod) return;
    if (AcctValue(adtf::NoValueAccruals, Variant(false)).AsBoolean()) return;

    TFsvOps& ops = FsvOpsOf(*this);
    const std::uint8_t decimals = ops.FSUserPrefs().AmountDecPlaces;
    const std::string acct = Trim(TFldValue(ppof::ClientAccountNumber).AsString());
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    const double qty = TFldValue(ppof::Position).AsDouble();
    const double factor = TFldValue(ppof::PriceFactor).AsDouble();
    // Reads LocalAccrued from the row at the moment of the call, so it has to be called after the
    // new local amount is set. A local 100.00 at a rate of 1.25 gives 125.00, rounded to the
    // user's amount decimals.
    const auto accruedAtRate = [&] {
        return RoundCurrencyTo(TFldValue(ppof::LocalAccrued).AsCurrency() * TFldValue(ppof::XRate).AsDouble(),
                               decimals);
    };

    if (method == kPpoNoAccrualMethod) {
        // A reconciled zero, a commitment or an accrual balance is not the product of an accrual
        // method, so the clearing below must not wipe it.
        if (GetCtrlBit(kPpoBitReconAccrued) || GetCtrlBit(kPpoBitCommitment) || GetCtrlBit(kPpoBitAccrualBalance))
            return;
        FsEdit();
        SeTFld(ppof::LocalAccrued, Variant(Currency()));
        SeTFld(ppof::Accrued, Variant(Currency()));
        FsPost();
        return;
    }

    if (method == kPpoPriceHistRateMethod && !GetCtrlBit(kPpoBitAccruing)) {
        double volume = 0;
        // Leaves before FsEdit, so without a figure for the date the row keeps its earlier accrued
        // and its state.
        if (!PpoCloseOn(ops, symbol, date, sphf::Volume, volume)) return;
        // The column holds the rate times 100: a volume of 250 is a rate of 2.5 per unit, and 100
        // units then accrue 250.00 locally. The price factor enters the plausibility test below
        // but not the amount.
        const double rate = volume / 100;
        const double maturityPrice = SecValue(slff::MaturityPrice, Variant(0.0)).AsDouble();
        // A rate of a quarter of the maturity value or more is no accrual rate.
        if (rate > 0 && maturityPrice > 0 && 0.25 * qty * maturityPrice * factor > rate) {
            FsEdit();
            SeTFld(ppof::LocalAccrued, Variant(Currency::FromDouble(rate * qty)));
            SeTFld(ppof::Accrued, Variant(accruedAtRate()));
            FsPost();
        }
        return;
    }

    // Looked up before FsEdit so that a missing security returns without leaving the row in edit
    // state.
    TADOrec* security = ops.GetRelevantSLFrec(symbol, false);
    if (!security || !security->IsOnRecord()) return;
    FsEdit();
    // Methods 7 to 10 qualify for both the bond rule and the dividend rule below. The flag records
    // that the bond rule has already set LocalAccrued, so that the dividend block does not
    // overwrite it.
    bool bondRuleRan = false;
    // An accrual balance row skips the interest rules, but the dividend block can still write to
    // it when the account accrues dividends.
    if (!GetCtrlBit(kPpoBitAccrualBalance)) {
        if (PpoCashEquivMethod(method)) {
            const int special = SecValue(slff::Special, Variant(0)).AsInteger();
            // These two kinds accrue even when the row lacks the cash-like bit, and the facade is
            // told so through accrueExpenses.
            const bool accrueExpenses = special == 8 || special == 9;
            if (GetCtrlBit(kPpoBitCashLike) || accrueExpenses) {
                // The facade gives what has accrued since the period began: it replaces, never adds
                // to, what an earlier valuation of the row stored.
                const Currency accrued = ops.GetCashEquivAccrual(
                    SecValue(slff::PaymentDates, Variant("")).AsString(), acct, symbol, date,
                    static_cast<std::uint8_t>(method), accrueExpenses);
                SeTFld(ppof::LocalAccrued, Variant(accrued));
                SetCtrlBit(kPpoBitAccruing, accrued != Currency());
            } else {
                SetCtrlBit(kPpoBitAccruing, false);
            }
        } else if (method != kPpoDividendMethod && security->TFldValue(slff::MaturityDate).AsDate() > 0) {
            // A security record that is not a TSLFrec gives 0 per unit, which sets the local
            // accrued to zero. Otherwise the amount is per unit times quantity times price factor:
            // 1.5 on 10000 units with a factor of 0.01 is 150.00.
            auto* bond = dynamic_cast<TSLFrec*>(security);
            const double perUnit = bond ? bond->AccruedIntPerUnit(date, acct, qty, 0, true) : 0.0;
            SeTFld(ppof::LocalAccrued, Variant(Currency::FromDouble(perUnit * qty * factor)));
            bondRuleRan = true;
        }
    }
    // A bond's interest is not replaced by dividends it does not pay.
    if (method >= kPpoDividendMethod && method <= kPpoLastDividendMethod && !bondRuleRan) {
        if (AcctValue(adtf::DoAccrueDiv, Variant(false)).AsBoolean()) {
            const double cash = ops.GetDividendAccrualValue(acct, symbol, date, security, dt_CashDiv);
            const double shares = ops.GetDividendAccrualValue(acct, symbol, date, security, dt_ShareDiv);
            // Share dividends are turned into money at the row's market price: 40 in cash plus 2
            // shares at 25 accrue 90.00.
            const Currency accrued = Currency::FromDouble(cash + shares * TFldValue(ppof::MktPrice).AsDouble());
            SeTFld(ppof::LocalAccrued, Variant(accrued));
            SetCtrlBit(kPpoBitAccruing, accrued != Currency());
        } else if (!GetCtrlBit(kPpoBitAccrualBalance)) {
            // With dividend accrual switched off for the account, an amount left from an earlier
            // valuation is cleared along with its bit; an accrual balance is spared.
            SetCtrlBit(kPpoBitAccruing, false);
            SeTFld(ppof::LocalAccrued, Variant(Currency()));
        }
    }
    // Runs whichever rule applied, also when none wrote a local amount, so Accrued follows the
    // row's current exchange rate.
    SeTFld(ppof::Accrued, Variant(accruedAtRate()));
    FsPost();
}

// Works from the fields already in the row and looks up no price or rate itself, so price, factor,
// exchange rate and accrued income must be set before the call. One of three ways applies: cost,
// the facade's valuation, or a cash row at price 1.
void TPPOrec::RecalcPPOFldvalues() {
    if (!IsOnRecord()) return;
    FsEdit();
    TFsvOps& ops = FsvOpsOf(*this);
    const std::uint8_t decimals = ops.FSUserPrefs().AmountDecPlaces;
    // A manual value never has accrued added. Otherwise the account's NoValueAccruals keeps it
    // out, unless the row is an accrual balance or bit 23 says its value already includes accrued.
    // Since the bit is written back below, a row that once included accrued goes on doing so after
    // the account setting changes, until it is priced at cost or valued manually.
    const bool addAccrued = !GetCtrlBit(kPpoBitManualValue) &&
                            (!AcctValue(adtf::NoValueAccruals, Variant(false)).AsBoolean() ||
                             GetCtrlBit(kPpoBitAccrualBalance) || GetCtrlBit(kPpoBitAccruedInValue));
    const std::string source = Trim(TFldValue(ppof::PriceSource).AsString());
    const int type = TFldValue(ppof::RType).AsInteger();
    double factor = TFldValue(ppof::PriceFactor).AsDouble();
    double xrate = TFldValue(ppof::XRate).AsDouble();
    double price = TFldValue(ppof::MktPrice).AsDouble();
    const double position = TFldValue(ppof::Position).AsDouble();
    Currency localAccrued = TFldValue(ppof::LocalAccrued).AsCurrency();

    // Cost goes into both value fields unchanged, with no exchange rate applied. Bit 23 is cleared
    // because the cost holds no accrued, while the accrued fields keep their amounts.
    if (SameText(source, "cost")) {
        const Currency cost = TFldValue(ppof::Cost).AsCurrency();
        SeTFld(ppof::LocValue, Variant(cost));
        SeTFld(ppof::Value, Variant(cost));
        SetCtrlBit(kPpoBitAccruedInValue, false);
    } else if (type != 10 && !GetCtrlBit(kPpoBitCashLike)) {
        const TOptionsType optType = GetOptionType();
        // Tells the facade to keep the price for a row whose source is "prev" or whose price-kept
        // bit is set.
        const bool preservePrice = SameText(source, "prev") || GetCtrlBit(kPpoBitPriceKept);
        // For CFD options and futures contracts the cumulated additions serve as the cost base in
        // place of Cost.
        const Currency costBase = optType == opt_CFDoption || optType == opt_FutContract
                                      ? TFldValue(ppof::CumAdditions).AsCurrency()
                                      : TFldValue(ppof::Cost).AsCurrency();
        // These start from the stored amounts because the facade both reads and updates them; they
        // are written back to the row after the call.
        Currency value = TFldValue(ppof::Value).AsCurrency();
        Currency accrued = TFldValue(ppof::Accrued).AsCurrency();
        Currency localValue = TFldValue(ppof::LocValue).AsCurrency();
        ops.RecalcPositionValues(Rectype, TFldValue(ppof::Symbol).AsString(), optType, preservePrice, addAccrued,
                                 GetCtrlBit(kPpoBitITMpricing), GetCtrlBit(kPpoBitManualValue), costBase, value,
                                 accrued, localValue, localAccrued, TFldValue(ppof::ContractPrice).AsDouble(), price,
                                 factor, xrate, TFldValue(ppof::OptionExpDate).AsDate(),
                                 TFldValue(ppof::Date).AsDate(), position);
        SeTFld(ppof::PriceFactor, Variant(factor));
        SeTFld(ppof::XRate, Variant(xrate));
        SeTFld(ppof::MktPrice, Variant(price));
        SeTFld(ppof::LocalAccrued, Variant(localAccrued));
        SeTFld(ppof::LocValue, Variant(localValue));
        SeTFld(ppof::Accrued, Variant(accrued));
        SeTFld(ppof::Value, Variant(value));
        SetCtrlBit(kPpoBitAccruedInValue, addAccrued);
    } else {
        if (!(factor > 0.0)) factor = 1.0;
        if (!(xrate > 0.0)) xrate = 1.0;
        Currency localValue = RoundCurrencyTo(Currency::FromDouble(factor * position), decimals);
        // Converted before accrued is added to localValue, as accrued is converted separately
        // below and would otherwise count twice. A position of 1000 with factor 1, rate 1.25 and
        // local accrued 10 gives 1000 and 1250, then 1010.00 and 1262.50 with accrued.
        Currency value = RoundCurrencyTo(localValue * xrate, decimals);
        if (addAccrued) {
            const Currency accrued = RoundCurrencyTo(localAccrued * xrate, decimals);
            localValue += RoundCurrencyTo(localAccrued, decimals);
            value += accrued;
            SeTFld(ppof::Accrued, Variant(accrued));
        }
        SeTFld(ppof::MktPrice, Variant(1.0));
        SeTFld(ppof::LocValue, Variant(localValue));
        SeTFld(ppof::Value, Variant(value));
        SetCtrlBit(kPpoBitAccruedInValue, addAccrued);
    }
    FsPost();
}

// Expects the row in edit state, which CalcRecFields sets up before the call. The edited expiry
// and contract price are overwritten from the security's columns.
void TPPOrec::TakeEditedOptionData() {
    int type = SecValue(slff::Optiontype, Variant(0)).AsInteger();
    // Types outside 0 to 6, and a type on a cash-like row, count as no option, so the value stored
    // in the control bits stays within this range.
    if (type > 6 || type < 0 || GetCtrlBit(kPpoBitCashLike)) type = 0;
    if (type != 0) {
        SetCtrlBit(kPpoBitITMpricing, SecValue(slff::UseITMpricing, Variant(false)).AsBoolean());
        SetProgCtrlNibble(kPpoOptionTypeShift, type);
        const TDateTime expiry = SecValue(slff::OptionExpireDate, Variant::FromDate(0)).AsDate();
        // The security's expiry is not copied as it stands but fitted by PullDateWithinYear, with
        // the position date less 30 days as reference: a row of 31 March passes 1 March.
        SeTFld(ppof::OptionExpDate,
               Variant::FromDate(PullDateWithinYear(type, TFldValue(ppof::Date).AsDate() - 30, expiry)));
        SeTFld(ppof::ContractPrice, Variant(SecValue(slff::OptionContractPrice, Variant(0.0)).AsDouble()));
    } else {
        FsvOpsOf(*this).Progress("CalcRecFields options=opt_NotOption");
        // Clears what an earlier option symbol may have left, so that date, price and type bits
        // agree that the row is no option.
        SeTFld(ppof::OptionExpDate, Variant::Null());
        SeTFld(ppof::ContractPrice, Variant(0.0));
        SetProgCtrlNibble(kPpoOptionTypeShift, 0);
    }
    fsPostReEdit();
}

// A zero, negative or NaN factor is not passed on. The change reaches the security shared by other
// positions in the symbol, not just this row.
void TPPOrec::WriteFactorToSecurity() {
    const double factor = TFldValue(ppof::PriceFactor).AsDouble();
    if (!(factor > 0.0)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    auto security = ops.GetSLFrec(symbol, "*", true);
    if (!security || !security->IsOnRecord()) return;
    security->FsEdit();
    security->SeTFld(slff::PriceFactor, Variant(factor));
    // A blank description, as on a row just added, is filled from the account's latest trade in
    // the symbol; an existing one is kept.
    if (Trim(security->TFldValue(slff::Description).AsString()).empty()) {
        // The time of day is dropped before adding a day, so 45000.75 gives 45001 and trades on
        // the position date fall before the bound.
        const TDateTime dayAfter = std::floor(TFldValue(ppof::Date).AsDate()) + 1;
        auto trade = ops.GetLatestPriorPTRrec(Trim(TFldValue(ppof::ClientAccountNumber).AsString()), dayAfter, symbol,
                                              TacSet(), false, "PTR_Date,PTR_Description");
        if (trade && trade->IsOnRecord())
            security->SeTFld(slff::Description, trade->TFldValue(ptrf::Description));
    }
    security->FsPost();
    // Saves the security at once, separately from the batch update of the positions that ends
    // CalcRecFields.
    security->UpdateBatch();
}

// Edited fields are handled in ascending id order within each row, so the symbol's security data
// is in place before option data and valuation use it.
void TPPOrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    TADOrec::CalcRecFields(FldSet, DoAllRecs);
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const bool securityEdited = FldSet.Has(ppof::Symbol) || FldSet.Has(ppof::OptionExpDate) ||
                                FldSet.Has(ppof::ContractPrice) || FldSet.Has(ppof::PriceFactor);
    // Read once so that the rows are compared with the same day even if the pass runs past
    // midnight.
    const TDateTime today = DateOf(TheClock().Now());
    ForEachRecRow(*this, DoAllRecs, [&] {
        const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
        // Declared per row: fields handled as a pair run once in this row and again in the next.
        ByteSet done;
        AcctValue(adtf::ClientAccountNumber, Variant(""));  // brings the account's row into the cache
        // Drops the security row the engine holds for this symbol before the steps below read
        // security columns through it; without an engine there is nothing to drop.
        if (securityEdited)
            if (TPFXcalcs* engine = ops.PFXcalcs()) engine->ResetRelevantSLFrec(symbol);
        // Set by the factor, accrued and exchange-rate steps, which do not refresh the value
        // fields themselves. ComputeValues already does, so the valuation cases leave it false.
        bool changed = false;
        for (int id = 1; id <= kPpoLastEditFld; ++id) {
            if (!FldSet.Has(id) || done.Has(id)) continue;
            FsEdit();
            switch (id) {
                case ppof::Symbol:
                    InitSLFbasedstuff();
                    break;
                case ppof::OptionExpDate:
                case ppof::ContractPrice:
                    done.Include(ppof::OptionExpDate);
                    done.Include(ppof::ContractPrice);
                    TakeEditedOptionData();
                    break;
                case ppof::MktPrice:
                case ppof::Value:
                case ppof::PriorPrice:
                case ppof::Poolfactor: {
                    // An edited prior price is the user's own: nothing is downloaded over it.
                    TDnloadType dl = id == ppof::PriorPrice ? TDnloadType::DontDnload : TDnloadType::DnloadIfNeeded;
                    // The last argument lets the reconciliation price in for rows dated before
                    // today; a row of today is valued without it.
                    ComputeValues(true, true, dl, std::floor(TFldValue(ppof::Date).AsDate()) < today);
                    break;
                }
                case ppof::PriceFactor:
                    WriteFactorToSecurity();
                    changed = true;
                    break;
                case ppof::LocalAccrued:
                case ppof::Accrued:
                    done.Include(ppof::LocalAccrued);
                    done.Include(ppof::Accrued);
                    ComputeAccrued();
                    changed = true;
                    break;
                case ppof::XRate:
                    GetXRate(true);
                    changed = true;
                    break;
                default:
                    break;
            }
            FsPost();
        }
        // Runs once after the field loop, so an edit of both factor and exchange rate shares one
        // recalculation that sees both results.
        if (changed) RecalcPPOFldvalues();
    });
    UpdateBatch();
}

}  // namespace qv
