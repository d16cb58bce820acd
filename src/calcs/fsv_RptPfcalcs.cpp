/*
 * Adds up an account's position, transaction, valuation and custodian rows into values, net
 * deposits and day-weighted averages. PassSymbolorCategMask decides which positions and security
 * trades belong to a selection, and GetExclusionFactor gives the share of an amount that counts,
 * from which callers derive the excluded part. GetAvgValue walks the valuation rows and calls
 * GetNetDpf, and where needed GetPositionValue, for each interval; GetNetDPFAdjustments reduces
 * one GetNetDpf call to a daily average. Averages are kept as sums of amount times days and
 * divided once at the end. AcctIdActive is shared state: AcctIdThatApplies sets it before the rows
 * are read and GetExclusionFactor reads it, so calls on one object must not overlap.
 */
#include "calcs/fsv_RptPfcalcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_PPOrec_util.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::rptpf_detail {

constexpr std::string_view kRptCash = "(CASH)";
constexpr std::size_t kRptSymbolChars = 17;
constexpr std::size_t kRptAcctNumChars = 22;
constexpr std::size_t kRptAcctIdChars = 10;
constexpr std::size_t kRptMaskChars = 8;

// Cuts before it trims, so blanks within the first chars characters use up part of the limit.
std::string RptText(std::string_view s, std::size_t chars) { return Trim(Utf8Truncate(s, chars)); }

// "*" as the whole account or no selection.
std::string RptWithoutStar(std::string_view s, std::size_t chars) {
    // Only a lone "*" is cleared. A text such as "AB*" stays as it is and is later compared
    // literally, since no comparison here expands wildcards.
    std::string t = RptText(s, chars);
    if (t == "*") t.clear();
    return t;
}

bool RptIsCash(std::string_view symbol) { return SameText(symbol, kRptCash); }

std::string RptString(TADOrec& rec, int fld) { return Trim(rec.TFldValue(fld).AsString()); }
TDateTime RptDay(TADOrec& rec, int fld) { return std::floor(rec.TFldValue(fld).AsDate()); }
// Both ends lose their time of day first, so a row stamped 00:00:01 on day 10 is still 20 days
// from day 30. The result is negative when to lies before from.
std::int64_t RptDays(TDateTime from, TDateTime to) { return static_cast<std::int64_t>(std::floor(to) - std::floor(from)); }

// The five category masks, "*" and blanks as none.
struct TRptMasks {
    // The order is type, group, class, style, currency. PassSymbolorCategMask pairs these by index
    // with its field list, so both must change together.
    std::array<std::string, 5> m;
    TRptMasks(std::string_view type, std::string_view group, std::string_view cls, std::string_view style,
              std::string_view currency)
        : m{RptWithoutStar(type, kRptMaskChars), RptWithoutStar(group, kRptMaskChars),
            RptWithoutStar(cls, kRptMaskChars), RptWithoutStar(style, kRptMaskChars),
            RptWithoutStar(currency, kRptMaskChars)} {}
    bool Any() const {
        return std::any_of(m.begin(), m.end(), [](const std::string& s) { return !s.empty(); });
    }
};

// Asks the calculation engine when the operations object has one and otherwise reads the account
// data directly, where an empty or null value counts as false.
bool RptAcctKeepsAcctIds(TFsvOps& ops, std::string_view acct) {
    if (TPFXcalcs* engine = ops.PFXcalcs())
        return engine->GetADTValue(acct, adtf::AcctIDActive, Variant(false)).AsBoolean();
    const Variant v = ops.GetADTData(acct, adtf::AcctIDActive);
    return !v.IsEmptyOrNull() && v.AsBoolean();
}

// Moves to the local-security row of the symbol (and of the account id when one is given).
bool RptFindPLSrow(TADOrec& pls, std::string_view symbol, std::string_view acctId) {
    // Scans from the first row on every call, so the result does not depend on where an earlier
    // search left the set. On success the set stays on the found row, which the caller then reads;
    // with a blank acctId that is the first row of the symbol.
    for (pls.FsFirst(); !pls.EoforEmpty(); pls.Next()) {
        if (!SameText(RptString(pls, plsf::Symbol), symbol)) continue;
        if (!acctId.empty() && !SameText(RptString(pls, plsf::AcctId), acctId)) continue;
        return true;
    }
    return false;
}

std::string RptCondition(int fld, int op, std::string_view value) {
    return BuildFieldCondition(rt::PTR, fld, op, value);
}

}  // namespace qv::rptpf_detail

namespace qv {

using namespace rptpf_detail;

std::string TRptPfcalcs::AcctIdThatApplies(std::string_view AcctNum, std::string_view AcctId) {
    const std::string id = RptText(AcctId, kRptAcctIdChars);
    if (id.empty()) return {};
    // Kept in the member as well as used here, because GetExclusionFactor later consults it to
    // decide whether a row's account id narrows the local-security lookup.
    AcctIdActive = RptAcctKeepsAcctIds(FsvOps, AcctNum);
    return AcctIdActive ? id : std::string();
}

Currency TRptPfcalcs::SignedCashFlow(Currency Amount, TacNum Tac) {
    // The sign tells whether the amount runs the way its code implies. For a cash-out code, -500
    // gives +500, while a reversing +500 gives -500; a zero amount gives zero either way.
    const bool raises = (IsTacCashIn(Tac) && Amount > Currency()) || (IsTacCashOut(Tac) && Amount < Currency());
    return raises ? Amount.Abs() : -Amount.Abs();
}

bool TRptPfcalcs::PassSymbolorCategMask(std::string_view Symbol, std::string_view SymbMask, std::string_view SecType,
                                        std::string_view SecGroup, std::string_view SecClass,
                                        std::string_view SecStyle, std::string_view Currency) {
    const TRptMasks masks(SecType, SecGroup, SecClass, SecStyle, Currency);
    const std::string symbMask = RptWithoutStar(SymbMask, kRptSymbolChars);
    // With nothing selected even a blank symbol passes; once any mask is set, the check below
    // rejects a blank symbol.
    if (symbMask.empty() && !masks.Any()) return true;
    const std::string symbol = RptText(Symbol, kRptSymbolChars);
    if (symbol.empty()) return false;
    // A symbol mask settles the matter alone: the category masks are not looked at when one is
    // given.
    if (!symbMask.empty()) return SameText(symbol, symbMask);
    TADOrec* slf = FsvOps.GetRelevantSLFrec(symbol, false);
    if (!slf || !slf->IsOnRecord()) return false;
    // Same order as the masks in TRptMasks, which the loop below relies on.
    static constexpr std::array<int, 5> kFields = {slff::SecType, slff::Group, slff::SecClass, slff::SecStyle,
                                                   slff::Currency};
    // One matching category is enough. With a type mask and a currency mask, a security that
    // matches only the currency passes.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (!masks.m[i].empty() && SameText(RptString(*slf, kFields[i]), masks.m[i])) return true;
    return false;
}

// Looks for the share in a fixed order: the caller's symbol list, the returns flag, the local fee
// factor, the excluded share count, and last the fee factor of the security row. Callers multiply
// by 1 minus the result to get the excluded amount.
double TRptPfcalcs::GetExclusionFactor(TADOrec* PLSrecs, std::string_view AcctId, bool FeeExcl, bool RoiExcl,
                                       std::string_view ExclSymbSpecs, double Quantity, std::string_view Symbol) {
    const std::string symbol = RptWithoutStar(Symbol, kRptSymbolChars);
    // A blank or "*" symbol is never excluded, and without either exclusion flag even the symbol
    // list has no effect.
    if (symbol.empty() || (!FeeExcl && !RoiExcl)) return 1.0;
    const std::string specs = Trim(ExclSymbSpecs);
    // The added commas make only whole entries match: "AB" is not found in "ABC,XY". Entries must
    // follow each comma directly, as only the ends of the list are trimmed.
    if (!specs.empty() && ("," + specs + ",").find("," + symbol + ",") != std::string::npos) return 0.0;

    double factor = 1.0;
    // The row's account id matters only while AcctIdActive is set; otherwise the symbol's first
    // local row applies.
    const std::string acctId = AcctIdActive ? RptText(AcctId, kRptAcctIdChars) : std::string();
    if (PLSrecs && RptFindPLSrow(*PLSrecs, symbol, acctId)) {
        // Left out of returns is left out whole, whatever the fee settings say.
        if (RoiExcl && PLSrecs->TFldValue(plsf::NoROI).AsBoolean()) return 0.0;
        if (FeeExcl) {
            if (!PLSrecs->TFldIsNullorBlank(plsf::FeeExclusionFactor))
                factor = PLSrecs->TFldValue(plsf::FeeExclusionFactor).AsDouble();
            const double excluded = PLSrecs->TFldValue(plsf::ShrsExcludedFromFee).AsDouble();
            // Turns a fixed number of excluded shares into a share of the holding: 1,000 held with
            // 250 excluded gives 0.75, and 100 held with 250 excluded gives 0 rather than a
            // negative share. Callers without a quantity pass 0, which skips this step and avoids
            // dividing by zero.
            if (factor == 1.0 && excluded > 0 && Quantity > 0) factor = std::max(0.0, (Quantity - excluded) / Quantity);
        }
    }
    // A factor of exactly 1 counts as not set, so even a local factor stored as 1 gives way to the
    // security row's fee factor. That factor is for fees only and is not used when returns
    // exclusions are asked for.
    if (factor == 1.0 && !RoiExcl) {
        TADOrec* slf = FsvOps.GetRelevantSLFrec(symbol, false);
        if (slf && slf->IsOnRecord() && slf->TFindField(slff::MgmtFeeFactor) &&
            !slf->TFldIsNullorBlank(slff::MgmtFeeFactor))
            factor = slf->TFldValue(slff::MgmtFeeFactor).AsDouble();
    }
    return factor;
}

Currency TRptPfcalcs::GetPositionValue(TDateTime Date, std::string_view AcctNum, std::string_view AcctId,
                                       std::string_view Symbol, std::string_view SecType, std::string_view SecGroup,
                                       std::string_view SecClass, std::string_view SecStyle,
                                       std::string_view SecCurrency, Currency& ExcludeAmt, Currency& MrgnAmt,
                                       std::string_view ExclSymbSpecs, bool RoiExcl, bool FeeExcl, bool DivAccr,
                                       Currency& DivAccrAmt) {
    // The outputs are cleared first, so they hold zero rather than the caller's old amounts when
    // no position matches.
    ExcludeAmt = MrgnAmt = DivAccrAmt = Currency();
    Currency result;
    const std::string acct = RptText(AcctNum, kRptAcctNumChars);
    std::string symbol = RptText(Symbol, kRptSymbolChars);
    const TDateTime day = std::floor(Date);
    const std::unique_ptr<TADOrec> ppo = FsvOps.GetPPOrecsForDateRange(acct, symbol, day, day, "*");
    if (symbol.empty()) symbol = "*";
    // Must come before the loop: besides the id to filter by, it refreshes AcctIdActive, which
    // GetExclusionFactor reads for each position.
    const std::string acctId = AcctIdThatApplies(acct, AcctId);
    const bool excl = FeeExcl || RoiExcl;
    std::unique_ptr<TADOrec> pls;
    if (excl) pls = FsvOps.GetPLSrec(acct, symbol, acctId, "*");

    for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next()) {
        const std::string posSymbol = RptString(*ppo, ppof::Symbol);
        if (!PassSymbolorCategMask(posSymbol, symbol, SecType, SecGroup, SecClass, SecStyle, SecCurrency)) continue;
        const std::string posAcctId = RptString(*ppo, ppof::AcctID);
        if (!acctId.empty() && !SameText(posAcctId, acctId)) continue;
        const Currency value = ppo->TFldValue(ppof::Value).AsCurrency();
        // The result stays gross. A position of 10,000 with a factor of 0.75 adds 10,000 here and
        // 2,500 to ExcludeAmt, and the caller decides whether to subtract.
        result += value;
        // Negative cash still lowers the result as well: a cash position of -300 adds -300 to the
        // value and 300 to MrgnAmt.
        if (RptIsCash(posSymbol) && value < Currency()) MrgnAmt += value.Abs();
        if (excl) {
            const double f = GetExclusionFactor(pls.get(), posAcctId, FeeExcl, RoiExcl, ExclSymbSpecs,
                                                ppo->TFldValue(ppof::Position).AsDouble(), posSymbol);
            ExcludeAmt += value * (1.0 - f);
        }
        if (DivAccr && ppo->GetCtrlBit(kPpoBitAccruing) && ppo->GetCtrlBit(kPpoBitAccruedInValue))
            DivAccrAmt = ppo->TFldValue(ppof::Accrued).AsCurrency();
    }
    return result;
}

// Narrows the transactions to the period by a filter, turns each row into a signed flow according
// to the kind of selection, and adds that flow both plainly and times its days to the end. A flow
// of 1,000 on day 10 of a period ending on day 30 adds 1,000 to the result and 20,000 to
// DaysTimesNetDpf.
Currency TRptPfcalcs::GetNetDpf(TADOrec* CalcPTRrecs, TDateTime StartDate, TDateTime EndDate,
                                std::string_view AcctNum, std::string_view AcctId, std::string_view Symbol,
                                std::string_view SecType, std::string_view SecGroup, std::string_view SecClass,
                                std::string_view SecStyle, std::string_view SecCurrency, Currency& ExcludedDeposits,
                                Currency& DaysTimesExclusions, Currency& DaysTimesNetDpf,
                                std::string_view ExclSymbSpecs, bool RoiExcl, bool FeeExcl,
                                const TacSet& ExclusionTacs) {
    const std::string acct = RptText(AcctNum, kRptAcctNumChars);
    std::string symbol = RptWithoutStar(Symbol, kRptSymbolChars);
    const TDateTime S = std::floor(StartDate);
    const TDateTime E = std::floor(EndDate);
    const std::string acctId = AcctIdThatApplies(acct, AcctId);
    // "(CASH)" is not treated as one symbol, because its flows come from rows that carry other
    // symbols; filtering on it would drop them.
    const bool oneSymbol = !symbol.empty() && !RptIsCash(symbol);

    std::unique_ptr<TADOrec> own;
    TADOrec* trs = CalcPTRrecs;
    if (!trs) {
        own = FsvOps.GetPTRRecsForDateRange(acct, oneSymbol ? symbol : std::string(), TacSet(), S, E, "*");
        trs = own.get();
    }
    // Whole days after S up to E, whatever time of day a row carries (closing trades are dated 00:00:01).
    std::string filter = RptCondition(ptrf::ClientAccountNumber, dated::kFilterEquals, acct);
    if (oneSymbol) filter += " AND " + RptCondition(ptrf::Symbol, dated::kFilterEquals, symbol);
    if (!acctId.empty()) filter += " AND " + RptCondition(ptrf::AcctID, dated::kFilterEquals, acctId);
    // The start day is left out and the end day is included, so GetAvgValue can chain intervals
    // that share a boundary day without counting a flow twice.
    filter += " AND " + RptCondition(ptrf::Date, dated::kFilterGreaterEqual, DateToSQLText(S + 1)) + " AND " +
              RptCondition(ptrf::Date, dated::kFilterLess, DateToSQLText(E + 1));
    // Declared after own, so it is destroyed first, while the record set it refers to still
    // exists.
    const TPushedFilter period(*trs, filter);

    ExcludedDeposits = DaysTimesExclusions = DaysTimesNetDpf = Currency();
    Currency total;
    const TRptMasks masks(SecType, SecGroup, SecClass, SecStyle, SecCurrency);
    if (symbol.empty()) symbol = "*";
    // Selects one of three ways to count flows: by security for a symbol or category, by deposits
    // and withdrawals for the whole account, and by cash movements for "(CASH)" without category
    // masks.
    const bool byCategory = masks.Any() || oneSymbol;
    const bool wholeAccount = symbol == "*";
    const bool excl = FeeExcl || RoiExcl;
    std::unique_ptr<TADOrec> pls;
    // Loaded for all symbols and account ids at once, since the rows below may carry any of them;
    // GetExclusionFactor searches this set for each flow.
    if (excl) pls = FsvOps.GetPLSrec(acct, "*", "", "*");
    static const TacNum kDPF = TacFromCode("DPF"), kWDF = TacFromCode("WDF"), kIOB = TacFromCode("IOB");
    bool cashFactorRead = false;
    double cashFactor = 1.0;

    for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
        const Currency amount = trs->TFldValue(ptrf::Amount).AsCurrency();
        const TacNum tac = trs->TacVal(ptrf::TAC);
        const std::string trSymbol = RptString(*trs, ptrf::Symbol);
        Currency flow;
        if (byCategory) {
            if (PassSymbolorCategMask(trSymbol, symbol, SecType, SecGroup, SecClass, SecStyle, SecCurrency)) {
                // Seen from the security, a purchase is money coming in and proceeds are money
                // going out. A purchase booked as -500 under a cash-out code becomes +500, and a
                // sale booked as 500 under a cash-in code becomes -500.
                if (IsTacPurchase(tac)) flow = SignedCashFlow(amount, tac);
                else if (IsTacProceeds(tac) && !ExclusionTacs.Has(tac)) flow = -SignedCashFlow(amount, tac);
            }
        } else if (wholeAccount) {
            if (IsTacFeeDeposited(tac)) {
                // fees and taxes paid in are no deposit of capital
            } else if (IsTacDeposit(tac)) {
                flow = SignedCashFlow(amount, tac);
            } else if (IsTacWithdrawal(tac) && !ExclusionTacs.Has(tac)) {
                flow = -SignedCashFlow(amount, tac);
            }
        } else if (!IsTacFeeDeposited(tac)) {
            // For cash the booked amount is used with its own sign. The two named codes count
            // whatever symbol they carry; other simple cash codes count only on rows of a non-cash
            // symbol.
            if (tac == kDPF || tac == kWDF || (!RptIsCash(trSymbol) && IsTacSimpleCash(tac))) flow = amount;
        }

        // A flow on the end day weighs 0 days: it is in the plain total but adds nothing to the
        // day-weighted one.
        const std::int64_t days = RptDays(RptDay(*trs, ptrf::Date), E);
        total += flow;
        DaysTimesNetDpf += flow * days;
        if (!excl || flow.IsZero()) continue;
        // Quantity is passed as 0 because a flow has no holding to measure against, so an excluded
        // share count has no effect here, unlike in GetPositionValue.
        const double f =
            GetExclusionFactor(pls.get(), RptString(*trs, ptrf::AcctID), FeeExcl, RoiExcl, ExclSymbSpecs, 0, trSymbol);
        const Currency x = flow * (1.0 - f);
        ExcludedDeposits += x;
        DaysTimesExclusions += x * days;
        // Such a row touches cash as well as its security, so the excluded share of cash is added
        // on top of the security's own. The cash factor is the same for every row and is looked up
        // once, when first needed.
        if (IsTacSimpleCash(tac) && tac != kIOB && !RptIsCash(trSymbol) && !amount.IsZero()) {
            if (!cashFactorRead) {
                cashFactor = GetExclusionFactor(pls.get(), "", FeeExcl, RoiExcl, ExclSymbSpecs, 0, kRptCash);
                cashFactorRead = true;
            }
            if (cashFactor != 1.0) {
                const Currency x2 = amount * (1.0 - cashFactor);
                ExcludedDeposits += x2;
                DaysTimesExclusions += x2 * days;
            }
        }
    }
    return total;
}

// Splits the period at the valuation dates and adds value times days for each interval, corrected
// by its deposits. With opening values of 10,000 on day 0 and 11,000 on day 10, no deposits and an
// end on day 30, the sum is 10,000 * 10 + 11,000 * 20 = 320,000, and the average is 10,666.67.
Currency TRptPfcalcs::GetAvgValue(TADOrec* CalcPTRrecs, TDateTime StartDate, TDateTime EndDate,
                                  std::string_view AcctNum, std::string_view AcctId, std::string_view Symbol,
                                  std::string_view SecType, std::string_view SecGroup, std::string_view SecClass,
                                  std::string_view SecStyle, std::string_view SecCurrency, Currency& ExclAmt,
                                  Currency& MrgnAmt, std::string_view ExclSymbSpecs, bool RoiExcl, bool FeeExcl,
                                  bool UseEndOfDayValue, Currency& DpfAdjBegValue, TValuePoints ValuePoints,
                                  bool /*UseOpnDateDPFs*/) {
    const std::string acct = RptText(AcctNum, kRptAcctNumChars);
    const std::string symbol = RptWithoutStar(Symbol, kRptSymbolChars);
    const TDateTime S = std::floor(StartDate);
    const TDateTime E = std::floor(EndDate);
    ExclAmt = DpfAdjBegValue = MrgnAmt = Currency();
    Currency valueSum, depositSum, exclSum, mrgnSum;

    const std::unique_ptr<TADOrec> pvl = FsvOps.GetPVLrecsForDateRange(acct, S, E, "*");
    pvl->FsFirst();
    const bool twoOrMore = pvl->RecordCount() >= 2;
    TDateTime firstValDate = 0;
    TDateTime U = S;
    // With two or more rows the first interval is anchored to the first valuation, which may lie
    // after S; otherwise it starts at S.
    if (twoOrMore) U = firstValDate = RptDay(*pvl, pvlf::Date);

    std::unique_ptr<TADOrec> own;
    TADOrec* trs = CalcPTRrecs;
    TDateTime firstTrnDate = 0;
    if (!trs) {
        // The selection GetNetDpf would make of its own: "(CASH)" counts flows of every symbol.
        const bool oneSymbol = !symbol.empty() && !RptIsCash(symbol);
        // Selected once for the whole period and handed to GetNetDpf, which narrows it to each
        // interval by filter instead of selecting again.
        own = FsvOps.GetPTRRecsForDateRange(acct, oneSymbol ? symbol : std::string(), TacSet(), S, E, "*");
        trs = own.get();
        trs->FsFirst();
        if (!trs->EoforEmpty()) firstTrnDate = RptDay(*trs, ptrf::Date);
    }

    // The value on the start day closes no interval inside the period, so the walk begins with the
    // row after it. U still holds the start day, which produces the opening interval of no days.
    if (UseEndOfDayValue && twoOrMore && RptDay(*pvl, pvlf::Date) == S) pvl->Next();
    TDateTime P = S;
    Currency H, dayExcl, dayMrgn, unusedAccr;
    bool firstInterval = true;
    while (!pvl->EoforEmpty() && RptDay(*pvl, pvlf::Date) <= E) {
        // For a symbol or with fee exclusions the value is rebuilt from positions, which also
        // fills dayExcl and dayMrgn. Otherwise the valuation row supplies the value, both stay
        // zero, and H keeps its previous value if the row is not dated U.
        if (!symbol.empty() || FeeExcl)
            H = GetPositionValue(U, acct, AcctId, symbol, SecType, SecGroup, SecClass, SecStyle, SecCurrency, dayExcl,
                                 dayMrgn, ExclSymbSpecs, RoiExcl, FeeExcl, false, unusedAccr);
        else if (RptDay(*pvl, pvlf::Date) == U)
            H = pvl->TFldValue(pvlf::Value).AsCurrency();

        // The opening interval of end-of-day values is of no day; the row it stands on is the end of
        // the next interval, so it must not be stepped over.
        const bool keepRow = UseEndOfDayValue && firstInterval && U == P;
        if (!keepRow) pvl->Next();
        // Passes over rows inside a month so that intervals end at month ends or at E. When no
        // such row is left, the interval runs to E.
        if (ValuePoints == TValuePoints::MonthEndValPts)
            while (!pvl->EoforEmpty()) {
                const TDateTime d = RptDay(*pvl, pvlf::Date);
                if (d == E || IsMonthEnd(d)) break;
                pvl->Next();
            }
        const TDateTime Nx = pvl->EoforEmpty() || RptDay(*pvl, pvlf::Date) > E ? E : RptDay(*pvl, pvlf::Date);

        // P, U and Nx are three successive boundaries. End-of-day values close the interval from P
        // to U, while opening values start the one from U to Nx; the GetNetDpf call below must
        // cover the same span as D.
        const std::int64_t D = UseEndOfDayValue ? RptDays(P, U) : RptDays(U, Nx);
        // An interval of no days adds nothing to the sums, but its value is kept as the beginning
        // value, to which the average deposits are added at the end.
        if (D < 1 && DpfAdjBegValue.IsZero()) DpfAdjBegValue = H;
        Currency excludedDeposits, daysTimesExclusions, daysTimesNetDpf;
        GetNetDpf(trs, UseEndOfDayValue ? P : U, UseEndOfDayValue ? U : Nx, acct, AcctId, symbol, SecType, SecGroup,
                  SecClass, SecStyle, SecCurrency, excludedDeposits, daysTimesExclusions, daysTimesNetDpf,
                  ExclSymbSpecs, RoiExcl, FeeExcl, TacSet());
        // End-of-day values already hold the interval's deposits; opening values have yet to earn them.
        valueSum += UseEndOfDayValue ? H * D - daysTimesNetDpf : H * D + daysTimesNetDpf;
        depositSum += daysTimesNetDpf;
        exclSum += dayExcl * D + daysTimesExclusions;
        mrgnSum += dayMrgn * D;
        P = U;
        U = Nx;
        firstInterval = false;
        // Without this stop, a row dated E would open another interval of no days and put the
        // closing value into DpfAdjBegValue.
        if (!UseEndOfDayValue && Nx == E) break;
    }

    std::int64_t T = RptDays(S, E);
    // An account opened by its first valuation has one day less of value.
    if (!UseEndOfDayValue && firstValDate != 0 && firstValDate == firstTrnDate) --T;
    // Without a full day there is nothing to divide by: the last value read is returned, and the
    // excluded and margin averages stay zero.
    if (T < 1) return H;
    const double days = static_cast<double>(T);
    ExclAmt = exclSum / days;
    DpfAdjBegValue = depositSum / days + DpfAdjBegValue;
    MrgnAmt = mrgnSum / days;
    return valueSum / days;
}

Currency TRptPfcalcs::GetARCValueForAcct(TDateTime EndDate, std::string_view AcctNum, Currency& EndExclusions,
                                         std::string_view ExclSymbSpecs, bool FeeExcl) {
    EndExclusions = Currency();
    TDateTime day = std::floor(EndDate);
    while (IsMarketHoliday("", day)) day -= 1;
    const std::string acct = RptText(AcctNum, kRptAcctNumChars);
    const std::unique_ptr<TADOrec> arc = FsvOps.GetARCRecs("", acct, "", "*", day);
    std::unique_ptr<TADOrec> pls;
    if (FeeExcl) pls = FsvOps.GetPLSrec(acct, "*", "", "*");
    // No account id is used for custodian rows, so the local-security lookup goes by symbol alone.
    AcctIdActive = false;

    Currency result;
    for (arc->FsFirst(); !arc->EoforEmpty(); arc->Next()) {
        // Only rows reconciled on exactly this day count; rows of another date that the selection
        // may return are skipped.
        if (RptDay(*arc, arcf::ReconDate) != day) continue;
        const Currency value = arc->TFldValue(arcf::ReconValue).AsCurrency();
        result += value;
        if (!FeeExcl) continue;
        const double f = GetExclusionFactor(pls.get(), "", true, false, ExclSymbSpecs,
                                            arc->TFldValue(arcf::ReconQty).AsDouble(), RptString(*arc, arcf::Symbol));
        EndExclusions += value * (1.0 - f);
    }
    return result;
}

Currency TRptPfcalcs::GetNetDPFAdjustments(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                           std::string_view ExclSymbols, bool UseSecExclFactors,
                                           const TacSet& ExclusionTacs, Currency& ExclusionAdj) {
    ExclusionAdj = Currency();
    Currency excludedDeposits, daysTimesExclusions, daysTimesNetDpf;
    // Blank symbol and masks select the whole account, and nullptr lets GetNetDpf select its own
    // transactions. UseSecExclFactors is passed as the fee flag with the returns flag off, so
    // without it ExclSymbols has no effect and ExclusionAdj is 0.
    GetNetDpf(nullptr, StartDate, EndDate, AcctNum, "", "", "", "", "", "", "", excludedDeposits, daysTimesExclusions,
              daysTimesNetDpf, ExclSymbols, false, UseSecExclFactors, ExclusionTacs);
    const std::int64_t n = RptDays(StartDate, EndDate);
    if (n <= 0) return Currency();
    ExclusionAdj = daysTimesExclusions / static_cast<double>(n);
    // A single deposit of 1,000 with 20 days left in a period of 30 gives 20,000 / 30 = 666.67.
    return daysTimesNetDpf / static_cast<double>(n);
}

// Weights the position at the start by the whole period and each later movement by the days it has
// left. With 10,000 at the start of 30 days and a purchase of 3,000 with 10 days left, the result
// is (300,000 + 30,000) / 30 = 11,000. The local amounts follow the same path.
Currency TRptPfcalcs::GetAvgCapitalBase(std::string_view AcctNum, std::string_view Symbol, TDateTime StartDate,
                                        TDateTime EndDate, Currency& LocAvgCapBase) {
    LocAvgCapBase = Currency();
    const TDateTime S = std::floor(StartDate);
    const TDateTime E = std::floor(EndDate);
    const std::int64_t n = RptDays(S, E);
    if (n <= 0) return Currency();
    const std::string acct = RptText(AcctNum, kRptAcctNumChars);
    const std::string symbol = RptText(Symbol, kRptSymbolChars);
    const bool cash = RptIsCash(symbol);

    Currency sum, locSum;
    const std::unique_ptr<TADOrec> ppo = FsvOps.GetPPOrecsForDateAndSymbol(acct, symbol, S, "*");
    ppo->FsFirst();
    if (!ppo->EoforEmpty()) {
        sum = ppo->TFldValue(ppof::Value).AsCurrency() * n;
        locSum = ppo->TFldValue(ppof::LocValue).AsCurrency() * n;
    }

    const std::unique_ptr<TADOrec> ptr =
        FsvOps.GetPTRRecsForDateRange(acct, cash ? std::string() : symbol, TacSet(), S, E, "*");
    for (ptr->FsFirst(); !ptr->EoforEmpty(); ptr->Next()) {
        const TacNum tac = ptr->TacVal(ptrf::TAC);
        const std::int64_t m = RptDays(RptDay(*ptr, ptrf::Date), E);
        const Currency amount = ptr->TFldValue(ptrf::Amount).AsCurrency();
        const Currency local = ptr->TFldValue(ptrf::LocalAmt).AsCurrency();
        if (cash) {
            if (!IsTacSimpleCash(tac)) continue;
            // Cash movements keep their booked sign, while trades in a security use absolute
            // amounts and take their direction from the code: purchases add capital, proceeds
            // remove it.
            sum += amount * m;
            locSum += local * m;
        } else if (IsTacPurchase(tac)) {
            sum += amount.Abs() * m;
            locSum += local.Abs() * m;
        } else if (IsTacProceeds(tac)) {
            sum -= amount.Abs() * m;
            locSum -= local.Abs() * m;
        }
    }
    LocAvgCapBase = locSum / static_cast<double>(n);
    return sum / static_cast<double>(n);
}

}  // namespace qv
