// The fund calculator: binding to a fund portfolio, share counts, NAV, percents and averages.
#include "calcs/fsv_FAcalcs.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::facalc_detail {

// Portfolio ids are cut to this length before they are compared or stored, so ids that differ only
// beyond it bind to the same fund.
constexpr std::size_t kFacalcAcctChars = 22;
// Binding to this id stores it and clears the cached rows, but reads no fund data.
constexpr const char* kFacalcNoFund = "~NoFund~";
constexpr const char* kFacalcPvlFields = "PVL_Date,PVL_Value,PVL_NAVShares,PVL_NAV,PVL_MissingPrices,PVL_Perturbed";
// The sequence orders a day's rows as they were dealt: the first and the last row of a day are
// those rows, whatever order the database reads them in.
constexpr const char* kFacalcPftFields =
    "PFT_Date,PFT_Sequence,PFT_TAC,PFT_Amount,PFT_Quantity,PFT_NAVprice,PFT_CumAcctQuantity";
// The shorter list is for queries that need only a participant's running share count and its date.
constexpr const char* kFacalcCumFields = "PFT_Date,PFT_Sequence,PFT_CumAcctQuantity";

// The floor drops the time of day, so a row stamped 45000.75 counts as day 45000 and compares
// equal to a floored date.
TDateTime FacalcDay(TADOrec& rec, int fld) { return std::floor(rec.TFldValue(fld).AsDate()); }
double FacalcNumber(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
// A query result may be a null pointer or hold no row; both count as nothing found, so callers
// need no null test of their own.
bool FacalcOn(TADOrec* rec) { return rec && rec->IsOnRecord(); }
// On a row of a walk (not past its end).
bool FacalcRow(TADOrec* rec) { return FacalcOn(rec) && !rec->Eof(); }
void FacalcFirst(TADOrec* rec) {
    if (FacalcOn(rec)) rec->FsFirst();
}

// The rows of a latest-prior query when they lie before Before: the facade answers a query with
// nothing earlier by the rows of the very date, which are no earlier rows here.
bool FacalcPrior(TADOrec* rec, int dateFld, TDateTime Before) {
    // A true answer leaves the record on its last row, where callers read the latest values at
    // once. A caller that wants the first row has to move back itself, as GetNAVprice does.
    if (!FacalcOn(rec)) return false;
    rec->FsLast();
    return FoundBefore(rec, dateFld, Before);
}

bool FacalcWholeFund(std::string_view acct) { return IsAnyValue(Trim(acct)); }

// Money put into the fund by a participant row: contributions and withdrawn distributions count.
bool FacalcMovesInvestment(TacNum tac) { return IsTacContribution(tac) || IsTacWithdrawnDistribution(tac); }

// The line is built only when traces are on: the calls sit on the per-participant paths.
void FacalcTrace(std::string_view what, std::string_view acct = {}) {
    if (cDebugLevel > 0) DebugTrace(std::string(what) + std::string(acct));
}

}  // namespace qv::facalc_detail

namespace qv {

using namespace facalc_detail;

// ROIcalc takes the risk-free rate and the days per year from the user preferences as they stand
// at construction.
TCalcsFAcalcs::TCalcsFAcalcs(TFsvOps& iFsvOps) : FsvOps(iFsvOps) {
    const TFSUserPrefs& prefs = FsvOps.FSUserPrefs();
    ROIcalc = CreateROIcalc(FsvOps, prefs.RiskFreeRate, prefs.ROIdaysPerYear);
}

TCalcsFAcalcs::~TCalcsFAcalcs() = default;

// ---- binding

void TCalcsFAcalcs::SetPortfolioId(std::string_view PortfolioId) {
    // The cut comes before the comparison, so an overlong id passed twice is recognised as the one
    // already bound.
    const std::string id = Utf8Truncate(PortfolioId, kFacalcAcctChars);
    // An empty or unchanged id keeps the cached rows as they are. Fresh rows for the same fund
    // come from RefetchPFCrecs and RefetchPFArecs.
    if (id.empty() || id == FundPortfolioId) {
        FsvOps.Progress("SetPortfolioId \"no change\"");
        return;
    }
    FsvOps.Progress("SetPortfolioId=" + id);
    FundPortfolioId = id;
    CurEODdate = 0;
    CurEODShares = 0;
    // Both precisions fall back to 5 for each new fund until RefetchPFCrecs finds other settings.
    // NavPrecision also decides the opening NAV in GetNAVprice.
    NavPrecision = 5;
    QtyDecimal = 5;
    FirstPVLdate = 0;
    // The rows and switches of the fund bound before never answer for another portfolio.
    PFCrecs.reset();
    PFArecs.reset();
    PrevPFSrecs.reset();
    FAtransactionsDelinked = false;
    if (SameText(id, kFacalcNoFund)) return;
    bool fundAccounting = false;
    // The engine is asked first when there is one; otherwise the account data is read through
    // FsvOps. Either way a missing setting counts as no fund accounting.
    if (TPFXcalcs* engine = FsvOps.PFXcalcs()) {
        fundAccounting = engine->GetADTValue(id, adtf::FundAccounting, Variant(false)).AsBoolean();
    } else {
        const Variant v = FsvOps.GetADTData(id, adtf::FundAccounting);
        fundAccounting = !v.IsEmptyOrNull() && v.AsBoolean();
    }
    // A portfolio without fund accounting stays bound, but PFCrecs and PFArecs remain null, so the
    // participant lists come back empty.
    if (!fundAccounting) return;
    FundSymbol.clear();
    RefetchPFCrecs();
    RefetchPFArecs();
}

void TCalcsFAcalcs::RefetchPFArecs() {
    FsvOps.Progress("RefetchPFArecs for" + FundPortfolioId);
    PFArecs.reset();
    PFArecs = FsvOps.GetPFArecs(FundPortfolioId, "*", "*", "*");
}

void TCalcsFAcalcs::RefetchPFCrecs() {
    FsvOps.Progress("RefetchPFCrecs for" + FundPortfolioId);
    PFCrecs.reset();
    PFCrecs = FsvOps.GetPFCrecs(FundPortfolioId, "*", "*");
    if (!FacalcOn(PFCrecs.get())) return;
    // The settings are taken from the last row alone; earlier rows are not consulted.
    PFCrecs->FsLast();
    if (!PFCrecs->TFld(pfcf::FundAcctgNAVdecimal).IsNull()) {
        // Zero or a negative number leaves NavPrecision at its present value, just as a null does.
        const int navDecimals = PFCrecs->TFldValue(pfcf::FundAcctgNAVdecimal).AsInteger();
        if (navDecimals > 0) NavPrecision = static_cast<std::uint8_t>(navDecimals);
    }
    // Unlike the NAV decimals, a zero is accepted here; only a null keeps the present value.
    if (!PFCrecs->TFld(pfcf::FundAcctgQtydecimal).IsNull())
        QtyDecimal = static_cast<std::uint8_t>(PFCrecs->TFldValue(pfcf::FundAcctgQtydecimal).AsInteger());
    // The custom codes are upper-cased first, so the switch is found in any letter case and
    // anywhere in the text.
    FAtransactionsDelinked = ContainsText(UpperCase(PFCrecs->TFldValue(pfcf::CustomCodes).AsString()), "DELINK_TRANS");
}

void TCalcsFAcalcs::SetFirstPVLdate() {
    // Searching from day 1 reaches back to the fund's earliest valuation. If there is none,
    // FirstPVLdate keeps the value it had, which is 0 after a new binding.
    auto first = FsvOps.GetNextPVLrecAfterDate(FundPortfolioId, 1, ByteSet(), "PVL_Date");
    if (!FacalcOn(first.get())) return;
    first->FsFirst();
    FirstPVLdate = FacalcDay(*first, pvlf::Date);
}

// ---- NAV and shares

double TCalcsFAcalcs::GetNAVprice(TDateTime ADate, double& NavShares, std::uint8_t& PerturbedOrMissingPrice,
                                  TacNum /*Tac*/) {
    const TDateTime day = std::floor(ADate);
    double nav = 0;
    NavShares = 0;
    // The flag reads 0 for a usable price, 1 for a perturbed valuation and 2 for no price, so 2
    // stands until something better is found.
    PerturbedOrMissingPrice = 2;

    auto valuations = FsvOps.GetPVLrecsForDateRange(FundPortfolioId, day, day, kFacalcPvlFields);
    for (FacalcFirst(valuations.get()); FacalcRow(valuations.get()); valuations->Next()) {
        // Valuations with missing prices are passed over. Among the rest of the day's rows the
        // later overwrites the earlier, so the last complete one decides.
        if (valuations->TFldValue(pvlf::MissingPrices).AsBoolean()) continue;
        nav = FacalcNumber(*valuations, pvlf::NAV);
        NavShares = FacalcNumber(*valuations, pvlf::NAVShares);
        PerturbedOrMissingPrice = valuations->TFldValue(pvlf::Perturbed).AsBoolean() ? 1 : 0;
    }
    if (nav != 0) return nav;

    // The bound is day + 1 because the search is for earlier rows only; this way deals made on the
    // day itself can still supply the price.
    auto latest = FsvOps.GetLatestPFTrecPriorToDate(FundPortfolioId, "*", "*", TacSet(), day + 1, kFacalcPftFields);
    if (FacalcPrior(latest.get(), pftf::Date, day + 1)) {
        // The day's first deal gives the price. If the latest deal is older, say on the 10th when
        // the 12th is asked for, nav stays 0 and the caller sees that no price was found.
        latest->FsFirst();
        if (FacalcDay(*latest, pftf::Date) == day) nav = FacalcNumber(*latest, pftf::NAVprice);
    } else {
        // A fund that has never dealt starts at its opening NAV.
        nav = NavPrecision >= 5 ? 1.0 : 10.0;
    }
    // A price from a deal or the opening NAV counts as usable. NavShares is not filled on this
    // path, since only a valuation carries it.
    if (nav > 0) PerturbedOrMissingPrice = 0;
    return nav;
}

// Splits the quantities at ToDate: earlier days go into the return value, ToDate's own rows into
// ToDateInvShrs. With 50 shares dealt on the 4th and 20 on the 5th, a ToDate of the 5th returns 50
// and sets ToDateInvShrs to 20.
double TCalcsFAcalcs::GetTransShrs(std::string_view FAaccount, std::string_view FundClass, TDateTime FromDate,
                                   TDateTime ToDate, Currency& DeltaInvested, double& ToDateInvShrs) {
    DeltaInvested = Currency();
    ToDateInvShrs = 0;
    const TDateTime toDay = std::floor(ToDate);
    double shares = 0;
    auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, FAaccount, FundClass, TacSet(), FromDate, ToDate,
                                              kFacalcPftFields);
    for (FacalcFirst(rows.get()); FacalcRow(rows.get()); rows->Next()) {
        const TDateTime day = FacalcDay(*rows, pftf::Date);
        const double qty = FacalcNumber(*rows, pftf::Quantity);
        if (day < toDay) {
            shares += qty;
            // Amounts are subtracted because money put in is stored as a negative amount: a row of
            // -1,000 raises DeltaInvested by 1,000.
            if (FacalcMovesInvestment(rows->TacVal(pftf::TAC))) DeltaInvested -= rows->TFldValue(pftf::Amount).AsCurrency();
        } else if (day == toDay) {
            ToDateInvShrs += qty;
        }
    }
    return shares;
}

// Returns the shares held before ObjDate's own rows. A participant's count is read from the latest
// earlier row, while the whole fund's is the last earlier valuation plus the deals since. Only the
// whole-fund path fills EndDateInvShrs.
double TCalcsFAcalcs::GetEndOfDayShrs(TDateTime ObjDate, std::string_view FAaccount, std::string_view FundClass,
                                      double& EndDateInvShrs) {
    FacalcTrace("GetEndOfDayShrs ", FAaccount);
    const TDateTime toDate = std::floor(ObjDate);
    EndDateInvShrs = 0;
    // CurEODdate and CurEODShares describe the most recent call, whichever account it was for, so
    // every call overwrites them.
    CurEODdate = toDate;
    CurEODShares = 0;
    // The first valuation's date has to be known before the start of the deal range is chosen
    // below.
    SetFirstPVLdate();

    double shares = 0;
    if (!FacalcWholeFund(FAaccount)) {
        auto latest = FsvOps.GetLatestPFTrecPriorToDate(FundPortfolioId, FAaccount, FundClass, TacSet(), toDate,
                                                        kFacalcCumFields);
        // Each deal row already carries the participant's running total, so nothing is summed;
        // without an earlier row the count is 0.
        if (FacalcPrior(latest.get(), pftf::Date, toDate)) shares = FacalcNumber(*latest, pftf::CumAcctQuantity);
    } else {
        double navShares = 0;
        TDateTime pvlDate = 0;
        auto valuation = FsvOps.GetLatestPVLrecPriorToDate(FundPortfolioId, toDate, ByteSet(), "PVL_Date,PVL_NAVShares");
        if (FacalcPrior(valuation.get(), pvlf::Date, toDate)) {
            navShares = FacalcNumber(*valuation, pvlf::NAVShares);
            pvlDate = FacalcDay(*valuation, pvlf::Date);
        }
        // A valuation's shares leave out the rows of its own day, except the first valuation's.
        const TDateTime from = pvlDate > FirstPVLdate ? pvlDate - 1 : pvlDate;
        Currency invested;
        // With no earlier valuation both navShares and the start date are 0, so the count is built
        // from the deals alone.
        shares = navShares + GetTransShrs(FAaccount, FundClass, from, toDate, invested, EndDateInvShrs);
    }
    CurEODShares = shares;
    return shares;
}

// Gives the shares before ObjDate and drops that day's quantity. It goes through GetEndOfDayShrs,
// so it also replaces CurEODdate and CurEODShares.
double TCalcsFAcalcs::GetCumFAshares(TDateTime ObjDate, std::string_view FAaccount, std::string_view FundClass) {
    FacalcTrace("GetCumFAshares ");
    double dayShares = 0;
    return GetEndOfDayShrs(ObjDate, FAaccount, FundClass, dayShares);
}

// ---- percents and values

double TCalcsFAcalcs::GetPercentOfFund(std::string_view FAacct, TDateTime Date, TADOrec* /*PFTrec*/,
                                       double& FundShrs, double& AcctShrs) {
    double fundDay = 0, acctDay = 0;
    // The fund is counted before the account, so CurEODShares ends up holding the account's
    // shares.
    const double fund = GetEndOfDayShrs(Date, "*", "*", fundDay);
    const double acct = GetEndOfDayShrs(Date, FAacct, "*", acctDay);
    AcctShrs = acct;
    FundShrs = fund;
    // Without fund shares there is nothing to divide by, and the percent is 0; AcctShrs and
    // FundShrs are already set by then.
    if (fund + fundDay <= 0) return 0;
    // The day's quantities enter the percent but not the share counts handed back: 250 account
    // shares against 900 fund shares plus 100 dealt that day give 25 percent, while FundShrs
    // reports 900.
    return RoundVariantTo((acct + acctDay) / (fund + fundDay) * 100, 8);
}

Currency TCalcsFAcalcs::GetAcctValueForDate(std::string_view FAacct, TDateTime Date, Currency& FundValue,
                                            double& FundShrs, double& PctOfFund, double& AcctShrs,
                                            double& DateTrnsNAV, Currency& DateAcctNetAddns, TADOrec* CurPVLRec) {
    FacalcTrace("GetAcctValueForDate ", FAacct);
    const TDateTime day = std::floor(Date);
    FundValue = Currency();
    FundShrs = 0;
    PctOfFund = 0;
    AcctShrs = 0;
    DateAcctNetAddns = Currency();

    std::unique_ptr<TADOrec> fetched;
    TADOrec* valuation = CurPVLRec;
    // A valuation passed in is read at its current row and stays the caller's; one looked up here
    // is owned by fetched and lives until the method returns.
    if (!valuation) {
        fetched = FsvOps.GetLatestPVLrecPriorToDate(FundPortfolioId, day + 1, ByteSet(), kFacalcPvlFields);
        if (!FacalcPrior(fetched.get(), pvlf::Date, day + 1)) return Currency();
        valuation = fetched.get();
    }
    if (!FacalcRow(valuation)) return Currency();

    // The percent is measured at the valuation's date, which may lie before the date asked for.
    PctOfFund = GetPercentOfFund(FAacct, FacalcDay(*valuation, pvlf::Date), nullptr, FundShrs, AcctShrs);
    FundValue = valuation->TFldValue(pvlf::Value).AsCurrency();
    DateTrnsNAV = FacalcNumber(*valuation, pvlf::NAV);

    const std::string acct = Trim(FAacct);
    Currency dayNet;
    auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), day - 1, day, kFacalcPftFields);
    for (FacalcFirst(rows.get()); FacalcRow(rows.get()); rows->Next()) {
        if (!FacalcMovesInvestment(rows->TacVal(pftf::TAC))) continue;
        const Currency amount = rows->TFldValue(pftf::Amount).AsCurrency();
        // The sign is turned as in GetTransShrs, so contributions raise the net. dayNet gathers
        // the whole fund's money, DateAcctNetAddns only this account's.
        dayNet -= amount;
        if (SameText(rows->TFldText(pftf::FAccountNum), acct)) DateAcctNetAddns -= amount;
    }
    const Currency base = FundValue + dayNet;
    // A NAV on the valuation wins; only a zero is replaced. A fund value of 10,000 plus 1,000 of
    // new money over 1,000 shares gives 11.
    if (DateTrnsNAV == 0 && FundShrs > 0) DateTrnsNAV = base.ToDouble() / FundShrs;
    // The account receives its percent of the fund value including new money: 25 percent of 11,000
    // is 2,750.
    return Currency::FromDouble(base.ToDouble() * PctOfFund / 100);
}

// Averages are weighted by days. Each stretch between two valuations counts with the shares and
// NAV in force at its beginning, and the totals are divided by the length of the period.
double TCalcsFAcalcs::CalcAveragePct(std::string_view FAacct, std::string_view FundClass, TDateTime StartDate,
                                     TDateTime EndDate, double& AvgShrs, double& AvgValue) {
    FacalcTrace("CalcAveragePct ", FAacct);
    TDateTime start = std::floor(StartDate);
    const TDateTime end = std::floor(EndDate);
    double shareValueDays = 0, shareDays = 0, fundShareDays = 0;
    AvgShrs = 0;
    AvgValue = 0;

    double shares = GetCumFAshares(start, FAacct, FundClass);
    auto trans = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, FAacct, FundClass, TacSet(), start, end,
                                               kFacalcPftFields);
    // GetCumFAshares leaves out the rows of its own date, so moving the start on by one day lets
    // deals made on the original start date count as the opening holding.
    if (shares == 0 && !FacalcOn(trans.get())) {
        start += 1;
        shares = GetCumFAshares(start, FAacct, FundClass);
    }
    auto valuations = FsvOps.GetPVLrecsForDateRange(FundPortfolioId, start, end, kFacalcPvlFields);

    double navShares = 0;
    std::uint8_t flag = 0;
    // This NAV and navShares apply to the first stretch, since the first valuation row below
    // supplies only its date.
    double nav = GetNAVprice(start, navShares, flag, kTacNone);

    const TacNum splitIn = TacFromCode("SP+");
    FacalcFirst(trans.get());
    TDateTime prev = 0;
    FacalcFirst(valuations.get());
    if (FacalcRow(valuations.get())) {
        prev = FacalcDay(*valuations, pvlf::Date);
        valuations->Next();
    }
    for (; FacalcRow(valuations.get()); valuations->Next()) {
        const TDateTime date = FacalcDay(*valuations, pvlf::Date);
        if (date > end) break;
        if (prev > 0) {
            // The stretch is added before nav, navShares and shares take on the new row's values.
            // With 100 shares at a NAV of 10 over 5 days, shareValueDays grows by 5,000 and
            // shareDays by 500.
            const double days = date - prev;
            shareValueDays += shares * nav * days;
            shareDays += shares * days;
            fundShareDays += navShares * days;
        }
        nav = FacalcNumber(*valuations, pvlf::NAV);
        navShares = FacalcNumber(*valuations, pvlf::NAVShares);
        // The deals are walked once alongside the valuations, which relies on both being in date
        // order. Deals up to and including this valuation's date count from the next stretch on.
        for (; FacalcRow(trans.get()) && FacalcDay(*trans, pftf::Date) <= date; trans->Next()) {
            // The split factor needs the count before this row is added: with 100 shares held and
            // 100 split in, 500 share-days become 1,000. shareValueDays is left alone.
            const double qty = FacalcNumber(*trans, pftf::Quantity);
            // A split changes the count, not the holding: the share-days so far follow it.
            if (trans->TacVal(pftf::TAC) == splitIn && shares > 0) shareDays *= (shares + qty) / shares;
            shares += qty;
        }
        prev = date;
    }

    double avgFund = 0;
    // A period without length has no days to divide by, so the current figures serve as the
    // averages.
    if (end <= start) {
        AvgValue = shares * nav;
        AvgShrs = shares;
        avgFund = navShares;
    } else {
        const double days = end - start;
        AvgValue = shareValueDays / days;
        AvgShrs = shareDays / days;
        avgFund = fundShareDays / days;
    }
    // With no average fund shares the answer is 100 percent; otherwise 50 average shares out of
    // 200 give 25.
    return avgFund > 0 ? AvgShrs / avgFund * 100 : 100.0;
}

double TCalcsFAcalcs::GetDilutionFactor(std::string_view PortfolioId, TDateTime EndDate, TacNum ObjTAC) {
    const TDateTime day = std::floor(EndDate);
    double quantity = 0, priorShares = 0;
    auto rows = FsvOps.GetPFTrecsForDateRange(PortfolioId, "*", "*", TacSet{ObjTAC}, day - 1, day, kFacalcPftFields);
    for (FacalcFirst(rows.get()); FacalcRow(rows.get()); rows->Next()) {
        const double qty = FacalcNumber(*rows, pftf::Quantity);
        quantity += qty;
        // Only rows that add shares contribute their holder's running count, which is then taken
        // out of the divisor below.
        if (qty > 0) priorShares += FacalcNumber(*rows, pftf::CumAcctQuantity);
    }
    double dayShares = 0;
    const double fund = GetEndOfDayShrs(day, "*", "*", dayShares);
    // Both cases return 0: a fund without shares, and a divisor that would be zero.
    if (fund <= 0 || fund == priorShares) return 0;
    // With 20 shares dealt, 1,200 in the fund and a priorShares of 200, the factor is 20 / 1,000 =
    // 0.02.
    return quantity / (fund - priorShares);
}

// ---- participant lists

std::unique_ptr<StringList> TCalcsFAcalcs::GetAllPFAcctsList() {
    auto list = std::make_unique<StringList>();
    for (FacalcFirst(PFArecs.get()); FacalcRow(PFArecs.get()); PFArecs->Next())
        list->Add(PFArecs->TFldText(pfaf::FAccountNum));
    // PFArecs is shared by the other methods, so it is put back on its first row after the walk.
    FacalcFirst(PFArecs.get());
    return list;
}

// Lists each participant once, either because the row itself shows a holding or a management or
// representative role, or because the deals show shares or recent activity.
std::unique_ptr<StringList> TCalcsFAcalcs::GetActiveAcctsList(TDateTime StartDate, TDateTime AsOfDate) {
    FsvOps.Progress("GetActiveAcctsList " + FundPortfolioId);
    auto list = std::make_unique<StringList>();
    list->SetSorted(true);
    if (!FacalcOn(PFArecs.get())) return list;
    const TDateTime asOf = std::floor(AsOfDate);

    std::optional<TPushedFilter> upToDate;
    // Less than asOf + 1 keeps rows dated at any hour of the AsOfDate.
    upToDate.emplace(*PFArecs, BuildFieldCondition(rt::PFA, pfaf::Date, dated::kFilterLess, DateToSQLText(asOf + 1)));
    // If no row is dated that early, the filter is dropped and the walk covers all the rows
    // instead.
    if (!PFArecs->IsOnRecord()) upToDate.reset();

    for (FacalcFirst(PFArecs.get()); FacalcRow(PFArecs.get()); PFArecs->Next()) {
        if (PFArecs->IsFrozen()) continue;
        const TDateTime closed = FacalcDay(*PFArecs, pfaf::CloseDate);
        // A close date of 1 or less counts as not closed. An account closed on the AsOfDate itself
        // is still considered.
        if (closed > 1 && closed < asOf) continue;
        const std::string acct = PFArecs->TFldText(pfaf::FAccountNum);
        if (list->IndexOf(acct) >= 0) continue;
        bool active = PFArecs->TFldValue(pfaf::IsMgmtOrRep).AsBoolean() ||
                      FacalcNumber(*PFArecs, pfaf::CurShares) != 0;
        // The deals are queried only when the row has not settled the matter, which spares a
        // database read for each participant already known to be active.
        if (!active && !FacalcWholeFund(acct)) {
            auto latest = FsvOps.GetLatestPFTrecPriorToDate(FundPortfolioId, acct, "*", TacSet(), asOf + 1,
                                                            kFacalcCumFields);
            if (FacalcPrior(latest.get(), pftf::Date, asOf + 1)) {
                // A participant who has sold everything still counts if the last deal falls on or
                // after StartDate. A StartDate of 0 switches this test off.
                active = FacalcNumber(*latest, pftf::CumAcctQuantity) != 0 ||
                         (StartDate > 0 && FacalcDay(*latest, pftf::Date) >= std::floor(StartDate));
            }
        }
        if (active) list->Add(acct);
    }
    // The filter acts on the shared PFArecs, so it has to come off before other methods walk those
    // rows.
    upToDate.reset();
    return list;
}

void TCalcsFAcalcs::UpdateFundAcctgParticips(std::string_view PortfolioId) {
    int holders = 0;
    // Rows with a positive share count are counted as holders; zero and negative counts are left
    // out.
    for (FacalcFirst(PFArecs.get()); FacalcRow(PFArecs.get()); PFArecs->Next())
        if (FacalcNumber(*PFArecs, pfaf::CurShares) > 0) ++holders;
    TPFXcalcs* engine = FsvOps.PFXcalcs();
    if (!engine) return;
    // The record belongs to the engine's cache, so it is changed in place and not released here.
    TADOrec* account = engine->GetRelevantADTrec(PortfolioId, true, "");
    if (!FacalcOn(account)) return;
    account->SeTFld(adtf::FundAcctgParticipants, Variant(holders));
    account->UpdateBatch();
    // The engine's cached account row is read again so that it carries the count.
    engine->GetRelevantADTrec(PortfolioId, true, "");
}

}  // namespace qv
