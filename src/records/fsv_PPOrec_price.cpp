// The position record's valuation pass: which price, factor, rate and accrued income a row takes, in
// a fixed order, each step tolerating the failure of the ones before it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

// Either bit on a reconciliation row disqualifies it as a price source in TakeReconPrice.
constexpr int kArcBitNotPriced1 = 1, kArcBitNotPriced2 = 2;
constexpr std::size_t kPpoCustodianChars = 4;
// A fund's closing price may still be on its way: one more look after this pause.
constexpr std::int64_t kPpoFundRetryMs = 2500;
// Given as the look-back to the price lookup in GetAndSetStalePrice; the lookups in GetMarketPrice
// pass 0 there.
constexpr std::uint16_t kPpoStalePriorDays = 31;
// An opening trade's price stands in for a reconciled row's missing one for less than a week.
constexpr double kPpoTradePriceDays = 7;
// Pool factors at or above this are not factors.
constexpr double kPpoMaxPoolFactor = 4;
// How near the reconciled value the custodian's figures must come to tell how it quoted its price.
constexpr double kPpoReconMatch = 0.001;

// The time of day is dropped so that the result compares cleanly with floored position dates.
TDateTime PpoToday() { return DateOf(TheClock().Now()); }

// Runs one step of the pass; a failure is reported with the step's text and the symbol.
void PpoStep(TFsvOps& ops, const char* failedText, const std::string& symbol, const std::function<void()>& step) {
    // Catching everything here without rethrowing is what lets the pass go on: a failed price
    // lookup, for example, still leaves the rate, the accrual and the totals to be worked out from
    // what the row holds.
    try {
        step();
    } catch (...) {
        ops.Progress(failedText + symbol);
    }
}

// The tolerance is relative, 0.1% of the target: for 10,000 a figure of 10,009 matches and 10,011
// does not. A target of zero matches nothing, so a row without a reconciled value is never taken
// as proof.
bool PpoNear(double amount, double target) {
    return target != 0.0 && std::fabs(amount - target) <= kPpoReconMatch * std::fabs(target);
}

}  // namespace

// Despite its name this reads whichever price history column the caller passes: the close, the
// open, or the open interest column that carries pool factors. The output is written on success
// alone, and a stored zero counts as success, so callers that can't use zero test for it
// themselves.
bool PpoCloseOn(TFsvOps& ops, const std::string& symbol, TDateTime day, int fldId, double& value) {
    auto rows = ops.GetSPHrecsForDateRange(symbol, std::floor(day) - 1, std::floor(day), "*");
    if (!rows || !rows->IsOnRecord() || rows->TFld(fldId).IsNull()) return false;
    value = rows->TFldValue(fldId).AsDouble();
    return true;
}

// Reconciled figures are tried first, since they decide whether the market price and rate lookups
// run at all. The factor, price, rate and accrual follow, then a recent trade's price as a last
// resort, and finally the totals, which depend on all of these.
void TPPOrec::ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType, bool PriceFromARCrecs) {
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    std::string symbol;
    try {
        symbol = Trim(TFldValue(ppof::Symbol).AsString());
        const bool varDebt = SecValue(slff::Special, Variant(0)).AsInteger() == 5;
        const int method = SecValue(slff::ValueMethod, Variant(0)).AsInteger();
        bool priceFromRecon = false, rateFromRecon = false, reconTaken = false;
        // Value methods 1 to 3 fix the price by rule (zero, one, or cost), so a custodian's price
        // must not replace it. Methods 4 and 5 still allow it.
        if (PriceFromARCrecs && !varDebt && (method < 1 || method > 3))
            reconTaken = TakeReconPrice(priceFromRecon, rateFromRecon);

        // A row is priced again when the caller insists, when downloads are forced, or when it has
        // no usable price. Otherwise GetMarketPrice may keep what is stored.
        const bool reprice = OverridePrices || TFld(ppof::MktPrice).IsNull() ||
                             DnloadType == TDnloadType::AlwaysDownload || IsMissingPrice();
        // The price factor has to be in place before pricing, because value method 3 divides the
        // unit cost by it.
        PpoStep(ops, " GetPriceFactor failed ", symbol, [&] { GetPriceFactor(true); });
        // This flag can be false although a reconciled price was stored, namely when the account
        // ids were not identical. The market lookup then still runs, with the reconciled price as
        // the stored one.
        if (!priceFromRecon)
            PpoStep(ops, " GetMarketPrice failed ", symbol,
                    [&] { GetMarketPrice(reprice, StalePriceOk, false, DnloadType); });
        if (!rateFromRecon) PpoStep(ops, " GetXRate failed ", symbol, [&] { GetXRate(false); });
        PpoStep(ops, " ComputeAccrued failed ", symbol, [&] { ComputeAccrued(); });
        // A trade price is a last resort: it is used when no reconciled price was taken and the
        // lookup above left the row at zero.
        if (PriceFromARCrecs && !reconTaken && TFldValue(ppof::MktPrice).AsDouble() == 0.0) TakeLatestTradePrice();
        PpoStep(ops, " RecalcPPOFldvalues failed ", symbol, [&] {
            RecalcPPOFldvalues();
            // ApplyPoolFactor multiplies Value in place, so it has to follow the recalculation and
            // run once for it. A second run would apply the factor twice.
            if (varDebt) ApplyPoolFactor();
        });
    } catch (...) {
        // TakeReconPrice and TakeLatestTradePrice run outside PpoStep, so an exception from either
        // ends the pass for this row here. The symbol is declared before the try block so that it
        // can still be reported.
        ops.Progress("TPPOrec.ComputeValues Failed for Symbol=" + symbol);
    }
}

// Returns true once a reconciled price has been written. The two output flags are separate
// answers: they tell ComputeValues whether it may skip the market price and the exchange rate
// lookup.
bool TPPOrec::TakeReconPrice(bool& PriceFromRecon, bool& RateFromRecon) {
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const TDateTime baseDate = PrevBusinessDay(date);
    const std::string acct = Trim(TFldValue(ppof::ClientAccountNumber).AsString());
    auto arcs = FsvOpsOf(*this).GetRelevARCrecsForDateAndSymbol(acct, date, Trim(TFldValue(ppof::Symbol).AsString()),
                                                                "*", false);
    if (!arcs || !arcs->IsOnRecord() || arcs->GetCtrlBit(kArcBitNotPriced1) || arcs->GetCtrlBit(kArcBitNotPriced2))
        return false;
    const TDateTime reconDate = arcs->TFldValue(arcf::ReconDate).AsDate();
    // A reconciliation counts if it is from the position's own day or from the business day
    // PrevBusinessDay gives for it. Anything else the lookup returns is too far off to price this
    // row.
    if (!PpoSameDay(reconDate, date) && !PpoSameDay(reconDate, baseDate)) return false;
    const std::string arcAcctId = Trim(arcs->TFldValue(arcf::AcctId).AsString());
    const std::string ppoAcctId = Trim(TFldValue(ppof::AcctID).AsString());
    // Two account ids conflict only when both are filled in and differ. If one is blank the price
    // is still used, but PriceFromRecon stays false below.
    if (!arcAcctId.empty() && arcAcctId != ppoAcctId && !ppoAcctId.empty()) return false;
    if (arcs->TFld(arcf::ReconPrice).IsNull() || arcs->TFldValue(arcf::ReconPrice).AsDouble() == 0.0) return false;

    FsEdit();
    const double factor = SecValue(slff::PriceFactor, Variant(1.0)).AsDouble();
    double price = arcs->TFldValue(arcf::ReconPrice).AsDouble();
    const double reconRate = arcs->TFldValue(arcf::ReconXRate).AsDouble();
    // A missing rate is stored as 0 and means the account's currency. Used as it is, it would turn
    // the value check below into zero.
    const double rate = reconRate == 0.0 ? 1.0 : reconRate;
    const double qty = arcs->TFldValue(arcf::ReconQty).AsDouble();
    const double unfactored = qty * price * rate;
    // Below a cent there is nothing to compare against, and a factor near zero would blow up the
    // division.
    if (std::fabs(unfactored) >= 0.01 && factor > 0.00001) {
        // A custodian whose value is quantity times price quoted a price per unit of value, not one
        // the factor applies to: the price is brought back to the latter.
        const double reconciled = arcs->TFldValue(arcf::ReconValue).AsDouble() -
                                  arcs->TFldValue(arcf::ReconAccrued).AsDouble();
        // With factor 0.01, quantity 10,000 and price 0.985, the unfactored value 9,850 equals the
        // reconciled one while 98.5 does not, so the price becomes 0.985 / 0.01 = 98.5. A quote of
        // 98.5 gives 985,000 unfactored and is left alone. With factor 1 both products match and
        // nothing changes.
        if (PpoNear(unfactored, reconciled) && !PpoNear(unfactored * factor, reconciled)) price /= factor;
    }
    SeTFld(ppof::MktPrice, Variant(price));
    SeTFld(ppof::PriceSource, Variant("rcon"));
    if (rate == 1.0) {
        // A reconciled rate of 1, or none, fills a gap but does not overwrite a positive rate.
        // RateFromRecon stays false, so GetXRate still gets its turn.
        if (!(TFldValue(ppof::XRate).AsDouble() > 0.0)) SeTFld(ppof::XRate, Variant(1.0));
    } else {
        SeTFld(ppof::XRate, Variant(reconRate));
        RateFromRecon = true;
    }
    // An accrual entered by hand takes precedence over the custodian's.
    if (!GetCtrlBit(kPpoBitManualAccrued) && arcs->TFldValue(arcf::ReconAccrued).AsDouble() != 0.0) {
        Currency accrued;
        // The custodian may report a holding in several rows, so their accruals are summed. This
        // moves the record's cursor, which is why the account id, price and rate were read
        // beforehand.
        for (arcs->FsFirst(); !arcs->EoforEmpty(); arcs->Next()) accrued += arcs->TFldValue(arcf::ReconAccrued).AsCurrency();
        SeTFld(ppof::Accrued, Variant(accrued));
        // The rate is read back from the row because the lines above may have just set it. An
        // accrual of 110 at rate 1.1 gives 100 in local currency.
        const double xrate = TFldValue(ppof::XRate).AsDouble();
        SeTFld(ppof::LocalAccrued, Variant(xrate > 0.0 ? accrued / xrate : accrued));
        SetCtrlBit(kPpoBitReconAccrued, true);
    }
    FsPost();
    // Only an exact match of the account ids, two blank ones included, makes this price final.
    PriceFromRecon = arcAcctId == ppoAcctId;
    return true;
}

void TPPOrec::TakeLatestTradePrice() {
    TFsvOps& ops = FsvOpsOf(*this);
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const std::string acct = Trim(TFldValue(ppof::ClientAccountNumber).AsString());
    // The symbol is a wildcard here: what matters is that the account was reconciled for this date
    // at all, not that this security was part of it.
    auto arcs = ops.GetRelevARCrecsForDateAndSymbol(acct, date, "*", "*", false);
    if (!arcs || !arcs->IsOnRecord()) return;
    const TDateTime reconDate = arcs->TFldValue(arcf::ReconDate).AsDate();
    if (!PpoSameDay(reconDate, date) && !PpoSameDay(reconDate, PrevBusinessDay(date))) return;

    // Up to and including the position date.
    auto trade = ops.GetLatestPriorPTRrec(acct, std::floor(date) + 1, Trim(TFldValue(ppof::Symbol).AsString()),
                                          TacClassSets().OpensLot, false, "*");
    if (!trade || !trade->IsOnRecord()) return;
    // Age is counted in calendar days: a trade six days before the position date is still used,
    // one seven days old is not.
    const double age = std::floor(date) - std::floor(trade->TFldValue(ptrf::Date).AsDate());
    if (age >= kPpoTradePriceDays) return;
    FsEdit();
    SeTFld(ppof::MktPrice, Variant(trade->TFldValue(ptrf::TradePrc).AsDouble()));
    SeTFld(ppof::PriceSource, Variant("prev"));
    SeTFld(ppof::StalePriceDays, Variant(static_cast<int>(age)));
    // A trade stored without a rate is in the account's currency.
    double xrate = trade->TFldValue(ptrf::XRate).AsDouble();
    if (xrate == 0.0) xrate = 1.0;
    SeTFld(ppof::XRate, Variant(xrate));
    // An accrual that is already there is kept. The trade's own is taken only to fill an empty
    // one.
    if (TFldValue(ppof::Accrued).AsCurrency() == Currency()) {
        auto* ptr = dynamic_cast<TPTRrec*>(trade.get());
        const Currency tradeAccrued = ptr ? ptr->GetNonOptionAccrued() : trade->TFldValue(ptrf::AccruedInt).AsCurrency();
        // The trade's sign depends on its direction, so it is dropped and the position's used
        // instead: 30 of accrued interest becomes -30 on a short row.
        const Currency accrued = tradeAccrued.Abs() * SignOf(TFldValue(ppof::Position).AsDouble());
        SeTFld(ppof::Accrued, Variant(accrued));
        SeTFld(ppof::LocalAccrued, Variant(accrued / xrate));
    }
    FsPost();
}

void TPPOrec::ApplyPoolFactor() {
    // Without a factor of its own the row's value stands.
    if (TFld(ppof::Poolfactor).IsNull()) return;
    const double factor = TFldValue(ppof::Poolfactor).AsDouble();
    // Zero is allowed and wipes out the value, as for a pool that is fully paid down. Negative
    // factors and those from 4 upwards are ignored. A factor of 0.85 turns a value of 10,000 into
    // 8,500.
    if (factor < 0.0 || factor >= kPpoMaxPoolFactor) return;
    const Currency value = TFldValue(ppof::Value).AsCurrency() * factor;
    SeTFld(ppof::Value, Variant(value));
    // Local value is derived again from the reduced value so the two stay in step. With a rate too
    // small to divide by, it keeps its previous amount.
    if (const double xrate = TFldValue(ppof::XRate).AsDouble(); xrate > 0.0001)
        SeTFld(ppof::LocValue, Variant(value / xrate));
}

// Works in three stages, each of which may end the call: value methods 1 to 5 set the price by
// their own rule, a current stored price is kept, and otherwise cash gets 1 and the rest goes to
// the price history. Source, age, intraday bit and prior price are maintained along with the
// price.
void TPPOrec::GetMarketPrice(bool Reprice, bool StalePriceOk, bool WaitForDnLoadResult, TDnloadType& DnloadType) {
    TFsvOps& ops = FsvOpsOf(*this);
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const TDateTime baseDate = PrevBusinessDay(date);
    // An intraday price, or one for a date still ahead, is provisional, so such rows are priced
    // again whatever the caller asked for.
    const bool late = GetCtrlBit(kPpoBitIntraDay) || std::floor(date) > PpoToday();
    Reprice = Reprice || late;
    std::string custodian;
    if (ops.MultiCustodianPricing)
        custodian = Utf8Truncate(Trim(AcctValue(adtf::Custodian, Variant("")).AsString()), kPpoCustodianChars);
    std::string source = Trim(TFldValue(ppof::PriceSource).AsString());
    // The source must be empty when there is none: further down, an empty source decides whether a
    // negative lookup result and a null price are left alone.
    if (source == "N/A") source.clear();
    bool intraday = false;
    TDateTime priceDate = 0;
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    const int method = SecValue(slff::ValueMethod, Variant(0)).AsInteger();
    const bool poolPriced = SecValue(slff::PriceInclPoolfactor, Variant(false)).AsBoolean();
    const TOptionsType optType = GetOptionType();
    // An old option price says little about today's, so the caller's permission for stale prices
    // is withdrawn for puts and calls.
    if (optType == opt_PutOption || optType == opt_CallOption) StalePriceOk = false;
    const bool hasPrior = TFindField(ppof::PriorPrice);
    const double position = TFldValue(ppof::Position).AsDouble();
    const auto setPrior = [&](double price) {
        // Not every record set carries the prior price column. Writing through this helper makes
        // the update a no-op where it is absent.
        if (hasPrior) SeTFld(ppof::PriorPrice, Variant(price));
    };
    const auto staleDaysTo = [&](TDateTime from) {
        return static_cast<int>(BusinessDaysBetween(0, std::floor(from), std::floor(date)));
    };

    // Value methods with a fixed rule.
    if (method >= 1 && method <= 5) {
        FsEdit();
        if (method == 1) {
            SeTFld(ppof::MktPrice, Variant(0.0));
            SeTFld(ppof::PriceSource, Variant("zero"));
            SetCtrlBit(kPpoBitZeroValue, true);
            SetCtrlBit(kPpoBitCashLike, false);
            SetCtrlBit(kPpoBitIntraDay, false);
            SeTFld(ppof::StalePriceDays, Variant(0));
            setPrior(0.0);
        } else if (method == 2) {
            SeTFld(ppof::MktPrice, Variant(1.0));
            SeTFld(ppof::PriceSource, Variant("unit"));
            SetCtrlBit(kPpoBitIntraDay, false);
            SeTFld(ppof::StalePriceDays, Variant(0));
            setPrior(1.0);
        } else if (method == 3) {
            // Without a position there is no unit cost to compute, and the row keeps the price it
            // had.
            if (std::fabs(position) > 0.000001) {
                // The absolute value keeps the price positive for shorts, whose cost is negative.
                // A cost of 9,850 for 10,000 units with factor 0.01 gives 0.985 / 0.01 = 98.5.
                double price = std::fabs(TFldValue(ppof::Cost).AsDouble() / position);
                const double factor = TFldValue(ppof::PriceFactor).AsDouble();
                if (std::fabs(factor) > 0.00001) price /= factor;
                SeTFld(ppof::MktPrice, Variant(price));
                SeTFld(ppof::PriceSource, Variant("cost"));
                SetCtrlBit(kPpoBitIntraDay, false);
                SeTFld(ppof::StalePriceDays, Variant(0));
                setPrior(price);
            }
        } else if (method == 4) {
            if (std::fabs(position) > 0.000001) {
                auto prior = ops.GetLatestPPOrecsPriorToDate(Trim(TFldValue(ppof::ClientAccountNumber).AsString()),
                                                             date, symbol, "*");
                if (prior && prior->IsOnRecord()) {
                    const double price = prior->TFldValue(ppof::MktPrice).AsDouble();
                    SeTFld(ppof::MktPrice, Variant(price));
                    SeTFld(ppof::PriceSource, Variant("prev"));
                    if (price == 0.0) SetCtrlBit(kPpoBitZeroValue, true);
                    SetCtrlBit(kPpoBitIntraDay, prior->GetCtrlBit(kPpoBitIntraDay));
                    // The age counts business days from the earlier position row's date, not from
                    // the day on which that row's price was quoted.
                    SeTFld(ppof::StalePriceDays, Variant(staleDaysTo(prior->TFldValue(ppof::Date).AsDate())));
                    setPrior(price);
                } else {
                    const double price =
                        ops.GetPHMktPrice(date, symbol, TFldValue(ppof::MktPrice), StalePriceOk, source, priceDate,
                                          DnloadType, intraday, 0, WaitForDnLoadResult, custodian);
                    // A negative result means no price here: nothing is written, and the row keeps
                    // its old price, source and age.
                    if (price >= 0.0) {
                        SeTFld(ppof::MktPrice, Variant(price));
                        SeTFld(ppof::PriceSource, Variant(source));
                        if (priceDate > 0) SeTFld(ppof::StalePriceDays, Variant(staleDaysTo(priceDate)));
                        SetCtrlBit(kPpoBitIntraDay, intraday);
                        if (priceDate > 0 && std::floor(priceDate) < std::floor(date)) setPrior(price);
                    }
                }
            }
        } else {
            // Method 5 writes whatever GetBondZCBprice returns, including 0 when it has no answer,
            // and leaves the source and age as they were.
            SeTFld(ppof::MktPrice, Variant(GetBondZCBprice()));
        }
        FsPost();
        return;
    }

    // A current price is kept without asking the price history.
    const Variant stored = PpoStored(*this, ppof::MktPrice);
    // To be kept, a price must be stored, not intraday, of age zero and accompanied by a prior
    // price if the column exists. A price of zero passes only with source # or #v; otherwise it
    // counts as missing and is looked up.
    if (!Reprice && !stored.IsEmptyOrNull() && !GetCtrlBit(kPpoBitIntraDay) &&
        TFldValue(ppof::StalePriceDays).AsInteger() == 0 &&
        (!hasPrior || TFldValue(ppof::PriorPrice).AsDouble() != 0.0) && !(optType != opt_NotOption && late) &&
        (stored.AsDouble() != 0.0 || source == "#" || source == "#v"))
        return;

    double oldPrice = stored.IsEmptyOrNull() ? 0.0 : stored.AsDouble();
    double newPrice = 0.0;
    const int type = TFldValue(ppof::RType).AsInteger();
    FsEdit();
    if (date > 0 && (type == 10 || GetCtrlBit(kPpoBitCashLike) ||
                     IsCashSymbol(symbol, Trim(SecValue(slff::Currency, Variant("")).AsString()),
                                  Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString())))) {
        // Cash is worth 1 per unit. Setting the old price to 1 as well keeps it from looking like
        // a price change in the test for a fresh price below.
        newPrice = oldPrice = 1.0;
        priceDate = date;
        SetCtrlBit(kPpoBitCashLike, true);
        SetCtrlBit(kPpoBitIntraDay, false);
        if (PpoSameDay(priceDate, baseDate)) SeTFld(ppof::StalePriceDays, Variant(0));
        setPrior(1.0);
    } else {
        const TDateTime prevBaseDate = PrevBusinessDay(baseDate - 1);
        // A positive prior price is left alone, which also saves a price history lookup on later
        // passes.
        const bool priorKept = hasPrior && TFldValue(ppof::PriorPrice).AsDouble() > 0.0;
        double price = 0.0;
        // With this bit set, an option row stores the underlying's price in place of its own
        // quote. If no underlying is named, the row's own symbol is asked.
        if (GetCtrlBit(kPpoBitITMpricing) && optType != opt_NotOption) {
            std::string underlying = Trim(SecValue(slff::AssetSymbol, Variant("")).AsString());
            if (underlying.empty()) underlying = symbol;
            price = ops.GetPHMktPrice(date, underlying, Variant(0.0), StalePriceOk, source, priceDate, DnloadType,
                                      intraday, 0, WaitForDnLoadResult, custodian);
            if (PpoSameDay(priceDate, baseDate)) SeTFld(ppof::StalePriceDays, Variant(0));
            SetCtrlBit(kPpoBitIntraDay, intraday);
            if (double close = 0; hasPrior && !priorKept && PpoCloseOn(ops, underlying, prevBaseDate, sphf::Close, close))
                setPrior(close);
        } else {
            // The lookup also fills source, priceDate, DnloadType and intraday by reference, so a
            // second call replaces the first one's answers as a set.
            const auto ask = [&] {
                return ops.GetPHMktPrice(date, symbol, Variant(oldPrice), StalePriceOk, source, priceDate, DnloadType,
                                         intraday, 0, WaitForDnLoadResult, custodian);
            };
            price = ask();
            // A retry is due when the price is older than the base date, or is current but not
            // positive. The pause blocks the caller for 2.5 seconds, which is why it is limited to
            // mutual funds.
            const bool retryDue = std::floor(priceDate) >= std::floor(baseDate) ? !(price > 0.0) : true;
            if (retryDue && IsMutualFundSymbol(symbol)) {
                PauseMs(kPpoFundRetryMs);
                price = ask();
            }
            SetCtrlBit(kPpoBitIntraDay, intraday);
            if (double close = 0; hasPrior && !priorKept && PpoCloseOn(ops, symbol, prevBaseDate, sphf::Close, close))
                setPrior(close - ops.GetPriceDividendAdjustment(symbol, date, close));
        }
        // A negative answer without a source means the lookup found nothing, and the old price
        // stands.
        newPrice = price >= 0.0 || !source.empty() ? price : oldPrice;
        SetCtrlBit(kPpoBitCashLike, false);
    }

    const bool fresh = priceDate > 0 && (newPrice != oldPrice || TFldValue(ppof::StalePriceDays).AsInteger() > 0) &&
                       newPrice != 0.0;
    // The write is skipped only when there is no fresh price, no source and the field is still
    // null. The field then stays null, instead of holding a 0 that would pass for a price.
    if (fresh || !(source.empty() && TFld(ppof::MktPrice).IsNull())) {
        SeTFld(ppof::MktPrice, Variant(newPrice));
        SeTFld(ppof::PriceSource, Variant(source));
        if (PpoSameDay(priceDate, baseDate))
            SeTFld(ppof::StalePriceDays, Variant(0));
        else if (priceDate > 0 && date > 0)
            SeTFld(ppof::StalePriceDays, Variant(staleDaysTo(priceDate)));
        SetCtrlBit(kPpoBitIntraDay, intraday);
        // For securities whose price includes the pool factor, the factor is read from the open
        // interest column of the price history. Zero and values from 4 upwards are rejected here,
        // so an existing factor is not overwritten by them.
        if (double factor = 0; poolPriced && PpoCloseOn(ops, symbol, date, sphf::OpenInt, factor) && factor > 0.0 &&
                               factor < kPpoMaxPoolFactor)
            SeTFld(ppof::Poolfactor, Variant(factor));
    }
    FsPost();
}

// Returns true only when a rate was written. Rows before today are left alone unless forced,
// without a rate, or recognised as foreign by type 15, the foreign bit or a > or } in the symbol,
// so settled history in the account's currency costs no lookup.
bool TPPOrec::GetXRate(bool Force) {
    if (!IsOnRecord() || SecValue(slff::Special, Variant(0)).AsInteger() == 5) return false;
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    const int type = TFldValue(ppof::RType).AsInteger();
    const bool due = Force || std::floor(date) >= PpoToday();
    const bool isNull = TFld(ppof::XRate).IsNull();
    if (!due && !isNull && type != 15 && !GetCtrlBit(kPpoBitForeign) && symbol.find('>') == std::string::npos &&
        symbol.find('}') == std::string::npos)
        return false;
    const double old = isNull ? 0.0 : TFldValue(ppof::XRate).AsDouble();
    TDateTime rateDate = 0;
    double rate = FsvOpsOf(*this).GetXrateForAcctDateAndSymbol(
        Trim(TFldValue(ppof::ClientAccountNumber).AsString()), date, symbol, rateDate, old);
    // The account's own cash is always at 1, whatever rate it was left with.
    if (type == 10) {
        rate = 1.0;
        rateDate = date;
    } else if (rate <= 1e-8) {
        // A rate this close to zero would make local amounts useless after division, so 1 takes
        // its place.
        rate = 1.0;
    }
    // Nothing is posted when the lookup gives no rate date or the same rate. A null field is
    // filled regardless: if the lookup returns 0, the row ends up with 1.
    if ((rateDate == 0 || rate == old) && !isNull) return false;
    FsEdit();
    SeTFld(ppof::XRate, Variant(rate));
    FsPost();
    FsvOpsOf(*this).Progress(symbol + " Xrate=" + FloatToStr(rate));
    return true;
}

double TPPOrec::GetBondZCBprice() {
    if (!IsOnRecord()) return 0.0;
    const TDateTime date = TFldValue(ppof::Date).AsDate();
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    TFsvOps& ops = FsvOpsOf(*this);
    // A price history entry for the day takes precedence over calculation. It is the open column
    // that is read here, and an open of zero counts as no entry.
    if (double open = 0; PpoCloseOn(ops, symbol, date, sphf::Open, open) && open != 0.0) return open;
    const double position = TFldValue(ppof::Position).AsDouble();
    if (position == 0.0) return 0.0;
    // The lookup returns a plain pointer which is not released here. The cast also covers a null
    // or differently typed result, and both end in a price of 0.
    auto* security = dynamic_cast<TSLFrec*>(ops.GetRelevantSLFrec(symbol, false));
    if (!security || !security->IsOnRecord()) return 0.0;
    // The accrued price starts from the unit cost: 8,500 paid for 10,000 units enters as 0.85. The
    // zero position was ruled out above, so the division is defined.
    return security->CalcZCBAccruedPrice(date, TFldValue(ppof::Cost).AsDouble() / position);
}

// Fills a gap with an older price when waiting for a new one is not wanted. Rows that already have
// a settled price are left untouched and return false, as does any failure, so true means the row
// was written and its totals were recalculated.
bool TPPOrec::GetAndSetStalePrice(TDateTime TheDate) {
    if (!IsOnRecord()) return false;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = Trim(TFldValue(ppof::Symbol).AsString());
    try {
        if (!IsMissingPrice() && !IsIntraDayPrice()) return false;
        const TDateTime reqDate = std::floor(PrevBusinessDay(TheDate));
        std::string source;
        TDateTime priceDate = 0;
        // Downloads are switched off and stale prices allowed, so the answer comes from prices
        // already at hand, within the 31 days passed as look-back.
        TDnloadType dnload = TDnloadType::DontDnload;
        bool intraday = false;
        const double price = ops.GetPHMktPrice(reqDate, symbol, Variant(), true, source, priceDate, dnload, intraday,
                                               kPpoStalePriorDays, false, "");
        FsEdit();
        SeTFld(ppof::MktPrice, Variant(price));
        // Without a stored price there is no age to count.
        const double age = priceDate > 0 ? reqDate - std::floor(priceDate) : 0.0;
        // Unlike in GetMarketPrice, the age here is in calendar days: a Friday price used for a
        // Monday counts 3. A price dated after the requested day is held at 0 instead of going
        // negative.
        SeTFld(ppof::StalePriceDays, Variant(static_cast<int>(std::max(0.0, age))));
        FsPost();
        // The totals come after the post because they depend on the price just stored.
        RecalcPPOFldvalues();
        return true;
    } catch (...) {
        ops.Progress(" GetMarketPrice failed " + symbol);
        return false;
    }
}

}  // namespace qv
