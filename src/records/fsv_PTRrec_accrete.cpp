// Amounts of the transaction table that come from the account's history rather than from quantity and
// price: the accretion of a bond's discount (or amortization of its premium) up to a row's date, and
// the management or advisory fee for the period since the previous fee row.
#include "records/fsv_PTRrec.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "finops/CalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

// Limits the whole description, accretion suffix included.
constexpr std::size_t kAcrDescripChars = 50;
// Value, cost and the span ratio must each exceed this before the yield formulas run, which keeps
// the power and the divisions defined.
constexpr double kAcrMinAmount = 0.0001;
// The coupon and the yield are spread over different year lengths. Their daily difference drives
// the explicit-yield accretion, so changing one of them shifts every such amount.
constexpr double kAcrCouponDaysPerYear = 365.25;
constexpr double kAcrYieldDaysPerYear = 365;

// Each code's group decides its effect on cost, units and start date in the walk of
// CalcAccretionAmount. RCV is also a member of Opening and gets its own cost rule inside that
// branch; CBA raises the cost without moving the start date.
struct AcrCodes {
    TacSet Opening;         // set the acquisition date and add to cost and units
    TacSet Closing;         // reduce cost and units before the date; at maturity, the sale there
    TacSet CapitalReturns;  // lower the cost by their amount
    TacSet Accretions;      // PIN ACR AMT: a new start with the cost raised by their amount
    TacNum RCV, CBA, MFE, AFE;
    TacSet MgmtFees;
    TacSet AdvisoryFees;
};

const AcrCodes& AcrCodesOf() {
    static const AcrCodes codes = [] {
        AcrCodes c{};
        c.Opening = TacSetFromCommaText("BUY,RCV,BYD,SLS,BOP,SOP,BFC");
        c.Closing = TacSetFromCommaText("SLL,DLV,BYC,SLW,FES,CIL,LQD,SFC,MAT");
        c.CapitalReturns = TacSetFromCommaText("ROC,RCR,RCW");
        c.Accretions = TacSetFromCommaText("PIN,ACR,AMT");
        c.RCV = TacFromCode("RCV");
        c.CBA = TacFromCode("CBA");
        c.MFE = TacFromCode("MFE");
        c.AFE = TacFromCode("AFE");
        c.MgmtFees = TacSetFromCommaText("MFE,MFS,MFD");
        c.AdvisoryFees = TacSetFromCommaText("AFE,AFS,AFD");
        return c;
    }();
    return codes;
}

// The columns that the walk in CalcAccretionAmount selects. A column newly read there must be
// added here.
const std::string& AcrWalkCols() {
    static const std::string s = [] {
        std::string cols;
        for (int id : {ptrf::Sequence, ptrf::ClientAccountNumber, ptrf::Date, ptrf::Symbol, ptrf::TAC, ptrf::Lot,
                       ptrf::Description, ptrf::Quantity, ptrf::TradePrc, ptrf::PriceFactor, ptrf::XRate, ptrf::Amount,
                       ptrf::AuxDate, ptrf::AuxBase, ptrf::AuxAmountLocal}) {
            if (!cols.empty()) cols += ",";
            cols += FieldNameById(rt::PTR, id);
        }
        return cols;
    }();
    return s;
}

// A lot still to be identified (-1) belongs to no lot yet.
std::int32_t AcrLot(const Variant& v) {
    // Null and -1 both become 0, which as the row's own lot switches the lot filter off.
    const std::int32_t lot = v.IsEmptyOrNull() ? 0 : v.AsInteger();
    return lot == -1 ? 0 : lot;
}

// Keeps unset factors and exchange rates from zeroing a product or dividing by zero.
double AcrPositiveOrOne(double v) { return v > 0 ? v : 1.0; }

// Drops the time of day, so that dates compare by whole days; Null gives 0, which callers treat as
// no date.
TDateTime AcrDay(const Variant& v) { return v.IsEmptyOrNull() ? 0 : std::floor(v.AsDate()); }

// The latest day of the account's rows with one of the codes strictly before day; -1 when none (the
// query falls back to the rows of day itself, which do not count).
TDateTime AcrLatestPriorDay(TFsvOps& ops, const std::string& acct, TDateTime day, const TacSet& tacs) {
    auto rec = ops.GetLatestPriorPTRrec(acct, day, "", tacs, false, FieldNameById(rt::PTR, ptrf::Date));
    // FoundBefore confirms the row really lies before the day, which discards the fallback rows of
    // the day itself.
    return FoundBefore(rec.get(), ptrf::Date, day) ? AcrDay(rec->TFldValue(ptrf::Date)) : -1;
}

}  // namespace

// Walks the lot's history to build its local cost, units and start date, projects the units to
// their maturity value, and takes the share of the gap between cost and value that belongs to the
// time up to the row's date. The result is turned into base currency at the end. A discount gives
// a positive amount, a premium a negative one. The row itself is only read; the caller stores the
// result and the description.
Currency TPTRrec::CalcAccretionAmount(std::string& Description) {
    if (!IsOnRecord()) return Currency();
    Currency result = TFldValue(ptrf::Amount).AsCurrency();
    const TDateTime M = AcrDay(GetSLFValue(slff::MaturityDate, Variant(0.0)));
    const double Pm = GetSLFValue(slff::MaturityPrice, Variant(0.0)).AsDouble();
    // Without a maturity date and price there is nothing to accrete towards, so the stored amount
    // is returned and the description stays as it was.
    if (M <= 0 || Pm <= 0) return result;

    const AcrCodes& codes = AcrCodesOf();
    TFsvOps& ops = FsvOpsOf(*this);
    const double F = AcrPositiveOrOne(GetSLFValue(slff::PriceFactor, Variant(1.0)).AsDouble());
    const TDateTime T = AcrDay(TFldValue(ptrf::Date));
    const std::int32_t L = AcrLot(TFldValue(ptrf::Lot));
    const Variant ownSeq = TFldValue(ptrf::Sequence);
    // The row's own sequence is handed over as the one to leave out, since its amount would
    // otherwise count as accretion already booked. A row without a sequence yet passes -1.
    const std::int64_t exceptSeq = ownSeq.IsEmptyOrNull() ? -1 : ownSeq.AsInt64();
    const std::string acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
    const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());

    Currency c;         // cost, local
    double u = 0;       // units
    // Starting at the row's own date means that a lot without opening rows spans no time and
    // accretes nothing.
    TDateTime q = T;    // acquisition date: where the accretion starts
    Currency g;         // gross at the security's price factor
    double a = 0;       // average price
    double z = 0;       // quantity sold on the maturity date
    bool soldAtMaturity = false;

    // An empty symbol would select the whole account.
    if (!symbol.empty()) {
        // The walk depends on the order of the rows: a later opening or accretion overwrites the
        // start date, and closings prorate the cost gathered so far.
        auto rows = ops.GetPTRRecsForDateRange(acct, symbol, TacSet(), 0, T, AcrWalkCols(), exceptSeq);
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            // With a lot on the current row, rows of other lots or of none are skipped; without
            // one, all of the symbol's rows count.
            if (L != 0 && AcrLot(rows->TFldValue(ptrf::Lot)) != L) continue;
            const TacNum tac = rows->TacVal(ptrf::TAC);
            const TDateTime day = AcrDay(rows->TFldValue(ptrf::Date));
            const double x = AcrPositiveOrOne(rows->TFldValue(ptrf::XRate).AsDouble());
            const double qty = rows->TFldValue(ptrf::Quantity).AsDouble();
            const Currency amount = rows->TFldValue(ptrf::Amount).AsCurrency();
            if (codes.Opening.Has(tac)) {
                q = day;
                const double price = rows->TFldValue(ptrf::TradePrc).AsDouble();
                if (tac == codes.RCV) {
                    const Currency aux = rows->TFldValue(ptrf::AuxBase).AsCurrency();
                    // A received lot is valued at its aux amount, divided by the exchange rate
                    // when it is in base currency, because the cost is kept in local currency.
                    c += rows->TFldValue(ptrf::AuxAmountLocal).AsBoolean() ? aux : aux / x;
                    // Received lots carry their cost and start in the description: "P=" paid out of
                    // the cost, "A=" accretion already earned up to this row.
                    const std::string text = UpperCase(rows->TFldValue(ptrf::Description).AsString());
                    int error = 0;
                    // An aux amount of 1000 with "P=50 A=120" in the description gives a cost of
                    // 1000 - 50 + 120 = 1070. Each keyword counts only if a number was parsed
                    // after it.
                    const double paid = ParseNumberAfterKeyword("P=", text, error);
                    if (error == 0) c -= Currency::FromDouble(paid);
                    const double accreted = ParseNumberAfterKeyword("A=", text, error);
                    if (error == 0) {
                        c += Currency::FromDouble(accreted);
                        q = day;
                    } else if (day == T) {
                        // A lot received on the row's own date would span no time, so its aux
                        // date, when set, becomes the start.
                        const TDateTime auxDay = AcrDay(rows->TFldValue(ptrf::AuxDate));
                        if (auxDay > 0) q = auxDay;
                    }
                } else {
                    const double rowFactor = AcrPositiveOrOne(rows->TFldValue(ptrf::PriceFactor).AsDouble());
                    // The cost uses the factor stored on the row, while the gross below uses the
                    // security's factor, so that dividing by it gives back a price.
                    c += Currency::FromDouble(qty * price * rowFactor);
                }
                u += qty;
                g += Currency::FromDouble(qty * price * F);
                // No units left: the average price stays as it was.
                if (u != 0) a = std::fabs(g.ToDouble() / u) / F / x;
            } else if (codes.Closing.Has(tac)) {
                // Closings on the row's own date leave cost and units alone; those on the maturity
                // date are gathered in z and settled after the accretion is known.
                if (day >= T) {
                    if (day == M) {
                        soldAtMaturity = true;
                        z += qty;
                    }
                } else {
                    // Prorates the cost by the units left, before the units change: 10 units
                    // costing 9800 less 4 sold leave 5880 for 6. With no units the cost is cleared
                    // instead of divided.
                    c = u == 0 ? Currency() : Currency::FromDouble((qty + u) * c.ToDouble() / u);
                    u += qty;
                }
            } else if (codes.CapitalReturns.Has(tac)) {
                c -= amount / x;
            } else if (codes.Accretions.Has(tac)) {
                // Accretion already booked is part of the cost from here on, and the start moves
                // to its date so that the same period is not accreted twice.
                q = day;
                c += amount / x;
            } else if (tac == codes.CBA) {
                c += amount / x;
            }
        }
    }

    // What the units pay at maturity: 10 units at price 100 and factor 10 give 10000.
    const Currency V = Currency::FromDouble(u * Pm * F);
    const double cost = c.ToDouble();
    const double value = V.ToDouble();
    double J = 0;
    if (GetSLFValue(slff::LinearAccretion, Variant(false)).AsBoolean()) {
        // Straight line: a cost of 9800 rising to 10000 over 1000 days earns 0.2 a day, so 20
        // after 100 days. A start on or after maturity gives 0.
        const double perDay = M - q > 0 ? (value - cost) / (M - q) : 0;
        J = perDay * (T - q);
    } else {
        const double payRate = GetSLFValue(slff::PaymentRate, Variant(0.0)).AsDouble();
        const double k = payRate / Pm / kAcrCouponDaysPerYear;
        int error = 0;
        // The security's description may state a yield in percent after "#&". If it cannot be
        // parsed, the compound formula below is used and the daily yield is not.
        const double yieldPct = ParseNumberAfterKeyword("#&", GetSLFValue(slff::Description, Variant("")).AsString(), error);
        const bool explicitYield = error == 0;
        const double i = yieldPct / 100 / kAcrYieldDaysPerYear;
        // A start on the row's own date spans no time: nothing accretes (and no division by zero).
        const double toDate = SignedMonthSpan(q, T);
        // The whole life divided by the elapsed part, in months: 60 months to maturity with 12
        // elapsed give 5.
        const double R = toDate != 0 ? SignedMonthSpan(q, M) / toDate : 0;
        if (value > kAcrMinAmount && cost > kAcrMinAmount && R > kAcrMinAmount && u > 0 && M > q) {
            if (explicitYield && payRate != 0) {
                // The yield earned on the cost less the coupon earned on the maturity value, per
                // day, times the days elapsed. The sign is set on the next line, so the size is
                // taken first.
                J = std::fabs((cost * i - k * value) * (T - q));
                if (a > Pm) J = -J;  // bought at a premium
                // Caps the accretion at the gap still open, so the cost does not pass the maturity
                // value; on the maturity date the gap closes exactly.
                if (std::fabs(cost - value) < std::fabs(J)) J = value - cost;
                if (T == M) J = value - cost;
            } else {
                // Constant compound growth from cost to value: 9800 to 10000 with a ratio of 5
                // gives about 39.68. At maturity the ratio is 1 and the full 200 results.
                J = (std::pow(value / cost, 1 / R) - 1) * cost;
            }
        }
    }
    // Brings in the units sold on the maturity date, whose quantity is negative. With all 10 units
    // sold, the first step gives 0 and the second gives value less cost, so the whole remaining
    // gap is booked.
    if (soldAtMaturity && M > q && u > 0) {
        J = (u + z) / u * J;
        J = z / u * (cost + J - value) + J;
    }

    // Cuts the suffix of an earlier calculation, so that repeated runs do not stack them.
    if (const std::size_t cut = Description.find('<'); cut != std::string::npos) Description.resize(cut);
    const double x = AcrPositiveOrOne(TFldValue(ptrf::XRate).AsDouble());
    // The accretion was computed in local currency; the row's own rate converts it before
    // rounding.
    result = Currency::FromDouble(RoundVariantTo(J * x, ops.FSUserPrefs().AmountDecPlaces));
    if (result > Currency())
        Description += "<accretion from " + FormatUserDate(q) + ">";
    else if (result < Currency())
        Description += "<amortization from " + FormatUserDate(q) + ">";
    // Truncates after the suffix was added, so a long description loses the end of the suffix.
    Description = Utf8Truncate(Description, kAcrDescripChars);
    return result;
}

// Charges the fee for the days from the previous fee row of the same family to this row, or from
// the account's earliest transaction if there is none. The row stays unedited for other codes, for
// an account without rows and when no fee results.
void TPTRrec::CalcFeeTransAmount(TacNum Tac) {
    if (EoforEmpty()) return;
    const AcrCodes& codes = AcrCodesOf();
    // Any code of the family ends the previous period, not only the one being calculated: an MFS
    // row also sets the start for an MFE row.
    const TacSet* feeTacs = Tac == codes.MFE ? &codes.MgmtFees : Tac == codes.AFE ? &codes.AdvisoryFees : nullptr;
    if (!feeTacs) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
    const TDateTime rowDay = AcrDay(TFldValue(ptrf::Date));

    TDateTime start = AcrLatestPriorDay(ops, acct, rowDay, *feeTacs);
    // A negative day means no earlier fee row was found.
    if (start < 0) {
        auto first = ops.GetEarliestNextPTRrec(acct, 1, "", TacSet(), false, FieldNameById(rt::PTR, ptrf::Date));
        if (!first) return;
        first->FsFirst();
        if (!first->IsOnRecord()) return;
        start = AcrDay(first->TFldValue(ptrf::Date));
    }

    TMgmtFeeListArgs args;
    args.FsvOps = &ops;
    args.FromDate = start;
    args.ToDate = rowDay;
    std::unique_ptr<TMgmtFeeList> fees = CreateMgmtFeeList(std::move(args));
    fees->DisplAvgValue = false;
    fees->Clear();
    fees->AddToListForAccounts(acct, TGenerateRecords::No_Records, false);
    if (fees->Count() == 0) return;

    Currency total;
    double rateSum = 0;
    for (int n = 0; n < fees->Count(); ++n) {
        const TFeeObj& fee = fees->Item(n);
        total += fee.MgmtFee;
        // Weights each yearly percentage by the amount it applies to, for the average shown in the
        // description.
        rateSum += fee.FeePctPerYr * fee.AmountInRange.ToDouble();
    }
    const TFeeObj& last = fees->Item(fees->Count() - 1);
    const std::uint8_t decimals = ops.FSUserPrefs().AmountDecPlaces;
    const double base = RoundVariantTo(last.FeeBasis.ToDouble(), decimals);
    // With 1% on 100000 and 0.5% on 50000 the sum is 125000; over a basis of 150000 that is
    // 0.833%. A zero basis falls back to the last item's own rate.
    const double rate = base != 0 ? rateSum / base : last.FeePctPerYr;
    // The list holds fees as positive amounts, while the row records them as money leaving the
    // account: 312.50 becomes -312.50.
    const Currency amount = Currency::FromDouble(RoundVariantTo(-total.ToDouble(), decimals));

    FsEdit();
    SeTFld(ptrf::Amount, Variant(amount));
    // The same figure goes into the local amount, with no exchange rate applied.
    if (TFindField(ptrf::LocalAmt)) SeTFld(ptrf::LocalAmt, Variant(amount));
    if (TFindField(ptrf::Description))
        SeTFld(ptrf::Description,
               Variant(TacDescription(Tac, false) + ">>" + FormatDateTime("mm/dd", start) + "-" +
                       FormatDateTime("mm/dd", rowDay) + " on " + FormatFloatCurrency(base, 15, decimals) + " @" +
                       FormatFloatGeneral(rate, 3, 0) + "%"));
    if (TFindField(ptrf::Perturbed)) SeTFld(ptrf::Perturbed, Variant(true));
    FsPost();
}

}  // namespace qv
