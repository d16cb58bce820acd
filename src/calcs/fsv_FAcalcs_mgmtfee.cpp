// Management fees of fund participants and the generated fee rows.
#include "calcs/fsv_FAcalcs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "calcs/fsv_FAcalcs_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_MFEfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"

namespace qv::famgmt_detail {

// The fee methods as stored in PFA_MgmtFeeMethod.
constexpr int kBegValueMethod = 1;
// The beginning value plus the day-weighted deposits made before the period. Like method 1 it is
// never prorated for a new participant.
constexpr int kBegValueAdjMethod = 2;
// Charged on the same basis as method 1, but a participant without shares at the start can be
// billed from its first dealing instead.
constexpr int kProratedBegValueMethod = 3;
constexpr int kEndValueMethod = 4;
constexpr int kAvgValueMethod = 5;

// Whole days between the start day and the end's day, either way round.
int WholeDaysBetween(TDateTime FromDay, TDateTime ToDate) {
    // FromDay must already be a whole day, since only ToDate is floored here. From 31 December
    // 2023 to 31 March 2024 gives 91.
    return static_cast<int>(std::trunc(std::fabs(std::floor(ToDate) - FromDay)));
}

// The whole months of a period whose ends are both month ends or share their day of the month;
// false for any other period. Periods of a year or more count their years too.
bool EqualizedMonths(TDateTime FromDate, TDateTime ToDate, int& Months) {
    // Two month ends match even when their days differ, so 31 January to 29 February counts as one
    // month.
    const bool bothMonthEnds = IsMonthEnd(FromDate) && IsMonthEnd(ToDate);
    if (!bothMonthEnds && DayOf(FromDate) != DayOf(ToDate)) return false;
    // From 31 December 2023 to 31 March 2024: 12 * 1 + 3 - 12 = 3 months. On a false return Months
    // is left as the caller set it.
    Months = 12 * (YearOf(ToDate) - YearOf(FromDate)) + MonthOf(ToDate) - MonthOf(FromDate);
    return true;
}

// The participant's billing days from FromDate (made a whole day) to ToDate. With proration, a
// participant holding no shares at the start of a beginning-, end- or average-value method is billed
// from its first dealing after the start.
int GetMgmtFeeBillingDays(TCalcsFAcalcs& FA, std::string_view FAacctNum, int FeeMethod, TDateTime& FromDate,
                          TDateTime ToDate, bool ProrateForNewAccts) {
    // FromDate belongs to the caller, so the whole day set here, and any later start set below,
    // carries on into everything the caller computes from it.
    FromDate = std::floor(FromDate);
    int days = WholeDaysBetween(FromDate, ToDate);
    const bool prorated =
        FeeMethod == kProratedBegValueMethod || FeeMethod == kEndValueMethod || FeeMethod == kAvgValueMethod;
    if (prorated && ProrateForNewAccts && FA.GetCumFAshares(FromDate, FAacctNum, "*") <= 0) {
        auto first = FA.FsvOps.GetEarliestNextPFTrec(FA.FundPortfolioId, FAacctNum, FromDate, TacSet(), false,
                                                     "PFT_Date");
        // Without a later dealing the full period stands.
        if (first->IsOnRecord()) {
            FromDate = std::floor(first->TFldValue(pftf::Date).AsDate());
            days = WholeDaysBetween(FromDate, ToDate);
        }
    }
    return days;
}

// The day-weighted deposits of the participant before the period (the latest rows first, back to
// the previous management fee) and the days from the last row visited to the start.
struct TDepositWindow {
    // Sum of each deposit times its days before the start; withdrawals count negative. Dividing it
    // by the billing days gives the deposit adjustment.
    Currency Weighted;
    int Days = 0;
};

// Walks the participant's rows backwards from the day before FromDate, so that the walk can stop
// at the most recent management fee and older deposits stay out. With no rows, both results stay
// zero.
TDepositWindow ReadDepositWindow(TCalcsFAcalcs& FA, std::string_view FAacctNum, std::string_view AcctClass,
                                 TDateTime FromDate) {
    static const TacSet kEndsWalk = {TacFromCode("MFE"), TacFromCode("MFS")};
    static const TacSet kDeposits = {TacFromCode("RCV"), TacFromCode("DLV"), TacFromCode("BYD"),
                                     TacFromCode("SLW"), TacFromCode("LQD"), TacFromCode("PIC")};
    TDepositWindow w;
    auto rows = FA.FsvOps.GetPFTrecsForDateRange(FA.FundPortfolioId, FAacctNum, AcctClass, TacSet(), 2,
                                                 FromDate - 1, "PFT_Date,PFT_TAC,PFT_Amount");
    if (!rows->IsOnRecord()) return w;
    for (rows->FsLast(); !rows->Bof(); rows->Prior()) {
        // Set for every row visited, whatever its code, and before the fee check. The fee row that
        // ends the walk therefore gives the final day count.
        w.Days = static_cast<int>(std::trunc(FromDate - rows->TFldValue(pftf::Date).AsDate()));
        const TacNum tac = rows->TacVal(pftf::TAC);
        if (kEndsWalk.Has(tac)) break;
        // Money paid in is stored as a negative amount, so the sign is turned: a purchase of
        // -5,000 ten days before the start adds 50,000, a sale takes away.
        if (kDeposits.Has(tac)) w.Weighted += -rows->TFldValue(pftf::Amount).AsCurrency() * std::int64_t{w.Days};
    }
    return w;
}

// Everything one fee computation writes into its fee record.
struct TMgmtFeeValues {
    std::string AcctNum, RepId, TaxId, BillingPeriod;
    int FeeMethod = 0;
    int BillingDays = 0;
    Currency BegValue, EndValue, FeeAvgValue, DepositAdj, FeeBasis, MgmtFee;
    bool HasDilution = false;  // an excess rate to pay back
    Currency DilutionAdj;
    int DepositDays = 0;
    // The participant's own yearly rate, even when the fee is charged at the fund's maximum.
    double FeePctPerYr = 0;
    double NavPrice = 0;
    // Tells a quantity that was worked out from one that was not; without it the share field of
    // the fee record is not written.
    bool HasQuantity = false;
    double Quantity = 0;
};

// Stores all values in one edit. If any field or the post fails, the edit is cancelled and the
// exception passed on, so no half-filled fee row is kept.
void WriteFeeRecord(TCDSrec& MFErec, const TMgmtFeeValues& v) {
    MFErec.FsEdit();
    try {
        MFErec.TFld(mfef::AcctNum).SetAsString(v.AcctNum);
        MFErec.TFld(mfef::FeeMethod).SetAsString(std::to_string(v.FeeMethod));
        MFErec.TFld(mfef::RepId).SetAsString(v.RepId);
        MFErec.TFld(mfef::SortType).SetAsString("A");
        MFErec.TFld(mfef::TaxId).SetAsString(v.TaxId);
        MFErec.TFld(mfef::BillingPeriod).SetAsString(v.BillingPeriod);
        MFErec.TFld(mfef::BillingDays).SetAsString(std::to_string(v.BillingDays));
        MFErec.TFld(mfef::BegValue).SetAsCurrency(v.BegValue);
        MFErec.TFld(mfef::EndValue).SetAsCurrency(v.EndValue);
        MFErec.TFld(mfef::FeeAvgValue).SetAsCurrency(v.FeeAvgValue);
        MFErec.TFld(mfef::NetDeposits).SetAsCurrency(Currency());
        MFErec.TFld(mfef::DepositDays).SetAsCurrency(Currency(v.DepositDays));
        MFErec.TFld(mfef::DepositAdj).SetAsCurrency(v.DepositAdj);
        MFErec.TFld(mfef::FeeBasis).SetAsCurrency(v.FeeBasis);
        MFErec.TFld(mfef::FeePctPerYr).SetAsFloat(v.FeePctPerYr);
        MFErec.TFld(mfef::FeePctPerDay).SetAsFloat(v.FeePctPerYr / 365);
        MFErec.TFld(mfef::MgmtFee).SetAsCurrency(v.MgmtFee);
        if (v.HasDilution) MFErec.TFld(mfef::FADilutionAdj).SetAsCurrency(v.DilutionAdj);
        MFErec.TFld(mfef::FAnavPrice).SetAsFloat(v.NavPrice);
        if (v.HasQuantity) MFErec.TFld(mfef::FAQuantity).SetAsFloat(v.Quantity);
        // the caller's own insert is posted too
        MFErec.Post();
        MFErec.NeedToPost = false;
    } catch (...) {
        MFErec.Cancel();
        MFErec.NeedToPost = false;
        throw;
    }
}

}  // namespace qv::famgmt_detail

namespace qv {

// Both dates are in and out parameters: proration can move AcctFromDate to the participant's first
// dealing, and the caller sees the period really billed. A skipped account leaves MFErec
// untouched, which SetPFTrecForMgmtFee recognises by its being empty.
void TCalcsFAcalcs::CalcMFErecForMgmtFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime& AcctFromDate,
                                         TDateTime& AcctToDate, double ReinvestNAV, bool EqualizeMonths,
                                         bool ProrateForNewAccts, double MaxFeePct, TCDSrec& MFErec) {
    using namespace famgmt_detail;
    FsvOps.Progress("CalcMFErecForMgmtFee " + std::string(FAacctNum));
    if (!PFArecs) return;
    // PFArecs is shared by the calculator's methods, so the filter is tied to this scope and comes
    // off again on every return and on an exception.
    const TPushedFilter onAcct(*PFArecs, facalcs::AcctRowsUpTo(FAacctNum, AcctToDate));
    if (!PFArecs->IsOnRecord() || PFArecs->IsFrozen()) return;

    TMgmtFeeValues v;
    v.AcctNum = std::string(FAacctNum);
    v.FeeMethod = PFArecs->TFldValue(pfaf::MgmtFeeMethod).AsInteger();
    v.RepId = PFArecs->TFldValue(pfaf::RepAccount).AsString();
    if (Trim(v.RepId).empty()) v.RepId = FsvOps.UserId();
    v.TaxId = PFArecs->TFldValue(pfaf::AcctTaxId).AsString();
    const std::string acctClass = PFArecs->TFldValue(pfaf::AcctClass).AsString();
    const double acctPct = PFArecs->TFldValue(pfaf::MgmtFeePct).AsDouble();

    // Must come before the billing period text, the share counts and the NAV lookups, because it
    // may move AcctFromDate and they all have to use the moved date.
    const int days =
        GetMgmtFeeBillingDays(*this, FAacctNum, v.FeeMethod, AcctFromDate, AcctToDate, ProrateForNewAccts);
    v.BillingDays = days;
    v.BillingPeriod = FormatUserDate(AcctFromDate) + "~" + FormatUserDate(AcctToDate);

    double navShares = 0;
    std::uint8_t navFlag = 0;
    // The end value uses the caller's reinvestment NAV, while the beginning value below looks up
    // the NAV of the start date.
    v.EndValue = Currency::FromDouble(ReinvestNAV * GetCumFAshares(AcctToDate, FAacctNum, "*"));
    v.NavPrice = ReinvestNAV;
    const double begShares = GetCumFAshares(AcctFromDate, FAacctNum, "*");
    v.BegValue = Currency::FromDouble(begShares * GetNAVprice(AcctFromDate, navShares, navFlag, PFTTac));
    double avgShares = 0, avgValue = 0;
    CalcAveragePct(FAacctNum, "", AcctFromDate, AcctToDate, avgShares, avgValue);
    v.FeeAvgValue = Currency::FromDouble(avgValue);

    const TDepositWindow deposits = ReadDepositWindow(*this, FAacctNum, acctClass, AcctFromDate);
    v.DepositDays = deposits.Days;

    Currency basis;
    switch (v.FeeMethod) {
        case kBegValueMethod:
        case kProratedBegValueMethod: basis = v.BegValue; break;
        case kBegValueAdjMethod:
            // A period of no days would divide by zero, so the adjustment then stays zero. A
            // weighted sum of 50,000 over 100 days adds 500 to the basis.
            if (days >= 1) v.DepositAdj = deposits.Weighted / static_cast<double>(days);
            basis = v.BegValue + v.DepositAdj;
            break;
        case kEndValueMethod: basis = v.EndValue; break;
        case kAvgValueMethod: basis = v.FeeAvgValue; break;
        default: break;  // no fee
    }

    // Charged through the NAV at the fund's maximum rate, the participant gets the excess back in shares.
    double yearly = acctPct, excess = 0;
    v.FeePctPerYr = acctPct;
    // Only MFE is charged at the maximum. With a maximum of 2 % and an own rate of 1 %, yearly is
    // 2 and excess 1; for other codes the excess stays 0.
    if (PFTTac == TacFromCode("MFE") && MaxFeePct > acctPct) {
        yearly = MaxFeePct;
        excess = MaxFeePct - acctPct;
    }
    double periodPct = days * yearly / 365, excessPct = days * excess / 365;
    int months = 0;
    // Equal months replace the day count: at 2 % a year, 31 December to 31 March costs 2 * 3 / 12
    // = 0.5 % whatever the number of days. Periods that do not fit keep the daily rates.
    if (EqualizeMonths && EqualizedMonths(AcctFromDate, AcctToDate, months)) {
        periodPct = yearly * months / 12;
        // months is an integer, so 12.0 is needed here; 3 / 12 would give 0 and lose the rebate.
        excessPct = months / 12.0 * excess;
    }

    const std::uint8_t amountDecs = FsvOps.FSUserPrefs().AmountDecPlaces;
    // Rounded before the fee is taken, so the fee follows from the basis stored in the record.
    basis = RoundCurrencyTo(basis, amountDecs);
    v.FeeBasis = basis;
    // Taking off the excess leaves the own rate, and a fee is negative. On a basis of 100,000 with
    // 0.5 % charged and 0.25 % excess it is -250.
    v.MgmtFee = Currency::FromDouble(RoundVariantTo((periodPct - excessPct) * -basis.ToDouble() / 100, amountDecs));
    // The upper limit keeps the divisor below above zero.
    v.HasDilution = excessPct > 0 && excessPct < 100;
    // The excess is grossed up, not just multiplied: 0.25 % on 100,000 gives (100 / 99.75 - 1) *
    // 100,000 = 250.63 at two decimals.
    if (v.HasDilution)
        v.DilutionAdj =
            Currency::FromDouble(RoundVariantTo((100 / (100 - excessPct) - 1) * basis.ToDouble(), amountDecs));

    // MFS pays the fee itself in shares, so its negative fee gives a negative quantity. MFE
    // returns the excess, a positive quantity.
    const bool sharesSold = PFTTac == TacFromCode("MFS") && !v.MgmtFee.IsZero();
    const bool sharesBack = PFTTac == TacFromCode("MFE") && !v.DilutionAdj.IsZero();
    if (sharesSold || sharesBack) {
        const bool atStart = v.FeeMethod == kBegValueMethod || v.FeeMethod == kBegValueAdjMethod;
        // The shares are priced on the day the basis belongs to: the start for the two unprorated
        // beginning-value methods, otherwise the end.
        const double nav = GetNAVprice(atStart ? AcctFromDate : AcctToDate, navShares, navFlag, PFTTac);
        v.NavPrice = nav;
        // Without a positive NAV there is no price to divide by, and the record gets no quantity.
        if (nav > 0) {
            const Currency worth = sharesSold ? v.MgmtFee : v.DilutionAdj;
            v.Quantity = RoundVariantTo(worth.ToDouble() / nav, QtyDecimal);
            v.HasQuantity = true;
        }
    }
    WriteFeeRecord(MFErec, v);
}

// Fills one generated row either from the already assigned fees or from a fresh computation, and
// posts it in both cases. The row must already carry its account number and code, which select the
// participant and the way the fee is settled.
void TCalcsFAcalcs::SetPFTrecForMgmtFee(TPFTrec& PFTrec, TGenerateTransactions& Gen, double MaxFeePct) {
    if (Gen.SumAssigned) {
        SetMFAsAndPFAsForAcct(PFTrec, Gen.FromDate, Gen.ToDate);
        return;
    }
    // A scratch record that only carries the results from CalcMFErecForMgmtFee to this row.
    TCDSrec fee(&FsvOps, mfef::kRecType, nullptr, false);
    // Copies, because proration may move the start. The description then shows the billed period
    // while Gen keeps its dates for the other accounts.
    TDateTime fromDate = Gen.FromDate, toDate = Gen.ToDate;
    CalcMFErecForMgmtFee(PFTrec.TFldValue(pftf::FAccountNum).AsString(), PFTrec.TacVal(pftf::TAC), fromDate, toDate,
                         Gen.ReinvestmentNAV, Gen.EqualizeMonths, Gen.ProrateForNewAccts, MaxFeePct, fee);

    // An account without a fee (no participant row by the period end, or frozen) leaves the record
    // empty: a row of no amount and no shares, which the generator drops.
    Currency amount, dilution, basis;
    double pctPerYr = 0, quantity = 0;
    int billingDays = 0;
    if (!fee.IsEmpty()) {
        amount = fee.TFldValue(mfef::MgmtFee).AsCurrency();
        dilution = fee.TFldValue(mfef::FADilutionAdj).AsCurrency();
        basis = fee.TFldValue(mfef::FeeBasis).AsCurrency();
        pctPerYr = fee.TFldValue(mfef::FeePctPerYr).AsDouble();
        quantity = fee.TFldValue(mfef::FAQuantity).AsDouble();
        TryStrToInt(Trim(fee.TFldValue(mfef::BillingDays).AsString()), billingDays);
    }

    std::string description = "Mgmt Fees  " + FormatDateMDY(false, fromDate) + "~" + FormatDateMDY(false, toDate) + "=";
    if (billingDays > 0) {
        const double daysPerYear = IsLeapYear(YearOf(fromDate)) ? 366 : 365;
        // The text shows the basis in whole units and the own rate for the days billed: 1 % a year
        // over 91 days reads 0.249%.
        description += FloatToStr(RoundVariantTo(basis.ToDouble(), 0)) + "*" +
                       FloatToStr(RoundVariantTo(pctPerYr * billingDays / daysPerYear, 3)) + "%";
    }
    if (!dilution.IsZero()) description += "-" + FloatToStr(dilution.ToDouble()) + "(in Shrs)";

    PFTrec.FsEdit();
    PFTrec.SeTFld(pftf::Amount, amount);
    PFTrec.SeTFld(pftf::AuxAmount, dilution);
    PFTrec.SeTFld(pftf::Description, description);
    PFTrec.SeTFld(pftf::Quantity, quantity);
    PFTrec.SeTFld(pftf::NAVprice, Gen.ReinvestmentNAV);
    PFTrec.SeTFld(pftf::Perturbed, true);
    dated::PostOpenRow(PFTrec);
    PFTrec.UpdateBatch();
}

// Adds up the MFA and PCA rows of the account over all its classes and puts the sum that fits the
// row's code into it. No fee is computed here.
void TCalcsFAcalcs::SetMFAsAndPFAsForAcct(TPFTrec& PFTrec, TDateTime StartDate, TDateTime EndDate) {
    const std::string acct = PFTrec.TFldValue(pftf::FAccountNum).AsString();
    if (cDebugLevel > 0) DebugTrace("SetMFAsAndPFAsForAcct " + acct);
    const TacNum mfa = TacFromCode("MFA"), pca = TacFromCode("PCA");
    Currency mfaSum, pcaSum;
    auto assigned = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, acct, "*", TacSet{mfa, pca}, StartDate, EndDate,
                                                  "PFT_Date,PFT_TAC,PFT_Amount");
    for (assigned->FsFirst(); assigned->IsOnRecord() && !assigned->Eof(); assigned->Next())
        (assigned->TacVal(pftf::TAC) == mfa ? mfaSum : pcaSum) += assigned->TFldValue(pftf::Amount).AsCurrency();

    // Every management-fee code pays out the assigned management fees, the concession codes the
    // assigned concessions.
    const TacNum tac = PFTrec.TacVal(pftf::TAC);
    const bool mgmt = IsTacMgmtFee(tac);
    // PCA rows of -30 and -20 give a PCS row the amount -50; without assigned rows the amount is
    // zero.
    const Currency amount = mgmt ? mfaSum : pcaSum;
    std::string description = mgmt ? "Sum MFA Fees " : "Sum PCA fees ";

    PFTrec.FsEdit();
    PFTrec.SeTFld(pftf::Amount, amount);
    // The NAV is the one already on the row. If it is not above zero, the row keeps the quantity
    // it came with, apart from rounding.
    const double nav = PFTrec.TFldValue(pftf::NAVprice).AsDouble();
    double quantity = PFTrec.TFldValue(pftf::Quantity).AsDouble();
    if (nav > 0 && (tac == TacFromCode("MFS") || tac == TacFromCode("PCS"))) {
        quantity = amount.ToDouble() / nav;
    } else if (nav > 0 && (tac == TacFromCode("MFE") || tac == TacFromCode("PCN"))) {
        PFTrec.SeTFld(pftf::AuxAmount, mfaSum + pcaSum);
        quantity = (mfaSum + pcaSum).ToDouble() / nav;
    }
    PFTrec.SeTFld(pftf::Quantity, RoundVariantTo(quantity, QtyDecimal));
    // month/day/year whatever the user's format: the fee-period readers expect it
    description += FormatFeePeriodDate(StartDate) + "~" + FormatFeePeriodDate(EndDate);
    // Read back from the row, so for a code that sets no auxiliary amount above, a value already
    // there still shows in the description.
    const Currency aux = PFTrec.TFldValue(pftf::AuxAmount).AsCurrency();
    if (aux > Currency()) description += "-" + FloatToStr(aux.ToDouble()) + "(in Shrs)";
    PFTrec.SeTFld(pftf::Description, description);
    PFTrec.FsPost();
}

}  // namespace qv
