// The facade's cash balances and accruals on both engines: day-weighted average balances with their
// credit and debit sides and short values.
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

constexpr int kPTR = 12, kPVL = 13, kPPO = 14;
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

}  // namespace
}  // namespace qv::cash_test
