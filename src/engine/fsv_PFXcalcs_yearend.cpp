// The year-end estimated tax adjustment of an account and the expiry of option positions.
#include "engine/fsv_PFXcalcs_yearend.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ATXfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fs_TabView.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

// Amounts smaller than this count as nothing in the netting and in the final adjustment; an amount
// of exactly this size is kept.
constexpr Currency kYeCent = Currency::FromRaw(100);
// Without a tax-rate row every loss is deductible.
constexpr double kYeNoLossLimit = 1e12;
// The estimated tax of the row is fixed (a tax-free exchange, for example).
constexpr int kYeFixedTaxBit = 8;
// The estimated tax is computed and current.
constexpr int kYeTaxCurrentBit = 23;
// A row the engine wrote for an expired option.
constexpr int kYeExpiryBit = 7;
// Trades that close an expired option are looked for this many days around the expiry date.
constexpr int kYeExpiryDaysBefore = 2;
// With the two days before, an expiry on the 20th is matched against closing trades from the 18th
// to the 24th.
constexpr int kYeExpiryDaysAfter = 4;

Currency YeNotTiny(Currency x) { return x.Abs() < kYeCent ? Currency() : x; }

// The keyword is found with its leading blank, so " LCO=" is not read out of " VLCO=".
Currency YeCarryAfter(const char* keyword, const std::string& text) {
    // A missing keyword, an unreadable number and a value too large for Currency all come back as
    // zero, so a damaged description means no carryover rather than an error.
    if (PosText(keyword, text) == 0) return Currency();
    int error = 0;
    const double value = ParseNumberAfterKeyword(keyword, text, error);
    Currency out;
    return error == 0 && Currency::TryFromDouble(value, out) ? out : Currency();
}

// The months a closing row's lot was held: from the acquisition to the day before the sale.
void YeWriteHoldPeriod(TADOrec& rows) {
    // Without an acquisition date the hold period already on the row stands, and the caller reads
    // that one.
    const TDateTime acquired = rows.TFldValue(ptrf::AuxDate).AsDate();
    if (acquired <= 0) return;
    const std::int32_t months = MonthsBetweenDates(acquired, DateOf(rows.TFldValue(ptrf::Date).AsDate()) - 1);
    // The row is changed only when the count is positive and differs, so rows that are already
    // right stay unmodified.
    if (months > 0 && rows.TFldValue(ptrf::HoldPeriod).AsInteger() != months)
        rows.SeTFld(ptrf::HoldPeriod, Variant(months));
}

// Thresholds in months that sort a gain into its tax period. Zero switches a period off, so with
// the defaults everything falls to ST unless the caller asks for at least LT.
struct TYeHoldMonths {
    int LT = 0, VLT = 0, ULT = 0;
    // The longest period whose threshold the months reach; short term otherwise (or LT when asked).
    Currency& Bucket(TTaxBuckets& b, int held, bool atLeastLong) const {
        // Tested from longest to shortest, because a long holding reaches the lower thresholds
        // too. With LT 12, VLT 18 and ULT 0, 20 months gives VLT, 12 gives LT and 5 gives ST, or
        // LT when atLeastLong is set. The reference lets the caller add straight into the bucket.
        if (ULT > 0 && held >= ULT) return b.ULT;
        if (VLT > 0 && held >= VLT) return b.VLT;
        if (atLeastLong || (LT > 0 && held >= LT)) return b.LT;
        return b.ST;
    }
};

// The columns for the year-end row set. The loop reads from them and the new ETX row is filled
// through them, so a field newly used there has to be added here.
std::string YeRowSelect() {
    return "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_TAC,PTR_Description,PTR_Amount,PTR_EstTaxes,"
           "PTR_AuxDate,PTR_AuxBase,PTR_HoldPeriod,PTR_ProgCtrlBits,PTR_Perturbed";
}

}  // namespace

// ---- netting

Currency LossPart(Currency x) { return x < Currency() ? YeNotTiny(x) : Currency(); }

// Mirror of LossPart: zero, a loss or a tiny gain gives zero. Losses keep their negative sign
// throughout the netting.
Currency GainPart(Currency x) { return x > Currency() ? YeNotTiny(x) : Currency(); }

// Compares sizes but returns the value with its own sign; a tie gives the first argument.
Currency SmallerInMagnitude(Currency a, Currency b) { return b.Abs() >= a.Abs() ? a : b; }

// Loss and Remaining are both negative or zero. A Loss of -5000 against a Remaining of -3000
// leaves Loss -3000, Carry -2000 and Remaining 0; the next period then has no allowance left and
// carries its whole loss.
void ApplyMaxLossDeduction(Currency& Loss, Currency& Remaining, Currency& Carry) {
    const Currency taken = SmallerInMagnitude(Loss, Remaining);
    Carry = LossPart(Loss - taken);
    Remaining -= taken;
    // Subtracting Carry rather than taken keeps a rest too small to carry inside the deductible
    // loss, so it is not dropped.
    Loss -= Carry;
}

// Splits each period into a taxable gain, a loss deductible now and a loss to carry on.
// MaxLossDeduction comes in positive and is negated to match the sign of the losses.
TYearEndNetting NetRealizedGains(const TTaxBuckets& Gains, const TTaxBuckets& PriorCarry, Currency MaxLossDeduction) {
    const Currency S = Gains.ST + PriorCarry.ST;
    const Currency L = Gains.LT + PriorCarry.LT;
    const Currency V = Gains.VLT + PriorCarry.VLT;
    const Currency U = Gains.ULT + PriorCarry.ULT;
    TYearEndNetting n;
    // The other three periods are summed first, and only a net loss among them reduces this gain.
    // An ST gain of 1000 beside an LT loss of 300 leaves 700; beside an LT loss of 1500 it leaves
    // zero, not a negative gain.
    n.Gain.ST = GainPart(GainPart(S) + LossPart(L + V + U));
    n.Gain.LT = GainPart(GainPart(L) + LossPart(S + V + U));
    n.Gain.VLT = GainPart(GainPart(V) + LossPart(S + L + U));
    n.Gain.ULT = GainPart(GainPart(U) + LossPart(S + L + V));

    // Each later period nets against what the earlier ones carry, not what they started with.
    Currency remaining = -MaxLossDeduction;
    // The alias lets each step read the carry the step before has just stored, and all four share
    // one allowance, so their order matters. With ST -2000, LT -2500 and a limit of 3000, ST
    // deducts 2000 and carries nothing, then LT deducts the last 1000 and carries -1500.
    TTaxBuckets& c = n.Carry;
    n.Loss.ST = LossPart(LossPart(S) + GainPart(L + V + U));
    ApplyMaxLossDeduction(n.Loss.ST, remaining, c.ST);
    n.Loss.LT = LossPart(LossPart(L) + GainPart(Gains.ST + c.ST + V + U));
    ApplyMaxLossDeduction(n.Loss.LT, remaining, c.LT);
    n.Loss.VLT = LossPart(LossPart(V) + GainPart(Gains.ST + c.ST + Gains.LT + c.LT + U));
    ApplyMaxLossDeduction(n.Loss.VLT, remaining, c.VLT);
    n.Loss.ULT = LossPart(LossPart(U) + GainPart(Gains.ST + c.ST + Gains.LT + c.LT + Gains.VLT + c.VLT));
    ApplyMaxLossDeduction(n.Loss.ULT, remaining, c.ULT);
    return n;
}

// This text is the storage for carryovers: next year's run reads it back through
// CarryoversFromDescription. An ST carry of -2000 becomes " SCO=-2000", and a zero bucket writes
// no keyword, which reads back as zero.
std::string TaxAdjustmentDescription(const TTaxBuckets& Carry) {
    std::string text = "Tax Adjustments:";
    const auto add = [&](const char* keyword, Currency carry) {
        if (!carry.IsZero()) text += keyword + std::to_string(carry.Raw() / Currency::kScale);
    };
    add(" SCO=", Carry.ST);
    add(" LCO=", Carry.LT);
    add(" VLCO=", Carry.VLT);
    add(" ULCO=", Carry.ULT);
    return text;
}

// The keywords must match those in TaxAdjustmentDescription, leading blank included, and the
// values are placed by position: ST, LT, VLT, ULT.
TTaxBuckets CarryoversFromDescription(const std::string& Description) {
    return {YeCarryAfter(" SCO=", Description), YeCarryAfter(" LCO=", Description),
            YeCarryAfter(" VLCO=", Description), YeCarryAfter(" ULCO=", Description)};
}

// ---- the year-end adjustment

void TEnginePFXcalcs::GenerateEndOfYrTaxAdjustmentPTRrec(std::string_view AcctNum, TDateTime AdjDate) {
    if (AdjDate == 0) return;
    const std::string acct(AcctNum);
    if (cDebugLevel > 0) DebugTrace("  GenerateEndOfYrTaxAdjustmentPTRrec" + acct);
    // The time of day is dropped so that the comparison with row dates in the loop works on whole
    // days.
    const TDateTime date = DateOf(AdjDate);
    const TDateTime startDate = IncMonth(date, -12);

    // These defaults hold when no rate row applies. With all rates at zero the computed tax is
    // zero, and the adjustment then reverses the estimates already on the rows.
    Currency maxLoss = Currency::FromDouble(kYeNoLossLimit);
    TYeHoldMonths months;
    double stRate = 0, ltRate = 0, vltRate = 0, ultRate = 0;
    if (auto rates = FsvOps_.GetATXrecsForAcctNum(acct, date, "*"); rates && rates->IsOnRecord()) {
        // The first row found supplies the rate class and representative, and the filter then
        // narrows the set to that pair for the date. It may leave nothing, hence the second
        // IsOnRecord test.
        rates->FsFirst();
        FsvOps_.FilterATXrecsForAcctAndDate(rates.get(), acct, rates->TFldValue(atxf::TaxRateClass).AsString(),
                                            rates->TFldValue(atxf::RepId).AsString(), date);
        if (rates->IsOnRecord()) {
            Currency limit;
            if (Currency::TryFromDouble(rates->TFldValue(atxf::MaxLossDeduction).AsDouble(), limit)) maxLoss = limit;
            months.LT = rates->TFldValue(atxf::LTGainsHoldMons).AsInteger();
            months.VLT = rates->TFldValue(atxf::VLTGainsHoldMons).AsInteger();
            months.ULT = rates->TFldValue(atxf::ULTGainsHoldMons).AsInteger();
            stRate = rates->TFldValue(atxf::STGainsRate).AsDouble();
            ltRate = rates->TFldValue(atxf::LTGainsRate).AsDouble();
            vltRate = rates->TFldValue(atxf::VLTGainsRate).AsDouble();
            ultRate = rates->TFldValue(atxf::ULTGainsRate).AsDouble();
        }
    }
    if (cDebugLevel > 0) DebugTrace("  GenerateEndOfYrTaxAdjustmentPTRrec");
    PauseMs(1);

    const TacNum etx = TacFromCode("ETX");
    // Last year's adjustment, dated the day before the window opens, records what it carried over.
    TTaxBuckets priorCarry;
    // Unless the account has the carryover setting, earlier losses are ignored and priorCarry
    // stays zero.
    if (GetADTValue(acct, adtf::LossCarryover, Variant(false)).AsBoolean()) {
        auto prior = FsvOps_.GetPTRRecsForDateRange(acct, "*", TacSet{etx}, startDate - 1, startDate,
                                                    "PTR_Sequence,PTR_Date,PTR_Description");
        if (prior && prior->IsOnRecord()) {
            prior->FsLast();
            priorCarry = CarryoversFromDescription(prior->TFldValue(ptrf::Description).AsString());
        }
    }

    auto rows = FsvOps_.GetPTRRecsForDateRange(acct, "*", GetRealizedGainTacSet() | TacSet{etx}, startDate, date,
                                               YeRowSelect());
    TTaxBuckets gains;
    Currency estTaxSum;
    bool deleted = false;
    rows->FsFirst();
    while (!rows->EoforEmpty()) {
        const TacNum tac = rows->TacVal(ptrf::TAC);
        // A row with fixed tax adds neither its gain nor its estimate, which keeps both sides of
        // the later comparison on the same rows.
        const bool fixedTax = rows->GetCtrlBit(kYeFixedTaxBit);
        if (!fixedTax) {
            const Currency amount = rows->TFldValue(ptrf::Amount).AsCurrency();
            const Currency basis = rows->TFldValue(ptrf::AuxBase).AsCurrency();
            if (IsTacClosesLot(tac) && basis > Currency()) {
                // Must run before HoldPeriod is read below, since it may correct the value that
                // selects the bucket.
                YeWriteHoldPeriod(*rows);
                const int held = rows->TFldValue(ptrf::HoldPeriod).AsInteger();
                // Proceeds of 1500 on a basis of 1200 add 300. For the closing purchase below, a
                // basis of 1000 and an amount of -800 add 200, in ST whatever the time held.
                if (IsTacSharesOut(tac)) months.Bucket(gains, held, false) += amount - basis;
                else gains.ST += basis + amount;  // a purchase that closes a short position
            } else if (IsTacShortTermGainDist(tac)) {
                gains.ST += amount;
            } else if (IsTacLongTermGainDist(tac)) {
                // A long-term distribution goes at least to LT, even when its hold period is zero
                // or below the threshold.
                months.Bucket(gains, rows->TFldValue(ptrf::HoldPeriod).AsInteger(), true) += amount;
            }
        }
        // The adjustment of an earlier run of this date is replaced below.
        if (tac == etx && DateOf(rows->TFldValue(ptrf::Date).AsDate()) == date) {
            rows->FsDelete();
            deleted = true;
            // The delete already brings the next row under the cursor, so Next would skip one.
            // Leaving here also keeps the old adjustment out of estTaxSum, so a repeated run
            // reaches the same result.
            continue;
        }
        if (!fixedTax) estTaxSum += rows->TFldValue(ptrf::EstTaxes).AsCurrency();
        rows->Next();
    }

    const TYearEndNetting n = NetRealizedGains(gains, priorCarry, maxLoss);
    // Rates are percentages. A loss is negative and lowers the tax: -3000 at 20 gives -600.
    const auto taxed = [](Currency loss, Currency gain, double rate) { return (loss + gain).ToDouble() * rate / 100; };
    const Currency tax = Currency::FromDouble(taxed(n.Loss.ST, n.Gain.ST, stRate) + taxed(n.Loss.LT, n.Gain.LT, ltRate) +
                                              taxed(n.Loss.VLT, n.Gain.VLT, vltRate) +
                                              taxed(n.Loss.ULT, n.Gain.ULT, ultRate));
    // What the year's tax differs from the estimates on the rows: a tax of 900 against estimates
    // of 1000 gives -100.
    const Currency adjustment = YeNotTiny(tax - estTaxSum);
    const Currency carried = n.Carry.ST + n.Carry.LT + n.Carry.VLT + n.Carry.ULT;
    // A carryover needs a row even when the adjustment is zero, because its description is where
    // next year's run finds it. The carries are all negative or zero, so their sum cannot cancel
    // out.
    const bool write = !adjustment.IsZero() || !carried.IsZero();
    if (!deleted && !write) return;

    // Removing the old adjustment and adding the new one go through the same row set and one
    // atomic step. UpdateBatch stands outside the inner test so that a deletion without a
    // replacement is saved too.
    FsvOps_.Atomically([&] {
        if (write) {
            rows->FsAppend();
            rows->SeTFld(ptrf::ClientAccountNumber, Variant(acct));
            rows->SeTFld(ptrf::Date, Variant::FromDate(date));
            rows->SeTFld(ptrf::TAC, Variant("ETX"));
            rows->SeTFld(ptrf::Description, Variant(TaxAdjustmentDescription(n.Carry)));
            rows->SeTFld(ptrf::EstTaxes, Variant(adjustment));
            rows->SeTFld(ptrf::Perturbed, Variant(true));
            rows->Post();
            rows->NeedToPost = false;
        }
        rows->UpdateBatch();
    });
}

// ---- option expiry

void TEnginePFXcalcs::InsertOptionExpireTransaction(std::string_view AcctNum, TPPOrec& PPOrecs) {
    const std::string acct(AcctNum);
    const std::string symbol = Trim(PPOrecs.TFldValue(ppof::Symbol).AsString());
    const TDateTime expiry = PPOrecs.TFldValue(ppof::OptionExpDate).AsDate();
    // A date of 0 or 1 counts as no expiry. When this test fails no trade is looked up or written,
    // but the position is still set to zero at the end.
    if (FsvOps_.GenerateExpiredOptions && expiry > 1 && !EndsText("-", symbol) && !EndsText("+", symbol)) {
        auto trades = FsvOps_.GetPTRRecsForDateRange(acct, symbol, TacSetFromCommaText("SLL,BYC"),
                                                     expiry - kYeExpiryDaysBefore, expiry + kYeExpiryDaysAfter, "*");
        // Read before the position is cleared at the end, since its sign and size shape the
        // closing trade.
        const double position = PPOrecs.TFldValue(ppof::Position).AsDouble();
        if (!trades->IsOnRecord()) {
            if (std::fabs(position) > 0) {
                if (TIOCallBackType* callback = FsvOps_.CallBackObj())
                    callback->Progress("InsertOptionExpireTransaction 0 " + symbol + " " + FormatUserDate(expiry));
                FsvOps_.Atomically([&] {
                    trades->FsAppend();
                    trades->SeTFld(ptrf::ClientAccountNumber, Variant(acct));
                    trades->SeTFld(ptrf::Date, Variant::FromDate(expiry));
                    trades->SeTFld(ptrf::Symbol, PPOrecs.TFldValue(ppof::Symbol));
                    trades->SeTFld(ptrf::AcctID, PPOrecs.TFldValue(ppof::AcctID));
                    trades->SeTFld(ptrf::CashMargin, PPOrecs.TFldValue(ppof::CashMargin));
                    trades->SeTFld(ptrf::Strategy, PPOrecs.TFldValue(ppof::Strategy));
                    // A short position is bought back and a long one sold, with the quantity
                    // opposite to the position: -5 gives BYC with 5, and 3 gives SLL with -3. The
                    // amount is zero because no money changes hands at expiry.
                    trades->SeTFld(ptrf::TAC, Variant(position < 0 ? "BYC" : "SLL"));
                    trades->SeTFld(ptrf::Quantity, Variant(-position));
                    trades->SeTFld(ptrf::Amount, Variant(Currency()));
                    trades->SeTFld(ptrf::Description, Variant("*Expired option*"));
                    trades->SeTFld(ptrf::Perturbed, Variant(true));
                    const std::int32_t bits = trades->TFldValue(ptrf::ProgCtrlBits).AsInteger();
                    // The inner call clears the tax-current bit, so the new row does not pass as
                    // already computed; the outer call sets the expiry bit. The other bits keep
                    // their values.
                    trades->SeTFld(ptrf::ProgCtrlBits,
                                   Variant(SetOrClearBit(SetOrClearBit(bits, kYeTaxCurrentBit, false), kYeExpiryBit, true)));
                    trades->Post();
                    trades->NeedToPost = false;
                    trades->UpdateBatch();
                });
            }
        } else {
            // An expiry row that leaves shares is stale: it goes, and the next rebuild writes it again.
            bool deleted = false;
            trades->FsFirst();
            while (!trades->EoforEmpty()) {
                // The prefix matches the description written above, so an ordinary closing trade
                // in the window is left alone, as is an expiry row whose share balance is zero.
                if (StartsText("*Expired", trades->TFldValue(ptrf::Description).AsString()) &&
                    trades->TFldValue(ptrf::ShareBalance).AsDouble() != 0) {
                    trades->FsDelete();
                    deleted = true;
                    continue;
                }
                trades->Next();
            }
            if (deleted) FsvOps_.Atomically([&] { trades->UpdateBatch(); });
        }
    }
    // An expired option holds nothing, whatever was written; a stale expiry's quantity goes with it.
    PPOrecs.SeTFld(ppof::Position, Variant(0.0));
}

}  // namespace qv
