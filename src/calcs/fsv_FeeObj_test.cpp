// Fee objects: the band amounts, the uniform-month factor and layer objects as pure functions, and on
// both engines the values, basis and fees of one account and schedule row, the service-charge override,
// the incentive fee with its high-water mark and the high-water valuation search.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calcs/fsv_MgmtFeeList.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/FormatSettings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PVLfields.h"

namespace qv::feeobj_test {
namespace {

// The table numbers passed to Insert and Clear; the letters match the prefixes of the column
// names.
constexpr int kCDT = 1, kADT = 3, kARC = 5, kAFR = 7, kANT = 8, kPTR = 12, kPVL = 13, kPPO = 14, kSLF = 19;

Variant Day(TDateTime d) { return Variant::FromDate(d); }
// Money is built from text so that the test values stay exact decimals and do not pass through a
// double.
Variant Money(const char* text) { return Variant(Currency::FromString(text)); }
// Amounts are compared as text without trailing zeros: 12.50 reads "12.5".
std::string Text(Currency c) { return c.ToString(); }

// ---- pure functions

TEST(FeeBands, AmountInRange) {
    // Amounts are kept as text so that a failing row shows the numbers as written here.
    struct Case {
        TFeeLayered layered;
        const char *amount, *floor, *ceiling, *inRange;
    };
    // The layered rows cover both signs inside and past the band, and the edges. The flat rows
    // cover one unit below the floor, the floor itself and past the ceiling. The last row is a
    // layering value with no rule of its own.
    const Case cases[] = {
        {fl_Layered, "1500000", "1000000", "2000000", "500000"},
        {fl_Layered, "-1500000", "1000000", "2000000", "-500000"},
        {fl_Layered, "2500000", "1000000", "2000000", "1000000"},
        {fl_Layered, "-2500000", "1000000", "2000000", "-1000000"},
        {fl_Layered, "1000000", "1000000", "2000000", "0"},  // at the floor: nothing above it
        {fl_Layered, "0", "0", "1000000", "0"},
        {fl_Flat, "999999", "1000000", "2000000", "0"},
        {fl_Flat, "1000000", "1000000", "2000000", "1000000"},
        {fl_Flat, "2500000", "1000000", "2000000", "2500000"},  // the whole amount, past the ceiling too
        {static_cast<TFeeLayered>(7), "-42", "1000000", "2000000", "-42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " in " + c.floor + ".." + c.ceiling);
        EXPECT_EQ(Text(CalcAmountInRange(c.layered, Currency::FromString(c.amount), Currency::FromString(c.floor),
                                         Currency::FromString(c.ceiling))),
                  c.inRange);
    }
}

// The factor turns the real days of a period into equal twelfths of a year. The first two rows lie
// just outside the range of 1 to 364 days and must leave the fee unchanged.
TEST(FeeBands, UniformMonthFactor) {
    struct Case {
        int days;
        TDateTime end;
        double factor;
    };
    const Case cases[] = {
        {0, EncodeDate(2024, 3, 31), 1.0},
        {365, EncodeDate(2024, 3, 31), 1.0},
        {91, EncodeDate(2024, 3, 31), 3 * 366 / 12.0 / 91},      // three whole months of a leap year
        {92, EncodeDate(2023, 12, 31), 3 * 365 / 12.0 / 92},
        {28, EncodeDate(2023, 2, 28), 1 * 365 / 12.0 / 28},      // February counts as a twelfth
        {45, EncodeDate(2024, 5, 15), (1 + 15 / 31.0) * 366 / 12.0 / 45},  // a month and 15 of May's 31 days
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days to " + FormatUserDate(c.end));
        // The expected values are computed in floating point too, so only a tiny difference is
        // allowed.
        EXPECT_NEAR(GetUniformMonthFactor(c.days, c.end), c.factor, 1e-12);
    }
}

// A computed bill of 1,000,000 over 91 of 365 days with a service charge and an incentive fee.
TCalcsFeeObj SourceBill() {
    // A null list is enough, since copying a layer does not reach the database. MgmtFee and
    // TotalFees are left out on purpose: InitFrom works them out for each layer and does not copy
    // them.
    TCalcsFeeObj src(nullptr);
    src.AcctNum = "A-1";
    src.FeeBasis = Currency(1000000);
    src.BillingDays = 91;
    src.DaysPerYr = 365;
    src.ServiceCharges = Currency::FromString("50");
    src.IncentivePct = 20;
    src.PrdProfit = Currency(1000);
    src.IncentiveFee = Currency::FromString("200");
    src.MinFee = Currency(250);
    src.TaxRateOnFees = 10;
    src.DebitAccount = "D-1";
    src.AdvisorRec.AdvisorPctOfFee = 10;
    return src;
}

// Splits one bill into three bands and checks that the service charge and the incentive fee appear
// in the first layer only, so that the layers together do not bill them three times.
TEST(FeeLayers, LayersChargeTheirBandAndTheAccountsChargesOnce) {
    const TCalcsFeeObj src = SourceBill();
    struct Layer {
        // The rate is in percent but the share is a fraction of the basis; the three shares add up
        // to 1.
        double pct, share;
        const char *range, *mgmtFee, *service, *incentive, *total, *withTax, *advisor, *minAmt;
    };
    // Layer A: 400,000 x 1 % x 91 / 365 = 997.26, plus 50 and 200 makes 1,247.26, and 10 % tax
    // makes 1,371.99. The other two carry the asset fee alone. The last column is the layer's own
    // amount, since the source has no minimum amount.
    const Layer layers[] = {
        {1.0, 0.4, "A 0 - 400,000", "997.26", "50", "200", "1247.26", "1371.99", "124.73", "400000"},
        {0.8, 0.4, "B 400,000 - 800,000", "797.81", "0", "0", "797.81", "877.59", "79.78", "400000"},
        {0.5, 0.2, "C 800,000 +", "249.32", "0", "0", "249.32", "274.25", "24.93", "200000"},
    };
    Currency incentive, service;
    for (int i = 0; i < 3; ++i) {
        const Layer& l = layers[i];
        SCOPED_TRACE(l.range);
        TCalcsFeeObj layer(nullptr);
        // Starts at -1 so that a value InitFrom failed to write would show.
        Currency minAmt(-1);
        // The letter and the space are cut off the expected range because InitFrom puts them in
        // front itself.
        layer.InitFrom(i, src, 1.0, l.pct, l.share, minAmt, true, std::string(l.range).substr(2));
        EXPECT_EQ(layer.BillingRange, l.range);
        EXPECT_EQ(Text(layer.AmountInRange), Text(src.FeeBasis * l.share));
        EXPECT_EQ(Text(layer.MgmtFee), l.mgmtFee);
        EXPECT_EQ(Text(layer.ServiceCharges), l.service);
        EXPECT_EQ(Text(layer.IncentiveFee), l.incentive);
        EXPECT_EQ(layer.IncentivePct, i == 0 ? 20 : 0);
        EXPECT_EQ(Text(layer.TotalFees), l.total);
        EXPECT_EQ(Text(layer.FeesPlusTax), l.withTax);
        EXPECT_EQ(Text(layer.DebitAmount), l.withTax);
        EXPECT_EQ(Text(layer.AdvisorRec.AdvisorShareOfFee), l.advisor);
        // Checked as a sum, since the manager's share is the remainder after the advisor's rounded
        // share.
        EXPECT_EQ(layer.AdvisorRec.AdvisorShareOfFee + layer.AdvisorRec.MgrShareOfFee, layer.TotalFees);
        EXPECT_EQ(Text(layer.MinFee), "250");
        EXPECT_EQ(Text(minAmt), l.minAmt);
        EXPECT_EQ(layer.DebitAccount, "D-1");
        incentive += layer.IncentiveFee;
        service += layer.ServiceCharges;
    }
    // Over all layers the account's own charges must equal those of the source bill.
    EXPECT_EQ(Text(incentive), "200");
    EXPECT_EQ(Text(service), "50");
}

TEST(FeeLayers, SurchargeDiscountAndAnObjectMadeALayerOfItself) {
    // A factor above 1 is a surcharge and is multiplied in together with the discount; the source
    // bill itself has neither.
    TCalcsFeeObj src = SourceBill();
    src.SecFactor = 1.05;
    src.DiscountPct = 10;
    TCalcsFeeObj layer(nullptr);
    Currency minAmt;
    layer.InitFrom(0, src, 1.0, 1.0, 0.4, minAmt, false, "");
    // 997.2603 x 0.9 x 1.05
    EXPECT_EQ(Text(layer.MgmtFee), "942.41");

    // The flat band makes the bill a layer of itself: a later layer keeps its own charges.
    TCalcsFeeObj self = SourceBill();
    // Source and target are the same object here, which works only because InitFrom copies the
    // source first. As layer 1 it takes no charges from the source but keeps the 50 and 200 it
    // already holds: 2,493.15 + 250 = 2,743.15.
    self.InitFrom(1, self, 1.0, 1.0, 1.0, minAmt, false, "all");
    EXPECT_EQ(self.BillingRange, "B all");
    EXPECT_EQ(Text(self.MgmtFee), "2493.15");
    EXPECT_EQ(Text(self.ServiceCharges), "50");
    EXPECT_EQ(Text(self.IncentiveFee), "200");
    EXPECT_EQ(Text(self.TotalFees), "2743.15");
}

// ---- the database cases

// A quarter of 91 days ending in a leap year.
const TDateTime kStart = EncodeDate(2023, 12, 31);
// The 91 days are the 31 of January, 29 of February and 31 of March.
const TDateTime kEnd = EncodeDate(2024, 3, 31);
// Before the period, so that a schedule row of this date is already in force when it begins.
const TDateTime kRateDate = EncodeDate(2023, 6, 30);

// Holds one client and one account in an engine database. A test adds positions, transactions,
// valuations and schedule rows, makes a list for the period, changes its options if needed, and
// then asks for the bill. The client's rep fee of 30 % matters only where the advisor's name
// points at a client column.
class FeeObjDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A base setup that was skipped or failed leaves no database to insert into.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(kCDT, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_ClientGroup", "CG"}, {"CDT_Family", "FAM"},
                      {"CDT_RepFeePct", 30.0}});
        Account("A-1");
    }

    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        // Columns in more are added to the defaults of the row or take their place.
        Insert(kADT, test::AccountRow(acct, test::With({{"ADT_FeeClass", "FC1"}}, more)));
    }
    // A 1 % end-value schedule row of class FC1 over 365 days, with the columns of more.
    void Rate(TDateTime effective, const std::vector<test::ColValue>& more = {}) {
        // A floor of zero makes this the row that TakeBandCharges looks up for the minimum fee and
        // the service charge. The defaults can be replaced through more, as most tests do with the
        // fee method.
        Insert(kAFR, test::With({{"AFR_FeeClass", "FC1"},
                                 {"AFR_EffectiveDate", Day(effective)},
                                 {"AFR_FeeMethod", 3},
                                 {"AFR_FeeLayering", 0},
                                 {"AFR_MinAmount", Money("0")},
                                 {"AFR_FeeRate", 1.0},
                                 {"AFR_DaysPerYear", 365}},
                                more));
    }
    void Pos(TDateTime d, const char* value, const char* symbol = "(CASH)", const char* acct = "A-1") {
        // The fee calculation reads begin and end values from these rows, so a test without one
        // for a date has a value of zero there.
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", Day(d)}, {"PPO_Symbol", symbol},
                      {"PPO_Position", 100.0}, {"PPO_Value", Money(value)}});
    }
    void Trn(TDateTime d, const char* tac, const char* amount, const char* acct = "A-1") {
        Insert(kPTR, test::TradeRow(acct, d, tac, "(CASH)", 0, Currency::FromString(amount).ToDouble()));
    }
    void Val(TDateTime d, const char* value, const char* gain = "0", const char* acct = "A-1") {
        // The invested gain is what the high-water search compares; the value matters to the
        // averaging methods.
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Day(d)}, {"PVL_Value", Money(value)},
                      {"PVL_InvGain", Money(gain)}});
    }

    std::unique_ptr<TCalcsMgmtFeeList> List(TDateTime from = kStart, TDateTime to = kEnd) {
        // Only the database and the period are given. Tests set the other options on the finished
        // list, before they call Bill.
        TMgmtFeeListArgs args;
        args.FsvOps = &Ops();
        args.FromDate = from;
        args.ToDate = to;
        return std::make_unique<TCalcsMgmtFeeList>(std::move(args));
    }
    // The bill of the account under the schedule row in force for the list's period.
    TCalcsFeeObj Bill(TCalcsMgmtFeeList& list, bool incentive = false, const char* acct = "A-1") {
        // Both record sets are needed only during the computation, but the object keeps a pointer
        // to the list, so the list must live as long as the bill.
        const std::unique_ptr<TADOrec> adt = Ops().GetADTrec(acct, "*");
        // When no schedule row is in force the bill stops after the account's identity, which one
        // test relies on.
        const std::unique_ptr<TADOrec> afr =
            Ops().GetAFRrecsForAcctNum(acct, list.SpecdFromDate, list.SpecdToDate, "*");
        TCalcsFeeObj o(&list);
        o.ComputeValues(list, adt.get(), afr.get(), list.SpecdFromDate, list.SpecdToDate, *list.RptPfCalcs, "",
                        incentive);
        return o;
    }

    // Numbers with a decimal comma, in the user's preferences and the process's format, while it lives.
    class CommaNumbers {
    public:
        // The old settings are saved before anything changes. Both the process format and the
        // stored preference are switched, and the preferences are then read again so that the
        // database layer sees them.
        explicit CommaNumbers(FeeObjDb& t) : t_(t), saved_(ProcessFormatSettings()) {
            FormatSettings comma = saved_;
            comma.DecimalSeparator = ',';
            comma.ThousandSeparator = '.';
            MutableProcessFormatSettings() = comma;
            t_.SetUserPref("User_DecSeparator", ",");
            t_.Ops().SetUserPrefs();
        }
        ~CommaNumbers() {
            MutableProcessFormatSettings() = saved_;
            // An exception leaving a destructor would end the test program, so it is caught and
            // reported as a failure of the running test.
            try {
                t_.SetUserPref("User_DecSeparator", ".");
                t_.Ops().SetUserPrefs();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        // A copy would restore the settings a second time, possibly while the first object still
        // needs the comma.
        CommaNumbers(const CommaNumbers&) = delete;
        CommaNumbers& operator=(const CommaNumbers&) = delete;

    private:
        // A reference, so the fixture must outlive this object; as a local of a test body it
        // always does.
        FeeObjDb& t_;
        FormatSettings saved_;
    };
};

TEST_P(FeeObjDb, IdentityAndNoScheduleRow) {
    // The account from SetUp is removed first, since this test inserts the same number with more
    // columns.
    Clear(kADT);
    Account("A-1", {{"ADT_AccountGroup", "AG"}, {"ADT_ShortAccountName", "Smith growth"},
                    {"ADT_AvailCash", Money("12.5")}, {"ADT_DateOpened", Day(kRateDate)}});
    const auto list = List();
    const TCalcsFeeObj o = Bill(*list);  // no rate row: identity only
    EXPECT_EQ(o.AcctNum, "A-1");
    EXPECT_EQ(o.ClientId, "C-1");
    EXPECT_EQ(o.Family, "FAM");
    EXPECT_EQ(o.CliGroup, "CG");
    EXPECT_EQ(o.AcctGroup, "AG");
    EXPECT_EQ(o.ShortAccountName, "Smith growth");
    EXPECT_EQ(Text(o.AvailCash), "12.5");
    EXPECT_EQ(o.BaseCurrency, "$");
    // No billing account is stored, so the account itself is debited.
    EXPECT_EQ(o.DebitAccount, "A-1");
    EXPECT_EQ(o.AcctOpenDate, kRateDate);
    EXPECT_EQ(o.StartDate, kStart);
    EXPECT_EQ(o.FeeClass, "");
    // The billed period is worked out only after a schedule row was found.
    EXPECT_EQ(o.BillingDays, 0);
    EXPECT_EQ(o.BillingDate, test::kFinOpsToday);

    // Null record sets are allowed: the object then holds the dates it was given and nothing of an
    // account.
    TCalcsFeeObj none(list.get());
    none.ComputeValues(*list, nullptr, nullptr, kStart, kEnd, *list->RptPfCalcs, "", true);
    EXPECT_EQ(none.AcctNum, "");
    EXPECT_EQ(none.EndDate, kEnd);
}

// The begin and end values are equal, so only the stored year length and the period can change the
// fee.
TEST_P(FeeObjDb, DaysPerYearAndTheFeeOfTheEndValue) {
    Pos(kStart, "100000");
    Pos(kEnd, "100000");
    struct Case {
        int stored;
        TDateTime from, to;
        double daysPerYr;
        const char* fee;
    };
    // Each fee is 1,000 a year x days / year length, such as 1,000 x 91 / 365.25 = 249.14. The
    // stored 361 is not a known length and bills as 365.
    const Case cases[] = {
        {0, kStart, kEnd, 365.25, "249.14"},
        {366, kStart, kEnd, 366, "248.63"},                          // a leap closing year
        {366, EncodeDate(2023, 9, 30), kStart, 365, "252.05"},      // 92 days of 2023
        {361, kStart, kEnd, 365, "249.32"},
        {372, kStart, kEnd, 372, "244.62"},
        {360, kStart, kEnd, 360, "252.78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " to " + FormatUserDate(c.to));
        // The earlier row has the same class and date, so it has to go before the next one is
        // inserted.
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_DaysPerYear", c.stored}});
        const auto list = List(c.from, c.to);
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(o.DaysPerYr, c.daysPerYr);
        EXPECT_EQ(Text(o.FeeBasis), "100000");
        EXPECT_EQ(Text(o.MgmtFee), c.fee);
        EXPECT_EQ(Text(o.TotalFees), c.fee);
        EXPECT_DOUBLE_EQ(o.FeePctPerDay, 1.0 / c.daysPerYr);
    }
}

// The row carries a minimum fee, a service charge and an incentive rate, and the incentive fee is
// asked for, so every zero below comes from the method and not from missing data. The gain of
// 50,000 would otherwise earn an incentive fee.
TEST_P(FeeObjDb, NoFeeMethodChargesNothing) {
    Pos(kEnd, "100000");
    Pos(kStart, "50000");
    for (int method : {0, 12}) {  // a method this code does not know bills nothing either
        SCOPED_TRACE(method);
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_FeeMethod", method}, {"AFR_MinFee", Money("100")},
                         {"AFR_ServiceCharge", Money("50")}, {"AFR_IncentiveRate", 20.0}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list, true);
        EXPECT_EQ(o.FeeMethod, fm_NoFee);
        // The values are still read and reported; only the basis and the fees are zero.
        EXPECT_EQ(Text(o.FeeEndValue), "100000");
        EXPECT_TRUE(o.FeeBasis.IsZero());
        EXPECT_EQ(o.FeePctPerYr, 0);
        EXPECT_TRUE(o.MgmtFee.IsZero());
        EXPECT_TRUE(o.MinFee.IsZero());
        EXPECT_TRUE(o.ServiceCharges.IsZero());
        EXPECT_TRUE(o.IncentiveFee.IsZero());
        EXPECT_EQ(o.IncentivePct, 0);
        EXPECT_TRUE(o.TotalFees.IsZero());
    }
}

TEST_P(FeeObjDb, AdvanceBillingCoversTheMonthsAfterTheEnd) {
    Pos(kEnd, "100000");
    // Method 4 bills ahead: the period starts at the list's end date and runs for the three months
    // given here.
    Rate(kRateDate, {{"AFR_FeeMethod", 4}, {"AFR_BillingMonths", 3}});
    const auto list = List();
    const TCalcsFeeObj o = Bill(*list);
    EXPECT_EQ(o.FeeBaseDate, kEnd);
    EXPECT_EQ(o.FeeCloseDate, EncodeDate(2024, 6, 30));
    EXPECT_EQ(o.BillingMons, 3);
    // From 31 March to 30 June: 30 + 31 + 30 days.
    EXPECT_EQ(o.BillingDays, 91);
    EXPECT_EQ(o.BillingPeriod, FormatUserDate(kEnd) + "~" + FormatUserDate(EncodeDate(2024, 6, 30)));
    // The fee is based on the value at the list's end, the first day of the billed period: 1,000 x
    // 91 / 365.
    EXPECT_EQ(Text(o.MgmtFee), "249.32");
}

TEST_P(FeeObjDb, NegativeExclusionIsASurcharge) {
    // A fee factor of 1.05 on a position of 10,000 comes back as an exclusion of -500.
    Insert(kSLF, test::SecurityRow("PREM", {{"SLF_MgmtFeeFactor", 1.05}}));
    Pos(kEnd, "10000", "PREM");
    struct Case {
        bool secFactors;
        double secFactor;
        const char* fee;
    };
    // 1 % of 10,000 for 91 of 365 days is 24.93; the surcharge raises it by 5 %.
    const Case cases[] = {{true, 1.05, "26.18"}, {false, 1.0, "24.93"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secFactors);
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_UseSecFactors", c.secFactors}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list);
        // The negative exclusion has moved into SecFactor, so neither the exclusions nor the basis
        // show it; only the fee does. Without the schedule's flag the security's factor has no
        // effect at all.
        EXPECT_TRUE(o.Exclusions.IsZero());
        EXPECT_EQ(Text(o.FeeBasis), "10000");
        EXPECT_DOUBLE_EQ(o.SecFactor, c.secFactor);
        EXPECT_EQ(Text(o.MgmtFee), c.fee);
    }
}

TEST_P(FeeObjDb, ExclusionsShareTheBasis) {
    Clear(kADT);
    // The excluded value is set on the account and counts under any schedule row.
    Account("A-1", {{"ADT_FeeExcludedValue", 25000.0}, {"ADT_MgmtFeeDiscountPct", 10.0}});
    Pos(kEnd, "100000");
    Rate(kRateDate, {{"AFR_TaxRateOnFee", 8.0}});
    const auto list = List();
    const TCalcsFeeObj o = Bill(*list);
    EXPECT_EQ(Text(o.Exclusions), "25000");
    EXPECT_EQ(Text(o.FeeBasis), "75000");
    // 75,000 of 100,000 is billed. The factor only reports this share: the fee is taken on 75,000
    // and not reduced again.
    EXPECT_DOUBLE_EQ(o.SecFactor, 0.75);
    EXPECT_EQ(o.DiscountPct, 10);
    EXPECT_EQ(Text(o.MgmtFee), "168.29");  // 186.99 less 10 %
    // 168.29 with 8 % tax; the debit is the same amount.
    EXPECT_EQ(Text(o.FeesPlusTax), "181.75");
    EXPECT_EQ(Text(o.DebitAmount), "181.75");
}

// The account has no position at the start, so method 2 would bill a begin value of zero. When the
// first transaction comes after the start, the deposits up to that day take its place.
TEST_P(FeeObjDb, OpeningDepositsBeginAnAccountWithoutValue) {
    const TDateTime firstTrade = EncodeDate(2024, 1, 10);
    Trn(firstTrade, "DPF", "50000");
    Trn(EncodeDate(2024, 2, 10), "DPF", "7000");
    Pos(kEnd, "60000");
    Rate(kRateDate, {{"AFR_FeeMethod", 2}});
    struct Case {
        TDateTime firstPTRdate;
        const char* begValue;
    };
    // With the first trade on 10 January the 50,000 of that day counts but the 7,000 of February
    // does not. A first date on or before the start means the zero is a real value and stays.
    const Case cases[] = {{firstTrade, "50000"}, {kStart, "0"}, {kStart - 10, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatUserDate(c.firstPTRdate));
        const auto list = List();
        // Set by hand, which lets the same transactions serve all three rows.
        list->FirstPTRdate = c.firstPTRdate;
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(Text(o.FeeBegValue), c.begValue);
        EXPECT_EQ(Text(o.FeeBasis), c.begValue);
        // The deposits of the whole period do not depend on where the begin value came from.
        EXPECT_EQ(Text(o.NetDeposits), "57000");
    }
}

TEST_P(FeeObjDb, AverageOfEndOfDayValuesBillsTheOpeningDay) {
    // The same value on each date keeps the average at 100,000 however it is weighted, so only the
    // number of billed days can differ.
    for (TDateTime d : {kStart, kStart + 31, kStart + 60, kEnd}) Val(d, "100000");
    Rate(kRateDate, {{"AFR_FeeMethod", 9}});
    struct Case {
        TDateTime opened, firstPTRdate;
        int days;
    };
    // The extra day depends on the first averaged day, not on the period's start. In the last row
    // averaging begins at day 9, the day before the opening, and the first trade on day 5 lies
    // before it, so the count stays at 91.
    const Case cases[] = {
        {0, kStart + 5, 92},             // trading began in the period
        {0, kStart, 92},                 // on its start
        {0, kStart - 100, 91},
        {kStart + 10, kStart + 5, 91},   // averaged from the day before the opening, after the first trade
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatUserDate(c.opened) + " " + FormatUserDate(c.firstPTRdate));
        Clear(kADT);
        // Zero stands for an account without an opening date; the column is then left out.
        if (c.opened > 0)
            Account("A-1", {{"ADT_DateOpened", Day(c.opened)}});
        else
            Account("A-1");
        const auto list = List();
        list->FirstPTRdate = c.firstPTRdate;
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(o.BillingDays, c.days);
        EXPECT_EQ(Text(o.FeeAvgValue), "100000");
        EXPECT_EQ(Text(o.FeeBasis), "100000");
    }
}

// The same two values and one deposit under five methods, so the differences between the rows come
// from the method alone.
TEST_P(FeeObjDb, BasisByMethod) {
    Pos(kStart, "100000");
    Pos(kEnd, "110000");
    Trn(EncodeDate(2024, 1, 1), "DPF", "9100");  // 90 days before the end
    // The custodian's value of the last market day (the end is a Sunday after Good Friday).
    for (TDateTime d : {EncodeDate(2024, 3, 28), EncodeDate(2024, 3, 29), kEnd})
        Insert(kARC, {{"ARC_ClientAccountNumber", "A-1"}, {"ARC_BrokerDealerAcctNo", "B-1"}, {"ARC_Symbol", "(CASH)"},
                      {"ARC_ReconDate", Day(d)}, {"ARC_ReconQty", 1.0}, {"ARC_ReconValue", Money("123456")}});
    struct Case {
        int method;
        const char *depositAdj, *basis, *deposits;
    };
    // Method 2 bills the begin value and method 3 the end value. Method 5 adds the part of the
    // deposit that was there for 90 of 91 days; method 6 takes the one missing day off the end
    // value. Method 8 uses the custodian's value and reads no deposits, so they stay zero.
    const Case cases[] = {
        {2, "0", "100000", "9100"},
        {3, "0", "110000", "9100"},
        {5, "9000", "109000", "9100"},  // 9,100 x 90 / 91 days
        {6, "-100", "109900", "9100"},  // -(91 x 9,100 - 9,100 x 90) / 91
        {8, "0", "123456", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_FeeMethod", c.method}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(Text(o.DepositAdj), c.depositAdj);
        EXPECT_EQ(Text(o.FeeBasis), c.basis);
        EXPECT_EQ(Text(o.NetDeposits), c.deposits);
    }
}

// The schedule row of 31 January 2024 is the one billed in both cases. What changes is whether the
// class has an earlier row, because the deposits are averaged from that date when it is later than
// the list's base date.
TEST_P(FeeObjDb, AdvanceBillingAdjustsDepositsFromTheLastScheduleChange) {
    Pos(kEnd, "100000");
    Trn(EncodeDate(2024, 1, 1), "DPF", "10700");  // 90 days before the end
    const std::vector<test::ColValue> advance = {{"AFR_FeeMethod", 7}, {"AFR_BillingMonths", 3}};
    struct Case {
        bool earlierChange;
        const char* depositAdj;
    };
    // 10,700 x 90 over the 107 days since 15 December, or the 183 days since the list's base date.
    const Case cases[] = {{true, "9000"}, {false, "5262.2951"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlierChange);
        Clear(kAFR);
        if (c.earlierChange) Rate(EncodeDate(2023, 12, 15), advance);
        Rate(EncodeDate(2024, 1, 31), advance);
        const auto list = List();
        // Set by hand so that it lies before the earlier schedule change, which must then win.
        list->AdjBaseDate = EncodeDate(2023, 9, 30);
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(Text(o.DepositAdj), c.depositAdj);
        // The deposit was held for 90 days whichever date the averaging starts from.
        EXPECT_DOUBLE_EQ(o.DepositDays, 90);
        // The adjustment is added to the end value, the starting point of advance billing.
        EXPECT_EQ(Text(o.FeeBasis), Text(Currency(100000) + Currency::FromString(c.depositAdj)));
    }
}

// The account gains 1,000 in the period without deposits. The fee is 20 % of what remains above
// the hurdle.
TEST_P(FeeObjDb, IncentiveFeeOnTheProfitAboveTheHurdle) {
    Pos(kStart, "100000");
    Pos(kEnd, "101000");
    struct Case {
        double base;
        bool asked;
        const char *hurdle, *overBase, *fee;
    };
    // The hurdle: 100,000 x 91 / 365 x base %.
    const Case cases[] = {
        {10, true, "2493.1507", "0", "0"},  // above the profit
        {2, true, "498.6301", "501.3699", "100.27"},
        {0, true, "0", "1000", "200"},
        {0, false, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + (c.asked ? " asked" : ""));
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_IncentiveRate", 20.0}, {"AFR_IncentiveBase", c.base}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list, c.asked);
        // The percent is taken from the schedule even when the fee is not asked for; the profit
        // and the hurdle are then not worked out.
        EXPECT_EQ(o.IncentivePct, 20);
        EXPECT_EQ(Text(o.PrdProfit), c.asked ? "1000" : "0");
        EXPECT_EQ(Text(o.IncentiveBase), c.hurdle);
        EXPECT_EQ(Text(o.ProfitOverBase), c.overBase);
        EXPECT_EQ(Text(o.IncentiveFee), c.fee);
        EXPECT_EQ(o.TotalFees, o.MgmtFee + o.IncentiveFee);
    }
}

TEST_P(FeeObjDb, DownMarketRate) {
    Pos(kStart, "100000");
    struct Case {
        const char* end;
        // Variants, because a NULL threshold or rate must switch the rule off where a zero must
        // not.
        Variant threshold, downRate;
        double rate;
    };
    // 90,000 after 100,000: -10 % x 91 / 365 = -0.0249.
    const Case cases[] = {
        {"90000", 0.0, 0.5, 0.5},
        {"90000", -0.02, 0.5, 0.5},
        {"90000", -0.03, 0.5, 1.0},
        {"90000", Variant::Null(), 0.5, 1.0},
        {"90000", 0.0, Variant::Null(), 1.0},
        {"110000", 0.0, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.end) + " threshold " + c.threshold.AsString());
        // The positions of the previous row go first, including the begin value, which is then
        // inserted again.
        Clear(kPPO);
        Pos(kStart, "100000");
        Pos(kEnd, c.end);
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_DownMktThreshhold", c.threshold}, {"AFR_DownMktFeeRate", c.downRate}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list);  // no incentive fee asked, no incentive rate
        EXPECT_EQ(o.FeePctPerYr, c.rate);
        // Under the end-value method the lower rate applies to the end value of the case, not to
        // the begin value.
        EXPECT_EQ(o.MgmtFee, FeeCents(c.rate / 100 * Currency::FromString(c.end).ToDouble() * 91 / 365));
        EXPECT_TRUE(o.IncentiveFee.IsZero());
    }
}

TEST_P(FeeObjDb, ServiceChargeOptionsAndTheAdvisor) {
    Pos(kEnd, "100000");
    // The percent of the second case reads this same 50 as a yearly rate.
    Rate(kRateDate, {{"AFR_ServiceCharge", Money("50")}, {"AFR_MinFee", Money("75")}});
    // A higher band's row does not give the account's charges.
    Rate(kRateDate, {{"AFR_MinAmount", Money("1000000")}, {"AFR_ServiceCharge", Money("999")}});
    struct Case {
        bool asPct, prorate;
        std::uint16_t fullDays;
        const char* charge;
    };
    // Prorating needs the number of full days: 91 of 182 halves the charge, while zero days leave
    // it whole.
    const Case cases[] = {
        {false, false, 0, "50"},
        {true, false, 0, "12465.75"},  // a yearly 50 % of the basis
        {false, true, 182, "25"},
        {false, true, 0, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asPct ? "pct " : "") + (c.prorate ? "prorated " : "") + std::to_string(c.fullDays));
        const auto list = List();
        list->ServiceFeeAsPct = c.asPct;
        list->ProrateServiceFee = c.prorate;
        list->FullBillingDays = c.fullDays;
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(Text(o.MinFee), "75");
        EXPECT_EQ(Text(o.ServiceCharges), c.charge);
        // The minimum fee is reported beside the fees and is not part of the total.
        EXPECT_EQ(o.TotalFees, o.MgmtFee + o.ServiceCharges);
    }

    struct Advisor {
        const char* name;
        const char* takes;
        double pct;
    };
    // A plain name keeps the schedule's 10 %. A client column, alone or between percent signs, is
    // replaced by the client's value and brings the client's 30 % with it.
    const Advisor advisors[] = {
        {"Jones", "Jones", 10}, {"CDT_Family", "FAM", 30}, {"Rep %CDT_ClientGroup% fee", "CG", 30}};
    for (const Advisor& a : advisors) {
        SCOPED_TRACE(a.name);
        Clear(kAFR);
        Rate(kRateDate, {{"AFR_AdvisorName", a.name}, {"AFR_AdvisorPctOfFee", 10.0}});
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list);
        EXPECT_EQ(o.AdvisorRec.AdvisorName, a.takes);
        EXPECT_EQ(o.AdvisorRec.AdvisorPctOfFee, a.pct);
        // The computed bill carries no shares yet; they are split when it is copied into layers.
        EXPECT_TRUE(o.AdvisorRec.AdvisorShareOfFee.IsZero());
    }
}

TEST_P(FeeObjDb, ServiceChargeOverrideNote) {
    // One account for each kind of note, since only one note per account can decide the result.
    Account("A-2");
    Account("A-3");
    Account("A-4");
    auto note = [&](const char* acct, TDateTime d, const char* subject, int type = 7) {
        Insert(kANT, {{"ANT_ClientAccountNumber", acct}, {"ANT_CreateDate", Day(d)}, {"ANT_Subject", subject},
                      {"ANT_NoteType", type}});
    };
    note("A-1", kStart, "x=10");
    note("A-1", kEnd, "x=25");  // the latest
    // Later than the note that should win but of another type, so a search that ignored the type
    // would return 40.
    note("A-1", kEnd + 1, "x=40", 5);
    note("A-2", kEnd, "twenty");
    note("A-3", kEnd, "x=40", 5);
    note("A-4", EncodeDate(2030, 1, 1), " 12.5 ");  // a future note counts
    const auto list = List();
    struct Case {
        const char *acct, *charge;
    };
    // An object without an account has no note: not another account's.
    const Case cases[] = {{"A-1", "25"}, {"A-2", "-0.01"}, {"A-3", "0"}, {"A-4", "12.5"}, {"", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        TCalcsFeeObj o(list.get());
        // The account number is all the lookup needs from the object, so nothing is computed
        // first.
        o.AcctNum = c.acct;
        EXPECT_EQ(Text(o.GetSrvcOverrideChrg()), c.charge);
    }
}

// The search wants the latest valuation strictly before a date whose gain is at least the minimum.
TEST_P(FeeObjDb, HighWaterValuationSearch) {
    Val(EncodeDate(2024, 1, 31), "1", "1500");
    Val(EncodeDate(2024, 2, 29), "1", "1234.5");
    // One hundredth below the gain of February, so the first two cases show that the comparison is
    // exact.
    Val(EncodeDate(2024, 3, 15), "1", "1234.49");
    Val(EncodeDate(2024, 3, 31), "1", "2000");
    // Another account's higher gain must not be found.
    Val(EncodeDate(2024, 3, 20), "1", "5000", "A-2");
    struct Case {
        const char* minGain;
        TDateTime before, found;
    };
    // In the first case the valuation of 31 March lies on the date itself and 15 March is a
    // hundredth short, so 29 February is found. A day later 31 March counts as well. A negative
    // minimum must also be read correctly.
    const Case cases[] = {
        {"1234.5", EncodeDate(2024, 3, 31), EncodeDate(2024, 2, 29)},
        {"1234.49", EncodeDate(2024, 3, 31), EncodeDate(2024, 3, 15)},
        {"1234.5", EncodeDate(2024, 4, 1), EncodeDate(2024, 3, 31)},
        {"-100.25", EncodeDate(2024, 3, 15), EncodeDate(2024, 2, 29)},
        {"2000.01", EncodeDate(2024, 4, 1), 0},
        {"1500", EncodeDate(2024, 1, 31), 0},  // nothing before the date, not the rows of the date
    };
    // Kept as a function so that the same cases can run under both number formats.
    auto search = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.minGain) + " before " + FormatUserDate(c.before));
            const std::unique_ptr<TADOrec> pvl =
                FindHighWaterValuation(Ops(), "A-1", Currency::FromString(c.minGain), c.before);
            if (c.found == 0) {
                EXPECT_TRUE(pvl->EoforEmpty());
                // An empty result is the expected one here; there is no date to compare.
                continue;
            }
            ASSERT_TRUE(pvl->IsOnRecord());
            EXPECT_EQ(pvl->TFldValue(pvlf::Date).AsDate(), c.found);
        }
    };
    search();
    const CommaNumbers comma(*this);
    EXPECT_EQ(Ops().FSUserPrefs().DecSeparator, ',');
    // The minimum gain goes into the statement as text. If it followed the user's decimal comma,
    // the results would now differ from those of the first run.
    search();
}

TEST_P(FeeObjDb, HighWaterMarkAndTheFeeTimeShift) {
    // One schedule date in mid-November; the fee charged ten days after it is refunded before the period.
    const TDateTime r = EncodeDate(2023, 11, 15);
    Rate(r, {{"AFR_IncentiveRate", 20.0}, {"AFR_HighwaterProfits", true}});
    Trn(EncodeDate(2023, 6, 30), "DPF", "100000");
    // Both fee transactions fall between the schedule date and the period, and within 28 days of
    // the schedule date only the first.
    Trn(EncodeDate(2023, 11, 25), "MFE", "-100.5");
    Trn(EncodeDate(2023, 12, 20), "MFE", "100.5");
    // The gain of 50 covers fees of zero but not of 100.50, which is what decides between the two
    // cases.
    Val(r, "100050", "50");
    Pos(r, "100050");
    Pos(kStart, "100000");
    Pos(kEnd, "120000");
    struct Case {
        bool shift;
        TDateTime mark;
        const char *markValue, *priorCum, *overMark, *fee;
    };
    // Unshifted, the mark value is 100,050 and the profit above it 120,000 - 100,050 = 19,950.
    // Shifted, the mark lies before the first deposit with a value of 0, and the profit is 120,000
    // less the 100,000 deposited since.
    const Case cases[] = {
        // Fees up to the schedule date are none: its valuation is the mark.
        {false, r, "100050", "50", "19950", "3990"},
        // 28 days later the fee before the refund counts, the valuation no longer covers it, and the mark
        // falls back to the day before the first trade; the tail sums from the schedule date, where the
        // refund offsets the fee.
        {true, EncodeDate(2023, 6, 29), "0", "0", "20000", "4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        const auto list = List();
        list->MFETimeShiftForIncentProfit = c.shift;
        TCalcsFeeObj o = Bill(*list, true);
        EXPECT_EQ(o.PriorIncentDate, c.mark);
        EXPECT_EQ(Text(o.PriorIncentValue), c.markValue);
        EXPECT_EQ(Text(o.PriorCumProfit), c.priorCum);
        EXPECT_EQ(Text(o.HighWaterProfit), c.overMark);
        // Measured from the account's beginning, so it does not move with the mark.
        EXPECT_EQ(Text(o.CurrentCumProfit), "20000");
        EXPECT_EQ(Text(o.PrdProfit), "20000");
        EXPECT_EQ(Text(o.IncentiveFee), c.fee);
        // Lives until the end of the pass, so the next case starts with the normal format again.
        const CommaNumbers comma(*this);
        EXPECT_EQ(Bill(*list, true).PriorIncentDate, c.mark);
    }
}

// The last step of the search goes backwards through the valuations after the schedule date and
// takes the first one that is above the mark and falls on a month end or on or after its last
// business day.
TEST_P(FeeObjDb, ALaterMonthEndValuationAboveTheMarkMovesIt) {
    // The schedule date's valuation sets a mark of 50; the valuations up to the period may raise it.
    const TDateTime r = EncodeDate(2023, 11, 15);
    const TDateTime monthEnd = EncodeDate(2023, 11, 30);
    const TDateTime midMonth = EncodeDate(2023, 12, 15);
    const TDateTime lastMarketDay = EncodeDate(2023, 12, 29);  // the 31st is a Sunday
    Rate(r, {{"AFR_IncentiveRate", 20.0}, {"AFR_HighwaterProfits", true}});
    Trn(EncodeDate(2023, 6, 30), "DPF", "100000");
    Pos(r, "100050");
    // The value at the mark is read from the positions, so each date that could become the mark
    // has its own amount to tell them apart.
    Pos(monthEnd, "101000");
    Pos(midMonth, "102000");
    Pos(lastMarketDay, "103000");
    Pos(kStart, "100000");
    Pos(kEnd, "120000");
    struct Case {
        const char* name;
        std::vector<std::pair<TDateTime, const char*>> gains;
        TDateTime mark;
        const char* markValue;
    };
    // A gain equal to the mark does not move it, and neither does a higher one in mid-month. Of
    // several that qualify the latest wins, even if its gain is lower: 60 on 29 December is taken
    // over 70 on 30 November. One below the mark is passed over and the search goes on to earlier
    // dates.
    const Case cases[] = {
        {"a month end above", {{monthEnd, "70"}}, monthEnd, "101000"},
        {"a month end at the mark", {{monthEnd, "50"}}, r, "100050"},
        {"mid-month above", {{midMonth, "90"}}, r, "100050"},
        {"the latest that qualifies", {{monthEnd, "70"}, {midMonth, "90"}, {lastMarketDay, "60"}}, lastMarketDay,
         "103000"},
        {"a later one below, an earlier one above", {{monthEnd, "70"}, {lastMarketDay, "40"}}, monthEnd, "101000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the valuations change between cases; the schedule row and the positions are shared.
        Clear(kPVL);
        Val(r, "100050", "50");
        // The value of 1 is a filler, since only the gain of these rows is read here.
        for (const auto& [day, gain] : c.gains) Val(day, "1", gain);
        const auto list = List();
        const TCalcsFeeObj o = Bill(*list, true);
        EXPECT_EQ(o.PriorIncentDate, c.mark);
        EXPECT_EQ(Text(o.PriorIncentValue), c.markValue);
        // The only deposit was made before each possible mark, so nothing but the mark's value is
        // taken off the end value.
        const Currency overMark = Currency(120000) - Currency::FromString(c.markValue);
        EXPECT_EQ(Text(o.HighWaterProfit), Text(overMark));
        // There is no hurdle and no discount, so the fee is a plain 20 %.
        EXPECT_EQ(o.IncentiveFee, FeeCents(overMark.ToDouble() * 0.2));
    }
}

// The set passed in holds two schedule dates with two bands each. Whichever band the set stands
// on, the charges must come from the zero-floor row of the same date.
TEST_P(FeeObjDb, BandChargesComeFromTheFloorRowOfTheBilledDate) {
    Pos(kEnd, "100000");
    const TDateTime later = EncodeDate(2024, 2, 1);
    Rate(kRateDate, {{"AFR_ServiceCharge", Money("50")}, {"AFR_MinFee", Money("75")}});
    Rate(kRateDate, {{"AFR_MinAmount", Money("1000000")}, {"AFR_ServiceCharge", Money("999")},
                     {"AFR_MinFee", Money("999")}});
    Rate(later, {{"AFR_ServiceCharge", Money("80")}, {"AFR_MinFee", Money("90")}});
    // Has no minimum fee of its own; standing on it must still give the 90 of the floor row.
    Rate(later, {{"AFR_MinAmount", Money("1000000")}, {"AFR_ServiceCharge", Money("888")}});
    const auto list = List();
    const std::unique_ptr<TADOrec> adt = Ops().GetADTrec("A-1", "*");
    // Starts from date 1 so that the set holds all four rows and not only those in force for the
    // period.
    const std::unique_ptr<TADOrec> afr = Ops().GetAFRrecsForAcctNum("A-1", 1, kEnd, "*");
    ASSERT_TRUE(afr && afr->IsOnRecord());
    struct Case {
        TDateTime date;
        const char *floor, *minFee, *charge;
    };
    const Case cases[] = {
        {kRateDate, "0", "75", "50"},
        {kRateDate, "1000000", "75", "50"},
        {later, "0", "90", "80"},
        {later, "1000000", "90", "80"},
    };
    // Finds the starting row and afterwards shows that the set has not moved from it.
    auto standsOn = [&](const Case& c) {
        return afr->TFldValue(FieldIdByName(kAFR, "AFR_EffectiveDate")).AsDate() == c.date &&
               Text(afr->TFldValue(FieldIdByName(kAFR, "AFR_MinAmount")).AsCurrency()) == c.floor;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatUserDate(c.date) + " " + c.floor);
        afr->FsFirst();
        while (!afr->EoforEmpty() && !standsOn(c)) afr->Next();
        ASSERT_FALSE(afr->EoforEmpty());
        TCalcsFeeObj o(list.get());
        o.ComputeValues(*list, adt.get(), afr.get(), kStart, kEnd, *list->RptPfCalcs, "", false);
        EXPECT_EQ(Text(o.MinFee), c.minFee);
        EXPECT_EQ(Text(o.ServiceCharges), c.charge);
        // The caller's set stands where it stood, unfiltered.
        EXPECT_TRUE(standsOn(c));
        // Four rows again means that the filter used to find the band row has been taken off.
        EXPECT_EQ(afr->RecordCount(), 4);
    }
}

// Charges are stored as negative amounts and summed as positive ones: 100 + 20.25 - 30 = 90.25.
// The deposit is no fee and the 9 belongs to another account.
TEST_P(FeeObjDb, FeeTransactionSums) {
    Trn(kStart, "MFE", "-1000");  // on the start day: outside
    Trn(kStart + 1, "MFE", "-100");
    Trn(kStart + 2, "MFS", "-20.25");
    Trn(kStart + 3, "DPF", "-5000");
    Trn(kEnd, "MFE", "30");  // a refund, on the end day: inside
    Trn(kEnd + 1, "MFE", "-7");
    Trn(kStart + 1, "MFE", "-9", "A-2");
    EXPECT_EQ(Text(SumFeeTransactions(Ops(), "A-1", kStart, kEnd)), "90.25");
    // The start day is outside and the end day inside, so ranges that follow each other count no
    // transaction twice. The high-water search depends on this when it adds up the fees from one
    // schedule date to the next.
    EXPECT_EQ(Text(SumFeeTransactions(Ops(), "A-1", kEnd, kEnd + 30)), "7");
    EXPECT_EQ(Text(SumFeeTransactions(Ops(), "A-3", kStart, kEnd)), "0");
}

// The TEST_P cases above run only through this instantiation, once for each database engine.
QV_BOTH_BACKENDS(FeeObjDb);

}  // namespace
}  // namespace qv::feeobj_test
