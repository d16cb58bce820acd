// The security's trailing distribution statistics, its projected distribution rows and the repair of
// fund gain distributions that were booked as dividends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SLFrec_util.h"

namespace qv {

namespace {

// Derives a security's payment frequency, rates and schedule from its dated distribution rows, and
// uses that schedule to project further rows. Set12MonSDHstats selects the rows and stores the
// results; Compute12MonSDHstats does the arithmetic between those steps and hands its schedule
// texts back through the members PaymtDateStr and ExPayDateStr. The link to
// MakeTempSDHrecsForDateRange is the record itself: the projection reads the stored PaymentDates,
// ExDivDates and PaymentRate fields. FixupMutualFundDistribs works separately, comparing dividend
// rows with what accounts received per share, then recoding or splitting the rows that match.
constexpr TacNum kStTacINplus = 11;
constexpr TacNum kStTacINW = 15;
constexpr TacNum kStTacDVplus = 16;
constexpr TacNum kStTacDRI = 18;
constexpr TacNum kStTacDVW = 19;
constexpr TacNum kStTacCGD = 20;
constexpr TacNum kStTacCGR = 21;
constexpr TacNum kStTacSGD = 23;
constexpr TacNum kStTacSGR = 24;
constexpr TacNum kStTacSPplus = 29;
constexpr TacNum kStTacRNT = 40;

// Both bits are cleared when Set12MonSDHstats replaces the two schedule texts with ones made from
// history.
constexpr int kStBitExDatesByUser = 10;
constexpr int kStBitPmtDatesByUser = 11;

// A row of the statistics window, read once.
struct StSdhRow {
    TDateTime date = 0;
    // Zero means no ex-date: such a row never ends the forward pass, and its payment date alone
    // decides whether it has been reached.
    TDateTime exDate = 0;
    TacNum tac = kTacNone;
    double amount = 0;
    // Read for split rows only, as the shares added per share held: 1 is a two-for-one split.
    double quantity = 0;
};

// The schedule text of a date with its count, read back so it has the form stored everywhere (an
// unreadable one becomes empty); anchored on the first occurrence on or after the reference.
std::string StScheduleText(std::uint16_t freq, TDateTime date, std::string_view reference) {
    if (date <= 0) return {};
    std::string text = MonthDayCountText(freq, date);
    int month = 0, frequency = 0, day = 0;
    ParsePaymentSchedule(text, reference, month, frequency, day);
    return text;
}

// An amount per share as the repair compares it: in ten-thousandths.
long long StPerShareKey(double amount) { return std::llround(RoundVariantTo(amount, 4) * 10000.0); }

}  // namespace

// The outputs are zeroed first, so each early return leaves zeros and not the caller's old values.
// Fields are written only after the row checks have passed, apart from DistribGeneration, which
// may be filled in earlier.
void TSLFrec::Set12MonSDHstats(TDateTime EndDate, const TacSet& TacSet, double& TTMPmtRatePerYr,
                               double& FCPmtRatePerYr, std::uint16_t& PmtFreq, TDateTime& PriorExDate,
                               TDateTime& NextPmtDate, bool IsForecast) {
    const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
    if (cDebugLevel > 0) DebugTrace("  Set12MonSDHstats for " + symbol);
    ClearSDHstats();
    TTMPmtRatePerYr = FCPmtRatePerYr = 0;
    PriorExDate = NextPmtDate = 0;
    // Callers read the frequency even when no statistics could be made.
    PmtFreq = 0;
    if (!IsOnRecord()) return;

    // Noted separately because the resolved generation below cannot tell a blank field from one
    // that holds the default.
    const bool generationNull = TFldIsNullorBlank(slff::DistribGeneration);
    const int generation = slfrec::DistribGeneration(*this);
    // SeTFld keeps a caller's open edit or insert open, so no state needs restoring here.
    if (slfrec::IsBond(*this)) {
        // Bonds pay by their schedule; history statistics are never made for them.
        if (generation == slfrec::kDefaultGeneration) SeTFld(slff::DistribGeneration, Variant(2));
        return;
    }
    if (generation == 2) return;
    if (generationNull) SeTFld(slff::DistribGeneration, Variant(slfrec::kDefaultGeneration));

    const TDateTime endDay = std::floor(EndDate);
    TDateTime start = IncMonth(endDay, -12);
    // 365 days, or 366 when the year contains a 29 February. Taken before the forecast shift
    // below, so Compute12MonSDHstats still measures a plain year.
    const int windowDays = static_cast<int>(endDay - start);
    const bool recentOnly = generation == 4 || generation == 5;
    int slack = recentOnly && !IsMonthEnd(endDay) ? 180 : 0;
    const TDateTime today = Date();
    // For an end date 30 days ahead the start moves back 30 days too, so the fetch begins about a
    // year before today and not a year before the future date.
    if (IsForecast && endDay > today) start -= std::trunc(endDay - today);

    // The parameter TacSet hides the type of that name, hence the qualified qv::TacSet. The set is
    // left empty and not the caller's, because the computation also needs split and income rows.
    // The extra 170 days bring in payments made after the end date whose ex-date falls before it.
    auto rows = FsvOpsOf(*this).GetSDHrecsForDateRange(symbol, qv::TacSet{}, start, recentOnly ? endDay : endDay + 170,
                                                       "*");
    if (!rows || !rows->IsOnRecord()) return;
    const int spanDays = static_cast<int>(endDay - start);
    const int count = rows->RecordCount();
    // Many rows mean closely spaced payments, so a small slack is enough and replaces the one set
    // above. Over 365 days, 52 rows give 3 days and 12 rows give 7; with fewer rows the earlier 0
    // or 180 stays.
    if (count >= spanDays / 7) slack = 3;
    else if (count >= spanDays / 30) slack = 7;
    // Out of the working set only: the rows stay in the table, as nothing here is written back.
    for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof();) {
        if (endDay - slfrec::Day(*rows, sdhf::Date) <= 365 + slack) break;
        // The loop has no Next: it relies on the delete to bring up the following row. Stopping at
        // the first row young enough requires the rows to be in ascending date order.
        rows->FsDelete();
    }
    if (rows->RecordCount() < 2) return;
    // A kept schedule that already has a rate is not overwritten; the caller then gets the zeros
    // set at the top.
    if (GetCtrlBit(slfrec::kBitScheduleKept) && !TFldIsNullorBlank(slff::PaymentRate)) return;

    FsEdit();
    Compute12MonSDHstats(*rows, endDay, TacSet, windowDays, TTMPmtRatePerYr, FCPmtRatePerYr, PmtFreq, PriorExDate,
                         NextPmtDate);
    // PaymtDateStr and ExPayDateStr were filled by the call just above, so these writes must
    // follow it.
    SeTFld(slff::PaymentDates, Variant(PaymtDateStr));
    SetCtrlBit(kStBitPmtDatesByUser, false);
    SeTFld(slff::ExDivDates, Variant(ExPayDateStr));
    SetCtrlBit(kStBitExDatesByUser, false);
    SeTFld(slff::PaymentRate, Variant(TTMPmtRatePerYr));
    FsPost();
}

// Expects rows in ascending date order, since both passes stop early and splits restate only what
// was added before them. With no rows it returns with the texts and sums cleared and the output
// arguments untouched.
void TSLFrec::Compute12MonSDHstats(TADOrec& SDHrecs, TDateTime EndDate, const TacSet& TacSet, int WindowDays,
                                   double& TTMPmtRatePerYr, double& FCPmtRatePerYr, std::uint16_t& PmtFreq,
                                   TDateTime& PriorExDate, TDateTime& NextPmtDate) {
    PaymtDateStr.clear();
    ExPayDateStr.clear();
    SDH12MonCGDistRate = SDHTTMDivIntRate = LastPmtPerShr = 0;

    std::vector<StSdhRow> rows;
    for (SDHrecs.FsFirst(); SDHrecs.IsOnRecord() && !SDHrecs.Eof(); SDHrecs.Next()) {
        StSdhRow r;
        r.date = slfrec::Day(SDHrecs, sdhf::Date);
        r.exDate = slfrec::Day(SDHrecs, sdhf::ExDate);
        r.tac = SDHrecs.TacVal(sdhf::DividendCode);
        r.amount = SDHrecs.TFldValue(sdhf::AmountPerShare).AsDouble();
        r.quantity = SDHrecs.TFldValue(sdhf::QuantityPerShare).AsDouble();
        rows.push_back(r);
    }
    if (rows.empty()) return;

    // Forward: the payments up to the end date, with the trailing sums restated for later splits.
    const TDateTime lastRowDate = rows.back().date;
    int count = 0;
    TDateTime firstDate = 0, prevDate = 0;
    std::size_t stop = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StSdhRow& r = rows[i];
        // The first row that goes ex after the end date ends the pass, even if later rows have
        // earlier ex-dates. Its index is where the backward pass begins.
        if (r.exDate > EndDate) {
            stop = i;
            break;
        }
        if (TacSet.Has(r.tac)) {
            if (firstDate == 0) firstDate = r.date;
            if (r.date <= EndDate || (r.exDate > 0 && r.exDate <= EndDate)) {
                if (r.date == prevDate) {
                    // One payment booked in several rows.
                    LastPmtPerShr += r.amount;
                } else {
                    LastPmtPerShr = r.amount;
                    // A payment a whole year after the first is the next year's.
                    if (r.amount > 0 && !(r.date - firstDate > 358 && count <= 53)) ++count;
                }
                // Overwritten by each payment reached, so the last one wins. NextPmtDate can lie
                // after the end date when only the ex-date has passed, and PriorExDate is zero if
                // that row has none.
                PriorExDate = r.exDate;
                NextPmtDate = r.date;
            }
            prevDate = r.date;
        }
        // A two-for-one split has quantity 1 and factor 0.5, so 0.40 collected so far becomes 0.20
        // per present share. The lower bound keeps the divisor away from zero.
        if (r.tac == kStTacSPplus && r.quantity > -0.9999) {
            const double factor = 1.0 / (1.0 + r.quantity);
            SDH12MonCGDistRate *= factor;
            SDHTTMDivIntRate *= factor;
            LastPmtPerShr *= factor;
            continue;
        }
        if (lastRowDate - r.date > WindowDays) continue;
        switch (r.tac) {
            case kStTacCGD:
            // Gains and income go into separate sums; only the income sum becomes the trailing
            // rate.
            case kStTacSGD: SDH12MonCGDistRate += r.amount; break;
            case kStTacINplus:
            case kStTacINW:
            case kStTacDVplus:
            case kStTacDRI:
            case kStTacDVW: SDHTTMDivIntRate += r.amount; break;
            default: break;
        }
    }

    // Backward from where the forward pass stopped: the dividend payment dates of the window.
    TDateTime cur = 0, latest = 0;
    int count2 = 0;
    // The decrement sits in the loop test, so the body sees the starting index first and index 0
    // last without the unsigned counter wrapping. The min keeps the start inside the vector when
    // the forward pass reached its end.
    for (std::size_t i = std::min(stop, rows.size() - 1) + 1; i-- > 0;) {
        const StSdhRow& r = rows[i];
        if (r.tac != kStTacDVplus) continue;
        if (count2 > 0 && EndDate - r.date > WindowDays) break;
        // A payment split over rows is one payment, as in the forward pass.
        if (count2 > 0 && r.date == cur) continue;
        cur = r.date;
        if (count2 == 0) latest = cur;
        ++count2;
    }

    PmtFreq = 0;
    if (cur > 0 && count2 > 1) {
        // The average spacing runs from the oldest dividend found to the end date. Four dividends,
        // the oldest 291 days back, give 291 / 3 = 97 days, and 377 / 97 is cut down to 3.
        const double gap = (EndDate - cur) / (count2 - 1);
        if (gap > 0) PmtFreq = static_cast<std::uint16_t>(std::min(377.0 / gap, 65535.0));
    } else if (latest == cur) {
        // One dividend in the window pays once a year. Without any, the payments counted above
        // (interest, for one) still give the frequency.
        if (latest > 0) count = 1;
        PmtFreq = 1;
    }
    // The larger estimate wins. In the example of four dividends the spacing gives 3 but the
    // forward count gives 4, so the result is 4. The caps keep both values within 16 bits.
    PmtFreq = static_cast<std::uint16_t>(std::max<int>(PmtFreq, std::min(count, 65535)));

    // The ex-date text has to be made first, because the payment text is anchored on it.
    if (PmtFreq > 0) {
        ExPayDateStr = StScheduleText(PmtFreq, PriorExDate, "");
        PaymtDateStr = StScheduleText(PmtFreq, NextPmtDate, ExPayDateStr);
    }
    // A last payment older than 1.7 periods no longer supports a forecast. Quarterly: 376 / 4 =
    // 94, times 1.7 is 159 days; monthly: 31 times 1.7 is 52 days.
    const int allowance = PmtFreq > 0 ? static_cast<int>((376 / PmtFreq) * 1.7) : 0;
    if (PmtFreq == 0 || static_cast<int>(EndDate - latest) > allowance) LastPmtPerShr = 0;

    // The forecast assumes the last payment repeats: 4 payments of 0.25 give 1.00 a year. The
    // trailing rate is instead the income actually summed, so the two differ after a change in the
    // payment.
    FCPmtRatePerYr = PmtFreq * LastPmtPerShr;
    TTMPmtRatePerYr = SDHTTMDivIntRate;
    DivIntFreq = PmtFreq;
}

// Returns null when there is no record, the generation is 0 or the fetch gives nothing; an
// unusable schedule gives an empty row set instead. The caller owns the result, which holds
// projected rows only.
std::unique_ptr<TADOrec> TSLFrec::MakeTempSDHrecsForDateRange(TDateTime StartDate, TDateTime EndDate) {
    if (!IsOnRecord() || slfrec::DistribGeneration(*this) == 0) return nullptr;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
    const TDateTime maturity = slfrec::Day(*this, slff::MaturityDate);
    // The projection is confined to the security's life: it ends no later than maturity and starts
    // no earlier than the issue date.
    if (maturity > 0 && maturity < EndDate) EndDate = maturity;
    const TDateTime dated = slfrec::Day(*this, slff::IssueDate);
    if (StartDate < dated) StartDate = dated;
    ops.Progress("MakeTempSDHrecsForDateRange for " + FormatUserDate(StartDate) + " ~ " + FormatUserDate(EndDate));

    auto rows = ops.GetSDHrecsForDateRange(symbol, TacSet{}, StartDate, EndDate, "*", "", true);
    if (!rows) return nullptr;
    // The earlier projection leaves the working set; the owner's write-back replaces it.
    for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof();) rows->FsDelete();

    // IncomeType 6 is tested first and so wins over a maturity date. Otherwise a maturity date
    // selects kStTacINplus and its absence kStTacDVplus.
    const TacNum code = TFldValue(slff::IncomeType).AsInteger() == 6 ? kStTacRNT
                        : maturity > 0                              ? kStTacINplus
                                                                    : kStTacDVplus;
    std::uint16_t exMon = 0, exDay = 0, exFreq = 0, payMon = 0, payDay = 0, freq = 0;
    GetPmtMonDayFreq(TFldValue(slff::ExDivDates).AsString(), exMon, exDay, exFreq);
    GetPmtMonDayFreq(TFldValue(slff::PaymentDates).AsString(), payMon, payDay, freq);
    // The step is in whole months, so more than 12 payments a year cannot be projected; the freq
    // test also prevents a division by zero.
    if (freq == 0 || freq > 12) return rows;
    const int step = 12 / freq;

    const int year = YearOf(StartDate) + 1;
    TDateTime pay = 0, ex = 0;
    // A payment day that does not exist in that year ends the projection, while a bad ex-date only
    // leaves the ex-date out. An ex-date later than the payment belongs to the year before: paid 5
    // January, ex 28 December.
    if (!TryEncodeDate(year, payMon, payDay, pay)) return rows;
    if (!TryEncodeDate(year, exMon, exDay, ex)) ex = 0;
    else if (ex > pay) ex = IncMonthsKeepMonthEnd(-12, ex);
    // Both dates move together, so each projected payment keeps its own ex-date.
    const auto move = [&](int months) {
        pay = IncMonthsKeepMonthEnd(months, pay);
        if (ex > 0) ex = IncMonthsKeepMonthEnd(months, ex);
    };
    while (pay > StartDate) move(-step);
    while (pay < StartDate) move(step);

    // PaymentRate is a yearly amount: 1.20 paid quarterly gives 0.30 a row.
    const double perPayment = TFldValue(slff::PaymentRate).AsDouble() / freq;
    const std::string codeText = TacToCode(code);
    for (; pay <= EndDate; move(step)) {
        // The walk can stop exactly on the start date, which is left out; the end date is
        // included.
        if (pay <= StartDate) continue;
        rows->FsAppend();
        rows->SeTFld(sdhf::TempRecord, Variant(true));
        rows->SeTFld(sdhf::Symbol, Variant(symbol));
        rows->SeTFld(sdhf::Date, Variant::FromDate(pay));
        rows->SeTFld(sdhf::ExDate, ex > 0 ? Variant::FromDate(ex) : Variant::Null());
        rows->SeTFld(sdhf::DividendCode, Variant(codeText));
        rows->SeTFld(sdhf::AmountPerShare, Variant(perPayment));
        rows->Post();
    }
    rows->FsFirst();
    return rows;
}

// Result is always set: with N/A for a symbol that does not qualify, the bare symbol when nothing
// changed, or the last change made. An EndDate of zero means today.
void TSLFrec::FixupMutualFundDistribs(TDateTime EndDate, std::string& Result) {
    const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
    Result = "FixupMutualFundDistribs=" + symbol + "=N/A";
    if (!IsFiveCharXSymbol(symbol)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const TDateTime today = Date();
    if (EndDate == 0) EndDate = today;
    EndDate = std::floor(EndDate);
    Result = "FixupMutualFundDistribs=" + symbol;

    // Distributions after the latest gain distribution already on file.
    TDateTime lastGain = today - 366;
    if (auto gains = ops.GetLatestSecHistRecToDate(sdhf::kRecType, symbol, EndDate, "SDH_Date", TacSet{kStTacCGD, kStTacSGD});
        gains && gains->IsOnRecord())
        lastGain = slfrec::Day(*gains, sdhf::Date);

    // What the accounts were paid per share, by day: a whole match by day and amount, and the
    // day's distributions in their order for a split.
    struct Paid {
        int day;
        std::string code;
        double perShare;
    };
    std::map<std::pair<int, long long>, std::string> byAmount;
    std::vector<Paid> byDay;
    auto trans = ops.GetPTRRecsForDateRange("*", symbol, TacSet{kStTacCGD, kStTacCGR, kStTacSGD, kStTacSGR}, lastGain,
                                            EndDate, "PTR_ClientAccountNumber,PTR_Date,PTR_TAC,PTR_Amount");
    if (trans && trans->IsOnRecord()) {
        trans->SetSort("PTR_Date ASC, PTR_TAC ASC");
        for (trans->FsFirst(); !trans->Eof(); trans->Next()) {
            const TDateTime date = slfrec::Day(*trans, ptrf::Date);
            const std::string acct = Trim(trans->TFldValue(ptrf::ClientAccountNumber).AsString());
            // The position of the day before is used, so shares bought with the distribution
            // itself do not count. A payment of 125.00 on 500 shares gives 0.25; without a
            // positive holding there is nothing to divide by and the row is skipped.
            const double held = ops.GetPortfolioPosition(acct, date - 1, symbol, "", "", "", "");
            if (!(held > 0)) continue;
            const double perShare = RoundVariantTo(trans->TFldValue(ptrf::Amount).AsDouble() / held, 4);
            const int day = static_cast<int>(date);
            const std::string code = TacToCode(trans->TacVal(ptrf::TAC));
            // emplace keeps the first code for a day and amount, so when two codes share both, the
            // sort order above decides.
            byAmount.emplace(std::make_pair(day, StPerShareKey(perShare)), code);
            // Every account holding the fund reports the same distribution: split it off once.
            const bool known = std::any_of(byDay.begin(), byDay.end(), [&](const Paid& p) {
                return p.day == day && p.code == code && StPerShareKey(p.perShare) == StPerShareKey(perShare);
            });
            if (!known) byDay.push_back({day, code, perShare});
        }
    }

    auto divs = ops.GetSDHrecsForDateRange(symbol, TacSet{kStTacINplus, kStTacDVplus}, lastGain, today, "*");
    bool applied = false;
    TDateTime lastDate = 0;
    std::string lastCode;
    if (divs) {
        ForEachRecRow(*divs, true, [&] {
            const TacNum tac = divs->TacVal(sdhf::DividendCode);
            // The split below appends rows to this same set, so the code is tested again on each
            // row visited. The mark "#" tested next is what those added rows carry.
            if (tac != kStTacINplus && tac != kStTacDVplus) return;
            if (Trim(divs->TFldValue(sdhf::DataSource).AsString()) == "#") return;
            const TDateTime date = slfrec::Day(*divs, sdhf::Date);
            const int day = static_cast<int>(date);
            double amount = divs->TFldValue(sdhf::AmountPerShare).AsDouble();
            // A whole match is tried before a split, and only the code changes: a dividend of 0.25
            // on a day when 0.25 was paid takes that payment's code.
            if (auto whole = byAmount.find({day, StPerShareKey(amount)}); whole != byAmount.end()) {
                divs->SeTFld(sdhf::DividendCode, Variant(whole->second));
                applied = true;
                lastDate = date;
                lastCode = whole->second;
                return;
            }
            // Appending moves the cursor to the new row, so the bookmark is needed to get back and
            // reduce the original. A row of 0.40 with 0.25 paid as a gain becomes a new row of
            // 0.25 and an original of 0.15, leaving the total unchanged.
            const Bookmark row = divs->GetBookmark();
            for (const Paid& p : byDay) {
                if (p.day != day) continue;
                // What is left must stay a payment; more than the row holds cannot come out of it.
                if (!(RoundVariantTo(amount - p.perShare, 4) > 0)) continue;
                amount -= p.perShare;
                divs->FsAppend();
                divs->SeTFld(sdhf::Symbol, Variant(symbol));
                divs->SeTFld(sdhf::Date, Variant::FromDate(date));
                divs->SeTFld(sdhf::ExDate, Variant::FromDate(date));
                divs->SeTFld(sdhf::DividendCode, Variant(p.code));
                divs->SeTFld(sdhf::AmountPerShare, Variant(p.perShare));
                divs->SeTFld(sdhf::DataSource, Variant("#"));
                divs->Post();
                divs->GotoBookmark(row);
                divs->SeTFld(sdhf::AmountPerShare, Variant(amount));
                applied = true;
                lastDate = date;
                lastCode = p.code;
            }
        });
    }
    if (applied) {
        // Recoded and split rows are written together here, after the walk. applied can be true
        // only if divs exists, so the pointer needs no further test.
        divs->UpdateBatch();
        Result = "FixupMutualFundDistribs=" + symbol + " " + FormatUserDate(lastDate) + " " + lastCode;
    }
    ops.Progress(Result);
}

}  // namespace qv
