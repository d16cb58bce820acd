// Fee lists on both engines: the billed period of a schedule, the merge list of a run's fee groups,
// the layers of a tiered schedule, flat bands, the group-rate override and service-charge-only
// schedules, the accounts and rate of an account's fee group, and whole billing runs.
#include "calcs/fsv_MgmtFeeList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_AFRfields.h"

namespace qv::feelist_test {
namespace {

using test::AccountRow;
using test::ColValue;
using test::With;

// Table numbers for Insert and Stored. The prefix of the column names in each row has to belong to
// the table given.
constexpr int kCDT = 1, kADT = 3, kAFR = 7, kPTR = 12, kPVL = 13, kPPO = 14;
const TDateTime kQ1End = EncodeDate(2024, 3, 31);
// A period starts on the closing date of the one before, so plain subtraction gives the billed
// days: March 31 to June 30 is 30 + 31 + 30 = 91.
const TDateTime kQ2Start = kQ1End;
const TDateTime kQ2End = EncodeDate(2024, 6, 30);

Variant Day(TDateTime d) { return Variant::FromDate(d); }
Variant Money(double amount) { return Variant(Currency::FromDouble(amount)); }
// Amounts are compared as text, which shows no trailing zeros: the tests expect "250", not
// "250.00".
std::string Text(Currency c) { return c.ToString(); }

// Shared fixture for the fee-list tests. Rate, Account and Cash store the rows a case needs, List
// makes a fee list over the fixture's Ops, and Bill makes a ready-computed object for tests that
// start at the layering step without a whole run. Said and Layers turn logged lines and layer
// lists into something easy to compare.
class FeeListDb : public test::EngineTestDb {
protected:
    // One fee-rate row (a band when others share its class and date).
    void Rate(const char* feeClass, TDateTime date, double minAmount, double rate,
              const std::vector<ColValue>& more = {}) {
        // Values in more take the place of these defaults, which is how a test bills by another
        // method than 3.
        Insert(kAFR, With({{"AFR_FeeClass", feeClass},
                           {"AFR_EffectiveDate", Day(date)},
                           {"AFR_MinAmount", Money(minAmount)},
                           {"AFR_FeeRate", rate},
                           {"AFR_FeeMethod", 3}},
                          more));
    }
    void Account(const char* acct, const char* feeClass, const std::vector<ColValue>& more = {}) {
        // The early opening date lies before every period billed here, so it has no effect unless
        // a test passes a later one in more.
        Insert(kADT,
               AccountRow(acct,
                          With({{"ADT_FeeClass", feeClass}, {"ADT_DateOpened", Day(EncodeDate(2020, 1, 2))}}, more)));
    }
    void Cash(const char* acct, TDateTime date, double value) {
        // Position, value and local value are all set to the same number, so an account's worth on
        // that date is simply the amount given.
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct},
                      {"PPO_Date", Day(date)},
                      {"PPO_Symbol", "(CASH)"},
                      {"PPO_Position", value},
                      {"PPO_Value", Money(value)},
                      {"PPO_LocValue", Money(value)}});
    }
    std::unique_ptr<TCalcsMgmtFeeList> List(TDateTime from = kQ2Start, TDateTime to = kQ2End,
                                            const std::string& specs = "") {
        // The period defaults to the second quarter; the whole-run tests pass the first quarter
        // instead.
        TMgmtFeeListArgs args;
        args.FsvOps = &Ops();
        args.FromDate = from;
        args.ToDate = to;
        args.MiscCustomSpecs = specs;
        return std::make_unique<TCalcsMgmtFeeList>(std::move(args));
    }
    // A computed bill of the account as the layering finds it: 91 days of 365 ending on kQ2End.
    static std::unique_ptr<TCalcsFeeObj> Bill(TCalcsMgmtFeeList& list, const char* acct, double basis,
                                              TFeeLayered layered, TFeeGroup group = fg_TaxId) {
        // The object comes from the list passed in, and the tests push it into that same list's
        // Items. With these days a fee is basis x rate x 91 / 365: 800,000 at 1 % gives 1994.52.
        auto obj = list.NewFeeObj();
        obj->AcctNum = acct;
        obj->DebitAccount = acct;
        obj->StartDate = kQ2Start;
        obj->EndDate = kQ2End;
        obj->FeeLayered = layered;
        obj->FeeUseGroup = group;
        obj->FeeGroup = "T1";
        obj->BillingDays = 91;
        obj->DaysPerYr = 365;
        obj->FeeBasis = Currency::FromDouble(basis);
        obj->FeeEndValue = obj->FeeBasis;
        return obj;
    }
    // Whether a progress line reads exactly text.
    bool Said(const std::string& text) const {
        // Compares the end of each logged line, so something may stand before the text but nothing
        // after it.
        for (const std::string& line : log)
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }
    // The layer entries and band texts BuildFeeLayers gives, "entry|band" each.
    std::vector<std::string> Layers(TCalcsMgmtFeeList& list, const char* acct, double amount) {
        StringList ranges;
        // A leftover entry that BuildFeeLayers must clear; if it stayed, the two counts compared
        // below would differ.
        ranges.Add("stale");
        const std::unique_ptr<StringList> layers =
            list.BuildFeeLayers(acct, ranges, Currency::FromDouble(amount), kQ2End);
        EXPECT_EQ(layers->Count(), ranges.Count());
        std::vector<std::string> out;
        // Bounded by both counts because EXPECT_EQ does not stop the test when they differ.
        for (int i = 0; i < layers->Count() && i < ranges.Count(); ++i)
            out.push_back(layers->Strings(i) + "|" + ranges[i]);
        return out;
    }
    // Three bands of class TIER: 1 % from 0, 0.75 % from 1,000,000, 0.5 % from 2,000,000.
    void ThreeBands(int layeringOfSecond = fl_Layered) {
        // The rows are stored out of floor order on purpose, so the tests fail if the bands are
        // used in the order they were inserted. The parameter changes the middle row alone.
        Rate("TIER", EncodeDate(2024, 1, 1), 2000000, 0.5, {{"AFR_FeeLayering", 1}});
        Rate("TIER", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_FeeLayering", 1}});
        Rate("TIER", EncodeDate(2024, 1, 1), 1000000, 0.75, {{"AFR_FeeLayering", layeringOfSecond}});
    }
};

TEST_P(FeeListDb, FeePeriodOfASchedule) {
    Account("P1", "ADV", {{"ADT_TaxIdentifier", "TP"}});
    // The account's earliest trade, which FirstPTRdate has to report below.
    Insert(kPTR, test::TradeRow("P1", EncodeDate(2023, 7, 14), "DPF", "(CASH)", 1000, 1000));
    // Both bands carry the same method and billing months, so the period does not depend on which
    // row is current.
    Rate("ADV", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_FeeMethod", 4}, {"AFR_BillingMonths", 3}});
    Rate("ADV", EncodeDate(2024, 1, 1), 1000000, 0.5, {{"AFR_FeeMethod", 4}, {"AFR_BillingMonths", 3}});
    const auto list = List(EncodeDate(2023, 12, 31), kQ1End);
    const std::unique_ptr<TADOrec> rates = Ops().GetAFRrecsForAcctNum("P1", kQ1End, kQ1End, "*");
    ASSERT_TRUE(rates && rates->IsOnRecord());
    rates->FsFirst();
    // Kept to show later that SetFeePeriod leaves the record set on the row it found it on.
    const Variant firstMin = rates->TFldValue(afrf::MinAmount);

    // Advance billing: the three months after the period's end, deposits adjusted from three months before.
    list->SetFeePeriod("'P1'", rates.get(), EncodeDate(2023, 12, 31), kQ1End);
    // The base is the end of the period passed in, not its start, and the close lies three billing
    // months on, at the end of June.
    EXPECT_EQ(list->FeeBaseDate, kQ1End);
    EXPECT_EQ(list->FeeCloseDate, EncodeDate(2024, 6, 30));
    EXPECT_EQ(list->AdvCloseDate, EncodeDate(2024, 6, 30));
    // Three months back from March 31 lands on December 31, the month's last day.
    EXPECT_EQ(list->AdjBaseDate, EncodeDate(2023, 12, 31));
    EXPECT_EQ(list->FullBillingDays, 91);
    EXPECT_EQ(list->FullBillingPeriod, FormatUserDate(kQ1End) + "~" + FormatUserDate(EncodeDate(2024, 6, 30)));
    EXPECT_EQ(list->IncentBillingPeriod, FormatUserDate(EncodeDate(2023, 12, 31)) + "~" + FormatUserDate(kQ1End));
    EXPECT_EQ(list->FirstPTRdate, EncodeDate(2023, 7, 14));
    // Stays 1 because these rows do not assume uniform periods.
    EXPECT_EQ(list->UniformFactor, 1.0);
    EXPECT_EQ(rates->TFldValue(afrf::MinAmount).AsString(), firstMin.AsString());  // the caller's row stays current

    // Other methods bill the months before the end; uniform months count a quarter as 91.5 days here.
    Rate("QTR", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_BillingMonths", 3}, {"AFR_AssumeUniformPeriods", true}});
    Account("P2", "QTR");
    const std::unique_ptr<TADOrec> quarterly = Ops().GetAFRrecsForAcctNum("P2", kQ2End, kQ2End, "*");
    // June 1 is passed as the start, yet the base becomes March 31: the three billing months
    // counted back from the end decide it.
    list->SetFeePeriod("", quarterly.get(), EncodeDate(2024, 6, 1), kQ2End);
    EXPECT_EQ(list->FeeBaseDate, kQ1End);
    EXPECT_EQ(list->FeeCloseDate, kQ2End);
    EXPECT_EQ(list->FullBillingDays, 91);
    EXPECT_EQ(list->IncentBillingPeriod, list->FullBillingPeriod);
    // With no accounts given there is no first trade to find, and the date from the earlier call
    // must not linger.
    EXPECT_EQ(list->FirstPTRdate, 0);
    EXPECT_TRUE(list->UseUniformPrd);
    // 2024 has 366 days, so three uniform months are 3 x 366 / 12 = 91.5 days, set against the 91
    // real ones: a factor of about 1.0055.
    EXPECT_DOUBLE_EQ(list->UniformFactor, 3 * 366 / 12.0 / 91);

    // Without rows only the dates are taken.
    list->SetFeePeriod("'P1'", nullptr, EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 31));
    // Without rows there are no billing months to shift by, so base and adjustment dates equal the
    // start passed in and the advance close equals the end.
    EXPECT_EQ(list->FeeBaseDate, EncodeDate(2024, 5, 1));
    EXPECT_EQ(list->AdjBaseDate, EncodeDate(2024, 5, 1));
    EXPECT_EQ(list->AdvCloseDate, EncodeDate(2024, 5, 31));
}

TEST_P(FeeListDb, MergeListGroupsAccountsByFeeClassAndGroupValue) {
    // The two clients have different tax ids but one family, so A6 and A7 can meet in an entry
    // only through the family looked up here.
    Insert(kCDT, {{"CDT_TaxIdentifier", "T6"}, {"CDT_Family", "FAM"}});
    Insert(kCDT, {{"CDT_TaxIdentifier", "T7"}, {"CDT_Family", "FAM"}});
    Account("A1", "F1", {{"ADT_TaxIdentifier", "T1"}});
    Account("A2", "F1", {{"ADT_TaxIdentifier", "T1"}});
    // A3 has no tax id and must get an entry of its own under its account number, not join A1 and
    // A2.
    Account("A3", "F1", {{"ADT_TaxIdentifier", ""}});
    Account("A4", "F2", {{"ADT_TaxIdentifier", "T1"}});
    Account("A5", "", {{"ADT_TaxIdentifier", "T1"}});    // no schedule
    Account("A6", "F3", {{"ADT_TaxIdentifier", "T6"}});  // family of the client
    Account("A7", "F3", {{"ADT_TaxIdentifier", "T7"}});
    Account("A8", "FUTURE", {{"ADT_TaxIdentifier", "T1"}});  // schedule starts after the period
    // Tests two things at once: the fallback to the account number, and the quote doubled in the
    // quoted list as 'O''B'.
    Account("O'B", "F1", {{"ADT_TaxIdentifier", ""}});
    // Fee class and colon take 18 characters, so four of the tax id remain in the shown key:
    // "TAXI".
    Account("A9", "LONGFEECLASS-0123", {{"ADT_TaxIdentifier", "TAXID-987654"}});
    // Keys alike in their first 22 characters stay apart.
    Account("B1", "LONGFEECLASSNAME-020", {{"ADT_TaxIdentifier", "TAX-1"}});
    // The class and colon fill 21 characters, leaving one for the tax id, so B1 and B2 show the
    // same key though their full keys differ.
    Account("B2", "LONGFEECLASSNAME-020", {{"ADT_TaxIdentifier", "TAX-2"}});
    // A group value of 1 merges by tax id. F1 and F2 both hold accounts of T1, which shows that
    // the fee class keeps them apart.
    Rate("F1", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}, {"AFR_SumMinFees", true}});
    Rate("F2", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}});
    // A group value of 2 merges by family.
    Rate("F3", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 2}});
    Rate("FUTURE", EncodeDate(2024, 7, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}});
    Rate("LONGFEECLASS-0123", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}});
    Rate("LONGFEECLASSNAME-020", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}});

    const auto list = List();
    std::vector<std::string> got;
    for (const TFeeMergeEntry& e : list->BuildMergeList("A1,A2,A3,A4,A5,A6,A7,A8,O'B,A9,B1,B2"))
        got.push_back(e.Key + "=" + e.Accts + (e.SumMinFees ? " sum" : ""));
    const std::vector<std::string> expected = {
        "F1:T1='A1','A2' sum",
        "F1:A3='A3' sum",
        "F2:T1='A4'",
        "F3:FAM='A6','A7'",
        "LONGFEECLASS-0123:TAXI='A9'",
        "F1:O'B='O''B' sum",
        "LONGFEECLASSNAME-020:T='B1'",
        "LONGFEECLASSNAME-020:T='B2'",
    };
    std::vector<std::string> sortedGot = got, sortedExpected = expected;
    // Both sides are sorted because the order of the entries follows the order the accounts are
    // read in, which this test does not fix.
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedGot, sortedExpected);
    EXPECT_TRUE(list->BuildMergeList("").empty());
}

TEST_P(FeeListDb, LayersOfATieredSchedule) {
    ThreeBands();
    Account("L1", "TIER");
    const auto list = List();
    // Each entry is a rate and the share of the amount it applies to: 1,000,000 / 2,500,000 = 0.4
    // for the first two bands, and the remaining 500,000 gives 0.2.
    EXPECT_EQ(Layers(*list, "L1", 2500000),
              (std::vector<std::string>{"1=0.4|0.00 -1.00M", "0.75=0.4|1.00M-2.00M", "0.5=0.2|>2.00M"}));
    // The zero ends the list.
    EXPECT_EQ(Layers(*list, "L1", 800000), (std::vector<std::string>{"1=1|0.00 -1.00M", "0.75=0|1.00M-2.00M"}));
    // An amount of zero gives no layers at all, not a list of zero shares.
    EXPECT_TRUE(Layers(*list, "L1", 0).empty());
    // An account that does not exist has no schedule and so no layers either.
    EXPECT_TRUE(Layers(*list, "NOSUCH", 2500000).empty());
}

TEST_P(FeeListDb, ABandTakesTheLayeringOfTheNextRow) {
    // The flat mark sits on the middle row but acts on the band below it, whose share becomes 1
    // instead of 0.4. The middle band's own share stays 0.4, since the row after it is layered.
    ThreeBands(fl_Flat);  // the band from 0 is charged flat, so on the whole amount
    Account("L1", "TIER");
    const auto list = List();
    EXPECT_EQ(Layers(*list, "L1", 2500000),
              (std::vector<std::string>{"1=1|0.00 -1.00M", "0.75=0.4|1.00M-2.00M", "0.5=0.2|>2.00M"}));
}

TEST_P(FeeListDb, MergedGroupIsLayeredOnItsTotal) {
    ThreeBands();
    Account("L1", "TIER");
    Account("L2", "TIER");
    const auto list = List();
    // Two lists take part: list does the layering, while group holds the bills and receives the
    // layer objects in their place.
    auto group = List();
    group->Items.push_back(Bill(*group, "L1", 1500000, fl_Layered));
    group->Items.push_back(Bill(*group, "L2", 1000000, fl_Layered));
    // The 2 goes with Merged=-1 in the log; the single bill further down passes 1 and is logged
    // with Merged=0.
    list->ApplyFeeLayers(*group, 2);

    struct Layer {
        const char *acct, *range, *amount, *fee;
    };
    // 2,500,000 in bands of 0.4, 0.4 and 0.2; each account's basis is split alike.
    const Layer expected[] = {
        {"L1", "A 0.00 -1.00M", "600000", "1495.89"}, {"L1", "B 1.00M-2.00M", "600000", "1121.92"},
        {"L1", "C >2.00M", "300000", "373.97"},       {"L2", "A 0.00 -1.00M", "400000", "997.26"},
        {"L2", "B 1.00M-2.00M", "400000", "747.95"},  {"L2", "C >2.00M", "200000", "249.32"},
    };
    // A wrong count has to stop the test here, because the loop reads six items by index.
    ASSERT_EQ(group->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const TFeeObj& o = group->Item(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(o.AcctNum, expected[i].acct);
        EXPECT_EQ(o.BillingRange, expected[i].range);
        // The shares come from the total of 2,500,000 and are applied to each basis: 0.4 x
        // 1,500,000 = 600,000 for L1 and 0.4 x 1,000,000 = 400,000 for L2.
        EXPECT_EQ(Text(o.AmountInRange), expected[i].amount);
        // For example 600,000 x 1 % x 91 / 365 = 1495.89.
        EXPECT_EQ(Text(o.MgmtFee), expected[i].fee);
        // New layer objects must point to the list that holds them, not to the one that did the
        // layering.
        EXPECT_EQ(o.MgmtFeeList, group.get());
    }
    // The object count is kept on the list that ran the layering.
    EXPECT_EQ(list->FeeObjCt, 6);
    EXPECT_TRUE(Said("Layering=-1 Merged=-1"));
    EXPECT_TRUE(Said("Fee Group =T1"));

    // 800,000 stays in the first band: one layer object, the whole basis at 1 %.
    auto small = List();
    small->Items.push_back(Bill(*small, "L1", 800000, fl_Layered));
    list->ApplyFeeLayers(*small, 1);
    // The second band's share is 0 at this amount, and no object is made for it.
    ASSERT_EQ(small->Count(), 1);
    EXPECT_EQ(Text(small->Item(0).AmountInRange), "800000");
    EXPECT_EQ(Text(small->Item(0).MgmtFee), "1994.52");
    EXPECT_TRUE(Said("Layering=-1 Merged=0"));
}

TEST_P(FeeListDb, GroupRateOverrideOnlyReports) {
    ThreeBands();
    Account("L1", "TIER");
    const auto list = List();
    auto group = List();
    group->Items.push_back(Bill(*group, "L1", 1500000, fl_Layered));
    group->Items.front()->GroupBasis = Currency::FromDouble(2500000);
    // Set by hand to what the three bands average on 2,500,000: 10,000 + 7,500 + 2,500 = 20,000,
    // or 0.8 %. The fee below is 1,500,000 x 0.8 % x 91 / 365 = 2991.78.
    group->Items.front()->GrpAvgFeePct = 0.8;
    group->Items.front()->MgmtFee = Currency::FromDouble(2991.78);
    list->ApplyFeeLayers(*group, 2);
    ASSERT_EQ(group->Count(), 1);
    // A bill that already carries a group rate is neither split nor recomputed, even though its
    // schedule is layered.
    EXPECT_EQ(Text(group->Item(0).MgmtFee), "2991.78");
    EXPECT_TRUE(group->Item(0).BillingRange.empty());
    EXPECT_TRUE(Said("Using Group T1 $Assets=2500000  Fee Rate=0.8%"));
    EXPECT_FALSE(Said("Layering=-1 Merged=-1"));
}

TEST_P(FeeListDb, FlatScheduleTakesTheBandOfTheWholeBasis) {
    // The higher band is stored first here and second for HIGH, so both insertion orders are
    // covered.
    Rate("FLAT", EncodeDate(2024, 1, 1), 1000000, 0.5);
    Rate("FLAT", EncodeDate(2024, 1, 1), 0, 1.0);
    Rate("HIGH", EncodeDate(2024, 1, 1), 100000, 0.8);
    Rate("HIGH", EncodeDate(2024, 1, 1), 1000000, 0.6);
    Account("F1", "FLAT");
    Account("H1", "HIGH");
    struct Case {
        const char* acct;
        double basis;
        double rate;
        const char* fee;
    };
    // A floor belongs to the band it opens: at 999,999 the 1 % band still holds, and at 1,000,000
    // the whole basis moves to 0.5 %.
    const Case cases[] = {
        {"F1", 999999, 1.0, "2493.15"},   // just under the second floor
        {"F1", 1000000, 0.5, "1246.58"},  // on it
        {"H1", 50000, 0.8, "99.73"},      // below every floor: the first row
    };
    const auto list = List();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + std::to_string(c.basis));
        auto group = List();
        group->Items.push_back(Bill(*group, c.acct, c.basis, fl_Flat, fg_None));
        list->ApplyFeeLayers(*group, 1);
        ASSERT_EQ(group->Count(), 1);
        EXPECT_DOUBLE_EQ(group->Item(0).FeePctPerYr, c.rate);
        EXPECT_EQ(Text(group->Item(0).MgmtFee), c.fee);
        EXPECT_EQ(Text(group->Item(0).AmountInRange), Text(Currency::FromDouble(c.basis)));
        // A flat bill gets just its letter and a blank, with no band text behind it.
        EXPECT_EQ(group->Item(0).BillingRange, "A ");
    }
    // Two bills of one group: each a layer of itself, lettered in turn, both at the group's band.
    auto group = List();
    // Each bill is under the second floor alone, but the group's 1,200,000 is above it, so both
    // pay 0.5 %.
    group->Items.push_back(Bill(*group, "F1", 600000, fl_Flat));
    group->Items.push_back(Bill(*group, "F1", 600000, fl_Flat));
    // The charge is put on one bill only, to show that it is not spread over the group.
    group->Items.back()->ServiceCharges = Currency(7);
    list->ApplyFeeLayers(*group, 1);
    ASSERT_EQ(group->Count(), 2);
    EXPECT_DOUBLE_EQ(group->Item(1).FeePctPerYr, 0.5);
    EXPECT_EQ(group->Item(1).BillingRange, "B ");
    EXPECT_EQ(Text(group->Item(1).TotalFees), "754.95");  // 747.95 and its own service charge
}

TEST_P(FeeListDb, RelevantAccountsFollowTheGroupAtTheReportStart) {
    Rate("GR", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_UseGroupValues", 1}, {"AFR_FeeMethod", 2}});
    // From March the class groups by account group instead of tax id. The method changes as well,
    // so the method returned tells which of the two schedules was used.
    Rate("GR", EncodeDate(2024, 3, 1), 0, 1.0, {{"AFR_UseGroupValues", 4}, {"AFR_FeeMethod", 9}});
    Account("R1", "GR", {{"ADT_TaxIdentifier", "TX"}, {"ADT_AccountGroup", "AG"}});
    // R2 shares R1's tax id and R3 shares its account group, so the list returned shows which kind
    // of group applied.
    Account("R2", "GR", {{"ADT_TaxIdentifier", "TX"}, {"ADT_AccountGroup", "OTHER"}});
    Account("R3", "GR", {{"ADT_TaxIdentifier", "TZ"}, {"ADT_AccountGroup", "AG"}});
    Account("R4", "GR", {{"ADT_TaxIdentifier", "TZ"}, {"ADT_AccountGroup", ""}});
    // With the override the account's own group kind holds, and only accounts marked with it stay.
    Account("V1", "GR",
            {{"ADT_TaxIdentifier", "TV"},
             {"ADT_UseFeeGrpOverride", true},
             {"ADT_AccountFeeGrp", 1},
             {"ADT_FeeAssetMethod", 1}});
    Account("V2", "GR", {{"ADT_TaxIdentifier", "TV"}, {"ADT_AccountFeeGrp", 1}});
    // V3 shares the tax id but is marked with group kind 0, so the override must drop it.
    Account("V3", "GR", {{"ADT_TaxIdentifier", "TV"}, {"ADT_AccountFeeGrp", 0}});
    Account("N1", "", {{"ADT_TaxIdentifier", "TN"}});

    const auto list = List();
    struct Case {
        const char* acct;
        TDateTime start;
        const char* accts;
        int method;
    };
    // V1 is asked about in March, when the schedule groups by account group; its override still
    // makes it tax id, while the method 9 comes from the schedule.
    const Case cases[] = {
        {"R1", EncodeDate(2024, 2, 1), "R1,R2", 2},
        {"R1", EncodeDate(2024, 3, 15), "R1,R3", 9},  // the group changed before the report's start
        {"R4", EncodeDate(2024, 3, 15), "R4", 9},     // no group value: the account alone
        {"V1", EncodeDate(2024, 3, 15), "V1,V2", 9},
        {"N1", EncodeDate(2024, 3, 15), "N1", 0},  // no schedule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + FormatUserDate(c.start));
        // Starts at a value no case expects, so the 0 for N1 proves the output is written even
        // without a schedule.
        int method = -1;
        std::string accts = list->GetRelevFeeAccts(c.acct, c.start, kQ2End, method);
        StringList items;
        items.SetCommaText(accts);
        // Sorted first because the order in which the accounts are found is not part of what is
        // tested.
        items.Sort();
        EXPECT_EQ(items.CommaText(), c.accts);
        EXPECT_EQ(method, c.method);
    }
    int method = 0, assetMeth = 0;
    bool overridden = false;
    EXPECT_EQ(list->GetFeeGrpForAcctNum("V1", kQ2End, kQ2End, method, assetMeth, overridden), fg_TaxId);
    EXPECT_EQ(assetMeth, 1);
    EXPECT_TRUE(overridden);
    // Reuses the variables V1 has just filled, so the check below shows that an old override flag
    // is cleared.
    EXPECT_EQ(list->GetFeeGrpForAcctNum("N1", kQ2End, kQ2End, method, assetMeth, overridden), fg_None);
    EXPECT_FALSE(overridden);
}

TEST_P(FeeListDb, GroupRateOfAnAccountsFeeGroup) {
    // Two accounts of one client hold 1,000,000 and 500,000 at the end of the period.
    for (const char* cls : {"LAY", "FLT", "ONE"}) {
        // The class name doubles as the tax id, which makes each pair a fee group of its own.
        const std::string a = std::string(cls) + "1", b = std::string(cls) + "2";
        Account(a.c_str(), cls, {{"ADT_TaxIdentifier", cls}});
        Account(b.c_str(), cls, {{"ADT_TaxIdentifier", cls}});
        Cash(a.c_str(), kQ2End, 1000000);
        Cash(b.c_str(), kQ2End, 500000);
    }
    Rate("LAY", EncodeDate(2024, 1, 1), 1000000, 0.5, {{"AFR_FeeLayering", 1}, {"AFR_UseGroupValues", 1}});
    Rate("LAY", EncodeDate(2024, 1, 1), 0, 1.0, {{"AFR_FeeLayering", 1}, {"AFR_UseGroupValues", 1}});
    Rate("FLT", EncodeDate(2024, 1, 1), 2000000, 0.4, {{"AFR_UseGroupValues", 1}});
    Rate("FLT", EncodeDate(2024, 1, 1), 1000000, 0.6, {{"AFR_UseGroupValues", 1}});
    Rate("FLT", EncodeDate(2024, 1, 1), 0, 0.9, {{"AFR_UseGroupValues", 1}});
    Rate("ONE", EncodeDate(2024, 1, 1), 0, 0.7, {{"AFR_UseGroupValues", 1}});
    Account("NONE1", "");
    // Its tax id is shared with no other account and it holds no positions, so its group's basis
    // is 0 while its schedule is still layered.
    Account("EMPTY1", "LAY", {{"ADT_TaxIdentifier", "NOTHING"}});  // holds nothing

    const auto list = List();
    Currency basis;
    // Layered: 1,000,000 at 1 % and 500,000 at 0.5 % over 1,500,000.
    EXPECT_NEAR(list->GetFeeRateForAcctUsingAcctGroup("LAY2", kQ2Start, kQ2End, basis), 1.25 / 1.5, 1e-12);
    EXPECT_EQ(Text(basis), "1500000");
    // Nothing to average over: the rate of the lowest band.
    EXPECT_DOUBLE_EQ(list->GetFeeRateForAcctUsingAcctGroup("EMPTY1", kQ2Start, kQ2End, basis), 1.0);
    EXPECT_EQ(Text(basis), "0");
    // Either order of the accounts is accepted, as the lookup by group value does not promise one.
    EXPECT_TRUE(Said(" GrpAcctNums=LAY1,LAY2  GrpBasis=$1500000") || Said(" GrpAcctNums=LAY2,LAY1  GrpBasis=$1500000"));
    // 1,500,000 lies between the floors 1,000,000 and 2,000,000, so the middle rate applies to the
    // whole basis.
    EXPECT_DOUBLE_EQ(list->GetFeeRateForAcctUsingAcctGroup("FLT1", kQ2Start, kQ2End, basis), 0.6);
    EXPECT_TRUE(Said("Flat layered fee rate for FLT1=0.6%"));
    EXPECT_DOUBLE_EQ(list->GetFeeRateForAcctUsingAcctGroup("ONE1", kQ2Start, kQ2End, basis), 0.7);
    EXPECT_TRUE(Said("Single fee rate for ONE1=0.7%"));
    // No schedule gives a rate of 0 and a line in the log, not an error.
    EXPECT_EQ(list->GetFeeRateForAcctUsingAcctGroup("NONE1", kQ2Start, kQ2End, basis), 0);
    EXPECT_TRUE(Said("No Fee record found for NONE1"));
}

TEST_P(FeeListDb, GroupBasisByFeeMethod) {
    // Opened inside the period, which has no effect here: the opening date is read only for the
    // two average-value methods, and this test uses neither.
    Account("B1", "", {{"ADT_DateOpened", Day(EncodeDate(2024, 4, 15))}});
    Account("B2", "");
    Cash("B1", kQ2Start, 100);
    Cash("B1", kQ2End, 300);
    Cash("B2", kQ2Start, 1000);
    Cash("B2", kQ2End, 2000);
    const auto list = List();
    // The method is passed in directly, so accounts without a fee class can be valued. The start
    // date gives 100 + 1,000, the end date 300 + 2,000.
    EXPECT_EQ(Text(list->GetFeeBasisForAcctGroup("B1,B2", fm_BegValFee, kQ2Start, kQ2End)), "1100");
    EXPECT_EQ(Text(list->GetFeeBasisForAcctGroup("B1,B2", fm_EndValFee, kQ2Start, kQ2End)), "2300");
    EXPECT_EQ(Text(list->GetFeeBasisForAcctGroup("B1,B2", fm_NoFee, kQ2Start, kQ2End)), "0");
    // The progress line is written for every method, fm_NoFee included.
    EXPECT_TRUE(Said(" GetFeeBasisForAcctGroup..B1,B2"));
}

TEST_P(FeeListDb, EmptyAccountListOnlyReports) {
    const auto list = List();
    // A list of blanks counts as empty, and the call returns without bills even though records are
    // asked for.
    list->AddToListForAccounts(" ", TGenerateRecords::MFE_Records, true);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(Said(" AddToListForAccounts= "));
    EXPECT_TRUE(Said(" No Accounts...exiting.."));
}

// ---- whole runs over the first quarter of 2024 (91 days)

const TDateTime kRunFrom = EncodeDate(2023, 12, 31);
// With the leap day in February the quarter has 31 + 29 + 31 = 91 days, as many as the second
// quarter, so both sets of tests share their fee figures.
const TDateTime kRunTo = EncodeDate(2024, 3, 31);

// Adds what a whole run needs to the fixture: schedules in force before the quarter and accounts
// funded at both of its ends. Run then goes through AddToListForAccounts, so grouping, valuation,
// periods and layering are tested together and not step by step.
class FeeRunDb : public FeeListDb {
protected:
    // A schedule row of 365-day years billing the ending value, in force from 2023.
    void RunRate(const char* feeClass, double minAmount, double rate, const std::vector<ColValue>& more = {}) {
        // The year is set to 365 days because 2024 is a leap year; the expected fees depend on it.
        Rate(feeClass, EncodeDate(2023, 1, 1), minAmount, rate, With({{"AFR_DaysPerYear", 365}}, more));
    }
    // An account of the client holding value in cash at both ends of the quarter.
    void Held(const char* acct, const char* feeClass, const char* taxId, double value,
              const std::vector<ColValue>& more = {}) {
        Account(acct, feeClass, With({{"ADT_TaxIdentifier", taxId}}, more));
        // Both ends are needed: the start keeps the billed span from being shortened, and the end
        // gives the value that is billed.
        Cash(acct, kRunFrom, value);
        Cash(acct, kRunTo, value);
    }
    // No records are written unless a test asks for them, so most runs are checked by their list
    // alone.
    std::unique_ptr<TCalcsMgmtFeeList> Run(const char* accts, TGenerateRecords records = TGenerateRecords::No_Records) {
        auto list = List(kRunFrom, kRunTo);
        list->AddToListForAccounts(accts, records, false);
        return list;
    }
    // The cast to a reference throws if the clock in place is not the fake one, so a test cannot
    // really sleep unnoticed.
    std::int64_t SleptMs() const { return dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs(); }

    struct Span {
        const char* acct;
        TDateTime from, to;
        int days;
    };
    // The list's bills, in order, for these accounts over these days.
    static void ExpectSpans(const TCalcsMgmtFeeList& list, const std::vector<Span>& expected) {
        // A failed ASSERT leaves only this helper, not the test that called it, so a caller that
        // goes on to index the list has to check the count again.
        ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < list.Count(); ++i) {
            SCOPED_TRACE(i);
            const TFeeObj& o = list.Item(i);
            const Span& e = expected[static_cast<std::size_t>(i)];
            EXPECT_EQ(o.AcctNum, e.acct);
            EXPECT_EQ(o.StartDate, e.from);
            EXPECT_EQ(o.EndDate, e.to);
            EXPECT_EQ(o.BillingDays, e.days);
        }
    }
};

TEST_P(FeeRunDb, MergedGroupIsBilledInLayers) {
    // The same three bands as in the direct layering tests, here with grouping by tax id switched
    // on.
    for (const auto& [floor, rate] : {std::pair{0.0, 1.0}, {1000000.0, 0.75}, {2000000.0, 0.5}})
        RunRate("TIERG", floor, rate, {{"AFR_FeeLayering", 1}, {"AFR_UseGroupValues", 1}});
    Held("M1", "TIERG", "TM", 1500000);
    Held("M2", "TIERG", "TM", 1000000);
    // The clock's total keeps growing, so the run is measured as a difference.
    const std::int64_t slept = SleptMs();
    const auto list = Run("M1,M2");

    // Equal to the fees the direct layering test expects for the same balances: the path through a
    // whole run must not change them.
    const char* const fees[] = {"1495.89", "1121.92", "373.97", "997.26", "747.95", "249.32"};
    ASSERT_EQ(list->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->Item(i).AcctNum, i < 3 ? "M1" : "M2");
        EXPECT_EQ(Text(list->Item(i).MgmtFee), fees[i]);
        EXPECT_EQ(Text(list->Item(i).DebitAmount), fees[i]);
        // The bills have to point to the run's own list by the time the run ends.
        EXPECT_EQ(list->Item(i).MgmtFeeList, list.get());
    }
    // The annual fees due of each account: its quarter's fees over 91 days of 365.
    EXPECT_EQ(Stored(kADT, "ADT_FeesDue", "ADT_ClientAccountNumber"),
              (std::vector<std::string>{Text(Currency::FromDouble(365.0 / 91 * 2991.78)),
                                        Text(Currency::FromDouble(365.0 / 91 * 1994.53))}));
    for (const char* line : {" AddToListForAccounts=M1,M2", "TIERG:TM", " GetFeeSubListForAcctGrp 'M1','M2'",
                             " GetFeeSubListForAcctGrp B", "Layering=-1 Merged=-1", "Fee Group =TM",
                             " GetFeeSubListForAcctGrp Done", " FeeObj Ct=6", " AddToListForAccounts-B"})
        EXPECT_TRUE(Said(line)) << line;
    // Five milliseconds of sleep for the single fee group, counted on the fake clock.
    EXPECT_EQ(SleptMs() - slept, 5);  // one fee group
}

TEST_P(FeeRunDb, MultiDateRowsBillUpToTheirDates) {
    // The effective date of such a row is the end of the stretch it bills, not the start of its
    // validity.
    Rate("MULTI", EncodeDate(2024, 1, 31), 0, 1.0,
         {{"AFR_DaysPerYear", 365}, {"AFR_MultiDateFeeDetail", true}, {"AFR_UseGroupValues", 1}});
    Rate("MULTI", EncodeDate(2024, 2, 29), 0, 0.5,
         {{"AFR_DaysPerYear", 365}, {"AFR_MultiDateFeeDetail", true}, {"AFR_UseGroupValues", 1}});
    Held("D1", "MULTI", "TD", 100000);
    Held("D2", "MULTI", "TD", 50000);
    // Each stretch is billed on the value at its end, so positions are needed on both row dates as
    // well.
    for (TDateTime day : {EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29)}) {
        Cash("D1", day, 100000);
        Cash("D2", day, 50000);
    }
    const auto list = Run("D1,D2");
    // Segments end on the rows' dates, each end date layered on its own; nothing after the last row.
    ExpectSpans(*list, {
                           {"D1", kRunFrom, EncodeDate(2024, 1, 31), 31},
                           {"D2", kRunFrom, EncodeDate(2024, 1, 31), 31},
                           {"D1", EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29), 29},
                           {"D2", EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29), 29},
                       });
    const double rates[] = {1.0, 1.0, 0.5, 0.5};
    // Each stretch takes the rate of the row it ends on: 1 % for January and 0.5 % for February.
    for (int i = 0; i < list->Count() && i < 4; ++i) EXPECT_DOUBLE_EQ(list->Item(i).FeePctPerYr, rates[i]) << i;
    EXPECT_EQ(Text(list->Item(0).MgmtFee), "84.93");  // 100,000 at 1 % for 31 days
}

TEST_P(FeeRunDb, AccountsAreBilledOverTheDaysTheyHeldPositions) {
    RunRate("SPAN", 0, 1.0);
    // Funded the day before its first positions, mid-quarter.
    Account("LATE", "SPAN");
    // The deposit comes a day before the first position, and the bill starts with the deposit:
    // February 14 to March 31 is 15 + 31 = 46 days.
    Insert(kPTR, test::TradeRow("LATE", EncodeDate(2024, 2, 14), "DPF", "(CASH)", 0, 100000));
    Cash("LATE", EncodeDate(2024, 2, 15), 100000);
    Cash("LATE", kRunTo, 100000);
    // Positions end before the quarter does.
    Account("GONE", "SPAN");
    Cash("GONE", kRunFrom, 50000);
    // The last position ends the bill: December 31 to March 10 is 31 + 29 + 10 = 70 days.
    Cash("GONE", EncodeDate(2024, 3, 10), 50000);
    Account("NONE", "SPAN");  // no positions: no bill
    Held("WHOLE", "SPAN", "TW", 100000);
    // Unprorated ending values bill whole months back from the last position, whenever trading began.
    RunRate("FULLQ", 0, 1.0, {{"AFR_NonProRatedEndValue", true}, {"AFR_BillingMonths", 3}});
    Account("GONEQ", "FULLQ");
    Cash("GONEQ", kRunFrom, 50000);
    // Three months back from the last position on March 10 gives December 10, before the run even
    // starts, and a full 91 days.
    Cash("GONEQ", EncodeDate(2024, 3, 10), 50000);
    Account("LATEQ", "FULLQ");
    // Funded like LATE, but expected with the whole quarter instead of 46 days.
    Insert(kPTR, test::TradeRow("LATEQ", EncodeDate(2024, 2, 14), "DPF", "(CASH)", 0, 100000));
    Cash("LATEQ", EncodeDate(2024, 2, 15), 100000);
    Cash("LATEQ", kRunTo, 100000);
    // Stored portfolio values for WHOLE at both ends, which the average-value check below relies
    // on.
    for (TDateTime day : {kRunFrom, kRunTo})
        Insert(kPVL, {{"PVL_ClientAccountNumber", "WHOLE"}, {"PVL_Date", Day(day)}, {"PVL_Value", Money(100000)}});

    const auto list = List(kRunFrom, kRunTo);
    // Has to be set before the accounts are added, as the bills are computed during that call.
    list->DisplAvgValue = true;
    list->AddToListForAccounts("GONE,GONEQ,LATE,LATEQ,NONE,WHOLE", TGenerateRecords::No_Records, false);
    ExpectSpans(*list, {
                           {"GONE", kRunFrom, EncodeDate(2024, 3, 10), 70},
                           {"GONEQ", EncodeDate(2023, 12, 10), EncodeDate(2024, 3, 10), 91},
                           {"LATE", EncodeDate(2024, 2, 14), kRunTo, 46},
                           {"LATEQ", kRunFrom, kRunTo, 91},
                           {"WHOLE", kRunFrom, kRunTo, 91},
                       });
    // Repeats the count check, because the one in ExpectSpans does not stop this test before item
    // 4 is read.
    ASSERT_EQ(list->Count(), 5);
    // The caller's display of average values holds in the fee groups, whatever the method.
    EXPECT_EQ(Text(list->Item(4).FeeAvgValue), "100000");
    // The run's billed period then starts where the unprorated bill does.
    EXPECT_EQ(Run("GONEQ")->FullBillingPeriod, FormatUserDate(EncodeDate(2023, 12, 10)) + "~" + FormatUserDate(kRunTo));
}

TEST_P(FeeRunDb, UniformMonthsBillEachMonthAsATwelfth) {
    // 366-day years in 2024: with uniform months each month bills a twelfth of the yearly fee, in a
    // quarter billed whole and in segments of a month ending on each row's date.
    const std::vector<ColValue> uniform = {{"AFR_DaysPerYear", 366}, {"AFR_AssumeUniformPeriods", true}};
    // One schedule bills the quarter whole, the other in monthly stretches, both with the same
    // yearly terms.
    Rate("UNIQ", EncodeDate(2023, 1, 1), 0, 1.0, uniform);
    Rate("UNIM", EncodeDate(2024, 1, 31), 0, 1.0, With({{"AFR_MultiDateFeeDetail", true}}, uniform));
    Rate("UNIM", EncodeDate(2024, 2, 29), 0, 0.5, With({{"AFR_MultiDateFeeDetail", true}}, uniform));
    Held("UQ", "UNIQ", "TQ", 100000);
    Held("UM", "UNIM", "TM", 100000);
    for (TDateTime day : {EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29)}) Cash("UM", day, 100000);
    const auto list = Run("UM,UQ");
    struct Bill {
        const char* acct;
        TDateTime to;
        const char* fee;
    };
    // A yearly fee of 1,000 gives 83.33 a month, 0.5 % gives 41.67, and three months at 1 % give
    // exactly 250. Counted by days, January's 31 and February's 29 would give other amounts.
    const Bill expected[] = {
        {"UM", EncodeDate(2024, 1, 31), "83.33"},  // January at 1 %
        {"UM", EncodeDate(2024, 2, 29), "41.67"},  // February at 0.5 %
        {"UQ", kRunTo, "250"},                     // three months at 1 %
    };
    ASSERT_EQ(list->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->Item(i).AcctNum, expected[i].acct);
        EXPECT_EQ(list->Item(i).EndDate, expected[i].to);
        EXPECT_EQ(Text(list->Item(i).MgmtFee), expected[i].fee);
    }
}

TEST_P(FeeRunDb, ServiceChargeOnlyScheduleChargesRowsAndOverride) {
    for (const char* cls : {"SVC", "SVCN"}) {
        // The rate is 0 on both rows, so the service charge is the whole bill. The two rows differ
        // in their charge, which shows which row a bill took.
        RunRate(cls, 0, 0, {{"AFR_ServiceCharge", Money(50)}, {"AFR_UseGroupValues", 1}});
        RunRate(cls, 1000000, 0, {{"AFR_ServiceCharge", Money(80)}, {"AFR_UseGroupValues", 1}});
    }
    Held("S1", "SVC", "TS", 100000);
    Held("S2", "SVC", "TS", 100000);
    Held("N1", "SVCN", "TN", 100000);
    Held("N2", "SVCN", "TN", 100000);
    // A note of this type whose subject gives a fee sets the charge for N1 alone; N2 in the same
    // group is not touched by it.
    Insert(8, {{"ANT_ClientAccountNumber", "N1"},
               {"ANT_CreateDate", Day(EncodeDate(2024, 1, 5))},
               {"ANT_NoteType", 7},
               {"ANT_Subject", "Fee=25"}});
    // The S accounts are passed first, yet the bills come back with the N group ahead: the order
    // passed in does not decide the order of the groups.
    const auto list = Run("S1,S2,N1,N2");
    struct Bill {
        const char *acct, *charge;
    };
    // Without an override note the first object's charge is 0; the second takes the second row's.
    const Bill expected[] = {{"N1", "25"}, {"N2", "80"}, {"S1", "0"}, {"S2", "80"}};
    ASSERT_EQ(list->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TFeeObj& o = list->Item(i);
        EXPECT_EQ(o.AcctNum, expected[i].acct);  // the groups in the order of their first accounts
        EXPECT_EQ(Text(o.ServiceCharges), expected[i].charge);
        EXPECT_EQ(Text(o.TotalFees), expected[i].charge);
        // With no rate and no tax, the total and the amount debited are both just the charge.
        EXPECT_EQ(Text(o.DebitAmount), expected[i].charge);
    }
}

TEST_P(FeeRunDb, ServiceChargeOnlyBillCarriesItsTaxAndAdvisorShare) {
    // Percentages of the fee: a charge of 80 gets 8 in tax and is debited as 88.
    const std::vector<ColValue> terms = {
        {"AFR_UseGroupValues", 1}, {"AFR_TaxRateOnFee", 10.0}, {"AFR_AdvisorPctOfFee", 20.0}};
    RunRate("SVCT", 0, 0, With({{"AFR_ServiceCharge", Money(50)}}, terms));
    RunRate("SVCT", 1000000, 0, With({{"AFR_ServiceCharge", Money(80)}}, terms));
    Held("T1", "SVCT", "TT", 100000);
    Held("T2", "SVCT", "TT", 100000);
    const auto list = Run("T1,T2");
    struct Bill {
        const char *acct, *total, *withTax, *advisor, *manager;
    };
    // Tax and the advisor's share follow the charge the schedule's rows give, not the computed one.
    const Bill expected[] = {{"T1", "0", "0", "0", "0"}, {"T2", "80", "88", "16", "64"}};
    ASSERT_EQ(list->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TFeeObj& o = list->Item(i);
        EXPECT_EQ(o.AcctNum, expected[i].acct);
        EXPECT_EQ(Text(o.TotalFees), expected[i].total);
        EXPECT_EQ(Text(o.FeesPlusTax), expected[i].withTax);
        EXPECT_EQ(Text(o.DebitAmount), expected[i].withTax);
        EXPECT_EQ(Text(o.AdvisorRec.AdvisorShareOfFee), expected[i].advisor);
        EXPECT_EQ(Text(o.AdvisorRec.MgrShareOfFee), expected[i].manager);
    }
}

TEST_P(FeeRunDb, LayeredGroupOverrideBillsTheAverageRate) {
    RunRate("OVR", 0, 1.0, {{"AFR_FeeLayering", 1}, {"AFR_UseGroupValues", 1}});
    RunRate("OVR", 1000000, 0.5, {{"AFR_FeeLayering", 1}, {"AFR_UseGroupValues", 1}});
    Held("G1", "OVR", "TG", 1000000,
         {{"ADT_UseFeeGrpOverride", true}, {"ADT_AccountFeeGrp", 1}, {"ADT_FeeAssetMethod", 1}});
    // G2 carries the same group mark without the override itself, which is what lets it count
    // toward G1's basis.
    Held("G2", "OVR", "TG", 500000, {{"ADT_AccountFeeGrp", 1}});
    // Only G1 is billed, but the basis must still include the 500,000 held by G2.
    const auto list = Run("G1");
    ASSERT_EQ(list->Count(), 1);
    const TFeeObj& o = list->Item(0);
    EXPECT_EQ(Text(o.GroupBasis), "1500000");
    EXPECT_NEAR(o.FeePctPerYr, 1.25 / 1.5, 1e-12);  // 1,000,000 at 1 % and 500,000 at 0.5 %
    // 1,000,000 x 0.83333 % x 91 / 365 = 2077.63, charged in one piece on G1's own basis.
    EXPECT_EQ(Text(o.MgmtFee), "2077.63");
    EXPECT_TRUE(o.BillingRange.empty());
    // Said would not match here, since it compares the end of the line and more digits of the rate
    // follow.
    EXPECT_TRUE(Logged("Using Group TG $Assets=1500000  Fee Rate=0.83333"));
}

TEST_P(FeeRunDb, EachGroupTakesItsOwnMinimumFeeKind) {
    // The two schedules differ in SumMinFees alone, and both are billed in one run, so a setting
    // carried over from one group to the next would show.
    RunRate("PERACCT", 0, 0.1, {{"AFR_MinFee", Money(250)}, {"AFR_SumMinFees", true}, {"AFR_UseGroupValues", 1}});
    RunRate("GRPMIN", 0, 0.1, {{"AFR_MinFee", Money(250)}, {"AFR_UseGroupValues", 1}});
    Held("P1", "PERACCT", "TP", 100000);
    Held("P2", "PERACCT", "TP", 100000);
    Held("Q1", "GRPMIN", "TQ", 100000);
    Held("Q2", "GRPMIN", "TQ", 100000);
    const auto list = Run("P1,P2,Q1,Q2");
    ASSERT_EQ(list->Count(), 4);
    // Fees of 24.93 each: each account raised to its minimum, the other group's shared minimum.
    const char* const totals[] = {"250", "250", "125", "125"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(list->Item(i).AcctNum);
        EXPECT_EQ(Text(list->Item(i).MgmtFee), "24.93");
        EXPECT_EQ(Text(list->Item(i).TotalFees), totals[i]);
    }
}

TEST_P(FeeRunDb, AccountNumberHoldingAQuoteIsBilled) {
    // Grouping is on, so the run covers a merged pair as well as a group of one account, and both
    // must cope with the quote.
    RunRate("ONE", 0, 1.0, {{"AFR_UseGroupValues", 1}});
    Held("O'B", "ONE", "TO", 100000);
    Held("O'C", "ONE", "TO", 100000);
    Held("O'D", "ONE", "TD", 100000);  // a group of one account
    // Records are asked for here, so the account number is also checked on its way into the
    // database.
    const auto list = Run("O'B,O'C,O'D", TGenerateRecords::MFE_Records);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Item(0).AcctNum, "O'B");
    EXPECT_EQ(list->Item(1).AcctNum, "O'C");
    EXPECT_EQ(list->Item(2).AcctNum, "O'D");
    EXPECT_EQ(Text(list->Item(0).MgmtFee), "249.32");
    // In the list handed to the group the quote is doubled; in the bills and the stored rows it
    // must be single again.
    EXPECT_TRUE(Said(" GetFeeSubListForAcctGrp 'O''B','O''C'"));
    EXPECT_TRUE(Said(" GetFeeSubListForAcctGrp 'O''D'"));
    EXPECT_EQ(Stored(4, "ATB_ClientAccountNumber", "ATB_ClientAccountNumber"),
              (std::vector<std::string>{"O'B", "O'C", "O'D"}));
    // The stored amounts are negative, while the bills carry the same fees as positive numbers.
    EXPECT_EQ(Stored(4, "ATB_Amount", "ATB_ClientAccountNumber"),
              (std::vector<std::string>{"-249.32", "-249.32", "-249.32"}));
}

// TEST_P bodies run only for an instantiated suite, and a derived fixture is a suite of its own,
// so each fixture class needs its line here.
QV_BOTH_BACKENDS(FeeListDb);
QV_BOTH_BACKENDS(FeeRunDb);

}  // namespace
}  // namespace qv::feelist_test
