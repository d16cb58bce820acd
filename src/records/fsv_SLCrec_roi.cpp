// The returns step of a security row and the period return of a security from its price history.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLCrec.h"
#include "records/fsv_SLFrec_util.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

// The return type of security price lists: flows count at their cash amount.
constexpr std::uint8_t kSlcrROItype = 9;
// Statistics from this standard deviation on are noise of a too short or broken history.
constexpr double kSlcrSigmaLimit = 200;
// A split factor outside these bounds is a data error and is not applied.
constexpr double kSlcrMinSplitQty = -0.999;
constexpr double kSlcrMaxSplitQty = 1000;
// Values of SLF_Special and SLF_DistribGeneration that make GetPHprdROI take a return from
// somewhere other than the price list.
constexpr std::uint8_t kSlcrSpecialWtdIndex = 3;
constexpr std::uint8_t kSlcrSpecialRateHistory = 10;
constexpr std::int32_t kSlcrDistribCompound = 3;
constexpr std::int32_t kSlcrIndexNoteType = 2;

// The columns the returns step may write; a failing step puts them back.
constexpr int kSlcrReturnsStepFlds[] = {
    slcf::AnnualHigh,    slcf::AnnualLow,       slcf::A4WeekGainP,    slcf::A13WeekGainP,      slcf::A26WeekGainP,
    slcf::TwelveMonGainP, slcf::_13WkRelStrgP,  slcf::_12MonRelStrgP, slcf::A4WeekROI,         slcf::A13WeekROI,
    slcf::A26WeekROI,    slcf::TwelveMonROI,    slcf::TwoYearROI,     slcf::SharpeRatio,       slcf::Alpha,
    slcf::Beta,          slcf::StdDeviation,    slcf::Correlation,    slcf::_10dayTurnover,    slcf::_3MonAvgTurnover,
    slcf::TurnoverRatio, slcf::TaxEfficiency};

// A benchmark symbol as the tables hold it.
std::string SlcrIndexSymbol(std::string_view text) { return Trim(dated::Cut(text, dated::kSymbolChars)); }

// Gives an empty string for a row that is not on record. Callers test for that before they query,
// since an empty symbol names no single security.
std::string SlcrSymbolOf(TADOrec& rec) {
    if (!rec.IsOnRecord()) return {};
    return Trim(rec.TFldValue(slcf::Symbol).AsString());
}

// Takes a statistic through single precision before it goes into a column, so both places that
// store statistics round alike.
double SlcrSingle(double x) { return SingleToRoundedDouble(RoundToSingle(x)); }

// One test on the deviation guards all five statistics: when it is too large or has no value, none
// of them is stored.
bool SlcrStatsUsable(const TROIcalc& c) { return c.fSigma < kSlcrSigmaLimit && c.fSigma != NoValueRate; }

// The year the period returns are annualised over; a day count not above 0 means 365, as it does for
// the return calculator (else every annual return would read 0).
double SlcrDaysPerYear(const TFSUserPrefs& prefs) { return prefs.ROIdaysPerYear > 0 ? prefs.ROIdaysPerYear : 365; }

// A copy of one price row. The rows are copied out of the query so they can be sorted by day and
// walked from newest to oldest.
struct SlcrPriceRow {
    TDateTime day;
    double close;
    double volume;
};

// For a split, qty is the change in shares per share held and amount is not used; for other
// distributions it is the other way round.
struct SlcrDistRow {
    TDateTime day;
    bool split;
    double qty;
    Currency amount;
};

TacNum SlcrSplitTac() {
    static const TacNum tac = TacFromCode("SP+");
    return tac;
}

// The price-history list of Rec's symbol. The calculator is `given`, or made into `made` when none
// is given and the list has prices.
std::unique_ptr<TCFlist> SlcrBuildList(TFsvOps& ops, TADOrec& Rec, const TCFlist* BetaIdxCFlist, TROIcalc* given,
                                       std::unique_ptr<TROIcalc>* made, TTurnOverObj* TurnOver, bool DoStats,
                                       bool IsSec, TDateTime EndDate, TDateTime StartDate) {
    // Without a symbol or prices the result is an empty list, not null, so callers can ask for
    // Count() straight away.
    auto list = std::make_unique<TCFlist>();
    // Cleared before the early returns, so a security without prices does not keep the turnover of
    // an earlier run.
    if (TurnOver) *TurnOver = TTurnOverObj{};
    const std::string symbol = SlcrSymbolOf(Rec);
    if (symbol.empty()) return list;

    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    std::vector<SlcrPriceRow> prices;
    {
        // The query begins one business day before the period, so a start date without a price of
        // its own can take the last close before it.
        auto rows = ops.GetSPHrecsForDateRange(symbol, PrevBusinessDay(StartDate), EndDate,
                                               "SPH_Date,SPH_DataSource,SPH_Close,SPH_Volume");
        if (rows)
            for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
                prices.push_back({slfrec::Day(*rows, sphf::Date), rows->TFldValue(sphf::Close).AsDouble(),
                                  rows->TFldValue(sphf::Volume).AsDouble()});
    }
    // This return comes before the calculator is made. CalcROIstuff relies on it: a calculator
    // that is still null there means there were no prices.
    if (prices.empty()) return list;
    std::stable_sort(prices.begin(), prices.end(),
                     [](const SlcrPriceRow& a, const SlcrPriceRow& b) { return a.day < b.day; });

    // With a price on the start date, distributions are read from that date on and any older row
    // is dropped below. Without one, the oldest row read becomes `first`, and it is the row that
    // may be moved onto the start date.
    const bool hasStartRow = std::any_of(prices.begin(), prices.end(),
                                         [StartDate](const SlcrPriceRow& p) { return p.day == StartDate; });
    const TDateTime first = hasStartRow ? StartDate : prices.front().day;
    // Distributions after the newest price are not read, as no later price would show their
    // effect.
    const TDateTime last = prices.back().day;

    std::vector<SlcrDistRow> dists;
    {
        auto rows = ops.GetSDHrecsForDateRange(symbol, TacSet{}, first, last, "*");
        if (rows)
            for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
                dists.push_back({slfrec::Day(*rows, sdhf::Date), rows->TacVal(sdhf::DividendCode) == SlcrSplitTac(),
                                 rows->TFldValue(sdhf::QuantityPerShare).AsDouble(),
                                 rows->TFldValue(sdhf::AmountPerShare).AsCurrency()});
    }
    std::stable_sort(dists.begin(), dists.end(),
                     [](const SlcrDistRow& a, const SlcrDistRow& b) { return a.day < b.day; });

    const Currency none;
    // A last price on the business day before a weekend or holiday EndDate values EndDate too.
    if (last == PrevBusinessDay(EndDate) && last != EndDate)
        list->AddtoCFList(EndDate, Currency::FromDouble(prices.back().close), none, none, none, none, none, 0,
                          kCFsrcValuation);

    // Prices and flows are restated in today's shares while walking back in time. A split of qty 1
    // (one more share for each held) halves the factor, so an older close of 80 counts as 40; a
    // reverse split of qty -0.5 doubles it.
    double factor = 1.0;
    // Cash distributions of one day gather here until the day is complete.
    Currency cum;
    TDateTime prev = 0;
    std::size_t nextDist = dists.size();  // the distributions from here on are taken
    // Newest to oldest, because a price may be scaled only after the splits that came later are in
    // the factor. The entries therefore go in backwards, while the methods that read the list take
    // index 0 as the oldest.
    for (std::size_t i = prices.size(); i-- > 0;) {
        const SlcrPriceRow& row = prices[i];
        // With several rows for one day, the one sorted last counts. The others are skipped before
        // the valuation and the turnover, so a day is not counted twice.
        if (i + 1 != prices.size() && row.day == prev) continue;

        // Distributions dated on or after this price's day are taken before the price is valued,
        // and nextDist moves down so that none is taken twice.
        while (nextDist > 0 && dists[nextDist - 1].day >= row.day) {
            const SlcrDistRow& d = dists[--nextDist];
            if (d.split) {
                // The lower bound on qty keeps 1 + qty at 0.001 or more, so the division cannot
                // meet zero. The bounds on the factor stop a run of bad splits from driving prices
                // to nothing or to huge values.
                if (factor > 0.0001 && factor < 1000000 && d.qty >= kSlcrMinSplitQty && d.qty <= kSlcrMaxSplitQty)
                    factor = factor / (1 + d.qty);
            } else {
                cum += d.amount;
            }
            // The test stands outside the branches because the day's last row may be a split while
            // cash is still waiting in cum. Payments of 0.30 and 0.20 on one day become a single
            // flow of 0.50 times the factor.
            const bool moreThatDay = nextDist > 0 && dists[nextDist - 1].day == d.day;
            if (!moreThatDay && cum != none) {
                // The flow takes the same factor as the prices, so that yield and price stay in
                // one share basis.
                const Currency amount = cum * factor;
                list->AddtoCFList(d.day, amount, amount, none, none, none, none, 0, kCFsrcFlow);
                cum = none;
            }
        }

        const double value = row.close * factor;
        // A missing or zero close gives no valuation, which would otherwise read as a total loss,
        // but the row's volume still counts below.
        if (value > 0) {
            TDateTime day = row.day;
            // The last price before the period values its start.
            if (day < StartDate && day == first) day = StartDate;
            // Drops a row before the start date that was not moved onto it, which happens when the
            // start date has its own price.
            if (day >= StartDate)
                list->AddtoCFList(day, Currency::FromDouble(value), none, none, none, none, none, 0, kCFsrcValuation);
        }

        // Days and volume add up from the newest price backwards until a row at least 365 days
        // older is reached; that row is still included.
        if (TurnOver && !TurnOver->CurYearDone) {
            TurnOver->DayCount += 1;
            TurnOver->CumVolume += row.volume;
            // The first row more than 30 days older than the newest price closes the recent
            // average. A history that does not reach that far leaves CurrentTurnover at its reset
            // value.
            if (!TurnOver->CurMonthDone && last - row.day > 30) {
                TurnOver->CurMonthDone = true;
                TurnOver->CurrentTurnover = TurnOver->CumVolume / TurnOver->DayCount;
            }
            if (last - row.day >= 365) {
                TurnOver->CurYearDone = true;
                TurnOver->AvgTurnOver = TurnOver->CumVolume / TurnOver->DayCount;
            }
        }
        prev = row.day;
    }

    TROIcalc* calc = given;
    // A calculator handed in is used as it is; a new one is made only if the caller gave a place
    // for it.
    if (!calc && made) {
        const TFSUserPrefs& prefs = ops.FSUserPrefs();
        *made = CreateROIcalc(ops, prefs.RiskFreeRate, prefs.ROIdaysPerYear);
        calc = made->get();
    }
    // The benchmark list reaches the calculator only here, so without DoStats or a benchmark list
    // this call sets nothing up.
    if (calc && DoStats && IsSec && BetaIdxCFlist) calc->SetROIList(*list, BetaIdxCFlist, kSlcrROItype);

    if (TurnOver) {
        const double shares = Rec.TFldValue(slcf::SharesOutstanding).AsDouble();
        // Turns average daily volume into a percentage of shares outstanding: 50,000 a day on
        // 10,000,000 shares is 0.5. Without a share count the averages stay in shares and the
        // change is not computed.
        if (shares > 0) {
            TurnOver->CurrentTurnover = TurnOver->CurrentTurnover / shares * 100;
            TurnOver->AvgTurnOver = TurnOver->AvgTurnOver / shares * 100;
            TurnOver->TurnOverChangeP = TurnOver->CurrentTurnover - TurnOver->AvgTurnOver;
        }
    }
    return list;
}

// The price list of a benchmark symbol's computed-data row; none when the symbol has no row. It is
// not the security's own list, so no calculator is asked anything about it and none is made.
std::unique_ptr<TCFlist> SlcrIndexList(TFsvOps& ops, const std::string& symbol, bool DoStats, TDateTime EndDate,
                                       TDateTime StartDate) {
    // Null stands for no symbol or no row; a symbol with a row but no prices gives an empty list.
    // Callers have to cope with both.
    if (symbol.empty()) return nullptr;
    auto row = ops.GetSLCrec(symbol, "*");
    if (!row || !row->IsOnRecord()) return nullptr;
    return SlcrBuildList(ops, *row, nullptr, nullptr, nullptr, nullptr, DoStats, false, EndDate, StartDate);
}

// Flows sit in the same list, so the last entry need not be a price. Returns -1 when there is no
// valuation.
int SlcrNewestValuation(const TCFlist& L) {
    for (int i = L.Count(); i-- > 0;)
        if (L[i].Srctype == kCFsrcValuation) return i;
    return -1;
}

}  // namespace

// ROIc works both ways: a calculator already in it is used and kept, and an empty pointer receives
// a new one if prices are found.
std::unique_ptr<TCFlist> TSLCrec::BuildPriceHistoryCFlist(TADOrec& Rec, const TCFlist* BetaIdxCFlist,
                                                          std::unique_ptr<TROIcalc>& ROIc, TTurnOverObj* TurnOver,
                                                          bool DoStats, bool IsSec, TDateTime EndDate,
                                                          TDateTime StartDate) {
    return SlcrBuildList(FsvOpsOf(*this), Rec, BetaIdxCFlist, ROIc.get(), &ROIc, TurnOver, DoStats, IsSec, EndDate,
                         StartDate);
}

// Takes the extremes of the valuations within 365 days of the list's last entry. They are
// split-adjusted, so an old high from before a split does not stand out falsely.
void TSLCrec::SetAnnualHighLow(const TCFlist& L) {
    if (L.Count() == 0) return;
    const TDateTime last = L[L.Count() - 1].Date;
    // The first valuation found sets both extremes; otherwise the starting 0 would remain as the
    // low.
    bool any = false;
    double high = 0, low = 0;
    for (int i = 0; i < L.Count(); ++i) {
        const TCFrecord& e = L[i];
        if (e.Srctype != kCFsrcValuation || last - e.Date > 365) continue;
        if (!any || e.CFAmt > high) high = e.CFAmt;
        if (!any || e.CFAmt < low) low = e.CFAmt;
        any = true;
    }
    // Without a usable valuation the two columns keep what they had.
    if (!any) return;
    if (high > 0) SeTFld(slcf::AnnualHigh, Variant(high));
    if (low > 0) SeTFld(slcf::AnnualLow, Variant(low));
}

// Measures gains back from the newest valuation, not from the calculation date. With no valuation,
// newest is -1 and the loop below does not run.
void TSLCrec::SetGainsAndRelStrength(const TCFlist& L, const TCFlist* B) {
    const int newest = SlcrNewestValuation(L);
    const TDateTime a = newest >= 0 ? L[newest].Date : 0;
    const double v = newest >= 0 ? L[newest].CFAmt : 0;
    // Stays 0 without a benchmark valuation, which turns the relative strength off further down.
    double bv = 0;
    if (B)
        if (const int bNewest = SlcrNewestValuation(*B); bNewest >= 0) bv = (*B)[bNewest].CFAmt;

    // B's newest valuation dated at least w days before a.
    auto benchAt = [&](int w) {
        for (int i = B->Count(); i-- > 0;) {
            const TCFrecord& e = (*B)[i];
            if (e.Srctype == kCFsrcValuation && a - e.Date >= w) return e.CFAmt;
        }
        return 0.0;
    };

    struct Window {
        int days;
        int gainFld;
        int strengthFld;  // 0: none
        bool done;
    };
    Window windows[] = {{28, slcf::A4WeekGainP, slcf::_13WkRelStrgP, false},
                        {91, slcf::A13WeekGainP, slcf::_12MonRelStrgP, false},
                        {182, slcf::A26WeekGainP, 0, false},
                        {365, slcf::TwelveMonGainP, 0, false}};
    for (int i = newest; i >= 0; --i) {
        const TCFrecord& e = L[i];
        if (e.Srctype != kCFsrcValuation) continue;
        if (a - e.Date > 365) break;
        // A window takes the first valuation that is at least its number of days old. With prices
        // 26 and 30 days back, the 28-day window uses the one at 30. After a gap in the prices one
        // valuation may serve several windows.
        for (Window& w : windows) {
            if (w.done || a - e.Date < w.days || e.CFAmt <= 0.0001) continue;
            // A rise from 100 to 110 gives 10.
            const double gain = (v / e.CFAmt - 1) * 100;
            SeTFld(w.gainFld, Variant(gain));
            w.done = true;
            if (w.strengthFld != 0 && B && bv > 0.001) {
                const double m = benchAt(w.days);
                // The gain is divided by the benchmark's growth ratio: a gain of 10 while the
                // index went from 100 to 105 gives 10 / 1.05, about 9.52. The test on m keeps the
                // division away from zero.
                if (m > 0.001) SeTFld(w.strengthFld, Variant(gain / (bv / m)));
            }
        }
    }
}

void TSLCrec::CalcROIstuff(const ByteSet& FldSet, bool AIMRize, bool Under1Yrize, bool DoStats, TDateTime ADate,
                           const SLCROICalcSet& SLCROIset) {
    TFsvOps& ops = FsvOpsOf(*this);
    // The end date is the one given, else the day of the latest price, else today.
    TDateTime q = ADate > 0 ? DateOf(ADate) : slfrec::Day(*this, slcf::LatestPriceDate);
    if (q <= 0) q = Date();

    // The market index's list serves the relative strength only.
    const bool gainsAsked = !(FldSet & ByteSet::Range(slcf::A4WeekGainP, slcf::_12MonRelStrgP)).IsEmpty();
    // Starts 91 days back because that is the longest window with a strength column. It stays null
    // when no gain or strength is asked for.
    std::unique_ptr<TCFlist> bench;
    if (gainsAsked)
        bench = SlcrIndexList(ops, SlcrIndexSymbol(ops.FSUserPrefs().PrimaryMarketIndex), DoStats,
                              q, q - 91);

    // Left null when no turnover column is asked for, and SlcrBuildList then skips the count.
    std::unique_ptr<TTurnOverObj> turnOver;
    if (FldSet.Has(slcf::_10dayTurnover) || FldSet.Has(slcf::_3MonAvgTurnover) || FldSet.Has(slcf::TurnoverRatio))
        turnOver = std::make_unique<TTurnOverObj>();

    // One list serves every period; the five-year return needs it to reach five years back.
    const int months = SLCROIset.Has(slc_5YrRoi) ? 60 : 24;
    std::unique_ptr<TROIcalc> calc;
    auto list = SlcrBuildList(ops, *this, nullptr, nullptr, &calc, turnOver.get(), DoStats, true, q,
                              IncMonthsKeepMonthEnd(-months, q));

    RunStepOnRow(kSlcrReturnsStepFlds, [&] {
        if (turnOver) {
            // Written even when the list is empty; the columns then get the reset values.
            SeTFld(slcf::_10dayTurnover, Variant(turnOver->CurrentTurnover));
            SeTFld(slcf::_3MonAvgTurnover, Variant(turnOver->AvgTurnOver));
            SeTFld(slcf::TurnoverRatio, Variant(turnOver->TurnOverChangeP));
            // Reports read the turnover of the month here.
            SeTFld(slcf::TaxEfficiency, Variant(turnOver->CurrentTurnover));
            turnOver.reset();
        }
        if (list->Count() > 0 && calc) {
            if (FldSet.Has(slcf::AnnualHigh) || FldSet.Has(slcf::AnnualLow)) SetAnnualHighLow(*list);
            if (gainsAsked) SetGainsAndRelStrength(*list, bench.get());

            // Cleared first, so a period the history does not reach shows no value and not the
            // figure of an earlier run.
            const Variant noValue(NoValueRate);
            for (const int fld : {slcf::A4WeekROI, slcf::A13WeekROI, slcf::A26WeekROI, slcf::TwelveMonROI,
                                  slcf::TwoYearROI, slcf::Alpha, slcf::StdDeviation})
                SeTFld(fld, noValue);
            // These are members, not columns, so the list of columns to put back does not cover
            // them.
            SecQTDRoi = SecYTDROI = Sec5YrROI = NoValueRate;

            const TDateTime first = (*list)[0].Date;
            // Passes the shared list, so GetPHprdROI reads no prices again and skips the
            // compounding of stored returns, which needs a call without a list.
            auto periodReturn = [&](TDateTime start) {
                double annual = 0;
                return GetPHprdROI(start, q, list.get(), bench.get(), *calc, annual, AIMRize, Under1Yrize, DoStats);
            };
            // The tests are nested from short to long: a history under 28 days gives no period
            // return at all, and a longer period is tried only once the shorter one fits.
            if (q - 28 >= first) {
                SeTFld(slcf::A4WeekROI, Variant(periodReturn(q - 28)));
                if (SLCROIset.Has(slc_QTDroi))
                    if (const TDateTime r = PrevQuarterEnd(q); r >= first) SecQTDRoi = periodReturn(r);
                if (SLCROIset.Has(slc_YTDroi)) {
                    int y = 0, m = 0, d = 0;
                    DecodeDate(q, y, m, d);
                    // The year to date starts from the closing value of 31 December of the year
                    // before.
                    if (const TDateTime r = EncodeDate(y - 1, 12, 31); r >= first) SecYTDROI = periodReturn(r);
                }
                if (SLCROIset.Has(slc_5YrRoi))
                    if (const TDateTime r = IncMonthsKeepMonthEnd(-60, q); r >= first) Sec5YrROI = periodReturn(r);
                if (q - 91 >= first) {
                    SeTFld(slcf::A13WeekROI, Variant(periodReturn(q - 91)));
                    if (q - 182 >= first) {
                        SeTFld(slcf::A26WeekROI, Variant(periodReturn(q - 182)));
                        if (const TDateTime r = IncMonthsKeepMonthEnd(-12, q); r >= first) {
                            SeTFld(slcf::TwelveMonROI, Variant(periodReturn(r)));
                            // Each period run resets the calculator, so what it holds here belongs
                            // to the twelve-month run just above; the next run replaces it.
                            if (DoStats && SlcrStatsUsable(*calc)) {
                                SeTFld(slcf::SharpeRatio, Variant(SlcrSingle(calc->fSharpe)));
                                SeTFld(slcf::Alpha, Variant(SlcrSingle(calc->fAlpha)));
                                SeTFld(slcf::Beta, Variant(SlcrSingle(calc->fBeta)));
                                SeTFld(slcf::StdDeviation, Variant(SlcrSingle(calc->fSigma)));
                                SeTFld(slcf::Correlation, Variant(SlcrSingle(calc->fCorrelation)));
                            }
                            if (const TDateTime r2 = IncMonthsKeepMonthEnd(-24, q); r2 >= first)
                                SeTFld(slcf::TwoYearROI, Variant(periodReturn(r2)));
                        }
                    }
                }
            }
        }
    });
}

// Picks the source of the return in a fixed order: compounded stored returns, rate history,
// weighted index notes, cash, and last the price list. The first two fall through to the rest when
// they yield NoValueRate.
double TSLCrec::GetPHprdROI(TDateTime StartDate, TDateTime EndDate, const TCFlist* CFlist, const TCFlist*,
                            TROIcalc& ROIc, double& AnnualROI, bool AIMRize, bool Under1Yrize, bool DoStats) {
    // Reports ask for many periods in a row; let the job's thread yield.
    PauseMs(1);
    // Set at once so that an early return leaves no stale annual figure with the caller.
    AnnualROI = NoValueRate;
    // Clears what the previous period left, as one calculator serves many periods in a row.
    ROIc.InitROICalcVariables();
    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    const double days = EndDate - StartDate;
    TFsvOps& ops = FsvOpsOf(*this);
    const TFSUserPrefs& prefs = ops.FSUserPrefs();
    const double daysPerYear = SlcrDaysPerYear(prefs);
    const std::string symbol = SlcrSymbolOf(*this);

    std::string bench;
    std::int32_t special = 0, generation = 0;
    if (!symbol.empty()) {
        auto security = ops.GetSLFrec(symbol, "SLF_BenchmarkIndex,SLF_Special,SLF_DistribGeneration");
        if (security && security->IsOnRecord()) {
            // Without a security record the benchmark stays empty and both codes 0, which leads to
            // the price list with the primary market index as benchmark.
            bench = SlcrIndexSymbol(security->TFldValue(slff::BenchmarkIndex).AsString());
            special = security->TFldValue(slff::Special).AsInteger();
            generation = security->TFldValue(slff::DistribGeneration).AsInteger();
        }
    }

    if (generation == kSlcrDistribCompound && !CFlist) {
        double result = GetDistribCompoundROI(StartDate, EndDate, AnnualROI);
        // Up to one year the annual figure is the plain period return, so a short period is not
        // blown up to a year. Under AIMRize, a longer period reports its annual rate as the
        // result.
        if ((Under1Yrize || AIMRize) && days <= daysPerYear) AnnualROI = result;
        if (AIMRize && days > daysPerYear) result = AnnualROI;
        if (result != NoValueRate) return result;
    }
    if (special == kSlcrSpecialRateHistory) {
        double result = GetRateHistoryROI(StartDate, EndDate, AnnualROI);
        if (Under1Yrize && days <= daysPerYear) AnnualROI = result;
        if (AIMRize && days > daysPerYear) result = AnnualROI;
        if (result != NoValueRate) return result;
    }
    if (bench.empty()) bench = SlcrIndexSymbol(prefs.PrimaryMarketIndex);
    if (special == kSlcrSpecialWtdIndex)
        return GetWtdIndexNotesROI(StartDate, EndDate, ROIc, AnnualROI, AIMRize, Under1Yrize, DoStats);

    // Cash earns the risk-free rate; it has no price history to read.
    if (symbol == "(CASH)") {
        ROIc.ROIBaseDate = StartDate;
        ROIc.ROICloseDate = EndDate;
        AnnualROI = ROIc.RiskFreeRate;
        // NormalizeRate takes the target length first and the source length second: here a yearly
        // rate becomes one for the period, while the methods below pass the two the other way
        // round.
        return NormalizeRate(days, daysPerYear, AnnualROI);
    }

    std::unique_ptr<TCFlist> benchList, ownList;
    if (!CFlist) {
        // The benchmark's list only joins the statistics.
        if (DoStats) benchList = SlcrIndexList(ops, bench, DoStats, EndDate, StartDate);
        // Passes ROIc as the given calculator, so the benchmark list is set on the same object
        // that computes the period below.
        ownList = SlcrBuildList(ops, *this, benchList.get(), &ROIc, nullptr, nullptr, DoStats, true, EndDate,
                                StartDate);
        // ownList keeps ownership; it has to live as long as CFlist is read.
        CFlist = ownList.get();
    }
    // A list that is empty or lies wholly outside the period has no return. The count is tested
    // first because the other tests index into the list.
    if (CFlist->Count() == 0 || (*CFlist)[0].Date > EndDate || (*CFlist)[CFlist->Count() - 1].Date < StartDate)
        return NoValueRate;

    ByteSet calcSet{0};
    if (DoStats) {
        calcSet.Include(1).Include(3);
        // Item 2 goes in only with a benchmark symbol, the same condition that guards alpha, beta
        // and correlation below.
        if (!bench.empty()) calcSet.Include(2);
    }
    TROIResults results;
    ROIc.CalculateROIs(*CFlist, bench, kSlcrROItype, calcSet, DoStats, StartDate, EndDate, results, AIMRize,
                       Under1Yrize, DoStats);
    AnnualROI = results.AnnualROI;
    // Statistics not asked for are whatever the calculator was left with.
    if (DoStats && SlcrStatsUsable(ROIc) && IsOnRecord()) {
        FsEdit();
        SeTFld(slcf::StdDeviation, Variant(SlcrSingle(ROIc.fSigma)));
        SeTFld(slcf::SharpeRatio, Variant(SlcrSingle(ROIc.fSharpe)));
        if (!bench.empty()) {
            // A security that is its own benchmark gets the exact values 0, 1 and 1 instead of
            // computed ones with rounding noise.
            const bool isBench = SameText(symbol, bench);
            SeTFld(slcf::Alpha, Variant(isBench ? 0.0 : SlcrSingle(ROIc.fAlpha)));
            SeTFld(slcf::Beta, Variant(isBench ? 1.0 : SlcrSingle(ROIc.fBeta)));
            SeTFld(slcf::Correlation, Variant(isBench ? 1.0 : SlcrSingle(ROIc.fCorrelation)));
        }
    }
    return results.PeriodROI;
}

double TSLCrec::GetWtdIndexNotesROI(TDateTime StartDate, TDateTime EndDate, TROIcalc& ROIc, double& AnnualROI,
                                    bool AIMRize, bool Under1Yrize, bool DoStats) {
    AnnualROI = 0;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = SlcrSymbolOf(*this);
    // Without a symbol the note query would read every security's notes.
    std::unique_ptr<TADOrec> notes;
    // With no symbol, notes stays null and is passed on that way. The query's date limit lies a
    // year past today, so notes dated ahead are read too.
    if (!symbol.empty())
        notes = ops.GetSNHrecs(symbol, 2, Date() + 365, kSlcrIndexNoteType, "SNH_Date,SNH_Note", false);
    return ops.ComputeWtdIndexROIsForNoterecs(notes.get(), StartDate, EndDate, ROIc, AnnualROI, AIMRize, Under1Yrize,
                                              DoStats);
}

// Compounds stored percentage returns. Rows of 1 and 2 give 1.01 * 1.02 = 1.0302, a return of
// 3.02.
double TSLCrec::GetDistribCompoundROI(TDateTime StartDate, TDateTime EndDate, double& AnnualROI) {
    AnnualROI = NoValueRate;
    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = SlcrSymbolOf(*this);
    if (symbol.empty()) return NoValueRate;

    const TacSet roiCodes{kTacROI};
    constexpr std::string_view kCols = "SDH_Date,SDH_QuantityPerShare";
    auto rows = ops.GetSDHrecsForDateRange(symbol, roiCodes, StartDate, EndDate, kCols);
    // With no row in the period, the latest earlier one is asked for in its place.
    if (!rows || !rows->IsOnRecord())
        rows = ops.GetSDHrecsForDateRange(symbol, roiCodes, EndDate, EndDate + 1, kCols, "LatestPrior");
    std::vector<std::pair<TDateTime, double>> returns;
    if (rows)
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            returns.emplace_back(slfrec::Day(*rows, sdhf::Date), rows->TFldValue(sdhf::QuantityPerShare).AsDouble());
    if (returns.empty()) return NoValueRate;
    std::stable_sort(returns.begin(), returns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    double growth = 1;
    for (std::size_t i = returns.size(); i-- > 0;) {
        // A return dated on or before the start belongs to the time before the period and ends the
        // walk. The newest row is exempt, or the earlier row fetched as a replacement would be
        // thrown away.
        if (i + 1 != returns.size() && returns[i].first <= StartDate) break;
        growth *= 1 + returns[i].second / 100;
    }
    const double result = (growth - 1) * 100;
    AnnualROI = NormalizeRate(SlcrDaysPerYear(ops.FSUserPrefs()), EndDate - StartDate, result);
    return result;
}

// Here the closes are yearly rates as fractions, not prices. They accrue by simple interest
// between rows and compound from row to row.
double TSLCrec::GetRateHistoryROI(TDateTime StartDate, TDateTime EndDate, double& AnnualROI) {
    StartDate = DateOf(StartDate);
    EndDate = DateOf(EndDate);
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = SlcrSymbolOf(*this);
    std::vector<std::pair<TDateTime, double>> rates;
    if (!symbol.empty())
        if (auto rows = ops.GetSPHrecsForDateRange(symbol, StartDate, EndDate, "SPH_Date,SPH_Close"))
            for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
                rates.emplace_back(slfrec::Day(*rows, sphf::Date), rows->TFldValue(sphf::Close).AsDouble());
    std::stable_sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    double growth = 1.0;
    if (!rates.empty()) {
        // The first row only marks where accrual begins; its own rate is not used. No rows or a
        // single one therefore give a return of 0.
        TDateTime prev = rates.front().first;
        for (std::size_t i = 1; i < rates.size(); ++i) {
            // A row's rate covers the days since the row before: 0.05 over 30 days adds 0.05 * 30
            // / 365, about 0.41 percent.
            growth *= 1 + rates[i].second * (rates[i].first - prev) / 365;
            prev = rates[i].first;
        }
    }
    const double result = (growth - 1) * 100;
    // Uses 365 like the accrual above, whatever year length the preferences hold.
    AnnualROI = NormalizeRate(365, EndDate - StartDate, result);
    return result;
}

}  // namespace qv
