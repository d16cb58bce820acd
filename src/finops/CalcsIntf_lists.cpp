/*
 * Keeps cash-flow lists in step with a set of accepted valuation dates, chains the returns of
 * successive intervals, and decides what cash flow a transaction means for a given position.
 * Copied and filled-in entries go through AddtoCFList, and the date searches rely on Items being
 * in ascending date order. Accepted dates are stored as day numbers in text, so they are parsed
 * into whole days before being compared. A merge settles these dates first and copies entries
 * afterwards.
 */
#include "finops/CalcsIntf.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/QVTacCodes_symbols.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace cflist_detail {

// Flags tell same-day flows apart, so a starting value turned into a flow does not merge with an
// ordinary flow of flags 0.
constexpr std::uint8_t kStartValueFlags = 3;

std::int64_t WholeDay(TDateTime d) { return static_cast<std::int64_t>(std::floor(d)); }

std::string DayText(std::int64_t day) { return std::to_string(day); }

// The whole text must be a finite number: an empty text or "45000x" throws, while "45000.5" passes
// and counts as day 45000.
std::int64_t ParseDay(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v))
        throw Exception("The valuation date '" + text + "' of a cash-flow list is not a day number");
    return WholeDay(v);
}

// Ascending whole days of a date list; the text order of a string list is not the day order for
// serials of different lengths.
std::vector<std::int64_t> SortedDays(const StringList& list) {
    std::vector<std::int64_t> days;
    days.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) days.push_back(ParseDay(list[i]));
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

bool HasDay(const std::vector<std::int64_t>& days, std::int64_t day) {
    return std::binary_search(days.begin(), days.end(), day);
}

bool IsZeroValuation(const TCFrecord& r) { return r.Srctype == kCFsrcValuation && CFAmountIsZero(r.CFAmt); }

Currency ToCurrency(double amount) { return Currency::FromDouble(amount); }

bool EntryBefore(const std::unique_ptr<TCFrecord>& r, TDateTime d) { return r->Date < d; }

}  // namespace cflist_detail

namespace cfl = cflist_detail;

TCFlist::TCFlist() : AllowedValDates(std::make_unique<StringList>()) {
    AllowedValDates->SetDuplicates(dupIgnore);
    AllowedValDates->SetSorted(true);
}
TCFlist::~TCFlist() = default;
TCFlist::TCFlist(TCFlist&&) noexcept = default;
TCFlist& TCFlist::operator=(TCFlist&&) noexcept = default;

void TCFlist::AddCFrec(const TCFrecord& Rec) {
    AddtoCFList(Rec.Date, cfl::ToCurrency(Rec.CFAmt), cfl::ToCurrency(Rec.DistAmt), cfl::ToCurrency(Rec.EstTax),
                cfl::ToCurrency(Rec.Commis), cfl::ToCurrency(Rec.MgtFee), cfl::ToCurrency(Rec.LiqTax), Rec.FlagBits,
                Rec.Srctype);
}

// A null MrgCFlist changes nothing. A list without dates of its own first takes the other's; the
// account's dates then widen and trim the set, and valuations are filtered against the outcome.
void TCFlist::AddCFList(const TCFlist* MrgCFlist, const StringList* AcctValDateList, bool HasROIstartDate) {
    if (!MrgCFlist) return;
    if (AllowedValDates->IsEmpty() && !MrgCFlist->AllowedValDates->IsEmpty())
        for (const std::int64_t day : cfl::SortedDays(*MrgCFlist->AllowedValDates))
            AllowedValDates->Add(cfl::DayText(day));

    // Without account dates every entry is copied, whether or not its date is accepted, and
    // HasROIstartDate has no effect.
    if (!AcctValDateList) {
        for (const auto& rec : MrgCFlist->Items) AddCFrec(*rec);
        return;
    }

    const std::vector<std::int64_t> acct = cfl::SortedDays(*AcctValDateList);
    {
        // The account's dates outside this list's span widen it.
        const std::vector<std::int64_t> own = cfl::SortedDays(*AllowedValDates);
        // Zero in hi stands for no own dates, which lets every account date in. The span is fixed
        // before the loop: with own dates 10 to 30, account dates 5 and 40 are added but 25 is
        // not.
        const std::int64_t lo = own.empty() ? 0 : own.front();
        const std::int64_t hi = own.empty() ? 0 : own.back();
        for (const std::int64_t day : acct)
            if (hi == 0 || day < lo || day > hi) AllowedValDates->Add(cfl::DayText(day));
    }
    if (!acct.empty()) {
        // Inside the account's span only its dates stay. The last accepted date is at least the
        // account's last one by now, so it always stays.
        const std::int64_t lo = acct.front(), hi = acct.back();
        // Runs backwards because Delete shifts the later entries down. With account dates 5, 10,
        // 25, 30 and 40, an accepted 20 goes.
        for (int i = AllowedValDates->Count(); i-- > 0;) {
            const std::int64_t day = cfl::ParseDay((*AllowedValDates)[i]);
            if (day > lo && day < hi && !cfl::HasDay(acct, day)) AllowedValDates->Delete(i);
        }
    }

    const std::vector<std::int64_t> accepted = cfl::SortedDays(*AllowedValDates);
    const auto isAccepted = [&accepted](TDateTime d) {
        return accepted.empty() || cfl::HasDay(accepted, cfl::WholeDay(d));
    };
    for (std::size_t i = 0; i < MrgCFlist->Items.size(); ++i) {
        const TCFrecord& rec = *MrgCFlist->Items[i];
        if (rec.Srctype == kCFsrcValuation) {
            if (!isAccepted(rec.Date)) continue;
            // Applies just to a valuation that opens the source list and passed the date test. A
            // value of 200 on day 5 yields a flow of -200 and then the valuation of 200, both on
            // day 5.
            if (i == 0 && HasROIstartDate) {
                // The merged object's starting value enters the combined list as an investment.
                TCFrecord start = rec;
                start.CFAmt = -start.CFAmt;
                start.DistAmt = -start.DistAmt;
                start.EstTax = -start.EstTax;
                start.Commis = -start.Commis;
                start.MgtFee = -start.MgtFee;
                start.LiqTax = -start.LiqTax;
                start.FlagBits = cfl::kStartValueFlags;
                start.Srctype = kCFsrcFlow;
                AddCFrec(start);
            }
        }
        AddCFrec(rec);
    }
}

void TCFlist::PurgeExtraneousValuations() {
    // A single zero valuation after a valued one marks the close and stays.
    while (Items.size() >= 2 && cfl::IsZeroValuation(*Items.back())) {
        const TCFrecord& before = *Items[Items.size() - 2];
        // 100, 0, 0 loses its last zero and then stops, since 100 precedes the other one. In 100,
        // flow 20, 0 the zero goes because a flow precedes it.
        if (before.Srctype != kCFsrcFlow && !cfl::IsZeroValuation(before)) break;
        Items.pop_back();
    }
    std::size_t lead = 0;
    while (Items.size() - lead > 1 && cfl::IsZeroValuation(*Items[lead])) ++lead;
    Items.erase(Items.begin(), Items.begin() + static_cast<std::ptrdiff_t>(lead));
}

// Dropping comes before filling, so a rejected valuation cannot serve as the zero that later dates
// are filled from. Flows stay on any day.
void TCFlist::PurgeNonSyncdValues() {
    if (!AllowedValDates->IsEmpty()) {
        const std::vector<std::int64_t> accepted = cfl::SortedDays(*AllowedValDates);
        std::erase_if(Items, [&accepted](const std::unique_ptr<TCFrecord>& r) {
            return r->Srctype == kCFsrcValuation && !cfl::HasDay(accepted, cfl::WholeDay(r->Date));
        });
    }
    ZeroFillMissingValDates();
}

void TCFlist::ZeroFillMissingValDates() {
    if (AllowedValDates->IsEmpty() || Items.empty()) return;
    const Currency none;
    const std::int64_t first = cfl::WholeDay(Items.front()->Date);
    const std::int64_t last = cfl::WholeDay(Items.back()->Date);
    for (const std::int64_t day : cfl::SortedDays(*AllowedValDates)) {
        if (day < first) continue;
        if (day > last) break;
        const TDateTime d = static_cast<TDateTime>(day);
        // The first entry after the day, or the day's valuation.
        auto it = std::lower_bound(Items.begin(), Items.end(), d, cfl::EntryBefore);
        bool valued = false;
        for (; it != Items.end() && (*it)->Date == d; ++it)
            if ((*it)->Srctype == kCFsrcValuation) valued = true;
        // Kept as an index to reach the last entry on or before the day, which may be a zero just
        // added: a zero on 20 fills accepted days 25 and 30, but a flow on 35 keeps 40 unfilled.
        const std::size_t at = static_cast<std::size_t>(it - Items.begin());
        // An object worth nothing stays worth nothing on every later accepted date.
        if (!valued && at > 0 && cfl::IsZeroValuation(*Items[at - 1]))
            AddtoCFList(d, none, none, none, none, none, none, 0, kCFsrcValuation);
    }
    // A flow on day 5 at the head gets a zero valuation on day 4, even if day 4 is not accepted.
    if (Items.front()->Srctype == kCFsrcFlow)
        AddtoCFList(Items.front()->Date - 1, none, none, none, none, none, none, 0, kCFsrcValuation);
}

// Entries carry whole days, so the time of day is cut off before the search. Among several matches
// the first in list order is returned, still owned by the list.
const TCFrecord* TCFlist::GetCFrecForDate(TDateTime Date, std::uint8_t SrcType) const {
    const TDateTime d = std::floor(Date);
    auto it = std::lower_bound(Items.begin(), Items.end(), d, cfl::EntryBefore);
    for (; it != Items.end() && (*it)->Date == d; ++it)
        if ((*it)->Srctype == SrcType) return it->get();
    return nullptr;
}

void TDatedFloat::Reset() {
    Date = 0;
    Days = 0;
    PrdValue = MonthlyValue = NormFactor = 1.0;
}

// Src is taken as the following interval, so its date becomes the end. PrdValue of either side is
// not read; the returns come from MonthlyValue and Days.
void TDatedFloat::Cumulate(const TDatedFloat& Src) {
    if (Src.Days == 0 && Src.Date == 0) return;  // a reset entry holds no interval
    // Each interval's own return, from its monthly rate; a reset entry (no days) has none.
    const auto periodReturn = [](const TDatedFloat& f) {
        return f.Days > 0 ? NormalizeRate(f.Days, kDaysPerMonth, f.MonthlyValue) : 0.0;
    };
    // Has to be worked out before Days changes, since periodReturn reads it. Returns of 2 and 3
    // percent give (1.02 * 1.03 - 1) * 100 = 5.06.
    const double combined = ((1 + periodReturn(*this) / 100) * (1 + periodReturn(Src) / 100) - 1) * 100;
    Date = Src.Date;
    Days += Src.Days;
    NormFactor = Days / kDaysPerMonth;
    PrdValue = combined;
    MonthlyValue = NormalizeRate(kDaysPerMonth, Days, PrdValue);
}

void TDatedFloatList::AddToList(TDateTime NewDate, int NewDays, double NormROI, double PrdROI) {
    const TDateTime d = std::floor(NewDate);
    // The list is in date order: the entries of the day sit right before the insertion point, and a
    // series built in order appends without a scan.
    std::size_t at = Items.size();
    while (at > 0 && Items[at - 1]->Date > d) --at;
    for (std::size_t i = at; i > 0 && Items[i - 1]->Date == d; --i)
        if (Items[i - 1]->Days == NewDays) return;
    auto f = std::make_unique<TDatedFloat>();
    f->Date = d;
    f->Days = NewDays;
    f->PrdValue = PrdROI;
    // NormROI is read as a seven-day rate whatever NewDays is: 1 percent becomes about 4.42 per
    // month.
    f->MonthlyValue = NormalizeRate(kDaysPerMonth, 7, NormROI);
    f->NormFactor = NewDays / kDaysPerMonth;
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at), std::move(f));
}

// Appends a copy without sorting or a duplicate test, so callers must keep date order themselves
// if AddToList is to find the right place later.
void TDatedFloatList::AddDtdFloatToList(const TDatedFloat& SrcDatedFloat) {
    Items.push_back(std::make_unique<TDatedFloat>(SrcDatedFloat));
}

namespace cflist_detail {

constexpr std::string_view kBaseCashSymbol = "(CASH)";

// The code groups of the flow rule, built once: the rule runs for every transaction of a report.
struct FlowTacs {
    TacSet Accrued = TacSetFromCommaText("MFA,PCA");
    TacSet TaxKept = TacSetFromCommaText("TXW,TXS");  // their tax withheld is the flow itself
    TacSet Txw = TacSetFromCommaText("TXW");
    TacSet Exchange = TacSetFromCommaText("BFC,SFC");
    TacSet DepositedFees = TacSetFromCommaText("FED,MFD,OFD,AFD");
    TacSet FeesFromCash = TacSetFromCommaText("EXP,FEE,OFE,MFE,PCN,AFE");
    TacSet CashMoves = TacSetFromCommaText("DPF,WDF,TXW,FDW,FDR");
    // Income that counts on a cash position only when a security paid it.
    TacSet SecurityIncome = TacSetFromCommaText("IN+,IN-,IOB,DV+,DV-,OIP");
    TacSet PaidOnPosition = TacSetFromCommaText("IN-,DV-,EXP,OFE");
};

const FlowTacs& Tacs() {
    static const FlowTacs tacs;
    return tacs;
}

// A local tax of 15 at rate 2 gives 30; one that is not local stays 15.
Currency WithheldTax(Currency TaxWithheld, bool TaxWHisLocal, double XRate) {
    return TaxWithheld.IsZero() ? Currency() : TaxWithheld * FactorOrOne(TaxWHisLocal, XRate);
}

}  // namespace cflist_detail

// The cases are tried in turn: accrued codes, the whole account, cash, then a single security.
// Money put into the account counts as negative, so a deposit of 1000 returns -1000.
Currency TransCashFlowAmount(std::string_view PosSymbol, std::string_view TrnSymbol, std::string_view CashSymbol,
                             const TacSet& FeeTacSet, bool IsForeignCash, bool TaxWHisLocal, double XRate,
                             Currency TradeFees, Currency Commission, Currency TaxWithheld, Currency EstTaxes,
                             Currency NetAmount, TacNum Tac, Currency& FeeAmt, Currency& CommisAmt,
                             Currency& EstTaxAmt) {
    EstTaxAmt = EstTaxes;
    CommisAmt = Commission + TradeFees;
    FeeAmt = FeeTacSet.Has(Tac) ? NetAmount - Commission : Currency();
    const auto zeroOutputs = [&] { FeeAmt = CommisAmt = EstTaxAmt = Currency(); };
    const bool wholeAccount = PosSymbol.empty() || PosSymbol == "*";
    const bool namesSecurity = !IsCashPlaceholder(TrnSymbol);
    const auto tax = [&] { return cfl::WithheldTax(TaxWithheld, TaxWHisLocal, XRate); };
    const cfl::FlowTacs& t = cfl::Tacs();

    if (t.Accrued.Has(Tac)) {  // accrued, no cash moves
        if (!wholeAccount && !SameText(PosSymbol, TrnSymbol)) zeroOutputs();
        return FeeAmt;
    }

    if (wholeAccount) {
        Currency result;
        if (IsTacExternalFlow(Tac)) result = IsTacTransferInOut(Tac) ? -NetAmount : NetAmount;
        if (!t.TaxKept.Has(Tac)) result += tax();
        return result;
    }

    const bool baseCash = SameText(PosSymbol, cfl::kBaseCashSymbol);
    // Exchange codes reach base cash even when CashSymbol is another currency, as with a BFC of
    // EUR against USD.
    if ((baseCash || IsForeignCash) &&
        (SameText(PosSymbol, CashSymbol) || (baseCash && t.Exchange.Has(Tac)))) {
        CommisAmt = Currency();
        if (!IsTacSimpleCashExclIOB(Tac) && !t.DepositedFees.Has(Tac)) {
            if (namesSecurity) EstTaxAmt = FeeAmt = Currency();
            return Currency();
        }
        // The sign turns because cash is the other side: a fee of -30 on ABC returns 30, but one
        // on the base cash symbol itself returns 0.
        if (t.FeesFromCash.Has(Tac))
            return SameText(TrnSymbol, cfl::kBaseCashSymbol) ? Currency() : -NetAmount;
        if (t.CashMoves.Has(Tac)) return -NetAmount;
        // A purchase of -1000 in a security returns 1000 on cash. A foreign currency traded under
        // its own symbol keeps its sign instead: 300 with 4 tax withheld gives 304.
        if (namesSecurity && IsTacNeedsSymbol(Tac)) {
            if (IsForeignCash && SameText(PosSymbol, TrnSymbol))
                return (t.SecurityIncome.Has(Tac) ? Currency() : NetAmount) + tax();
            EstTaxAmt = Currency();
            return -NetAmount;
        }
        Currency result = (!t.SecurityIncome.Has(Tac) || namesSecurity) ? NetAmount : Currency();
        if (!t.Txw.Has(Tac)) result += tax();
        return result;
    }

    if (!SameText(PosSymbol, TrnSymbol)) {
        zeroOutputs();
        return Currency();
    }
    Currency result;
    if (IsTacPurchaseOrProceeds(Tac) || t.PaidOnPosition.Has(Tac)) result = NetAmount;
    // Turned before the tax is added, so the tax keeps its sign.
    if (IsTacInKindTransfer(Tac)) result = -result;
    if (!t.TaxKept.Has(Tac)) result += tax();
    return result;
}

}  // namespace qv
