#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/CFlistText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv::cflists_test {

namespace {

using test::CFBase;
using test::CFFlow;
using test::CFShape;
using test::CFVal;

TDateTime Day(int n) { return CFBase() + n; }
std::string DayKey(int n) { return std::to_string(static_cast<long long>(Day(n))); }

void Accept(StringList& dates, std::initializer_list<int> days) {
    for (const int n : days) dates.Add(DayKey(n));
}

// The accepted dates as day offsets, "5 10 25".
std::string AcceptedText(const TCFlist& l) {
    std::string out;
    for (int i = 0; i < l.AllowedValDates->Count(); ++i) {
        if (!out.empty()) out += " ";
        out += std::to_string(std::stoll((*l.AllowedValDates)[i]) - static_cast<long long>(CFBase()));
    }
    return out;
}

}  // namespace

TEST(CashFlowListAdd, ValuationsMergeByMarkerAndCentsCancelExactly) {
    TCFlist l;
    CFVal(l, Day(5), 100);
    CFFlow(l, Day(1), 10.10);
    CFFlow(l, Day(1), 20.20);
    CFFlow(l, Day(1), -30.30);  // leaves residue when summed as doubles; still nothing
    CFFlow(l, Day(2), 5);
    CFFlow(l, Day(5), -7);
    CFVal(l, Day(5), 50);     // same marker: merges into the day's valuation
    CFVal(l, Day(5), 1, 2);   // another marker: an entry of its own
    EXPECT_EQ(CFShape(l), "2:0:5 5:0:-7 5:1:150 5:1:1");
}

TEST(CashFlowListAdd, CopiedEntriesKeepDateMarkerAndSourceWithAmountsInCurrency) {
    TCFrecord rec;
    rec.Date = Day(3);
    rec.CFAmt = 1.23456;
    rec.MgtFee = -0.00004;
    rec.LiqTax = 2;
    rec.FlagBits = 4;
    rec.Srctype = kCFsrcValuation;
    TCFlist l;
    l.AddCFrec(rec);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l[0].Date, Day(3));
    EXPECT_EQ(l[0].FlagBits, 4);
    EXPECT_EQ(l[0].Srctype, kCFsrcValuation);
    EXPECT_DOUBLE_EQ(l[0].CFAmt, 1.2346);
    EXPECT_DOUBLE_EQ(l[0].MgtFee, 0);
    EXPECT_DOUBLE_EQ(l[0].LiqTax, 2);
}

TEST(CashFlowListMerge, AccountDatesAndTheStartValue) {
    struct Case {
        const char* name;
        std::vector<int> ownDates, otherDates;  // accepted dates before the merge
        bool withAcctDates;
        bool hasStart;
        std::string shape, accepted;
    } cases[] = {
        // The account's 5 and 40 lie outside 10..30 and are added, its 25 inside is not; 20 lies
        // inside 5..40 and is not the account's, so it goes.
        {"account dates, start value", {10, 20, 30}, {}, true, true, "5:0:-200 5:1:200 12:0:-50 40:1:400",
         "5 10 30 40"},
        {"account dates, no start value", {10, 20, 30}, {}, true, false, "5:1:200 12:0:-50 40:1:400", "5 10 30 40"},
        // No dates of its own: the other list's are taken and then trimmed to the account's.
        {"copied dates", {}, {5, 20, 25, 40}, true, false, "5:1:200 12:0:-50 25:1:310 40:1:400", "5 25 40"},
        {"no dates anywhere", {}, {}, true, false, "5:1:200 12:0:-50 25:1:310 40:1:400", "5 10 25 30 40"},
        {"no account list", {}, {5, 20, 25, 40}, false, true, "5:1:200 12:0:-50 20:1:300 25:1:310 40:1:400",
         "5 20 25 40"},
    };
    StringList acct;  // unsorted on purpose
    Accept(acct, {30, 5, 10, 25, 40});
    for (const Case& c : cases) {
        TCFlist other;
        CFVal(other, Day(5), 200);
        CFFlow(other, Day(12), -50);
        CFVal(other, Day(20), 300);
        CFVal(other, Day(25), 310);
        CFVal(other, Day(40), 400);
        for (const int n : c.otherDates) other.AllowedValDates->Add(DayKey(n));
        TCFlist l;
        for (const int n : c.ownDates) l.AllowedValDates->Add(DayKey(n));
        l.AddCFList(&other, c.withAcctDates ? &acct : nullptr, c.hasStart);
        EXPECT_EQ(CFShape(l), c.shape) << c.name;
        EXPECT_EQ(AcceptedText(l), c.accepted) << c.name;
        if (c.hasStart && c.withAcctDates) {
            EXPECT_EQ(l[0].FlagBits, 3) << c.name;
        }
    }

    TCFlist l;
    l.AddCFList(nullptr, &acct, true);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_TRUE(l.AllowedValDates->IsEmpty());
}

TEST(CashFlowListMerge, StartValueOnlyForALeadingAcceptedValuation) {
    TCFlist other;
    CFFlow(other, Day(3), -80);
    CFVal(other, Day(5), 200);
    StringList acct;
    Accept(acct, {5});
    TCFlist l;
    l.AddCFList(&other, &acct, true);
    EXPECT_EQ(CFShape(l), "3:0:-80 5:1:200");

    StringList bad;
    bad.Add("tomorrow");
    EXPECT_THROW(l.AddCFList(&other, &bad, false), Exception);
}

TEST(CashFlowListTrim, PurgeExtraneousValuations) {
    struct Case {
        std::vector<std::pair<int, double>> entries;  // day, amount; a valuation unless the day is odd
        std::string expected;
    } cases[] = {
        {{{0, 100}, {2, 0}, {4, 0}}, "0:1:100 2:1:0"},         // one zero after a value marks the close
        {{{0, 100}, {1, 20}, {2, 0}}, "0:1:100 1:0:20"},       // a zero right after a flow goes
        {{{0, 0}, {2, 0}, {3, -50}, {4, 100}}, "3:0:-50 4:1:100"},  // leading zeros go
        {{{0, 0}, {2, 0}}, "0:1:0"},                           // one entry always stays
        {{{0, 0}}, "0:1:0"},
    };
    for (const Case& c : cases) {
        TCFlist l;
        for (const auto& [day, amt] : c.entries) {
            if (day % 2)
                CFFlow(l, Day(day), amt);
            else
                CFVal(l, Day(day), amt);
        }
        l.PurgeExtraneousValuations();
        EXPECT_EQ(CFShape(l), c.expected);
    }
}

TEST(CashFlowListTrim, SyncToAcceptedDatesZeroFillsAfterTheCloseAndStartsWithAValuation) {
    TCFlist l;
    CFFlow(l, Day(5), -100);
    CFVal(l, Day(10), 100);
    CFVal(l, Day(12), 77);  // not an accepted date
    CFVal(l, Day(20), 0);   // closed
    CFFlow(l, Day(35), 10);
    CFVal(l, Day(50), 0);
    Accept(*l.AllowedValDates, {1, 10, 20, 25, 30, 40, 50, 60});
    l.PurgeNonSyncdValues();
    // 25 and 30 follow the zero valuation; 40 follows a flow; 1 and 60 lie outside the list.
    EXPECT_EQ(CFShape(l), "4:1:0 5:0:-100 10:1:100 20:1:0 25:1:0 30:1:0 35:0:10 50:1:0");
}

TEST(CashFlowListLookup, GetCFrecForDate) {
    TCFlist l;
    EXPECT_EQ(l.GetCFrecForDate(Day(0), kCFsrcFlow), nullptr);
    CFVal(l, Day(0), 100);
    for (int n = 1; n <= 9; ++n) CFFlow(l, Day(n), n);
    CFVal(l, Day(5), 500);
    CFFlow(l, Day(5), 50, 1);
    struct Case {
        double date;
        std::uint8_t src;
        double expected;  // the entry's amount; NAN for none
    } cases[] = {
        {Day(5) + 0.6, kCFsrcValuation, 500}, {Day(5), kCFsrcFlow, 50}, {Day(0), kCFsrcValuation, 100},
        {Day(9), kCFsrcFlow, 9},             {Day(3), kCFsrcValuation, NAN}, {Day(12), kCFsrcFlow, NAN},
    };
    for (const Case& c : cases) {
        const TCFrecord* r = l.GetCFrecForDate(c.date, c.src);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(r, nullptr) << c.date - CFBase();
        } else {
            ASSERT_NE(r, nullptr) << c.date - CFBase();
            EXPECT_EQ(r->Srctype, c.src);
            EXPECT_EQ(r->Date, std::floor(c.date));
            EXPECT_DOUBLE_EQ(r->CFAmt, c.expected);
        }
    }
}

TEST(DatedFloatList, AddsInDateOrderOncePerDayAndLength) {
    TDatedFloatList l("investment");
    l.AddToList(Day(14), 7, 1.0, 2.0);
    l.AddToList(Day(7), 7, 0.5, 0.7);
    l.AddToList(Day(14) + 0.9, 7, 9, 9);  // same day and length: ignored
    l.AddToList(Day(14), 14, 1.5, 3.0);   // same day, other length: after the first
    l.AddToList(Day(0), 7, -0.5, -0.5);
    ASSERT_EQ(l.Count(), 4);
    const std::pair<int, int> order[] = {{0, 7}, {7, 7}, {14, 7}, {14, 14}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i].Date, Day(order[i].first)) << i;
        EXPECT_EQ(l[i].Days, order[i].second) << i;
    }
    EXPECT_DOUBLE_EQ(l[2].PrdValue, 2.0);
    EXPECT_NEAR(l[2].MonthlyValue, (std::pow(1.01, 30.4375 / 7) - 1) * 100, 1e-9);  // weekly rate per month
    EXPECT_DOUBLE_EQ(l[3].NormFactor, 14 / 30.4375);

    TDatedFloat early;
    early.Date = Day(-30);
    l.AddDtdFloatToList(early);  // appended as it is
    EXPECT_EQ(l[4].Date, Day(-30));
    EXPECT_EQ(l.Symbol, "investment");
}

TEST(DatedFloat, CumulateCompoundsTheIntervalReturns) {
    const auto interval = [](int end, int days, double monthly) {
        TDatedFloat f;
        f.Date = Day(end);
        f.Days = days;
        f.MonthlyValue = monthly;
        f.PrdValue = -99;  // not read
        return f;
    };
    const auto over = [](int days, double monthly) { return std::pow(1 + monthly / 100, days / 30.4375); };

    TDatedFloat sum;  // starts reset: contributes nothing
    sum.Cumulate(interval(31, 31, 2));
    EXPECT_NEAR(sum.PrdValue, (over(31, 2) - 1) * 100, 1e-9);
    sum.Cumulate(interval(59, 28, -1));
    sum.Cumulate(TDatedFloat{});  // a reset entry adds nothing
    sum.Cumulate(interval(90, 31, 3));
    const double total = over(31, 2) * over(28, -1) * over(31, 3);
    EXPECT_EQ(sum.Date, Day(90));
    EXPECT_EQ(sum.Days, 90);
    EXPECT_DOUBLE_EQ(sum.NormFactor, 90 / 30.4375);
    EXPECT_NEAR(sum.PrdValue, (total - 1) * 100, 1e-9);
    EXPECT_NEAR(sum.MonthlyValue, (std::pow(total, 30.4375 / 90) - 1) * 100, 1e-9);

    TDatedFloat same;  // zero days: no return of its own
    same.Cumulate(interval(5, 0, 4));
    EXPECT_EQ(same.Date, Day(5));
    EXPECT_DOUBLE_EQ(same.PrdValue, 0);
}

TEST(TransCashFlowAmount, ByPositionAndCode) {
    struct Case {
        const char* pos;
        const char* trn;
        const char* cash;
        bool foreign;
        bool taxLocal;
        const char* tac;
        double net, taxWH;
        double result, fee, commis, estTax;
    } cases[] = {
        // The whole account sees deposits and withdrawals, negated for transfers.
        {"*", "(CASH)", "(CASH)", false, false, "DPF", 1000, 0, -1000, 0, 3, 4},
        {"", "(CASH)", "(CASH)", false, false, "WDF", -200, 0, 200, 0, 3, 4},
        {"*", "ABC", "(CASH)", false, true, "DV+", 40, 15, 30, 0, 3, 4},  // only the tax withheld, at the rate
        {"*", "ABC", "(CASH)", false, false, "TXS", 40, 15, -40, 0, 3, 4},
        // Accrued fees count on the whole account or their own security only.
        {"XYZ", "ABC", "(CASH)", false, false, "MFA", 25, 0, 0, 0, 0, 0},
        {"ABC", "abc", "(CASH)", false, false, "MFA", 25, 0, 24, 24, 3, 4},
        {"", "ABC", "(CASH)", false, false, "MFA", 25, 0, 24, 24, 3, 4},
        // The security position.
        {"ABC", "abc", "(CASH)", false, false, "DLV", 500, 0, -500, 0, 3, 4},
        {"ABC", "ABC", "(CASH)", false, false, "BUY", -1000, 5, -995, 0, 3, 4},
        {"ABC", "ABC", "(CASH)", false, false, "TXW", -10, 5, 0, 0, 3, 4},
        {"ABC", "XYZ", "(CASH)", false, false, "BUY", -1000, 5, 0, 0, 0, 0},
        // The base cash: the other side of security trades and income, no commission.
        {"(CASH)", "ABC", "(CASH)", false, false, "BUY", -1000, 0, 1000, 0, 0, 0},
        {"(CASH)", "(CASH)", "(CASH)", false, false, "FEE", -30, 0, 0, 0, 0, 4},
        {"(CASH)", "ABC", "(CASH)", false, false, "FEE", -30, 0, 30, 0, 0, 4},
        {"(CASH)", "(CASH)", "(CASH)", false, false, "DPF", 1000, 0, -1000, 0, 0, 4},
        {"(CASH)", "", "(CASH)", false, false, "IN+", 12, 0, 0, 0, 0, 4},
        {"(CASH)", "ABC", "(CASH)", false, false, "BYD", -1000, 0, 0, 0, 0, 0},
        {"(CASH)", "EUR", "USD", false, false, "BFC", -500, 0, 500, 0, 0, 0},
        // A foreign cash position trading in its own currency symbol.
        {"EUR", "EUR", "EUR", true, true, "SLL", 300, 2, 304, 0, 0, 4},
        {"EUR", "EUR", "EUR", true, false, "DV+", 300, 2, 2, 0, 0, 4},
    };
    const TacSet fees = TacSetFromCommaText("MFA");
    for (const Case& c : cases) {
        Currency fee, commis, estTax;
        const Currency result = TransCashFlowAmount(
            c.pos, c.trn, c.cash, fees, c.foreign, c.taxLocal, 2.0, Currency::FromDouble(2), Currency::FromDouble(1),
            Currency::FromDouble(c.taxWH), Currency::FromDouble(4), Currency::FromDouble(c.net), TacFromCode(c.tac),
            fee, commis, estTax);
        const std::string what = std::string(c.tac) + " on '" + c.pos + "' of '" + c.trn + "'";
        EXPECT_EQ(result, Currency::FromDouble(c.result)) << what;
        EXPECT_EQ(fee, Currency::FromDouble(c.fee)) << what;
        EXPECT_EQ(commis, Currency::FromDouble(c.commis)) << what;
        EXPECT_EQ(estTax, Currency::FromDouble(c.estTax)) << what;
    }
}

}  // namespace qv::cflists_test
