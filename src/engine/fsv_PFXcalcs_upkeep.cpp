// Engine upkeep outside the posting flow: margin factors, valuation purge, money-market sweeps, batch
// position changes, price-factor repair, missing prices and fund distributions.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/FAcalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace pfx_upkeep {

constexpr TDateTime kDayTwo = 2;  // the earliest date the program uses: a range from it is all history
// The price-factor repair also reaches transactions and positions dated this far ahead.
constexpr double kFixupAheadDays = 90;
// A purged row's period amounts above this are bad data and are not carried forward.
constexpr double kMaxCarriedAmount = 10000000000.0;
// Sweep bookkeeping bits of a transaction: 21 written by the sweeps, 22 counted by the last run.
constexpr int kSweepBit = 21;
constexpr int kSweptBit = 22;
// Works out to 2097152 + 4194304 = 6291456. A sweep row carries both bits, so a test for the pair
// tells it from an ordinary transaction, which gets only bit 22 when a sweep counts it.
constexpr std::int32_t kSweepBits = (1 << kSweepBit) | (1 << kSweptBit);
// Position control bits the batch changes set: valued at zero, value entered by hand, price kept.
constexpr int kPpoZeroValueBit = 2;
constexpr int kPpoManualValueBit = 4;
constexpr int kPpoPriceKeptBit = 8;
constexpr const char* kCash = "(CASH)";
constexpr const char* kSweepDescription = "**MMF_SWEEP**";

std::string Fields(std::uint8_t rectype, const ByteSet& ids) { return BuildSelectFieldList(rectype, ids, false); }

// Drops the time of day, so that rows can be compared, subtracted and grouped by whole days.
TDateTime RowDay(TADOrec& rec, int fld) { return DateOf(rec.TFldValue(fld).AsDate()); }


// An account id of "*" names none.
std::string AcctIdOrEmpty(std::string id) { return id == "*" ? std::string() : id; }

// Asks the predicate about every code number from 0 to 255 and collects those it accepts, so a
// membership rule can be passed where a query wants a set.
TacSet CodesWhere(bool (*member)(TacNum) noexcept) {
    TacSet set;
    // The counter is an int so that it can reach 256 and end the loop; an 8-bit counter would wrap
    // round to 0.
    for (int t = 0; t <= 255; ++t)
        if (member(static_cast<TacNum>(t))) set.Include(static_cast<TacNum>(t));
    return set;
}

// A stored factor of 0 is one never written: the price stands as it is.
double FactorOrOne(double f) { return f > 0 ? f : 1.0; }

// ---- the purge's retention rules

TDateTime MonthEnd(TDateTime d) { return EncodeDate(YearOf(d), MonthOf(d), DaysInMonth(d)); }
// Numbers months in one unbroken run, so that a later month compares greater across a year
// boundary: December 2023 gives 24288 and January 2024 gives 24289.
int MonthIndex(TDateTime d) { return YearOf(d) * 12 + MonthOf(d); }
// Counts from 1, so 1 January is day 1; EndsOf compares two of these to notice that a new year has
// begun.
int DayOfYear(TDateTime d) { return static_cast<int>(DateOf(d) - EncodeDate(YearOf(d), 1, 1)) + 1; }

// The flags are not exclusive: one date can end a week, a month, a quarter and a year at once.
// Quarter is set only together with Month, but Year can be set alone.
struct PeriodEnds {
    bool Week = false, Month = false, Quarter = false, Year = false;
};

// What period a valuation dated s ends, given the date n of the valuation that follows it.
PeriodEnds EndsOf(TDateTime s, TDateTime n) {
    PeriodEnds e;
    // Sunday is day 7 and ends the week by itself. Otherwise the week has turned when the next
    // valuation falls on the same or an earlier weekday: Friday (5) followed by Monday (1) makes
    // the Friday a week end.
    e.Week = DayOfTheWeek(s) == 7 || DayOfTheWeek(n) <= DayOfTheWeek(s);
    // A month end need not be the calendar's last day. Friday 29 January followed by Monday 1
    // February counts, since 31 - 29 = 2 is under 3, while 28 January followed by 1 February does
    // not. From December to January the gap is not looked at, so the last December valuation
    // qualifies however early it is.
    e.Month = DateOf(s) == MonthEnd(s) || (MonthIndex(n) > MonthIndex(s) && MonthEnd(s) - DateOf(s) < 3) ||
              (MonthOf(s) == 12 && MonthOf(n) == 1);
    // Builds on Month, so it must be worked out after it; only months 3, 6, 9 and 12 divide by 3.
    e.Quarter = e.Month && MonthOf(s) % 3 == 0;
    // The day-of-year test catches gaps that the month test misses: 15 November (day 319) followed
    // by 10 February (day 41) ends a year although it ends no month here.
    e.Year = (e.Month && MonthOf(s) == 12) || DayOfYear(n) <= DayOfYear(s);
    return e;
}

// Each coarser period keeps a subset of dates, and a finer period also keeps the ends of the
// coarser ones. The purge adds its own exceptions: the first valuation and those with no later row
// to inherit their amounts stay whatever this returns.
bool Retained(TDLPeriodType period, const PeriodEnds& e) {
    switch (period) {
        case TDLPeriodType::dlpNone: return false;
        case TDLPeriodType::dlpDaily: return true;
        case TDLPeriodType::dlpWeekly: return e.Week || e.Month || e.Quarter || e.Year;
        // Year has to be named here because it can be true while Month is false, after a long gap
        // in the valuations.
        case TDLPeriodType::dlpMonthly: return e.Month || e.Quarter || e.Year;
        // Any period not listed above lands here and keeps quarter ends as well as year ends.
        default: return e.Quarter || e.Year;
    }
}

// Reads an amount that is about to move to the next valuation. The limit applies to either sign,
// and an amount beyond it becomes zero instead of being cut down to the limit.
Currency Carried(TADOrec& rec, int fld) {
    const Currency v = rec.TFldValue(fld).AsCurrency();
    return std::fabs(v.ToDouble()) > kMaxCarriedAmount ? Currency() : v;
}

// ---- batch position changes

// One change line: account, symbol, account id, cash/margin, short/long, price source, control bits,
// stale days, then "14=price", "18=rate", "15=factor", the manual value and "16=" or "19=" accrued.
// A numbered item under another name, or a number that does not read, is left out: it changes nothing.
struct BatchChange {
    // An empty AcctId, CashMargin or ShortLong puts no condition on the positions. Source also
    // steers the parsing and the update: "#" admits a rate and a factor, "#v" marks an entered
    // value.
    std::string Acct, Symbol, AcctId, CashMargin, ShortLong, Source;
    // Empty means the line says nothing about the item and the position keeps what it has, which
    // differs from an explicit 0.
    std::optional<std::int32_t> Bits, StaleDays;
    bool HasPrice = false;
    std::optional<double> Price;  // empty with HasPrice: the price is cleared
    std::optional<double> XRate, Factor, ManualValue;
    std::optional<Currency> Accrued;
};

// Reads with fixed format settings, so the result does not hang on the user's own number format.
// Infinities and not-a-number are refused as well, because they would spread through every value
// computed from them.
std::optional<double> Number(std::string_view text) {
    double v = 0;
    if (!TryStrToFloat(Trim(text), v, FixedFormatSettings()) || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Accepts "12" or "12.0" but not "12.5". The range is checked before the cast, since converting a
// double that does not fit a 32-bit integer is undefined in C++.
std::optional<std::int32_t> Whole(std::string_view text) {
    const auto v = Number(text);
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// The value of a "name=value" item whose name is one of names; nullopt for another item.
std::optional<std::string> Named(const std::string& item, std::initializer_list<std::string_view> names) {
    // Splits at the first equals sign only and returns the rest untrimmed. "14=" therefore gives
    // an empty string, not nullopt, and ParseChange relies on that to tell a cleared price from an
    // absent one.
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string name = Trim(item.substr(0, eq));
    for (std::string_view n : names)
        if (name == n) return item.substr(eq + 1);
    return std::nullopt;
}

// Items are taken by position, so a skipped item still needs its comma. For example,
// "A1,XYZ,,,,#,,,14=101.5,18=1.25,15=0.01" sets price 101.5, rate 1.25 and factor 0.01 for XYZ in
// account A1.
BatchChange ParseChange(const std::string& line) {
    StringList items;
    items.SetCommaText(line);
    // A line may stop early: items past its end read as empty text instead of indexing out of
    // range.
    const auto at = [&](int i) { return i < items.Count() ? items[i] : std::string(); };
    BatchChange c;
    c.Acct = Trim(at(0));
    c.Symbol = Trim(at(1));
    c.AcctId = Trim(at(2));
    c.CashMargin = Trim(at(3));
    c.ShortLong = Trim(at(4));
    c.Source = Trim(at(5));
    c.Bits = Whole(at(6));
    c.StaleDays = Whole(at(7));
    // Three outcomes: "14=" clears the price (HasPrice set, Price empty), "14=101.5" sets it, and
    // text that is not a number leaves HasPrice false so the position's price stays.
    if (const auto price = Named(at(8), {"14"})) {
        if (Trim(*price).empty()) {
            c.HasPrice = true;
        } else if ((c.Price = Number(*price))) {
            c.HasPrice = true;
        }
    }
    // A rate or factor is taken only from a line whose source is "#"; under any other source those
    // items are ignored even when they are well formed.
    const bool manual = c.Source == "#";
    if (const auto rate = Named(at(9), {"18"}); rate && manual) c.XRate = Number(*rate);
    if (const auto factor = Named(at(10), {"15"}); factor && manual)
        if (const auto f = Number(*factor); f && *f > 0) c.Factor = f;
    // Unlike its neighbours, this item is a bare number without a name. It is stored whatever the
    // source, but ApplyChange uses it only for "#v".
    c.ManualValue = Number(at(11));
    if (const auto accrued = Named(at(12), {"16", "19"}))
        if (const auto a = Number(*accrued)) c.Accrued = Currency::FromDouble(*a);
    return c;
}

// Whether a position matches the change's account id, cash/margin and short/long; the filter text
// for the log.
bool MatchesChange(TADOrec& pos, const BatchChange& c) {
    // An empty criterion matches every position; the others compare text without regard to case.
    const auto same = [&](int fld, const std::string& v) { return v.empty() || SameText(pos.TFldText(fld), v); };
    return same(ppof::AcctID, c.AcctId) && same(ppof::CashMargin, c.CashMargin) && same(ppof::ShortLong, c.ShortLong);
}
// Serves the log only. MatchesChange makes the real selection, so a criterion added to one must be
// added to the other or the log will misreport what was changed.
std::string FilterText(const BatchChange& c) {
    std::string f;
    const auto add = [&](const char* name, const std::string& v) {
        if (!v.empty()) f += (f.empty() ? "" : " AND ") + std::string(name) + "=" + QuotedStr(v);
    };
    add("PPO_AcctID", c.AcctId);
    add("PPO_CashMargin", c.CashMargin);
    add("PPO_ShortLong", c.ShortLong);
    return f;
}

// Edits the current row without posting it; the caller posts and recalculates. The order of the
// steps matters: the accrued amount and the entered value are converted with the rate as it stands
// after the line's own rate has been stored.
void ApplyChange(TPPOrec& pos, const BatchChange& c, bool allAccounts) {
    // A cleared price is written as null, not 0. The source changes along with the price, so a
    // line without a usable price leaves the old source in place here.
    if (c.HasPrice) {
        pos.SeTFld(ppof::MktPrice, c.Price ? Variant(*c.Price) : Variant::Null());
        pos.SeTFld(ppof::PriceSource, Variant(c.Source));
    }
    if (c.XRate) pos.SeTFld(ppof::XRate, Variant(*c.XRate));
    if (c.Factor) pos.SeTFld(ppof::PriceFactor, Variant(*c.Factor));
    if (c.StaleDays) pos.SeTFld(ppof::StalePriceDays, Variant(*c.StaleDays));
    // Only the named control bits are copied out of Bits, and a 0 there clears the bit. Bits = 4
    // turns bit 2 on and, in the later branch, turns bit 8 off.
    if (c.Bits) pos.SetCtrlBit(kPpoZeroValueBit, (*c.Bits >> kPpoZeroValueBit) & 1);
    if (c.Accrued) {
        // Zero removes the accrued amount in both currencies; null marks that there is none.
        if (c.Accrued->IsZero()) {
            pos.SeTFld(ppof::Accrued, Variant::Null());
            pos.SeTFld(ppof::LocalAccrued, Variant::Null());
        } else {
            pos.SeTFld(ppof::Accrued, Variant(*c.Accrued));
            // Reads the rate back from the position, so a rate set by this same line already
            // counts: an accrued 10 at a rate of 1.25 gives a local 8. Without a positive rate the
            // local amount is left alone, which also avoids dividing by zero.
            const double rate = pos.TFldValue(ppof::XRate).AsDouble();
            if (rate > 0) pos.SeTFld(ppof::LocalAccrued, Variant(*c.Accrued / rate));
        }
    }
    const bool manualValue = c.Source == "#v";
    // An entered value belongs to one account's position. When "#v" is sent to all accounts the
    // value is passed over and only the price-kept bit is set; for a single account the branch
    // below applies the value.
    if (allAccounts || !manualValue) {
        if (manualValue)
            pos.SetCtrlBit(kPpoPriceKeptBit, true);
        else if (c.Bits)
            pos.SetCtrlBit(kPpoPriceKeptBit, (*c.Bits >> kPpoPriceKeptBit) & 1);
    } else if (c.ManualValue) {
        // The value is the given figure, and the price is derived from it. Value 1000 at rate 1.25
        // gives local 800; less a local accrued 50 that leaves 750, and with a position of 10 at
        // factor 1 the price becomes 75.
        pos.SetCtrlBit(kPpoManualValueBit, true);
        pos.SeTFld(ppof::PriceSource, Variant("#v"));
        const Currency value = Currency::FromDouble(*c.ManualValue);
        pos.SeTFld(ppof::Value, Variant(value));
        const double rate = pos.TFldValue(ppof::XRate).AsDouble();
        if (rate > 0) pos.SeTFld(ppof::LocValue, Variant(value / rate));
        // With no units, from a zero position or a zero factor, no price can be derived and the
        // stored one stays.
        const double units = pos.TFldValue(ppof::Position).AsDouble() * pos.TFldValue(ppof::PriceFactor).AsDouble();
        if (units != 0) {
            const double local = pos.TFldValue(ppof::LocValue).AsDouble() - pos.TFldValue(ppof::LocalAccrued).AsDouble();
            // The absolute value keeps the price positive for a short position, whose units are
            // negative.
            pos.SeTFld(ppof::MktPrice, Variant(std::fabs(local / units)));
        }
    }
}

}  // namespace pfx_upkeep

// ---- margin and leverage factors

void TEnginePFXcalcs::GetPfMrgnFactors(TADOrec& ADTrecs, TDateTime MgnBaseDate, TDateTime MgnCloseDate,
                                       double& MgnFactor, double& TWMgnFactor, double& LvrgFactor,
                                       double& TWLvrgFactor, Currency& AllAcctsTotMgnPaid) {
    // The plain factors start at the neutral 1, while the time-weighted ones start at 0 because
    // they serve as running sums until the end. All five outputs are set before any row is read,
    // so an empty record set still gives defined results.
    MgnFactor = 1.0;
    LvrgFactor = 1.0;
    TWMgnFactor = 0;
    TWLvrgFactor = 0;
    AllAcctsTotMgnPaid = Currency();
    // One span is shared by all accounts, from the earliest valuation to the latest closing one; 0
    // stands for not yet set.
    TDateTime first = 0, last = 0;
    double valueDays = 0, grossDays = 0;
    const std::string fields = pfx_upkeep::Fields(
        rt::PVL, {pvlf::Date, pvlf::Value, pvlf::CashAvail, pvlf::MarginInterest, pvlf::Leverage});
    // Walks the caller's record set from the start and leaves its cursor at the end.
    for (ADTrecs.FsFirst(); !ADTrecs.EoforEmpty(); ADTrecs.Next()) {
        const std::string acct = ADTrecs.TFldText(adtf::ClientAccountNumber);
        auto rows = FsvOps_.GetPVLrecsForDateRange(acct, MgnBaseDate, MgnCloseDate, fields);
        if (!rows || !rows->IsOnRecord()) continue;
        struct Row {
            TDateTime day;
            double value, cashAvail, leverage;
            Currency interest;
        };
        // The rows are copied out first so that each can look at the date of the one after it
        // without moving the cursor to and fro.
        std::vector<Row> vals;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            vals.push_back({pfx_upkeep::RowDay(*rows, pvlf::Date), rows->TFldValue(pvlf::Value).AsDouble(),
                            rows->TFldValue(pvlf::CashAvail).AsDouble(), rows->TFldValue(pvlf::Leverage).AsDouble(),
                            rows->TFldValue(pvlf::MarginInterest).AsCurrency()});
        Currency interest;
        for (std::size_t i = 0; i < vals.size(); ++i) {
            const Row& r = vals[i];
            if (first == 0 || first > r.day) first = r.day;
            // A valuation stands until the next one. The account's last row therefore only closes
            // the period before it, and adds neither days nor interest.
            if (i + 1 == vals.size()) break;
            const TDateTime next = vals[i + 1].day;
            if (next > last) last = next;
            const double days = next - r.day;
            // Negative available cash is the margin debt; positive cash counts as no debt.
            const double debt = r.cashAvail < 0 ? -r.cashAvail : 0;
            interest += r.interest;
            valueDays += r.value * days;
            // Value is net of debt, so the debt is added back for the gross amount. Value 1000
            // with cash of -250 held for 10 days adds 10000 to valueDays and 12500 to grossDays.
            grossDays += (r.value + debt) * days;
            // Sums only the part of leverage above 1; the 1 is added back after the division by
            // the span.
            TWLvrgFactor += (r.leverage - 1) * days;
            // Weights the debt's share of the gross by days: 250 of 1250 is 0.2, and over 10 days
            // adds 2. A gross of zero or less is skipped because it gives no meaningful share.
            if (r.value + debt > 0) TWMgnFactor += debt / (r.value + debt) * days;
        }
        AllAcctsTotMgnPaid += interest;
    }
    const double span = last - first;
    // At least one account needs two valuations on different dates. Otherwise last may still be 0
    // and the span negative, so the averages are not attempted: the plain factors stay at 1 and
    // the time-weighted ones at 0.
    if (span <= 0) {
        TWMgnFactor = 0;
        TWLvrgFactor = 0;
        return;
    }
    // Dividing value-days by days gives average amounts. In the example, 1000 net and 1250 gross
    // yield a leverage factor of 1.25, and interest of 5 yields a margin factor of 1 + 5 / 1250 =
    // 1.004.
    const double avgValue = valueDays / span, avgGross = grossDays / span;
    if (avgValue > 0) LvrgFactor = avgGross / avgValue;
    if (avgGross > 0) MgnFactor = 1 + AllAcctsTotMgnPaid.ToDouble() / avgGross;
    TWLvrgFactor = TWLvrgFactor / span + 1;
    TWMgnFactor = TWMgnFactor / span + 1;
}

// ---- valuation purge

void TEnginePFXcalcs::PurgeValuations(const StringList& AcctNumList, TDateTime PriorToDate,
                                      TDLPeriodType RetainPrdType) {
    const int count = AcctNumList.Count();
    const TDateTime priorTo = DateOf(PriorToDate);
    // Daily retention keeps every valuation, so no account is opened and only the closing progress
    // is reported.
    if (RetainPrdType != TDLPeriodType::dlpDaily) {
        // The fields read, summed and written in the loop must all be in this list; an amount
        // added to the carrying forward has to be added here too.
        const std::string carriedFields = pfx_upkeep::Fields(
            rt::PVL, {pvlf::ClientAccountNumber, pvlf::Date, pvlf::PeriodGain, pvlf::PeriodEstTaxes,
                      pvlf::MarginInterest, pvlf::MarginProfit, pvlf::NonMarginProfit, pvlf::Perturbed});
        for (int i = 0; i < count; ++i) {
            const std::string acct = Trim(AcctNumList[i]);
            auto firstRow = FsvOps_.GetNextPVLrecAfterDate(acct, pfx_upkeep::kDayTwo, ByteSet(),
                                                           pfx_upkeep::Fields(rt::PVL, {pvlf::Date}));
            // The account's earliest valuation, which the loop never purges. The fallback of 1
            // gives the range a valid start when there is none.
            const TDateTime first =
                firstRow && firstRow->IsOnRecord() ? pfx_upkeep::RowDay(*firstRow, pvlf::Date) : 1.0;
            firstRow.reset();
            // The range takes in PriorToDate itself, so a valuation on that day can receive the
            // amounts of the last one purged before it.
            auto rows = RecAs<TPVLrec>(FsvOps_.GetPVLrecsForDateRange(acct, first - 1, priorTo, carriedFields));
            FsvOps_.Progress(acct + ": Purging from " + FormatUserDate(first - 1) + " to " + FormatUserDate(priorTo));
            if (rows && rows->IsOnRecord()) {
                // A purged row's positions go at once, its valuation with the batch: the account's
                // rows change together or not at all.
                FsvOps_.Atomically([&] {
                    // Each account's dates are judged on its own rows: what another account keeps says
                    // nothing about this one's period ends.
                    rows->FsFirst();
                    while (!rows->EoforEmpty()) {
                        PauseMs(1);
                        const TDateTime s = pfx_upkeep::RowDay(*rows, pvlf::Date);
                        if (s >= priorTo) break;
                        // Looks one row ahead for the following date, because whether a valuation
                        // ends a period depends on when the next one comes, then returns to the
                        // row being judged.
                        const Bookmark here = rows->GetBookmark();
                        rows->Next();
                        // The last row loaded has no successor to take over its amounts, so it
                        // stays whatever the retention period says.
                        if (rows->Eof()) break;
                        const TDateTime n = pfx_upkeep::RowDay(*rows, pvlf::Date);
                        rows->GotoBookmark(here);
                        const bool keep = s == first || pfx_upkeep::Retained(RetainPrdType, pfx_upkeep::EndsOf(s, n));
                        FsvOps_.Progress(FormatUserDate(s) + " IsRetainDate=" + BoolToStr(keep, true) +
                                         " PriorToDate=" + FormatUserDate(priorTo));
                        if (keep) {
                            rows->Next();
                            continue;
                        }
                        FsvOps_.Progress("Purging " + acct + " " + FormatUserDate(s));
                        // The amounts must be read before the deletion, after which the cursor no
                        // longer stands on this row.
                        const Currency estTaxes = pfx_upkeep::Carried(*rows, pvlf::PeriodEstTaxes);
                        const Currency interest = pfx_upkeep::Carried(*rows, pvlf::MarginInterest);
                        const Currency marginProfit = pfx_upkeep::Carried(*rows, pvlf::MarginProfit);
                        const Currency nonMarginProfit = pfx_upkeep::Carried(*rows, pvlf::NonMarginProfit);
                        const Currency gain = rows->TFldValue(pvlf::PeriodGain).AsCurrency();
                        const bool perturbed = rows->TFldValue(pvlf::Perturbed).AsBoolean();
                        rows->DeleteWithDependents();
                        // After the deletion the cursor rests on the following row, which is why
                        // this path never calls Next. That row receives the amounts and is judged
                        // in its turn, so they can travel on: gains of 5, 7 and 3 with the first
                        // two purged leave 15 on the third.
                        if (rows->EoforEmpty()) break;
                        const auto add = [&](int fld, Currency amount) {
                            rows->SeTFld(fld, Variant(rows->TFldValue(fld).AsCurrency() + amount));
                        };
                        add(pvlf::PeriodGain, gain);
                        add(pvlf::PeriodEstTaxes, estTaxes);
                        add(pvlf::MarginInterest, interest);
                        add(pvlf::MarginProfit, marginProfit);
                        add(pvlf::NonMarginProfit, nonMarginProfit);
                        // The flag is only ever passed on when true, so a mark the following row
                        // already has is not cleared.
                        if (perturbed) rows->SeTFld(pvlf::Perturbed, Variant(true));
                        dated::PostOpenRow(*rows);
                    }
                    rows->UpdateBatch(arAll);
                });
            }
            FsvOps_.ProcStatusProgress("PercentDone", std::to_string((i + 1) * 100 / count));
        }
    }
    FsvOps_.ProcStatusProgress("PercentDone", "100");
    FsvOps_.ProcStatusProgress("SuccessCount", std::to_string(count));
}

// ---- money-market sweeps

void TEnginePFXcalcs::InsertSweepTransactions(std::string_view AcctNum, std::string_view AcctId,
                                              std::string_view SweepMMF, TDateTime FromDate, TDateTime ToDate) {
    const std::string acct = Trim(AcctNum);
    std::string acctId = pfx_upkeep::AcctIdOrEmpty(Trim(AcctId));
    std::string fund = Trim(SweepMMF);
    {
        // The sub-account record can replace both the fund and the account id, so it is read
        // before either is used to pick transactions.
        auto sub = FsvOps_.GetASArecForAcctId(
            acct, acctId, pfx_upkeep::Fields(rt::ASA, {asaf::ClientAccountNumber, asaf::AcctID, asaf::SweepFund}));
        if (sub && sub->IsOnRecord() && SameText(sub->TFldText(asaf::ClientAccountNumber), acct)) {
            // The sub-account's fund is the account's own setting; a sub-account naming none leaves
            // the caller's.
            if (const std::string own = sub->TFldText(asaf::SweepFund); !own.empty()) fund = own;
            acctId = pfx_upkeep::AcctIdOrEmpty(sub->TFldText(asaf::AcctID));
        }
    }
    // Without a fund nothing can be swept, and the return comes before any earlier sweep is
    // removed.
    if (fund.empty()) return;

    const TacSet codes = pfx_upkeep::CodesWhere(IsTacBasicCashTrans);
    auto trans = FsvOps_.GetPTRRecsForDateRange(acct, "*", codes, FromDate, ToDate, "*");
    if (!trans) return;
    // With no account id given, every transaction of the account qualifies.
    const auto ofAcctId = [&] { return acctId.empty() || SameText(trans->TFldText(ptrf::AcctID), acctId); };
    const TacSet sweepCodes = TacSetFromCommaText("BUY,SLL,MAT");

    // Earlier sweeps go (a sweep fund that is no cash symbol is recognised by its symbol); the rest
    // count afresh.
    std::vector<std::int64_t> removed;
    int visited = 0;
    // The loop header has no step: a deletion already brings the next row under the cursor, and
    // stepping as well would skip it.
    for (trans->FsFirst(); !trans->EoforEmpty();) {
        if (++visited % 10 == 0) PauseMs(1);
        const std::string symbol = trans->TFldText(ptrf::Symbol);
        const bool earlierSweep =
            ofAcctId() && trans->CtrlBitsAreSet(pfx_upkeep::kSweepBits) &&
            trans->TFldValue(ptrf::TradePrc).AsDouble() == 1.0 && sweepCodes.Has(trans->TacVal(ptrf::TAC)) &&
            (SameText(symbol, fund) ||
             (!SameText(symbol, pfx_upkeep::kCash) &&
              IsCashSymbol(symbol, GetSLFValue(symbol, slff::Currency, Variant("")).AsString(), "")));
        if (earlierSweep) {
            // The sequence is noted before the row goes, since the rebuild of positions identifies
            // the deleted transactions by it.
            removed.push_back(trans->TFldValue(ptrf::Sequence).AsInt64());
            trans->FsDelete();
            continue;
        }
        if (trans->GetCtrlBit(pfx_upkeep::kSweptBit)) {
            trans->SetCtrlBit(pfx_upkeep::kSweptBit, false);
            dated::PostOpenRow(*trans);
        }
        trans->Next();
    }
    // The positions an earlier sweep built must be rebuilt even when no sweep takes its place.
    if (!removed.empty()) PerturbDownStreamPFforDeletes(removed);

    struct Sweep {
        TDateTime day;
        Currency amount;
    };
    // Sweeps are collected first and appended after the pass, so the loop never meets the rows it
    // causes to be added.
    std::vector<Sweep> sweeps;
    // Leaves out sweep rows and those already counted, so a sweep's own cash movement does not
    // prompt another sweep.
    const auto counts = [&] {
        return ofAcctId() && codes.Has(trans->TacVal(ptrf::TAC)) && !trans->GetCtrlBit(pfx_upkeep::kSweepBit) &&
               !trans->GetCtrlBit(pfx_upkeep::kSweptBit);
    };
    Currency sum;
    TDateTime day = 0;
    visited = 0;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
        if (++visited % 5 == 0) PauseMs(1);
        if (counts()) {
            sum += trans->TFldValue(ptrf::Amount).AsCurrency();
            day = pfx_upkeep::RowDay(*trans, ptrf::Date);
            // Marks the flow as counted; the next run clears the mark and counts again from
            // scratch.
            trans->SetCtrlBit(pfx_upkeep::kSweptBit, true);
            dated::PostOpenRow(*trans);
        }
        // A zero sum needs no sweep. A row that does not count still passes this test while a sum
        // is pending, because it may be the last row of the day that closes it.
        if (sum.IsZero()) continue;
        const Bookmark here = trans->GetBookmark();
        trans->Next();
        const bool more = !trans->Eof();
        // Relies on the rows coming in date order. While the next row is on the same day the sum
        // stays open, so 300 and 200 on one day end as a single sweep of 500.
        if (more && pfx_upkeep::RowDay(*trans, ptrf::Date) == day) {
            trans->GotoBookmark(here);
            continue;  // one sweep per day
        }
        // For example, 500 in on Monday with 500 out as the next row on Tuesday cancels to zero,
        // and neither produces a sweep.
        if (more && counts() && std::fabs((sum + trans->TFldValue(ptrf::Amount).AsCurrency()).ToDouble()) < 0.01) {
            sum = Currency();  // a flow undone by the next one needs no sweep; the loop steps past it
            continue;
        }
        trans->GotoBookmark(here);
        sweeps.push_back({day, sum});
        sum = Currency();
    }
    for (const Sweep& w : sweeps) {
        trans->FsAppend();
        trans->SeTFld(ptrf::ClientAccountNumber, Variant(acct));
        trans->SeTFld(ptrf::Date, Variant::FromDate(w.day));
        if (!acctId.empty()) trans->SeTFld(ptrf::AcctID, Variant(acctId));
        trans->SeTFld(ptrf::Symbol, Variant(fund));
        // The fund trade mirrors the cash flow at a price of 1. A deposit of 500 becomes a BUY of
        // 500 units with amount -500; a withdrawal of 200 becomes a SLL with quantity -200 and
        // amount 200.
        trans->SeTFld(ptrf::TAC, Variant(w.amount >= Currency() ? "BUY" : "SLL"));
        trans->SeTFld(ptrf::Description, Variant(pfx_upkeep::kSweepDescription));
        trans->SeTFld(ptrf::Quantity, Variant(w.amount.ToDouble()));
        trans->SeTFld(ptrf::TradePrc, Variant(1.0));
        trans->SeTFld(ptrf::Amount, Variant(-w.amount));
        trans->SeTFld(ptrf::LocalAmt, Variant(-w.amount));
        // Both bits are needed: the next run finds and removes its predecessors by the pair
        // together.
        trans->SeTFld(ptrf::ProgCtrlBits, Variant(pfx_upkeep::kSweepBits));
        trans->SeTFld(ptrf::Perturbed, Variant(true));
        dated::PostOpenRow(*trans);
    }
    // Removed sweeps, changed marks and new sweeps are stored in one step, before positions are
    // rebuilt from the stored transactions.
    FsvOps_.Atomically([&] { trans->UpdateBatch(arAll); });
    trans.reset();
    UpdatePFforPerturbedPTRrecs(acct, false, TDnloadType::DontDnload, true, -1);
}

// ---- batch position changes

void TEnginePFXcalcs::UpdatePositionsForBatchPosChanges(const StringList& AcctList, TDateTime ABPdate,
                                                        const StringList& ChangedValueList) {
    const TDateTime day = DateOf(ABPdate);
    FsvOps_.Progress("UpdatePositionsForBatchPosChanges ChgCt=" + std::to_string(ChangedValueList.Count()));
    // Collected across all changes so that each account's valuation is summed once at the end,
    // however many lines touched it.
    std::vector<std::string> accounts;  // in the order first changed
    for (int i = 0; i < ChangedValueList.Count(); ++i) {
        if ((i + 1) % 10 == 0) PauseMs(1);
        const std::string& line = ChangedValueList[i];
        FsvOps_.Progress(line);
        const pfx_upkeep::BatchChange c = pfx_upkeep::ParseChange(line);
        // A price entered under "#" is also recorded by symbol and day, before any position is
        // looked up, so it is kept even if no position matches. A cleared price is not passed on.
        if (c.HasPrice && c.Price && c.Source == "#") FsvOps_.UpdateSPHrecsforManualPrices(c.Symbol, day, *c.Price);
        // The factor belongs to the security as well as to the position, so it is stored there
        // first; a symbol without a security record skips this and still has its positions
        // changed.
        if (c.Factor) {
            auto security = FsvOps_.GetSLFrec(c.Symbol, pfx_upkeep::Fields(rt::SLF, {slff::Symbol, slff::PriceFactor}),
                                              true);
            if (security && security->IsOnRecord()) {
                security->SeTFld(slff::PriceFactor, Variant(*c.Factor));
                dated::PostOpenRow(*security);
                FsvOps_.Atomically([&] { security->UpdateBatch(arAll); });
                ResetRelevantSLFrec(c.Symbol);
            }
        }
        const bool allAccounts = c.Acct == "*";
        // An account of "*" means the accounts in AcctList, not all that exist. Each change is
        // stored before the next line is read, so later lines build on earlier ones.
        auto positions = RecAs<TPPOrec>(allAccounts ? FsvOps_.GetPPOrecsForAcctList(AcctList, day, c.Symbol, "*")
                                                    : FsvOps_.GetPPOrecsForDateAndSymbol(c.Acct, c.Symbol, day, "*"));
        if (!positions) continue;
        // The matching rows are bookmarked before any is edited, which lets the log show the
        // filter and its count ahead of the changes.
        std::vector<Bookmark> selected;
        for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next())
            if (pfx_upkeep::MatchesChange(*positions, c)) selected.push_back(positions->GetBookmark());
        FsvOps_.Progress("Filter=" + pfx_upkeep::FilterText(c) + "  Ct=" + std::to_string(selected.size()));
        int rowCount = 0;
        for (const Bookmark& row : selected) {
            if (++rowCount % 10 == 0) PauseMs(1);
            positions->GotoBookmark(row);
            pfx_upkeep::ApplyChange(*positions, c, allAccounts);
            dated::PostOpenRow(*positions);
            positions->RecalcPPOFldvalues();
            const std::string acct = positions->TFldText(ppof::ClientAccountNumber);
            bool known = false;
            // Compares without regard to case, so one account spelled two ways is not summed
            // twice.
            for (const auto& a : accounts) known = known || SameText(a, acct);
            if (!known) accounts.push_back(acct);
        }
        FsvOps_.Atomically([&] { positions->UpdateBatch(arAll); });
    }
    for (const std::string& acct : accounts) {
        auto valuation = RecAs<TPVLrec>(FsvOps_.GetPVLrecsForDateRange(acct, day, day, "*"));
        if (!valuation || !valuation->IsOnRecord()) continue;
        // Comes after all position changes are stored, since the valuation's totals are built from
        // the positions. An account without a valuation on the day is passed over and none is
        // created.
        valuation->SumPVLrecFromPPOrecs(nullptr, "UpdatePositionsForBatchPosChanges", false);
        dated::PostOpenRow(*valuation);
        FsvOps_.Atomically([&] { valuation->UpdateBatch(arAll); });
    }
}

// ---- price-factor repair

void TEnginePFXcalcs::FixupPriceFactors(std::string_view AcctNum) {
    const std::string acct = Trim(AcctNum);
    const TDateTime until = DateOf(TheClock().Now()) + pfx_upkeep::kFixupAheadDays;
    auto symbols = FsvOps_.GetSymbolsHeldList(acct, ByteSet{rt::PTR}, pfx_upkeep::kDayTwo, until);
    const int symbolCount = symbols ? symbols->Count() : 0;
    TIOCallBackType* callback = FsvOps_.CallBackObj();
    if (callback)
        callback->Progress("FixupPriceFactors for " + acct + " SymbolCt=" + std::to_string(symbolCount));
    TDateTime recalcFrom = 0;
    for (int i = 0; i < symbolCount; ++i) {
        // The held list's entries are quoted literals.
        const std::string symbol = Trim(UnquoteText((*symbols)[i]));
        const Variant stored = GetSLFValue(symbol, slff::PriceFactor, Variant(1.0));
        const double factor = stored.IsEmptyOrNull() ? 1.0 : stored.AsDouble();
        // A factor of 1 leaves prices unchanged and 0 means none was set, so such symbols need no
        // repair.
        if (factor == 1.0 || factor == 0) continue;
        FsvOps_.Progress(symbol + " SLFPriceFactor=" + FloatToStr(factor));

        auto trans = FsvOps_.GetPTRRecsForDateRange(
            acct, symbol, TacClassSets().AffectsShares, pfx_upkeep::kDayTwo, until,
            pfx_upkeep::Fields(rt::PTR, {ptrf::Date, ptrf::Symbol, ptrf::TradePrc, ptrf::PriceFactor}));
        if (trans)
            for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
                const TDateTime day = pfx_upkeep::RowDay(*trans, ptrf::Date);
                // Taken before the factor is compared, so a transaction that already has the right
                // factor still moves the start of the recalculation back to its date.
                if (recalcFrom == 0 || day < recalcFrom) recalcFrom = day;
                const double old = trans->TFldValue(ptrf::PriceFactor).AsDouble();
                if (old == factor) continue;
                const double price = trans->TFldValue(ptrf::TradePrc).AsDouble();
                trans->SeTFld(ptrf::PriceFactor, Variant(factor));
                // Keeps price times factor unchanged: a price of 98 at factor 1 becomes 9800 at
                // factor 0.01, still worth 98 a unit. An old factor of 0 counts as 1.
                trans->SeTFld(ptrf::TradePrc, Variant(price * pfx_upkeep::FactorOrOne(old) / factor));
                dated::PostOpenRow(*trans);
            }
        FsvOps_.Progress(symbol + "PTR done ");

        auto positions = FsvOps_.GetPPOrecsForDateRange(
            acct, symbol, pfx_upkeep::kDayTwo, until,
            pfx_upkeep::Fields(rt::PPO, {ppof::Date, ppof::Symbol, ppof::MktPrice, ppof::PriceFactor}));
        if (positions)
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                const double prior = positions->TFldValue(ppof::PriceFactor).AsDouble();
                FsvOps_.Progress("PriorFactor=" + FloatToStr(prior));
                double price = positions->TFldValue(ppof::MktPrice).AsDouble();
                // A price entered without the factor already applied.
                if (std::fabs(prior - factor) <= 0.001 && prior >= 0.001 && prior <= 0.1 && price < 125 * prior) {
                    // With a factor of 0.01 the limit is 125 * 0.01 = 1.25, so a price of 0.98 is
                    // taken as already multiplied and becomes 98, while 98 itself is left as it
                    // stands.
                    price /= prior;
                    positions->SeTFld(ppof::MktPrice, Variant(price));
                }
                if (prior != factor) {
                    positions->SeTFld(ppof::PriceFactor, Variant(factor));
                    // Only a low price under a factor of 0.01 or less is rescaled: 0.95 with no
                    // prior factor becomes 95 at 0.01. In other cases the factor changes and the
                    // price stays.
                    if (price < 2 && factor <= 0.01)
                        positions->SeTFld(ppof::MktPrice, Variant(price * pfx_upkeep::FactorOrOne(prior) / factor));
                }
                dated::PostOpenRow(*positions);
            }
        FsvOps_.Progress(symbol + "PPO done ");
        // Transactions and positions of a symbol are stored together, so that the two cannot end
        // up with different factors.
        FsvOps_.Atomically([&] {
            if (trans) trans->UpdateBatch(arAll);
            if (positions) positions->UpdateBatch(arAll);
        });
    }
    // Runs once after all symbols, from the earliest transaction seen among those repaired, so
    // that one pass covers them all.
    RecalcPVLrecsForAcctFromDate(acct, recalcFrom, true, TDnloadType::DnloadIfNeeded, false, true);
    FsvOps_.Progress("FixupPriceFactors for " + acct + " done");
}

// ---- missing prices

std::unique_ptr<StringList> TEnginePFXcalcs::GetMissingPricesList(std::string_view AcctNum) {
    // The result is never a null pointer; when the query gives nothing the list is simply empty.
    auto list = std::make_unique<StringList>();
    TFsvWhere where(rt::PPO);
    where.AddTyped(ppof::ClientAccountNumber, ftString, "=", dated::Cut(Trim(AcctNum), dated::kAcctNumChars));
    where.AddTyped(ppof::MktPrice, ftFloat, "=", "0");
    auto rows = where.Open(&FsvOps_, TRecClass::ADOrec,
                           pfx_upkeep::Fields(rt::PPO, {ppof::Sequence, ppof::Date, ppof::Symbol}));
    if (!rows) return list;
    // The database returns the rows in no fixed order: the days ascend, a day's symbols in the
    // order their rows were written.
    std::map<TDateTime, std::map<std::int64_t, std::string>> symbolsOfDay;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
        symbolsOfDay[DateOf(rows->TFldValue(ppof::Date).AsDate())].emplace(
            rows->TFldValue(ppof::Sequence).AsInt64(), Trim(rows->TFldValue(ppof::Symbol).AsString()));
    // Yields one "date=symbol,symbol" entry per day. A symbol appears twice when two of the day's
    // positions lack a price, since rows are told apart by sequence and not by symbol.
    for (const auto& [day, symbols] : symbolsOfDay) {
        std::string joined;
        for (const auto& [seq, symbol] : symbols) joined += (joined.empty() ? "" : ",") + symbol;
        list->Add(FormatUserDate(day) + "=" + joined);
    }
    return list;
}
void TEnginePFXcalcs::GenerateFAdistributions(TGenerateTransactions& Gen, std::string_view PortfolioId) {
    // Does nothing when no fund calculation is found for the portfolio; otherwise the fund's own
    // object fills Gen.
    if (TFAcalcs* fund = GetFAcalcs(PortfolioId)) fund->GenerateFAdistributions(Gen);
}

}  // namespace qv
