// Bond and loan mathematics of the security record on both engines: coupon dates, the cash flows of a
// holding with their taxes, yield, duration and net present value over a scripted return calculator,
// and the split of a loan's level payment.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::bnd_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Dates are compared as text so that a failed expectation shows a readable day.
std::string Text(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// One security row; dates of 0 and empty texts stay NULL.
struct Bond {
    // June 15 with two payments a year, which also makes December 15 a coupon date.
    const char* pay = "06/15x2";
    double rate = 5;
    TDateTime issuance = D(2020, 6, 15);
    TDateTime maturity = D(2025, 6, 15);
    int method = 1;
    // Not one of the generations that read the dividend history, so the flows come from the coupon
    // walk.
    int gen = 2;
    int incomeType = 0;
    double maturityPrice = 100;
    // Times the maturity price of 100 this makes 1 per unit, so 1,000 loan units have a face value
    // of 1,000.
    double priceFactor = 0.01;
    bool taxFactors = true;  // false: the tax factors stay NULL
};

// A loan at 6 % with 120 monthly payments, in the income type that GetAnnuityFactor splits.
Bond Loan(TDateTime issuance) {
    Bond b;
    b.pay = "01/15x12";
    b.rate = 6;
    b.issuance = issuance;
    b.maturity = IncMonth(issuance, 120);
    b.incomeType = 7;
    return b;
}

class SLFbondsDb : public test::RecordsDb {
protected:
    // Stores the bond as the sole security row and reads it back through the record layer. A
    // second call within a test replaces the row, so the record to be tested has to be fetched
    // after its own bond was stored.
    std::unique_ptr<TSLFrec> Security(const Bond& b) {
        db.Execute("DELETE FROM SecList_FixedData");
        std::vector<test::ColValue> cols = {{"SLF_Symbol", "BOLT"},
                                            {"SLF_SecType", "BND"},
                                            {"SLF_PaymentRate", b.rate},
                                            {"SLF_PriceFactor", b.priceFactor},
                                            {"SLF_AccrualMethod", b.method},
                                            {"SLF_DistribGeneration", b.gen},
                                            {"SLF_IncomeType", b.incomeType},
                                            {"SLF_MaturityPrice", b.maturityPrice}};
        // Leaving the columns out, rather than writing 0, is what makes them NULL; a stored 0
        // would be used as the factor.
        if (b.taxFactors) {
            cols.push_back({"SLF_FedTaxFactor", 1.0});
            cols.push_back({"SLF_LocalTaxFactor", 1.0});
        }
        if (*b.pay) cols.push_back({"SLF_PaymentDates", b.pay});
        if (b.issuance > 0) cols.push_back({"SLF_IssueDate", Variant::FromDate(b.issuance)});
        if (b.maturity > 0) cols.push_back({"SLF_MaturityDate", Variant::FromDate(b.maturity)});
        Insert(19, cols);
        auto rec = RecAs<TSLFrec>(Ops().GetSLFrec("BOLT", "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    // The user's tax rates: 30 % federal, 5 % state; interest and accretion 33.95 % after the cross
    // deduction, a short-term gain 40 %.
    void TaxRates() {
        // The class named here has to equal the one in the row below, because BuildBondCashFlows
        // looks the rates up by this preference.
        SetUserPref("User_DefaultTaxClass", "TOP");
        Insert(11, {{"ATX_RepId", "tester"}, {"ATX_TaxRateClass", "TOP"},
                    {"ATX_Date", Variant::FromDate(D(2020, 1, 1))}, {"ATX_OrdFedRate", 30.0},
                    {"ATX_OrdStateRate", 5.0}, {"ATX_OrdLocalRate", 0.0},
                    {"ATX_STGainsRate", 35.0}, {"ATX_LTGainsRate", 15.0}, {"ATX_LTGainsHoldMons", 12},
                    {"ATX_CrossDeductions", 0}});
    }
    // Adds one recorded payment for the test security; the amount is per unit, so the flows show
    // it times 10,000.
    void Dividend(TDateTime date, double perShare) {
        Insert(24, {{"SDH_Symbol", "BOLT"}, {"SDH_Date", Variant::FromDate(date)}, {"SDH_DividendCode", "IN+"},
                    {"SDH_AmountPerShare", perShare}});
    }
    // Sets the clock to noon of the day. IsCouponDate takes the year of its reference date from
    // the clock, so this decides whether February there has 28 or 29 days.
    static void SetToday(TDateTime day) { dynamic_cast<FakeClock&>(TheClock()).Set(day + 0.5); }
    // A running total; tests take the difference around a call.
    static std::int64_t SleptMs() { return dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs(); }

    // The coupon dates from one day to another, asked in order as the flow builder asks.
    static std::vector<std::string> CouponDates(TSLFrec& rec, TDateTime from, TDateTime to) {
        // These live outside the loop on purpose: the first call fills them from the row and the
        // later ones reuse them, as in BuildBondCashFlows.
        double coupon = 0;
        int freq = 0;
        TDateTime ref = 0;
        std::vector<std::string> dates;
        for (TDateTime d = from; d <= to; d += 1)
            if (rec.IsCouponDate(coupon, freq, ref, d)) dates.push_back(Text(d));
        return dates;
    }

    // Scripted return calculator: a test queues the annual returns it shall give and afterwards
    // reads the calls it received.
    test::FakeCalcsScope calcs;
};

using Dates = std::vector<std::string>;

bool Has(const Dates& dates, const char* day) {
    for (const std::string& d : dates)
        if (d == day) return true;
    return false;
}

// ---- coupon dates

TEST_P(SLFbondsDb, CouponDatesFollowTheScheduleBetweenIssuanceAndMaturity) {
    Bond b;
    b.maturity = D(2030, 6, 15);
    auto rec = Security(b);
    EXPECT_EQ(CouponDates(*rec, D(2021, 1, 1), D(2022, 12, 31)),
              (Dates{"2021-06-15", "2021-12-15", "2022-06-15", "2022-12-15"}));
    EXPECT_EQ(CouponDates(*rec, D(2020, 1, 1), D(2020, 12, 31)), (Dates{"2020-12-15"}));  // not on issuance
    EXPECT_EQ(CouponDates(*rec, D(2030, 1, 1), D(2031, 12, 31)), (Dates{"2030-06-15"}));  // up to maturity

    // January 1 is no coupon date, yet the call still fills the three variables: 5 % over two
    // payments is 2.5 a period.
    double coupon = 0;
    int freq = 0;
    TDateTime ref = 0;
    rec->IsCouponDate(coupon, freq, ref, D(2024, 1, 1));
    EXPECT_EQ(freq, 2);
    EXPECT_EQ(coupon, 2.5);
    EXPECT_EQ(Text(ref), "2023-06-15");  // the year before the clock's

    // With no maturity date no day passes the upper limit, so the schedule alone yields no coupon.
    Bond noMaturity;
    noMaturity.maturity = 0;
    auto open = Security(noMaturity);
    EXPECT_TRUE(CouponDates(*open, D(2021, 1, 1), D(2022, 12, 31)).empty());
}

TEST_P(SLFbondsDb, MonthEndSchedulesPayOnEveryMonthEnd) {
    Bond b;
    // The payment half a year from August 31 falls in February, which has no 31st, so the
    // reference date is cut to the month's end.
    b.pay = "08/31x2";
    b.issuance = D(2020, 1, 1);
    b.maturity = D(2030, 12, 31);
    auto rec = Security(b);
    const Dates dates = CouponDates(*rec, D(2023, 1, 1), D(2025, 12, 31));
    for (const char* day : {"2023-02-28", "2023-08-31", "2024-02-29", "2024-08-31", "2025-02-28", "2025-08-31"})
        EXPECT_TRUE(Has(dates, day)) << day;
    for (const char* day : {"2024-08-30", "2024-03-01", "2024-07-31", "2024-11-30"})
        EXPECT_FALSE(Has(dates, day)) << day;

    double coupon = 0;
    int freq = 0;
    TDateTime ref = 0;
    rec->IsCouponDate(coupon, freq, ref, D(2024, 1, 1));
    EXPECT_EQ(Text(ref), "2023-02-28");
    // Moving the clock to 2025 puts the reference year at 2024, a leap year.
    SetToday(D(2025, 5, 20));
    // Clearing the reference date is enough to force a reload, although freq still holds 2 from
    // the call before.
    ref = 0;
    rec->IsCouponDate(coupon, freq, ref, D(2024, 1, 1));
    EXPECT_EQ(Text(ref), "2024-02-29");
}

// For 52 or 365 payments a year, 12 / Freq is 0 in whole numbers and is raised to a step of one
// month. The coupon dates are then monthly, and the flow walk has to move forward and end even
// though the frequency makes its jumps very short.
TEST_P(SLFbondsDb, DenseSchedulesPayMonthlyAndTheirFlowsEnd) {
    const struct {
        const char* pay;
        int freq;
        int day;
    } cases[] = {{"01/05x52", 52, 5}, {"01/01x365", 365, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pay);
        Bond b;
        b.pay = c.pay;
        b.rate = 5.2;
        b.maturity = D(2030, 6, 15);
        auto rec = Security(b);
        Dates monthly;
        for (int m = 1; m <= 12; ++m) monthly.push_back(Text(D(2024, m, c.day)));
        EXPECT_EQ(CouponDates(*rec, D(2024, 1, 1), D(2024, 12, 31)), monthly);

        auto flows = rec->BuildBondCashFlows(D(2023, 12, 31), D(2024, 12, 31), 100, 100);
        // Twelve monthly coupons between the purchase and redemption values.
        ASSERT_EQ(flows->Count(), 14);
        for (int i = 1; i <= 12; ++i) {
            EXPECT_EQ(Text((*flows)[i].Date), monthly[static_cast<std::size_t>(i - 1)]);
            // Each coupon is the year's rate over the payments a year.
            EXPECT_NEAR((*flows)[i].CFAmt, 5.2 / c.freq * 10000, 1e-4);
        }
    }
}

// ---- cash flows

TEST_P(SLFbondsDb, FlowsOfABondBoughtBetweenCouponsAndRedeemedAtMaturity) {
    // The rates must be stored before the flows are built, as the build reads them.
    TaxRates();
    auto rec = Security(Bond{});
    auto flows = rec->BuildBondCashFlows(D(2024, 3, 15), D(2025, 6, 15), 98, 100);
    ASSERT_EQ(flows->Count(), 5);
    // Actual/actual: 91 of the 183 days of the coupon period, of a 2.50 coupon, for 10,000 units.
    const double accrued = 2.5 * 91 / 183 * 10000;
    // State and federal rates add to 35 %, reduced for each being deductible from the other: 0.35
    // * (1 - 0.03) = 0.3395.
    const double interestTax = 0.35 * (1 - 2 * 0.3 * 0.05);
    const struct {
        const char* date;
        double cash, dist, tax;
        int src;
    } want[] = {
        {"2024-03-15", 980000 + accrued, 0, accrued * interestTax, kCFsrcValuation},
        {"2024-06-15", 25000, 25000, 25000 * interestTax, kCFsrcFlow},
        {"2024-12-15", 25000, 25000, 25000 * interestTax, kCFsrcFlow},
        {"2025-06-15", 25000, 25000, 25000 * interestTax, kCFsrcFlow},
        // Redeemed on its last coupon date: no interest accrues, the gain is short-term.
        {"2025-06-15", 1000000, 0, 20000 * 0.40, kCFsrcValuation},
    };
    for (int i = 0; i < flows->Count(); ++i) {
        SCOPED_TRACE(i);
        const TCFrecord& e = (*flows)[i];
        EXPECT_EQ(Text(e.Date), want[i].date);
        EXPECT_NEAR(e.CFAmt, want[i].cash, 1e-4);
        EXPECT_NEAR(e.DistAmt, want[i].dist, 1e-4);
        EXPECT_NEAR(e.EstTax, want[i].tax, 1e-4);
        EXPECT_EQ(e.Srctype, want[i].src);
        // The builder passes empty amounts for these three, so their sum is exactly 0.
        EXPECT_EQ(e.Commis + e.MgtFee + e.LiqTax, 0);
    }

    // Tax factors never written count as fully taxable, as their default says.
    Bond unset;
    // Same bond with NULL factors; its taxes must equal those of the bond whose factors are stored
    // as 1.
    unset.taxFactors = false;
    auto unsetRec = Security(unset);
    auto unsetFlows = unsetRec->BuildBondCashFlows(D(2024, 3, 15), D(2025, 6, 15), 98, 100);
    ASSERT_EQ(unsetFlows->Count(), flows->Count());
    for (int i = 0; i < flows->Count(); ++i) EXPECT_NEAR((*unsetFlows)[i].EstTax, (*flows)[i].EstTax, 1e-4) << i;

    // Without tax rates nothing is taxed.
    db.Execute("DELETE FROM Account_TaxRates");
    // The rates are looked up anew on each build, so the same record now finds none and every tax
    // is 0.
    auto untaxed = rec->BuildBondCashFlows(D(2024, 3, 15), D(2025, 6, 15), 98, 100);
    for (int i = 0; i < untaxed->Count(); ++i) EXPECT_EQ((*untaxed)[i].EstTax, 0) << i;
}

// With no schedule and generation 4 the income comes from the dividend history. The unwanted
// payments are all 9 per unit, so one that slipped in would show as 90000 in the list.
TEST_P(SLFbondsDb, HistoryFlowsTakeRecordedPaymentsUpToTwentyDaysAfterRedemption) {
    Bond b;
    // An empty schedule leaves the frequency at 0, which the history branch requires together with
    // the generation.
    b.pay = "";
    b.rate = 0;
    b.gen = 4;
    b.issuance = D(2020, 1, 1);
    b.maturity = D(2030, 1, 1);
    auto rec = Security(b);
    Dividend(D(2024, 2, 1), 9);  // before the purchase
    Dividend(D(2024, 3, 1), 9);  // on the purchase day
    Dividend(D(2024, 4, 1), 0.5);
    Dividend(D(2024, 10, 1), 0.75);
    Dividend(D(2025, 1, 21), 0.25);  // 20 days after the redemption
    // 21 days after the redemption, one day too late to belong to it.
    Dividend(D(2025, 1, 22), 9);
    auto flows = rec->BuildBondCashFlows(D(2024, 3, 1), D(2025, 1, 1), 100, 100);
    std::vector<std::string> got;
    // Rendering date, kind and distributed amount as text checks content and order at once. The
    // valuations distribute nothing, and the late payment of 0.25 a unit sorts behind the
    // redemption.
    for (int i = 0; i < flows->Count(); ++i) {
        const TCFrecord& e = (*flows)[i];
        got.push_back(Text(e.Date) + (e.Srctype == kCFsrcValuation ? " value " : " flow ") +
                      Currency::FromDouble(e.DistAmt).ToString());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"2024-03-01 value 0", "2024-04-01 flow 5000", "2024-10-01 flow 7500",
                                             "2025-01-01 value 0", "2025-01-21 flow 2500"}));
}

// Method 0 on the row must accrue like method 1 during the build without leaving a trace. The
// override is held in memory, so the checks cover the value read back, the accrual itself, the
// record's edit state and the stored column.
TEST_P(SLFbondsDb, WithoutAccrualMethodInterestAccruesActualActualWhileTheFlowsAreBuilt) {
    Bond b;
    b.method = 0;
    auto rec = Security(b);
    auto flows = rec->BuildBondCashFlows(D(2024, 3, 15), D(2025, 6, 15), 98, 100);
    EXPECT_NEAR((*flows)[0].CFAmt, 980000 + 2.5 * 91 / 183 * 10000, 1e-4);

    // The row is as it was, in memory and in the database.
    EXPECT_EQ(rec->TFldValue(slff::AccrualMethod).AsInteger(), 0);
    // An accrual of 0 shows that the override is gone; still in force, it would give about 1.24 a
    // unit, as in the flow above.
    EXPECT_EQ(rec->AccruedIntPerUnit(D(2024, 3, 15), "", 0, 0, true), 0);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_FALSE(rec->HasPendingChanges());
    EXPECT_EQ(Stored(19, "SLF_AccrualMethod", "SLF_Symbol"), (std::vector<std::string>{"0"}));

    // Also when the build fails midway (an amount beyond the money range).
    EXPECT_THROW(rec->BuildBondCashFlows(D(2024, 3, 15), D(2025, 6, 15), 1e12, 100), Exception);
    // The override was already set when the exception left the build, so this reads 0 only if
    // unwinding restored it.
    EXPECT_EQ(rec->TFldValue(slff::AccrualMethod).AsInteger(), 0);
    EXPECT_EQ(rec->AccruedIntPerUnit(D(2024, 3, 15), "", 0, 0, true), 0);
}

// ---- duration

TEST_P(SLFbondsDb, DurationIsThePresentValueWeightedTimeOfTheFlowsAfterThePurchase) {
    // The bond's own terms do not matter here: the method works from the list it is given, so the
    // flows are written by hand with round numbers.
    auto rec = Security(Bond{});
    const TDateTime start = D(2024, 1, 1);
    TCFlist list;
    // The purchase at index 0 must not count. Undiscounted, the other two give (500 * 0.9993 +
    // 10,500 * 1.9986) / 11,000, about 1.9532 years.
    list.AddtoCFList(start, Currency(9000), Currency(), Currency(), Currency(), Currency(), Currency(), 0,
                     kCFsrcValuation);
    list.AddtoCFList(start + 365, Currency(500), Currency(500), Currency(), Currency(), Currency(), Currency(), 0,
                     kCFsrcFlow);
    list.AddtoCFList(start + 730, Currency(10500), Currency(), Currency(), Currency(), Currency(), Currency(), 0,
                     kCFsrcValuation);
    // 500 / 1.05^(365/365.25) at 365/365.25 years and 10,500 / 1.05^(730/365.25) at 730/365.25 years.
    EXPECT_NEAR(rec->CalcCFlistDuration(&list, 0.05, start, start + 730), 1.951046133904263, 1e-12);
    // At a rate of -90 % or below the amounts count undiscounted.
    EXPECT_NEAR(rec->CalcCFlistDuration(&list, -0.95, start, start + 730), 1.9532076410926509, 1e-12);
    // The guards in turn: no time between the dates, no list, and a list that holds nothing after
    // the purchase.
    EXPECT_EQ(rec->CalcCFlistDuration(&list, 0.05, start + 730, start + 730), 0);
    EXPECT_EQ(rec->CalcCFlistDuration(nullptr, 0.05, start, start + 730), 0);
    TCFlist one;
    one.AddtoCFList(start, Currency(9000), Currency(), Currency(), Currency(), Currency(), Currency(), 0,
                    kCFsrcValuation);
    EXPECT_EQ(rec->CalcCFlistDuration(&one, 0.05, start, start + 730), 0);
}

// ---- yield

TEST_P(SLFbondsDb, YieldIsTheCalculatorsAnnualReturnAsPreferencesSay) {
    // The calculator is scripted to return 10 % throughout, so the differences between the cases
    // come from the preferences alone. Converted to two periods a year, 10 % is (sqrt(1.1) - 1) *
    // 200 = 9.7618.
    auto rec = Security(Bond{});
    const struct {
        const char* what;
        const char* semiAnnual;  // nullptr: no preference
        const char* days;
        double wantYield;
        double wantDays;
    } cases[] = {
        {"no preferences: semi-annual, 365 days", nullptr, nullptr, 9.761769634030326, 365},
        {"annual yield", "False", nullptr, 10, 365},
        {"a text that is no Boolean is semi-annual", "maybe", "abc", 9.761769634030326, 365},
        {"days in the fixed number format", "True", "365.25", 9.761769634030326, 365.25},
        {"360 days", "0", "360", 10, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preferences are read on every call, so those of the case before must go first.
        db.Execute("DELETE FROM General_UserPrefs");
        if (c.semiAnnual) SetUserPref("User_SemiAnnualBondYTM", c.semiAnnual);
        if (c.days) SetUserPref("User_ROIdaysPerYear", c.days);
        const std::size_t before = calcs.Script.ROICalls().size();
        // One queued return for the one call expected. The flag passed below is true exactly where
        // the annual yield is wanted, the opposite of the preference, so a method that obeyed it
        // would fail every case.
        calcs.Script.PushAnnualROI(10);
        double ytm = 0, duration = 0, npv = 0;
        // The caller's semi-annual flag is not what decides.
        rec->CalcBondYtm(D(2024, 3, 15), D(2025, 6, 15), 98, 100, ytm, duration, npv, false, c.wantYield == 10);
        EXPECT_NEAR(ytm, c.wantYield, 1e-9);
        const auto calls = calcs.Script.ROICalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().DaysPerYear, c.wantDays);
        // The calculator is created with a rate of 0; the user's risk-free rate enters later, in
        // the SumDcf call.
        EXPECT_EQ(calls.back().RiskFreeRate, 0);
    }
}

TEST_P(SLFbondsDb, YieldCallHandsTheFlowsOverAndDiscountsTheRestAtTheRiskFreeRate) {
    auto rec = Security(Bond{});
    // Returns are used up in order: 10 for the pass before tax, 8 for the one after tax.
    calcs.Script.PushAnnualROI(10);
    calcs.Script.PushAnnualROI(8);
    // A total for 10,000 units, which CalcBondYtm must bring down to 12.34 a unit.
    calcs.Script.SetSumDcf(123400);
    const TDateTime start = D(2024, 3, 15), redeem = D(2025, 6, 15);
    for (const bool afterTax : {false, true}) {
        SCOPED_TRACE(afterTax);
        const std::int64_t slept = SleptMs();
        double ytm = 0, duration = 0, npv = 0;
        rec->CalcBondYtm(start, redeem, 98, 100, ytm, duration, npv, afterTax, true);
        EXPECT_GE(SleptMs() - slept, 1);
        // The codes of the after-tax and the at-cash return; the same code has to reach both
        // calculator calls.
        const std::uint8_t type = afterTax ? 6 : 4;

        const auto call = calcs.Script.ROICalls().back();
        EXPECT_EQ(call.ROItype, type);
        EXPECT_EQ(call.CalcSet, ByteSet{0});
        EXPECT_FALSE(call.DoStats);
        EXPECT_EQ(call.BaseDate, start);
        EXPECT_EQ(call.CloseDate, redeem);
        // Building again with the same arguments gives the same flows, so they can be compared
        // exactly with those the calculator was handed.
        auto flows = rec->BuildBondCashFlows(start, redeem, 98, 100);
        ASSERT_EQ(static_cast<int>(call.Flows.size()), flows->Count());
        for (int i = 0; i < flows->Count(); ++i) {
            EXPECT_EQ(call.Flows[static_cast<std::size_t>(i)].Date, (*flows)[i].Date);
            EXPECT_EQ(call.Flows[static_cast<std::size_t>(i)].CFAmt, (*flows)[i].CFAmt);
        }

        // The duration is taken at the annual return, before the semi-annual conversion.
        const double annual = afterTax ? 0.08 : 0.10;
        EXPECT_EQ(duration, rec->CalcCFlistDuration(flows.get(), annual, start, redeem));
        // Guards the check above: the two rates must give different durations, or the equality
        // would prove nothing.
        EXPECT_NE(duration, rec->CalcCFlistDuration(flows.get(), (std::sqrt(1 + annual) - 1) * 2, start, redeem));

        const auto dcf = calcs.Script.SumDcfCalls().back();
        // From index 1 on, so the purchase value is not part of the present value.
        EXPECT_EQ(dcf.StartIdx, 1);
        EXPECT_EQ(dcf.EndIdx, flows->Count() - 1);
        EXPECT_DOUBLE_EQ(dcf.Rate, 0.03);  // the user's risk-free rate
        EXPECT_EQ(dcf.PrdDays, 30);
        EXPECT_EQ(dcf.ROItype, type);
        EXPECT_DOUBLE_EQ(npv, 12.34);  // per unit
    }
}

TEST_P(SLFbondsDb, NoYieldWhenTheRedemptionIsNotAfterTheStart) {
    auto rec = Security(Bond{});
    // Stays in the queue; if the calculator were asked after all, the results would not be 0 and
    // the call lists not empty.
    calcs.Script.PushAnnualROI(10);
    // Redemption on the same day, before the start, and on the same day with a time of day on the
    // start. The last is refused because whole days are compared.
    for (const TDateTime start : {D(2025, 6, 15), D(2025, 7, 1), D(2025, 6, 15) + 0.75}) {
        const std::int64_t slept = SleptMs();
        // Started at 1 so that the zeros below must have been written by the call.
        double ytm = 1, duration = 1, npv = 1;
        rec->CalcBondYtm(start, D(2025, 6, 15), 98, 100, ytm, duration, npv, false, true);
        EXPECT_EQ(ytm, 0);
        EXPECT_EQ(duration, 0);
        EXPECT_EQ(npv, 0);
        EXPECT_EQ(SleptMs() - slept, 1);  // the pause comes first
    }
    EXPECT_TRUE(calcs.Script.ROICalls().empty());
    EXPECT_TRUE(calcs.Script.SumDcfCalls().empty());
}

// ---- loans

struct Split {
    // The member order matters: the test without a split fills this struct by position. The -1
    // defaults are values no loan in the tests yields for its term.
    Currency face, remaining, principal, interest;
    double years = -1, months = -1, period = -1;
};

TEST_P(SLFbondsDb, LevelPaymentOfALoanSplitsIntoInterestAndPrincipal) {
    // One unit of money; multiplying it keeps the expected amounts in the same four-decimal type
    // as the results, so they can be compared exactly.
    const Currency c = Currency::FromDouble(1);
    const struct {
        const char* what;
        Bond loan;
        TDateTime dist;
        double period;
        Currency interest, principal, remaining;
    } cases[] = {
        // 1,000 at 6 % over 10 years, 120 monthly payments of 11.1021.
        {"first monthly payment", Loan(D(2024, 1, 15)), D(2024, 2, 15), 1.1184804928131418, c * 5.0, c * 6.1021,
         c * 993.8979},
        {"28 days after issuance counts no payment", Loan(D(2023, 2, 15)), D(2023, 3, 15), 0.949917864476386,
         Currency(), Currency(), c * 1000.0},
        {"before issuance counts no payment", Loan(D(2024, 1, 15)), D(2023, 12, 15), -0.9884804928131418,
         Currency(), Currency(), c * 1000.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case stores its own loan. The first counts 12 * 31 / 365.25 + 0.1 = 1.118 periods,
        // hence one payment; the second reaches 0.9499, which rounds to 0.9 and counts none.
        auto rec = Security(k.loan);
        Split s;
        rec->GetAnnuityFactor(k.dist, 1000, s.face, s.remaining, s.principal, s.interest, s.years, s.months,
                              s.period);
        EXPECT_EQ(s.face, c * 1000.0);
        EXPECT_NEAR(s.period, k.period, 0.01);
        EXPECT_EQ(s.interest, k.interest);
        EXPECT_EQ(s.principal, k.principal);
        EXPECT_EQ(s.remaining, k.remaining);
    }

    // Quarterly: the second payment, 182 days on; 30 payments of 33.4271.
    Bond quarterly = Loan(D(2024, 1, 15));
    quarterly.pay = "01/15x4";
    auto rec = Security(quarterly);
    Split s;
    rec->GetAnnuityFactor(D(2024, 7, 15), 1000, s.face, s.remaining, s.principal, s.interest, s.years, s.months,
                          s.period);
    EXPECT_EQ(s.years, 10);
    EXPECT_NEAR(s.months, 120.02, 1e-9);
    // 1.9973 before rounding; taken to one decimal it is 2.0, so the second payment counts.
    EXPECT_NEAR(s.period, 182 / 365.0 * 4 + 1 / 366.0, 1e-12);
    // The first payment of 33.4271 holds 15.00 interest and leaves 981.5729; 1.5 % of that is
    // 14.7236, and the other 18.7035 repays principal.
    EXPECT_EQ(s.interest, Currency::FromString("14.7236"));
    EXPECT_EQ(s.principal, Currency::FromString("18.7035"));
    EXPECT_EQ(s.remaining, Currency::FromString("962.8694"));
}

TEST_P(SLFbondsDb, OnlyAmortisingDebtWithAScheduleIsSplit) {
    Bond notDebt = Loan(D(2024, 1, 15));
    notDebt.incomeType = 2;
    Bond noSchedule = Loan(D(2024, 1, 15));
    noSchedule.pay = "";
    for (const Bond& b : {notDebt, noSchedule}) {
        auto rec = Security(b);
        // A value no calculation here would leave in every output, so finding it afterwards shows
        // that the method returned before touching them.
        const Currency seven = Currency(7);
        Split s{seven, seven, seven, seven, 7, 7, 7};
        rec->GetAnnuityFactor(D(2024, 2, 15), 1000, s.face, s.remaining, s.principal, s.interest, s.years, s.months,
                              s.period);
        EXPECT_EQ(s.face, seven);
        EXPECT_EQ(s.remaining, seven);
        EXPECT_EQ(s.principal, seven);
        EXPECT_EQ(s.interest, seven);
        EXPECT_EQ(s.years, 7);
        EXPECT_EQ(s.months, 7);
        EXPECT_EQ(s.period, 7);
    }
}

}  // namespace

// Value-parameterised tests run only once their suite is instantiated; this line does so for the
// two database backends.
QV_BOTH_BACKENDS(SLFbondsDb);

}  // namespace qv::bnd_test
