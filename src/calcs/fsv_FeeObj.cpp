// The fee object: its values, basis and fees for one account and schedule row, its layer copies and
// the account's service-charge override.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "calcs/fsv_FeeObj_util.h"
#include "calcs/fsv_MgmtFeeList.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_CDTfields.h"

namespace qv::feeobj_detail {

// A, B, ... Z, then AA, AB, ... for the layer number.
std::string LayerLetters(int LayerNum) {
    // Each pass puts one letter in front, because the letters come out last one first. Layer 27
    // gives B (27 % 26 = 1), then 27 / 26 - 1 = 0 gives A in front of it: AB. The minus 1 is what
    // makes AA follow Z.
    std::string letters;
    // A negative layer number is read as 0 and gets A.
    for (int n = LayerNum < 0 ? 0 : LayerNum;; n = n / 26 - 1) {
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        if (n < 26) break;
    }
    return letters;
}

// The asset fee of Amount at Pct a year over the object's billing days, before rounding: discounted,
// scaled by the uniform factor and raised by a surcharge factor.
double AssetFee(double Pct, Currency Amount, const TFeeObj& o, double iUniformFactor) {
    // A zero year length means no fee, not a division by zero.
    if (o.DaysPerYr == 0) return 0;
    // At 1 % on 1,000,000 over 91 of 365 days, with no discount and a factor of 1, this is
    // 2,493.15.
    double fee = Pct / 100 * Amount.ToDouble() * o.BillingDays / o.DaysPerYr * (1 - o.DiscountPct / 100) *
                 iUniformFactor;
    // A SecFactor of 1 or less is only the billed share of the value. The exclusions behind it
    // have already left the basis, so applying it here would take them off twice.
    if (o.SecFactor > 1) fee *= o.SecFactor;
    return fee;
}

// Limits for the identity texts copied into the object. The fee group is cut to the class limit,
// whichever field it was taken from.
constexpr std::size_t kFeeAcctChars = 22;
constexpr std::size_t kFeeClassChars = 20;


// Stored 0 means an average year and 366 means the real length of the closing year. The four
// listed lengths are used as stored, and any other number, such as 361, falls back to 365. The
// result is never 0, so ComputeValues can divide by it.
double FeeDaysPerYear(int stored, TDateTime closeDate) {
    switch (stored) {
        case 0: return 365.25;
        // The closing date alone decides: a period from 31 December 2023 to 31 March 2024 uses 366
        // for all its days, one closing on 31 December 2023 uses 365.
        case 366: return IsLeapYear(YearOf(closeDate)) ? 366 : 365;
        case 360:
        case 364:
        case 365:
        case 372: return stored;
        default: return 365;
    }
}

// Reads the basis, rate, days, discount and SecFactor from the object, so all of them must be
// final first. ComputeValues calls it again when a group rate replaces the schedule's rate.
void SetAssetFee(TFeeObj& o, double iUniformFactor) {
    o.MgmtFee = FeeCents(AssetFee(o.FeePctPerYr, o.FeeBasis, o, iUniformFactor));
    o.FeePctPerDay = o.DaysPerYr != 0 ? o.FeePctPerYr / o.DaysPerYr : 0;
}

// The latest effective date of the fee class before the row's own (0 when none).
TDateTime PriorRateDate(TFsvOps& ops, const std::string& feeClass, TDateTime effective) {
    // A blank class or an effective date of 3 or less leaves nothing to search.
    if (Trim(feeClass).empty() || effective - 1 <= 2) return 0;
    // The range stops a day before the row's own date, so the other bands of the same schedule
    // date are not taken for an earlier change.
    const std::unique_ptr<TADOrec> rows = ops.GetADOrecsForStrgFldAndDateRange(
        afrf::kRecType, afrf::FeeClass, feeClass, afrf::EffectiveDate, 0, effective - 1, "AFR_EffectiveDate");
    // Taking the maximum keeps the result independent of the order of the rows.
    TDateTime latest = 0;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
        latest = std::max(latest, FeeDay(*rows, afrf::EffectiveDate));
    return latest;
}

// The band row of the floor (a NULL floor read as 0) among the rows the set shows, of the schedule date
// it stands on, gives the minimum fee and the service charge it sets; the set's filter and row stay.
void TakeBandCharges(TADOrec& afr, Currency floor, Currency& minFee, Currency& charge) {
    // The filter is built in full before the set moves, since the schedule date comes from the row
    // it stands on now.
    std::string filter =
        BuildFieldCondition(afrf::kRecType, afrf::MinAmount, dated::kFilterEquals, floor.ToString());
    // The parentheses keep the OR from escaping the AND conditions added below; without them a
    // NULL floor of any date would match.
    if (floor.IsZero()) filter = "(" + filter + " OR " + std::string(FieldNameById(afrf::kRecType, afrf::MinAmount)) +
                                 " IS NULL)";
    if (afr.TFindField(afrf::EffectiveDate))
        filter += " AND " + dated::DayFilter(afrf::kRecType, afrf::EffectiveDate, FeeDay(afr, afrf::EffectiveDate));
    // The caller's own filter still applies and is wrapped for the same reason: it may hold an OR.
    if (afr.Filtered() && !Trim(afr.Filter()).empty()) filter = "(" + afr.Filter() + ") AND " + filter;
    const TPushedFilter band(afr, filter);
    afr.FsFirst();
    // With no matching row, or with a column that is not set, the caller's minimum fee and charge
    // stay as they were passed in.
    if (!afr.EoforEmpty()) {
        if (FeeIsSet(afr, afrf::MinFee)) minFee = FeeMoney(afr, afrf::MinFee);
        if (FeeIsSet(afr, afrf::ServiceCharge)) charge = FeeMoney(afr, afrf::ServiceCharge);
    }
}

// An advisor name naming a client column ("CDT_RepName", or a text holding "%CDT_RepName%") becomes the
// client's value of it, and the client's rep fee percent, when set, the advisor's percent.
void TakeClientAdvisor(TADOrec* client, TAdvisorRec& advisor) {
    // "Rep %CDT_ClientGroup% fee" is reduced to CDT_ClientGroup; the words around the percent
    // signs are dropped from the result too.
    std::string column = advisor.AdvisorName;
    if (column.find('%') != std::string::npos) column = TextBetweenChars(column, '%', '%');
    column = Trim(column);
    // An ordinary name such as "Jones" leaves here and keeps the schedule's percent.
    if (!StartsText(RecTypeFieldPrefix(cdtf::kRecType), column)) return;
    const int fld = FieldIdByName(cdtf::kRecType, column);
    // Text with the client prefix that names no known column stays as a literal name.
    if (fld <= 0) return;
    // Cleared before the client is checked, so an account without a client row gets an empty name
    // and not the name of a column.
    advisor.AdvisorName.clear();
    if (!client) return;
    advisor.AdvisorName = FeeText(*client, fld);
    if (FeeIsSet(*client, cdtf::RepFeePct)) advisor.AdvisorPctOfFee = FeeFloat(*client, cdtf::RepFeePct);
}

// Net deposits between two dates with their day-weighted sums. A deposit of 9,100 made 90 days
// before the end adds 9,100 to Net and 819,000 to DaysTimesNet; callers divide the latter by a
// number of days to get an average.
TFeeDpf FeeNetDpf(TRptPfcalcs& calcs, std::string_view acct, TDateTime from, TDateTime to,
                  std::string_view exclSymbols, bool feeExcl, const TacSet& exclTacs) {
    TFeeDpf r;
    r.Net = calcs.GetNetDpf(nullptr, from, to, acct, "", "*", "", "", "", "", "", r.Excluded, r.DaysTimesExcl,
                            r.DaysTimesNet, exclSymbols, false, feeExcl, exclTacs);
    return r;
}

// The value of the account on one day; the excluded and margin parts come back through the
// references, and the accrued amount is dropped.
Currency FeePositionValue(TRptPfcalcs& calcs, std::string_view acct, TDateTime day, std::string_view exclSymbols,
                          bool feeExcl, Currency& excluded, Currency& margin) {
    Currency accrued;
    return calcs.GetPositionValue(day, acct, "", "*", "", "", "", "", "", excluded, margin, exclSymbols, false,
                                  feeExcl, false, accrued);
}

// End value less begin value less net deposits, so both values must be set in the object first. It
// uses the list's profit exclusions, not those of the basis, so its net deposits can differ from
// the object's NetDeposits. D returns the day-weighted deposits for the incentive hurdle.
Currency FeePeriodProfit(const TFeeObj& o, const TCalcsMgmtFeeList& list, TRptPfcalcs& calcs,
                         std::string_view exclSymbols, bool feeExcl, Currency& D) {
    const TFeeDpf n =
        FeeNetDpf(calcs, o.AcctNum, o.StartDate, o.EndDate, exclSymbols, feeExcl, list.ProfitExcludedTacs);
    D = n.DaysTimesNet;
    return o.FeeEndValue - o.FeeBegValue - n.Net;
}

}  // namespace qv::feeobj_detail

namespace qv {

using namespace feeobj_detail;

// The common rounding of fee amounts to two decimals: 249.3151 becomes 249.32.
Currency FeeCents(double amount) { return Currency::FromDouble(RoundVariantTo(amount, 2)); }

TFeeMethod FeeMethodOf(int Stored) {
    // The test relies on fm_NoFee and fm_AvgEODValFee being the lowest and highest methods. A
    // method added above the upper bound would bill nothing until the bound is moved.
    return Stored >= fm_NoFee && Stored <= fm_AvgEODValFee ? static_cast<TFeeMethod>(Stored) : fm_NoFee;
}

TFeeGroup FeeGroupOf(int Stored) {
    return Stored >= fg_None && Stored <= fg_AcctCode ? static_cast<TFeeGroup>(Stored) : fg_None;
}

// Must run again whenever TotalFees changes. A total of 1,247.26 taxed at 10 % gives 1,371.99,
// which is also the amount to debit.
void SetFeesPlusTax(TFeeObj& Obj) {
    Obj.FeesPlusTax = FeeCents(Obj.TotalFees.ToDouble() * (1 + Obj.TaxRateOnFees / 100));
    Obj.DebitAmount = Obj.FeesPlusTax;
}

void SplitAdvisorShare(TFeeObj& Obj) {
    Obj.AdvisorRec.AdvisorShareOfFee = FeeCents(Obj.TotalFees.ToDouble() * Obj.AdvisorRec.AdvisorPctOfFee / 100);
    // The manager takes the remainder and not a rounded share of its own, so the two always add up
    // to the total: 124.73 and 1,122.53 of 1,247.26 at 10 %.
    Obj.AdvisorRec.MgrShareOfFee = Obj.TotalFees - Obj.AdvisorRec.AdvisorShareOfFee;
}

Currency CalcAmountInRange(TFeeLayered Layered, Currency Amount, Currency Floor, Currency Ceiling) {
    // A flat band bills the whole amount once the floor is reached and ignores the ceiling.
    if (Layered == fl_Flat) return Amount >= Floor ? Amount : Currency();
    if (Layered != fl_Layered) return Amount;
    // The band is measured on the magnitude and the sign is put back at the end, so a negative
    // basis gives a credit in the same bands.
    const Currency a = Amount.Abs();
    Currency inRange;
    // With a band of 1,000,000 to 2,000,000, an amount of 2,500,000 fills it with 1,000,000 and
    // 1,500,000 takes 500,000 of it. At or below the floor the result stays zero.
    if (a > Ceiling)
        inRange = Ceiling - Floor;
    else if (a > Floor)
        inRange = a - Floor;
    return Amount > Currency() ? inRange : -inRange;
}

double GetUniformMonthFactor(int Days, TDateTime EndDate) {
    // Periods without days, and those of a year or more, are not evened out.
    if (Days <= 0 || Days > 364) return 1;
    EndDate = std::floor(EndDate);
    // Counts whole calendar months forward from the start date. For 45 days to 15 May 2024 it goes
    // from 31 March to 30 April, one month.
    TDateTime e = EndDate - Days;
    double months = 0;
    while (e < EndDate) {
        e = IncMonthsKeepMonthEnd(1, e);
        if (e > EndDate) {
            // The step that passed the end is undone so that the rest can be measured from the
            // last whole month: 31 May goes back to 30 April.
            e = IncMonthsKeepMonthEnd(-1, e);
            break;
        }
        months += 1;
    }
    // The remaining days count as a part of the end date's month, here 15 / 31.
    if (e < EndDate && EndDate > 1) months += (EndDate - e) / DaysInMonth(EndDate);
    // Turns the months into days of equal twelfths of a year, over the real days. 91 days to 31
    // March 2024 are three months: 3 x 366 / 12 / 91 = 91.5 / 91, about 1.0055.
    return months * (IsLeapYear(YearOf(EndDate)) ? 366 : 365) / 12.0 / Days;
}

TCalcsFeeObj::TCalcsFeeObj(const TCalcsMgmtFeeList* iMgmtFeeList) {
    // The list is kept as a pointer, not owned, and must outlive the object. It may be null for
    // objects that only take layer copies.
    MgmtFeeList = iMgmtFeeList;
    ResetDetailVariables();
}

// Dereferences the list, so it cannot be used on an object built with a null one.
TFsvOps& TCalcsFeeObj::FsvOps() const { return static_cast<const TCalcsMgmtFeeList*>(MgmtFeeList)->FsvOps; }

// Works in a fixed order: identity, billed period, values, deposits, basis, rate, then the fees
// and their total. Each stage reads fields set by the ones before it, so moving a step changes the
// bill.
void TCalcsFeeObj::ComputeValues(TCalcsMgmtFeeList& MFList, TADOrec* ADTrec, TADOrec* AFRrecs, TDateTime iStartDate,
                                 TDateTime iEndDate, TRptPfcalcs& RptPFcalcs, std::string_view ExclSymbols,
                                 bool DoIncentFee) {
    // Clears what an earlier computation left; the early returns below rely on it to leave the
    // fees unset.
    ResetDetailVariables();
    StartDate = iStartDate;
    EndDate = iEndDate;
    if (!ADTrec || !ADTrec->IsOnRecord()) return;
    TADOrec& adt = *ADTrec;
    TFsvOps& ops = MFList.FsvOps;

    AcctNum = Utf8Truncate(FeeText(adt, adtf::ClientAccountNumber), kFeeAcctChars);
    ClientId = Utf8Truncate(FeeText(adt, adtf::TaxIdentifier), kFeeAcctChars);
    // The client row once for the family, the client group and the advisor.
    const std::unique_ptr<TADOrec> client = Trim(ClientId).empty() ? nullptr : ops.GetCDTrec(ClientId, "*");
    TADOrec* const clientRow = client && client->IsOnRecord() ? client.get() : nullptr;
    if (clientRow) {
        Family = Utf8Truncate(FeeText(*clientRow, cdtf::Family), kFeeAcctChars);
        CliGroup = Utf8Truncate(FeeText(*clientRow, cdtf::ClientGroup), kFeeAcctChars);
    }
    AcctGroup = Utf8Truncate(FeeText(adt, adtf::AccountGroup), kFeeAcctChars);
    ShortAccountName = Utf8Truncate(FeeText(adt, adtf::ShortAccountName), 30);
    AvailCash = FeeMoney(adt, adtf::AvailCash);
    BaseCurrency = Utf8Truncate(FeeText(adt, adtf::BaseCurrency), 4);
    const std::string billingAcct = Trim(FeeText(adt, adtf::BillingAcctNum));
    // An account without a billing account of its own is debited itself.
    DebitAccount = Utf8Truncate(billingAcct.empty() ? AcctNum : billingAcct, kFeeAcctChars);
    AcctOpenDate = FeeDay(adt, adtf::DateOpened);
    // Without a schedule row the object carries the account's identity and no fees.
    if (!AFRrecs || !AFRrecs->IsOnRecord()) return;
    TADOrec& afr = *AFRrecs;

    FeeClass = Utf8Truncate(FeeText(afr, afrf::FeeClass), kFeeClassChars);
    // Clamped but not mapped to a known value: CalcAmountInRange returns the whole amount for a
    // layering it does not know.
    FeeLayered = static_cast<TFeeLayered>(std::clamp(FeeInt(afr, afrf::FeeLayering), 0, 255));
    FeeMethod = FeeMethodOf(FeeInt(afr, afrf::FeeMethod));
    FeeUseGroup = FeeGroupOf(FeeInt(afr, afrf::UseGroupValues));
    switch (FeeUseGroup) {
        case fg_TaxId: FeeGroup = ClientId; break;
        case fg_Family: FeeGroup = Family; break;
        case fg_ClientGrp: FeeGroup = CliGroup; break;
        case fg_AcctGrp: FeeGroup = AcctGroup; break;
        case fg_AcctCode: FeeGroup = FeeText(adt, adtf::AccountCode); break;
        case fg_None: break;
    }
    FeeGroup = Utf8Truncate(FeeGroup, kFeeClassChars);
    FeeUseUniformPrd = FeeFlag(afr, afrf::AssumeUniformPeriods);
    IncentPeriod = Utf8Truncate(MFList.IncentBillingPeriod, 40);

    // The billed period: advance billing covers the months after the end date.
    FeeBaseDate = StartDate;
    FeeCloseDate = EndDate;
    BillingMons = FeeInt(afr, afrf::BillingMonths);
    // Months not given are taken from the calendar months of the period: December to March is 3 -
    // 12 = -9, plus 12 makes 3.
    if (BillingMons == 0) {
        BillingMons = MonthOf(FeeCloseDate) - MonthOf(FeeBaseDate);
        if (BillingMons < 0) BillingMons += 12;
    }
    if (FeeMethod == fm_AdvFee || FeeMethod == fm_AdvAdjFee) {
        FeeBaseDate = EndDate;
        FeeCloseDate = EndDate;
        // Stepping month by month keeps month ends: 31 March reaches 30 June after three steps.
        for (int i = 0; i < BillingMons; ++i) FeeCloseDate = IncMonthsKeepMonthEnd(1, FeeCloseDate);
    }
    // Whole days, the first one not counted: 31 December to 31 March 2024 is 91.
    BillingDays = static_cast<std::int32_t>(std::floor(FeeCloseDate) - std::floor(FeeBaseDate));
    BillingPeriod = Utf8Truncate(FormatUserDate(FeeBaseDate) + "~" + FormatUserDate(FeeCloseDate), 40);
    FullBillingDays = MFList.FullBillingDays;
    // Has to follow the closing date, which decides the length of a stored 366.
    DaysPerYr = FeeDaysPerYear(FeeInt(afr, afrf::DaysPerYear), FeeCloseDate);

    const TValuePoints points =
        FeeFlag(afr, afrf::MonthEndValsOnly) ? TValuePoints::MonthEndValPts : TValuePoints::AllValuePoints;
    const bool feeExcl = FeeFlag(afr, afrf::UseSecFactors);

    // Values with their excluded and margin parts; a negative exclusion (a fee factor above 1) is a surcharge.
    Currency begExcl, begMrgn, endExcl, endMrgn, avgExcl, avgMrgn, surcharge;
    if (FeeMethod == fm_ReconValue) {
        FeeEndValue = RptPFcalcs.GetARCValueForAcct(EndDate, AcctNum, endExcl, ExclSymbols, feeExcl);
        FeeBegValue = FeeAvgValue = FeeEndValue;
    } else {
        FeeBegValue = FeePositionValue(RptPFcalcs, AcctNum, StartDate, ExclSymbols, feeExcl, begExcl, begMrgn);
        // No value yet before the first transaction: the opening deposits begin the period.
        if (FeeBegValue.IsZero() && StartDate < MFList.FirstPTRdate)
            FeeBegValue = FeeNetDpf(RptPFcalcs, AcctNum, StartDate, MFList.FirstPTRdate, ExclSymbols, feeExcl, {}).Net;
        FeeEndValue = FeePositionValue(RptPFcalcs, AcctNum, EndDate, ExclSymbols, feeExcl, endExcl, endMrgn);
        if (FeeMethod == fm_AvgBODValFee || FeeMethod == fm_AvgEODValFee || MFList.DisplAvgValue) {
            // An account opened on or after the start is averaged from the day before its opening.
            const TDateTime avgStart = StartDate <= AcctOpenDate ? AcctOpenDate - 1 : StartDate;
            Currency dpfAdjBeg;
            FeeAvgValue = RptPFcalcs.GetAvgValue(nullptr, avgStart, EndDate, AcctNum, "", "*", "", "", "", "", "",
                                                 avgExcl, avgMrgn, ExclSymbols, false, feeExcl,
                                                 FeeMethod == fm_AvgEODValFee, dpfAdjBeg, points, false);
            // End-of-day averaging bills one day more when trading began on or after the first
            // averaged day. This comes before the fee and the deposit adjustments, which use the
            // new count.
            if (FeeMethod == fm_AvgEODValFee && MFList.FirstPTRdate >= avgStart) ++BillingDays;
        }
        if (begExcl < Currency()) {
            surcharge = begExcl.Abs();
            begExcl = Currency();
        }
        // A surcharge found at the end replaces one found at the beginning. A negative average
        // exclusion is only dropped.
        if (endExcl < Currency()) {
            surcharge = endExcl.Abs();
            endExcl = Currency();
        }
        if (avgExcl < Currency()) avgExcl = Currency();
    }
    // Margin is taken off the exclusions below and so enters the basis; without the flag it counts
    // as zero.
    if (!FeeFlag(afr, afrf::BillGrossValue)) begMrgn = endMrgn = avgMrgn = Currency();

    MinFee = FeeMoney(afr, afrf::MinFee);
    IncentivePct = FeeFloat(afr, afrf::IncentiveRate);
    TaxRateOnFees = FeeFloat(afr, afrf::TaxRateOnFee);
    if (FeeMethod == fm_NoFee) {
        FeePctPerYr = 0;
        MinFee = ServiceCharges = Currency();
        IncentivePct = 0;
    }

    Currency D, E, XD;  // day-weighted deposits and exclusions, excluded deposits
    if (FeeMethod != fm_ReconValue) {
        const TFeeDpf dpf =
            FeeNetDpf(RptPFcalcs, AcctNum, StartDate, EndDate, ExclSymbols, feeExcl, MFList.BaseAdjExcludedTacs);
        NetDeposits = dpf.Net;
        D = dpf.DaysTimesNet;
        E = dpf.DaysTimesExcl;
        XD = dpf.Excluded;
        // The average number of days the deposits were held: 819,000 / 9,100 = 90.
        if (!NetDeposits.IsZero()) DepositDays = D.ToDouble() / NetDeposits.ToDouble();
    }

    const Currency X = Currency::FromDouble(FeeFloat(adt, adtf::FeeExcludedValue));
    const double b = BillingDays;
    switch (FeeMethod) {
        case fm_AvgBODValFee:
        case fm_AvgEODValFee:
            Exclusions = avgExcl + X - avgMrgn;
            AmountInRange = FeeAvgValue - Exclusions;
            break;
        case fm_BegValFee:
        case fm_BegValAdjFee:
            Exclusions = begExcl + X - begMrgn;
            if (FeeMethod == fm_BegValAdjFee && BillingDays > 0) {
                // Each deposit counts for the part of the period it was there: 9,100 x 90 / 91
                // adds 9,000 to the begin value.
                DepositAdj = D / b;
                Exclusions += E / b;
            }
            AmountInRange = FeeBegValue + DepositAdj - Exclusions;
            break;
        case fm_AdvAdjFee: {
            Exclusions = endExcl + X - endMrgn;
            // Deposits count from the last schedule change when that is later than the list's base date.
            const TDateTime prior =
                PriorRateDate(ops, FeeText(afr, afrf::FeeClass), FeeDay(afr, afrf::EffectiveDate));
            const TDateTime A = std::max(MFList.AdjBaseDate, prior);
            const double n = std::floor(EndDate) - std::floor(A);
            // Less than one whole day leaves no period to average over, so no adjustment is made.
            if (n >= 1) {
                const TFeeDpf adj =
                    FeeNetDpf(RptPFcalcs, AcctNum, A, EndDate, ExclSymbols, feeExcl, MFList.BaseAdjExcludedTacs);
                DepositAdj = adj.DaysTimesNet / n;
                if (!adj.Net.IsZero()) DepositDays = adj.DaysTimesNet.ToDouble() / adj.Net.ToDouble();
                Exclusions += adj.DaysTimesExcl / n;
            }
            AmountInRange = FeeEndValue + DepositAdj - Exclusions;
            break;
        }
        case fm_EndValAdjFee:
            Exclusions = endExcl + X - endMrgn;
            if (BillingDays > 0) {
                // The end value already holds the deposits in full, so the part for the days
                // before they arrived is taken off: -(9,100 x 91 - 9,100 x 90) / 91 = -100.
                DepositAdj = -(NetDeposits * b - D) / b;
                Exclusions -= (XD * b - E) / b;
            }
            AmountInRange = FeeEndValue - Exclusions + DepositAdj;
            break;
        default:  // no fee, end value, advance billing, reconciled value
            Exclusions = endExcl + X - endMrgn;
            AmountInRange = FeeEndValue - Exclusions;
            break;
    }
    const bool depositAdjusted =
        FeeMethod == fm_BegValAdjFee || FeeMethod == fm_EndValAdjFee || FeeMethod == fm_AdvAdjFee;
    // Only the deposit-adjusted methods may carry a negative basis, and so a credit; the others
    // stop at zero.
    if ((!depositAdjusted && AmountInRange < Currency()) || FeeMethod == fm_NoFee) AmountInRange = Currency();
    FeeBasis = AmountInRange;

    const double basis = FeeBasis.ToDouble();
    // A surcharge of 500 on a basis of 10,000 gives 1.05; exclusions of 25,000 beside a basis of
    // 75,000 give 0.75. The 0.001 limits keep near-zero values out of the divisions.
    if (surcharge > Currency() && basis > 0.001)
        SecFactor = 1 + surcharge.ToDouble() / basis;
    else if (basis + Exclusions.ToDouble() > 0.001)
        SecFactor = basis / (basis + Exclusions.ToDouble());
    else
        SecFactor = 0;

    if (FeeMethod != fm_NoFee) {
        FeePctPerYr = FeeFloat(afr, afrf::FeeRate);
        // A period return below the threshold bills the down-market rate, whether or not an incentive
        // fee is asked for.
        const double invested = (FeeBegValue + NetDeposits).ToDouble();
        if (FeeIsSet(afr, afrf::DownMktThreshhold) && FeeIsSet(afr, afrf::DownMktFeeRate) && invested > 0.001) {
            Currency unusedD;
            // PrdProfit stays set afterwards, even when no incentive fee is asked for.
            PrdProfit = FeePeriodProfit(*this, MFList, RptPFcalcs, ExclSymbols, feeExcl, unusedD);
            if (PrdProfit.ToDouble() / invested * BillingDays / DaysPerYr < FeeFloat(afr, afrf::DownMktThreshhold))
                FeePctPerYr = FeeFloat(afr, afrf::DownMktFeeRate);
        }
    }
    // Must be set before the asset fee and the incentive fee, which both apply it.
    if (const double discount = FeeFloat(adt, adtf::MgmtFeeDiscountPct); discount > 0) DiscountPct = discount;
    SetAssetFee(*this, MFList.UniformFactor);

    IncentiveFee = DoIncentFee && FeeMethod != fm_NoFee
                       ? ComputeIncentiveFee(MFList, adt, afr, RptPFcalcs, ExclSymbols)
                       : Currency();

    if (FeeMethod != fm_NoFee) {
        // The charge starts from zero, so a floor row without one bills none, while MinFee keeps
        // the current row's value as its fallback.
        ServiceCharges = Currency();
        TakeBandCharges(afr, MinAmount, MinFee, ServiceCharges);
    }
    const double charge = ServiceCharges.ToDouble();
    // As a yearly percent, 50 on a basis of 100,000 is 12,465.75 for 91 of 365 days. Prorated, a
    // charge of 50 is 25 for 91 of 182 full days; with no full days known it stays 50.
    if (MFList.ServiceFeeAsPct)
        ServiceCharges = FeeCents(basis * charge / 100 * BillingDays / DaysPerYr * MFList.UniformFactor);
    else if (MFList.ProrateServiceFee && FullBillingDays != 0)
        ServiceCharges = FeeCents(static_cast<double>(BillingDays) / FullBillingDays * charge);

    if (FeeFlag(adt, adtf::UseFeeGrpOverride) && FeeInt(adt, adtf::FeeAssetMethod) == am_FeeGrpSum) {
        // The group's rate replaces the schedule's, so the asset fee is worked out again before
        // the total is formed.
        GrpAvgFeePct = MFList.GetFeeRateForAcctUsingAcctGroup(AcctNum, StartDate, EndDate, GroupBasis);
        FeePctPerYr = GrpAvgFeePct;
        SetAssetFee(*this, MFList.UniformFactor);
    }

    TotalFees = FeeCents((MgmtFee + ServiceCharges + IncentiveFee).ToDouble());
    SetFeesPlusTax(*this);

    AdvisorRec.AdvisorName = FeeText(afr, afrf::AdvisorName);
    AdvisorRec.AdvisorPctOfFee = FeeFloat(afr, afrf::AdvisorPctOfFee);
    TakeClientAdvisor(clientRow, AdvisorRec);
    // The shares stay zero here; InitFrom splits the fee for each layer.
    AdvisorRec.AdvisorShareOfFee = AdvisorRec.MgrShareOfFee = Currency();
}

void TCalcsFeeObj::InitFrom(int LayerNum, const TFeeObj& SrcFeeObj, double iUniformFactor, double FeePct,
                            double AmtPct, Currency& MinAmt, bool /*ApplyMinFee*/, std::string_view iBillingRange) {
    const TFeeObj src = SrcFeeObj;  // the flat band makes an object a layer of itself
    AcctNum = src.AcctNum;
    ClientId = src.ClientId;
    Family = src.Family;
    AcctGroup = src.AcctGroup;
    CliGroup = src.CliGroup;
    ShortAccountName = src.ShortAccountName;
    StartDate = src.StartDate;
    EndDate = src.EndDate;
    FeeClass = src.FeeClass;
    FeeMethod = src.FeeMethod;
    FeeLayered = src.FeeLayered;
    FeeUseGroup = src.FeeUseGroup;
    FeeGroup = src.FeeGroup;
    FeeUseUniformPrd = src.FeeUseUniformPrd;
    SecCategory = src.SecCategory;
    BillingPeriod = src.BillingPeriod;
    BillingDays = src.BillingDays;
    FeeBegValue = src.FeeBegValue;
    FeeEndValue = src.FeeEndValue;
    FeeAvgValue = src.FeeAvgValue;
    NetDeposits = src.NetDeposits;
    DepositDays = src.DepositDays;
    DepositAdj = src.DepositAdj;
    Exclusions = src.Exclusions;
    SecFactor = src.SecFactor;
    DiscountPct = src.DiscountPct;
    DaysPerYr = src.DaysPerYr;
    FeeBasis = src.FeeBasis;
    MinAmount = src.MinAmount;

    // AmtPct is a fraction and not a percent: 0.4 of a basis of 1,000,000 is 400,000.
    AmountInRange = FeeBasis * AmtPct;
    BillingRange = Utf8Truncate(LayerLetters(LayerNum) + " " + std::string(iBillingRange), 40);
    FeePctPerYr = FeePct;
    FeePctPerDay = DaysPerYr != 0 ? FeePct / DaysPerYr : 0;
    // Reads the days, discount and SecFactor from this object, so it must follow their copies
    // above.
    MgmtFee = FeeCents(AssetFee(FeePct, AmountInRange, *this, iUniformFactor));

    // The service charge and the incentive fee are billed once per account: layer 0 takes them, other
    // layers keep their own (none in a new object, its own in an object made a layer of itself).
    if (LayerNum == 0) {
        ServiceCharges = FeeCents(src.ServiceCharges.ToDouble());
        PriorIncentDate = src.PriorIncentDate;
        PriorIncentValue = src.PriorIncentValue;
        PriorCumProfit = src.PriorCumProfit;
        CurrentCumProfit = src.CurrentCumProfit;
        PrdProfit = src.PrdProfit;
        HighWaterProfit = src.HighWaterProfit;
        IncentiveBase = src.IncentiveBase;
        ProfitOverBase = src.ProfitOverBase;
        IncentivePct = src.IncentivePct;
        IncentiveFee = FeeCents(src.IncentiveFee.ToDouble());
    }
    MinFee = src.MinFee;
    TotalFees = MgmtFee + ServiceCharges + IncentiveFee;
    AvailCash = src.AvailCash;
    IncentPeriod = src.IncentPeriod;
    // Output only: the value passed in is not read.
    MinAmt = MinAmount + AmountInRange;
    TaxRateOnFees = src.TaxRateOnFees;
    BaseCurrency = src.BaseCurrency;
    DebitAccount = src.DebitAccount;
    SetFeesPlusTax(*this);
    AcctOpenDate = src.AcctOpenDate;
    AdvisorRec = src.AdvisorRec;
    FeeBaseDate = src.FeeBaseDate;
    FeeCloseDate = src.FeeCloseDate;
    // Needs both the total and the copied advisor percent.
    SplitAdvisorShare(*this);
}

// Zero means there is no override note, and -0.01 a note whose subject holds no readable amount,
// so callers can tell the two apart.
Currency TCalcsFeeObj::GetSrvcOverrideChrg() {
    constexpr std::int32_t kServiceChargeNote = 7;
    // No account would ask for the notes of every account.
    if (Trim(AcctNum).empty()) return Currency();
    // Looks far ahead so that notes dated in the future count as well.
    const TDateTime horizon = TodayFromClock() + 36500;
    const std::unique_ptr<TADOrec> note =
        FsvOps().GetANTrecs(AcctNum, "", "", 0, horizon, kServiceChargeNote, "*", true);
    if (!FoundBefore(note.get(), antf::CreateDate, horizon + 1)) return Currency();
    std::string amount = FeeText(*note, antf::Subject);
    // "x=25" is read as 25; a subject without an equals sign is read whole.
    if (const auto eq = amount.find('='); eq != std::string::npos) amount.erase(0, eq + 1);
    return StrToCurrDef(Trim(amount), Currency::FromDouble(-0.01));
}

}  // namespace qv
