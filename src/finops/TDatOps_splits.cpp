// Merging the fills of one order that a custodian reports as consecutive trades into one staged
// transaction (blotter and transaction work records).
#include <cmath>
#include <cstdint>
#include <string>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace datops_splits_detail {

// The fields a fill is read and merged by, for one transaction record type.
struct TFillFields {
    // Both constants below fill these ids by position, so a member added or moved here must be
    // added or moved in both.
    int Acct, Date, Symbol, Tac, Price, Quantity, PriceFactor, Commission, TradeFees, AccruedInt, LocalAmt,
        TaxWithheld, Amount;
};

constexpr TFillFields kBlotterFill{atbf::BrokerDealerAcctNo, atbf::ExecDate,   atbf::Symbol,      atbf::TAC,
                                   atbf::Price,              atbf::Quantity,   atbf::PriceFactor, atbf::Commis,
                                   atbf::TradeFees,          atbf::AccruedInt, atbf::LocalAmt,    atbf::TaxWithheld,
                                   atbf::Amount};
constexpr TFillFields kTransactionFill{ptrf::ClientAccountNumber, ptrf::Date,       ptrf::Symbol,   ptrf::TAC,
                                       ptrf::TradePrc,            ptrf::Quantity,   ptrf::PriceFactor,
                                       ptrf::Commission,          ptrf::TradeFees,  ptrf::AccruedInt,
                                       ptrf::LocalAmt,            ptrf::TaxWithheld, ptrf::Amount};

// An implied factor this many times the stored one (or more) means the amounts are not scaled by it.
constexpr double kFactorMismatchRatio = 500;
// A lead below this price takes no fills, and its factor is tested against the amounts only above
// it. At exactly 0.01 a lead can merge but its stored factor is not tested.
constexpr double kMinLeadPrice = 0.01;
// Applies to a merged trade with negative quantity: with a factor at or below this, negative ones
// included, the lead's price stays.
constexpr double kMinDivisorFactor = 0.00001;

struct TFillSums {
    double Quantity = 0;
    Currency Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount;

    // Adds signed values, so sold quantities and paid amounts keep their sign in the total.
    void Add(const TFillSums& o) {
        Quantity += o.Quantity;
        Commission += o.Commission;
        TradeFees += o.TradeFees;
        AccruedInt += o.AccruedInt;
        LocalAmt += o.LocalAmt;
        TaxWithheld += o.TaxWithheld;
        Amount += o.Amount;
    }
};

// One fill as the merge compares it.
struct TFill {
    std::string Acct, Symbol, Code;
    TDateTime Day = 0;
    TacNum Tac = 0;
    double Price = 0;
    double StoredFactor = 0;
    TFillSums Sums;
};

// Copies everything out of the current record, so the lead remains valid while the cursor moves on
// and fills are deleted.
TFill ReadFill(const TWrkRec& w, const TFillFields& f) {
    TFill fill;
    // Account and symbol are cut to the length of their string types, so lead and fill are
    // compared at equal length.
    fill.Acct = Utf8Truncate(Trim(w.TFldValue(f.Acct).AsString()), AcctNumStr::MaxChars);
    fill.Symbol = Utf8Truncate(Trim(w.TFldValue(f.Symbol).AsString()), SymbolStr::MaxChars);
    fill.Code = Trim(w.TFldValue(f.Tac).AsString());
    // Drops the time of day; fills executed at different hours of one day can then join.
    fill.Day = DateOf(w.TFldValue(f.Date).AsDate());
    fill.Tac = static_cast<TacNum>(w.TacVal(f.Tac));
    fill.Price = w.TFldValue(f.Price).AsDouble();
    fill.StoredFactor = w.TFldValue(f.PriceFactor).AsDouble();
    TFillSums& s = fill.Sums;
    s.Quantity = w.TFldValue(f.Quantity).AsDouble();
    s.Commission = w.TFldValue(f.Commission).AsCurrency();
    s.TradeFees = w.TFldValue(f.TradeFees).AsCurrency();
    s.AccruedInt = w.TFldValue(f.AccruedInt).AsCurrency();
    s.LocalAmt = w.TFldValue(f.LocalAmt).AsCurrency();
    s.TaxWithheld = w.TFldValue(f.TaxWithheld).AsCurrency();
    s.Amount = w.TFldValue(f.Amount).AsCurrency();
    return fill;
}

// The price per share, scaled by Divisor, that the amounts and costs give; 0 for no quantity.
double PriceFromAmounts(const TFillSums& s, double Divisor) {
    // A purchase's local amount contains its costs, so they come off: 1001.50 paid with commission
    // 1 and fees 0.50 for 100 shares gives 1000 / 100 = 10.
    if (s.Quantity > 0) return (s.LocalAmt.Abs() - s.Commission - s.TradeFees - s.AccruedInt).ToDouble() / s.Quantity /
                               Divisor;
    // A sale's proceeds are already net of costs, so commission and fees go back on, while accrued
    // interest received comes off: (999 + 1) / -100 gives 10 once the sign is dropped.
    if (s.Quantity < 0)
        return std::fabs((s.LocalAmt + s.Commission + s.TradeFees - s.AccruedInt).ToDouble() / s.Quantity) / Divisor;
    return 0;
}

// The factor the lead's price is scaled by. A stored factor that the amounts contradict by far (a
// per-100 factor on amounts quoted per share) gives way to 1; a factor of 0 counts as 1.
double WorkingFactor(const TFill& lead) {
    const double stored = lead.StoredFactor == 0 ? 1.0 : lead.StoredFactor;
    double factor = stored;
    if (stored <= 1 && lead.Price > kMinLeadPrice && lead.Sums.Quantity != 0) {
        // Dividing by the lead's price turns the result into the factor the amounts imply. With
        // 100 units at 98.5 and 9850 paid it is 9850 / 100 / 98.5 = 1.
        const double implied = PriceFromAmounts(lead.Sums, lead.Price);
        // With a stored 0.001 the excess of 0.999 passes the limit of 0.5, so the factor becomes
        // 1. A negative stored factor is never replaced here.
        if (stored > 0 && implied - stored >= kFactorMismatchRatio * stored) factor = 1;
    }
    // A factor above 1 keeps only its whole part: 100.7 becomes 100.
    if (factor > 1) factor = std::trunc(factor);
    if (factor == 0) factor = 1;
    return factor;
}

// Prices are compared with the lead and not with the previous fill, so a run cannot drift away
// step by step. The limit is exclusive: at 1 percent a lead at 10 takes 10.09 but not 10.11, and a
// tolerance of 0 joins nothing, not even equal prices.
bool JoinsLead(const TFill& lead, const TFill& fill, double PrecisionPct) {
    return SameText(fill.Acct, lead.Acct) && fill.Day == lead.Day && SameText(fill.Symbol, lead.Symbol) &&
           SameText(fill.Code, lead.Code) && IsTacAffectsShares(fill.Tac) && lead.Price >= kMinLeadPrice &&
           std::fabs(fill.Price - lead.Price) < lead.Price * PrecisionPct / 100.0;
}

// Leaves the price alone, because whether it can be derived depends on the total quantity and the
// factor.
void WriteSums(TWrkRec& w, const TFillFields& f, const TFillSums& s) {
    w.SetFld(f.Quantity, Variant(s.Quantity), false);
    w.SetFld(f.Commission, Variant(s.Commission), false);
    w.SetFld(f.TradeFees, Variant(s.TradeFees), false);
    w.SetFld(f.AccruedInt, Variant(s.AccruedInt), false);
    w.SetFld(f.LocalAmt, Variant(s.LocalAmt), false);
    w.SetFld(f.TaxWithheld, Variant(s.TaxWithheld), false);
    w.SetFld(f.Amount, Variant(s.Amount), false);
}

}  // namespace datops_splits_detail

// Walks the staged records once. Each record whose code is in TACset leads a run: the matching
// records directly after it are added to its sums and deleted, then the totals are written back to
// the lead. Fills that are not neighbours stay separate, so the result depends on the order of the
// list.
void TDatOps::ConsolidateSplitTransactions(std::uint8_t Rectype, const ByteSet& TACset, double PrecisionPct) {
    using namespace datops_splits_detail;
    const TFillFields* f = Rectype == 4 ? &kBlotterFill : Rectype == 12 ? &kTransactionFill : nullptr;
    if (f == nullptr) return;
    TWrkRec w(*this, Rectype);
    if (w.Eof()) return;
    const auto progress = [this](const std::string& line) {
        if (FsvOps) FsvOps->Progress(line);
    };
    // Names the account of the first record only, though the list may hold several.
    progress("Consolidating split trades..for Acct#" + ReadFill(w, *f).Acct + " for price variance < " +
             FloatToStr(PrecisionPct) + "%");

    int total = 0;
    for (; !w.Eof(); w.Next()) {
        // Marks this record as the place to return to once the inner loop has moved past it.
        w.ResetHomeBM();
        if (!TACset.Has(w.TacVal(f->Tac))) continue;
        const TFill lead = ReadFill(w, *f);
        const double factor = WorkingFactor(lead);

        TFillSums sums = lead.Sums;
        int merged = 0;
        // The loop header has no step because Delete already leaves the cursor on the following
        // record; a further Next would skip a fill.
        for (w.Next(); !w.Eof();) {
            const TFill fill = ReadFill(w, *f);
            if (!JoinsLead(lead, fill, PrecisionPct)) break;
            sums.Add(fill.Sums);
            w.Delete();
            ++merged;
        }
        // Needed even if nothing merged, since the inner loop has moved on. The outer Next then
        // lands on the record that ended the run, which can lead a run of its own.
        w.GoToHomeBM();

        if (merged > 0) {
            WriteSums(w, *f, sums);
            // Fills that cancel out to quantity 0 give no price per share, so the lead's price
            // stays.
            const bool priced = sums.Quantity > 0 || (sums.Quantity < 0 && factor > kMinDivisorFactor);
            if (priced) w.SetFld(f->Price, Variant(PriceFromAmounts(sums, factor)), false);
            progress(std::to_string(merged) + " recs consolated..for " + lead.Symbol + " on " +
                     FormatUserDate(lead.Day));
            total += merged;
        }
        // Also applies to a lead that took no fills, so a lone record with factor 0 is stored with
        // 1. A factor that did not change is not written.
        if (factor != lead.StoredFactor) w.SetFld(f->PriceFactor, Variant(factor), false);
    }
    progress("Total Consolidated=" + std::to_string(total));
}

}  // namespace qv
