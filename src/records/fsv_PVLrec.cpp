// Summing a valuation row from its positions: the totals, the futures liability row, the copy into
// the account and client rows, and the mark on the account's next valuation.
#include "records/fsv_PVLrec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "records/fsv_ADTrec.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PPOfields.h"
#include "records/fsv_PPOrec.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

// Valuation control bits.
constexpr int kPvlsBitXRateMissing = 2;
// Set while summing and read again by UpdateCDTandADTrecsFromPVL, which copies it to the account.
constexpr int kPvlsBitStale = 5;
constexpr int kPvlsBitWeekend = 6;
// Never set together with the weekend bit: a holiday that falls on a weekend counts as weekend.
constexpr int kPvlsBitHoliday = 7;
// Position control bits.
constexpr int kPvlsPpoBitHandValue = 0;  // a hand-entered value waits to go into the price history
// Keeps a hand-entered value out of the price history. The waiting bit 0 then stays set as well,
// since it is cleared only after storing.
constexpr int kPvlsPpoBitNoStore = 3;
constexpr int kPvlsPpoBitForeign = 5;
// Bits 8 and 12 tell which of the two numbers was typed in. They are tested separately, so one
// position can store both a price and a rate.
constexpr int kPvlsPpoBitHandPrice = 8;
constexpr int kPvlsPpoBitHandXRate = 12;
// Account control bits.
constexpr int kPvlsAdtBitMissing = 1;
constexpr int kPvlsAdtBitPerturbed = 2;
constexpr int kPvlsAdtBitCleared = 7;
constexpr int kPvlsAdtBitIntraDay = 9;
constexpr int kPvlsAdtBitStale = 10;
// Separate from bit 10 because the intraday figures may come from another day's row, with its own
// staleness.
constexpr int kPvlsAdtBitIntraDayStale = 12;
// Client control bits.
constexpr int kPvlsCdtBitMissing = 1;
constexpr int kPvlsCdtBitPerturbed = 2;
constexpr int kPvlsCdtBitIntraDay = 17;

// The row type by which the summing loop recognizes the liability row, so it has to match the type
// given to a newly appended one.
constexpr std::uint8_t kPvlsLiabilityType = 12;
constexpr const char* kPvlsLiability = "(LIABILITY)";
// The smallest difference in value or cost that counts as a change of the valuation.
const Currency kPvlsCent = Currency::FromRaw(100);

Currency PvlsRound2(Currency c) { return RoundCurrencyTo(c, 2); }

// The intraday time a caller passes after an "=" in its name ("intraday=46000.5"); 0 when the name
// starts with the "=", has none, or no number follows it.
TDateTime PvlsIntraDayTime(std::string_view CallingFcnName) {
    // Pos counts from 1 and gives 0 for no match, so one test covers both a missing and a leading
    // "=". In "intraday=46000.5" it is 9, and the text from position 10 reads as noon of day
    // 46000.
    const int eq = Pos("=", CallingFcnName);
    if (eq <= 1) return 0;
    return StrToFloatDef(Copy(CallingFcnName, eq + 1, 20), 0.0);
}

bool PvlsIsWeekend(TDateTime day) {
    // DayOfWeek counts from Sunday as 1 to Saturday as 7.
    const int dow = DayOfWeek(day);
    return dow == 1 || dow == 7;
}

TDateTime PvlsEndOfCurrentMonth() {
    const TDateTime today = Date();
    // The start of the month's last day, not its end; it is compared with whole days.
    return EncodeDate(YearOf(today), MonthOf(today), DaysInMonth(today));
}

// A hand-entered price or exchange rate of the current position goes into the price history of
// the day.
void PvlsStoreHandEnteredValue(TFsvOps& ops, TPPOrec& p, TDateTime day) {
    const std::string symbol = Trim(p.TFldValue(ppof::Symbol).AsString());
    if (p.GetCtrlBit(kPvlsPpoBitHandPrice))
        ops.UpdateSPHrecsforManualPrices(symbol, day, p.TFldValue(ppof::MktPrice).AsDouble());
    if (p.GetCtrlBit(kPvlsPpoBitHandXRate)) {
        std::string currency;
        // Without an engine the currency stays empty and no rate is stored, while the price above
        // has been stored already.
        if (TPFXcalcs* engine = ops.PFXcalcs()) {
            const Variant v = engine->GetSLFValue(symbol, slff::Currency, Variant(""));
            if (!v.IsEmptyOrNull()) currency = Trim(v.AsString());
        }
        ops.Progress("XrateSymbol=" + currency);
        // The base currency needs no rate to itself, so a rate is stored just for a security in
        // another currency, and under the currency's name, not the security's.
        if (!currency.empty() && !SameText(currency, Trim(ops.FSUserPrefs().BaseCurrency)))
            ops.UpdateSPHrecsforManualPrices(currency, day, p.TFldValue(ppof::XRate).AsDouble());
    }
}

// Points the valuation set at one summing's shared state while the summing runs.
class PvlsSummingState {
public:
    // Takes the two members by reference so that it can redirect them and put the former pointers
    // back, even when the summing ends in an exception. A summing inside another one thus returns
    // the outer one's state.
    PvlsSummingState(TPPOsecurityFigures*& securities, TPPOrec*& dayPositions, TPPOsecurityFigures* mine)
        : securities_(securities), dayPositions_(dayPositions), savedSecurities_(securities),
          savedDayPositions_(dayPositions) {
        securities_ = mine;
        // Stays null until the summing has read positions of its own, so nothing can use those of
        // an outer summing by mistake.
        dayPositions_ = nullptr;
    }
    ~PvlsSummingState() {
        securities_ = savedSecurities_;
        dayPositions_ = savedDayPositions_;
    }
    // A copy would restore the pointers a second time, at another moment.
    PvlsSummingState(const PvlsSummingState&) = delete;
    PvlsSummingState& operator=(const PvlsSummingState&) = delete;

private:
    TPPOsecurityFigures*& securities_;
    TPPOrec*& dayPositions_;
    TPPOsecurityFigures* savedSecurities_;
    TPPOrec* savedDayPositions_;
};

}  // namespace

// Sums from the caller's positions if they hold a row, else from those it reads for the account
// and day. Order matters: totals first, because they yield the futures offset; then the liability
// row; then the account and client, which copy the finished totals; last the mark on the next
// valuation.
void TPVLrec::SumPVLrecFromPPOrecs(TPPOrec* PPOrecs, std::string_view CallingFcnName, bool UpdateSPHforManualPrices) {
    TFsvOps& ops = FsvOpsOf(*this);
    ops.Progress("SumPVLrecFromPPOrecs from " + std::string(CallingFcnName));
    if (cDebugLevel > 0) DebugTrace("  SumPVLrecFromPPOrecs");
    if (!IsOnRecord()) return;

    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    const TDateTime day = TFldValue(pvlf::Date).AsDate();
    // Reading the time from the caller's name has to match what the callers put there; a name
    // without a time gives 0 and so no intraday update.
    const TDateTime intraDayTime = PvlsIntraDayTime(CallingFcnName);
    FsEdit();
    // Starts the control bits from zero; the summing sets those that apply.
    SeTFld(pvlf::ProgCtrlBits, Variant(0));
    // A row without account or date has nothing to sum and nothing to pass on to the account.
    if (acct.empty() || day <= 0) {
        FsPost();
        ops.Progress("SumPVLrecFromPPOrecs done");
        return;
    }

    Currency futuresOffset;
    bool changed = false;
    // Declared before the state object, so it is destroyed after it: the members point elsewhere
    // again before these figures go away.
    TPPOsecurityFigures securities;
    const PvlsSummingState state(summingSecurities_, summingDayPositions_, &securities);
    // The positions, the account, the client and the next valuation change together or not at all.
    ops.Atomically([&] {
        if (PPOrecs && PPOrecs->IsOnRecord()) {
            // The caller's positions: neither written nor freed here.
            PPOrecs->FsFirst();
            SumPVLrecFromPosRecs(*PPOrecs, futuresOffset, changed, CallingFcnName, UpdateSPHforManualPrices);
            FsPost();
            // The loop has left the old liability row at zero, so the offset is booked on a clean
            // row.
            UpdateLiabilityPPOrec(*PPOrecs, futuresOffset);
            UpdateCDTandADTrecsFromPVL(acct, intraDayTime, day);
            PerturbNextPVLrec();
            return;
        }
        auto positions = RecAs<TPPOrec>(ops.GetPPOrecsForDateRange(acct, "*", day, day, "*"));
        // Without this a failed read would look like an account without positions. Throwing inside
        // the atomic block also keeps the other rows unchanged.
        if (!positions) throw Exception("The positions of account " + acct + " could not be read for its valuation.");
        SumPVLrecFromPosRecs(*positions, futuresOffset, changed, CallingFcnName, UpdateSPHforManualPrices);
        UpdateLiabilityPPOrec(*positions, futuresOffset);
        // Lent out just for the account update. It is taken back right after, because the
        // positions are freed below while the member lives on.
        summingDayPositions_ = positions.get();
        UpdateCDTandADTrecsFromPVL(acct, intraDayTime, day);
        summingDayPositions_ = nullptr;
        // Writes the day's positions back only if there is something to keep: a change while
        // manual prices were being stored, or a booked liability row.
        if ((changed && UpdateSPHforManualPrices) || !futuresOffset.IsZero()) positions->UpdateBatch();
        positions.reset();
        FsPost();
        PerturbNextPVLrec();
    });
    ops.Progress("SumPVLrecFromPPOrecs done");
}

// Fills the row's totals, gains and bits and leaves the posting to the caller. FuturesOffset and
// Changed are added to, not reset, so the caller has to start them at zero and false.
void TPVLrec::SumPVLrecFromPosRecs(TPPOrec& PPOrecs, Currency& FuturesOffset, bool& Changed,
                                   std::string_view CallingFcnName, bool UpdateSPHforManualPrices) {
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    const TDateTime day = TFldValue(pvlf::Date).AsDate();
    if (acct.empty() || day <= 0) return;

    // Must be read before InitializeNonCumulativeFlds sets both to zero; the comparison at the end
    // depends on them.
    const Currency oldValue = TFldValue(pvlf::Value).AsCurrency();
    const Currency oldCost = TFldValue(pvlf::Cost).AsCurrency();
    InitializeNonCumulativeFlds(acct, day);
    const bool hasIntraDayGain = TFindField(pvlf::IntraDayGain);
    // The initialization has posted the row, so it needs a new edit.
    FsEdit();
    // True just for a row dated today whose caller names an intraday run; a rerun of an older day
    // becomes an ordinary valuation.
    SeTFld(pvlf::ValuationOnly,
           Variant(std::floor(day) == Date() && ContainsText(CallingFcnName, "intraday")));

    const bool multiCurrency = ops.FSUserPrefs().MultiCurrencyPortfolios();
    const bool hasPriorPrice = PPOrecs.TFindField(ppof::PriorPrice);
    // The securities of all positions at once; a summing shares them with its income estimate.
    TPPOsecurityFigures ownFigures;
    // Inside SumPVLrecFromPPOrecs these are the shared figures; in a direct call they are local
    // and go away at the end.
    TPPOsecurityFigures& securities = summingSecurities_ ? *summingSecurities_ : ownFigures;
    securities.ReadFor(PPOrecs, false);
    Currency value, cost, cashAvail, marginAvail, marginUsed, brkrCash;
    double intraDayGain = 0;
    bool stale = false, missing = false, xrateMissing = false;

    TPPOrec& p = PPOrecs;
    // The numeric columns read on every row (a NULL reads 0).
    Field& fType = p.TFld(ppof::RType);
    Field& fValue = p.TFld(ppof::Value);
    Field& fCost = p.TFld(ppof::Cost);
    Field& fStaleDays = p.TFld(ppof::StalePriceDays);
    Field& fPrice = p.TFld(ppof::MktPrice);
    Field& fQty = p.TFld(ppof::Position);
    // Null unless both tables have their column, which also switches off the gain calculation in
    // the loop.
    Field* fPrior = hasPriorPrice && hasIntraDayGain ? &p.TFld(ppof::PriorPrice) : nullptr;
    for (p.FsFirst(); !p.EoforEmpty(); p.Next()) {
        const int type = fType.AsInteger();
        // The liability row is booked again after the loop, never counted. Its cumulative columns
        // go back to 0 with it, or every resumming of the day would add the offset once more.
        if (type == kPvlsLiabilityType) {
            p.FsEdit();
            p.SeTFld(ppof::LocValue, Variant(Currency()));
            p.SeTFld(ppof::Value, Variant(Currency()));
            p.SeTFld(ppof::Cost, Variant(Currency()));
            p.SeTFld(ppof::Position, Variant(0.0));
            p.SeTFld(ppof::CumAdditions, Variant(Currency()));
            p.SeTFld(ppof::CumRemovals, Variant(Currency()));
            p.FsPost();
            continue;
        }
        const Currency posValue = fValue.AsCurrency();
        value += posValue;
        cost += fCost.AsCurrency();
        if (p.IsCashSecurity(true)) cashAvail += posValue;
        // Short or negative positions add no margin. A holding of 10000 with a factor of 0.5 adds
        // 5000.
        if (posValue > Currency()) marginAvail += posValue * p.GetMarginFactor(securities);
        // A negative balance counts twice: -5000 lowers the broker cash by 5000 and raises the
        // margin in use by 5000. A positive one raises the cash and leaves the margin alone.
        if (type == 10 || type == 15) {
            brkrCash += posValue;
            if (posValue < Currency()) marginUsed -= posValue;
        }
        if (UpdateSPHforManualPrices && p.GetCtrlBit(kPvlsPpoBitHandValue) && !p.GetCtrlBit(kPvlsPpoBitNoStore)) {
            PvlsStoreHandEnteredValue(ops, p, day);
            Changed = true;
            // Cleared and posted once stored, so the next summing does not write the same value
            // into the history again.
            p.SetCtrlBit(kPvlsPpoBitHandValue, false);
            p.FsPost();
        }
        // On a foreign position an empty rate or one of exactly 1 counts as missing. One such
        // position is enough, so the test stops after the first.
        if (multiCurrency && !xrateMissing && p.GetCtrlBit(kPvlsPpoBitForeign))
            xrateMissing = p.TFld(ppof::XRate).IsNull() || p.TFldValue(ppof::XRate).AsDouble() == 1.0;
        if (!missing) missing = p.IsMissingPrice();
        if (!stale) stale = fStaleDays.AsInteger() > 0;
        // Collects the negated value of the futures. With 20000 in shares and a contract of 5000
        // the sum is 25000 and the offset -5000, which brings the total back to 20000 after the
        // loop.
        if (p.GetOptionType() == opt_FutContract) FuturesOffset -= posValue;
        if (fPrior) {
            const double prior = fPrior->AsFloat();
            const double price = fPrice.AsFloat();
            // A rise from 10 to 10.50 on 100 shares adds 50. A position without a prior or current
            // price is left out, since its whole value would otherwise appear as the day's gain or
            // loss.
            if (prior > 0 && price > 0) intraDayGain += (price - prior) * fQty.AsFloat();
        }
    }
    ops.Progress("- -");
    // Cost takes the same offset as value, so the difference between them, the taxable gain, does
    // not change.
    if (!FuturesOffset.IsZero()) {
        value += FuturesOffset;
        cost += FuturesOffset;
    }
    // The loop ends past the last row, and UpdateLiabilityPPOrec does nothing unless the set is on
    // a record.
    p.FsFirst();

    // Rounded before anything is derived from them, so that the gains and ratios below agree with
    // the stored totals.
    value = PvlsRound2(value);
    cost = PvlsRound2(cost);
    marginUsed = PvlsRound2(marginUsed);
    marginAvail = PvlsRound2(marginAvail);
    SeTFld(pvlf::Value, Variant(value));
    SeTFld(pvlf::Cost, Variant(cost));
    SeTFld(pvlf::CashAvail, Variant(cashAvail));
    SeTFld(pvlf::MarginAvail, Variant(marginAvail));
    SeTFld(pvlf::MarginUsed, Variant(marginUsed));
    SeTFld(pvlf::BrkrCashBal, Variant(brkrCash));
    if (hasIntraDayGain) SeTFld(pvlf::IntraDayGain, Variant(intraDayGain));

    const Currency grossValue = value + marginUsed;
    // A value of 100000 with 25000 of margin in use is 125000 gross and leverage 1.25. For a zero
    // or negative value it is set to 1, which also keeps the later division by leverage away from
    // zero.
    const double leverage = value > Currency() ? grossValue.ToDouble() / value.ToDouble() : 1.0;
    const Currency taxableGain = value - cost;
    SeTFld(pvlf::MarginRemaining, Variant(marginAvail - marginUsed));
    SeTFld(pvlf::GrossValue, Variant(grossValue));
    SeTFld(pvlf::Leverage, Variant(leverage));
    SeTFld(pvlf::TaxableGain, Variant(taxableGain));
    if (cost > Currency(1)) SeTFld(pvlf::GainP, Variant(taxableGain.ToDouble() / cost.ToDouble() * 100));

    // The latest earlier valuation that is not waiting to be recomputed.
    Currency priorValue, priorNetInv, priorInvGain;
    {
        auto prior = ops.GetLatestPVLrecPriorToDate(acct, std::floor(day), ByteSet{1},
                                                    "PVL_Date,PVL_Value,PVL_NetInvestment,PVL_InvGain,"
                                                    "PVL_MarginProfit,PVL_NonMarginProfit,PVL_CumAdditions,"
                                                    "PVL_CumRemovals");
        // Without an earlier valuation the three prior figures stay zero, and the period gain
        // becomes the whole gain since the start.
        if (FoundBefore(prior.get(), pvlf::Date, std::floor(day))) {
            priorValue = prior->TFldValue(pvlf::Value).AsCurrency();
            priorNetInv = prior->TFldValue(pvlf::NetInvestment).AsCurrency();
            priorInvGain = prior->TFldValue(pvlf::InvGain).AsCurrency();
        }
    }

    // Uses the cumulative columns, which the initialization leaves alone; resetting them there
    // would turn the whole value into gain.
    const Currency netInvestment =
        TFldValue(pvlf::CumAdditions).AsCurrency() - TFldValue(pvlf::CumRemovals).AsCurrency();
    const Currency invGain = value - netInvestment;
    SeTFld(pvlf::NetInvestment, Variant(netInvestment));
    SeTFld(pvlf::InvGain, Variant(invGain));
    if (netInvestment > Currency(1))
        SeTFld(pvlf::InvGainP, Variant(invGain.ToDouble() / netInvestment.ToDouble() * 100));

    // Both gains run from the start of the account, so their difference belongs to the period:
    // 1200 now and 1000 before make 200.
    const Currency periodGain = invGain - priorInvGain;
    SeTFld(pvlf::PeriodGain, Variant(periodGain));
    // The prior value plus the net money added since. A prior value of 11000 on 10000 invested,
    // with 12000 invested now, gives a base of 13000, so a gain of 200 is about 1.54 percent.
    const Currency base = netInvestment + priorValue - priorNetInv;
    // A loss as large as the base or larger gets 0 percent instead of -100 or worse.
    const bool lostTheBase = periodGain < Currency() && periodGain.Abs() >= base;
    SeTFld(pvlf::PeriodGainP,
           Variant(base > Currency() && !lostTheBase ? periodGain.ToDouble() / base.ToDouble() * 100 : 0.0));

    const Currency marginInterest = TFldValue(pvlf::MarginInterest).AsCurrency();
    // The borrowed share of the gain before interest, less the interest. With leverage 1.25 that
    // share is 0.2: a gain of 1000 and interest of 100 give 1100 * 0.2 - 100 = 120, and the other
    // 880 is non-margin profit. Without borrowing the share is zero.
    const Currency marginProfit = (periodGain + marginInterest) * ((leverage - 1) / leverage) - marginInterest;
    SeTFld(pvlf::GlobalValue, Variant(value * TFldValue(pvlf::XRate).AsDouble()));
    SeTFld(pvlf::MarginProfit, Variant(marginProfit));
    SeTFld(pvlf::NonMarginProfit, Variant(periodGain - marginProfit));

    SeTFld(pvlf::CalcDate, Variant::FromDate(Now()));
    SeTFld(pvlf::MissingPrices, Variant(missing));
    // The row counts as up to date from here on. The account update copies this flag, so it has to
    // be set first.
    SeTFld(pvlf::Perturbed, Variant(false));
    SetCtrlBit(kPvlsBitXRateMissing, xrateMissing);
    SetCtrlBit(kPvlsBitStale, stale);
    const bool weekend = PvlsIsWeekend(day);
    SetCtrlBit(kPvlsBitWeekend, weekend);
    SetCtrlBit(kPvlsBitHoliday, !weekend && IsMarketHoliday("", day));

    // Run after the totals and gains are in the row, so both work on the new figures.
    CalcPVLEstAccruedFees();
    UpdateFundAcctgFields(TFldValue(pvlf::NAV).AsDouble());

    // Compares with the figures from before the initialization. It can only raise the flag, so a
    // hand-entered value stored in the loop still counts when the totals come out equal.
    if ((oldValue - value).Abs() >= kPvlsCent || (oldCost - cost).Abs() >= kPvlsCent) Changed = true;
    ops.Progress("SumPVLrecFromPosRecs done");
}

// Books the futures offset on the account's single liability row of the day, and creates that row
// when there is none. The set must be on a record, because the account, date and sort type come
// from its first row.
void TPVLrec::UpdateLiabilityPPOrec(TPPOrec& PPOrecs, Currency FuturesOffset) {
    if (FuturesOffset.IsZero() || !PPOrecs.IsOnRecord()) return;
    TPPOrec& p = PPOrecs;
    // These have to be read before the filter is set, which may leave no row at all to read them
    // from.
    p.FsFirst();
    const std::string acct = Trim(p.TFldValue(ppof::ClientAccountNumber).AsString());
    const TDateTime date = p.TFldValue(ppof::Date).AsDate();
    const Variant sortType = p.TFldValue(ppof::SortType);

    // The liability row of this account and day, whatever filter the caller's set carries: a set
    // of several days holds one liability row per day.
    p.PushFilter(BuildFieldCondition(rt::PPO, ppof::Symbol, dated::kFilterEquals, kPvlsLiability) + " AND " +
                 BuildFieldCondition(rt::PPO, ppof::ClientAccountNumber, dated::kFilterEquals, acct) + " AND " +
                 dated::DayFilter(rt::PPO, ppof::Date, date));
    if (p.IsOnRecord()) {
        p.FsEdit();
    } else {
        p.FsAppend();
        p.InitializeNotNullFlds(acct, date, kPvlsLiability, kPvlsLiabilityType);
    }
    p.SeTFld(ppof::SortType, sortType);
    // The summing loop has set an existing row to 0, so the sum is the offset itself. Without that
    // reset, summing the same day twice would double it.
    const double position = p.TFldValue(ppof::Position).AsDouble() + FuturesOffset.ToDouble();
    const double xrate = p.TFldValue(ppof::XRate).AsDouble();
    // At a price of 1 the position is the local amount. Cost equals value, so the row shows no
    // gain of its own.
    const Currency local = Currency::FromDouble(position);
    p.SeTFld(ppof::Position, Variant(position));
    p.SeTFld(ppof::MktPrice, Variant(1.0));
    p.SeTFld(ppof::LocValue, Variant(local));
    p.SeTFld(ppof::Value, Variant(local * xrate));
    p.SeTFld(ppof::LocCost, Variant(local));
    p.SeTFld(ppof::Cost, Variant(local * xrate));
    if (FuturesOffset > Currency())
        p.SeTFld(ppof::CumAdditions, Variant(p.TFldValue(ppof::CumAdditions).AsCurrency() + FuturesOffset));
    else
        p.SeTFld(ppof::CumRemovals, Variant(p.TFldValue(ppof::CumRemovals).AsCurrency() + FuturesOffset));
    p.FsPost();
    // Removed after the post, so that the caller's filter applies again to the set, the new row
    // included.
    p.PopFilter(true);
    p.FsEdit();
}

// Works in two stages: first the account row takes this valuation, then the client row is added up
// again from its accounts. It needs a finished valuation, since it copies totals, flags and bits
// from the current row.
void TPVLrec::UpdateCDTandADTrecsFromPVL(std::string_view AcctNum, TDateTime IntraDayTime, TDateTime ValDate) {
    const std::string acct = Trim(AcctNum);
    if (acct.empty() || !IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const TDateTime day = std::floor(ValDate);
    TPFXcalcs* engine = ops.PFXcalcs();
    // Without an engine the date is 0, so this early test lets the update through and the stored
    // account row decides below.
    const TDateTime cachedValueDate =
        engine ? engine->GetADTValue(acct, adtf::ValueDate, Variant::FromDate(0)).AsDate() : 0;
    // An account valued later keeps that valuation; a valuation beyond this month is no current one.
    if (std::floor(cachedValueDate) > day || PrevBusinessDay(day) > PvlsEndOfCurrentMonth()) return;

    ops.Progress("UpdateCDTandADTrecsFromPVL");
    std::unique_ptr<TADTrec> adt;
    {
        // The facade's account look-up gives a plain record set; the perturbed date needs the class.
        TFsvWhere where(rt::ADT);
        where.AddTyped(adtf::ClientAccountNumber, ftString, "=", dated::Cut(acct, dated::kAcctNumChars));
        adt = RecAs<TADTrec>(where.Open(&ops, TRecClass::ADTrec, "*"));
    }
    if (!adt || !adt->IsOnRecord()) return;
    // The valuation object's row may predate an update made earlier in this job.
    if (std::floor(adt->TFldValue(adtf::ValueDate).AsDate()) > day) return;
    // Kept as a copy, because the account row is freed before the client is looked up.
    const std::string clientKey = dated::Cut(Trim(adt->TFldValue(adtf::TaxIdentifier).AsString()), 20);

    const TDateTime pvlDate = TFldValue(pvlf::Date).AsDate();
    const bool stale = GetCtrlBit(kPvlsBitStale);
    // Needs a time from the caller, and a row that is either valuation-only or dated on a business
    // day, which PrevBusinessDay returns unchanged.
    const bool intraDay =
        IntraDayTime > 0 && (TFldValue(pvlf::ValuationOnly).AsBoolean() || PrevBusinessDay(day) == day);
    adt->FsEdit();
    adt->SeTFld(adtf::ValueDate, Variant::FromDate(day));
    adt->SeTFld(adtf::Value, Variant(TFldValue(pvlf::Value).AsCurrency()));
    adt->SeTFld(adtf::NetContributions, Variant(TFldValue(pvlf::NetInvestment).AsCurrency()));
    adt->SeTFld(adtf::AvailCash, Variant(TFldValue(pvlf::CashAvail).AsCurrency()));
    adt->SeTFld(adtf::RemainingMargin, Variant(TFldValue(pvlf::MarginRemaining).AsCurrency() -
                                               adt->TFldValue(adtf::MinimumCash).AsCurrency()));
    // Runs while the summing still shares its securities and positions, which is why the account
    // update sits inside that span.
    adt->SeTFld(adtf::EstIncPerYr, Variant(CalcPVLEstIncome()));
    adt->SetCtrlBit(kPvlsAdtBitCleared, false);
    adt->SetCtrlBit(kPvlsAdtBitMissing, TFldValue(pvlf::MissingPrices).AsBoolean());
    adt->SetCtrlBit(kPvlsAdtBitPerturbed, TFldValue(pvlf::Perturbed).AsBoolean());
    adt->SetCtrlBit(kPvlsAdtBitIntraDay, intraDay);
    adt->SetCtrlBit(kPvlsAdtBitStale, stale);
    adt->SetPerturbedDate();

    if (intraDay) {
        const TDateTime prevBusinessDay = PrevBusinessDay(day);
        // For a Saturday row the previous business day is Friday, and the Friday row supplies
        // value, gain and staleness. If it cannot be found, the intraday fields stay as they were.
        if (std::floor(pvlDate) > prevBusinessDay && (PvlsIsWeekend(pvlDate) || IsMarketHoliday("", pvlDate))) {
            // A weekend or holiday row shows the market day's valuation.
            auto marketDay = ops.GetPVLrecsForDateRange(acct, prevBusinessDay, prevBusinessDay, "*");
            if (marketDay && marketDay->IsOnRecord()) {
                adt->SeTFld(adtf::IntraDayDate, Variant::FromDate(marketDay->TFldValue(pvlf::Date).AsDate()));
                adt->SeTFld(adtf::IntraDayValue, Variant(marketDay->TFldValue(pvlf::Value).AsCurrency()));
                adt->SeTFld(adtf::IntraDayGain, marketDay->TFldValue(pvlf::IntraDayGain));
                adt->SetCtrlBit(kPvlsAdtBitIntraDayStale, marketDay->GetCtrlBit(kPvlsBitStale));
            }
        } else {
            // A stamp at the day's closing midnight would read as the next day.
            const TDateTime endOfValDay = day + 1;
            // A time later than the valuation day is cut to its closing midnight; with day 46000
            // that is 46001, which the next step moves back to 23:59 of day 46000.
            TDateTime stamp = std::min(IntraDayTime, endOfValDay);
            if (stamp == std::floor(pvlDate) + 1) stamp -= kOneMinute;
            adt->SeTFld(adtf::IntraDayDate, Variant::FromDate(stamp));
            adt->SeTFld(adtf::IntraDayValue, Variant(TFldValue(pvlf::Value).AsCurrency()));
            // A table without the column gives Null, which keeps an unknown gain apart from a gain
            // of 0.
            adt->SeTFld(adtf::IntraDayGain,
                        TFindField(pvlf::IntraDayGain) ? TFldValue(pvlf::IntraDayGain) : Variant::Null());
            adt->SetCtrlBit(kPvlsAdtBitIntraDayStale, stale);
        }
    }
    adt->FsPost();
    // Has to be written before the client is summed, because the accounts are read again below and
    // this one must come with its new value.
    adt->UpdateBatch();
    adt.reset();

    if (clientKey.empty()) return;
    auto cdt = ops.GetCDTrec(clientKey, "CDT_TaxIdentifier,CDT_TotalValue,CDT_ProgCtrlBits");
    if (!cdt || !cdt->IsOnRecord()) return;
    bool anyMissing = false, anyPerturbed = false, anyIntraDay = false;
    Currency total;
    {
        auto accounts = ops.GetADOrecsForStrgFldAndDateRange(
            rt::ADT, adtf::TaxIdentifier, clientKey, 0, 0, 0,
            "ADT_ClientAccountNumber,ADT_ValueDate,ADT_Value,ADT_ProgCtrlFlags");
        for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next()) {
            // Accounts valued on another day do not enter the total, so it never mixes dates: with
            // 100000 and 50000 valued today and a third account valued yesterday it is 150000. The
            // flags below still take in that third account.
            if (std::floor(accounts->TFldValue(adtf::ValueDate).AsDate()) == day)
                total += accounts->TFldValue(adtf::Value).AsCurrency();
            // One flagged account is enough to flag the client, and when the last one is cleared
            // the client's bit goes too.
            anyPerturbed = anyPerturbed || accounts->GetCtrlBit(kPvlsAdtBitPerturbed);
            anyMissing = anyMissing || accounts->GetCtrlBit(kPvlsAdtBitMissing);
            anyIntraDay = anyIntraDay || accounts->GetCtrlBit(kPvlsAdtBitIntraDay);
        }
    }
    cdt->FsEdit();
    cdt->SetCtrlBit(kPvlsCdtBitMissing, anyMissing);
    cdt->SetCtrlBit(kPvlsCdtBitPerturbed, anyPerturbed);
    cdt->SetCtrlBit(kPvlsCdtBitIntraDay, anyIntraDay);
    cdt->SeTFld(cdtf::TotalValue, Variant(total));
    cdt->FsPost();
    cdt->UpdateBatch();
}

// Marks the account's next valuation for recomputing, since its period gain rests on this one.
// True means the mark sits in the caller's own set; false covers both nothing marked and a mark
// written directly to a stored row.
bool TPVLrec::PerturbNextPVLrec() {
    TFsvOps& ops = FsvOpsOf(*this);
    if (!ops.FailSafePerturbedFlags || !IsOnRecord() || Eof()) return false;
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    TPFXcalcs* engine = ops.PFXcalcs();
    // An account for which the engine has no such object is left unmarked.
    if (!engine || !engine->GetFAcalcs(acct)) return false;

    if (RecordCount() > 1) {
        // The account's next row of the set: in a set of several accounts the row after this one
        // may be another account's.
        const Bookmark here = GetBookmark();
        for (Next(); !Eof(); Next()) {
            if (!SameText(Trim(TFldValue(pvlf::ClientAccountNumber).AsString()), acct)) continue;
            SeTFld(pvlf::Perturbed, Variant(true));
            GotoBookmark(here);
            return true;
        }
        // The set holds no later row of the account: its next valuation is a stored one, as for a
        // set of one row.
        GotoBookmark(here);
    }
    const TDateTime day = std::floor(TFldValue(pvlf::Date).AsDate());
    auto next = ops.GetNextPVLrecAfterDate(acct, day, ByteSet(), "PVL_Sequence,PVL_Date,PVL_Perturbed");
    // The date is tested again so that neither this valuation nor an earlier one is marked by
    // mistake.
    if (next && next->IsOnRecord() && std::floor(next->TFldValue(pvlf::Date).AsDate()) > day) {
        next->SeTFld(pvlf::Perturbed, Variant(true));
        // Written at once because this set ends with the method and no one else could save it.
        next->UpdateBatch();
    }
    return false;
}

// Resets what a summing computes anew and leaves cumulative additions and removals as they are. It
// posts at the end, so a caller that goes on setting fields has to open the edit again.
void TPVLrec::InitializeNonCumulativeFlds(std::string_view AcctNum, TDateTime Date) {
    if (!IsOnRecord()) return;
    FsEdit();
    SeTFld(pvlf::ClientAccountNumber, Variant(std::string(AcctNum)));
    SeTFld(pvlf::Date, Variant::FromDate(Date));
    for (const int id : {pvlf::Value, pvlf::Cost, pvlf::CashAvail, pvlf::MarginAvail, pvlf::MarginUsed,
                         pvlf::MarginRemaining, pvlf::GrossValue, pvlf::GlobalValue, pvlf::MarginProfit,
                         pvlf::NonMarginProfit, pvlf::BrkrCashBal})
        SeTFld(id, Variant(Currency()));
    SeTFld(pvlf::MissingPrices, Variant(false));
    SeTFld(pvlf::Perturbed, Variant(false));
    SeTFld(pvlf::Leverage, Variant(0.0));
    SeTFld(pvlf::XRate, Variant(1.0));
    SeTFld(pvlf::ProgCtrlBits, Variant(0));
    // The column is optional. Null instead of 0 says that no gain has been computed yet.
    if (TFindField(pvlf::IntraDayGain)) SeTFld(pvlf::IntraDayGain, Variant::Null());
    FsPost();
}

}  // namespace qv
