#include "finops/CalcsIntf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "finops/testsupport/CFlistText.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/DateTime.h"
#include "service/JobDispatcher.h"

namespace qv::calcsintf_test {

namespace {

void Flow(TCFlist& l, TDateTime d, double amt, std::uint8_t flags = 0, double tax = 0) {
    test::CFFlow(l, d, amt, flags, tax);
}
void Val(TCFlist& l, TDateTime d, double amt) { test::CFVal(l, d, amt); }
std::string Shape(const TCFlist& l) { return test::CFShape(l); }

}  // namespace

TEST(CashFlowList, KeepsDateOrderWithValuationsAfterTheFlowsOfTheirDay) {
    const TDateTime d = EncodeDate(2024, 1, 1);
    TCFlist l;
    Val(l, d + 10, 1000);
    Flow(l, d + 3, -50);
    Flow(l, d + 10, 20);  // same day as the valuation: goes before it
    Val(l, d, 900);
    Flow(l, d + 5 + 0.75, 7);  // the time of day is cut off
    EXPECT_EQ(Shape(l), "0:1:900 3:0:-50 5:0:7 10:0:20 10:1:1000");
    EXPECT_EQ(l[2].Date, d + 5);
}

TEST(CashFlowList, MergesSameDaySourceAndFlagsOnly) {
    const TDateTime d = EncodeDate(2024, 1, 1);
    TCFlist l;
    Flow(l, d + 2, 10, 0, 1);
    Flow(l, d + 2, 15, 0, 2);  // merges: amounts and tax add up
    Flow(l, d + 2, 5, 1);      // other flags: an entry of its own
    Val(l, d + 2, 100);        // a valuation never merges with a flow
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].FlagBits, 1);  // a new flow goes before the day's other entries
    EXPECT_DOUBLE_EQ(l[0].CFAmt, 5);
    EXPECT_DOUBLE_EQ(l[1].CFAmt, 25);
    EXPECT_DOUBLE_EQ(l[1].EstTax, 3);
    EXPECT_EQ(l[2].Srctype, kCFsrcValuation);
}

TEST(CashFlowList, DropsEmptyFlowsBeforeTheLastEntryAndFlowsThatNetToZero) {
    const TDateTime d = EncodeDate(2024, 1, 1);
    TCFlist l;
    Flow(l, d, 0);  // the list is empty: kept
    Val(l, d + 30, 500);
    Flow(l, d + 10, 0);  // nothing, before the last entry: dropped
    Flow(l, d + 30, 0);  // nothing, on the last day: kept
    Flow(l, d + 5, 40);
    Flow(l, d + 5, -40);  // nets to zero before the last day: removed
    EXPECT_EQ(Shape(l), "0:0:0 30:0:0 30:1:500");
}

TEST(CashFlowList, AmountsArriveAsCurrencyAndStayExact) {
    TCFlist l;
    l.AddtoCFList(EncodeDate(2024, 3, 1), Currency::FromRaw(123456789), Currency::FromRaw(10000), Currency(),
                  Currency::FromRaw(5), Currency(), Currency(), 0, kCFsrcFlow);
    EXPECT_DOUBLE_EQ(l[0].CFAmt, 12345.6789);
    EXPECT_DOUBLE_EQ(l[0].DistAmt, 1);
    EXPECT_DOUBLE_EQ(l[0].Commis, 0.0005);
}

TEST(AnnualisingHelpers, NormalizeRateCases) {
    struct Case {
        double a, c, r, expected;
    } cases[] = {
        {365, 0, 10, 0},                                  // no period
        {365, -5, 10, 0},                                 //
        {365, 365, 10, 10},                               // same span
        {365, 182.5, 10, 21},                             // two periods compound
        {30.4375, 365.25, 12.682503, 1},                  // a year to a month
        {365, 1, -99.99, (std::exp(-65.0) - 1) * 100},    // total loss takes the floor
        {3650, 1, -50, (std::exp(-65.0) - 1) * 100},      // the logarithm is floored at -65
        {7, 28, -99.99, (std::exp(-65.0) - 1) * 100},     //
        {3650, 1, 50, (std::exp(65.0) - 1) * 100},        // and held at 65
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NormalizeRate(c.a, c.c, c.r), c.expected, 1e-5 * std::max(1.0, std::fabs(c.expected)))
            << c.a << " " << c.c << " " << c.r;
}

TEST(AnnualisingHelpers, NormalizeRateOfNoNumberTakesTheFloorAndTraces) {
    std::vector<std::string> traces;
    SetDebugTraceSink([&](const std::string& line) { traces.push_back(line); });
    const int level = cDebugLevel.exchange(0);
    const double nan = std::nan("");
    EXPECT_EQ(NormalizeRate(7, 28, nan), (std::exp(-65.0) - 1) * 100);
    EXPECT_TRUE(traces.empty());
    cDebugLevel = 1;
    EXPECT_EQ(NormalizeRate(nan, 28, 5), (std::exp(-65.0) - 1) * 100);
    cDebugLevel = level;
    SetDebugTraceSink(nullptr);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find(" -- " " NormalizeRate exception"), std::string::npos) << traces[0];
}

TEST(AnnualisingHelpers, AIMRAnnualizingByPeriodLength) {
    struct Case {
        double days, period, annual;
    } cases[] = {{400, 11, 11}, {200, 5, 5}, {365, 5, 11}};  // period 5 %, annual 11 % before
    for (const Case& c : cases) {
        double p = 5, a = 11;
        ApplyAIMRAnnualizing(p, a, 365, c.days);
        EXPECT_DOUBLE_EQ(p, c.period) << c.days;
        EXPECT_DOUBLE_EQ(a, c.annual) << c.days;
    }
}

TEST(CalcsFactory, UnavailableUntilInstalledAndDoublesWhileScoped) {
    TMgmtFeeListArgs args;
    EXPECT_THROW(CreateMgmtFeeList(args), NotAvailableError);
    {
        test::FakeCalcsScope scope;
        TFeeObj fee;
        fee.MgmtFee = Currency::FromDouble(12.5);
        scope.Script.SetFeeObjects({fee});
        auto list = CreateMgmtFeeList(args);
        list->AddToListForAccounts("A1", TGenerateRecords::No_Records, false);
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ(list->Item(0).MgmtFee, Currency::FromDouble(12.5));
        ASSERT_EQ(scope.Script.FeeListCalls().size(), 1u);
        EXPECT_EQ(scope.Script.FeeListCalls()[0].AcctNums, "A1");
    }
    EXPECT_THROW(CreateMgmtFeeList(args), NotAvailableError);
}

}  // namespace qv::calcsintf_test
