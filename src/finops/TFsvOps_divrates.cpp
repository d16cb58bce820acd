// Dividend and interest rates of a holding: the security's own distribution statistics and schedule,
// combined with the income the account actually received in the trailing year as the security's
// distributions method says.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

using enum TDivIntLookUp;

// Distributions methods that change the result; a NULL method is the default, as the security
// record class reads it.
constexpr int kDrDefaultMethod = 5;
constexpr int kDrScheduleMethod = 2;
constexpr int kDrTrailingMethod = 4;
constexpr int kDrLowerOfMethod = 5;
constexpr int kDrNoReannualiseMethod = 6;

constexpr double kDrMinShares = 0.0001;
constexpr double kDrMinPriceFactor = 0.0001;

constexpr const char* kDrTransSelect = "PTR_Sequence,PTR_Date,PTR_PriceFactor,PTR_LocalAmt,PTR_Amount,PTR_ShareBalance";

const TacSet& DrIncomeTacs() {
    static const TacSet s = TacClassSets().Dividend | TacClassSets().Interest;
    return s;
}

const TacSet& DrOtherDistributionTacs() {
    static const TacSet s =
        TacClassSets().ReturnOfCapital | TacClassSets().LongTermGainDist | TacClassSets().ShortTermGainDist;
    return s;
}

std::uint16_t DrWord(std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint16_t>::max()));
}

// One income transaction of the window.
struct DrPayment {
    std::int64_t seq = 0;
    TDateTime date = 0;
    double priceFactor = 0;
    double localAmt = 0;
    double shareBalance = 0;

    double PerShare() const { return std::fabs(shareBalance) > kDrMinShares ? localAmt / shareBalance : 0; }
};

// The account's income in the symbol, oldest first (rows of one day in the order they were entered).
std::vector<DrPayment> DrReadPayments(TADOrec* rec) {
    std::vector<DrPayment> out;
    if (!rec) return out;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
        DrPayment p;
        p.seq = rec->TFldValue(ptrf::Sequence).AsInt64();
        p.date = DateOf(rec->TFldValue(ptrf::Date).AsDate());
        p.priceFactor = rec->TFldValue(ptrf::PriceFactor).AsDouble();
        p.localAmt = rec->TFldValue(ptrf::LocalAmt).AsDouble();
        p.shareBalance = rec->TFldValue(ptrf::ShareBalance).AsDouble();
        out.push_back(p);
    }
    std::stable_sort(out.begin(), out.end(), [](const DrPayment& a, const DrPayment& b) {
        return a.date != b.date ? a.date < b.date : a.seq < b.seq;
    });
    return out;
}

// What the account history says: the latest payment per share and the payments per year.
struct DrHistory {
    double latest = 0;    // p
    double trailing = 0;  // S
    std::uint16_t freq = 1;
    TDateTime latestDate = 0;
};

DrHistory DrFromPayments(const std::vector<DrPayment>& rows, std::uint16_t statsFreq) {
    DrHistory h;
    for (const DrPayment& r : rows)
        if (r.shareBalance > 1) h.trailing += r.localAmt / r.shareBalance;
    const DrPayment& last = rows.back();
    const double factor = last.priceFactor;
    h.latestDate = last.date;
    h.latest = last.PerShare();
    if (rows.size() >= 2) {
        std::size_t prior = rows.size() - 2;
        const double q = rows[prior].PerShare();
        // An unusually large latest payment is taken as special: the one before it is the regular one.
        if (q > 0 && 2 * q < h.latest) h.latest = q;
        const double gap = last.date - rows[prior].date;
        if (gap > 28 && gap <= 188) {
            h.freq = DrWord(static_cast<std::int64_t>(376 / gap));
        } else if (gap <= 28) {
            // Several payments close together: a same-day group is one payment.
            bool hasPrior = true;
            if (last.shareBalance > 0) {
                double sum = 0;
                std::size_t first = rows.size();
                while (first > 0 && rows[first - 1].date == last.date) sum += rows[--first].localAmt;
                h.latest = sum / last.shareBalance;
                hasPrior = first > 0;
                if (hasPrior) prior = first - 1;
            }
            if (hasPrior) {
                const std::int64_t days = std::max<std::int64_t>(1, static_cast<std::int64_t>(last.date - rows[prior].date));
                h.freq = DrWord(365 / days);
            }
        }
    }
    if (h.freq == 1 && statsFreq > 0) h.freq = statsFreq;
    if (factor > kDrMinPriceFactor) {
        h.latest /= factor;
        h.trailing /= factor;
    }
    return h;
}

// The distributions method of the security row.
int DrMethod(TADOrec& slf) {
    return slf.TFldIsNullorBlank(slff::DistribGeneration) ? kDrDefaultMethod
                                                          : slf.TFldValue(slff::DistribGeneration).AsInteger();
}

}  // namespace

void TFsvOps::GetDivIntRate(std::string_view AcctNum, std::string_view Symbol, TDateTime AsOfDate,
                            TDivIntLookUp DivIntLookup, std::uint16_t& Freq, TDateTime& LatestDate,
                            TDateTime& ApplicExDate, TDateTime& ApplicPmtDate, double& DivIntRatePerYr,
                            double& LatestRatePerShr, bool /*IsForecast*/) {
    const auto clearOutputs = [&] {
        Freq = 0;
        LatestDate = ApplicExDate = ApplicPmtDate = 0;
        DivIntRatePerYr = LatestRatePerShr = 0;
    };
    clearOutputs();

    TADOrec* slf = GetRelevantSLFrec(Symbol, false);
    if (slf && !slf->IsOnRecord()) slf = nullptr;
    const std::shared_ptr<TRecordOps> recOps = slf ? RecordOps() : nullptr;

    int method = 0;
    std::uint16_t pmtFreq = 0;
    TDateTime nextPmtDate = 0;
    double ttmRate = 0, fcRate = 0;
    if (slf) {
        method = DrMethod(*slf);
        recOps->Set12MonSDHstats(*slf, AsOfDate, DrIncomeTacs(), ttmRate, fcRate, pmtFreq, LatestDate, nextPmtDate,
                                 AsOfDate > Now());
        LatestRatePerShr = recOps->GetLastPmtPerShr(*slf);
        DivIntRatePerYr = recOps->GetTTMDivIntRate(*slf);
        Freq = DrWord(recOps->GetDivIntFreq(*slf));
        recOps->GetApplicExPayDates(*slf, AsOfDate, ApplicExDate, ApplicPmtDate, pmtFreq);
    }

    // The account's own income of the trailing year.
    std::uint16_t histFreq = 0;
    bool hasHistory = false;
    const std::string acct = Trim(AcctNum);
    if (!IsAnyValue(acct) && DivIntLookup != di_SecurityRecsOnly && method != kDrScheduleMethod) {
        const TDateTime today = Date();
        const TDateTime asOfDay = DateOf(AsOfDate);
        const TDateTime start = asOfDay > today ? today - 365 : asOfDay - 362;
        clearOutputs();
        auto trans = GetPTRRecsForDateRange(acct, Symbol, DrIncomeTacs(), start, AsOfDate, kDrTransSelect);
        const std::vector<DrPayment> rows = DrReadPayments(trans.get());
        if (!rows.empty()) {
            const DrHistory h = DrFromPayments(rows, pmtFreq);
            histFreq = h.freq;
            LatestDate = h.latestDate;
            LatestRatePerShr = h.latest;
            DivIntRatePerYr = h.freq * h.latest;
            Freq = h.freq;
            hasHistory = true;
            if (method == kDrTrailingMethod) DivIntRatePerYr = h.trailing;
            else if (method == kDrLowerOfMethod) DivIntRatePerYr = std::min(DivIntRatePerYr, h.trailing);
        } else {
            // Capital returned or gains distributed: the account has a history, and its income is none.
            auto other = GetPTRRecsForDateRange(acct, Symbol, DrOtherDistributionTacs(), start, AsOfDate, "PTR_Date");
            hasHistory = other && other->IsOnRecord();
        }
    }

    // The security's own rates.
    if (slf && DivIntLookup != di_PortfHistoryOnly &&
        (DivIntLookup == di_SecurityRecsOnly || !hasHistory || method == kDrScheduleMethod)) {
        if (method == 0 || method == kDrScheduleMethod || !hasHistory) {
            double priorPmt = 0, trailing = 0, forecast = 0;
            const double p = recOps->GetApplicPmtRateForDate(*slf, AsOfDate, DrIncomeTacs(), LatestDate, nextPmtDate,
                                                             pmtFreq, priorPmt, trailing, forecast, true);
            LatestRatePerShr = p;
            if (method == kDrScheduleMethod) {
                Freq = pmtFreq;
                DivIntRatePerYr = Freq > 0 ? Freq * p : p;
            } else {
                if (pmtFreq > histFreq) Freq = pmtFreq;
                DivIntRatePerYr = recOps->GetLastPmtPerShr(*slf) * Freq;
                if (method == kDrTrailingMethod) DivIntRatePerYr = trailing;
                else if (method == kDrLowerOfMethod && trailing < DivIntRatePerYr) DivIntRatePerYr = trailing;
            }
            ApplicExDate = LatestDate;
            ApplicPmtDate = nextPmtDate;
        }
        if (method != kDrScheduleMethod && method != kDrNoReannualiseMethod) {
            const double lastPmt = recOps->GetLastPmtPerShr(*slf);
            const double ttm = recOps->GetTTMDivIntRate(*slf);
            const std::int32_t statsFreq = recOps->GetDivIntFreq(*slf);
            const double annualised = statsFreq * lastPmt;
            if (method == kDrLowerOfMethod) {
                if (ttm > annualised) DivIntRatePerYr = annualised;
            } else {
                DivIntRatePerYr = annualised;
                if (DivIntLookup == di_SecurityRecsOnly || DivIntRatePerYr == 0) {
                    LatestRatePerShr = lastPmt;
                    // A special payment on top of the regular ones: the rest of the year at the
                    // regular rate.
                    if (statsFreq > 1 && lastPmt > 2 * ttm) {
                        const double r = (ttm - lastPmt) * statsFreq / (statsFreq - 1);
                        LatestRatePerShr = r / statsFreq;
                        if (Freq <= statsFreq) {
                            DivIntRatePerYr = r;
                            Freq = DrWord(statsFreq);
                        }
                    }
                }
            }
            LatestDate = 0;
        }
    }

    // Without a payment date: the latest date of the payment grid through the latest payment that is
    // not after AsOfDate. Schedules of more than twelve payments a year have no month step and keep
    // the latest payment's date.
    if (ApplicPmtDate == 0) {
        ApplicExDate = ApplicPmtDate = LatestDate;
        const int months = Freq > 0 ? 12 / Freq : 0;
        if (ApplicPmtDate > 0 && months > 0) {
            while (ApplicPmtDate <= AsOfDate) ApplicPmtDate = IncMonthsKeepMonthEnd(months, ApplicPmtDate);
            while (ApplicPmtDate > AsOfDate) ApplicPmtDate = DecMonthsKeepMonthEnd(months, ApplicPmtDate);
        }
        if (ApplicExDate == 0) ApplicExDate = ApplicPmtDate;
    }
}

}  // namespace qv
