// Cash balances and accruals: day-weighted average balances of an account, the interest accrued on a
// cash-equivalent holding, the declared and unpaid dividends of a position, and the fair market value
// of shares from the mean of the day's high and low.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// Raw money amounts multiplied by day counts and summed over a period can pass 64 bits, so the
// sums are kept in 128 and narrowed only in CbAverage.
__extension__ typedef __int128 CbWide;

// The AccrualMethod argument that switches both the day count and the year basis to 30/360; other
// values count actual days over 365.
constexpr std::uint8_t kCbThirty360Method = 12;
constexpr double kCbPercentAbove = 0.2;
constexpr std::size_t kCbScheduleChars = 40;

// Field ids looked up by column name, one lookup per column when the object is built.
struct CbFields {
    int PtrDate = Fld(rt::PTR, "PTR_Date");
    int PtrTac = Fld(rt::PTR, "PTR_TAC");
    int PtrAmount = Fld(rt::PTR, "PTR_Amount");
    int PtrCashBalance = Fld(rt::PTR, "PTR_CashBalance");
    int PtrShareBalance = Fld(rt::PTR, "PTR_ShareBalance");
    int PvlDate = Fld(rt::PVL, "PVL_Date");
    int PpoSymbol = Fld(rt::PPO, "PPO_Symbol");
    int PpoPosition = Fld(rt::PPO, "PPO_Position");
    int PpoValue = Fld(rt::PPO, "PPO_Value");
    int SlfPriceFactor = Fld(rt::SLF, "SLF_PriceFactor");
    int SlfAccrualMethod = Fld(rt::SLF, "SLF_AccrualMethod");
    int SlfMaturityDate = Fld(rt::SLF, "SLF_MaturityDate");
    int SlfDistribGeneration = Fld(rt::SLF, "SLF_DistribGeneration");
    int SdhDate = Fld(rt::SDH, "SDH_Date");
    int SdhExDate = Fld(rt::SDH, "SDH_ExDate");
    int SdhAmountPerShare = Fld(rt::SDH, "SDH_AmountPerShare");
    int SdhQuantityPerShare = Fld(rt::SDH, "SDH_QuantityPerShare");
    int SphDate = Fld(rt::SPH, "SPH_Date");
    int SphHigh = Fld(rt::SPH, "SPH_High");
    int SphLow = Fld(rt::SPH, "SPH_Low");
    int SphClose = Fld(rt::SPH, "SPH_Close");
};
// The static is built on the first call, so the lookups don't run during static initialization and
// are not repeated per row.
const CbFields& Cb() {
    static const CbFields f;
    return f;
}

// The columns a balance walk reads; account, date and sequence also keep the rows of one day in the
// order they were entered, so the last row of a date is the balance after that date.
constexpr const char* kCbTransSelect =
    "PTR_ClientAccountNumber,PTR_Date,PTR_Sequence,PTR_Symbol,PTR_TAC,PTR_Amount,PTR_LocalAmt,PTR_CashBalance,"
    "PTR_ShareBalance,PTR_ProgCtrlBits";
constexpr const char* kCbIncomeSelect = "SDH_Symbol,SDH_Date,SDH_DividendCode,SDH_ExDate,SDH_AmountPerShare";
constexpr const char* kCbPriceSelect = "SPH_Symbol,SPH_Date,SPH_High,SPH_Low,SPH_Close";

// Whole days from one date to another, fractions of a day dropped on both sides.
std::int64_t CbDays(TDateTime from, TDateTime to) { return static_cast<std::int64_t>(DateOf(to) - DateOf(from)); }

// Both spellings of a cash request, with surrounding blanks ignored; the callers then read cash
// balances instead of share balances.
bool CbIsCashRequest(std::string_view symbol) { return Trim(symbol).empty() || SameText(Trim(symbol), "(CASH)"); }

// num / den in ten-thousandths, rounded half to even.
Currency CbAverage(CbWide num, std::int64_t den) {
    // A side without days, or a period of no length, averages to zero instead of dividing by zero.
    if (den <= 0) return Currency();
    CbWide q = num / den;
    CbWide r = num % den;
    // The remainder takes the sign of num in C++, so it is made positive before it is compared
    // with den.
    if (r < 0) r = -r;
    const CbWide twice = 2 * r;
    // A half moves away from zero only when the quotient is odd: 5/2 stays 2, 7/2 becomes 4 and
    // -7/2 becomes -4.
    if (twice > den || (twice == den && q % 2 != 0)) q += num < 0 ? -1 : 1;
    // Checked before the cast, which would otherwise silently drop the high bits.
    if (q > INT64_MAX || q < INT64_MIN) throw Exception("Currency overflow");
    return Currency::FromRaw(static_cast<std::int64_t>(q));
}

// A month and day in a year; a day beyond the month's end becomes its last day (29 February of a
// common year the 28th).
TDateTime CbMonthDay(int year, int month, int day) {
    TDateTime d = 0;
    // Fails for a day the month doesn't have, and the last day of that month is taken instead.
    if (TryEncodeDate(year, month, day, d)) return d;
    TryEncodeDate(year, month, DaysInAMonth(year, month), d);
    return d;
}

// 30/360: each day of month counts at most 30.
std::int64_t CbDays30x360(TDateTime from, TDateTime to) {
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    DecodeDate(from, y1, m1, d1);
    DecodeDate(to, y2, m2, d2);
    // From 15 December 2023 to 10 January 2024: 360 - 330 + (10 - 15) = 25 days.
    return 360LL * (y2 - y1) + 30LL * (m2 - m1) + (std::min(d2, 30) - std::min(d1, 30));
}

// One transaction of a balance walk.
struct CbTrn {
    TDateTime day = 0;
    // Code and amount serve only the short value pass, which picks out sales and covers by code.
    TacNum tac = 0;
    Currency amount;
    Currency balance;  // the balance after it, or for foreign cash the amount in that cash
};

// The row the record set is on when it is dated on or before the day: a latest-prior choice with
// nothing before its bound comes back with the rows of the bound itself.
bool CbOnOrBefore(TADOrec* rec, int dateFld, TDateTime day) {
    // The row's time is dropped but the argument's is not, so callers pass a whole day.
    return rec && rec->IsOnRecord() && DateOf(rec->TFldValue(dateFld).AsDate()) <= day;
}

// A zero high or low means that price is missing, and the close stands in for the mean.
double CbMean(double high, double low, double close) { return high != 0 && low != 0 ? (high + low) / 2 : close; }

}  // namespace

// Every code from 1 to the last, less two whose rows don't carry a running balance. Reading one of
// those as the latest row would bring a stale or foreign figure into the average.
const TacSet& RunningBalanceTacs() {
    static const TacSet tacs = [] {
        TacSet s;
        for (int n = 1; n <= kTacLastCode; ++n) s.Include(static_cast<TacNum>(n));
        s.Exclude(TacFromCode("MMO"));
        s.Exclude(TacFromCode("WCF"));
        return s;
    }();
    return tacs;
}

// Finds the balance standing at the end of the first day, then walks the transactions and weights
// each balance by the whole days it stood. The return value is the signed average over the whole
// period, while the credit and debit averages are each taken over their own days only. With 1,000
// for 10 days and -500 for 20, the credit side is 1,000, the debit side 500 and the result 0.
Currency TFsvOps::GetAvgCashBalanceForAcct(std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate,
                                           TDateTime ToDate, Currency& AvgCrdAmt, Currency& AvgDbtAmt,
                                           Currency& AvgShortVal, std::int32_t& CreditDays,
                                           std::int32_t& DebitDays, bool DoShortVal, bool IsFornCash) {
    // Cleared first, so the early return for an account without transactions leaves zeros in every
    // output.
    AvgCrdAmt = AvgDbtAmt = AvgShortVal = Currency();
    CreditDays = DebitDays = 0;
    const CbFields& f = Cb();
    const std::string acct = dated::Cut(AcctNum, dated::kAcctNumChars);
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    const bool cashRequest = CbIsCashRequest(symbol);
    // A cash request wins over the foreign cash switch.
    const bool fornRequest = !cashRequest && IsFornCash;
    // The cash balance runs through rows of all symbols, so a cash request looks them up without a
    // symbol.
    const std::string ownSymbol = cashRequest ? "" : symbol;
    const TDateTime toDay = DateOf(ToDate);

    // The balance after the last row of the latest date on or before the day.
    const auto balanceAt = [&](TDateTime day, Currency& balance) {
        // Asking for the day after lets rows of the day itself count, whatever their time; the
        // check below drops a row that still lies past the day.
        auto rec = GetLatestPriorPTRrec(acct, day + 1, ownSymbol, RunningBalanceTacs(), false, kCbTransSelect);
        if (!CbOnOrBefore(rec.get(), f.PtrDate, day)) return false;
        // Share balances go through Currency too, so one averaging path serves both, at four
        // decimals.
        balance = cashRequest ? rec->TFldValue(f.PtrCashBalance).AsCurrency()
                              : Currency::FromDouble(rec->TFldValue(f.PtrShareBalance).AsDouble());
        return true;
    };

    Currency B;
    // S is the first day that counts; 0 marks that no balance was found on or before FromDate.
    TDateTime S = balanceAt(DateOf(FromDate), B) ? DateOf(FromDate) : 0;

    std::vector<CbTrn> trns;
    {
        // A foreign cash walk reads rows of every symbol, since a dividend of another security can
        // add to that cash.
        auto rec = GetPTRRecsForDateRange(acct, cashRequest || fornRequest ? "" : symbol, RunningBalanceTacs(), S,
                                          toDay, kCbTransSelect);
        const std::shared_ptr<TRecordOps> recordOps = fornRequest ? RecordOps() : nullptr;
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            CbTrn t;
            t.day = DateOf(rec->TFldValue(f.PtrDate).AsDate());
            t.tac = rec->TacVal(f.PtrTac);
            t.amount = rec->TFldValue(f.PtrAmount).AsCurrency();
            if (cashRequest)
                t.balance = rec->TFldValue(f.PtrCashBalance).AsCurrency();
            else if (fornRequest)
                // The caller asks for the balance of that foreign cash: its accounting is on for this walk.
                t.balance = recordOps->ForeignCashAmt(*rec, symbol, true);
            else
                t.balance = Currency::FromDouble(rec->TFldValue(f.PtrShareBalance).AsDouble());
            // Kept in memory because the short value pass goes through the same rows again.
            trns.push_back(t);
        }
    }
    if (S == 0) {
        // No balance before the period: it starts at its first transaction. An account without any
        // transaction up to ToDate has no balance to average.
        if (trns.empty()) return Currency();
        // The period shrinks to the days since that transaction: for 1 to 31 March with a first
        // row on the 11th, the average is over 20 days, not 30.
        S = trns.front().day;
        // Read again rather than taken from the first row, so that with several rows on that day
        // the last one sets the opening balance.
        if (!balanceAt(S, B)) B = Currency();
    }
    const std::int64_t T = CbDays(S, toDay);

    CbWide sum = 0, credit = 0, debit = 0;
    std::int64_t creditDays = 0, debitDays = 0;
    TDateTime L = S;
    // Books the current balance for the days from L up to, but not including, the given day. The
    // caller moves L itself.
    const auto closeStretch = [&](TDateTime to) {
        const std::int64_t n = CbDays(L, to);
        if (n <= 0) return;
        const CbWide v = static_cast<CbWide>(B.Raw()) * n;
        sum += v;
        // A zero balance counts as credit days.
        if (B.Raw() >= 0) {
            credit += v;
            creditDays += n;
        } else {
            // Subtracting the negative product keeps the debit total, and so its average,
            // positive.
            debit -= v;
            debitDays += n;
        }
    };
    for (const CbTrn& t : trns) {
        // A stretch closes only when the date changes, so rows of one day merely replace the
        // balance and the day's last one is what gets weighted. This relies on the rows coming in
        // date order.
        if (t.day > L) {
            closeStretch(t.day);
            L = t.day;
            // The end day itself is not counted, so a row dated on it or later changes nothing.
            if (L >= toDay) break;
        }
        // Foreign cash rows carry amounts, which add up; the others carry running balances, which
        // replace the old one. Rows dated S are passed over because B was read as of the end of S.
        if (t.day > S) B = fornRequest ? B + t.balance : t.balance;
    }
    // Carries the last balance to the end of the period; after the break above L has reached toDay
    // and nothing is booked twice.
    if (toDay > L) closeStretch(toDay);

    CreditDays = static_cast<std::int32_t>(creditDays);
    DebitDays = static_cast<std::int32_t>(debitDays);
    AvgCrdAmt = CbAverage(credit, creditDays);
    AvgDbtAmt = CbAverage(debit, debitDays);
    const Currency result = CbAverage(sum, T);

    if (DoShortVal) {
        // The short positions' value as of the latest valuation on or before a day, as a positive amount.
        const auto shortValueAt = [&](TDateTime day) -> CbWide {
            auto val = GetLatestPVLrecPriorToDate(acct, day + 1, ByteSet(), "PVL_Date", "LatestPrior");
            if (!CbOnOrBefore(val.get(), f.PvlDate, day)) return 0;
            const TDateTime valDay = DateOf(val->TFldValue(f.PvlDate).AsDate());
            auto positions = GetPPOrecsForDateAndSymbol(acct, "", valDay, "PPO_Symbol,PPO_Position,PPO_Value");
            CbWide total = 0;
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                // Overdrawn cash has a negative position too, but is no short sale.
                if (SameText(Trim(positions->TFldValue(f.PpoSymbol).AsString()), "(CASH)")) continue;
                if (positions->TFldValue(f.PpoPosition).AsDouble() >= 0) continue;
                total += positions->TFldValue(f.PpoValue).AsCurrency().Raw();
            }
            // Short positions are stored with negative values, so the sign is turned for the
            // caller.
            return total < 0 ? -total : 0;
        };
        const TacNum byc = TacFromCode("BYC"), sls = TacFromCode("SLS");
        CbWide shortSum = 0;
        TDateTime at = S;
        CbWide V = shortValueAt(S);
        // Moves once through the transactions across all valuations, so no trade is weighted
        // twice.
        std::size_t next = 0;
        auto vals = GetPVLrecsForDateRange(acct, S, toDay, "PVL_ClientAccountNumber,PVL_Date");
        for (vals->FsFirst(); !vals->EoforEmpty(); vals->Next()) {
            const TDateTime valDay = DateOf(vals->TFldValue(f.PvlDate).AsDate());
            // The earlier valuation's value holds up to this one. Trades in between add their
            // signed amount for the days left until this valuation: a short sale of 300 on 11
            // March, valued on the 21st, adds 300 x 10, and a cover takes its amount off.
            shortSum += V * CbDays(at, valDay);
            // Short sales and covers between valuations count from their own day.
            for (; next < trns.size() && trns[next].day <= valDay; ++next)
                if (trns[next].tac == byc || trns[next].tac == sls)
                    shortSum += static_cast<CbWide>(trns[next].amount.Raw()) * CbDays(trns[next].day, valDay);
            // From here the new valuation replaces both the old value and the trades added since,
            // as it already contains them.
            at = valDay;
            V = shortValueAt(at);
        }
        // After the last valuation its value simply holds to the end of the period.
        if (toDay > at) shortSum += V * CbDays(at, toDay);
        AvgShortVal = CbAverage(shortSum, T);
    }
    return result;
}

// Settles a start day P, a rate R and a year basis Y from the payment schedule and the income
// history, then accrues the average balance since P. For example, 36,000 at 5 % over 26 days of
// 365 gives 128.22. The result is cut to a known coming payment and dropped once the payment date
// has passed.
Currency TFsvOps::GetCashEquivAccrual(std::string_view PaymentDateStr, std::string_view AcctNum,
                                      std::string_view Symbol, TDateTime AsOfDate, std::uint8_t AccrualMethod,
                                      bool AccrueExpenses) {
    const CbFields& f = Cb();
    const std::string acct = dated::Cut(AcctNum, dated::kAcctNumChars);
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    const bool cash = CbIsCashRequest(symbol);
    // An empty symbol is the account's cash, whose rates are filed under the pseudo-symbol.
    const std::string rateSymbol = cash ? "(CASH)" : symbol;
    const bool thirty360 = AccrualMethod == kCbThirty360Method;
    const TDateTime D = DateOf(AsOfDate);
    double Y = thirty360 ? 360 : 365;
    TDateTime P = 0, N = 0;
    // Keeps a start taken from the schedule from being replaced by one from the income history.
    bool scheduleGaveP = false;
    Currency A;

    std::string schedule = dated::Cut(PaymentDateStr, kCbScheduleChars);
    int month = 0, freq = 0, day = 0;
    // Only frequencies that divide 12 are accepted, so that the step between payments is a whole
    // number of months.
    if (ParsePaymentSchedule(schedule, "", month, freq, day) &&
        (freq == 1 || freq == 2 || freq == 4 || freq == 6 || freq == 12)) {
        const int m = 12 / freq;
        const TDateTime first = CbMonthDay(YearOf(D) + 1, month, day);
        // Starts in the year after D, which is surely later, and steps back to the last payment
        // day not after D. Twice a year on 15 June, seen from 10 January 2024, goes from 15 June
        // 2025 back to 15 December 2023.
        P = first;
        while (P > D) P = DecMonthsKeepMonthEnd(m, P);
        scheduleGaveP = true;
        // The next actual interest payment caps what can have accrued.
        static const TacSet cashPayTacs = TacSetOf({"IN+", "IN-", "IOB"});
        static const TacSet symbolPayTacs = TacSetOf({"IN+", "IN-", "IOB", "NQR"});
        // For cash the symbol is left open, so interest booked under any symbol can be the cap.
        auto payment = GetEarliestNextPTRrec(acct, D, cash ? "" : symbol, cash ? cashPayTacs : symbolPayTacs, false,
                                             "PTR_ClientAccountNumber,PTR_Date,PTR_Sequence,PTR_Amount");
        payment->FsFirst();
        if (payment->IsOnRecord()) A = payment->TFldValue(f.PtrAmount).AsCurrency();
        // Expenses are spread over one payment period instead of a year: 180 days for two payments
        // a year on 30/360, otherwise the actual days of the period.
        if (AccrueExpenses)
            Y = thirty360 ? m * 30.0 : static_cast<double>(CbDays(P, IncMonthsKeepMonthEnd(m, P)));
        N = first;
    }

    static const TacSet incomeTacs = TacSetOf({"IN+", "IRI", "IOB", "DV+", "DRI", "NQD", "NQR"});
    double R = 0;
    // The next declared income after D sets the rate; without one, the latest row up to D does.
    std::unique_ptr<TADOrec> income = GetNextSecHistRecAfterDate(rt::SDH, rateSymbol, D, kCbIncomeSelect, incomeTacs);
    if (!income || !income->IsOnRecord()) {
        income = GetLatestSecHistRecToDate(rt::SDH, rateSymbol, D, kCbIncomeSelect, incomeTacs);
        // The lookup may hand back a row beyond its bound, which must not pass for past income.
        if (!CbOnOrBefore(income.get(), f.SdhDate, D)) income.reset();
    }
    if (income && income->IsOnRecord()) {
        R = income->TFldValue(f.SdhAmountPerShare).AsDouble();
        if (std::fabs(R) > kCbPercentAbove) R /= 100;
        const TDateTime exDate = DateOf(income->TFldValue(f.SdhExDate).AsDate());
        const TDateTime payDate = DateOf(income->TFldValue(f.SdhDate).AsDate());
        // For expenses, a usable ex-date makes the span from ex-date to payment the basis, over
        // whatever the schedule gave.
        if (AccrueExpenses && exDate > 0 && exDate < payDate) Y = static_cast<double>(CbDays(exDate, payDate));
        if (!scheduleGaveP) {
            P = exDate;
            if (P == 0) {
                // Without an ex-date the accrual starts at the previous income date. The bound is
                // the day before D, so a payment on D itself isn't taken as the start.
                auto prior = GetLatestSecHistRecToDate(rt::SDH, rateSymbol, D - 1, kCbIncomeSelect, incomeTacs);
                if (CbOnOrBefore(prior.get(), f.SdhDate, D - 1)) P = DateOf(prior->TFldValue(f.SdhDate).AsDate());
            }
        }
        // The income row's own payment date takes the place of the date derived from the schedule.
        N = payDate;
    }
    // Expenses need no rate: the share used up is simply days over period, even when no income row
    // exists.
    if (AccrueExpenses) R = 1;
    // Without a rate, a start or a day basis there is nothing to accrue, and Y is a divisor below.
    if (R == 0 || P <= 0 || Y <= 0) return Currency();

    Currency crd, dbt, shortVal;
    std::int32_t crdDays = 0, dbtDays = 0;
    // For a security this averages its share balance, so each unit counts as one unit of money.
    // When P is D itself the average, and with it the accrual, is zero.
    const Currency G = GetAvgCashBalanceForAcct(acct, symbol, P, D, crd, dbt, shortVal, crdDays, dbtDays, false, false);
    const std::int64_t n = thirty360 ? CbDays30x360(P, D) : CbDays(P, D);
    Currency result = Currency::FromDouble(G.ToDouble() * R * static_cast<double>(n) / Y);
    // Leaves the part not yet used up: 36,000 less 25/180 of it is 31,000.
    if (AccrueExpenses && G > Currency()) result = G - result;
    if (A > Currency() && result > A) result = A;
    // The payment date itself still accrues; the day after does not.
    if (N > 0 && D > N) result = Currency();
    return result;
}

// Adds up dividends gone ex but not yet paid, on the shares held the day before each ex-date. Cash
// dividends come back as money, share dividends as a number of shares.
double TFsvOps::GetDividendAccrualValue(std::string_view AccountNum, std::string_view Symbol, TDateTime ObjDate,
                                        TADOrec* iSLFrec, TDivType DivType) {
    const CbFields& f = Cb();
    if (!iSLFrec || !iSLFrec->IsOnRecord()) return 0;
    const int method = iSLFrec->TFldValue(f.SlfAccrualMethod).AsInteger();
    // Only methods 6 to 10 accrue dividends, and 7 to 10 only while the security has no maturity
    // date; method 6 ignores that date.
    if (method < 6 || method > 10) return 0;
    if (method >= 7 && iSLFrec->TFldValue(f.SlfMaturityDate).AsDate() > 0) return 0;
    const std::string acct = dated::Cut(AccountNum, dated::kAcctNumChars);
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    // Shares bought on the ex-date come too late for the dividend, hence the position of the day
    // before.
    const auto sharesBefore = [&](TDateTime exDate) {
        return GetPortfolioPosition(acct, DateOf(exDate) - 1, symbol, "", "", "", "");
    };

    // Generation 2 accrues from the payment schedule; every other value (null reads as 5) from the
    // income history.
    if (iSLFrec->TFldValue(f.SlfDistribGeneration).AsInteger() == 2) {
        if (DivType != dt_CashDiv) return 0;
        TDateTime exDate = 0;
        const double perUnit = RecordOps()->SecIdRecAccruedDivPerUnit(*iSLFrec, ObjDate, exDate);
        // With nothing per unit the position isn't looked up, so the ex-date matters only when
        // there is an amount.
        return perUnit == 0 ? 0 : perUnit * sharesBefore(exDate);
    }

    TacSet tacs;
    if (DivType == dt_CashDiv) {
        const TTacClassSets& s = TacClassSets();
        tacs = s.Interest | s.Dividend | s.LongTermGainDist | s.ShortTermGainDist;
    } else {
        tacs.Include(TacFromCode("SP+"));
    }
    auto rows = GetAccruableSDHrecsForDate(symbol, tacs, ObjDate,
                                           "SDH_Symbol,SDH_Date,SDH_ExDate,SDH_DividendCode,SDH_AmountPerShare,"
                                           "SDH_QuantityPerShare");
    if (!rows) return 0;
    rows->SetSort("SDH_ExDate ASC");
    const TDateTime objDay = DateOf(ObjDate);
    const std::uint8_t decimals = FSUserPrefs().AmountDecPlaces;
    double result = 0;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        const TDateTime exDate = DateOf(rows->TFldValue(f.SdhExDate).AsDate());
        const TDateTime payDate = DateOf(rows->TFldValue(f.SdhDate).AsDate());
        // From the ex-date up to the day before payment: ex on 10 March and paid on the 25th
        // accrues from the 10th through the 24th.
        if (!(exDate <= objDay && objDay < payDate)) continue;
        const double shares = sharesBefore(exDate);
        // Cash is rounded row by row, so the total is a sum of rounded payments: 100 x 0.50127
        // counts as 50.13 at two decimals. Share dividends keep their fractions.
        if (DivType == dt_CashDiv)
            result += RoundVariantTo(shares * rows->TFldValue(f.SdhAmountPerShare).AsDouble(), decimals);
        else
            result += shares * rows->TFldValue(f.SdhQuantityPerShare).AsDouble();
    }
    return result;
}

// Uses the day's own price row if there is one, otherwise weighs the nearest rows before and after
// by distance in days. The trade dates and prices are filled as far as they were found, even when
// the returned value is zero.
Currency TFsvOps::GetIRSFairMarketValuation(std::string_view Symbol, TDateTime FMVDate, double Shares,
                                            TDateTime& TradeDate1, TDateTime& TradeDate2, double& High1,
                                            double& Low1, double& Mean1, double& High2, double& Low2, double& Mean2,
                                            double& FMVmean) {
    TradeDate1 = TradeDate2 = 0;
    High1 = Low1 = Mean1 = High2 = Low2 = Mean2 = FMVmean = 0;
    const CbFields& f = Cb();
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    const TDateTime day = DateOf(FMVDate);

    auto one = GetLatestSecHistRecToDate(rt::SPH, symbol, day, kCbPriceSelect, TacSet());
    const bool haveOne = CbOnOrBefore(one.get(), f.SphDate, day);
    if (haveOne) {
        TradeDate1 = one->TFldValue(f.SphDate).AsDate();
        High1 = one->TFldValue(f.SphHigh).AsDouble();
        Low1 = one->TFldValue(f.SphLow).AsDouble();
        Mean1 = CbMean(High1, Low1, one->TFldValue(f.SphClose).AsDouble());
    }

    if (haveOne && DateOf(TradeDate1) == day) {
        // Both sides describe the same day here, so a caller sees one trading day twice.
        TradeDate2 = TradeDate1;
        High2 = High1;
        Low2 = Low1;
        Mean2 = Mean1;
        FMVmean = Mean1;
        if (High1 == 0 || Low1 == 0) {
            // A close alone: averaged with the close before. Without an earlier close the day's close
            // stands alone rather than being halved.
            auto prior = GetLatestSecHistRecToDate(rt::SPH, symbol, day - 1, kCbPriceSelect, TacSet());
            if (CbOnOrBefore(prior.get(), f.SphDate, day - 1)) {
                // Mean1 now holds the earlier close while TradeDate1 stays on the valued day:
                // closes of 6 and then 8 give means 6 and 8 and a value of 7.
                Mean1 = prior->TFldValue(f.SphClose).AsDouble();
                FMVmean = (Mean1 + Mean2) / 2;
            }
        }
    } else {
        auto two = GetNextSecHistRecAfterDate(rt::SPH, symbol, day, kCbPriceSelect, TacSet());
        // With no later price the first side stays filled, but FMVmean and the value are zero.
        if (!two || !two->IsOnRecord()) return Currency();
        two->FsFirst();
        TradeDate2 = two->TFldValue(f.SphDate).AsDate();
        High2 = two->TFldValue(f.SphHigh).AsDouble();
        Low2 = two->TFldValue(f.SphLow).AsDouble();
        Mean2 = CbMean(High2, Low2, two->TFldValue(f.SphClose).AsDouble());
        if (!haveOne) {
            // Nothing before to weigh against: the next trading day's mean.
            FMVmean = Mean2;
        } else {
            FMVmean = Mean1;
            const TDateTime d1 = DateOf(TradeDate1), d2 = DateOf(TradeDate2);
            // A straight line between the two means: 10 on Friday and 13 on Monday give 11 on
            // Saturday and 12 on Sunday. The test keeps the divisor above zero.
            if (d2 > d1) FMVmean = Mean1 + (Mean2 - Mean1) * (day - d1) / (d2 - d1);
        }
    }

    // Without a security row there is no price factor to scale by.
    TADOrec* slf = GetRelevantSLFrec(symbol, false);
    // The prices and FMVmean already set remain for the caller; only the value is zero.
    if (!slf || !slf->IsOnRecord()) return Currency();
    double priceFactor = slf->TFldValue(f.SlfPriceFactor).AsDouble();
    // Written as a negation so that a NaN falls back to 1 as well as zero and negative factors.
    // With a factor of 0.01, 1,000 units at 100 are worth 1,000.
    if (!(priceFactor > 0)) priceFactor = 1.0;
    return Currency::FromDouble(Shares * FMVmean * priceFactor);
}

}  // namespace qv
