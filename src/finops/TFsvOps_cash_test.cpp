// The facade's cash balances and accruals on both engines: day-weighted average balances with their
// credit and debit sides and short values, interest accrued on cash equivalents, declared and unpaid
// dividends, and fair market values from the day's high and low.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv::cash_test {
namespace {

constexpr int kPTR = 12, kPVL = 13, kPPO = 14, kSLF = 19, kSPH = 23, kSDH = 24;
constexpr int kBit16 = 1 << 16;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant DayV(TDateTime d) { return Variant::FromDate(d); }
Currency Money(double v) { return Currency::FromDouble(v); }

// Record-class operations the facade hands on: a foreign cash amount of the rows marked with bit 16,
// and a scripted dividend per unit.
class CbTestRecordOps final : public TRecordOps {
public:
    void FillReconPrice(TADOrec&, TFillReconKind) override { throw Exception("not used here"); }
    Currency ForeignCashAmt(TADOrec& PTRrec, std::string_view FornCashSymbol, bool FornCashAcctgActive) override {
        asked.emplace_back(FornCashSymbol);
        activeEveryTime = activeEveryTime && FornCashAcctgActive;
        if (!PTRrec.GetCtrlBit(16)) return Currency();
        return PTRrec.TFldValue(FieldIdByName(kPTR, "PTR_LocalAmt")).AsCurrency();
    }
    double SecIdRecAccruedDivPerUnit(TADOrec&, TDateTime ObjDate, TDateTime& ExDate) override {
        divDates.push_back(ObjDate);
        ExDate = divExDate;
        return divPerUnit;
    }
    std::vector<std::string> asked;
    bool activeEveryTime = true;
    std::vector<TDateTime> divDates;
    double divPerUnit = 0;
    TDateTime divExDate = 0;
};

// Installs the double for the scope and puts the registered operations back after.
class CbRecordOpsScope {
public:
    CbRecordOpsScope() : ops(std::make_shared<CbTestRecordOps>()) { SetRecordOps(ops); }
    ~CbRecordOpsScope() { SetRecordOps(nullptr); }
    CbRecordOpsScope(const CbRecordOpsScope&) = delete;
    CbRecordOpsScope& operator=(const CbRecordOpsScope&) = delete;
    std::shared_ptr<CbTestRecordOps> ops;
};

class CashDb : public test::FinOpsDb {
protected:
    void Trn(const char* acct, TDateTime date, const char* symbol, const char* tac, double amount,
             double cashBalance, double shareBalance = 0, int bits = 0, double localAmt = 0) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", acct},
                      {"PTR_Date", DayV(date)},
                      {"PTR_Symbol", symbol},
                      {"PTR_TAC", tac},
                      {"PTR_Amount", Money(amount)},
                      {"PTR_LocalAmt", Money(localAmt)},
                      {"PTR_CashBalance", Money(cashBalance)},
                      {"PTR_ShareBalance", shareBalance},
                      {"PTR_ProgCtrlBits", bits}});
    }
    void Valuation(const char* acct, TDateTime date) {
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", DayV(date)}, {"PVL_Perturbed", false}});
    }
    void Position(const char* acct, TDateTime date, const char* symbol, double position, double value) {
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct},
                      {"PPO_Date", DayV(date)},
                      {"PPO_Symbol", symbol},
                      {"PPO_Position", position},
                      {"PPO_Value", Money(value)}});
    }

    struct Avg {
        Currency result, credit, debit, shortVal;
        std::int32_t creditDays = 0, debitDays = 0;
    };
    void Income(const char* symbol, TDateTime payDate, TDateTime exDate, const char* code, double perShare,
                double qtyPerShare = 0) {
        Insert(kSDH, {{"SDH_Symbol", symbol},
                      {"SDH_Date", DayV(payDate)},
                      {"SDH_ExDate", DayV(exDate)},
                      {"SDH_DividendCode", code},
                      {"SDH_AmountPerShare", perShare},
                      {"SDH_QuantityPerShare", qtyPerShare}});
    }

    Avg Average(const char* acct, const char* symbol, TDateTime from, TDateTime to, bool doShort = false,
                bool fornCash = false) {
        Avg a;
        a.result = Ops().GetAvgCashBalanceForAcct(acct, symbol, from, to, a.credit, a.debit, a.shortVal,
                                                  a.creditDays, a.debitDays, doShort, fornCash);
        return a;
    }

    test::TaggedRecClassesScope tagged_;
};

// ---- average balances

class CashAverages : public CashDb {
protected:
    void SetUp() override {
        CashDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A1: 1,000 for ten days, then -500 for twenty.
        Trn("A1", Day(2024, 2, 20), "", "DPF", 1000, 1000);
        Trn("A1", Day(2024, 3, 11), "ACME", "BUY", -1500, -500, 10);
        Trn("A1", Day(2024, 4, 5), "", "DPF", 9000, 8500);  // after the period
        // A2: two rows on the first day and two on the eleventh; the day's last balance holds.
        Trn("A2", Day(2024, 3, 1), "", "DPF", 700, 700);
        Trn("A2", Day(2024, 3, 1), "", "DPF", 300, 1000);
        Trn("A2", Day(2024, 3, 11), "ACME", "BUY", -1200, -200, 12);
        Trn("A2", Day(2024, 3, 11), "", "DPF", 600, 400);
        // A3: nothing before the period; its first transaction opens it.
        Trn("A3", Day(2024, 3, 11), "", "DPF", 300, 300);
        Trn("A3", Day(2024, 3, 21), "", "WDF", -100, 200);
        // A4: a symbol's share balance, beside cash rows of other symbols.
        Trn("A4", Day(2024, 2, 1), "ACME", "BUY", -100, -100, 100);
        Trn("A4", Day(2024, 3, 5), "BOLT", "BUY", -50, -150, 7);
        Trn("A4", Day(2024, 3, 21), "ACME", "BUY", -100, -250, 200);
        // A5: a transaction of the first day dated a second after midnight still counts whole days.
        Trn("A5", Day(2024, 3, 1), "", "DPF", 600, 600);
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A5"},
                      {"PTR_Date", DayV(Day(2024, 3, 16) + 1.0 / 86400)},
                      {"PTR_Symbol", "ACME"},
                      {"PTR_TAC", "SLL"},
                      {"PTR_CashBalance", Money(1200)}});
        // A6: memo and wash carry-forward rows keep whatever balance they were stored with.
        Trn("A6", Day(2024, 3, 1), "", "DPF", 1000, 1000);
        Trn("A6", Day(2024, 3, 1), "ACME", "MMO", 0, 0);
        Trn("A6", Day(2024, 3, 16), "ACME", "WCF", 0, 5000);
    }
};

TEST_P(CashAverages, DayWeightedAveragesWithCreditAndDebitSides) {
    struct Case {
        const char* acct;
        const char* symbol;
        TDateTime from, to;
        double avg, credit;
        int creditDays;
        double debit;
        int debitDays;
    } cases[] = {
        // 1,000 x 10 - 500 x 20 over 30 days
        {"A1", "", Day(2024, 3, 1), Day(2024, 3, 31), 0, 1000, 10, 500, 20},
        {"A1", "(CASH)", Day(2024, 3, 1), Day(2024, 3, 31), 0, 1000, 10, 500, 20},
        // a period ending on a transaction's day does not count that day
        {"A1", "", Day(2024, 3, 1), Day(2024, 3, 11), 1000, 1000, 10, 0, 0},
        // the last balance of each day: 1,000 x 10 + 400 x 20
        {"A2", "", Day(2024, 3, 1), Day(2024, 3, 31), 600, 600, 30, 0, 0},
        // opening at the first transaction: 300 x 10 + 200 x 10 over 20 days
        {"A3", "", Day(2024, 3, 1), Day(2024, 3, 31), 250, 250, 20, 0, 0},
        // ACME's share balance only: 100 x 20 + 200 x 10
        {"A4", "ACME", Day(2024, 3, 1), Day(2024, 3, 31), 133.3333, 133.3333, 30, 0, 0},
        // 600 x 15 + 1,200 x 15
        {"A5", "", Day(2024, 3, 1), Day(2024, 3, 31), 900, 900, 30, 0, 0},
        // rows the running balances never write do not count
        {"A6", "", Day(2024, 3, 1), Day(2024, 3, 31), 1000, 1000, 30, 0, 0},
        {"A6", "", Day(2024, 3, 2), Day(2024, 3, 31), 1000, 1000, 29, 0, 0},
        // nothing up to the end: nothing to average
        {"A9", "", Day(2024, 3, 1), Day(2024, 3, 31), 0, 0, 0, 0, 0},
        {"A3", "", Day(2024, 3, 1), Day(2024, 3, 5), 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + c.symbol + " " + FormatUserDate(c.from) + "-" +
                     FormatUserDate(c.to));
        const Avg a = Average(c.acct, c.symbol, c.from, c.to);
        EXPECT_EQ(a.result, Money(c.avg));
        EXPECT_EQ(a.credit, Money(c.credit));
        EXPECT_EQ(a.creditDays, c.creditDays);
        EXPECT_EQ(a.debitDays, c.debitDays);
        EXPECT_EQ(a.debit, Money(c.debitDays > 0 ? c.debit : 0));
        EXPECT_EQ(a.shortVal, Currency());
    }
}

TEST_P(CashAverages, ForeignCashAddsEachRowsAmountInThatCurrency) {
    CbRecordOpsScope recordOps;
    // EUR held 1,000 before the period; a foreign-only dividend of BOLT adds 500 on the eleventh, a row
    // without the mark adds nothing.
    Trn("F1", Day(2024, 2, 1), "EUR", "BUY", -1100, -1100, 1000);
    Trn("F1", Day(2024, 3, 11), "BOLT", "DV+", 550, -1100, 0, kBit16, 500);
    Trn("F1", Day(2024, 3, 21), "ACME", "DV+", 30, -1070, 0, 0, 27);
    const Avg a = Average("F1", "EUR", Day(2024, 3, 1), Day(2024, 3, 31), false, true);
    EXPECT_EQ(a.result, Money((10 * 1000 + 20 * 1500) / 30.0));
    EXPECT_EQ(a.creditDays, 30);
    EXPECT_EQ(recordOps.ops->asked, (std::vector<std::string>{"EUR", "EUR"}));
    EXPECT_TRUE(recordOps.ops->activeEveryTime);
    // The same symbol without the switch is a share balance of EUR alone.
    EXPECT_EQ(Average("F1", "EUR", Day(2024, 3, 1), Day(2024, 3, 31)).result, Money(1000));
}

TEST_P(CashAverages, ShortValueFollowsValuationsAndShortTradesBetweenThem) {
    Trn("S1", Day(2024, 3, 1), "", "DPF", 5000, 5000);
    Trn("S1", Day(2024, 3, 11), "SYMA", "SLS", 300, 5300, -13);
    Trn("S1", Day(2024, 3, 26), "SYMA", "BYC", -100, 5200, -10);
    Valuation("S1", Day(2024, 2, 28));
    Position("S1", Day(2024, 2, 28), "SYMA", -10, -1000);
    Position("S1", Day(2024, 2, 28), "BOLT", 5, 500);      // long: not short
    Position("S1", Day(2024, 2, 28), "(CASH)", -5, -999);  // cash is never a short position
    Valuation("S1", Day(2024, 3, 21));
    Position("S1", Day(2024, 3, 21), "SYMA", -13, -1600);
    const Avg a = Average("S1", "", Day(2024, 3, 1), Day(2024, 3, 31), true);
    // 1,000 for 20 days, the short sale's 300 for the 10 days up to the valuation, 1,600 for the last
    // 10 days (the cover after the last valuation is in no stretch).
    EXPECT_EQ(a.shortVal, Money((20 * 1000 + 10 * 300 + 10 * 1600) / 30.0));
    EXPECT_EQ(a.result, Money((10 * 5000 + 15 * 5300 + 5 * 5200) / 30.0));
    // Without the switch no short value is read.
    EXPECT_EQ(Average("S1", "", Day(2024, 3, 1), Day(2024, 3, 31)).shortVal, Currency());
}

QV_BOTH_BACKENDS(CashAverages);

// ---- interest accrued on cash and cash equivalents

class CashEquivAccruals : public CashDb {
protected:
    void SetUp() override {
        CashDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // 36,000 of cash in C1 and C3; C3 is paid 100 of interest (under any symbol) after the day.
        Trn("C1", Day(2023, 12, 1), "", "DPF", 36000, 36000);
        Trn("C3", Day(2023, 12, 1), "", "DPF", 36000, 36000);
        Trn("C3", Day(2024, 1, 20), "BANKX", "IN+", 100, 36100);
        Income("(CASH)", Day(2023, 12, 15), 0, "IN+", 4.8);
        Income("(CASH)", Day(2024, 1, 15), 0, "IN+", 5);
        // 10,000 units of each money fund, paying its rate in one of two forms.
        const struct {
            const char* symbol;
            double rate;
        } funds[] = {{"MMKA", 5.25}, {"MMKB", 0.0525}, {"MMKC", 0.2}, {"MMKD", 0.21}};
        for (const auto& fund : funds) {
            Trn("C2", Day(2023, 12, 1), fund.symbol, "BUY", -10000, 0, 10000);
            Income(fund.symbol, Day(2024, 1, 15), 0, "IN+", fund.rate);
        }
    }
};

TEST_P(CashEquivAccruals, BalanceTimesRateOverTheDayBasisSinceTheLastPayment) {
    struct Case {
        const char* schedule;
        const char* acct;
        const char* symbol;
        TDateTime asOf;
        std::uint8_t method;
        bool accrueExpenses;
        double expected;
    } cases[] = {
        // 30/360 from 15 December to 10 January: 25 days of 360 at 5 %
        {"06/15x2", "C1", "(CASH)", Day(2024, 1, 10), 12, false, 36000 * 0.05 * 25 / 360},
        // actual days: 26 of 365
        {"06/15x2", "C1", "(CASH)", Day(2024, 1, 10), 0, false, 36000 * 0.05 * 26 / 365},
        {"12/15x12", "C1", "", Day(2024, 1, 10), 0, false, 36000 * 0.05 * 26 / 365},
        // no schedule: the last payment is the latest income row before the day
        {"", "C1", "(CASH)", Day(2024, 1, 10), 0, false, 36000 * 0.05 * 26 / 365},
        // after the next payment date nothing is accrued
        {"06/15x2", "C1", "(CASH)", Day(2024, 1, 20), 0, false, 0},
        {"", "C1", "(CASH)", Day(2024, 1, 20), 0, false, 0},
        // cut to the next actual interest payment
        {"06/15x2", "C3", "(CASH)", Day(2024, 1, 10), 0, false, 100},
        // a rate above 0.2 is a percentage; 0.2 itself and below are fractions
        {"06/15x2", "C2", "MMKA", Day(2024, 1, 10), 0, false, 10000 * 0.0525 * 26 / 365},
        {"06/15x2", "C2", "MMKB", Day(2024, 1, 10), 0, false, 10000 * 0.0525 * 26 / 365},
        {"06/15x2", "C2", "MMKC", Day(2024, 1, 10), 0, false, 10000 * 0.2 * 26 / 365},
        {"06/15x2", "C2", "MMKD", Day(2024, 1, 10), 0, false, 10000 * 0.0021 * 26 / 365},
        // expenses: the balance less its share of a 6 x 30 day period
        {"06/15x2", "C1", "(CASH)", Day(2024, 1, 10), 12, true, 36000 - 36000.0 * 25 / 180},
        // no income history: no rate
        {"06/15x2", "C1", "SYMZ", Day(2024, 1, 10), 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schedule) + " " + c.acct + " " + c.symbol + " " + FormatUserDate(c.asOf) +
                     " method " + std::to_string(c.method) + (c.accrueExpenses ? " expenses" : ""));
        EXPECT_EQ(Ops().GetCashEquivAccrual(c.schedule, c.acct, c.symbol, c.asOf + 0.75, c.method, c.accrueExpenses),
                  Money(c.expected));
    }
}

// ---- declared and unpaid dividends

class DividendAccruals : public CashDb {
protected:
    void SetUp() override {
        CashDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const struct {
            const char* symbol;
            int method;
            int generation;
            bool maturity;
        } securities[] = {
            {"ACME", 6, 5, false},   // from the income history
            {"BOLT", 3, 5, false},   // a method that accrues no dividends
            {"SYMA", 8, 5, true},    // a bond's method
            {"SYMB", 6, 5, true},    // dividend accrual with a maturity date still accrues
            {"SYMC", 6, 2, false},   // from the payment schedule
        };
        Valuation("D1", Day(2024, 3, 1));
        for (const auto& sec : securities) {
            Insert(kSLF, {{"SLF_Symbol", sec.symbol},
                          {"SLF_AccrualMethod", sec.method},
                          {"SLF_DistribGeneration", sec.generation},
                          {"SLF_MaturityDate", DayV(sec.maturity ? Day(2030, 6, 30) : 0)}});
            Position("D1", Day(2024, 3, 1), sec.symbol, 100, 1000);
            Income(sec.symbol, Day(2024, 3, 25), Day(2024, 3, 10), "DV+", 0.50127);
            Income(sec.symbol, Day(2024, 3, 25), Day(2024, 3, 10), "SP+", 0, 0.1);
        }
        // The shares bought after the first ex-date count for the second one only.
        Insert(kPTR, {{"PTR_ClientAccountNumber", "D1"},
                      {"PTR_Date", DayV(Day(2024, 3, 12))},
                      {"PTR_Symbol", "ACME"},
                      {"PTR_TAC", "BUY"},
                      {"PTR_Quantity", 50.0},
                      {"PTR_Amount", Money(-500)}});
        Income("ACME", Day(2024, 4, 15), Day(2024, 4, 1), "DV+", 0.4);
    }
    double Accrued(const char* symbol, TDateTime date, TDivType type) {
        auto slf = Ops().GetSLFrec(symbol, "*");
        return Ops().GetDividendAccrualValue("D1", symbol, date, slf.get(), type);
    }
};

TEST_P(DividendAccruals, FromTheExDateUpToTheDayBeforePayment) {
    struct Case {
        const char* symbol;
        TDateTime date;
        TDivType type;
        double expected;
    } cases[] = {
        // 100 shares x 0.50127 in whole cents, on 10 through 24 March
        {"ACME", Day(2024, 3, 9), dt_CashDiv, 0},
        {"ACME", Day(2024, 3, 10), dt_CashDiv, 50.13},
        {"ACME", Day(2024, 3, 24), dt_CashDiv, 50.13},
        {"ACME", Day(2024, 3, 25), dt_CashDiv, 0},
        // 150 shares held the day before the April ex-date
        {"ACME", Day(2024, 4, 5), dt_CashDiv, 60},
        // share dividends: 100 x 0.1 shares, never rounded to cents
        {"ACME", Day(2024, 3, 10), dt_ShareDiv, 10},
        {"ACME", Day(2024, 3, 25), dt_ShareDiv, 0},
        {"BOLT", Day(2024, 3, 15), dt_CashDiv, 0},
        {"SYMA", Day(2024, 3, 15), dt_CashDiv, 0},
        {"SYMB", Day(2024, 3, 15), dt_CashDiv, 50.13},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Accrued(c.symbol, c.date, c.type), c.expected)
            << c.symbol << " " << FormatUserDate(c.date) << (c.type == dt_ShareDiv ? " shares" : " cash");
    EXPECT_EQ(Ops().GetDividendAccrualValue("D1", "ACME", Day(2024, 3, 15), nullptr, dt_CashDiv), 0);
    auto none = Ops().GetSLFrec("SYMZ", "*");
    EXPECT_EQ(Ops().GetDividendAccrualValue("D1", "SYMZ", Day(2024, 3, 15), none.get(), dt_CashDiv), 0);
}

TEST_P(DividendAccruals, ScheduleDrivenSecuritiesTakeTheSecuritysPerUnitAmount) {
    CbRecordOpsScope recordOps;
    recordOps.ops->divPerUnit = 0.25;
    recordOps.ops->divExDate = Day(2024, 3, 10);
    EXPECT_DOUBLE_EQ(Accrued("SYMC", Day(2024, 3, 15), dt_CashDiv), 25);
    EXPECT_EQ(recordOps.ops->divDates, (std::vector<TDateTime>{Day(2024, 3, 15)}));
    // share dividends are not scheduled
    EXPECT_EQ(Accrued("SYMC", Day(2024, 3, 15), dt_ShareDiv), 0);
    recordOps.ops->divPerUnit = 0;
    EXPECT_EQ(Accrued("SYMC", Day(2024, 3, 15), dt_CashDiv), 0);
}

// ---- fair market values

class FairMarketValues : public CashDb {
protected:
    void SetUp() override {
        CashDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_PriceFactor", 1.0}});
        Insert(kSLF, {{"SLF_Symbol", "BND"}, {"SLF_PriceFactor", 0.01}});
        Insert(kSLF, {{"SLF_Symbol", "BOLT"}, {"SLF_PriceFactor", 0.0}});  // not positive: 1
        Price("ACME", Day(2024, 5, 15), 0, 0, 6);  // Wednesday and Thursday: closes only
        Price("ACME", Day(2024, 5, 16), 0, 0, 8);
        Price("ACME", Day(2024, 5, 17), 11, 9, 10.5);  // Friday
        Price("ACME", Day(2024, 5, 20), 14, 12, 13.5);  // Monday
        Price("BND", Day(2024, 5, 17), 101, 99, 100);
        Price("BOLT", Day(2024, 5, 17), 11, 9, 10);
        Price("NOSLF", Day(2024, 5, 17), 11, 9, 10);
    }
    void Price(const char* symbol, TDateTime date, double high, double low, double close) {
        Insert(kSPH, {{"SPH_Symbol", symbol},
                      {"SPH_Date", DayV(date)},
                      {"SPH_High", high},
                      {"SPH_Low", low},
                      {"SPH_Close", close}});
    }
};

TEST_P(FairMarketValues, MeanOfHighAndLowInterpolatedBetweenTradingDays) {
    struct Case {
        const char* symbol;
        TDateTime date;
        double shares;
        TDateTime day1, day2;
        double mean1, mean2, fmvMean, value;
    } cases[] = {
        // a day with its own high and low
        {"ACME", Day(2024, 5, 17), 100, Day(2024, 5, 17), Day(2024, 5, 17), 10, 10, 10, 1000},
        // Saturday and Sunday between Friday (10) and Monday (13): the nearer day weighs more
        {"ACME", Day(2024, 5, 18), 100, Day(2024, 5, 17), Day(2024, 5, 20), 10, 13, 11, 1100},
        {"ACME", Day(2024, 5, 19), 100, Day(2024, 5, 17), Day(2024, 5, 20), 10, 13, 12, 1200},
        // a close only: averaged with the close before
        {"ACME", Day(2024, 5, 16), 100, Day(2024, 5, 16), Day(2024, 5, 16), 6, 8, 7, 700},
        // ... and standing alone when there is none before
        {"ACME", Day(2024, 5, 15), 100, Day(2024, 5, 15), Day(2024, 5, 15), 6, 6, 6, 600},
        // before the first price: the next trading day's mean
        {"ACME", Day(2024, 5, 14), 100, 0, Day(2024, 5, 15), 0, 6, 6, 600},
        // after the last price there is nothing to weigh against
        {"ACME", Day(2024, 5, 21), 100, Day(2024, 5, 20), 0, 13, 0, 0, 0},
        // the security's price factor; one that is not positive counts as 1
        {"BND", Day(2024, 5, 17), 1000, Day(2024, 5, 17), Day(2024, 5, 17), 100, 100, 100, 1000},
        {"BOLT", Day(2024, 5, 17), 100, Day(2024, 5, 17), Day(2024, 5, 17), 10, 10, 10, 1000},
        // no security row: the prices are given, the value is 0
        {"NOSLF", Day(2024, 5, 17), 100, Day(2024, 5, 17), Day(2024, 5, 17), 10, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + FormatUserDate(c.date));
        TDateTime d1 = -1, d2 = -1;
        double h1 = -1, l1 = -1, m1 = -1, h2 = -1, l2 = -1, m2 = -1, fmv = -1;
        const Currency value =
            Ops().GetIRSFairMarketValuation(c.symbol, c.date + 0.5, c.shares, d1, d2, h1, l1, m1, h2, l2, m2, fmv);
        EXPECT_EQ(value, Money(c.value));
        EXPECT_EQ(d1, c.day1);
        EXPECT_EQ(d2, c.day2);
        EXPECT_DOUBLE_EQ(m1, c.mean1);
        EXPECT_DOUBLE_EQ(m2, c.mean2);
        EXPECT_DOUBLE_EQ(fmv, c.fmvMean);
    }
    TDateTime d1 = 0, d2 = 0;
    double h1 = 0, l1 = 0, m1 = 0, h2 = 0, l2 = 0, m2 = 0, fmv = 0;
    Ops().GetIRSFairMarketValuation("ACME", Day(2024, 5, 18), 1, d1, d2, h1, l1, m1, h2, l2, m2, fmv);
    EXPECT_EQ((std::vector<double>{h1, l1, h2, l2}), (std::vector<double>{11, 9, 14, 12}));
}

QV_BOTH_BACKENDS(CashEquivAccruals);
QV_BOTH_BACKENDS(DividendAccruals);
QV_BOTH_BACKENDS(FairMarketValues);

}  // namespace
}  // namespace qv::cash_test
