// The security's schedules and what they give: the ex-date and payment date around a date, the
// payment per unit that applies on a date, accrued interest and dividends per unit, and the
// zero-coupon accreted price.
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SLFrec_util.h"

namespace qv {

namespace {

// SecList_ComputedData
constexpr int kSsSlcDivIntRate = 4;
constexpr int kSsSlcLastDivDate = 6;
constexpr int kSsSlcLastDivRate = 7;

// Compared after trimming and as exact text, so "00/00x00" counts as no schedule while another
// unreadable text does not.
constexpr std::string_view kSsEmptySchedule = "00/00x00";

// A blank text and the all-zero text both mean that there is no schedule. A text such as "13/45x4"
// passes this check and fails later, when its month and day read as 0.
bool SsNoSchedule(const std::string& text) {
    const std::string t = Trim(text);
    return t.empty() || t == kSsEmptySchedule;
}

// Both sides are cut to whole days before the subtraction, so a time of day does not shift the
// count. The result is negative when the second date is the earlier one.
int SsDaysBetween(TDateTime from, TDateTime to) { return static_cast<int>(DateOf(to) - DateOf(from)); }

TDateTime SsMonthEndOf(TDateTime d) {
    int y = 0, m = 0, day = 0;
    DecodeDate(d, y, m, day);
    return EncodeDate(y, m, DaysInAMonth(y, m));
}

// A schedule's month and day in a year. A day past the month's end (29 or 30 of February read from a
// quarterly schedule, 31 of a 30-day month) is that month's last day, as month-end schedules read.
TDateTime SsScheduleDate(int year, int month, int day) {
    // Month and day are checked before DaysInAMonth is asked. The 0 returned here means "no date"
    // to GetApplicExPayDates, which then does not step it.
    if (month <= 0 || day <= 0 || month > 12) return 0;
    const int last = DaysInAMonth(year, month);
    TDateTime d = 0;
    return TryEncodeDate(year, month, day > last ? last : day, d) ? d : 0;
}

// One step of a schedule with freq payments a year: 12 div freq months up to 12 a year (month ends
// kept), whole weeks up to 52, whole days above. Never 0, so every stepping loop ends.
TDateTime SsStep(TDateTime d, int freq, int direction) {
    // Integer division sets the step: 4 a year gives 3 months, 5 a year gives 2, and 7 to 12 a
    // year give 1. A frequency of 0 steps one month.
    if (freq <= 12) {
        const int months = freq > 0 ? 12 / freq : 1;
        return direction > 0 ? IncMonthsKeepMonthEnd(months, d) : DecMonthsKeepMonthEnd(months, d);
    }
    // The one-day default serves schedules above 365 a year. Otherwise 26 a year gives (52 / 26) *
    // 7 = 14 days, and 100 a year gives 365 / 100 = 3 days.
    int days = 1;
    if (freq <= 52)
        days = (52 / freq) * 7;
    else if (freq <= 365)
        days = 365 / freq;
    // The direction is a factor here, so it must be 1 or -1; the month branch looks only at its
    // sign.
    return d + direction * days;
}

// These types take the forward search in ApplicableDivIntDateFromSecIdSpec. Types not listed here,
// ddt_PriorPmtDatePerSpec among them, take the backward one.
bool SsIsNextType(TDivDatTypes t) {
    return t == TDivDatTypes::ddt_NextExDivDate || t == TDivDatTypes::ddt_NextPmtDate ||
           t == TDivDatTypes::ddt_NextRecordDate;
}

// These two read the payment schedule first. Record dates and ddt_PriorPmtDatePerSpec prefer the
// ex-date schedule, as the ex-dates do.
bool SsIsPaymentType(TDivDatTypes t) {
    return t == TDivDatTypes::ddt_PriorPmtDate || t == TDivDatTypes::ddt_NextPmtDate;
}

// 30/360 days from one date to the other.
int SsDays30360(TDateTime from, TDateTime to) {
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    DecodeDate(from, y1, m1, d1);
    DecodeDate(to, y2, m2, d2);
    // The February rule comes after the rule for 31sts, so 28 February to 31 March counts 31 days.
    if (d1 == 31) d1 = 30;
    // An end on the 31st is pulled back only when the start is at the 30th: 31 March to 31 May
    // counts 60 days, but 15 January to 31 March keeps the 31 and counts 76.
    if (d2 == 31 && (d1 == 30 || d1 == 31)) d2 = 30;
    // The month end depends on the start's year: 28 February 2024 is not one, so from there to 31
    // March 2024 counts 33 days.
    if (m1 == 2 && d1 == DaysInAMonth(y1, 2)) d1 = 30;
    return (y2 - y1) * 360 + (m2 - m1) * 30 + d2 - d1;
}

}  // namespace

// Finds the last payment date on or before the period end, then the last ex-date on or before that
// payment date, and returns the days from one to the other. An end of 0 means today.
int TSLFrec::GetApplicExPayDates(TDateTime PrdEndDate, TDateTime& ApplicExDate, TDateTime& ApplicPayDate,
                                 std::uint16_t& Freq) {
    ApplicExDate = ApplicPayDate = 0;
    Freq = 0;
    std::uint16_t payMon = 0, payDay = 0, payFreq = 0, exMon = 0, exDay = 0, exFreq = 0;
    GetPmtMonDayFreq(TFldValue(slff::PaymentDates).AsString(), payMon, payDay, payFreq);
    GetPmtMonDayFreq(TFldValue(slff::ExDivDates).AsString(), exMon, exDay, exFreq);
    // One frequency steps both dates, and the ex-date schedule's wins when it has one.
    Freq = exFreq > 0 ? exFreq : payFreq;
    const TDateTime end = PrdEndDate == 0 ? Date() : DateOf(PrdEndDate);
    TDateTime ex = 0, pay = 0;
    try {
        // Weekly and daily schedules on the grid of the schedule date's dates (anchored a year back).
        const int year = YearOf(end) - (Freq > 12 ? 1 : 0);
        ex = SsScheduleDate(year, exMon, exDay);
        pay = SsScheduleDate(year, payMon, payDay);
        // An unreadable payment schedule borrows the ex-date: "03/15x4" with payments "13/01x4"
        // gives 15 March for both.
        if (pay == 0) pay = ex;
        // The first loop carries the date past the end and the second brings it back to the last
        // one not after it. For an end of 10 February 2024, 15 March 2024 is already past it, so
        // only the second loop moves, to 15 December 2023.
        if (pay > 0) {
            while (pay <= end) pay = SsStep(pay, Freq, 1);
            while (pay > end) pay = SsStep(pay, Freq, -1);
        }
        // The ex-date is measured against the payment date found above, not against the period
        // end, so this block has to come second. Ex-dates on the 20th with a payment on 15 March
        // 2024 give 20 December 2023, 86 days earlier.
        if (ex > 0) {
            while (ex <= pay) ex = SsStep(ex, Freq, 1);
            while (ex > pay) ex = SsStep(ex, Freq, -1);
        }
    } catch (const Exception&) {
        ex = pay = 0;  // stepped out of the calendar
    }
    ApplicExDate = ex;
    ApplicPayDate = pay;
    // A result of 0 can mean that both dates fall on one day or that one is missing; the two date
    // outputs tell these cases apart.
    return ex > 0 && pay > 0 ? SsDaysBetween(ex, pay) : 0;
}

// Chooses a schedule text, places its month and day in a year near the day, and steps from there
// to the date before or after it. Without a schedule the day itself comes back with frequency 1;
// an unreadable schedule, or one that steps out of the calendar, gives 0.
TDateTime TSLFrec::ApplicableDivIntDateFromSecIdSpec(TDateTime ObjDate, TDivDatTypes DivDateType,
                                                     std::uint16_t& PmtFreq) {
    const TDateTime objDay = DateOf(ObjDate);
    // Set before the early return, so a security without a schedule reports one payment a year.
    PmtFreq = 1;
    const std::string exText = TFldValue(slff::ExDivDates).AsString();
    const std::string payText = TFldValue(slff::PaymentDates).AsString();
    std::string text;
    // Each kind of date falls back on the other schedule when its own is missing. With only
    // payments "03/15x4", a question for the next ex-date on 20 May 2024 gives 15 June 2024.
    if (!SsIsPaymentType(DivDateType) && !SsNoSchedule(exText))
        text = exText;
    else if (!SsNoSchedule(payText))
        text = payText;
    else
        text = exText;
    if (SsNoSchedule(text)) return objDay;

    const TDateTime issuance = slfrec::Day(*this, slff::IssueDate);
    // The first payment date is read only if the record carries that field; 0 switches off the
    // rule that uses it below.
    const TDateTime firstPmt = TFindField(slff::FirstPmtDate) ? slfrec::Day(*this, slff::FirstPmtDate) : 0;
    const TDateTime maturity = slfrec::Day(*this, slff::MaturityDate);
    std::uint16_t mon = 0, day = 0;
    GetPmtMonDayFreq(text, mon, day, PmtFreq);
    // A frequency of 0 must leave here, because the steps below divide by it.
    if (mon == 0 || day == 0 || PmtFreq == 0) return 0;
    const int freq = PmtFreq;
    const int objYear = YearOf(objDay);
    // From 28 February on, a February day counts as the month end whatever the year, so "02/28x1"
    // lands on 29 February in leap years. In other months the day must reach the month's length,
    // as 30 does in April.
    const bool monthEnd = (mon == 2 && day >= 28) || day >= DaysInAMonth(objYear, mon);
    // Adding months alone would lose the month end: 28 February plus three months is 28 May, which
    // is moved on to 31 May.
    const auto stepMonths = [monthEnd](TDateTime d, int months) {
        const TDateTime r = IncMonth(d, months);
        return monthEnd ? SsMonthEndOf(r) : r;
    };

    TDateTime d = 0;
    try {
        if (SsIsNextType(DivDateType)) {
            // Weekly and daily schedules step from the prior dates' anchor, so that next and prior
            // dates fall on one grid; each year's month and day would start another one. Denser
            // schedules do not step: their next date stays two years on, never before the day.
            const int year = freq > 12 && freq <= 365 ? objYear - 1 : objYear + 2;
            // A month-end schedule lands on its month's last day in every year, February of a leap
            // year included.
            if (!TryEncodeDate(year, mon, monthEnd ? DaysInAMonth(year, mon) : day, d)) return 0;
            if (freq <= 12) {
                const int step = 12 / freq;
                // The walk goes back from two years ahead until the date is on or before the day,
                // then one step forward if it fell before. With "03/15x4" on 20 May 2024 it stops
                // at 15 March 2024 and returns 15 June. A date that meets the day exactly is kept
                // as the next date.
                if (d != objDay) {
                    while (d > objDay) d = stepMonths(d, -step);
                    if (d < objDay) d = stepMonths(d, step);
                }
                if (monthEnd) d = SsMonthEndOf(d);
            } else if (freq <= 365) {
                // Unlike the monthly walk, this one moves past a date equal to the day: a weekly
                // schedule with a date on Monday 20 May 2024 gives 27 May as the next.
                const int step = freq <= 52 ? (52 / freq) * 7 : 365 / freq;
                while (d <= objDay) d += step;
            }
            // The order of these three adjustments matters. The date is first capped at the day
            // after maturity, a record date is then one day earlier, and the first payment date
            // comes last. With maturity on 1 July the ex-date is 2 July and the record date 1
            // July.
            if (maturity > 0 && d > maturity + 1) d = maturity + 1;
            if (DivDateType == TDivDatTypes::ddt_NextRecordDate) d -= 1;
            // Applied after the other two, so a later first payment date replaces whatever they
            // gave, for ex-dates and record dates as well as payments.
            if (firstPmt > 0 && firstPmt > d) d = firstPmt;
        } else {
            // The search starts a year back, walks forward to the first date on or after the day,
            // then takes one step back. The result is therefore strictly before the day: on 15
            // June a 15 March quarterly schedule gives 15 March. Callers that want "on or before"
            // pass the day plus one.
            const int year = objYear - 1;
            if (!TryEncodeDate(year, mon, monthEnd ? DaysInAMonth(year, mon) : day, d)) return 0;
            int closeness = 1;
            if (freq <= 12) {
                const int step = 12 / freq;
                // A date less than 28 days after issuance counts as close to it for schedules up
                // to monthly; for denser ones the limit is one day.
                closeness = 28;
                if (d != objDay) {
                    while (d < objDay) d = stepMonths(d, step);
                    d = stepMonths(d, -step);
                }
            } else if (freq <= 365) {
                const int step = freq <= 52 ? (52 / freq) * 7 : 365 / freq;
                while (d < objDay) d += step;
                d -= step;
            }
            // Only prior payment and record dates move to issuance. With a date of 15 March,
            // issuance on 1 March is 14 days away and replaces it, while 1 February is 43 days
            // away and does not. An issuance after the date gives a negative distance and replaces
            // it too.
            if (DivDateType == TDivDatTypes::ddt_PriorPmtDate || DivDateType == TDivDatTypes::ddt_PriorRecordDate) {
                // A first coupon period shorter than the closeness limit starts at issuance.
                if (issuance > 0 && d - issuance < closeness) d = issuance;
                if (DivDateType == TDivDatTypes::ddt_PriorRecordDate) d -= 1;
            }
        }
    } catch (const Exception&) {
        return 0;  // stepped out of the calendar
    }
    return d > 0 ? DateOf(d) : 0;
}

// Tells whether the schedule date found from the period start falls inside the period. For
// securities that pay by history, the statistics run first, since they can fill the schedule that
// is read afterwards.
bool TSLFrec::PaymentInDateRange(TDateTime PrdStartDate, TDateTime PrdEndDate, TDivDatTypes DivDateType) {
    const int gen = slfrec::DistribGeneration(*this);
    const bool bond = slfrec::IsBond(*this);
    if (gen == 1 || gen == 4 || gen == 5 || (gen == 0 && !bond)) {
        double ttm = 0, fc = 0;
        std::uint16_t freq = 0;
        TDateTime priorEx = 0, nextPmt = 0;
        // The outputs are dropped; the call is made for what it does to the record.
        Set12MonSDHstats(PrdEndDate, TacClassSets().Dividend | TacClassSets().Interest, ttm, fc, freq, priorEx,
                         nextPmt, true);
    }
    std::uint16_t freq = 0;
    const TDateTime d = ApplicableDivIntDateFromSecIdSpec(PrdStartDate, DivDateType, freq);
    // The start is excluded and the end included, so a payment on the boundary of two adjoining
    // periods belongs to the earlier one.
    return PrdStartDate < d && d <= PrdEndDate;
}

// Looks for the payment in up to three places: the distribution history, the record's annual rate
// over the schedule's frequency, and the computed data for securities other than bonds. Later
// steps replace what earlier ones left, so their order decides the result.
double TSLFrec::GetApplicPmtRateForDate(TDateTime ObjDate, const TacSet& TACset, TDateTime& ApplicExDate,
                                        TDateTime& ApplicPmtDate, std::uint16_t& Frequency, double& PriorPmtPerShare,
                                        double& TTMDivIntRate, double& FCDivIntRate, bool IsForecast) {
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
    ops.Progress("GetApplicPmtRateForDate=" + FormatUserDate(ObjDate));
    if (cDebugLevel > 0) DebugTrace("  Start GetApplicPmtRateForDate for " + symbol);
    double result = 0;
    Frequency = 0;
    PriorPmtPerShare = TTMDivIntRate = FCDivIntRate = 0;
    ApplicExDate = ApplicPmtDate = 0;
    const int gen = slfrec::DistribGeneration(*this);
    const bool bond = slfrec::IsBond(*this);
    const bool historyGen = gen == 1 || gen == 4 || gen == 5;

    if (historyGen || (gen == 0 && !bond)) {
        Set12MonSDHstats(ObjDate, TACset, TTMDivIntRate, FCDivIntRate, Frequency, ApplicExDate, ApplicPmtDate,
                         IsForecast);
        result = PriorPmtPerShare = LastPmtPerShr;
        // Method 1 takes the last payment, 4 the trailing rate over the frequency, and 5 the
        // smaller of the two. With 2.10 over four payments and a last one of 0.60, these are 0.60,
        // 0.525 and 0.525. Method 0 and a frequency of 0 keep the last payment.
        if (historyGen && Frequency > 0) {
            result = TTMDivIntRate / Frequency;
            if (gen == 5 && LastPmtPerShr < result) result = LastPmtPerShr;
            if (gen == 1) result = LastPmtPerShr;
        }
    } else {
        std::uint16_t exFreq = 0, payFreq = 0;
        // The prior date is strictly before the day asked for, so one day is added to let an
        // ex-date on the day itself count. The payment date is asked without it and stays before
        // the day.
        ApplicExDate = ApplicableDivIntDateFromSecIdSpec(DateOf(ObjDate) + 1, TDivDatTypes::ddt_PriorExDivDate, exFreq);
        ApplicPmtDate = ApplicableDivIntDateFromSecIdSpec(ObjDate, TDivDatTypes::ddt_PriorPmtDate, payFreq);
        Frequency = exFreq > payFreq ? exFreq : payFreq;
        if (ApplicExDate == 0 && ApplicPmtDate != 0) ApplicExDate = ApplicPmtDate;
        if (ApplicPmtDate == 0 && ApplicExDate != 0) ApplicPmtDate = ApplicExDate;
    }

    // PaymentRate is an annual figure: 2.0 with frequency 4 pays 0.50, while the trailing and
    // forecast rates stay at 2.0. A frequency of 0 or 1 leaves it undivided. Scheduled securities
    // always come through here, as their result is still 0.
    if (result == 0 || gen == 2) {
        result = TTMDivIntRate = FCDivIntRate = TFldValue(slff::PaymentRate).AsDouble();
        ops.Progress("UseSDHrates Frequency=" + std::to_string(Frequency));
        if (Frequency > 1) result /= Frequency;
        PriorPmtPerShare = result;
    }

    if ((!(historyGen || gen == 2) || result == 0) && !bond) {
        if (cDebugLevel > 0) DebugTrace("  GetApplicPmtRateForDate UseSLCrates ");
        // The length of one payment period in days, 91 for a quarterly payer; without a frequency
        // only the 20 days of grace added below remain.
        const int days = Frequency > 0 ? 365 / Frequency : 0;
        std::unique_ptr<TADOrec> slc;
        if (!symbol.empty())
            slc = ops.GetSLCrec(symbol, "SLC_DivIntRate,SLC_LastDivDate,SLC_LastDivRate", false);
        if (slc && slc->IsOnRecord() && slc->TFldValue(kSsSlcDivIntRate).AsDouble() > 0) {
            // The forecast output changes even if the last dividend then proves too old to change
            // the result.
            FCDivIntRate = slc->TFldValue(kSsSlcLastDivRate).AsDouble();
            const TDateTime lastDiv = slfrec::DayOf(slc->TFldValue(kSsSlcLastDivDate));
            const TDateTime objDay = DateOf(ObjDate);
            // The rate counts if it has no dividend date at all, or if that date is not after the
            // day and is recent enough. For a quarterly payer the limit is 91 + 20 = 111 days.
            if ((FCDivIntRate > 0 && lastDiv == 0) || (objDay >= lastDiv && objDay - lastDiv <= days + 20)) {
                result = FCDivIntRate;
                if (lastDiv > 0) ApplicPmtDate = lastDiv;
            }
        }
    }

    // Has to follow the computed data, which may just have set the payment date that a missing
    // ex-date takes over.
    if (ApplicExDate < 2) ApplicExDate = ApplicPmtDate;
    ops.Progress("UseSDHrates Done");
    if (cDebugLevel > 0) DebugTrace("  End GetApplicPmtRateForDate for " + symbol);
    return result;
}

// Counts the days since the prior ex-date and takes that share of one coupon, with the accrual
// method choosing the day count. The unnamed parameters play no part in the result.
double TSLFrec::AccruedIntPerUnit(TDateTime ObjDate, std::string_view, double, std::int32_t, bool ZeroIfPmtDate) {
    const TDateTime obj = DateOf(ObjDate);
    const int method = TFldValue(slff::AccrualMethod).AsInteger();
    const TDateTime issuance = slfrec::Day(*this, slff::IssueDate);
    // Methods 0 and 6 accrue no interest; 6 is the one that lets a bond accrue dividends in
    // SecIdRecAccruedDivPerUnit.
    if (obj <= 2 || method == 0 || method == 6 || (issuance > 0 && obj < issuance)) return 0;

    // Only receives the output of the date calls. The frequency used in the formulas comes from
    // GetApplicPmtRateForDate.
    std::uint16_t f = 0;
    TDateTime next = ApplicableDivIntDateFromSecIdSpec(obj, TDivDatTypes::ddt_NextExDivDate, f);
    TDateTime prior = ApplicableDivIntDateFromSecIdSpec(obj, TDivDatTypes::ddt_PriorExDivDate, f);
    // A scheduled prior date lies before the day, so the two are equal when there is no schedule
    // and the day itself came back. Both dates are then asked again for the day before.
    if (obj == prior) {
        next = ApplicableDivIntDateFromSecIdSpec(obj - 1, TDivDatTypes::ddt_NextExDivDate, f);
        prior = ApplicableDivIntDateFromSecIdSpec(obj - 1, TDivDatTypes::ddt_PriorExDivDate, f);
    }
    if (next < 3) next = ApplicableDivIntDateFromSecIdSpec(obj, TDivDatTypes::ddt_NextPmtDate, f);
    if (prior < 3) prior = ApplicableDivIntDateFromSecIdSpec(obj, TDivDatTypes::ddt_PriorPmtDate, f);

    TDateTime exDate = 0, pmtDate = 0;
    std::uint16_t freq = 0;
    double priorPmt = 0, ttm = 0, fc = 0;
    const double rate = GetApplicPmtRateForDate(obj, TacClassSets().Interest, exDate, pmtDate, freq, priorPmt, ttm,
                                                fc, false);
    const TDateTime maturity = slfrec::Day(*this, slff::MaturityDate);

    if (freq == 0 && maturity > 0 && issuance > 0) {
        // Zero coupon: the annual rate accrued actual/365 from issuance, never past maturity.
        const int period = SsDaysBetween(issuance, maturity);
        // Issuance and maturity on one day would otherwise divide by zero.
        if (period == 0) return 0;
        // With a rate of 3.65 from 1 January 2024, 20 May is 140 days on and accrues 1.40. Past
        // maturity the elapsed days stay at the full period.
        const int elapsed = obj > maturity ? period : SsDaysBetween(issuance, obj);
        return static_cast<double>(elapsed) / period * (period * rate / 365.0);
    }

    int period = SsDaysBetween(prior, next);
    if (prior == issuance && freq > 0) {
        std::uint16_t scheduleFreq = 0;
        // A short first coupon accrues over a regular period.
        period = SsDaysBetween(
            ApplicableDivIntDateFromSecIdSpec(obj, TDivDatTypes::ddt_PriorPmtDatePerSpec, scheduleFreq), next);
    }
    int elapsed = SsDaysBetween(prior, obj);
    if (TFindField(slff::AccrualTiming)) elapsed += TFldValue(slff::AccrualTiming).AsInteger();
    // Comes after the timing days are added, so that they cannot leave interest on a payment date.
    if (ZeroIfPmtDate && obj == next) elapsed = 0;
    // Methods 1 to 3 and 7 to 9 use this count, so they accrue nothing without a maturity date or
    // from maturity on. Methods 4, 10 and 15 do not read it.
    const int days = maturity > 0 && obj < maturity ? elapsed : 0;

    switch (method) {
        case 1:
        case 7:
            // Stops a division by zero when both dates are the same, as they are without a
            // schedule.
            if (period < 1) return 0;
            // A period under 28 days cannot be a regular one at up to 12 payments a year, so the
            // regular length replaces it, 91 days for a quarterly payer.
            if (freq >= 1 && freq <= 12 && period < 28) period = 365 / freq;
            return rate * days / period;
        case 2:
        // The divisor is a fraction on purpose of the formula: 365.0 / 2 is 182.5 days, whatever
        // the real length of the half-year.
        case 8: return freq > 0 ? rate * days / (365.0 / freq) : 0;
        case 3:
        case 9: return freq > 0 ? rate * days / (360.0 / freq) : 0;
        case 4:
        case 10: {
            // The days are counted afresh from the two dates, without the timing days, so the
            // payment date has to be tested again here.
            const int n = ZeroIfPmtDate && obj == next ? 0 : SsDays30360(prior, obj);
            return freq > 0 && n > 0 && n <= 360 ? n / (360.0 / freq) * rate : 0;
        }
        case 15: {
            const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
            // Method 15 takes no share of a coupon but adds up the history amounts between the
            // prior date and the day; without a record set the sum stays 0.
            auto sdh = FsvOpsOf(*this).GetSDHrecsForDateRange(symbol, TacSet(), prior, obj, "SDH_AmountPerShare");
            double sum = 0;
            if (sdh)
                for (sdh->FsFirst(); !sdh->EoforEmpty(); sdh->Next())
                    sum += sdh->TFldValue(sdhf::AmountPerShare).AsDouble();
            return sum;
        }
        default: return 0;
    }
}

// A dividend accrues from its ex-date until the day before it is paid. ExDate is filled even when
// nothing accrues, except for a bond that leaves at the first check.
double TSLFrec::SecIdRecAccruedDivPerUnit(TDateTime ObjDate, TDateTime& ExDate) {
    ExDate = 0;
    const bool bond = slfrec::IsBond(*this);
    if (TFldValue(slff::AccrualMethod).AsInteger() != 6 && bond) return 0;
    const TDateTime obj = DateOf(ObjDate);
    const double rate = TFldValue(slff::PaymentRate).AsDouble();
    std::uint16_t freq = 0, payFreq = 0;
    ExDate = ApplicableDivIntDateFromSecIdSpec(obj + 1, TDivDatTypes::ddt_PriorExDivDate, freq);
    // The payment is searched from the ex-date, not from the day, so that it belongs to that
    // ex-date. Ex on 1 June with payments on the 15th gives 15 June.
    const TDateTime pay = ApplicableDivIntDateFromSecIdSpec(ExDate, TDivDatTypes::ddt_NextPmtDate, payFreq);
    // On the payment date the result is already 0. Without a schedule the ex-date comes back as
    // the day after obj and fails here as well.
    if (!(ExDate > 0 && ExDate <= obj && obj < pay)) return 0;
    double payment = 0;
    if (rate > 0 && freq > 0) {
        payment = rate / freq;
    } else {
        // Without a usable rate, the payment that applies on the payment date is taken. This call
        // also writes ExDate, so the caller may see another ex-date than the one found above.
        TDateTime pmtDate = 0;
        std::uint16_t frequency = 0;
        double priorPmt = 0, ttm = 0, fc = 0;
        payment = GetApplicPmtRateForDate(pay, TacClassSets().Dividend, ExDate, pmtDate, frequency, priorPmt, ttm, fc,
                                          false);
    }
    return RoundVariantTo(payment, 7);
}

double TSLFrec::CalcZCBAccruedPrice(TDateTime CurDate, double UnitAvgCost) {
    const double mp = TFldValue(slff::MaturityPrice).AsDouble();
    // Written as a negation so that a value that is not a number is turned away along with zero
    // and negative prices.
    if (!(mp > 0)) return 0;
    const int n = SsDaysBetween(CurDate, TFldValue(slff::MaturityDate).AsDate());
    // On the maturity day the bond is worth its redemption price (and the rate below has no days).
    if (n == 0) return mp;
    const double rate =
        UnitAvgCost > 0 ? ((mp - UnitAvgCost) / mp) / (n / 360.0) : TFldValue(slff::PaymentRate).AsDouble() / mp;
    return mp - n / 360.0 * rate;
}

}  // namespace qv
