// The computed-data pass of a security row and its price, distribution, financials and growth steps.
#include "records/fsv_SLCrec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SLFrec_util.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SFHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

// The last column the pass looks at; the effective maturity (83) selects nothing.
constexpr int kSlccLastPassFld = slcf::IsFrozen;
// Each recomputed row yields the job thread this long.
constexpr std::chrono::milliseconds kSlccRowPause{5};

// The steps of the pass in the order they run, each with the columns that select it.
enum class SlccStep : std::uint8_t { Returns, Price, Distribution, Financials, Growth, Bond };

// The set in flds does two jobs: a requested column found in it selects the step, and the whole
// set is then passed to the step, whatever the caller asked for.
struct SlccStepDef {
    SlccStep step;
    const char* name;
    ByteSet flds;
};

// Entry order decides which step goes first when one column belongs to two of them: the annual
// high runs the returns step, then the price step.
constexpr SlccStepDef kSlccSteps[] = {
    {SlccStep::Returns, "CalcROIstuff", ByteSet::Range(slcf::AnnualHigh, slcf::TaxEfficiency)},
    {SlccStep::Price,
     "CalcPriceStuff",
     {slcf::LatestPriceDate, slcf::LatestPrice, slcf::AnnualHigh, slcf::AnnualLow, slcf::PriceEarningsRatio,
      slcf::PriceSalesRatio, slcf::MarketCap}},
    {SlccStep::Distribution, "CalcDivStuff", ByteSet::Range(slcf::DivIntRate, slcf::YieldPercent)},
    {SlccStep::Financials, "CalcFinancialsStuff",
     ByteSet::Range(slcf::LastEarningsDate, slcf::FCSalesPerShr) | ByteSet{slcf::PriceVsEpriseValue}},
    {SlccStep::Growth, "CalcGrowthStuff",
     ByteSet::Range(slcf::ThreeYrEarnGrowthP, slcf::FCSalesGrowthP) | ByteSet{slcf::Revenue}},
    {SlccStep::Bond, "CalcBondStuff",
     ByteSet::Range(slcf::YieldToCall1P, slcf::DurationToRed) | ByteSet{slcf::NetPresentValue, slcf::AfterTaxNPV}},
};

// Yields and ratios below these are divisions by next to nothing and stay unwritten.
constexpr double kSlccMinPrice = 0.0001;
constexpr double kSlccMinPerShare = 0.001;
// The distribution step's lower limit for the price it divides by.
constexpr double kSlccMinYieldPrice = 0.00001;
constexpr double kSlccMinSplitFactor = 0.00001;
// Financial figures older than this are no longer the security's.
constexpr double kSlccStaleFinancialsDays = 371;
// A financial-history row at least this old is not taken up.
constexpr double kSlccUsableFinancialsDays = 98;

// Cuts the time of day, so that ages and look-ups work on whole days.
TDateTime SlccTodayIfZero(TDateTime d) { return d == 0 ? Date() : DateOf(d); }

// A price factor that is missing or not positive counts as 1.
double SlccPriceFactor(const Variant& v) {
    const double f = v.IsEmptyOrNull() ? 1.0 : v.AsDouble();
    return f > 0 ? f : 1.0;
}

// SLF_PriceFactor of the row's security from the engine's cached rows.
double SlccRowPriceFactor(TSLCrec& rec) {
    const std::string symbol = UpperCase(Trim(rec.TFldValue(slcf::Symbol).AsString()));
    TPFXcalcs* engine = FsvOpsOf(rec).PFXcalcs();
    // Without an engine or a symbol the factor is 1, and the row can still be computed.
    if (!engine || symbol.empty()) return 1.0;
    return SlccPriceFactor(engine->GetSLFValue(symbol, slff::PriceFactor, Variant(1.0)));
}

// After a failed step the row's open edit goes; what the steps before it posted stays unwritten.
void SlccCancelOpenEdit(TADOrec& rec) {
    // Cancel is called only with an edit or insert open; a row already posted keeps its values.
    if (rec.State() == dsEdit || rec.State() == dsInsert) rec.Cancel();
    rec.NeedToPost = false;
}

}  // namespace

// Until a step fills them, the factor reads 1 and the optional returns 0.
void TSLCrec::AfterCreate() {
    TADOrec::AfterCreate();
    SLFPrcFactor = 1.0;
    SecQTDRoi = SecYTDROI = Sec5YrROI = 0;
}

// Per row: load the price factor, open an edit, walk the requested columns by rising id and run
// the steps they select, then post. So ids set the step order: latest price plus annual high runs
// the price step first, because the price has the lower id. The batch is written once, after the
// last row, so an exception on one row leaves the computed rows before it unwritten too.
void TSLCrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    // The pass never asks for the quarter-to-date, year-to-date or five-year return.
    const SLCROICalcSet noOptionalReturns;
    const auto runStep = [&](const SlccStepDef& def) {
        // The tests read the order of the steps from this text; a change here must be made there
        // too.
        if (cDebugLevel > 0) DebugTrace(std::string("in TSLCrec.CalcRecFields b4 ") + def.name);
        switch (def.step) {
            case SlccStep::Returns: CalcROIstuff(def.flds, true, true, true, 0, noOptionalReturns); break;
            // Date 0 and price 0 make the step look up the latest stored close itself.
            case SlccStep::Price: CalcPriceStuff(def.flds, 0, 0); break;
            case SlccStep::Distribution: CalcDivStuff(def.flds, 0); break;
            case SlccStep::Financials: CalcFinancialsStuff(def.flds, 0); break;
            case SlccStep::Growth: CalcGrowthStuff(def.flds, 0); break;
            case SlccStep::Bond: CalcBondStuff(def.flds, 0); break;
        }
    };
    const auto calcRow = [&] {
        // The pause goes through the replaceable clock, which lets a test count it without
        // waiting.
        TheClock().Sleep(kSlccRowPause);
        if (cDebugLevel > 0) DebugTrace("in TSLCrec.CalcRecFields b4 SLFPrcFactor");
        // Loaded anew for each row; otherwise a row would be computed with the factor of the one
        // before it.
        SLFPrcFactor = SlccRowPriceFactor(*this);
        FsEdit();
        try {
            // A column two steps fill (the annual high and low) runs both, even when one of them
            // already ran for an earlier column; no step runs twice.
            bool ran[std::size(kSlccSteps)] = {};
            // Columns past the limit are never looked at, so a set holding only the effective
            // maturity runs no step.
            for (int id = 1; id <= kSlccLastPassFld; ++id) {
                if (!FldSet.Has(id)) continue;
                for (std::size_t i = 0; i < std::size(kSlccSteps); ++i) {
                    // Marks per step, not per column: a step that ran for an earlier column is
                    // passed over here.
                    if (ran[i] || !kSlccSteps[i].flds.Has(id)) continue;
                    ran[i] = true;
                    runStep(kSlccSteps[i]);
                    // The steps post what they change; the next one edits the row again.
                    FsEdit();
                }
            }
            // Closes the edit reopened after the last step, or the first one when no column
            // selected a step.
            FsPost();
        } catch (...) {
            // The rethrow ends the row loop, so UpdateBatch below is not reached.
            SlccCancelOpenEdit(*this);
            throw;
        }
    };
    ForEachRecRow(*this, DoAllRecs, calcRow);
    UpdateBatch(DoAllRecs ? arAll : arCurrent);
}

// Puts the given date and price on the row, then runs the steps in a fixed order instead of by
// column. The price comes first because later steps divide by the latest price. A stored close
// wins over EPrice: given 40 with a stored close of 48, the row ends with 48; with no stored
// close, 40 stays.
void TSLCrec::CalcSLCForDate(TDateTime EDate, double EPrice, bool DoROIcalcs, bool DoStats,
                             const SLCROICalcSet& SLCROIset) {
    if (!IsOnRecord()) return;
    // With an empty set the distribution step leaves the return-of-capital rate alone, since it
    // works that out only when its column is named.
    const ByteSet none;
    FsEdit();
    try {
        SeTFld(slcf::LatestPriceDate, Variant::FromDate(DateOf(EDate)));
        SeTFld(slcf::LatestPrice, Variant(EPrice));
        SLFPrcFactor = SlccRowPriceFactor(*this);
        // Without a price the step takes the latest stored close in place of EDate and EPrice.
        CalcPriceStuff(none, EDate, 0);
        // Must follow the price step, as the bond columns come from the latest price.
        CalcBondStuff(none, EDate);
        // Rewrites the yield that the price step worked out from the rate the row held before.
        CalcDivStuff(none, EDate);
        CalcFinancialsStuff(none, EDate);
        CalcGrowthStuff(none, EDate);
        if (DoROIcalcs) CalcROIstuff(none, true, true, DoStats, EDate, SLCROIset);
        FsPost();
    } catch (...) {
        SlccCancelOpenEdit(*this);
        throw;
    }
}

// Settles on one price and date, then derives yield, price ratios and market cap from figures
// already on the row. With no stored close the price is 0, both blocks below are skipped and the
// columns keep their values.
void TSLCrec::CalcPriceStuff(const ByteSet&, TDateTime ADate, double APrice) {
    if (!IsOnRecord()) return;
    FsEdit();
    // This date counts only with a given price; the look-up below replaces it with the date of the
    // close.
    TDateTime d = SlccTodayIfZero(ADate);
    double p = APrice;
    if (APrice == 0) {
        // The latest stored close up to today, whatever day the step is for.
        d = 0;
        const std::string symbol = Trim(TFldValue(slcf::Symbol).AsString());
        auto latest = FsvOpsOf(*this).GetLatestSecHistRecToDate(sphf::kRecType, symbol, Date(), "*", TacSet{});
        if (latest && latest->IsOnRecord()) {
            d = slfrec::Day(*latest, sphf::Date);
            p = latest->TFldValue(sphf::Close).AsDouble();
        }
    }
    // Date and price are written together or not at all; day numbers up to 2 count as no date.
    if (d > 2 && p > 0) {
        SeTFld(slcf::LatestPriceDate, Variant::FromDate(d));
        SeTFld(slcf::LatestPrice, Variant(p));
    }
    if (p > kSlccMinPrice) {
        // A rate of 2.1 at a price of 42 gives 5 percent.
        SeTFld(slcf::YieldPercent, Variant(TFldValue(slcf::DivIntRate).AsDouble() / p * 100));
        const double eps = TFldValue(slcf::EarningsPerShare).AsDouble();
        // Too small a divisor clears the ratio instead of keeping an old one. The test is strict,
        // so earnings of exactly 0.001 give Null.
        SeTFld(slcf::PriceEarningsRatio, eps > kSlccMinPerShare ? Variant(p / eps) : Variant::Null());
        const double sales = TFldValue(slcf::SalesPerShare).AsDouble();
        SeTFld(slcf::PriceSalesRatio, sales > kSlccMinPerShare ? Variant(p / sales) : Variant::Null());
        const double shares = TFldValue(slcf::SharesOutstanding).AsDouble();
        // Unlike the ratios, the market cap keeps its old value when the share count is missing.
        if (shares > 0) SeTFld(slcf::MarketCap, Variant(shares * p));
    }
    FsPost();
}

// Takes the rate and last payment from the security's record and, only on request, the
// return-of-capital rate from the distribution history. The computed row is just posted, while the
// security is written to the database within the step.
void TSLCrec::CalcDivStuff(const ByteSet& FldSet, TDateTime ObjDate) {
    if (!IsOnRecord()) return;
    const std::string symbol = Trim(TFldValue(slcf::Symbol).AsString());
    // Leaves before the edit is opened, so the row's state does not change.
    if (symbol.empty()) return;
    if (ObjDate <= 2) ObjDate = Date();
    TFsvOps& ops = FsvOpsOf(*this);
    FsEdit();

    auto security = RecAs<TSLFrec>(ops.GetSLFrec(symbol, "*"));
    if (security && security->IsOnRecord()) {
        // A blank distribution method gets the default, which is saved and read back before the
        // payment look-up uses the record.
        if (security->TFindField(slff::DistribGeneration) && security->TFldIsNullorBlank(slff::DistribGeneration)) {
            security->SeTFld(slff::DistribGeneration, Variant(slfrec::kDefaultGeneration));
            security->UpdateBatch(arAll);
            security = RecAs<TSLFrec>(ops.GetSLFrec(symbol, "*"));
        }
    }
    if (security && security->IsOnRecord()) {
        // Taken from the record just read, in place of the factor the pass got from the engine's
        // cached rows.
        SLFPrcFactor = SlccPriceFactor(security->TFldValue(slff::PriceFactor));
        ops.Progress("CalcDivStuff SLFPrcFactor=" + FloatToStr(SLFPrcFactor));
        const TTacClassSets& classes = TacClassSets();
        TDateTime exDate = 0, pmtDate = 0;
        std::uint16_t freq = 0;
        double priorPmt = 0, ttm = 0, forecast = 0;
        security->GetApplicPmtRateForDate(ObjDate, classes.Dividend | classes.Interest, exDate, pmtDate, freq,
                                          priorPmt, ttm, forecast, false);
        // Written even when it is 0: a security without payments loses its earlier rate, while its
        // last payment and yield stay.
        SeTFld(slcf::DivIntRate, Variant(ttm));
        if (priorPmt > 0 && freq != 0) {
            SeTFld(slcf::LastDivDate, Variant::FromDate(DateOf(pmtDate)));
            // The last payment made annual: four payments a year of 0.35 give 1.4, though the last
            // year's payments may add up to 1.1.
            SeTFld(slcf::LastDivRate, Variant(freq * priorPmt));
            const double price = TFldValue(slcf::LatestPrice).AsDouble();
            // The yield rests on the rate above, not on the annualised last payment: 1.1 at a
            // price of 55 is 2 percent.
            if (price > kSlccMinYieldPrice) SeTFld(slcf::YieldPercent, Variant(ttm / price * 100));
        }
        // The schedule and rate the payment look-up refreshed belong to the security.
        security->FsPost();
        security->UpdateBatch(arAll);
        ops.Progress("CalcDivStuff PmtRateDone ");
    }

    if (FldSet.Has(slcf::ROCrate)) {
        // Static, so the codes are looked up once, on the first call that needs them.
        static const TacNum kSplit = TacFromCode("SP+");
        static const TacNum kReturnOfCapital = TacFromCode("ROC");
        static const TacSet kCodes{TacFromCode("CGD"), TacFromCode("SGD"), kReturnOfCapital, kSplit};
        const double old = TFldValue(slcf::ROCrate).AsDouble();
        double sum = 0;
        auto rows = ops.GetSDHrecsForDateRange(symbol, kCodes, 2, DateOf(ObjDate), "*");
        if (rows && rows->IsOnRecord()) {
            // Newest first: a split since a return of capital makes it worth less per unit held now.
            double split = 1.0;
            // Walking back from the last row means the factor holds only splits later than the
            // payment being read.
            for (rows->FsLast(); !rows->Bof() && rows->IsOnRecord(); rows->Prior()) {
                const TacNum code = rows->TacVal(sdhf::DividendCode);
                // A 2-for-1 split carries a quantity of 1 and takes the factor from 1 to 2, so
                // 1.00 paid before it counts as 0.50.
                if (code == kSplit) split += rows->TFldValue(sdhf::QuantityPerShare).AsDouble();
                // Keeps the divisor positive.
                if (split <= 0) split = 1.0;
                if (split > kSlccMinSplitFactor && code == kReturnOfCapital)
                    sum += rows->TFldValue(sdhf::AmountPerShare).AsDouble() / split;
            }
        }
        // A sum of 0 does not wipe out an earlier rate; it is written only where the rate was
        // missing or 0.
        if (old == 0 || sum != 0) SeTFld(slcf::ROCrate, Variant(sum));
    }
    FsPost();
    ops.Progress("CalcDivStuff Done ");
}

// Clears stale figures first, then fills the columns from the latest history row if that is recent
// enough. In this order fresh figures survive the clearing.
void TSLCrec::CalcFinancialsStuff(const ByteSet&, TDateTime ADate) {
    if (!IsOnRecord()) return;
    ADate = SlccTodayIfZero(ADate);
    const std::string symbol = Trim(TFldValue(slcf::Symbol).AsString());
    if (cDebugLevel > 0) DebugTrace("in CalcFinancialsStuff for" + symbol);
    TFsvOps& ops = FsvOpsOf(*this);
    FsEdit();
    // Exactly 371 days is still kept. A missing date counts as day 0 and so clears too. The loop
    // relies on the ids from the earnings date to the market cap being consecutive.
    if (ADate - slfrec::Day(*this, slcf::LastEarningsDate) > kSlccStaleFinancialsDays)
        for (int id = slcf::LastEarningsDate; id <= slcf::MarketCap; ++id) SeTFld(id, Variant::Null());

    auto fin = ops.GetLatestSecHistRecPriorToDate(sfhf::kRecType, symbol, ADate, "*", TacSet{}, "LatestPrior");
    if (fin && fin->IsOnRecord()) {
        const TDateTime finDate = slfrec::Day(*fin, sfhf::Date);
        // Strict: a row 97 days old is used, one of 98 days is not, and then the columns stay as
        // the clearing left them.
        if (ADate - finDate < kSlccUsableFinancialsDays) {
            // Quarterly figures are made annual.
            const double m = fin->TFldValue(sfhf::PeriodSize).AsInteger() != 0 ? 1 : 4;
            const auto num = [&](int sfhFld) { return fin->TFldValue(sfhFld).AsDouble(); };
            SeTFld(slcf::LastEarningsDate, Variant::FromDate(finDate));
            SeTFld(slcf::EarningsPerShare, Variant(num(sfhf::EarningsPerShare) * m));
            SeTFld(slcf::SalesPerShare, Variant(num(sfhf::SalesPerShare) * m));
            SeTFld(slcf::EBITDAperShr, Variant(num(sfhf::EBITDAPerShr) * m));
            SeTFld(slcf::BookValuePerShare, Variant(num(sfhf::BookValuePerShare)));
            SeTFld(slcf::CashPerShare, Variant(num(sfhf::CashPerShare)));
            SeTFld(slcf::FreeCFPerShr, Variant(num(sfhf::FreeCFPerShare)));
            SeTFld(slcf::CurrentRatio, Variant(num(sfhf::CurrentRatio)));
            SeTFld(slcf::DebtEquity, Variant(num(sfhf::DebtEquity)));
            // Debt per share: a debt-to-equity of 0.5 on a book value of 10 gives 5. It reads the
            // row back, so both columns must be written before it.
            const double debt = TFldValue(slcf::DebtEquity).AsDouble() * TFldValue(slcf::BookValuePerShare).AsDouble();
            const double price = TFldValue(slcf::LatestPrice).AsDouble();
            const double sales = TFldValue(slcf::SalesPerShare).AsDouble();
            const double eps = TFldValue(slcf::EarningsPerShare).AsDouble();
            // Both sides are per share, so the share count cancels out: 5 against a price of 50 is
            // 0.1.
            if (price > 0) SeTFld(slcf::DebtvsMktCap, Variant(debt / price));
            // Sales were made annual above: quarterly sales of 1 count as 4, and a debt of 5 gives
            // 1.25.
            if (sales > 0) SeTFld(slcf::DebtvsRevenue, Variant(debt / sales));
            // With a loss or zero earnings the column is not touched.
            if (eps > 0) SeTFld(slcf::DebtvsEarnings, Variant(debt / eps));
            // The price step multiplies this count by the price to get the market cap.
            SeTFld(slcf::SharesOutstanding, Variant(num(sfhf::SharesOutstanding)));
            SeTFld(slcf::InstitPercent, Variant(num(sfhf::InstitutionalPct)));
            SeTFld(slcf::InsiderPercent, Variant(num(sfhf::InsiderPercent)));
            SeTFld(slcf::FCEarningsPerShr, Variant(num(sfhf::FCEarningsPerShr) * m));
            SeTFld(slcf::FCSalesPerShr, Variant(num(sfhf::FCSalesPerShr) * m));
        }
    }
    FsPost();
}

// The growth columns come with the financial data; nothing is derived here.
void TSLCrec::CalcGrowthStuff(const ByteSet&, TDateTime) {}

}  // namespace qv
