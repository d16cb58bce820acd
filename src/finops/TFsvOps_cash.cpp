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
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

using dated::Fld;

__extension__ typedef __int128 CbWide;

constexpr std::uint8_t kCbPTR = 12;
constexpr std::uint8_t kCbPVL = 13;
constexpr std::uint8_t kCbPPO = 14;
constexpr std::uint8_t kCbSLF = 19;
constexpr std::uint8_t kCbSPH = 23;
constexpr std::uint8_t kCbSDH = 24;
constexpr std::uint8_t kCbThirty360Method = 12;
constexpr double kCbPercentAbove = 0.2;
constexpr std::size_t kCbScheduleChars = 40;

struct CbFields {
    int PtrDate = Fld(kCbPTR, "PTR_Date");
    int PtrTac = Fld(kCbPTR, "PTR_TAC");
    int PtrAmount = Fld(kCbPTR, "PTR_Amount");
    int PtrCashBalance = Fld(kCbPTR, "PTR_CashBalance");
    int PtrShareBalance = Fld(kCbPTR, "PTR_ShareBalance");
    int PvlDate = Fld(kCbPVL, "PVL_Date");
    int PpoSymbol = Fld(kCbPPO, "PPO_Symbol");
    int PpoPosition = Fld(kCbPPO, "PPO_Position");
    int PpoValue = Fld(kCbPPO, "PPO_Value");
    int SlfPriceFactor = Fld(kCbSLF, "SLF_PriceFactor");
    int SlfAccrualMethod = Fld(kCbSLF, "SLF_AccrualMethod");
    int SlfMaturityDate = Fld(kCbSLF, "SLF_MaturityDate");
    int SlfDistribGeneration = Fld(kCbSLF, "SLF_DistribGeneration");
    int SdhDate = Fld(kCbSDH, "SDH_Date");
    int SdhExDate = Fld(kCbSDH, "SDH_ExDate");
    int SdhAmountPerShare = Fld(kCbSDH, "SDH_AmountPerShare");
    int SdhQuantityPerShare = Fld(kCbSDH, "SDH_QuantityPerShare");
    int SphDate = Fld(kCbSPH, "SPH_Date");
    int SphHigh = Fld(kCbSPH, "SPH_High");
    int SphLow = Fld(kCbSPH, "SPH_Low");
    int SphClose = Fld(kCbSPH, "SPH_Close");
};
const CbFields& Cb() {
    static const CbFields f;
    return f;
}

// The columns a balance walk reads; account, date and sequence also keep the rows of one day in the
// order they were entered, so the last row of a date is the balance after that date.
constexpr const char* kCbTransSelect =
    "PTR_ClientAccountNumber,PTR_Date,PTR_Sequence,PTR_Symbol,PTR_TAC,PTR_Amount,PTR_LocalAmt,PTR_CashBalance,"
    "PTR_ShareBalance,PTR_ProgCtrlBits,PTR_TransCurrency";
constexpr const char* kCbIncomeSelect = "SDH_Symbol,SDH_Date,SDH_DividendCode,SDH_ExDate,SDH_AmountPerShare";
constexpr const char* kCbPriceSelect = "SPH_Symbol,SPH_Date,SPH_High,SPH_Low,SPH_Close";

TDateTime CbDay(TDateTime d) { return std::floor(d); }
// Whole days from one date to another, fractions of a day dropped on both sides.
std::int64_t CbDays(TDateTime from, TDateTime to) { return static_cast<std::int64_t>(CbDay(to) - CbDay(from)); }

bool CbIsCashRequest(std::string_view symbol) { return Trim(symbol).empty() || SameText(Trim(symbol), "(CASH)"); }

// num / den in ten-thousandths, rounded half to even.
Currency CbAverage(CbWide num, std::int64_t den) {
    if (den <= 0) return Currency();
    CbWide q = num / den;
    CbWide r = num % den;
    if (r < 0) r = -r;
    const CbWide twice = 2 * r;
    if (twice > den || (twice == den && q % 2 != 0)) q += num < 0 ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN) throw Exception("Currency overflow");
    return Currency::FromRaw(static_cast<std::int64_t>(q));
}

// One transaction of a balance walk.
struct CbTrn {
    TDateTime day = 0;
    TacNum tac = 0;
    Currency amount;
    Currency balance;  // the balance after it, or for foreign cash the amount in that cash
};

// The row the record set is on when it is dated on or before the day: a latest-prior choice with
// nothing before its bound comes back with the rows of the bound itself.
bool CbOnOrBefore(TADOrec* rec, int dateFld, TDateTime day) {
    return rec && rec->IsOnRecord() && CbDay(rec->TFldValue(dateFld).AsDate()) <= day;
}

}  // namespace

Currency TFsvOps::GetAvgCashBalanceForAcct(std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate,
                                           TDateTime ToDate, Currency& AvgCrdAmt, Currency& AvgDbtAmt,
                                           Currency& AvgShortVal, std::int32_t& CreditDays,
                                           std::int32_t& DebitDays, bool DoShortVal, bool IsFornCash) {
    AvgCrdAmt = AvgDbtAmt = AvgShortVal = Currency();
    CreditDays = DebitDays = 0;
    const CbFields& f = Cb();
    const std::string acct = dated::Cut(AcctNum, dated::kAcctNumChars);
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    const bool cashRequest = CbIsCashRequest(symbol);
    const bool fornRequest = !cashRequest && IsFornCash;
    const std::string ownSymbol = cashRequest ? "" : symbol;
    const TDateTime toDay = CbDay(ToDate);

    // The balance after the last row of the latest date on or before the day.
    const auto balanceAt = [&](TDateTime day, Currency& balance) {
        auto rec = GetLatestPriorPTRrec(acct, day + 1, ownSymbol, TacSet(), false, kCbTransSelect);
        if (!CbOnOrBefore(rec.get(), f.PtrDate, day)) return false;
        balance = cashRequest ? rec->TFldValue(f.PtrCashBalance).AsCurrency()
                              : Currency::FromDouble(rec->TFldValue(f.PtrShareBalance).AsDouble());
        return true;
    };

    Currency B;
    TDateTime S = balanceAt(CbDay(FromDate), B) ? CbDay(FromDate) : 0;

    std::vector<CbTrn> trns;
    {
        auto rec = GetPTRRecsForDateRange(acct, cashRequest || fornRequest ? "" : symbol, TacSet(), S, toDay,
                                          kCbTransSelect);
        const std::shared_ptr<TRecordOps> recordOps = fornRequest ? RecordOps() : nullptr;
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            CbTrn t;
            t.day = CbDay(rec->TFldValue(f.PtrDate).AsDate());
            t.tac = rec->TacVal(f.PtrTac);
            t.amount = rec->TFldValue(f.PtrAmount).AsCurrency();
            if (cashRequest)
                t.balance = rec->TFldValue(f.PtrCashBalance).AsCurrency();
            else if (fornRequest)
                // The caller asks for the balance of that foreign cash: its accounting is on for this walk.
                t.balance = recordOps->ForeignCashAmt(*rec, symbol, true);
            else
                t.balance = Currency::FromDouble(rec->TFldValue(f.PtrShareBalance).AsDouble());
            trns.push_back(t);
        }
    }
    if (S == 0) {
        // No balance before the period: it starts at its first transaction. An account without any
        // transaction up to ToDate has no balance to average.
        if (trns.empty()) return Currency();
        S = trns.front().day;
        if (!balanceAt(S, B)) B = Currency();
    }
    const std::int64_t T = CbDays(S, toDay);

    CbWide sum = 0, credit = 0, debit = 0;
    std::int64_t creditDays = 0, debitDays = 0;
    TDateTime L = S;
    const auto closeStretch = [&](TDateTime to) {
        const std::int64_t n = CbDays(L, to);
        if (n <= 0) return;
        const CbWide v = static_cast<CbWide>(B.Raw()) * n;
        sum += v;
        if (B.Raw() >= 0) {
            credit += v;
            creditDays += n;
        } else {
            debit -= v;
            debitDays += n;
        }
    };
    for (const CbTrn& t : trns) {
        if (t.day > L) {
            closeStretch(t.day);
            L = t.day;
            if (L >= toDay) break;
        }
        if (t.day > S) B = fornRequest ? B + t.balance : t.balance;
    }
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
            const TDateTime valDay = CbDay(val->TFldValue(f.PvlDate).AsDate());
            auto positions = GetPPOrecsForDateAndSymbol(acct, "", valDay, "PPO_Symbol,PPO_Position,PPO_Value");
            CbWide total = 0;
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                if (SameText(Trim(positions->TFldValue(f.PpoSymbol).AsString()), "(CASH)")) continue;
                if (positions->TFldValue(f.PpoPosition).AsDouble() >= 0) continue;
                total += positions->TFldValue(f.PpoValue).AsCurrency().Raw();
            }
            return total < 0 ? -total : 0;
        };
        const TacNum byc = TacFromCode("BYC"), sls = TacFromCode("SLS");
        CbWide shortSum = 0;
        TDateTime at = S;
        CbWide V = shortValueAt(S);
        std::size_t next = 0;
        auto vals = GetPVLrecsForDateRange(acct, S, toDay, "PVL_ClientAccountNumber,PVL_Date");
        for (vals->FsFirst(); !vals->EoforEmpty(); vals->Next()) {
            const TDateTime valDay = CbDay(vals->TFldValue(f.PvlDate).AsDate());
            shortSum += V * CbDays(at, valDay);
            // Short sales and covers between valuations count from their own day.
            for (; next < trns.size() && trns[next].day <= valDay; ++next)
                if (trns[next].tac == byc || trns[next].tac == sls)
                    shortSum += static_cast<CbWide>(trns[next].amount.Raw()) * CbDays(trns[next].day, valDay);
            at = valDay;
            V = shortValueAt(at);
        }
        if (toDay > at) shortSum += V * CbDays(at, toDay);
        AvgShortVal = CbAverage(shortSum, T);
    }
    return result;
}

Currency TFsvOps::GetCashEquivAccrual(std::string_view, std::string_view, std::string_view, TDateTime, std::uint8_t,
                                      bool) {
    throw NotAvailableError("GetCashEquivAccrual");
}
double TFsvOps::GetDividendAccrualValue(std::string_view, std::string_view, TDateTime, TADOrec*, TDivType) {
    throw NotAvailableError("GetDividendAccrualValue");
}
Currency TFsvOps::GetIRSFairMarketValuation(std::string_view, TDateTime, double, TDateTime&, TDateTime&, double&,
                                            double&, double&, double&, double&, double&, double&) {
    throw NotAvailableError("GetIRSFairMarketValuation");
}

}  // namespace qv
