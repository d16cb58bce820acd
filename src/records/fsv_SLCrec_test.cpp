// The bond step of the security computed-data row (yields to call and maturity, the yield to worst
// and its figures, convexity) and the bond answers of the reports, on both engines. The return
// calculator is the scripted double: each yield computation takes the next scripted annual return.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLCfields.h"
#include "records/fsv_SLCrec.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::slc_test {
namespace {

// Builds the literal dates of the test cases; the parameters are year, month, day.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Renders a date for comparison. Zero and below become "none", so a NULL column that Day turned
// into 0 matches an expected date of 0, and a failed check prints readable dates instead of day
// numbers.
std::string Text(TDateTime d) { return d <= 0 ? "none" : FormatDateTime("yyyy-mm-dd", d); }

const TDateTime kToday = test::kFinOpsToday;  // 2024-05-20
// The calls and the maturity all fall on 15 June, a payment day of the schedule that Security
// writes, so each redemption coincides with a coupon.
const TDateTime kCall1 = D(2025, 6, 15);
const TDateTime kCall2 = D(2026, 6, 15);
const TDateTime kCall3 = D(2027, 6, 15);
const TDateTime kMaturity = D(2030, 6, 15);

// A redemption of the security row: a date of 0 stays NULL.
struct Redeem {
    TDateTime date = 0;
    double price = 0;
};

// Shared setup for the bond tests: Security and Computed insert the two source rows of a symbol,
// Row loads the record on which the step runs, and Num and Day read its columns back. Rows must be
// inserted before Row is called for their symbol.
class SLCbondDb : public test::RecordsDb {
protected:
    void SetUp() override {
        test::RecordsDb::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // checked here before the preference is written.
        if (IsSkipped() || HasFatalFailure()) return;
        // Scripted annual returns are the yields as they stand.
        SetUserPref("User_SemiAnnualBondYTM", "False");
    }

    // A 5 % bond paying 15 June and 15 December, dated 2020.
    void Security(const char* symbol, Redeem c1, Redeem c2, Redeem c3, Redeem maturity) {
        std::vector<test::ColValue> cols = {{"SLF_Symbol", symbol},
                                            {"SLF_SecType", "BND"},
                                            {"SLF_PaymentDates", "06/15x2"},
                                            {"SLF_PaymentRate", 5.0},
                                            {"SLF_PriceFactor", 0.01},
                                            {"SLF_AccrualMethod", 1},
                                            {"SLF_DistribGeneration", 2},
                                            {"SLF_IssueDate", Variant::FromDate(D(2020, 6, 15))},
                                            {"SLF_Call1Price", c1.price},
                                            {"SLF_Call2Price", c2.price},
                                            {"SLF_Call3Price", c3.price},
                                            {"SLF_MaturityPrice", maturity.price}};
        // Only the dates are left out when they are 0. The prices are always written, so a
        // redemption can have a price without a date, as call 2 does in one case of the table
        // below.
        const std::pair<const char*, TDateTime> dates[] = {{"SLF_CallDate1", c1.date},
                                                           {"SLF_CallDate2", c2.date},
                                                           {"SLF_CallDate3", c3.date},
                                                           {"SLF_MaturityDate", maturity.date}};
        for (const auto& [name, date] : dates)
            if (date > 0) cols.push_back({name, Variant::FromDate(date)});
        Insert(19, cols);
    }

    void Computed(const char* symbol, TDateTime priceDate, double price) {
        std::vector<test::ColValue> cols = {{"SLC_Symbol", symbol}, {"SLC_LatestPrice", price}};
        if (priceDate > 0) cols.push_back({"SLC_LatestPriceDate", Variant::FromDate(priceDate)});
        Insert(20, cols);
    }

    // The check is an EXPECT because the fatal assertions of googletest cannot be used in a
    // function that returns a value.
    std::unique_ptr<TSLCrec> Row(const char* symbol) {
        auto rec = RecAs<TSLCrec>(Ops().GetSLCrec(symbol, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }

    static double Num(TSLCrec& rec, int fld) { return rec.TFldValue(fld).AsDouble(); }
    // Maps a NULL date to 0, which Text then shows as "none".
    static TDateTime Day(TSLCrec& rec, int fld) {
        const Variant v = rec.TFldValue(fld);
        return v.IsEmptyOrNull() ? 0 : v.AsDate();
    }

    // The script for tests that run one sequence of computations. The table test opens a scope of
    // its own for each case.
    test::FakeCalcsScope calcs;
};

// Which redemption is the worst, what its figures are and how the yields are limited, by the order
// of the yield computations: each computed yield before tax, an after-tax one right after each new
// best, and two for the convexity of the best.
TEST_P(SLCbondDb, TheLowestComputedYieldIsTheYieldToWorst) {
    // The marker the step stores for a redemption without a yield, which is distinct from a yield
    // of 0.
    const double nv = NoValueRate;
    struct Case {
        const char* name;
        Redeem c1, c2, c3;
        // Returns in the order they are consumed. In the first case call 2 takes 5.0 and, as the
        // first best, 4.0 after tax. Call 3 takes 4.5, which is lower, and 3.5 after tax. Maturity
        // takes 6.0, is no new best and gets no after-tax run. Convexity takes 4.6 and 4.4. That
        // order gives the types 4646444.
        std::vector<double> script;
        double call1, call2, call3, toMaturity, toWorst, afterTax;
        // The date of the winning redemption, which the step stores as the effective maturity.
        TDateTime effective;
        const char* returnTypes;  // 4 before tax, 6 after tax, one digit per computation
    };
    // Rejected yields still use up a scripted return. In the total-loss case -100, -250 and -100.5
    // go to the three calls without an after-tax run, then maturity takes 6.0 and 5.0. In the last
    // case the 0.0 of call 1 must count as a real best: if 0 meant "none yet", the 3.0 of maturity
    // would replace it.
    const Case cases[] = {
        {"a call priced 0 has no yield; the lower of call 3 and call 2 wins",
         {kCall1, 0},
         {kCall2, 101},
         {kCall3, 100.5},
         {5.0, 4.0, 4.5, 3.5, 6.0, 4.6, 4.4},
         nv, 5.0, 4.5, 6.0, 4.5, 3.5, kCall3, "4646444"},
        {"a total loss is never the worst; below -200 reads as no value",
         {kCall1, 102},
         {kCall2, 101},
         {kCall3, 100.5},
         {-100.0, -250.0, -100.5, 6.0, 5.0, 4.6, 4.4},
         -100.0, nv, -100.5, 6.0, 6.0, 5.0, kMaturity, "4444644"},
        {"yields round to the amount decimals plus two; above 99999 they are capped",
         {D(2024, 1, 15), 102},  // already past: no yield
         {kCall2, 101},
         {kCall3, 100.5},
         {5.123456, 4.56789, 7.0, 150000.0, 4.6, 4.4},
         nv, 5.1235, 7.0, 99999.0, 5.1235, 4.5679, kCall2, "464444"},
        {"a redemption after maturity or without a date has no yield",
         {D(2031, 1, 15), 102},
         {0, 101},
         {kCall3, 0},
         {3.0, 2.5, 3.1, 3.2},
         nv, nv, nv, 3.0, 3.0, 2.5, kMaturity, "4644"},
        {"a yield of exactly 0 is the worst against higher ones",
         {kCall1, 100},
         {},
         {},
         {0.0, -0.5, 3.0, 4.6, 4.4},
         0.0, nv, nv, 3.0, 0.0, -0.5, kCall1, "46444"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own symbol, SYMA, SYMB and so on, because the rows of earlier cases
        // stay in the database.
        const std::string symbol = "SYM" + std::string(1, static_cast<char>('A' + n++));
        Security(symbol.c_str(), c.c1, c.c2, c.c3, {kMaturity, 100});
        // The price is dated today, so yields and convexity share one base date and the loop over
        // the calls can expect today for each of them.
        Computed(symbol.c_str(), kToday, 98);
        // A fresh scope keeps the recorded calls of this case apart from those of the previous
        // one.
        test::FakeCalcsScope scope;
        for (double y : c.script) scope.Script.PushAnnualROI(y);
        // The scripted sum covers 10,000 units: 1234567 / 10000 = 123.4567, which rounds to the
        // 123.46 expected below, both before and after tax.
        scope.Script.SetSumDcf(1234567);
        auto rec = Row(symbol.c_str());
        rec->CalcBondStuff(ByteSet{}, 0);

        EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldToCall1P), c.call1);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldToCall2P), c.call2);
        // The third call's yield is read from a member of the record object, unlike those of calls
        // 1 and 2, which are columns.
        EXPECT_DOUBLE_EQ(rec->YieldToCall3, c.call3);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldToMaturityP), c.toMaturity);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::YieldToRedemptP), c.toWorst);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::AfterTaxYTR), c.afterTax);
        EXPECT_EQ(Text(Day(*rec, slcf::EffectiveMatDate)), Text(c.effective));
        // The present value per unit at the user's risk-free rate, to the amount decimals.
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::NetPresentValue), 123.46);
        EXPECT_DOUBLE_EQ(Num(*rec, slcf::AfterTaxNPV), 123.46);

        const auto calls = scope.Script.ROICalls();
        std::string types;
        for (const auto& call : calls) {
            types += std::to_string(call.ROItype);
            EXPECT_EQ(call.BaseDate, kToday);
            EXPECT_FALSE(call.DoStats);
        }
        // Fatal on a mismatch, because the indexing from the end below needs at least two recorded
        // calls.
        ASSERT_EQ(types, c.returnTypes);
        // Convexity: the best redemption from today, at the price and at 1.001 times it.
        const auto& lo = calls[calls.size() - 2];
        const auto& hi = calls[calls.size() - 1];
        EXPECT_EQ(lo.CloseDate, c.effective);
        EXPECT_EQ(hi.CloseDate, c.effective);
        ASSERT_FALSE(lo.Flows.empty());
        ASSERT_FALSE(hi.Flows.empty());
        // The first flow is the opening valuation of 10,000 units. Raising the price of 98 by a
        // thousandth moves it by 98 * 0.001 * 10000 = 980.
        EXPECT_NEAR(hi.Flows[0].CFAmt - lo.Flows[0].CFAmt, 98 * 0.001 * 10000, 1e-6);
        // The last two scripted yields differ in every case, so a convexity can be formed.
        EXPECT_NE(Num(*rec, slcf::BondConvexity), 0);
    }
}

TEST_P(SLCbondDb, TheYieldToWorstIsThatOfTheBestRedemption) {
    Security("ACME", {kCall1, 101}, {}, {}, {kMaturity, 100});
    // The price is three days older than the step's date, which lets the base dates below show
    // which of the two each computation uses.
    Computed("ACME", D(2024, 5, 17), 98);
    calcs.Script.PushAnnualROI(7.0);  // call 1
    calcs.Script.PushAnnualROI(6.0);  // call 1 after tax
    calcs.Script.PushAnnualROI(4.0);  // maturity: the worst
    calcs.Script.PushAnnualROI(3.0);  // maturity after tax
    auto rec = Row("ACME");
    rec->CalcBondStuff(ByteSet{}, 0);
    const auto calls = calcs.Script.ROICalls();
    // Two redemptions with a before-tax and an after-tax run each, since maturity at 4.0 replaces
    // call 1 at 7.0, plus two runs for convexity that are not scripted.
    ASSERT_EQ(calls.size(), 6u);
    // Yields run from the latest price's date; convexity from the step's date.
    EXPECT_EQ(calls[0].BaseDate, D(2024, 5, 17));
    EXPECT_EQ(calls[0].CloseDate, kCall1);
    EXPECT_EQ(calls[1].ROItype, 6);
    EXPECT_EQ(calls[2].CloseDate, kMaturity);
    EXPECT_EQ(calls[3].ROItype, 6);
    EXPECT_EQ(calls[4].BaseDate, kToday);
    EXPECT_EQ(Num(*rec, slcf::YieldToRedemptP), 4.0);
    EXPECT_EQ(Num(*rec, slcf::AfterTaxYTR), 3.0);
    // Maturity is the best redemption here, so both durations describe the same flows.
    EXPECT_EQ(Num(*rec, slcf::DurationToRed), Num(*rec, slcf::DurationToMat));
    EXPECT_GT(Num(*rec, slcf::DurationToMat), 1);
    EXPECT_EQ(Text(Day(*rec, slcf::EffectiveMatDate)), Text(kMaturity));
    // Both convexity yields came back 0: equal yields give no convexity.
    EXPECT_EQ(Num(*rec, slcf::BondConvexity), 0);
    EXPECT_TRUE(Logged("CalcBondStuff"));
    // Posted in the row, not written to the database.
    EXPECT_EQ(rec->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(20, "SLC_YieldToMaturityP", "SLC_Symbol"), std::vector<std::string>{"NULL"});
}

TEST_P(SLCbondDb, AStepThatFailsMidwayLeavesTheRowAsItWas) {
    // The second call's price is beyond the money range of the flows: the step fails after the first
    // call has become the best redemption.
    Security("ACME", {kCall1, 101}, {kCall2, 1e12}, {}, {kMaturity, 100});
    Computed("ACME", kToday, 98);
    // The step has to hand the row back in the state it found: browsing, or still inside an edit
    // that the caller opened.
    for (const bool callerEdits : {false, true}) {
        SCOPED_TRACE(callerEdits ? "row in the caller's edit" : "row in browse state");
        auto rec = Row("ACME");
        // The planted values differ from the scripted 4.0 and 3.0, so a leftover of the failed
        // step would show.
        rec->SeTFld(slcf::YieldToCall1P, Variant(1.5));
        rec->SeTFld(slcf::YieldToRedemptP, Variant(2.5));
        rec->SeTFld(slcf::EffectiveMatDate, Variant::FromDate(kCall3));
        if (callerEdits) rec->FsEdit();
        // Two returns are enough: call 1 takes 4.0 and its after-tax run 3.0. The flows of call 2
        // then fail, as 1e12 times 10,000 units is 1e16.
        calcs.Script.PushAnnualROI(4.0);
        calcs.Script.PushAnnualROI(3.0);
        rec->YieldToCall3 = 5;
        EXPECT_THROW(rec->CalcBondStuff(ByteSet{}, 0), Exception);
        EXPECT_EQ(rec->State(), callerEdits ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
        EXPECT_EQ(Num(*rec, slcf::YieldToCall1P), 1.5);
        EXPECT_EQ(Num(*rec, slcf::YieldToRedemptP), 2.5);
        // These columns were NULL before the step and must not keep the figures of call 1, which
        // was the best redemption when the failure came.
        EXPECT_TRUE(rec->TFld(slcf::AfterTaxYTR).IsNull());
        EXPECT_TRUE(rec->TFld(slcf::DurationToRed).IsNull());
        EXPECT_EQ(Text(Day(*rec, slcf::EffectiveMatDate)), Text(kCall3));
        // The member is not part of the row, so it is not put back to 5. It is cleared and stays
        // 0.
        EXPECT_EQ(rec->YieldToCall3, 0);
    }
}

TEST_P(SLCbondDb, NoBondNoStepAndNoRedemptionLeavesNoFiguresBehind) {
    Security("ACME", {}, {}, {}, {});  // no maturity date
    Computed("ACME", kToday, 98);
    Computed("BOLT", kToday, 98);  // no security row
    for (const char* symbol : {"ACME", "BOLT"}) {
        SCOPED_TRACE(symbol);
        auto rec = Row(symbol);
        // A stale value, to show that the member is cleared even when the step finds no bond to
        // work on.
        rec->YieldToCall3 = 5;
        rec->CalcBondStuff(ByteSet{}, 0);
        EXPECT_EQ(rec->YieldToCall3, 0);
        EXPECT_TRUE(rec->TFld(slcf::YieldToRedemptP).IsNull());
        EXPECT_TRUE(rec->TFld(slcf::YieldToMaturityP).IsNull());
    }
    // Neither symbol reaches the calculator or the log: ACME has no maturity date and BOLT has no
    // security row.
    EXPECT_TRUE(calcs.Script.ROICalls().empty());
    EXPECT_FALSE(Logged("CalcBondStuff"));

    // A bond whose only redemption lies before the step's date: the figures of an earlier step go.
    Security("SYMA", {}, {}, {}, {D(2024, 5, 1), 100});
    Computed("SYMA", kToday, 98);
    auto rec = Row("SYMA");
    // Plants figures as an earlier step would have left them, and posts them so that the step
    // starts from browse state.
    rec->FsEdit();
    for (int fld : {slcf::AfterTaxYTR, slcf::DurationToRed, slcf::NetPresentValue, slcf::AfterTaxNPV,
                    slcf::BondConvexity})
        rec->SeTFld(fld, Variant(7.5));
    rec->SeTFld(slcf::EffectiveMatDate, Variant::FromDate(kCall1));
    rec->FsPost();
    rec->CalcBondStuff(ByteSet{}, 0);
    EXPECT_TRUE(calcs.Script.ROICalls().empty());
    EXPECT_TRUE(rec->TFld(slcf::EffectiveMatDate).IsNull());
    // A bond that has no redemption left gets the no-value marker in its yields and 0 in
    // durations, present values and convexity. The columns of a row that is no bond stay NULL
    // instead.
    EXPECT_EQ(Num(*rec, slcf::YieldToRedemptP), NoValueRate);
    EXPECT_EQ(Num(*rec, slcf::YieldToMaturityP), NoValueRate);
    EXPECT_EQ(Num(*rec, slcf::AfterTaxYTR), NoValueRate);
    for (int fld : {slcf::DurationToMat, slcf::DurationToRed, slcf::NetPresentValue, slcf::AfterTaxNPV,
                    slcf::BondConvexity})
        EXPECT_EQ(Num(*rec, fld), 0) << fld;
}

// Convexity from the durations at the stored market price of the day and at 1.001 times it.
TEST_P(SLCbondDb, ConvexityComesFromTheMarketPriceOfTheDay) {
    const TDateTime friday = D(2024, 5, 17);
    Security("ACME", {}, {}, {}, {kMaturity, 100});
    Computed("ACME", D(2024, 5, 1), 98);
    // The stored close of 97 differs from the latest price of 98, so the first flows reveal which
    // price was used.
    Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", Variant::FromDate(friday)}, {"SPH_Close", 97.0}});
    auto rec = Row("ACME");
    // The first return is the yield at the market price, the second the yield at the raised price.
    calcs.Script.PushAnnualROI(5.5);
    calcs.Script.PushAnnualROI(5.4);
    const double convexity = rec->CalcBondConvexity(100, kMaturity, friday);

    const auto calls = calcs.Script.ROICalls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_FALSE(calls[0].Flows.empty());
    ASSERT_FALSE(calls[1].Flows.empty());
    EXPECT_EQ(calls[0].BaseDate, friday);
    EXPECT_EQ(calls[1].CloseDate, kMaturity);
    // 97 * 0.001 * 10000 = 970; a start from the latest price would give 980.
    EXPECT_NEAR(calls[1].Flows[0].CFAmt - calls[0].Flows[0].CFAmt, 97 * 0.001 * 10000, 1e-6);

    auto security = RecAs<TSLFrec>(Ops().GetSLFrec("ACME", "*"));
    ASSERT_TRUE(security && security->IsOnRecord());
    // Rebuilds both sets of flows through the security record, so the expected convexity comes
    // from the same durations as the method's own.
    auto lo = security->BuildBondCashFlows(friday, kMaturity, 97, 100);
    auto hi = security->BuildBondCashFlows(friday, kMaturity, 97 * 1.001, 100);
    // The duration takes its rate as a fraction, so the scripted 5.5 percent becomes 0.055.
    const double d1 = security->CalcCFlistDuration(lo.get(), 0.055, friday, kMaturity);
    const double d2 = security->CalcCFlistDuration(hi.get(), 0.054, friday, kMaturity);
    // The squared duration less the change in duration per percentage point of yield. The yield
    // moves by 5.4 - 5.5 = -0.1, so ten times the duration change is added.
    EXPECT_NEAR(convexity, d1 * d1 - (d2 - d1) / (5.4 - 5.5), 1e-9);

    // Start on or after the redemption: no yields, no convexity.
    EXPECT_EQ(rec->CalcBondConvexity(100, kMaturity, D(2030, 7, 1)), 0);
}

TEST_P(SLCbondDb, TimeToMaturityBucketsAndYear) {
    Computed("ACME", kToday, 98);
    auto rec = Row("ACME");
    EXPECT_EQ(rec->BondTimeToMatCategory(kToday), "~n/a~");
    // Without an effective maturity the date reads as 0, which in TDateTime is 30 December 1899.
    EXPECT_EQ(rec->BondMaturityYear(), 1899);
    // The table sits on the edges: 365 days is still under twelve months while 366 starts the year
    // buckets, and 31 days already counts as a second month. A past date goes by its distance, so
    // -200 reads like 200, but -2000 stays at "<12 months" and does not reach the year buckets.
    // The padding blanks are part of the expected text.
    const struct {
        int days;
        const char* text;
    } cases[] = {
        {400, " 1 to 2 years"}, {366, " 1 to 2 years"}, {365, "<12 months"},    {200, "< 7 months"},
        {-200, "< 7 months"},   {20, "< 1 month"},      {31, "< 2 months"},     {300, "<10 months"},
        {800, " 2 - 3 years"},  {1500, " 3 - 5 years"}, {3000, " 5- 10 years"}, {5000, "10 - 20 years"},
        {10000, "20 - 40 years"}, {15000, "40+ years"}, {-2000, "<12 months"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        rec->SeTFld(slcf::EffectiveMatDate, Variant::FromDate(kToday + c.days));
        // The time of day of the base date does not count.
        EXPECT_EQ(rec->BondTimeToMatCategory(kToday + 0.75), c.text);
    }
    rec->SeTFld(slcf::EffectiveMatDate, Variant::FromDate(kCall3));
    EXPECT_EQ(rec->BondMaturityYear(), 2027);
}

TEST_P(SLCbondDb, NextCallDateAndEffectiveMaturityPrice) {
    // ACME has every redemption. BOLT lacks call 2 and maturity, which shows how gaps are passed
    // over.
    Security("ACME", {kCall1, 103}, {kCall2, 102}, {kCall3, 101}, {kMaturity, 100});
    Security("BOLT", {kCall1, 103}, {}, {kCall3, 101}, {});
    Computed("ACME", kToday, 98);
    Computed("BOLT", kToday, 98);
    for (const char* symbol : {"ACME", "BOLT"}) {
        auto rec = Row(symbol);
        rec->FsEdit();
        // Each redemption gets a recognisable yield, so the value returned tells which one was
        // picked.
        rec->SeTFld(slcf::YieldToCall1P, Variant(1.1));
        rec->SeTFld(slcf::YieldToCall2P, Variant(2.2));
        rec->SeTFld(slcf::YieldToMaturityP, Variant(4.4));
        rec->FsPost();
        rec->YieldToCall3 = 3.3;
        const bool acme = std::string(symbol) == "ACME";
        // The next call lies strictly after the start date: from call 1 itself ACME moves on to
        // call 2, and BOLT skips to call 3. When no call is left the answer is the maturity date,
        // even if that has passed, or 0 without one. The yield is then the 4.4 to maturity in both
        // cases.
        const struct {
            TDateTime from;
            TDateTime next;
            double yield;
        } cases[] = {
            {kToday, kCall1, 1.1},
            {kCall1, acme ? kCall2 : kCall3, acme ? 2.2 : 3.3},
            {D(2026, 12, 1), kCall3, 3.3},
            {kCall3, acme ? kMaturity : 0, 4.4},
            {D(2031, 1, 1), acme ? kMaturity : 0, 4.4},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(symbol) + " from " + Text(c.from));
            // Starts at a value no case expects, so the check fails if the method leaves the
            // output untouched.
            double yield = -1;
            EXPECT_EQ(Text(rec->GetNextCallDate(c.from, yield)), Text(c.next));
            EXPECT_EQ(yield, c.yield);
        }

        // A date that matches a call gives that call's price. Anything else, such as 1 January
        // 2028 or no date, gives the maturity price: 100 for ACME and 0 for BOLT, whose missing
        // call 2 also ends there.
        const struct {
            TDateTime effective;
            double price;
        } prices[] = {
            {kCall1, 103}, {kCall2, acme ? 102.0 : 0.0}, {kCall3, 101}, {kMaturity, acme ? 100.0 : 0.0},
            {D(2028, 1, 1), acme ? 100.0 : 0.0}, {0, acme ? 100.0 : 0.0},
        };
        for (const auto& p : prices) {
            SCOPED_TRACE(std::string(symbol) + " effective " + Text(p.effective));
            // The 0 of the table is written as NULL, not as a date of 0.
            rec->SeTFld(slcf::EffectiveMatDate, p.effective > 0 ? Variant::FromDate(p.effective) : Variant::Null());
            EXPECT_EQ(rec->BondEffMaturityPrice(), p.price);
        }
    }
}

// Parameterised tests run only once they are instantiated; this supplies the two engines.
QV_BOTH_BACKENDS(SLCbondDb);

}  // namespace
}  // namespace qv::slc_test
